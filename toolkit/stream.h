// The streamed component description: a generic tree and its binary form.
//
// Binary form ("TPF0"), little-endian throughout:
//   stream    := 'TPF0' component
//   component := [0xF0|flags [child-pos integer if flags & 2]]
//                short-string class  short-string name
//                property* 0x00  component* 0x00
//   property  := short-string name  value
//   value     := type byte, payload (see ValueType)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tk {

enum class ValueType : std::uint8_t {
  kNull = 0,  // end of a list, set or collection
  kList = 1,  // values up to kNull
  kInt8 = 2,
  kInt16 = 3,
  kInt32 = 4,
  kExtended = 5,  // 10 raw bytes
  kString = 6,    // 1-byte length, bytes (UTF-8)
  kIdent = 7,     // 1-byte length, bytes
  kFalse = 8,
  kTrue = 9,
  kBinary = 10,   // 4-byte length, bytes
  kSet = 11,      // short strings up to an empty one
  kLString = 12,  // 4-byte length, bytes (UTF-8)
  kNil = 13,
  kCollection = 14,  // items up to kNull: [integer] kList property* 0x00
  kSingle = 15,      // 4 raw bytes
  kCurrency = 16,    // 8 raw bytes
  kDate = 17,        // 8 raw bytes
  kWString = 18,     // 4-byte count of UTF-16 code units, units
  kInt64 = 19,
  kUtf8String = 20,  // 4-byte length, bytes
  kUString = 21,     // 4-byte count of UTF-16 code units, units
  kQWord = 22,       // unsigned 64-bit
};

struct Property;

// Where a part of a tree stands in the text it was parsed from (line and column from 1); 0 for
// a tree read from a stream.
struct TextPosition {
  int line = 0;
  int column = 0;
};

struct CollectionItem {
  std::optional<std::int64_t> index;
  std::vector<Property> properties;
};

// One value. Only the members that belong to `type` are meaningful.
struct Value {
  ValueType type = ValueType::kNull;
  std::int64_t integer = 0;           // kInt8..kInt64; kQWord holds the bit pattern
  std::vector<std::uint8_t> raw;      // kExtended, kSingle, kCurrency, kDate payloads
  std::string text;                   // kString, kLString, kUtf8String, kIdent
  std::u16string wide;                // kWString, kUString
  std::vector<std::uint8_t> bytes;    // kBinary
  std::vector<std::string> elements;  // kSet
  std::vector<Value> list;            // kList
  std::vector<CollectionItem> items;  // kCollection
  std::size_t offset = 0;             // offset of the type byte in the stream it came from
  TextPosition source;                // its first token in the text form

  bool IsInteger() const;
  bool IsString() const;  // kString, kLString, kUtf8String (UTF-8 text)
};

struct Property {
  std::string name;  // may be dotted: "Font.Height"
  Value value;
  std::size_t offset = 0;  // offset of the name's length byte
  TextPosition source;     // its name in the text form
};

struct ComponentNode {
  enum Flags : std::uint8_t { kInherited = 1, kChildPos = 2, kInline = 4 };
  std::uint8_t flags = 0;
  std::int64_t child_pos = 0;  // meaningful when flags & kChildPos
  std::string class_name;
  std::string name;
  std::vector<Property> properties;
  std::vector<ComponentNode> children;
  std::size_t offset = 0;  // offset of the component's first byte
  TextPosition source;     // its 'object' keyword in the text form
};

// What is wrong with a description: the reader's faults in the bytes, or kContent for a
// well-formed stream whose contents the loader cannot take.
enum class StreamFault : std::uint8_t {
  kEmpty,              // no bytes at all
  kBadSignature,       // not 'TPF0'
  kTruncated,          // the bytes end inside a component or value
  kLengthPastEnd,      // a length or count reaches past the end
  kNotAnInteger,       // a child position of another type
  kUnknownType,        // a value type byte beyond the known ones
  kMisplacedEnd,       // an end marker where a value belongs
  kTooDeep,            // nesting past kMaxNesting
  kBadCollectionItem,  // an item that does not start with its list
  kTrailingBytes,      // bytes after the root component
  kContent,
};

// A fault in a description. what() is one line:
//   "<message> in <path> at byte <offset>"   (path like "Form1.Panel3", or "(stream)")
class StreamError : public std::runtime_error {
 public:
  StreamError(const std::string& message, const std::string& path, std::size_t offset,
              StreamFault fault = StreamFault::kContent);
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  std::size_t offset() const { return offset_; }
  StreamFault fault() const { return fault_; }

 private:
  std::string message_;
  std::string path_;
  std::size_t offset_;
  StreamFault fault_;
};

// Deepest nesting of components, and of lists/collections within a value.
inline constexpr int kMaxNesting = 32;

// Reads a whole stream; throws StreamError at the first fault (bad signature,
// truncation, a length past the end, an unknown value type, nesting past
// kMaxNesting, bytes left over after the root component).
ComponentNode ReadComponentStream(std::span<const std::uint8_t> data);

// Writes the tree. Integers take the smallest of kInt8/16/32/64 that holds
// them; kString and kLString are written as kString when the text fits in 255
// bytes and as kLString otherwise; every other type is written as it is.
std::vector<std::uint8_t> WriteComponentStream(const ComponentNode& root);

}  // namespace tk
