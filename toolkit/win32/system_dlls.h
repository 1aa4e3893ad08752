// The functions of the DLLs the program uses that are not KnownDLLs (uxtheme, oleacc). Windows
// would look for those beside the program first, where a planted copy could lie, so they are not
// imported: each is loaded at its first use from the system folder only. Null where the system
// lacks the DLL or the function.
#pragma once

#include "toolkit/win32/win32.h"

namespace tk::win32 {

struct UxTheme {
  decltype(&::OpenThemeData) open_theme_data = nullptr;
  decltype(&::CloseThemeData) close_theme_data = nullptr;
  decltype(&::DrawThemeBackground) draw_theme_background = nullptr;
  decltype(&::GetThemeColor) get_theme_color = nullptr;
};
const UxTheme& Theme();

struct Oleacc {
  decltype(&::CreateStdAccessibleObject) create_std_accessible_object = nullptr;
  decltype(&::LresultFromObject) lresult_from_object = nullptr;
};
const Oleacc& Accessibility();

// From now on the DLLs the process loads by name, also those the system's own DLLs load (user32
// loads uxtheme), come from the system folder only, never from the program's (on systems with
// SetDefaultDllDirectories: Windows 8, and 7 with KB2533623). Called first thing at start-up.
void LoadDllsFromTheSystemFolderOnly();

// The button theme of `window`; null without visual styles or uxtheme.
HTHEME OpenButtonTheme(HWND window);
void CloseTheme(HTHEME theme);

}  // namespace tk::win32
