// The usual picture (8-bit RGB or RGBA, not interlaced, no colour key, sRGB) is read row by row
// and converted here; any other, and any error, goes through libpng's simplified reading
// interface, which also gives the error's words.
#include "toolkit/formats/png_decoder.h"

#include <png.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <csetjmp>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/formats/png.h"
#include "toolkit/formats/png_reader.h"

namespace tk::formats {

namespace {

constexpr png_fixed_point kSrgbGamma = 45455;  // gAMA of sRGB, 1/2.2 in 100000ths

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool alpha = false;
};

// False unless the picture is one that ReadRows takes. No object with a destructor lives in a
// function that calls setjmp.
bool ReadHeader(png_structp png, png_infop info, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
#ifdef PNG_IGNORE_ADLER32
  // The chunks' CRCs are checked; the Adler-32 of the inflated rows adds nothing to them.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  int depth = 0;
  int colour = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &header->width, &header->height, &depth, &colour, &interlace, nullptr,
               nullptr);
  png_fixed_point gamma = 0;
  const bool srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0 ||
                    png_get_gAMA_fixed(png, info, &gamma) == 0 || gamma == kSrgbGamma;
  header->alpha = colour == PNG_COLOR_TYPE_RGB_ALPHA;
  return depth == 8 && (colour == PNG_COLOR_TYPE_RGB || header->alpha) &&
         interlace == PNG_INTERLACE_NONE && png_get_valid(png, info, PNG_INFO_tRNS) == 0 && srgb &&
         header->width <= kMaxPngSide && header->height <= kMaxPngSide;
}

// Room after an RGB row for ExpandRgb's last whole load.
constexpr std::size_t kRowSlack = 16;

// One RGB row as 0xFFRRGGBB.
void ExpandRgbScalar(const png_byte* in, std::uint32_t* out, png_uint_32 from, png_uint_32 width) {
  in += static_cast<std::size_t>(from) * 3;
  for (png_uint_32 x = from; x < width; ++x, in += 3) {
    std::uint32_t rgbx = 0;  // R, G, B and the next pixel's R (or the spare byte)
    std::memcpy(&rgbx, in, sizeof rgbx);
    out[x] = 0xFF000000U | __builtin_bswap32(rgbx) >> 8;
  }
}

#if defined(__x86_64__)
// Four pixels a step: the cover is a quarter of a million of them, at every start.
__attribute__((target("ssse3"))) void ExpandRgbSsse3(const png_byte* in, std::uint32_t* out,
                                                     png_uint_32 width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000U));
  png_uint_32 x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t{x} * 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
  }
  ExpandRgbScalar(in, out, x, width);
}
#endif

#if defined(__x86_64__)
// SSSE3 as CPUID reports it, asked once (not through the run-time library's table of every
// feature, which a constructor fills at start).
bool HasSsse3() {
  static const bool has = [] {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
  }();
  return has;
}
#endif

void ExpandRgb(const png_byte* in, std::uint32_t* out, png_uint_32 width) {
#if defined(__x86_64__)
  if (HasSsse3()) {
    ExpandRgbSsse3(in, out, width);
    return;
  }
#endif
  ExpandRgbScalar(in, out, 0, width);
}

// Reads the rows into `pixels` as 0xAARRGGBB (little-endian), straight alpha; `row` holds one
// RGB row and kRowSlack bytes more.
bool ReadRows(png_structp png, const Header& header, png_bytep row, std::uint32_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  const png_uint_32 width = header.width;
  for (png_uint_32 y = 0; y < header.height; ++y) {
    std::uint32_t* out = pixels + static_cast<std::size_t>(y) * width;
    if (header.alpha) {
      png_read_row(png, reinterpret_cast<png_bytep>(out), nullptr);
      for (png_uint_32 x = 0; x < width; ++x) {
        const std::uint32_t p = out[x];  // R, G, B, A in memory
        out[x] = (p & 0xFF00FF00U) | (p & 0xFFU) << 16 | (p >> 16 & 0xFFU);
      }
    } else {
      png_read_row(png, row, nullptr);
      ExpandRgb(row, out, width);
    }
  }
  return true;
}

// A decoded picture, straight alpha.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool alpha = false;  // an alpha channel or a colour key
};

// The usual picture; nothing where it is not one or is damaged.
std::optional<Decoded> DecodeUsual(std::span<const std::uint8_t> data) {
  const PngReader reader(data);
  if (reader.png() == nullptr) return std::nullopt;
  Header header;
  if (!ReadHeader(reader.png(), reader.info(), &header) || header.width == 0 || header.height == 0)
    return std::nullopt;
  Decoded decoded{
      static_cast<int>(header.width), static_cast<int>(header.height),
      std::vector<std::uint32_t>(static_cast<std::size_t>(header.width) * header.height),
      header.alpha};
  std::vector<png_byte> row(header.alpha ? 0
                                         : static_cast<std::size_t>(header.width) * 3 + kRowSlack);
  if (!ReadRows(reader.png(), header, row.data(), decoded.pixels.data())) return std::nullopt;
  return decoded;
}

// Any picture, through the simplified interface.
Decoded DecodeAny(std::span<const std::uint8_t> data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    throw std::runtime_error(std::string("bad PNG: ") + image.message);
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide ||
      image.height > kMaxPngSide) {
    png_image_free(&image);
    throw std::runtime_error("bad PNG: image size out of range");
  }
  Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<std::uint32_t>(static_cast<std::size_t>(image.width) * image.height),
                  (image.format & PNG_FORMAT_FLAG_ALPHA) != 0};
  image.format = PNG_FORMAT_BGRA;  // in memory: 0xAARRGGBB on little-endian
  if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("bad PNG: " + message);
  }
  return decoded;
}

}  // namespace

PngPixels DecodePng(std::span<const std::uint8_t> data) {
  std::optional<Decoded> usual = DecodeUsual(data);
  Decoded decoded = usual ? std::move(*usual) : DecodeAny(data);
  bool opaque = true;
  if (decoded.alpha) {
    for (std::uint32_t& p : decoded.pixels) {
      const std::uint32_t a = p >> 24;
      if (a == 255) continue;
      opaque = false;
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      p = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
  }
  return {decoded.width, decoded.height, std::move(decoded.pixels), opaque};
}

}  // namespace tk::formats
