// The accessibility check's socket: connected without blocking, written and read only when the
// loop's poll says it can be, dropped quietly on any fault or when the answer is late.
#include "toolkit/x11/a11y/dbus_status.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace tk::x11::dbus {

namespace {

// How long the bus has to answer; a bus that takes longer counts as off.
constexpr long long kAnswerMs = 3000;
// Read at most this much in one dispatch, so that a talkative bus cannot hold the loop.
constexpr int kReadsPerDispatch = 16;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A connected non-blocking socket, or -1.
int Connect(const SocketAddress& address) {
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  const std::size_t offset = address.abstract ? 1 : 0;  // an abstract name follows a nul
  if (offset + address.path.size() >= sizeof name.sun_path) return -1;
  std::memcpy(name.sun_path + offset, address.path.data(), address.path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             address.path.size() + (address.abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A local stream socket connects at once or not at all (a full backlog gives EAGAIN): the
  // next address is tried then.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&name), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<StatusCheck> StatusCheck::Start(const char* addresses) {
  if (addresses == nullptr) return nullptr;
  for (const SocketAddress& address : ParseAddresses(addresses)) {
    const int fd = Connect(address);
    if (fd < 0) continue;
    std::unique_ptr<StatusCheck> check(new StatusCheck(fd));
    if (check->Flush()) return check;
  }
  return nullptr;
}

StatusCheck::StatusCheck(int fd)
    : fd_(fd), deadline_ms_(NowMs() + kAnswerMs), query_(static_cast<unsigned long>(geteuid())) {}

StatusCheck::~StatusCheck() { close(fd_); }

int StatusCheck::Prepare(std::vector<pollfd>& set) const {
  set.push_back({fd_, static_cast<short>(query_.Output().empty() ? POLLIN : POLLIN | POLLOUT), 0});
  if (query_.Current() != StatusQuery::State::kAsking) return -1;
  const long long left = deadline_ms_ - NowMs();
  return left <= 0 ? 0 : static_cast<int>(left);
}

StatusCheck::Answer StatusCheck::Dispatch(short revents) {
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Read()) query_.Closed();
  if (!Flush()) query_.Closed();
  if (query_.Current() == StatusQuery::State::kAsking && NowMs() >= deadline_ms_) {
    query_.Closed();
  }
  switch (query_.Current()) {
    case StatusQuery::State::kOn: return Answer::kOn;
    case StatusQuery::State::kOff: return Answer::kOff;
    default: return Answer::kPending;
  }
}

// Writes what the conversation has to say, as far as the socket takes it; false on a fault.
bool StatusCheck::Flush() {
  std::string& out = query_.Output();
  while (!out.empty()) {
    const ssize_t sent = send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    out.erase(0, static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads what has arrived; false once the bus has hung up or the socket failed.
bool StatusCheck::Read() {
  char buffer[4096];
  for (int i = 0; i < kReadsPerDispatch; ++i) {
    const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    query_.Received(std::string_view(buffer, static_cast<std::size_t>(got)));
    const StatusQuery::State state = query_.Current();
    if (state == StatusQuery::State::kOn || state == StatusQuery::State::kOff) return true;
  }
  return true;
}

}  // namespace tk::x11::dbus
