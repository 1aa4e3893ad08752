// Fonts drawn from faces held in memory (the program's embedded faces), with fixed rendering
// settings: no font configuration or installed font is consulted.
#pragma once

#include <X11/Xft/Xft.h>

#include <cstdint>
#include <span>

namespace tk::x11 {

// Opens the face in `data` (a TrueType file that outlives the font) at `pixels` pixels, with
// grayscale antialiasing (none when `antialias` is false) and no hinting. Returns null when
// FreeType cannot read the face or Xft cannot open it. Close the font with XftFontClose.
XftFont* OpenMemoryFont(Display* display, std::span<const std::uint8_t> data, int pixels,
                        bool antialias);

// Frees the faces behind every font opened so far; Xft may use them until the display they
// were opened on is closed, so call this after XCloseDisplay.
void ReleaseMemoryFaces();

}  // namespace tk::x11
