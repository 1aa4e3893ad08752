// State shared by the X11 backend's files.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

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

struct Connection {
  Display* display = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  Atom atoms[kAtomCount] = {};
  std::vector<FormWindow*> windows;
  // Fonts by face, pixel size, style bits and antialiasing; opened once.
  std::map<std::tuple<std::string, int, int, bool>, XftFont*> fonts;
};

// The open connection; valid between platform::Initialize and platform::Finalize.
Connection& Conn();

// The font for a description, opened on first use.
XftFont* FontFor(const TFont& font);

}  // namespace tk::x11
