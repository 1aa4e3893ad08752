#include "toolkit/x11/icccm_text.h"

#include <cstddef>

namespace tk::x11 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`, advancing it; a malformed or overlong one, a surrogate
// or a value past U+10FFFF reads as U+FFFD and skips one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                            : lead >= 0xE0 && lead <= 0xEF ? 2
                            : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                           : 0;
  ++i;
  if (lead < 0x80) return lead;
  if (extra == 0 || s.size() - i < extra) return kReplacement;
  char32_t c = lead & (0x3FU >> extra);
  for (std::size_t k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (next & 0x3FU);
  }
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kReplacement;
  i += extra;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ISO 8859-5's byte for a character it has beyond ASCII and ISO 8859-1's right half; 0 when
// none. The letters Ѝ, ѐ and ѝ are not among them.
unsigned Iso8859_5(char32_t c) {
  if ((c >= 0x401 && c <= 0x40C) || (c >= 0x40E && c <= 0x44F) || (c >= 0x451 && c <= 0x45C) ||
      c == 0x45E || c == 0x45F) {
    return static_cast<unsigned>(c - 0x360);
  }
  if (c == 0x2116) return 0xF0;  // №
  return 0;
}

enum class RightHalf { kLatin1, kCyrillic, kNone };

}  // namespace

IcccmText EncodeIcccmText(std::string_view utf8) {
  IcccmText text;
  std::string& out = text.bytes;
  RightHalf right = RightHalf::kLatin1;  // compound text starts with ISO 8859-1's
  bool in_utf8 = false;
  const auto leave_utf8 = [&] {
    if (!in_utf8) return;
    out += "\x1B%@";
    in_utf8 = false;
    right = RightHalf::kNone;
  };
  const auto put_right = [&](RightHalf half, unsigned byte) {
    leave_utf8();
    if (right != half) {
      out += half == RightHalf::kLatin1 ? "\x1B-A" : "\x1B-L";
      right = half;
      text.compound = true;
    }
    out += static_cast<char>(byte);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    if (c < 0x80) {
      leave_utf8();
      out += static_cast<char>(c);
    } else if (c >= 0xA0 && c <= 0xFF) {
      put_right(RightHalf::kLatin1, static_cast<unsigned>(c));
    } else if (const unsigned byte = Iso8859_5(c); byte != 0) {
      put_right(RightHalf::kCyrillic, byte);
    } else {
      if (!in_utf8) out += "\x1B%G";
      in_utf8 = true;
      text.compound = true;
      AppendUtf8(out, c);
    }
  }
  leave_utf8();
  return text;
}

}  // namespace tk::x11
