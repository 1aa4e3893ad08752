// Drawing primitives: fills and text through Xft, bitmaps through XRender.
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <memory>

#include "toolkit/picture_cache.h"
#include "toolkit/x11/window.h"

namespace tk::x11 {

namespace {

XftColor ToXft(TRgb rgb) {
  XftColor color{};
  const XRenderColor value{static_cast<unsigned short>(rgb.r * 257),
                           static_cast<unsigned short>(rgb.g * 257),
                           static_cast<unsigned short>(rgb.b * 257), 0xFFFF};
  XftColorAllocValue(Conn().display, Conn().visual, Conn().colormap, &value, &color);
  return color;
}

// A bitmap's copy in an ARGB picture on the server.
class ServerPicture final : public TBitmapUpload {
 public:
  explicit ServerPicture(const TBitmap& bitmap) {
    Connection& c = Conn();
    const auto w = static_cast<unsigned>(bitmap.Width());
    const auto h = static_cast<unsigned>(bitmap.Height());
    pixmap_ = XCreatePixmap(c.display, c.root, w, h, 32);
    XImage* image = XCreateImage(
        c.display, c.visual, 32, ZPixmap, 0,
        reinterpret_cast<char*>(const_cast<std::uint32_t*>(bitmap.Pixels().data())), w, h, 32, 0);
    GC gc = XCreateGC(c.display, pixmap_, 0, nullptr);
    XPutImage(c.display, pixmap_, gc, image, 0, 0, 0, 0, w, h);
    XFreeGC(c.display, gc);
    image->data = nullptr;  // the bitmap owns its pixels
    XDestroyImage(image);
    picture_ = XRenderCreatePicture(
        c.display, pixmap_, XRenderFindStandardFormat(c.display, PictStandardARGB32), 0, nullptr);
  }
  ~ServerPicture() override {
    XRenderFreePicture(Conn().display, picture_);
    XFreePixmap(Conn().display, pixmap_);
  }
  ServerPicture(const ServerPicture&) = delete;
  ServerPicture& operator=(const ServerPicture&) = delete;

  Picture Get() const { return picture_; }

 private:
  Pixmap pixmap_ = 0;
  Picture picture_ = 0;
};

TPictureCache& Pictures() {
  static auto* pictures = new TPictureCache(
      [](const TBitmap& bitmap) { return std::make_unique<ServerPicture>(bitmap); });
  return *pictures;
}

Picture Upload(const TBitmap& bitmap) {
  return static_cast<const ServerPicture&>(Pictures().Get(bitmap)).Get();
}

}  // namespace

void ReleaseBitmaps() { Pictures().Clear(); }

Canvas::Canvas(XftDraw* draw) : draw_(draw) {}

Canvas::~Canvas() = default;

void Canvas::FillRect(const TRect& rect, TRgb color) {
  if (rect.width <= 0 || rect.height <= 0) return;
  XftColor xft = ToXft(color);
  XftDrawRect(draw_, &xft, rect.left, rect.top, static_cast<unsigned>(rect.width),
              static_cast<unsigned>(rect.height));
}

void Canvas::Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) {
  const int left = std::max(x, clip.left);
  const int top = std::max(y, clip.top);
  const int right = std::min(x + bitmap.Width(), clip.Right());
  const int bottom = std::min(y + bitmap.Height(), clip.Bottom());
  if (right <= left || bottom <= top) return;
  XRenderComposite(Conn().display, bitmap.Opaque() ? PictOpSrc : PictOpOver, Upload(bitmap), None,
                   XftDrawPicture(draw_), left - x, top - y, 0, 0, left, top,
                   static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

TFontMetrics Canvas::Metrics(const TFont& font) {
  const XftFont* xft = FontFor(font);
  return {xft->ascent, xft->descent};
}

int Canvas::TextWidth(const TFont& font, std::string_view text) {
  XGlyphInfo extents;
  XftTextExtentsUtf8(Conn().display, FontFor(font), reinterpret_cast<const FcChar8*>(text.data()),
                     static_cast<int>(text.size()), &extents);
  return extents.xOff;
}

void Canvas::TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
                     const TRect& clip) {
  XRectangle rect{static_cast<short>(clip.left), static_cast<short>(clip.top),
                  static_cast<unsigned short>(std::max(clip.width, 0)),
                  static_cast<unsigned short>(std::max(clip.height, 0))};
  XftDrawSetClipRectangles(draw_, 0, 0, &rect, 1);
  XftColor xft = ToXft(color);
  XftDrawStringUtf8(draw_, &xft, FontFor(font), x, baseline,
                    reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()));
  XftDrawSetClip(draw_, nullptr);
}

TRgb Canvas::ButtonFace(const TRect& r, bool pressed, bool focused) {
  const TRgb border = pressed   ? TRgb{0, 84, 153}
                      : focused ? TRgb{0, 120, 215}
                                : TRgb{173, 173, 173};
  const TRgb face = pressed ? TRgb{204, 228, 247} : TRgb{225, 225, 225};
  FillRect(r, border);
  FillRect({r.left + 1, r.top + 1, r.width - 2, r.height - 2}, face);
  const TRgb text = ColorToRgb(clBtnText);
  if (!focused) return text;
  // The focus mark: a dotted rectangle just inside the border.
  const TRect f{r.left + 3, r.top + 3, r.width - 6, r.height - 6};
  const TRgb dot{0, 0, 0};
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
