// The program's own folder, and whether a file is there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "toolkit/platform.h"

namespace tk::platform {

namespace {

// Started by the starter (app/start.c) from the program unpacked into memory, the code is in no
// file of the medium's, and the starter names the medium's folder in LAUNCHER_FOLDER. Taken
// before main, while there is one thread, and kept from the programs this one starts.
const std::string kStarterFolder = [] {
  const char* const value = std::getenv("LAUNCHER_FOLDER");
  std::string folder = value != nullptr && value[0] == '/' ? value : "";
  unsetenv("LAUNCHER_FOLDER");
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}();

}  // namespace

// The folder of the file that holds this code, as /proc/self/maps names it. Not /proc/self/exe:
// started as `ld.so ./launcher` (autorun where the medium keeps no execute bits), that names the
// dynamic loader. Where the code is in memory, the starter's folder.
std::string ProgramFolder() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string maps;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      maps.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  const auto here = reinterpret_cast<std::uintptr_t>(&ProgramFolder);
  std::string_view rest = maps;
  while (!rest.empty()) {
    // start-end perms offset device inode path
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const char* const stop = line.data() + line.size();
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
    auto read_to = std::from_chars(line.data(), stop, first, 16);
    if (read_to.ec != std::errc() || read_to.ptr == stop || *read_to.ptr != '-') continue;
    read_to = std::from_chars(read_to.ptr + 1, stop, last, 16);
    if (read_to.ec != std::errc() || here < first || here >= last) continue;
    const std::size_t path = line.find('/');
    if (path == std::string_view::npos) return {};
    if (line.substr(path).starts_with("/memfd:")) return kStarterFolder;
    const std::size_t slash = line.rfind('/');
    return std::string(line.substr(path, slash + 1 - path));
  }
  return {};
}

bool FileExists(std::string_view path) { return access(std::string(path).c_str(), F_OK) == 0; }

}  // namespace tk::platform
