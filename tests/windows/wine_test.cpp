// The Windows program under Wine, in a private X server with openbox: its window, its first
// paint, and the ways it closes. LAUNCHER names the .exe; WINE and WINESERVER Wine's programs.
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, which brings in gtest: Xlib's macros would break gtest's headers.
#include <X11/Xlib.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kStart(60000);   // a first start in a new prefix sets the prefix up further
constexpr Millis kPrompt(10000);  // Wine ends a process in a few seconds at most
constexpr Millis kSettle(500);    // long enough to see that something did not happen

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Runs a program with the test's environment less DISPLAY; its status, or -1 on a time-out.
int Run(std::vector<std::string> argv, Millis timeout) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    unsetenv("DISPLAY");
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A Unix path as a Windows program sees it: on drive Z:, which Wine maps to the root.
std::string WindowsPath(const fs::path& path) {
  std::string out = "Z:" + fs::absolute(path).lexically_normal().string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Makes RECORDER (tests/windows/recorder.c) the prefix's program for .pdf files and https
// addresses, in place of Wine's own programs for them (which hand on to the host's xdg-open).
// Wine's shell reads the machine's classes only, not a user's own under HKEY_CURRENT_USER.
void RegisterRecorder() {
  const std::string wine = Env("WINE", "wine64");
  const std::string recorder = WindowsPath(Env("RECORDER", "recorder.exe"));
  std::string command;
  command.append(1, '"').append(recorder).append("\" \"%1\"");
  const std::string classes = "HKEY_CLASSES_ROOT\\";
  const std::vector<std::vector<std::string>> values = {
      {classes + ".pdf", "/ve", "/d", "LauncherTest.Document"},
      {classes + "LauncherTest.Document\\shell\\open\\command", "/ve", "/d", command},
      {classes + "https", "/ve", "/d", "URL:https"},
      {classes + "https", "/v", "URL Protocol", "/d", ""},
      {classes + "https\\shell\\open\\command", "/ve", "/d", command},
  };
  for (const auto& value : values) {
    std::vector<std::string> argv = {wine, "reg", "add"};
    argv.insert(argv.end(), value.begin(), value.end());
    argv.push_back("/f");
    ASSERT_EQ(Run(argv, Millis(60000)), 0) << "reg add " << value.front();
  }
}

// Ends the Wine session (its server and the programs it keeps, such as the desktop process),
// so that the next start opens the display it is given.
void StopWine() { Run({Env("WINESERVER", "wineserver"), "-k"}, kPrompt); }

// One private 64-bit prefix for the whole run, made once (that takes a while) and removed at
// the end. HOME and the XDG folders point into it too, so that Wine's menu entries and file
// associations stay out of the user's own; neither a .NET nor a browser engine is installed.
// The recorder opens .pdf files and https addresses.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "launcher-wine-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    dir_ = pattern;
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    setenv("WINEPREFIX", (dir_ / "prefix").c_str(), 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    setenv("WINEDEBUG", "-all", 0);  // one set by hand is for debugging
    const int made = Run({Env("WINE", "wine64"), "wineboot", "--init"}, Millis(300000));
    ASSERT_EQ(made, 0) << "wineboot could not make the prefix in " << dir_;
    RegisterRecorder();
    if (::testing::Test::HasFatalFailure()) return;
    // wineboot leaves the server running a moment; the first test starts a fresh one.
    ASSERT_EQ(Run({Env("WINESERVER", "wineserver"), "-w"}, Millis(60000)), 0);
  }

  void TearDown() override {
    StopWine();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  fs::path dir_;
};

[[maybe_unused]] ::testing::Environment* const kPrefix =
    ::testing::AddGlobalTestEnvironment(new WinePrefix);

// The close box is the rightmost title-bar button (openbox's layout NLIMC).
Point CloseBox(const App& app) {
  const Rect frame = app.FrameRect();
  const Extents e = app.FrameExtents();
  const int title = e.top - e.left;
  return {frame.Right() - e.left - title / 2 - 1, frame.y + e.left + title / 2};
}

class WineTest : public ::testing::Test {
 protected:
  // Each suite has its own X server, and its own Wine session on it.
  static void SetUpTestSuite() {
    StopWine();
    server_ = std::make_unique<XServer>(Size{1920, 1080});
  }
  static void TearDownTestSuite() {
    StopWine();
    server_.reset();
  }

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

  void Launch() {
    app_ = std::make_unique<App>(*server_);
    ASSERT_TRUE(app_->WaitForWindow(kStart));
    ASSERT_TRUE(app_->WaitForFirstPaint(kStart));
    ASSERT_TRUE(app_->WaitForFocus(kPrompt));
  }

  static inline std::unique_ptr<XServer> server_;
  std::unique_ptr<App> app_;
};

TEST_F(WineTest, WindowAndFirstPaint) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const auto name = server_->GetProperty(app_->ClientWindow(), "_NET_WM_NAME");
  ASSERT_TRUE(name.has_value()) << "_NET_WM_NAME is missing";
  EXPECT_EQ(name->bytes, kTitle);
  EXPECT_EQ(app_->ClientSize(), kClientSize);

  const Image shot = app_->Capture();
  EXPECT_EQ(shot.At(418, 50), kTiles[0].face) << "Panel1's face";
  EXPECT_EQ(shot.At(418, 482), kTiles[5].face) << "Panel6's face";
  // The cover went through the imaging component and AlphaBlend: every pixel as in the file.
  int differing = 0;
  for (int y = 0; y < kCoverArea.height; ++y) {
    for (int x = 0; x < kCoverArea.width; ++x)
      differing += shot.At(x, y) == Cover().At(x, y) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0) << "cover pixels unlike cover.png; (0, 0) is " << shot.At(0, 0)
                          << ", want " << Cover().At(0, 0);
  // Text: the heading in maroon, a tile's caption in black.
  EXPECT_FALSE(FindPixels(shot, kHeading, IsMaroon).empty()) << "no heading";
  EXPECT_FALSE(FindPixels(shot, Inset(kTiles[0].rect, kBevel), IsDark).empty())
      << "no caption on Panel1";

  server_->TypeKey(XK_Escape);
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(app_->IsRunning()) << "Escape closed the program";
  app_->Click(Centre(kExitButton));
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app_->Stderr();
}

struct CloseRoad {
  const char* name;
  std::function<void(XServer&, App&)> act;
};

const CloseRoad kCloseRoads[] = {
    {"ExitButtonClick", [](XServer&, App& app) { app.Click(Centre(kExitButton)); }},
    {"CloseBox", [](XServer& server, App& app) { server.Click(CloseBox(app)); }},
    {"AltF4", [](XServer& server, App&) { server.TypeKey(XK_F4, {XK_Alt_L}); }},
    {"WindowMenuClose",
     [](XServer& server, App&) {
       server.TypeKey(XK_space, {XK_Alt_L});
       ASSERT_TRUE(WaitUntil([&] { return !server.WindowManagerPopups().empty(); }, kPrompt))
           << "the window menu did not open";
       server.TypeKey(XK_c);
     }},
    {"Enter", [](XServer& server, App&) { server.TypeKey(XK_Return); }},
};

class CloseRoadTest : public WineTest, public ::testing::WithParamInterface<CloseRoad> {};

TEST_P(CloseRoadTest, ExitsWithZero) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  GetParam().act(*server_, *app_);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app_->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Roads, CloseRoadTest, ::testing::ValuesIn(kCloseRoads),
                         [](const auto& test) { return std::string(test.param.name); });

// One start of the recorder: what the shell handed it and the folder it ran in.
struct Record {
  std::vector<std::string> args;
  std::string cwd;
};

// The complete lines of the recorder's log; none when there is no log yet.
std::vector<Record> ReadRecords(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Record> out;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    std::vector<std::string> fields;
    std::istringstream line(text.substr(start, end - start));
    for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
    Record record;
    if (!fields.empty()) {
      record.cwd = fields.back();
      fields.pop_back();
    }
    record.args = fields;
    out.push_back(record);
    start = end + 1;
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string WithoutTrailingSeparator(std::string path) {
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// Clicks on the tiles with the recorder as the shell's program for documents and addresses,
// started in a folder of the suite's own; its log is next to that folder.
class WineOpenTest : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work_dir_ = server_->TempDir() / (name + "-work");
    log_ = server_->TempDir() / (name + ".log");
    fs::create_directories(work_dir_);
  }

  void LaunchInWorkDir() {
    app_ = std::make_unique<App>(
        *server_, AppOptions{.cwd = work_dir_, .env = {{"RECORDER_LOG", WindowsPath(log_)}}});
    ASSERT_TRUE(app_->WaitForWindow(kStart));
    ASSERT_TRUE(app_->WaitForFirstPaint(kStart));
    ASSERT_TRUE(app_->WaitForFocus(kPrompt));
  }

  // Clicks `entry`'s tile and waits for the recorder's record number `count`.
  ::testing::AssertionResult ClickAndWaitForRecord(const Entry& entry, size_t count) {
    app_->Click(Centre(kTiles[entry.tile].rect));
    if (WaitUntil([&] { return ReadRecords(log_).size() >= count; }, kPrompt)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << entry.name << " started no recorder";
  }

  void ExpectExitButtonCloses() {
    app_->Click(Centre(kExitButton));
    EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app_->Stderr();
  }

  fs::path work_dir_;
  fs::path log_;
};

// Every tile in turn, in one start: a document reaches the recorder as a full path inside the
// launcher's folder, the address exactly as built; each start runs in the launcher's folder.
TEST_F(WineOpenTest, EachTileHandsItsTargetToTheShell) {
  WriteCollection(work_dir_);
  LaunchInWorkDir();
  ASSERT_FALSE(HasFatalFailure());
  const std::string work = WindowsPath(work_dir_);
  size_t count = 0;
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    ASSERT_TRUE(ClickAndWaitForRecord(entry, ++count));
    const Record record = ReadRecords(log_).back();
    ASSERT_EQ(record.args.size(), 1U)
        << "the recorder's arguments: " << ::testing::PrintToString(record.args);
    const std::string& handed = record.args.front();
    if (entry.document != nullptr) {
      EXPECT_TRUE(EndsWith(handed, std::string("\\collection\\") + entry.document)) << handed;
      EXPECT_EQ(handed.rfind(work + "\\", 0), 0U) << handed << " is not inside " << work;
    } else {
      EXPECT_EQ(handed, ConferenceUrl());
    }
    EXPECT_EQ(WithoutTrailingSeparator(record.cwd), work);
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(ReadRecords(log_).size(), count) << "a click started more than one program";
  EXPECT_TRUE(app_->IsRunning());
  ExpectExitButtonCloses();
}

// Without the collection folder the document tiles start nothing, and the address tile still
// works afterwards.
TEST_F(WineOpenTest, MissingDocumentsStartNothing) {
  LaunchInWorkDir();
  ASSERT_FALSE(HasFatalFailure());
  for (const Entry& entry : kEntries) {
    if (entry.document != nullptr) app_->Click(Centre(kTiles[entry.tile].rect));
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(ReadRecords(log_).empty()) << "a missing document started the recorder";
  EXPECT_TRUE(app_->IsRunning());

  const Entry& address = kEntries[std::size(kEntries) - 1];
  ASSERT_EQ(address.document, nullptr);
  ASSERT_TRUE(ClickAndWaitForRecord(address, 1));
  std::this_thread::sleep_for(kSettle);
  const std::vector<Record> records = ReadRecords(log_);
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records[0].args, std::vector<std::string>{ConferenceUrl()});
  ExpectExitButtonCloses();
}

// The X server's keyboard layout for the lifetime of the object, as a user's layout switch;
// the US layout again afterwards. Wine reads the layout when a program starts.
class ScopedLayout {
 public:
  ScopedLayout(const XServer& server, const char* layout) : display_(server.DisplayName()) {
    if (Set(layout) != 0) throw std::runtime_error(std::string("setxkbmap cannot set ") + layout);
  }
  ~ScopedLayout() {
    try {
      Set("us");
    } catch (const std::exception&) {  // a destructor must not throw; later keys would show it
    }
  }
  ScopedLayout(const ScopedLayout&) = delete;
  ScopedLayout& operator=(const ScopedLayout&) = delete;

 private:
  int Set(const char* layout) {
    return Run({"setxkbmap", "-display", display_, "-layout", layout}, kPrompt);
  }
  std::string display_;
};

// Alt with the key that types в on a Russian layout: the Exit button's accelerator (&Выход).
TEST_F(WineTest, AltCyrillicVeExitsWithZero) {
  const XKeyCode ve_key = XKeysymToKeycode(server_->Dpy(), XK_d);  // в on the Russian layout
  ScopedLayout russian(*server_, "ru");
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  server_->TypeKeycode(ve_key, {XK_Alt_L});
  EXPECT_EQ(app_->WaitExit(kPrompt), std::optional<int>(0)) << "stderr: " << app_->Stderr();
}

// Without a display to show windows on: one line on stderr, status 1, never a crash.
class NoDisplayTest : public WineTest,
                      public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(NoDisplayTest, OneLineOnStderrAndStatusOne) {
  App app(*server_, {.env = {{"DISPLAY", GetParam()}}});
  EXPECT_EQ(app.WaitExit(kStart), std::optional<int>(1));
  const std::string err = app.Stderr();
  EXPECT_EQ(err.rfind("launcher: ", 0), 0U) << "stderr: " << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
}

INSTANTIATE_TEST_SUITE_P(Missing, NoDisplayTest,
                         ::testing::Values(std::nullopt, std::optional<std::string>(":9999")),
                         [](const auto& test) {
                           return std::string(test.param ? "Nonexistent" : "Unset");
                         });

// Where the usual place would put the frame off a small screen, the window moves left and up
// just enough: against the work area's bottom-right corner, not centred. Wine reckons the frame
// from the Windows style, the window manager draws its own: they may differ by a few pixels.
// openbox keeps a program-placed frame on the screen as well, so this is what a user sees
// rather than the program's own clamp alone.
TEST(WineSmallScreenTest, FrameIsPushedIntoTheBottomRightCorner) {
  constexpr int kFrameSlack = 8;
  StopWine();
  XServer server(Size{1280, 720});
  {
    App app(server);
    ASSERT_TRUE(app.WaitForWindow(kStart));
    ASSERT_TRUE(app.WaitForFirstPaint(kStart));
    const Rect work = server.WorkArea();
    const Rect frame = app.FrameRect();
    EXPECT_TRUE(work.Contains(app.ClientRect())) << "client " << app.ClientRect();
    EXPECT_LE(work.Right() - frame.Right(), kFrameSlack) << "frame " << frame << " in " << work;
    EXPECT_LE(work.Bottom() - frame.Bottom(), kFrameSlack) << "frame " << frame << " in " << work;
    EXPECT_EQ(app.ClientSize(), kClientSize);
    app.Click(Centre(kExitButton));
    EXPECT_EQ(app.WaitExit(kPrompt), std::optional<int>(0));
  }
  StopWine();
}

}  // namespace
}  // namespace e2e
