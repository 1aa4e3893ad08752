// The test backend: every function of toolkit/platform.h without a display.
// DecodePng is the real one (toolkit/x11/png.cpp is compiled into the test).
#include "tests/unit/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "toolkit/forms.h"
#include "toolkit/picture_cache.h"
#include "toolkit/platform.h"

namespace tk::fake {

namespace {

// Never destroyed: forms owned by the application object are destroyed at
// exit and unregister their windows, in whatever order the statics go.
std::map<std::string, std::vector<std::uint8_t>, std::less<>>& Resources() {
  // The transparent comparator std::less<> lets FindResource search with a string_view without
  // building a std::string first.
  static auto* resources = new std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
  return *resources;
}

// First in, first out: QueueAction adds at the back and HandleMessage takes from the front, one
// action per call.
std::deque<std::function<void()>>& Actions() {
  static auto* actions = new std::deque<std::function<void()>>;
  return *actions;
}

std::vector<std::string>& OpenedTargets() {
  static auto* opened = new std::vector<std::string>;
  return *opened;
}

std::vector<std::string>& OpenedAddressList() {
  static auto* opened = new std::vector<std::string>;
  return *opened;
}

// The map owns nothing. Each value points at the calls_ member of a live Window, which adds its
// entry when constructed and erases it when destroyed.
std::map<const TForm*, WindowCalls*>& Windows() {
  static auto* windows = new std::map<const TForm*, WindowCalls*>;
  return *windows;
}

std::map<std::uint32_t, TRgb>& SystemColors() {
  static auto* colors = new std::map<std::uint32_t, TRgb>;
  return *colors;
}

UploadCounts& Counts() {
  static UploadCounts counts;
  return counts;
}

// A bitmap's copy, as a backend keeps it on the display.
class Upload final : public TBitmapUpload {
 public:
  // The serial is the made count after the increment, so the first upload gets 1. Nothing resets
  // the counts, so a serial is not reused, even after the cache is emptied.
  explicit Upload(const TBitmap& bitmap)
      : serial_(++Counts().made),
        pixels_(std::make_shared<const std::vector<std::uint32_t>>(bitmap.Pixels())) {}
  ~Upload() override { ++Counts().freed; }
  // A copy would raise freed when destroyed without having raised made, so copying is ruled out.
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  int Serial() const { return serial_; }
  const std::shared_ptr<const std::vector<std::uint32_t>>& Pixels() const { return pixels_; }

 private:
  int serial_;
  // Shared, so whoever holds the pointer can still read the pixels after the upload itself is
  // gone.
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

TPictureCache& Pictures() {
  static auto* pictures =
      new TPictureCache([](const TBitmap& bitmap) { return std::make_unique<Upload>(bitmap); });
  return *pictures;
}

class Window : public platform::NativeWindow {
 public:
  explicit Window(const TForm& form) : form_(form) { Windows()[&form_] = &calls_; }
  ~Window() override {
    // The entry has to go before the test below, or the last window would still find itself in the
    // map and the pictures would never be cleared.
    Windows().erase(&form_);
    if (Windows().empty()) Pictures().Clear();  // as the backends do
  }

  void Show() override { ++calls_.show; }
  void Hide() override { ++calls_.hide; }
  void Invalidate() override { ++calls_.invalidate; }
  void AccessibleStateChanged(std::size_t index) override { calls_.state_changes.push_back(index); }

 private:
  const TForm& form_;
  WindowCalls calls_;
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", bytes C3 A9, C3
// masks to C0 and counts, A9 masks to 80 and is skipped, giving 1.
int CodePoints(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

void SetResource(std::string name, std::vector<std::uint8_t> bytes) {
  // Setting a name again replaces its bytes, so a span FindResource returned for it earlier must
  // no longer be used.
  Resources()[std::move(name)] = std::move(bytes);
}

void ClearResources() { Resources().clear(); }

void QueueAction(std::function<void()> action) { Actions().push_back(std::move(action)); }
void ClearActions() { Actions().clear(); }
std::size_t PendingActions() { return Actions().size(); }

std::function<bool(std::string_view)>& OpenHook() {
  static auto* hook = new std::function<bool(std::string_view)>;
  return *hook;
}

std::function<void(std::string_view, std::string_view)>& ShowErrorHook() {
  static auto* hook = new std::function<void(std::string_view, std::string_view)>;
  return *hook;
}

std::string& Folder() {
  static auto* folder = new std::string;
  return *folder;
}

char& Delimiter() {
  static char delimiter = '/';
  return delimiter;
}

// Returned by value: a snapshot to compare with a later one, not a live view.
UploadCounts Uploads() { return Counts(); }

void ClearUploads() { Pictures().Clear(); }

const std::vector<std::string>& Opened() { return OpenedTargets(); }
const std::vector<std::string>& OpenedAddresses() { return OpenedAddressList(); }
void ClearOpened() {
  OpenedTargets().clear();
  OpenedAddressList().clear();
}
void SetOpenHook(std::function<bool(std::string_view)> hook) { OpenHook() = std::move(hook); }
void SetShowErrorHook(std::function<void(std::string_view, std::string_view)> hook) {
  ShowErrorHook() = std::move(hook);
}
void SetDirectorySeparator(char delimiter) { Delimiter() = delimiter; }
void SetProgramFolder(std::string folder) { Folder() = std::move(folder); }
void SetSystemColor(std::uint32_t index, TRgb color) { SystemColors()[index] = color; }
void ClearSystemColors() { SystemColors().clear(); }

// Null when the form has no window. Otherwise the pointer reaches into the Window and dies with
// it, so read the counts before the window is destroyed.
const WindowCalls* CallsOf(const TForm& form) {
  const auto it = Windows().find(&form);
  return it == Windows().end() ? nullptr : it->second;
}

void Canvas::FillRect(const TRect& rect, TRgb color) { fills_.push_back({rect, color}); }

void Canvas::Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) {
  // The cast holds because the factory given to the cache in Pictures() makes nothing but Upload
  // objects.
  const auto& upload = static_cast<const Upload&>(Pictures().Get(bitmap));
  // The clip is recorded, not applied. Equal serials in two draws mean that both used the same
  // upload.
  draws_.push_back({x, y, bitmap.Width(), bitmap.Height(), clip, upload.Serial(), upload.Pixels()});
}

// The size is asked for as a backend asks for it; the metrics stay fixed.
TFontMetrics Canvas::Metrics(const TFont& font) {
  (void)font.PixelSize();
  return {kAscent, kDescent};
}

int Canvas::TextWidth(const TFont& /*font*/, std::string_view text) {
  return kCharWidth * CodePoints(text);
}

void Canvas::TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
                     const TRect& clip) {
  // The text is copied because the caller's view need not outlive this call.
  texts_.push_back({font, color, x, baseline, std::string(text), clip});
}

TRgb Canvas::ButtonFace(const TRect& rect, bool pressed, bool focused) {
  buttons_.push_back({rect, pressed, focused});
  return ColorToRgb(clBtnText);
}

std::optional<TRgb> Canvas::ColorAt(int x, int y) const {
  // Searched from the newest fill back, since later fills cover earlier ones: where a red fill is
  // followed by an overlapping blue one, a shared point gives blue.
  for (auto it = fills_.rbegin(); it != fills_.rend(); ++it) {
    if (it->rect.Contains(x, y)) return it->color;
  }
  return std::nullopt;
}

const TextCall* Canvas::FindText(std::string_view text) const {
  // Finds the first recorded call whose whole text matches; a partial match does not count.
  const auto it = std::find_if(texts_.begin(), texts_.end(),
                               [text](const TextCall& t) { return t.text == text; });
  return it == texts_.end() ? nullptr : &*it;
}

}  // namespace tk::fake

namespace tk::platform {

void Initialize() {}
void Finalize() {}

std::string ProgramName() { return "launcher"; }

void ShowError(std::string_view title, std::string_view line) {
  if (fake::ShowErrorHook()) {
    fake::ShowErrorHook()(title, line);
    return;
  }
  // The precision argument is needed because a string_view need not end in a null. Without a hook
  // the title is not printed.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

// The span views the stored bytes without copying them, so it lasts only until that resource is
// replaced or cleared. An unknown name and an empty resource both give an empty span.
std::span<const std::uint8_t> FindResource(std::string_view name) {
  const auto it = fake::Resources().find(name);
  if (it == fake::Resources().end()) return {};
  return it->second;
}

std::unique_ptr<NativeWindow> CreateNativeWindow(TForm& form) {
  return std::make_unique<fake::Window>(form);
}

bool HandleMessage() {
  if (fake::Actions().empty()) return false;
  // The action is moved out and popped before it runs, so it may itself queue, clear or handle
  // further actions without disturbing the one in progress.
  std::function<void()> action = std::move(fake::Actions().front());
  fake::Actions().pop_front();
  action();
  return true;
}

bool HandDocumentToDesktop(std::string_view path) {
  // Recorded before the hook is asked, so a refused target is listed too. With no hook set, the
  // hand-over counts as successful.
  fake::OpenedTargets().emplace_back(path);
  return !fake::OpenHook() || fake::OpenHook()(path);
}

bool HandAddressToDesktop(std::string_view url) {
  fake::OpenedTargets().emplace_back(url);
  // An address goes into both lists, so Opened() shows documents and addresses in the order they
  // were handed over, while OpenedAddresses() has the addresses alone.
  fake::OpenedAddressList().emplace_back(url);
  return !fake::OpenHook() || fake::OpenHook()(url);
}

char DirectorySeparator() { return fake::Delimiter(); }

std::string ProgramFolder() { return fake::Folder(); }

bool FileExists(std::string_view path) {
  // With an error_code the call reports failure instead of throwing, and a path that cannot be
  // examined counts as not existing.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                 error);
}

TRgb SystemColor(std::uint32_t index) {
  const auto it = fake::SystemColors().find(index);
  // A colour set through SetSystemColor wins; other indexes fall back to the classic one.
  return it != fake::SystemColors().end() ? it->second : ClassicSystemColor(index);
}

}  // namespace tk::platform
