// The few D-Bus messages the accessibility check exchanges with the session bus, without a
// socket: the bus's addresses, the authentication lines, method calls out, replies and signals
// in. Nothing read is trusted: a message whose lengths do not fit, whose padding is not zero or
// that is longer than kMaxMessage is refused whole, and every read stays inside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::x11::dbus {

// A stream socket's name from a bus address.
struct SocketAddress {
  bool abstract = false;  // in Linux's abstract namespace
  std::string path;
  bool operator==(const SocketAddress&) const = default;
};

// The connectable `unix:` entries of a `;`-separated address list, in order, with their %-escapes
// decoded. Entries of other transports, listening-only ones and malformed ones are left out.
std::vector<SocketAddress> ParseAddresses(std::string_view list);

// Nothing the check asks for comes near this; anything longer is refused.
constexpr std::size_t kMaxMessage = std::size_t{64} * 1024;

enum class MessageType : std::uint8_t { kMethodCall = 1, kMethodReturn, kError, kSignal };

constexpr std::uint8_t kNoAutoStart = 2;

// A method call whose arguments are all strings.
struct Call {
  std::uint32_t serial = 0;
  std::uint8_t flags = 0;
  std::string_view destination;
  std::string_view path;
  std::string_view interface;
  std::string_view member;
  std::vector<std::string_view> args;
};

// The call as a little-endian message.
std::string EncodeCall(const Call& call);

// A message as decoded: its strings and body view the bytes it was decoded from.
struct Message {
  std::uint8_t type = 0;  // MessageType, or another the receiver ignores
  std::uint8_t flags = 0;
  bool big_endian = false;
  std::uint32_t serial = 0;
  std::uint32_t reply_serial = 0;  // 0: none
  std::string_view path;
  std::string_view interface;
  std::string_view member;
  std::string_view error_name;
  std::string_view destination;
  std::string_view sender;
  std::string_view signature;
  std::size_t body_offset = 0;  // from the start of the message
  std::string_view bytes;       // the whole message
};

// The whole message's length in bytes from its first 16 (`head` holds at least as many), or
// nothing when it is not a message or longer than kMaxMessage.
std::optional<std::size_t> MessageLength(std::string_view head);

// Exactly one message; nothing when it is malformed.
std::optional<Message> Decode(std::string_view bytes);

// The value of a reply whose body is one variant holding a boolean (Properties.Get of one);
// nothing for any other reply.
std::optional<bool> VariantBoolean(const Message& reply);

// What a Properties.PropertiesChanged signal says of some boolean properties of one interface.
struct PropertyChange {
  bool became_true = false;  // one of them was changed to true
  bool invalidated = false;  // one of them changed without its value
};
// Nothing when the signal is not PropertiesChanged of `interface`, or malformed.
std::optional<PropertyChange> ReadPropertyChange(const Message& signal, std::string_view interface,
                                                 const std::vector<std::string_view>& names);

// Whether a NameOwnerChanged signal says that `name` gained an owner (true) or lost it (false);
// nothing when the signal is another, of another name, or malformed.
std::optional<bool> ReadNameOwnerChange(const Message& signal, std::string_view name);

// The conversation that asks the session bus whether accessibility is on (org.a11y.Status's
// IsEnabled or ScreenReaderEnabled on org.a11y.Bus), and then follows its changes, asking again
// when the service gains an owner. Bytes in and
// out only: the caller owns the socket and the clock.
class StatusQuery {
 public:
  enum class State {
    kAsking,    // authenticating, or waiting for the answers
    kWatching,  // the answer was off; a change to on is still heard
    kOn,        // done: accessibility is on
    kOff,       // done: off, or the bus failed or misbehaved
  };

  // `uid`: the process's user, which the EXTERNAL mechanism names.
  explicit StatusQuery(unsigned long uid);

  State Current() const { return state_; }
  // What is to be written next; the caller removes what it wrote.
  std::string& Output() { return out_; }
  const std::string& Output() const { return out_; }
  void Received(std::string_view bytes);
  // The bus hung up, or the answer took too long.
  void Closed() {
    if (state_ == State::kAsking || state_ == State::kWatching) state_ = State::kOff;
  }

 private:
  void Authenticated();
  void Ask();
  void Handle(const Message& message);

  State state_ = State::kAsking;
  bool authenticated_ = false;
  std::string in_;
  std::string out_;
  std::uint32_t next_serial_ = 1;
  std::uint32_t hello_serial_ = 0;
  std::uint32_t match_serial_ = 0;
  std::uint32_t owner_match_serial_ = 0;
  bool matched_ = true;  // false once the bus refused a match rule
  // The pending Get calls, 0 once answered.
  std::uint32_t asked_enabled_ = 0;
  std::uint32_t asked_reader_ = 0;
};

}  // namespace tk::x11::dbus
