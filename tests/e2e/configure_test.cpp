// The configure step refuses a conference address that is not https:// with a host.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs CMake's configure step as a child process, with one CONFERENCE_URL per test, and judges it
// by exit status, output and the files it leaves. The fixture finds the source tree and cmake
// through the environment and gives each test its own empty build folder, so nothing generated for
// one address can pass for the result of another. Bad addresses go through one parameterised test;
// accepted ones have tests of their own.
struct BadUrl {
  const char* name;
  const char* url;
};

// Each name becomes part of a test's name, so it must be unique and hold only letters and digits.
// The last row's host has an empty label between its two dots.
const BadUrl kBadUrls[] = {
    {"PlainHttp", "http://conference.example.org/"},
    {"Garbage", "garbage"},
    {"NoHost", "https://"},
    {"NoHostButPath", "https:///conference"},
    {"Relative", "conference.example.org/"},
    {"OtherScheme", "ftp://conference.example.org/"},
    {"EmptyLabelInAnotherScript", "https://конфе..рф/"},
};

class ConfigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("SOURCE_DIR");
    const char* cmake = std::getenv("CMAKE_COMMAND");
    ASSERT_TRUE(source != nullptr && cmake != nullptr)
        << "SOURCE_DIR and CMAKE_COMMAND must be set";
    source_ = source;
    cmake_ = cmake;
    build_ = MakeTempDir("e2e-configure");
  }
  void TearDown() override {
    std::error_code ignored;
    // TearDown runs even when SetUp's assertion fails, and build_ is then still empty.
    if (!build_.empty()) fs::remove_all(build_, ignored);
  }

  CommandResult Configure(const std::string& url) const {
    return RunCommand({cmake_, "-S", source_, "-B", build_.string(), "-G", "Ninja",
                       "-DLAUNCHER_TESTS=OFF", "-DCONFERENCE_URL=" + url},
                      Millis(120000));
  }

  std::string source_;
  std::string cmake_;
  fs::path build_;
};

class BadUrlTest : public ConfigureTest, public ::testing::WithParamInterface<BadUrl> {};

TEST_P(BadUrlTest, RefusesAnAddressThatIsNotHttpsWithAHost) {
  const CommandResult result = Configure(GetParam().url);
  // An empty status must stop the test here, since the next line dereferences it.
  ASSERT_TRUE(result.status.has_value()) << "the configure step did not finish";
  EXPECT_NE(*result.status, 0) << result.output;
  // Any configure error gives a nonzero status; the variable's name in the output ties the failure
  // to the address.
  EXPECT_NE(result.output.find("CONFERENCE_URL"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(build_ / "build.ninja")) << "a build was generated anyway";
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadUrlTest, ::testing::ValuesIn(kBadUrls),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConfigureTest, AcceptsAnHttpsAddressWithAPath) {
  const CommandResult result = Configure("https://conference.example.net:8443/2023/index.html");
  ASSERT_TRUE(result.status.has_value()) << "the configure step did not finish";
  EXPECT_EQ(*result.status, 0) << result.output;
}

// A host in another script is held in its ASCII form, as scripts/publish holds its --url.
TEST_F(ConfigureTest, HoldsAHostInAnotherScriptInItsAsciiForm) {
  const CommandResult result = Configure("https://конференция.рф/2024/");
  ASSERT_TRUE(result.status.has_value()) << "the configure step did not finish";
  ASSERT_EQ(*result.status, 0) << result.output;
  // The quotes are part of the search, so the whole literal must match, path included.
  EXPECT_NE(ReadText(build_ / "generated/app/conference.h")
                .find("\"https://xn--e1aajfpcds8ay4h.xn--p1ai/2024/\""),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
