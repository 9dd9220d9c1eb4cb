// A clean engine for each test, and a check that it leaves no open file behind.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "platform/system/files.h"
#include "tests/support/recording_host.h"

namespace krt::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_handles_ = platform::OpenOsHandleCount();
    InitializeEngine();
  }
  void TearDown() override {
    ShutdownEngine();
    platform::ClearInjectedFaults();
    EXPECT_EQ(platform::OpenOsHandleCount(), os_handles_) << "the engine left files open";
  }
  RecordingHost host_;

 private:
  size_t os_handles_ = 0;
};

}  // namespace krt::test
