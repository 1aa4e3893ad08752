// UTF-8 and UTF-16: the one decoder and encoder the toolkit uses. Malformed input becomes
// U+FFFD, one for each maximal ill-formed subsequence; the well-formed bytes after it are kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point of the UTF-8 sequence at `pos`, which it advances past the sequence. An
// ill-formed sequence (a stray continuation byte, a truncated one, an overlong form, a
// surrogate, a value above U+10FFFF) gives U+FFFD and advances past its longest prefix that
// could still have begun a well-formed sequence, at least one byte. `pos` < text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `c`; U+FFFD for a surrogate or a value above U+10FFFF.
void AppendUtf8(std::string& out, char32_t c);

// `text` with each ill-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// A leading byte order mark, as Windows editors write one ("UTF-8 with BOM").
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// `text` without its leading byte order mark, where it has one.
std::string_view WithoutByteOrderMark(std::string_view text);

// A place in a text file: its line and column, from 1; columns count characters.
struct TextPlace {
  int line = 1;
  int column = 1;
};

// The place of the first byte of `text` that is not well-formed UTF-8, or none.
std::optional<TextPlace> FirstIllFormedUtf8(std::string_view text);

// Conversions; an unpaired surrogate in UTF-16 becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace tk
