/*
 * Runs the bus daemon and the accessibility launcher as child processes and talks to them through
 * dbus-send. Forking tells nothing about readiness, so each start is followed by polling until the
 * bus answers or the launcher owns its name, and a timeout throws. The bus must come first, since
 * the launcher and every query reach it through the address built in the constructor.
 */
#include "tests/e2e/session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {
constexpr Millis kPrompt(15000);
}  // namespace

// The strings and pointer arrays are built before the fork, so the child needs no allocation
// before execve. A program that cannot be executed shows only as the child's exit status 127, not
// as an error here.
Daemon::Daemon(std::vector<std::string> argv, const std::vector<std::string>& env,
               const fs::path& log) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> vars = env;
  std::vector<char*> envp;
  envp.reserve(vars.size() + 1);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string log_name = log.string();
  pid_ = fork();
  if (pid_ == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(log_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || out_fd < 0) _exit(126);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(out_fd, STDERR_FILENO);
    // Keeps the daemon from holding inherited descriptors, such as pipes whose reader would
    // otherwise never see end of file.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

Daemon::~Daemon() {
  // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // The successful waitpid also reaps the child; after five seconds SIGKILL and a blocking wait
  // take over, so no zombie stays.
  const bool ended =
      WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, Millis(5000));
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

SessionBus::SessionBus(const fs::path& dir, bool launcher) : runtime_(dir / "runtime"), dir_(dir) {
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  address_ = "unix:path=" + (runtime_ / "bus").string();
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.string(),
                                        "PATH=/usr/bin:/bin", "HOME=" + runtime_.string()};
  bus_ = std::make_unique<Daemon>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                                           "--nofork", "--address=" + address_},
                                  env, dir / "dbus.log");
  // Until the socket exists dbus-send exits non-zero, so the call is repeated.
  if (!WaitUntil([&] { return Ask("GetId").status == std::optional<int>(0); }, kPrompt)) {
    throw std::runtime_error("the session bus did not answer");
  }
  if (launcher) StartLauncher();
}

void SessionBus::StartLauncher(bool enabled) {
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.string(), "PATH=/usr/bin:/bin",
                                  "HOME=" + runtime_.string(),
                                  "DBUS_SESSION_BUS_ADDRESS=" + address_};
  if (enabled) {
    // The desktop's settings as a key file of the case's own.
    const fs::path config = runtime_ / "config";
    fs::create_directories(config / "glib-2.0" / "settings");
    // The temporary stream closes at the end of this statement, so the key file is complete before
    // the launcher starts.
    std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
        << "[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n";
    env.push_back("GSETTINGS_BACKEND=keyfile");
    env.push_back("XDG_CONFIG_HOME=" + config.string());
  }
  launcher_ = std::make_unique<Daemon>(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher"},
                                       env, dir_ / "a11y.log");
  if (!WaitUntil(
          [&] {
            // The call succeeds whether or not the name is owned, so the reply's text decides, not
            // the exit status.
            return Ask("NameHasOwner", "string:org.a11y.Bus").output.find("boolean true") !=
                   std::string::npos;
          },
          kPrompt)) {
    throw std::runtime_error("the accessibility bus's launcher did not take its name");
  }
}

SessionBus::~SessionBus() {
  // The launcher is a client of the bus, so it ends first.
  launcher_.reset();
  bus_.reset();
}

::testing::AssertionResult SessionBus::SetEnabled(bool on) const {
  const CommandResult set =
      DBusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                "string:org.a11y.Status", "string:IsEnabled",
                std::string("variant:boolean:") + (on ? "true" : "false")});
  if (set.status == std::optional<int>(0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "IsEnabled not set: " << set.output;
}

// `arg` carries dbus-send's type prefix, as in "string:org.a11y.Bus"; when empty, the method is
// called without arguments.
CommandResult SessionBus::Ask(const std::string& method, const std::string& arg) const {
  std::vector<std::string> args = {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus." + method};
  if (!arg.empty()) args.push_back(arg);
  return DBusSend(args);
}

CommandResult SessionBus::DBusSend(const std::vector<std::string>& args) const {
  // Going through env sets the address for this command alone and leaves the test's own
  // environment unchanged.
  std::vector<std::string> argv = {"env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "dbus-send",
                                   "--session", "--print-reply"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, kPrompt);
}

}  // namespace e2e
