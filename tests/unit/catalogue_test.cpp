// app/catalogue.tsv compiled as lfmc --catalogue compiles it: the rows the program's catalogue
// is made of, and one line naming the file's line for each fault a publisher's editor may make.
#include "tools/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/textform.h"

namespace tools {
namespace {

// The path is a label here: CompileCatalogue gets the text itself, and this string comes back in
// the made header line and at the front of each fault. The expectations below spell it out, so a
// change here must be made there too.
constexpr const char* kFile = "app/catalogue.tsv";

// Turns the exception into a string that a table row can compare with EXPECT_EQ. A text that
// compiles gives "(no fault)" and so fails its row with a readable difference, and an exception of
// another type passes through and fails the test.
std::string FaultOf(const std::string& text) {
  try {
    CompileCatalogue(text, kFile);
  } catch (const CatalogueError& error) {
    return error.what();
  }
  return "(no fault)";
}

TEST(Catalogue, CompilesEachKindOfTarget) {
  // One input holds a comment, an empty line, a CR LF ending and each form of target. The
  // caption's '|' comes out as the two characters of the escape \r, @CONFERENCE_URL@ as the bare
  // identifier kConferenceUrl, and the CR before the line feed is not part of the file name.
  const std::string rows = CompileCatalogue(
      "# tile\tcaption\ttarget\n"
      "\n"
      "Panel1\tДве|строки\tОбложка «2024» — том 1.pdf\r\n"
      "Panel2\tСайт\t@CONFERENCE_URL@\n"
      "Panel3\tАрхив\thttps://example.org/archive\n",
      kFile);
  EXPECT_EQ(rows,
            "// Made from app/catalogue.tsv by lfmc --catalogue.\n"
            "{TTargetKind::kDocument, &TForm1::Panel1, \"Две\\rстроки\", "
            "\"Обложка «2024» — том 1.pdf\"},\n"
            "{TTargetKind::kWebAddress, &TForm1::Panel2, \"Сайт\", kConferenceUrl},\n"
            "{TTargetKind::kWebAddress, &TForm1::Panel3, \"Архив\", "
            "\"https://example.org/archive\"},\n");
}

// Notepad's "UTF-8 with BOM" gives the same rows as plain UTF-8.
TEST(Catalogue, ALeadingByteOrderMarkIsNotPartOfTheFirstTile) {
  const std::string line = "Panel1\tОбложка\tОбложка.pdf\n";
  EXPECT_EQ(CompileCatalogue("\xEF\xBB\xBF" + line, kFile), CompileCatalogue(line, kFile));
}

TEST(Catalogue, NamesEachFaultWithItsLine) {
  const std::string ok = "Panel1\tA\ta.pdf\n";
  const std::string not_utf8 = std::string(tk::kNotUtf8);
  struct Row {
    std::string text;
    std::string fault;
  };
  // Columns count characters from 1, not bytes: "Panel2", the tab and the three letters of "Вел"
  // are ten characters, so the bad byte after them is at 11, although it is the fourteenth byte.
  const std::vector<Row> rows = {
      // "Обложка" saved as Windows-1251 on the second line, after a tab.
      {ok + "Panel2\t\xCE\xE1\xEB\xEE\xE6\xEA\xE0\tb.pdf\n", "app/catalogue.tsv:2:8: " + not_utf8},
      {ok + "Panel2\tВел\xC2\tb.pdf\n", "app/catalogue.tsv:2:11: " + not_utf8},
      {"Panel1\tA\ta.pdf\t\n",
       "app/catalogue.tsv:1: expected tile, caption and target separated by tabs, found 4 fields "
       "(a tab at the end of the line?)"},
      {"Panel1 A a.pdf\n",
       "app/catalogue.tsv:1: expected tile, caption and target separated by tabs, found 1 field"},
      {"Panel1\tA\ta.pdf\tb.pdf\n",
       "app/catalogue.tsv:1: expected tile, caption and target separated by tabs, found 4 fields"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFPanel1\tA\ta.pdf\n",
       "app/catalogue.tsv:1: the tile '\xEF\xBB\xBFPanel1' is not a component name"},
      {"Панель1\tA\ta.pdf\n", "app/catalogue.tsv:1: the tile 'Панель1' is not a component name"},
      {ok + ok, "app/catalogue.tsv:2: Panel1 has an entry already"},
      {"Panel1\t\"A\"\ta.pdf\n",
       "app/catalogue.tsv:1: no quotes or backslashes in a caption or target"},
      {"Panel1\tA\tdocs/a.pdf\n",
       "app/catalogue.tsv:1: 'docs/a.pdf' is neither a document's file name (no folders, no "
       "leading or trailing dot or space) nor an https:// address"},
      {"Panel1\tA\t\n",
       "app/catalogue.tsv:1: '' is neither a document's file name (no folders, no leading or "
       "trailing dot or space) nor an https:// address"},
      {ok + "Panel2\tB\tA.PDF\n", "app/catalogue.tsv:2: the document 'A.PDF' has an entry already"},
      {"# nothing but a comment\n\n", "app/catalogue.tsv: no entries"},
  };
  for (const Row& row : rows) EXPECT_EQ(FaultOf(row.text), row.fault) << row.text;
}

}  // namespace
}  // namespace tools
