// What the start-up benches share: a starter that forks the programs from a small process, and
// one program's run under the private X server, watched with XDamage until its first paint.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/xsession.h"

namespace bench {

// Milliseconds of CLOCK_MONOTONIC.
double NowMs();

std::string ReadFile(const std::filesystem::path& path);

double Median(std::vector<double> values);

// Set by a signal handler of the bench's own: a run that waits stops with "interrupted".
extern volatile std::sig_atomic_t stop_requested;

struct Program {
  std::string name;                // for the messages and the stderr file
  std::string path;                // executed; a relative path from `cwd`
  std::string arg = {};            // its one argument, where not empty
  std::filesystem::path cwd = {};  // empty: the bench's own
  bool floor = false;              // one colour, where the others show the cover and the tiles
};

// The floor's colour: the launcher's tile face.
inline constexpr e2e::Rgb kFloorColour{255, 255, 128};

// Milliseconds from the fork until each probe was first seen.
struct Paint {
  double tile_ms = -1;
  double cover_ms = -1;
  double complete_ms = -1;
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

  Starter();
  ~Starter();
  Starter(const Starter&) = delete;
  Starter& operator=(const Starter&) = delete;

  // Forks and execs `program` on `display`, its stderr to `stderr_path`; the pid and the time of
  // the fork.
  std::pair<pid_t, double> Start(const Program& program, const std::string& display,
                                 const std::string& stderr_path);

  // Blocks until the started program has been reaped.
  Exit WaitExit();

 private:
  struct Request {
    char path[512];
    char arg[512];
    char cwd[512];
    char display[64];
    char stderr_path[512];
  };

  [[noreturn]] static void Serve(int requests, int replies);

  pid_t pid_ = -1;
  int requests_ = -1;
  int replies_ = -1;
};

// One program's run: started, watched until painted, asked to close, reaped. The window is the
// top-level window whose _NET_WM_PID is the started process.
class Run {
 public:
  Run(e2e::XServer& server, Starter& starter, int damage_event, const Program& program);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Until the first complete paint; `at_first_paint`, where given, is called as soon as both
  // the tile and the cover are seen.
  Paint WaitForPaint(const std::function<void()>& at_first_paint = {}, double timeout_ms = 10000);

  // Milliseconds from the fork until the process maps the accessibility module, which it loads
  // after its first paint once the bus has said on. Read from /proc: nothing announces it.
  double WaitForModule();

  e2e::Image Capture() const;

  // Asks the window to close; the milliseconds until the process is gone, and its peak memory.
  std::pair<double, double> Close();

 private:
  std::runtime_error Failure(const std::string& what) const;
  bool WaitForDamage(double deadline);
  e2e::Point Origin() const;
  e2e::Rgb PixelAt(e2e::Point origin, e2e::Point p) const;
  bool Painted(Paint& paint);
  bool Seen(const char* what);
  bool FindWindow();

  e2e::XServer& server_;
  Starter& starter_;
  _XDisplay* display_;
  unsigned long damage_;
  int damage_event_;
  bool floor_;
  std::filesystem::path stderr_path_;
  double start_ms_ = 0;
  pid_t pid_ = -1;
  bool running_ = true;
  int pidfd_ = -1;
  std::vector<e2e::XWindow> created_;
  e2e::XWindow window_ = 0;
  const char* seen_ = "no damage";
};

}  // namespace bench
