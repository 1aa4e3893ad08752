// What the Windows program does on a desktop beyond the common suite, under Wine: a fatal error
// in a message box when it has no standard error (started from the desktop), a held button let
// go when the window loses the mouse, and no DLL taken from the program's folder.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Wine takes a few seconds to end a process.
constexpr Millis kPrompt(15000);
constexpr Millis kSettle(300);  // long enough to see that something did not happen

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the program, named as it is, whose cover picture no longer reads as a PNG: the
// description fails after the window's caption has been read.
fs::path DamagedProgram(const fs::path& dir) {
  const char* launcher = std::getenv("LAUNCHER");
  const char* cover = std::getenv("COVER_PNG");
  if (launcher == nullptr || cover == nullptr) {
    throw std::runtime_error("LAUNCHER and COVER_PNG must name the program and its cover");
  }
  std::string program = ReadBytes(launcher);
  const std::string head = ReadBytes(cover).substr(0, 64);
  const std::size_t at = program.find(head);
  if (head.size() < 64 || at == std::string::npos ||
      program.find(head, at + 1) != std::string::npos) {
    throw std::runtime_error(std::string("the cover is not in ") + launcher + " exactly once");
  }
  program.replace(at + 1, 3, "XYZ");  // "\x89PNG" -> "\x89XYZ"
  fs::create_directories(dir);
  fs::path copy = dir / fs::path(launcher).filename();
  std::ofstream(copy, std::ios::binary) << program;
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

// LAUNCHER names another program for the lifetime of the object.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(const fs::path& program) {
    const char* saved = std::getenv("LAUNCHER");
    saved_ = saved != nullptr ? saved : "";
    setenv("LAUNCHER", program.c_str(), 1);
  }
  ~ScopedLauncher() { setenv("LAUNCHER", saved_.c_str(), 1); }
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  std::string saved_;
};

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (UnderWine()) server_ = std::make_unique<XServer>(Size{1920, 1080});
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "LAUNCHER is no Windows program";
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    server_->MovePointer({10, 10});
  }

  // A managed window titled with the launcher's caption, or 0.
  XWindow TitledWindow() const {
    for (XWindow w : server_->ClientList()) {
      const auto name = server_->GetProperty(w, "_NET_WM_NAME");
      if (name && name->bytes == kTitle) return w;
    }
    return 0;
  }

  static inline std::unique_ptr<XServer> server_;
};

TEST_F(DesktopTest, FatalErrorGoesToStandardErrorWhereThereIsOne) {
  const ScopedLauncher damaged(DamagedProgram(server_->TempDir() / "damaged"));
  App app(*server_);
  bool window_seen = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        window_seen = window_seen || TitledWindow() != 0;
        return !app.IsRunning();
      },
      kPrompt));
  EXPECT_EQ(app.WaitExit(Millis(0)), std::optional<int>(1));
  EXPECT_FALSE(window_seen) << "a window came up for the error";
  const std::string err = app.Stderr();
  EXPECT_EQ(err.rfind("launcher: Picture.Data: bad PNG", 0), 0U) << "stderr: " << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
}

TEST_F(DesktopTest, FatalErrorIsShownInABoxTitledWithTheCaptionWhenStartedFromTheDesktop) {
  const ScopedLauncher damaged(DamagedProgram(server_->TempDir() / "damaged"));
  App app(*server_, {.from_desktop = true});
  XWindow box = 0;
  ASSERT_TRUE(WaitUntil([&] { return (box = TitledWindow()) != 0 || !app.IsRunning(); }, kPrompt));
  ASSERT_NE(box, 0U) << "no window titled " << kTitle << "; the program ended with status "
                     << app.WaitExit(Millis(0)).value_or(-1);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(server_->Dpy(), box, &attributes), 0);
  EXPECT_LT(attributes.width, kClientSize.width) << "the launcher's own window, not a box";
  EXPECT_LT(attributes.height, kClientSize.height) << "the launcher's own window, not a box";
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(app.IsRunning()) << "the box did not wait for the user";

  // Its OK button takes Return once the box has the focus.
  ASSERT_TRUE(WaitUntil([&] { return server_->ActiveWindow() == box; }, kPrompt))
      << "the box never became active";
  server_->TypeKey(XK_Return);
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(1));
}

// A uxtheme.dll beside the program, which Wine is told to prefer to its own: the program takes
// the system folder's (a stub without the theme functions would keep a program that imports them
// from starting), and the planted copy is never loaded.
TEST_F(DesktopTest, ADllPlantedBesideTheProgramIsNotLoaded) {
  const char* launcher = std::getenv("LAUNCHER");
  const char* stub = std::getenv("STUB_DLL");
  ASSERT_NE(stub, nullptr) << "STUB_DLL must name the stub DLL";
  const fs::path dir = server_->TempDir() / "planted";
  fs::create_directories(dir);
  fs::copy_file(launcher, dir / fs::path(launcher).filename());
  fs::copy_file(stub, dir / "uxtheme.dll");
  const char* overrides = std::getenv("WINEDLLOVERRIDES");
  const std::string native_first =
      (overrides != nullptr && *overrides != '\0' ? std::string(overrides) + ";" : "") +
      "uxtheme=n,b";
  const ScopedLauncher planted(dir / fs::path(launcher).filename());
  App app(*server_, {.cwd = server_->TempDir(), .env = {{"WINEDLLOVERRIDES", native_first}}});
  ASSERT_TRUE(app.WaitForWindow());
  EXPECT_TRUE(app.WaitForFirstPaint());
  EXPECT_FALSE(fs::exists(dir / "uxtheme.dll.loaded")) << "the planted uxtheme.dll was loaded";
}

// Another window takes the keyboard while the Exit button is held: Windows cancels the press
// (Wine sends WM_CANCELMODE), the button comes up, and the release on it does nothing.
TEST_F(DesktopTest, ExitButtonComesUpWhenTheWindowLosesTheMouseMidPress) {
  App app(*server_);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  ASSERT_TRUE(app.WaitForFocus());
  const auto button = [&] { return app.Capture(kExitButton); };
  server_->MovePointer(app.ToScreen(Centre(kExitButton)));
  std::this_thread::sleep_for(kSettle);  // a hover look, if any, is not the pressed look
  const Image up = button();
  server_->PressButton();
  ASSERT_TRUE(WaitUntil([&] { return !(button() == up); }, kPrompt))
      << "the button does not look pressed while the mouse button is held on it";

  Display* d = server_->Dpy();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window other = XCreateWindow(d, server_->Root(), 0, 0, 50, 50, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(d, other);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(WaitUntil([&] { return button() == up; }, kPrompt))
      << "the button still looks pressed after the window lost the mouse";

  server_->ReleaseButton();
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(app.IsRunning()) << "the release after the lost press closed the program";
  XDestroyWindow(d, other);
  XSync(d, False);
  app.Click(Centre(kExitButton));
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
