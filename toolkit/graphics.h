// Colours, fonts, pictures and the canvas that controls paint on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

struct TRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool Contains(int x, int y) const { return x >= left && x < Right() && y >= top && y < Bottom(); }
  bool operator==(const TRect&) const = default;
};

// Colour integers: red in the lowest byte, then green, then blue. Values with
// the high byte 0x80 name a system colour; clDefault and clNone are markers.
using TColor = std::int32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clScrollBar = static_cast<TColor>(0x80000000);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
inline constexpr TColor clBtnText = static_cast<TColor>(0x80000012);
inline constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

struct TRgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const TRgb&) const = default;
};

// A system colour (clBtnFace, clWindowText, ...) rather than a stored value.
constexpr bool IsSystemColor(TColor color) {
  return (static_cast<std::uint32_t>(color) & 0xFF000000U) == 0x80000000U;
}

// The classic desktop scheme's value of system colour `index` (the low byte of clBtnFace and
// the others); the button face for an index it does not know.
TRgb ClassicSystemColor(std::uint32_t index);

// Resolves system colours through the desktop (platform::SystemColor); clDefault as `fallback`.
TRgb ColorToRgb(TColor color, TColor fallback = clBtnFace);

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;
enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontQuality : std::uint8_t {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqCleartype,
  fqCleartypeNatural
};
inline constexpr int ANSI_CHARSET = 0;
inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int RUSSIAN_CHARSET = 204;

// The toolkit's default face and size, used for "default" and Height 0.
inline constexpr std::string_view kDefaultFontName = "Segoe UI";
inline constexpr int kDefaultFontPixels = 12;

struct TFont {
  std::string name = "default";
  int height = 0;  // negative: character height in pixels; 0: the default size
  TFontStyles style = 0;
  TColor color = clWindowText;
  int charset = DEFAULT_CHARSET;
  TFontPitch pitch = fpDefault;
  TFontQuality quality = fqDefault;

  // The face and pixel size to draw with.
  std::string_view Face() const { return name == "default" ? kDefaultFontName : name; }
  int PixelSize() const;
  bool operator==(const TFont&) const = default;
};

// Premultiplied ARGB, 0xAARRGGBB, rows top to bottom. Every bitmap made or assigned takes a new
// generation, unique across all bitmaps: a copy on the display made from one generation is
// stale once the bitmap at that address has another (toolkit/picture_cache.h).
class TBitmap {
 public:
  TBitmap();
  // `pixels` holds width * height values; `opaque` when every alpha is 0xFF.
  TBitmap(int width, int height, std::vector<std::uint32_t> pixels, bool opaque);
  TBitmap(const TBitmap& other);
  // The moved-from bitmap is left empty.
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(const TBitmap& other);
  TBitmap& operator=(TBitmap&& other) noexcept;
  ~TBitmap() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }
  bool Opaque() const { return opaque_; }
  std::uint64_t Generation() const { return generation_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
  bool opaque_ = true;
  std::uint64_t generation_;
};

// A picture as the description stores it: the graphic class and its image.
struct TPicture {
  std::string graphic_class;
  TBitmap bitmap;
};

struct TIcon {
  TBitmap bitmap;
};

struct TFontMetrics {
  int ascent = 0;
  int descent = 0;
  int Height() const { return ascent + descent; }
};

// What controls paint on. The backend gives it for one paint of a window.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  virtual void FillRect(const TRect& rect, TRgb color) = 0;
  // Draws the bitmap with its top-left corner at (x, y), clipped to `clip`.
  virtual void Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) = 0;
  virtual TFontMetrics Metrics(const TFont& font) = 0;
  virtual int TextWidth(const TFont& font, std::string_view text) = 0;
  // Draws one line of UTF-8 text with its baseline at y, clipped to `clip`.
  virtual void TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
                       const TRect& clip) = 0;
  // The desktop's push-button face, with its focus mark when focused. Returns the colour the
  // desktop gives text on that face.
  virtual TRgb ButtonFace(const TRect& rect, bool pressed, bool focused) = 0;
};

}  // namespace tk
