// The lower limit for the launcher's start-up: the same window drawn with as little as
// possible, raw Xlib, Xft and libpng, no toolkit and no description. Closes on
// WM_DELETE_WINDOW. bench/startup runs it beside the launcher.
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

#include "toolkit/x11/memory_font.h"

namespace {

constexpr int kLeft = 1055;
constexpr int kTop = 233;
constexpr int kWidth = 596;
constexpr int kHeight = 568;
constexpr int kCoverWidth = 400;
constexpr int kBevel = 3;

struct Rgb {
  unsigned r, g, b;
};
constexpr Rgb kFace{240, 240, 240};
constexpr Rgb kTile{255, 255, 128};
constexpr Rgb kWebTile{128, 255, 255};
constexpr Rgb kLight{255, 255, 255};
constexpr Rgb kShadow{160, 160, 160};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMaroon{128, 0, 0};
constexpr Rgb kButtonBorder{0, 120, 215};
constexpr Rgb kButtonFace{225, 225, 225};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "reference: %s\n", message.c_str());
  std::exit(1);
}

// 0xAARRGGBB, straight alpha.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

Picture ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) Fail(path + ": " + png.message);
  png.format = PNG_FORMAT_BGRA;
  Picture picture{static_cast<int>(png.width), static_cast<int>(png.height),
                  std::vector<std::uint32_t>(std::size_t{png.width} * png.height)};
  if (png_image_finish_read(&png, nullptr, picture.pixels.data(), 0, nullptr) == 0)
    Fail(path + ": " + png.message);
  return picture;
}

// The icon file's images, 32-bit bottom-up DIBs, appended as _NET_WM_ICON wants them.
void ReadIcons(const std::string& path, std::vector<long>& icon) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> ico{std::istreambuf_iterator<char>(in), {}};
  const auto le16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(ico.at(at) | ico.at(at + 1) << 8);
  };
  const auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  for (std::size_t entry = 6; entry < 6 + 16 * std::size_t{le16(4)}; entry += 16) {
    const std::size_t dib = le32(entry + 12);
    const auto width = static_cast<long>(le32(dib + 4));
    const auto height = static_cast<long>(le32(dib + 8) / 2);
    icon.push_back(width);
    icon.push_back(height);
    for (long y = height - 1; y >= 0; --y) {
      for (long x = 0; x < width; ++x) icon.push_back(le32(dib + le32(dib) + 4 * (y * width + x)));
    }
  }
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() || bytes.empty()) Fail(path + ": cannot read");
  return bytes;
}

// The launcher's embedded faces, read from the build's copies.
const std::vector<std::uint8_t> kRegular = ReadFile(FACES "OpenSans-Regular.ttf");
const std::vector<std::uint8_t> kBold = ReadFile(FACES "OpenSans-Bold.ttf");

XftFont* OpenFont(Display* display, int pixels, bool bold) {
  XftFont* font = tk::x11::OpenMemoryFont(display, bold ? kBold : kRegular, pixels, true);
  if (font == nullptr) Fail("no font");
  return font;
}

struct Tile {
  int x, y, width, height;
  Rgb color;
  bool large;  // the 16-pixel face, else the 12-pixel one
  std::vector<std::string> lines;
};

const Tile kTiles[] = {
    {408, 40, 177, 90, kTile, true, {"Управление", "в цифровую эпоху"}},
    {408, 136, 177, 90, kTile, true, {"Цифровое", "обучение"}},
    {408, 232, 177, 90, kTile, true, {"Цифровизация", "и воспитание"}},
    {408, 424, 177, 40, kFace, false, {"О сборнике"}},
    {408, 472, 177, 40, kWebTile, false, {"На сайт конференции"}},
    {408, 328, 177, 90, kTile, true, {"Обложка сборника"}},
};

class Painter {
 public:
  explicit Painter(Display* display, ::Window window)
      : display_(display),
        window_(window),
        draw_(XftDrawCreate(display, window, DefaultVisual(display, DefaultScreen(display)),
                            DefaultColormap(display, DefaultScreen(display)))),
        large_(OpenFont(display, 16, false)),
        small_(OpenFont(display, 12, false)),
        heading_(OpenFont(display, 19, true)),
        cover_(ReadPng(RESOURCES "cover.png")),
        glyph_(ReadPng(RESOURCES "btn_close.png")) {}

  void Paint() {
    Fill(kFace, 0, 0, kWidth, kHeight);
    Put(cover_, 0, 0, kCoverWidth, cover_.height);
    for (int i = 0; i < 3; ++i) Panel(kTiles[i]);
    const std::string heading = "ОГЛАВЛЕНИЕ:";
    Text(heading_, kMaroon, 425, 8 + heading_->ascent, heading,
         {425, 8, static_cast<unsigned short>(std::max(131, Width(heading_, heading))),
          static_cast<unsigned short>(std::max(25, heading_->ascent + heading_->descent))});
    Button({408, 520, 177, 36});
    for (int i = 3; i < 6; ++i) Panel(kTiles[i]);
  }

 private:
  void Fill(Rgb c, int x, int y, int width, int height) {
    XftColor color = Color(c);
    XftDrawRect(draw_, &color, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }

  XftColor Color(Rgb c) {
    const XRenderColor value{static_cast<unsigned short>(c.r * 257),
                             static_cast<unsigned short>(c.g * 257),
                             static_cast<unsigned short>(c.b * 257), 0xFFFF};
    XftColor color;
    const int screen = DefaultScreen(display_);
    XftColorAllocValue(display_, DefaultVisual(display_, screen), DefaultColormap(display_, screen),
                       &value, &color);
    return color;
  }

  int Width(XftFont* font, const std::string& text) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(display_, font, reinterpret_cast<const FcChar8*>(text.data()),
                       static_cast<int>(text.size()), &extents);
    return extents.xOff;
  }

  void Text(XftFont* font, Rgb c, int x, int baseline, const std::string& text, XRectangle clip) {
    XftDrawSetClipRectangles(draw_, 0, 0, &clip, 1);
    XftColor color = Color(c);
    XftDrawStringUtf8(draw_, &color, font, x, baseline,
                      reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
    XftDrawSetClip(draw_, nullptr);
  }

  void Put(const Picture& picture, int x, int y, int width, int height) {
    const int screen = DefaultScreen(display_);
    XImage* image = XCreateImage(
        display_, DefaultVisual(display_, screen),
        static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture.pixels.data())),
        static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height), 32, 0);
    XPutImage(display_, window_, DefaultGC(display_, screen), image, 0, 0, x, y,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    image->data = nullptr;
    XDestroyImage(image);
  }

  void Panel(const Tile& t) {
    Fill(t.color, t.x, t.y, t.width, t.height);
    for (int i = 0; i < kBevel; ++i) {
      const int w = t.width - 2 * i;
      const int h = t.height - 2 * i;
      Fill(kLight, t.x + i, t.y + i, w, 1);
      Fill(kLight, t.x + i, t.y + i, 1, h);
      Fill(kShadow, t.x + i, t.y + i + h - 1, w, 1);
      Fill(kShadow, t.x + i + w - 1, t.y + i, 1, h);
    }
    XftFont* font = t.large ? large_ : small_;
    const XRectangle inner{static_cast<short>(t.x + kBevel), static_cast<short>(t.y + kBevel),
                           static_cast<unsigned short>(t.width - 2 * kBevel),
                           static_cast<unsigned short>(t.height - 2 * kBevel)};
    const int line_height = font->ascent + font->descent;
    int top = inner.y + (inner.height - line_height * static_cast<int>(t.lines.size())) / 2;
    for (const std::string& line : t.lines) {
      Text(font, kBlack, inner.x + (inner.width - Width(font, line)) / 2, top + font->ascent, line,
           inner);
      top += line_height;
    }
  }

  // The focused push button: border, face, dotted focus mark, glyph and "Выход" with its
  // accelerator underlined.
  void Button(XRectangle r) {
    Fill(kButtonBorder, r.x, r.y, r.width, r.height);
    Fill(kButtonFace, r.x + 1, r.y + 1, r.width - 2, r.height - 2);
    const int left = r.x + 3;
    const int top = r.y + 3;
    const int right = r.x + r.width - 3;
    const int bottom = r.y + r.height - 3;
    for (int x = left; x < right; x += 2) {
      Fill(kBlack, x, top, 1, 1);
      Fill(kBlack, x, bottom - 1, 1, 1);
    }
    for (int y = top; y < bottom; y += 2) {
      Fill(kBlack, left, y, 1, 1);
      Fill(kBlack, right - 1, y, 1, 1);
    }
    const std::string caption = "Выход";
    const int text_width = Width(small_, caption);
    const int x = r.x + (r.width - glyph_.width - 4 - text_width) / 2;
    const int middle = r.y + r.height / 2;
    Glyph(x, middle - glyph_.height / 2);
    const int text_x = x + glyph_.width + 4;
    const int baseline = middle - (small_->ascent + small_->descent) / 2 + small_->ascent;
    Text(small_, kBlack, text_x, baseline, caption, r);
    Fill(kBlack, text_x, baseline + 1, Width(small_, "В"), 1);
  }

  // The glyph over the button face, blended here as XRender's Over would.
  void Glyph(int x, int y) {
    Picture over{glyph_.width, glyph_.height, glyph_.pixels};
    const auto mul = [](unsigned a, unsigned b) {
      const unsigned t = a * b + 0x80;
      return ((t >> 8) + t) >> 8;
    };
    for (std::uint32_t& p : over.pixels) {
      const unsigned a = p >> 24;
      const auto channel = [&](int shift, unsigned face) {
        const unsigned pre = (((p >> shift) & 0xFF) * a + 127) / 255;
        return std::min(255U, pre + mul(face, 255 - a)) << shift;
      };
      p = channel(16, kButtonFace.r) | channel(8, kButtonFace.g) | channel(0, kButtonFace.b);
    }
    Put(over, x, y, over.width, over.height);
  }

  Display* display_;
  ::Window window_;
  XftDraw* draw_;
  XftFont* large_;
  XftFont* small_;
  XftFont* heading_;
  Picture cover_;
  Picture glyph_;
};

}  // namespace

int main() {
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
  attributes.background_pixel = kFace.r << 16 | kFace.g << 8 | kFace.b;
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
  std::string res_name = "reference";
  std::string res_class = "Launcher";
  XClassHint class_hint{res_name.data(), res_class.data()};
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
  ReadIcons(RESOURCES "launcher.ico", icon);
  ReadIcons(RESOURCES "launcher-square.ico", icon);
  XChangeProperty(display, window, atoms[kIcon], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(icon.data()),
                  static_cast<int>(icon.size()));
  XMapWindow(display, window);
  XFlush(display);

  // Fonts and pictures are made while the window manager maps the window.
  Painter painter(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) painter.Paint();
    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == atoms[kDelete])
      return 0;
  }
}
