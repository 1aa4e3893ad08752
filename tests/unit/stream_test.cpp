/*
 * Checks that the writer and reader of component streams agree with each other and with streams
 * spelled out byte by byte. Most tests either build a tree with the helpers of tree_builders.h and
 * write it, or join bytes with Cat and read them; the round trip does both and compares trees as
 * well as bytes. The comparison helpers recurse through properties, values, collection items and
 * children, and ignore differences of width that the writer is free to choose. Malformed input is
 * tested from tables that name the expected fault, the byte offset and the component path, so a
 * change to a hand-written stream shifts the offsets in its rows. SampleForm also feeds the tests
 * that cut a stream at each length and replace each of its bytes.
 */
#include "toolkit/stream.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/unit/tree_builders.h"
#include "toolkit/numbers.h"

namespace tk {
namespace {

using namespace tk::testing;

// Bits in the low half of a component's prefix byte, whose high half is 0xF: the tests below
// expect 0xF3 for kInherited | kChildPos and 0xF4 for kInline.
constexpr std::uint8_t kInherited = ComponentNode::kInherited;
constexpr std::uint8_t kChildPos = ComponentNode::kChildPos;
constexpr std::uint8_t kInline = ComponentNode::kInline;

// A window description using every value type.
ComponentNode SampleForm() {
  // Nine Cyrillic letters of two bytes each and a space make 19 bytes, and 14 of those pass the
  // 255 that a one-byte length can hold, so this property has to be written as kLString.
  std::string hint;  // 266 bytes of UTF-8
  for (int i = 0; i < 14; ++i) hint += "Подсказка ";
  Bytes picture;
  // The cast wraps from i = 37 on, where 259 becomes 3, so the picture also holds small bytes that
  // would mean something else if the reader lost its place.
  for (int i = 0; i < 40; ++i) picture.push_back(static_cast<std::uint8_t>(i * 7));
  // The integers sit on both sides of the width limits, such as 127 and 128, and the collection
  // has items with an index, without one and without properties. Child position 3 fits in one byte
  // and -200 does not. Three tests depend on this tree, so a value type added to the format
  // belongs here too.
  return Node(
      "TForm1", "Form1",
      {Prop("Left", Int(1055)),
       Prop("Caption", Text("Велдора-2023")),
       Prop("Hint", Text(hint)),
       Prop("Min8", Int(-128)),
       Prop("Max8", Int(127)),
       Prop("Over8", Int(128)),
       Prop("Under16", Int(-32769)),
       Prop("Over31", Int(std::int64_t{1} << 31)),
       Prop("Big", Int(std::int64_t{1} << 40)),
       Prop("Lowest", Int(std::numeric_limits<std::int64_t>::min())),
       Prop("Mask", Int(-1, ValueType::kQWord)),
       Prop("Ratio", Raw(ValueType::kExtended, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})),
       Prop("Scale", Raw(ValueType::kSingle, {0, 0, 0x80, 0x3E})),
       Prop("Price", Raw(ValueType::kCurrency, LittleEndian(12345, 8))),
       Prop("Stamp", Raw(ValueType::kDate, LittleEndian(tk::BitCast<std::uint64_t>(45000.5), 8))),
       Prop("Title", Wide(u"Окно \U0001F600", ValueType::kWString)),
       Prop("Label", Wide(u"Ёж", ValueType::kUString)),
       Prop("Path", Text("путь/к/файлу", ValueType::kUtf8String)),
       Prop("Visible", Plain(ValueType::kTrue)),
       Prop("Enabled", Plain(ValueType::kFalse)),
       Prop("PopupMenu", Plain(ValueType::kNil)),
       Prop("Align", Text("alClient", ValueType::kIdent)),
       Prop("Font.Height", Int(-13)),
       Prop("Picture.Data", Binary(picture)),
       Prop("BorderIcons", Set({"biSystemMenu", "biMinimize"})),
       Prop("Anchors", Set({})),
       Prop("Items", List({Text("один"), Int(2), List({List({Int(3)}), List({})})})),
       Prop("Columns",
            Collection({Item(std::nullopt, {Prop("Width", Int(64)), Prop("Title", Text("Имя"))}),
                        Item(3, {Prop("Width", Int(80))}), Item(std::nullopt, {})}))},
      {Node("TPanel", "Panel1", {Prop("Align", Text("alTop", ValueType::kIdent))},
            {Node("THeader", "Header1", {Prop("Height", Int(40))}, {}, kInline | kChildPos, 3)},
            kInherited),
       Node("TPanel", "Panel3", {},
            {Node("TButton", "Button1", {Prop("Caption", Text("Закрыть"))})}, kChildPos, -200)});
}

// Integer widths and short/long strings are the writer's choice, not the tree's.
ValueType Normal(ValueType type) {
  // Both sides of a comparison pass through here, so an Int built as kInt64 equals the kInt8 it is
  // read back as. Types left to the default must survive exactly: the writer keeps kQWord even for
  // 5, and kUtf8String even for a short text, so a change of either is a failure.
  switch (type) {
    case ValueType::kInt8:
    case ValueType::kInt16:
    case ValueType::kInt32: return ValueType::kInt64;
    case ValueType::kLString: return ValueType::kString;
    default: return type;
  }
}

// Declared ahead because the two functions call each other: a property holds a value, and a value
// may hold collection items with properties of their own.
void ExpectSameValue(const Value& a, const Value& b);

// The ASSERT on the sizes leaves this function before the loop could index past the shorter list.
// It does not stop the caller, which goes on to compare the rest of the tree.
void ExpectSameProperties(const std::vector<Property>& a, const std::vector<Property>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Traces pile up through the recursion, so a failure deep in a list or collection prints the
    // names of the properties and components around it.
    SCOPED_TRACE(a[i].name);
    EXPECT_EQ(a[i].name, b[i].name);
    ExpectSameValue(a[i].value, b[i].value);
  }
}

// Compares the fields of all value types whatever the type is, so data that ends up in the wrong
// field is noticed as well. Offsets are left out, since a tree built in code has no place in a
// stream.
void ExpectSameValue(const Value& a, const Value& b) {
  EXPECT_EQ(Normal(a.type), Normal(b.type));
  EXPECT_EQ(a.integer, b.integer);
  EXPECT_EQ(a.raw, b.raw);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.wide, b.wide);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.elements, b.elements);
  ASSERT_EQ(a.list.size(), b.list.size());
  for (std::size_t i = 0; i < a.list.size(); ++i) ExpectSameValue(a.list[i], b.list[i]);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    // The index is optional, and an item without one differs from an item with index 0.
    EXPECT_EQ(a.items[i].index, b.items[i].index);
    ExpectSameProperties(a.items[i].properties, b.items[i].properties);
  }
}

// Children are compared by position, so a changed order fails even if the same components are
// there. As with values, the offset is not compared.
void ExpectSameTree(const ComponentNode& a, const ComponentNode& b) {
  SCOPED_TRACE(a.name);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.child_pos, b.child_pos);
  EXPECT_EQ(a.class_name, b.class_name);
  EXPECT_EQ(a.name, b.name);
  ExpectSameProperties(a.properties, b.properties);
  ASSERT_EQ(a.children.size(), b.children.size());
  for (std::size_t i = 0; i < a.children.size(); ++i) ExpectSameTree(a.children[i], b.children[i]);
}

// Looks only at the node's own properties, not at its children, and returns the first match. The
// reference points into the node, which must outlive it.
const Value& Find(const ComponentNode& node, const std::string& name) {
  for (const Property& property : node.properties) {
    if (property.name == name) return property.value;
  }
  // There is no value to return a reference to, so a missing name ends the test with an exception.
  throw std::out_of_range("no property " + name);
}

TEST(StreamRoundTrip, SampleFormSurvivesWriteReadWrite) {
  const ComponentNode form = SampleForm();
  const Bytes stream = WriteComponentStream(form);
  const ComponentNode read = ReadComponentStream(stream);
  ExpectSameTree(form, read);
  // The tree just read has the narrow types and the one built in code the wide ones. Equal bytes
  // from both show that the writer picks a width from the value and not from the type it was
  // given.
  EXPECT_EQ(WriteComponentStream(read), stream);

  // The writer's choices, as the reader sees them.
  EXPECT_EQ(Find(read, "Min8").type, ValueType::kInt8);
  // ExpectSameTree lets any integer width pass, so the widths are pinned here: 128 is one past
  // int8, -32769 one below int16 and 2^31 one past int32.
  EXPECT_EQ(Find(read, "Over8").type, ValueType::kInt16);
  EXPECT_EQ(Find(read, "Under16").type, ValueType::kInt32);
  EXPECT_EQ(Find(read, "Over31").type, ValueType::kInt64);
  EXPECT_EQ(Find(read, "Mask").type, ValueType::kQWord);
  EXPECT_EQ(Find(read, "Caption").type, ValueType::kString);
  EXPECT_EQ(Find(read, "Hint").type, ValueType::kLString);
  EXPECT_EQ(Find(read, "Path").type, ValueType::kUtf8String);
}

// The bytes a value is written as, from its type byte on.
Bytes WrittenValue(const Value& value) {
  // The one-letter names fix the length of what precedes the value: 4 for the signature and 2 each
  // for class, object and property name make 10. The two zeros cut from the end close the property
  // list and the child list. A longer name here would need another offset.
  const Bytes stream = WriteComponentStream(Node("T", "n", {Prop("p", value)}));
  // "TPF0" 01 'T' 01 'n' 01 'p' value 00 00
  return Bytes(stream.begin() + 10, stream.end() - 2);
}

TEST(StreamWriter, WritesEachValueAsExpectedBytes) {
  // The longest string whose length fits in one byte, and below it the shortest that needs the
  // four-byte length.
  const std::string kLong255(255, 'x');
  const std::string kLong256(256, 'x');
  std::string cyrillic256;  // 128 letters, 256 bytes
  // Shows that the limit counts bytes and not letters: 128 letters would fit a one-byte length,
  // their 256 bytes do not.
  for (int i = 0; i < 128; ++i) cyrillic256 += "ж";
  const std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  struct Row {
    const char* name;
    Value value;
    Bytes bytes;
  };
  // The first byte of each row is the value type. Lengths count bytes, except for UTF-16, which
  // counts units: one letter and one surrogate pair give 3 units in 6 bytes. In the collection
  // row, 14 starts the collection, 1 opens an item's property list and 0 closes it; the bytes 2, 3
  // before the second item are its index 3 as an int8, and the last 0 ends the collection.
  const std::vector<Row> rows = {
      {"0", Int(0), {2, 0}},
      {"-128", Int(-128), {2, 0x80}},
      {"127", Int(127), {2, 0x7F}},
      {"128", Int(128), {3, 0x80, 0}},
      {"-129", Int(-129), {3, 0x7F, 0xFF}},
      {"32767", Int(32767), {3, 0xFF, 0x7F}},
      {"-32768", Int(-32768), {3, 0, 0x80}},
      {"32768", Int(32768), {4, 0, 0x80, 0, 0}},
      {"-32769", Int(-32769), {4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {"2^31-1", Int(2147483647), {4, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"-2^31", Int(-2147483648LL), {4, 0, 0, 0, 0x80}},
      {"2^31", Int(2147483648LL), {19, 0, 0, 0, 0x80, 0, 0, 0, 0}},
      {"2^40", Int(std::int64_t{1} << 40), {19, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"int64 min", Int(kMin64), {19, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"kInt8 holding 1000", Int(1000, ValueType::kInt8), {3, 0xE8, 0x03}},
      {"kInt64 holding 1", Int(1, ValueType::kInt64), {2, 1}},
      {"kQWord stays kQWord", Int(5, ValueType::kQWord), {22, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"kQWord all ones", Int(-1, ValueType::kQWord), Cat({22, Bytes(8, 0xFF)})},
      {"short string", Text("ab"), {6, 2, 'a', 'b'}},
      {"kLString that fits", Text("ab", ValueType::kLString), {6, 2, 'a', 'b'}},
      {"255 bytes", Text(kLong255), Cat({6, 255, kLong255})},
      {"256 bytes", Text(kLong256), Cat({12, LittleEndian(256, 4), kLong256})},
      {"128 Cyrillic letters", Text(cyrillic256), Cat({12, LittleEndian(256, 4), cyrillic256})},
      {"empty string", Text(""), {6, 0}},
      {"UTF-8 string", Text("ab", ValueType::kUtf8String), {20, 2, 0, 0, 0, 'a', 'b'}},
      {"UTF-16 string",
       Wide(u"Ж\U0001F600", ValueType::kWString),
       {18, 3, 0, 0, 0, 0x16, 0x04, 0x3D, 0xD8, 0x00, 0xDE}},
      {"empty kUString", Wide(u"", ValueType::kUString), {21, 0, 0, 0, 0}},
      {"identifier", Text("alTop", ValueType::kIdent), Cat({7, Short("alTop")})},
      {"binary", Binary({1, 2}), {10, 2, 0, 0, 0, 1, 2}},
      {"extended", Raw(ValueType::kExtended, Bytes(10, 7)), Cat({5, Bytes(10, 7)})},
      {"set", Set({"a", "bc"}), Cat({11, Short("a"), Short("bc"), 0})},
      {"empty set", Set({}), {11, 0}},
      {"nested list", List({Int(1), List({})}), {1, 2, 1, 1, 0, 0}},
      {"collection", Collection({Item(std::nullopt, {Prop("W", Int(1))}), Item(3, {})}),
       Cat({14, 1, Short("W"), 2, 1, 0, 2, 3, 1, 0, 0})},
      {"true", Plain(ValueType::kTrue), {9}},
      {"false", Plain(ValueType::kFalse), {8}},
      {"nil", Plain(ValueType::kNil), {13}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WrittenValue(row.value), row.bytes);
  }
}

TEST(StreamWriter, WritesComponentHeaders) {
  // 240 is 0xF0, the first length that collides with the flags prefix, and 239 is the last that
  // can stand without it.
  const std::string kClass240(240, 'T');
  const std::string kClass239(239, 'T');
  struct Row {
    const char* name;
    ComponentNode node;
    Bytes bytes;
  };
  // In the first row 0xF3 is followed by the child position as an ordinary integer value: type 3,
  // then 300 as 0x2C, 0x01. In the last row 0xF0 announces a child without flags, so that the zero
  // after it is read as an empty class name and not as the end of the children; the next zero is
  // the empty object name, two more close the child's lists and the last closes the root's.
  const std::vector<Row> rows = {
      {"flags and child position",
       Node("TForm1", "Form1", {}, {Node("TPanel", "Panel3", {}, {}, kInherited | kChildPos, 300)}),
       Cat({"TPF0", Short("TForm1"), Short("Form1"), 0, 0xF3, 3, 0x2C, 0x01, Short("TPanel"),
            Short("Panel3"), 0, 0, 0})},
      {"inline without position", Node("TFrame", "F", {}, {}, kInline),
       Cat({"TPF0", 0xF4, Short("TFrame"), Short("F"), 0, 0})},
      // A length byte of 0xF0 or more would read as flags, 0 as the end of a list.
      {"class name of 240 bytes", Node(kClass240, "a"),
       Cat({"TPF0", 0xF0, Short(kClass240), Short("a"), 0, 0})},
      {"class name of 239 bytes", Node(kClass239, "a"),
       Cat({"TPF0", Short(kClass239), Short("a"), 0, 0})},
      {"empty class name", Node("", "a"), Cat({"TPF0", 0xF0, 0, Short("a"), 0, 0})},
      {"empty child class name", Node("T", "a", {}, {Node("", "")}),
       Cat({"TPF0", Short("T"), Short("a"), 0, 0xF0, 0, 0, 0, 0, 0})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WriteComponentStream(row.node), row.bytes);
    // Reading the expected bytes back shows that a prefix of 0xF0, added only for the sake of the
    // class name, leaves no flags in the tree.
    ExpectSameTree(row.node, ReadComponentStream(row.bytes));
  }
}

// Built from the inside out: each step wraps the chain so far as the only child of a new node. The
// result has `depth` components counting the root, for a depth of 1 or more.
ComponentNode Chain(int depth) {
  ComponentNode node = Node("T", "c");
  for (int i = 1; i < depth; ++i) node = Node("T", "c", {}, {node});
  return node;
}

// A depth of 1 is a single empty list, so `depth` counts the lists themselves, which is how the
// nesting limit counts them.
Value NestedList(int depth) {
  Value value = List({});
  for (int i = 1; i < depth; ++i) value = List({value});
  return value;
}

// A tree that has no faithful form in the stream must be refused with invalid_argument; an
// exception of another type would pass the catch and fail the test.
TEST(StreamWriter, RejectsTreesItCannotWrite) {
  const std::string k256(256, 'n');
  struct Row {
    const char* name;
    ComponentNode node;
    const char* message;
  };
  // Names longer than 255 bytes have no one-byte length. An empty property name or set element
  // would be written as a zero, which ends the list it stands in. Flags have four bits beside the
  // 0xF of the prefix, so 0x10 would vanish in it. The nesting rows go one past the limit.
  const std::vector<Row> rows = {
      {"class name", Node(k256, "a"), "class name longer than 255 bytes"},
      {"object name", Node("T", k256), "object name longer than 255 bytes"},
      {"property name", Node("T", "a", {Prop(k256, Int(1))}), "property name longer than 255"},
      {"identifier", Node("T", "a", {Prop("p", Text(k256, ValueType::kIdent))}),
       "identifier longer than 255"},
      {"set element", Node("T", "a", {Prop("p", Set({k256}))}), "set element longer than 255"},
      {"empty property name", Node("T", "a", {Prop("", Int(1))}), "empty property name"},
      {"empty name in an item",
       Node("T", "a", {Prop("p", Collection({Item(1, {Prop("", Int(1))})}))}),
       "empty property name"},
      {"empty set element", Node("T", "a", {Prop("p", Set({"a", ""}))}), "empty set element"},
      {"null value", Node("T", "a", {Prop("p", Value{})}), "cannot write a value of type 0"},
      {"null inside a list", Node("T", "a", {Prop("p", List({Value{}}))}),
       "cannot write a value of type 0"},
      {"unknown type", Node("T", "a", {Prop("p", Plain(static_cast<ValueType>(40)))}),
       "cannot write a value of type 40"},
      {"short extended", Node("T", "a", {Prop("p", Raw(ValueType::kExtended, Bytes(9)))}),
       "needs 10 bytes"},
      {"flags above 15", Node("T", "a", {}, {}, 0x10), "component flags above 15"},
      {"components past the limit", Chain(kMaxNesting + 1), "nesting deeper than 32"},
      {"lists past the limit", Node("T", "a", {Prop("p", NestedList(kMaxNesting + 1))}),
       "nesting deeper than 32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      WriteComponentStream(row.node);
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
  // The other side of the length rows above: 255 bytes are still accepted for a class, object and
  // property name and for a set element.
  const std::string k255(255, 'n');
  EXPECT_NO_THROW(WriteComponentStream(Node(k255, k255, {Prop(k255, Set({k255}))})));
}

TEST(StreamReader, DecodesHandWrittenStream) {
  // The numbers at the side are offsets from the start of the stream: the signature takes 4 bytes,
  // the class name 7 and the object name 6, so property A begins at 17. Its value counts from the
  // type byte, after the length byte and the letter, at 19.
  const Bytes stream = Cat({
      "TPF0",
      Short("TForm1"),
      Short("Form1"),  // 0..16
      Short("A"),
      2,
      0xFF,  // 17: value at 19
      Short("B"),
      3,
      0x00,
      0x80,  // 21: value at 23
      Short("C"),
      4,
      0xFE,
      0xFF,
      0xFF,
      0xFF,  // 26
      Short("D"),
      19,
      LittleEndian(0x8000000000000000, 8),  // 33
      Short("E"),
      22,
      Bytes(8, 0xFF),  // 44
      Short("F"),
      18,
      2,
      0,
      0,
      0,
      0x3D,
      0xD8,
      0x00,
      0xDE,  // 55
      Short("G"),
      11,
      Short("x"),
      Short("yz"),
      0,  // 66
      Short("H"),
      1,
      2,
      5,
      1,
      0,
      0,  // 75: inner list at 80
      Short("I"),
      14,
      1,
      Short("W"),
      2,
      7,
      0,
      3,
      9,
      0,
      1,
      0,
      0,
      0,
      0xF2,
      3,
      2,
      0,
      Short("TPanel"),
      Short("Panel3"),
      0,
      0,  // the child: 20 bytes
      0,
  });
  const ComponentNode root = ReadComponentStream(stream);
  // A component's offset is that of its first byte after the signature, here the length of its
  // class name.
  EXPECT_EQ(root.offset, 4u);
  EXPECT_EQ(root.class_name, "TForm1");
  EXPECT_EQ(root.name, "Form1");
  ASSERT_EQ(root.properties.size(), 9u);
  const std::vector<Property>& p = root.properties;
  EXPECT_EQ(p[0].offset, 17u);
  EXPECT_EQ(p[0].value.offset, 19u);
  EXPECT_EQ(p[0].value.type, ValueType::kInt8);
  EXPECT_EQ(p[0].value.integer, -1);
  EXPECT_EQ(p[1].offset, 21u);
  EXPECT_EQ(p[1].value.offset, 23u);
  // The bytes 0x00, 0x80 must be sign-extended; read as unsigned they would give 32768.
  EXPECT_EQ(p[1].value.integer, -32768);
  EXPECT_EQ(p[2].value.integer, -2);
  EXPECT_EQ(p[3].value.integer, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(p[4].value.type, ValueType::kQWord);
  // The field is signed, so a kQWord of all ones is held as -1 and has to be cast back to be
  // compared.
  EXPECT_EQ(static_cast<std::uint64_t>(p[4].value.integer), ~std::uint64_t{0});
  EXPECT_EQ(p[5].value.wide, u"\U0001F600");
  EXPECT_EQ(p[6].value.elements, (std::vector<std::string>{"x", "yz"}));
  EXPECT_EQ(p[7].offset, 75u);
  ASSERT_EQ(p[7].value.list.size(), 2u);
  EXPECT_EQ(p[7].value.list[0].integer, 5);
  EXPECT_EQ(p[7].value.list[1].offset, 80u);
  EXPECT_EQ(p[7].value.list[1].type, ValueType::kList);
  const std::vector<CollectionItem>& items = p[8].value.items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].index, std::nullopt);
  ASSERT_EQ(items[0].properties.size(), 1u);
  EXPECT_EQ(items[0].properties[0].name, "W");
  EXPECT_EQ(items[0].properties[0].value.integer, 7);
  // The second item's index was written as an int16, the bytes 3, 9, 0, although 9 fits in one
  // byte: the reader takes widths that the writer would not choose.
  EXPECT_EQ(items[1].index, 9);
  EXPECT_TRUE(items[1].properties.empty());
  ASSERT_EQ(root.children.size(), 1u);
  const ComponentNode& child = root.children[0];
  // The child's 20 bytes and the zero that ends the root's children make 21. The offset is that of
  // the flags byte, four bytes before the class name, because the child position stands between
  // them.
  EXPECT_EQ(child.offset, stream.size() - 21);
  EXPECT_EQ(child.flags, kChildPos);
  EXPECT_EQ(child.child_pos, 2);
  EXPECT_EQ(child.name, "Panel3");
}

// Padded to two digits so that each name has three characters up to 99, which gives the components
// of NestedComponents one size and makes the offset of a fault simple to compute.
std::string ChainName(int i) { return (i < 10 ? "C0" : "C") + std::to_string(i); }

// `depth` components, each the only child of the one before, named C01, C02, ...
Bytes NestedComponents(int depth) {
  // Each component takes 7 bytes: 2 for the class name, 4 for the object name and 1 for the end of
  // its properties. The one at depth n therefore starts at 4 + 7 * (n - 1). The zeros appended
  // last close the child lists, one for each component.
  Bytes out = Cat({"TPF0"});
  for (int i = 1; i <= depth; ++i) {
    out = Cat({out, Short("T"), Short(ChainName(i)), 0});
  }
  return Cat({out, Bytes(depth, 0)});
}

// Stops before Form1's property list, so tests append properties directly and close the form
// themselves. A property with a one-letter name has its type byte at 19, one with a four-letter
// name at 22.
const Bytes kHead = Cat({"TPF0", Short("TForm1"), Short("Form1")});  // 17 bytes

// A property L whose value is `depth` lists, each the only element of the one before.
Bytes NestedLists(int depth) {
  // The bytes of 1 open the lists and the zeros after them close them; the last two zeros end
  // Form1's properties and children. The list at depth n has its type byte at 18 + n.
  return Cat({kHead, Short("L"), Bytes(depth, 1), Bytes(depth, 0), 0, 0});
}

// A property L whose value is `depth` collections, each in property C of the
// one item of the one before.
Bytes NestedCollections(int depth) {
  // Each outer collection adds 4 bytes: its type, the opening of an item and the name C. The
  // innermost is empty, hence 14, 0. Every outer one then needs two zeros, for its item and for
  // itself, which gives the 2 * (depth - 1).
  Bytes out = Cat({kHead, Short("L")});
  for (int i = 1; i < depth; ++i) out = Cat({out, 14, 1, Short("C")});
  return Cat({out, 14, 0, Bytes(2 * static_cast<std::size_t>(depth - 1), 0), 0, 0});
}

TEST(StreamReader, AcceptsNestingAtTheLimit) {
  for (const Bytes& stream :
       {NestedComponents(kMaxNesting), NestedLists(kMaxNesting), NestedCollections(kMaxNesting)}) {
    // The bytes come back unchanged because these streams already use the forms the writer
    // chooses. The writer thus has to accept the same depth as the reader.
    EXPECT_EQ(WriteComponentStream(ReadComponentStream(stream)), stream);
  }
}

TEST(StreamReader, RejectsMalformedStreams) {
  const Bytes kChild = Cat({Short("TPanel"), Short("Panel3"), 0, 0});    // 16 bytes
  const Bytes kValid = Cat({kHead, Short("Left"), 2, 5, 0, kChild, 0});  // 42 bytes
  // The path ends at the last component within the limit: the one beyond it is refused at its
  // first byte, before its name is read.
  std::string deep_path = ChainName(1);
  for (int i = 2; i <= kMaxNesting; ++i) deep_path.append(".").append(ChainName(i));
  struct Row {
    const char* name;
    Bytes bytes;
    const char* message;
    std::size_t offset;
    std::string path;
  };
  // A missing byte is reported where the read that needed it began, so an int16 cut short gives 23
  // although that byte is there. A bad length is reported at its first byte, an unknown type at
  // the type byte. The path is "(stream)" until the root's name is read and after the root has
  // ended, and a component without a name appears as its class in parentheses. 2^31 UTF-16 units
  // are 2^32 bytes, a product that 32 bits would hold as 0.
  const std::vector<Row> rows = {
      {"empty input", {}, "empty stream", 0, "(stream)"},
      {"bad signature", Cat({"TPF1", Short("TForm1"), Short("Form1"), 0, 0}), "bad signature", 0,
       "(stream)"},
      {"signature cut short", Cat({"TP"}), "truncated", 0, "(stream)"},
      {"no root component", Cat({"TPF0"}), "truncated", 4, "(stream)"},
      {"class name past the end", Cat({"TPF0", 16, "TF"}), "length past the end", 4, "(stream)"},
      {"object name past the end", Cat({"TPF0", Short("TForm1"), 9, "Fo"}), "length past the end",
       11, "(stream)"},
      {"flags byte alone", Cat({"TPF0", 0xF1}), "truncated", 5, "(stream)"},
      {"child position not an integer", Cat({"TPF0", 0xF2, Short("TForm1")}),
       "child position is not an integer", 5, "(stream)"},
      {"child position cut short", Cat({"TPF0", 0xF2, 3, 1}), "truncated", 6, "(stream)"},
      {"property name past the end", Cat({kHead, 9, "Le"}), "length past the end", 17, "Form1"},
      {"int16 cut short", Cat({kHead, Short("Left"), 3, 5}), "truncated", 23, "Form1"},
      {"extended cut short", Cat({kHead, Short("R"), 5, Bytes(9, 0)}), "truncated", 20, "Form1"},
      {"length field cut short", Cat({kHead, Short("Data"), 10, 5, 0}), "truncated", 23, "Form1"},
      {"binary length 0xFFFFFFFF", Cat({kHead, Short("Data"), 10, Bytes(4, 0xFF), 0, 0}),
       "length past the end", 23, "Form1"},
      {"binary one byte past the end", Cat({kHead, Short("Data"), 10, LittleEndian(3, 4), 1, 2}),
       "length past the end", 23, "Form1"},
      {"long string past the end", Cat({kHead, Short("Hint"), 12, LittleEndian(16, 4), "ab", 0, 0}),
       "length past the end", 23, "Form1"},
      {"UTF-8 string length 0xFFFFFFFF", Cat({kHead, Short("Hint"), 20, Bytes(4, 0xFF), 0, 0}),
       "length past the end", 23, "Form1"},
      {"UTF-16 count 2^31", Cat({kHead, Short("Text"), 18, LittleEndian(1u << 31, 4), "ab", 0, 0}),
       "length past the end", 23, "Form1"},
      {"UTF-16 count 0xFFFFFFFF", Cat({kHead, Short("Text"), 21, Bytes(4, 0xFF), "ab", 0, 0}),
       "length past the end", 23, "Form1"},
      {"UTF-16 one byte short", Cat({kHead, Short("Text"), 21, LittleEndian(2, 4), "abc"}),
       "length past the end", 23, "Form1"},
      {"set element past the end", Cat({kHead, Short("S"), 11, 5, "a"}), "length past the end", 20,
       "Form1"},
      {"unknown value type 23", Cat({kHead, Short("Left"), 23, 0, 0}), "unknown value type 23", 22,
       "Form1"},
      {"unknown value type 255", Cat({kHead, Short("Left"), 255, 0, 0}), "unknown value type 255",
       22, "Form1"},
      {"unknown type in a list", Cat({kHead, Short("L"), 1, 2, 5, 99}), "unknown value type 99", 22,
       "Form1"},
      {"end marker as a value", Cat({kHead, Short("Left"), 0, 0, 0}),
       "end marker where a value belongs", 22, "Form1"},
      {"fault in a child", Cat({kHead, 0, Short("TPanel"), Short("Panel3"), Short("X"), 23}),
       "unknown value type 23", 34, "Form1.Panel3"},
      {"fault in an unnamed child", Cat({kHead, 0, Short("TPanel"), 0, Short("X"), 23}),
       "unknown value type 23", 28, "Form1.(TPanel)"},
      {"components nested past the limit", NestedComponents(kMaxNesting + 1),
       "nesting deeper than 32", 4 + 7 * kMaxNesting, deep_path},
      {"lists nested past the limit", NestedLists(kMaxNesting + 1), "nesting deeper than 32",
       19 + kMaxNesting, "Form1"},
      {"collections nested past the limit", NestedCollections(kMaxNesting + 1),
       "nesting deeper than 32", 19 + 4 * kMaxNesting, "Form1"},
      {"properties not terminated", Cat({kHead, Short("Left"), 2, 5}), "truncated", 24, "Form1"},
      {"child properties not terminated", Cat({kHead, 0, Short("TPanel"), Short("Panel3")}),
       "truncated", 32, "Form1.Panel3"},
      {"children not terminated", Cat({kHead, 0, kChild}), "truncated", 34, "Form1"},
      {"list not terminated", Cat({kHead, Short("L"), 1, 2, 5}), "truncated", 22, "Form1"},
      {"set not terminated", Cat({kHead, Short("S"), 11, Short("a"), Short("b")}), "truncated", 24,
       "Form1"},
      {"collection not terminated", Cat({kHead, Short("C"), 14, 1, 0}), "truncated", 22, "Form1"},
      {"collection item without its list", Cat({kHead, Short("C"), 14, Short("Width"), 2, 1, 0}),
       "bad collection item", 20, "Form1"},
      {"collection index without its list", Cat({kHead, Short("C"), 14, 2, 3, 0, 0, 0}),
       "bad collection item", 22, "Form1"},
      {"trailing bytes", Cat({kValid, 0}), "trailing bytes after the root component", kValid.size(),
       "(stream)"},
  };
  // The last row is this stream with one byte added, so its fault counts only if the stream reads
  // without that byte.
  ASSERT_NO_THROW(ReadComponentStream(kValid));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      ReadComponentStream(row.bytes);
      ADD_FAILURE() << "read without a fault";
    } catch (const StreamError& e) {
      EXPECT_NE(e.message().find(row.message), std::string::npos) << e.what();
      EXPECT_EQ(e.offset(), row.offset) << e.what();
      EXPECT_EQ(e.path(), row.path) << e.what();
      // Pins the layout of the whole message, with the path and the offset in it as the accessors
      // report them.
      EXPECT_EQ(std::string(e.what()),
                e.message() + " in " + e.path() + " at byte " + std::to_string(e.offset()));
    }
  }
}

TEST(StreamReader, EveryPrefixOfAStreamFailsCleanly) {
  const Bytes stream = WriteComponentStream(SampleForm());
  // Stops before the full size. The stream's last byte closes the root's child list, so each
  // shorter length lacks something that the reader must ask for.
  for (std::size_t size = 0; size < stream.size(); ++size) {
    SCOPED_TRACE(size);
    try {
      ReadComponentStream(std::span(stream).first(size));
      ADD_FAILURE() << "a prefix read without a fault";
    } catch (const StreamError& e) {
      const std::string& m = e.message();
      // Cutting leaves the remaining bytes as they were, so no fault of content such as an unknown
      // type may appear. "empty stream" belongs to size 0.
      EXPECT_TRUE(m == "truncated" || m == "length past the end" || m == "empty stream") << m;
      // Equality is allowed: when the first missing byte is the one wanted, the offset is the size
      // of the prefix.
      EXPECT_LE(e.offset(), size);
    }
  }
}

// One byte of a small description replaced: the fault it makes and the exact place reported.
TEST(StreamReader, CorruptedBytesAreReportedAsWhatTheyBreak) {
  const Bytes stream = Cat({kHead,  // 0: TPF0, TForm1, Form1
                            Short("Left"),
                            2,
                            5,  // 17: type at 22
                            Short("Hint"),
                            12,
                            LittleEndian(2, 4),
                            "ab",  // 24: length at 30
                            Short("L"),
                            1,
                            2,
                            7,
                            0,  // 36: list at 38, end at 41
                            Short("S"),
                            11,
                            Short("a"),
                            0,  // 42: set at 44
                            Short("C"),
                            14,
                            1,
                            Short("W"),
                            2,
                            9,
                            0,
                            0,  // 48: item at 51
                            0,  // 58: end of Form1's properties
                            Short("TPanel"),
                            Short("Panel3"),
                            0,
                            0,    // 59: name at 66
                            0});  // 75: end of Form1's children
  // The rows name bytes by their place, so this catches an edit of the stream that would move
  // them.
  ASSERT_EQ(stream.size(), 76u);
  ASSERT_NO_THROW(ReadComponentStream(stream));
  struct Row {
    const char* name;
    std::size_t at;
    std::uint8_t byte;
    StreamFault fault;
    std::size_t offset;
    std::string path;
  };
  // Each row can be followed in the stream above. For the int8 made int64, bytes 23 to 30 become
  // the value, the zeros at 31 and 32 end Form1's properties and children, and 33 is the first
  // byte left over. For the child without a name, the zero at 66 is its empty name, its properties
  // begin at 67, and the letter P found there is taken as a length of 80.
  const Row rows[] = {
      {"signature", 3, '1', StreamFault::kBadSignature, 0, "(stream)"},
      {"class name length past the end", 4, 0xEF, StreamFault::kLengthPastEnd, 4, "(stream)"},
      {"flags asking for a child position", 4, 0xF2, StreamFault::kNotAnInteger, 5, "(stream)"},
      {"value type beyond the known ones", 22, 0x7F, StreamFault::kUnknownType, 22, "Form1"},
      {"end marker as a value type", 22, 0x00, StreamFault::kMisplacedEnd, 22, "Form1"},
      // Eight bytes taken as the value: the next zero bytes end Form1, the rest is left over.
      {"int8 made int64", 22, 19, StreamFault::kTrailingBytes, 33, "(stream)"},
      // Reported at the length field's first byte.
      {"long string length's high byte", 33, 0x01, StreamFault::kLengthPastEnd, 30, "Form1"},
      {"list end marker", 41, 0xFF, StreamFault::kUnknownType, 41, "Form1"},
      // Its first element read as an item's index, followed by no list.
      {"list made a collection", 38, 14, StreamFault::kBadCollectionItem, 41, "Form1"},
      {"set element length past the end", 45, 0xFF, StreamFault::kLengthPastEnd, 45, "Form1"},
      {"collection item opened by a string", 51, 6, StreamFault::kBadCollectionItem, 51, "Form1"},
      {"end of the properties", 58, 0xF2, StreamFault::kLengthPastEnd, 58, "Form1"},
      {"child without a name", 66, 0, StreamFault::kLengthPastEnd, 67, "Form1.(TPanel)"},
      // A grandchild whose class name is Form1's end marker: nothing left for its name.
      {"end of the child's children", 74, 1, StreamFault::kTruncated, 76, "Form1.Panel3"},
      {"end of Form1's children", 75, 5, StreamFault::kLengthPastEnd, 75, "Form1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes corrupt = stream;
    // Each row damages its own copy, so the faults do not add up, and at() throws if a row names a
    // place outside the stream.
    corrupt.at(row.at) = row.byte;
    try {
      ReadComponentStream(corrupt);
      ADD_FAILURE() << "read without a fault";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.fault(), row.fault) << e.what();
      EXPECT_EQ(e.offset(), row.offset) << e.what();
      EXPECT_EQ(e.path(), row.path) << e.what();
    }
  }
}

// Each byte replaced in turn: the reader either reads a tree or reports a fault of the bytes
// where the damage is: at the damaged byte or after it, or at the start of the length field
// that holds it. The sanitizers catch anything worse.
TEST(StreamReader, CorruptedBytesNeverCrash) {
  const Bytes stream = WriteComponentStream(SampleForm());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // Values with a meaning somewhere in the format: an end marker, the list type or a length of
    // 1, the collection type, a type beyond the known ones, a flags prefix that asks for a child
    // position, and the largest length byte.
    for (int byte : {0x00, 0x01, 0x0E, 0x7F, 0xF2, 0xFF}) {
      Bytes corrupt = stream;
      corrupt[i] = static_cast<std::uint8_t>(byte);
      try {
        // A replaced byte may still give a readable tree, for instance when it changes only a
        // letter or a number, so a read without a fault is accepted and its result not examined.
        ReadComponentStream(corrupt);
      } catch (const StreamError& e) {
        // kContent is not a fault the reader may report for damaged bytes.
        EXPECT_NE(e.fault(), StreamFault::kContent) << "byte " << i << ": " << e.what();
        // A four-byte length is reported at its first byte, so damage to its last byte lies 3 past
        // the offset. Adding 3 on this side avoids subtracting from an unsigned i, which would
        // wrap for the first three bytes.
        EXPECT_GE(e.offset() + 3, i) << "byte " << i << ": " << e.what();
        EXPECT_LE(e.offset(), corrupt.size()) << "byte " << i << ": " << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tk
