#include "toolkit/x11/icccm_text.h"

#include <cstddef>

#include "toolkit/utf.h"

namespace tk::x11 {

namespace {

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
    const char32_t c = DecodeUtf8(utf8, i);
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
