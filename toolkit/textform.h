// The text form of a component description, as kept beside the source:
//
//   object Form1: TForm1
//     Left = 1055
//     Caption = 'Велдора-2023'
//     BorderIcons = [biSystemMenu, biMinimize]
//     Picture.Data = png('../resources/cover.png')
//     object Panel1: TPanel
//       ...
//     end
//   end
//
// Values: integers (decimal, or $hex), reals (kExtended), strings ('..' with ''
// for a quote, #N for code point N, pieces joined with +), identifiers, True,
// False, nil, sets [a, b], lists ( .. ), binary { hex }, collections
// < item .. end >. File references build binary values from files:
//   file('p')  the file's bytes
//   png('p')   short string 'TPortableNetworkGraphic', 4-byte length, the file
//   ico('p')   4-byte length, the file
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/stream.h"

namespace tk {

// what(): "line L, column C: <message>"
class TextFormError : public std::runtime_error {
 public:
  TextFormError(const std::string& message, int line, int column);
  const std::string& message() const { return message_; }
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  std::string message_;
  int line_;
  int column_;
};

// Loads the file a reference names (the path as written); throws to fail.
using FileLoader = std::function<std::vector<std::uint8_t>(const std::string& path)>;
// What png('p') stores of the file it loaded; empty: the file as it is.
using PngRewriter = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& png)>;

// The text is UTF-8, a leading byte order mark allowed; elsewhere a TextFormError that says
// kNotUtf8 at the first byte that is not.
ComponentNode ParseTextForm(std::string_view text, const FileLoader& load_file,
                            const PngRewriter& rewrite_png = {});

// What a text file a publisher edits gets where it is not UTF-8.
inline constexpr std::string_view kNotUtf8 =
    "not valid UTF-8 (saved as Windows-1251? save it as UTF-8)";

// Prints a tree in the text form (binary values as hex), so that parsing the
// result gives the same stream.
std::string PrintTextForm(const ComponentNode& root);

}  // namespace tk
