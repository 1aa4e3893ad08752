// Text for the window manager's ICCCM properties (WM_NAME, WM_ICON_NAME), in the two
// encodings the ICCCM lists for them. No Xlib here: the tests run it without a display.
#pragma once

#include <string>
#include <string_view>

namespace tk::x11 {

struct IcccmText {
  bool compound = false;  // COMPOUND_TEXT; otherwise STRING (ISO 8859-1)
  std::string bytes;
};

// Encodes UTF-8 text (a malformed byte reads as U+FFFD). Text in ISO 8859-1 is a STRING.
// Otherwise COMPOUND_TEXT: ASCII as itself, the right halves of ISO 8859-1 (ESC - A) and of
// ISO 8859-5, Cyrillic (ESC - L), as their bytes, and any other character in a UTF-8 segment
// (ESC % G ... ESC % @), as Xlib writes them; after such a segment the right half is named
// again.
IcccmText EncodeIcccmText(std::string_view utf8);

}  // namespace tk::x11
