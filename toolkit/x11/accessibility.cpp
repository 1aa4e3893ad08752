// Loads the accessibility module when the session's accessibility bus is on, and serves it the
// window's items. The check asks the session bus through libdbus, itself loaded only when the
// session has a bus; nothing of D-Bus or ATK is linked into the program.
#include "toolkit/x11/accessibility.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <type_traits>

#include "toolkit/accessible.h"
#include "toolkit/forms.h"
#include "toolkit/x11/atk/module.h"
#include "toolkit/x11/window.h"

namespace tk::x11::accessibility {

namespace {

// The few calls of libdbus the check makes, by their documented signatures; its objects are
// opaque here, and a null error argument is allowed throughout.
struct DBus {
  using Flag = std::uint32_t;
  void* (*open_private)(const char* address, void* error);
  Flag (*register_bus)(void* connection, void* error);
  Flag (*name_has_owner)(void* connection, const char* name, void* error);
  void* (*new_method_call)(const char* destination, const char* path, const char* interface,
                           const char* method);
  Flag (*append_args)(void* message, int first_type, ...);
  void* (*send_with_reply_and_block)(void* connection, void* message, int timeout, void* error);
  Flag (*iter_init)(void* message, void* iter);
  void (*iter_recurse)(void* iter, void* sub);
  int (*iter_get_arg_type)(void* iter);
  void (*iter_get_basic)(void* iter, void* value);
  void (*message_unref)(void* message);
  void (*close)(void* connection);
  void (*unref)(void* connection);
};

constexpr int kTypeString = 's';
constexpr int kTypeVariant = 'v';
constexpr int kTypeBoolean = 'b';
constexpr int kTypeInvalid = 0;
constexpr int kReplyTimeout = 2000;  // milliseconds

// Room for a message iterator, which the caller allocates; libdbus's is far smaller.
struct alignas(16) IterStorage {
  unsigned char bytes[256];
};

bool LoadDBus(void* library, DBus& d) {
  bool ok = true;
  const auto get = [&](auto& function, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) ok = false;
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  get(d.open_private, "dbus_connection_open_private");
  get(d.register_bus, "dbus_bus_register");
  get(d.name_has_owner, "dbus_bus_name_has_owner");
  get(d.new_method_call, "dbus_message_new_method_call");
  get(d.append_args, "dbus_message_append_args");
  get(d.send_with_reply_and_block, "dbus_connection_send_with_reply_and_block");
  get(d.iter_init, "dbus_message_iter_init");
  get(d.iter_recurse, "dbus_message_iter_recurse");
  get(d.iter_get_arg_type, "dbus_message_iter_get_arg_type");
  get(d.iter_get_basic, "dbus_message_iter_get_basic");
  get(d.message_unref, "dbus_message_unref");
  get(d.close, "dbus_connection_close");
  get(d.unref, "dbus_connection_unref");
  return ok;
}

// A boolean property of org.a11y.Status on the bus's accessibility service.
bool StatusProperty(const DBus& d, void* connection, const char* name) {
  void* call =
      d.new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
  if (call == nullptr) return false;
  const char* interface = "org.a11y.Status";
  bool value = false;
  if (d.append_args(call, kTypeString, &interface, kTypeString, &name, kTypeInvalid) != 0) {
    if (void* reply = d.send_with_reply_and_block(connection, call, kReplyTimeout, nullptr)) {
      IterStorage iter{};
      IterStorage variant{};
      if (d.iter_init(reply, &iter) != 0 && d.iter_get_arg_type(&iter) == kTypeVariant) {
        d.iter_recurse(&iter, &variant);
        if (d.iter_get_arg_type(&variant) == kTypeBoolean) {
          DBus::Flag flag = 0;
          d.iter_get_basic(&variant, &flag);
          value = flag != 0;
        }
      }
      d.message_unref(reply);
    }
  }
  d.message_unref(call);
  return value;
}

// True when the session bus has an accessibility service and it says accessibility is on.
bool AccessibilityEnabled() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return false;
  // Kept loaded: libdbus does not support being unloaded.
  void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  DBus d{};
  if (!LoadDBus(library, d)) return false;
  void* connection = d.open_private(address, nullptr);
  if (connection == nullptr) return false;
  bool enabled = false;
  if (d.register_bus(connection, nullptr) != 0 &&
      d.name_has_owner(connection, "org.a11y.Bus", nullptr) != 0) {
    enabled = StatusProperty(d, connection, "IsEnabled") ||
              StatusProperty(d, connection, "ScreenReaderEnabled");
  }
  d.close(connection);
  d.unref(connection);
  return enabled;
}

// The module's file beside the program: beside the file that holds this code, as
// /proc/self/maps names it. Not /proc/self/exe: started as `ld.so ./launcher` (autorun where
// the medium keeps no execute bits), that names the dynamic loader.
std::string ModulePath() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string maps;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      maps.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  const auto here = reinterpret_cast<std::uintptr_t>(&ModulePath);
  std::string_view rest = maps;
  while (!rest.empty()) {
    // start-end perms offset device inode path
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const char* const stop = line.data() + line.size();
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    auto read_to = std::from_chars(line.data(), stop, first, 16);
    if (read_to.ec != std::errc() || read_to.ptr == stop || *read_to.ptr != '-') continue;
    read_to = std::from_chars(read_to.ptr + 1, stop, last, 16);
    if (read_to.ec != std::errc() || here < first || here >= last) continue;
    const std::size_t path = line.find('/');
    if (path == std::string_view::npos) return {};
    const std::size_t slash = line.rfind('/');
    return std::string(line.substr(path, slash + 1 - path)) + LAUNCHER_ATK_MODULE;
  }
  return {};
}

struct Session {
  bool tried = false;
  FormWindow* window = nullptr;  // null: not running
  LauncherAtkModule module{};
  std::vector<TAccessibleItem> items;  // the last read, which the module's pointers refer to
  std::deque<std::size_t> actions;
  int fd_count = 0;  // of the last Prepare
};

Session session;

FormWindow& WindowOf(void* context) { return *static_cast<FormWindow*>(context); }

std::size_t HostCount(void* context) { return WindowOf(context).Form().AccessibleItems().size(); }

int HostItem(void* context, std::size_t index, LauncherAtkItem* out) {
  session.items = WindowOf(context).Form().AccessibleItems();
  if (index >= session.items.size()) return 0;
  const TAccessibleItem& item = session.items[index];
  *out = {static_cast<int>(item.role),
          item.name.c_str(),
          item.states,
          item.bounds.left,
          item.bounds.top,
          item.bounds.width,
          item.bounds.height,
          item.default_action.c_str()};
  return 1;
}

void HostOrigin(void* context, int* x, int* y) { WindowOf(context).ClientOrigin(*x, *y); }

void HostAct(void* /*context*/, std::size_t index) { session.actions.push_back(index); }

}  // namespace

void StartOnce(FormWindow& window) {
  if (session.tried) return;
  session.tried = true;
  if (!AccessibilityEnabled()) return;
  const std::string path = ModulePath();
  if (path.empty()) return;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto start = reinterpret_cast<LauncherAtkStart>(dlsym(library, LAUNCHER_ATK_START));
  if (start == nullptr) return;
  static std::string name = platform::ProgramName();
  const LauncherAtkHost host{&window, name.c_str(), HostCount, HostItem, HostOrigin, HostAct};
  if (start(&host, &session.module) == 0) return;
  session.window = &window;
}

void Stop(const FormWindow& window) {
  if (session.window != &window) return;
  session.module.stop();
  session.window = nullptr;
  session.actions.clear();
}

void StateChanged(const FormWindow& window, std::size_t index) {
  if (session.window == &window) session.module.state_changed(index);
}

int Prepare(std::vector<pollfd>& set) {
  session.fd_count = 0;
  if (session.window == nullptr) return -1;
  int timeout = -1;
  session.fd_count = session.module.prepare(&timeout);
  const std::size_t first = set.size();
  set.resize(first + static_cast<std::size_t>(session.fd_count));
  session.module.descriptors(set.data() + first);
  return timeout;
}

void Dispatch(const pollfd* fds, std::size_t count) {
  if (session.window == nullptr) return;
  session.module.dispatch(fds, static_cast<int>(count));
}

bool HasQueuedAction() { return !session.actions.empty(); }

bool RunQueuedAction() {
  if (session.actions.empty() || session.window == nullptr) return false;
  const std::size_t index = session.actions.front();
  session.actions.pop_front();
  session.window->Form().DoAccessibleAction(index);
  return true;
}

}  // namespace tk::x11::accessibility
