/*
 * Drives real programs on a private X display: it starts Xvfb and, if wanted, openbox, runs the
 * launcher there and lets tests poll its window, pixels and exit status. Children come from Spawn,
 * and each pid is reaped once, after which its owner must forget it or keep the status. X requests
 * go over the harness's own connection, whose errors are ignored, so a vanished window reads as
 * missing data and WaitUntil tries again. An App borrows its XServer, which must outlive it;
 * WaitForWindow has to succeed before the methods that use its window. Screen contents are read
 * from the root window and compared with the cover picture and the layout.
 */
#include "tests/e2e/xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/window_layout.h"

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
// The pause between two checks in WaitUntil, so a wait may overrun its deadline by about this
// much, plus the time the check itself takes.
constexpr Millis kPollInterval(15);
// How long StopProcess lets a child act on SIGTERM before it sends SIGKILL.
constexpr Millis kStopGrace(3000);

// ---------------------------------------------------------------------------------------------
// Processes

struct SpawnSpec {
  std::vector<std::string> argv = {};
  std::vector<std::string> env = {};  // NAME=value
  std::filesystem::path cwd = {};     // empty: inherit
  std::filesystem::path input = {};   // stdin; empty: /dev/null
  std::filesystem::path output = {};  // stdout and stderr go here unless `stderr_only`
  bool stderr_only = false;           // stdout to /dev/null, stderr to `output`
  // Spawn's child closes descriptors 3 to 1023 except this one; -1 matches none of them, so by
  // default nothing above stderr is passed on.
  int inherited_fd = -1;              // kept open across exec
};

// The pointers lead into `strings`, which must outlive the result and stay unchanged while it is
// used. The closing null pointer marks the end of the array for execvpe.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Forks and execs; between the two only async-signal-safe calls.
pid_t Spawn(SpawnSpec spec) {
  // Whatever allocates memory is prepared before the fork: in the child of a process with several
  // threads, another thread's lock on the heap could stay held for good.
  std::vector<char*> argv = CStrings(spec.argv);
  std::vector<char*> envp = CStrings(spec.env);
  const std::string cwd = spec.cwd.string();
  const std::string input = spec.input.string();
  const std::string output = spec.output.string();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) return pid;

  // Opened for reading and writing because it may serve as stdin and as stdout.
  const int null_fd = open("/dev/null", O_RDWR);
  // Needs a path: with `output` empty the open fails and the child ends with 126. Text left from
  // an earlier run is truncated.
  const int out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int in_fd = input.empty() ? null_fd : open(input.c_str(), O_RDONLY);
  // _exit rather than exit: the child holds copies of the parent's stdio buffers and exit
  // handlers, which must not be flushed or run a second time. The parent learns of a failed setup
  // only through this status.
  if (null_fd < 0 || out_fd < 0 || in_fd < 0) _exit(126);
  dup2(in_fd, STDIN_FILENO);
  dup2(spec.stderr_only ? null_fd : out_fd, STDOUT_FILENO);
  dup2(out_fd, STDERR_FILENO);
  // Closes what the child inherited from the harness, such as its X connection and the originals
  // of the descriptors just duplicated. A stray copy of a pipe's write end would keep its reader
  // from seeing end of file.
  for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
    if (fd != spec.inherited_fd) close(fd);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // The name is looked up in the PATH of the harness, not the one in `envp`. execvpe returns only
  // on failure, and 127 is what a shell reports for a command it cannot find.
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Reaps `pid` if it has ended; returns its status in shell convention.
std::optional<int> Reap(pid_t pid, bool block) {
  // With WNOHANG, waitpid returns 0 for a child that still runs and -1 for one that was reaped
  // before; both give nullopt here. A status can be collected only once, so callers must store it.
  int status = 0;
  const pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
  if (r != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal is 128 plus its number: SIGKILL, 9, gives 137.
  return 128 + WTERMSIG(status);
}

// Gives nullopt if the process still runs at the timeout. It is then neither stopped nor reaped,
// which is left to the caller.
std::optional<int> WaitForProcess(pid_t pid, Millis timeout) {
  std::optional<int> status;
  WaitUntil([&] { return (status = Reap(pid, false)).has_value(); }, timeout);
  return status;
}

// SIGTERM, a grace period, then SIGKILL; always reaps.
void StopProcess(pid_t pid) {
  // To kill(), 0 means the caller's own process group and -1 every process it may signal, so a pid
  // that was never set or was cleared must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitForProcess(pid, kStopGrace)) return;
  kill(pid, SIGKILL);
  // Blocking is fine here, since SIGKILL cannot be caught or ignored. Without this call the child
  // would stay behind as a zombie.
  Reap(pid, true);
}

// The harness's own environment with changes: a value sets or replaces a variable, nullopt removes
// it. Going through a map leaves one entry for each name.
std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    // Splits at the first '=' only, so "A=b=c" becomes A with the value "b=c". An entry without
    // '=' is dropped.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.emplace_back(name).append("=").append(value);
  return out;
}

// A file that is missing or cannot be read gives an empty string, not an exception, so logs can be
// quoted in error messages without further checks.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path MakeTempDir() {
  // mkdtemp replaces the X's in place, so the string must be writable, and afterwards it holds the
  // name of the new directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "e2e-x-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  return pattern;
}

// Reads the display number that Xvfb writes to its -displayfd pipe.
std::string ReadDisplayNumber(int fd, Millis timeout) {
  // The number may arrive in pieces, so text is gathered until the newline. An empty result stands
  // for a timeout, a read error or a pipe closed before the line was complete.
  std::string text;
  const auto deadline = Clock::now() + timeout;
  while (text.find('\n') == std::string::npos) {
    // The time left is worked out anew in each round, so neither partial reads nor interrupted
    // polls extend the total wait.
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // Nothing to read yet, or poll was interrupted: the check of the deadline at the top of the
    // loop ends the wait.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Zero is end of file: the last write end has closed, as when Xvfb exits before reporting.
    // Giving up at once saves the rest of the timeout.
    if (n <= 0) return {};
    text.append(buf, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// ---------------------------------------------------------------------------------------------
// X helpers

// Windows come and go under the harness's feet (a closing launcher, a menu); a request on a
// vanished window fails and its reply reads as empty, which the callers' polling copes with.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// False makes the server create an atom it does not know yet, so asking for a property nobody has
// set is no error.
Atom Intern(Display* display, const std::string& name) {
  return XInternAtom(display, name.c_str(), False);
}

std::string AtomName(Display* display, Atom atom) {
  // None is not an atom, and asking the server for its name would raise an X error.
  if (atom == None) return {};
  char* name = XGetAtomName(display, atom);
  std::string out = name != nullptr ? name : "";
  XFree(name);
  return out;
}

// Position of a colour channel inside a visual's pixel value.
struct Channel {
  unsigned long mask;
  int shift;
  int Value(unsigned long pixel) const {
    // Scales the channel to 0..255 whatever its width. For the mask 0xF800, shift is 11 and max
    // 31: a raw 31 gives 255, and 16 gives 16 * 255 / 31 = 131. Channels of eight bits pass
    // unchanged.
    const unsigned long v = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(max == 255 ? v : v * 255 / max);
  }
};

// The shift is the number of zero bits below the mask: 0xFF0000 gives 16, which brings the channel
// down to the lowest bits.
Channel ChannelOf(unsigned long mask) {
  int shift = 0;
  while (shift < 32 && ((mask >> shift) & 1) == 0) ++shift;
  return {mask, shift};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The tolerance holds for each channel by itself and includes its limit: with 20, a difference of
// 20 in all three still counts as near.
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Size& s) {
  return out << s.width << "x" << s.height;
}

// Edges may touch, so a rectangle contains itself. Empty rectangles are not ruled out; Capture
// tests for them separately.
bool Rect::Contains(const Rect& other) const {
  return other.x >= x && other.y >= y && other.Right() <= Right() && other.Bottom() <= Bottom();
}

// The notation of X geometry: 100 by 50 at (10, 20) prints as 100x50+10+20.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Pixels go row by row from the top, left to right, as ReadPng and XServer::Capture supply them.
Image::Image(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Image ReadPng(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    throw std::runtime_error(path.string() + ": " + png.message);
  }
  // Must be set between the two libpng calls: the first fills in the picture's own format, and
  // both PNG_IMAGE_SIZE and the conversion in the second follow this field. RGB means three bytes
  // a pixel, with no alpha in the result.
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> data(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for rows without padding, which lets the loop below find pixel i at
  // byte 3 * i.
  if (png_image_finish_read(&png, nullptr, data.data(), 0, nullptr) == 0) {
    // The text lives inside `png`, so it is copied before that structure is released.
    const std::string message = png.message;
    png_image_free(&png);
    throw std::runtime_error(path.string() + ": " + message);
  }
  std::vector<Rgb> pixels(data.size() / 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {data[i * 3], data[i * 3 + 1], data[i * 3 + 2]};
  }
  return Image(static_cast<int>(png.width), static_cast<int>(png.height), std::move(pixels));
}

void Image::ThrowOutside(Point p) const {
  throw std::out_of_range("pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                          ") outside a picture of " + std::to_string(width_) + "x" +
                          std::to_string(height_));
}

const Image& Cover() {
  // Loaded on the first call and kept for the life of the process. If loading throws, the static
  // stays uninitialised and the next call tries again, so each test that needs the picture reports
  // the failure.
  static const Image cover = [] {
    const char* path = std::getenv("COVER_PNG");
    if (path == nullptr || *path == '\0') {
      throw std::runtime_error("COVER_PNG is not set: it must name resources/cover.png");
    }
    return ReadPng(path);
  }();
  return cover;
}

bool WaitUntil(const std::function<bool()>& done, Millis timeout) {
  // The condition is tested before the deadline, so it runs at least once even with a timeout of
  // zero, and once more after the last sleep. The timeout does not interrupt `done` itself, so a
  // slow check can overrun it.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

namespace {

// The parent of a process, from /proc/PID/stat ("pid (name) state ppid ..."); -1 when unknown.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name may itself hold spaces and parentheses, so the fields are counted from the last ')'.
  // From "42 (a) b) S 7" this leaves " S 7": state S, parent 7.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream rest(line.substr(name_end + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  // A failed read can leave 0 in `parent`, so the state of the stream decides and not the number.
  return rest ? parent : -1;
}

// An unset LAUNCHER reads as empty. UnderWine then answers no, and App refuses to start unless its
// options name a program.
std::string LauncherPath() {
  const char* launcher = std::getenv("LAUNCHER");
  return launcher != nullptr ? launcher : "";
}

}  // namespace

// Judged from LAUNCHER alone, by the exact extension ".exe". An App started with `options.program`
// still goes through Wine, or not, according to LAUNCHER.
bool UnderWine() { return std::filesystem::path(LauncherPath()).extension() == ".exe"; }

Millis StartTimeout() { return UnderWine() ? Millis(60000) : Millis(10000); }

// Runs a command to its end and returns stdout and stderr mixed in one string. No status means
// that it ran out of time and was stopped; a program that cannot be found shows as status 127,
// since the exec fails in the child.
CommandResult RunCommand(std::vector<std::string> argv, Millis timeout) {
  std::string output = (std::filesystem::temp_directory_path() / "e2e-command-XXXXXX").string();
  const int fd = mkstemp(output.data());
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  // mkstemp is used for the unique name it reserves. The child opens the file again by that name,
  // so this descriptor is not needed.
  close(fd);
  const pid_t pid = Spawn({.argv = std::move(argv), .env = Environment({}), .output = output});
  CommandResult result{WaitForProcess(pid, timeout), {}};
  // Stopped before the output is read, so the process itself adds nothing to the file afterwards
  // and does not outlive the call.
  if (!result.status) StopProcess(pid);
  result.output = ReadFile(output);
  // The overload with an error code does not throw: a temporary file that cannot be removed must
  // not cost the caller the result.
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  return result;
}

// ---------------------------------------------------------------------------------------------
// XServer

XServer::XServer(Size screen, WindowManager manager)
    : temp_dir_(MakeTempDir()), managed_(manager == WindowManager::kOpenbox) {
  // The handler belongs to the whole process, not to one display. Xlib's default one would end the
  // test program at the first request on a window that has just vanished.
  XSetErrorHandler(IgnoreXError);
  try {
    EndWineSession();
    StartXvfb(screen);
    if (managed_) StartOpenbox();
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so whatever had been
    // started is taken down here.
    Shutdown();
    throw;
  }
}

XServer::~XServer() { Shutdown(); }

void XServer::Shutdown() {
  // Runs in the reverse order of the start: the programs that use the display go before Xvfb, and
  // the directory with their logs goes last. Pids and the display are cleared on the way, so the
  // function also works after Kill() or a start that failed halfway.
  EndWineSession();
  StopProcess(openbox_pid_);
  openbox_pid_ = -1;
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  StopProcess(xvfb_pid_);
  xvfb_pid_ = -1;
  std::error_code ignored;
  std::filesystem::remove_all(temp_dir_, ignored);
}

// A Wine session (its server and the programs it keeps, such as its desktop process) stays on
// the display it started on: each X server of the tests starts and leaves with none. The
// prefix, and so the session, is the tests' own.
void XServer::EndWineSession() const {
  // Keeps native runs from needing any Wine tool.
  if (!UnderWine()) return;
  const char* name = std::getenv("WINESERVER");
  const std::string wineserver = name != nullptr && *name != '\0' ? name : "wineserver";
  // -k returns while the server may still be ending; a program started meanwhile would join it.
  try {
    RunCommand({wineserver, "-k"}, Millis(10000));
    // Waits until the Wine server has gone. Each of the two calls is limited to 10 s and their
    // statuses are ignored, so a stubborn session delays the caller but does not fail it.
    RunCommand({wineserver, "-w"}, Millis(10000));
  } catch (const std::exception&) {  // on the way out: the next server's start tries again
  }
}

void XServer::StartXvfb(Size screen) {
  // Xvfb picks a free display by itself and writes its number to fds[1]. This leaves no display
  // number to be agreed on between test programs running at once.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const std::string geometry =
      std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
  const std::filesystem::path log = temp_dir_ / "xvfb.log";
  // -noreset keeps the server's state when its last client disconnects; otherwise it would reset
  // itself between clients.
  xvfb_pid_ = Spawn({.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              geometry, "-nolisten", "tcp", "-noreset"},
                     .env = Environment({}),
                     .output = log,
                     .inherited_fd = fds[1]});
  // The parent's copy of the write end must go before the read, or the death of Xvfb would not
  // show as end of file and the full 15 s would pass.
  close(fds[1]);
  const std::string number = ReadDisplayNumber(fds[0], Millis(15000));
  close(fds[0]);
  if (number.empty()) {
    // The log is put into the message now, because the constructor's cleanup removes the directory
    // it lies in.
    throw std::runtime_error("Xvfb did not report a display (is it installed?): " + ReadFile(log));
  }
  display_name_ = ":" + number;
  display_ = XOpenDisplay(display_name_.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to Xvfb on " + display_name_);
}

void XServer::StartOpenbox() {
  // A home of its own below the temporary directory: openbox is pointed here for its
  // configuration, cache and data instead of the user's directories, and it all goes with
  // Shutdown.
  const std::filesystem::path home = temp_dir_ / "home";
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / ".cache");
  std::filesystem::create_directories(home / ".local/share");
  const std::filesystem::path log = temp_dir_ / "openbox.log";
  openbox_pid_ = Spawn({.argv = {"openbox", "--config-file", E2E_OPENBOX_RC},
                        .env = Environment({{"DISPLAY", display_name_},
                                            {"HOME", home.string()},
                                            {"XDG_CONFIG_HOME", (home / ".config").string()},
                                            {"XDG_CACHE_HOME", (home / ".cache").string()},
                                            {"XDG_DATA_HOME", (home / ".local/share").string()}}),
                        .cwd = home,
                        .output = log});
  std::optional<int> exited;
  // Also ends the wait when openbox exits, so a failed start is reported at once. Reap yields the
  // status only once, hence `exited` keeps it.
  const auto settled = [&] {
    return WindowManagerReady() || (exited = Reap(openbox_pid_, false)).has_value();
  };
  // The wait also succeeds for an openbox that has ended, so `exited` is checked before the probe
  // window is tried.
  if (WaitUntil(settled, Millis(15000)) && !exited && ManagesNewWindows()) return;
  if (exited) openbox_pid_ = -1;  // reaped: its pid may be reused
  throw std::runtime_error("openbox did not become ready: " + ReadFile(log));
}

// openbox names itself on the root before its event loop runs, and a map request made in between
// can be lost: a probe window, mapped again until openbox takes it into its client list, shows
// that the loop is up.
bool XServer::ManagesNewWindows() const {
  const Window probe = XCreateSimpleWindow(display_, Root(), 0, 0, 8, 8, 0, 0, 0);
  const auto listed = [&] {
    const std::vector<Window> clients = ClientList();
    return std::find(clients.begin(), clients.end(), probe) != clients.end();
  };
  bool managed = false;
  for (int attempt = 0; attempt < 50 && !managed; ++attempt) {
    // Mapping a window that is already mapped does nothing, so it is unmapped first to make each
    // attempt a new map request. With 50 attempts of 300 ms, openbox gets about 15 s.
    XUnmapWindow(display_, probe);
    XMapWindow(display_, probe);
    Sync();
    managed = WaitUntil(listed, Millis(300));
  }
  XDestroyWindow(display_, probe);
  Sync();
  // Waits until the probe has left the client list too, or the first test could find a window that
  // is not the launcher's.
  return managed && WaitUntil([&] { return !listed(); }, Millis(5000));
}

// The ready check of EWMH: the root names a window that names itself.
bool XServer::WindowManagerReady() const {
  // The property alone proves little, since it can outlast the window manager that set it. The
  // window it names would be gone by then, and the second read would find nothing.
  const auto on_root = GetProperty(Root(), "_NET_SUPPORTING_WM_CHECK");
  if (!on_root || on_root->numbers.empty()) return false;
  const auto check = static_cast<Window>(on_root->numbers[0]);
  const auto on_check = GetProperty(check, "_NET_SUPPORTING_WM_CHECK");
  return on_check && !on_check->numbers.empty() &&
         static_cast<Window>(on_check->numbers[0]) == check;
}

// _NET_REQUEST_FRAME_EXTENTS for a window of the harness's, never mapped: the window manager
// answers with _NET_FRAME_EXTENTS on it.
void XServer::SyncWindowManager() const {
  // A new window has no _NET_FRAME_EXTENTS, so its appearance can only be the answer to this
  // request: the window manager has got as far as this message in its events. Without a window
  // manager the call throws after 5 s.
  const Window probe = XCreateSimpleWindow(display_, Root(), 0, 0, 8, 8, 0, 0, 0);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = Intern(display_, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  // Sent to the root with the substructure masks, the way EWMH has clients address the window
  // manager, which is the one selecting them there.
  XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  Sync();
  const bool answered =
      WaitUntil([&] { return GetProperty(probe, "_NET_FRAME_EXTENTS").has_value(); }, Millis(5000));
  XDestroyWindow(display_, probe);
  Sync();
  if (!answered) throw std::runtime_error("the window manager did not answer a request in 5 s");
}

Window XServer::Root() const { return DefaultRootWindow(display_); }

// Sends the buffered requests and waits until the server has processed them. False leaves queued
// events in place. Other clients, the window manager among them, may still have to react.
void XServer::Sync() const { XSync(display_, False); }

Size XServer::ScreenSize() const {
  const int screen = DefaultScreen(display_);
  return {DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

Rect XServer::WorkArea() const {
  const auto area = GetProperty(Root(), "_NET_WORKAREA");
  // With no usable property, as on a server without a window manager, the whole screen counts as
  // free. EWMH lists four numbers for each desktop, so the first four are those of the first one.
  if (!area || area->numbers.size() < 4) {
    const Size s = ScreenSize();
    return {0, 0, s.width, s.height};
  }
  const auto& n = area->numbers;
  return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
          static_cast<int>(n[3])};
}

std::vector<Window> XServer::ClientList() const {
  std::vector<Window> out;
  // Nobody keeps a client list without a window manager, so the viewable children of the root
  // stand in for it.
  if (!managed_) {
    for (Window w : TopLevelWindows()) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, w, &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        out.push_back(w);
      }
    }
    return out;
  }
  if (const auto list = GetProperty(Root(), "_NET_CLIENT_LIST")) {
    for (long w : list->numbers) out.push_back(static_cast<Window>(w));
  }
  return out;
}

// None when the root has no such property, so a wait for the active window simply goes on.
Window XServer::ActiveWindow() const {
  const auto active = GetProperty(Root(), "_NET_ACTIVE_WINDOW");
  return active && !active->numbers.empty() ? static_cast<Window>(active->numbers[0]) : None;
}

// The direct children of the root, in stacking order from the bottom up. Under a window manager
// that reparents, these are its frames and not the clients inside them.
std::vector<Window> XServer::TopLevelWindows() const {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, Root(), &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> out(children, children + count);
  XFree(children);
  return out;
}

Window XServer::TopLevelOf(Window window) const {
  // Climbs until the parent is the root: from a client inside a frame it ends at the frame, and a
  // window that was not reparented is returned itself. None means that a window on the way no
  // longer exists.
  for (;;) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return None;
    XFree(children);
    if (parent == root) return window;
    window = parent;
  }
}

std::vector<Window> XServer::WindowManagerPopups() const {
  // The frames of the clients are collected first; what else is viewable on the root counts as a
  // popup, a menu for example. Windows of one pixel in width or height are passed over. An
  // override-redirect window of another program counts too, as it is in no client list.
  std::vector<Window> frames;
  for (Window client : ClientList()) frames.push_back(TopLevelOf(client));
  std::vector<Window> out;
  for (Window w : TopLevelWindows()) {
    XWindowAttributes attributes;
    if (std::find(frames.begin(), frames.end(), w) == frames.end() &&
        XGetWindowAttributes(display_, w, &attributes) != 0 && attributes.map_state == IsViewable &&
        attributes.width > 1 && attributes.height > 1) {
      out.push_back(w);
    }
  }
  return out;
}

std::optional<Property> XServer::GetProperty(Window window, const std::string& name) const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in units of four bytes, so up to 4 MiB are read. A 48x48 icon needs 2 +
  // 48 * 48 = 2306 units. AnyPropertyType accepts whatever type is there and reports it.
  const int status = XGetWindowProperty(display_, window, Intern(display_, name), 0, 1 << 20, False,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  // Two cases in one: a request that failed, as on a vanished window, and a window without the
  // property, for which the call succeeds with type None.
  if (status != Success || type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  Property out{AtomName(display_, type), format, {}, {}};
  if (format == 8) {
    // Taken by count and not as a C string, because such text may hold NULs: WM_CLASS is two
    // strings, each ended by one.
    out.bytes.assign(reinterpret_cast<const char*>(data), count);
  } else if (format == 16) {
    // Xlib gives items of 16 bits as shorts, read here as signed: 0xFFFF becomes -1.
    const auto* items = reinterpret_cast<const short*>(data);
    out.numbers.assign(items, items + count);
  } else {
    const auto* items = reinterpret_cast<const long*>(data);  // Xlib widens 32 bits to long
    out.numbers.assign(items, items + count);
  }
  XFree(data);
  return out;
}

// A missing property and an empty list look alike here; a caller that must tell them apart needs
// GetProperty.
std::vector<std::string> XServer::GetAtomNames(Window window, const std::string& name) const {
  std::vector<std::string> out;
  if (const auto property = GetProperty(window, name)) {
    for (long atom : property->numbers) out.push_back(AtomName(display_, static_cast<Atom>(atom)));
  }
  return out;
}

Image XServer::Capture(const Rect& area) const {
  const Size screen = ScreenSize();
  // The server rejects an area that reaches beyond the root window, and with X errors ignored that
  // would show only as a null image. Checking first gives a message with the numbers.
  if (!Rect{0, 0, screen.width, screen.height}.Contains(area) || area.width <= 0 ||
      area.height <= 0) {
    std::ostringstream message;
    message << "capture of " << area << " is not inside the " << screen << " screen";
    throw std::runtime_error(message.str());
  }
  // Read from the root, the image shows what is on the screen, including windows lying over the
  // one of interest, but not the pointer.
  XImage* image = XGetImage(display_, Root(), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("XGetImage failed");
  const Channel red = ChannelOf(image->red_mask);
  const Channel green = ChannelOf(image->green_mask);
  const Channel blue = ChannelOf(image->blue_mask);
  std::vector<Rgb> pixels;
  pixels.reserve(static_cast<size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      pixels.push_back({red.Value(pixel), green.Value(pixel), blue.Value(pixel)});
    }
  }
  XDestroyImage(image);
  return Image(area.width, area.height, std::move(pixels));
}

::testing::AssertionResult XServer::CoverAndUncover(const Rect& area) {
  constexpr unsigned long kColour = 0xFF00FF;  // magenta, which no window here shows
  XSetWindowAttributes attributes{};
  // Keeps the window manager out of it: the patch gets no frame, is not moved and does not enter
  // the client list.
  attributes.override_redirect = True;
  attributes.background_pixel = kColour;
  const int screen = DefaultScreen(display_);
  const Window patch = XCreateWindow(
      display_, Root(), area.x, area.y, static_cast<unsigned>(area.width),
      static_cast<unsigned>(area.height), 0, DefaultDepth(display_, screen), InputOutput,
      DefaultVisual(display_, screen), CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display_, patch);
  Sync();
  const Image solid(area.width, area.height,
                    std::vector<Rgb>(static_cast<size_t>(area.width) * area.height, {255, 0, 255}));
  // Waits until the whole area is seen in magenta, so it is certain that the patch hid what was
  // below. Only then does destroying it leave an area that has to be drawn again.
  const bool shown = WaitUntil([&] { return Capture(area) == solid; }, Millis(5000));
  // Done before the result is looked at, so the patch does not stay on the screen after a failure
  // either.
  XDestroyWindow(display_, patch);
  Sync();
  if (shown) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the harness's window over " << area << " did not show";
}

// While the window manager's click-to-focus grab holds the pointer frozen, a fake motion is
// queued, and a press sent before it is played may land where the pointer was. So the move
// waits until the pointer is there.
void XServer::MovePointer(Point screen) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), screen.x, screen.y, CurrentTime);
  Sync();
  const auto arrived = [&] {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    XQueryPointer(display_, Root(), &root, &child, &x, &y, &window_x, &window_y, &mask);
    return Point{x, y} == screen;
  };
  const Size size = ScreenSize();
  // The server keeps the pointer on the screen, so a target outside would never be reached and
  // would cost the full 5 s. A wait that runs out is not reported; the caller just goes on.
  if (screen.x >= 0 && screen.y >= 0 && screen.x < size.width && screen.y < size.height) {
    WaitUntil(arrived, Millis(5000));
  }
}

void XServer::PressButton(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  Sync();
}

void XServer::ReleaseButton(unsigned button) {
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  Sync();
  // While the window manager holds the pointer for click-to-focus the release waits in the
  // server's queue; a move sent meanwhile would be played before it.
  const unsigned mask = Button1Mask << (button - 1);
  // The state has one bit for each of the buttons 1 to 5, and the shift finds it: button 3 gives
  // 256 << 2 = 1024, which is Button3Mask. The wait ends when that bit is clear.
  WaitUntil(
      [&] {
        Window root = None;
        Window child = None;
        int root_x = 0;
        int root_y = 0;
        int x = 0;
        int y = 0;
        unsigned state = 0;
        XQueryPointer(display_, Root(), &root, &child, &root_x, &root_y, &x, &y, &state);
        return (state & mask) == 0;
      },
      Millis(5000));
}

void XServer::Click(Point screen, unsigned button) {
  // The order matters: the move and the release each wait for the server to have played them, so
  // consecutive clicks do not overtake one another.
  MovePointer(screen);
  PressButton(button);
  ReleaseButton(button);
}

KeyCode XServer::KeycodeOf(KeySym key) const {
  // The answer depends on the keyboard layout in force, and 0 means that the layout lacks the key.
  // Only the key is found, not the level: a capital letter still needs Shift among TypeKey's
  // modifiers.
  const KeyCode code = XKeysymToKeycode(display_, key);
  if (code == 0) throw std::runtime_error(std::string("no keycode for ") + XKeysymToString(key));
  return code;
}

void XServer::TypeKey(KeySym key, const std::vector<KeySym>& modifiers) {
  // Looked up before anything is pressed, so a key missing from the layout throws with no modifier
  // held down.
  const KeyCode code = KeycodeOf(key);
  for (KeySym m : modifiers) XTestFakeKeyEvent(display_, KeycodeOf(m), True, CurrentTime);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  // Released in reverse order, as a hand would: Ctrl then Shift go down, and Shift then Ctrl come
  // up.
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
    XTestFakeKeyEvent(display_, KeycodeOf(*m), False, CurrentTime);
  }
  Sync();
}

void XServer::Kill() {
  // The harness lets go of its own connection first: Xlib ends the process when a connection in
  // use breaks. After this call, methods that talk to the display must not be used.
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGKILL);
    Reap(xvfb_pid_, true);
    xvfb_pid_ = -1;
  }
}

// ---------------------------------------------------------------------------------------------
// ScopedLayout

ScopedLayout::ScopedLayout(const XServer& server, const std::string& layout)
    : display_(server.DisplayName()) {
  // The layout belongs to the X server, so it changes for all its clients until the destructor
  // runs.
  if (Set(layout) != 0) throw std::runtime_error("setxkbmap cannot set the layout " + layout);
}

ScopedLayout::~ScopedLayout() {
  try {
    // Goes back to "us", not to whatever was set before, so nested layouts do not restore one
    // another.
    Set("us");
  } catch (const std::exception&) {  // a destructor must not throw; the next keys would show it
  }
}

// A setxkbmap that runs out of time has no status and counts as -1, a failure like any status but
// 0.
int ScopedLayout::Set(const std::string& layout) const {
  return RunCommand({"setxkbmap", "-display", display_, "-layout", layout}, Millis(10000))
      .status.value_or(-1);
}

// ---------------------------------------------------------------------------------------------
// ReservedStrip

ReservedStrip::ReservedStrip(const XServer& server, Edge edge, int thickness) : server_(server) {
  Display* display = server_.Dpy();
  const Size screen = server_.ScreenSize();
  const bool top = edge == Edge::kTop;
  const int y = top ? 0 : screen.height - thickness;
  // The window is only a small square at the left edge; the strut below is what reserves the strip
  // over the whole width of the screen.
  window_ = XCreateSimpleWindow(display, server_.Root(), 0, y, static_cast<unsigned>(thickness),
                                static_cast<unsigned>(thickness), 0, 0, 0);
  // PPosition announces that the program chose this place itself; without it a window manager may
  // put the window where it likes.
  XSizeHints size{};
  size.flags = PPosition | PSize;
  size.x = 0;
  size.y = y;
  size.width = size.height = thickness;
  XSetWMNormalHints(display, window_, &size);
  Atom dock = Intern(display, "_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(display, window_, Intern(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
  // left, right, top, bottom; then the start and end of each: left, right, top, bottom.
  long partial[12] = {};
  // Index 2 is the top width and 3 the bottom one. Indexes 9 and 11 are where each ends along the
  // x axis, inclusive, so a screen 1920 wide gives 1919. The starts stay 0. For format 32 Xlib
  // expects an array of long, whatever the size of long.
  partial[top ? 2 : 3] = thickness;
  partial[top ? 9 : 11] = screen.width - 1;
  XChangeProperty(display, window_, Intern(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(partial), 12);
  // The older property consists of the first four numbers of the new one, so the same array
  // serves.
  XChangeProperty(display, window_, Intern(display, "_NET_WM_STRUT"), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(partial), 4);
  // Mapped only after the type and struts are set, so the window manager finds them when it takes
  // the window in.
  XMapWindow(display, window_);
  XSync(display, False);
  const Rect left_free = top ? Rect{0, thickness, screen.width, screen.height - thickness}
                             : Rect{0, 0, screen.width, screen.height - thickness};
  // With 40 pixels at the top of 1920x1080, this waits for 1920x1040+0+40. It must match exactly,
  // so no other strip may be present, and there must be a window manager to update the work area.
  if (!WaitUntil([&] { return server_.WorkArea() == left_free; }, Millis(5000))) {
    // The destructor will not run after the throw, so the window is removed here.
    XDestroyWindow(display, window_);
    XSync(display, False);
    std::ostringstream message;
    message << "the work area stayed " << server_.WorkArea() << ", not " << left_free;
    throw std::runtime_error(message.str());
  }
}

ReservedStrip::~ReservedStrip() {
  // Does not wait for the work area to grow back; a caller that relies on the full one has to wait
  // for it.
  XDestroyWindow(server_.Dpy(), window_);
  XSync(server_.Dpy(), False);
}

// ---------------------------------------------------------------------------------------------
// App

App::App(XServer& server, const AppOptions& options)
    : server_(server), window_of_child_(options.window_of_child) {
  const std::string launcher = options.program.empty() ? LauncherPath() : options.program.string();
  if (launcher.empty()) {
    throw std::runtime_error("LAUNCHER is not set: it must be the launcher's absolute path");
  }
  // Absolute because the child may change its directory before the exec, where a relative path
  // would mean another file.
  if (!std::filesystem::path(launcher).is_absolute() || access(launcher.c_str(), X_OK) != 0) {
    throw std::runtime_error("LAUNCHER is not an executable absolute path: " + launcher);
  }
  // Counts over the whole process, so several launchers on one server each keep a stderr file of
  // their own.
  static int serial = 0;
  stderr_path_ = server_.TempDir() / ("launcher-" + std::to_string(++serial) + ".stderr");
  auto env = options.env;
  // try_emplace leaves an entry that is already there alone, so a test can name another display,
  // or remove the variable with nullopt.
  env.try_emplace("DISPLAY", server_.DisplayName());
  std::vector<std::string> argv{launcher};
  // The Wine loader's process is the program's: its id, _NET_WM_PID and exit status.
  if (UnderWine()) {
    const char* wine = std::getenv("WINE");
    argv.insert(argv.begin(), wine != nullptr && *wine != '\0' ? wine : "wine64");
    // Goes between the loader and the launcher: wine64 start /wait /unix, then the launcher and
    // its arguments. /wait keeps the started process alive until the program ends. Outside Wine
    // the option has no effect.
    if (options.from_desktop) argv.insert(argv.begin() + 1, {"start", "/wait", "/unix"});
  }
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  pid_ = Spawn({.argv = argv,
                .env = Environment(env),
                .cwd = options.cwd,
                .input = options.stdin_file,
                .output = stderr_path_,
                .stderr_only = true,
                .inherited_fd = options.inherited_fd});
}

App::~App() {
  // A status means that the process has been reaped, and its pid may belong to another one by now,
  // so it must not be signalled.
  if (!status_) StopProcess(pid_);
}

std::string App::Stderr() const { return ReadFile(stderr_path_); }

bool App::IsRunning() {
  // Reap hands out the status once, so it is kept in `status_`, and later calls do not ask the
  // system again.
  if (!status_) status_ = Reap(pid_, false);
  return !status_;
}

std::optional<int> App::WaitExit(Millis timeout) {
  // Only waits: after a timeout the result is empty and the launcher goes on running until the
  // destructor stops it.
  WaitUntil([&] { return !IsRunning(); }, timeout);
  return status_;
}

::testing::AssertionResult App::WaitForWindow(Millis timeout) {
  // Recognises the window by the pid it carries: the launcher's own or, if the options say so,
  // that of a direct child. Finding it stores `window_`, on which the other methods of the class
  // depend.
  const auto owned = [&] {
    for (Window w : server_.ClientList()) {
      const auto pid = server_.GetProperty(w, "_NET_WM_PID");
      if (pid && !pid->numbers.empty() &&
          (pid->numbers[0] == pid_ ||
           (window_of_child_ && ParentOf(static_cast<pid_t>(pid->numbers[0])) == pid_))) {
        window_ = w;
        return true;
      }
    }
    return false;
  };
  // Stops early when the launcher has exited, so a crash at the start does not use up the timeout.
  // The wait is then true as well, and `window_` tells the two outcomes apart.
  if (WaitUntil([&] { return owned() || !IsRunning(); }, timeout) && window_ != 0) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (status_) {
    failure << "the launcher exited with status " << *status_ << " before showing a window";
  } else {
    failure << "no client window with _NET_WM_PID " << pid_ << " within " << timeout.count()
            << " ms";
  }
  return failure << "; its stderr: " << Stderr();
}

::testing::AssertionResult App::WaitForFirstPaint(Millis timeout, Rgb button_face) {
  // Points of the cover the window shows, in client coordinates, and their colours.
  const Rect shown = CoverShown();
  std::vector<std::pair<Point, Rgb>> cover_probes;
  for (const Point p :
       {Point{shown.x, shown.y}, Centre(shown), Point{shown.Right() - 1, shown.Bottom() - 1},
        Point{shown.x + shown.width / 8, shown.y + shown.height * 7 / 8}}) {
    // The probe is in client coordinates; taking off the corner of the cover area gives the
    // matching pixel of the picture.
    cover_probes.emplace_back(p, Cover().At(p.x - CoverArea().x, p.y - CoverArea().y));
  }
  // The face of the first tile with a colour of its own, which no colour scheme changes.
  std::optional<std::pair<Point, Rgb>> tile_probe;
  for (const Tile& tile : Tiles()) {
    // A tile of the background's colour would look painted before it was. If all tiles have that
    // colour there is no probe, and the tile check is skipped.
    if (tile.face == Background()) continue;
    tile_probe.emplace(Point{tile.rect.x + 10, tile.rect.y + 10}, tile.face);
    break;
  }
  const Rect button_area = ExitButton();                              // where its red glyph is
  const Point face_probe{button_area.x + 10, Centre(button_area).y};  // left of its glyph
  std::ostringstream last;
  const auto painted = [&] {
    // Cleared in each round, so the failure message describes the last state seen.
    last.str("");
    const Rect client = ClientRect();
    const Size screen = server_.ScreenSize();
    // Capture throws for an area off the screen, while a window still being placed only needs
    // another try.
    if (!Rect{0, 0, screen.width, screen.height}.Contains(client)) {
      last << "the client area " << client << " is not inside the screen";
      return false;
    }
    // Keeps the pixel lookups on the button inside the capture, as reading outside a picture
    // throws.
    if (client.width <= button_area.Right() || client.height <= button_area.Bottom()) {
      last << "the client area " << client << " is too small";
      return false;
    }
    // All checks read this one picture, so parts painted at different times cannot pass one by one
    // without being seen together.
    const Image shot = server_.Capture(client);
    const bool cover = std::all_of(cover_probes.begin(), cover_probes.end(),
                                   [&](const auto& p) { return shot.At(p.first) == p.second; });
    bool glyph = false;
    for (int y = button_area.y; y < button_area.Bottom() && !glyph; ++y) {
      for (int x = button_area.x; x < button_area.Right() && !glyph; ++x) {
        const Rgb c = shot.At(x, y);
        glyph = c.r > 150 && c.g < 80 && c.b < 80;
      }
    }
    for (const auto& [p, want] : cover_probes) {
      if (shot.At(p) != want) {
        last << "cover at " << p.x << "," << p.y << ": " << shot.At(p) << " (want " << want
             << "), ";
        break;
      }
    }
    const bool tile = !tile_probe || shot.At(tile_probe->first) == tile_probe->second;
    if (tile_probe) last << "tile " << shot.At(tile_probe->first) << ", ";
    last << "button face " << shot.At(face_probe) << (glyph ? " with" : " without")
         << " a red glyph";
    // The cover and the tile must match exactly, while the button's face may differ by 20 in each
    // channel.
    return cover && tile && Near(shot.At(face_probe), button_face, 20) && glyph;
  };
  if (window_ == 0) return ::testing::AssertionFailure() << "no window to wait for";
  if (WaitUntil(painted, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "not painted within " << timeout.count() << " ms; last seen: " << last.str();
}

::testing::AssertionResult App::WaitForFocus(Millis timeout) {
  // Relies on the window manager to publish the active window on the root.
  if (WaitUntil([&] { return server_.ActiveWindow() == window_; }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "window 0x" << std::hex << window_ << " never became active; active is 0x"
         << server_.ActiveWindow();
}

Point App::ClientOrigin() const {
  int x = 0;
  int y = 0;
  Window child = 0;
  // Asks for the screen position of the client's own corner. The position in the window's
  // attributes would be relative to its parent, which is the frame once the window manager has
  // reparented it.
  XTranslateCoordinates(server_.Dpy(), window_, server_.Root(), 0, 0, &x, &y, &child);
  return {x, y};
}

Size App::ClientSize() const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(server_.Dpy(), window_, &attributes);
  return {attributes.width, attributes.height};
}

Extents App::FrameExtents() const {
  const auto extents = server_.GetProperty(window_, "_NET_FRAME_EXTENTS");
  // Without the property, or with a malformed one, the frame counts as having no borders. EWMH
  // gives the four widths as left, right, top, bottom.
  if (!extents || extents->numbers.size() != 4) return {};
  const auto& n = extents->numbers;
  return {static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
          static_cast<int>(n[3])};
}

Rect App::ClientRect() const {
  const Point origin = ClientOrigin();
  const Size size = ClientSize();
  return {origin.x, origin.y, size.width, size.height};
}

Rect App::FrameRect() const {
  const Rect client = ClientRect();
  const Extents e = FrameExtents();
  // A client of 400x300 at (100, 120) with borders 1, 1, 20 and 5 gives a frame of 402x325 at (99,
  // 100).
  return {client.x - e.left, client.y - e.top, client.width + e.left + e.right,
          client.height + e.top + e.bottom};
}

bool App::IsShown() const {
  XWindowAttributes attributes{};
  // Viewable means that the window and all its ancestors are mapped, so a window in an unmapped
  // frame does not count. Being covered by another window makes no difference.
  return XGetWindowAttributes(server_.Dpy(), window_, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

Point App::ToScreen(Point client) const {
  // The origin is read on each call, so the result stays right after the window has moved.
  const Point origin = ClientOrigin();
  return {origin.x + client.x, origin.y + client.y};
}

Image App::Capture() const { return server_.Capture(ClientRect()); }

Image App::Capture(const Rect& client_area) const {
  const Point at = ToScreen({client_area.x, client_area.y});
  return server_.Capture({at.x, at.y, client_area.width, client_area.height});
}

void App::Click(Point client) { server_.Click(ToScreen(client)); }

::testing::AssertionResult App::WaitForRepaint(Millis timeout) {
  // A corner of the cover, as much of it as a small cover has.
  const Rect kCorner{8, 8, std::clamp(Cover().Width() - 8, 1, 48),
                     std::clamp(Cover().Height() - 8, 1, 48)};
  // The corner's numbers serve both as client coordinates and as pixels of the picture, which
  // relies on the cover starting at the client's (0, 0).
  std::vector<Rgb> pixels;
  for (int y = kCorner.y; y < kCorner.Bottom(); ++y) {
    for (int x = kCorner.x; x < kCorner.Right(); ++x) pixels.push_back(Cover().At(x, y));
  }
  const Image cover(kCorner.width, kCorner.height, std::move(pixels));
  const Point at = ToScreen({kCorner.x, kCorner.y});
  const Rect area{at.x, at.y, kCorner.width, kCorner.height};
  const Size screen = server_.ScreenSize();
  // Capture throws for an area off the screen, so this is settled first and reported as a failed
  // assertion.
  if (!IsShown() || !Rect{0, 0, screen.width, screen.height}.Contains(area)) {
    return ::testing::AssertionFailure() << "the window is not shown on the screen";
  }
  // The cover must be visible beforehand; otherwise a failure at the end could not be blamed on
  // the repaint.
  if (!(server_.Capture(area) == cover)) {
    return ::testing::AssertionFailure() << "the window does not show the cover at " << area;
  }
  // A success means the area was seen fully magenta, so finding the cover there afterwards shows
  // that it was put back on the screen and is not a leftover.
  if (auto covered = server_.CoverAndUncover(area); !covered) return covered;
  if (WaitUntil([&] { return server_.Capture(area) == cover; }, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the cover at " << area << " was not painted again within " << timeout.count() << " ms";
}

}  // namespace e2e
