// The accessibility module: the host's items as an ATK tree (application, the window's frame,
// the frame's controls), published on the accessibility bus by the ATK bridge. Every call reads
// the host's items afresh; an action is queued with the host and runs from its loop.
#include "toolkit/x11/a11y/atk_module.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// An item of the host: the frame (index 0) or one of its controls.
struct Item {
  AtkObject parent;
  size_t index;
  std::string* name;         // the last name handed out, owned
  std::string* action;       // the last localized action name handed out, owned
  std::string* description;  // the last description handed out, owned
};
struct ItemClass {
  AtkObjectClass parent;
};

// The application: the root, whose one child is the frame.
struct Root {
  AtkObject parent;
};
struct RootClass {
  AtkObjectClass parent;
};

struct State {
  LauncherAtkHost host{};
  bool live = false;
  GMainContext* context = nullptr;
  gint priority = 0;
  std::vector<GPollFD> fds;
  int fd_count = 0;
  AtkObject* root = nullptr;
  std::vector<AtkObject*> items;  // by the host's index, made on first use
  bool active = false;            // the window has the keyboard focus
  size_t focus = kNone;           // the item last told as focused
  guint announce = 0;             // the idle source of Announce while it waits
};

// Never destroyed: the window lets go of the module from the program's own exit path, after
// this object's destructor would have run.
State& state = *new State;

GType ItemType();
GType FrameType();
GType RootType();

size_t Count() { return state.live ? state.host.count(state.host.context) : 0; }

// The host's item `index`; false when it has none (or has gone).
bool Read(size_t index, LauncherAtkItem& out) {
  return state.live && state.host.item(state.host.context, index, &out) != 0;
}

size_t IndexOf(AtkObject* object) { return reinterpret_cast<Item*>(object)->index; }

AtkObject* ItemAt(size_t index) {
  if (index >= Count()) return nullptr;
  if (state.items.size() <= index) state.items.resize(index + 1, nullptr);
  if (state.items[index] == nullptr) {
    auto* object =
        static_cast<AtkObject*>(g_object_new(index == 0 ? FrameType() : ItemType(), nullptr));
    reinterpret_cast<Item*>(object)->index = index;
    LauncherAtkItem item{};
    atk_object_initialize(object, nullptr);
    if (Read(index, item)) {
      switch (item.role) {
        case kLauncherAtkWindow: object->role = ATK_ROLE_FRAME; break;
        case kLauncherAtkGraphic: object->role = ATK_ROLE_IMAGE; break;
        case kLauncherAtkStaticText: object->role = ATK_ROLE_LABEL; break;
        case kLauncherAtkHeading: object->role = ATK_ROLE_HEADING; break;
        case kLauncherAtkPushButton: object->role = ATK_ROLE_PUSH_BUTTON; break;
        default: object->role = ATK_ROLE_PANEL; break;
      }
    }
    atk_object_set_parent(object, index == 0 ? state.root : ItemAt(0));
    state.items[index] = object;
  }
  return state.items[index];
}

// AtkObject of the items

const gchar* ItemName(AtkObject* object) {
  auto* self = reinterpret_cast<Item*>(object);
  LauncherAtkItem item{};
  if (!Read(self->index, item)) return "";
  if (self->name == nullptr) self->name = new std::string;
  *self->name = item.name != nullptr ? item.name : "";
  return self->name->c_str();
}

const gchar* ItemDescription(AtkObject* object) {
  auto* self = reinterpret_cast<Item*>(object);
  LauncherAtkItem item{};
  if (!Read(self->index, item)) return "";
  if (self->description == nullptr) self->description = new std::string;
  *self->description = item.description != nullptr ? item.description : "";
  return self->description->c_str();
}

gint ItemChildCount(AtkObject* object) {
  const size_t count = Count();
  return IndexOf(object) == 0 && count > 0 ? static_cast<gint>(count - 1) : 0;
}

AtkObject* ItemChild(AtkObject* object, gint i) {
  if (IndexOf(object) != 0 || i < 0) return nullptr;
  AtkObject* child = ItemAt(static_cast<size_t>(i) + 1);
  return child != nullptr ? static_cast<AtkObject*>(g_object_ref(child)) : nullptr;
}

gint ItemIndexInParent(AtkObject* object) {
  const size_t index = IndexOf(object);
  return index == 0 ? 0 : static_cast<gint>(index - 1);
}

AtkStateSet* ItemStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  LauncherAtkItem item{};
  if (!Read(IndexOf(object), item)) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (item.states & kLauncherAtkFocusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  // Focused only while the window has the keyboard focus.
  if ((item.states & kLauncherAtkFocused) && state.active) {
    atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  }
  if (IndexOf(object) == 0 && state.active) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (item.states & kLauncherAtkPressed) atk_state_set_add_state(set, ATK_STATE_PRESSED);
  return set;
}

// AtkObject's finalize, kept at class init: looked up from the instance's class, it would be
// ItemFinalize again for the frame, a subclass.
void (*item_parent_finalize)(GObject*) = nullptr;

void ItemFinalize(GObject* object) {
  auto* self = reinterpret_cast<Item*>(object);
  delete self->name;
  delete self->action;
  delete self->description;
  item_parent_finalize(object);
}

void ItemClassInit(gpointer klass, gpointer /*data*/) {
  item_parent_finalize = G_OBJECT_CLASS(g_type_class_peek_parent(klass))->finalize;
  auto* atk = static_cast<AtkObjectClass*>(klass);
  atk->get_name = ItemName;
  atk->get_description = ItemDescription;
  atk->get_n_children = ItemChildCount;
  atk->ref_child = ItemChild;
  atk->get_index_in_parent = ItemIndexInParent;
  atk->ref_state_set = ItemStates;
  static_cast<GObjectClass*>(klass)->finalize = ItemFinalize;
}

// AtkComponent: bounds in the client area, on the screen or in the frame.

void ItemExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                 AtkCoordType coords) {
  LauncherAtkItem item{};
  int left = 0;
  int top = 0;
  if (Read(IndexOf(ATK_OBJECT(component)), item)) {
    left = item.x;
    top = item.y;
    if (coords == ATK_XY_SCREEN) {
      int origin_x = 0;
      int origin_y = 0;
      state.host.origin(state.host.context, &origin_x, &origin_y);
      left += origin_x;
      top += origin_y;
    }
  }
  if (x != nullptr) *x = left;
  if (y != nullptr) *y = top;
  if (width != nullptr) *width = item.width;
  if (height != nullptr) *height = item.height;
}

void ComponentInit(gpointer iface, gpointer /*data*/) {
  static_cast<AtkComponentIface*>(iface)->get_extents = ItemExtents;
}

// AtkAction: the default action alone, "click" by name.

bool HasAction(AtkAction* action) {
  LauncherAtkItem item{};
  return Read(IndexOf(ATK_OBJECT(action)), item) && item.action != nullptr &&
         item.action[0] != '\0';
}

gint ActionCount(AtkAction* action) { return HasAction(action) ? 1 : 0; }

gboolean DoAction(AtkAction* action, gint i) {
  if (i != 0 || !HasAction(action)) return FALSE;
  state.host.act(state.host.context, IndexOf(ATK_OBJECT(action)));
  return TRUE;
}

const gchar* ActionName(AtkAction* action, gint i) {
  return i == 0 && HasAction(action) ? "click" : nullptr;
}

const gchar* ActionLocalizedName(AtkAction* action, gint i) {
  if (i != 0) return nullptr;
  auto* self = reinterpret_cast<Item*>(action);
  LauncherAtkItem item{};
  if (!Read(self->index, item) || item.action == nullptr || item.action[0] == '\0') {
    return nullptr;
  }
  if (self->action == nullptr) self->action = new std::string;
  *self->action = item.action;
  return self->action->c_str();
}

const gchar* ActionDescription(AtkAction* /*action*/, gint /*i*/) { return ""; }
const gchar* ActionKeys(AtkAction* /*action*/, gint /*i*/) { return ""; }

void ActionInit(gpointer iface, gpointer /*data*/) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->do_action = DoAction;
  action->get_n_actions = ActionCount;
  action->get_name = ActionName;
  action->get_localized_name = ActionLocalizedName;
  action->get_description = ActionDescription;
  action->get_keybinding = ActionKeys;
}

GType ItemType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(ATK_TYPE_OBJECT, "LauncherAccessible", sizeof(ItemClass),
                                         ItemClassInit, sizeof(Item), nullptr, GTypeFlags(0));
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    const GInterfaceInfo action{ActionInit, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  }
  return type;
}

// The frame: an item that is also an AtkWindow, whose signals tell of its activation.
GType FrameType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(ItemType(), "LauncherFrame", sizeof(ItemClass), nullptr,
                                         sizeof(Item), nullptr, GTypeFlags(0));
    const GInterfaceInfo window{nullptr, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_WINDOW, &window);
  }
  return type;
}

// The application

const gchar* RootName(AtkObject* /*object*/) { return state.host.application_name; }
gint RootChildCount(AtkObject* /*object*/) { return Count() > 0 ? 1 : 0; }
AtkObject* RootChild(AtkObject* /*object*/, gint i) {
  AtkObject* frame = i == 0 ? ItemAt(0) : nullptr;
  return frame != nullptr ? static_cast<AtkObject*>(g_object_ref(frame)) : nullptr;
}
gint RootIndexInParent(AtkObject* /*object*/) { return -1; }

void RootClassInit(gpointer klass, gpointer /*data*/) {
  auto* atk = static_cast<AtkObjectClass*>(klass);
  atk->get_name = RootName;
  atk->get_n_children = RootChildCount;
  atk->ref_child = RootChild;
  atk->get_index_in_parent = RootIndexInParent;
}

GType RootType() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(ATK_TYPE_OBJECT, "LauncherApplication", sizeof(RootClass),
                                         RootClassInit, sizeof(Root), nullptr, GTypeFlags(0));
  }
  return type;
}

// AtkUtil: the root and the toolkit's name, which the bridge asks for.

AtkObject* UtilRoot() { return state.root; }
const gchar* UtilToolkitName() { return "launcher"; }
const gchar* UtilToolkitVersion() { return "1"; }

// Global event listeners: the bridge's way of hearing our objects' signals (a state change
// among them), as "Toolkit:Type:signal[:detail]". The type is a class (AtkObject) or an
// interface (AtkWindow, whose signals are the window's activation).
struct Listener {
  guint signal;
  gulong hook;
};
std::vector<Listener>& listeners = *new std::vector<Listener>;  // by id - 1; removed: hook 0

gboolean Announce(gpointer data);

// The bridge adds its listeners only once it knows of a screen reader, which it learns from the
// bus after the start (and again when one comes after all had gone): what was said before went
// unheard, so the focus is told again from the loop.
guint AddListener(GSignalEmissionHook listener, const gchar* event_type) {
  gchar** parts = g_strsplit(event_type, ":", 4);
  guint id = 0;
  if (g_strv_length(parts) >= 3) {
    const GType type = g_type_from_name(parts[1]);
    const bool interface = type != 0 && G_TYPE_IS_INTERFACE(type);
    gpointer klass = nullptr;
    if (interface) {
      klass = g_type_default_interface_ref(type);
    } else if (type != 0 && G_TYPE_IS_CLASSED(type)) {
      klass = g_type_class_ref(type);
    }
    const guint signal = klass != nullptr ? g_signal_lookup(parts[2], type) : 0;
    if (signal != 0) {
      const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
      const gulong hook = g_signal_add_emission_hook(signal, detail, listener, nullptr, nullptr);
      listeners.push_back({signal, hook});
      if (state.announce == 0) state.announce = g_idle_add(Announce, nullptr);
      id = static_cast<guint>(listeners.size());
    }
    if (klass != nullptr && interface) g_type_default_interface_unref(klass);
    if (klass != nullptr && !interface) g_type_class_unref(klass);
  }
  g_strfreev(parts);
  return id;
}

void RemoveListener(guint id) {
  if (id == 0 || id > listeners.size() || listeners[id - 1].hook == 0) return;
  g_signal_remove_emission_hook(listeners[id - 1].signal, listeners[id - 1].hook);
  listeners[id - 1].hook = 0;
}

// Key listeners: the bridge's, which asks the registry whether a screen reader takes the key
// (NotifyListenersSync, with a wait of its own that ends after half a second).
struct KeyListener {
  AtkKeySnoopFunc listener;
  gpointer data;
};
std::vector<KeyListener>& key_listeners = *new std::vector<KeyListener>;  // by id - 1

guint AddKeyListener(AtkKeySnoopFunc listener, gpointer data) {
  if (listener == nullptr) return 0;
  key_listeners.push_back({listener, data});
  return static_cast<guint>(key_listeners.size());
}

void RemoveKeyListener(guint id) {
  if (id != 0 && id <= key_listeners.size()) key_listeners[id - 1] = {};
}

// The module's table

// Every listener hears the key; it is taken when one of them takes it.
int Key(const LauncherAtkKey* key) {
  if (!state.live || key == nullptr) return 0;
  AtkKeyEventStruct event{};
  event.type = key->release != 0 ? ATK_KEY_EVENT_RELEASE : ATK_KEY_EVENT_PRESS;
  event.state = key->state;
  event.keyval = key->keyval;
  std::string text = key->text != nullptr ? key->text : "";
  event.string = text.data();
  event.length = static_cast<gint>(text.size());
  event.keycode = static_cast<guint16>(key->keycode);
  event.timestamp = key->timestamp;
  int taken = 0;
  // By index: a listener may add or remove listeners while it runs.
  for (size_t i = 0; i < key_listeners.size(); ++i) {
    const KeyListener listener = key_listeners[i];
    if (listener.listener != nullptr && listener.listener(&event, listener.data) != 0) taken = 1;
  }
  return taken;
}

int Prepare(int* timeout) {
  g_main_context_prepare(state.context, &state.priority);
  gint wait = -1;
  int count = 0;
  while ((count = g_main_context_query(state.context, state.priority, &wait, state.fds.data(),
                                       static_cast<gint>(state.fds.size()))) >
         static_cast<int>(state.fds.size())) {
    state.fds.resize(static_cast<size_t>(count));
  }
  state.fd_count = count;
  *timeout = wait;
  return count;
}

void Descriptors(pollfd* out) {
  for (int i = 0; i < state.fd_count; ++i) {
    out[i] = {state.fds[i].fd, static_cast<short>(state.fds[i].events), 0};
  }
}

void Dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < state.fd_count; ++i) {
    state.fds[i].revents = i < count ? static_cast<gushort>(fds[i].revents) : 0;
  }
  if (g_main_context_check(state.context, state.priority, state.fds.data(), state.fd_count)) {
    g_main_context_dispatch(state.context);
  }
}

// Made when first needed: a listener may hear of an item it has not read yet.
void StateChanged(size_t index) {
  LauncherAtkItem item{};
  AtkObject* object = ItemAt(index);
  if (object == nullptr || !Read(index, item)) return;
  atk_object_notify_state_change(object, ATK_STATE_PRESSED,
                                 (item.states & kLauncherAtkPressed) != 0);
}

// The host's focused item, if any.
size_t FocusedItem() {
  const size_t count = Count();
  LauncherAtkItem item{};
  for (size_t i = 0; i < count; ++i) {
    if (Read(i, item) && (item.states & kLauncherAtkFocused)) return i;
  }
  return kNone;
}

void TellActive(bool active) {
  if (AtkObject* frame = ItemAt(0)) {
    atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, active);
    g_signal_emit_by_name(frame, active ? "activate" : "deactivate");
  }
}

void TellFocused(size_t index, bool focused) {
  if (AtkObject* object = ItemAt(index)) {
    atk_object_notify_state_change(object, ATK_STATE_FOCUSED, focused);
  }
}

// Tells what changed since the last call: the item that loses the focus first, then the frame's
// activation, then the item that gains it.
void FocusChanged(int window_focused) {
  const bool active = window_focused != 0;
  const size_t focus = active ? FocusedItem() : kNone;
  const bool was_active = state.active;
  const size_t was_focus = state.focus;
  state.active = active;
  state.focus = focus;
  if (was_focus != focus && was_focus != kNone) TellFocused(was_focus, false);
  if (was_active != active) TellActive(active);
  if (was_focus != focus && focus != kNone) TellFocused(focus, true);
}

// Tells a listener that has just come where the focus is.
gboolean Announce(gpointer /*data*/) {
  state.announce = 0;
  if (state.active) TellActive(true);
  if (state.focus != kNone) TellFocused(state.focus, true);
  return G_SOURCE_REMOVE;
}

void Stop() {
  if (!state.live) return;
  state.live = false;
  if (state.announce != 0) g_source_remove(state.announce);
  state.announce = 0;
  atk_bridge_adaptor_cleanup();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int launcher_atk_start(
    const LauncherAtkHost* host, LauncherAtkModule* module) {
  if (state.live || host == nullptr || module == nullptr) return 0;
  state.host = *host;
  state.active = false;
  state.focus = kNone;
  state.context = g_main_context_default();
  if (!g_main_context_acquire(state.context)) return 0;

  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = UtilRoot;
  util->get_toolkit_name = UtilToolkitName;
  util->get_toolkit_version = UtilToolkitVersion;
  util->add_global_event_listener = AddListener;
  util->remove_global_event_listener = RemoveListener;
  util->add_key_event_listener = AddKeyListener;
  util->remove_key_event_listener = RemoveKeyListener;

  if (state.root == nullptr) {
    state.root = static_cast<AtkObject*>(g_object_new(RootType(), nullptr));
    atk_object_initialize(state.root, nullptr);
    state.root->role = ATK_ROLE_APPLICATION;
  }
  state.live = true;
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    state.live = false;
    g_main_context_release(state.context);
    return 0;
  }
  *module = {Prepare, Descriptors, Dispatch, StateChanged, FocusChanged, Key, Stop};
  return 1;
}
