// A copy of the sources adapted as a publisher adapts them (tests/e2e/adapt.sh): a renamed
// document with a new caption in app/catalogue.tsv, two tiles swapped in app/unit1.lfm, a
// smaller cover. Built, everything follows the one catalogue: what the build's check lists, the
// demo collection and the program's clicks (tests/publish/adapted.sh publishes such a copy, with
// the Windows program).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SOURCE_DIR;
constexpr char kRenamed[] = "Цифровое образование 2024.pdf";
constexpr char kOld[] = "Цифровое обучение.pdf";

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
  void SetUp() override { ASSERT_EQ(built_.status, 0) << built_.output; }

  static fs::path Build() { return work_ / "src/build"; }
  static std::vector<std::string> Documents(const fs::path& build) {
    return Split(ReadText(build / "documents.txt"), '\n');
  }

  static inline fs::path work_;
  static inline CommandResult built_;
};

TEST_F(AdaptedCopyTest, TheBuildFollowsTheCatalogueAndWarnsOfTheSmallCover) {
  EXPECT_NE(ReadText(work_ / "build.log")
                .find("formcheck: warning: app/unit1.lfm:19:20: Picture.Data: the picture is "
                      "300x500, smaller than the control's 400x568: it leaves a gap in "
                      "Form1.Image1\n"),
            std::string::npos)
      << ReadText(work_ / "build.log");
  // In reading order: the swapped tiles swap their entries.
  const std::vector<std::string> documents = {
      "collection/Управление в цифровую эпоху.pdf", std::string("collection/") + kRenamed,
      "collection/Обложка.pdf", "collection/Цифровизация и воспитание.pdf",
      "collection/О сборнике.pdf"};
  EXPECT_EQ(Documents(Build()), documents);
  const std::string catalogue = ReadText(Build() / "catalogue.json");
  EXPECT_NE(catalogue.find(R"({"tile": "Panel2", "caption": "Цифровое\rобразование", )"
                           R"("kind": "document", "target": "collection/Цифровое образование )"
                           R"(2024.pdf", )"),
            std::string::npos)
      << catalogue;
  EXPECT_TRUE(fs::exists(Build() / "demo/collection" / kRenamed));
  EXPECT_FALSE(fs::exists(Build() / "demo/collection" / kOld));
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
  const std::vector<Call> expected = {{"pdf", std::string("collection/") + kRenamed, cwd},
                                      {"pdf", "collection/Цифровизация и воспитание.pdf", cwd}};
  // Panel2, where it was; then Panel3, now where Panel4 was: one at a time, each handler
  // recorded before the next click.
  const Point clicks[] = {{408 + 88, 136 + 45}, {408 + 88, 328 + 45}};
  for (std::size_t i = 0; i < std::size(clicks); ++i) {
    app.Click(clicks[i]);
    EXPECT_TRUE(WaitUntil([&] { return ReadCalls(record).size() > i; }, Millis(30000)));
  }
  EXPECT_EQ(ReadCalls(record), expected);

  const CommandResult shot = RunCommand(
      {SCREENSHOT, (Build() / "demo").string(), (work_ / "window.png").string()}, Millis(120000));
  EXPECT_EQ(shot.status, 0) << shot.output;
  EXPECT_TRUE(fs::exists(work_ / "window.png"));
}

// An edit of the catalogue alone is noticed by the next build: the demo collection follows.
TEST_F(AdaptedCopyTest, TheNextBuildNoticesAnEditOfTheCatalogue) {
  const fs::path file = work_ / "src/app/catalogue.tsv";
  std::string text = ReadText(file);
  const std::size_t at = text.find(kRenamed);
  ASSERT_NE(at, std::string::npos);
  WriteText(file, text.replace(at, std::string(kRenamed).size(), "Цифровое образование.pdf"));
  const CommandResult rebuilt = RunCommand({"cmake", "--build", Build().string()}, Millis(600000));
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
  EXPECT_TRUE(fs::exists(Build() / "demo/collection/Цифровое образование.pdf"));
  EXPECT_FALSE(fs::exists(Build() / "demo/collection" / kRenamed));
}

}  // namespace
}  // namespace e2e
