// State shared by the Win32 backend's files, and the one place that brings in Windows' headers.
#pragma once

// The toolkit's headers come first: <windows.h> defines macros named like some of the
// toolkit's constants (RUSSIAN_CHARSET and the other charsets), which must not rewrite them.
#include "toolkit/forms.h"
#include "toolkit/graphics.h"
#include "toolkit/platform.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// <windows.h> first: the others build on it.
#include <windows.h>
// Then what the backend uses of the shell, the visual styles, the imaging component and the
// accessibility interfaces.
#include <oleacc.h>
#include <shellapi.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <wincodec.h>

// <windows.h> maps these to their ...W functions; here they are the toolkit's own names.
#undef FindResource
#undef TextOut

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace tk::win32 {

// The window class every form's window belongs to.
inline constexpr wchar_t kWindowClass[] = L"tk.form";

// UTF-8 (ours) to UTF-16 (Windows') and back through the toolkit's codec (toolkit/utf.h):
// malformed sequences become U+FFFD as everywhere else.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The program's file (GetModuleFileNameW); empty when it cannot be told.
std::wstring ProgramFile();

// "error N: the system's text for it", for messages.
std::string DescribeError(DWORD error);

// Fonts by face, height, style bits, charset, pitch and quality.
using FontKey = std::tuple<std::string, int, int, int, int, int>;

struct Session {
  HINSTANCE instance = nullptr;
  ATOM window_class = 0;
  HICON large_icon = nullptr;
  HICON small_icon = nullptr;
  bool com_initialized = false;
  int windows = 0;  // open form windows
  std::map<FontKey, HFONT> fonts;
};

// The session; valid between platform::Initialize and platform::Finalize.
Session& Sess();

// The GDI font for a description, created on first use.
HFONT FontFor(const TFont& font);

// Releases the device-independent copies of bitmaps; called when the last window goes.
void ReleaseBitmaps();

}  // namespace tk::win32
