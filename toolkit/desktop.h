// Opening documents and addresses with the desktop's applications.
#pragma once

#include <string_view>

#include "toolkit/platform.h"

namespace tk {

// Opens a document (UTF-8 path) with the application the desktop associates with it.
inline bool OpenDocument(std::string_view path) { return platform::HandDocumentToDesktop(path); }
// Opens a web address (UTF-8) in the default browser.
inline bool OpenURL(std::string_view url) { return platform::HandAddressToDesktop(url); }
// The separator between a folder and a file name in document paths.
inline char PathDelim() { return platform::DirectorySeparator(); }

}  // namespace tk
