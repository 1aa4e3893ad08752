// Loads the accessibility module when the session's accessibility bus is on, and serves it the
// window's items. The session bus is asked through our own small client (dbus_status.h), whose
// socket waits in the loop beside the X connection; nothing of D-Bus or ATK is linked into the
// program or loaded before the answer says on.
#include "toolkit/x11/a11y/accessibility.h"

#include <dlfcn.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/accessible.h"
#include "toolkit/forms.h"
#include "toolkit/platform.h"
#include "toolkit/x11/a11y/atk_module.h"
#include "toolkit/x11/a11y/dbus_status.h"
#include "toolkit/x11/window.h"

namespace tk::x11::accessibility {

namespace {

// The module's roles and states are the core's, by number.
constexpr bool SameRole(TAccessibleRole role, LauncherAtkRole atk) {
  return static_cast<int>(role) == static_cast<int>(atk);
}
static_assert(SameRole(TAccessibleRole::kWindow, kLauncherAtkWindow));
static_assert(SameRole(TAccessibleRole::kGraphic, kLauncherAtkGraphic));
static_assert(SameRole(TAccessibleRole::kStaticText, kLauncherAtkStaticText));
static_assert(SameRole(TAccessibleRole::kHeading, kLauncherAtkHeading));
static_assert(SameRole(TAccessibleRole::kPushButton, kLauncherAtkPushButton));
static_assert(SameRole(TAccessibleRole::kGrouping, kLauncherAtkGrouping));
static_assert(static_cast<unsigned>(asFocusable) == kLauncherAtkFocusable);
static_assert(static_cast<unsigned>(asFocused) == kLauncherAtkFocused);
static_assert(static_cast<unsigned>(asPressed) == kLauncherAtkPressed);

// The module's file beside the program (platform::ProgramFolder, which also holds when the
// program is started through the dynamic loader); empty when that folder is unknown.
std::string ModulePath() {
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? std::string() : folder + LAUNCHER_ATK_MODULE;
}

struct ModuleState {
  bool asked = false;  // the one check per process has begun (or was found pointless)
  // While the bus is asked, or heard for a later switch-on: the check, and the window the module
  // is then started for.
  std::unique_ptr<dbus::StatusCheck> check;
  FormWindow* checked_window = nullptr;
  bool check_polled = false;     // the last Prepare put the check's socket first in the set
  FormWindow* window = nullptr;  // null: the module is not running
  LauncherAtkModule module{};
  std::vector<TAccessibleItem> items;  // the last read, which the module's pointers refer to
  std::deque<std::size_t> actions;
  int fd_count = 0;  // the module's, of the last Prepare
};

ModuleState state;

FormWindow& WindowOf(void* context) { return *static_cast<FormWindow*>(context); }

std::size_t HostCount(void* context) { return WindowOf(context).Form().AccessibleItems().size(); }

int HostItem(void* context, std::size_t index, LauncherAtkItem* out) {
  state.items = WindowOf(context).Form().AccessibleItems();
  if (index >= state.items.size()) return 0;
  const TAccessibleItem& item = state.items[index];
  *out = {static_cast<int>(item.role),
          item.name.c_str(),
          item.states,
          item.bounds.left,
          item.bounds.top,
          item.bounds.width,
          item.bounds.height,
          item.default_action.c_str(),
          item.description.c_str()};
  return 1;
}

void HostOrigin(void* context, int* x, int* y) { WindowOf(context).ClientOrigin(*x, *y); }

void HostAct(void* /*context*/, std::size_t index) { state.actions.push_back(index); }

// Loads the module from beside the executable and starts it for `window`; quietly nothing when
// it or its libraries are missing.
void StartModule(FormWindow& window) {
  const std::string path = ModulePath();
  if (path.empty()) return;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto start = reinterpret_cast<LauncherAtkStart>(dlsym(library, LAUNCHER_ATK_START));
  if (start == nullptr) return;
  static std::string name = platform::ProgramName();
  const LauncherAtkHost host{&window, name.c_str(), HostCount, HostItem, HostOrigin, HostAct};
  if (start(&host, &state.module) == 0) return;
  state.window = &window;
  state.module.focus_changed(window.WatchFocus() ? 1 : 0);
}

void StopCheck() {
  state.check.reset();
  state.checked_window = nullptr;
  state.check_polled = false;
}

}  // namespace

void CheckAfterFirstPaint(FormWindow& window) {
  if (state.asked) return;
  state.asked = true;
  // As for GTK programs: NO_AT_BRIDGE=1 keeps the bridge out.
  if (const char* no_bridge = std::getenv("NO_AT_BRIDGE");
      no_bridge != nullptr && std::string_view(no_bridge) == "1") {
    return;
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return;
  state.check = dbus::StatusCheck::Start(address);
  if (state.check != nullptr) state.checked_window = &window;
}

void Stop(const FormWindow& window) {
  if (state.checked_window == &window) StopCheck();
  if (state.window != &window) return;
  state.module.stop();
  state.window = nullptr;
  state.actions.clear();
}

void StateChanged(const FormWindow& window, std::size_t index) {
  if (state.window == &window) state.module.state_changed(index);
}

void FocusChanged(const FormWindow& window, bool window_focused) {
  if (state.window == &window) state.module.focus_changed(window_focused ? 1 : 0);
}

bool KeyTaken(const FormWindow& window, const Key& key) {
  if (state.window != &window || state.module.key == nullptr) return false;
  const LauncherAtkKey event{key.release ? 1 : 0, key.state,   key.keysym,
                             key.text.c_str(),    key.keycode, static_cast<unsigned>(key.time)};
  return state.module.key(&event) != 0;
}

int Prepare(std::vector<pollfd>& set) {
  state.fd_count = 0;
  state.check_polled = state.check != nullptr;
  int timeout = state.check_polled ? state.check->Prepare(set) : -1;
  if (state.window == nullptr) return timeout;
  int module_timeout = -1;
  state.fd_count = state.module.prepare(&module_timeout);
  const std::size_t first = set.size();
  set.resize(first + static_cast<std::size_t>(state.fd_count));
  state.module.descriptors(set.data() + first);
  if (timeout < 0 || (module_timeout >= 0 && module_timeout < timeout)) timeout = module_timeout;
  return timeout;
}

void Dispatch(const pollfd* fds, std::size_t count) {
  const std::size_t check_count = state.check_polled && count > 0 ? 1 : 0;
  // The module first: it is dispatched only after a Prepare of its own.
  if (state.window != nullptr) {
    state.module.dispatch(fds + check_count, static_cast<int>(count - check_count));
  }
  if (!state.check_polled || state.check == nullptr) return;
  state.check_polled = false;
  const dbus::StatusCheck::Answer answer =
      state.check->Dispatch(check_count != 0 ? fds[0].revents : 0);
  if (answer == dbus::StatusCheck::Answer::kPending) return;
  FormWindow* window = state.checked_window;
  StopCheck();
  if (answer == dbus::StatusCheck::Answer::kOn && window != nullptr && state.window == nullptr) {
    StartModule(*window);
  }
}

bool HasQueuedAction() { return !state.actions.empty(); }

bool RunQueuedAction() {
  if (state.actions.empty() || state.window == nullptr) return false;
  const std::size_t index = state.actions.front();
  state.actions.pop_front();
  state.window->Form().DoAccessibleAction(index);
  return true;
}

}  // namespace tk::x11::accessibility
