// A master design opened for raster attaches, the rasters the tests write, and the words of the
// attachment elements as the file holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "tests/attachments/raster_fixtures.h"
#include "tests/support/design_builder.h"
#include "tests/support/raster_element_words.h"

namespace krt::test {

class RasterAttachTest : public RasterTest {
 protected:
  // Opens a 2D design of sub_per_master x uors_per_sub design units per master unit into the
  // next slot, with its load pass run; the slot's record.
  InstanceRecord* OpenMaster(int32_t sub_per_master = 1, int32_t uors_per_sub = 1,
                             DesignBuilder* builder = nullptr);
  InstanceRecord* Reopen();
  // The master file's words from the disk.
  std::vector<uint16_t> DiskWords() const;

  std::string master_path_;
  int end_word_ = 0;
  int slot_ = 0;
};

// A 2D master opened with its current view at hand; the view's context is the test's to set
// and is cleared again at teardown.
class RasterViewTest : public RasterAttachTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

// A grey JPEG of the given size in the scratch folder.
std::string WriteJpeg(const std::string& name, int width, int height);
// An 8-bit GeoTIFF with one tie point (pixel 0, 0 at x, y) and square pixels.
std::string WriteGeoTiff(const std::string& name, int width, int height, double x, double y,
                         double scale);

}  // namespace krt::test
