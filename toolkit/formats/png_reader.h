// Reading a PNG file in memory with libpng's full interface: errors return to the caller's
// setjmp (png_jmpbuf) without a word, warnings are not shown. For the decoder (png_decoder.cpp)
// and the description compiler's rewriting of pictures (tools/png_rows.cpp).
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <span>

namespace tk::formats {

class PngReader {
 public:
  explicit PngReader(std::span<const std::uint8_t> data) : data_(data) {
    if (png_ != nullptr) png_set_read_fn(png_, this, Read);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }

  // Null where libpng could not make its structures.
  png_structp png() const { return info_ != nullptr ? png_ : nullptr; }
  png_infop info() const { return info_; }

 private:
  static void Read(png_structp png, png_bytep out, std::size_t size) {
    auto* self = static_cast<PngReader*>(png_get_io_ptr(png));
    if (size > self->data_.size() - self->at_) png_error(png, "truncated");
    std::memcpy(out, self->data_.data() + self->at_, size);
    self->at_ += size;
  }
  [[noreturn]] static void OnError(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp /*png*/, png_const_charp /*message*/) {}

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  png_structp png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  png_infop info_ = png_ == nullptr ? nullptr : png_create_info_struct(png_);
};

}  // namespace tk::formats
