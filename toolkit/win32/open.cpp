// Hands documents and addresses to the shell, which opens them with their associated programs.
#include "toolkit/win32/win32.h"

namespace tk::platform {

namespace {

// The default verb on the target; ShellExecuteW reports success with a value above 32.
bool ShellOpen(std::string_view target) {
  const std::wstring wide = win32::Widen(target);
  const HINSTANCE result =
      ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

bool HandDocumentToDesktop(std::string_view path) { return ShellOpen(path); }

bool HandAddressToDesktop(std::string_view url) { return ShellOpen(url); }

char DirectorySeparator() { return '\\'; }

}  // namespace tk::platform
