/* The floor under any start-up: the launcher's window (place, size, title, class, fixed size,
 * close protocol) filled with one colour on exposure, and nothing else; C with libX11 alone, so
 * that it loads nothing the window does not need. Exits on WM_DELETE_WINDOW. bench/startup and
 * bench/cold run it beside the launcher. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kLeft = 1055, kTop = 233, kWidth = 596, kHeight = 568 };

/* The launcher's form colour as background; its tile face as the fill, so that a probe of the
 * launcher's window reads the same colour. */
static const unsigned long kBackground = 0xF0F0F0;
static const unsigned long kFill = 0xFFFF80;

static void SetBytes(Display* d, Window w, Atom property, Atom type, const char* bytes) {
  XChangeProperty(d, w, property, type, 8, PropModeReplace, (const unsigned char*)bytes,
                  (int)strlen(bytes));
}

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fputs("floor: cannot open the display\n", stderr);
    return 1;
  }
  char* names[] = {"WM_PROTOCOLS",  "WM_DELETE_WINDOW", "UTF8_STRING",
                   "COMPOUND_TEXT", "_NET_WM_NAME",     "_NET_WM_PID"};
  Atom atoms[6];
  XInternAtoms(d, names, 6, False, atoms);
  const Atom protocols = atoms[0], delete_window = atoms[1];

  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes = {0};
  attributes.background_pixel = kBackground;
  attributes.event_mask = ExposureMask;
  const Window w =
      XCreateWindow(d, RootWindow(d, screen), kLeft, kTop, kWidth, kHeight, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);

  SetBytes(d, w, atoms[4], atoms[2], "Велдора-2023");
  /* The title in compound text: ISO 8859-5 (ESC - L) for the Cyrillic letters. */
  SetBytes(d, w, XA_WM_NAME, atoms[3], "\x1B-L\xB2\xD5\xDB\xD4\xDE\xE0\xD0-2023");
  XClassHint class_hint = {"floor", "Launcher"};
  XSetClassHint(d, w, &class_hint);
  /* Where it asked to be, at a fixed size. */
  XSizeHints size = {.flags = PPosition | PSize | PMinSize | PMaxSize | PWinGravity,
                     .x = kLeft,
                     .y = kTop,
                     .width = kWidth,
                     .height = kHeight,
                     .min_width = kWidth,
                     .min_height = kHeight,
                     .max_width = kWidth,
                     .max_height = kHeight,
                     .win_gravity = NorthWestGravity};
  XSetWMNormalHints(d, w, &size);
  XChangeProperty(d, w, protocols, XA_ATOM, 32, PropModeReplace,
                  (const unsigned char*)&delete_window, 1);
  /* The process and its machine: how the window manager, and the benches, know whose it is. */
  const long pid = getpid();
  XChangeProperty(d, w, atoms[5], XA_CARDINAL, 32, PropModeReplace, (const unsigned char*)&pid, 1);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  SetBytes(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, host);
  XMapWindow(d, w);

  const GC gc = XCreateGC(d, w, 0, NULL);
  XSetForeground(d, gc, kFill);
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      XFillRectangle(d, w, gc, 0, 0, kWidth, kHeight);
      XFlush(d);
    } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
               (Atom)event.xclient.data.l[0] == delete_window) {
      return 0;
    }
  }
}
