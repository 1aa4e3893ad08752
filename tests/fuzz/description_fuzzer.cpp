// Feeds arbitrary bytes to the description reader and to the loader of the contents window:
// a fault in them must surface as tk::StreamError, never as anything else. A window that loads
// is created (OnCreate) and painted once, as at start-up, on the display-less test backend.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "app/unit1.h"
#include "tests/unit/fake_platform.h"
#include "toolkit/loader.h"
#include "toolkit/stream.h"

// The Exit button's glyph, from the source tree this file is in.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const auto resources = std::filesystem::path(__FILE__).parent_path() / "../../resources";
  std::ifstream glyph(resources / "btn_close.png", std::ios::binary);
  if (!glyph) {
    std::fprintf(stderr, "description_fuzzer: cannot read %s/btn_close.png\n", resources.c_str());
    std::exit(1);
  }
  tk::fake::SetResource("BTN_CLOSE", {std::istreambuf_iterator<char>(glyph), {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  try {
    tk::ReadComponentStream(stream);
  } catch (const tk::StreamError&) {
  }
  TForm1 form(nullptr);
  try {
    tk::LoadForm(form, stream);
  } catch (const tk::StreamError&) {
    return 0;
  }
  if (form.OnCreate) form.OnCreate(&form);
  tk::fake::Canvas canvas;
  form.DispatchPaint(canvas);
  return 0;
}
