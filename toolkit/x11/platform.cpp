// The X11 backend's connection, event loop, fonts and resources.
#include "toolkit/platform.h"

#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/embedded.h"
#include "toolkit/forms.h"
#include "toolkit/x11/a11y/accessibility.h"
#include "toolkit/x11/window.h"
#include "toolkit/x11/x11.h"

namespace tk::x11 {

namespace {

Connection* connection = nullptr;

// In the order of AtomId.
const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",        "WM_DELETE_WINDOW",           "UTF8_STRING",        "COMPOUND_TEXT",
    "_NET_WM_NAME",        "_NET_WM_ICON_NAME",          "_NET_WM_ICON",       "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
};

// The captions' glyphs, rendered at build time (tools/glyphs).
constexpr std::string_view kGlyphs = "GLYPHS";

// Ends the program from inside Xlib with the toolkit's one line. Nothing more may be asked of
// the connection here (it is reporting an error, or it is gone), so the process ends at once,
// without the destructors that would free the window and close the display.
[[noreturn]] void EndWithXError(const std::string& what) {
  Application->ShowException(std::runtime_error(what));
  std::_Exit(1);
}

// The program's own connection, and the handlers Xlib had before ours: an error on another
// connection in the process (libatspi's, once the accessibility module is loaded) is theirs.
Display* own_display = nullptr;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

// A request failed: a resource of ours was destroyed under us, or the server refused one.
int OnXError(Display* display, XErrorEvent* event) {
  if (display != own_display) {
    return previous_error_handler != nullptr ? previous_error_handler(display, event) : 0;
  }
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  char request[128] = {};
  if (event->request_code < 128) {  // the core protocol's; extensions' are numbered above
    XGetErrorDatabaseText(display, "XRequest", std::to_string(event->request_code).c_str(), "",
                          request, sizeof request);
  }
  if (request[0] == '\0') {
    std::snprintf(request, sizeof request, "request %u.%u", event->request_code, event->minor_code);
  }
  char resource[32];
  std::snprintf(resource, sizeof resource, "0x%lx", event->resourceid);
  EndWithXError(std::string("X error ") + text + " in " + request + " on resource " + resource);
}

// The connection broke: the server ended, or closed it (a window manager's kill). Must not
// return, or Xlib ends the process with its own report.
int OnXIOError(Display* display) {
  const int error = errno;
  if (display != own_display && previous_io_error_handler != nullptr) {
    return previous_io_error_handler(display);
  }
  std::string what = "lost the connection to the X server";
  if (const char* name = DisplayString(display); name != nullptr && *name != '\0') {
    what += std::string(" \"") + name + "\"";
  }
  // EAGAIN is what a read finds when the server has closed its end: no news.
  if (error != 0 && error != EAGAIN) what += std::string(": ") + std::strerror(error);
  EndWithXError(what);
}

// Descriptors the loop waits on besides the X connection: the accessibility module's, when it
// runs. Appends them to `set` and returns the wait's timeout (-1: none).
int ExtraDescriptors(std::vector<pollfd>& set) { return accessibility::Prepare(set); }

// Returns true once an event is queued, false once an accessibility action is (the loop runs it
// before reading the next event). Xlib reads the connection itself (XPending), so a hang-up or
// error that poll reports ends in Xlib's I/O error path like a failed read would. Events Xlib has
// already read (while waiting for a reply) are seen before the first poll.
bool WaitForInput(Display* display) {
  std::vector<pollfd> set;
  while (XPending(display) == 0) {
    if (accessibility::HasQueuedAction()) return false;
    set.assign(1, {ConnectionNumber(display), POLLIN, 0});
    const int timeout = ExtraDescriptors(set);
    const int ready = poll(set.data(), set.size(), timeout);
    if (ready < 0) {
      for (pollfd& fd : set) fd.revents = 0;
    }
    accessibility::Dispatch(set.data() + 1, set.size() - 1);
    if (ready < 0 && errno != EINTR) return true;  // poll itself failed: XNextEvent waits instead
  }
  return true;
}

// Opens the display named by the environment (arguments are not ours to read).
Connection* Open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    throw std::runtime_error(name != nullptr && *name != '\0'
                                 ? std::string("cannot open display \"") + name + "\""
                                 : std::string("cannot open display: DISPLAY is not set"));
  }
  own_display = display;
  // Room in the connection for the whole first paint (the cover alone is 0.9 MB), so that it is
  // written at once and the program does not wait, piece by piece, for a server that is busy
  // framing the window for the window manager. The kernel may grant less (net.core.wmem_max).
  constexpr int kSendBuffer = 2 << 20;
  setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  previous_error_handler = XSetErrorHandler(OnXError);
  previous_io_error_handler = XSetIOErrorHandler(OnXIOError);
  auto* c = new Connection;
  c->display = display;
  c->screen = DefaultScreen(display);
  c->root = RootWindow(display, c->screen);
  c->visual = DefaultVisual(display, c->screen);
  c->colormap = DefaultColormap(display, c->screen);
  c->depth = DefaultDepth(display, c->screen);
  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, c->atoms);
  return c;
}

}  // namespace

Connection& Conn() { return *connection; }

ServerFont& FontFor(const TFont& font) {
  Connection& c = Conn();
  // Every face name is drawn with the face the program carries, bold or regular.
  const auto key = std::make_tuple(font.PixelSize(), (font.style & fsBold) != 0,
                                   font.quality != fqNonAntialiased);
  if (auto it = c.fonts.find(key); it != c.fonts.end()) return it->second;
  if (c.glyph_fonts.empty())
    c.glyph_fonts = formats::ReadGlyphFonts(platform::FindResource(kGlyphs));
  const auto it =
      std::find_if(c.glyph_fonts.begin(), c.glyph_fonts.end(), [&](const formats::GlyphFont& g) {
        return std::make_tuple(g.pixels, g.bold, g.antialias) == key;
      });
  if (it == c.glyph_fonts.end()) {
    throw std::runtime_error("the program carries no glyphs for the font of " +
                             std::to_string(font.PixelSize()) + " pixels" +
                             (std::get<1>(key) ? ", bold" : ""));
  }
  return c.fonts[key] = ServerFont{&*it, 0};
}

}  // namespace tk::x11

namespace tk::platform {

void Initialize() { x11::connection = x11::Open(); }

void Finalize() {
  x11::Connection* c = x11::connection;
  if (c == nullptr) return;
  for (auto& [key, font] : c->fonts) {
    if (font.server != 0) XRenderFreeGlyphSet(c->display, font.server);
  }
  for (auto& [rgb, colour] : c->text_colours) XRenderFreePicture(c->display, colour);
  XCloseDisplay(c->display);
  delete c;
  x11::connection = nullptr;
}

std::string ProgramName() { return program_invocation_short_name; }

void ShowError(std::string_view /*title*/, std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::span<const std::uint8_t> FindResource(std::string_view name) {
  const EmbeddedResource* begin = kEmbeddedResources;
  const EmbeddedResource* end = begin + kEmbeddedResourceCount;
  const auto* it =
      std::find_if(begin, end, [name](const EmbeddedResource& r) { return r.name == name; });
  if (it == end) return {};
  return {reinterpret_cast<const std::uint8_t*>(it->data), it->size};
}

bool HandleMessage() {
  x11::Connection& c = x11::Conn();
  if (x11::accessibility::RunQueuedAction()) return true;
  // Paint what changed once the queue is drained, then wait for the next event.
  if (XPending(c.display) == 0) {
    for (x11::FormWindow* window : c.windows) window->PaintIfDirty();
    XFlush(c.display);
    // The screen reader's view starts once the window has been painted.
    if (!c.windows.empty()) x11::accessibility::CheckAfterFirstPaint(*c.windows.front());
    if (!x11::WaitForInput(c.display)) return true;
  }
  XEvent event;
  XNextEvent(c.display, &event);
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return true;
  }
  for (x11::FormWindow* window : c.windows) {
    if (window->Handle() == event.xany.window) {
      window->HandleEvent(event);
      return true;
    }
  }
  return true;
}

}  // namespace tk::platform
