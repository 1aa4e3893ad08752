// The Win32 backend's session, message loop, fonts and resources.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "toolkit/formats/ico.h"
#include "toolkit/utf.h"
#include "toolkit/win32/system_dlls.h"
#include "toolkit/win32/window.h"

namespace tk::win32 {

namespace {

Session* session = nullptr;

std::span<const std::uint8_t> LoadData(const wchar_t* name, const wchar_t* type) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(module, name, type);
  if (info == nullptr) return {};
  HGLOBAL handle = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const void* data = handle != nullptr ? LockResource(handle) : nullptr;
  if (data == nullptr || size == 0) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

// An icon group and its images as the bytes of an .ico file.
std::vector<std::uint8_t> IconFile(const wchar_t* name) {
  return formats::IconFileOfGroup(LoadData(name, RT_GROUP_ICON), [](std::uint16_t id) {
    return LoadData(MAKEINTRESOURCEW(id), RT_ICON);
  });
}

int WinQuality(TFontQuality quality) {
  switch (quality) {
    case fqDefault: return DEFAULT_QUALITY;
    case fqDraft: return DRAFT_QUALITY;
    case fqProof: return PROOF_QUALITY;
    case fqNonAntialiased: return NONANTIALIASED_QUALITY;
    case fqAntialiased: return ANTIALIASED_QUALITY;
    case fqCleartype: return CLEARTYPE_QUALITY;
    case fqCleartypeNatural: return CLEARTYPE_NATURAL_QUALITY;
  }
  return DEFAULT_QUALITY;
}

int WinPitch(TFontPitch pitch) {
  switch (pitch) {
    case fpDefault: return DEFAULT_PITCH;
    case fpVariable: return VARIABLE_PITCH;
    case fpFixed: return FIXED_PITCH;
  }
  return DEFAULT_PITCH;
}

// Whether the process has a standard error to write to: a console, a pipe or a file. A program
// started from the desktop has none, or a handle that is no longer valid.
bool HasStandardError() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

Session& Sess() { return *session; }

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring Widen(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  return {units.begin(), units.end()};
}

std::string Narrow(std::wstring_view utf16) {
  return Utf16ToUtf8(std::u16string(utf16.begin(), utf16.end()));
}

std::string DescribeError(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "error " + std::to_string(error);
  if (length > 0 && text != nullptr) {
    std::wstring_view view(text, length);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' ||
                             view.back() == L'.')) {
      view.remove_suffix(1);
    }
    if (!view.empty()) message += ": " + Narrow(view);
  }
  if (text != nullptr) LocalFree(text);
  return message;
}

HFONT FontFor(const TFont& font) {
  Session& s = Sess();
  // Negative: the character height in pixels, as CreateFontW takes it; 0: the default size.
  const int height = font.height != 0 ? font.height : -kDefaultFontPixels;
  const FontKey key{std::string(font.Face()),
                    height,
                    static_cast<int>(font.style),
                    font.charset,
                    font.pitch,
                    font.quality};
  if (auto it = s.fonts.find(key); it != s.fonts.end()) return it->second;
  const std::wstring face = Widen(std::get<0>(key));
  HFONT handle = CreateFontW(
      height, 0, 0, 0, (font.style & fsBold) ? FW_BOLD : FW_NORMAL,
      (font.style & fsItalic) ? TRUE : FALSE, (font.style & fsUnderline) ? TRUE : FALSE,
      (font.style & fsStrikeOut) ? TRUE : FALSE, static_cast<DWORD>(font.charset),
      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, static_cast<DWORD>(WinQuality(font.quality)),
      static_cast<DWORD>(WinPitch(font.pitch) | FF_DONTCARE), face.c_str());
  if (handle == nullptr)
    throw std::runtime_error("no usable font for \"" + std::get<0>(key) + "\"");
  s.fonts.emplace(key, handle);
  return handle;
}

}  // namespace tk::win32

namespace tk::platform {

void Initialize() {
  win32::LoadDllsFromTheSystemFolderOnly();
  auto* s = new win32::Session;
  s->instance = GetModuleHandleW(nullptr);
  // The imaging component and the shell's opener want a single-threaded apartment.
  s->com_initialized =
      SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  // The window's icons: of WINDOWICON's sizes (16 to 48, made at build time from the same
  // picture as MAINICON), the system's big and small icon sizes or the nearest.
  s->large_icon = static_cast<HICON>(LoadImageW(s->instance, L"WINDOWICON", IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  s->small_icon = static_cast<HICON>(LoadImageW(s->instance, L"WINDOWICON", IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = win32::FormWindow::Procedure;
  window_class.hInstance = s->instance;
  window_class.hIcon = s->large_icon;
  window_class.hIconSm = s->small_icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = win32::kWindowClass;
  s->window_class = RegisterClassExW(&window_class);
  win32::session = s;
  if (s->window_class == 0) {
    const DWORD error = GetLastError();
    Finalize();
    throw std::runtime_error("cannot register the window class: " + win32::DescribeError(error));
  }
  // Windows can be made only where there is a desktop (not so under Wine without a display):
  // a hidden probe says so now, while an error still ends the program with its message.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               s->instance, nullptr);
  if (probe == nullptr) {
    Finalize();
    throw std::runtime_error("cannot create windows: there is no desktop to show them on");
  }
  DestroyWindow(probe);
}

void Finalize() {
  win32::Session* s = win32::session;
  if (s == nullptr) return;
  win32::ReleaseBitmaps();
  for (auto& [key, font] : s->fonts) DeleteObject(font);
  if (s->window_class != 0) UnregisterClassW(win32::kWindowClass, s->instance);
  if (s->large_icon != nullptr) DestroyIcon(s->large_icon);
  if (s->small_icon != nullptr) DestroyIcon(s->small_icon);
  if (s->com_initialized) CoUninitialize();
  delete s;
  win32::session = nullptr;
}

std::string ProgramName() {
  const std::wstring path = win32::ProgramFile();
  if (path.empty()) return "launcher";
  std::wstring_view name(path);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const auto dot = name.rfind(L'.'); dot != std::wstring_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  return win32::Narrow(name);
}

void ShowError(std::string_view title, std::string_view line) {
  if (win32::HasStandardError()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    return;
  }
  // The box's message loop still paints the windows: an error there ends the process without
  // a second box.
  static bool showing = false;
  if (showing) return;
  showing = true;
  const std::wstring text = win32::Widen(line);
  const std::wstring caption = win32::Widen(title);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

// Data resources by name; an icon group comes back as the .ico file it was made from.
std::span<const std::uint8_t> FindResource(std::string_view name) {
  const std::wstring wide = win32::Widen(name);
  if (const auto data = win32::LoadData(wide.c_str(), RT_RCDATA); !data.empty()) return data;
  static auto* icons = new std::map<std::wstring, std::vector<std::uint8_t>>;
  auto it = icons->find(wide);
  if (it == icons->end()) it = icons->emplace(wide, win32::IconFile(wide.c_str())).first;
  return it->second;
}

// Read at each paint: the system keeps its colours at hand, and a change of scheme shows at the
// next paint (WM_SYSCOLORCHANGE asks for one).
TRgb SystemColor(std::uint32_t index) {
  const int item = index <= COLOR_MENUBAR ? static_cast<int>(index) : COLOR_BTNFACE;
  const COLORREF color = GetSysColor(item);
  return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

bool HandleMessage() {
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (got == 0 || got == -1) return false;  // WM_QUIT, or no queue to read
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

}  // namespace tk::platform
