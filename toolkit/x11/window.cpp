// The top-level window: creation, window-manager hints, events and painting.
#include "toolkit/x11/window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/forms.h"
#include "toolkit/resources.h"
#include "toolkit/utf.h"
#include "toolkit/x11/a11y/accessibility.h"
#include "toolkit/x11/icccm_text.h"

namespace tk::x11 {

namespace {

// What the window hears of from the start: the window manager's changes to its properties
// only from its first exposure on (WatchFrame), so that none of the events of its framing wait
// on the server before the first paint; the keyboard focus as well once the accessibility
// module is running.
constexpr long kEventMask =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | KeyPressMask;

// _MOTIF_WM_HINTS: which functions and decorations the frame offers.
constexpr long kMwmHintsFunctions = 1;
constexpr long kMwmHintsDecorations = 2;
constexpr long kMwmFuncResize = 2;
constexpr long kMwmFuncMove = 4;
constexpr long kMwmFuncMinimize = 8;
constexpr long kMwmFuncMaximize = 16;
constexpr long kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2;
constexpr long kMwmDecorResizeH = 4;
constexpr long kMwmDecorTitle = 8;
constexpr long kMwmDecorMenu = 16;
constexpr long kMwmDecorMinimize = 32;
constexpr long kMwmDecorMaximize = 64;

// Unicode for the Cyrillic keysyms 0x6c0..0x6df; the capitals 0x6e0..0x6ff are 0x20 below.
constexpr char16_t kCyrillic[32] = {0x44E, 0x430, 0x431, 0x446, 0x434, 0x435, 0x444, 0x433,
                                    0x445, 0x438, 0x439, 0x43A, 0x43B, 0x43C, 0x43D, 0x43E,
                                    0x43F, 0x44F, 0x440, 0x441, 0x442, 0x443, 0x436, 0x432,
                                    0x44C, 0x44B, 0x437, 0x448, 0x44D, 0x449, 0x447, 0x44A};

char32_t KeysymToUnicode(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<char32_t>(keysym);
  if ((keysym & 0xFF000000) == 0x01000000) return static_cast<char32_t>(keysym & 0x00FFFFFF);
  if (keysym >= 0x6C0 && keysym <= 0x6DF) return kCyrillic[keysym - 0x6C0];
  if (keysym >= 0x6E0 && keysym <= 0x6FF) return kCyrillic[keysym - 0x6E0] - 0x20;
  if (keysym == 0x6A3) return 0x451;  // ё
  if (keysym == 0x6B3) return 0x401;  // Ё
  return 0;
}

// What a key types, in UTF-8, as a screen reader is told: the character of its keysym, else
// what Xlib's lookup gave (the control characters of Return, Tab, Escape and the like).
std::string KeyText(KeySym keysym, std::string_view looked_up) {
  const char32_t c = KeysymToUnicode(keysym);
  if (c == 0) return std::string(looked_up.size() == 1 ? looked_up : std::string_view());
  std::string out;
  AppendUtf8(out, c);
  return out;
}

void SetCardinals(::Window window, Atom property, const std::vector<long>& values) {
  XChangeProperty(Conn().display, window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetBytes(::Window window, Atom property, Atom type, std::string_view bytes) {
  XChangeProperty(Conn().display, window, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
}

// Reads up to `count` CARDINALs of a property; empty when absent.
std::vector<long> GetCardinals(::Window window, Atom property, long count) {
  Atom type;
  int format;
  unsigned long items;
  unsigned long after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(Conn().display, window, property, 0, count, False, XA_CARDINAL, &type,
                         &format, &items, &after, &data) == Success &&
      format == 32) {
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// One image of _NET_WM_ICON: width, height, then straight (not premultiplied) ARGB.
void AppendIconImage(std::vector<long>& data, const TBitmap& icon) {
  data.push_back(icon.Width());
  data.push_back(icon.Height());
  for (const std::uint32_t p : icon.Pixels()) {
    const std::uint32_t a = p >> 24;
    if (a == 0xFF || a == 0) {  // most of an icon: nothing to divide
      data.push_back(static_cast<long>(p));
      continue;
    }
    const auto straight = [a](std::uint32_t v) { return std::min(255U, v * 255 / a); };
    data.push_back(static_cast<long>((a << 24) | (straight((p >> 16) & 0xFF) << 16) |
                                     (straight((p >> 8) & 0xFF) << 8) | straight(p & 0xFF)));
  }
}

}  // namespace

FormWindow::FormWindow(TForm& form) : form_(form) {
  Connection& c = Conn();
  width_ = std::max(form.BoundsRect().width, 1);
  height_ = std::max(form.BoundsRect().height, 1);
  const TRect place = StartingPlace();
  left_ = place.left;
  top_ = place.top;
  const TRgb face = form.EffectiveColor();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = (static_cast<unsigned long>(face.r) << 16) |
                                (static_cast<unsigned long>(face.g) << 8) | face.b;
  attributes.bit_gravity = NorthWestGravity;
  event_mask_ = kEventMask;
  attributes.event_mask = event_mask_;
  window_ = XCreateWindow(c.display, c.root, left_, top_, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, c.depth, InputOutput, c.visual,
                          CWBackPixel | CWBitGravity | CWEventMask, &attributes);
  buffer_ = XCreatePixmap(c.display, window_, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), static_cast<unsigned>(c.depth));
  SetProperties();
  SetIcons();
  c.windows.push_back(this);
}

FormWindow::~FormWindow() {
  accessibility::Stop(*this);
  Connection& c = Conn();
  std::erase(c.windows, this);
  if (c.windows.empty()) ReleaseBitmaps();
  if (picture_ != 0) XRenderFreePicture(c.display, picture_);
  XFreePixmap(c.display, buffer_);
  XDestroyWindow(c.display, window_);
  XFlush(c.display);
}

void FormWindow::AccessibleStateChanged(std::size_t index) {
  accessibility::StateChanged(*this, index);
}

bool FormWindow::WatchFocus() {
  Display* display = Conn().display;
  event_mask_ |= FocusChangeMask | KeyReleaseMask;
  XSelectInput(display, window_, event_mask_);
  watching_ = true;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  focused_ = focus == window_;
  return focused_;
}

void FormWindow::ClientOrigin(int& x, int& y) const {
  Connection& c = Conn();
  ::Window child = 0;
  x = 0;
  y = 0;
  XTranslateCoordinates(c.display, window_, c.root, 0, 0, &x, &y, &child);
}

void FormWindow::SetProperties() {
  Connection& c = Conn();
  Display* d = c.display;
  const bool fixed = form_.BorderStyle() == bsSingle || form_.BorderStyle() == bsDialog ||
                     form_.BorderStyle() == bsToolWindow || form_.BorderStyle() == bsNone;

  SetNames();

  std::string res_name = "launcher";
  std::string res_class = "Launcher";
  XClassHint class_hint{res_name.data(), res_class.data()};
  XSetClassHint(d, window_, &class_hint);

  XSizeHints size{};
  size.flags = PPosition | PSize | PWinGravity;
  size.x = left_;
  size.y = top_;
  size.width = width_;
  size.height = height_;
  size.win_gravity = NorthWestGravity;
  if (fixed) {
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = width_;
    size.min_height = size.max_height = height_;
  }
  XSetWMNormalHints(d, window_, &size);

  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XSetWMHints(d, window_, &wm);

  Atom protocols[] = {c.atoms[kWmDeleteWindow]};
  XChangeProperty(d, window_, c.atoms[kWmProtocols], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(protocols), 1);
  SetClientMachine();
  Atom type = c.atoms[kNetWmWindowTypeNormal];
  XChangeProperty(d, window_, c.atoms[kNetWmWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);

  const TBorderIcons icons = form_.BorderIcons();
  long functions = kMwmFuncMove | kMwmFuncClose;
  long decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
  if (icons & biMinimize) {
    functions |= kMwmFuncMinimize;
    decorations |= kMwmDecorMinimize;
  }
  if ((icons & biMaximize) && !fixed) {
    functions |= kMwmFuncMaximize;
    decorations |= kMwmDecorMaximize;
  }
  if (!fixed) {
    functions |= kMwmFuncResize;
    decorations |= kMwmDecorResizeH;
  }
  SetCardinals(window_, c.atoms[kMotifWmHints],
               {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0});
}

// _NET_WM_ICON: the form's icon as it is and, when it is the program's icon, the window's
// smaller ones (WINDOWICON: the same picture scaled at build time), for the window managers
// that pick the size nearest to what they show.
void FormWindow::SetIcons() {
  const TBitmap& icon = form_.Icon().bitmap;
  if (icon.Width() <= 0) return;
  std::vector<long> data;
  AppendIconImage(data, icon);
  const TBitmap& program_icon = Application->Icon().bitmap;
  const std::span<const std::uint8_t> squares = platform::FindResource("WINDOWICON");
  if (!squares.empty() && icon.Width() == program_icon.Width() &&
      icon.Height() == program_icon.Height() && icon.Pixels() == program_icon.Pixels()) {
    for (const TBitmap& square : DecodeIcons(squares)) {
      if (square.Width() != icon.Width() || square.Height() != icon.Height())
        AppendIconImage(data, square);
    }
  }
  SetCardinals(window_, Conn().atoms[kNetWmIcon], data);
}

// The caption as the window's title and as its name when iconified: UTF-8 for EWMH, and in an
// encoding the ICCCM lists for window managers that read only WM_NAME and WM_ICON_NAME.
void FormWindow::SetNames() {
  const Connection& c = Conn();
  const std::string& caption = form_.Caption();
  for (const Atom property : {c.atoms[kNetWmName], c.atoms[kNetWmIconName]}) {
    SetBytes(window_, property, c.atoms[kUtf8String], caption);
  }
  const IcccmText text = EncodeIcccmText(caption);
  const Atom type = text.compound ? c.atoms[kCompoundText] : XA_STRING;
  for (const Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    SetBytes(window_, property, type, text.bytes);
  }
}

// The process id for the window manager, with the machine it runs on, which gives it meaning;
// neither without a host name.
void FormWindow::SetClientMachine() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return;
  const IcccmText text = EncodeIcccmText(host);
  SetBytes(window_, XA_WM_CLIENT_MACHINE, text.compound ? Conn().atoms[kCompoundText] : XA_STRING,
           text.bytes);
  SetCardinals(window_, Conn().atoms[kNetWmPid], {static_cast<long>(getpid())});
}

// The loop paints the buffer while the window manager maps the window (PaintIfDirty); the first
// exposure then only copies it.
void FormWindow::Show() {
  XMapWindow(Conn().display, window_);
  XFlush(Conn().display);
}

void FormWindow::Hide() {
  XUnmapWindow(Conn().display, window_);
  XFlush(Conn().display);
}

void FormWindow::PaintBuffer() {
  dirty_ = false;
  // Made at the first paint, after the map: finding the visual's format asks the server for
  // RENDER's formats, two round trips that would hold the map back.
  if (picture_ == 0) {
    Display* display = Conn().display;
    picture_ = XRenderCreatePicture(display, buffer_,
                                    XRenderFindVisualFormat(display, Conn().visual), 0, nullptr);
  }
  Canvas canvas(picture_);
  form_.DispatchPaint(canvas);
}

void FormWindow::PaintIfDirty() {
  if (!dirty_) return;
  PaintBuffer();
  if (!exposed_) return;
  XCopyArea(Conn().display, buffer_, window_, DefaultGC(Conn().display, Conn().screen), 0, 0,
            static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, 0);
}

void FormWindow::HandleEvent(const XEvent& event) {
  XEvent copy = event;
  switch (event.type) {
    case Expose: OnExpose(event.xexpose); break;
    case ButtonPress:
    case ButtonRelease: OnButton(event.xbutton); break;
    case MotionNotify: OnMotion(event.xmotion); break;
    case KeyPress:
    case KeyRelease: OnKey(copy.xkey); break;
    case ClientMessage: OnClientMessage(event.xclient); break;
    case PropertyNotify: OnProperty(event.xproperty); break;
    case FocusIn:
    case FocusOut: OnFocus(event.xfocus); break;
    default: break;
  }
}

// The first exposure of a batch (`count`: how many follow) is answered with the whole buffer in
// one copy, the first paint included; the rest of the batch then asks for nothing more.
void FormWindow::OnExpose(const XExposeEvent& event) {
  const bool first = !exposed_;
  exposed_ = true;
  const bool answered = batch_answered_;
  batch_answered_ = event.count > 0;
  if (answered) return;
  if (dirty_) {
    PaintIfDirty();
  } else {
    XCopyArea(Conn().display, buffer_, window_, DefaultGC(Conn().display, Conn().screen), 0, 0,
              static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, 0);
  }
  if (first) WatchFrame();
}

void FormWindow::OnButton(const XButtonEvent& event) {
  if (event.button != Button1) return;
  form_.DispatchMouse(
      {event.type == ButtonPress ? TMouseEvent::kDown : TMouseEvent::kUp, event.x, event.y});
}

void FormWindow::OnMotion(const XMotionEvent& event) {
  if (event.state & Button1Mask) form_.DispatchMouse({TMouseEvent::kMove, event.x, event.y});
}

// Releases arrive only while the accessibility module runs, for the screen reader alone.
void FormWindow::OnKey(XKeyEvent& event) {
  KeySym keysym = NoSymbol;
  char text[8];
  const int length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
  if (watching_) {
    accessibility::Key heard{event.type == KeyRelease,
                             event.state,
                             static_cast<unsigned>(keysym),
                             KeyText(keysym, std::string_view(text, length > 0 ? length : 0)),
                             event.keycode,
                             event.time};
    if (accessibility::KeyTaken(*this, heard) || event.type == KeyRelease) return;
  }
  TKeyEvent key;
  switch (keysym) {
    case XK_Tab:
    case XK_ISO_Left_Tab: key.key = TKeyEvent::kTab; break;
    case XK_Return:
    case XK_KP_Enter: key.key = TKeyEvent::kReturn; break;
    case XK_space: key.key = TKeyEvent::kSpace; break;
    case XK_Escape: key.key = TKeyEvent::kEscape; break;
    default: break;
  }
  key.ch = KeysymToUnicode(keysym);
  key.alt = (event.state & Mod1Mask) != 0;
  key.ctrl = (event.state & ControlMask) != 0;
  key.shift = (event.state & ShiftMask) != 0;
  const TControl* focus = form_.ActiveControl();
  form_.DispatchKey(key);
  if (form_.ActiveControl() != focus) accessibility::FocusChanged(*this, focused_);
}

void FormWindow::OnClientMessage(const XClientMessageEvent& event) {
  const Connection& c = Conn();
  if (event.message_type == c.atoms[kWmProtocols] && event.format == 32 &&
      static_cast<Atom>(event.data.l[0]) == c.atoms[kWmDeleteWindow]) {
    form_.DispatchClose();
  }
}

// Grabs (a window manager's key bindings) and the pointer's window leave the focus where it was.
void FormWindow::OnFocus(const XFocusChangeEvent& event) {
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab || event.detail == NotifyPointer) {
    return;
  }
  const bool focused = event.type == FocusIn;
  if (focused == focused_) return;
  focused_ = focused;
  accessibility::FocusChanged(*this, focused);
}

void FormWindow::OnProperty(const XPropertyEvent& event) {
  if (event.atom == Conn().atoms[kNetFrameExtents] && event.state == PropertyNewValue && !placed_) {
    placed_ = true;
    KeepFrameOnScreen();
  }
}

// After the first exposure's copy: the frame's extents as the window manager has set them by
// then, or once it sets them.
void FormWindow::WatchFrame() {
  event_mask_ |= PropertyChangeMask;
  XSelectInput(Conn().display, window_, event_mask_);
  if (!placed_) placed_ = KeepFrameOnScreen();
}

// The form's place, or where no window manager keeps a work area (none runs, as in a bare X
// session or a kiosk, and nothing else would move the window), the nearest place wholly on the
// screen (ReachableFrame, with the screen as the work area). The work area is asked for only
// when the form's place is not wholly on the screen: otherwise both answers are the same.
TRect FormWindow::StartingPlace() const {
  const Connection& c = Conn();
  const TRect wanted{form_.BoundsRect().left, form_.BoundsRect().top, width_, height_};
  const TRect on_screen = ReachableFrame(
      wanted, {0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)});
  if (on_screen.left == wanted.left && on_screen.top == wanted.top) return wanted;
  if (GetCardinals(c.root, c.atoms[kNetWorkarea], 4).size() == 4) return wanted;
  return on_screen;
}

// Once the frame is known: if it would leave the work area, move it just enough to fit, or
// where it cannot fit to the work area's top and left edges (ReachableFrame). False while the
// window manager has not given the frame's extents.
bool FormWindow::KeepFrameOnScreen() {
  Connection& c = Conn();
  const std::vector<long> extents = GetCardinals(window_, c.atoms[kNetFrameExtents], 4);
  if (extents.size() != 4) return false;
  std::vector<long> area = GetCardinals(c.root, c.atoms[kNetWorkarea], 4);
  if (area.size() != 4) {
    area = {0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
  }
  const auto to_int = [](long v) { return static_cast<int>(v); };
  const TRect frame{form_.BoundsRect().left, form_.BoundsRect().top,
                    to_int(extents[0] + width_ + extents[1]),
                    to_int(extents[2] + height_ + extents[3])};
  const TRect work_area{to_int(area[0]), to_int(area[1]), to_int(area[2]), to_int(area[3])};
  const TRect placed = ReachableFrame(frame, work_area);
  if (placed.left != frame.left || placed.top != frame.top)
    XMoveWindow(c.display, window_, placed.left, placed.top);
  return true;
}

}  // namespace tk::x11

namespace tk::platform {

std::unique_ptr<NativeWindow> CreateNativeWindow(TForm& form) {
  return std::make_unique<x11::FormWindow>(form);
}

}  // namespace tk::platform
