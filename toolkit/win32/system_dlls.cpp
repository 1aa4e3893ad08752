#include "toolkit/win32/system_dlls.h"

#include <string>

namespace tk::win32 {

namespace {

// Only the system folder's copy of `name`. Without LOAD_LIBRARY_SEARCH_SYSTEM32 (Windows 7
// without KB2533623 refuses it as an invalid parameter) the full path names that copy.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  std::wstring path(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
  if (length == 0 || length >= path.size()) return nullptr;
  path.resize(length);
  path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
void Bind(HMODULE module, const char* name, Function& function) {
  if (module == nullptr) return;
  // A FARPROC is the address of whatever the DLL exports under that name.
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void LoadDllsFromTheSystemFolderOnly() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  SetDefaultDllDirectoriesFunction set_default = nullptr;
  Bind(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories", set_default);
  if (set_default != nullptr) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

const UxTheme& Theme() {
  static const UxTheme theme = [] {
    UxTheme t;
    const HMODULE module = LoadSystemLibrary(L"uxtheme.dll");
    Bind(module, "OpenThemeData", t.open_theme_data);
    Bind(module, "CloseThemeData", t.close_theme_data);
    Bind(module, "DrawThemeBackground", t.draw_theme_background);
    Bind(module, "GetThemeColor", t.get_theme_color);
    return t;
  }();
  return theme;
}

const Oleacc& Accessibility() {
  static const Oleacc oleacc = [] {
    Oleacc o;
    const HMODULE module = LoadSystemLibrary(L"oleacc.dll");
    Bind(module, "CreateStdAccessibleObject", o.create_std_accessible_object);
    Bind(module, "LresultFromObject", o.lresult_from_object);
    return o;
  }();
  return oleacc;
}

HTHEME OpenButtonTheme(HWND window) {
  const UxTheme& theme = Theme();
  if (theme.open_theme_data == nullptr || theme.close_theme_data == nullptr ||
      theme.draw_theme_background == nullptr) {
    return nullptr;
  }
  return theme.open_theme_data(window, L"BUTTON");
}

void CloseTheme(HTHEME theme) {
  const auto close = Theme().close_theme_data;
  if (theme != nullptr && close != nullptr) close(theme);
}

}  // namespace tk::win32
