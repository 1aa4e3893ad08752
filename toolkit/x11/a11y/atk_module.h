// The accessibility module's entry point and the tables it shares with the X11 backend. Plain C
// types only: the module is a separate shared object, loaded with dlopen when the desktop's
// accessibility bus is on.
#pragma once

#include <poll.h>
#include <stddef.h>

extern "C" {

// The module's name beside the executable, and its entry point.
#define LAUNCHER_ATK_MODULE "liblauncher-atk.so"
#define LAUNCHER_ATK_START "launcher_atk_start"

// Item roles, those of tk::TAccessibleRole (accessibility.cpp checks that they agree).
enum LauncherAtkRole {
  kLauncherAtkWindow,
  kLauncherAtkGraphic,
  kLauncherAtkStaticText,
  kLauncherAtkHeading,
  kLauncherAtkPushButton,
  kLauncherAtkGrouping
};

// State bits, those of tk::TAccessibleState.
enum LauncherAtkState {
  kLauncherAtkFocusable = 1,
  kLauncherAtkFocused = 2,
  kLauncherAtkPressed = 4
};

struct LauncherAtkItem {
  int role;
  const char* name;  // UTF-8; valid until the next call of the host's `item`
  unsigned states;
  int x, y, width, height;  // in the window's client area
  const char* action;       // the default action's name; empty: none
  const char* description;  // UTF-8, as `name`; empty: none
};

// A key pressed or released in the window, as the X server reported it.
struct LauncherAtkKey {
  int release;         // 0: pressed
  unsigned state;      // the modifiers and buttons held
  unsigned keyval;     // the keysym
  const char* text;    // UTF-8: what the key types, or empty
  unsigned keycode;    // the hardware keycode
  unsigned timestamp;  // the server's time, in milliseconds
};

// What the backend gives the module. Every call runs on the thread of the loop.
struct LauncherAtkHost {
  void* context;
  const char* application_name;
  size_t (*count)(void* context);
  // Fills `out` with item `index`; zero when there is none.
  int (*item)(void* context, size_t index, LauncherAtkItem* out);
  // The window's client origin on the screen.
  void (*origin)(void* context, int* x, int* y);
  // Queues item `index`'s default action; the loop runs it after the current call returns.
  void (*act)(void* context, size_t index);
};

// What the module gives back: its main context's part in the loop, and notices.
struct LauncherAtkModule {
  // Prepares the context for one wait: the number of descriptors to wait on and the wait's
  // timeout in milliseconds (-1: none). Each call is followed by one call of `dispatch`.
  int (*prepare)(int* timeout);
  // Copies the descriptors `prepare` counted.
  void (*descriptors)(struct pollfd* out);
  // After the wait: takes the descriptors with their results and runs what is ready.
  void (*dispatch)(const struct pollfd* fds, int count);
  // Item `index` changed its states.
  void (*state_changed)(size_t index);
  // The window has the keyboard focus (non-zero) or not; also called when the focus may have
  // moved between its items.
  void (*focus_changed)(int window_focused);
  // A key in the window, before the window sees it: non-zero when a listener (a screen reader's
  // command) took it, and the window must then not act on it. Bounded: a registry that does not
  // answer costs the bridge's wait, not the window.
  int (*key)(const struct LauncherAtkKey* key);
  // The window is going: the module lets go of the host.
  void (*stop)();
};

// Connects to the accessibility bus and publishes the host's items. Zero on failure (the
// program then runs without it).
typedef int (*LauncherAtkStart)(const LauncherAtkHost* host, LauncherAtkModule* module);
int launcher_atk_start(const LauncherAtkHost* host, LauncherAtkModule* module);
}
