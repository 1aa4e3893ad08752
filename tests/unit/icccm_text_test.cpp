// The encoder of WM_NAME and WM_ICON_NAME. The COMPOUND_TEXT rows are what Xlib's own encoder
// (Xutf8TextListToTextProperty, XStdICCTextStyle) writes, except where noted.
#include "toolkit/x11/icccm_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tk::x11 {
namespace {

struct EncodeRow {
  std::string_view name;
  std::string_view utf8;
  bool compound;
  std::string_view bytes;
};

void PrintTo(const EncodeRow& row, std::ostream* os) { *os << row.name; }

class EncodeTest : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeTest, GivesTheListedEncoding) {
  const IcccmText text = EncodeIcccmText(GetParam().utf8);
  EXPECT_EQ(text.compound, GetParam().compound);
  EXPECT_EQ(text.bytes, GetParam().bytes);
}

const EncodeRow kEncodeRows[] = {
    {"Empty", "", false, ""},
    {"Ascii", "Launcher 1\t", false, "Launcher 1\t"},
    {"Latin1", "Café", false, "Caf\xE9"},
    {"Title", "Велдора-2023", true, "\x1B-L\xB2\xD5\xDB\xD4\xDE\xE0\xD0-2023"},
    {"CyrillicThenLatin1", "Кафе café", true, "\x1B-L\xBA\xD0\xE4\xD5 caf\x1B-A\xE9"},
    {"Latin1ThenCyrillic", "café Кафе", true, "caf\xE9 \x1B-L\xBA\xD0\xE4\xD5"},
    {"SignsOfBothBetweenLetters", "Ё§Ж\u00A0Ж", true,
     "\x1B-L\xA1\x1B-A\xA7\x1B-L\xB6\x1B-A\xA0\x1B-L\xB6"},
    {"Iso8859_5Edges", "ЁЌЎЏАяёќўџ№", true, "\x1B-L\xA1\xAC\xAE\xAF\xB0\xEF\xF1\xFC\xFE\xFF\xF0"},
    {"CyrillicOutsideIso8859_5", "Ѝѐѝ", true, "\x1B%G\xD0\x8D\xD1\x90\xD1\x9D\x1B%@"},
    // Xlib keeps the right half across a UTF-8 segment; naming it again is never misread.
    {"RightHalfNamedAgainAfterUtf8", "ЖЀЖ é", true,
     "\x1B-L\xB6\x1B%G\xD0\x80\x1B%@\x1B-L\xB6 \x1B-A\xE9"},
    // Xlib writes the euro sign in ISO 8859-15 (ESC - b).
    {"OtherScriptsAsUtf8", "€ 日本 \U0001F600", true,
     "\x1B%G\xE2\x82\xAC\x1B%@ \x1B%G\xE6\x97\xA5\xE6\x9C\xAC\x1B%@ \x1B%G\xF0\x9F\x98\x80\x1B%@"},
    {"C1ControlAsUtf8", "a\u0085b", true, "a\x1B%G\xC2\x85\x1B%@b"},
    // Xlib drops malformed bytes.
    {"MalformedAsReplacement", "a\xFF\xC3(\xE0\x80\x80\xED\xA0\x80\xF4\x90\x80\x80\xD0", true,
     "a\x1B%G"
     "\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@(\x1B%G"
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"              // overlong
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"              // surrogate
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"  // past U+10FFFF
     "\xEF\xBF\xBD\x1B%@"},                              // cut short
};

INSTANTIATE_TEST_SUITE_P(Icccm, EncodeTest, ::testing::ValuesIn(kEncodeRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tk::x11
