// A clean engine for each test, and a check that it leaves no open file, GDI object or
// exported handle behind: a leaked pen fails the test that leaked it.
#pragma once

#include <gtest/gtest.h>

#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/tiff_exports.h"
#include "engine/core/engine_state.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "tests/support/recording_host.h"

namespace krt::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os_handles_ = platform::OpenOsHandleCount();
    gdi_objects_ = platform::LiveGdiObjectCount();
    jpeg_handles_ = LiveJpegHandleCount();
    tiff_handles_ = LiveTiffHandleCount();
    InitializeEngine();
  }
  void TearDown() override {
    ShutdownEngine();
    platform::ClearInjectedFaults();
    EXPECT_EQ(platform::OpenOsHandleCount(), os_handles_) << "the engine left files open";
    EXPECT_EQ(platform::LiveGdiObjectCount(), gdi_objects_) << "GDI objects were left behind";
    EXPECT_EQ(LiveJpegHandleCount(), jpeg_handles_) << "JPEG handles were left open";
    EXPECT_EQ(LiveTiffHandleCount(), tiff_handles_) << "TIFF handles were left open";
  }
  RecordingHost host_;

 private:
  size_t os_handles_ = 0;
  size_t gdi_objects_ = 0;
  size_t jpeg_handles_ = 0;
  size_t tiff_handles_ = 0;
};

}  // namespace krt::test
