// The published medium started as its users start it. MEDIUM is the tree taken off the ISO. On
// Linux the program starts through its autorun from another folder, and through `sh autorun`
// from a copy whose files lost their execute bits (as on a FAT stick); under Wine it starts
// from the CD-ROM drive D:, mapped to the tree, in D:\. Every tile must hand the private
// desktop's recorder its document on the medium, or the published address (CONFERENCE_URL).
// With a private session bus whose accessibility is on, a screen reader's client
// (ATSPI_CLIENT, through pyatspi) reads the Linux program's window and runs its actions, through
// the module that the program loads from its own folder on the medium.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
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

fs::path Medium() {
  const char* medium = std::getenv("MEDIUM");
  if (medium == nullptr || *medium == '\0') {
    throw std::runtime_error("MEDIUM is not set: it must name the tree taken off the ISO");
  }
  return fs::canonical(medium);
}

std::string Wine() {
  const char* wine = std::getenv("WINE");
  return wine != nullptr && *wine != '\0' ? wine : "wine64";
}

std::string WineServer() {
  const char* wineserver = std::getenv("WINESERVER");
  return wineserver != nullptr && *wineserver != '\0' ? wineserver : "wineserver";
}

// Runs a Wine program without a display, and the Wine session to its end; an empty string when
// it succeeded.
std::string RunToEnd(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "-u", "DISPLAY", Wine()};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult done = RunCommand(argv, Millis(60000));
  RunCommand({WineServer(), "-w"}, Millis(60000));
  if (done.status == std::optional<int>(0)) return "";
  std::string command;
  for (const std::string& arg : args) command += " " + arg;
  return "wine" + command + " failed: " + done.output;
}

// Drive D: of the tests' Wine prefix as a CD-ROM drive holding `tree`, for the object's life.
class CdromDrive {
 public:
  explicit CdromDrive(const fs::path& tree) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') throw std::runtime_error("WINEPREFIX is not set");
    link_ = fs::path(prefix) / "dosdevices" / "d:";
    std::error_code ignored;
    fs::remove(link_, ignored);
    fs::create_directory_symlink(tree, link_);
    const std::string problem = RunToEnd({"reg", "add", kDrives, "/v", "d:", "/d", "cdrom", "/f"});
    if (!problem.empty()) throw std::runtime_error(problem);
  }
  ~CdromDrive() {
    RunToEnd({"reg", "delete", kDrives, "/v", "d:", "/f"});
    std::error_code ignored;
    fs::remove(link_, ignored);
  }
  CdromDrive(const CdromDrive&) = delete;
  CdromDrive& operator=(const CdromDrive&) = delete;

 private:
  static constexpr char kDrives[] = "HKLM\\Software\\Wine\\Drives";
  fs::path link_;
};

// LAUNCHER, which the harness starts, set for the object's life.
class ScopedLauncher {
 public:
  explicit ScopedLauncher(const std::string& program) {
    const char* old = std::getenv("LAUNCHER");
    if (old != nullptr) old_ = old;
    setenv("LAUNCHER", program.c_str(), 1);
  }
  ~ScopedLauncher() {
    if (old_) {
      setenv("LAUNCHER", old_->c_str(), 1);
    } else {
      unsetenv("LAUNCHER");
    }
  }
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

 private:
  std::optional<std::string> old_;
};

// A copy of `tree` in `into` whose files have no execute bit, as a FAT file system shows them.
fs::path CopyWithoutExecuteBits(const fs::path& tree, const fs::path& into) {
  fs::copy(tree, into, fs::copy_options::recursive);
  fs::permissions(into, fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
  return fs::canonical(into);
}

// How a user starts the program on the medium.
struct Start {
  const char* name;
  bool windows;       // launcher.exe under Wine from drive D:, or else autorun
  bool no_exec_bits;  // from a copy without execute bits, with `sh autorun`
};
void PrintTo(const Start& start, std::ostream* out) { *out << start.name; }

const Start kStarts[] = {
    {"Autorun", false, false},
    {"ShAutorunWithoutExecuteBits", false, true},
    {"DriveD", true, false},
};

class MediumTest : public ::testing::TestWithParam<Start> {
 protected:
  // The drive is mapped before the X server starts, which ends any Wine session.
  static void SetUpTestSuite() {
    if (UnderWine()) drive_ = std::make_unique<CdromDrive>(Medium());
    server_ = std::make_unique<XServer>(Size{1920, 1080});
    desktop_ = std::make_unique<Desktop>();
  }
  static void TearDownTestSuite() {
    desktop_.reset();
    server_.reset();
    drive_.reset();
  }

  static inline std::unique_ptr<CdromDrive> drive_;
  static inline std::unique_ptr<XServer> server_;
  static inline std::unique_ptr<Desktop> desktop_;
};

TEST_P(MediumTest, EachTileHandsOnWhatTheMediumHolds) {
  const Start& start = GetParam();
  if (start.windows != UnderWine()) {
    GTEST_SKIP() << (start.windows ? "the Windows program's start (LAUNCHER names launcher.exe)"
                                   : "a Linux start (LAUNCHER names autorun)");
  }
  ASSERT_NE(server_, nullptr) << "the X server did not start";
  ASSERT_NE(desktop_, nullptr) << "the desktop configuration was not made";
  const fs::path dir = desktop_->Root() / start.name;
  const fs::path record = dir / "record";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(record);
  fs::create_directories(elsewhere);

  fs::path root = Medium();
  AppOptions options{.cwd = elsewhere, .env = desktop_->Environment(record)};
  std::optional<ScopedLauncher> launcher;
  if (start.windows) {
    // Wine names a folder, and the program's file, by the deepest drive that holds it: D:.
    options.cwd = root;
  } else if (start.no_exec_bits) {
    root = CopyWithoutExecuteBits(root, dir / "plain");
    launcher.emplace("/bin/sh");
    options.args = {(root / "autorun").string()};
  }
  const auto expected = [&](const Entry& entry) {
    if (!start.windows) return ExpectedCall(entry, root);
    const std::string target = entry.document.empty() == false
                                   ? std::string("D:\\collection\\") + entry.document
                                   : ConferenceUrl();
    return Call{entry.kind, target, "D:\\"};
  };

  App app(*server_, options);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  std::vector<Call> want;
  for (const Entry& entry : Entries()) {
    const size_t before = ReadCalls(record).size();
    app.Click(Centre(Tiles()[entry.tile].rect));
    ASSERT_TRUE(WaitUntil([&] { return ReadCalls(record).size() > before; }, kPrompt))
        << "a click on " << entry.name << " reached no handler; stderr: " << app.Stderr();
    want.push_back(expected(entry));
  }
  EXPECT_EQ(ReadCalls(record), want);
  app.Click(Centre(ExitButton()));
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Starts, MediumTest, ::testing::ValuesIn(kStarts),
                         [](const auto& test) { return std::string(test.param.name); });

constexpr char kModule[] = "liblauncher-atk.so";
constexpr Millis kClientTimeout(90000);

// The files of the accessibility module mapped into process `pid`.
std::vector<std::string> ModuleMappings(pid_t pid) {
  std::vector<std::string> files;
  for (const std::string& line : Split(ReadText("/proc/" + std::to_string(pid) + "/maps"), '\n')) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos || line.find(kModule) == std::string::npos) continue;
    const std::string file = line.substr(path);
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

// Role and name of the frame and its children, as a screen reader reads them.
struct Named {
  std::string role;
  std::string name;
  bool operator==(const Named&) const = default;
};
void PrintTo(const Named& item, std::ostream* out) {
  *out << item.role << " \"" << item.name << "\"";
}

std::vector<Named> ExpectedFrame() {
  std::vector<Named> frame = {
      {"frame", Title()}, {"image", CoverName()}, {"heading", HeadingName()}};
  for (const Tile& tile : Tiles()) frame.push_back({"push button", tile.spoken});
  frame.push_back({"push button", ExitName()});
  return frame;
}
constexpr int kSecondTile = 4;  // in the frame: 0 is the frame, its children count from 1
int ExitItem() { return static_cast<int>(Tiles().size()) + 3; }

// The Linux program's: under Wine every case is skipped, and nothing is started for them.
class MediumAccessibilityTest : public MediumTest {
 protected:
  static void SetUpTestSuite() {
    if (UnderWine()) return;
    server_ = std::make_unique<XServer>(Size{1920, 1080});
    desktop_ = std::make_unique<Desktop>();
  }
};

TEST_P(MediumAccessibilityTest, AScreenReaderReadsAndUsesTheWindow) {
  const Start& start = GetParam();
  if (UnderWine()) GTEST_SKIP() << "the accessibility module is the Linux program's";
  ASSERT_NE(server_, nullptr) << "the X server did not start";
  ASSERT_NE(desktop_, nullptr) << "the desktop configuration was not made";
  const fs::path dir = desktop_->Root() / (std::string("a11y-") + start.name);
  const fs::path record = dir / "record";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(record);
  fs::create_directories(elsewhere);

  const SessionBus bus(dir);
  ASSERT_TRUE(bus.SetEnabled(true));
  fs::path root = Medium();
  AppOptions options{.cwd = elsewhere, .env = desktop_->Environment(record)};
  options.env["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
  options.env["XDG_RUNTIME_DIR"] = bus.Runtime().string();
  options.env["AT_SPI_BUS_ADDRESS"] = std::nullopt;
  std::optional<ScopedLauncher> launcher;
  if (start.no_exec_bits) {
    // Through the dynamic loader, where /proc/self/exe names the loader, not the program.
    root = CopyWithoutExecuteBits(root, dir / "plain");
    launcher.emplace("/bin/sh");
    options.args = {(root / "autorun").string()};
  }

  App app(*server_, options);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  const auto client = [&](const std::vector<std::string>& args) {
    const char* script = std::getenv("ATSPI_CLIENT");
    std::vector<std::string> argv = {"env",
                                     "DISPLAY=" + server_->DisplayName(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                                     "XDG_RUNTIME_DIR=" + bus.Runtime().string(),
                                     "/usr/bin/python3",
                                     script != nullptr ? script : "atspi_client.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, kClientTimeout);
  };

  const fs::path tree = dir / "tree";
  const CommandResult read = client({"tree", std::to_string(app.Pid()), tree.string()});
  ASSERT_EQ(read.status, std::optional<int>(0))
      << "the client found no window: " << read.output << "; stderr: " << app.Stderr();
  std::vector<Named> frame;
  for (const std::string& line : Split(ReadText(tree), '\n')) {
    const std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() >= 3 && (fields[0] == "1" || fields[0] == "2")) {
      frame.push_back({fields[1], fields[2]});
    }
  }
  EXPECT_EQ(frame, ExpectedFrame());
  EXPECT_EQ(ModuleMappings(app.Pid()), std::vector<std::string>{(root / kModule).string()});

  const CommandResult tile = client({"do", std::to_string(app.Pid()), std::to_string(kSecondTile)});
  ASSERT_EQ(tile.status, std::optional<int>(0)) << "the tile's action failed: " << tile.output;
  ASSERT_TRUE(WaitUntil([&] { return !ReadCalls(record).empty(); }, kPrompt))
      << "the tile's action reached no handler; stderr: " << app.Stderr();
  EXPECT_EQ(ReadCalls(record), std::vector<Call>{ExpectedCall(Entries()[1], root)});
  const CommandResult exit = client({"do", std::to_string(app.Pid()), std::to_string(ExitItem())});
  ASSERT_EQ(exit.status, std::optional<int>(0)) << "the Exit action failed: " << exit.output;
  EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app.Stderr();
  EXPECT_EQ(LauncherOwnOutput(app.Stderr()), "");
}

// The Linux starts: through autorun, and through `sh autorun` without execute bits.
INSTANTIATE_TEST_SUITE_P(Starts, MediumAccessibilityTest, ::testing::Values(kStarts[0], kStarts[1]),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e

// The medium is made as root (tests/publish/images.sh): without root there is none of this
// run's to start, and the test is skipped.
int main(int argc, char** argv) {
  if (geteuid() != 0) {
    std::puts("publish_medium_test: not root: the medium is made as root");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
