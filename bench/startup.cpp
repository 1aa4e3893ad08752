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
#include "bench/first_paint.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/xsession.h"
// clang-format on
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using bench::Median;
using bench::Program;

enum class Accessibility { kNone, kOff, kOn };

struct Sample {
  double module_ms = 0;  // with accessibility on: until the module was mapped
  bench::Paint paint;
  double close_ms = 0;
  double rss_mib = 0;
};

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
  const Program programs[] = {{.name = "launcher", .path = LAUNCHER},
                              {.name = "reference", .path = REFERENCE},
                              {.name = "floor", .path = FLOOR, .floor = true}};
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
  bench::Starter starter;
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
      bench::Run process(server, starter, damage_event, programs[i]);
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
    std::printf("%-22s", programs[i].name.c_str());
    for (int c = 0; c < kColumns; ++c) std::printf(" %14.2f", medians[i][c]);
    std::printf("\n");
  }
  for (const int below : {2, 1}) {
    std::printf("%-22s", ("launcher / " + programs[below].name).c_str());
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
