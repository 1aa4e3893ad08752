// Faulty variants of the real description (app/unit1.lfm), each with the one-line error it
// must give: at start-up (tests/unit/core_test.cpp), where it ends with the stream's byte, and
// in the build's check of the description (tests/e2e/description_check_test.cpp), where it
// starts with the fault's line and column in the text.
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
  std::string message;  // "<fault> in <component>"
  int line = 0;         // where the fault stands in `text`
  int column = 0;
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

// A row whose fault stands where `at` first occurs in `text`, at its '|' (columns count
// characters, as the text form's do).
inline BrokenDescription Row(std::string_view name, std::string text, std::string message,
                             std::string_view at) {
  const std::size_t bar = at.find('|');
  const std::size_t found =
      text.find(std::string(at.substr(0, bar)) + std::string(at.substr(bar + 1)));
  if (bar == std::string_view::npos || found == std::string::npos)
    throw std::runtime_error("no " + std::string(at));
  BrokenDescription row{name, std::move(text), std::move(message), 1, 1};
  for (std::size_t i = 0; i < found + bar; ++i) {
    if (row.text[i] == '\n') {
      ++row.line;
      row.column = 1;
    } else if ((static_cast<unsigned char>(row.text[i]) & 0xC0) != 0x80) {
      ++row.column;
    }
  }
  return row;
}

inline std::vector<BrokenDescription> BrokenDescriptions(const std::string& form1) {
  const std::string no_picture = "Picture.Data = png('../resources/launcher.manifest')";
  return {
      Row("LacksPanel1", WithoutObject(form1, "Panel1"), "field Panel1 has no component in Form1",
          "|object Form1"),
      Row("DuplicateName", Replaced(form1, "object Panel4: TPanel", "object Panel2: TPanel"),
          "duplicate component name Panel2 in Form1.Panel2",
          "|object Panel2: TPanel\n    Left = 408\n    Height = 90\n    Top = 328"),
      Row("HandlerUnbound", Replaced(form1, "    OnClick = Panel3Click\n", ""),
          "handler Panel3Click is not bound to any event in Form1", "|object Form1"),
      Row("UnknownProperty",
          Replaced(form1, "Caption = 'Цифровое обучение'", "Captoin = 'Цифровое обучение'"),
          "unknown property Captoin of TPanel in Form1.Panel2", "|Captoin"),
      Row("ClientWidthDisagrees", Replaced(form1, "ClientWidth = 596", "ClientWidth = 600"),
          "ClientWidth: 600 differs from Width 596 in Form1", "ClientWidth = |600"),
      Row("HeightDisagrees",
          Replaced(form1, "  Height = 568\n  Top = 233", "  Height = 570\n  Top = 233"),
          "ClientHeight: 568 differs from Height 570 in Form1", "ClientHeight = |568"),
      Row("FontHeightMinimum", Replaced(form1, "Font.Height = -16", "Font.Height = -2147483648"),
          "Font.Height: integer -2147483648 out of range -512..512 in Form1.Panel1",
          "Font.Height = |-2147483648"),
      Row("WidthTooLarge", Replaced(form1, "Width = 177", "Width = 40000"),
          "Width: integer 40000 out of range 0..32767 in Form1.Panel1", "Width = |40000"),
      Row("NegativeBevelWidth", Replaced(form1, "BevelWidth = 3", "BevelWidth = -3"),
          "BevelWidth: integer -3 out of range 0..255 in Form1.Panel1", "BevelWidth = |-3"),
      Row("BadPicture", Replaced(form1, "Picture.Data = png('../resources/cover.png')", no_picture),
          "Picture.Data: bad PNG: Not a PNG file in Form1.Image1", "Picture.Data = |png"),
  };
}

}  // namespace tk::testing
