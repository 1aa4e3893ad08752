// A form's top-level X11 window, double-buffered through a pixmap.
#pragma once

#include <cstddef>

#include "toolkit/platform.h"
#include "toolkit/x11/x11.h"

namespace tk::x11 {

class FormWindow : public platform::NativeWindow {
 public:
  explicit FormWindow(TForm& form);
  ~FormWindow() override;

  void Show() override;
  void Hide() override;
  void Invalidate() override { dirty_ = true; }
  void AccessibleStateChanged(std::size_t index) override;

  TForm& Form() const { return form_; }
  // The client area's top-left corner on the screen.
  void ClientOrigin(int& x, int& y) const;

  // From now on hears of the keyboard focus, for the accessibility module; true when the window
  // has it now.
  bool WatchFocus();

  ::Window Handle() const { return window_; }
  void HandleEvent(const XEvent& event);
  // Paints the buffer if anything changed, and copies it to the window once it is exposed.
  void PaintIfDirty();

 private:
  void SetProperties();
  void SetIcons();
  void SetNames();
  void SetClientMachine();
  void PaintBuffer();
  void OnExpose(const XExposeEvent& event);
  void OnButton(const XButtonEvent& event);
  void OnMotion(const XMotionEvent& event);
  void OnKey(XKeyEvent& event);
  void OnClientMessage(const XClientMessageEvent& event);
  void OnProperty(const XPropertyEvent& event);
  void OnFocus(const XFocusChangeEvent& event);
  bool KeepFrameOnScreen();
  void WatchFrame();
  TRect StartingPlace() const;

  TForm& form_;
  ::Window window_ = 0;
  Pixmap buffer_ = 0;
  Picture picture_ = 0;  // the buffer's, that the canvas paints on
  int width_ = 0;
  int height_ = 0;
  int left_ = 0;  // where the window was created
  int top_ = 0;
  bool dirty_ = true;
  bool exposed_ = false;
  bool batch_answered_ = false;  // the current batch of exposures has had its copy
  long event_mask_ = 0;          // what the window hears of now
  bool placed_ = false;
  bool focused_ = false;   // known only while WatchFocus is in effect
  bool watching_ = false;  // WatchFocus is in effect: the accessibility module runs
};

// Paints on a pixmap's picture through XRender.
class Canvas : public TCanvas {
 public:
  explicit Canvas(Picture picture);
  ~Canvas() override;

  void FillRect(const TRect& rect, TRgb color) override;
  void Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) override;
  TFontMetrics Metrics(const TFont& font) override;
  int TextWidth(const TFont& font, std::string_view text) override;
  void TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
               const TRect& clip) override;
  TRgb ButtonFace(const TRect& rect, bool pressed, bool focused) override;

 private:
  Picture picture_;
};

// Releases the server-side copies of bitmaps; called before the display closes.
void ReleaseBitmaps();

}  // namespace tk::x11
