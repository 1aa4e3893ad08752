// The launcher as a screen reader sees it on Linux: a private session bus and accessibility bus
// per case, the tree read and actions run through pyatspi (atspi_client.py). With accessibility
// off, without a session bus, or without the module beside the program, the window works as
// ever and the module is not loaded.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/desktop_case.h"
#include "tests/e2e/desktop_config.h"
#include "tests/e2e/session_bus.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

// After the harness, whose headers Xlib's macros would upset.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(15000);
constexpr Millis kClientTimeout(90000);
constexpr char kModule[] = "liblauncher-atk.so";
constexpr char kPython[] = "/usr/bin/python3";  // the system's, which has pyatspi

// One item as the client reads it, extents in the client area.
struct Item {
  int depth = 0;
  std::string role;
  std::string name;
  std::string states;
  Rect bounds;
  std::string actions;
  std::string description = "-";
  bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* out) {
  *out << "{" << item.depth << " " << item.role << " \"" << item.name << "\" [" << item.states
       << "] " << item.bounds << " " << item.actions << " \"" << item.description << "\"}";
}

constexpr char kShown[] = "enabled,sensitive,showing,visible";
constexpr char kActive[] = "active,enabled,sensitive,showing,visible";
constexpr char kPress[] = "click/Нажать";

// The window as read while it is active: the frame active, the Exit button focused.
std::vector<Item> ExpectedTree() {
  std::vector<Item> items = {
      {0, "application", "launcher", "", {}, "-"},
      {1, "frame", Title(), kActive, {0, 0, ClientSize().width, ClientSize().height}, "-"},
      {2, "image", CoverName(), kShown, CoverArea(), "-"},
      {2, "heading", HeadingName(), kShown, HeadingRect(), "-"},
  };
  for (const Entry& entry : Entries()) {
    const Tile& tile = Tiles()[entry.tile];
    items.push_back(
        {2, "push button", tile.spoken, kShown, tile.rect, kPress, SpokenTarget(entry)});
  }
  items.push_back({2, "push button", ExitName(),
                   "enabled,focusable,focused,sensitive,showing,visible", ExitButton(), kPress});
  return items;
}
constexpr int kTile2 = 4;  // in the frame: 0 is the frame, its children count from 1
const int kExit = static_cast<int>(Tiles().size()) + 3;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool MapsModule(pid_t pid) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps").find(kModule) != std::string::npos;
}

class AccessibilityTest : public DesktopCase {
 protected:
  void TearDown() override {
    app_.reset();
    if (bus_ == nullptr) return;
    const pid_t bus = bus_->BusPid();
    const pid_t launcher = bus_->LauncherPid();
    const std::vector<ProcStat> children = ChildrenOf(launcher);
    bus_.reset();
    EXPECT_TRUE(Gone(bus) && Gone(launcher)) << "a bus daemon lives on";
    for (const ProcStat& child : children) {
      EXPECT_TRUE(WaitUntil([&] { return Gone(child.pid); }, kPrompt))
          << "the accessibility bus's process " << child.pid << " lives on";
    }
  }

  // The launcher's environment: the private desktop, and the session bus or none.
  std::map<std::string, std::optional<std::string>> Environment() const {
    auto env = desktop_->Environment(record_dir_);
    if (bus_ != nullptr) {
      env["DBUS_SESSION_BUS_ADDRESS"] = bus_->Address();
      env["XDG_RUNTIME_DIR"] = bus_->Runtime().string();
    } else {
      env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
      env["XDG_RUNTIME_DIR"] = (dir_ / "no-runtime").string();
    }
    env["AT_SPI_BUS_ADDRESS"] = std::nullopt;
    env["NO_AT_BRIDGE"] = no_at_bridge_ ? std::optional<std::string>("1") : std::nullopt;
    return env;
  }

  void Launch(const fs::path& program = {}) {
    AppOptions options;
    options.env = Environment();
    options.cwd = work_dir_;
    // App reads LAUNCHER from the test's own environment.
    std::optional<std::string> saved;
    if (!program.empty()) {
      if (const char* current = std::getenv("LAUNCHER")) saved = current;
      setenv("LAUNCHER", program.c_str(), 1);
    }
    app_ = std::make_unique<App>(*server_, options);
    if (saved) setenv("LAUNCHER", saved->c_str(), 1);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
  }

  CommandResult RunClient(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env",
                                     "DISPLAY=" + server_->DisplayName(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
                                     "XDG_RUNTIME_DIR=" + bus_->Runtime().string(),
                                     kPython,
                                     Env("ATSPI_CLIENT")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, kClientTimeout);
  }

  ::testing::AssertionResult ReadTree(std::vector<Item>& items) const {
    const fs::path out = dir_ / "tree";
    const CommandResult run = RunClient({"tree", std::to_string(app_->Pid()), out.string()});
    if (run.status != std::optional<int>(0)) {
      return ::testing::AssertionFailure() << "the client failed: " << run.output;
    }
    const Point origin = app_->ClientOrigin();
    items.clear();
    for (const std::string& line : Split(ReadText(out), '\n')) {
      if (line.empty()) continue;
      const std::vector<std::string> f = Split(line, '\t');
      if (f.size() != 10) return ::testing::AssertionFailure() << "unexpected line: " << line;
      Item item{std::atoi(f[0].c_str()), f[1], f[2], f[3], {}, f[8], f[9]};
      if (f[4] != "-") {
        item.bounds = {std::atoi(f[4].c_str()) - origin.x, std::atoi(f[5].c_str()) - origin.y,
                       std::atoi(f[6].c_str()), std::atoi(f[7].c_str())};
      }
      items.push_back(item);
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult DoAction(int index) const {
    const CommandResult run = RunClient({"do", std::to_string(app_->Pid()), std::to_string(index)});
    if (run.status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the action of item " << index << " failed: " << run.output;
  }

  ::testing::AssertionResult Opened(const Entry& entry) const {
    const Call want = ExpectedCall(entry, work_dir_);
    std::vector<Call> calls;
    if (WaitUntil([&] { return !(calls = Calls()).empty(); }, kPrompt) && calls.size() == 1 &&
        calls[0] == want) {
      return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "wanted one call, " << want << "; got";
    for (const Call& call : calls) failure << " " << call;
    return failure;
  }

  // The tree read through the bus is the window's; the second tile's action opens its document
  // and the Exit button's ends the program with 0.
  void ReadsAndUsesTheTree() {
    std::vector<Item> items;
    ASSERT_TRUE(ReadTree(items));
    EXPECT_TRUE(MapsModule(app_->Pid()));
    EXPECT_EQ(items, ExpectedTree());
    ASSERT_TRUE(DoAction(kTile2));
    EXPECT_TRUE(Opened(Entries()[1]));
    EXPECT_TRUE(app_->IsRunning());
    ASSERT_TRUE(DoAction(kExit));
    EXPECT_TRUE(ExitsWithZero());
  }

  // The running launcher opens the second tile's document and ends with 0 from the Exit
  // button, silent, without the module.
  void WorksWithoutTheModule() {
    app_->Click(Centre(Tiles()[1].rect));
    EXPECT_TRUE(Opened(Entries()[1]));
    EXPECT_FALSE(MapsModule(app_->Pid()));
    app_->Click(Centre(ExitButton()));
    EXPECT_TRUE(ExitsWithZero());
    EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
  }

  ::testing::AssertionResult ExitsWithZero() {
    const auto status = app_->WaitExit(kPrompt);
    if (status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the launcher gave " << (status ? std::to_string(*status) : "no exit")
           << "; stderr: " << app_->Stderr();
  }

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<App> app_;
  bool no_at_bridge_ = false;
};

TEST_F(AccessibilityTest, TheTreeMatchesTheWindowAndActionsRunFromTheLoop) {
  bus_ = std::make_unique<SessionBus>(dir_);
  ASSERT_TRUE(bus_->SetEnabled(true));
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app_->WaitForFocus());
  ReadsAndUsesTheTree();
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// Where the module must stay out: the window starts, a tile opens its document, the Exit
// button ends the program, nothing is printed.
struct QuietCase {
  const char* name;
  bool bus;
  bool enabled;
  bool module_beside;  // false: the program is a copy in a folder without the module
  bool no_at_bridge = false;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class QuietTest : public AccessibilityTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietTest, WindowWorksWithoutTheModule) {
  const QuietCase& c = GetParam();
  no_at_bridge_ = c.no_at_bridge;
  fs::path program;
  if (c.bus) {
    bus_ = std::make_unique<SessionBus>(dir_);
    ASSERT_TRUE(bus_->SetEnabled(c.enabled));
  }
  if (!c.module_beside) {
    program = dir_ / "bin" / "launcher";
    fs::create_directories(program.parent_path());
    fs::copy_file(Env("LAUNCHER"), program);
  }
  Launch(program);
  ASSERT_FALSE(HasFatalFailure());
  WorksWithoutTheModule();
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietTest,
                         ::testing::Values(QuietCase{"NoSessionBus", false, false, true},
                                           QuietCase{"AccessibilityOff", true, false, true},
                                           QuietCase{"ModuleMissing", true, true, false},
                                           QuietCase{"NoAtBridge", true, true, true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------
// The check asks the session bus through the program's own small client: no libdbus in the
// process, a bus that is not there or never answers costs nothing, and a switch-on after the
// window is up is followed.

// The session bus's traffic of the accessibility check, as dbus-monitor prints it: the calls of
// Properties.Get on the accessibility bus's object and the replies.
class Monitor {
  static constexpr char kGetRule[] =
      "type='method_call',interface='org.freedesktop.DBus.Properties',member='Get',"
      "path='/org/a11y/bus'";

 public:
  Monitor(const SessionBus& bus, const fs::path& dir)
      : address_(bus.Address()),
        log_(dir / "monitor.log"),
        monitor_({"/usr/bin/dbus-monitor", "--session", kGetRule, "type='method_return'",
                  "type='error'"},
                 {"DBUS_SESSION_BUS_ADDRESS=" + bus.Address(), "PATH=/usr/bin:/bin",
                  "HOME=" + bus.Runtime().string()},
                 log_) {}

  // Waits until the monitor shows a reply of the bus's own.
  ::testing::AssertionResult WaitUntilListening() const {
    const bool listening = WaitUntil(
        [&] {
          RunCommand({"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "dbus-send", "--session",
                      "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.GetId"},
                     kPrompt);
          return ReadText(log_).find("method return") != std::string::npos;
        },
        kPrompt);
    if (listening) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "dbus-monitor shows nothing: " << ReadText(log_);
  }

  // How many Get calls on /org/a11y/bus have had their reply.
  int AnsweredGets() const {
    std::vector<std::string> calls;    // "sender serial"
    std::vector<std::string> replies;  // "destination reply_serial"
    for (const std::string& line : Split(ReadText(log_), '\n')) {
      const bool call = line.rfind("method call ", 0) == 0;
      if (call && line.find("member=Get") != std::string::npos) {
        calls.push_back(Field(line, "sender=") + " " + Field(line, "serial="));
      } else if (line.rfind("method return ", 0) == 0 || line.rfind("error ", 0) == 0) {
        replies.push_back(Field(line, "destination=") + " " + Field(line, "reply_serial="));
      }
    }
    int answered = 0;
    for (const std::string& c : calls) {
      answered += std::find(replies.begin(), replies.end(), c) != replies.end() ? 1 : 0;
    }
    return answered;
  }

 private:
  // The value after ` key` up to the next space.
  static std::string Field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key);
    if (at == std::string::npos) return "-";
    const std::size_t start = at + 1 + key.size();
    return line.substr(start, line.find(' ', start) - start);
  }

  std::string address_;
  fs::path log_;
  Daemon monitor_;
};

bool MapsLibrary(pid_t pid, const std::string& name) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

// Cases that start on a bus with accessibility off.
class OffAtStartTest : public AccessibilityTest {
 protected:
  // Starts the launcher and waits until both its questions have had their answers; `service`
  // false: without the accessibility bus's launcher, whose questions then fail.
  void LaunchAnsweredOff(bool service = true) {
    bus_ = std::make_unique<SessionBus>(dir_, service);
    if (service) {
      ASSERT_TRUE(bus_->SetEnabled(false));
    }
    const Monitor monitor(*bus_, dir_);
    ASSERT_TRUE(monitor.WaitUntilListening());
    Launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return monitor.AnsweredGets() >= 2; }, kPrompt))
        << "the launcher's questions had no replies";
  }
};

TEST_F(OffAtStartTest, WithAccessibilityOffTheAnswerComesWithoutLibdbus) {
  LaunchAnsweredOff();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(MapsLibrary(app_->Pid(), "libdbus"));
  WorksWithoutTheModule();
}

TEST_F(OffAtStartTest, ASwitchOnAfterTheWindowIsUpBringsTheTree) {
  LaunchAnsweredOff();  // both answers said off before the switch
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(MapsModule(app_->Pid()));
  ASSERT_TRUE(app_->WaitForFocus());
  ASSERT_TRUE(bus_->SetEnabled(true));
  ReadsAndUsesTheTree();
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// The accessibility bus's service comes after the launcher's questions, with accessibility
// already on: no property changes, and the check hears of the service through its new owner.
TEST_F(OffAtStartTest, AServiceThatComesLaterIsAsked) {
  LaunchAnsweredOff(false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(MapsModule(app_->Pid()));
  ASSERT_TRUE(app_->WaitForFocus());
  bus_->StartLauncher(true);
  ReadsAndUsesTheTree();
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// A session bus address that leads nowhere useful: the window works, the Exit button ends the
// program with 0, nothing is printed.
enum class DeadBus {
  kNoListener,       // socket files without a listener, and addresses of other transports
  kExitWhileAsking,  // a listener that accepts and never answers; Exit while the check waits
  kGivesUp,          // the same listener; the launcher hangs up by itself, then works on
};

struct DeadBusCase {
  const char* name;
  DeadBus kind;
};

void PrintTo(const DeadBusCase& c, std::ostream* out) { *out << c.name; }

// A listening socket of the test's own at `path`.
class Listener {
 public:
  explicit Listener(const fs::path& path, bool listen_too)
      : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd_ < 0 || text.size() >= sizeof name.sun_path) throw std::runtime_error("no socket");
    std::memcpy(name.sun_path, text.c_str(), text.size() + 1);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&name), sizeof name) != 0 ||
        (listen_too && listen(fd_, 4) != 0)) {
      throw std::runtime_error("cannot listen on " + text + ": " + std::strerror(errno));
    }
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Accepts the launcher's connection and reads until its authentication line is in.
  ::testing::AssertionResult WaitForAuth() {
    const bool asked = WaitUntil(
        [&] {
          if (peer_ < 0) peer_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (peer_ >= 0) ReadSome();
          return received_.find("AUTH EXTERNAL ") != std::string::npos &&
                 received_.find("\r\n") != std::string::npos;
        },
        kPrompt);
    if (asked) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no authentication; got \"" << received_ << "\"";
  }

  // Waits until the launcher has closed its end.
  bool WaitForHangUp() {
    return WaitUntil([&] { return ReadSome() == 0; }, kPrompt);
  }

 private:
  // What recv returned last, after taking what there was.
  ssize_t ReadSome() {
    char buffer[256];
    ssize_t got = 0;
    while ((got = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      received_.append(buffer, static_cast<std::size_t>(got));
    }
    return got;
  }

  int fd_;
  int peer_ = -1;
  std::string received_;
};

class DeadBusTest : public AccessibilityTest, public ::testing::WithParamInterface<DeadBusCase> {
 protected:
  void LaunchWithAddress(const std::string& address) {
    AppOptions options;
    options.env = Environment();
    options.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    options.cwd = work_dir_;
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
  }
};

TEST_P(DeadBusTest, WindowWorksAndNothingWaitsForTheBus) {
  const DeadBus kind = GetParam().kind;
  const fs::path socket_path = dir_ / "bus";
  std::unique_ptr<Listener> listener;
  if (kind == DeadBus::kNoListener) {
    Listener unused(socket_path, false);  // bound, never listening: the file stays behind
    LaunchWithAddress("launchd:env=NO_SUCH_BUS;unix:path=" + (dir_ / "missing").string() +
                      ";unix:path=" + socket_path.string() + ";unix:abstract=no-such-bus-" +
                      std::to_string(getpid()));
  } else {
    listener = std::make_unique<Listener>(socket_path, true);
    LaunchWithAddress("unix:path=" + socket_path.string());
  }
  ASSERT_FALSE(HasFatalFailure());
  if (listener != nullptr) {
    ASSERT_TRUE(listener->WaitForAuth());
    if (kind == DeadBus::kGivesUp) {
      EXPECT_TRUE(listener->WaitForHangUp()) << "the launcher still waits for the bus";
    }
  }
  WorksWithoutTheModule();
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadBusTest,
                         ::testing::Values(DeadBusCase{"NoListener", DeadBus::kNoListener},
                                           DeadBusCase{"ExitWhileAsking",
                                                       DeadBus::kExitWhileAsking},
                                           DeadBusCase{"GivesUp", DeadBus::kGivesUp}),
                         [](const auto& test) { return std::string(test.param.name); });

// The client's `events` command: a screen reader listening from before the launcher starts.
// Its lines are read in order; each wait takes the first matching line after the last one found.
class EventClient {
 public:
  EventClient(const SessionBus& bus, const std::string& display, const fs::path& dir)
      : out_(dir / "events") {
    client_ = std::make_unique<Daemon>(
        std::vector<std::string>{kPython, Env("ATSPI_CLIENT"), "events", out_.string()},
        std::vector<std::string>{"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                                 "XDG_RUNTIME_DIR=" + bus.Runtime().string(),
                                 "HOME=" + bus.Runtime().string(), "PATH=/usr/bin:/bin"},
        dir / "events.log");
  }

  // Waits for the line "type<TAB>name<TAB>detail1".
  ::testing::AssertionResult WaitFor(const std::string& type, const std::string& name = {},
                                     int detail1 = 0) {
    const std::string want =
        type == "ready" ? type : type + "\t" + name + "\t" + std::to_string(detail1);
    std::vector<std::string> lines;
    const bool found = WaitUntil(
        [&] {
          // Whole lines only: the last may still be being written.
          const std::string text = ReadText(out_);
          lines = Split(text.substr(0, text.rfind('\n') + 1), '\n');
          for (std::size_t i = next_; i < lines.size(); ++i) {
            if (lines[i] == want) {
              next_ = i + 1;
              return true;
            }
          }
          return false;
        },
        type == "ready" ? kClientTimeout : kPrompt);
    if (found) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "no \"" << want << "\" after line " << next_ << "; heard:";
    for (const std::string& line : lines) failure << "\n  " << line;
    return failure;
  }

 private:
  fs::path out_;
  std::size_t next_ = 0;
  std::unique_ptr<Daemon> client_;
};

// Asks the window manager, as a pager does, to activate `window`, and waits until it is active.
::testing::AssertionResult Activate(XServer& server, XWindow window) {
  Display* display = server.Dpy();
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = 2;  // from a pager
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, server.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  server.Sync();
  if (WaitUntil([&] { return server.ActiveWindow() == window; }, kPrompt)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "window 0x" << std::hex << window << " not activated";
}

// A plain top-level window of the test's own that takes the focus from the launcher.
class OtherWindow {
 public:
  explicit OtherWindow(XServer& server) : server_(server) {
    window_ = XCreateSimpleWindow(server.Dpy(), server.Root(), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(server.Dpy(), window_);
    server.Sync();
  }
  ~OtherWindow() {
    XDestroyWindow(server_.Dpy(), window_);
    server_.Sync();
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  XWindow Handle() const { return window_; }

 private:
  XServer& server_;
  XWindow window_ = 0;
};

TEST_F(AccessibilityTest, AListeningClientHearsFocusAndATilesPress) {
  bus_ = std::make_unique<SessionBus>(dir_);
  ASSERT_TRUE(bus_->SetEnabled(true));
  EventClient client(*bus_, server_->DisplayName(), dir_);
  ASSERT_TRUE(client.WaitFor("ready"));
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Item> tree = ExpectedTree();
  const std::string& exit_name = tree[1 + kExit].name;
  const std::string& tile_name = tree[1 + kTile2].name;

  // The Exit button has the focus from the start: heard once the module knows of the listener
  // in an active window, or when the window becomes active after that. Each event after this
  // one is heard too: the module's listeners are in place.
  ASSERT_TRUE(app_->WaitForFocus());
  EXPECT_TRUE(client.WaitFor("window:activate", Title()));
  ASSERT_TRUE(client.WaitFor("object:state-changed:focused", exit_name, 1));

  // A tile reads as pressed while its click hands the entry to the desktop, and released after.
  app_->Click(Centre(Tiles()[1].rect));
  EXPECT_TRUE(client.WaitFor("object:state-changed:pressed", tile_name, 1));
  EXPECT_TRUE(client.WaitFor("object:state-changed:pressed", tile_name, 0));
  EXPECT_TRUE(Opened(Entries()[1]));

  // The window loses the focus to another and gets it back.
  {
    OtherWindow other(*server_);
    ASSERT_TRUE(Activate(*server_, other.Handle()));
    EXPECT_TRUE(client.WaitFor("object:state-changed:focused", exit_name, 0));
    EXPECT_TRUE(client.WaitFor("window:deactivate", Title()));
    ASSERT_TRUE(Activate(*server_, app_->ClientWindow()));
    EXPECT_TRUE(client.WaitFor("window:activate", Title()));
    EXPECT_TRUE(client.WaitFor("object:state-changed:focused", exit_name, 1));
  }

  app_->Click(Centre(ExitButton()));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// The registry, which hears of each key, is stopped: each key waits for it no longer than the
// bridge's bounded wait, then reaches the window, which keeps painting and closes from Return.
TEST_F(AccessibilityTest, ARegistryThatDoesNotAnswerFreezesNothing) {
  bus_ = std::make_unique<SessionBus>(dir_);
  ASSERT_TRUE(bus_->SetEnabled(true));
  EventClient client(*bus_, server_->DisplayName(), dir_);  // so that keys go to the registry
  ASSERT_TRUE(client.WaitFor("ready"));
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app_->WaitForFocus());
  ASSERT_TRUE(client.WaitFor("object:state-changed:focused", ExitName(), 1));

  // The registry: started by the accessibility bus on demand, with this case's session bus in
  // its environment.
  pid_t registry = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadText(entry.path() / "comm").rfind("at-spi2-registr", 0) != 0) continue;
    std::string environment = ReadText(entry.path() / "environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    if (environment.find(bus_->Address() + "\n") != std::string::npos) {
      registry = std::stoi(name);
    }
  }
  ASSERT_NE(registry, 0) << "no registry on " << bus_->Address();
  ASSERT_EQ(kill(registry, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{registry};

  server_->TypeKey(XK_Tab);  // the Exit button keeps the focus
  EXPECT_TRUE(app_->WaitForRepaint());
  server_->TypeKey(XK_Return);
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_EQ(LauncherOwnOutput(app_->Stderr()), "");
}

// ---------------------------------------------------------------------------------------------
// Orca, the real screen reader, driven from the keyboard while the launcher has the focus.

// Orca in the case's own home, without a speech server: its debug file records each utterance
// as a "SPEECH OUTPUT:" line (written line by line: atspi_client.py's `orca`), polled.
class Orca {
 public:
  Orca(const SessionBus& bus, const std::string& display, const fs::path& dir)
      : debug_(dir / "orca-debug.out") {
    const fs::path home = dir / "home";
    const fs::path config = home / ".config";
    fs::create_directories(config / "speech-dispatcher");
    // No speech server is started on Orca's behalf, and none is waited for.
    WriteText(config / "speech-dispatcher" / "speechd.conf", "DisableAutoSpawn\n");
    orca_ = std::make_unique<Daemon>(
        std::vector<std::string>{kPython, Env("ATSPI_CLIENT"), "orca", debug_.string()},
        std::vector<std::string>{"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                                 "XDG_RUNTIME_DIR=" + bus.Runtime().string(),
                                 "HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(),
                                 "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                 "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                 "PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
        dir / "orca.log");
  }

  // Waits until Orca listens to the accessibility bus.
  ::testing::AssertionResult WaitUntilStarted() const {
    if (WaitUntil([&] { return ReadText(debug_).find("ORCA: Starting registry") != npos; },
                  kClientTimeout)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Orca did not start: " << ReadText(debug_);
  }

  // Waits for an utterance that holds `text`, after the one the last wait found, and gives
  // what was said up to it.
  ::testing::AssertionResult WaitToSay(const std::string& text, std::vector<std::string>& said) {
    std::vector<std::string> all;
    const bool found = WaitUntil(
        [&] {
          all = Utterances();
          for (std::size_t i = next_; i < all.size(); ++i) {
            if (all[i].find(text) != npos) {
              said.assign(all.begin() + static_cast<std::ptrdiff_t>(next_),
                          all.begin() + static_cast<std::ptrdiff_t>(i) + 1);
              next_ = i + 1;
              return true;
            }
          }
          return false;
        },
        kSpeech);
    if (found) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "Orca did not say \"" << text << "\" after utterance " << next_ << "; it said:";
    for (const std::string& line : all) failure << "\n  " << line;
    return failure;
  }

  // Everything said so far, in order.
  std::vector<std::string> Utterances() const {
    static constexpr char kMarker[] = "SPEECH OUTPUT: '";
    std::vector<std::string> out;
    const std::string text = ReadText(debug_);
    for (const std::string& line : Split(text.substr(0, text.rfind('\n') + 1), '\n')) {
      const std::size_t at = line.find(kMarker);
      if (at == npos) continue;
      // The text, then the voice: "SPEECH OUTPUT: 'text'{...}", "'text' {...}" or "'text'[...]".
      const std::size_t start = at + sizeof kMarker - 1;
      std::size_t end = line.size();
      for (const char* const after : {"'{", "' {", "'["})
        end = std::min(end, line.find(after, start));
      if (end == npos) end = line.rfind('\'');
      out.push_back(line.substr(start, end > start ? end - start : 0));
    }
    return out;
  }

 private:
  static constexpr std::size_t npos = std::string::npos;
  static constexpr Millis kSpeech{30000};
  fs::path debug_;
  std::size_t next_ = 0;
  std::unique_ptr<Daemon> orca_;
};

class OrcaTest : public AccessibilityTest {
 protected:
  // Presses a key as the user would and waits for Orca to say `text`; prints what it said.
  ::testing::AssertionResult Say(Orca& orca, XKeySym key, const std::string& step,
                                 const std::string& text) {
    if (key != 0) server_->TypeKey(key);
    std::vector<std::string> said;
    ::testing::AssertionResult heard = orca.WaitToSay(text, said);
    std::printf("%s:\n", step.c_str());
    for (const std::string& line : said) std::printf("  SPEECH OUTPUT: '%s'\n", line.c_str());
    return heard;
  }
};

TEST_F(OrcaTest, ABlindReaderReviewsTheWindowAndOpensATileFromTheKeyboard) {
  bus_ = std::make_unique<SessionBus>(dir_);
  ASSERT_TRUE(bus_->SetEnabled(true));
  Orca orca(*bus_, server_->DisplayName(), dir_);
  ASSERT_TRUE(orca.WaitUntilStarted());
  Launch();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app_->WaitForFocus());
  const std::vector<Item> tree = ExpectedTree();
  // The window and the focused Exit button.
  EXPECT_TRUE(Say(orca, 0, "window up", std::string(Title()) + " frame"));
  ASSERT_TRUE(Say(orca, 0, "window up", ExitName() + " push button"));

  // Flat review from the keypad: enter it at the focus, go to the top, then line by line down
  // to the second tile.
  struct Step {
    const char* name;
    XKeySym key;
    std::vector<XKeySym> modifiers;
    std::string said;
  };
  const Step steps[] = {
      {"KP_Subtract (flat review)", XK_KP_Subtract, {}, "Entering flat review."},
      {"KP_Subtract (the line at the focus)", 0, {}, ExitName()},
      {"Insert+KP_Home (to the top)", XK_KP_Home, {XK_KP_Insert}, tree[2].name},
      {"KP_Page_Up (next line)", XK_KP_Page_Up, {}, tree[3].name},
      {"KP_Page_Up (next line)", XK_KP_Page_Up, {}, tree[4].name},
      {"KP_Page_Up (next line)", XK_KP_Page_Up, {}, tree[1 + kTile2].name},
  };
  for (const Step& step : steps) {
    if (step.key != 0) server_->TypeKey(step.key, step.modifiers);
    ASSERT_TRUE(Say(orca, 0, step.name, step.said));
  }

  // The review click opens the tile's document.
  server_->TypeKey(XK_KP_Divide);
  EXPECT_TRUE(Opened(Entries()[1]));

  // "Where am I" is answered (the focus), and the key does not press the Exit button.
  EXPECT_TRUE(Say(orca, XK_KP_Enter, "KP_Enter (where am I)", ExitName() + " push button"));
  EXPECT_TRUE(app_->IsRunning());
  EXPECT_TRUE(app_->WaitForRepaint());
  EXPECT_TRUE(app_->IsRunning());

  app_->Click(Centre(ExitButton()));
  EXPECT_TRUE(ExitsWithZero());
}

}  // namespace
}  // namespace e2e
