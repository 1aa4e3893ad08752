// PNG decoding with the Windows Imaging Component, straight to premultiplied BGRA.
#include "toolkit/formats/png.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/win32/win32.h"

namespace tk::platform {

namespace {

// Holds one COM interface and releases it.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  T** Out() { return &p_; }

 private:
  T* p_ = nullptr;
};

[[noreturn]] void Fail(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  throw std::runtime_error(std::string("bad PNG: ") + what + " (" + code + ")");
}

void Check(HRESULT result, const char* what) {
  if (FAILED(result)) Fail(what, result);
}

}  // namespace

TBitmap DecodePng(std::span<const std::uint8_t> data) {
  if (!formats::HasPngSignature(data)) throw std::runtime_error("bad PNG: not a PNG file");
  if (data.size() > 0xFFFFFFFFU) throw std::runtime_error("bad PNG: file too large");
  Com<IWICImagingFactory> factory;
  const HRESULT created =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()));
  if (FAILED(created)) Fail("the imaging component is not available", created);

  Com<IWICStream> stream;
  Check(factory->CreateStream(stream.Out()), "cannot make a stream");
  Check(
      stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size())),
      "cannot make a stream");
  Com<IWICBitmapDecoder> decoder;
  Check(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Out()), "no PNG decoder");
  Check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand), "unreadable header");
  Com<IWICBitmapFrameDecode> frame;
  Check(decoder->GetFrame(0, frame.Out()), "no image");
  UINT width = 0;
  UINT height = 0;
  Check(frame->GetSize(&width, &height), "no image size");
  if (width == 0 || height == 0 || width > formats::kMaxPngSide || height > formats::kMaxPngSide) {
    throw std::runtime_error("bad PNG: image size out of range");
  }
  Com<IWICFormatConverter> converter;
  Check(factory->CreateFormatConverter(converter.Out()), "no pixel format converter");
  // Premultiplied BGRA in memory is 0xAARRGGBB on little-endian, as TBitmap holds it.
  Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom),
        "unsupported pixel format");

  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  Check(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                              reinterpret_cast<BYTE*>(pixels.data())),
        "damaged image data");
  const bool opaque =
      std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) == 0xFF; });
  return TBitmap(static_cast<int>(width), static_cast<int>(height), std::move(pixels), opaque);
}

}  // namespace tk::platform
