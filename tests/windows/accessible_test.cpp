// The Windows program as a screen reader sees it, under Wine: a client program of the tests'
// own (accessible_client.exe) reads the client area's object and its children, and runs their
// default actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop_case.h"
#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(15000);
constexpr Millis kClientTimeout(120000);

// Roles and states as oleacc numbers them.
constexpr long kClient = 0x0A;
constexpr long kGraphic = 0x28;
constexpr long kStaticText = 0x29;
constexpr long kPushButton = 0x2B;
constexpr unsigned long kFocused = 0x4;
constexpr unsigned long kFocusable = 0x100000;

struct Item {
  long role = 0;
  unsigned long state = 0;
  Rect bounds;  // in the client area
  std::string name;
  std::string action;
  std::string description = "-";
  bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* out) {
  *out << "{role 0x" << std::hex << item.role << ", state 0x" << item.state << std::dec << ", "
       << item.bounds.x << "," << item.bounds.y << " " << item.bounds.width << "x"
       << item.bounds.height << ", \"" << item.name << "\", \"" << item.action << "\", \""
       << item.description << "\"}";
}

// The heading has no role of its own in MSAA: static text.
std::vector<Item> ExpectedItems() {
  std::vector<Item> items = {
      {kClient, kFocusable, {0, 0, ClientSize().width, ClientSize().height}, Title(), "-"},
      {kGraphic, 0, CoverArea(), CoverName(), "-"},
      {kStaticText, 0, HeadingRect(), HeadingName(), "-"},
  };
  for (const Entry& entry : Entries()) {
    const Tile& tile = Tiles()[entry.tile];
    items.push_back({kPushButton, 0, tile.rect, tile.spoken, "Нажать", SpokenTarget(entry)});
  }
  items.push_back({kPushButton, kFocusable | kFocused, ExitButton(), ExitName(), "Нажать"});
  return items;
}
// The children's numbers: the client area, the cover and the heading, then the tiles.
constexpr int kFirstTile = 3;
const int kExit = static_cast<int>(Tiles().size()) + kFirstTile;

// The last tile that opens a document.
const Entry& LastDocument() {
  const auto& all = Entries();
  const auto last =
      std::find_if(all.rbegin(), all.rend(), [](const Entry& e) { return !e.document.empty(); });
  if (last == all.rend()) throw std::runtime_error("no tile opens a document");
  return *last;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class AccessibleTest : public DesktopCase {
 protected:
  static void SetUpTestSuite() {
    if (UnderWine()) DesktopCase::SetUpTestSuite();
  }

  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "LAUNCHER is no Windows program";
    DesktopCase::SetUp();
    if (HasFatalFailure()) return;
    AppOptions options;
    options.env = desktop_->Environment(record_dir_);
    options.cwd = work_dir_;
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
  }
  void TearDown() override { app_.reset(); }

  CommandResult RunClient(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "DISPLAY=" + server_->DisplayName(), Env("WINE"),
                                     Env("ACCESSIBLE_CLIENT_EXE")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, kClientTimeout);
  }

  // The items as the client reads them, in client coordinates.
  ::testing::AssertionResult ReadTree(std::vector<Item>& items) const {
    const fs::path out = dir_ / "tree";
    const CommandResult run = RunClient({"tree", WindowsPath(out)});
    if (run.status != std::optional<int>(0)) {
      return ::testing::AssertionFailure() << "the client failed: " << run.output;
    }
    std::vector<std::vector<std::string>> rows;
    Point origin;
    for (const std::string& line : Split(ReadText(out), '\n')) {
      const std::vector<std::string> fields = Split(line, '\t');
      if (fields.size() == 3 && fields[0] == "client") {
        origin = {std::atoi(fields[1].c_str()), std::atoi(fields[2].c_str())};
      } else if (fields.size() == 10) {
        rows.push_back(fields);
      } else if (!line.empty()) {
        return ::testing::AssertionFailure() << "unexpected line: " << line;
      }
    }
    if (origin != app_->ClientOrigin()) {
      return ::testing::AssertionFailure() << "client area at " << origin << " for the client, "
                                           << app_->ClientOrigin() << " on the X server";
    }
    items.clear();
    for (const auto& f : rows) {
      items.push_back({std::strtol(f[1].c_str(), nullptr, 10),
                       std::strtoul(f[2].c_str(), nullptr, 16),
                       {std::atoi(f[3].c_str()) - origin.x, std::atoi(f[4].c_str()) - origin.y,
                        std::atoi(f[5].c_str()), std::atoi(f[6].c_str())},
                       f[7],
                       f[8],
                       f[9]});
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<App> app_;
};

TEST_F(AccessibleTest, ClientAreaHasTheWindowsItemsAsChildren) {
  std::vector<Item> items;
  ASSERT_TRUE(ReadTree(items));
  EXPECT_EQ(items, ExpectedItems());
}

// The actions are the clicks': a document's tile hands it on once, Exit ends the program.
TEST_F(AccessibleTest, DefaultActionsOpenTheDocumentAndEndTheProgram) {
  const Entry& document = LastDocument();
  const CommandResult tile = RunClient({"do", std::to_string(kFirstTile + document.tile)});
  ASSERT_EQ(tile.status, std::optional<int>(0)) << tile.output;
  ASSERT_TRUE(WaitUntil([&] { return !Calls().empty(); }, kPrompt)) << "no document was opened";
  ASSERT_TRUE(app_->WaitForRepaint());
  EXPECT_EQ(Calls(), std::vector<Call>{ExpectedCall(document, work_dir_)});
  EXPECT_TRUE(app_->IsRunning());

  const CommandResult image = RunClient({"do", "1"});
  EXPECT_NE(image.status, std::optional<int>(0)) << "the cover has no default action";

  const CommandResult exit = RunClient({"do", std::to_string(kExit)});
  ASSERT_EQ(exit.status, std::optional<int>(0)) << exit.output;
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
  EXPECT_EQ(Calls().size(), 1U);
}

// A tile reads as pressed while its click hands the target on: a screen reader hears two state
// changes of that tile (down and up again; each event's state is read later, so only the last
// is sure) and of nothing else. Focus events (the window's activation) may come between.
TEST_F(AccessibleTest, ATilesClickIsAnnouncedAsTwoStateChangesOfThatTile) {
  const fs::path out = dir_ / "events";
  CommandResult listened;
  std::jthread client([&] { listened = RunClient({"events", WindowsPath(out)}); });
  const auto lines = [&] {
    std::vector<std::string> events;
    for (const std::string& line : Split(ReadText(out), '\n')) {
      if (line.starts_with("state\t")) events.push_back(line);
    }
    return events;
  };
  EXPECT_TRUE(WaitUntil([&] { return ReadText(out).starts_with("ready\n"); }, kPrompt))
      << "the client did not start listening";
  app_->Click(Centre(Tiles()[0].rect));
  EXPECT_TRUE(WaitUntil([&] { return !Calls().empty(); }, kPrompt)) << "no document was opened";
  EXPECT_EQ(Calls(), std::vector<Call>{ExpectedCall(Entries()[0], work_dir_)});
  EXPECT_TRUE(WaitUntil([&] { return lines().size() >= 2; }, kPrompt));
  const std::vector<std::string> events = lines();
  ASSERT_EQ(events.size(), 2U) << ReadText(out);
  const std::string first_tile = "state\t" + std::to_string(kFirstTile) + "\t";
  EXPECT_TRUE(events[0].starts_with(first_tile)) << ReadText(out);
  EXPECT_EQ(events[1], first_tile + "0") << ReadText(out);

  // The Exit button's click ends the program, and with its window the client.
  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
  client.join();
  EXPECT_EQ(listened.status, std::optional<int>(0)) << listened.output;
}

// The keyboard goes to another window and comes back: a screen reader hears the focus arrive on
// the Exit button again.
TEST_F(AccessibleTest, RegainedFocusIsAnnouncedOnTheExitButton) {
  ASSERT_TRUE(app_->WaitForFocus());
  const fs::path out = dir_ / "events";
  CommandResult listened;
  std::jthread client([&] { listened = RunClient({"events", WindowsPath(out)}); });
  EXPECT_TRUE(WaitUntil([&] { return ReadText(out).starts_with("ready\n"); }, kPrompt))
      << "the client did not start listening";

  // Wine's program learns of the new hook with the next input it takes from the server.
  server_->MovePointer(app_->ToScreen({200, 300}));
  ASSERT_TRUE(app_->WaitForRepaint());

  // A window of the harness's own comes (the window manager gives it the keyboard) and goes.
  Display* d = server_->Dpy();
  const Window other = XCreateSimpleWindow(d, server_->Root(), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(d, other);
  XSync(d, False);
  EXPECT_TRUE(WaitUntil([&] { return server_->ActiveWindow() == other; }, kPrompt))
      << "the harness's window did not become active";
  XDestroyWindow(d, other);
  XSync(d, False);
  EXPECT_TRUE(app_->WaitForFocus());
  const std::string on_exit = "\nfocus\t" + std::to_string(kExit) + "\t";
  EXPECT_TRUE(WaitUntil([&] { return ReadText(out).find(on_exit) != std::string::npos; }, kPrompt))
      << ReadText(out);

  app_->Click(Centre(ExitButton()));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0));
  client.join();
  EXPECT_EQ(listened.status, std::optional<int>(0)) << listened.output;
}

}  // namespace
}  // namespace e2e
