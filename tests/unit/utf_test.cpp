// The UTF-8/UTF-16 codec: well-formed text passes unchanged, each maximal ill-formed
// subsequence becomes one U+FFFD and what follows it is read afresh.
#include "toolkit/utf.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tk {
namespace {

// DecodeUtf8 moves pos itself, past one character or one ill-formed subsequence, so the loop has
// no step of its own.
std::u32string DecodeAll(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t before = pos;
    out += DecodeUtf8(text, pos);
    // Each call must consume at least one byte, or this loop would not end, and must not step past
    // the end of the text.
    EXPECT_GT(pos, before);
    EXPECT_LE(pos, text.size());
  }
  return out;
}

// Expects scalar values only, as the decoded columns hold: a surrogate in the input would be
// copied through as a unit.
std::u16string ToUtf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D, and its low ten bits,
      // 0x200, give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

// In "Mixed", F1 80 80 lacks its fourth byte and is one replacement, E1 80 is the next and C2 the
// third, since 0x62 continues nothing and is read as "b". Overlong E0 80 80 gives three instead,
// because 80 may not follow E0 and the prefix ends after one byte.
TEST(Utf8, EachMaximalIllFormedSubsequenceIsOneReplacement) {
  const struct {
    std::string_view name;
    // A hex escape takes in every hex digit after it, so literals are split where a letter such as
    // "b" follows one. A row with a NUL inside needs an explicit length, or the view would stop
    // there.
    std::string_view bytes;
    std::u32string_view decoded;
  } rows[] = {
      // Well-formed, at the edges of each length.
      {"Ascii", "A~\x7F", U"A~\x7F"},
      {"TwoBytes", "\xC2\x80\xD0\x96\xDF\xBF", U"\u0080\u0416\u07FF"},
      {"ThreeBytes", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       U"\u0800\uD7FF\uE000\uFFFF"},
      {"FourBytes", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
       U"\U00010000\U0001F600\U0010FFFF"},
      {"Nul", std::string_view("a\0b", 3), std::u32string_view(U"a\0b", 3)},
      // Bytes that never start a sequence.
      {"StrayContinuations",
       "a\x80\xBF"
       "b",
       {U"a\xFFFD\xFFFD"
        U"b"}},
      {"C0AndC1", "\xC0\xC1", U"\xFFFD\xFFFD"},
      {"F5ToFF", "\xF5\xF8\xFE\xFF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      // Truncated: the prefix is one replacement, the ASCII after it stays.
      {"TruncatedTwoAtEnd", "ab\xD0", U"ab\xFFFD"},
      {"TruncatedTwoBeforeAscii",
       "\xD0"
       "AB",
       U"\xFFFD"
       U"AB"},
      {"TruncatedThreeBeforeAscii",
       "\xE2\x82"
       "A",
       U"\xFFFD"
       U"A"},
      {"TruncatedFourBeforeAscii",
       "\xF0\x9F\x98"
       "A",
       U"\xFFFD"
       U"A"},
      {"TruncatedFourAtEnd", "\xF0\x9F", U"\xFFFD"},
      {"TruncatedBeforeLead", "\xC3\xC3\xA9", U"\xFFFD\u00E9"},
      {"TruncatedBeforeFourByte", "\xE2\x82\xF0\x9F\x98\x80", U"\xFFFD\U0001F600"},
      // Overlong forms: the lead or second byte is out of range, so each byte stands alone.
      {"OverlongTwo", "\xC0\x80\xC1\xBF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"OverlongThree", "\xE0\x80\x80\xE0\x9F\xBF", U"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"OverlongFour", "\xF0\x8F\xBF\xBF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      // Surrogates and values above U+10FFFF written in UTF-8.
      {"HighSurrogate", "\xED\xA0\x80", U"\xFFFD\xFFFD\xFFFD"},
      {"LowSurrogate", "\xED\xBF\xBF", U"\xFFFD\xFFFD\xFFFD"},
      {"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"AboveMaximum", "\xF4\x90\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"FiveBytes", "\xF8\x88\x80\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      // The standard's own example of the practice.
      {"Mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       U"a\xFFFD\xFFFD\xFFFD"
       U"b\xFFFD"
       U"c\xFFFD\xFFFD"
       U"d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeAll(row.bytes), row.decoded);
    // The other entry points read the text the same way.
    std::string encoded;
    // The expected UTF-8 is built from the decoded column with AppendUtf8, whose own output is
    // checked against literal bytes in OnlyScalarValuesAreEncoded. For D0 41 42 it is EF BF BD 41
    // 42.
    for (const char32_t c : row.decoded) AppendUtf8(encoded, c);
    EXPECT_EQ(ValidUtf8(row.bytes), encoded);
    EXPECT_EQ(Utf8ToUtf16(row.bytes), ToUtf16(row.decoded));
    // Replacement happens once: the UTF-16 form already holds U+FFFD and whole pairs, so the way
    // back must add nothing.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(row.bytes)), encoded);
  }
}

// The rows sit on both sides of each change of length and of each gap. Surrogates and values above
// 0x10FFFF must come out as EF BF BD, which is U+FFFD, rather than as nothing.
TEST(Utf8, OnlyScalarValuesAreEncoded) {
  const struct {
    char32_t c;
    std::string_view bytes;
  } rows[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0xE000, "\xEE\x80\x80"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    std::string out;
    AppendUtf8(out, row.c);
    // The cast makes the failure message print the code point as a hex number; C++20 deletes
    // output of char32_t to a char stream.
    EXPECT_EQ(out, row.bytes) << std::hex << static_cast<std::uint32_t>(row.c);
  }
}

// A high surrogate joins only the unit right after it. In "TwoHighsThenLow", D800 meets another
// high and becomes one replacement, then D83D is read afresh and pairs with DE00 to give F0 9F 98
// 80.
TEST(Utf16, UnpairedSurrogatesAreReplacements) {
  const struct {
    std::string_view name;
    std::u16string units;
    std::string_view utf8;
  } rows[] = {
      {"Bmp", u"Вы\u00E9\uFFFF", "Вы\xC3\xA9\xEF\xBF\xBF"},
      {"Pair",
       {u'a', 0xD83D, 0xDE00, u'b'},
       "a\xF0\x9F\x98\x80"
       "b"},
      {"HighThenLetter",
       {u'a', 0xD800, u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"HighAtEnd", {u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
      {"LowAlone",
       {0xDC00, u'b'},
       "\xEF\xBF\xBD"
       "b"},
      {"LowThenHigh", {0xDFFF, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"TwoHighsThenLow", {0xD800, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf16ToUtf8(row.units), row.utf8);
  }
}

}  // namespace
}  // namespace tk
