// A form's top-level window, double-buffered through a memory device context.
#pragma once

#include "toolkit/win32/accessible.h"
#include "toolkit/win32/win32.h"

namespace tk::win32 {

class FormWindow : public platform::NativeWindow {
 public:
  explicit FormWindow(TForm& form);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  void Show() override;
  void Hide() override;
  void Invalidate() override;
  void AccessibleStateChanged(std::size_t index) override;

  // The window class's procedure: finds the Window of the HWND and calls its handler.
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnPaint();
  LRESULT OnLeftButtonDown(LPARAM lparam);
  LRESULT OnMouseMove(WPARAM wparam, LPARAM lparam);
  LRESULT OnLeftButtonUp(LPARAM lparam);
  LRESULT OnCaptureChanged(LPARAM lparam);
  LRESULT OnCancelMode(WPARAM wparam, LPARAM lparam);
  LRESULT OnKeyDown(WPARAM wparam, LPARAM lparam);
  LRESULT OnSysChar(WPARAM wparam, LPARAM lparam);
  LRESULT OnClose();
  LRESULT OnThemeChanged();
  LRESULT OnNcDestroy(WPARAM wparam, LPARAM lparam);
  LRESULT OnGetObject(WPARAM wparam, LPARAM lparam);
  LRESULT OnSetFocus();
  // Tells screen readers which item has the focus now.
  void NotifyFocus();

  TForm& form_;
  HWND hwnd_ = nullptr;
  HDC buffer_dc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ buffer_old_ = nullptr;
  HTHEME theme_ = nullptr;
  AccessibleClient* accessible_ = nullptr;  // made when a screen reader first asks
  int width_ = 0;
  int height_ = 0;
  bool dirty_ = true;
  bool destroying_ = false;
};

// Paints on a device context through GDI, with uxtheme's push button where theming is on.
class Canvas : public TCanvas {
 public:
  Canvas(HDC dc, HTHEME button_theme);
  ~Canvas() override;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void FillRect(const TRect& rect, TRgb color) override;
  void Draw(int x, int y, const TBitmap& bitmap, const TRect& clip) override;
  TFontMetrics Metrics(const TFont& font) override;
  int TextWidth(const TFont& font, std::string_view text) override;
  void TextOut(const TFont& font, TRgb color, int x, int baseline, std::string_view text,
               const TRect& clip) override;
  TRgb ButtonFace(const TRect& rect, bool pressed, bool focused) override;

 private:
  HDC dc_;
  HDC source_dc_;
  HTHEME button_theme_;
  HGDIOBJ old_font_;
};

}  // namespace tk::win32
