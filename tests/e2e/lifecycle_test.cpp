// How the launcher is closed, what does not close it, and how it starts.
#include <X11/keysym.h>

#include <functional>
#include <memory>
#include <optional>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

// "At once", with room for a slow sanitised build, or for Wine, which takes a few seconds to end
// a process.
const Millis kPrompt = UnderWine() ? Millis(15000) : Millis(5000);

class LifecycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<XServer>(Size{1920, 1080}); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    server_->MovePointer({10, 10});
  }

  // A menu left open by a failed case would cover and grab for the next ones.
  void TearDown() override {
    if (server_ != nullptr && !server_->WindowManagerPopups().empty()) {
      server_->TypeKey(XK_Escape);
    }
  }

  // Starts the launcher and waits until it is painted and has the keyboard focus.
  void Launch(const AppOptions& options = {}) {
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
    ASSERT_TRUE(app_->WaitForFocus());
  }

  static inline std::unique_ptr<XServer> server_;
  std::unique_ptr<App> app_;
};

// The close box is the rightmost title-bar button (layout NLIMC): a square as high as the title
// bar inside its border, in the top right corner of the frame.
Point CloseBox(const App& app) {
  const Rect frame = app.FrameRect();
  const Extents e = app.FrameExtents();
  const int border = e.left;
  const int title = e.top - border;
  return {frame.Right() - border - title / 2 - 1, frame.y + border + title / 2};
}

// Opens the window menu with Alt+Space and picks Close by its key, once the menu is up.
void CloseFromWindowMenu(XServer& server) {
  server.TypeKey(XK_space, {XK_Alt_L});
  ASSERT_TRUE(WaitUntil([&] { return !server.WindowManagerPopups().empty(); }, kPrompt))
      << "the window menu did not open";
  server.TypeKey(XK_c);
}

struct CloseRoad {
  const char* name;
  std::function<void(XServer&, App&)> act;
  bool russian = false;  // typed on a Russian layout
};

const CloseRoad kCloseRoads[] = {
    {"ExitButtonClick", [](XServer&, App& app) { app.Click(Centre(ExitButton())); }},
    {"CloseBox", [](XServer& server, App& app) { server.Click(CloseBox(app)); }},
    {"WindowMenuClose", [](XServer& server, App&) { CloseFromWindowMenu(server); }},
    {"AltF4", [](XServer& server, App&) { server.TypeKey(XK_F4, {XK_Alt_L}); }},
    {"Space", [](XServer& server, App&) { server.TypeKey(XK_space); }},
    {"Enter", [](XServer& server, App&) { server.TypeKey(XK_Return); }},
    {"TabThenSpace",
     [](XServer& server, App&) {
       server.TypeKey(XK_Tab);
       server.TypeKey(XK_space);
     }},
    {"AltCyrillicVe", [](XServer& server, App&) { server.TypeKey(XK_Cyrillic_ve, {XK_Alt_L}); },
     true},
    {"AltShiftCyrillicVe",
     [](XServer& server, App&) {
       server.TypeKey(XK_Cyrillic_ve, {XK_Alt_L, XK_Shift_L});
     },
     true},
};

class CloseRoadTest : public LifecycleTest, public ::testing::WithParamInterface<CloseRoad> {};

TEST_P(CloseRoadTest, ExitsWithZero) {
  // The layout is switched before the start, as a user's is.
  std::optional<ScopedLayout> russian;
  if (GetParam().russian) russian.emplace(*server_, "ru");
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  GetParam().act(*server_, *app_);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Roads, CloseRoadTest, ::testing::ValuesIn(kCloseRoads),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LifecycleTest, EscapeDoesNotClose) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  server_->TypeKey(XK_Escape);
  ASSERT_TRUE(app_->WaitForRepaint()) << "after Escape";
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_TRUE(app_->IsShown());
  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
}

TEST_F(LifecycleTest, ReleasingOutsideTheExitButtonDoesNotClose) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  server_->MovePointer(app_->ToScreen(OnCover()));
  const auto button = [&] { return app_->Capture(ExitButton()); };
  const Image up = button();

  // A hover look, if any, is painted by the sync point: it is not the pressed look.
  server_->MovePointer(app_->ToScreen(Centre(ExitButton())));
  ASSERT_TRUE(app_->WaitForRepaint());
  const Image hovered = button();
  server_->PressButton();
  EXPECT_TRUE(WaitUntil([&] { return !(button() == hovered); }, kPrompt))
      << "the button does not look pressed while the mouse button is held on it";
  ASSERT_TRUE(app_->IsRunning()) << "the button acted on press";

  server_->MovePointer(app_->ToScreen(OnCover()));
  server_->ReleaseButton();
  ASSERT_TRUE(app_->WaitForRepaint()) << "after the release outside";
  ASSERT_TRUE(app_->IsRunning()) << "released outside, the button still acted";
  EXPECT_TRUE(WaitUntil([&] { return button() == up; }, kPrompt))
      << "the button still looks pressed after the release";

  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
}

// Toolkit-style options a user might try; the program must ignore every one.
struct HostileArgs {
  const char* name;
  std::vector<std::string> args;
};

const HostileArgs kHostileArgs[] = {
    {"Display", {"-display", ":77"}},
    {"Geometry", {"-geometry", "10x10+0+0"}},
    {"Iconic", {"-iconic"}},
    {"Help", {"--help"}},
    {"Name", {"-name", "x"}},
    {"Title", {"-title", "y"}},
    {"Xrm", {"-xrm", "*background: red"}},
    {"All",
     {"-display", ":77", "-geometry", "10x10+0+0", "-iconic", "--help", "-name", "x", "-title", "y",
      "-xrm", "*background: red"}},
};

class HostileArgsTest : public LifecycleTest, public ::testing::WithParamInterface<HostileArgs> {};

TEST_P(HostileArgsTest, ChangeNothing) {
  Launch({.args = GetParam().args, .cwd = "/"});  // and from a directory without resources
  ASSERT_FALSE(HasFatalFailure());
  const auto text = [&](const char* name) {
    return server_->GetProperty(app_->ClientWindow(), name).value_or(Property{}).bytes;
  };
  const auto state = server_->GetProperty(app_->ClientWindow(), "WM_STATE");
  ASSERT_TRUE(state.has_value() && !state->numbers.empty()) << "WM_STATE is missing";
  EXPECT_EQ(state->numbers[0], 1) << "not in NormalState";
  EXPECT_TRUE(app_->IsShown());
  EXPECT_EQ(text("_NET_WM_NAME"), Title());
  EXPECT_EQ(text("WM_CLASS"), ExpectedWmClass());
  EXPECT_EQ(app_->ClientSize(), ClientSize());
  EXPECT_TRUE(FrameAtItsPlace(*app_));
  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Args, HostileArgsTest, ::testing::ValuesIn(kHostileArgs),
                         [](const auto& test) { return std::string(test.param.name); });

class NoDisplayTest : public LifecycleTest,
                      public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(NoDisplayTest, OneLineOnStderrAndStatusOne) {
  App app(*server_, {.env = {{"DISPLAY", GetParam()}}});
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(1));
  const std::string err = app.Stderr();
  ASSERT_FALSE(err.empty());
  const std::string line = err.back() == '\n' ? err.substr(0, err.size() - 1) : err;
  EXPECT_FALSE(line.empty()) << "stderr: " << err;
  EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line: " << err;
}

INSTANTIATE_TEST_SUITE_P(Missing, NoDisplayTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>(":9999")),
                         [](const auto& test) {
                           return std::string(test.param ? "Nonexistent" : "Unset");
                         });

}  // namespace
}  // namespace e2e
