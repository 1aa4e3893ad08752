// Hands documents and addresses to the desktop's opener, xdg-open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "toolkit/platform.h"

namespace tk::platform {

namespace {

// Marks every descriptor above 2 close-on-exec: those /proc lists, or where it cannot be
// read, every number below the descriptor limit. (No close_range: older kernels lack it.)
void CloseOnExecAbove2() {
  if (DIR* fds = opendir("/proc/self/fd"); fds != nullptr) {
    const int own = dirfd(fds);
    while (const dirent* entry = readdir(fds)) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (*end == '\0' && end != entry->d_name && fd > 2 && fd != own) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
      }
    }
    closedir(fds);
    return;
  }
  rlimit limit{};
  const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? limit.rlim_cur
                         : 65536;
  for (rlim_t fd = 3; fd < top; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// Starts `xdg-open target` detached: an intermediate child starts the opener
// in a new session and exits at once, so the launcher neither waits for the
// opener nor has a child left to reap. The target is one argument of exec,
// never a shell command line. True when the opener's exec succeeded.
bool StartOpener(std::string_view target) {
  const std::string argument(target);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    const pid_t opener = fork();
    if (opener < 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
    }
    if (opener != 0) _exit(0);
    setsid();
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDIN_FILENO);
    // Nothing of ours beyond 0-2 reaches the opener; the report pipe closes on exec.
    CloseOnExecAbove2();
    const char* argv[] = {"xdg-open", argument.c_str(), nullptr};
    execvp(argv[0], const_cast<char* const*>(argv));
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return got == 0;
}

}  // namespace

bool HandDocumentToDesktop(std::string_view path) { return StartOpener(path); }

bool HandAddressToDesktop(std::string_view url) { return StartOpener(url); }

char DirectorySeparator() { return '/'; }

}  // namespace tk::platform
