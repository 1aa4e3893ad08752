// Drawing primitives through GDI: fills, text, alpha-blended bitmaps and push-button faces.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "toolkit/picture_cache.h"
#include "toolkit/win32/system_dlls.h"
#include "toolkit/win32/window.h"

namespace tk::win32 {

namespace {

COLORREF ToColorRef(TRgb rgb) {
  return static_cast<COLORREF>(rgb.r) | (static_cast<COLORREF>(rgb.g) << 8) |
         (static_cast<COLORREF>(rgb.b) << 16);
}

TRgb FromColorRef(COLORREF color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }

RECT ToRect(const TRect& r) { return {r.left, r.top, r.Right(), r.Bottom()}; }

// A bitmap's copy in a top-down 32-bit DIB section: premultiplied 0xAARRGGBB is the BGRA byte
// order AlphaBlend takes.
class DibSection final : public TBitmapUpload {
 public:
  explicit DibSection(const TBitmap& bitmap) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bitmap.Width();
    info.bmiHeader.biHeight = -bitmap.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section_ == nullptr || bits == nullptr) {
      if (section_ != nullptr) DeleteObject(section_);
      throw std::runtime_error("cannot make a " + std::to_string(bitmap.Width()) + "x" +
                               std::to_string(bitmap.Height()) + " bitmap");
    }
    std::memcpy(bits, bitmap.Pixels().data(), bitmap.Pixels().size() * sizeof(std::uint32_t));
    GdiFlush();
  }
  ~DibSection() override { DeleteObject(section_); }
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  HBITMAP Get() const { return section_; }

 private:
  HBITMAP section_ = nullptr;
};

TPictureCache& Pictures() {
  static auto* pictures =
      new TPictureCache([](const TBitmap& bitmap) { return std::make_unique<DibSection>(bitmap); });
  return *pictures;
}

HBITMAP Upload(const TBitmap& bitmap) {
  return static_cast<const DibSection&>(Pictures().Get(bitmap)).Get();
}

}  // namespace

void ReleaseBitmaps() { Pictures().Clear(); }

Canvas::Canvas(HDC dc, HTHEME button_theme)
    : dc_(dc),
      source_dc_(CreateCompatibleDC(dc)),
      button_theme_(button_theme),
      old_font_(GetCurrentObject(dc, OBJ_FONT)) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_BASELINE);  // x is the left end (TA_LEFT, TA_NOUPDATECP: 0)
}

Canvas::~Canvas() {
  SelectObject(dc_, old_font_);
  DeleteDC(source_dc_);
}

void Canvas::FillRect(const TRect& rect, TRgb color) {
  if (rect.width <= 0 || rect.height <= 0) return;
  SetDCBrushColor(dc_, ToColorRef(color));
  const RECT r = ToRect(rect);
  ::FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Canvas::Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0 ||
      bitmap.Pixels().size() != static_cast<std::size_t>(bitmap.Width()) * bitmap.Height()) {
    return;
  }
  const int left = std::max(x, clip.left);
  const int top = std::max(y, clip.top);
  const int right = std::min(x + bitmap.Width(), clip.Right());
  const int bottom = std::min(y + bitmap.Height(), clip.Bottom());
  if (right <= left || bottom <= top) return;
  const HGDIOBJ old = SelectObject(source_dc_, Upload(bitmap));
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  GdiAlphaBlend(dc_, left, top, right - left, bottom - top, source_dc_, left - x, top - y,
                right - left, bottom - top, blend);
  SelectObject(source_dc_, old);
}

TFontMetrics Canvas::Metrics(const TFont& font) {
  SelectObject(dc_, FontFor(font));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc_, &metrics);
  return {metrics.tmAscent, metrics.tmDescent};
}

int Canvas::TextWidth(const TFont& font, std::string_view text) {
  SelectObject(dc_, FontFor(font));
  const std::wstring wide = Widen(text);
  SIZE size{};
  GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

void Canvas::TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
                     const TRect& clip) {
  SelectObject(dc_, FontFor(font));
  SetTextColor(dc_, ToColorRef(color));
  const std::wstring wide = Widen(text);
  const RECT r = ToRect(clip);
  ExtTextOutW(dc_, x, baseline, ETO_CLIPPED, &r, wide.c_str(), static_cast<UINT>(wide.size()),
              nullptr);
}

TRgb Canvas::ButtonFace(const TRect& rect, bool pressed, bool focused) {
  RECT r = ToRect(rect);
  // The system's face (visual styles off) goes with the system's button text; a theme's face
  // with the theme's text colour.
  COLORREF text = GetSysColor(COLOR_BTNTEXT);
  if (button_theme_ != nullptr) {
    const int state = pressed ? PBS_PRESSED : focused ? PBS_DEFAULTED : PBS_NORMAL;
    Theme().draw_theme_background(button_theme_, dc_, BP_PUSHBUTTON, state, &r, nullptr);
    const auto theme_color = Theme().get_theme_color;
    COLORREF themed = 0;
    if (theme_color != nullptr &&
        SUCCEEDED(theme_color(button_theme_, BP_PUSHBUTTON, state, TMT_TEXTCOLOR, &themed))) {
      text = themed;
    }
  } else {
    DrawFrameControl(dc_, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  }
  if (focused) {
    // The focus mark: a dotted rectangle just inside the border.
    const RECT mark{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
    SetTextColor(dc_, ToColorRef({0, 0, 0}));
    SetBkColor(dc_, ToColorRef({255, 255, 255}));
    DrawFocusRect(dc_, &mark);
  }
  return FromColorRef(text);
}

}  // namespace tk::win32
