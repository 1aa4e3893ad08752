// IAccessible for a form's client area. Every call reads the form's items afresh; an action is
// posted to the window and runs from the message loop, never inside the call.
#include "toolkit/win32/accessible.h"

#include <vector>

#include "toolkit/win32/system_dlls.h"

namespace tk::win32 {

namespace {

LONG RoleOf(TAccessibleRole role) {
  switch (role) {
    case TAccessibleRole::kWindow: return ROLE_SYSTEM_CLIENT;
    case TAccessibleRole::kGraphic: return ROLE_SYSTEM_GRAPHIC;
    case TAccessibleRole::kStaticText:
    case TAccessibleRole::kHeading: return ROLE_SYSTEM_STATICTEXT;
    case TAccessibleRole::kPushButton: return ROLE_SYSTEM_PUSHBUTTON;
    case TAccessibleRole::kGrouping: return ROLE_SYSTEM_GROUPING;
  }
  return ROLE_SYSTEM_CLIENT;
}

LONG StateOf(TAccessibleStates states) {
  LONG state = 0;
  if (states & asFocusable) state |= STATE_SYSTEM_FOCUSABLE;
  if (states & asFocused) state |= STATE_SYSTEM_FOCUSED;
  if (states & asPressed) state |= STATE_SYSTEM_PRESSED;
  return state;
}

void SetInteger(VARIANT* variant, LONG value) {
  variant->vt = VT_I4;
  variant->lVal = value;
}

HRESULT ReturnText(const std::string& text, BSTR* out) {
  if (text.empty()) return S_FALSE;
  const std::wstring wide = Widen(text);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace

class AccessibleClient final : public IAccessible {
 public:
  AccessibleClient(HWND hwnd, TForm& form) : hwnd_(hwnd), form_(&form) {}
  AccessibleClient(const AccessibleClient&) = delete;
  AccessibleClient& operator=(const AccessibleClient&) = delete;

  void Disconnect() { form_ = nullptr; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: not offered; clients call the methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                        ITypeInfo** /*info*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID /*iid*/, LPOLESTR* /*names*/, UINT /*count*/,
                                          LCID /*locale*/, DISPID* /*ids*/) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID /*id*/, REFIID /*iid*/, LCID /*locale*/, WORD /*flags*/,
                                   DISPPARAMS* /*params*/, VARIANT* /*result*/,
                                   EXCEPINFO* /*exception*/, UINT* /*bad_argument*/) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (form_ == nullptr) return CO_E_OBJNOTCONNECTED;
    const auto create = Accessibility().create_std_accessible_object;
    if (create == nullptr) return E_FAIL;
    return create(hwnd_, OBJID_WINDOW, __uuidof(IDispatch), reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    if (form_ == nullptr) return CO_E_OBJNOTCONNECTED;
    *count = static_cast<LONG>(form_->AccessibleItems().size() - 1);
    return S_OK;
  }
  // The children are simple elements: no objects of their own.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    return ItemText(child, &TAccessibleItem::name, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return NoText(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return ItemText(child, &TAccessibleItem::description, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    role->vt = VT_EMPTY;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    SetInteger(role, RoleOf(items[static_cast<std::size_t>(child.lVal)].role));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    state->vt = VT_EMPTY;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    LONG value = StateOf(items[static_cast<std::size_t>(child.lVal)].states);
    if (child.lVal == CHILDID_SELF) value |= STATE_SYSTEM_FOCUSABLE;
    SetInteger(state, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return NoText(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT /*child*/,
                                             LONG* /*topic*/) override {
    if (file != nullptr) *file = nullptr;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return NoText(child, shortcut);
  }
  // The focused child while the window has the keyboard focus.
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    focus->vt = VT_EMPTY;
    if (form_ == nullptr) return CO_E_OBJNOTCONNECTED;
    if (GetFocus() != hwnd_) return S_FALSE;
    const std::size_t index = form_->AccessibleIndexOf(form_->ActiveControl());
    SetInteger(focus, index == kNoAccessibleItem ? CHILDID_SELF : static_cast<LONG>(index));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    selection->vt = VT_EMPTY;
    return form_ == nullptr ? CO_E_OBJNOTCONNECTED : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return ItemText(child, &TAccessibleItem::default_action, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG /*flags*/, VARIANT /*child*/) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // In screen coordinates.
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
      return E_POINTER;
    }
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    const TRect& bounds = items[static_cast<std::size_t>(child.lVal)].bounds;
    POINT origin{bounds.left, bounds.top};
    ClientToScreen(hwnd_, &origin);
    *left = origin.x;
    *top = origin.y;
    *width = bounds.width;
    *height = bounds.height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    end->vt = VT_EMPTY;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(start, items);
    if (FAILED(found)) return found;
    const auto last = static_cast<LONG>(items.size() - 1);
    LONG to = 0;
    if (start.lVal == CHILDID_SELF) {
      if (direction == NAVDIR_FIRSTCHILD) to = 1;
      if (direction == NAVDIR_LASTCHILD) to = last;
    } else {
      if (direction == NAVDIR_NEXT) to = start.lVal + 1;
      if (direction == NAVDIR_PREVIOUS) to = start.lVal - 1;
    }
    if (to < 1 || to > last) return S_FALSE;
    SetInteger(end, to);
    return S_OK;
  }
  // The topmost child under a point on the screen, else the client area itself.
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    if (child == nullptr) return E_POINTER;
    child->vt = VT_EMPTY;
    if (form_ == nullptr) return CO_E_OBJNOTCONNECTED;
    POINT point{x, y};
    ScreenToClient(hwnd_, &point);
    RECT client;
    GetClientRect(hwnd_, &client);
    if (PtInRect(&client, point) == 0) return S_FALSE;
    const std::size_t index = form_->AccessibleIndexOf(form_->ControlAt(point.x, point.y));
    SetInteger(child, index == kNoAccessibleItem ? CHILDID_SELF : static_cast<LONG>(index));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    if (items[static_cast<std::size_t>(child.lVal)].default_action.empty()) {
      return DISP_E_MEMBERNOTFOUND;
    }
    PostMessageW(hwnd_, kRunAccessibleAction, static_cast<WPARAM>(child.lVal), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT /*child*/, BSTR /*name*/) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT /*child*/, BSTR /*value*/) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ~AccessibleClient() = default;

  // The form's items, when `child` names one of them.
  HRESULT Item(const VARIANT& child, std::vector<TAccessibleItem>& items) const {
    if (form_ == nullptr) return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    items = form_->AccessibleItems();
    if (child.lVal < 0 || static_cast<std::size_t>(child.lVal) >= items.size()) {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  // One text of the item `child` names.
  HRESULT ItemText(const VARIANT& child, std::string TAccessibleItem::*field, BSTR* text) const {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    if (FAILED(found)) return found;
    return ReturnText(items[static_cast<std::size_t>(child.lVal)].*field, text);
  }

  HRESULT NoText(const VARIANT& child, BSTR* text) const {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    std::vector<TAccessibleItem> items;
    const HRESULT found = Item(child, items);
    return FAILED(found) ? found : S_FALSE;
  }

  HWND hwnd_;
  TForm* form_;
  LONG references_ = 1;
};

AccessibleClient* CreateAccessibleClient(HWND hwnd, TForm& form) {
  return new AccessibleClient(hwnd, form);
}

LRESULT AccessibleResult(AccessibleClient* client, WPARAM wparam) {
  const auto lresult = Accessibility().lresult_from_object;
  return lresult == nullptr ? 0 : lresult(__uuidof(IAccessible), wparam, client);
}

void DisconnectAccessibleClient(AccessibleClient* client) {
  client->Disconnect();
  client->Release();
}

}  // namespace tk::win32
