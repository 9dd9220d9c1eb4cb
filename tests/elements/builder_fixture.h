// An open design for the element builders: a 2D or 3D file of 1 SU per MU and 1 UOR per SU,
// read-write, with level 1, colour 3, weight 2 and style 1 active.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/data_points.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt::test {

class BuilderTest : public EngineTest {
 protected:
  static constexpr int kInstance = 1;

  // Opens a new design of that name; false when it does not open.
  bool OpenDesign(bool three_d, const std::string& name) {
    DesignBuilder b(three_d);
    b.WorkingUnits(1, 1, "mu", "su");
    // A 3D design says so in its header block too, where other readers look.
    if (three_d) b.HeaderWord(607, 0x40);
    b.EndWord();
    path_ = b.WriteTo(name);
    if (AllocateInstance() != kInstance) return false;
    int kind = three_d ? kKindDgn3d : kKindDgn2d;
    if (OpenInstance(kInstance, path_.c_str(), kind, 0, kFileModeReadWrite, nullptr) != kInstance)
      return false;
    if (PrepareActiveDesign(kInstance) != 0) return false;
    FileSettings* s = Record()->Settings;
    s->ActiveLevel = 1;
    s->ActiveColor = 3;
    s->ActiveWeight = 2;
    s->ActiveStyle = 1;
    s->ActiveWidth = s->ActiveHeight = 6;
    ClearDataPoints(kInstance);
    return true;
  }
  InstanceRecord* Record() { return GetInstanceRecord(kInstance); }
  void Points(std::initializer_list<Point3d> points) {
    ClearDataPoints(kInstance);
    for (const Point3d& p : points) AddDataPoint(kInstance, p);
  }
  // The words of the chain's n-th element.
  static std::vector<uint16_t> Words(const ElementChain& chain, int n = 0) {
    const ElementChain* link = ChainLink(&chain, n);
    const uint16_t* e = link ? LinkElement(link) : nullptr;
    if (!e) return {};
    return {e, e + e[1] + 2};
  }
  // The word after the element in its buffer.
  static uint16_t WordAfter(const ElementChain& chain) {
    const uint16_t* e = LinkElement(&chain);
    return e[e[1] + 2];
  }
  static int32_t Long(const std::vector<uint16_t>& e, int word) {
    return static_cast<int32_t>(static_cast<uint32_t>(e[static_cast<size_t>(word)]) << 16 |
                                e[static_cast<size_t>(word) + 1]);
  }
  // A range value as stored: sign bit flipped.
  static int32_t RangeValue(const std::vector<uint16_t>& e, int word) {
    return static_cast<int32_t>(static_cast<uint32_t>(Long(e, word)) ^ 0x80000000u);
  }

  std::string path_;
};

}  // namespace krt::test
