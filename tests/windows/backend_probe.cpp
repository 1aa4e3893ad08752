// Asks the Windows backend what the program would do, for tests under Wine:
//   backend_probe locate PATH...  prints where each document path is found (what a tile hands to
//                                 the shell), one UTF-8 line each
//   backend_probe dlls            loads uxtheme and oleacc as the program does and prints the
//                                 file each came from
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "toolkit/desktop.h"
#include "toolkit/win32/system_dlls.h"
#include "toolkit/win32/win32.h"

namespace {

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

std::string ModuleFile(const wchar_t* name) {
  const HMODULE module = GetModuleHandleW(name);
  if (module == nullptr) return "(not loaded)";
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return tk::win32::Narrow(std::wstring_view(path, length));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  if (command == L"locate") {
    for (int i = 2; i < argc; ++i) PrintLine(tk::LocateDocument(tk::win32::Narrow(argv[i])));
    return 0;
  }
  if (command == L"dlls") {
    const bool theme = tk::win32::Theme().open_theme_data != nullptr;
    const bool oleacc = tk::win32::Accessibility().lresult_from_object != nullptr;
    PrintLine("uxtheme " + std::string(theme ? "" : "(no functions) ") +
              ModuleFile(L"uxtheme.dll"));
    PrintLine("oleacc " + std::string(oleacc ? "" : "(no functions) ") + ModuleFile(L"oleacc.dll"));
    return 0;
  }
  std::fputs("usage: backend_probe locate PATH... | backend_probe dlls\n", stderr);
  return 2;
}
