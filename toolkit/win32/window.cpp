// The top-level window: creation and placement, one handler per message, and painting.
#include "toolkit/win32/window.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "toolkit/win32/system_dlls.h"

namespace tk::win32 {

namespace {

bool FixedFrame(TBorderStyle style) {
  return style == bsSingle || style == bsDialog || style == bsToolWindow || style == bsNone;
}

DWORD StyleOf(const TForm& form) {
  if (form.BorderStyle() == bsNone) return WS_POPUP;
  const TBorderIcons icons = form.BorderIcons();
  const bool fixed = FixedFrame(form.BorderStyle());
  DWORD style = WS_CAPTION;
  if (icons & biSystemMenu) style |= WS_SYSMENU;
  if (icons & biMinimize) style |= WS_MINIMIZEBOX;
  if ((icons & biMaximize) && !fixed) style |= WS_MAXIMIZEBOX;
  if (!fixed) style |= WS_THICKFRAME;
  return style;
}

DWORD ExStyleOf(const TForm& form) {
  switch (form.BorderStyle()) {
    case bsDialog: return WS_EX_DLGMODALFRAME;
    case bsToolWindow:
    case bsSizeToolWin: return WS_EX_TOOLWINDOW;
    default: return 0;
  }
}

// The frame's top-left corner: where the form asks, moved just enough for the frame to fit the
// work area of its monitor, or where it cannot fit to the work area's top and left edges
// (ReachableFrame).
POINT FramePosition(POINT wanted, SIZE frame) {
  const RECT rect{wanted.x, wanted.y, wanted.x + frame.cx, wanted.y + frame.cy};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor) == 0) {
    return wanted;
  }
  const RECT& work = monitor.rcWork;
  const TRect placed =
      ReachableFrame({wanted.x, wanted.y, frame.cx, frame.cy},
                     {work.left, work.top, work.right - work.left, work.bottom - work.top});
  return {placed.left, placed.top};
}

int LowWord(LPARAM lparam) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lparam))); }
int HighWord(LPARAM lparam) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lparam))); }

bool KeyDown(int key) { return GetKeyState(key) < 0; }

}  // namespace

FormWindow::FormWindow(TForm& form) : form_(form) {
  const TRect& bounds = form.BoundsRect();
  width_ = std::max(bounds.width, 1);
  height_ = std::max(bounds.height, 1);
  const DWORD style = StyleOf(form);
  const DWORD ex_style = ExStyleOf(form);
  RECT outer{0, 0, width_, height_};
  AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  const SIZE frame{outer.right - outer.left, outer.bottom - outer.top};
  const POINT at = FramePosition({bounds.left, bounds.top}, frame);
  const std::wstring title = Widen(form.Caption());
  // WM_NCCREATE stores `this` with the HWND; the handlers find it there.
  CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, at.x, at.y, frame.cx, frame.cy,
                  nullptr, nullptr, Sess().instance, this);
  if (hwnd_ == nullptr) {
    throw std::runtime_error("cannot create the window: " + DescribeError(GetLastError()));
  }
  HDC screen = GetDC(hwnd_);
  buffer_dc_ = CreateCompatibleDC(screen);
  buffer_ = CreateCompatibleBitmap(screen, width_, height_);
  ReleaseDC(hwnd_, screen);
  if (buffer_dc_ == nullptr || buffer_ == nullptr) {
    if (buffer_ != nullptr) DeleteObject(buffer_);
    if (buffer_dc_ != nullptr) DeleteDC(buffer_dc_);
    DestroyWindow(hwnd_);
    throw std::runtime_error("cannot make the window's paint buffer");
  }
  buffer_old_ = SelectObject(buffer_dc_, buffer_);
  theme_ = OpenButtonTheme(hwnd_);
  ++Sess().windows;
}

// The window goes first, while all it uses is still here: destroying it sends messages, and
// hooks on its hiding and destruction may ask it for its accessible object.
FormWindow::~FormWindow() {
  destroying_ = true;
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  if (accessible_ != nullptr) DisconnectAccessibleClient(accessible_);
  CloseTheme(theme_);
  SelectObject(buffer_dc_, buffer_old_);
  DeleteObject(buffer_);
  DeleteDC(buffer_dc_);
  if (--Sess().windows == 0) ReleaseBitmaps();
}

void FormWindow::Show() { ShowWindow(hwnd_, SW_SHOWNORMAL); }

void FormWindow::Hide() { ShowWindow(hwnd_, SW_HIDE); }

void FormWindow::Invalidate() {
  dirty_ = true;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void FormWindow::AccessibleStateChanged(std::size_t index) {
  NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd_, OBJID_CLIENT, static_cast<LONG>(index));
}

void FormWindow::NotifyFocus() {
  const std::size_t index = form_.AccessibleIndexOf(form_.ActiveControl());
  NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT,
                 index == kNoAccessibleItem ? CHILDID_SELF : static_cast<LONG>(index));
}

LRESULT CALLBACK FormWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages carry pointers in integers: LPARAM and the window's user data.
  if (message == WM_NCCREATE) {
    const auto* create =
        reinterpret_cast<CREATESTRUCTW*>(lparam);  // NOLINT(performance-no-int-to-ptr)
    auto* self = static_cast<FormWindow*>(create->lpCreateParams);
    if (self != nullptr) {
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  auto* self = reinterpret_cast<FormWindow*>(  // NOLINT(performance-no-int-to-ptr)
      GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Nothing may unwind through the system's frames: an error ends the program with its line.
  try {
    return self->Handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    Application->HandleException(error);
  }
}

LRESULT FormWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: return OnPaint();
    case WM_ERASEBKGND: return 1;  // the paint covers every pixel
    case WM_LBUTTONDOWN: return OnLeftButtonDown(lparam);
    case WM_MOUSEMOVE: return OnMouseMove(wparam, lparam);
    case WM_LBUTTONUP: return OnLeftButtonUp(lparam);
    case WM_CAPTURECHANGED: return OnCaptureChanged(lparam);
    case WM_CANCELMODE: return OnCancelMode(wparam, lparam);
    case WM_KEYDOWN: return OnKeyDown(wparam, lparam);
    case WM_SYSCHAR: return OnSysChar(wparam, lparam);
    case WM_CLOSE: return OnClose();
    case WM_THEMECHANGED: return OnThemeChanged();
    case WM_SYSCOLORCHANGE: Invalidate(); return 0;
    case WM_NCDESTROY: return OnNcDestroy(wparam, lparam);
    case WM_GETOBJECT: return OnGetObject(wparam, lparam);
    case WM_SETFOCUS: return OnSetFocus();
    case kRunAccessibleAction: form_.DoAccessibleAction(wparam); return 0;
    default: return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

// Paints the form into the buffer when it changed, then copies what the system asks for.
LRESULT FormWindow::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  if (dirty_) {
    dirty_ = false;
    Canvas canvas(buffer_dc_, theme_);
    form_.DispatchPaint(canvas);
  }
  const RECT& r = paint.rcPaint;
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, buffer_dc_, r.left, r.top, SRCCOPY);
  EndPaint(hwnd_, &paint);
  return 0;
}

LRESULT FormWindow::OnLeftButtonDown(LPARAM lparam) {
  SetCapture(hwnd_);
  form_.DispatchMouse({TMouseEvent::kDown, LowWord(lparam), HighWord(lparam)});
  return 0;
}

LRESULT FormWindow::OnMouseMove(WPARAM wparam, LPARAM lparam) {
  if (wparam & MK_LBUTTON) {
    form_.DispatchMouse({TMouseEvent::kMove, LowWord(lparam), HighWord(lparam)});
  }
  return 0;
}

// The release first: giving the capture back sends WM_CAPTURECHANGED, which would cancel it.
LRESULT FormWindow::OnLeftButtonUp(LPARAM lparam) {
  form_.DispatchMouse({TMouseEvent::kUp, LowWord(lparam), HighWord(lparam)});
  ReleaseCapture();
  return 0;
}

// Another window took the mouse while the button was held: the press is cancelled, no click.
LRESULT FormWindow::OnCaptureChanged(LPARAM lparam) {
  // LPARAM is the window that gains the capture.
  if (reinterpret_cast<HWND>(lparam) != hwnd_) {  // NOLINT(performance-no-int-to-ptr)
    form_.DispatchCaptureLost();
  }
  return 0;
}

// The system cancels modes such as a held button (a dialog box comes up, the window loses
// the foreground); the default gives the capture back.
LRESULT FormWindow::OnCancelMode(WPARAM wparam, LPARAM lparam) {
  form_.DispatchCaptureLost();
  return DefWindowProcW(hwnd_, WM_CANCELMODE, wparam, lparam);
}

LRESULT FormWindow::OnKeyDown(WPARAM wparam, LPARAM lparam) {
  TKeyEvent key;
  switch (wparam) {
    case VK_TAB: key.key = TKeyEvent::kTab; break;
    case VK_RETURN: key.key = TKeyEvent::kReturn; break;
    case VK_SPACE: key.key = TKeyEvent::kSpace; break;
    case VK_ESCAPE: key.key = TKeyEvent::kEscape; break;
    default: return DefWindowProcW(hwnd_, WM_KEYDOWN, wparam, lparam);
  }
  key.ctrl = KeyDown(VK_CONTROL);
  key.shift = KeyDown(VK_SHIFT);
  const TControl* focused = form_.ActiveControl();
  form_.DispatchKey(key);
  if (hwnd_ != nullptr && form_.ActiveControl() != focused) NotifyFocus();
  return 0;
}

// Alt with a character key: the form's accelerators. Alt+Space stays the window menu's.
LRESULT FormWindow::OnSysChar(WPARAM wparam, LPARAM lparam) {
  const auto unit = static_cast<char32_t>(wparam);
  if (unit <= U' ' || (unit >= 0xD800 && unit <= 0xDFFF)) {
    return DefWindowProcW(hwnd_, WM_SYSCHAR, wparam, lparam);
  }
  TKeyEvent key;
  key.ch = unit;
  key.alt = true;
  key.ctrl = KeyDown(VK_CONTROL);
  key.shift = KeyDown(VK_SHIFT);
  form_.DispatchKey(key);
  return 0;  // no beep for a letter that is no accelerator
}

// The close box, the window menu's Close and Alt+F4 all arrive here.
LRESULT FormWindow::OnClose() {
  form_.DispatchClose();
  return 0;
}

LRESULT FormWindow::OnThemeChanged() {
  CloseTheme(theme_);
  theme_ = OpenButtonTheme(hwnd_);
  Invalidate();
  return 0;
}

// Screen readers ask for the client area's object; other objects, and every object of a window
// that is going, are the system's.
LRESULT FormWindow::OnGetObject(WPARAM wparam, LPARAM lparam) {
  if (destroying_ || static_cast<LONG>(static_cast<DWORD>(lparam)) != OBJID_CLIENT) {
    return DefWindowProcW(hwnd_, WM_GETOBJECT, wparam, lparam);
  }
  if (accessible_ == nullptr) accessible_ = CreateAccessibleClient(hwnd_, form_);
  return AccessibleResult(accessible_, wparam);
}

LRESULT FormWindow::OnSetFocus() {
  NotifyFocus();
  return 0;
}

LRESULT FormWindow::OnNcDestroy(WPARAM wparam, LPARAM lparam) {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  const LRESULT result = DefWindowProcW(hwnd_, WM_NCDESTROY, wparam, lparam);
  hwnd_ = nullptr;
  return result;
}

}  // namespace tk::win32

namespace tk::platform {

std::unique_ptr<NativeWindow> CreateNativeWindow(TForm& form) {
  return std::make_unique<win32::FormWindow>(form);
}

}  // namespace tk::platform
