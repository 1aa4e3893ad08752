// The build's check of the description: after lfmc, tools/formcheck loads the compiled
// description into TForm1 on a backend without a display. The real description passes; each
// broken variant of it fails with one line naming the place in app/unit1.lfm, the component and
// the property, as does a control outside the window; a picture of another size than its
// control and a stored caption that the window's creation replaces each give one warning line.
// The variants are made of whatever the sources hold: the tiles and their places come from the
// build's content (catalogue.json), their captions from app/catalogue.tsv.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"
#include "tests/unit/broken_descriptions.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SOURCE_DIR;

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// A PNG's size, from its header.
Size PngSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto be32 = [&](int at) {
    return static_cast<int>(header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 |
                            header[at + 3]);
  };
  return {be32(16), be32(20)};
}

// `text` with the value of `property` in the top-level object `object` set to `value`.
std::string WithProperty(const std::string& text, const std::string& object,
                         const std::string& property, const std::string& value) {
  const std::size_t start = text.find("\n  object " + object + ":");
  const std::size_t end = text.find("\n  end\n", start);
  const std::size_t at = text.find("\n    " + property + " = ", start);
  if (start == std::string::npos || at == std::string::npos || at > end)
    throw std::runtime_error("no " + property + " in " + object);
  const std::size_t from = at + 8 + property.size();
  std::string changed = text;
  return changed.replace(from, text.find('\n', from) - from, value);
}

// app/catalogue.tsv's lines: tile, caption ("|" between lines), target.
std::vector<std::vector<std::string>> CatalogueLines() {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(ReadText(kSourceDir / "app/catalogue.tsv"));
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.starts_with("#")) continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t tab = 0; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      fields.push_back(line.substr(from, tab - from));
    fields.push_back(line.substr(from));
    if (fields.size() == 3) lines.push_back(fields);
  }
  return lines;
}

// The line of app/catalogue.tsv for `tile`, or none.
std::optional<std::vector<std::string>> CatalogueLine(const std::string& tile) {
  for (const auto& line : CatalogueLines())
    if (line[0] == tile) return line;
  return std::nullopt;
}

// The component whose picture is the cover.
std::string CoverComponent() {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const std::size_t picture = form1.find("Picture.Data = png('../resources/cover.png')");
  const std::size_t object = form1.rfind("\n  object ", picture) + 10;
  return form1.substr(object, form1.find(':', object) - object);
}

// The warning a cover of `picture` gives in the real description, or none.
std::string PictureWarning(Size picture) {
  const Rect control = CoverArea();
  if (picture.width == control.width && picture.height == control.height) return "";
  const tk::testing::BrokenDescription at =
      tk::testing::Row("cover", ReadText(kSourceDir / "app/unit1.lfm"), "", "Picture.Data = |png");
  const std::string sizes = SizeText(control.width, control.height);
  const bool smaller = picture.width < control.width || picture.height < control.height;
  return "formcheck: warning: app/unit1.lfm:" + std::to_string(at.line) + ":" +
         std::to_string(at.column) + ": Picture.Data: the picture is " +
         SizeText(picture.width, picture.height) +
         (smaller ? ", smaller than the control's " + sizes + ": it leaves a gap"
                  : ", larger than the control's " + sizes + ": the window shows its top left " +
                        sizes + " alone") +
         " in Form1." + CoverComponent() + "\n";
}

// The real cover's warning, which the check of every variant with it prints first.
std::string CoverWarning() { return PictureWarning(PngSize(kSourceDir / "resources/cover.png")); }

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

  // The cover as a picture of one colour, `width` x `height`.
  void WriteCover(int width, int height) const {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGB;
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0x80);
    const std::string path = (dir_ / "resources/cover.png").string();
    ASSERT_NE(png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), 0, nullptr), 0)
        << png.message;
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

// The real description passes: at most its cover's size is remarked on.
TEST_F(DescriptionCheckTest, PassesTheRealDescription) {
  const CommandResult result = Check(ReadText(kSourceDir / "app/unit1.lfm"));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, CoverWarning());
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
TEST_F(DescriptionCheckTest, ControlsOutsideTheWindowFailNamingThem) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const Size client = ClientSize();
  const std::string area = SizeText(client.width, client.height);
  ASSERT_GE(Tiles().size(), 3U);
  const Tile& below = Tiles()[0];
  const Tile& across = Tiles()[1];
  const Tile& left = Tiles()[2];
  const int wide = client.width - across.rect.x + 13;
  struct Row {
    const char* name;
    std::string tile, property, value, message;
  };
  const Row rows[] = {
      {"below the window", below.name, "Top", "5000",
       "Top: " + below.name + " at " + std::to_string(below.rect.x) + ",5000 size " +
           SizeText(below.rect.width, below.rect.height) +
           " lies wholly outside the window's client area " + area},
      {"across the right edge", across.name, "Width", std::to_string(wide),
       "Width: " + across.name + " at " + std::to_string(across.rect.x) + "," +
           std::to_string(across.rect.y) + " size " + SizeText(wide, across.rect.height) +
           " lies partly outside the window's client area " + area},
      {"left of the window", left.name, "Left", "-1",
       "Left: " + left.name + " at -1," + std::to_string(left.rect.y) + " size " +
           SizeText(left.rect.width, left.rect.height) +
           " lies partly outside the window's client area " + area},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const tk::testing::BrokenDescription broken =
        tk::testing::Row(row.name, WithProperty(form1, row.tile, row.property, row.value), "",
                         row.property + " = |" + row.value + "\n");
    const CommandResult result = Check(broken.text);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(result.output, "formcheck: app/unit1.lfm:" + std::to_string(broken.line) + ":" +
                                 std::to_string(broken.column) + ": " + row.message + " in Form1." +
                                 row.tile + "\n");
  }
  // Flush with the bottom right corner: inside.
  const Tile& last = Tiles().back();
  const std::string flush = WithProperty(
      WithProperty(form1, last.name, "Left", std::to_string(client.width - last.rect.width)),
      last.name, "Top", std::to_string(client.height - last.rect.height));
  const CommandResult inside = Check(flush);
  EXPECT_EQ(inside.status, 0) << inside.output;
  EXPECT_EQ(inside.output, CoverWarning());
}

// What builds but may not be meant gives one warning line each: a cover smaller than its
// control (a gap), or larger (clipped), and a stored caption that the window's creation
// replaces with another text.
TEST_F(DescriptionCheckTest, WarnsOfACoverOfAnotherSizeAndOfAReplacedCaption) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  const Rect control = CoverArea();
  const struct {
    const char* name;
    Size picture;
  } covers[] = {
      {"the control's size", {control.width, control.height}},
      {"two columns more", {control.width + 2, control.height}},
      {"a row more", {control.width, control.height + 1}},
      {"narrower", {control.width - 100, control.height}},
      {"wider and shorter", {control.width + 10, control.height - 10}},
      {"an icon's size", {16, 16}},
  };
  for (const auto& cover : covers) {
    SCOPED_TRACE(cover.name);
    WriteCover(cover.picture.width, cover.picture.height);
    const CommandResult result = Check(form1);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, PictureWarning(cover.picture));
  }
  fs::copy_file(kSourceDir / "resources/cover.png", dir_ / "resources/cover.png",
                fs::copy_options::overwrite_existing);

  // A tile whose catalogue line gives it a caption, its stored caption changed.
  std::string tile;
  std::string caption;
  for (const auto& line : CatalogueLines()) {
    if (!line[1].empty() && form1.find("\n  object " + line[0] + ":") != std::string::npos) {
      tile = line[0];
      caption = line[1];
      break;
    }
  }
  ASSERT_FALSE(tile.empty()) << "app/catalogue.tsv gives no tile a caption";
  std::replace(caption.begin(), caption.end(), '|', ' ');
  const tk::testing::BrokenDescription replaced =
      tk::testing::Row("caption", WithProperty(form1, tile, "Caption", "'Новое обучение'"), "",
                       "Caption = |'Новое обучение'");
  const CommandResult result = Check(replaced.text);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output,
            CoverWarning() + "formcheck: warning: app/unit1.lfm:" + std::to_string(replaced.line) +
                ":" + std::to_string(replaced.column) +
                ": Caption: 'Новое обучение' is not shown: the window's creation "
                "sets it to '" +
                caption + "' (app/catalogue.tsv) in Form1." + tile + "\n");
}

// Measured with the Linux program's glyphs, the real captions fit their tiles; a stored caption
// too wide for its tile, or of more lines than its height holds, gives one warning with the
// sizes. It is tried on a tile whose caption is the stored one (its catalogue line gives none).
TEST_F(DescriptionCheckTest, WarnsOfACaptionThatDoesNotFitItsTile) {
  const std::string form1 = ReadText(kSourceDir / "app/unit1.lfm");
  CommandResult result = Fit(form1);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");

  std::string tile;
  for (const Tile& shown : Tiles()) {
    const auto line = CatalogueLine(shown.name);
    if (!line || (*line)[1].empty()) {
      tile = shown.name;
      break;
    }
  }
  ASSERT_FALSE(tile.empty()) << "every tile's caption comes from app/catalogue.tsv";
  const std::size_t panel = form1.find("\n  object " + tile + ":");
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
  ASSERT_FALSE(Tiles().empty());
  const std::string tile = Tiles().front().name;
  ASSERT_TRUE(CatalogueLine(tile).has_value());
  const std::string object = "  object " + tile + ": TPanel\n";
  const tk::testing::BrokenDescription hidden = tk::testing::Row(
      "hidden", tk::testing::Replaced(form1, object, object + "    Visible = False\n"), "",
      "Visible = |False");
  const CommandResult result = Check(hidden.text);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output, CoverWarning() +
                               "formcheck: app/unit1.lfm:" + std::to_string(hidden.line) + ":" +
                               std::to_string(hidden.column) + ": Visible: " + tile +
                               " is hidden, but app/catalogue.tsv gives it an entry: remove that "
                               "line, or show the tile in Form1." +
                               tile + "\n");
}

}  // namespace
}  // namespace e2e
