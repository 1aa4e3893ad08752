#include "tools/png_rows.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <string_view>

#include "toolkit/formats/png_reader.h"

namespace tools {

namespace {

// The rows' bytes as libpng reconstructs them, each after a room for its filter byte, and the
// bytes a pixel takes (at least 1). No object with a destructor lives here, where setjmp is
// called.
bool ReadRows(png_structp png, png_infop info, std::vector<std::uint8_t>* rows,
              std::size_t* pixel) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return false;
  const std::size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  *pixel = std::max<std::size_t>(
      1, std::size_t{png_get_channels(png, info)} * png_get_bit_depth(png, info) / 8);
  rows->assign((stride + 1) * height, 0);
  for (png_uint_32 y = 0; y < height; ++y)
    png_read_row(png, rows->data() + y * (stride + 1) + 1, nullptr);
  return true;
}

// Filters each row of `rows` (filter byte 0, then the row) in place with None, Sub or Up,
// whichever gives the smallest sum of its bytes taken as signed (libpng's writer's measure).
// Average and Paeth would make the cover 7% smaller, but its decoding takes a quarter longer,
// and on two cores that work stands between the map and the first paint.
void FilterRows(std::vector<std::uint8_t>& rows, std::size_t stride, std::size_t pixel) {
  const std::size_t count = rows.size() / (stride + 1);
  std::vector<std::uint8_t> previous(stride, 0);
  std::vector<std::uint8_t> current(stride);
  std::vector<std::uint8_t> best(stride);
  std::vector<std::uint8_t> trial(stride);
  for (std::size_t y = 0; y < count; ++y) {
    std::uint8_t* const row = rows.data() + y * (stride + 1);
    std::copy(row + 1, row + 1 + stride, current.begin());
    std::uint64_t best_sum = UINT64_MAX;
    std::uint8_t best_type = 0;
    for (std::uint8_t type = 0; type <= 2; ++type) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        const int a = i >= pixel ? current[i - pixel] : 0;
        const int predicted = type == 1 ? a : (type == 2 ? previous[i] : 0);
        trial[i] = static_cast<std::uint8_t>(current[i] - predicted);
        sum += trial[i] < 128 ? trial[i] : 256 - trial[i];
      }
      if (sum < best_sum) {
        best_sum = sum;
        best_type = type;
        best.swap(trial);
      }
    }
    row[0] = best_type;
    std::copy(best.begin(), best.end(), row + 1);
    previous.swap(current);
  }
}

std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void PutBe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> RecompressedRows(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> rows;
  std::size_t pixel = 1;
  std::size_t stride = 0;
  {
    const tk::formats::PngReader reader(png);
    if (reader.png() == nullptr || !ReadRows(reader.png(), reader.info(), &rows, &pixel))
      return png;
    stride = png_get_rowbytes(reader.png(), reader.info());
  }
  FilterRows(rows, stride, pixel);

  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<std::uint8_t> deflated(size);
  if (compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return png;
  deflated.resize(size);

  // The chunks as they were, the first IDAT's place taken by the new one and the others left
  // out. libpng has read the whole file, so every chunk's length is within it.
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);
  bool written = false;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = Be32(png, at);
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const std::size_t next = at + 12 + length;
    if (next > png.size()) return png;
    if (type != "IDAT") {
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at),
                 png.begin() + static_cast<std::ptrdiff_t>(next));
    } else if (!written) {
      written = true;
      PutBe32(out, static_cast<std::uint32_t>(deflated.size()));
      const std::size_t crc_from = out.size();
      out.insert(out.end(), {'I', 'D', 'A', 'T'});
      out.insert(out.end(), deflated.begin(), deflated.end());
      PutBe32(out, static_cast<std::uint32_t>(
                       crc32(0, out.data() + crc_from, static_cast<uInt>(out.size() - crc_from))));
    }
    if (type == "IEND") break;
    at = next;
  }
  return written ? out : png;
}

}  // namespace tools
