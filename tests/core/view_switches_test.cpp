/*
 * Checks the switches a view carries, namely element types, levels, display options and flag bits,
 * and the unit and scale helpers beside them. The tests open instance 1 from a design with no
 * elements and reach its state in two ways: through the public functions, which find the view by
 * instance number, and through view_, which points into the same record and lets a test preset
 * flags, scales and requests. Instances without a view are covered too: getters give a fixed
 * default and setters do nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

class ViewSwitches : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, b.WriteTo("switches.dgn").c_str(), kKindDgn2d, 0, 0, nullptr), 1);
    view_ = GetInstanceRecord(1)->Views[0].get();
    ASSERT_NE(view_, nullptr);
  }
  ViewRecord* view_ = nullptr;
};

TEST_F(ViewSwitches, BsplineAndRasterHeadersCarryTheirComponents) {
  // Hiding 27 also hides 21, 24, 25, 26 and 28, while 22 and 23 keep their display.
  ASSERT_EQ(SetElementTypeDisplay(1, 27, 0), 0);
  for (int type : {21, 24, 25, 26, 27, 28}) EXPECT_EQ(GetElementTypeDisplay(1, type), 0) << type;
  EXPECT_EQ(GetElementTypeDisplay(1, 22), 1);
  EXPECT_EQ(GetElementTypeDisplay(1, 23), 1);

  // Showing 21 again brings back 21 alone; the types hidden along with it stay hidden.
  ASSERT_EQ(SetElementTypeDisplay(1, 21, 1), 0);
  EXPECT_EQ(GetElementTypeDisplay(1, 21), 1);
  for (int type : {24, 25, 26, 27, 28}) EXPECT_EQ(GetElementTypeDisplay(1, type), 0) << type;

  SetElementTypeDisplay(1, 87, 0);
  EXPECT_EQ(GetElementTypeDisplay(1, 88), 0);
  EXPECT_EQ(SetElementTypeDisplay(1, 128, 1), kTypeNotHandled);
  EXPECT_EQ(SetElementTypeDisplay(1, -1, 1), kTypeNotHandled);
  // The getter has no error value: an unknown type reads as 0, the same as a hidden one.
  EXPECT_EQ(GetElementTypeDisplay(1, 500), 0);
}

TEST_F(ViewSwitches, TogglesGiveTheFormerState) {
  ASSERT_EQ(GetViewAreaFill(1), 1);
  EXPECT_EQ(ToggleViewAreaFill(1), 1);
  EXPECT_EQ(GetViewAreaFill(1), 0);
  EXPECT_EQ(ToggleViewAreaFill(1), 0);
  EXPECT_EQ(GetViewAreaFill(1), 1);
  EXPECT_EQ(ToggleViewWeight(1), 0);
  EXPECT_EQ(ToggleViewWeight(1), 1);
}

TEST_F(ViewSwitches, EachSetterChangesOnlyItsOwnBit) {
  struct Flag {
    const char* name;
    int (*get)(int);
    void (*set)(int, int);
    int word;
    uint32_t bit;
  } flags[] = {
      {"weight", GetViewWeight, SetViewWeight, 1, 1u << 3},
      {"text nodes", GetViewTextNode, SetViewTextNode, 1, 1u << 5},
      {"grid", GetViewGrid, SetViewGrid, 1, 1u << 9},
      {"level symbology", GetViewLevelSymbology, SetViewLevelSymbology, 1, 1u << 10},
      {"area fill", GetViewAreaFill, SetViewAreaFill, 1, 1u << 16},
      {"user line styles", GetViewUDL, SetViewUDL, 2, 1u << 8},
      {"tag text", GetViewTagText, SetViewTagText, 2, 1u << 12},
  };
  for (const Flag& f : flags) {
    // Both words start with their lowest and highest bits set, so a setter that overwrites the
    // word or reaches into the other one is noticed. Weight on gives 0x80000009.
    view_->Flags1 = 0x80000001u;
    view_->Flags2 = 0x80000001u;
    f.set(1, 3);  // only the low bit of the switch counts
    uint32_t& word = f.word == 1 ? view_->Flags1 : view_->Flags2;
    EXPECT_EQ(word, 0x80000001u | f.bit) << f.name;
    EXPECT_EQ((f.word == 1 ? view_->Flags2 : view_->Flags1), 0x80000001u) << f.name;
    EXPECT_EQ(f.get(1), 1) << f.name;
    f.set(1, 2);
    EXPECT_EQ(word, 0x80000001u) << f.name;
    EXPECT_EQ(f.get(1), 0) << f.name;
  }
}

TEST_F(ViewSwitches, WithoutAViewGettersGiveTheirDefaultsAndSettersDoNothing) {
  ASSERT_EQ(AllocateInstance(), 2);  // reserved, no view yet
  // Instance 2 has a record but no view; 200 and -4 name no instance. The defaults differ: area
  // fill, user line styles and tag text give -1, which a plain truth test would take for on.
  for (int instance : {2, 200, -4}) {
    EXPECT_EQ(GetViewWeight(instance), 0);
    EXPECT_EQ(GetViewTextNode(instance), 0);
    EXPECT_EQ(GetViewGrid(instance), 0);
    EXPECT_EQ(GetViewLevelSymbology(instance), 0);
    EXPECT_EQ(GetViewAreaFill(instance), -1);
    EXPECT_EQ(GetViewUDL(instance), -1);
    EXPECT_EQ(GetViewTagText(instance), -1);
    EXPECT_EQ(ToggleViewWeight(instance), 0);
    EXPECT_EQ(ToggleViewAreaFill(instance), -1);
    SetViewGrid(instance, 1);
    RequestViewUpdate(instance, 3);
    EXPECT_EQ(GetViewUpdateRequest(instance), 0);
    double x = 2, y = 3;
    ScaleByViewFactors(instance, &x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 3);
  }
}

TEST_F(ViewSwitches, FullRedrawRequestIsNeverLowered) {
  // Request 2 does not replace a standing 3, but 1 does: 3 then 1 gives 1. Requests of 128 and 256
  // end up as 3, and 5 is stored as it is.
  struct Case {
    int first, second, expected;
  } cases[] = {
      {3, 2, 3}, {2, 3, 3}, {0, 2, 2}, {2, 128, 3}, {0, 256, 3}, {3, 1, 1}, {2, 5, 5},
  };
  for (const Case& c : cases) {
    view_->UpdateRequest = 0;
    RequestViewUpdate(1, c.first);
    RequestViewUpdate(1, c.second);
    EXPECT_EQ(GetViewUpdateRequest(1), c.expected) << c.first << " then " << c.second;
  }
}

TEST_F(ViewSwitches, LevelsOptionsAndUnits) {
  EXPECT_EQ(SetLevelDisplay(1, 63, 1), 0);
  EXPECT_EQ(GetLevelDisplay(1, 63), 1);
  // Level 63 is the last one; 64 is out of range, and an unknown instance gets a code of its own.
  EXPECT_EQ(SetLevelDisplay(1, 64, 1), kTypeNotHandled);
  EXPECT_EQ(SetLevelDisplay(7, 1, 1), kNoInstance);
  EXPECT_EQ(GetLevelUsed(1, -1), 0);
  EXPECT_EQ(SetDisplayOption(1, kOptionMirrorVertical, 1), 0);
  EXPECT_EQ(GetDisplayOption(1, kOptionMirrorVertical), 1);
  EXPECT_EQ(SetDisplayOption(1, 8, 1), kTypeNotHandled);

  view_->XScale = 0.5;
  view_->YScale = 4;
  double x = 10, y = 10;
  // Either pointer may be null, and then only the other value is scaled.
  ScaleByViewFactors(1, &x, nullptr);
  ScaleByViewFactors(1, nullptr, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 40);

  FileSettings* s = GetInstanceRecord(1)->Settings;
  s->SubUnitsPerMaster = 12;
  s->UorsPerSubUnit = 1000;
  // 12 sub-units of 1000 make 12000 units to a master unit, and 30000 / 12000 is 2.5.
  EXPECT_DOUBLE_EQ(UorsToMasterUnits(1, 30000), 2.5);
  s->SubUnitsPerMaster = 0;
  EXPECT_DOUBLE_EQ(UorsToMasterUnits(1, 30000), 30000) << "unknown units divide by nothing";
  // The divisor is set to 12 again below, so the unchanged 30000 comes from the file kind alone.
  GetInstanceRecord(1)->MasterKind = kKindDwg;
  s->SubUnitsPerMaster = 12;
  EXPECT_DOUBLE_EQ(UorsToMasterUnits(1, 30000), 30000);
}

}  // namespace
}  // namespace krt
