// Runs the launcher under a private X server and window manager, waits for its
// first complete paint and saves the framed window as a PNG:
//   LAUNCHER=... COVER_PNG=... e2e_screenshot WORKING_DIR OUTPUT.png
#include <png.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "tests/e2e/xsession.h"

namespace {

// Copies the image pixel by pixel into one RGB buffer, three bytes each, row after row from the
// top, and hands it to libpng's simplified write API. Returns false when libpng reports failure,
// for instance when the path cannot be opened.
bool WritePng(const char* path, const e2e::Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const e2e::Rgb c = image.At(x, y);
      rows.insert(rows.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                               static_cast<unsigned char>(c.b)});
    }
  }
  // A row stride of 0 tells libpng that the rows are packed without padding, which holds because
  // the loops append exactly width * 3 bytes per row.
  return png_image_write_to_file(&png, path, 0, rows.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_screenshot WORKING_DIR OUTPUT.png\n");
    return 2;
  }
  try {
    e2e::XServer server;
    // Declared after the server, so it is destroyed first, while its X server still exists.
    e2e::App app(server, {.args = {}, .cwd = argv[1], .env = {}});
    // The second wait runs only if the first succeeded, and its result replaces the first, so the
    // message printed belongs to the wait that failed.
    if (auto painted = app.WaitForWindow(); !painted || !(painted = app.WaitForFirstPaint())) {
      std::fprintf(stderr, "e2e_screenshot: %s\n", painted.message());
      return 1;
    }
    if (!WritePng(argv[2], server.Capture(app.FrameRect()))) {
      std::fprintf(stderr, "e2e_screenshot: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_screenshot: %s\n", error.what());
    return 1;
  }
  return 0;
}
