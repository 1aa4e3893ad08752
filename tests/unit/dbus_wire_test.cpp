// The accessibility check's D-Bus client on bytes alone: bus addresses, the calls it writes, and
// what it makes of the bus's replies, good and hostile. Messages are decoded from buffers of
// exactly their size, so that AddressSanitizer catches any read past them.
#include "toolkit/x11/a11y/dbus_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk::x11::dbus {
namespace {

using namespace std::string_view_literals;

// ---- Addresses

struct AddressRow {
  // Becomes the suffix of the generated test name through the lambda at the end of the
  // instantiation, so it has to be unique among the rows and made of letters, digits or
  // underscores.
  const char* name;
  std::string list;
  // Empty means that nothing in the list can be connected to. The parser reports a bad entry by
  // leaving it out, so a malformed address and an unsupported transport look the same here.
  std::vector<SocketAddress> want;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as a dump of the struct's bytes.
void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }

class AddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AddressTest, GivesTheConnectableSocketsInOrder) {
  const std::vector<SocketAddress> got = ParseAddresses(GetParam().list);
  // This has to be an ASSERT: the loop runs to got.size() and indexes the expected vector with the
  // same i, so a longer result would read past its end.
  ASSERT_EQ(got.size(), GetParam().want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].abstract, GetParam().want[i].abstract) << i;
    EXPECT_EQ(got[i].path, GetParam().want[i].path) << i;
  }
}

// A Unix socket address on Linux has 108 bytes for the path, one of which goes to the terminating
// NUL. The row TooLongPath adds one character to this to cross the limit.
const std::string kLongPath = "/" + std::string(106, 'p');  // 107 bytes: the most that fits

// The rows fix three rules. A usable entry survives beside unusable ones: in SeveralInOrder the
// tcp entry drops out and one, then /two remain. An entry must name exactly one socket, so two
// paths, or a path and an abstract name, give nothing. Escapes take hex digits of either case: %2c
// gives a comma and %3B a semicolon, neither of which then splits the list, while a cut, non-hex
// or NUL escape spoils the entry.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddressTest,
    ::testing::Values(
        AddressRow{"Path", "unix:path=/run/user/1000/bus", {{false, "/run/user/1000/bus"}}},
        AddressRow{"AbstractWithGuid",
                   "unix:abstract=/tmp/dbus-Xy12,guid=0123456789abcdef0123456789abcdef",
                   {{true, "/tmp/dbus-Xy12"}}},
        AddressRow{"GuidFirst", "unix:guid=00ff,path=/x", {{false, "/x"}}},
        AddressRow{"Escapes", "unix:path=/tmp/a%20b%2cc%3Bd%25", {{false, "/tmp/a b,c;d%"}}},
        AddressRow{"SeveralInOrder",
                   "unix:abstract=one;tcp:host=localhost,port=4000;unix:path=/two",
                   {{true, "one"}, {false, "/two"}}},
        AddressRow{"EmptyEntriesSkipped", ";;unix:path=/x;", {{false, "/x"}}},
        AddressRow{"LongestPath", "unix:path=" + kLongPath, {{false, kLongPath}}},
        AddressRow{"TooLongPath", "unix:path=" + kLongPath + "q", {}},
        AddressRow{"OtherTransports",
                   "tcp:host=127.0.0.1,port=1;launchd:env=X;unixexec:path=/bin/true;"
                   "nonce-tcp:host=h;autolaunch:",
                   {}},
        AddressRow{"ListenOnly", "unix:tmpdir=/tmp;unix:dir=/tmp;unix:runtime=yes", {}},
        AddressRow{"PathAndAbstract", "unix:path=/a,abstract=b", {}},
        AddressRow{"TwoPaths", "unix:path=/a,path=/b", {}},
        AddressRow{"NoSocket", "unix:guid=00ff", {}}, AddressRow{"EmptyPath", "unix:path=", {}},
        AddressRow{"KeyWithoutValue", "unix:path", {}}, AddressRow{"EmptyKey", "unix:=/x", {}},
        AddressRow{"TruncatedEscape", "unix:path=/x%2", {}},
        AddressRow{"BadEscape", "unix:path=/x%zz", {}},
        AddressRow{"NulInPath", "unix:path=/x%00y", {}},
        AddressRow{"TransportIsCaseSensitive", "UNIX:path=/x", {}}, AddressRow{"Empty", "", {}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Messages as a bus writes them, either byte order, well formed or not

class Out {
 public:
  explicit Out(bool big) : big_(big) {}
  // Alignment counts from the start of the buffer, which is right because one Out holds one
  // message and D-Bus aligns values relative to the message start. The fill must be zero bytes,
  // since the decoder is expected to refuse others. An alignment of zero would divide by zero.
  void Pad(std::size_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_.push_back('\0');
  }
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Aligns itself first, so a caller that needs the position of the value has to take it
  // afterwards, as size minus 4, and not before the call.
  void U32(std::uint32_t value) {
    Pad(4);
    for (int i = 0; i < 4; ++i) {
      // Picks the byte to write at step i. For 0x01020304 big-endian shifts by 24, 16, 8, 0 and
      // writes 01 02 03 04; little-endian shifts by 0, 8, 16, 24 and writes 04 03 02 01.
      const int shift = big_ ? 24 - 8 * i : 8 * i;
      Byte(static_cast<std::uint8_t>(value >> shift));
    }
  }
  // Overwrites four bytes already written, in the message's byte order, and neither pads nor grows
  // the buffer. It fills in lengths that are known only after what they measure has been written.
  // The index is unchecked, so at + 4 must not exceed the current size.
  void Patch(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_ ? 24 - 8 * i : 8 * i;
      bytes_[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> shift);
    }
  }
  // The length word leaves out the terminating NUL, which is written all the same: "abc" takes 4 +
  // 3 + 1 bytes after any padding.
  void Str(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
    bytes_.push_back('\0');
  }
  // A signature differs from a string in having a one-byte length and therefore no alignment. Text
  // over 255 bytes would have its length cut to the low byte.
  void Sig(std::string_view text) {
    Byte(static_cast<std::uint8_t>(text.size()));
    bytes_.append(text);
    bytes_.push_back('\0');
  }
  // A header field is a struct of a code and a variant, so it begins on an eight-byte boundary and
  // carries its value's type as a one-letter signature. Type g needs the one-byte length form; the
  // types o and s share the string form.
  void StrField(std::uint8_t code, char type, std::string_view text) {
    Pad(8);
    Byte(code);
    Sig(std::string_view(&type, 1));
    if (type == 'g') {
      Sig(text);
    } else {
      Str(text);
    }
  }
  // Mutable so that tests can append raw bytes that the typed writers would never produce, such as
  // a string shorter than its declared length. It also gives the current offset through size().
  std::string& Bytes() { return bytes_; }

 private:
  bool big_;
  std::string bytes_;
};

// Describes one message for Build. The defaults make a little-endian method return; type 3 is an
// error and 4 a signal. An empty string or a zero reply_serial leaves that header field out
// altogether, except for sender, which is written in each message.
struct Spec {
  bool big = false;
  std::uint8_t type = 2;
  std::uint32_t serial = 1000;
  std::uint32_t reply_serial = 0;
  std::string path, interface, member, error_name;
  std::string sender = ":1.0";
  std::string signature;
  // Runs after the standard fields and before their length is patched, so what it writes is
  // counted. It must start each field on an eight-byte boundary itself, which StrField does and a
  // hand-written field does with Pad(8).
  std::function<void(Out&)> fields;  // more header fields
  std::function<void(Out&)> body;
};

// Writes the message front to back with zeros for the two lengths, then patches them: the body
// length at offset 4 and the length of the header fields at offset 12. The field codes and types
// are written in the order of the calls below, which is also what fixes the byte offsets that the
// mangled replies rely on.
std::string Build(const Spec& spec) {
  Out o(spec.big);
  o.Byte(spec.big ? 'B' : 'l');
  o.Byte(spec.type);
  o.Byte(0);
  o.Byte(1);
  o.U32(0);
  o.U32(spec.serial);
  o.U32(0);
  if (!spec.path.empty()) o.StrField(1, 'o', spec.path);
  if (!spec.interface.empty()) o.StrField(2, 's', spec.interface);
  if (!spec.member.empty()) o.StrField(3, 's', spec.member);
  if (!spec.error_name.empty()) o.StrField(4, 's', spec.error_name);
  if (spec.reply_serial != 0) {
    // The reply serial is a number, so StrField cannot write it. The field takes eight bytes:
    // code, three bytes of signature, then the value, which is already aligned.
    o.Pad(8);
    o.Byte(5);
    o.Sig("u");
    o.U32(spec.reply_serial);
  }
  o.StrField(7, 's', spec.sender);
  if (!spec.signature.empty()) o.StrField(8, 'g', spec.signature);
  if (spec.fields) spec.fields(o);
  // Has to come before the padding below, because the declared length ends with the last field.
  // The 16 bytes taken off are the fixed part including this length word itself; the first field
  // starts right there, since 16 is a multiple of eight.
  o.Patch(12, static_cast<std::uint32_t>(o.Bytes().size() - 16));
  // The body starts on an eight-byte boundary, and the padding belongs to the header even when no
  // body follows. A message without a body therefore still ends on a multiple of eight.
  o.Pad(8);
  const std::size_t body = o.Bytes().size();
  if (spec.body) spec.body(o);
  o.Patch(4, static_cast<std::uint32_t>(o.Bytes().size() - body));
  return o.Bytes();
}

// A reply to `serial` with the given body.
std::string Reply(std::uint32_t serial, std::string signature, std::function<void(Out&)> body) {
  Spec r;
  r.reply_serial = serial;
  r.signature = std::move(signature);
  r.body = std::move(body);
  return Build(r);
}

// A Properties.Get reply holding a boolean.
std::string BooleanReply(std::uint32_t serial, std::uint32_t value, bool big = false) {
  Spec s;
  s.big = big;
  s.reply_serial = serial;
  s.signature = "v";
  s.body = [value](Out& o) {
    // A variant carries its own signature ahead of its value. The value is a full 32-bit word
    // rather than a bool so that a row can send 2, which is no valid boolean.
    o.Sig("b");
    o.U32(value);
  };
  return Build(s);
}

// The error's name travels in the header; the string in the body is text for people. The sender
// stays the default, even where the real bus would answer.
std::string ErrorReply(std::uint32_t serial, const char* name) {
  Spec s;
  s.type = 3;
  s.reply_serial = serial;
  s.error_name = name;
  s.signature = "s";
  s.body = [](Out& o) { o.Str("no such name"); };
  return Build(s);
}

// No signature and no body, which is how a call with no return value, such as AddMatch, is
// answered.
std::string PlainReply(std::uint32_t serial) {
  Spec s;
  s.reply_serial = serial;
  return Build(s);
}

// A signal's header fields.
Spec SignalSpec(const char* path, const char* interface, const char* member,
                const char* signature) {
  // Leaves body unset. The caller must write one that fits the signature, because Build does not
  // compare the two.
  Spec s;
  s.type = 4;
  s.path = path;
  s.interface = interface;
  s.member = member;
  s.signature = signature;
  return s;
}

// PropertiesChanged of `interface` on the accessibility bus's path.
std::string Changed(const char* interface, const std::function<void(Out&)>& changed,
                    const std::vector<std::string>& invalidated = {}) {
  Spec s = SignalSpec("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
                      "sa{sv}as");
  // The body is a string, an array of dictionary entries and an array of strings. Both arrays
  // start with a zero length that is patched once the contents are written. Capturing by copy
  // costs little and the function runs inside Build below, so the pointer to the interface name is
  // still good.
  s.body = [=](Out& o) {
    o.Str(interface);
    o.U32(0);
    // Taken after U32 because U32 may have padded first; the word it wrote is the last four bytes.
    const std::size_t length_at = o.Bytes().size() - 4;
    // Dictionary entries are aligned to eight, and that padding is written even for an empty array
    // and is not counted in its length. Measuring from before this line would make the length up
    // to four bytes too long.
    o.Pad(8);
    const std::size_t start = o.Bytes().size();
    changed(o);
    o.Patch(length_at, static_cast<std::uint32_t>(o.Bytes().size() - start));
    o.U32(0);
    // Strings align to four, which the position right after the length word already satisfies, so
    // the list starts here and its length sits at list - 4. Padding between two names does count:
    // two nine-letter names take 14 + 2 + 14 = 30 bytes.
    const std::size_t list = o.Bytes().size();
    for (const std::string& name : invalidated) o.Str(name);
    o.Patch(list - 4, static_cast<std::uint32_t>(o.Bytes().size() - list));
  };
  return Build(s);
}

// One entry of an a{sv} array: the key, then the value as a variant. The type and what the value
// function writes are not checked against each other, so a row can keep the property's name and
// change its type.
void Entry(Out& o, const char* name, const char* type, const std::function<void(Out&)>& value) {
  o.Pad(8);
  o.Str(name);
  o.Sig(type);
  value(o);
}

// The returned function outlives this call and keeps the name as a bare pointer, so pass a string
// literal or something that lives as long.
std::function<void(Out&)> BooleanEntry(const char* name, std::uint32_t value) {
  return [=](Out& o) { Entry(o, name, "b", [value](Out& v) { v.U32(value); }); };
}

// A copy of `bytes` in a heap block of exactly its size.
class Exact {
 public:
  // A vector instead of a std::string, because a string keeps a NUL after its text and may hold
  // short text inside the object; a read one byte too far would then go unnoticed.
  explicit Exact(std::string_view bytes) : storage_(bytes.begin(), bytes.end()) {}
  // The view points into this object and must not outlive it. Using a temporary is fine within a
  // single expression, as in Decode(Exact(whole).View()).
  std::string_view View() const { return {storage_.data(), storage_.size()}; }

 private:
  std::vector<char> storage_;
};

// The string arguments of a call this client wrote (little-endian, strings only).
std::vector<std::string> StringArgs(const Message& m) {
  std::vector<std::string> args;
  std::size_t at = m.body_offset;
  // One pass for each letter of the signature, which is right only when each letter is an s.
  // Offsets count from the message start, and as the body begins on a multiple of eight the
  // alignment comes out the same.
  for (std::size_t i = 0; i < m.signature.size(); ++i) {
    while (at % 4 != 0) ++at;
    // The cast to an unsigned byte prevents sign extension: where char is signed, 0x80 would
    // otherwise become 0xFFFFFF80 and spoil the combined length. The at() call throws on an offset
    // past the message instead of reading there.
    const auto byte = [&](std::size_t k) {
      return std::uint32_t{static_cast<std::uint8_t>(m.bytes.at(at + k))};
    };
    const std::uint32_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    args.emplace_back(m.bytes.substr(at + 4, length));
    // Steps over the length word, the text and its NUL. For org.a11y.Status that is 4 + 15 + 1 =
    // 20 bytes, so the next length follows with no padding.
    at += 4 + length + 1;
  }
  return args;
}

// The messages of a stream this client wrote.
std::vector<std::string> SplitMessages(std::string_view stream) {
  std::vector<std::string> messages;
  // Sixteen bytes hold both lengths that make up a message's size, so less than that cannot be
  // measured.
  while (stream.size() >= 16) {
    const std::optional<std::size_t> length = MessageLength(stream);
    // A message that cannot be measured or is incomplete ends the loop with its bytes still in the
    // stream, and the check below then fails the test. The messages before it are still returned.
    if (!length || *length > stream.size()) break;
    messages.emplace_back(stream.substr(0, *length));
    stream.remove_prefix(*length);
  }
  EXPECT_TRUE(stream.empty()) << "bytes left over: " << stream.size();
  return messages;
}

// ---- The calls

TEST(EncodeCallTest, HelloIsTheBytesTheBusExpects) {
  // The 109 is 32 + 32 + 16 + 29: path, interface and member with the padding after each, then the
  // destination, whose three bytes of padding fall outside the declared length. No signature field
  // appears because the call has no arguments. The sv suffix on the expected text is needed to
  // keep its NUL bytes, where a plain literal would end at the first.
  const std::string hello = EncodeCall(
      {1, 0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}});
  // Fixed part: little-endian, method call, no flags, version 1, no body, serial 1, 109 bytes of
  // fields; each field a (code, variant) struct on an eight-byte boundary.
  const std::string_view want =
      "l\x01\x00\x01"
      "\x00\x00\x00\x00"
      "\x01\x00\x00\x00"
      "\x6d\x00\x00\x00"
      "\x01\x01o\x00"
      "\x15\x00\x00\x00"
      "/org/freedesktop/DBus\x00"
      "\x00\x00"
      "\x02\x01s\x00"
      "\x14\x00\x00\x00"
      "org.freedesktop.DBus\x00"
      "\x00\x00\x00"
      "\x03\x01s\x00"
      "\x05\x00\x00\x00"
      "Hello\x00"
      "\x00\x00"
      "\x06\x01s\x00"
      "\x14\x00\x00\x00"
      "org.freedesktop.DBus\x00"
      "\x00\x00\x00"sv;
  EXPECT_EQ(hello, want);
}

TEST(EncodeCallTest, TheConversationAuthenticatesThenAsksWithoutStartingTheService) {
  StatusQuery query(1000);
  // The user id is sent as the hex codes of its decimal digits: 1000 is the characters 31 30 30
  // 30. The NUL in front is the byte that must open a D-Bus connection.
  EXPECT_EQ(query.Output(), "\0AUTH EXTERNAL 31303030\r\n"sv);
  // Output gathers what is to be sent until the owner clears it. Clearing here stands for having
  // sent the line, so that BEGIN comes first in what follows.
  query.Output().clear();
  query.Received("OK 0123456789abcdef0123456789abcdef\r\n");
  EXPECT_EQ(query.Current(), StatusQuery::State::kAsking);
  const std::string& out = query.Output();
  ASSERT_EQ(out.substr(0, 7), "BEGIN\r\n");
  // Drops the seven bytes of BEGIN and its line end. After them the stream is binary, and all five
  // calls are already there, before any reply to Hello has come.
  const std::vector<std::string> messages = SplitMessages(std::string_view(out).substr(7));
  ASSERT_EQ(messages.size(), 5U);

  struct Want {
    std::uint8_t flags;
    std::string_view destination, path, interface, member, signature;
    std::vector<std::string> args;
  };
  // The order is part of the test. Hello has to be the first call on a bus connection, and the two
  // match rules precede the questions, so a change made after an answer is still announced. Only
  // the calls to the accessibility service carry the no-auto-start flag; the bus itself is always
  // running.
  const Want wants[] = {
      {0, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", "", {}},
      {0,
       "org.freedesktop.DBus",
       "/org/freedesktop/DBus",
       "org.freedesktop.DBus",
       "AddMatch",
       "s",
       {"type='signal',sender='org.a11y.Bus',interface='org.freedesktop.DBus.Properties',"
        "member='PropertiesChanged',path='/org/a11y/bus',arg0='org.a11y.Status'"}},
      {0,
       "org.freedesktop.DBus",
       "/org/freedesktop/DBus",
       "org.freedesktop.DBus",
       "AddMatch",
       "s",
       {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',path='/org/freedesktop/DBus',arg0='org.a11y.Bus'"}},
      {kNoAutoStart,
       "org.a11y.Bus",
       "/org/a11y/bus",
       "org.freedesktop.DBus.Properties",
       "Get",
       "ss",
       {"org.a11y.Status", "IsEnabled"}},
      {kNoAutoStart,
       "org.a11y.Bus",
       "/org/a11y/bus",
       "org.freedesktop.DBus.Properties",
       "Get",
       "ss",
       {"org.a11y.Status", "ScreenReaderEnabled"}},
  };
  std::vector<std::uint32_t> serials;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    const Exact bytes(messages[i]);
    const std::optional<Message> m = Decode(bytes.View());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, static_cast<std::uint8_t>(MessageType::kMethodCall));
    EXPECT_FALSE(m->big_endian);
    EXPECT_EQ(m->flags, wants[i].flags);
    EXPECT_EQ(m->destination, wants[i].destination);
    EXPECT_EQ(m->path, wants[i].path);
    EXPECT_EQ(m->interface, wants[i].interface);
    EXPECT_EQ(m->member, wants[i].member);
    EXPECT_EQ(m->signature, wants[i].signature);
    EXPECT_EQ(m->reply_serial, 0U);
    EXPECT_EQ(StringArgs(*m), wants[i].args);
    serials.push_back(m->serial);
  }
  // Replies are told apart by the serial they quote, so two calls sharing one would make an answer
  // ambiguous. Zero is no valid serial in D-Bus.
  for (std::size_t i = 0; i < serials.size(); ++i) {
    EXPECT_NE(serials[i], 0U);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(serials[i], serials[j]);
  }
}

// ---- Authentication

struct AuthRow {
  const char* name;
  // Each element is one call of Received, not necessarily one line: OkInPieces splits the line
  // even between its carriage return and line feed.
  std::vector<std::string> lines;  // fed in turn
  StatusQuery::State want;
  // Kept apart from the state because kAsking already holds before authentication is done. In
  // NoLineEndYet the state is kAsking and yet nothing has been written.
  bool asks;  // BEGIN and the calls were written
};

void PrintTo(const AuthRow& row, std::ostream* out) { *out << row.name; }

class AuthTest : public ::testing::TestWithParam<AuthRow> {};

TEST_P(AuthTest, OnlyOkLeadsOn) {
  StatusQuery query(0);
  EXPECT_EQ(query.Output(), "\0AUTH EXTERNAL 30\r\n"sv);
  query.Output().clear();
  for (const std::string& line : GetParam().lines) query.Received(line);
  EXPECT_EQ(query.Current(), GetParam().want);
  // Both sides are booleans, so a row with asks false also proves that BEGIN was not sent. Taking
  // substr from 0 is valid for an output shorter than seven bytes, or empty.
  EXPECT_EQ(query.Output().substr(0, 7) == "BEGIN\r\n", GetParam().asks);
}

const std::string kGuid = "0123456789abcdef0123456789abcdef";

// Anything but a complete OK line with its id ends in kOff. EndlessLine shows that 300 bytes with
// no line end are given up on rather than buffered for ever, and LongOkLine that a proper ending
// does not rescue a line of that size.
INSTANTIATE_TEST_SUITE_P(
    Rows, AuthTest,
    ::testing::Values(
        AuthRow{"Ok", {"OK " + kGuid + "\r\n"}, StatusQuery::State::kAsking, true},
        AuthRow{"OkInPieces", {"O", "K " + kGuid, "\r", "\n"}, StatusQuery::State::kAsking, true},
        AuthRow{"NoLineEndYet", {"OK " + kGuid}, StatusQuery::State::kAsking, false},
        AuthRow{"Rejected", {"REJECTED EXTERNAL\r\n"}, StatusQuery::State::kOff, false},
        AuthRow{"Error", {"ERROR\r\n"}, StatusQuery::State::kOff, false},
        AuthRow{"Data", {"DATA\r\n"}, StatusQuery::State::kOff, false},
        AuthRow{"OkWithoutGuid", {"OK\r\n"}, StatusQuery::State::kOff, false},
        AuthRow{"EndlessLine", {std::string(300, 'O')}, StatusQuery::State::kOff, false},
        AuthRow{"LongOkLine",
                {"OK " + std::string(300, 'a') + "\r\n"},
                StatusQuery::State::kOff,
                false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Replies

// The serials of the conversation's calls, as it wrote them.
struct Serials {
  // Zero means that no such call was found, which cannot be confused with a real serial. Tests
  // that expect a repeated question check for it.
  std::uint32_t hello = 0, match = 0, owner_match = 0, enabled = 0, reader = 0;
};

// Expects whole messages from the first byte, so the caller cuts off BEGIN where it is present. If
// a call occurs twice in the stream, the later serial wins.
Serials ReadSerials(std::string_view stream) {
  Serials s;
  for (const std::string& bytes : SplitMessages(stream)) {
    const std::optional<Message> m = Decode(bytes);
    if (!m) continue;
    if (m->member == "Hello") s.hello = m->serial;
    if (m->member == "AddMatch") {
      // Both match rules are AddMatch calls and differ only in their text, so the signal named in
      // the rule decides which serial this is.
      const bool owner = StringArgs(*m).at(0).find("NameOwnerChanged") != std::string::npos;
      (owner ? s.owner_match : s.match) = m->serial;
    }
    if (m->member == "Get") {
      (StringArgs(*m).at(1) == "IsEnabled" ? s.enabled : s.reader) = m->serial;
    }
  }
  return s;
}

// A conversation past authentication, and the serials it used.
struct Authenticated {
  StatusQuery query{1000};
  Serials serials;
  Authenticated() {
    // Removes the AUTH line, so that the output after OK starts with BEGIN and cutting seven bytes
    // below lands on the first message.
    query.Output().clear();
    query.Received("OK " + kGuid + "\r\n");
    serials = ReadSerials(std::string_view(query.Output()).substr(7));
    // Leaves the output empty, so whatever a test finds there later was written in answer to what
    // the test fed in.
    query.Output().clear();
  }
};

// The bus's usual start: Hello's reply, the unique name's signal, the match rule's reply.
std::string Welcome(const Serials& s) {
  // The signal and Hello's reply carry the same unique name. The signal answers no call, so it
  // also checks that an unrelated message among the replies is passed over. All four messages are
  // joined into one stream, which the client has to split itself.
  Spec acquired = SignalSpec("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired", "s");
  acquired.body = [](Out& o) { o.Str(":1.42"); };
  Spec hello;
  hello.reply_serial = s.hello;
  hello.signature = "s";
  hello.body = [](Out& o) { o.Str(":1.42"); };
  return Build(hello) + Build(acquired) + PlainReply(s.match) + PlainReply(s.owner_match);
}

// A reply as the bus writes it, then changed by `mangle`.
std::string Mangled(std::string bytes, const std::function<void(std::string&)>& mangle) {
  mangle(bytes);
  return bytes;
}

// Little-endian whatever the message says, so it suits only replies built with big left false.
// Offsets of use are 4 for the body length, 8 for the serial and 12 for the length of the fields.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Offsets in BooleanReply's bytes (little-endian, sender ":1.0"): fields end at 46, body at 48.
constexpr std::size_t kBodyAt = 48;

struct ReplyRow {
  const char* name;
  // A function and not a fixed string, because a reply must quote serials that are known only once
  // a conversation has written its calls.
  std::function<std::string(const Serials&)> stream;
  StatusQuery::State want;
};

void PrintTo(const ReplyRow& row, std::ostream* out) { *out << row.name; }

class ReplyTest : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(ReplyTest, GivesTheAnswerOrOff) {
  Authenticated a;
  // Built from the serials of the first conversation and fed to the second as well. That works as
  // long as two fresh queries number their calls alike; if serials ever became random, the second
  // half would need a stream of its own.
  const std::string stream = GetParam().stream(a.serials);
  a.query.Received(stream);
  EXPECT_EQ(a.query.Current(), GetParam().want);
  // The same bytes in pieces of one byte give the same answer.
  Authenticated b;
  // Puts a break at each possible place, inside lengths, padding and text, so an answer that
  // depends on how the socket delivers its data shows up.
  for (const char c : stream) b.query.Received(std::string_view(&c, 1));
  EXPECT_EQ(b.query.Current(), GetParam().want);
}

using State = StatusQuery::State;

// The reply's signature is the outermost variant, and each turn of the loop nests another, so the
// boolean lies within depth + 1 of them. With depth 0 this is an ordinary true answer. The row
// uses 100, well beyond the 64 levels D-Bus permits.
std::string DeepVariant(std::uint32_t serial, int depth) {
  Spec s;
  s.reply_serial = serial;
  s.signature = "v";
  s.body = [depth](Out& o) {
    for (int i = 0; i < depth; ++i) o.Sig("v");
    o.Sig("b");
    o.U32(1);
  };
  return Build(s);
}

// Four outcomes recur. One true answer gives kOn at once; two answers that are not true give
// kWatching; an incomplete message leaves kAsking, since the rest may still come; a malformed one
// gives kOff. A well-formed reply of an unexpected type is no malformed message and merely counts
// as not true.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyTest,
    ::testing::Values(
        ReplyRow{"EnabledTrue",
                 [](const Serials& s) { return Welcome(s) + BooleanReply(s.enabled, 1); },
                 State::kOn},
        ReplyRow{"ScreenReaderTrue",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 1);
                 },
                 State::kOn},
        ReplyRow{"BothFalse",
                 [](const Serials& s) {
                   // The answers come in the opposite order to the questions, so they must be
                   // matched by serial and not by position.
                   return Welcome(s) + BooleanReply(s.reader, 0) + BooleanReply(s.enabled, 0);
                 },
                 State::kWatching},
        ReplyRow{"OneFalseOtherPending",
                 [](const Serials& s) { return Welcome(s) + BooleanReply(s.enabled, 0); },
                 State::kAsking},
        ReplyRow{"BigEndianTrue",
                 [](const Serials& s) { return Welcome(s) + BooleanReply(s.reader, 1, true); },
                 State::kOn},
        ReplyRow{"BigEndianFalse",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0, true) +
                          BooleanReply(s.reader, 0, true);
                 },
                 State::kWatching},
        ReplyRow{"NoAccessibilityService",
                 [](const Serials& s) {
                   // An error in answer to a question counts as not true and does not end the
                   // conversation, because the service may still appear later.
                   return Welcome(s) +
                          ErrorReply(s.enabled, "org.freedesktop.DBus.Error.ServiceUnknown") +
                          ErrorReply(s.reader, "org.freedesktop.DBus.Error.ServiceUnknown");
                 },
                 State::kWatching},
        ReplyRow{"HelloRefused",
                 [](const Serials& s) {
                   // Unlike a refused question this is final: without Hello the bus accepts no
                   // other call on the connection.
                   return ErrorReply(s.hello, "org.freedesktop.DBus.Error.AccessDenied");
                 },
                 State::kOff},
        ReplyRow{"MatchRefusedAndFalse",
                 [](const Serials& s) {
                   // The same two false answers as in BothFalse, but with a match rule refused
                   // there would be no signal to wait for, so the result is kOff instead of
                   // kWatching.
                   return ErrorReply(s.match, "org.freedesktop.DBus.Error.LimitsExceeded") +
                          BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0);
                 },
                 State::kOff},
        ReplyRow{"WrongSignature",
                 [](const Serials& s) {
                   return Reply(s.enabled, "s", [](Out& o) { o.Str("true"); }) + BooleanReply(s.reader, 0);
                 },
                 State::kWatching},
        ReplyRow{"VariantOfAnotherType",
                 [](const Serials& s) {
                   // The four value bytes equal those of a true boolean; the variant's signature
                   // alone tells them apart.
                   return Reply(s.enabled, "v", [](Out& o) {
                     o.Sig("u");
                     o.U32(1);
                   }) + BooleanReply(s.reader, 0);
                 },
                 State::kWatching},
        ReplyRow{"BooleanNeitherZeroNorOne",
                 [](const Serials& s) { return BooleanReply(s.enabled, 2); }, State::kOff},
        ReplyRow{"WrongReplySerial",
                 [](const Serials& s) {
                   // Two true answers that belong to no open question: the first quotes a serial
                   // that no call used, the second that of Hello, which Welcome has already
                   // answered. Neither may turn the state on.
                   return Welcome(s) + BooleanReply(s.reader + 100, 1) +
                          BooleanReply(s.hello, 1);
                 },
                 State::kAsking},
        ReplyRow{"TruncatedHeader",
                 [](const Serials& s) { return BooleanReply(s.enabled, 1).substr(0, 12); },
                 State::kAsking},
        ReplyRow{"TruncatedFields",
                 [](const Serials& s) { return BooleanReply(s.enabled, 1).substr(0, 30); },
                 State::kAsking},
        ReplyRow{"TruncatedBody",
                 [](const Serials& s) {
                   const std::string r = BooleanReply(s.enabled, 1);
                   return r.substr(0, r.size() - 1);
                 },
                 State::kAsking},
        ReplyRow{"BodyLongerThanItsSignature",
                 [](const Serials& s) {
                   return Mangled(BooleanReply(s.enabled, 1), [](std::string& b) {
                     b += std::string(8, '\0');
                     // The reply grows from 56 to 64 bytes and its body length from 8 to 16, so
                     // the message is complete as declared. The variant uses only the first 8 of
                     // those, and the rest has no type in the signature.
                     PutU32(b, 4, static_cast<std::uint32_t>(b.size() - kBodyAt));
                   });
                 },
                 State::kOff},
        ReplyRow{"FieldsLengthIntoTheBody",
                 [](const Serials& s) {
                   // The total stays: the body shrinks by what the fields grow.
                   return Mangled(BooleanReply(s.enabled, 1), [](std::string& b) {
                     // The fields now end at 16 + 34 = 50, which pads to 56, the whole reply. With
                     // a body length of 0 the total is still 56, so the message counts as complete
                     // and the fault has to be found while reading the fields.
                     PutU32(b, 12, 34);
                     PutU32(b, 4, 0);
                   });
                 },
                 State::kOff},
        ReplyRow{"FieldsLengthShort",
                 [](const Serials& s) {
                   // The last field ends outside the array the length declares.
                   return Mangled(BooleanReply(s.enabled, 1),
                                  [](std::string& b) { PutU32(b, 12, 26); });
                 },
                 State::kOff},
        ReplyRow{"PaddingNotZero",
                 [](const Serials& s) {
                   // Byte 47 is the one byte of padding between the last field and the body. Every
                   // length and value stays correct.
                   return Mangled(BooleanReply(s.enabled, 1),
                                  [](std::string& b) { b[kBodyAt - 1] = 'x'; });
                 },
                 State::kOff},
        ReplyRow{"StringLengthPastTheMessage",
                 [](const Serials& s) {
                   return Reply(s.enabled, "v", [](Out& o) {
                     o.Sig("s");
                     // Close enough to the top of 32 bits that adding it to an offset would wrap
                     // round to a small number and pass a careless bounds check. The three raw
                     // bytes after it are all the text there is.
                     o.U32(0xFFFFFFF0);
                     o.Bytes() += "abc";
                   });
                 },
                 State::kOff},
        ReplyRow{"ArrayLengthPastTheMessage",
                 [](const Serials& s) {
                   return Reply(s.enabled, "v", [](Out& o) {
                     o.Sig("au");
                     o.U32(0x7FFFFFFF);
                     o.U32(1);
                   });
                 },
                 State::kOff},
        ReplyRow{"ArrayLengthCutsAnElement",
                 [](const Serials& s) {
                   return Reply(s.enabled, "v", [](Out& o) {
                     o.Sig("au");
                     // Six bytes cover one number and half of the next, although eight follow. The
                     // elements have to end exactly where the array does.
                     o.U32(6);
                     o.U32(1);
                     o.U32(2);
                   });
                 },
                 State::kOff},
        ReplyRow{"HugeBodyLength",
                 [](const Serials& s) {
                   // In 32-bit arithmetic the body offset 48 plus 0xFFFFFFF8 wraps to 40, a
                   // believable size below the 56 bytes present. The total has to be worked out or
                   // limited without wrapping.
                   return Mangled(BooleanReply(s.enabled, 1),
                                  [](std::string& b) { PutU32(b, 4, 0xFFFFFFF8); });
                 },
                 State::kOff},
        ReplyRow{"HugeFieldsLength",
                 [](const Serials& s) {
                   return Mangled(BooleanReply(s.enabled, 1),
                                  [](std::string& b) { PutU32(b, 12, 0xFFFFFFF8); });
                 },
                 State::kOff},
        ReplyRow{"OverTheSizeLimit",
                 [](const Serials& s) {
                   // The text alone is as long as the limit, so the header takes the message over
                   // it. The message is otherwise well formed and its size is the sole reason to
                   // refuse it.
                   return Reply(s.enabled, "s", [](Out& o) { o.Str(std::string(kMaxMessage, 'x')); });
                 },
                 State::kOff},
        ReplyRow{"NotAMessage",
                 [](const Serials&) { return std::string("HTTP/1.1 400 Bad Request\r\n\r\n"); },
                 State::kOff},
        ReplyRow{"ProtocolVersionTwo",
                 [](const Serials& s) {
                   return Mangled(BooleanReply(s.enabled, 1), [](std::string& b) { b[3] = 2; });
                 },
                 State::kOff},
        ReplyRow{"SerialZero",
                 [](const Serials& s) {
                   return Mangled(BooleanReply(s.enabled, 1),
                                  [](std::string& b) { PutU32(b, 8, 0); });
                 },
                 State::kOff},
        ReplyRow{"ReplySerialOfTheWrongType",
                 [](const Serials& s) {
                   // reply_serial stays zero so that Build writes no such field of its own. The
                   // one added below has the right code and the right number, but as text, and a
                   // known field of the wrong type is refused rather than skipped.
                   Spec r;
                   r.fields = [&s](Out& o) {
                     o.StrField(5, 's', std::to_string(s.enabled));
                   };
                   r.signature = "v";
                   r.body = [](Out& o) {
                     o.Sig("b");
                     o.U32(1);
                   };
                   return Build(r);
                 },
                 State::kOff},
        ReplyRow{"UnknownFieldSkipped",
                 [](const Serials& s) {
                   Spec r;
                   r.reply_serial = s.reader;
                   // The field has a code the client does not know and a nested type, an array of
                   // structs holding a variant. To reach the signature field's meaning and the
                   // body, the decoder has to step over it by its type, alignment included.
                   r.fields = [](Out& o) {
                     o.Pad(8);
                     o.Byte(50);
                     o.Sig("a(sv)");
                     o.U32(0);
                     // The same pattern as in Changed: note where the length went, pad to the
                     // struct's boundary, and measure from after that padding.
                     const std::size_t length_at = o.Bytes().size() - 4;
                     o.Pad(8);
                     const std::size_t start = o.Bytes().size();
                     o.Str("key");
                     o.Sig("x");
                     o.Pad(8);
                     // Two 32-bit words, low one first, make the 64-bit integer 1 that type x
                     // calls for in a little-endian message.
                     o.U32(1);
                     o.U32(0);
                     o.Patch(length_at, static_cast<std::uint32_t>(o.Bytes().size() - start));
                   };
                   r.signature = "v";
                   r.body = [](Out& o) {
                     o.Sig("b");
                     o.U32(1);
                   };
                   return Build(r);
                 },
                 State::kOn},
        ReplyRow{"NestingTooDeep", [](const Serials& s) { return DeepVariant(s.enabled, 100); },
                 State::kOff},
        ReplyRow{"BadVariantSignature",
                 [](const Serials& s) {
                   return Reply(s.enabled, "v", [](Out& o) {
                     // An array code with no element type after it is an incomplete signature, so
                     // the value cannot even be skipped.
                     o.Sig("a");
                     o.U32(0);
                   });
                 },
                 State::kOff},
        ReplyRow{"SwitchedOnLater",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.a11y.Status", BooleanEntry("IsEnabled", 1));
                 },
                 State::kOn},
        ReplyRow{"ScreenReaderSwitchedOnBeforeTheAnswers",
                 [](const Serials& s) {
                   // Once on, the state stays on: the two false answers that arrive after the
                   // signal do not take it back.
                   return Welcome(s) +
                          Changed("org.a11y.Status", BooleanEntry("ScreenReaderEnabled", 1)) +
                          BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0);
                 },
                 State::kOn},
        ReplyRow{"SwitchedOnAmongOtherValues",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.a11y.Status", [](Out& o) {
                            // The wanted entry comes last, behind a string and an array of
                            // structs, so the reader must step over values of other types
                            // correctly to find it.
                            Entry(o, "Name", "s", [](Out& v) { v.Str("x"); });
                            Entry(o, "Sizes", "a(ii)", [](Out& v) {
                              // The array length counts the one struct of two 32-bit integers, 8
                              // bytes, and not the padding before it.
                              v.U32(8);
                              v.Pad(8);
                              v.U32(1);
                              v.U32(2);
                            });
                            BooleanEntry("IsEnabled", 1)(o);
                          });
                 },
                 State::kOn},
        ReplyRow{"SwitchedOff",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.a11y.Status", BooleanEntry("IsEnabled", 0));
                 },
                 State::kWatching},
        ReplyRow{"AnotherInterfaceChanged",
                 [](const Serials& s) {
                   // The property's name and value are right and the interface is not, so the name
                   // in the signal's first argument has to be checked.
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.other.Status", BooleanEntry("IsEnabled", 1));
                 },
                 State::kWatching},
        ReplyRow{"AnotherPropertyChanged",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.a11y.Status", BooleanEntry("Enabled", 1));
                 },
                 State::kWatching},
        ReplyRow{"PropertyOfAnotherType",
                 [](const Serials& s) {
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Changed("org.a11y.Status", [](Out& o) {
                            Entry(o, "IsEnabled", "u", [](Out& v) { v.U32(1); });
                          });
                 },
                 State::kWatching},
        ReplyRow{"MalformedChange",
                 [](const Serials& s) {
                   // The message ends with the four bytes of the boolean and the four of the empty
                   // list's length, so the byte at size - 8 is the low byte of the boolean. That
                   // makes the value 7, which is malformed, unlike the well-formed wrong type in
                   // the row above.
                   return Welcome(s) + BooleanReply(s.enabled, 0) + BooleanReply(s.reader, 0) +
                          Mangled(Changed("org.a11y.Status", BooleanEntry("IsEnabled", 1)),
                                  [](std::string& b) { b[b.size() - 8] = 7; });
                 },
                 State::kOff}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ConversationTest, InvalidatedPropertiesAreAskedAgain) {
  Authenticated a;
  a.query.Received(Welcome(a.serials) + BooleanReply(a.serials.enabled, 0) +
                   BooleanReply(a.serials.reader, 0));
  ASSERT_EQ(a.query.Current(), State::kWatching);
  EXPECT_EQ(a.query.Output(), "");
  // No changed values, only a name in the invalidated list: the signal says that the old value no
  // longer holds but not what the new one is, so the client has to ask.
  a.query.Received(Changed("org.a11y.Status", [](Out&) {}, {"ScreenReaderEnabled"}));
  EXPECT_EQ(a.query.Current(), State::kWatching);
  // The output was empty before, so it holds just the new calls and no BEGIN to cut off. Both
  // properties are asked for again although the signal names one.
  const Serials again = ReadSerials(a.query.Output());
  ASSERT_NE(again.enabled, 0U);
  ASSERT_NE(again.reader, 0U);
  EXPECT_NE(again.reader, a.serials.reader);
  // A late answer to the first question counts no more.
  a.query.Received(BooleanReply(a.serials.reader, 1));
  // The state would be kOn if the old serial still counted, since one true answer is enough.
  EXPECT_EQ(a.query.Current(), State::kWatching);
  a.query.Received(BooleanReply(again.reader, 1));
  EXPECT_EQ(a.query.Current(), State::kOn);
}

// NameOwnerChanged of `name` from the bus.
std::string OwnerChanged(const char* name, const char* old_owner, const char* new_owner) {
  // An empty owner means none: an empty old owner says that the name has just appeared, an empty
  // new one that it has gone.
  Spec s = SignalSpec("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged", "sss");
  s.body = [=](Out& o) {
    o.Str(name);
    o.Str(old_owner);
    o.Str(new_owner);
  };
  return Build(s);
}

// The accessibility service was not there at the start: when it gains an owner it is asked,
// and its answer counts; other names, and the service going, ask nothing.
TEST(ConversationTest, AServiceThatComesLaterIsAsked) {
  Authenticated a;
  a.query.Received(Welcome(a.serials) +
                   ErrorReply(a.serials.enabled, "org.freedesktop.DBus.Error.ServiceUnknown") +
                   ErrorReply(a.serials.reader, "org.freedesktop.DBus.Error.ServiceUnknown"));
  ASSERT_EQ(a.query.Current(), State::kWatching);
  // One signal fails on the name, the other on the new owner, so each condition is tried by
  // itself. The output staying empty shows that neither led to a question.
  a.query.Received(OwnerChanged("org.other.Bus", "", ":1.6") +
                   OwnerChanged("org.a11y.Bus", ":1.5", ""));
  EXPECT_EQ(a.query.Output(), "");
  a.query.Received(OwnerChanged("org.a11y.Bus", "", ":1.7"));
  EXPECT_EQ(a.query.Current(), State::kWatching);
  const Serials again = ReadSerials(a.query.Output());
  ASSERT_NE(again.enabled, 0U);
  ASSERT_NE(again.reader, 0U);
  // With one question of this second round still open the state remains kWatching. In the first
  // round the same situation is kAsking, as the row OneFalseOtherPending shows.
  a.query.Received(BooleanReply(again.reader, 0));
  EXPECT_EQ(a.query.Current(), State::kWatching);
  a.query.Received(BooleanReply(again.enabled, 1));
  EXPECT_EQ(a.query.Current(), State::kOn);
}

TEST(ConversationTest, ClosingEndsAllButOn) {
  Authenticated asking;
  asking.query.Closed();
  EXPECT_EQ(asking.query.Current(), State::kOff);
  Authenticated on;
  // Reached without Welcome, so a true answer does not wait for the replies to Hello or the match
  // rules.
  on.query.Received(BooleanReply(on.serials.enabled, 1));
  on.query.Closed();
  EXPECT_EQ(on.query.Current(), State::kOn);
}

// ---- Decoding alone

TEST(DecodeTest, ReadsTheFieldsOfAReplyInEitherByteOrder) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    Spec s;
    s.big = big;
    s.type = 3;
    // Four different bytes, here and in the reply serial, so that a value read in the wrong byte
    // order cannot come out equal.
    s.serial = 0x01020304;
    s.reply_serial = 0x0A0B0C0D;
    s.error_name = "org.freedesktop.DBus.Error.ServiceUnknown";
    s.signature = "s";
    s.body = [](Out& o) { o.Str("The name is not activatable"); };
    // Copies the bytes before the string returned by Build is destroyed at the end of the
    // statement.
    const Exact bytes(Build(s));
    const std::optional<Message> m = Decode(bytes.View());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->big_endian, big);
    EXPECT_EQ(m->type, 3);
    EXPECT_EQ(m->serial, 0x01020304U);
    EXPECT_EQ(m->reply_serial, 0x0A0B0C0DU);
    EXPECT_EQ(m->error_name, "org.freedesktop.DBus.Error.ServiceUnknown");
    EXPECT_EQ(m->sender, ":1.0");
    EXPECT_EQ(m->signature, "s");
    EXPECT_EQ(m->body_offset % 8, 0U);
    // The body is a string and not a variant, so there is no boolean to report. That is a
    // different result from false.
    EXPECT_EQ(VariantBoolean(*m), std::nullopt);
  }
}

// Every cut of a good message is refused by Decode, and reads nothing past its end.
TEST(DecodeTest, EveryTruncationIsRefused) {
  const std::string whole =
      Changed("org.a11y.Status", BooleanEntry("IsEnabled", 1), {"ScreenReaderEnabled"});
  // Makes sure that the full message is accepted; otherwise the refusals below would prove nothing
  // about the cuts.
  ASSERT_TRUE(Decode(Exact(whole).View()));
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const Exact cut(std::string_view(whole).substr(0, size));
    EXPECT_FALSE(Decode(cut.View())) << size;
    // The total follows from the first 16 bytes alone, so from there on it is the full size
    // however little of the rest has arrived. That is how a reader knows to wait for more.
    if (size >= 16) {
      EXPECT_EQ(MessageLength(cut.View()), whole.size()) << size;
    }
  }
}

// Every byte of a good message changed to each of a few values: decoded or refused, and never
// read past its end (a fault shows under AddressSanitizer).
TEST(DecodeTest, ChangedBytesAreDecodedOrRefused) {
  const std::string whole = Changed("org.a11y.Status",
                                    [](Out& o) {
                                      Entry(o, "Sizes", "a(ii)", [](Out& v) {
                                        v.U32(8);
                                        v.Pad(8);
                                        v.U32(1);
                                        v.U32(2);
                                      });
                                      BooleanEntry("IsEnabled", 1)(o);
                                    },
                                    {"ScreenReaderEnabled"});
  // Covers the lengths, type codes, padding and text in turn, one changed byte at a time. The
  // message has nested arrays, structs and variants so that a bad length can strike at several
  // depths.
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (const int value : {0x00, 0x01, 0x07, 0x20, 0x7F, 0x80, 0xFF}) {
      std::string bytes = whole;
      bytes[at] = static_cast<char>(value);
      const Exact exact(bytes);
      // Nothing is expected of the result, because some changes, such as another letter in a name,
      // leave a valid message. The two readers run only on what Decode accepted, and their results
      // are dropped; the test is that they stay inside the block.
      if (const std::optional<Message> m = Decode(exact.View())) {
        (void)ReadPropertyChange(*m, "org.a11y.Status", {"IsEnabled", "ScreenReaderEnabled"});
        (void)VariantBoolean(*m);
      }
    }
  }
}

}  // namespace
}  // namespace tk::x11::dbus
