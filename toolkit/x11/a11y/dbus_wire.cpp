// D-Bus's addresses, marshalling and the accessibility status conversation, on bytes alone.
#include "toolkit/x11/a11y/dbus_wire.h"

#include <array>

namespace tk::x11::dbus {

namespace {

// sockaddr_un's sun_path holds 108 bytes: a path and its nul, or a nul and an abstract name.
constexpr std::size_t kMaxSocketPath = 107;
// Nesting of arrays, structs and variants together, as the bus itself allows.
constexpr int kMaxDepth = 64;
// An authentication line from the server is short: OK and a 32-digit GUID.
constexpr std::size_t kMaxAuthLine = 256;

constexpr std::string_view kA11yBus = "org.a11y.Bus";
constexpr std::string_view kA11yPath = "/org/a11y/bus";
constexpr std::string_view kStatus = "org.a11y.Status";
constexpr std::string_view kProperties = "org.freedesktop.DBus.Properties";
constexpr std::string_view kBus = "org.freedesktop.DBus";
constexpr std::string_view kBusPath = "/org/freedesktop/DBus";
constexpr std::string_view kIsEnabled = "IsEnabled";
constexpr std::string_view kScreenReaderEnabled = "ScreenReaderEnabled";
constexpr std::string_view kMatchRule =
    "type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path='/org/a11y/bus',arg0='org.a11y.Status'";
// The accessibility bus's service coming (or going) after the answers.
constexpr std::string_view kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',path='/org/freedesktop/DBus',arg0='org.a11y.Bus'";

enum Field : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address value with its %-escapes decoded; nothing when an escape is malformed.
std::optional<std::string> Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexDigit(value[i + 1]);
    const int low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<SocketAddress> ParseEntry(std::string_view entry) {
  constexpr std::string_view kUnix = "unix:";
  if (entry.substr(0, kUnix.size()) != kUnix) return std::nullopt;
  std::string_view rest = entry.substr(kUnix.size());
  std::optional<SocketAddress> found;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    const std::optional<std::string> value = Unescape(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    if (key == "path" || key == "abstract") {
      if (found || value->empty() || value->size() > kMaxSocketPath ||
          value->find('\0') != std::string::npos) {
        return std::nullopt;
      }
      found = SocketAddress{key == "abstract", *value};
    } else if (key == "tmpdir" || key == "dir" || key == "runtime") {
      return std::nullopt;  // for listening only
    }
    // Other keys (guid) do not change where to connect.
  }
  return found;
}

// Appends little-endian values, aligned from the start of the message.
class Writer {
 public:
  void Byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void Pad(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back('\0');
  }
  void U32(std::uint32_t value) {
    Pad(4);
    for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<std::uint8_t>(value >> shift));
  }
  void Patch(std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8, ++at) {
      out_[at] = static_cast<char>(static_cast<std::uint8_t>(value >> shift));
    }
  }
  void String(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    out_.append(text);
    out_.push_back('\0');
  }
  void Signature(std::string_view text) {
    Byte(static_cast<std::uint8_t>(text.size()));
    out_.append(text);
    out_.push_back('\0');
  }
  void StringField(Field code, char type, std::string_view text) {
    Pad(8);
    Byte(code);
    Signature(std::string_view(&type, 1));
    if (type == 'g') {
      Signature(text);
    } else {
      String(text);
    }
  }
  std::size_t Size() const { return out_.size(); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads values of a message, aligned from its start, within [position, end).
class Reader {
 public:
  Reader(std::string_view bytes, bool big_endian, std::size_t position, std::size_t end)
      : bytes_(bytes), big_endian_(big_endian), position_(position), end_(end) {}

  std::size_t Position() const { return position_; }
  bool AtEnd() const { return position_ == end_; }

  // Skips the padding to `alignment`, which must be zero bytes.
  bool Align(std::size_t alignment) {
    while (position_ % alignment != 0) {
      if (position_ >= end_ || bytes_[position_] != '\0') return false;
      ++position_;
    }
    return true;
  }
  bool Byte(std::uint8_t& value) {
    if (position_ >= end_) return false;
    value = static_cast<std::uint8_t>(bytes_[position_++]);
    return true;
  }
  bool Fixed(std::size_t size, std::uint64_t* value = nullptr) {
    if (!Align(size) || end_ - position_ < size) return false;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t at = big_endian_ ? position_ + i : position_ + size - 1 - i;
      result = result << 8 | static_cast<std::uint8_t>(bytes_[at]);
    }
    position_ += size;
    if (value != nullptr) *value = result;
    return true;
  }
  bool U32(std::uint32_t& value) {
    std::uint64_t wide = 0;
    if (!Fixed(4, &wide)) return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
  }
  bool Boolean(bool& value) {
    std::uint32_t word = 0;
    if (!U32(word) || word > 1) return false;
    value = word == 1;
    return true;
  }
  // A string or object path: a length, the bytes and a nul.
  bool String(std::string_view& value) {
    std::uint32_t length = 0;
    if (!U32(length) || length >= end_ - position_) return false;
    return Text(length, value);
  }
  bool Signature(std::string_view& value) {
    std::uint8_t length = 0;
    if (!Byte(length) || length >= end_ - position_) return false;
    return Text(length, value);
  }

  // Skips one value of the single complete type `type`.
  bool Skip(std::string_view type, int depth);

 private:
  bool Text(std::size_t length, std::string_view& value) {
    if (bytes_[position_ + length] != '\0') return false;
    value = bytes_.substr(position_, length);
    position_ += length + 1;
    return true;
  }

  std::string_view bytes_;
  bool big_endian_;
  std::size_t position_;
  std::size_t end_;
};

bool IsBasic(char c) { return std::string_view("ybnqiuxtdsogh").find(c) != std::string_view::npos; }

// The length of the complete type that starts `signature`; 0 when there is none.
std::size_t CompleteType(std::string_view signature, int depth = 0) {
  if (signature.empty() || depth > kMaxDepth) return 0;
  const char c = signature[0];
  if (IsBasic(c) || c == 'v') return 1;
  if (c == 'a') {
    if (signature.size() > 1 && signature[1] == '{') {
      // A dict entry: a basic key and one complete value.
      if (signature.size() < 4 || !IsBasic(signature[2])) return 0;
      const std::size_t value = CompleteType(signature.substr(3), depth + 1);
      if (value == 0 || 3 + value >= signature.size() || signature[3 + value] != '}') return 0;
      return 4 + value;
    }
    const std::size_t element = CompleteType(signature.substr(1), depth + 1);
    return element == 0 ? 0 : 1 + element;
  }
  if (c == '(') {
    std::size_t at = 1;
    while (at < signature.size() && signature[at] != ')') {
      const std::size_t member = CompleteType(signature.substr(at), depth + 1);
      if (member == 0) return 0;
      at += member;
    }
    if (at == 1 || at >= signature.size()) return 0;  // empty, or not closed
    return at + 1;
  }
  return 0;
}

std::size_t Alignment(char c) {
  switch (c) {
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a': return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{': return 8;
    default: return 1;
  }
}

bool Reader::Skip(std::string_view type, int depth) {
  if (depth > kMaxDepth || type.empty()) return false;
  std::string_view text;
  std::uint8_t byte = 0;
  bool flag = false;
  switch (type[0]) {
    case 'y': return Byte(byte);
    case 'b': return Boolean(flag);
    case 'n':
    case 'q': return Fixed(2);
    case 'i':
    case 'u':
    case 'h': return Fixed(4);
    case 'x':
    case 't':
    case 'd': return Fixed(8);
    case 's':
    case 'o': return String(text);
    case 'g': return Signature(text);
    case 'v': return Signature(text) && CompleteType(text) == text.size() && Skip(text, depth + 1);
    case 'a': {
      std::uint32_t length = 0;
      if (type.size() < 2) return false;
      const std::string_view element = type.substr(1);
      if (!U32(length) || !Align(Alignment(element[0])) || length > end_ - position_) return false;
      const std::size_t array_end = position_ + length;
      const std::size_t saved_end = end_;
      end_ = array_end;
      bool ok = true;
      while (ok && position_ < array_end) ok = Skip(element, depth + 1);
      end_ = saved_end;
      return ok && position_ == array_end;
    }
    case '(':
    case '{': {
      if (!Align(8)) return false;
      std::size_t at = 1;
      while (at + 1 < type.size()) {
        const std::size_t member = CompleteType(type.substr(at));
        if (member == 0 || !Skip(type.substr(at, member), depth + 1)) return false;
        at += member;
      }
      return true;
    }
    default: return false;
  }
}

Reader BodyReader(const Message& message) {
  return {message.bytes, message.big_endian, message.body_offset, message.bytes.size()};
}

}  // namespace

std::vector<SocketAddress> ParseAddresses(std::string_view list) {
  std::vector<SocketAddress> addresses;
  while (!list.empty()) {
    const std::size_t semicolon = list.find(';');
    if (auto address = ParseEntry(list.substr(0, semicolon))) addresses.push_back(*address);
    list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
  }
  return addresses;
}

std::string EncodeCall(const Call& call) {
  Writer w;
  w.Byte('l');
  w.Byte(static_cast<std::uint8_t>(MessageType::kMethodCall));
  w.Byte(call.flags);
  w.Byte(1);  // the protocol's version
  w.U32(0);   // the body's length, patched below
  w.U32(call.serial);
  w.U32(0);  // the header fields' length, patched below
  w.StringField(kPath, 'o', call.path);
  if (!call.interface.empty()) w.StringField(kInterface, 's', call.interface);
  w.StringField(kMember, 's', call.member);
  w.StringField(kDestination, 's', call.destination);
  if (!call.args.empty()) w.StringField(kSignature, 'g', std::string(call.args.size(), 's'));
  w.Patch(12, static_cast<std::uint32_t>(w.Size() - 16));
  w.Pad(8);
  const std::size_t body = w.Size();
  for (std::string_view arg : call.args) w.String(arg);
  w.Patch(4, static_cast<std::uint32_t>(w.Size() - body));
  return w.Take();
}

std::optional<std::size_t> MessageLength(std::string_view head) {
  if (head.size() < 16 || (head[0] != 'l' && head[0] != 'B') || head[3] != 1) return std::nullopt;
  Reader r(head, head[0] == 'B', 4, 16);
  std::uint32_t body = 0;
  std::uint32_t serial = 0;
  std::uint32_t fields = 0;
  if (!r.U32(body) || !r.U32(serial) || !r.U32(fields)) return std::nullopt;
  if (serial == 0 || body > kMaxMessage || fields > kMaxMessage) return std::nullopt;
  const std::size_t header = (16 + std::size_t{fields} + 7) / 8 * 8;
  const std::size_t total = header + body;
  if (total > kMaxMessage) return std::nullopt;
  return total;
}

std::optional<Message> Decode(std::string_view bytes) {
  const std::optional<std::size_t> length = MessageLength(bytes);
  if (!length || *length != bytes.size()) return std::nullopt;
  Message m;
  m.bytes = bytes;
  m.big_endian = bytes[0] == 'B';
  m.type = static_cast<std::uint8_t>(bytes[1]);
  m.flags = static_cast<std::uint8_t>(bytes[2]);
  if (m.type == 0) return std::nullopt;
  Reader head(bytes, m.big_endian, 8, 16);
  std::uint32_t fields_length = 0;
  if (!head.U32(m.serial) || !head.U32(fields_length)) return std::nullopt;
  const std::size_t fields_end = 16 + std::size_t{fields_length};
  Reader r(bytes, m.big_endian, 16, fields_end);
  while (!r.AtEnd()) {
    std::uint8_t code = 0;
    std::string_view type;
    if (!r.Align(8) || !r.Byte(code) || !r.Signature(type) || CompleteType(type) != type.size()) {
      return std::nullopt;
    }
    std::string_view* text = nullptr;
    char expected = 's';
    switch (code) {
      case kPath:
        text = &m.path;
        expected = 'o';
        break;
      case kInterface: text = &m.interface; break;
      case kMember: text = &m.member; break;
      case kErrorName: text = &m.error_name; break;
      case kDestination: text = &m.destination; break;
      case kSender: text = &m.sender; break;
      case kSignature:
        text = &m.signature;
        expected = 'g';
        break;
      case kReplySerial:
        if (type != "u" || !r.U32(m.reply_serial) || m.reply_serial == 0) return std::nullopt;
        continue;
      default:  // a field this reader does not know: skipped
        if (code == 0 || !r.Skip(type, 1)) return std::nullopt;
        continue;
    }
    if (type.size() != 1 || type[0] != expected) return std::nullopt;
    if (!(expected == 'g' ? r.Signature(*text) : r.String(*text))) return std::nullopt;
  }
  // The body starts at the next multiple of eight, after zero padding.
  Reader pad(bytes, m.big_endian, fields_end, bytes.size());
  if (!pad.Align(8)) return std::nullopt;
  m.body_offset = pad.Position();
  // The body must hold exactly the values of its signature.
  Reader body = BodyReader(m);
  for (std::size_t at = 0; at < m.signature.size();) {
    const std::size_t type = CompleteType(m.signature.substr(at));
    if (type == 0 || !body.Skip(m.signature.substr(at, type), 0)) return std::nullopt;
    at += type;
  }
  if (!body.AtEnd()) return std::nullopt;
  return m;
}

std::optional<bool> VariantBoolean(const Message& reply) {
  if (reply.type != static_cast<std::uint8_t>(MessageType::kMethodReturn) ||
      reply.signature != "v") {
    return std::nullopt;
  }
  Reader r = BodyReader(reply);
  std::string_view type;
  bool value = false;
  if (!r.Signature(type) || type != "b" || !r.Boolean(value) || !r.AtEnd()) return std::nullopt;
  return value;
}

std::optional<PropertyChange> ReadPropertyChange(const Message& signal, std::string_view interface,
                                                 const std::vector<std::string_view>& names) {
  if (signal.type != static_cast<std::uint8_t>(MessageType::kSignal) ||
      signal.interface != kProperties || signal.member != "PropertiesChanged" ||
      signal.signature != "sa{sv}as") {
    return std::nullopt;
  }
  const auto named = [&](std::string_view name) {
    for (std::string_view n : names) {
      if (n == name) return true;
    }
    return false;
  };
  Reader r = BodyReader(signal);
  std::string_view changed_interface;
  if (!r.String(changed_interface) || changed_interface != interface) return std::nullopt;
  PropertyChange change;
  // Decode has checked the body against its signature: what follows reads as it says.
  std::uint32_t length = 0;
  if (!r.U32(length) || !r.Align(8)) return std::nullopt;
  const std::size_t dict_end = r.Position() + length;
  while (r.Position() < dict_end) {
    std::string_view name;
    std::string_view type;
    if (!r.Align(8) || !r.String(name) || !r.Signature(type)) return std::nullopt;
    bool value = false;
    if (type == "b" && named(name)) {
      if (!r.Boolean(value)) return std::nullopt;
      change.became_true = change.became_true || value;
    } else if (CompleteType(type) != type.size() || !r.Skip(type, 1)) {
      return std::nullopt;
    }
  }
  if (!r.U32(length)) return std::nullopt;
  const std::size_t list_end = r.Position() + length;
  while (r.Position() < list_end) {
    std::string_view name;
    if (!r.String(name)) return std::nullopt;
    change.invalidated = change.invalidated || named(name);
  }
  return change;
}

std::optional<bool> ReadNameOwnerChange(const Message& signal, std::string_view name) {
  if (signal.type != static_cast<std::uint8_t>(MessageType::kSignal) || signal.path != kBusPath ||
      signal.interface != kBus || signal.member != "NameOwnerChanged" ||
      signal.signature != "sss") {
    return std::nullopt;
  }
  Reader r = BodyReader(signal);
  std::string_view changed;
  std::string_view old_owner;
  std::string_view new_owner;
  if (!r.String(changed) || !r.String(old_owner) || !r.String(new_owner) || !r.AtEnd() ||
      changed != name) {
    return std::nullopt;
  }
  return !new_owner.empty();
}

StatusQuery::StatusQuery(unsigned long uid) {
  // A nul byte, then EXTERNAL with the user's id as decimal digits, hex-encoded.
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string id = std::to_string(uid);
  out_.push_back('\0');
  out_ += "AUTH EXTERNAL ";
  for (const char c : id) {
    out_.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    out_.push_back(kHex[static_cast<unsigned char>(c) & 15]);
  }
  out_ += "\r\n";
}

void StatusQuery::Authenticated() {
  authenticated_ = true;
  out_ += "BEGIN\r\n";
  hello_serial_ = next_serial_++;
  out_ += EncodeCall({hello_serial_, 0, kBus, kBusPath, kBus, "Hello", {}});
  // The rule goes first, so that no change after the answers is missed.
  match_serial_ = next_serial_++;
  out_ += EncodeCall({match_serial_, 0, kBus, kBusPath, kBus, "AddMatch", {kMatchRule}});
  owner_match_serial_ = next_serial_++;
  out_ += EncodeCall({owner_match_serial_, 0, kBus, kBusPath, kBus, "AddMatch", {kOwnerRule}});
  Ask();
}

void StatusQuery::Ask() {
  // The accessibility bus is not started for this: without an owner of its name, the bus
  // answers with an error, which reads as off.
  asked_enabled_ = next_serial_++;
  out_ += EncodeCall({asked_enabled_,
                      kNoAutoStart,
                      kA11yBus,
                      kA11yPath,
                      kProperties,
                      "Get",
                      {kStatus, kIsEnabled}});
  asked_reader_ = next_serial_++;
  out_ += EncodeCall({asked_reader_,
                      kNoAutoStart,
                      kA11yBus,
                      kA11yPath,
                      kProperties,
                      "Get",
                      {kStatus, kScreenReaderEnabled}});
}

void StatusQuery::Received(std::string_view bytes) {
  if (state_ != State::kAsking && state_ != State::kWatching) return;
  if (in_.size() + bytes.size() > kMaxMessage + kMaxAuthLine) {
    state_ = State::kOff;
    return;
  }
  in_.append(bytes);
  if (!authenticated_) {
    const std::size_t end = in_.find("\r\n");
    if (end == std::string::npos) {
      if (in_.size() > kMaxAuthLine) state_ = State::kOff;
      return;
    }
    const std::string_view line = std::string_view(in_).substr(0, end);
    if (line.size() > kMaxAuthLine || line.substr(0, 3) != "OK ") {
      state_ = State::kOff;  // REJECTED, ERROR or anything else
      return;
    }
    in_.erase(0, end + 2);
    Authenticated();
  }
  std::size_t used = 0;
  while (state_ == State::kAsking || state_ == State::kWatching) {
    const std::string_view rest = std::string_view(in_).substr(used);
    if (rest.size() < 16) break;
    const std::optional<std::size_t> length = MessageLength(rest);
    if (!length) {
      state_ = State::kOff;
      break;
    }
    if (rest.size() < *length) break;
    const std::optional<Message> message = Decode(rest.substr(0, *length));
    if (!message) {
      state_ = State::kOff;
      break;
    }
    used += *length;
    Handle(*message);
  }
  in_.erase(0, used);
}

void StatusQuery::Handle(const Message& message) {
  const bool reply = message.type == static_cast<std::uint8_t>(MessageType::kMethodReturn) ||
                     message.type == static_cast<std::uint8_t>(MessageType::kError);
  if (reply && message.reply_serial != 0) {
    const std::uint32_t serial = message.reply_serial;
    if (serial == hello_serial_) {
      if (message.type != static_cast<std::uint8_t>(MessageType::kMethodReturn)) {
        state_ = State::kOff;
      }
    } else if (serial == match_serial_ || serial == owner_match_serial_) {
      matched_ = matched_ && message.type == static_cast<std::uint8_t>(MessageType::kMethodReturn);
    } else if (serial == asked_enabled_ || serial == asked_reader_) {
      if (VariantBoolean(message).value_or(false)) {
        state_ = State::kOn;
        return;
      }
      (serial == asked_enabled_ ? asked_enabled_ : asked_reader_) = 0;
    }
  } else if (message.type == static_cast<std::uint8_t>(MessageType::kSignal) &&
             message.path == kA11yPath) {
    const std::optional<PropertyChange> change =
        ReadPropertyChange(message, kStatus, {kIsEnabled, kScreenReaderEnabled});
    if (change && change->became_true) {
      state_ = State::kOn;
      return;
    }
    if (change && change->invalidated) Ask();
  } else if (ReadNameOwnerChange(message, kA11yBus).value_or(false)) {
    Ask();  // the service came after the answers: ask it
  }
  if (state_ == State::kOff) return;
  if (asked_enabled_ == 0 && asked_reader_ == 0) {
    state_ = matched_ ? State::kWatching : State::kOff;
  }
}

}  // namespace tk::x11::dbus
