// End-to-end harness: a private X server with a window manager, the program under test in it,
// and a user's view of both (pixels, properties) and hands (XTest pointer and keyboard).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Xlib's Display, declared here so that Xlib's macros stay out of the tests' way.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): the name is Xlib's

namespace e2e {

// Xlib's Window, KeySym and KeyCode.
using XWindow = unsigned long;
using XKeySym = unsigned long;
using XKeyCode = unsigned char;

using Millis = std::chrono::milliseconds;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// True when every channel differs by at most `tolerance`.
bool Near(Rgb a, Rgb b, int tolerance);

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Point& p);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Size& s);

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  bool Contains(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r);

// Frame border widths around a client window, as in _NET_FRAME_EXTENTS.
struct Extents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// An RGB picture: a PNG file or a piece of the screen.
class Image {
 public:
  Image(int width, int height, std::vector<Rgb> pixels);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Contains(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_; }
  // Throws std::out_of_range outside the picture.
  Rgb At(int x, int y) const {
    if (!Contains({x, y})) ThrowOutside({x, y});
    return pixels_[static_cast<size_t>(y) * width_ + x];
  }
  Rgb At(Point p) const { return At(p.x, p.y); }
  bool operator==(const Image&) const = default;

 private:
  [[noreturn]] void ThrowOutside(Point p) const;
  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

// Decodes a PNG into RGB, dropping any alpha. Throws std::runtime_error.
Image ReadPng(const std::filesystem::path& path);

// The cover picture named by the COVER_PNG environment variable, decoded once.
const Image& Cover();

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& done, Millis timeout);

struct CommandResult {
  std::optional<int> status;  // shell convention; nullopt: stopped after the timeout
  std::string output;         // stdout and stderr together
};

// Runs `argv` (looked up on PATH) with the test's environment and its output collected; stops
// it after `timeout`.
CommandResult RunCommand(std::vector<std::string> argv, Millis timeout);

// True when the program under test is a Windows program, run through Wine (LAUNCHER ends in
// .exe). Wine tells the window manager a few things its own way; checks of those ask.
bool UnderWine();

// How long a start may take until the window is up and painted: longer under Wine, whose first
// start in a new prefix finishes setting the prefix up.
Millis StartTimeout();

// A window property as read with XGetWindowProperty.
struct Property {
  std::string type;           // atom name of the property's type, e.g. "CARDINAL"
  int format = 0;             // 8, 16 or 32
  std::vector<long> numbers;  // the items of a 16- or 32-bit property
  std::string bytes;          // the contents of an 8-bit property
};

// Xvfb with openbox on it (or with no window manager at all), and the harness's own connection to
// that display.
class XServer {
 public:
  enum class WindowManager { kOpenbox, kNone };
  explicit XServer(Size screen = {1920, 1080}, WindowManager manager = WindowManager::kOpenbox);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& DisplayName() const { return display_name_; }
  const std::filesystem::path& TempDir() const { return temp_dir_; }
  _XDisplay* Dpy() const { return display_; }
  XWindow Root() const;

  Size ScreenSize() const;
  Rect WorkArea() const;
  // The window manager's clients; without one, the mapped top-level windows.
  std::vector<XWindow> ClientList() const;
  XWindow ActiveWindow() const;
  // Mapped top-level windows that frame no client: the window manager's menus.
  std::vector<XWindow> WindowManagerPopups() const;

  // Returns once the window manager has handled every request that reached the server before
  // the call (a program's move of its window among them): it answers a request of the harness's
  // own, which it reads after those.
  void SyncWindowManager() const;

  std::optional<Property> GetProperty(XWindow window, const std::string& name) const;
  std::vector<std::string> GetAtomNames(XWindow window, const std::string& name) const;

  // The screen pixels of `area`, which must lie inside the screen.
  Image Capture(const Rect& area) const;

  // Returns once the pointer is at `screen` (for a point on the screen).
  void MovePointer(Point screen);
  void PressButton(unsigned button = 1);
  void ReleaseButton(unsigned button = 1);
  void Click(Point screen, unsigned button = 1);
  // Presses and releases `key` while holding `modifiers` (e.g. XK_Alt_L, XK_Shift_L).
  void TypeKey(XKeySym key, const std::vector<XKeySym>& modifiers = {});

  // Returns once the server has handled every request the harness has sent.
  void Sync() const;

  // Maps a window of the harness's own, of a colour no program here paints, over `area` of the
  // screen and returns once it shows there; then takes it away again. Whatever it covered gets
  // an exposure.
  ::testing::AssertionResult CoverAndUncover(const Rect& area);

  // Ends the X server at once, as a crash does, after closing the harness's own connection;
  // the window manager goes with it. Only the destructor may be called after.
  void Kill();

 private:
  void Shutdown();
  void EndWineSession() const;
  void StartXvfb(Size screen);
  void StartOpenbox();
  bool WindowManagerReady() const;
  bool ManagesNewWindows() const;
  std::vector<XWindow> TopLevelWindows() const;
  XWindow TopLevelOf(XWindow window) const;
  XKeyCode KeycodeOf(XKeySym key) const;

  std::filesystem::path temp_dir_;
  pid_t xvfb_pid_ = -1;
  pid_t openbox_pid_ = -1;
  bool managed_ = true;
  std::string display_name_;
  _XDisplay* display_ = nullptr;
};

// A strip along the top or bottom edge of the screen that the window manager keeps free, as a
// panel or taskbar reserves it: a small window of the test's own (a square at the strip's left
// end) with _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT. The constructor returns once _NET_WORKAREA
// leaves the strip out; the destructor removes the window.
class ReservedStrip {
 public:
  enum class Edge { kTop, kBottom };
  ReservedStrip(const XServer& server, Edge edge, int thickness);
  ~ReservedStrip();
  ReservedStrip(const ReservedStrip&) = delete;
  ReservedStrip& operator=(const ReservedStrip&) = delete;

 private:
  const XServer& server_;
  XWindow window_ = 0;
};

// The X server's keyboard layout (an XKB layout name such as "ru") for the lifetime of the
// object, as a user's layout switch; the US layout again afterwards. Programs started later
// read it at their start.
class ScopedLayout {
 public:
  ScopedLayout(const XServer& server, const std::string& layout);
  ~ScopedLayout();
  ScopedLayout(const ScopedLayout&) = delete;
  ScopedLayout& operator=(const ScopedLayout&) = delete;

 private:
  int Set(const std::string& layout) const;
  std::string display_;
};

struct AppOptions {
  // Another program than LAUNCHER's (e.g. a shell running a start script); empty: LAUNCHER's.
  std::filesystem::path program = {};
  std::vector<std::string> args = {};
  std::filesystem::path cwd = {};  // empty: the test's own
  // Added to, or with nullopt removed from, the test's environment. DISPLAY defaults to the
  // server's display.
  std::map<std::string, std::optional<std::string>> env = {};
  std::filesystem::path stdin_file = {};  // empty: /dev/null
  int inherited_fd = -1;                  // a descriptor of the test's left open in the program
  // Under Wine: started through `start /wait`, as the desktop starts a program, without
  // standard input, output or error; the process is then start's, with the program's status.
  bool from_desktop = false;
  // The window may be a child process's: the program is a script that waits for the launcher.
  bool window_of_child = false;
};

// The program under test, started from the LAUNCHER environment variable; a Windows program
// (a name ending in .exe) through Wine: WINE names the loader, and the environment gives the
// prefix and settings (WINEPREFIX, WINEDEBUG, ...).
class App {
 public:
  App(XServer& server, const AppOptions& options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Stderr() const;

  // Finds the top-level client window whose _NET_WM_PID is the process.
  ::testing::AssertionResult WaitForWindow(Millis timeout = StartTimeout());
  // Waits until known pixels of the cover, a tile face and the Exit button (its face near
  // `button_face`) are on screen.
  ::testing::AssertionResult WaitForFirstPaint(Millis timeout = StartTimeout(),
                                               Rgb button_face = {240, 240, 240});
  // Waits until the window manager reports the window as active.
  ::testing::AssertionResult WaitForFocus(Millis timeout = Millis(5000));
  bool IsRunning();
  // The exit status, 128 + signal number for a signal death, or nullopt on timeout.
  std::optional<int> WaitExit(Millis timeout);

  XWindow ClientWindow() const { return window_; }
  Point ClientOrigin() const;
  Size ClientSize() const;
  Extents FrameExtents() const;
  Rect ClientRect() const;
  Rect FrameRect() const;
  bool IsShown() const;  // mapped and viewable
  Point ToScreen(Point client) const;
  Image Capture() const;
  Image Capture(const Rect& client_area) const;
  void Click(Point client);

  // A sync point with the program's own event handling, for the checks that something did not
  // happen: covers a corner of the cover picture with a window of the harness's own, uncovers
  // it, and waits until the program has painted the cover there again. The program handles its
  // events in order, so by then it has handled the input sent before (a key, a click, a pointer
  // move) and painted what that changed. Fails when the window no longer shows the cover. The
  // pointer must not be on that corner.
  ::testing::AssertionResult WaitForRepaint(Millis timeout = Millis(10000));

 private:
  XServer& server_;
  pid_t pid_ = -1;
  bool window_of_child_ = false;
  std::optional<int> status_;
  std::filesystem::path stderr_path_;
  XWindow window_ = 0;
};

}  // namespace e2e
