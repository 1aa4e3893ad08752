// The build's check of the description: after lfmc, tools/formcheck loads the compiled
// description into TForm1 on a backend without a display. The real description passes; each
// broken variant of it fails with one line naming the component and the property.
#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"
#include "tests/unit/broken_descriptions.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = SOURCE_DIR;

class DescriptionCheckTest : public ::testing::Test {
 protected:
  // The description's pictures where its references find them, as beside app/ in the source.
  void SetUp() override {
    dir_ = MakeTempDir("description-check");
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "resources");
    for (const char* file : {"cover.png", "launcher.ico"})
      fs::copy_file(kSourceDir / "resources" / file, dir_ / "resources" / file);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // Compiles `text` as app/unit1.lfm and checks the result as the build does.
  CommandResult Check(const std::string& text) const {
    WriteText(dir_ / "app/unit1.lfm", text);
    const CommandResult compiled =
        RunCommand({LFMC, (dir_ / "app/unit1.lfm").string(), Stream()}, Millis(60000));
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    return RunCommand(
        {FORMCHECK, Stream(), "BTN_CLOSE=" + (kSourceDir / "resources/btn_close.png").string()},
        Millis(60000));
  }

  std::string Stream() const { return (dir_ / "TFORM1.bin").string(); }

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

TEST_P(BrokenDescriptionCheckTest, FailsWithOneLine) {
  const CommandResult result = Check(GetParam().text);
  EXPECT_EQ(result.status, 1) << result.output;
  // "formcheck: FILE: <fault> in <component> at byte N"
  const std::string prefix = "formcheck: " + Stream() + ": " + GetParam().message;
  ASSERT_TRUE(result.output.starts_with(prefix) && result.output.ends_with('\n')) << result.output;
  const std::string offset =
      result.output.substr(prefix.size(), result.output.size() - prefix.size() - 1);
  EXPECT_FALSE(offset.empty()) << result.output;
  EXPECT_TRUE(std::all_of(offset.begin(), offset.end(), [](char c) {
    return c >= '0' && c <= '9';
  })) << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Form1, BrokenDescriptionCheckTest,
    ::testing::ValuesIn(tk::testing::BrokenDescriptions(ReadText(kSourceDir / "app/unit1.lfm"))),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
