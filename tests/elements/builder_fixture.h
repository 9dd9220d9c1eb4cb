// An open design for the element builders: a 2D or 3D file of 1 SU per MU and 1 UOR per SU,
// read-write, with level 1, colour 3, weight 2 and style 1 active.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/element_attributes.h"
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
  ElementAttributes Active() {
    ElementAttributes a;
    GetActiveElementAttributes(Record(), &a);
    return a;
  }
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

// A real design opened read-only through the memory copy, outside any instance.
inline FileBlock* OpenRealDesign(const std::string& path) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  EXPECT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 1, &r), kOpenNew);
  return r;
}

// Visits every top-level element of the file read with its components.
template <typename Visit>
void EachChain(FileBlock* r, Visit visit) {
  ElementChain c;
  for (int position = 0;;) {
    const uint16_t* e = ReadElementAtWord(position, r);
    ASSERT_NE(e, nullptr) << position;
    if (e[0] == kEndWord) break;
    if (IsDeletedElement(e[0])) {
      position += e[1] + 2;
      continue;
    }
    ASSERT_EQ(ReadElementChain(r, position, &c), 0) << position;
    int words = 0;
    for (int i = 0; i < c.Count; ++i) words += LinkElement(ChainLink(&c, i))[1] + 2;
    visit(c);
    position += words;
  }
}

}  // namespace krt::test
