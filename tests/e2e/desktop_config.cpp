/*
 * Sets up a throwaway desktop configuration on disk and reads back what ran under it. Desktop
 * writes a recorder script, the defaults naming it and two application entries into a temporary
 * folder, and Environment() yields the variables that lead a launcher there. The script leaves
 * plain text files in the record folder, which ReadCalls() and StopHungHandlers() parse after the
 * run. The /proc helpers read through ReadText() as well, so a process that has vanished shows up
 * as empty text and not as an error. Entries() supplies both the files WriteCollection() makes and
 * the targets ExpectedCall() predicts, which keeps the two in step.
 */
#include "tests/e2e/desktop_config.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/window_layout.h"

namespace e2e {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Files

std::string ReadText(const fs::path& path) {
  // Reads to the end of the stream without asking for a size first, because files in /proc report
  // a size of zero.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The parent folder must exist already: opening the stream creates the file but no directories,
// and a missing one ends in the exception.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Empty items between separators are kept, but a final separator adds none: "a,,b," split at ','
// gives "a", "" and "b", and empty text gives an empty list.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

fs::path MakeTempDir(const char* prefix) {
  // mkdtemp() overwrites the six X characters in place, so the pattern has to be a writable
  // string.
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  // Symbolic links are resolved here because the recorder logs `pwd -P`, the physical path, and
  // ExpectedCall() compares it as text.
  return fs::canonical(pattern);
}

// ---------------------------------------------------------------------------------------------
// Processes

std::optional<ProcStat> ParseStat(const std::string& line) {
  // The name may itself hold parentheses, so it ends at the last one in the line. For "42 (a) b) S
  // 1 42 40" the rest is " S 1 42 40": state S, parent 1, group 42, session 40.
  const size_t open = line.find(" (");
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcStat stat;
  stat.pid = std::atoi(line.substr(0, open).c_str());
  // Read only to step over the field between the parent and the session.
  pid_t pgrp = 0;
  if (!(rest >> stat.state >> stat.ppid >> pgrp >> stat.session)) return std::nullopt;
  return stat;
}

std::optional<ProcStat> StatOf(pid_t pid) {
  return ParseStat(ReadText("/proc/" + std::to_string(pid) + "/stat"));
}

std::vector<ProcStat> ChildrenOf(pid_t pid) {
  std::vector<ProcStat> out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended after the folder was listed gives no stat and is skipped; a zombie
    // still has one and is included.
    const auto stat = StatOf(std::atoi(name.c_str()));
    if (stat && stat->ppid == pid) out.push_back(*stat);
  }
  return out;
}

std::string Describe(const std::vector<ProcStat>& processes) {
  std::ostringstream out;
  for (const ProcStat& p : processes) {
    // The name is looked up now, not when the list was made, so a process gone since then is
    // printed with an empty name.
    std::string name = ReadText("/proc/" + std::to_string(p.pid) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out << " " << p.pid << " (" << p.state << ", " << name << ")";
  }
  return out.str();
}

FdTable FdsOf(pid_t pid) {
  FdTable out;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // A descriptor can be closed between the listing and this read; it is then left out of the
    // table.
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error) out[std::atoi(entry.path().filename().c_str())] = target.string();
  }
  return out;
}

std::string Describe(const FdTable& fds) {
  std::ostringstream out;
  for (const auto& [fd, target] : fds) out << " " << fd << " -> " << target << ";";
  return out.str();
}

FdTable ParseFdListing(const std::string& listing) {
  FdTable out;
  for (const std::string& line : Split(listing, '\n')) {
    // The number is the word just before the first arrow: in "... 64 3 -> socket:[12]" the last
    // space ahead of the arrow precedes "3", and the target starts four characters after the
    // arrow's leading space. Lines without an arrow, such as the "total" line, are passed over.
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t space = line.rfind(' ', arrow - 1);
    out[std::atoi(line.substr(space + 1, arrow - space - 1).c_str())] = line.substr(arrow + 4);
  }
  return out;
}

bool IsCommand(pid_t pid, const std::string& needle) {
  // Arguments are separated by NUL bytes here, so a needle with a space does not match across two
  // of them. A zombie's command line is empty.
  const std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.find(needle) != std::string::npos;
}

bool Gone(pid_t pid) {
  const auto stat = StatOf(pid);
  // A zombie has finished running and only waits for its parent to collect it, which may not
  // happen while a test is waiting.
  return !stat || stat->state == 'Z';
}

// ---------------------------------------------------------------------------------------------
// The private desktop

namespace {

// Records its call and returns; the kind named by RECORDER_HANG instead never returns.
constexpr char kRecorder[] = R"sh(#!/bin/sh
kind=$1
out=${RECORDER_DIR:?}
# Listed from a child, which redirects its own output: a redirection here would show.
sh -c 'exec ls -l "/proc/$1/fd" >"$2" 2>&1' sh $$ "$out/fds-$$"
cat /proc/$$/stat /proc/$PPID/stat > "$out/stat-$$" 2>/dev/null
if [ "${RECORDER_HANG:-}" = "$kind" ]; then
  echo "$$ $PPID" >> "$out/hung"
fi
printf '%s\t%s\t%s\t%s\n' "$kind" "$2" "$(pwd -P)" "$$" >> "$out/calls"
if [ "${RECORDER_HANG:-}" = "$kind" ]; then
  exec sleep 3600
fi
exit 0
)sh";

}  // namespace

Desktop::Desktop() : root_(MakeTempDir("e2e-open")) {
  fs::create_directories(root_ / "bin");
  fs::create_directories(root_ / "config");
  fs::create_directories(root_ / "config-dirs");
  fs::create_directories(root_ / "data/applications");
  fs::create_directories(root_ / "share");
  fs::create_directories(root_ / "empty-path");
  WriteText(Recorder(), kRecorder);
  // A file made through a stream is not executable, and the Exec= lines start the script directly.
  fs::permissions(Recorder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  WriteText(root_ / "config/mimeapps.list",
            "[Default Applications]\n"
            "application/pdf=recorder-pdf.desktop\n"
            "x-scheme-handler/https=recorder-web.desktop\n");
  // The first argument becomes the script's $1, the kind it logs and compares with RECORDER_HANG;
  // %f or %u is replaced by the file or address and arrives as $2.
  WriteDesktopFile("recorder-pdf.desktop", "Recorder for documents", "pdf %f", "application/pdf;");
  WriteDesktopFile("recorder-web.desktop", "Recorder for addresses", "web %u",
                   "x-scheme-handler/https;");
  for (const auto& entry : fs::directory_iterator("/usr/share")) {
    const std::string name = entry.path().filename().string();
    if (name == "applications" || name == "fonts") continue;
    fs::create_symlink(entry.path(), root_ / "share" / name);
  }
}

// The entries under share/ are symbolic links, and remove_all() deletes links without following
// them, so the system's folders stay untouched.
Desktop::~Desktop() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::map<std::string, std::optional<std::string>> Desktop::Environment(
    const fs::path& record_dir) const {
  // The recorder is a Windows program here, so its folder is passed as a Windows path. The map is
  // returned by value, and a caller can set RECORDER_HANG in its own copy.
  if (UnderWine())
    return {{"RECORDER_DIR", WindowsPath(record_dir)}, {"RECORDER_HANG", std::nullopt}};
  return {
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_CONFIG_DIRS", (root_ / "config-dirs").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_DATA_DIRS", (root_ / "share").string()},
      // The value xdg-utils maps to its generic path; the other hints must not name a desktop.
      {"XDG_CURRENT_DESKTOP", "X-Generic"},
      {"XDG_SESSION_DESKTOP", std::nullopt},
      {"DESKTOP_SESSION", std::nullopt},
      {"KDE_FULL_SESSION", std::nullopt},
      {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
      {"MATE_DESKTOP_SESSION_ID", std::nullopt},
      {"LXQT_SESSION_CONFIG", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"BROWSER", std::nullopt},
      {"XDG_UTILS_DEBUG_LEVEL", std::nullopt},
      {"RECORDER_DIR", record_dir.string()},
      {"RECORDER_HANG", std::nullopt},
  };
}

void Desktop::WriteDesktopFile(const std::string& file, const std::string& name,
                               const std::string& args, const std::string& mime) const {
  WriteText(root_ / "data/applications" / file, "[Desktop Entry]\nType=Application\nName=" + name +
                                                    "\nExec=" + Recorder().string() + " " + args +
                                                    "\nMimeType=" + mime + "\nTerminal=false\n");
}

// A hung handler runs in a session of its own, so nothing else stops it.
std::string StopHungHandlers(const fs::path& record_dir, Millis timeout) {
  std::vector<std::pair<pid_t, pid_t>> hung;  // the handler and its xdg-open
  // Each line is "handler opener", as the script's echo writes it. Without a hung file there are
  // no lines, and the result is empty.
  for (const std::string& line : Split(ReadText(record_dir / "hung"), '\n')) {
    std::istringstream in(line);
    pid_t handler = 0;
    pid_t opener = 0;
    if (!(in >> handler >> opener)) continue;
    // The pids are checked first: one that has ended may have been given to another process.
    if (opener > 1 && IsCommand(opener, "xdg-open")) kill(opener, SIGKILL);
    // The script ends in `exec sleep`, which keeps its pid, so the noted process is recognised as
    // sleep. Pids of 1 and below are excluded because kill() takes zero and negative numbers as
    // groups of processes.
    if (handler > 1 && IsCommand(handler, "sleep")) kill(handler, SIGKILL);
    hung.emplace_back(handler, opener);
  }
  std::ostringstream alive;
  for (const auto& [handler, opener] : hung) {
    // Every kill has been sent before the first wait. The timeout is given afresh to each pair, so
    // several stuck pairs add up.
    if (!WaitUntil([&, h = handler, o = opener] { return Gone(h) && Gone(o); }, timeout)) {
      alive << " handler " << handler << " or its xdg-open " << opener << ";";
    }
  }
  return alive.str();
}

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.kind << " \"" << c.target << "\" in " << c.cwd;
}

std::vector<Call> ReadCalls(const fs::path& record_dir) {
  std::vector<Call> out;
  for (const std::string& line : Split(ReadText(record_dir / "calls"), '\n')) {
    const auto fields = Split(line, '\t');
    // The script writes kind, target, folder and pid, separated by tabs; a line with any other
    // number of fields is dropped.
    if (fields.size() == 4)
      out.push_back({fields[0], fields[1], fields[2], std::atoi(fields[3].c_str())});
  }
  return out;
}

std::string LauncherOwnOutput(const std::string& err) {
  std::string out;
  for (const std::string& line : Split(err, '\n')) {
    // Two forms are filtered: the script's own messages, which begin with its name, and those a
    // shell prefixes with the script's path, such as "/usr/bin/xdg-open: 12: ...".
    if (line.rfind("xdg-open: ", 0) == 0 || line.find("/xdg-open: ") != std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The tiles and what they open

const std::string& ConferenceUrl() {
  // Evaluated once, so changing the variable after the first call has no effect. An empty value
  // counts as unset.
  static const std::string url = [] {
    const char* value = std::getenv("CONFERENCE_URL");
    return std::string(value != nullptr && *value != '\0' ? value
                                                          : "https://conference.example.org/");
  }();
  return url;
}

void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

std::string SpokenTarget(const Entry& entry) {
  // The tile number also indexes ContentEntries(), because Entries() makes one entry per content
  // entry in the same order.
  return ContentEntries().at(static_cast<std::size_t>(entry.tile)).description;
}

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> made;
    const std::string folder = "collection/";
    for (const ContentEntry& entry : ContentEntries()) {
      const bool document = entry.kind == "document";
      // The prefix is cut off by length below, so it has to be there. Throwing leaves the static
      // uninitialised, and the next call tries again.
      if (document && !entry.target.starts_with(folder))
        throw std::runtime_error(entry.tile + " opens " + entry.target + ", not in " + folder);
      // "collection/a.pdf" is stored as "a.pdf", and Target() puts the folder back; an empty
      // document makes Target() return the conference address. The tile is the count before
      // insertion, so the first is 0. Caption rows are separated by '\r', so "A\rB" has one
      // separator and two rows.
      made.push_back(
          {entry.tile, document ? "pdf" : "web",
           document ? entry.target.substr(folder.size()) : std::string(),
           static_cast<int>(made.size()),
           static_cast<int>(std::count(entry.caption.begin(), entry.caption.end(), '\r')) + 1});
    }
    return made;
  }();
  return entries;
}

std::string WindowsPath(const fs::path& path) {
  // Normalising works on the text alone and does not follow links: "/tmp/x/../a.pdf" becomes
  // "Z:\tmp\a.pdf".
  std::string out = "Z:" + fs::absolute(path).lexically_normal().string();
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

Call ExpectedCall(const Entry& entry, const fs::path& cwd) {
  // The pid stays 0, which does no harm because Call's comparison ignores it.
  if (!UnderWine()) return {entry.kind, entry.Target(), cwd.string()};
  const std::string target =
      !entry.document.empty() ? WindowsPath(cwd / "collection" / entry.document) : entry.Target();
  return {entry.kind, target, WindowsPath(cwd)};
}

void WriteCollection(const fs::path& work_dir) {
  fs::create_directories(work_dir / "collection");
  for (const Entry& e : Entries()) {
    // Entries that share a document write the same bytes to the same file again.
    if (!e.document.empty()) WriteText(work_dir / "collection" / e.document, kPdf);
  }
}

}  // namespace e2e
