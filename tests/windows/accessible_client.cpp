// A screen reader's view of the launcher's window, for the host tests under Wine. Finds the
// window by its class, takes the object of its client area (AccessibleObjectFromWindow) and
//   tree OUT      writes one line per item (the client area, then children 1..n) to OUT:
//                 id, role, state (hex), left, top, width, height (screen), name, default
//                 action; tab-separated, UTF-8; then "client" and the client area's origin
//   do ID         calls accDoDefaultAction on child ID
//   events OUT    writes "ready" to OUT, then one line per focus or state-change event of the
//                 window's client area: "focus" or "state", child id, the child's state then
//                 (hex); returns once the window is gone
// Exits 0 when done, 1 with a line on standard error otherwise.
#include <windows.h>
// After <windows.h>, which it builds on.
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text, UINT length) {
  if (text == nullptr || length == 0) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes.data(), size, nullptr,
                      nullptr);
  return bytes;
}

// A BSTR answer as UTF-8, freed; "-" when the call gave none.
std::string Take(HRESULT result, BSTR text) {
  if (result != S_OK || text == nullptr) {
    if (text != nullptr) SysFreeString(text);
    return "-";
  }
  std::string bytes = Utf8(text, SysStringLen(text));
  SysFreeString(text);
  return bytes;
}

int Fail(const char* what, HRESULT result) {
  std::fprintf(stderr, "accessible_client: %s failed (0x%08lX)\n", what,
               static_cast<unsigned long>(result));
  return 1;
}

VARIANT Child(LONG id) {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

int WriteTree(IAccessible* root, HWND window, const wchar_t* path) {
  LONG count = 0;
  const HRESULT counted = root->get_accChildCount(&count);
  if (FAILED(counted)) return Fail("get_accChildCount", counted);
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) return Fail("opening the output", E_FAIL);
  for (LONG id = 0; id <= count; ++id) {
    const VARIANT child = Child(id);
    if (id > 0) {
      IDispatch* object = nullptr;
      const HRESULT got = root->get_accChild(child, &object);
      if (got != S_FALSE || object != nullptr) {
        if (object != nullptr) object->Release();
        std::fprintf(out, "child %ld is no simple element (0x%08lX)\n", static_cast<long>(id),
                     static_cast<unsigned long>(got));
        continue;
      }
    }
    BSTR name = nullptr;
    const HRESULT named = root->get_accName(child, &name);
    BSTR action = nullptr;
    const HRESULT acted = root->get_accDefaultAction(child, &action);
    BSTR description = nullptr;
    const HRESULT described = root->get_accDescription(child, &description);
    VARIANT role;
    VariantInit(&role);
    root->get_accRole(child, &role);
    VARIANT state;
    VariantInit(&state);
    root->get_accState(child, &state);
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    root->accLocation(&left, &top, &width, &height, child);
    std::fprintf(out, "%ld\t%ld\t%lX\t%ld\t%ld\t%ld\t%ld\t%s\t%s\t%s\n", static_cast<long>(id),
                 role.vt == VT_I4 ? static_cast<long>(role.lVal) : -1L,
                 state.vt == VT_I4 ? static_cast<unsigned long>(state.lVal) : 0UL,
                 static_cast<long>(left), static_cast<long>(top), static_cast<long>(width),
                 static_cast<long>(height), Take(named, name).c_str(), Take(acted, action).c_str(),
                 Take(described, description).c_str());
  }
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  std::fprintf(out, "client\t%ld\t%ld\n", static_cast<long>(origin.x), static_cast<long>(origin.y));
  return std::fclose(out) == 0 ? 0 : Fail("writing the output", E_FAIL);
}

// The window whose events are written, and where.
HWND watched = nullptr;
FILE* events_out = nullptr;

void CALLBACK OnEvent(HWINEVENTHOOK /*hook*/, DWORD event, HWND hwnd, LONG object, LONG child,
                      DWORD /*thread*/, DWORD /*time*/) {
  if (hwnd != watched || object != OBJID_CLIENT) return;
  if (event != EVENT_OBJECT_FOCUS && event != EVENT_OBJECT_STATECHANGE) return;
  IAccessible* source = nullptr;
  VARIANT id;
  VariantInit(&id);
  unsigned long bits = 0;
  if (SUCCEEDED(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object),
                                          static_cast<DWORD>(child), &source, &id)) &&
      source != nullptr) {
    VARIANT state;
    VariantInit(&state);
    if (source->get_accState(id, &state) == S_OK && state.vt == VT_I4) {
      bits = static_cast<unsigned long>(state.lVal);
    }
    source->Release();
  }
  std::fprintf(events_out, "%s\t%ld\t%lX\n", event == EVENT_OBJECT_FOCUS ? "focus" : "state",
               static_cast<long>(child), bits);
  std::fflush(events_out);
}

int WriteEvents(HWND window, const wchar_t* path) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  events_out = _wfopen(path, L"wb");
  if (events_out == nullptr) return Fail("opening the output", E_FAIL);
  watched = window;
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_STATECHANGE, nullptr,
                                             OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) return Fail("SetWinEventHook", HRESULT_FROM_WIN32(GetLastError()));
  std::fputs("ready\n", events_out);
  std::fflush(events_out);
  // Events arrive as messages; the window's end is looked for between them.
  SetTimer(nullptr, 0, 100, nullptr);
  MSG message;
  while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
  }
  UnhookWinEvent(hook);
  return std::fclose(events_out) == 0 ? 0 : Fail("writing the output", E_FAIL);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[1], L"tree") != 0 && std::wcscmp(argv[1], L"do") != 0 &&
                    std::wcscmp(argv[1], L"events") != 0)) {
    std::fputs("usage: accessible_client tree OUT | do ID | events OUT\n", stderr);
    return 2;
  }
  const HWND window = FindWindowW(L"tk.form", nullptr);
  if (window == nullptr) return Fail("FindWindow", HRESULT_FROM_WIN32(GetLastError()));
  const HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(initialized)) return Fail("CoInitializeEx", initialized);
  if (std::wcscmp(argv[1], L"events") == 0) {
    const int status = WriteEvents(window, argv[2]);
    CoUninitialize();
    return status;
  }
  IAccessible* root = nullptr;
  const HRESULT found = AccessibleObjectFromWindow(
      window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
      reinterpret_cast<void**>(&root));  // NOLINT(bugprone-casting-through-void)
  if (FAILED(found) || root == nullptr) return Fail("AccessibleObjectFromWindow", found);
  int status = 0;
  if (std::wcscmp(argv[1], L"tree") == 0) {
    status = WriteTree(root, window, argv[2]);
  } else {
    const HRESULT done = root->accDoDefaultAction(Child(std::wcstol(argv[2], nullptr, 10)));
    if (FAILED(done)) status = Fail("accDoDefaultAction", done);
  }
  root->Release();
  CoUninitialize();
  return status;
}
