// The floor under any start-up: the launcher's window (position, size, title and hints) filled
// with one colour on its first exposure, and nothing else: no picture, no text. Closes on
// WM_DELETE_WINDOW. bench/startup runs it beside the launcher.
#include <X11/Xlib.h>

#include "bench/bare_window.h"

int main() {
  // The launcher's tile face, so that a probe of the launcher's window reads the same colour.
  constexpr unsigned long kFill = 0xFFFF80;
  const bench::BareWindow bare = bench::OpenBareWindow("floor", 0xF0F0F0);
  GC gc = XCreateGC(bare.display, bare.window, 0, nullptr);
  XSetForeground(bare.display, gc, kFill);
  for (;;) {
    XEvent event;
    XNextEvent(bare.display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XFillRectangle(bare.display, bare.window, gc, 0, 0, bench::kWidth, bench::kHeight);
      XFlush(bare.display);
    }
    if (bare.IsCloseRequest(event)) return 0;
  }
}
