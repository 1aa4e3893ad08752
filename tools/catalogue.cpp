/*
 * Turns tab-separated catalogue text into C++ initializer rows in a single pass. The bytes are
 * checked as UTF-8 first, then each line is split, validated and appended as a row, in the file's
 * order. Two sets carry state from line to line, to refuse a repeated tile or document. The first
 * fault throws CatalogueError, so a caller gets all the rows or none.
 */
#include "tools/catalogue.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "toolkit/textform.h"
#include "toolkit/utf.h"

namespace tools {

namespace {

// Tile names are pasted into the output as C++ member names, so only ASCII letters, digits and
// underscores pass, with no digit first.
bool IsComponentName(std::string_view name) {
  const auto start = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  const auto rest = [&](char c) { return start(c) || (c >= '0' && c <= '9'); };
  return !name.empty() && start(name[0]) && std::all_of(name.begin() + 1, name.end(), rest);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Empty parts are kept: "a\t" gives "a" and "", and empty text gives one empty part. The parts are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string CompileCatalogue(std::string_view text, std::string_view name) {
  const std::string file(name);
  text = tk::WithoutByteOrderMark(text);
  if (const std::optional<tk::TextPlace> place = tk::FirstIllFormedUtf8(text)) {
    throw CatalogueError(file + ':' + std::to_string(place->line) + ':' +
                         std::to_string(place->column) + ": " + std::string(tk::kNotUtf8));
  }
  std::string rows;
  std::set<std::string, std::less<>> tiles;
  std::set<std::string, std::less<>> documents;
  int number = 0;
  for (std::string_view line : Split(text, '\n')) {
    // Counted before any line is skipped, so messages match the line numbers an editor shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    const std::string where = file + ':' + std::to_string(number) + ": ";
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() != 3) {
      std::string message = where + "expected tile, caption and target separated by tabs, found " +
                            std::to_string(fields.size()) +
                            (fields.size() == 1 ? " field" : " fields");
      if (fields.size() > 3 && fields.back().empty()) message += " (a tab at the end of the line?)";
      throw CatalogueError(message);
    }
    const std::string_view tile = fields[0];
    const std::string_view caption = fields[1];
    const std::string_view target = fields[2];
    if (!IsComponentName(tile)) {
      throw CatalogueError(where + "the tile '" + std::string(tile) + "' is not a component name");
    }
    if (!tiles.emplace(tile).second) {
      throw CatalogueError(where + std::string(tile) + " has an entry already");
    }
    // Both fields go unescaped into C++ string literals, which a quote would end and a backslash
    // would alter.
    if ((std::string(caption) + std::string(target)).find_first_of("\"\\") != std::string::npos) {
      throw CatalogueError(where + "no quotes or backslashes in a caption or target");
    }
    std::string shown;
    // Writes a backslash and an "r", not a carriage return: "A|B" becomes A\rB in the literal, and
    // the compiler makes the line break. This must follow the backslash check above.
    for (const char c : caption) shown += c == '|' ? std::string("\\r") : std::string(1, c);
    const std::string head = "&TForm1::" + std::string(tile) + ", \"" + shown + "\", ";
    // Emitted without quotes, as an identifier that the including code must have in scope.
    if (target == "@CONFERENCE_URL@") {
      rows += "{TTargetKind::kWebAddress, " + head + "kConferenceUrl},\n";
    } else if (target.starts_with("https://")) {
      rows += "{TTargetKind::kWebAddress, " + head + '"' + std::string(target) + "\"},\n";
    } else if (target.empty() || target.find('/') != std::string_view::npos ||
               target.front() == '.' || target.front() == ' ' || target.back() == '.' ||
               target.back() == ' ') {
      throw CatalogueError(where + "'" + std::string(target) +
                           "' is neither a document's file name (no folders, no leading or "
                           "trailing dot or space) nor an https:// address");
    } else {
      // "Guide.pdf" and "guide.PDF" count as one document; letters outside ASCII are compared as
      // they are. Addresses may repeat.
      if (!documents.insert(AsciiLower(target)).second) {
        throw CatalogueError(where + "the document '" + std::string(target) +
                             "' has an entry already");
      }
      rows += "{TTargetKind::kDocument, " + head + '"' + std::string(target) + "\"},\n";
    }
  }
  if (rows.empty()) throw CatalogueError(file + ": no entries");
  return "// Made from " + file + " by lfmc --catalogue.\n" + rows;
}

}  // namespace tools
