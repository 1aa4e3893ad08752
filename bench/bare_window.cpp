#include "bench/bare_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

namespace {

// A PNG image of an icon file, appended as _NET_WM_ICON wants it.
void AppendPng(const unsigned char* data, std::size_t size, std::vector<long>& icon) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data, size) == 0) Fail(png.message);
  png.format = PNG_FORMAT_BGRA;  // little-endian ARGB words
  std::vector<std::uint32_t> pixels(PNG_IMAGE_SIZE(png) / 4);
  if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) Fail(png.message);
  icon.push_back(static_cast<long>(png.width));
  icon.push_back(static_cast<long>(png.height));
  icon.insert(icon.end(), pixels.begin(), pixels.end());
}

// The icon file's images (32-bit bottom-up DIBs or PNG), the largest first, appended as
// _NET_WM_ICON wants them.
void ReadIcons(const std::string& path, std::vector<long>& icon) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> ico{std::istreambuf_iterator<char>(in), {}};
  const auto le16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(ico.at(at) | ico.at(at + 1) << 8);
  };
  const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  const std::size_t end = 6 + 16 * std::size_t{le16(4)};
  std::size_t largest = 6;
  const auto side = [&](std::size_t entry) { return ico.at(entry) == 0 ? 256U : ico.at(entry); };
  for (std::size_t entry = 6; entry < end; entry += 16)
    if (side(entry) > side(largest)) largest = entry;
  // The largest first, then the others in their order.
  std::vector<std::size_t> order{largest};
  for (std::size_t entry = 6; entry < end; entry += 16)
    if (entry != largest) order.push_back(entry);
  for (const std::size_t entry : order) {
    const std::size_t dib = le32(entry + 12);
    if (ico.at(dib) == 0x89) {
      AppendPng(ico.data() + dib, std::min<std::size_t>(le32(entry + 8), ico.size() - dib), icon);
      continue;
    }
    const auto width = static_cast<long>(le32(dib + 4));
    const auto height = static_cast<long>(le32(dib + 8) / 2);
    icon.push_back(width);
    icon.push_back(height);
    for (long y = height - 1; y >= 0; --y) {
      for (long x = 0; x < width; ++x) icon.push_back(le32(dib + le32(dib) + 4 * (y * width + x)));
    }
  }
}

}  // namespace

void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  std::exit(1);
}

BareWindow OpenBareWindow(const char* res_name, unsigned long background) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("cannot open the display");
  const int screen = DefaultScreen(display);
  const char* names[] = {
      "WM_PROTOCOLS",        "WM_DELETE_WINDOW",           "UTF8_STRING",    "COMPOUND_TEXT",
      "_NET_WM_NAME",        "_NET_WM_ICON_NAME",          "_NET_WM_ICON",   "_NET_WM_PID",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS"};
  enum {
    kProtocols,
    kDelete,
    kUtf8,
    kCompound,
    kName,
    kIconName,
    kIcon,
    kPid,
    kType,
    kNormal,
    kMotif,
    kCount
  };
  Atom atoms[kCount];
  XInternAtoms(display, const_cast<char**>(names), kCount, False, atoms);

  XSetWindowAttributes attributes{};
  attributes.background_pixel = background;
  attributes.event_mask = ExposureMask;
  const ::Window window =
      XCreateWindow(display, RootWindow(display, screen), kLeft, kTop, kWidth, kHeight, 0,
                    DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                    CWBackPixel | CWEventMask, &attributes);

  const std::string title = "Велдора-2023";
  const auto* title_bytes = reinterpret_cast<const unsigned char*>(title.data());
  const auto title_size = static_cast<int>(title.size());
  for (const Atom name : {atoms[kName], atoms[kIconName]}) {
    XChangeProperty(display, window, name, atoms[kUtf8], 8, PropModeReplace, title_bytes,
                    title_size);
  }
  // The title in compound text: ISO 8859-5 (ESC - L) for the Cyrillic letters.
  const std::string ctext = "\x1B-L\xB2\xD5\xDB\xD4\xDE\xE0\xD0-2023";
  for (const Atom name : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    XChangeProperty(display, window, name, atoms[kCompound], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ctext.data()),
                    static_cast<int>(ctext.size()));
  }
  std::string name = res_name;
  std::string res_class = "Launcher";
  XClassHint class_hint{name.data(), res_class.data()};
  XSetClassHint(display, window, &class_hint);
  XSizeHints size{};
  size.flags = PPosition | PSize | PWinGravity | PMinSize | PMaxSize;
  size.x = kLeft;
  size.y = kTop;
  size.width = size.min_width = size.max_width = kWidth;
  size.height = size.min_height = size.max_height = kHeight;
  size.win_gravity = NorthWestGravity;
  XSetWMNormalHints(display, window, &size);
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(display, window, &wm);
  XChangeProperty(display, window, atoms[kProtocols], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms[kDelete]), 1);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  XChangeProperty(display, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(host),
                  static_cast<int>(std::strlen(host)));
  const long pid = getpid();
  XChangeProperty(display, window, atoms[kPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XChangeProperty(display, window, atoms[kType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms[kNormal]), 1);
  // Move, close and minimize; border, title, menu and the minimize box.
  const long motif[] = {1 | 2, 4 | 32 | 8, 2 | 8 | 16 | 32, 0, 0};
  XChangeProperty(display, window, atoms[kMotif], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  std::vector<long> icon;
  // As the launcher: the form's icon (the largest of the window's), then the window's others.
  ReadIcons(ICONS "window.ico", icon);
  XChangeProperty(display, window, atoms[kIcon], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()),
                  static_cast<int>(icon.size()));
  XMapWindow(display, window);
  XFlush(display);
  return {display, window, atoms[kDelete]};
}

}  // namespace bench
