// The pictures the program shows decode to the same bitmap through the imaging component, as the
// Windows program decodes them (decode_png.exe with toolkit/win32/png.cpp, under Wine), as
// through libpng on Linux (toolkit/x11/png.cpp): size, opacity and every premultiplied pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"
#include "toolkit/platform.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// An empty value counts as unset, so a blank setting fails here with the variable's name rather
// than later as a bad path.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// Each char converts modulo 256, so a byte such as 0x89 keeps its value even where char is signed.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads what decode_png.exe writes: "WIDTH HEIGHT OPAQUE\n", then the pixels.
::testing::AssertionResult ParseDecoded(const std::string& file, tk::TBitmap& bitmap) {
  const size_t eol = file.find('\n');
  std::istringstream header(file.substr(0, eol));
  int width = 0;
  int height = 0;
  int opaque = -1;
  // The test for a missing newline is what keeps eol + 1 below from wrapping round.
  if (eol == std::string::npos || !(header >> width >> height >> opaque)) {
    return ::testing::AssertionFailure() << "no header in the decoder's output";
  }
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The exact size is what lets the loop index the text unchecked: a 2x3 picture needs 24 bytes
  // after the newline.
  if (file.size() - eol - 1 != count * 4) {
    return ::testing::AssertionFailure() << "the decoder wrote " << file.size() - eol - 1
                                         << " bytes of pixels for " << width << "x" << height;
  }
  std::vector<std::uint32_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    const auto byte = [&](size_t k) {
      // Without the step through unsigned char, a signed 0xFF would widen to 0xFFFFFFFF and flood
      // the higher bytes of the pixel.
      return static_cast<std::uint32_t>(static_cast<unsigned char>(file[eol + 1 + i * 4 + k]));
    };
    // The shifts give the same value on a host of either byte order: bytes 10 20 30 FF become
    // 0xFF302010.
    pixels[i] = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  }
  bitmap = tk::TBitmap(width, height, std::move(pixels), opaque == 1);
  return ::testing::AssertionSuccess();
}

std::string Hex(std::uint32_t pixel) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", pixel);
  return text;
}

class PngDecodersTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PngDecodersTest, ImagingComponentAndLibpngGiveTheSameBitmap) {
  const fs::path png = fs::path(Env("RESOURCES_DIR")) / GetParam();
  const std::string file = ReadText(png);
  ASSERT_FALSE(file.empty()) << "cannot read " << png;
  const tk::TBitmap linux_bitmap = tk::platform::DecodePng(Bytes(file));

  const fs::path dir = MakeTempDir("png-decoders");
  const fs::path out = dir / "decoded";
  // No display: the decoder opens no window.
  const CommandResult run = RunCommand({"env", "-u", "DISPLAY", Env("WINE"), Env("DECODE_PNG_EXE"),
                                        WindowsPath(png), WindowsPath(out)},
                                       Millis(120000));
  tk::TBitmap windows_bitmap;
  // The output is read before the folder goes, and the folder goes before the assertions, since a
  // failing ASSERT returns at once and would leave it behind.
  const std::string decoded = ReadText(out);
  fs::remove_all(dir);
  // Checked before parsing, so a failed run shows the decoder's own message and not just a missing
  // header.
  ASSERT_EQ(run.status, std::optional<int>(0)) << run.output;
  ASSERT_TRUE(ParseDecoded(decoded, windows_bitmap));

  // Fatal, because the loop below uses one index for both bitmaps; a wrong opacity still lets the
  // pixels be compared.
  ASSERT_EQ(windows_bitmap.Width(), linux_bitmap.Width());
  ASSERT_EQ(windows_bitmap.Height(), linux_bitmap.Height());
  EXPECT_EQ(windows_bitmap.Opaque(), linux_bitmap.Opaque());
  size_t differing = 0;
  std::ostringstream first;
  for (size_t i = 0; i < linux_bitmap.Pixels().size(); ++i) {
    if (windows_bitmap.Pixels()[i] == linux_bitmap.Pixels()[i]) continue;
    // Every difference is counted, but only the first five are spelled out.
    if (++differing <= 5) {
      // Index to column and row: at width 400, pixel 805 is (5, 2).
      first << " (" << i % linux_bitmap.Width() << ", " << i / linux_bitmap.Width()
            << "): " << Hex(windows_bitmap.Pixels()[i]) << " against "
            << Hex(linux_bitmap.Pixels()[i]) << ";";
    }
  }
  EXPECT_EQ(differing, 0u) << "pixels that differ (imaging component against libpng, AARRGGBB):"
                           << first.str();
}

INSTANTIATE_TEST_SUITE_P(Resources, PngDecodersTest,
                         ::testing::Values("cover.png", "btn_close.png"), [](const auto& test) {
                           // Test names cannot hold the dot of a file name. Any stem but "cover"
                           // becomes CloseGlyph, so a third picture needs a case here, as names
                           // must be unique.
                           return fs::path(test.param).stem().string() == "cover" ? "Cover"
                                                                                  : "CloseGlyph";
                         });

}  // namespace
}  // namespace e2e
