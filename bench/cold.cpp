// The first start from the medium, cold: nothing of it in the page cache. The image is served
// by bench/medium_fs, which charges each read what a drive would, and mounted afresh for every
// start; the launcher and bench/floor take turns, each started as the medium's folder's
// `./launcher` and as `sh autorun` (the floor through a copy of autorun that starts it), under
// one private Xvfb with openbox. For each start: the time from the fork until the first paint
// (a tile's face, and the cover's points; the floor's colour there, as bench/startup probes
// them), and the drive's reads, seeks and bytes until then. Then the same starts warm, from a
// mount whose pages one start of each has already cached.
//
//   cold [--runs N] [--model cd|usb|none|all] [--image ISO]
//     --runs   N starts of each program each way and model (default 5)
//     --model  the drive (default all: cd and usb); none counts the reads without a cost
//     --image  a published ISO (scripts/publish) instead of one made from this build: its tree
//              is extracted and made into a new ISO with the floor beside it
//
// As root: it sets up loop devices and mounts. Where the kernel has no iso9660, the image is
// mounted with fuseiso. With MEDIUM_FS_LOG=FILE the drive logs each read (bench/medium_fs.c).

// clang-format off: the harness before Xlib, whose macros break the test framework's headers.
#include "bench/first_paint.h"
#include "tests/e2e/xsession.h"
// clang-format on
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::Millis;

struct Model {
  const char* name;  // medium_fs's
  const char* what;
};

constexpr Model kModels[] = {{"cd", "a 24x CD: 100 ms a seek, 3.6 MB/s"},
                             {"usb", "a USB 2 stick: 1 ms a seek, 20 MB/s"},
                             {"none", "no cost: the reads only counted"}};

// How a start is made, in the mounted medium's folder.
enum Way { kExec, kAutorun, kWays };
constexpr const char* kWayNames[] = {"./launcher", "sh autorun"};

enum Which { kLauncher, kFloor, kPrograms };
constexpr const char* kProgramNames[] = {"launcher", "floor"};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::size_t last = text.rfind('\n');
  return last == std::string::npos ? text : text.substr(last + 1);
}

// Runs a tool to its end; its output, or a failure naming it with its last line.
std::string Tool(const std::vector<std::string>& argv, Millis timeout = Millis(60000)) {
  const e2e::CommandResult result = e2e::RunCommand(argv, timeout);
  if (!result.status)
    Fail(argv[0] + " still running after " + std::to_string(timeout.count()) + " ms");
  if (*result.status == 127) Fail("cannot run " + argv[0] + " (scripts/setup check installs it)");
  if (*result.status != 0) Fail(argv[0] + " failed: " + OneLine(result.output));
  return result.output;
}

fs::path MakeTempDir(const char* what) {
  std::string name = (fs::temp_directory_path() / what).string() + ".XXXXXX";
  if (mkdtemp(name.data()) == nullptr)
    Fail("cannot make a folder in " + fs::temp_directory_path().string());
  return name;
}

// A folder of the bench's own, removed with what is in it.
class TempDir {
 public:
  explicit TempDir(const char* what) : path_(MakeTempDir(what)) {}
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Forks and execs `argv`, its output to `log`, in a process group of its own: the terminal's
// Ctrl-C goes to the bench, which then stops it in its turn.
pid_t Spawn(std::vector<std::string> argv, const fs::path& log) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// True once `pid` has ended and been reaped; false after `timeout_ms`.
bool Reaped(pid_t pid, double timeout_ms) {
  const double deadline = bench::NowMs() + timeout_ms;
  for (;;) {
    const pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (bench::NowMs() > deadline) return false;
    std::this_thread::sleep_for(Millis(2));
  }
}

// Ends a process of the bench's own: it is given `grace_ms` to end by itself, then a SIGTERM,
// then a SIGKILL.
void Stop(pid_t pid, double grace_ms) {
  if (Reaped(pid, grace_ms)) return;
  kill(pid, SIGTERM);
  if (Reaped(pid, 2000)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Unmounts `path`, waiting while it is busy; false where it is still mounted (then detached).
bool Unmount(const fs::path& path) {
  const double deadline = bench::NowMs() + 5000;
  while (umount2(path.c_str(), 0) != 0) {
    if (errno == EINVAL || errno == ENOENT) return true;  // not mounted (any more)
    if (errno != EBUSY || bench::NowMs() > deadline) {
      std::fprintf(stderr, "cold: cannot unmount %s (%s): detached\n", path.c_str(),
                   std::strerror(errno));
      umount2(path.c_str(), MNT_DETACH);
      return false;
    }
    std::this_thread::sleep_for(Millis(5));
  }
  return true;
}

bool MountedOn(const fs::path& path) {
  struct stat inner {};
  struct stat outer {};
  return stat(path.c_str(), &inner) == 0 && stat(path.parent_path().c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

// The drive's counts since they were last taken.
struct Counts {
  double reads = 0;
  double seeks = 0;
  double bytes = 0;
};

bool progress_shown = false;  // a line of "\r" updates on stderr, to be ended before a message

enum class Mounter { kUnknown, kKernel, kFuseiso };
Mounter mounter = Mounter::kUnknown;

// The image in a drive and mounted: medium_fs serving it, a loop device of its file and the
// kernel's iso9660 on that (or fuseiso where the kernel has no iso9660), all in a private
// folder. Undone in the reverse order, only what this made.
class Medium {
 public:
  Medium(const fs::path& image, const Model& model) {
    live = this;
    try {
      Insert(image, model);
    } catch (...) {
      TearDown();
      throw;
    }
  }
  ~Medium() { TearDown(); }
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

  const fs::path& Root() const { return root_; }

  Counts TakeCounts() const {
    std::ifstream in(drive_ / "stats");
    Counts counts;
    std::string name;
    while (in >> name) {
      double value = 0;
      in >> value;
      if (name == "reads") counts.reads = value;
      if (name == "seeks") counts.seeks = value;
      if (name == "bytes") counts.bytes = value;
    }
    if (!in.eof()) Fail("cannot read the drive's counts");
    return counts;
  }

  void TearDown() noexcept {
    bool clear = true;
    if (root_mounted_) clear = Unmount(root_) && clear;
    root_mounted_ = false;
    if (fuseiso_ > 0) Stop(fuseiso_, 3000);
    fuseiso_ = -1;
    if (!loop_.empty()) {
      const e2e::CommandResult detached = e2e::RunCommand({"losetup", "-d", loop_}, Millis(10000));
      if (detached.status != 0)
        std::fprintf(stderr, "cold: losetup -d %s failed: %s\n", loop_.c_str(),
                     OneLine(detached.output).c_str());
    }
    loop_.clear();
    if (drive_mounted_) clear = Unmount(drive_) && clear;
    drive_mounted_ = false;
    if (server_ > 0) Stop(server_, 3000);
    server_ = -1;
    std::error_code ignored;
    if (clear && !dir_.empty()) fs::remove_all(dir_, ignored);
    dir_.clear();
    if (live == this) live = nullptr;
  }

  // The one in the drive, for the X connection's last words.
  static Medium* live;

 private:
  void Insert(const fs::path& image, const Model& model) {
    dir_ = MakeTempDir("launcher-cold");
    drive_ = dir_ / "drive";
    root_ = dir_ / "medium";
    fs::create_directory(drive_);
    fs::create_directory(root_);
    const fs::path log = dir_ / "log";
    server_ = Spawn({MEDIUM_FS, "--model", model.name, image.string(), drive_.string()}, log);
    drive_mounted_ = true;
    WaitForMount(drive_, server_, "medium_fs", log);
    const fs::path disc = drive_ / "image";
    if (mounter != Mounter::kFuseiso) {
      loop_ = OneLine(Tool({"losetup", "--find", "--show", "--read-only", disc.string()}));
      if (mount(loop_.c_str(), root_.c_str(), "iso9660", MS_RDONLY, nullptr) == 0) {
        root_mounted_ = true;
        mounter = Mounter::kKernel;
      } else if (errno == ENODEV && mounter == Mounter::kUnknown) {
        mounter = Mounter::kFuseiso;
        Tool({"losetup", "-d", loop_});
        loop_.clear();
      } else {
        Fail("cannot mount " + loop_ + " as iso9660: " + std::strerror(errno));
      }
    }
    if (mounter == Mounter::kFuseiso) {
      // Single-threaded, as the kernel's reads come; its pages kept between opens, as the
      // kernel's iso9660 keeps them.
      fuseiso_ = Spawn(
          {"fuseiso", "-n", disc.string(), root_.string(), "-f", "-s", "-o", "ro,kernel_cache"},
          log);
      root_mounted_ = true;
      WaitForMount(root_, fuseiso_, "fuseiso", log);
    }
    TakeCounts();
  }

  static void WaitForMount(const fs::path& path, pid_t pid, const std::string& name,
                           const fs::path& log) {
    const double deadline = bench::NowMs() + 10000;
    while (!MountedOn(path)) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        Fail(name == "fuseiso" && bench::ReadFile(log).empty()
                 ? "cannot run fuseiso (scripts/setup check installs it)"
                 : name + " ended: " + OneLine(bench::ReadFile(log)));
      }
      if (bench::NowMs() > deadline) Fail(name + " mounted nothing within 10 s");
      std::this_thread::sleep_for(Millis(2));
    }
  }

  fs::path dir_;
  fs::path drive_;
  fs::path root_;
  pid_t server_ = -1;
  pid_t fuseiso_ = -1;
  std::string loop_;
  bool drive_mounted_ = false;
  bool root_mounted_ = false;
};

Medium* Medium::live = nullptr;

// The image's and the X server's folders, for the X connection's last words.
std::vector<fs::path> folders;

// Xlib ends the process when the X server goes (a Ctrl-C reaches it too): the drive and the
// folders first.
int ConnectionLost(Display* /*display*/) {
  std::fprintf(stderr, "%scold: the X server is gone\n", progress_shown ? "\n" : "");
  if (Medium::live != nullptr) Medium::live->TearDown();
  std::error_code ignored;
  for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
  _exit(1);
}

void Copy(const fs::path& from, const fs::path& to, fs::perms mode) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, mode);
}

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// The medium's tree in `tree` plus the floor: `autorun-floor` is autorun with the program's
// name replaced.
void AddFloor(const fs::path& tree) {
  Tool({"strip", "-o", (tree / "floor").string(), FLOOR});
  fs::permissions(tree / "floor", kExecutable);
  std::string script = bench::ReadFile(tree / "autorun");
  std::size_t replaced = 0;
  for (std::size_t at = 0; (at = script.find("/launcher", at)) != std::string::npos; ++replaced)
    script.replace(at, 9, "/floor");
  if (replaced == 0 || script.find("exec ./floor") == std::string::npos)
    Fail("autorun does not start ./launcher: cannot make autorun-floor");
  std::ofstream(tree / "autorun-floor") << script;
  fs::permissions(tree / "autorun-floor", kExecutable);
}

// xorriso's weights for `tree`: its files in the order publishing puts them on the medium
// (scripts/lib/medium.py), the floor's last, together.
std::vector<std::string> SortWeights(const fs::path& tree) {
  std::vector<std::string> argv = {"python3", "-c",
                                   "import sys; sys.path.insert(0, sys.argv[1]); import medium; "
                                   "print('\\n'.join(medium.sort_weights(set(sys.argv[2:]))))",
                                   PUBLISH_LIB};
  for (const fs::directory_entry& entry : fs::directory_iterator(tree))
    argv.push_back(entry.path().filename().string());
  std::vector<std::string> weights;
  std::istringstream lines(Tool(argv));
  for (std::string line; std::getline(lines, line);) weights.push_back(line);
  for (const std::string floor : {"/autorun-floor", "/floor"})
    weights.insert(weights.end(), {"--sort-weight", floor == "/floor" ? "-2" : "-1", floor});
  return weights;
}

// A medium-like ISO in `dir`, as publishing makes it: the build's starter as `launcher` and the
// program stripped as launcher.bin (the program itself as `launcher` where there is no starter),
// its accessibility module stripped, autorun and the demo collection; or the tree of
// `published`, extracted. Either with the floor.
fs::path MakeImage(const fs::path& dir, const fs::path& published) {
  const fs::path tree = dir / "tree";
  fs::create_directory(tree);
  if (published.empty()) {
    if (std::string(COLLECTION).empty() || !fs::is_directory(COLLECTION))
      Fail("this build has no demo collection: give a published image with --image");
    const bool starter = !std::string(LAUNCHER_START).empty() && fs::exists(LAUNCHER_START);
    if (starter) Copy(LAUNCHER_START, tree / "launcher", kExecutable);
    const fs::path program = tree / (starter ? "launcher.bin" : "launcher");
    Tool({"strip", "-o", program.string(), LAUNCHER});
    fs::permissions(program, kExecutable);
    if (!std::string(LAUNCHER_ATK).empty() && fs::exists(LAUNCHER_ATK)) {
      Tool({"strip", "--strip-unneeded", "-o", (tree / "liblauncher-atk.so").string(),
            LAUNCHER_ATK});
    }
    Copy(AUTORUN, tree / "autorun", kExecutable);
    fs::copy(COLLECTION, tree / "collection", fs::copy_options::recursive);
  } else {
    Tool({"xorriso", "-osirrox", "on", "-indev", published.string(), "-extract", "/",
          tree.string()});
    for (const char* name : {"launcher", "autorun"}) {
      if (!fs::is_regular_file(tree / name)) Fail(published.string() + " holds no " + name);
    }
    fs::permissions(tree, fs::perms::owner_write, fs::perm_options::add);
  }
  AddFloor(tree);
  fs::path image = dir / "medium.iso";
  std::vector<std::string> argv = {"xorriso", "-as",          "mkisofs", "-quiet",
                                   "-o",      image.string(), "-V",      "PROCEEDINGS",
                                   "-J",      "-joliet-long", "-r",      "-input-charset",
                                   "utf-8"};
  const std::vector<std::string> weights = SortWeights(tree);
  argv.insert(argv.end(), weights.begin(), weights.end());
  argv.push_back(tree.string());
  Tool(argv);
  return image;
}

struct Start {
  bench::Paint paint;
  Counts counts;  // until the first paint
};

// Starts and closes one program from `medium`.
Start StartOne(e2e::XServer& server, bench::Starter& starter, int damage_event,
               const Medium& medium, Which which, Way way) {
  const std::string name = kProgramNames[which];
  bench::Program program{.name = name, .path = "./" + name, .cwd = medium.Root()};
  program.floor = which == kFloor;
  if (way == kAutorun) {
    program.path = "/bin/sh";
    program.arg = which == kFloor ? "autorun-floor" : "autorun";
  }
  XSync(server.Dpy(), True);  // what earlier windows left behind
  bench::Run run(server, starter, damage_event, program);
  Start start;
  start.paint = run.WaitForPaint([&] { start.counts = medium.TakeCounts(); }, 120000);
  run.Close();
  std::this_thread::sleep_for(Millis(100));  // the window manager forgets the window
  if (bench::stop_requested != 0) Fail("interrupted");
  return start;
}

using Starts = std::array<std::array<std::vector<Start>, kPrograms>, kWays>;

void PrintRows(const char* phase, const Starts& starts) {
  for (int way = 0; way < kWays; ++way) {
    double medians[kPrograms][5];
    for (int p = 0; p < kPrograms; ++p) {
      std::vector<double> columns[5];
      for (const Start& s : starts[way][p]) {
        columns[0].push_back(s.paint.tile_ms);
        columns[1].push_back(s.paint.cover_ms);
        columns[2].push_back(s.counts.reads);
        columns[3].push_back(s.counts.seeks);
        columns[4].push_back(s.counts.bytes / 1024);
      }
      for (int c = 0; c < 5; ++c) medians[p][c] = bench::Median(columns[c]);
      std::printf("%-5s %-11s %-16s %10.2f %10.2f %8.0f %8.0f %10.1f\n", p == 0 ? phase : "",
                  p == 0 ? kWayNames[way] : "", kProgramNames[p], medians[p][0], medians[p][1],
                  medians[p][2], medians[p][3], medians[p][4]);
    }
    std::printf("%-5s %-11s %-16s %10.2f %10.2f\n", "", "", "launcher / floor",
                medians[kLauncher][0] / medians[kFloor][0],
                medians[kLauncher][1] / medians[kFloor][1]);
  }
}

// Reads before the first paint in every cold start, and next to none in the warm ones: else
// the figures are not what they claim.
void CheckCaching(const Starts& cold, const Starts& warm) {
  for (int way = 0; way < kWays; ++way) {
    for (int p = 0; p < kPrograms; ++p) {
      for (const Start& s : cold[way][p]) {
        if (s.counts.bytes == 0)
          std::printf("note: a cold start of %s read nothing: the medium was cached\n",
                      kProgramNames[p]);
      }
      for (const Start& s : warm[way][p]) {
        if (s.counts.bytes > 0)
          std::printf("note: a warm start of %s (%s) read %.0f bytes in %.0f reads\n",
                      kProgramNames[p], kWayNames[way], s.counts.bytes, s.counts.reads);
      }
    }
  }
}

std::string KiB(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(size) / 1024);
  return text;
}

void OnSignal(int /*signal*/) { bench::stop_requested = 1; }

int Main(int runs, const std::vector<const Model*>& models, const fs::path& published) {
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: the waits see it
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // No session bus, no accessibility: the programs as a desktop without it starts them.
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bench::Starter starter;
  setenv("COVER_PNG", COVER_PNG, 0);

  const TempDir work("launcher-cold-image");
  const fs::path image = MakeImage(work.Path(), published);
  const fs::path tree = work.Path() / "tree";

  e2e::XServer server;
  folders = {work.Path(), server.TempDir()};
  XSetIOErrorHandler(ConnectionLost);
  Display* display = server.Dpy();
  int damage_event = 0;
  int damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error))
    Fail("the X server has no DAMAGE extension");
  XSelectInput(display, server.Root(), SubstructureNotifyMask);  // new top-level windows

  std::vector<std::pair<const Model*, std::array<Starts, 2>>> results;
  for (const Model* model : models) {
    Starts cold;
    for (int run = 0; run < runs; ++run) {
      for (int way = 0; way < kWays; ++way) {
        for (int p = 0; p < kPrograms; ++p) {
          progress_shown = true;
          std::fprintf(stderr, "\r%s: cold start %d of %d", model->name,
                       (run * kWays + way) * kPrograms + p + 1, runs * kWays * kPrograms);
          const Medium medium(image, *model);
          cold[way][p].push_back(StartOne(server, starter, damage_event, medium,
                                          static_cast<Which>(p), static_cast<Way>(way)));
        }
      }
    }
    Starts warm;
    {
      const Medium medium(image, *model);
      for (int way = 0; way < kWays; ++way) {
        for (int p = 0; p < kPrograms; ++p)
          StartOne(server, starter, damage_event, medium, static_cast<Which>(p),
                   static_cast<Way>(way));
      }
      for (int run = 0; run < runs; ++run) {
        for (int way = 0; way < kWays; ++way) {
          for (int p = 0; p < kPrograms; ++p) {
            std::fprintf(stderr, "\r%s: warm start %d of %d ", model->name,
                         (run * kWays + way) * kPrograms + p + 1, runs * kWays * kPrograms);
            warm[way][p].push_back(StartOne(server, starter, damage_event, medium,
                                            static_cast<Which>(p), static_cast<Way>(way)));
          }
        }
      }
    }
    results.push_back({model, {cold, warm}});
  }
  std::fprintf(stderr, "\n");

  std::printf("image %s: launcher %s, launcher.bin %s, floor %s; %s\n",
              published.empty() ? "made from this build" : published.c_str(),
              KiB(tree / "launcher").c_str(), KiB(tree / "launcher.bin").c_str(),
              KiB(tree / "floor").c_str(),
              mounter == Mounter::kKernel ? "mounted with the kernel's iso9660 on a loop device"
                                          : "mounted with fuseiso (the kernel has no iso9660)");
  std::printf("%d starts of each program each way, medians%s; counts until the first paint\n", runs,
              std::string(BUILD_TYPE) == "Release" ? "" : " (not a release build)");
  for (const auto& [model, starts] : results) {
    std::printf("\n%s: %s\n", model->name, model->what);
    std::printf("%-5s %-11s %-16s %10s %10s %8s %8s %10s\n", "", "", "", "tile ms", "cover ms",
                "reads", "seeks", "KiB read");
    PrintRows("cold", starts[0]);
    PrintRows("warm", starts[1]);
    CheckCaching(starts[0], starts[1]);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: cold [--runs N] [--model cd|usb|none|all] [--image ISO]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<const Model*> models = {&kModels[0], &kModels[1]};
  fs::path published;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[i + 1];
    if (option == "--runs") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || n <= 0 || n > 1000) return Usage();
      runs = static_cast<int>(n);
    } else if (option == "--model") {
      models.clear();
      for (const Model& m : kModels) {
        if (value == m.name || (value == "all" && std::string(m.name) != "none"))
          models.push_back(&m);
      }
      if (models.empty()) return Usage();
    } else if (option == "--image") {
      published = value;
    } else {
      return Usage();
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "cold: must run as root: it sets up loop devices and mounts\n");
    return 1;
  }
  if (!published.empty() && !fs::is_regular_file(published)) {
    std::fprintf(stderr, "cold: --image %s: no such file\n", published.c_str());
    return 1;
  }
  try {
    return Main(runs, models, published.empty() ? published : fs::absolute(published));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%scold: %s\n", progress_shown ? "\n" : "", error.what());
    return bench::stop_requested != 0 ? 130 : 1;
  }
}
