// The screen reader's view of the X11 backend's window: the accessibility module
// (a11y/atk_module.cpp), loaded only when the desktop's accessibility bus is on, and its part in
// the event loop.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tk::x11 {

class FormWindow;

namespace accessibility {

// Once per process, after the first paint: loads the module for `window` when the session's
// accessibility bus says accessibility is on. Quietly nothing otherwise.
void CheckAfterFirstPaint(FormWindow& window);
// The window is going: the module lets go of it and its queued actions are dropped.
void Stop(const FormWindow& window);
void StateChanged(const FormWindow& window, std::size_t index);
// The window got or lost the keyboard focus, or the focus may have moved between its controls.
void FocusChanged(const FormWindow& window, bool window_focused);

// A key pressed or released in the window.
struct Key {
  bool release = false;
  unsigned state = 0;  // the modifiers and buttons held
  unsigned keysym = 0;
  std::string text;      // UTF-8: what the key types, or empty
  unsigned keycode = 0;  // the hardware keycode
  unsigned long time = 0;
};
// While the module runs, hands a key in `window` to the screen reader first: true when it took
// the key (the window must then not act on it). False at once without the module.
bool KeyTaken(const FormWindow& window, const Key& key);

// Appends the module's descriptors to `set` for one wait and returns the wait's timeout in
// milliseconds (-1: none). Each call is followed by one call of Dispatch with the results.
int Prepare(std::vector<pollfd>& set);
void Dispatch(const pollfd* fds, std::size_t count);

bool HasQueuedAction();
// Runs the oldest queued action; false when there is none.
bool RunQueuedAction();

}  // namespace accessibility
}  // namespace tk::x11
