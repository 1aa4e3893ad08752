// What a click on a tile hands to the desktop. The real xdg-open runs with a private desktop
// configuration whose default applications for PDF files and https addresses are a recorder
// script: it logs its argument, working directory, descriptors and process ids, then returns.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(10000);  // xdg-open is a shell script that starts a dozen processes
constexpr Millis kSettle(500);    // long enough to see that something did not happen

// ---------------------------------------------------------------------------------------------
// Files and processes

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

fs::path MakeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  return fs::canonical(pattern);
}

// The fields of /proc/PID/stat that matter here.
struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  pid_t session = 0;
};

// Parses one /proc/PID/stat line; the command name is in parentheses and may hold spaces.
std::optional<ProcStat> ParseStat(const std::string& line) {
  const size_t open = line.find(" (");
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcStat stat;
  stat.pid = std::atoi(line.substr(0, open).c_str());
  pid_t pgrp = 0;
  if (!(rest >> stat.state >> stat.ppid >> pgrp >> stat.session)) return std::nullopt;
  return stat;
}

std::optional<ProcStat> StatOf(pid_t pid) {
  return ParseStat(ReadText("/proc/" + std::to_string(pid) + "/stat"));
}

// The processes whose parent is `pid`.
std::vector<ProcStat> ChildrenOf(pid_t pid) {
  std::vector<ProcStat> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = StatOf(std::atoi(name.c_str()));
    if (stat && stat->ppid == pid) out.push_back(*stat);
  }
  return out;
}

std::string Describe(const std::vector<ProcStat>& processes) {
  std::ostringstream out;
  for (const ProcStat& p : processes) {
    std::string name = ReadText("/proc/" + std::to_string(p.pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out << " " << p.pid << " (" << p.state << ", " << name << ")";
  }
  return out.str();
}

// Descriptor number to what it refers to, e.g. 3 -> "socket:[1234]".
using FdTable = std::map<int, std::string>;

FdTable FdsOf(pid_t pid) {
  FdTable out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error) out[std::atoi(entry.path().filename().c_str())] = target.string();
  }
  return out;
}

std::string Describe(const FdTable& fds) {
  std::ostringstream out;
  for (const auto& [fd, target] : fds) out << " " << fd << " -> " << target << ";";
  return out.str();
}

// Reads `ls -l /proc/PID/fd` output back into a table.
FdTable ParseFdListing(const std::string& listing) {
  FdTable out;
  for (const std::string& line : Split(listing, '\n')) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t space = line.rfind(' ', arrow - 1);
    out[std::atoi(line.substr(space + 1, arrow - space - 1).c_str())] = line.substr(arrow + 4);
  }
  return out;
}

bool IsCommand(pid_t pid, const std::string& needle) {
  const std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.find(needle) != std::string::npos;
}

bool Gone(pid_t pid) {
  const auto stat = StatOf(pid);
  return !stat || stat->state == 'Z';
}

struct CommandResult {
  std::optional<int> status;  // nullopt: killed after the timeout
  std::string output;         // stdout and stderr together
};

// Runs `argv` with its output collected; stops it after `timeout`.
CommandResult RunCommand(std::vector<std::string> argv, Millis timeout) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// ---------------------------------------------------------------------------------------------
// The private desktop

// Records its call and returns; the kind named by RECORDER_HANG instead never returns.
constexpr char kRecorder[] = R"sh(#!/bin/sh
kind=$1
out=${RECORDER_DIR:?}
# Listed from a child, which redirects its own output: a redirection here would show.
sh -c 'exec ls -l "/proc/$1/fd" >"$2" 2>&1' sh $$ "$out/fds-$$"
cat /proc/$$/stat /proc/$PPID/stat > "$out/stat-$$" 2>/dev/null
if [ "${RECORDER_HANG:-}" = "$kind" ]; then
  echo "$$ $PPID" >> "$out/hung"
fi
printf '%s\t%s\t%s\t%s\n' "$kind" "$2" "$(pwd -P)" "$$" >> "$out/calls"
if [ "${RECORDER_HANG:-}" = "$kind" ]; then
  exec sleep 3600
fi
exit 0
)sh";

// Enough of a PDF for the content sniffing of `xdg-mime query filetype`.
constexpr char kPdf[] =
    "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

// xdg-open's configuration: the defaults, the two recorder applications, and the system's data
// folders without their applications (which would offer real viewers) and fonts.
class Desktop {
 public:
  Desktop() : root_(MakeTempDir("e2e-open")) {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "config-dirs");
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "share");
    fs::create_directories(root_ / "empty-path");
    WriteText(Recorder(), kRecorder);
    fs::permissions(Recorder(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    WriteText(root_ / "config/mimeapps.list",
              "[Default Applications]\n"
              "application/pdf=recorder-pdf.desktop\n"
              "x-scheme-handler/https=recorder-web.desktop\n");
    WriteDesktopFile("recorder-pdf.desktop", "Recorder for documents", "pdf %f",
                     "application/pdf;");
    WriteDesktopFile("recorder-web.desktop", "Recorder for addresses", "web %u",
                     "x-scheme-handler/https;");
    for (const auto& entry : fs::directory_iterator("/usr/share")) {
      const std::string name = entry.path().filename().string();
      if (name == "applications" || name == "fonts") continue;
      fs::create_symlink(entry.path(), root_ / "share" / name);
    }
  }
  ~Desktop() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Recorder() const { return root_ / "bin/recorder"; }
  fs::path EmptyPath() const { return root_ / "empty-path"; }

  // The launcher's environment: xdg-open inherits it, and the recorder after it.
  std::map<std::string, std::optional<std::string>> Environment(const fs::path& record_dir) const {
    return {
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CONFIG_DIRS", (root_ / "config-dirs").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_DATA_DIRS", (root_ / "share").string()},
        // The value xdg-utils maps to its generic path; the other hints must not name a desktop.
        {"XDG_CURRENT_DESKTOP", "X-Generic"},
        {"XDG_SESSION_DESKTOP", std::nullopt},
        {"DESKTOP_SESSION", std::nullopt},
        {"KDE_FULL_SESSION", std::nullopt},
        {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
        {"MATE_DESKTOP_SESSION_ID", std::nullopt},
        {"LXQT_SESSION_CONFIG", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"BROWSER", std::nullopt},
        {"XDG_UTILS_DEBUG_LEVEL", std::nullopt},
        {"RECORDER_DIR", record_dir.string()},
        {"RECORDER_HANG", std::nullopt},
    };
  }

 private:
  void WriteDesktopFile(const std::string& file, const std::string& name, const std::string& args,
                        const std::string& mime) const {
    WriteText(root_ / "data/applications" / file,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + Recorder().string() +
                  " " + args + "\nMimeType=" + mime + "\nTerminal=false\n");
  }

  fs::path root_;
};

// One recorded start of a handler.
struct Call {
  std::string kind;    // "pdf" or "web": which application xdg-open chose
  std::string target;  // the argument it got
  std::string cwd;     // its working directory
  pid_t pid = 0;
  bool operator==(const Call& other) const {
    return kind == other.kind && target == other.target && cwd == other.cwd;
  }
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.kind << " \"" << c.target << "\" in " << c.cwd;
}

std::vector<Call> ReadCalls(const fs::path& record_dir) {
  std::vector<Call> out;
  for (const std::string& line : Split(ReadText(record_dir / "calls"), '\n')) {
    const auto fields = Split(line, '\t');
    if (fields.size() == 4)
      out.push_back({fields[0], fields[1], fields[2], std::atoi(fields[3].c_str())});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The tiles and what they open

const std::string kUrl = [] {
  const char* url = std::getenv("CONFERENCE_URL");
  return std::string(url != nullptr && *url != '\0' ? url : "https://conference.example.org/");
}();

struct Entry {
  const char* name;
  const char* kind;      // the application xdg-open must choose
  const char* document;  // in the collection folder; nullptr: the conference address
  int tile;              // index into kTiles
  int caption_rows;
  std::string Target() const { return document ? std::string("collection/") + document : kUrl; }
};

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

const Entry kEntries[] = {
    {"Panel1", "pdf", "Управление в цифровую эпоху.pdf", 0, 2},
    {"Panel2", "pdf", "Цифровое обучение.pdf", 1, 2},
    {"Panel3", "pdf", "Цифровизация и воспитание.pdf", 2, 2},
    {"Panel4", "pdf", "Обложка.pdf", 3, 1},
    {"Panel5", "pdf", "О сборнике.pdf", 4, 1},
    {"Panel6", "web", nullptr, 5, 1},
};

// What is wrong with the raised bevels of all six tiles in `shot`; empty when nothing is.
std::string RaisedProblems(const Image& shot) {
  std::ostringstream out;
  for (const Tile& tile : kTiles) {
    const Rect r = tile.rect;
    const Point mid = Centre(r);
    for (int i = 0; i < kBevel; ++i) {
      const struct {
        const char* side;
        Point at;
        Rgb want;
      } probes[] = {{"top", {mid.x, r.y + i}, kBevelLight},
                    {"left", {r.x + i, mid.y}, kBevelLight},
                    {"bottom", {mid.x, r.Bottom() - 1 - i}, kBevelShadow},
                    {"right", {r.Right() - 1 - i, mid.y}, kBevelShadow}};
      for (const auto& probe : probes) {
        if (shot.At(probe.at) != probe.want) {
          out << tile.name << " " << probe.side << " " << probe.at << " is " << shot.At(probe.at)
              << "; ";
        }
      }
    }
  }
  return out.str();
}

Image Crop(const Image& image, const Rect& area) {
  std::vector<Rgb> pixels;
  for (int y = area.y; y < area.Bottom(); ++y) {
    for (int x = area.x; x < area.Right(); ++x) pixels.push_back(image.At(x, y));
  }
  return Image(area.width, area.height, std::move(pixels));
}

// Bands of rows holding dark pixels inside `area`, separated by rows without any.
std::vector<std::pair<int, int>> TextRows(const Image& shot, const Rect& area) {
  std::vector<std::pair<int, int>> rows;  // first and last row of each band
  bool in_band = false;
  for (int y = area.y; y < area.Bottom(); ++y) {
    bool dark = false;
    for (int x = area.x; x < area.Right() && !dark; ++x) dark = IsDark(shot.At(x, y));
    if (dark && !in_band) rows.push_back({y, y});
    if (dark) rows.back().second = y;
    in_band = dark;
  }
  return rows;
}

// Lines of the launcher's stderr that xdg-open did not write (it shares the launcher's stderr).
std::string LauncherOwnOutput(const std::string& err) {
  std::string out;
  for (const std::string& line : Split(err, '\n')) {
    if (line.rfind("xdg-open: ", 0) == 0 || line.find("/xdg-open: ") != std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Fixture

class OpenTest : public ::testing::Test {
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
    ASSERT_NE(desktop_, nullptr) << "the desktop configuration was not made";
    static int serial = 0;
    const fs::path dir = desktop_->Root() / ("case-" + std::to_string(++serial));
    record_dir_ = dir / "record";
    work_dir_ = dir / "work";
    fs::create_directories(record_dir_);
    fs::create_directories(work_dir_ / "collection");
    for (const Entry& e : kEntries) {
      if (e.document != nullptr) WriteText(work_dir_ / "collection" / e.document, kPdf);
    }
    server_->MovePointer({10, 10});
  }

  // A handler left sleeping runs in a session of its own: stop it and its xdg-open by pid.
  void TearDown() override {
    app_.reset();
    for (const std::string& line : Split(ReadText(record_dir_ / "hung"), '\n')) {
      std::istringstream in(line);
      pid_t handler = 0;
      pid_t opener = 0;
      if (!(in >> handler >> opener)) continue;
      if (opener > 1 && IsCommand(opener, "xdg-open")) kill(opener, SIGKILL);
      if (handler > 1 && IsCommand(handler, "sleep")) kill(handler, SIGKILL);
      EXPECT_TRUE(WaitUntil([&] { return Gone(handler) && Gone(opener); }, kPrompt))
          << "the sleeping handler " << handler << " or its xdg-open " << opener << " lives on";
    }
  }

  // Starts the launcher in the working folder with the private desktop, and waits for its
  // first paint with the pointer off the window.
  void Launch(const std::map<std::string, std::optional<std::string>>& env = {},
              AppOptions options = {}) {
    options.env = desktop_->Environment(record_dir_);
    for (const auto& [name, value] : env) options.env[name] = value;
    if (options.cwd.empty()) options.cwd = work_dir_;
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
    first_ = std::make_unique<Image>(app_->Capture());
    ASSERT_EQ(RaisedProblems(*first_), "") << "not every tile is raised at start";
  }

  std::vector<Call> Calls() const { return ReadCalls(record_dir_); }

  // Clicks tile `index` and waits until its handler is called; meanwhile every other tile must
  // look as at start, and afterwards all of them, the clicked one raised again.
  ::testing::AssertionResult ClickTile(int index) {
    const size_t before = Calls().size();
    app_->Click(Centre(kTiles[index].rect));
    std::string changed;
    const auto called = [&] {
      const Image shot = app_->Capture();
      for (int t = 0; t < static_cast<int>(std::size(kTiles)) && changed.empty(); ++t) {
        if (t != index && !(Crop(shot, kTiles[t].rect) == Crop(*first_, kTiles[t].rect))) {
          changed = kTiles[t].name;
        }
      }
      return !changed.empty() || Calls().size() > before;
    };
    if (!WaitUntil(called, kPrompt)) {
      return ::testing::AssertionFailure()
             << "a click on " << kTiles[index].name << " reached no handler within "
             << kPrompt.count() << " ms; launcher stderr: " << app_->Stderr();
    }
    if (!changed.empty()) {
      return ::testing::AssertionFailure()
             << changed << " changed while " << kTiles[index].name << " was clicked";
    }
    return AllTilesAsAtStart();
  }

  // Waits until every tile looks as it did at start: raised, face and caption unchanged.
  ::testing::AssertionResult AllTilesAsAtStart() {
    std::string problems;
    const auto same = [&] {
      const Image shot = app_->Capture();
      problems = RaisedProblems(shot);
      for (const Tile& t : kTiles) {
        if (!(Crop(shot, t.rect) == Crop(*first_, t.rect)))
          problems += t.name + std::string(" differs; ");
      }
      return problems.empty();
    };
    if (WaitUntil(same, kPrompt)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the tiles are not back as at start: " << problems;
  }

  // Clicks each point in turn, waiting for nothing.
  void ClickAll(const std::vector<Point>& points) {
    for (Point p : points) app_->Click(p);
  }

  ::testing::AssertionResult ExitsWithZero() {
    app_->Click(Centre(kExitButton));
    const auto status = app_->WaitExit(kPrompt);
    if (status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the Exit button gave " << (status ? std::to_string(*status) : "no exit")
           << "; stderr: " << app_->Stderr();
  }

  static inline std::unique_ptr<XServer> server_;
  static inline std::unique_ptr<Desktop> desktop_;
  fs::path record_dir_;
  fs::path work_dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Image> first_;
};

// ---------------------------------------------------------------------------------------------
// Cases

class EntryTest : public OpenTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(EntryTest, EachClickHandsTheTargetOnAsIs) {
  const Entry& entry = GetParam();
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const Call want{entry.kind, entry.Target(), work_dir_.string()};
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE("click " + std::to_string(click));
    ASSERT_TRUE(ClickTile(entry.tile));
    ASSERT_EQ(Calls().size(), static_cast<size_t>(click));
    EXPECT_EQ(Calls().back(), want);
  }
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(Calls().size(), 3u) << "a click was handed on more than once";
  if (entry.document != nullptr) {
    const fs::path opened = fs::path(Calls().back().cwd) / Calls().back().target;
    EXPECT_TRUE(fs::equivalent(opened, work_dir_ / "collection" / entry.document)) << opened;
  }
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_EQ(app_->Stderr(), "");
  EXPECT_TRUE(ExitsWithZero());
}

INSTANTIATE_TEST_SUITE_P(SixTiles, EntryTest, ::testing::ValuesIn(kEntries),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenTest, WithoutTheCollectionOnlyTheAddressOpens) {
  const fs::path elsewhere = work_dir_.parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  Launch({}, {.cwd = elsewhere});
  ASSERT_FALSE(HasFatalFailure());
  for (int t = 0; t < 5; ++t) app_->Click(Centre(kTiles[t].rect));
  ASSERT_TRUE(ClickTile(5));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"web", kUrl, elsewhere.string()}}));
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_TRUE(app_->IsShown());
  server_->MovePointer({10, 10});
  EXPECT_TRUE(WaitUntil([&] { return app_->Capture() == *first_; }, kPrompt))
      << "the window changed after the failed opens";
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "") << "the launcher printed something";
  EXPECT_TRUE(ExitsWithZero());
}

TEST_F(OpenTest, WithoutXdgOpenClicksChangeNothing) {
  Launch({{"PATH", desktop_->EmptyPath().string()}});
  ASSERT_FALSE(HasFatalFailure());
  for (const Tile& t : kTiles) app_->Click(Centre(t.rect));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(Calls(), std::vector<Call>{}) << "handed on without xdg-open";
  EXPECT_TRUE(AllTilesAsAtStart());
  server_->MovePointer({10, 10});
  EXPECT_TRUE(WaitUntil([&] { return app_->Capture() == *first_; }, kPrompt))
      << "the window changed after the failed opens";
  EXPECT_EQ(app_->Stderr(), "");
  EXPECT_TRUE(ExitsWithZero());
}

TEST_F(OpenTest, AHandlerThatNeverReturnsHoldsNothingUp) {
  Launch({{"RECORDER_HANG", "pdf"}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(ClickTile(0));
  const pid_t hung = Calls().back().pid;
  ASSERT_TRUE(ClickTile(5)) << "the launcher no longer hands clicks on";
  EXPECT_EQ(Calls().back(), (Call{"web", kUrl, work_dir_.string()}));
  EXPECT_FALSE(Gone(hung)) << "the never-returning handler is not running";
  EXPECT_TRUE(WaitUntil([&] { return ChildrenOf(app_->Pid()).empty(); }, kPrompt))
      << "the launcher has children:" << Describe(ChildrenOf(app_->Pid()));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_FALSE(Gone(hung)) << "the handler went with the launcher";
}

TEST_F(OpenTest, ClicksOffTheTilesHandNothingOn) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Point> off{kOnCover, kOnHeading, {496, 37}};
  for (const Tile& t : kTiles) {
    off.push_back({404, Centre(t.rect).y});
    off.push_back({590, Centre(t.rect).y});
    off.push_back({Centre(t.rect).x, t.rect.Bottom() + 3});  // below it: a gap or the next gap
  }
  ClickAll(off);
  // Pressed on a tile and released off it, and the other way round: no click either.
  const auto drag = [&](Point from, Point to) {
    server_->MovePointer(app_->ToScreen(from));
    server_->PressButton();
    server_->MovePointer(app_->ToScreen(to));
    server_->ReleaseButton();
  };
  drag(Centre(kTiles[0].rect), kOnCover);
  drag(kOnCover, Centre(kTiles[1].rect));
  drag(Centre(kTiles[5].rect), Centre(kTiles[4].rect));
  // A click that counts, to know how long the others had to show an effect.
  ASSERT_TRUE(ClickTile(3));
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"pdf", kEntries[3].Target(), work_dir_.string()}}));
  EXPECT_TRUE(AllTilesAsAtStart());
}

TEST_F(OpenTest, SectionCaptionsTakeTwoRowsTheOthersOne) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  for (const Entry& e : kEntries) {
    const auto rows = TextRows(*first_, Inset(kTiles[e.tile].rect, kBevel));
    std::ostringstream seen;
    for (const auto& [top, bottom] : rows) seen << " " << top << ".." << bottom;
    EXPECT_EQ(rows.size(), static_cast<size_t>(e.caption_rows))
        << e.name << " has text rows at y" << seen.str();
  }
}

TEST_F(OpenTest, TwentyClicksLeaveNoDescriptorNorChild) {
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const FdTable before = FdsOf(app_->Pid());
  ASSERT_FALSE(before.empty()) << "cannot read the launcher's descriptors";
  for (int click = 0; click < 20; ++click) {
    ASSERT_TRUE(ClickTile(click % 6)) << "click " << click;
  }
  EXPECT_EQ(Calls().size(), 20u);
  const auto no_child = [&] { return ChildrenOf(app_->Pid()).empty(); };
  EXPECT_TRUE(WaitUntil(no_child, kPrompt))
      << "the launcher keeps children:" << Describe(ChildrenOf(app_->Pid()));
  const FdTable after = FdsOf(app_->Pid());
  EXPECT_EQ(after, before) << "before:" << Describe(before) << "\nafter:" << Describe(after);
  EXPECT_TRUE(ExitsWithZero());
}

// The opener and so the handler get the standard streams only (stdin from /dev/null), not the
// launcher's X connection, its stdin or a descriptor it inherited, and run in another session.
TEST_F(OpenTest, TheHandlerGetsNothingOfTheLaunchers) {
  const fs::path input = work_dir_.parent_path() / "launcher-stdin";
  const fs::path inherited = work_dir_.parent_path() / "inherited";
  WriteText(input, "");
  WriteText(inherited, "");
  const int fd = open(inherited.c_str(), O_RDONLY);  // no close-on-exec: the launcher keeps it
  ASSERT_GE(fd, 0);
  Launch({}, {.stdin_file = input, .inherited_fd = fd});
  close(fd);
  ASSERT_FALSE(HasFatalFailure());
  const FdTable launcher_fds = FdsOf(app_->Pid());
  ASSERT_EQ(launcher_fds.count(fd), 1u) << "the launcher did not get the descriptor to leak";
  const auto launcher = StatOf(app_->Pid());
  ASSERT_TRUE(launcher.has_value());

  for (const Entry& e : kEntries) ASSERT_TRUE(ClickTile(e.tile)) << e.name;
  ASSERT_EQ(Calls().size(), 6u);

  // What the recorder's shell opens by itself, seen when the test starts it directly.
  const fs::path own_dir = work_dir_.parent_path() / "own";
  fs::create_directories(own_dir);
  const CommandResult direct = RunCommand(
      {"env", "RECORDER_DIR=" + own_dir.string(), desktop_->Recorder().string(), "pdf", "x"},
      kPrompt);
  ASSERT_EQ(direct.status, std::optional<int>(0)) << direct.output;
  const auto own_calls = ReadCalls(own_dir);
  ASSERT_EQ(own_calls.size(), 1u);
  FdTable own = ParseFdListing(ReadText(own_dir / ("fds-" + std::to_string(own_calls[0].pid))));
  own.erase(own.begin(), own.upper_bound(2));
  ASSERT_FALSE(own.empty()) << "the shell opened nothing: the listing is broken";
  for (const Call& call : Calls()) {
    SCOPED_TRACE(::testing::Message() << call);
    const FdTable fds = ParseFdListing(ReadText(record_dir_ / ("fds-" + std::to_string(call.pid))));
    ASSERT_EQ(fds.count(0), 1u) << "no descriptor listing:" << Describe(fds);
    EXPECT_EQ(fds.at(0), "/dev/null") << "stdin";
    for (const auto& [n, target] : fds) {
      EXPECT_EQ(target.rfind("socket:", 0), std::string::npos)
          << "descriptor " << n << " is a socket";
      EXPECT_NE(target, input.string()) << "descriptor " << n << " is the launcher's stdin";
      EXPECT_NE(target, inherited.string()) << "descriptor " << n << " came from the launcher";
    }
    FdTable beyond_standard = fds;
    beyond_standard.erase(beyond_standard.begin(), beyond_standard.upper_bound(2));
    EXPECT_EQ(beyond_standard, own) << "descriptors beyond 0-2:" << Describe(beyond_standard)
                                    << "\nthe shell's own:" << Describe(own);
    const auto stats = Split(ReadText(record_dir_ / ("stat-" + std::to_string(call.pid))), '\n');
    ASSERT_EQ(stats.size(), 2u) << "no process record";
    const auto handler = ParseStat(stats[0]);
    const auto opener = ParseStat(stats[1]);
    ASSERT_TRUE(handler && opener);
    EXPECT_NE(handler->session, launcher->session) << "the handler is in the launcher's session";
    EXPECT_NE(opener->ppid, app_->Pid())
        << "xdg-open " << opener->pid << " is the launcher's child";
  }
  EXPECT_TRUE(ExitsWithZero());
}

// ---------------------------------------------------------------------------------------------
// The configure step and the conference address

struct BadUrl {
  const char* name;
  const char* url;
};

const BadUrl kBadUrls[] = {
    {"PlainHttp", "http://conference.example.org/"},
    {"Garbage", "garbage"},
    {"NoHost", "https://"},
    {"NoHostButPath", "https:///conference"},
    {"Relative", "conference.example.org/"},
    {"OtherScheme", "ftp://conference.example.org/"},
};

class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("SOURCE_DIR");
    const char* cmake = std::getenv("CMAKE_COMMAND");
    ASSERT_TRUE(source != nullptr && cmake != nullptr)
        << "SOURCE_DIR and CMAKE_COMMAND must be set";
    source_ = source;
    cmake_ = cmake;
    build_ = MakeTempDir("e2e-configure");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!build_.empty()) fs::remove_all(build_, ignored);
  }

  CommandResult Configure(const std::string& url) const {
    return RunCommand({cmake_, "-S", source_, "-B", build_.string(), "-G", "Ninja",
                       "-DLAUNCHER_TESTS=OFF", "-DCONFERENCE_URL=" + url},
                      Millis(120000));
  }

  std::string source_;
  std::string cmake_;
  fs::path build_;
};

class BadUrlTest : public ConfigureTest, public ::testing::WithParamInterface<BadUrl> {};

TEST_P(BadUrlTest, RefusesAnAddressThatIsNotHttpsWithAHost) {
  const CommandResult result = Configure(GetParam().url);
  ASSERT_TRUE(result.status.has_value()) << "the configure step did not finish";
  EXPECT_NE(*result.status, 0) << result.output;
  EXPECT_NE(result.output.find("CONFERENCE_URL"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(build_ / "build.ninja")) << "a build was generated anyway";
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadUrlTest, ::testing::ValuesIn(kBadUrls),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConfigureTest, AcceptsAnHttpsAddressWithAPath) {
  const CommandResult result = Configure("https://conference.example.net:8443/2023/index.html");
  ASSERT_TRUE(result.status.has_value()) << "the configure step did not finish";
  EXPECT_EQ(*result.status, 0) << result.output;
}

}  // namespace
}  // namespace e2e
