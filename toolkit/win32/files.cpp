// The program's own folder, and whether a file is there.
#include "toolkit/win32/win32.h"

namespace tk::win32 {

std::wstring ProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tk::win32

namespace tk::platform {

std::string ProgramFolder() {
  const std::wstring file = win32::ProgramFile();
  const auto slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return win32::Narrow(std::wstring_view(file).substr(0, slash + 1));
}

bool FileExists(std::string_view path) {
  return GetFileAttributesW(win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tk::platform
