// Masters and references for the reference suites: designs written word by word, attachment
// elements as the engine builds them, and a 100 x 100 window over design (0, 0)-(100, 100).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/core/instance_table.h"
#include "tests/support/canvas.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt::test {

class ReferenceTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the master (an empty 2D design when none is given) and opens it read/write into
  // the next slot with its load pass run.
  InstanceRecord* OpenMaster(DesignBuilder* builder = nullptr, const std::string& name = "ref_master.dgn");
  InstanceRecord* Reopen(int mode);
  // A reference design beside the master: horizontal lines from x 0 to 99 at each y given.
  std::string WriteReference(const std::string& name, const std::vector<int32_t>& ys);
  std::vector<uint16_t> DiskWords() const;
  // The attachment element the engine builds for the name, with the whole plane as its clip.
  static std::vector<uint16_t> AttachmentWords(const std::string& spec, const std::string& logical = "",
                                               const int32_t* master_origin = nullptr,
                                               const RotationMatrix& matrix = RotationMatrix{});
  // The first element from the position on whose first word is word0 (0xFFFF: the end word).
  static int FindElement(const std::vector<uint16_t>& words, uint16_t word0, int from = 0);

  // The current view shows design (x0, y0) at its lower-left corner, `scale` pixels a unit, into
  // the canvas; a full redraw drawn straight from the files; its inked pixels.
  void ShowWindow(double x0, double y0, double scale);
  std::vector<Pixel> Draw();

  std::string master_path_;
  int slot_ = 0;
  InstanceRecord* record_ = nullptr;
  Canvas canvas_;
};

}  // namespace krt::test
