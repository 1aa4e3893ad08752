/*
 * Converts between the TPF0 byte stream and a ComponentNode tree. Reader goes through the bytes
 * once by recursive descent: ReadComponent takes the names, properties and child components, and
 * ReadValue recurses for lists and, through ReadItem and ReadProperties, for collections. Its
 * state is the position and the names of the open components, from which Fail builds the path of a
 * StreamError. Writer follows the same grammar into one byte vector and throws
 * std::invalid_argument for a tree the format cannot hold. Both count nesting the same way against
 * kMaxNesting.
 */
#include "toolkit/stream.h"

#include <algorithm>
#include <limits>

namespace tk {

// The parts are kept beside the joined what() text, so a caller can use the message or offset
// without taking that line apart.
StreamError::StreamError(const std::string& message, const std::string& path, std::size_t offset,
                         StreamFault fault)
    : std::runtime_error(message + " in " + path + " at byte " + std::to_string(offset)),
      message_(message),
      path_(path),
      offset_(offset),
      fault_(fault) {}

namespace {

// The high four bits mark a flags byte; the low four carry the flags. The same byte position
// otherwise holds a class name's length, so lengths from 240 up cannot stand there alone.
constexpr std::uint8_t kFlagsMark = 0xF0;
constexpr std::uint8_t kEndMark = 0;
constexpr std::string_view kSignature = "TPF0";
const std::string kTooDeep = "nesting deeper than " + std::to_string(kMaxNesting);

// Callers cast a raw stream byte to ValueType before asking. That is well defined because the enum
// has a fixed underlying type, and an unknown byte simply gives false.
bool IsIntegerType(ValueType type) {
  switch (type) {
    case ValueType::kInt8:
    case ValueType::kInt16:
    case ValueType::kInt32:
    case ValueType::kInt64:
    case ValueType::kQWord: return true;
    default: return false;
  }
}

// Payload size of the integer types and of kExtended, kSingle, kCurrency, kDate.
std::size_t FixedSize(ValueType type) {
  switch (type) {
    case ValueType::kInt8: return 1;
    case ValueType::kInt16: return 2;
    case ValueType::kInt32:
    case ValueType::kSingle: return 4;
    case ValueType::kExtended: return 10;
    // Eight bytes is right for kInt64, kQWord, kCurrency and kDate. Types without a fixed payload
    // also land here, so ask only for the types named above.
    default: return 8;
  }
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  ComponentNode ReadStream() {
    // Tested apart from the signature so that no bytes at all gives kEmpty, while one to three
    // bytes give kTruncated from Take.
    if (data_.empty()) Fail(StreamFault::kEmpty, "empty stream", 0);
    std::span<const std::uint8_t> signature = Take(kSignature.size());
    if (!std::equal(signature.begin(), signature.end(), kSignature.begin())) {
      Fail(StreamFault::kBadSignature, "bad signature", 0);
    }
    ComponentNode root = ReadComponent(1);
    if (pos_ != data_.size())
      Fail(StreamFault::kTrailingBytes, "trailing bytes after the root component", pos_);
    return root;
  }

 private:
  [[noreturn]] void Fail(StreamFault fault, const std::string& message, std::size_t offset) const {
    std::string path;
    // Names are joined with dots, as in "Form1.Panel3". The stack is still empty until the root's
    // two names are read, and a fault before that is placed in "(stream)".
    for (const std::string& name : path_) path.append(path.empty() ? "" : ".").append(name);
    throw StreamError(message, path.empty() ? "(stream)" : path, offset, fault);
  }

  std::span<const std::uint8_t> Take(std::size_t count) {
    // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + count could for a
    // huge count.
    if (count > data_.size() - pos_) Fail(StreamFault::kTruncated, "truncated", pos_);
    std::span<const std::uint8_t> bytes = data_.subspan(pos_, count);
    pos_ += count;
    return bytes;
  }

  std::uint8_t PeekByte() const {
    if (pos_ == data_.size()) Fail(StreamFault::kTruncated, "truncated", pos_);
    return data_[pos_];
  }

  std::uint64_t ReadUnsigned(std::size_t size) {
    std::span<const std::uint8_t> bytes = Take(size);
    std::uint64_t value = 0;
    // Goes from the last byte to the first because the stream is little-endian: 10 27 becomes
    // 0x27, then 0x2710, which is 10000.
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[i];
    return value;
  }

  std::int64_t ReadSigned(std::size_t size) {
    // Extends the sign from the top bit of the field. For the single byte FE, sign is 0x80: FE ^
    // 80 is 7E, and 7E - 80 is -2. At eight bytes the two steps cancel out, so a kQWord keeps its
    // bit pattern.
    std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
    return static_cast<std::int64_t>((ReadUnsigned(size) ^ sign) - sign);
  }

  // A length field of `length_size` bytes, then that many units of `unit` bytes.
  std::span<const std::uint8_t> ReadCounted(std::size_t length_size, std::size_t unit = 1) {
    std::size_t length_offset = pos_;
    // The product is formed in 64 bits, so a 4-byte count times 2 cannot overflow. A count that is
    // too large is reported at its own offset, not where the bytes run out.
    std::uint64_t size = ReadUnsigned(length_size) * unit;
    if (size > data_.size() - pos_)
      Fail(StreamFault::kLengthPastEnd, "length past the end", length_offset);
    return Take(size);
  }

  std::string ReadShortString() {
    std::span<const std::uint8_t> bytes = ReadCounted(1);
    return std::string(bytes.begin(), bytes.end());
  }

  std::int64_t ReadIntegerValue(const std::string& what) {
    // Peeks first, so the fault points at the type byte of the wrong value and nothing of it is
    // consumed.
    if (!IsIntegerType(static_cast<ValueType>(PeekByte())))
      Fail(StreamFault::kNotAnInteger, what + " is not an integer", pos_);
    return ReadValue(1).integer;
  }

  // `depth` is the nesting level this value has if it is a list or collection.
  Value ReadValue(int depth) {
    Value value;
    value.offset = pos_;
    std::uint8_t type = PeekByte();
    if (type > static_cast<std::uint8_t>(ValueType::kQWord)) {
      Fail(StreamFault::kUnknownType, "unknown value type " + std::to_string(type), pos_);
    }
    if (type == kEndMark)
      Fail(StreamFault::kMisplacedEnd, "end marker where a value belongs", pos_);
    ++pos_;
    value.type = static_cast<ValueType>(type);
    switch (value.type) {
      case ValueType::kList:
        // Checked before the first element is read, which bounds the recursion: a list at level 32
        // is taken, and a list inside it fails.
        if (depth > kMaxNesting) Fail(StreamFault::kTooDeep, kTooDeep, value.offset);
        while (PeekByte() != kEndMark) value.list.push_back(ReadValue(depth + 1));
        ++pos_;
        break;
      case ValueType::kInt8:
      case ValueType::kInt16:
      case ValueType::kInt32:
      case ValueType::kInt64:
      case ValueType::kQWord: value.integer = ReadSigned(FixedSize(value.type)); break;
      case ValueType::kExtended:
      case ValueType::kSingle:
      case ValueType::kCurrency:
      case ValueType::kDate: {
        // These payloads stay as raw bytes, so writing them back loses no precision.
        std::span<const std::uint8_t> raw = Take(FixedSize(value.type));
        value.raw.assign(raw.begin(), raw.end());
        break;
      }
      case ValueType::kString:
      case ValueType::kIdent: value.text = ReadShortString(); break;
      case ValueType::kLString:
      case ValueType::kUtf8String: {
        std::span<const std::uint8_t> bytes = ReadCounted(4);
        value.text.assign(bytes.begin(), bytes.end());
        break;
      }
      case ValueType::kWString:
      case ValueType::kUString: {
        std::span<const std::uint8_t> units = ReadCounted(4, 2);
        // ReadCounted returned twice the count in bytes, so the size is even and units[i + 1] is
        // in range.
        for (std::size_t i = 0; i < units.size(); i += 2) {
          value.wide.push_back(static_cast<char16_t>(units[i] | units[i + 1] << 8));
        }
        break;
      }
      case ValueType::kBinary: {
        std::span<const std::uint8_t> bytes = ReadCounted(4);
        value.bytes.assign(bytes.begin(), bytes.end());
        break;
      }
      case ValueType::kSet:
        // The empty string that ends a set is a single zero length byte, the same byte as
        // kEndMark, and the read that finds it has already consumed it.
        for (std::string element = ReadShortString(); !element.empty();
             element = ReadShortString()) {
          value.elements.push_back(std::move(element));
        }
        break;
      case ValueType::kCollection:
        if (depth > kMaxNesting) Fail(StreamFault::kTooDeep, kTooDeep, value.offset);
        while (PeekByte() != kEndMark) value.items.push_back(ReadItem(depth + 1));
        ++pos_;
        break;
      default:  // kFalse, kTrue, kNil: no payload
        break;
    }
    return value;
  }

  // [integer] kList property* 0x00
  CollectionItem ReadItem(int depth) {
    CollectionItem item;
    // The index is optional and recognised by its type byte alone, so an item without one starts
    // directly with the kList byte.
    if (IsIntegerType(static_cast<ValueType>(PeekByte()))) item.index = ReadValue(depth).integer;
    if (PeekByte() != static_cast<std::uint8_t>(ValueType::kList)) {
      Fail(StreamFault::kBadCollectionItem, "bad collection item", pos_);
    }
    ++pos_;
    item.properties = ReadProperties(depth);
    return item;
  }

  std::vector<Property> ReadProperties(int depth) {
    std::vector<Property> properties;
    // A zero here is both the end mark and the length of an empty name, so a property without a
    // name cannot occur in a stream.
    while (PeekByte() != kEndMark) {
      Property property;
      property.offset = pos_;
      property.name = ReadShortString();
      property.value = ReadValue(depth);
      properties.push_back(std::move(property));
    }
    ++pos_;
    return properties;
  }

  ComponentNode ReadComponent(int depth) {
    ComponentNode node;
    node.offset = pos_;
    // Tested before any of the component is read, so a chain of nested components stops at level
    // 33 and cannot recurse further.
    if (depth > kMaxNesting) Fail(StreamFault::kTooDeep, kTooDeep, pos_);
    // A byte from F0 to FF is taken as flags; any other is left in place, as it is the length of
    // the class name.
    if ((PeekByte() & 0xF0) == kFlagsMark) {
      node.flags = static_cast<std::uint8_t>(data_[pos_++] & 0x0F);
      if (node.flags & ComponentNode::kChildPos) {
        node.child_pos = ReadIntegerValue("child position");
      }
    }
    node.class_name = ReadShortString();
    node.name = ReadShortString();
    // Pushed only after both names are read, so a fault inside them carries the parent's path. An
    // unnamed component appears as its class in brackets. The pop below is skipped when a fault is
    // thrown, which ends the whole read.
    path_.push_back(node.name.empty() ? "(" + node.class_name + ")" : node.name);
    // Values count their nesting from 1 again in each component, independently of the component's
    // own depth.
    node.properties = ReadProperties(1);
    while (PeekByte() != kEndMark) node.children.push_back(ReadComponent(depth + 1));
    ++pos_;
    path_.pop_back();
    return node;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::vector<std::string> path_;  // names of the components being read
};

void Require(bool condition, const std::string& message) {
  if (!condition) throw std::invalid_argument(message);
}

template <typename T>
bool Fits(std::int64_t value) {
  return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

class Writer {
 public:
  std::vector<std::uint8_t> WriteStream(const ComponentNode& root) {
    // The result is moved out at the end; assign starts the buffer afresh with the signature.
    out_.assign(kSignature.begin(), kSignature.end());
    WriteComponent(root, 1);
    return std::move(out_);
  }

 private:
  void Byte(std::uint8_t byte) { out_.push_back(byte); }
  void Type(ValueType type) { Byte(static_cast<std::uint8_t>(type)); }

  void Unsigned(std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  template <typename Bytes>
  void Append(const Bytes& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  void Length(std::size_t size) {
    Require(size <= std::numeric_limits<std::uint32_t>::max(), "value longer than 4 GB");
    Unsigned(size, 4);
  }

  void ShortString(const std::string& text, const std::string& what) {
    // The length has one byte, so a longer text would be cut to its low eight bits and the rest
    // read as something else.
    Require(text.size() <= 255, what + " longer than 255 bytes");
    Byte(static_cast<std::uint8_t>(text.size()));
    Append(text);
  }

  // In the smallest integer type that holds the value.
  void Integer(std::int64_t value) {
    // 200 is past the int8 limit of 127 and goes out as kInt16, C8 00; -2 goes out as kInt8, FE.
    // Dropping the high bytes is harmless because ReadSigned extends the sign again.
    ValueType type = Fits<std::int8_t>(value)    ? ValueType::kInt8
                     : Fits<std::int16_t>(value) ? ValueType::kInt16
                     : Fits<std::int32_t>(value) ? ValueType::kInt32
                                                 : ValueType::kInt64;
    Type(type);
    Unsigned(static_cast<std::uint64_t>(value), FixedSize(type));
  }

  void WriteValue(const Value& value, int depth) {
    switch (value.type) {
      case ValueType::kList:
        Require(depth <= kMaxNesting, kTooDeep);
        Type(value.type);
        for (const Value& element : value.list) WriteValue(element, depth + 1);
        Byte(kEndMark);
        break;
      case ValueType::kInt8:
      case ValueType::kInt16:
      case ValueType::kInt32:
      case ValueType::kInt64: Integer(value.integer); break;
      case ValueType::kQWord:
        // Not sent through Integer, which takes the value as signed and would turn large unsigned
        // numbers into negative ones of another type.
        Type(value.type);
        Unsigned(static_cast<std::uint64_t>(value.integer), 8);
        break;
      case ValueType::kExtended:
      case ValueType::kSingle:
      case ValueType::kCurrency:
      case ValueType::kDate:
        // The payload has no length field, so a wrong size would shift everything after it.
        Require(value.raw.size() == FixedSize(value.type),
                "a value of type " + std::to_string(static_cast<int>(value.type)) + " needs " +
                    std::to_string(FixedSize(value.type)) + " bytes");
        Type(value.type);
        Append(value.raw);
        break;
      case ValueType::kString:
      case ValueType::kLString:
        // The length decides between the two types, whichever the tree holds: 255 bytes still make
        // a kString, 256 a kLString.
        if (value.text.size() <= 255) {
          Type(ValueType::kString);
          ShortString(value.text, "string");
        } else {
          Type(ValueType::kLString);
          Length(value.text.size());
          Append(value.text);
        }
        break;
      case ValueType::kIdent:
        Type(value.type);
        ShortString(value.text, "identifier");
        break;
      case ValueType::kUtf8String:
        Type(value.type);
        Length(value.text.size());
        Append(value.text);
        break;
      case ValueType::kWString:
      case ValueType::kUString:
        Type(value.type);
        // The count is in code units, not bytes; the reader multiplies it by two.
        Length(value.wide.size());
        for (char16_t unit : value.wide) Unsigned(unit, 2);
        break;
      case ValueType::kFalse:
      case ValueType::kTrue:
      case ValueType::kNil: Type(value.type); break;
      case ValueType::kBinary:
        Type(value.type);
        Length(value.bytes.size());
        Append(value.bytes);
        break;
      case ValueType::kSet:
        Type(value.type);
        for (const std::string& element : value.elements) {
          // An empty element would be read as the end of the set.
          Require(!element.empty(), "empty set element");
          ShortString(element, "set element");
        }
        Byte(kEndMark);
        break;
      case ValueType::kCollection:
        Require(depth <= kMaxNesting, kTooDeep);
        Type(value.type);
        for (const CollectionItem& item : value.items) {
          if (item.index) Integer(*item.index);
          Type(ValueType::kList);
          WriteProperties(item.properties, depth + 1);
        }
        Byte(kEndMark);
        break;
      default:  // kNull would end the enclosing list early
        throw std::invalid_argument("cannot write a value of type " +
                                    std::to_string(static_cast<int>(value.type)));
    }
  }

  void WriteProperties(const std::vector<Property>& properties, int depth) {
    for (const Property& property : properties) {
      // An empty name would write a zero length, which reads as the end of the properties.
      Require(!property.name.empty(), "empty property name");
      ShortString(property.name, "property name");
      WriteValue(property.value, depth);
    }
    Byte(kEndMark);
  }

  void WriteComponent(const ComponentNode& node, int depth) {
    Require(depth <= kMaxNesting, kTooDeep);
    // Flags share their byte with the mark, so only four bits can be stored.
    Require(node.flags <= 0x0F, "component flags above 15");
    // Without a flags byte, an empty class name would read as the end of the
    // children and a long one as a flags byte.
    if (node.flags != 0 || node.class_name.empty() || node.class_name.size() >= kFlagsMark) {
      // Written even when no flag is set: a class name of 240 bytes goes out as F0 F0, the first
      // read as flags and the second as the length.
      Byte(static_cast<std::uint8_t>(kFlagsMark | node.flags));
      if (node.flags & ComponentNode::kChildPos) Integer(node.child_pos);
    }
    ShortString(node.class_name, "class name");
    ShortString(node.name, "object name");
    WriteProperties(node.properties, 1);
    for (const ComponentNode& child : node.children) WriteComponent(child, depth + 1);
    Byte(kEndMark);
  }

  std::vector<std::uint8_t> out_;
};

}  // namespace

// Includes kQWord, whose upper half shows as negative numbers in `integer`.
bool Value::IsInteger() const { return IsIntegerType(type); }

bool Value::IsString() const {
  return type == ValueType::kString || type == ValueType::kLString ||
         type == ValueType::kUtf8String;
}

// The tree holds copies of all text and bytes, so `data` need only live for the call.
ComponentNode ReadComponentStream(std::span<const std::uint8_t> data) {
  return Reader(data).ReadStream();
}

std::vector<std::uint8_t> WriteComponentStream(const ComponentNode& root) {
  return Writer().WriteStream(root);
}

}  // namespace tk
