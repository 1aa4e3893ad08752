// Faulty variants of the real description (app/unit1.lfm), each with the start of the one-line
// error it must give: at start-up (tests/unit/core_test.cpp) and in the build's check of the
// description (tests/e2e/description_check_test.cpp).
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tk::testing {

struct BrokenDescription {
  std::string_view name;
  std::string text;
  std::string message;  // up to the offset: "<fault> in <component> at byte "
};

inline void PrintTo(const BrokenDescription& row, std::ostream* os) { *os << row.name; }

// `text` with the first `from` replaced by `to`.
inline std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
  return text.replace(at, from.size(), to);
}

// `text` without the top-level object `name`.
inline std::string WithoutObject(std::string text, std::string_view name) {
  const std::size_t start = text.find("\n  object " + std::string(name) + ":");
  const std::size_t end = text.find("\n  end\n", start);
  if (start == std::string::npos || end == std::string::npos)
    throw std::runtime_error("no object " + std::string(name));
  return text.erase(start, end + 6 - start);
}

inline std::vector<BrokenDescription> BrokenDescriptions(const std::string& form1) {
  return {
      {"LacksPanel1", WithoutObject(form1, "Panel1"),
       "field Panel1 has no component in Form1 at byte "},
      {"DuplicateName", Replaced(form1, "object Panel4: TPanel", "object Panel2: TPanel"),
       "duplicate component name Panel2 in Form1.Panel2 at byte "},
      {"HandlerUnbound", Replaced(form1, "    OnClick = Panel3Click\n", ""),
       "handler Panel3Click is not bound to any event in Form1 at byte "},
      {"ClientWidthDisagrees", Replaced(form1, "ClientWidth = 596", "ClientWidth = 600"),
       "ClientWidth: 600 differs from Width 596 in Form1 at byte "},
      {"HeightDisagrees",
       Replaced(form1, "  Height = 568\n  Top = 233", "  Height = 570\n  Top = 233"),
       "ClientHeight: 568 differs from Height 570 in Form1 at byte "},
      {"FontHeightMinimum", Replaced(form1, "Font.Height = -16", "Font.Height = -2147483648"),
       "Font.Height: integer -2147483648 out of range -512..512 in Form1.Panel1 at byte "},
      {"WidthTooLarge", Replaced(form1, "Width = 177", "Width = 40000"),
       "Width: integer 40000 out of range 0..32767 in Form1.Panel1 at byte "},
      {"NegativeBevelWidth", Replaced(form1, "BevelWidth = 3", "BevelWidth = -3"),
       "BevelWidth: integer -3 out of range 0..255 in Form1.Panel1 at byte "},
  };
}

}  // namespace tk::testing
