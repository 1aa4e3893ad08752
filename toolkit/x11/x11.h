// State shared by the X11 backend's files.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/formats/glyphs.h"
#include "toolkit/graphics.h"

namespace tk::x11 {

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kUtf8String,
  kCompoundText,
  kNetWmName,
  kNetWmIconName,
  kNetWmIcon,
  kNetWmPid,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetFrameExtents,
  kNetWorkarea,
  kMotifWmHints,
  kAtomCount
};

class FormWindow;

// A font's glyphs, and their copy on the server once text is drawn in it.
struct ServerFont {
  const formats::GlyphFont* glyphs = nullptr;
  GlyphSet server = 0;
};

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  Atom atoms[kAtomCount] = {};
  std::vector<FormWindow*> windows;
  // The glyphs the program carries, read at the first text; by pixel size, bold and
  // antialiasing.
  std::vector<formats::GlyphFont> glyph_fonts;
  std::map<std::tuple<int, bool, bool>, ServerFont> fonts;
  // Solid colours that text is drawn in, by colour.
  std::map<std::uint32_t, Picture> text_colours;
};

// The open connection; valid between platform::Initialize and platform::Finalize.
Connection& Conn();

// The glyphs for a description's font. Throws std::runtime_error where the program carries
// none for it.
ServerFont& FontFor(const TFont& font);

}  // namespace tk::x11
