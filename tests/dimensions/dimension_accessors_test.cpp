/*
 * Checks what a dimension reports about itself: sizes, units, accuracies, extension line lengths,
 * vertices and the measured text. One path opens a design read-only, positions its current element
 * at a place in the file and asks the Dim getters. The other builds element words, parses them
 * into a DimensionElement and asks that directly. On success list getters return how many values
 * they filled in and text getters return 0; the current element answers with a negative code when
 * it holds another element type or none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "tests/dimensions/dimension_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::Dim;
using test::Strokes;

class DimensionAccessors : public test::DimensionFixture {
 protected:
  // The design opened read-only in an instance of its own, with its working units.
  InstanceRecord* OpenReadOnly(const std::string& path) {
    // A fresh instance keeps this design apart from the fixture's own under kInstance. A failure
    // on the way gives nullptr, so the callers assert on the result first.
    const int instance = AllocateInstance();
    if (OpenInstance(instance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr) != instance) return nullptr;
    if (PrepareActiveDesign(instance) != 0) return nullptr;
    return GetInstanceRecord(instance);
  }
};

// Counted in 16-bit words from the start of the file, as SetFromFilePosition takes it.
constexpr int kFirstDimension = 44715;
constexpr int kLine = 3;

TEST_F(DimensionAccessors, TagDesignsFirstDimensionThroughTheCurrentElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  InstanceRecord* r = OpenReadOnly(path);
  ASSERT_NE(r, nullptr);
  AttachedFileNode* master = r->AttachedFiles;
  CurrentElement* c = FileCurrentElement(r);
  ASSERT_EQ(c->SetFromFilePosition(master->File, kFirstDimension, master), 0);
  Strokes s;
  char name[32];
  EXPECT_EQ(c->DimGetType(name, sizeof name), 0);
  EXPECT_STREQ(name, "linear");
  EXPECT_EQ(c->DimGetNumberOf(), 1);
  EXPECT_EQ(c->DimGetTextHeight(), 6000);
  EXPECT_EQ(c->DimGetTermWidth(), 6000);
  EXPECT_EQ(c->DimGetTermHeight(), 3000);
  EXPECT_EQ(c->DimGetWitnessOff(), 3000);
  EXPECT_EQ(c->DimGetFormat(), 0);
  EXPECT_EQ(c->DimGetPrimaryUnit(), 3) << "mechanical, English";
  EXPECT_EQ(c->DimGetSecUnit(), 0);
  // 100 marks a decimal accuracy and the rest is the number of decimals, so 102 means two. A
  // fraction comes back as its bare denominator, such as 16.
  EXPECT_EQ(c->DimGetPrimaryAcc(), 102);
  EXPECT_EQ(c->DimGetWitnessDisp(), 3);
  std::vector<double> lengths;
  // One length per point, taken from the point's offset. The text offsets below use the same field
  // but start at the second point, which is why 455038 is in both lists.
  EXPECT_EQ(c->DimGetWitnessLng(&lengths), 2);
  EXPECT_EQ(lengths, (std::vector<double>{18000, 455038}));
  std::vector<double> offsets;
  EXPECT_EQ(c->DimGetTextOffsets(&offsets), 1);
  EXPECT_EQ(offsets, std::vector<double>{455038});
  std::vector<double> vertices;
  // The count is of doubles, three per point, not of points.
  EXPECT_EQ(c->DimGetVertices(&vertices), 6);
  EXPECT_EQ(vertices, (std::vector<double>{400947658, -1563648141, 0, 401897235, -1563648141, 0}));
  // 949,577 UOR at 1,000 UOR a master unit, two decimals; measured, not drawn.
  char text[64];
  EXPECT_EQ(c->DimGetText(text, sizeof text, 0), 0);
  EXPECT_EQ(std::string(text).rfind("949.58", 0), 0u) << text;
  EXPECT_EQ(c->DimGetText(text, sizeof text, 1), 0);
  EXPECT_STREQ(text, "") << "no second dimension";
  EXPECT_EQ(c->DimGetSecText(text, sizeof text, 0), 0);
  EXPECT_STREQ(text, "") << "no secondary units";
  char cut[4];
  // The size includes the terminating null, so four bytes keep three characters, and cutting the
  // text still counts as success.
  EXPECT_EQ(c->DimGetText(cut, sizeof cut, 0), 0);
  EXPECT_STREQ(cut, "949");
  EXPECT_TRUE(s.segments.empty());
  EXPECT_TRUE(s.texts.empty());
  int32_t id = 0;
  EXPECT_EQ(c->GetAssocId(&id), 0);
  EXPECT_EQ(id, 207);
}

// -5 means the current element is of another type, -2 that there is no element. Getters that
// return a double give the same codes as doubles, so a caller has to check for them before using a
// length.
TEST_F(DimensionAccessors, OtherElementsAndNoElementGiveTheirCodes) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  InstanceRecord* r = OpenReadOnly(path);
  ASSERT_NE(r, nullptr);
  CurrentElement* c = FileCurrentElement(r);
  // The first line of the design.
  const std::vector<uint16_t> file = test::ReadFileWords(path);
  int32_t at = 0;
  // Word 1 of an element counts the words after the first two, so adding it plus 2 reaches the
  // next element. The type is in bits 8 to 14 of word 0. The assertion below tells a line that was
  // found from a walk that ran out of file.
  while (static_cast<size_t>(at) + 1 < file.size() && (file[static_cast<size_t>(at)] >> 8 & 0x7F) != kLine)
    at += file[static_cast<size_t>(at) + 1] + 2;
  ASSERT_LT(static_cast<size_t>(at) + 1, file.size());
  ASSERT_EQ(c->SetFromFilePosition(r->AttachedFiles->File, at, r->AttachedFiles), 0);
  // Both outputs start filled, so the checks show that a refused call still clears them.
  char text[16] = "x";
  std::vector<double> values{1};
  EXPECT_EQ(c->DimGetNumberOf(), -5);
  EXPECT_EQ(c->DimGetTextHeight(), -5.0);
  EXPECT_EQ(c->DimGetText(text, sizeof text, 0), -5);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(c->DimGetVertices(&values), -5);
  EXPECT_TRUE(values.empty());
  c->Clear();
  EXPECT_EQ(c->DimGetNumberOf(), -2);
  EXPECT_EQ(c->DimGetWitnessExt(), -2.0);
  EXPECT_EQ(c->DimGetType(text, sizeof text), -2);
}

TEST_F(DimensionAccessors, AThreePointLinearDimension) {
  Dim dim;
  dim.points = {{0, 0, 20, dimension_point::kNoWitness}, {100, 0, 50}, {300, 0, 100}};
  words_ = test::Build(dim);
  DimensionElement d(kInstance);
  d.Parse(kKindDgn2d, ElementView{words_.data(), static_cast<int>(words_.size())}, nullptr);
  EXPECT_EQ(d.GetDimensionCount(), 2);
  EXPECT_EQ(d.GetPointCount(), 3);
  std::vector<double> values;
  EXPECT_EQ(d.GetWitnessLengths(&values), 3);
  EXPECT_EQ(values, (std::vector<double>{20, 50, 100}));
  EXPECT_EQ(d.GetTextOffsets(&values), 2);
  EXPECT_EQ(values, (std::vector<double>{50, 100}));
  EXPECT_EQ(d.GetWitnessDisplay(), 2) << "the first point has no extension line, the last one has";
  Strokes s;
  std::string text;
  // Index k measures from point k to point k + 1: 300 - 100 = 200 for index 1, then 100 - 0 = 100
  // for index 0.
  EXPECT_EQ(d.GetText(&text, 1), 0);
  EXPECT_EQ(text, Expected(200, d));
  EXPECT_EQ(d.GetText(&text, 0), 0);
  EXPECT_EQ(text, Expected(100, d));
  EXPECT_EQ(d.GetText(&text, 2), 0);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(s.segments.empty());
  EXPECT_EQ(d.measureOnly, 0);

  // The last point associated with a key no element carries.
  words_[dimension_word::kFirstPoint + 2 * dimension_word::kPointWords + 9] |= dimension_point::kAssociated;
  d.Parse(kKindDgn2d, ElementView{words_.data(), static_cast<int>(words_.size())}, nullptr);
  std::vector<Point3d> points;
  // The points before the unresolved one stay in the list, so the caller gets two of three along
  // with the code.
  EXPECT_EQ(d.GetVertices(&points), kDimensionVertexUnresolved);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].x, 100);
}

TEST_F(DimensionAccessors, UnitsAndAccuracies) {
  struct Case {
    uint16_t flags54;
    uint16_t label35;
    uint16_t accuracy;
    int primary_units, secondary_units, primary_accuracy, secondary_accuracy;
  };
  // Bit 5 of the flags picks metric and bit 11 AEC: primary units are 0 for metric mechanical, 2
  // for metric AEC, 3 for English mechanical and 4 for English AEC. The secondary code in bits 12
  // to 14 of the label word depends on those flags too: 7 gives 2 with English AEC but -1 with
  // metric mechanical.
  const Case cases[] = {
      // English mechanical; secondary code 1 reads 0; low byte 0x82 two decimals, high 0x84.
      {0, 1 << 12, 0x8482, 3, 0, 102, 103},
      // Metric AEC: high byte for the primary units; a fraction in the low byte gives 16.
      {1 << 5 | 1 << 11, 3 << 12, 0x8808, 2, 4, 104, 16},
      // A high byte that names no code is whole units, yet decimal.
      {1 << 11, 7 << 12, 0x0000, 4, 2, 0, 100},
      {1 << 5, 7 << 12, 0x0000, 0, -1, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accuracy);
    Dim dim;
    dim.flags54 = c.flags54;
    dim.accuracy = c.accuracy;
    words_ = test::Build(dim);
    words_[dimension_word::kLabel] = c.label35;
    DimensionElement d(kInstance);
    d.Parse(kKindDgn2d, ElementView{words_.data(), static_cast<int>(words_.size())}, nullptr);
    EXPECT_EQ(d.GetPrimaryUnits(), c.primary_units);
    EXPECT_EQ(d.GetSecondaryUnits(), c.secondary_units);
    EXPECT_EQ(d.GetPrimaryAccuracy(), c.primary_accuracy);
    EXPECT_EQ(d.GetSecondaryAccuracy(), c.secondary_accuracy);
  }
}

}  // namespace
}  // namespace krt
