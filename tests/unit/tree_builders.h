// Short builders for description trees and hand-written streams in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/stream.h"

namespace tk::testing {

using Bytes = std::vector<std::uint8_t>;

// A piece of a hand-written stream: a number is one byte, text is its bytes.
struct Piece {
  // Only the low eight bits are kept, so 0x1FF and -1 both become 0xFF. Short passes its length
  // through here, so its text must stay within 255 bytes. A literal 0 picks this constructor, an
  // exact match, rather than the pointer one.
  Piece(int byte) : bytes{static_cast<std::uint8_t>(byte)} {}
  // The length is found by looking for the NUL, so text with zero bytes inside must come as a
  // string_view or std::string, which carry their size.
  Piece(const char* text) : bytes(text, text + std::string_view(text).size()) {}
  Piece(std::string_view text) : bytes(text.begin(), text.end()) {}
  Piece(const std::string& text) : Piece(std::string_view(text)) {}
  Piece(Bytes b) : bytes(std::move(b)) {}
  Bytes bytes;
};

inline Bytes Cat(std::initializer_list<Piece> pieces) {
  Bytes out;
  for (const Piece& piece : pieces) out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  return out;
}

// A length byte, then the text.
inline Bytes Short(std::string_view text) { return Cat({static_cast<int>(text.size()), text}); }

// Lowest byte first: value 0x1234 with size 2 gives 34 12. Bytes above size are dropped, and size
// must not exceed 8, since shifting a 64-bit value by 64 or more is undefined.
inline Bytes LittleEndian(std::uint64_t value, int size) {
  Bytes out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

// The type is set apart from the payload and the pairing is not checked: a caller that overrides
// the default must name a type that is read from integer.
inline Value Int(std::int64_t integer, ValueType type = ValueType::kInt64) {
  Value value;
  value.type = type;
  value.integer = integer;
  return value;
}

inline Value Text(std::string text, ValueType type = ValueType::kString) {
  Value value;
  value.type = type;
  value.text = std::move(text);
  return value;
}

inline Value Wide(std::u16string wide, ValueType type = ValueType::kWString) {
  Value value;
  value.type = type;
  value.wide = std::move(wide);
  return value;
}

// Fills raw, while Binary fills bytes; the two are separate fields, so the builders are not
// interchangeable even for equal contents.
inline Value Raw(ValueType type, Bytes raw) {
  Value value;
  value.type = type;
  value.raw = std::move(raw);
  return value;
}

inline Value Binary(Bytes bytes) {
  Value value;
  value.type = ValueType::kBinary;
  value.bytes = std::move(bytes);
  return value;
}

inline Value Set(std::vector<std::string> elements) {
  Value value;
  value.type = ValueType::kSet;
  value.elements = std::move(elements);
  return value;
}

inline Value List(std::vector<Value> list) {
  Value value;
  value.type = ValueType::kList;
  value.list = std::move(list);
  return value;
}

inline Value Plain(ValueType type) {
  Value value;
  value.type = type;
  return value;
}

inline Property Prop(std::string name, Value value) {
  Property property;
  property.name = std::move(name);
  property.value = std::move(value);
  return property;
}

// An empty index and index 0 are different items, so pass std::nullopt when the item has none.
inline CollectionItem Item(std::optional<std::int64_t> index, std::vector<Property> properties) {
  return CollectionItem{index, std::move(properties)};
}

inline Value Collection(std::vector<CollectionItem> items) {
  Value value;
  value.type = ValueType::kCollection;
  value.items = std::move(items);
  return value;
}

// Children are taken as finished nodes, so nested calls build a tree from the leaves up, and the
// order of the vector is kept.
inline ComponentNode Node(std::string class_name, std::string name,
                          std::vector<Property> properties = {},
                          std::vector<ComponentNode> children = {}, std::uint8_t flags = 0,
                          std::int64_t child_pos = 0) {
  ComponentNode node;
  node.class_name = std::move(class_name);
  node.name = std::move(name);
  node.properties = std::move(properties);
  node.children = std::move(children);
  node.flags = flags;
  node.child_pos = child_pos;
  return node;
}

}  // namespace tk::testing
