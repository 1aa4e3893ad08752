// Whether the session's accessibility is on, asked of the session bus over its socket without
// blocking: the socket joins the event loop's wait until the answer is in (dbus_wire.h has the
// conversation), and stays there afterwards to hear a later switch-on.
#pragma once

#include <poll.h>

#include <memory>
#include <vector>

#include "toolkit/x11/a11y/dbus_wire.h"

namespace tk::x11::dbus {

class StatusCheck {
 public:
  enum class Answer { kPending, kOn, kOff };

  // Connects to the first address of `addresses` (DBUS_SESSION_BUS_ADDRESS's form) that takes
  // the connection; null when none does.
  static std::unique_ptr<StatusCheck> Start(const char* addresses);
  ~StatusCheck();
  StatusCheck(const StatusCheck&) = delete;
  StatusCheck& operator=(const StatusCheck&) = delete;

  // Appends the socket to `set` for one wait and returns the wait's timeout in milliseconds
  // (-1: none), which ends the wait when the answer is due.
  int Prepare(std::vector<pollfd>& set) const;
  // After the wait, with what it reported of the socket (0: nothing, or not waited on). Once
  // this says on or off, the check is over and the caller drops it.
  Answer Dispatch(short revents);

 private:
  explicit StatusCheck(int fd);
  bool Flush();
  bool Read();

  int fd_;
  long long deadline_ms_;
  StatusQuery query_;
};

}  // namespace tk::x11::dbus
