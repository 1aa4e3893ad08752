// The program's catalogue (app/unit1.cpp's kCatalogue) from app/catalogue.tsv: one line a
// tile, "TILE<tab>CAPTION<tab>TARGET", where the caption's "|" breaks its lines and the target
// is a document's file name in collection/, an https:// address or @CONFERENCE_URL@ (the
// build's address). Empty lines and lines that begin with "#" are skipped; the file is UTF-8,
// a leading byte order mark and CRLF line ends allowed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tools {

// A fault of the file, as one line that names it (and the line, where there is one).
class CatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rows of catalogue.inc from the file's bytes, one {kind, tile, caption, target} a line;
// `name` is the file as messages name it.
std::string CompileCatalogue(std::string_view text, std::string_view name);

}  // namespace tools
