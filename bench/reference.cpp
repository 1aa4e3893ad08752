// The lower limit for the launcher's start-up: the same window drawn with as little as
// possible, raw Xlib, Xft and libpng, no toolkit and no description. Closes on
// WM_DELETE_WINDOW. bench/startup runs it beside the launcher.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bare_window.h"
#include "bench/memory_font.h"

namespace {

using bench::Fail;
using bench::kHeight;
using bench::kWidth;

// The tiles, the heading and the button start at x = 408, 8 pixels to the right of the cover's
// edge.
constexpr int kCoverWidth = 400;
constexpr int kBevel = 3;

// Channels run from 0 to 255; Color widens them to the 16 bits XRender takes.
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

// 0xAARRGGBB, straight alpha.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The first libpng call reads the header and fills in the size, the format is chosen next, and the
// second call converts into the buffer sized from both. The format has to be set between the two.
Picture ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) Fail(path + ": " + png.message);
  // The bytes B, G, R, A read as a little-endian word give 0xAARRGGBB, which the shifts in Glyph
  // count on.
  png.format = PNG_FORMAT_BGRA;
  Picture picture{static_cast<int>(png.width), static_cast<int>(png.height),
                  std::vector<std::uint32_t>(std::size_t{png.width} * png.height)};
  // A row stride of 0 means rows without padding, the layout Put gives to XCreateImage as well.
  if (png_image_finish_read(&png, nullptr, picture.pixels.data(), 0, nullptr) == 0)
    Fail(path + ": " + png.message);
  return picture;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The iterators read the stream's buffer directly, so the stream's state tells only of a failed
  // open; a file that yields nothing is caught by the empty check.
  if (!in || bytes.empty()) Fail(path + ": cannot read");
  return bytes;
}

// The launcher's embedded faces, read from the build's copies.
const std::vector<std::uint8_t> kRegular = ReadFile(FACES "OpenSans-Regular.ttf");
// FreeType reads a memory face in place without copying it, so both vectors must stay unchanged
// while the fonts are in use. At namespace scope they are filled before main runs and outlive the
// painter.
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

// Paint takes these by index, the first three before the heading and the button and the last three
// after. The order is that of drawing, not of place: the last tile, at y = 328, sits right below
// the third.
const Tile kTiles[] = {
    {408, 40, 177, 90, kTile, true, {"Управление", "в цифровую эпоху"}},
    {408, 136, 177, 90, kTile, true, {"Цифровое", "обучение"}},
    {408, 232, 177, 90, kTile, true, {"Цифровизация", "и воспитание"}},
    {408, 424, 177, 40, kFace, false, {"О сборнике"}},
    {408, 472, 177, 40, kWebTile, false, {"На сайт конференции"}},
    {408, 328, 177, 90, kTile, true, {"Обложка сборника"}},
};

// The constructor does the slow work, opening fonts and decoding pictures, so that Paint only
// draws and can be repeated for each exposure.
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
    // Xft places text by its baseline, hence the ascent added to the top at 8. The clip is at
    // least 131 by 25 and grows with the font's measures, so the heading is not cut.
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
    // 257 spreads 8 bits over 16 exactly: 255 becomes 65535 and 128 becomes 0x8080.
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
    // The advance, not the inked width: it is where the next character would start.
    return extents.xOff;
  }

  void Text(XftFont* font, Rgb c, int x, int baseline, const std::string& text, XRectangle clip) {
    XftDrawSetClipRectangles(draw_, 0, 0, &clip, 1);
    XftColor color = Color(c);
    XftDrawStringUtf8(draw_, &color, font, x, baseline,
                      reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
    // Fill uses the same XftDraw, so a clip left in place would cut the rectangles drawn next.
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
    // XDestroyImage frees the data it finds, but the pixels belong to the picture's vector.
    image->data = nullptr;
    XDestroyImage(image);
  }

  void Panel(const Tile& t) {
    Fill(t.color, t.x, t.y, t.width, t.height);
    // Three nested rings, each a pixel further in. The shadow is drawn after the light and so
    // takes the bottom-left and top-right corners.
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
    // Centres the lines as a block: two lines of 22 in an inner height of 84 leave 40, so the
    // first starts 20 down.
    int top = inner.y + (inner.height - line_height * static_cast<int>(t.lines.size())) / 2;
    for (const std::string& line : t.lines) {
      // A line wider than the inner area gets a negative offset and is clipped equally at both
      // sides.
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
    // Right and bottom are exclusive, so the far dots lie at right - 1 and bottom - 1.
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
    // Glyph, a gap of 4 and caption are centred as one group: with widths of 16 and 40, (177 - 60)
    // / 2 = 58 pixels remain on the left.
    const int x = r.x + (r.width - glyph_.width - 4 - text_width) / 2;
    const int middle = r.y + r.height / 2;
    Glyph(x, middle - glyph_.height / 2);
    const int text_x = x + glyph_.width + 4;
    const int baseline = middle - (small_->ascent + small_->descent) / 2 + small_->ascent;
    Text(small_, kBlack, text_x, baseline, caption, r);
    // The underline starts at the caption's start, which fits only an accelerator that is the
    // first letter.
    Fill(kBlack, text_x, baseline + 1, Width(small_, "В"), 1);
  }

  // The glyph over the button face, blended here as XRender's Over would.
  void Glyph(int x, int y) {
    // Blended in a copy, since the result has zero alpha: blending it again at the next exposure
    // would leave only the button face.
    Picture over{glyph_.width, glyph_.height, glyph_.pixels};
    // Divides a * b by 255 with rounding and no division: 128 * 225 gives 113.
    const auto mul = [](unsigned a, unsigned b) {
      const unsigned t = a * b + 0x80;
      return ((t >> 8) + t) >> 8;
    };
    for (std::uint32_t& p : over.pixels) {
      const unsigned a = p >> 24;
      const auto channel = [&](int shift, unsigned face) {
        // Premultiplies the glyph's channel, then adds the face's share: 200 at alpha 128 over 225
        // gives 100 + 112 = 212. The cap keeps a sum from carrying into the next channel.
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
  const bench::BareWindow bare =
      bench::OpenBareWindow("reference", kFace.r << 16 | kFace.g << 8 | kFace.b);

  // Fonts and pictures are made while the window manager maps the window.
  Painter painter(bare.display, bare.window);
  for (;;) {
    XEvent event;
    XNextEvent(bare.display, &event);
    // Exposures come in series whose count falls to 0; painting at the last one draws the whole
    // window once. XNextEvent sends the buffered requests before it waits, so no flush is needed.
    if (event.type == Expose && event.xexpose.count == 0) painter.Paint();
    if (bare.IsCloseRequest(event)) return 0;
  }
}
