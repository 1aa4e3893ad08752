// The build's check of the description: after lfmc, tools/formcheck loads the compiled
// description into TForm1 on a backend without a display. The real description passes; each
// broken variant of it fails with one line naming the place in app/unit1.lfm, the component and
// the property, as does a control outside the window; a picture smaller than its control and a
// stored caption that the window's creation replaces each give one warning line.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"
#include "tests/unit/broken_descriptions.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SOURCE_DIR;

class DescriptionCheckTest : public ::testing::Test {
 protected:
  // The description's pictures where its references find them, as beside app/ in the source;
  // the icons are the build's.
  void SetUp() override {
    dir_ = MakeTempDir("description-check");
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "resources");
    for (const char* file : {"cover.png", "btn_close.png", "launcher.manifest"})
      fs::copy_file(kSourceDir / "resources" / file, dir_ / "resources" / file);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Compiles `text` as app/unit1.lfm and checks the result as the build does, from the folder
  // above app/, so that the places read app/unit1.lfm:LINE:COLUMN.
  CommandResult Check(const std::string& text) const { return CompileAndCheck(text, {}); }

  // Measures the tiles' captions in `text` with the build's glyphs, as the Linux build does.
  CommandResult Fit(const std::string& text) const {
    return CompileAndCheck(text, {"--fit", GLYPHS_BIN});
  }

  // lfmc on `text`, then formcheck with `options`.
  CommandResult CompileAndCheck(const std::string& text,
                                const std::vector<std::string>& options) const {
    WriteText(dir_ / "app/unit1.lfm", text);
    const CommandResult compiled =
        RunCommand({"/bin/sh", "-c",
                    R"(cd "$1" && exec "$2" app/unit1.lfm "$3" --map "$4" --include-dir "$5")",
                    "sh", dir_.string(), LFMC, Stream(), Map(), ICON_DIR},
                   Millis(60000));
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    std::vector<std::string> argv = {FORMCHECK, Stream(), "--map", Map()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("BTN_CLOSE=" + (kSourceDir / "resources/btn_close.png").string());
    return RunCommand(argv, Millis(60000));
  }

  std::string Stream() const { return (dir_ / "TFORM1.bin").string(); }
  std::string Map() const { return (dir_ / "TFORM1.map").string(); }

  fs::path dir_;
};

TEST_F(DescriptionCheckTest, PassesTheRealDescription) {
  const CommandResult result = Check(ReadText(kSourceDir / "app/unit1.lfm"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
}

class BrokenDescriptionCheckTest
    : public DescriptionCheckTest,
      public ::testing::WithParamInterface<tk::testing::BrokenDescription> {};

// The build's line is the loader's; for a deleted tile's panel, with what to do about the
// window's class.
std::string BuildMessage(std::string message) {
  const std::string lacks = " has no component in ";
  const std::size_t at = message.find(lacks);
  if (message.starts_with("field ") && at != std::string::npos) {
    const std::string field = message.substr(6, at - 6);
    message.insert(at + lacks.size() - 4,
                   " (to drop a tile, keep its panel with Visible = False; to delete it, remove "
                   "the field " +
                       field + " and its click handler from TForm1 in app/unit1.cpp)");
  }
  return message;
}

TEST_P(BrokenDescriptionCheckTest, FailsWithOneLineNamingThePlace) {
  const CommandResult result = Check(GetParam().text);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output, "formcheck: app/unit1.lfm:" + std::to_string(GetParam().line) + ":" +
                               std::to_string(GetParam().column) + ": " +
                               BuildMessage(GetParam().message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Form1, BrokenDescriptionCheckTest,
    ::testing::ValuesIn(tk::testing::BrokenDescriptions(ReadText(kSourceDir / "app/unit1.lfm"))),
    [](const auto& test) { return std::string(test.param.name); });

// Controls outside the window's client area fail the build, naming the property that puts
// them there; controls that touch its edges pass.
struct LayoutRow {
  const char* name;
  const char* from;  // the first occurrence in the real description
  const char* to;
  const char* message;  // after "formcheck: app/unit1.lfm:LINE:COLUMN: "
  int line_after_from;  // the fault's line: that of `from`, plus this
};

TEST_F(DescriptionCheckTest, ControlsOutsideTheWindowFailNamingThem) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const LayoutRow rows[] = {
      {"below the window", "    Top = 232\n", "    Top = 5000\n",
       "Top: Panel3 at 408,5000 size 177x90 lies wholly outside the window's client area 596x568 "
       "in Form1.Panel3",
       0},
      {"across the right edge", "    Left = 408\n    Height = 90\n    Top = 136\n    Width = 177",
       "    Left = 408\n    Height = 90\n    Top = 136\n    Width = 190",
       "Width: Panel2 at 408,136 size 190x90 lies partly outside the window's client area 596x568 "
       "in Form1.Panel2",
       3},
      {"left of the window", "    Left = 425\n", "    Left = -1\n",
       "Left: Label1 at -1,8 size 131x25 lies partly outside the window's client area 596x568 in "
       "Form1.Label1",
       0},
  };
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.name);
    const tk::testing::BrokenDescription broken =
        tk::testing::Row(row.name, tk::testing::Replaced(form1, row.from, row.to), row.message,
                         std::string("|") + row.to);
    const CommandResult result = Check(broken.text);
    EXPECT_EQ(result.status, 1) << result.output;
    const std::string place = "app/unit1.lfm:" + std::to_string(broken.line + row.line_after_from);
    EXPECT_TRUE(result.output.starts_with("formcheck: " + place + ":")) << result.output;
    EXPECT_TRUE(result.output.ends_with(std::string(": ") + row.message + "\n")) << result.output;
  }
  // Flush with the bottom right corner: inside.
  const CommandResult flush = Check(tk::testing::Replaced(form1, "    Top = 520\n    Width = 177",
                                                          "    Top = 532\n    Width = 188"));
  EXPECT_EQ(flush.status, 0) << flush.output;
  EXPECT_EQ(flush.output, "");
}

// What builds but may not be meant gives one warning line each: a picture smaller than its
// control (the real cover, 402 wide in a 400-wide control, is clipped without a word), and a
// stored caption that the window's creation replaces with another text.
TEST_F(DescriptionCheckTest, WarnsOfASmallPictureAndOfAReplacedCaption) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const tk::testing::BrokenDescription small =
      tk::testing::Row("small",
                       tk::testing::Replaced(form1, "png('../resources/cover.png')",
                                             "png('../resources/btn_close.png')"),
                       "", "Picture.Data = |png");
  CommandResult result = Check(small.text);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "formcheck: warning: app/unit1.lfm:" + std::to_string(small.line) + ":" +
                               std::to_string(small.column) +
                               ": Picture.Data: the picture is 16x16, smaller than the control's "
                               "400x568: it leaves a gap in Form1.Image1\n");

  const tk::testing::BrokenDescription caption = tk::testing::Row(
      "caption", tk::testing::Replaced(form1, "'Цифровое обучение'", "'Новое обучение'"), "",
      "Caption = |'Новое обучение'");
  result = Check(caption.text);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "formcheck: warning: app/unit1.lfm:" + std::to_string(caption.line) +
                               ":" + std::to_string(caption.column) +
                               ": Caption: 'Новое обучение' is not shown: the window's creation "
                               "sets it to 'Цифровое обучение' (app/catalogue.tsv) "
                               "in Form1.Panel2\n");
}

// Measured with the Linux program's glyphs, the real captions fit their tiles; a stored caption
// too wide for its tile, or of more lines than its height holds, gives one warning with the
// sizes. The fifth tile's caption is the stored one (its catalogue line gives none).
TEST_F(DescriptionCheckTest, WarnsOfACaptionThatDoesNotFitItsTile) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  CommandResult result = Fit(form1);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");

  const std::size_t panel = form1.find("object Panel5: TPanel");
  ASSERT_NE(panel, std::string::npos);
  const std::size_t caption = form1.find("Caption = ", panel);
  const std::size_t end = form1.find('\n', caption);
  for (const auto& [value, problem] : std::vector<std::pair<std::string, std::string>>{
           {"'" + std::string(60, 'W') + "'", "' is "}, {"'A'#13'B'#13'C'#13'D'", "lines take "}}) {
    std::string text = form1;
    text.replace(caption, end - caption, "Caption = " + value);
    const tk::testing::BrokenDescription at =
        tk::testing::Row("fit", text, "", "Caption = |" + value);
    result = Fit(text);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(
        result.output.starts_with("formcheck: warning: app/unit1.lfm:" + std::to_string(at.line) +
                                  ":" + std::to_string(at.column) + ": Caption: "))
        << result.output;
    EXPECT_NE(result.output.find(problem), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("the tile's text area of "), std::string::npos) << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
  }
}

// A tile hidden with Visible = False needs no line in app/catalogue.tsv; where it keeps one,
// its document would be required on the medium and never opened: one line says to remove it.
TEST_F(DescriptionCheckTest, AHiddenTileWithACatalogueLineFailsNamingIt) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const tk::testing::BrokenDescription hidden =
      tk::testing::Row("hidden",
                       tk::testing::Replaced(form1, "  object Panel5: TPanel\n",
                                             "  object Panel5: TPanel\n    Visible = False\n"),
                       "", "Visible = |False");
  const CommandResult result = Check(hidden.text);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output, "formcheck: app/unit1.lfm:" + std::to_string(hidden.line) + ":" +
                               std::to_string(hidden.column) +
                               ": Visible: Panel5 is hidden, but app/catalogue.tsv gives it an "
                               "entry: remove that line, or show the tile in Form1.Panel5\n");
}

}  // namespace
}  // namespace e2e
