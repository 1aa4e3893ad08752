// Drawing primitives through XRender: fills, bitmaps, and text from the glyphs rendered at
// build time.
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "toolkit/picture_cache.h"
#include "toolkit/utf.h"
#include "toolkit/x11/window.h"

namespace tk::x11 {

namespace {

// Multiplying by 257 spreads 8 bits over XRender's 16 exactly: 0 stays 0, 128 becomes 32896 and
// 255 becomes 65535. Alpha is full, so the colour needs no premultiplying.
XRenderColor ToRender(TRgb rgb) {
  return {static_cast<unsigned short>(rgb.r * 257), static_cast<unsigned short>(rgb.g * 257),
          static_cast<unsigned short>(rgb.b * 257), 0xFFFF};
}

// The solid source that text of `rgb` is drawn with, made once.
Picture TextColour(TRgb rgb) {
  Connection& c = Conn();
  // One key per colour, as 0xRRGGBB: {0, 120, 215} gives 0x0078D7.
  const std::uint32_t key = std::uint32_t{rgb.r} << 16 | std::uint32_t{rgb.g} << 8 | rgb.b;
  // A reference into the connection's table, so the picture created below is remembered there; 0
  // means none has been made yet.
  Picture& colour = c.text_colours[key];
  if (colour == 0) {
    const XRenderColor value = ToRender(rgb);
    colour = XRenderCreateSolidFill(c.display, &value);
  }
  return colour;
}

// The font's glyphs on the server, sent at its first text: all at once, with their index as
// the id.
GlyphSet ServerGlyphs(ServerFont& font) {
  if (font.server != 0) return font.server;
  Connection& c = Conn();
  const formats::GlyphFont& glyphs = *font.glyphs;
  font.server =
      XRenderCreateGlyphSet(c.display, XRenderFindStandardFormat(c.display, PictStandardA8));
  std::vector<::Glyph> ids(glyphs.glyphs.size());
  std::vector<XGlyphInfo> infos(glyphs.glyphs.size());
  // The id must stay equal to the index, since GlyphsOf sends the indices from Find straight to
  // the server as glyph ids.
  for (std::size_t i = 0; i < glyphs.glyphs.size(); ++i) {
    const formats::Glyph& g = glyphs.glyphs[i];
    ids[i] = i;
    // XGlyphInfo's order is size, origin, then the pen's advance in x and y; the last 0 keeps text
    // on a horizontal baseline.
    infos[i] = {g.width, g.height, g.x, g.y, g.advance, 0};
  }
  // One request carries all the images, so they must lie in the same order as the ids, with each
  // row padded to four bytes as XRender expects of A8 glyphs.
  XRenderAddGlyphs(c.display, font.server, ids.data(), infos.data(), static_cast<int>(ids.size()),
                   reinterpret_cast<const char*>(glyphs.images.data()),
                   static_cast<int>(glyphs.images.size()));
  return font.server;
}

// The glyphs of `text`, by index; the missing glyph for what the font lacks.
std::vector<unsigned> GlyphsOf(const formats::GlyphFont& font, std::string_view text) {
  std::vector<unsigned> indices;
  // DecodeUtf8 moves `pos` past what it read, which is why the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();)
    indices.push_back(static_cast<unsigned>(font.Find(DecodeUtf8(text, pos))));
  return indices;
}

// A bitmap's copy in an ARGB picture on the server.
class ServerPicture final : public TBitmapUpload {
 public:
  explicit ServerPicture(const TBitmap& bitmap) {
    Connection& c = Conn();
    const auto w = static_cast<unsigned>(bitmap.Width());
    const auto h = static_cast<unsigned>(bitmap.Height());
    pixmap_ = XCreatePixmap(c.display, c.root, w, h, 32);
    // The image only borrows the bitmap's pixels; the const_cast is for Xlib's signature, as
    // XPutImage just reads them. The final 0 lets Xlib work out the row length, 4 * w bytes here.
    XImage* image = XCreateImage(
        c.display, c.visual, 32, ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<std::uint32_t*>(bitmap.Pixels().data())), w, h, 32, 0);
    // A GC works only with drawables of its own depth, so one is made from this 32-bit pixmap.
    GC gc = XCreateGC(c.display, pixmap_, 0, nullptr);
    XPutImage(c.display, pixmap_, gc, image, 0, 0, 0, 0, w, h);
    XFreeGC(c.display, gc);
    image->data = nullptr;  // the bitmap owns its pixels
    XDestroyImage(image);
    picture_ = XRenderCreatePicture(
        c.display, pixmap_, XRenderFindStandardFormat(c.display, PictStandardARGB32), 0, nullptr);
  }
  // Uses the connection, so every ServerPicture must go while the display is still open.
  ~ServerPicture() override {
    XRenderFreePicture(Conn().display, picture_);
    XFreePixmap(Conn().display, pixmap_);
  }
  // A copy would free the same server ids twice.
  ServerPicture(const ServerPicture&) = delete;
  ServerPicture& operator=(const ServerPicture&) = delete;

  Picture Get() const { return picture_; }

 private:
  Pixmap pixmap_ = 0;
  Picture picture_ = 0;
};

TPictureCache& Pictures() {
  // Never deleted, so no picture's destructor runs at program exit, when the display may already
  // be closed.
  static auto* pictures = new TPictureCache(
      [](const TBitmap& bitmap) { return std::make_unique<ServerPicture>(bitmap); });
  return *pictures;
}

Picture Upload(const TBitmap& bitmap) {
  // The cast holds because the cache's factory above makes nothing but ServerPicture.
  return static_cast<const ServerPicture&>(Pictures().Get(bitmap)).Get();
}

}  // namespace

void ReleaseBitmaps() { Pictures().Clear(); }

Canvas::Canvas(Picture picture) : picture_(picture) {}

Canvas::~Canvas() = default;

void Canvas::FillRect(const TRect& rect, TRgb color) {
  // A negative size would turn into a huge one when cast to unsigned below. ButtonFace relies on
  // this for buttons too small to have an inside.
  if (rect.width <= 0 || rect.height <= 0) return;
  const XRenderColor value = ToRender(color);
  XRenderFillRectangle(Conn().display, PictOpSrc, picture_, &value, rect.left, rect.top,
                       static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
}

void Canvas::Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) {
  // The visible part is the overlap of bitmap and clip. A bitmap 50 wide at x = 10 with a clip
  // from 20 to 40 gives left = 20 and right = 40: 20 columns, read from the bitmap's column left -
  // x = 10.
  const int left = std::max(x, clip.left);
  const int top = std::max(y, clip.top);
  const int right = std::min(x + bitmap.Width(), clip.Right());
  const int bottom = std::min(y + bitmap.Height(), clip.Bottom());
  if (right <= left || bottom <= top) return;
  // An opaque bitmap simply replaces what is there; others are blended by PictOpOver, which takes
  // colours as already multiplied by their alpha.
  XRenderComposite(Conn().display, bitmap.Opaque() ? PictOpSrc : PictOpOver, Upload(bitmap), None,
                   picture_, left - x, top - y, 0, 0, left, top,
                   static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

TFontMetrics Canvas::Metrics(const TFont& font) {
  const formats::GlyphFont& glyphs = *FontFor(font).glyphs;
  return {glyphs.ascent, glyphs.descent};
}

int Canvas::TextWidth(const TFont& font, std::string_view text) {
  // Measured from the glyph data on this side, so measuring sends no glyphs to the server.
  return formats::TextAdvance(*FontFor(font).glyphs, text);
}

void Canvas::TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
                     const TRect& clip) {
  XRectangle rect{static_cast<short>(clip.left), static_cast<short>(clip.top),
                  static_cast<unsigned short>(std::max(clip.width, 0)),
                  static_cast<unsigned short>(std::max(clip.height, 0))};
  Display* display = Conn().display;
  ServerFont& server_font = FontFor(font);
  const std::vector<unsigned> glyphs = GlyphsOf(*server_font.glyphs, text);
  // Leaves before the clip is set, so there is nothing to undo.
  if (glyphs.empty()) return;
  XRenderSetPictureClipRectangles(display, picture_, 0, 0, &rect, 1);
  // Through a mask of the string's glyphs, each glyph added to it, then the colour over.
  XRenderCompositeString32(display, PictOpOver, TextColour(color), picture_,
                           XRenderFindStandardFormat(display, PictStandardA8),
                           ServerGlyphs(server_font), 0, 0, x, baseline, glyphs.data(),
                           static_cast<int>(glyphs.size()));
  // The clip belongs to the picture and outlasts this call; left in place, it would also cut later
  // FillRect and Draw calls.
  XRenderPictureAttributes unclipped{};
  unclipped.clip_mask = None;
  XRenderChangePicture(display, picture_, CPClipMask, &unclipped);
}

TRgb Canvas::ButtonFace(const TRect& r, bool pressed, bool focused) {
  // Pressed wins over focused for the border, though the focus mark is still drawn on a pressed
  // button.
  const TRgb border = pressed   ? TRgb{0, 84, 153}
                      : focused ? TRgb{0, 120, 215}
                                : TRgb{173, 173, 173};
  const TRgb face = pressed ? TRgb{204, 228, 247} : TRgb{225, 225, 225};
  // The border is a full fill whose middle the face then covers: on a 100 by 30 button the face is
  // 98 by 28, leaving a frame one pixel wide.
  FillRect(r, border);
  FillRect({r.left + 1, r.top + 1, r.width - 2, r.height - 2}, face);
  const TRgb text = ColorToRgb(clBtnText);
  if (!focused) return text;
  // The focus mark: a dotted rectangle just inside the border.
  const TRect f{r.left + 3, r.top + 3, r.width - 6, r.height - 6};
  const TRgb dot{0, 0, 0};
  // Every second pixel is painted, on the top and bottom edges together: 94 columns get 47 dots in
  // each. Right() and Bottom() lie just past the rectangle, hence the - 1.
  for (int x = f.left; x < f.Right(); x += 2) {
    FillRect({x, f.top, 1, 1}, dot);
    FillRect({x, f.Bottom() - 1, 1, 1}, dot);
  }
  for (int y = f.top; y < f.Bottom(); y += 2) {
    FillRect({f.left, y, 1, 1}, dot);
    FillRect({f.Right() - 1, y, 1, 1}, dot);
  }
  return text;
}

}  // namespace tk::x11

namespace tk::platform {

// X11 has no colour scheme of its own: the classic one.
TRgb SystemColor(std::uint32_t index) { return ClassicSystemColor(index); }

}  // namespace tk::platform
