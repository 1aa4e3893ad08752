// clang-format off: the harness before Xlib, whose macros break the test framework's headers.
#include "bench/first_paint.h"

#include "tests/e2e/window_layout.h"
// clang-format on
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

// Starts programs through a forked helper process and times, on an X server, how long each takes
// to show its window. The helper forks and reaps each program and sends back two replies per
// request, first the pid and start time, then the exit record, so both must be read in that order.
// A run watches screen damage and probes pixels after each report until the paint is complete,
// then can ask the window to close and collect exit time and peak memory. All times come from one
// monotonic clock, which lets stamps from both processes be subtracted.
extern char** environ;

namespace bench {

using e2e::Point;
using e2e::Rect;

// Nonzero ends the blocking pipe read and the damage wait with an "interrupted" error.
volatile std::sig_atomic_t stop_requested = 0;

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Needs at least one value. Sorts its own copy: {5, 1, 3, 2} becomes 1, 2, 3, 5 and gives (2 + 3)
// / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// Sends the raw bytes of the value, which works because both ends are forks of one program and
// share its layout.
template <class T>
void Send(int fd, const T& value) {
  if (write(fd, &value, sizeof value) != sizeof value) throw std::runtime_error("starter gone");
}

template <class T>
T Receive(int fd) {
  T value;
  ssize_t got = 0;
  // A signal restarts the read unless it asked to stop; end of file gives 0 bytes and so fails the
  // size check below.
  do {
    got = read(fd, &value, sizeof value);
  } while (got < 0 && errno == EINTR && stop_requested == 0);
  if (got != sizeof value)
    throw std::runtime_error(stop_requested != 0 ? "interrupted" : "starter gone");
  return value;
}

// Copies `text` into `field`, which it must fit.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  // One byte is kept for the terminator: with N = 4, "abc" fits and "abcd" throws.
  if (text.size() >= N) throw std::runtime_error("too long for the starter: " + text);
  text.copy(field, N - 1);
  field[text.size()] = '\0';
}

}  // namespace

Starter::Starter() {
  int requests[2];
  int replies[2];
  if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // If the helper kept its own copy of this write end, its read would never see end of file and
    // it would not exit.
    close(requests[1]);
    close(replies[0]);
    Serve(requests[0], replies[1]);
  }
  close(requests[0]);
  close(replies[1]);
  requests_ = requests[1];
  replies_ = replies[0];
}

// Closing the request pipe ends the helper's loop. The helper reads it only between programs, so a
// program still running would hold up the wait here.
Starter::~Starter() {
  close(requests_);
  close(replies_);
  waitpid(pid_, nullptr, 0);
}

std::pair<pid_t, double> Starter::Start(const Program& program, const std::string& display,
                                        const std::string& stderr_path) {
  Request request{};
  Put(request.path, program.path);
  Put(request.arg, program.arg);
  Put(request.cwd, program.cwd.string());
  Put(request.display, "DISPLAY=" + display);
  Put(request.stderr_path, stderr_path);
  Send(requests_, request);
  return Receive<std::pair<pid_t, double>>(replies_);
}

// Call once per successful start, after the program's pid was received; an exit record left unread
// would be taken for the next start's reply.
Starter::Exit Starter::WaitExit() { return Receive<Exit>(replies_); }

void Starter::Serve(int requests, int replies) {
  // The bench's interruption is the bench's to handle: the programs still get theirs.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  Request request;
  while (read(requests, &request, sizeof request) == sizeof request) {
    // The requested DISPLAY goes in first and the inherited one is skipped, so the program sees a
    // single value.
    std::vector<char*> env{request.display};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    }
    env.push_back(nullptr);
    char* argv[] = {request.path, request.arg[0] != '\0' ? request.arg : nullptr, nullptr};
    // Taken before the fork, so the cost of fork and exec counts towards the measured times.
    const double start_ms = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
      // Ignored signals stay ignored across exec, so the defaults must be restored here for the
      // program to be interruptible.
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      const int err = open(request.stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (request.cwd[0] != '\0' && chdir(request.cwd) != 0) _exit(126);
      execve(argv[0], argv, env.data());
      _exit(127);
    }
    const auto reply = [replies](const auto& value) {
      if (write(replies, &value, sizeof value) != sizeof value) _exit(1);
    };
    reply(std::pair{pid, start_ms});
    // After a failed fork no exit record follows; the negative pid already sent makes the Run
    // constructor throw.
    if (pid < 0) continue;
    Exit exit;
    rusage usage{};
    // Blocks until this program ends, so the helper serves one program at a time, and returns the
    // usage of that child alone.
    wait4(pid, &exit.status, 0, &usage);
    exit.at_ms = NowMs();
    exit.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    // On Linux a child's peak memory includes what it held between fork and exec, so the helper's
    // own peak is sent along as the level below which a reading says nothing about the program.
    getrusage(RUSAGE_SELF, &usage);
    exit.floor_mib = static_cast<double>(usage.ru_maxrss) / 1024;
    reply(exit);
  }
  _exit(0);
}

// The damage object is created before the program starts, so no early paint goes unreported.
Run::Run(e2e::XServer& server, Starter& starter, int damage_event, const Program& program)
    : server_(server),
      starter_(starter),
      display_(server.Dpy()),
      damage_(XDamageCreate(display_, server.Root(), XDamageReportNonEmpty)),
      damage_event_(damage_event),
      floor_(program.floor),
      stderr_path_(server.TempDir() / (program.name + ".stderr")) {
  std::tie(pid_, start_ms_) = starter.Start(program, server.DisplayName(), stderr_path_.string());
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The program is the helper's child, so it cannot be waited for here; this descriptor becomes
  // readable when it ends and can be polled beside the X connection.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
}

Run::~Run() {
  // The exit record is read even after a kill, to keep the reply pipe in step for the next run.
  if (running_) {
    kill(pid_, SIGKILL);
    try {
      starter_.WaitExit();
    } catch (const std::runtime_error&) {  // the starter is gone: nothing is left to reap
    }
  }
  close(pidfd_);
  XDamageDestroy(display_, damage_);
}

// Probes before it waits, then again after each damage report. The callback runs once, when tile
// and cover have both been seen, even if the same pass also completes the paint; time it spends
// delays any later probe.
Paint Run::WaitForPaint(const std::function<void()>& at_first_paint, double timeout_ms) {
  const double deadline = NowMs() + timeout_ms;
  Paint paint;
  bool first = true;
  for (;;) {
    const bool complete = Painted(paint);
    if (first && paint.tile_ms >= 0 && paint.cover_ms >= 0) {
      first = false;
      if (at_first_paint) at_first_paint();
    }
    if (complete) return paint;
    if (!WaitForDamage(deadline)) {
      throw Failure("no complete paint within " + std::to_string(timeout_ms / 1000) +
                    " s; last seen: " + seen_);
    }
  }
}

double Run::WaitForModule() {
  const double deadline = NowMs() + 10000;
  const std::string maps = "/proc/" + std::to_string(pid_) + "/maps";
  // The mappings are reread about every 200 microseconds, which limits the precision of the
  // result. An unreadable file counts as not loaded yet.
  while (ReadFile(maps).find("liblauncher-atk.so") == std::string::npos) {
    if (NowMs() > deadline) throw Failure("no accessibility module within 10 s");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return NowMs() - start_ms_;
}

e2e::Image Run::Capture() const {
  const Point at = Origin();
  return server_.Capture({at.x, at.y, e2e::ClientSize().width, e2e::ClientSize().height});
}

// Needs the window found by an earlier WaitForPaint. The message goes straight to the window, as a
// window manager would send it, so none has to be running.
std::pair<double, double> Run::Close() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window_, False, NoEventMask, &event);
  // The wait below polls only the process, so without this flush the request could stay in Xlib's
  // buffer.
  XFlush(display_);
  const double sent_ms = NowMs();
  pollfd exited{pidfd_, POLLIN, 0};
  if (poll(&exited, 1, 10000) != 1) throw Failure("still running 10 s after the close request");
  const Starter::Exit exit = starter_.WaitExit();
  // Cleared before the checks below can throw, so the destructor neither kills nor waits for a
  // second exit record.
  running_ = false;
  if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != 0)
    throw Failure("did not exit with 0");
  if (exit.rss_mib <= exit.floor_mib) throw Failure("peak memory below the starter's own");
  return {exit.at_ms - sent_ms, exit.rss_mib};
}

std::runtime_error Run::Failure(const std::string& what) const {
  return std::runtime_error(stderr_path_.stem().string() + ": " + what +
                            "; its stderr: " + ReadFile(stderr_path_));
}

// Waits for the next damage report; false at the deadline. Fails when the process ends.
bool Run::WaitForDamage(double deadline) {
  for (;;) {
    bool damaged = false;
    // Xlib may already hold events it has read from the socket, which poll would not report, so
    // the queue is emptied first. XPending also flushes pending requests.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      damaged = damaged || event.type == damage_event_ + XDamageNotify;
      if (event.type == CreateNotify) created_.push_back(event.xcreatewindow.window);
    }
    if (damaged) {
      // The damage object reports only when it goes from empty to non-empty, so it must be emptied
      // to report again. Doing so before the caller reads pixels means a paint during the probe
      // raises a new report.
      XDamageSubtract(display_, damage_, None, None);
      return true;
    }
    if (stop_requested != 0) throw std::runtime_error("interrupted");
    const double left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {pidfd_, POLLIN, 0}};
    // Rounds up, so 0.4 ms left waits 1 ms instead of spinning on a zero timeout.
    poll(fds, 2, static_cast<int>(left) + 1);
    if (fds[1].revents != 0) throw Failure("exited before its first paint");
  }
}

Point Run::Origin() const {
  int x = 0;
  int y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display_, window_, server_.Root(), 0, 0, &x, &y, &child);
  return {x, y};
}

// Takes `p` relative to the window's client area and captures a single pixel from the screen.
e2e::Rgb Run::PixelAt(Point origin, Point p) const {
  return server_.Capture({origin.x + p.x, origin.y + p.y, 1, 1}).At(0, 0);
}

// The first-paint probes of the end-to-end tests, read as a few small pieces of the screen;
// notes in `paint` when each is first seen. True once the paint is complete.
bool Run::Painted(Paint& paint) {
  if (window_ == 0 && !FindWindow()) return Seen("no window");
  const Point o = Origin();
  const Rect& button = e2e::ExitButton();
  const Rect screen{0, 0, server_.ScreenSize().width, server_.ScreenSize().height};
  if (!screen.Contains({o.x, o.y, e2e::ClientSize().width, e2e::ClientSize().height}))
    return Seen("the window is not on the screen");
  // Read before the captures, so their cost is not added to the stamps of this pass.
  const double now = NowMs() - start_ms_;
  // A negative stamp means not seen yet; once set, it keeps the time of the first sighting.
  if (paint.tile_ms < 0 &&
      PixelAt(o, {418, 50}) == (floor_ ? kFloorColour : e2e::Tiles()[0].face)) {
    paint.tile_ms = now;
  }
  if (paint.cover_ms < 0) {
    bool cover = true;
    for (const Point p : {Point{0, 0}, Point{200, 284}, Point{399, 567}, Point{50, 500}}) {
      // After the first mismatch the remaining points are not captured.
      cover = cover && PixelAt(o, p) == (floor_ ? kFloorColour : e2e::Cover().At(p));
    }
    if (cover) paint.cover_ms = now;
  }
  if (paint.cover_ms < 0) return Seen("no cover");
  if (paint.tile_ms < 0) return Seen("no tile face");
  // A floor program paints one flat colour, so it is complete once tile and cover points match.
  if (floor_) {
    paint.complete_ms = now;
    return true;
  }
  if (!e2e::Near(PixelAt(o, {418, 538}), e2e::Background(), 20)) return Seen("no button face");
  const e2e::Image glyph_area =
      server_.Capture({o.x + button.x, o.y + button.y, button.width, button.height});
  if (e2e::FindPixels(glyph_area, {0, 0, button.width, button.height}, e2e::IsRed).empty())
    return Seen("no glyph");
  paint.complete_ms = now;
  return true;
}

// Records what is still lacking for the timeout message and returns false, so a probe can return
// it directly.
bool Run::Seen(const char* what) {
  seen_ = what;
  return false;
}

// Among the top-level windows created since the start, the one of the process.
bool Run::FindWindow() {
  for (const ::Window w : created_) {
    // The property may not be set when the window is created, so windows without a match are
    // looked at again on the next pass.
    const auto pid = server_.GetProperty(w, "_NET_WM_PID");
    if (pid && !pid->numbers.empty() && pid->numbers[0] == pid_) window_ = w;
  }
  return window_ != 0;
}

}  // namespace bench
