// A backend without a display, for unit tests and the description fuzzer:
// resources come from a map that the test fills, events from a script, and the
// window and canvas record what the core asks of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/graphics.h"

namespace tk {
class TForm;
}

namespace tk::fake {

// What FindResource returns for `name` from now on.
void SetResource(std::string name, std::vector<std::uint8_t> bytes);
void ClearResources();

// HandleMessage runs the queued actions one per call, in order; with none
// left it terminates the application, so Run always returns.
void QueueAction(std::function<void()> action);
void ClearActions();
std::size_t PendingActions();

// Every document path and web address handed to the desktop, in order.
const std::vector<std::string>& Opened();
// Those of them handed on as web addresses.
const std::vector<std::string>& OpenedAddresses();
void ClearOpened();
// Runs inside every HandDocumentToDesktop and HandAddressToDesktop call, while the hand-off is in
// progress; its result is the call's (true without a hook).
void SetOpenHook(std::function<bool(std::string_view target)> hook);
// Runs in place of ShowError's line on stderr; null: the line on stderr again.
void SetShowErrorHook(std::function<void(std::string_view title, std::string_view line)> hook);
// The directory separator DirectorySeparator reports ('/' until set).
void SetDirectorySeparator(char delimiter);
// The folder ProgramFolder reports (empty until set). FileExists asks the real file system.
void SetProgramFolder(std::string folder);

// What SystemColor answers for system colour `index` from now on; ClearSystemColors: the classic
// scheme again.
void SetSystemColor(std::uint32_t index, TRgb color);
void ClearSystemColors();

// Calls the core made on a form's window.
struct WindowCalls {
  int show = 0;
  int hide = 0;
  int invalidate = 0;
  std::vector<std::size_t> state_changes;  // AccessibleStateChanged's items, in order
};
// The calls on the window of `form`; null while the form has none.
const WindowCalls* CallsOf(const TForm& form);

struct FillCall {
  TRect rect;
  TRgb color;
};
struct DrawCall {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  TRect clip;
  int upload = 0;  // the copy drawn from, numbered from 1 in the order they were made
  std::shared_ptr<const std::vector<std::uint32_t>> pixels;  // what that copy holds
};

// The copies of bitmaps the canvas made through the core's picture cache, as a backend makes
// them on the display, since the program started; all are freed when the last window goes.
struct UploadCounts {
  int made = 0;
  int freed = 0;
};
UploadCounts Uploads();
// Frees every copy, as the last window's going does: the copies of bitmaps that an earlier
// test's form held, whose addresses a new form's bitmaps may have.
void ClearUploads();
struct TextCall {
  TFont font;
  TRgb color;
  int x = 0;
  int baseline = 0;
  std::string text;
  TRect clip;
};
struct ButtonCall {
  TRect rect;
  bool pressed = false;
  bool focused = false;
};

// Records every call; bitmaps are drawn from copies the picture cache keeps. Text has fixed
// metrics: each code point is kCharWidth pixels wide, whatever the font.
class Canvas : public TCanvas {
 public:
  static constexpr int kCharWidth = 8;
  static constexpr int kAscent = 12;
  static constexpr int kDescent = 4;

  void FillRect(const TRect& rect, TRgb color) override;
  void Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) override;
  TFontMetrics Metrics(const TFont& font) override;
  int TextWidth(const TFont& font, std::string_view text) override;
  void TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
               const TRect& clip) override;
  TRgb ButtonFace(const TRect& rect, bool pressed, bool focused) override;

  const std::vector<FillCall>& Fills() const { return fills_; }
  const std::vector<DrawCall>& Draws() const { return draws_; }
  const std::vector<TextCall>& Texts() const { return texts_; }
  const std::vector<ButtonCall>& Buttons() const { return buttons_; }

  // The colour of a pixel after all the fills so far; none when no fill covered it.
  std::optional<TRgb> ColorAt(int x, int y) const;
  // The first text drawn that reads `text`, or null.
  const TextCall* FindText(std::string_view text) const;

 private:
  std::vector<FillCall> fills_;
  std::vector<DrawCall> draws_;
  std::vector<TextCall> texts_;
  std::vector<ButtonCall> buttons_;
};

}  // namespace tk::fake
