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

// A row whose fault stands at byte `offset` of `text` (columns count characters, as the text
// form's do).
inline BrokenDescription RowAt(std::string_view name, std::string text, std::string message,
                               std::size_t offset) {
  BrokenDescription row{name, std::move(text), std::move(message), 1, 1};
  for (std::size_t i = 0; i < offset; ++i) {
    if (row.text[i] == '\n') {
      ++row.line;
      row.column = 1;
    } else if ((static_cast<unsigned char>(row.text[i]) & 0xC0) != 0x80) {
      ++row.column;
    }
  }
  return row;
}

// A row whose fault stands where `at` first occurs in `text`, at its '|'.
inline BrokenDescription Row(std::string_view name, std::string text, std::string message,
                             std::string_view at) {
  const std::size_t bar = at.find('|');
  const std::size_t found =
      text.find(std::string(at.substr(0, bar)) + std::string(at.substr(bar + 1)));
  if (bar == std::string_view::npos || found == std::string::npos)
    throw std::runtime_error("no " + std::string(at));
  return RowAt(name, std::move(text), std::move(message), found + bar);
}

// Where the value of the first property line `key = ...` indented by `indent` begins.
inline std::size_t ValueAt(const std::string& text, std::string_view key, std::size_t indent) {
  const std::string line = "\n" + std::string(indent, ' ') + std::string(key) + " = ";
  const std::size_t at = text.find(line);
  if (at == std::string::npos) throw std::runtime_error("no " + line.substr(1));
  return at + line.size();
}

// The value there, up to the line's end.
inline std::string ValueFrom(const std::string& text, std::size_t at) {
  return text.substr(at, text.find('\n', at) - at);
}

// The component whose text holds byte `offset`: a child of the form, or the form.
inline std::string OwnerAt(const std::string& text, std::size_t offset) {
  const std::size_t object = text.rfind("\n  object ", offset);
  constexpr std::string_view kForm = "Form1";
  if (object == std::string::npos) return std::string(kForm);
  const std::size_t end = text.find("\n  end\n", object);
  if (end != std::string::npos && end < offset) return std::string(kForm);
  const std::size_t name = object + 10;
  return std::string(kForm) + "." + text.substr(name, text.find(':', name) - name);
}

// A variant whose first child with a `key` has `value` there instead: the row of its fault.
inline BrokenDescription ValueRow(std::string_view name, const std::string& form1,
                                  std::string_view key, std::string_view value,
                                  const std::string& fault) {
  const std::size_t at = ValueAt(form1, key, 4);
  std::string text = form1;
  text.replace(at, ValueFrom(form1, at).size(), value);
  return RowAt(name, std::move(text), std::string(key) + ": " + fault + " in " + OwnerAt(form1, at),
               at);
}

inline std::vector<BrokenDescription> BrokenDescriptions(const std::string& form1) {
  const std::string no_picture = "Picture.Data = png('../resources/launcher.manifest')";
  // The later of Panel2 and Panel4 named Panel2: the fault stands at the second name.
  const std::size_t panel2 = form1.find("\n  object Panel2: TPanel");
  const std::size_t panel4 = form1.find("\n  object Panel4: TPanel");
  std::string duplicate = form1;
  if (panel2 != std::string::npos && panel4 != std::string::npos) {
    duplicate.replace(panel4 + 15, 1, "2");
  }
  // Panel2's caption property misspelt.
  const std::size_t caption = form1.find("\n    Caption = ", panel2);
  std::string misspelt = form1;
  if (caption != std::string::npos) misspelt.replace(caption + 5, 7, "Captoin");
  // The form's own sizes: two spaces in, before its first child.
  const std::string width = ValueFrom(form1, ValueAt(form1, "Width", 2));
  const std::string client_height = ValueFrom(form1, ValueAt(form1, "ClientHeight", 2));
  const std::string wider =
      std::to_string(std::stoi(ValueFrom(form1, ValueAt(form1, "ClientWidth", 2))) + 4);
  const std::string taller =
      std::to_string(std::stoi(ValueFrom(form1, ValueAt(form1, "Height", 2))) + 2);
  std::string other_width = form1;
  other_width.replace(ValueAt(form1, "ClientWidth", 2),
                      ValueFrom(form1, ValueAt(form1, "ClientWidth", 2)).size(), wider);
  std::string other_height = form1;
  other_height.replace(ValueAt(form1, "Height", 2),
                       ValueFrom(form1, ValueAt(form1, "Height", 2)).size(), taller);
  return {
      Row("LacksPanel1", WithoutObject(form1, "Panel1"), "field Panel1 has no component in Form1",
          "|object Form1"),
      RowAt("DuplicateName", duplicate, "duplicate component name Panel2 in Form1.Panel2",
            std::max(panel2, panel4) + 3),
      Row("HandlerUnbound", Replaced(form1, "    OnClick = Panel3Click\n", ""),
          "handler Panel3Click is not bound to any event in Form1", "|object Form1"),
      RowAt("UnknownProperty", misspelt, "unknown property Captoin of TPanel in Form1.Panel2",
            caption + 5),
      RowAt("ClientWidthDisagrees", other_width,
            "ClientWidth: " + wider + " differs from Width " + width + " in Form1",
            ValueAt(form1, "ClientWidth", 2)),
      RowAt("HeightDisagrees", other_height,
            "ClientHeight: " + client_height + " differs from Height " + taller + " in Form1",
            ValueAt(form1, "ClientHeight", 2)),
      ValueRow("FontHeightMinimum", form1, "Font.Height", "-2147483648",
               "integer -2147483648 out of range -512..512"),
      ValueRow("WidthTooLarge", form1, "Width", "40000", "integer 40000 out of range 0..32767"),
      ValueRow("NegativeBevelWidth", form1, "BevelWidth", "-3", "integer -3 out of range 0..255"),
      Row("BadPicture", Replaced(form1, "Picture.Data = png('../resources/cover.png')", no_picture),
          "Picture.Data: bad PNG: Not a PNG file in Form1.Image1", "Picture.Data = |png"),
  };
}

}  // namespace tk::testing
