// Start-up and exit of the launcher beside bench/reference (the same window without a toolkit)
// and bench/floor (that window filled with one colour), measured from outside under one private
// Xvfb with openbox, the programs taking turns:
//   first paint  from fork+exec until known pixels are on screen, checked on every damage the
//                server reports: a tile's face (tile), four points of the cover (cover), and
//                those with the Exit button (complete); the floor's one colour at the tile's
//                and the cover's points
//   close        from a WM_DELETE_WINDOW message until the process has exited
//   peak memory  the process's peak resident set (wait4's ru_maxrss)
// Prints the medians and the ratios launcher / floor and launcher / reference.
//
//   startup [--runs N] [--accessibility none|off|on]
//     --runs           N runs of each program (default 30)
//     --accessibility  none (the default): no session bus; off, on: a private session bus with
//                      the accessibility bus on it, accessibility switched off or on. With on,
//                      each launcher run waits after its first paint until the accessibility
//                      module is loaded, and the time from the fork until then is printed too.

// clang-format off: the harness before Xlib, whose macros break the test framework's headers.
#include "tests/e2e/session_bus.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

using e2e::Point;
using e2e::Rect;

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Program {
  const char* name;
  const char* path;
  bool floor = false;  // one colour, where the others show the cover and the tiles
};

// The floor's colour: the launcher's tile face.
constexpr e2e::Rgb kFloorColour{255, 255, 128};

enum class Accessibility { kNone, kOff, kOn };

// Milliseconds from the fork until each probe was first seen.
struct Paint {
  double tile_ms = -1;
  double cover_ms = -1;
  double complete_ms = -1;
};

struct Sample {
  double module_ms = 0;  // with accessibility on: until the module was mapped
  Paint paint;
  double close_ms = 0;
  double rss_mib = 0;
};

// Starts the programs and reaps them from a process forked before the bench has grown: a
// child's peak resident set counts its parent's at the fork.
class Starter {
 public:
  struct Exit {
    int status = 0;
    double at_ms = 0;      // when it was reaped
    double rss_mib = 0;    // the program's peak resident set
    double floor_mib = 0;  // the starter's own, below which the figure says nothing
  };

  Starter() {
    int requests[2];
    int replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(requests[1]);
      close(replies[0]);
      Serve(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    requests_ = requests[1];
    replies_ = replies[0];
  }

  ~Starter() {
    close(requests_);
    close(replies_);
    waitpid(pid_, nullptr, 0);
  }

  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;

  // Forks and execs `path` on `display`, its stderr to `stderr_path`; the pid and the time of
  // the fork.
  std::pair<pid_t, double> Start(const std::string& path, const std::string& display,
                                 const std::string& stderr_path) {
    Request request{};
    path.copy(request.path, sizeof request.path - 1);
    ("DISPLAY=" + display).copy(request.display, sizeof request.display - 1);
    stderr_path.copy(request.stderr_path, sizeof request.stderr_path - 1);
    Send(requests_, request);
    return Receive<std::pair<pid_t, double>>(replies_);
  }

  // Blocks until the started program has been reaped.
  Exit WaitExit() { return Receive<Exit>(replies_); }

 private:
  struct Request {
    char path[512];
    char display[64];
    char stderr_path[512];
  };

  template <class T>
  static void Send(int fd, const T& value) {
    if (write(fd, &value, sizeof value) != sizeof value) throw std::runtime_error("starter gone");
  }

  template <class T>
  static T Receive(int fd) {
    T value;
    if (read(fd, &value, sizeof value) != sizeof value) throw std::runtime_error("starter gone");
    return value;
  }

  [[noreturn]] static void Serve(int requests, int replies) {
    Request request;
    while (read(requests, &request, sizeof request) == sizeof request) {
      std::vector<char*> env{request.display};
      for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
      }
      env.push_back(nullptr);
      char* argv[] = {request.path, nullptr};
      const double start_ms = NowMs();
      const pid_t pid = fork();
      if (pid == 0) {
        const int err = open(request.stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv[0], argv, env.data());
        _exit(127);
      }
      const auto reply = [replies](const auto& value) {
        if (write(replies, &value, sizeof value) != sizeof value) _exit(1);
      };
      reply(std::pair{pid, start_ms});
      if (pid < 0) continue;
      Exit exit;
      rusage usage{};
      wait4(pid, &exit.status, 0, &usage);
      exit.at_ms = NowMs();
      exit.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024;
      getrusage(RUSAGE_SELF, &usage);
      exit.floor_mib = static_cast<double>(usage.ru_maxrss) / 1024;
      reply(exit);
    }
    _exit(0);
  }

  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};

// One program's run: started, watched until painted, asked to close, reaped.
class Run {
 public:
  Run(e2e::XServer& server, Starter& starter, int damage_event, const Program& program)
      : server_(server),
        starter_(starter),
        display_(server.Dpy()),
        damage_(XDamageCreate(display_, server.Root(), XDamageReportNonEmpty)),
        damage_event_(damage_event),
        floor_(program.floor),
        stderr_path_(server.TempDir() / (std::string(program.name) + ".stderr")) {
    std::tie(pid_, start_ms_) =
        starter.Start(program.path, server.DisplayName(), stderr_path_.string());
    if (pid_ < 0) throw std::runtime_error("fork failed");
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
  }

  ~Run() {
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

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Until the first complete paint.
  Paint WaitForPaint() {
    const double deadline = NowMs() + 10000;
    Paint paint;
    while (!Painted(paint)) {
      if (!WaitForDamage(deadline))
        throw Failure(std::string("no complete paint within 10 s; last seen: ") + seen_);
    }
    return paint;
  }

  // Milliseconds from the fork until the process maps the accessibility module, which it loads
  // after its first paint once the bus has said on. Read from /proc: nothing announces it.
  double WaitForModule() {
    const double deadline = NowMs() + 10000;
    const std::string maps = "/proc/" + std::to_string(pid_) + "/maps";
    while (ReadFile(maps).find("liblauncher-atk.so") == std::string::npos) {
      if (NowMs() > deadline) throw Failure("no accessibility module within 10 s");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return NowMs() - start_ms_;
  }

  e2e::Image Capture() const {
    const Point at = Origin();
    return server_.Capture({at.x, at.y, e2e::kClientSize.width, e2e::kClientSize.height});
  }

  // Asks the window to close; the milliseconds until the process is gone, and its peak memory.
  std::pair<double, double> Close() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XFlush(display_);
    const double sent_ms = NowMs();
    pollfd exited{pidfd_, POLLIN, 0};
    if (poll(&exited, 1, 10000) != 1) throw Failure("still running 10 s after the close request");
    const Starter::Exit exit = starter_.WaitExit();
    running_ = false;
    if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != 0)
      throw Failure("did not exit with 0");
    if (exit.rss_mib <= exit.floor_mib) throw Failure("peak memory below the starter's own");
    return {exit.at_ms - sent_ms, exit.rss_mib};
  }

 private:
  std::runtime_error Failure(const std::string& what) const {
    return std::runtime_error(stderr_path_.stem().string() + ": " + what +
                              "; its stderr: " + ReadFile(stderr_path_));
  }

  // Waits for the next damage report; false at the deadline. Fails when the process ends.
  bool WaitForDamage(double deadline) {
    for (;;) {
      bool damaged = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        damaged = damaged || event.type == damage_event_ + XDamageNotify;
        if (event.type == CreateNotify) created_.push_back(event.xcreatewindow.window);
      }
      if (damaged) {
        XDamageSubtract(display_, damage_, None, None);
        return true;
      }
      const double left = deadline - NowMs();
      if (left <= 0) return false;
      pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {pidfd_, POLLIN, 0}};
      poll(fds, 2, static_cast<int>(left) + 1);
      if (fds[1].revents != 0) throw Failure("exited before its first paint");
    }
  }

  Point Origin() const {
    int x = 0;
    int y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, window_, server_.Root(), 0, 0, &x, &y, &child);
    return {x, y};
  }

  e2e::Rgb PixelAt(Point origin, Point p) const {
    return server_.Capture({origin.x + p.x, origin.y + p.y, 1, 1}).At(0, 0);
  }

  // The first-paint probes of the end-to-end tests, read as a few small pieces of the screen;
  // notes in `paint` when each is first seen. True once the paint is complete.
  bool Painted(Paint& paint) {
    if (window_ == 0 && !FindWindow()) return Seen("no window");
    const Point o = Origin();
    const Rect& button = e2e::kExitButton;
    const Rect screen{0, 0, server_.ScreenSize().width, server_.ScreenSize().height};
    if (!screen.Contains({o.x, o.y, e2e::kClientSize.width, e2e::kClientSize.height}))
      return Seen("the window is not on the screen");
    const double now = NowMs() - start_ms_;
    if (paint.tile_ms < 0 &&
        PixelAt(o, {418, 50}) == (floor_ ? kFloorColour : e2e::kTiles[0].face)) {
      paint.tile_ms = now;
    }
    if (paint.cover_ms < 0) {
      bool cover = true;
      for (const Point p : {Point{0, 0}, Point{200, 284}, Point{399, 567}, Point{50, 500}}) {
        cover = cover && PixelAt(o, p) == (floor_ ? kFloorColour : e2e::Cover().At(p));
      }
      if (cover) paint.cover_ms = now;
    }
    if (paint.cover_ms < 0) return Seen("no cover");
    if (paint.tile_ms < 0) return Seen("no tile face");
    if (floor_) {
      paint.complete_ms = now;
      return true;
    }
    if (!e2e::Near(PixelAt(o, {418, 538}), e2e::kBackground, 20)) return Seen("no button face");
    const e2e::Image glyph_area =
        server_.Capture({o.x + button.x, o.y + button.y, button.width, button.height});
    if (e2e::FindPixels(glyph_area, {0, 0, button.width, button.height}, e2e::IsRed).empty())
      return Seen("no glyph");
    paint.complete_ms = now;
    return true;
  }

  bool Seen(const char* what) {
    seen_ = what;
    return false;
  }

  // Among the top-level windows created since the start, the one of the process.
  bool FindWindow() {
    for (const ::Window w : created_) {
      const auto pid = server_.GetProperty(w, "_NET_WM_PID");
      if (pid && !pid->numbers.empty() && pid->numbers[0] == pid_) window_ = w;
    }
    return window_ != 0;
  }

  e2e::XServer& server_;
  Starter& starter_;
  Display* display_;
  Damage damage_;
  int damage_event_;
  bool floor_;
  std::filesystem::path stderr_path_;
  double start_ms_ = 0;
  pid_t pid_ = -1;
  bool running_ = true;
  int pidfd_ = -1;
  std::vector<::Window> created_;
  ::Window window_ = 0;
  const char* seen_ = "no damage";
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Differences(const e2e::Image& a, const e2e::Image& b) {
  int count = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) count += a.At(x, y) == b.At(x, y) ? 0 : 1;
  }
  return count;
}

// The private session bus's folder, removed at the end.
struct BusFolder {
  std::filesystem::path path;
  void Make() {
    std::string name = (std::filesystem::temp_directory_path() / "launcher-bench.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    path = name;
  }
  BusFolder() = default;
  BusFolder(const BusFolder&) = delete;
  BusFolder& operator=(const BusFolder&) = delete;
  ~BusFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

int Main(int runs, Accessibility accessibility) {
  const Program programs[] = {
      {"launcher", LAUNCHER}, {"reference", REFERENCE}, {"floor", FLOOR, true}};
  constexpr int kPrograms = 3;
  // The programs' session, set before the starter copies the environment.
  unsetenv("AT_SPI_BUS_ADDRESS");
  BusFolder bus_dir;
  std::unique_ptr<e2e::SessionBus> bus;
  if (accessibility == Accessibility::kNone) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    bus_dir.Make();
    bus = std::make_unique<e2e::SessionBus>(bus_dir.path);
    if (!bus->SetEnabled(accessibility == Accessibility::kOn))
      throw std::runtime_error("cannot switch accessibility on the private bus");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", bus->Runtime().c_str(), 1);
  }
  Starter starter;
  setenv("COVER_PNG", COVER_PNG, 0);
  e2e::XServer server;
  Display* display = server.Dpy();
  int damage_event = 0;
  int damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    throw std::runtime_error("the X server has no DAMAGE extension");
  }
  XSelectInput(display, server.Root(), SubstructureNotifyMask);  // new top-level windows

  std::vector<Sample> samples[kPrograms];
  std::optional<e2e::Image> first_shot[2];  // the launcher's and the reference's
  for (int run = 0; run < runs; ++run) {
    for (int i = 0; i < kPrograms; ++i) {
      XSync(display, True);  // what earlier windows left behind
      Run process(server, starter, damage_event, programs[i]);
      Sample sample;
      sample.paint = process.WaitForPaint();
      if (i == 0 && accessibility == Accessibility::kOn) sample.module_ms = process.WaitForModule();
      if (i < 2 && !first_shot[i]) {
        std::this_thread::sleep_for(e2e::Millis(200));  // the rest of the first paint
        first_shot[i] = process.Capture();
      }
      std::tie(sample.close_ms, sample.rss_mib) = process.Close();
      samples[i].push_back(sample);
      std::this_thread::sleep_for(e2e::Millis(100));  // the window manager forgets the window
    }
    std::fprintf(stderr, "\rrun %d of %d", run + 1, runs);
  }
  std::fprintf(stderr, "\n");

  constexpr int kColumns = 5;
  double medians[kPrograms][kColumns];
  std::vector<double> module_ms;
  for (const Sample& s : samples[0]) module_ms.push_back(s.module_ms);
  for (int i = 0; i < kPrograms; ++i) {
    std::vector<double> columns[kColumns];
    for (const Sample& s : samples[i]) {
      columns[0].push_back(s.paint.tile_ms);
      columns[1].push_back(s.paint.cover_ms);
      columns[2].push_back(s.paint.complete_ms);
      columns[3].push_back(s.close_ms);
      columns[4].push_back(s.rss_mib);
    }
    for (int c = 0; c < kColumns; ++c) medians[i][c] = Median(columns[c]);
  }
  const char* const session[] = {"no session bus", "session bus, accessibility off",
                                 "session bus, accessibility on"};
  std::printf("%d runs each, medians%s; %s\n", runs,
              std::string(BUILD_TYPE) == "Release" ? "" : " (not a release build)",
              session[static_cast<int>(accessibility)]);
  std::printf("%-22s %14s %14s %14s %14s %14s\n", "", "paint: tile ms", "cover ms", "complete ms",
              "close-exit ms", "peak RSS MiB");
  for (int i = 0; i < kPrograms; ++i) {
    std::printf("%-22s", programs[i].name);
    for (int c = 0; c < kColumns; ++c) std::printf(" %14.2f", medians[i][c]);
    std::printf("\n");
  }
  for (const int below : {2, 1}) {
    std::printf("%-22s", (std::string("launcher / ") + programs[below].name).c_str());
    for (int c = 0; c < kColumns; ++c) std::printf(" %14.2f", medians[0][c] / medians[below][c]);
    std::printf("\n");
  }
  if (accessibility == Accessibility::kOn)
    std::printf("launcher: accessibility module loaded %.2f ms after the fork\n",
                Median(module_ms));
  std::printf("pixels that differ between the launcher's and the reference's windows: %d of %d\n",
              Differences(*first_shot[0], *first_shot[1]),
              first_shot[0]->Width() * first_shot[0]->Height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  Accessibility accessibility = Accessibility::kNone;
  bool good = true;
  for (int i = 1; i < argc && good; i += 2) {
    const std::string option = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--runs") {
      runs = std::atoi(value.c_str());
      good = runs > 0;
    } else if (option == "--accessibility" && value == "none") {
      accessibility = Accessibility::kNone;
    } else if (option == "--accessibility" && value == "off") {
      accessibility = Accessibility::kOff;
    } else if (option == "--accessibility" && value == "on") {
      accessibility = Accessibility::kOn;
    } else {
      good = false;
    }
  }
  if (!good) {
    std::fprintf(stderr, "usage: startup [--runs N] [--accessibility none|off|on]\n");
    return 2;
  }
  try {
    return Main(runs, accessibility);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\nstartup: %s\n", error.what());
    return 1;
  }
}
