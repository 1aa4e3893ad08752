/*
 * Tests the text form of a component tree against a sample form, hand-built trees and broken
 * input. ParseTextForm turns text into ComponentNode values, asking a FileLoader for the contents
 * of the files that the text refers to, and PrintTextForm turns such a tree back into text. The
 * tests compare parsed trees, printed text and binary streams, so that a change in one direction
 * shows up against the other. Error tests also pin down the message, line and column of each
 * TextFormError. Tests share constants and helpers but no mutable state, as each one builds its
 * own loader.
 */
#include "toolkit/textform.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/tree_builders.h"
#include "toolkit/numbers.h"

namespace tk {
namespace {

using namespace tk::testing;

// Files a form refers to, recording the paths it was asked for.
struct FakeFiles {
  // Keys must match the path in a form character for character, since the lookup neither resolves
  // "../" nor ignores case. Any other path, such as missing.png, makes the loader throw.
  std::map<std::string, Bytes> files = {
      {"../resources/cover.png", {0x89, 'P', 'N', 'G'}},
      {"launcher.ico", {0, 0, 1, 0}},
      {"raw.bin", {1, 2, 3}},
  };
  // Filled in call order, with repeats kept and failed lookups included, because the path is
  // recorded before the search.
  std::vector<std::string> asked;

  // The returned function holds a pointer to this object, so the object must outlive every call. A
  // temporary FakeFiles works only when the loader is used within the same full expression.
  FileLoader Loader() {
    return [this](const std::string& path) {
      asked.push_back(path);
      auto found = files.find(path);
      if (found == files.end()) throw std::runtime_error("cannot open " + path);
      return found->second;
    };
  }
};

// The integers sit at the edges of storage widths: 127 and -128 fit one signed byte, 128 does not,
// -32769 is one below the 16-bit range, 2147483648 is one above the signed 32-bit range and
// 1099511627776 is 2^40. Adding or renaming anything here means updating ParsesEveryConstruct,
// which looks properties up by name but checks children, items and loaded paths by position.
const char kSampleForm[] = R"(// The main window.
object Form1: TForm1
  Left = 1055
  Top = -128
  Width = 127
  Height = 128
  Tag = -32769
  HelpContext = 2147483648
  Capacity = 1099511627776
  Mask = $FFFFFFFF
  Max = 18446744073709551615
  Caption = 'Велдора-2023'
  Hint = 'It''s a '#13#10'two-line'#$21' hint'
  Text = 'Первая часть длинной строки, которая не помещается в короткую ' +
    'форму, потому что её длина в байтах больше двухсот пятидесяти пяти, ' +
    'так что она записывается как длинная строка.'
  Empty = ''
  Ratio = 1.5
  Scale = -0.1
  Big = 1E300
  Visible = True
  Enabled = false
  PopupMenu = nil
  Align = alClient
  Font.Height = -13  // pixels
  BorderIcons = [biSystemMenu, biMinimize]
  Anchors = []
  Items.Strings = (
    'один'
    2
    (3 (4 'пять'))
    ()
  )
  Blob = {
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
    2021 22
  }
  Picture.Data = png('../resources/cover.png')
  Icon.Data = ico('launcher.ico')
  Raw.Data = file('raw.bin')
  Columns = <
    item
      Width = 64
      Title.Caption = 'Имя'
    end
    item [3]
      Width = 80
    end>
  NoColumns = <>
  inherited Panel1: TPanel
    Align = alTop
    inline Header1: THeader [3]
      Height = 40
    end
  end
  object Panel3: TPanel [-200]
    object Button1: TButton
      Caption = 'Закрыть'
    end
  end
end
)";

// Returns a reference into the given vector, which must therefore stay alive and unchanged while
// the result is used. With duplicate names the first wins. A missing name throws, which fails the
// running test instead of handing back a default value that might pass a check.
const Value& Find(const std::vector<Property>& properties, const std::string& name) {
  for (const Property& property : properties) {
    if (property.name == name) return property.value;
  }
  throw std::out_of_range("no property " + name);
}

// Walks the parsed sample from simple values to nested ones. Sizes are checked with ASSERT before
// indexing, so a wrong count stops the test instead of reading past the end of a vector.
TEST(TextForm, ParsesEveryConstruct) {
  FakeFiles files;
  const ComponentNode form = ParseTextForm(kSampleForm, files.Loader());
  EXPECT_EQ(form.class_name, "TForm1");
  EXPECT_EQ(form.name, "Form1");
  EXPECT_EQ(form.flags, 0);
  const std::vector<Property>& p = form.properties;
  struct IntegerRow {
    const char* name;
    std::int64_t value;
  };
  // Checks only that the value is some integer type, leaving the choice of width to the parser.
  // Mask shows that a hex number with its top 32-bit bit set stays positive: $FFFFFFFF is
  // 4294967295, not -1.
  for (const IntegerRow& row : std::vector<IntegerRow>{{"Left", 1055},
                                                       {"Top", -128},
                                                       {"Width", 127},
                                                       {"Height", 128},
                                                       {"Tag", -32769},
                                                       {"HelpContext", 2147483648LL},
                                                       {"Capacity", 1099511627776LL},
                                                       {"Mask", 0xFFFFFFFFLL},
                                                       {"Font.Height", -13}}) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(Find(p, row.name).IsInteger());
    EXPECT_EQ(Find(p, row.name).integer, row.value);
  }
  EXPECT_EQ(Find(p, "Max").type, ValueType::kQWord);
  // 18446744073709551615 is 2^64 - 1, too big for the signed field, so the same 64 bits are kept
  // there and read as -1. Only the kQWord type tells this apart from a real -1.
  EXPECT_EQ(Find(p, "Max").integer, -1);

  EXPECT_EQ(Find(p, "Caption").text, "Велдора-2023");
  // Pieces written without a gap join into one string: the doubled quote gives one quote, #13#10
  // gives a carriage return and line feed, and #$21 is hexadecimal 33, the exclamation mark.
  EXPECT_EQ(Find(p, "Hint").text, "It's a \r\ntwo-line! hint");
  EXPECT_TRUE(Find(p, "Text").IsString());
  // The size counts UTF-8 bytes, and a Cyrillic letter takes two, so the text passes 255 bytes
  // with far fewer characters. The search below it spans the first '+', proving that the join adds
  // and drops nothing.
  EXPECT_GT(Find(p, "Text").text.size(), 255u);
  EXPECT_NE(Find(p, "Text").text.find("в короткую форму, потому"), std::string::npos);
  EXPECT_EQ(Find(p, "Empty").type, ValueType::kString);
  EXPECT_EQ(Find(p, "Empty").text, "");

  EXPECT_EQ(Find(p, "Ratio").type, ValueType::kExtended);
  // An extended value is ten little-endian bytes: a 64-bit mantissa with an explicit leading one,
  // then 16 bits of sign and exponent with a bias of 16383. For 1.5 the mantissa is
  // C000000000000000 and the exponent 3FFF, meaning 1.5 times 2^0.
  EXPECT_EQ(Find(p, "Ratio").raw, (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}));
  // The mantissa ends in D000 because the number is first rounded to the 53 bits of a double.
  // Rounding straight to 64 bits would end it in CCCD. BFFB is the sign bit plus exponent 3FFB,
  // which is 2^-4.
  EXPECT_EQ(Find(p, "Scale").raw, (Bytes{0, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0xBF}));
  EXPECT_EQ(Find(p, "Visible").type, ValueType::kTrue);
  EXPECT_EQ(Find(p, "Enabled").type, ValueType::kFalse);
  EXPECT_EQ(Find(p, "PopupMenu").type, ValueType::kNil);
  EXPECT_EQ(Find(p, "Align").type, ValueType::kIdent);
  EXPECT_EQ(Find(p, "Align").text, "alClient");
  EXPECT_EQ(Find(p, "BorderIcons").elements,
            (std::vector<std::string>{"biSystemMenu", "biMinimize"}));
  EXPECT_EQ(Find(p, "Anchors").type, ValueType::kSet);
  EXPECT_TRUE(Find(p, "Anchors").elements.empty());

  const Value& items = Find(p, "Items.Strings");
  ASSERT_EQ(items.list.size(), 4u);
  EXPECT_EQ(items.list[0].text, "один");
  EXPECT_EQ(items.list[1].integer, 2);
  // The source is (3 (4 'пять')), so the outer list holds a number and a list, and the inner list
  // holds a number and a string.
  ASSERT_EQ(items.list[2].list.size(), 2u);
  ASSERT_EQ(items.list[2].list[1].list.size(), 2u);
  EXPECT_EQ(items.list[2].list[1].list[1].text, "пять");
  EXPECT_EQ(items.list[3].type, ValueType::kList);
  EXPECT_TRUE(items.list[3].list.empty());

  Bytes blob;
  // Builds 00 to 22 hexadecimal, 35 bytes. The sample spreads them over two lines with a space
  // inside the second, so this also shows that white space between byte pairs is ignored.
  for (int i = 0; i <= 0x22; ++i) blob.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(Find(p, "Blob").bytes, blob);
  // Each kind of reference wraps the file differently: png puts a class name and a four-byte
  // length before the contents, ico only the length, and file nothing. Both lengths are 4 because
  // both fake pictures hold four bytes.
  EXPECT_EQ(Find(p, "Picture.Data").bytes,
            Cat({Short("TPortableNetworkGraphic"), LittleEndian(4, 4), 0x89, "PNG"}));
  EXPECT_EQ(Find(p, "Icon.Data").bytes, Cat({LittleEndian(4, 4), 0, 0, 1, 0}));
  EXPECT_EQ(Find(p, "Raw.Data").bytes, (Bytes{1, 2, 3}));
  // Each file is asked for once, in the order of the form, with its path passed on exactly as
  // written.
  EXPECT_EQ(files.asked,
            (std::vector<std::string>{"../resources/cover.png", "launcher.ico", "raw.bin"}));

  const Value& columns = Find(p, "Columns");
  ASSERT_EQ(columns.items.size(), 2u);
  // An item without brackets has no index at all, which is different from an index of 0.
  EXPECT_EQ(columns.items[0].index, std::nullopt);
  EXPECT_EQ(Find(columns.items[0].properties, "Title.Caption").text, "Имя");
  EXPECT_EQ(columns.items[1].index, 3);
  EXPECT_EQ(Find(columns.items[1].properties, "Width").integer, 80);
  EXPECT_EQ(Find(p, "NoColumns").type, ValueType::kCollection);
  EXPECT_TRUE(Find(p, "NoColumns").items.empty());

  ASSERT_EQ(form.children.size(), 2u);
  const ComponentNode& panel1 = form.children[0];
  EXPECT_EQ(panel1.flags, ComponentNode::kInherited);
  ASSERT_EQ(panel1.children.size(), 1u);
  // The flags combine as bits: 'inline' sets one and the bracketed position sets another. The
  // position is signed, as the -200 of Panel3 shows below.
  EXPECT_EQ(panel1.children[0].flags, ComponentNode::kInline | ComponentNode::kChildPos);
  EXPECT_EQ(panel1.children[0].child_pos, 3);
  const ComponentNode& panel3 = form.children[1];
  EXPECT_EQ(panel3.flags, ComponentNode::kChildPos);
  EXPECT_EQ(panel3.child_pos, -200);
  ASSERT_EQ(panel3.children.size(), 1u);
  EXPECT_EQ(panel3.children[0].flags, 0);
  EXPECT_EQ(Find(panel3.children[0].properties, "Caption").text, "Закрыть");
}

// Goes from text to stream to tree to text to tree and compares at the stream and text levels,
// where equality covers the whole form. The first printed text may differ from the sample in
// layout and comments, but printing its reparsed tree must give the same text again.
TEST(TextForm, RoundTripsThroughTheBinaryForm) {
  FakeFiles files;
  const Bytes stream = WriteComponentStream(ParseTextForm(kSampleForm, files.Loader()));
  const std::string printed = PrintTextForm(ReadComponentStream(stream));
  const ComponentNode reparsed = ParseTextForm(printed, files.Loader());
  EXPECT_EQ(WriteComponentStream(reparsed), stream) << printed;
  EXPECT_EQ(PrintTextForm(reparsed), printed);
}

// Compares the printed text exactly, so any change of indentation, line breaks or number format
// fails here.
TEST(TextForm, PrintsTheLayout) {
  Bytes data;
  // Forty bytes are more than one printed line of 32, so the output needs a second line with the
  // remaining 8 and the closing brace right after them.
  for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(i));
  // Currency values are integers scaled by 10000, so 12345 prints as 1.2345 and -50000 as -5.0.
  // The lone surrogate in Broken has no UTF-8 form and prints as a replacement character. The
  // numbers after the child lists are flags and a position: 1 prints as 'inherited', and 6 with 3
  // prints as 'inline' and [3].
  const ComponentNode form = Node(
      "TForm1", "Form1",
      {Prop("Caption", Text("It's\tok\r\n")), Prop("Empty", Text("")),
       Prop("Title", Wide(u"Окно \U0001F600")), Prop("Broken", Wide(u"a\xD800")),
       Prop("Data", Binary(data)), Prop("NoData", Binary({})), Prop("Anchors", Set({})),
       Prop("Icons", Set({"a", "b"})), Prop("Items", List({Int(1), List({Int(2)}), List({})})),
       Prop("Cols", Collection({Item(std::nullopt, {Prop("W", Int(1))}), Item(3, {})})),
       Prop("NoCols", Collection({})),
       Prop("Scale", Raw(ValueType::kSingle, LittleEndian(tk::BitCast<std::uint32_t>(0.25f), 4))),
       Prop("Price", Raw(ValueType::kCurrency, LittleEndian(12345, 8))),
       Prop("Loss", Raw(ValueType::kCurrency, LittleEndian(static_cast<std::uint64_t>(-50000), 8))),
       Prop("Stamp", Raw(ValueType::kDate, LittleEndian(tk::BitCast<std::uint64_t>(45000.5), 8))),
       Prop("Max", Int(-1, ValueType::kQWord)),
       Prop("One", Raw(ValueType::kExtended, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})),
       Prop("On", Plain(ValueType::kTrue))},
      {Node("TPanel", "Panel1", {}, {Node("THeader", "Header", {}, {}, 6, 3)}, 1),
       Node("TShape", "")});
  // Control characters leave the quotes and become decimal codes, so a string never breaks a line.
  // Closing brackets follow the last element on its own line, while empty values stay on the line
  // of their name.
  EXPECT_EQ(PrintTextForm(form), R"(object Form1: TForm1
  Caption = 'It''s'#9'ok'#13#10
  Empty = ''
  Title = 'Окно 😀'
  Broken = 'a�'
  Data = {
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
    2021222324252627}
  NoData = {}
  Anchors = []
  Icons = [a, b]
  Items = (
    1
    (
      2)
    ())
  Cols = <
    item
      W = 1
    end
    item [3]
    end>
  NoCols = <>
  Scale = 0.25
  Price = 1.2345
  Loss = -5.0
  Stamp = 45000.5
  Max = 18446744073709551615
  One = 1.0
  On = True
  inherited Panel1: TPanel
    inline Header: THeader [3]
    end
  end
  object : TShape
  end
end
)");
  // What the text cannot tell apart comes back as the nearest text type.
  const ComponentNode reparsed = ParseTextForm(PrintTextForm(form), FakeFiles().Loader());
  // Title went in as wide text and Price as currency, but a quoted string and a plain decimal
  // number carry no trace of that. The contents survive and the types do not.
  EXPECT_EQ(Find(reparsed.properties, "Title").type, ValueType::kString);
  EXPECT_EQ(Find(reparsed.properties, "Title").text, "Окно 😀");
  EXPECT_EQ(Find(reparsed.properties, "Price").type, ValueType::kExtended);
  EXPECT_EQ(reparsed.children[1].name, "");
  EXPECT_EQ(reparsed.children[1].class_name, "TShape");
}

// Wraps the number in the smallest possible form and returns its ten bytes. The empty loader is
// enough because no file is referred to. A wrong type is reported with EXPECT, as ASSERT cannot be
// used in a function that returns a value.
Bytes ParsedReal(const std::string& text) {
  const ComponentNode node = ParseTextForm("object A: B\n X = " + text + "\nend", FileLoader());
  EXPECT_EQ(node.properties.at(0).value.type, ValueType::kExtended) << text;
  return node.properties.at(0).value.raw;
}

// Cuts the number out of the printed form, counting on the first '=' being the one of X, with one
// space after it and the value ending at the line break. For "X = 1.5" it skips two characters
// from '=' and takes the three before the break.
Bytes PrintedAndParsed(const Bytes& raw) {
  const std::string text =
      PrintTextForm(Node("B", "A", {Prop("X", Raw(ValueType::kExtended, raw))}));
  return ParsedReal(
      text.substr(text.find('=') + 2, text.find('\n', text.find('=')) - text.find('=') - 2));
}

// Starts from text, then checks that printing and parsing again gives the same ten bytes. The
// printed spelling may differ from the row, since only bytes are compared.
TEST(TextForm, RealsKeepTheirBytes) {
  struct Row {
    const char* text;
    Bytes raw;  // empty: not checked by hand
  };
  // The two zeros differ only in the sign bit, so comparing bytes catches a lost minus that
  // comparing numbers would miss. The least double is subnormal as a double but normal here:
  // exponent 3BCD is 15309, and 15309 - 16383 = -1074.
  const std::vector<Row> rows = {
      {"1.5", {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}},
      {"1.0", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {"0.1", {0, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
      {"-2.0", {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {"0.0", Bytes(10, 0)},
      {"-0.0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"5e-324", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},  // the least double, 2^-1074
      {"2.2250738585072014e-308", {}},
      {"1.7976931348623157e+308", {}},
      {"123456.789", {}},
      {"-3.75E-10", {}},
      {"1E300", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Bytes raw = ParsedReal(row.text);
    if (!row.raw.empty()) {
      EXPECT_EQ(raw, row.raw);
    }
    EXPECT_EQ(PrintedAndParsed(raw), raw);
  }
  // Precision a double lacks is rounded off; no double holds infinity.
  EXPECT_EQ(PrintedAndParsed({1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}), ParsedReal("1.5"));
  // An exponent of 7FFF with only the leading mantissa bit set is infinity, which must be refused,
  // not printed as something the parser could not read.
  const ComponentNode infinite = Node(
      "B", "A", {Prop("X", Raw(ValueType::kExtended, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}))});
  EXPECT_THROW(PrintTextForm(infinite), std::invalid_argument);
}

// Repeats the opening and closing parts around the middle, so "(" and ")" at depth 2 give "(())".
// Depth 0 gives the middle alone.
std::string Nested(const std::string& open, const std::string& middle, const std::string& close,
                   int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += middle;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Indentation carries no meaning where the text is whole; the parser keeps each part's place.
TEST(TextForm, KeepsPlacesWhateverTheIndentation) {
  const ComponentNode root =
      ParseTextForm("object A: B\nobject C: D\nLeft = 1\nend\n    Top =   2\nend\n", FileLoader());
  ASSERT_EQ(root.children.size(), 1U);
  const ComponentNode& child = root.children[0];
  EXPECT_EQ(child.name, "C");
  // Lines and columns count from 1. Comparing them as a pair shows both numbers when the check
  // fails.
  EXPECT_EQ((std::pair{child.source.line, child.source.column}), (std::pair{2, 1}));
  ASSERT_EQ(child.properties.size(), 1U);
  EXPECT_EQ((std::pair{child.properties[0].source.line, child.properties[0].source.column}),
            (std::pair{3, 1}));
  ASSERT_EQ(root.properties.size(), 1U);
  const Property& top = root.properties[0];
  EXPECT_EQ((std::pair{top.source.line, top.source.column}), (std::pair{5, 5}));
  // A property and its value keep separate places: Top starts in column 5, and its value in column
  // 13 after the extra spaces.
  EXPECT_EQ((std::pair{top.value.source.line, top.value.source.column}), (std::pair{5, 13}));
}

// Notepad's "UTF-8 with BOM": the mark is not part of the text, and places count without it.
TEST(TextForm, AcceptsALeadingByteOrderMark) {
  // The hex escape ends before 'o' only because that is not a hex digit. Text starting with a
  // letter from a to f would need a separate literal after the mark.
  const ComponentNode root =
      ParseTextForm("\xEF\xBB\xBFobject A: B\n  Caption = 'Вел'\nend\n", FileLoader());
  EXPECT_EQ(root.name, "A");
  ASSERT_EQ(root.properties.size(), 1U);
  EXPECT_EQ((std::pair{root.properties[0].source.line, root.properties[0].source.column}),
            (std::pair{2, 3}));
  EXPECT_EQ(root.properties[0].name, "Caption");
}

TEST(TextForm, RejectsBadText) {
  const std::string kHead = "object A: B\n";
  // One byte over the longest name that the limits allow. The 255-byte case further down must
  // pass.
  const std::string k256(256, 'n');
  struct Row {
    const char* name;
    std::string text;
    // Only a part of the full message, which also starts with the place and may carry more detail.
    const char* message;
    int line;
    // Counts characters, not bytes: in "  Caption = 'Вел' ф" the stray letter is in column 19,
    // though three two-byte letters before it put it at byte 22.
    int column;
  };
  // In the nesting rows the place is that of the first part too deep. "  L = " takes six columns,
  // so the first bracket is in column 7 and the one past the limit in 7 + kMaxNesting. Each "<item
  // C = " is ten columns wide, and the list inside the last collection is the one refused, so
  // lists and collections share one depth count. For a missing 'end', the place is where the next
  // part shows it was due, and the message names the object left open.
  const std::vector<Row> rows = {
      {"empty text", "", "expected 'object', 'inherited' or 'inline', found end of text", 1, 1},
      {"not an object", "objekt Form1: TForm1\nend\n", "expected 'object', 'inherited' or 'inline'",
       1, 1},
      {"missing colon", "object Form1 TForm1\nend\n", "expected ':', found 'TForm1'", 1, 14},
      {"missing class", "object Form1: 5\nend\n", "expected a class name, found a number", 1, 15},
      {"child position not an integer", "object A: B [x]\nend\n", "expected an integer, found 'x'",
       1, 14},
      {"missing end", kHead + "  Left = 1\n", "missing 'end' of object 'A'", 3, 1},
      {"missing outer end", kHead + "  object C: D\n  end\n", "missing 'end' of object 'A'", 4, 1},
      // The indentation shows which object was left open, where its 'end' belongs.
      {"missing end of an inner object",
       kHead + "  object C: D\n    Left = 1\n  object E: F\n  end\nend\n",
       "missing 'end' of object 'C' (line 2)", 4, 3},
      {"missing end of a nested object",
       kHead + "  object C: D\n    object E: F\n      Left = 1\n  end\nend\n",
       "missing 'end' of object 'E' (line 3)", 5, 3},
      {"text after the last end", kHead + "end\nobject C: D\nend\n",
       "expected end of text after the last 'end', found 'object'", 3, 1},
      {"property without '='", kHead + "  Left 1\nend\n", "expected '=', found a number", 2, 8},
      {"property not a name", kHead + "  5 = 1\nend\n", "expected a property name, found a number",
       2, 3},
      {"value on the next line", kHead + "  Caption =\n  'x'\nend\n", "expected a value after '='",
       2, 12},
      {"missing value", kHead + "  Left = )\nend\n", "expected a value, found ')'", 2, 10},
      {"unterminated string", kHead + "  Caption = 'abc\nend\n", "unterminated string", 2, 13},
      {"unterminated second piece", kHead + "  Caption = 'a'#13'b\nend\n", "unterminated string", 2,
       19},
      {"'+' without a string", kHead + "  Caption = 'a' +\nend\n",
       "expected a string after '+', found 'end'", 3, 1},
      {"character code too big", kHead + "  Caption = #1114112\nend\n", "bad character code", 2,
       13},
      {"surrogate character code", kHead + "  Caption = 'a'#$D800\nend\n", "bad character code", 2,
       16},
      {"character code without digits", kHead + "  Caption = #x\nend\n", "bad character code", 2,
       13},
      {"unexpected character after Cyrillic", kHead + "  Caption = 'Вел' ф\nend\n",
       "unexpected character", 2, 19},
      {"unexpected symbol", kHead + "  Left = 1 ; \nend\n", "unexpected character ';'", 2, 12},
      // Saved by a Russian Windows editor as "ANSI": Windows-1251 bytes, never UTF-8.
      {"Windows-1251", kHead + "  Caption = '\xc2\xe5\xeb'\nend\n", kNotUtf8.data(), 2, 14},
      {"Windows-1251 after Cyrillic", kHead + "  Caption = 'Вел \xc2'\nend\n", kNotUtf8.data(), 2,
       18},
      {"a truncated sequence at the end", kHead + "end\n\xd0", kNotUtf8.data(), 3, 1},
      {"a byte order mark not at the start", kHead + "\xEF\xBB\xBF" + "end\n",
       "unexpected character", 2, 1},
      {"bad hex digit", kHead + "  Data = { 0A 1G }\nend\n", "bad hex digit", 2, 16},
      {"odd number of hex digits", kHead + "  Data = {ABC}\nend\n", "odd number of hex digits", 2,
       14},
      {"unterminated binary", kHead + "  Data = {AB\n", "unterminated binary value", 2, 10},
      {"bad hex number", kHead + "  Color = $\nend\n", "bad hex number", 2, 11},
      {"hex number over 64 bits", kHead + "  Color = $10000000000000000\nend\n",
       "integer out of range", 2, 11},
      {"integer over 64 bits", kHead + "  Tag = 18446744073709551616\nend\n",
       "integer out of range", 2, 9},
      {"integer below int64", kHead + "  Tag = -9223372036854775809\nend\n", "integer out of range",
       2, 9},
      {"real out of range", kHead + "  Ratio = 1e400\nend\n", "real out of range", 2, 11},
      {"unterminated set", kHead + "  Anchors = [akLeft, akTop\nend\n",
       "expected ',' or ']', found 'end'", 3, 1},
      {"set without comma", kHead + "  Anchors = [akLeft akTop]\nend\n",
       "expected ',' or ']', found 'akTop'", 2, 21},
      {"set of numbers", kHead + "  Anchors = [1]\nend\n", "expected a set element, found a number",
       2, 14},
      {"unterminated list", kHead + "  Items = (1 2\nend\n", "expected a value, found end of text",
       4, 1},
      {"collection without item", kHead + "  Cols = < Width = 1 >\nend\n",
       "expected 'item' or '>', found 'Width'", 2, 12},
      {"item without end", kHead + "  Cols = <\n    item\n      W = 1\n", "missing 'end' of item",
       5, 1},
      {"file reference without a path", kHead + "  Data = file(x)\nend\n",
       "expected a path, found 'x'", 2, 15},
      {"file reference unclosed", kHead + "  Data = file('raw.bin'\nend\n",
       "expected ')', found 'end'", 3, 1},
      {"loader failure", kHead + "  Picture.Data = png('missing.png')\nend\n",
       "cannot open missing.png", 2, 18},
      {"objects nested past the limit", Nested("object A: B\n", "", "end\n", kMaxNesting + 1),
       "nesting deeper than 32", kMaxNesting + 1, 1},
      {"lists nested past the limit",
       kHead + "  L = " + Nested("(", "", ")", kMaxNesting + 1) + "\nend\n",
       "nesting deeper than 32", 2, 7 + kMaxNesting},
      {"collections nested past the limit",
       kHead + "  L = " + Nested("<item C = ", "()", " end>", kMaxNesting) + "\nend\n",
       "nesting deeper than 32", 2, 7 + 10 * kMaxNesting},
      // The binary form's length limits, at the text that breaks them.
      {"object name too long", "object " + k256 + ": B\nend\n", "object name longer than 255 bytes",
       1, 8},
      {"child's object name too long", kHead + "  object " + k256 + ": C\n  end\nend\n",
       "object name longer than 255 bytes", 2, 10},
      {"class name too long", kHead + "  object C: " + k256 + "\n  end\nend\n",
       "class name longer than 255 bytes", 2, 13},
      {"property name too long", kHead + "  Font." + k256 + " = 1\nend\n",
       "property name longer than 255 bytes", 2, 3},
      {"property name in an item too long",
       kHead + "  Cols = <item\n    " + k256 + " = 1 end>\nend\n",
       "property name longer than 255 bytes", 3, 5},
      {"identifier too long", kHead + "  Align = " + k256 + "\nend\n",
       "identifier longer than 255 bytes", 2, 11},
      {"identifier in a list too long", kHead + "  L = (1 " + k256 + ")\nend\n",
       "identifier longer than 255 bytes", 2, 10},
      {"set element too long", kHead + "  Anchors = [akLeft, " + k256 + "]\nend\n",
       "set element longer than 255 bytes", 2, 22},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeFiles files;
    try {
      // Only TextFormError is caught, so any other exception fails the test. The loader's own
      // runtime_error must therefore arrive as a TextFormError with the place of the reference.
      ParseTextForm(row.text, files.Loader());
      ADD_FAILURE() << "parsed without an error";
    } catch (const TextFormError& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), row.line) << e.what();
      EXPECT_EQ(e.column(), row.column) << e.what();
      // Searching backwards from position 0 can match only at the very start, so this checks that
      // the message begins with the place.
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(row.line) + ", column " +
                                                std::to_string(row.column) + ": ",
                                            0),
                0u)
          << e.what();
    }
  }
  // The limit itself is fine.
  EXPECT_NO_THROW(ParseTextForm(Nested("object A: B\n", "", "end\n", kMaxNesting), FileLoader()));
  // The enclosing object does not use up any of the depth allowed to lists, since the full
  // kMaxNesting of them still fits inside it.
  EXPECT_NO_THROW(ParseTextForm(kHead + "  L = " + Nested("(", "", ")", kMaxNesting) + "\nend\n",
                                FileLoader()));
  // Puts a 255-byte text in each limited spot: object name, class name, property name, set element
  // and identifier. Writing the stream as well shows that the binary form accepts what the parser
  // lets through.
  const std::string k255(255, 'n');
  EXPECT_NO_THROW(
      WriteComponentStream(ParseTextForm("object " + k255 + ": " + k255 + "\n  " + k255 + " = [" +
                                             k255 + "]\n  X = " + k255 + "\nend\n",
                                         FileLoader())));
}

// Cut or damaged text gives a TextFormError, never anything worse.
TEST(TextForm, DamagedTextFailsCleanly) {
  // Packs many constructs into little text, because the loops below parse it once for each length
  // and nine times for each byte. The path is one that FakeFiles knows, so loading succeeds until
  // the damage reaches it.
  const std::string text = R"(object F: T
  A = 'a''b'#13#$41 +
    'Ж'
  B.C = -$1F
  D = 1.5e3
  E = [x, y]
  F = (1 (2) () nil)  // comment
  G = {0A 1B}
  H = <item X = 1 end item [2] end>
  I = png('raw.bin')
  inherited P: Q [3]
  end
end
)";
  FakeFiles files;
  // Tries each proper prefix, including the empty one and one that cuts the two-byte letter in
  // half. No error is demanded, since losing only the final line break still leaves a whole form.
  for (std::size_t size = 0; size < text.size(); ++size) {
    try {
      ParseTextForm(std::string_view(text).substr(0, size), files.Loader());
    } catch (const TextFormError&) {
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Mostly characters that open or end a construct, so a single change can swallow the text
    // after it. The zero byte checks that parsing goes by length and does not stop there.
    for (char c : {'\0', '\'', '#', '{', '(', '<', '$', '\n', 'x'}) {
      // A fresh copy each time keeps the damage to a single byte. Damage inside the path makes the
      // loader throw, which must also surface as a TextFormError.
      std::string damaged = text;
      damaged[i] = c;
      try {
        ParseTextForm(damaged, files.Loader());
      } catch (const TextFormError&) {
      }
    }
  }
}

}  // namespace
}  // namespace tk
