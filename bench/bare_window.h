// The reference's window: the launcher's position, size, title, class, hints and icons, set
// with raw Xlib, for bench/reference.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace bench {

inline constexpr int kLeft = 1055;
inline constexpr int kTop = 233;
inline constexpr int kWidth = 596;
inline constexpr int kHeight = 568;

struct BareWindow {
  Display* display = nullptr;
  ::Window window = 0;
  Atom delete_window = 0;

  // A WM_DELETE_WINDOW request for the window.
  bool IsCloseRequest(const XEvent& event) const {
    return event.type == ClientMessage &&
           static_cast<Atom>(event.xclient.data.l[0]) == delete_window;
  }
};

// Prints "PROGRAM: message" and exits with 1.
[[noreturn]] void Fail(const std::string& message);

// Connects, creates the window with `background` as its background pixel and exposure events
// selected, maps it and flushes. The window's class is RES_NAME, "Launcher".
BareWindow OpenBareWindow(const char* res_name, unsigned long background);

}  // namespace bench
