// The display-less backend: every function of toolkit/platform.h without a display, for building
// and checking a window where none is shown (tools/formcheck). Resources are those given here,
// windows exist only as their forms' state, nothing is painted, and what the desktop is handed
// is recorded instead of opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/formats/glyphs.h"
#include "toolkit/graphics.h"

namespace tk::headless {

// What FindResource returns for `name` from now on.
void SetResource(std::string name, std::vector<std::uint8_t> bytes);

// Every document path and web address handed to the desktop since the last ClearOpened, in
// order; the desktop takes each one.
const std::vector<std::string>& Opened();
// Those of them handed on as web addresses.
const std::vector<std::string>& OpenedAddresses();
void ClearOpened();

// Paints nothing and measures text: with the glyphs of a glyph resource (toolkit/formats/glyphs.h)
// as the X11 program does, or without one in cells of kCellWidth pixels a character.
class Canvas final : public TCanvas {
 public:
  static constexpr int kCellWidth = 8;
  static constexpr int kCellAscent = 12;
  static constexpr int kCellDescent = 4;

  Canvas() = default;
  // Throws std::runtime_error when the resource is damaged.
  explicit Canvas(std::vector<std::uint8_t> glyphs);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() override = default;

  void FillRect(const TRect& rect, TRgb color) override;
  void Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) override;
  // With glyphs, both throw std::runtime_error for a font the resource has none for.
  TFontMetrics Metrics(const TFont& font) override;
  int TextWidth(const TFont& font, std::string_view text) override;
  void TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
               const TRect& clip) override;
  TRgb ButtonFace(const TRect& rect, bool pressed, bool focused) override;

 private:
  const formats::GlyphFont& GlyphsFor(const TFont& font) const;

  std::vector<std::uint8_t> data_;
  std::vector<formats::GlyphFont> fonts_;  // their images within data_
};

}  // namespace tk::headless
