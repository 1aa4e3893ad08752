// Opening documents and addresses with the desktop's applications.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/platform.h"

namespace tk {

// Where a document is found: `path` itself when it names a file from the working directory (or
// is absolute); otherwise, when the same relative path names a file in the program's folder,
// that file's absolute path; otherwise `path` as it is.
std::string LocateDocument(std::string_view path);
// Opens a document (UTF-8 path, as LocateDocument finds it) with the application the desktop
// associates with it.
inline bool OpenDocument(std::string_view path) {
  return platform::HandDocumentToDesktop(LocateDocument(path));
}
// Opens a web address (UTF-8) in the default browser.
inline bool OpenURL(std::string_view url) { return platform::HandAddressToDesktop(url); }
// The separator between a folder and a file name in document paths.
inline char PathDelim() { return platform::DirectorySeparator(); }

}  // namespace tk
