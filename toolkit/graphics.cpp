/*
 * Holds the fallback system colours, the bitmap's copy and move operations, and the font size
 * rule. Each bitmap construction or assignment draws a fresh number from one shared counter, so a
 * cached copy can be checked by generation alone.
 */
#include "toolkit/graphics.h"

#include <atomic>
#include <utility>

namespace tk {

// Takes the low byte only: clBtnFace, 0x8000000F, is index 0x0F and gives 240, 240, 240.
TRgb ClassicSystemColor(std::uint32_t index) {
  switch (index) {
    case 0x05: return {255, 255, 255};  // window
    case 0x08: return {0, 0, 0};        // window text
    case 0x0F: return {240, 240, 240};  // button face
    case 0x10: return {160, 160, 160};  // button shadow
    case 0x12: return {0, 0, 0};        // button text
    case 0x14: return {255, 255, 255};  // button highlight
    default: return {240, 240, 240};
  }
}

namespace {

// The atomic increment gives each caller a different value, across threads too; the first is 1.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

TBitmap::TBitmap() : generation_(NextGeneration()) {}

TBitmap::TBitmap(int width, int height, std::vector<std::uint32_t> pixels, bool opaque)
    : width_(width),
      height_(height),
      pixels_(std::move(pixels)),
      opaque_(opaque),
      generation_(NextGeneration()) {}

TBitmap::TBitmap(const TBitmap& other)
    : width_(other.width_),
      height_(other.height_),
      pixels_(other.pixels_),
      opaque_(other.opaque_),
      generation_(NextGeneration()) {}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::move(other.pixels_)),
      opaque_(std::exchange(other.opaque_, true)),
      generation_(NextGeneration()) {
  // A moved-from vector has unspecified contents, so it is cleared to match the zero size.
  other.pixels_.clear();
  // The emptied source needs a new number, or a copy made from its old pixels would still pass as
  // current.
  other.generation_ = NextGeneration();
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = other.pixels_;
  opaque_ = other.opaque_;
  generation_ = NextGeneration();
  return *this;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  opaque_ = std::exchange(other.opaque_, true);
  generation_ = NextGeneration();
  other.pixels_.clear();
  other.generation_ = NextGeneration();
  return *this;
}

// Height -16 gives 16, 20 gives 20 and 0 gives 12.
int TFont::PixelSize() const {
  if (height < 0) return -height;
  return height == 0 ? kDefaultFontPixels : height;
}

}  // namespace tk
