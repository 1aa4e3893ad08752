// The display-less backend's session, resources and desktop.
#include "toolkit/platform.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "toolkit/formats/png_decoder.h"
#include "toolkit/headless/headless.h"

namespace tk::headless {

namespace {

// The map is built on the first call, so SetResource may be used whatever order static objects are
// set up in. The transparent std::less<> lets FindResource look up a string_view without building
// a string.
std::map<std::string, std::vector<std::uint8_t>, std::less<>>& Resources() {
  static std::map<std::string, std::vector<std::uint8_t>, std::less<>> resources;
  return resources;
}

std::vector<std::string>& OpenedTargets() {
  static std::vector<std::string> opened;
  return opened;
}

std::vector<std::string>& OpenedAddressList() {
  static std::vector<std::string> opened;
  return opened;
}

// A form's window with nothing to show it on: the form keeps its own state.
class Window final : public platform::NativeWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Invalidate() override {}
};

}  // namespace

void SetResource(std::string name, std::vector<std::uint8_t> bytes) {
  // Setting a name again replaces its bytes and frees the old ones, so a span that FindResource
  // returned for that name earlier must no longer be used.
  Resources()[std::move(name)] = std::move(bytes);
}

const std::vector<std::string>& Opened() { return OpenedTargets(); }
const std::vector<std::string>& OpenedAddresses() { return OpenedAddressList(); }

void ClearOpened() {
  OpenedTargets().clear();
  OpenedAddressList().clear();
}

}  // namespace tk::headless

namespace tk::platform {

void Initialize() {}
void Finalize() {}

std::string ProgramName() { return "launcher"; }

void ShowError(std::string_view /*title*/, std::string_view line) {
  // A string_view need not end in a null character, so the precision passed for %.*s bounds the
  // read to the view's length.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::span<const std::uint8_t> FindResource(std::string_view name) {
  const auto it = headless::Resources().find(name);
  // An unknown name gives an empty span, which a caller can't tell from a resource set with no
  // bytes.
  if (it == headless::Resources().end()) return {};
  return it->second;
}

TBitmap DecodePng(std::span<const std::uint8_t> data) {
  formats::PngPixels png = formats::DecodePng(data);
  return TBitmap(png.width, png.height, std::move(png.pixels), png.opaque);
}

TRgb SystemColor(std::uint32_t index) { return ClassicSystemColor(index); }

std::unique_ptr<NativeWindow> CreateNativeWindow(TForm& /*form*/) {
  return std::make_unique<headless::Window>();
}

// No events come.
bool HandleMessage() { return false; }

bool HandDocumentToDesktop(std::string_view path) {
  headless::OpenedTargets().emplace_back(path);
  return true;
}

bool HandAddressToDesktop(std::string_view url) {
  // Addresses go into both lists: Opened() keeps documents and addresses in call order, while
  // OpenedAddresses() holds just the addresses.
  headless::OpenedTargets().emplace_back(url);
  headless::OpenedAddressList().emplace_back(url);
  return true;
}

char DirectorySeparator() { return '/'; }

// Documents are found relative to the working directory, as the description names them.
std::string ProgramFolder() { return {}; }

bool FileExists(std::string_view path) {
  std::error_code error;
  // Going through u8string makes the path's bytes count as UTF-8. The error_code overload turns a
  // failed query into false instead of an exception.
  return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                 error);
}

}  // namespace tk::platform
