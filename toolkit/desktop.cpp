#include "toolkit/desktop.h"

namespace tk {

namespace {

// Rooted paths: "/x" and "\x", and Windows' drive paths "C:...".
bool IsAbsolute(std::string_view path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

}  // namespace

std::string LocateDocument(std::string_view path) {
  if (path.empty() || IsAbsolute(path) || platform::FileExists(path)) return std::string(path);
  const std::string folder = platform::ProgramFolder();
  if (folder.empty()) return std::string(path);
  std::string beside = folder + std::string(path);
  return platform::FileExists(beside) ? beside : std::string(path);
}

}  // namespace tk
