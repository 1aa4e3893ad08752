// A copy of the sources adapted as a publisher adapts them (tests/e2e/adapt.sh): a renamed
// document with a new caption in app/catalogue.tsv, two tiles swapped in app/unit1.lfm, a
// smaller cover. Built, everything follows the one catalogue: what the build's check lists, the
// demo collection and the program's clicks (tests/publish/adapted.sh publishes such a copy, with
// the Windows program). What to expect comes from this build's content and what adapt.sh says
// it did, whatever the conference.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SOURCE_DIR;

// What adapt.sh did (WORK_DIR/adapted.json).
struct Adaptation {
  std::string tile;      // its document renamed and its caption changed
  std::string old_name;  // the document's name before
  std::string renamed;
  std::string caption;  // lines broken by '|'
  std::string third;    // the tiles whose places were swapped
  std::string fourth;
  std::string hidden;  // the tile dropped with Visible = False, or none
  std::string hidden_document;
};

Adaptation ReadAdaptation(const fs::path& file) {
  const nlohmann::json json = nlohmann::json::parse(ReadText(file));
  return {json.at("tile"),          json.at("old"),
          json.at("renamed"),       json.at("caption"),
          json.at("swapped").at(0), json.at("swapped").at(1),
          json.at("hidden"),        json.at("hidden_document")};
}

// The index in Entries() of a tile.
std::size_t IndexOf(const std::string& tile) {
  const std::vector<Entry>& entries = Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == tile) return i;
  }
  throw std::runtime_error("no tile " + tile);
}

class AdaptedCopyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = MakeTempDir("adapted-copy");
    built_ = RunCommand(
        {"bash", (kSourceDir / "tests/e2e/adapt.sh").string(), kSourceDir.string(), work_.string()},
        Millis(900000));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }
  void SetUp() override {
    ASSERT_EQ(built_.status, 0) << built_.output;
    adapted_ = ReadAdaptation(work_ / "adapted.json");
  }

  static fs::path Build() { return work_ / "src/build"; }
  static std::vector<std::string> Documents(const fs::path& build) {
    return Split(ReadText(build / "documents.txt"), '\n');
  }

  static inline fs::path work_;
  static inline CommandResult built_;
  Adaptation adapted_;
};

TEST_F(AdaptedCopyTest, TheBuildFollowsTheCatalogueAndWarnsOfTheSmallCover) {
  const Rect cover = CoverArea();
  EXPECT_NE(ReadText(work_ / "build.log")
                .find(": Picture.Data: the picture is 300x500, smaller than the control's " +
                      std::to_string(cover.width) + "x" + std::to_string(cover.height) +
                      ": it leaves a gap in Form1.Image1\n"),
            std::string::npos)
      << ReadText(work_ / "build.log");
  // In reading order: the renamed document where it was; the swapped tiles swap their entries.
  std::vector<std::string> documents;
  for (const Entry& entry : Entries()) {
    if (!entry.document.empty()) documents.push_back(entry.Target());
  }
  const auto at = [&](const std::string& tile) {
    return std::find(documents.begin(), documents.end(), Entries()[IndexOf(tile)].Target());
  };
  *at(adapted_.tile) = "collection/" + adapted_.renamed;
  std::iter_swap(at(adapted_.third), at(adapted_.fourth));
  if (!adapted_.hidden.empty()) documents.erase(at(adapted_.hidden));
  EXPECT_EQ(Documents(Build()), documents);
  // The hidden tile is neither in the content nor on the page.
  if (!adapted_.hidden.empty()) {
    EXPECT_EQ(ReadText(Build() / "catalogue.json").find("\"" + adapted_.hidden + "\""),
              std::string::npos);
    EXPECT_EQ(ReadText(Build() / "page/index.html").find(adapted_.hidden_document),
              std::string::npos);
  }
  std::string caption;  // as JSON writes it: "\r" where a line breaks
  for (const char c : adapted_.caption)
    caption += c == '|' ? std::string("\\r") : std::string(1, c);
  const std::string catalogue = ReadText(Build() / "catalogue.json");
  EXPECT_NE(catalogue.find("{\"tile\": \"" + adapted_.tile + "\", \"caption\": \"" + caption +
                           "\", \"kind\": \"document\", \"target\": \"collection/" +
                           adapted_.renamed + "\", "),
            std::string::npos)
      << catalogue;
  EXPECT_TRUE(fs::exists(Build() / "demo/collection" / adapted_.renamed));
  EXPECT_FALSE(fs::exists(Build() / "demo/collection" / adapted_.old_name));
}

// The program opens the new name from its tile, and the moved tile's document from its new
// place; the screenshot program takes the window with the smaller cover.
TEST_F(AdaptedCopyTest, TheProgramOpensTheNewNameAndTheMovedTile) {
  ASSERT_EQ(setenv("LAUNCHER", (Build() / "launcher").c_str(), 1), 0);
  ASSERT_EQ(setenv("COVER_PNG", (work_ / "src/resources/cover.png").c_str(), 1), 0);
  XServer server(Size{1920, 1080});
  Desktop desktop;
  const fs::path record = work_ / "record";
  fs::create_directories(record);
  AppOptions options{.cwd = Build() / "demo", .env = desktop.Environment(record)};
  App app(server, options);
  ASSERT_TRUE(app.WaitForWindow());
  ASSERT_TRUE(app.WaitForFirstPaint());
  const std::string cwd = fs::canonical(Build() / "demo").string();
  const Entry& third = Entries()[IndexOf(adapted_.third)];
  const std::vector<Call> expected = {{"pdf", "collection/" + adapted_.renamed, cwd},
                                      {"pdf", third.Target(), cwd}};
  // The renamed tile, where it was; the hidden one's place, which opens nothing; then the third,
  // now where the fourth was: each handler recorded before the next click, so that a call from
  // the hidden place would stand between the two.
  app.Click(Centre(Tiles()[IndexOf(adapted_.tile)].rect));
  EXPECT_TRUE(WaitUntil([&] { return !ReadCalls(record).empty(); }, Millis(30000)));
  if (!adapted_.hidden.empty()) app.Click(Centre(Tiles()[IndexOf(adapted_.hidden)].rect));
  app.Click(Centre(Tiles()[IndexOf(adapted_.fourth)].rect));
  EXPECT_TRUE(WaitUntil([&] { return ReadCalls(record).size() > 1; }, Millis(30000)));
  EXPECT_EQ(ReadCalls(record), expected);

  const CommandResult shot = RunCommand(
      {SCREENSHOT, (Build() / "demo").string(), (work_ / "window.png").string()}, Millis(120000));
  EXPECT_EQ(shot.status, 0) << shot.output;
  EXPECT_TRUE(fs::exists(work_ / "window.png"));
}

// The window's icons, every size, are the new resources/icon.png scaled (orange on a transparent
// frame an eighth of the side wide), not the shipped picture.
TEST_F(AdaptedCopyTest, TheWindowsIconsAreTheNewPicture) {
  ASSERT_EQ(setenv("LAUNCHER", (Build() / "launcher").c_str(), 1), 0);
  XServer server(Size{1920, 1080});
  App app(server, {.cwd = Build() / "demo"});
  ASSERT_TRUE(app.WaitForWindow());
  const auto property = server.GetProperty(app.ClientWindow(), "_NET_WM_ICON");
  ASSERT_TRUE(property.has_value()) << "_NET_WM_ICON is missing";
  const std::vector<long>& numbers = property->numbers;
  std::vector<long> sides;
  for (std::size_t at = 0; at + 2 <= numbers.size();) {
    const long side = numbers[at];
    ASSERT_EQ(numbers[at + 1], side) << "not square";
    ASSERT_LE(at + 2 + static_cast<std::size_t>(side * side), numbers.size());
    const auto pixel = [&](long x, long y) {
      return static_cast<std::uint32_t>(numbers[at + 2 + static_cast<std::size_t>(y * side + x)]);
    };
    EXPECT_EQ(pixel(side / 2, side / 2), 0xFFE67814U) << side << " px: the middle";
    EXPECT_EQ(pixel(side / 4, side * 3 / 4), 0xFFE67814U) << side << " px: inside the frame";
    EXPECT_EQ(pixel(0, 0) >> 24, 0U) << side << " px: the corner";
    EXPECT_EQ(pixel(side - 1, side - 1) >> 24, 0U) << side << " px: the corner";
    sides.push_back(side);
    at += 2 + static_cast<std::size_t>(side * side);
  }
  EXPECT_EQ(sides, (std::vector<long>{48, 16, 24, 32}));
}

// An edit of the catalogue alone is noticed by the next build: the demo collection follows.
TEST_F(AdaptedCopyTest, TheNextBuildNoticesAnEditOfTheCatalogue) {
  const fs::path file = work_ / "src/app/catalogue.tsv";
  std::string text = ReadText(file);
  const std::size_t at = text.find(adapted_.renamed);
  ASSERT_NE(at, std::string::npos);
  const std::string again = "Новое название.pdf";
  WriteText(file, text.replace(at, adapted_.renamed.size(), again));
  const CommandResult rebuilt = RunCommand({"cmake", "--build", Build().string()}, Millis(600000));
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
  EXPECT_TRUE(fs::exists(Build() / "demo/collection" / again));
  EXPECT_FALSE(fs::exists(Build() / "demo/collection" / adapted_.renamed));
}

}  // namespace
}  // namespace e2e
