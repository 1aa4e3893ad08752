// The Linux program started as readers start it from a medium (a folder as the publishing script
// lays it out: the starter as launcher, the program packed and plain, its accessibility module,
// autorun and collection/): from another working folder, from a folder with a collection of its
// own, with the packed program broken or missing, and through `sh autorun` from a medium mounted
// noexec. What the second tile hands to the real xdg-open is read from the recorder.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/e2e/desktop_case.h"
#include "tests/e2e/desktop_config.h"
#include "tests/e2e/window_layout.h"
#include "tests/e2e/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr Millis kPrompt(10000);
const Entry& kSecond = Entries()[1];

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is unset");
  return value;
}

// The medium's files in `medium`.
void LayOutMedium(const fs::path& medium) {
  fs::create_directories(medium);
  fs::copy_file(Env("LAUNCHER_START"), medium / "launcher");
  fs::copy_file(Env("LAUNCHER_PACKED"), medium / "launcher.lz4");
  fs::copy_file(Env("LAUNCHER"), medium / "launcher.bin");
  fs::copy_file(Env("AUTORUN"), medium / "autorun");
  if (const char* module = std::getenv("LAUNCHER_ATK"); module != nullptr && *module != '\0') {
    fs::copy_file(module, medium / fs::path(module).filename());
  }
  WriteCollection(medium);
}

class MediumStartTest : public DesktopCase {
 protected:
  void SetUp() override {
    DesktopCase::SetUp();
    if (HasFatalFailure()) return;
    medium_ = dir_ / "medium";
    LayOutMedium(medium_);
  }

  void TearDown() override {
    app_.reset();
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }

  // Starts `options` with the private desktop and waits for the first paint.
  void Launch(AppOptions options) {
    const auto env = options.env;
    options.env = desktop_->Environment(record_dir_);
    for (const auto& [name, value] : env) options.env[name] = value;
    app_ = std::make_unique<App>(*server_, options);
    ASSERT_TRUE(app_->WaitForWindow());
    ASSERT_TRUE(app_->WaitForFirstPaint());
  }

  // Clicks the second tile and returns what its handler got.
  Call OpenSecond() {
    const std::size_t before = Calls().size();
    app_->Click(Centre(Tiles()[kSecond.tile].rect));
    if (!WaitUntil([&] { return Calls().size() > before; }, kPrompt)) {
      ADD_FAILURE() << "no handler called; launcher stderr: " << app_->Stderr();
      return {};
    }
    return Calls().back();
  }

  ::testing::AssertionResult ExitsWithZero() {
    app_->Click(Centre(ExitButton()));
    const auto status = app_->WaitExit(kPrompt);
    if (status == std::optional<int>(0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "Exit gave " << (status ? std::to_string(*status) : "no exit")
           << "; stderr: " << app_->Stderr();
  }

  fs::path medium_;
  fs::path mounted_;
  std::unique_ptr<App> app_;
};

TEST_F(MediumStartTest, FromTheRootFolderTheMediumsDocumentGoesByItsAbsolutePath) {
  Launch({.program = medium_ / "launcher", .cwd = "/"});
  ASSERT_FALSE(HasFatalFailure());
  const Call call = OpenSecond();
  const fs::path document = medium_ / "collection" / kSecond.document;
  EXPECT_EQ(call.kind, "pdf");
  EXPECT_EQ(call.target, document.string());
  EXPECT_TRUE(fs::exists(call.target)) << call.target;
  EXPECT_TRUE(ExitsWithZero());
}

// What the medium holds of the program, and where the started program's code then is: unpacked
// into memory (nothing of the medium mapped), or launcher.bin on the medium.
struct ProgramCase {
  const char* name;
  const char* packed;        // launcher.lz4: "" the built one, "-" none, else its bytes
  std::size_t packed_bytes;  // the built one's first bytes only (0: all)
  bool plain;                // launcher.bin is there
  bool in_memory;
};

const ProgramCase kProgramCases[] = {
    {"BothCodeInMemory", "", 0, true, true},
    {"PackedAloneCodeInMemory", "", 0, false, true},
    {"PackedCutShortFromThePlainOne", "", 4096, true, false},
    {"PackedHeaderOnlyFromThePlainOne", "", 15, true, false},
    {"PackedNotLz4FromThePlainOne", "#!/bin/sh\necho packed\n", 0, true, false},
    {"NoPackedFromThePlainOne", "-", 0, true, false},
};

class MediumProgramTest : public MediumStartTest,
                          public ::testing::WithParamInterface<ProgramCase> {};

std::string Maps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_P(MediumProgramTest, StartsAndFindsTheMediumsDocument) {
  const ProgramCase& row = GetParam();
  const fs::path packed = medium_ / "launcher.lz4";
  if (!row.plain) fs::remove(medium_ / "launcher.bin");
  if (std::string(row.packed) == "-") {
    fs::remove(packed);
  } else if (*row.packed != '\0') {
    std::ofstream(packed, std::ios::binary | std::ios::trunc) << row.packed;
  } else if (row.packed_bytes != 0) {
    fs::resize_file(packed, row.packed_bytes);
  }
  Launch({.program = medium_ / "launcher", .cwd = "/"});
  ASSERT_FALSE(HasFatalFailure());
  const std::string maps = Maps(app_->Pid());
  EXPECT_EQ(maps.find("/memfd:launcher") != std::string::npos, row.in_memory) << maps;
  EXPECT_EQ(maps.find((medium_ / "launcher.bin").string()) != std::string::npos, !row.in_memory)
      << maps;
  const Call call = OpenSecond();
  EXPECT_EQ(call.target, (medium_ / "collection" / kSecond.document).string());
  EXPECT_TRUE(ExitsWithZero());
}

INSTANTIATE_TEST_SUITE_P(Medium, MediumProgramTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MediumStartTest, FromAFolderWithItsOwnCollectionThatCollectionByTheRelativePath) {
  Launch({.program = medium_ / "launcher", .cwd = work_dir_});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(OpenSecond(), ExpectedCall(kSecond, work_dir_));
  EXPECT_TRUE(ExitsWithZero());
}

// A medium that executes nothing (as a `user` line in fstab mounts it): autorun runs a private
// copy of the program, in the medium's folder, and removes the copy when the program ends.
TEST_F(MediumStartTest, FromANoexecMediumAutorunRunsAPrivateCopyAndRemovesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a noexec tmpfs needs root";
  const fs::path mount_point = dir_ / "noexec";
  fs::create_directories(mount_point);
  ASSERT_EQ(
      mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=64m"), 0)
      << "mount: " << std::strerror(errno);
  mounted_ = mount_point;
  const fs::path medium = mount_point / "disc";
  LayOutMedium(medium);
  ASSERT_NE(access((medium / "launcher").c_str(), X_OK), 0) << "the medium executes programs";
  const fs::path runtime = dir_ / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  Launch({.program = "/bin/sh",
          .args = {(medium / "autorun").string()},
          .cwd = "/",
          .env = {{"XDG_RUNTIME_DIR", runtime.string()}},
          .window_of_child = true});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(std::distance(fs::directory_iterator(runtime), fs::directory_iterator()), 1)
      << "no private copy in " << runtime;
  const Call call = OpenSecond();
  EXPECT_EQ(call, ExpectedCall(kSecond, medium));
  EXPECT_TRUE(fs::exists(fs::path(call.cwd) / call.target));
  EXPECT_TRUE(ExitsWithZero());
  EXPECT_TRUE(fs::is_empty(runtime)) << "the private copy is left in " << runtime;
}

// The starter without the program beside it, packed or plain: one line that names the file,
// status 127.
TEST_F(MediumStartTest, WithoutTheProgramTheStarterSaysWhatIsMissing) {
  fs::remove(medium_ / "launcher.bin");
  fs::remove(medium_ / "launcher.lz4");
  const std::string command = (medium_ / "launcher").string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    said.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_EQ(said, "launcher: cannot start " + (medium_ / "launcher.bin").string() +
                      ": No such file or directory\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
}

}  // namespace
}  // namespace e2e
