// From the button's release on a tile to the start of the document's handler: the launcher
// runs under a private Xvfb with openbox, a tile is clicked many times through XTest, and the
// real xdg-open starts a handler from a private desktop configuration that writes the time
// (CLOCK_REALTIME) as its first command. A second round puts a stamping xdg-open in front of
// the real one, which also times the launcher's exec of the opener.
//
//   click [--clicks N]   N clicks in each round (default 30)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntry = 3;  // Panel4: the collection's cover

// In place of the tests' recorder: the handler's first command writes the time.
constexpr char kStamp[] = "#!/bin/sh\ndate +%s.%N >>\"$RECORDER_DIR/handler\"\n";
// Put in front of the real xdg-open, as its first command does the same.
constexpr char kOpenerStamp[] =
    "#!/bin/sh\ndate +%s.%N >>\"$RECORDER_DIR/opener\"\nexec /usr/bin/xdg-open \"$@\"\n";

double Now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::vector<double> ReadStamps(const fs::path& path) {
  std::vector<double> out;
  std::ifstream in(path);
  for (double t = 0; in >> t;) out.push_back(t);
  return out;
}

void WriteScript(const fs::path& path, const char* text) {
  e2e::WriteText(path, text);
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Round {
  std::vector<double> to_handler;  // milliseconds after each release
  std::vector<double> to_opener;   // with the shim only
};

// Clicks the entry's tile `clicks` times; each click waits for the handler's stamp. With
// `opener_stamp` the xdg-open that the launcher finds first is the stamping one.
Round Clicks(e2e::XServer& server, const e2e::Desktop& desktop, bool opener_stamp, int clicks) {
  const fs::path work_dir = e2e::MakeTempDir("bench-click");
  e2e::WriteCollection(work_dir);
  e2e::AppOptions options{.cwd = work_dir, .env = desktop.Environment(work_dir)};
  if (opener_stamp) {
    fs::create_directories(work_dir / "bin");
    WriteScript(work_dir / "bin/xdg-open", kOpenerStamp);
    const char* path = std::getenv("PATH");
    options.env["PATH"] = (work_dir / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin");
  }
  e2e::App app(server, options);
  if (const auto shown = app.WaitForWindow(); !shown) throw std::runtime_error(shown.message());
  if (const auto painted = app.WaitForFirstPaint(); !painted)
    throw std::runtime_error(painted.message());
  const e2e::Point tile = app.ToScreen(e2e::Centre(e2e::Tiles()[e2e::Entries()[kEntry].tile].rect));
  std::vector<double> releases;
  for (int i = 0; i < clicks; ++i) {
    server.MovePointer(tile);
    server.PressButton();
    releases.push_back(Now());
    server.ReleaseButton();
    const auto stamped = [&] { return ReadStamps(work_dir / "handler").size() >= releases.size(); };
    if (!e2e::WaitUntil(stamped, e2e::Millis(10000)))
      throw std::runtime_error("no handler started within 10 s: " + app.Stderr());
    std::this_thread::sleep_for(e2e::Millis(200));  // xdg-open and the handler end
  }
  Round round;
  const std::vector<double> handler = ReadStamps(work_dir / "handler");
  const std::vector<double> opener = ReadStamps(work_dir / "opener");
  for (int i = 0; i < clicks; ++i) {
    round.to_handler.push_back((handler.at(i) - releases[i]) * 1e3);
    if (opener_stamp) round.to_opener.push_back((opener.at(i) - releases[i]) * 1e3);
  }
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  return round;
}

int Main(int clicks) {
  setenv("LAUNCHER", LAUNCHER, 0);
  setenv("COVER_PNG", COVER_PNG, 0);
  e2e::XServer server;
  const e2e::Desktop desktop;
  WriteScript(desktop.Recorder(), kStamp);
  const Round plain = Clicks(server, desktop, false, clicks);
  const Round shim = Clicks(server, desktop, true, clicks);
  std::printf("%d clicks in each round, medians from the button's release%s\n", clicks,
              std::string(BUILD_TYPE) == "Release" ? "" : " (not a release build)");
  std::printf("  to the handler's first command:           %8.2f ms\n", Median(plain.to_handler));
  std::printf("  with a stamping xdg-open in front, to it:  %8.2f ms\n", Median(shim.to_opener));
  std::printf("  and on to the handler:                     %8.2f ms\n", Median(shim.to_handler));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = 30;
  if (argc == 3 && std::string(argv[1]) == "--clicks") clicks = std::atoi(argv[2]);
  if ((argc != 1 && argc != 3) || clicks <= 0) {
    std::fprintf(stderr, "usage: click [--clicks N]\n");
    return 2;
  }
  try {
    return Main(clicks);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "click: %s\n", error.what());
    return 1;
  }
}
