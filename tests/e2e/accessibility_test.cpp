// The launcher as a screen reader sees it on Linux: a private session bus and accessibility bus
// per case, the tree read and actions run through pyatspi (atspi_client.py). With accessibility
// off, without a session bus, or without the module beside the program, the window works as
// ever and the module is not loaded.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(15000);
constexpr Millis kClientTimeout(90000);
constexpr char kModule[] = "liblauncher-atk.so";
constexpr char kPython[] = "/usr/bin/python3";  // the system's, which has pyatspi

// One item as the client reads it, extents in the client area.
struct Item {
  int depth = 0;
  std::string role;
  std::string name;
  std::string states;
  Rect bounds;
  std::string actions;
  bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* out) {
  *out << "{" << item.depth << " " << item.role << " \"" << item.name << "\" [" << item.states
       << "] " << item.bounds << " " << item.actions << "}";
}

constexpr char kShown[] = "enabled,sensitive,showing,visible";
constexpr char kPress[] = "click/Нажать";

std::vector<Item> ExpectedTree() {
  std::vector<Item> items = {
      {0, "application", "launcher", "", {}, "-"},
      {1, "frame", kTitle, kShown, {0, 0, kClientSize.width, kClientSize.height}, "-"},
      {2, "image", kTitle, kShown, kCoverArea, "-"},
      {2, "label", "ОГЛАВЛЕНИЕ:", kShown, kHeading, "-"},
  };
  const char* const names[] = {"Управление в цифровую эпоху",
                               "Цифровое обучение",
                               "Цифровизация и воспитание",
                               "Обложка сборника",
                               "О сборнике",
                               "На сайт конференции"};
  for (const Tile& tile : kTiles) {
    items.push_back({2, "push button", names[&tile - kTiles], kShown, tile.rect, kPress});
  }
  items.push_back({2, "push button", "Выход", "enabled,focusable,focused,sensitive,showing,visible",
                   kExitButton, kPress});
  return items;
}
constexpr int kTile2 = 4;  // in the frame: 0 is the frame, its children count from 1
constexpr int kExit = 9;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool MapsModule(pid_t pid) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps").find(kModule) != std::string::npos;
}

class AccessibilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XServer>(Size{1920, 1080});
    desktop_ = std::make_unique<Desktop>();
  }
  static void TearDownTestSuite() {
    desktop_.reset();
    server_.reset();
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    static int serial = 0;
    dir_ = desktop_->Root() / ("case-" + std::to_string(++serial));
    record_dir_ = dir_ / "record";
    work_dir_ = dir_ / "work";
    fs::create_directories(record_dir_);
    WriteCollection(work_dir_);
    server_->MovePointer({10, 10});
  }

  void TearDown() override {
    app_.reset();
    if (bus_ == nullptr) return;
    const pid_t bus = bus_->BusPid();
    const pid_t launcher = bus_->LauncherPid();
    const std::vector<ProcStat> children = ChildrenOf(launcher);
    bus_.reset();
    EXPECT_TRUE(Gone(bus) && Gone(launcher)) << "a bus daemon lives on";
    for (const ProcStat& child : children) {
      EXPECT_TRUE(WaitUntil([&] { return Gone(child.pid); }, kPrompt))
          << "the accessibility bus's process " << child.pid << " lives on";
    }
  }

  // The launcher's environment: the private desktop, and the session bus or none.
  std::map<std::string, std::optional<std::string>> Environment() const {
    auto env = desktop_->Environment(record_dir_);
    if (bus_ != nullptr) {
      env["DBUS_SESSION_BUS_ADDRESS"] = bus_->Address();
      env["XDG_RUNTIME_DIR"] = bus_->Runtime().string();
    } else {
      env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
      env["XDG_RUNTIME_DIR"] = (dir_ / "no-runtime").string();
    }
    env["AT_SPI_BUS_ADDRESS"] = std::nullopt;
    return env;
  }

  void Launch(const fs::path& program = {}) {
    AppOptions options;
    options.env = Environment();
    options.cwd = work_dir_;
    // App reads LAUNCHER from the test's own environment.
    std::optional<std::string> saved;
    if (!program.empty()) {
      if (const char* current = std::getenv("LAUNCHER")) saved = current;
      setenv("LAUNCHER", program.c_str(), 1);
    }
    app_ = std::make_unique<App>(*server_, options);
    if (saved) setenv("LAUNCHER", saved->c_str(), 1);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
  }

  CommandResult RunClient(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env",
                                     "DISPLAY=" + server_->DisplayName(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
                                     "XDG_RUNTIME_DIR=" + bus_->Runtime().string(),
                                     kPython,
                                     Env("ATSPI_CLIENT")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, kClientTimeout);
  }

  ::testing::AssertionResult ReadTree(std::vector<Item>& items) const {
    const fs::path out = dir_ / "tree";
    const CommandResult run = RunClient({"tree", std::to_string(app_->Pid()), out.string()});
    if (run.status != std::optional<int>(0)) {
      return ::testing::AssertionFailure() << "the client failed: " << run.output;
    }
    const Point origin = app_->ClientOrigin();
    items.clear();
    for (const std::string& line : Split(ReadText(out), '\n')) {
      if (line.empty()) continue;
      const std::vector<std::string> f = Split(line, '\t');
      if (f.size() != 9) return ::testing::AssertionFailure() << "unexpected line: " << line;
      Item item{std::atoi(f[0].c_str()), f[1], f[2], f[3], {}, f[8]};
      if (f[4] != "-") {
        item.bounds = {std::atoi(f[4].c_str()) - origin.x, std::atoi(f[5].c_str()) - origin.y,
                       std::atoi(f[6].c_str()), std::atoi(f[7].c_str())};
      }
      items.push_back(item);
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult DoAction(int index) const {
    const CommandResult run = RunClient({"do", std::to_string(app_->Pid()), std::to_string(index)});
    if (run.status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the action of item " << index << " failed: " << run.output;
  }

  ::testing::AssertionResult Opened(const Entry& entry) const {
    const Call want = ExpectedCall(entry, work_dir_);
    std::vector<Call> calls;
    if (WaitUntil([&] { return !(calls = ReadCalls(record_dir_)).empty(); }, kPrompt) &&
        calls.size() == 1 && calls[0] == want) {
      return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "wanted one call, " << want << "; got";
    for (const Call& call : calls) failure << " " << call;
    return failure;
  }

  ::testing::AssertionResult ExitsWithZero() {
    const auto status = app_->WaitExit(kPrompt);
    if (status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the launcher gave " << (status ? std::to_string(*status) : "no exit")
           << "; stderr: " << app_->Stderr();
  }

  static inline std::unique_ptr<XServer> server_;
  static inline std::unique_ptr<Desktop> desktop_;
  fs::path dir_;
  fs::path record_dir_;
  fs::path work_dir_;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<App> app_;
};

TEST_F(AccessibilityTest, TheTreeMatchesTheWindowAndActionsRunFromTheLoop) {
  bus_ = std::make_unique<SessionBus>(dir_);
  ASSERT_TRUE(bus_->SetEnabled(true));
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Item> items;
  ASSERT_TRUE(ReadTree(items));
  EXPECT_TRUE(MapsModule(app_->Pid()));
  EXPECT_EQ(items, ExpectedTree());

  ASSERT_TRUE(DoAction(kTile2));
  EXPECT_TRUE(Opened(kEntries[1]));
  EXPECT_TRUE(app_->IsRunning());
  ASSERT_TRUE(DoAction(kExit));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// Where the module must stay out: the window starts, a tile opens its document, the Exit
// button ends the program, nothing is printed.
struct QuietCase {
  const char* name;
  bool bus;
  bool enabled;
  bool module_beside;  // false: the program is a copy in a folder without the module
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class QuietTest : public AccessibilityTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietTest, WindowWorksWithoutTheModule) {
  const QuietCase& c = GetParam();
  fs::path program;
  if (c.bus) {
    bus_ = std::make_unique<SessionBus>(dir_);
    ASSERT_TRUE(bus_->SetEnabled(c.enabled));
  }
  if (!c.module_beside) {
    program = dir_ / "bin" / "launcher";
    fs::create_directories(program.parent_path());
    fs::copy_file(Env("LAUNCHER"), program);
  }
  Launch(program);
  ASSERT_FALSE(HasFatalFailure());
  app_->Click(Centre(kTiles[1].rect));
  EXPECT_TRUE(Opened(kEntries[1]));
  EXPECT_FALSE(MapsModule(app_->Pid()));
  app_->Click(Centre(kExitButton));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietTest,
                         ::testing::Values(QuietCase{"NoSessionBus", false, false, true},
                                           QuietCase{"AccessibilityOff", true, false, true},
                                           QuietCase{"ModuleMissing", true, true, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
