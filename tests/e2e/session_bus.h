// A private session bus with the accessibility bus's launcher on it, for the tests that read
// the launcher's window as a screen reader does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/xsession.h"

namespace e2e {

// A daemon of the test's own, with its output in `log`; ended by its pid.
class Daemon {
 public:
  Daemon(std::vector<std::string> argv, const std::vector<std::string>& env,
         const std::filesystem::path& log);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A private session bus with the accessibility bus's launcher on it, in a runtime folder of its
// own. The launcher is started without a display, so that it leaves no address on the shared
// X server and every client finds the accessibility bus through the session bus.
class SessionBus {
 public:
  // `launcher` false: the accessibility bus's launcher waits for StartLauncher.
  explicit SessionBus(const std::filesystem::path& dir, bool launcher = true);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& Address() const { return address_; }
  const std::filesystem::path& Runtime() const { return runtime_; }
  pid_t BusPid() const { return bus_->Pid(); }
  pid_t LauncherPid() const { return launcher_ != nullptr ? launcher_->Pid() : -1; }

  // Starts the accessibility bus's launcher; `enabled`: with accessibility already on in the
  // desktop's settings, so that the service comes up on without announcing a change.
  void StartLauncher(bool enabled = false);

  // Switches accessibility on or off as a desktop's settings do.
  ::testing::AssertionResult SetEnabled(bool on) const;

 private:
  CommandResult Ask(const std::string& method, const std::string& arg = {}) const;
  CommandResult DBusSend(const std::vector<std::string>& args) const;

  std::filesystem::path runtime_;
  std::string address_;
  std::filesystem::path dir_;
  std::unique_ptr<Daemon> bus_;
  std::unique_ptr<Daemon> launcher_;
};

}  // namespace e2e
