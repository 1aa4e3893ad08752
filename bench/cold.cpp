// The first start from the medium, cold: nothing of it in the page cache. The image is served
// by bench/medium_fs, which charges each read what a drive would, and mounted afresh for every
// start; the launcher and bench/floor take turns, each started as the medium's folder's
// `./launcher` and as `sh autorun` (the floor through a copy of autorun that starts it), under
// one private Xvfb with openbox. For each start: the time from the fork until the first paint
// (a tile's face, and the cover's points; the floor's colour there, as bench/startup probes
// them), and the drive's reads, seeks and bytes until then. Then the same starts warm, from a
// mount whose pages one start of each has already cached.
//
//   cold [--runs N] [--model cd|usb|none|all] [--fs iso9660|squashfs|fuseiso] [--image ISO]
//     --runs   N starts of each program each way and model (default 5)
//     --model  the drive (default all: cd and usb); none counts the reads without a cost
//     --fs     the image and how it is mounted: an ISO through a loop device and the kernel's
//              iso9660, as readers' kernels read the medium; where the kernel has no iso9660,
//              an uncompressed squashfs of the same tree in the same order, which the kernel
//              reads through the page cache in the same way; or the ISO through fuseiso, a
//              sector per read (default: iso9660 where the kernel has it, else squashfs)
//     --image  a published ISO (scripts/publish) instead of one made from this build: its tree
//              is extracted and made into a new image with the floor beside it
//
// As root: it sets up loop devices and mounts. With MEDIUM_FS_LOG=FILE the drive logs each read
// (bench/medium_fs.c).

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

// The image's kind and how it is mounted.
enum class FileSystem { kIso9660, kSquashfs, kFuseiso };
constexpr const char* kFileSystemNames[] = {"iso9660", "squashfs", "fuseiso"};

// The squashfs's block: a reader's drive's readahead window (MakeImage).
constexpr int kSquashfsBlock = 128 * 1024;

const char* Name(FileSystem system) { return kFileSystemNames[static_cast<int>(system)]; }

std::string What(FileSystem system) {
  switch (system) {
    case FileSystem::kIso9660: return "iso9660 on a loop device";
    case FileSystem::kSquashfs:
      return "squashfs on a loop device (uncompressed, " + std::to_string(kSquashfsBlock / 1024) +
             " KiB blocks)";
    case FileSystem::kFuseiso: break;
  }
  return "fuseiso (the ISO read in userspace, a 2 KiB sector a read)";
}

// Whether the kernel mounts `type`. /proc/filesystems lists only those already loaded; a mount
// loads the module, and one from a source that does not exist fails with ENODEV only where
// there is none.
bool KernelHas(const char* type) {
  std::ifstream in("/proc/filesystems");
  for (std::string line; std::getline(in, line);) {
    if (line.substr(line.rfind('\t') + 1) == type) return true;
  }
  const TempDir probe("launcher-cold-probe");
  const fs::path nothing = probe.Path() / "nothing";
  if (mount(nothing.c_str(), probe.Path().c_str(), type, MS_RDONLY, nullptr) == 0) {
    umount2(probe.Path().c_str(), MNT_DETACH);
    return true;
  }
  return errno != ENODEV;
}

// The image in a drive and mounted: medium_fs serving it, a loop device of its file and the
// kernel's iso9660 or squashfs on that (or fuseiso on the file), all in a private folder.
// Undone in the reverse order, only what this made.
class Medium {
 public:
  Medium(const fs::path& image, const Model& model, FileSystem system) {
    live = this;
    try {
      Insert(image, model, system);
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
  void Insert(const fs::path& image, const Model& model, FileSystem system) {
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
    if (system != FileSystem::kFuseiso) {
      loop_ = OneLine(Tool({"losetup", "--find", "--show", "--read-only", disc.string()}));
      if (mount(loop_.c_str(), root_.c_str(), Name(system), MS_RDONLY, nullptr) != 0)
        Fail("cannot mount " + loop_ + " as " + Name(system) + ": " + std::strerror(errno));
      root_mounted_ = true;
    } else {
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
constexpr fs::perms kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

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

// The weights that put `tree`'s files in the order publishing puts them on the medium
// (scripts/lib/medium.py's, for xorriso: the highest first, the rest 0), the floor's last,
// together: each file's name and weight.
std::vector<std::pair<std::string, int>> SortWeights(const fs::path& tree) {
  std::vector<std::string> argv = {"python3", "-c",
                                   "import sys; sys.path.insert(0, sys.argv[1]); import medium; "
                                   "print(' '.join(medium.sort_weights(set(sys.argv[2:]))))",
                                   PUBLISH_LIB};
  for (const fs::directory_entry& entry : fs::directory_iterator(tree))
    argv.push_back(entry.path().filename().string());
  std::vector<std::pair<std::string, int>> weights;
  std::istringstream words(Tool(argv));
  std::string option;
  std::string path;
  int weight = 0;
  while (words >> option >> weight >> path && option == "--sort-weight" && path.size() > 1 &&
         path[0] == '/')
    weights.emplace_back(path.substr(1), weight);
  if (!words.eof()) Fail("scripts/lib/medium.py: sort_weights gave other than xorriso's weights");
  weights.emplace_back("autorun-floor", -1);
  weights.emplace_back("floor", -2);
  return weights;
}

// The medium's tree in `dir`, as publishing makes it: the build's starter as `launcher`, the
// program stripped as launcher.bin and packed as launcher.lz4 (the program itself as `launcher`
// where there is no starter),
// its accessibility module stripped, autorun and the demo collection; or the tree of
// `published`, extracted. Either with the floor.
fs::path MakeTree(const fs::path& dir, const fs::path& published) {
  fs::path tree = dir / "tree";
  fs::create_directory(tree);
  if (published.empty()) {
    if (std::string(COLLECTION).empty() || !fs::is_directory(COLLECTION))
      Fail("this build has no demo collection: give a published image with --image");
    const bool starter = !std::string(LAUNCHER_START).empty() && fs::exists(LAUNCHER_START);
    if (starter) Copy(LAUNCHER_START, tree / "launcher", kExecutable);
    const fs::path program = tree / (starter ? "launcher.bin" : "launcher");
    Tool({"strip", "-o", program.string(), LAUNCHER});
    fs::permissions(program, kExecutable);
    if (starter) Copy(LAUNCHER_PACKED, tree / "launcher.lz4", kReadable);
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
  return tree;
}

// The medium's image of `tree` in `dir`: an ISO as publishing makes it (xorriso with Joliet and
// Rock Ridge), or a squashfs with the files' data in the same order. The squashfs is
// uncompressed and has no fragments, which would gather the small files (autorun, the starter,
// the floor) into a block written where it fills. Its block is a reader's drive's readahead
// window: the kernel reads a squashfs block by block, each a read of its own, so that a window
// is one read, as isofs reads it (with 4 KiB blocks it is 32).
fs::path MakeImage(const fs::path& dir, const fs::path& tree, FileSystem system) {
  const std::vector<std::pair<std::string, int>> weights = SortWeights(tree);
  if (system == FileSystem::kSquashfs) {
    const fs::path order = dir / "order";
    std::ofstream out(order);
    for (const auto& [name, weight] : weights) out << name << ' ' << weight << '\n';
    out.close();
    if (!out) Fail("cannot write " + order.string());
    fs::path image = dir / "medium.squashfs";
    std::vector<std::string> argv = {
        "mksquashfs", tree.string(),  image.string(), "-noappend",
        "-quiet",     "-no-progress", "-b",           std::to_string(kSquashfsBlock)};
    // Uncompressed, in the order, the times fixed for a reproducible image.
    argv.insert(argv.end(),
                {"-noI", "-noD", "-noF", "-noX", "-no-xattrs", "-no-fragments", "-all-root"});
    argv.insert(argv.end(), {"-sort", order.string(), "-mkfs-time", "0", "-all-time", "0"});
    Tool(argv);
    return image;
  }
  fs::path image = dir / "medium.iso";
  std::vector<std::string> argv = {"xorriso", "-as",          "mkisofs", "-quiet",
                                   "-o",      image.string(), "-V",      "PROCEEDINGS",
                                   "-J",      "-joliet-long", "-r",      "-input-charset",
                                   "utf-8"};
  for (const auto& [name, weight] : weights)
    argv.insert(argv.end(), {"--sort-weight", std::to_string(weight), "/" + name});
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

// The file system and why it was chosen.
struct Choice {
  FileSystem system;
  std::string why;
};

int Main(int runs, const std::vector<const Model*>& models, const fs::path& published,
         const Choice& choice) {
  std::printf("%s: %s\n", What(choice.system).c_str(), choice.why.c_str());
  std::fflush(stdout);
  struct sigaction action {};
  action.sa_handler = OnSignal;  // no SA_RESTART: the waits see it
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // No session bus, no accessibility: the programs as a desktop without it starts them.
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bench::Starter starter;
  setenv("COVER_PNG", COVER_PNG, 0);

  const TempDir work("launcher-cold-image");
  const fs::path tree = MakeTree(work.Path(), published);
  const fs::path image = MakeImage(work.Path(), tree, choice.system);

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
          const Medium medium(image, *model, choice.system);
          cold[way][p].push_back(StartOne(server, starter, damage_event, medium,
                                          static_cast<Which>(p), static_cast<Way>(way)));
        }
      }
    }
    Starts warm;
    {
      const Medium medium(image, *model, choice.system);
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

  std::printf(
      "image %s: launcher %s, launcher.lz4 %s, launcher.bin %s, floor %s; the %s image %s\n",
      published.empty() ? "made from this build" : published.c_str(),
      KiB(tree / "launcher").c_str(), KiB(tree / "launcher.lz4").c_str(),
      KiB(tree / "launcher.bin").c_str(), KiB(tree / "floor").c_str(),
      choice.system == FileSystem::kSquashfs ? "squashfs" : "ISO", KiB(image).c_str());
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
  std::fprintf(stderr,
               "usage: cold [--runs N] [--model cd|usb|none|all] "
               "[--fs iso9660|squashfs|fuseiso] [--image ISO]\n");
  return 2;
}

// `asked`, where --fs was given; else the kernel's iso9660, else its squashfs.
Choice Choose(bool given, FileSystem asked) {
  if (given) {
    if (asked != FileSystem::kFuseiso && !KernelHas(Name(asked)))
      Fail(std::string("--fs ") + Name(asked) + ": the kernel has no " + Name(asked));
    return {asked, std::string("--fs ") + Name(asked)};
  }
  if (KernelHas("iso9660")) return {FileSystem::kIso9660, "the kernel has iso9660"};
  if (KernelHas("squashfs")) return {FileSystem::kSquashfs, "the kernel has no iso9660"};
  return {FileSystem::kFuseiso, "the kernel has neither iso9660 nor squashfs"};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<const Model*> models = {&kModels[0], &kModels[1]};
  fs::path published;
  bool asked = false;  // --fs given
  FileSystem asked_system = FileSystem::kIso9660;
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
    } else if (option == "--fs") {
      asked = false;
      for (const FileSystem system :
           {FileSystem::kIso9660, FileSystem::kSquashfs, FileSystem::kFuseiso}) {
        if (value == Name(system)) {
          asked = true;
          asked_system = system;
        }
      }
      if (!asked) {
        std::fprintf(stderr, "cold: unknown --fs \"%s\" (iso9660, squashfs or fuseiso)\n",
                     value.c_str());
        return 2;
      }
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
    const Choice choice = Choose(asked, asked_system);
    return Main(runs, models, published.empty() ? published : fs::absolute(published), choice);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%scold: %s\n", progress_shown ? "\n" : "", error.what());
    return bench::stop_requested != 0 ? 130 : 1;
  }
}
