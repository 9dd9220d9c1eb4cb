/*
 * Checks how many edges of a point list a segment crosses, and whether an element passes the
 * locate criteria held in an instance's settings. The filter tests build an element from an
 * ElementSpec, keep just its own words and hand them to ElementFailsCriteria, which reads the
 * masks and lists of the default instance. The fixture's criteria_ points straight into those
 * settings, so a change made through it counts at the next check. Assigning an empty value through
 * it drops the earlier restrictions.
 */
#include "engine/core/criteria_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/radix50.h"
#include "engine/geometry/point_list.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

PointList Points(std::initializer_list<Point3d> points) {
  PointList p(8);
  for (const Point3d& q : points) p.AppendPoint(q);
  return p;
}

TEST(SegmentCrossings, CountsEdgesOfTheListNotClosingIt) {
  // The square repeats its first point to get a fourth edge. The open list lacks the edge from (0,
  // 10) to (0, 0), since the count joins neighbouring points and adds no closing edge.
  PointList square = Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  PointList open = Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  struct Case {
    Point3d a, b;
    const PointList* points;
    int mode, crossings;
  } cases[] = {
      {{-5, 5, 0}, {15, 5, 0}, &square, 0, 2},  // through the middle
      {{-5, 5, 0}, {15, 5, 0}, &open, 0, 1},    // the left edge is not there
      {{-5, 5, 0}, {0, 5, 0}, &square, 0, 1},   // ends on the edge
      {{-5, 5, 0}, {0, 5, 0}, &square, kCrossingsClearOfEnds, 0},
      {{2, 2, 0}, {8, 8, 0}, &square, 0, 0},    // wholly inside
      // Along the bottom edge: that edge cannot be crossed, the two sides it touches still are.
      {{-5, 0, 0}, {15, 0, 0}, &square, 0, 2},
      {{-5, 0, 0}, {15, 0, 0}, &square, kCrossingsClearOfEnds, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountSegmentCrossings(c.a, c.b, *c.points, c.mode), c.crossings)
        << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ") mode " << c.mode;
  }
  PointList one = Points({{0, 0, 0}});
  EXPECT_EQ(CountSegmentCrossings({-1, 0, 0}, {1, 0, 0}, one, 0), 0);
}

TEST(SegmentCrossings, CollinearEdgeDoesNotHideTheOtherCrossings) {
  // A zigzag whose first edge lies on the segment's line, then two edges it crosses.
  PointList zigzag = Points({{0, 0, 0}, {4, 0, 0}, {6, 3, 0}, {8, -3, 0}});
  // The third edge crosses at (7, 0), inside both lines, and counts in either mode. The second
  // touches the segment with its start point (4, 0) alone, so it counts in mode 0 and drops out
  // when crossings must be clear of ends.
  EXPECT_EQ(CountSegmentCrossings({-10, 0, 0}, {20, 0, 0}, zigzag, kCrossingsClearOfEnds), 1);
  EXPECT_EQ(CountSegmentCrossings({-10, 0, 0}, {20, 0, 0}, zigzag, 0), 2);
}

class CriteriaFilter : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstanceRecord* r = GetInstanceRecord(kDefaultInstance);
    // A fatal failure in SetUp keeps the test body from running, so the tests need not check
    // criteria_ for null.
    ASSERT_TRUE(r && r->Settings);
    criteria_ = &r->Settings->Criteria;
  }
  // The element's words as a file holds them.
  std::vector<uint16_t> Words(const test::ElementSpec& spec) {
    test::DesignBuilder b;
    int at = b.Element(spec);
    // Element returns the word where the element starts. What the builder holds before it is cut
    // off, because the filter expects the element's first word at index 0.
    return {b.Words().begin() + at, b.Words().end()};
  }
  int Fails(const test::ElementSpec& spec) {
    std::vector<uint16_t> w = Words(spec);
    return ElementFailsCriteria(kDefaultInstance, w.data(), 0);
  }
  LocateCriteria* criteria_ = nullptr;
};

test::ElementSpec Line(int level = 1) {
  test::ElementSpec s;
  s.level = level;
  s.body.assign(8, 0);
  return s;
}

TEST_F(CriteriaFilter, CriteriaNobodySetPassEverything) {
  test::ElementSpec s = Line(63);
  // These are the largest values that the 8-bit colour, 5-bit weight and 3-bit style fields can
  // hold, so the last entry of each mask is tried.
  s.colour = 255, s.weight = 31, s.style = 7;
  EXPECT_EQ(Fails(s), kPassesCriteria);
}

TEST_F(CriteriaFilter, MasksRejectByTypeLevelSymbologyAndFont) {
  test::ElementSpec s = Line(5);
  s.colour = 9, s.weight = 4, s.style = 2;
  // One mask entry is cleared at a time and the criteria are reset before the next; otherwise an
  // earlier rejection would hide a mask that is not looked at.
  criteria_->Levels[5] = 0;
  EXPECT_EQ(Fails(s), kFailsCriteria) << "level";
  *criteria_ = {};
  criteria_->Colors[9] = 0;
  EXPECT_EQ(Fails(s), kFailsCriteria) << "colour";
  *criteria_ = {};
  criteria_->Weights[4] = 0;
  EXPECT_EQ(Fails(s), kFailsCriteria) << "weight";
  *criteria_ = {};
  criteria_->Styles[2] = 0;
  EXPECT_EQ(Fails(s), kFailsCriteria) << "style";
  *criteria_ = {};
  criteria_->Types[3] = 0;
  EXPECT_EQ(Fails(s), kFailsCriteria) << "type";
  *criteria_ = {};
  criteria_->Fonts[3] = 0;
  EXPECT_EQ(Fails(s), kPassesCriteria) << "a line has no font";
  test::ElementSpec text;
  text.type = 17;
  text.body.assign(12, 0);
  text.body[0] = 3;  // word 18: the font
  EXPECT_EQ(Fails(text), kFailsCriteria);
  text.body[0] = 4;
  EXPECT_EQ(Fails(text), kPassesCriteria);
}

TEST_F(CriteriaFilter, GraphicGroupAndCellNameLists) {
  test::ElementSpec s = Line();
  s.graphic_group = 12;
  criteria_->GraphicGroupCount = 2;
  criteria_->GraphicGroups[0] = 3, criteria_->GraphicGroups[1] = 12;
  EXPECT_EQ(Fails(s), kPassesCriteria);
  s.graphic_group = 13;
  EXPECT_EQ(Fails(s), kFailsCriteria);

  *criteria_ = {};
  test::ElementSpec cell;
  cell.type = 2;
  cell.body.assign(20, 0);
  std::vector<uint16_t> name;
  ASSERT_EQ(EncodeRadix50("DOOR", name), 0);
  // Radix-50 packs three characters into a word, so the four letters take two words, the second
  // holding R and two blanks.
  cell.body[1] = name[0], cell.body[2] = name[1];  // words 19-20
  criteria_->CellNameCount = 1;
  std::strcpy(criteria_->CellNames[0].data(), "door");
  EXPECT_EQ(Fails(cell), kPassesCriteria) << "blanks trimmed, case ignored";
  std::strcpy(criteria_->CellNames[0].data(), "WINDOW");
  EXPECT_EQ(Fails(cell), kFailsCriteria);
  EXPECT_EQ(Fails(Line()), kPassesCriteria) << "the cell list tests cells only";
}

TEST_F(CriteriaFilter, DatabaseLinkagesCarryTheMslinkAndEntity) {
  test::ElementSpec fixed = Line();
  // The fixed form: entity in word 1, MSLINK low word first in words 2-3, top byte ignored.
  fixed.linkages = {0x0000, 7, 1234, 0xAB00};
  test::ElementSpec eight = Line();
  // Here the entity, 9, stands in word 3 and the MSLINK, 5678, starts in word 4, unlike the fixed
  // form above.
  eight.linkages = {0x1007, 1, 0, 9, 5678, 0, 0, 0};
  criteria_->Mslinks = {1234};
  EXPECT_EQ(Fails(fixed), kPassesCriteria);
  EXPECT_EQ(Fails(eight), kFailsCriteria);
  EXPECT_EQ(Fails(Line()), kFailsCriteria) << "no linkage at all";
  criteria_->Mslinks = {5678};
  EXPECT_EQ(Fails(eight), kPassesCriteria);
  // These return 0 when the number is in the list and 1 when it is not.
  EXPECT_EQ(MslinkNotInCriteria(kDefaultInstance, 5678), 0);
  EXPECT_EQ(MslinkNotInCriteria(kDefaultInstance, 1234), 1);

  *criteria_ = {};
  criteria_->EntityCount = 1;
  criteria_->Entities[0] = 9;
  EXPECT_EQ(Fails(eight), kPassesCriteria);
  EXPECT_EQ(Fails(fixed), kFailsCriteria);
  criteria_->Entities[0] = 7;
  EXPECT_EQ(Fails(fixed), kPassesCriteria);
  EXPECT_EQ(EntityNotInCriteria(kDefaultInstance, 7), 0);
}

}  // namespace
}  // namespace krt
