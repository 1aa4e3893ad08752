// The fixture of the tests that click through to the private desktop: one X server and one
// desktop configuration per suite, and per case a folder of its own with the recorder's folder
// and a working folder that holds the collection.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/desktop_config.h"
#include "tests/e2e/xsession.h"

namespace e2e {

class DesktopCase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XServer>(Size{1920, 1080});
    desktop_ = std::make_unique<Desktop>();
  }
  static void TearDownTestSuite() {
    desktop_.reset();
    server_.reset();
  }

  // The case's folders, with the pointer off the window.
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the X server did not start";
    ASSERT_NE(desktop_, nullptr) << "the desktop configuration was not made";
    static int serial = 0;
    dir_ = desktop_->Root() / ("case-" + std::to_string(++serial));
    record_dir_ = dir_ / "record";
    work_dir_ = dir_ / "work";
    std::filesystem::create_directories(record_dir_);
    WriteCollection(work_dir_);
    server_->MovePointer({10, 10});
  }

  std::vector<Call> Calls() const { return ReadCalls(record_dir_); }

  static inline std::unique_ptr<XServer> server_;
  static inline std::unique_ptr<Desktop> desktop_;
  std::filesystem::path dir_;
  std::filesystem::path record_dir_;  // what the recorder writes
  std::filesystem::path work_dir_;    // the launcher's working folder, with collection/
};

}  // namespace e2e
