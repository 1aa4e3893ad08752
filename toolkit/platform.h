// The seam between the toolkit core and a platform backend. Each backend
// (toolkit/x11, toolkit/win32) defines every function declared here; the core
// calls nothing else of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/graphics.h"

namespace tk {
class TForm;
}

namespace tk::platform {

// Connects to the display. Throws std::runtime_error when there is none.
void Initialize();
// Releases what Initialize took; called once at exit, after every window is gone.
void Finalize();

// The program's name for messages.
std::string ProgramName();

// Shows the one line that reports a fatal error ("program: message"): on standard error, or
// where the process has none to write to, in a message box titled `title`.
void ShowError(std::string_view title, std::string_view line);

// A resource linked into the executable; empty when there is none.
std::span<const std::uint8_t> FindResource(std::string_view name);

// Decodes a PNG file. Throws std::runtime_error on a damaged or unsupported one.
TBitmap DecodePng(std::span<const std::uint8_t> data);

// The desktop's colour for system colour `index`, the low byte of clBtnFace and the others (as
// Windows numbers them). Asked at every paint, so cheap.
TRgb SystemColor(std::uint32_t index);

// A form's window on the desktop. It paints the form through a TCanvas and
// reports input back to it (TForm's Dispatch* calls).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Shows the window and returns without painting it: the first paint is the loop's
  // (HandleMessage), and the form finishes what that paint needs meanwhile.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Asks for a repaint of the whole client area at the next paint.
  virtual void Invalidate() = 0;
  // Item `index` of the form's AccessibleItems changed its states; for the screen reader.
  virtual void AccessibleStateChanged(std::size_t index) { (void)index; }
};

std::unique_ptr<NativeWindow> CreateNativeWindow(TForm& form);

// Waits for the next event and dispatches it. False when no event will come any more (the
// platform's own loop has ended); the application then ends. Whether it ends otherwise is the
// core's to decide (TApplication::Terminate), never the backend's.
bool HandleMessage();

// Hands a document path or a web address to the desktop, which opens it with the associated
// application (tk::OpenDocument and tk::OpenURL call these). Returns once the desktop has taken
// the request or refused it, without waiting for the application; how long that takes is the
// desktop's (a shell may look the association up first). True when it was accepted.
bool HandDocumentToDesktop(std::string_view path);
bool HandAddressToDesktop(std::string_view url);

// The directory separator of document paths.
char DirectorySeparator();

// The folder that holds the program's file, UTF-8, ending in a directory separator; empty when
// it cannot be told.
std::string ProgramFolder();
// True when `path` (UTF-8, relative to the working directory or absolute) names an existing file
// or folder.
bool FileExists(std::string_view path);

}  // namespace tk::platform
