// Decodes a PNG file with the Windows backend's decoder (toolkit/win32/png.cpp, the imaging
// component) and writes what it gives: `decode_png IN OUT` writes to OUT the line
// "WIDTH HEIGHT OPAQUE" and then the pixels as the bitmap holds them, premultiplied BGRA, row
// by row. A failure is one line on stderr and status 1.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/win32/win32.h"

namespace {

std::vector<std::uint8_t> ReadAll(const wchar_t* path) {
  FILE* in = _wfopen(path, L"rb");
  if (in == nullptr) throw std::runtime_error("cannot open the input");
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
    data.insert(data.end(), chunk, chunk + got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw std::runtime_error("cannot read the input");
  return data;
}

void WriteAll(const wchar_t* path, const tk::TBitmap& bitmap) {
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) throw std::runtime_error("cannot open the output");
  const std::string header = std::to_string(bitmap.Width()) + " " +
                             std::to_string(bitmap.Height()) + " " + (bitmap.Opaque() ? "1" : "0") +
                             "\n";
  std::fwrite(header.data(), 1, header.size(), out);
  std::fwrite(bitmap.Pixels().data(), sizeof bitmap.Pixels()[0], bitmap.Pixels().size(), out);
  const bool failed = std::fclose(out) != 0;
  if (failed) throw std::runtime_error("cannot write the output");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: decode_png IN OUT\n", stderr);
    return 2;
  }
  // The program's own start-up initialises COM the same way before decoding.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    std::fputs("decode_png: cannot initialise COM\n", stderr);
    return 1;
  }
  int status = 0;
  try {
    WriteAll(argv[2], tk::platform::DecodePng(ReadAll(argv[1])));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "decode_png: %s\n", error.what());
    status = 1;
  }
  CoUninitialize();
  return status;
}
