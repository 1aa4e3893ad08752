// A private desktop configuration for the real xdg-open: its default applications for PDF files
// and https addresses are a recorder script that logs its argument, working directory,
// descriptors and process ids. Under Wine the recorder is a Windows program registered with the
// shell in the tests' prefix, and logs the same way. Also what the tests read back: the records,
// the processes and descriptors in /proc, and what the tiles open.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/xsession.h"

namespace e2e {

// ---------------------------------------------------------------------------------------------
// Files

std::string ReadText(const std::filesystem::path& path);  // empty when unreadable
void WriteText(const std::filesystem::path& path, const std::string& text);
std::vector<std::string> Split(const std::string& text, char separator);
std::filesystem::path MakeTempDir(const char* prefix);

// ---------------------------------------------------------------------------------------------
// Processes

// The fields of /proc/PID/stat that matter here.
struct ProcStat {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  pid_t session = 0;
};

// Parses one /proc/PID/stat line; the command name is in parentheses and may hold spaces.
std::optional<ProcStat> ParseStat(const std::string& line);
std::optional<ProcStat> StatOf(pid_t pid);
// The processes whose parent is `pid`.
std::vector<ProcStat> ChildrenOf(pid_t pid);
std::string Describe(const std::vector<ProcStat>& processes);

// Descriptor number to what it refers to, e.g. 3 -> "socket:[1234]".
using FdTable = std::map<int, std::string>;
FdTable FdsOf(pid_t pid);
std::string Describe(const FdTable& fds);
// Reads `ls -l /proc/PID/fd` output back into a table.
FdTable ParseFdListing(const std::string& listing);

bool IsCommand(pid_t pid, const std::string& needle);
bool Gone(pid_t pid);  // ended, or a zombie

// ---------------------------------------------------------------------------------------------
// The private desktop

// Enough of a PDF for the content sniffing of `xdg-mime query filetype`.
inline constexpr char kPdf[] =
    "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";

// The configuration, in a temporary folder: the defaults, the two recorder applications, and the
// system's data folders without their applications (which would offer real viewers) and fonts.
class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Recorder() const { return root_ / "bin/recorder"; }
  std::filesystem::path EmptyPath() const { return root_ / "empty-path"; }

  // The launcher's environment: xdg-open (or Wine's shell) inherits it, and the recorder after
  // it. The recorder writes to `record_dir`; with RECORDER_HANG=pdf or =web that kind of handler
  // records, notes its and its xdg-open's pid in `record_dir`/hung (not under Wine) and sleeps
  // instead of returning.
  std::map<std::string, std::optional<std::string>> Environment(
      const std::filesystem::path& record_dir) const;

 private:
  void WriteDesktopFile(const std::string& file, const std::string& name, const std::string& args,
                        const std::string& mime) const;

  std::filesystem::path root_;
};

// Kills the handlers noted as hung in `record_dir` and their xdg-open, by pid and only those;
// returns the ones still alive after `timeout`, empty when all are gone.
std::string StopHungHandlers(const std::filesystem::path& record_dir, Millis timeout);

// One recorded start of a handler.
struct Call {
  std::string kind;    // "pdf" or "web": which application xdg-open chose
  std::string target;  // the argument it got
  std::string cwd;     // its working directory
  pid_t pid = 0;       // under Wine, the Windows process id
  bool operator==(const Call& other) const {
    return kind == other.kind && target == other.target && cwd == other.cwd;
  }
};
std::ostream& operator<<(std::ostream& out, const Call& c);

std::vector<Call> ReadCalls(const std::filesystem::path& record_dir);

// Lines of the launcher's stderr that xdg-open did not write (it shares the launcher's stderr).
std::string LauncherOwnOutput(const std::string& err);

// ---------------------------------------------------------------------------------------------
// The tiles and what they open

// The address the last tile opens: CONFERENCE_URL as the build configured it.
const std::string& ConferenceUrl();

struct Entry {
  std::string name;
  std::string kind;      // the application xdg-open must choose
  std::string document;  // in the collection folder; empty: the conference address
  int tile;              // index into Tiles()
  int caption_rows;
  std::string Target() const {
    return !document.empty() ? std::string("collection/") + document : ConferenceUrl();
  }
};
void PrintTo(const Entry& entry, std::ostream* out);

// What a screen reader is told the entry's tile opens: its accessible description, as the
// build's content gives it.
std::string SpokenTarget(const Entry& entry);

// The tiles in reading order, as the build's content gives them (ContentEntries()).
const std::vector<Entry>& Entries();

// A Unix path as a Windows program sees it: on drive Z:, which Wine maps to the root.
std::string WindowsPath(const std::filesystem::path& path);

// The recorder's call for a click on `entry`'s tile, the launcher running in `cwd`: the target
// as the launcher hands it on, a document relative to its folder. Under Wine the shell resolves
// a document to its full path before handing it on, and folders are Windows paths.
Call ExpectedCall(const Entry& entry, const std::filesystem::path& cwd);

// Makes `work_dir`/collection with every entry's document in it.
void WriteCollection(const std::filesystem::path& work_dir);

}  // namespace e2e
