/*
 * Checks the encoding of element header words, range blocks and deletion marks. Most cases call
 * the encoders on plain word arrays and compare the stored words, so they need no design file.
 * Range values are tested first because the later cases read ranges back through the matching
 * decoder. The deletion cases rely on the same length words that chain reading uses to step over
 * elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

class ElementHeader : public test::EngineTest {};

TEST_F(ElementHeader, RangeValuesAreTruncatedFlippedAndWrappedThroughOneHelper) {
  struct Case {
    double value;
    uint16_t high, low;  // as stored
  };
  // A value is truncated towards zero, cut to its low 32 bits, has its sign bit flipped and is
  // stored high word first. So -1.5 becomes -1, or FFFFFFFF, and is stored as 7FFF FFFF. The flip
  // makes stored values sort as unsigned numbers. 1e300 is a multiple of 2 to the power 32, so its
  // low bits are 0 and it is stored like zero.
  for (Case k : {Case{0, 0x8000, 0x0000}, Case{-1, 0x7FFF, 0xFFFF}, Case{-1.5, 0x7FFF, 0xFFFF},
                 Case{-0.7, 0x8000, 0x0000}, Case{2147483647.9, 0xFFFF, 0xFFFF},
                 Case{-2147483648.0, 0x0000, 0x0000},
                 // Past the 32-bit range the low 32 bits remain.
                 Case{4294967296.0 + 5, 0x8000, 0x0005}, Case{-4294967296.0 * 3 - 2, 0x7FFF, 0xFFFE},
                 Case{1e300, 0x8000, 0x0000}}) {
    SCOPED_TRACE(k.value);
    std::vector<uint16_t> e(18, 0);
    const double range[6] = {k.value, 0, 0, 0, 0, 0};
    ASSERT_EQ(SetElementRange(e.data(), range), 0);
    EXPECT_EQ(e[2], k.high);
    EXPECT_EQ(e[3], k.low);
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    std::vector<uint16_t> e(18, 0x1234);
    // The bad value comes last, so the untouched words show that all six values are checked before
    // the first is written.
    const double range[6] = {0, 0, 0, 1, 1, bad};
    EXPECT_EQ(SetElementRange(e.data(), range), kInvalidNumber);
    EXPECT_EQ(e, std::vector<uint16_t>(18, 0x1234));  // nothing written
    int32_t out = 1;
    EXPECT_FALSE(DoubleToElementLong(bad, &out));
    // The output is set to 0 on failure, not left at its old value.
    EXPECT_EQ(out, 0);
  }
}

TEST_F(ElementHeader, FieldsAreMaskedToTheirWidths) {
  struct Case {
    int type, level, colour, weight, style;
    uint16_t header, symbology;
  };
  // The level keeps 6 bits, colour 8, weight 5 and style 3. Colour 1, weight 33 and style 9 become
  // 1, 1 and 1, packed as 0100 + 0008 + 0001 = 0109 in hexadecimal.
  for (Case k : {Case{3, 63, 255, 31, 7, 0x033F, 0xFFFF}, Case{3, 64, 256, 32, 8, 0x0300, 0x0000},
                 Case{4, 65, 1, 33, 9, 0x0401, 0x0109}, Case{4, -1, 0, 0, 0, 0x043F, 0x0000}}) {
    SCOPED_TRACE(k.level);
    EXPECT_EQ(EncodeHeaderWord(k.type, 0, k.level), k.header);
    EXPECT_EQ(EncodeSymbology(k.colour, k.weight, k.style), k.symbology);
  }
}

TEST_F(ElementHeader, BuiltHeaderAndTwoDimensionalRangeBlock) {
  ElementAttributes a;
  a.Level = 70;  // masked: 6
  a.Colour = 4;
  a.Weight = 2;
  a.Style = 1;
  a.GraphicGroup = 33;
  std::vector<uint16_t> buffer(kElementBufferWords, 0);
  // The buffer has one word in front of the element. RangeFromVertices2d is given the whole
  // buffer, so the first vertex at element word 18 is index 19 there.
  uint16_t* e = buffer.data() + 1;
  Engine().elements.PendingComplexBit = kComplexBit;
  WriteElementHeader(1, e, 3, 26, a);
  // The pending bit is engine state that goes into each header written, so it is cleared before it
  // can mark another element as a component.
  Engine().elements.PendingComplexBit = 0;
  SetElementLong(e, 18, -1);
  SetElementLong(e, 20, 5);
  SetElementLong(e, 22, 300);
  SetElementLong(e, 24, -40);
  ASSERT_EQ(RangeFromVertices2d(19, 2, buffer.data()), 0);

  EXPECT_EQ(e[0], 0x0386);
  EXPECT_EQ(e[1], 24);
  EXPECT_EQ(e[14], 33);
  // Word 15 counts the words from word 16 to the end of the element: 26 - 16 = 10.
  EXPECT_EQ(e[15], 10);
  EXPECT_EQ(e[16], 0x0200);
  EXPECT_EQ(e[17], 0x0411);
  double range[6];
  DecodeRangeBlock(range, e);
  EXPECT_EQ(range[0], -1);
  EXPECT_EQ(range[1], -40);
  EXPECT_EQ(range[3], 300);
  EXPECT_EQ(range[4], 5);
  // A 2D element gets the widest z range, all zero bits for the low and all one bits for the high.
  // With the flipped sign bit these are the smallest and largest 32-bit values.
  EXPECT_EQ(e[6], 0x0000);
  EXPECT_EQ(e[7], 0x0000);
  EXPECT_EQ(e[12], 0xFFFF);
  EXPECT_EQ(e[13], 0xFFFF);
  // A vertex run past the buffer is refused and nothing changes.
  std::vector<uint16_t> before = buffer;
  EXPECT_EQ(RangeFromVertices3d(19, 300, buffer.data()), -1);
  EXPECT_EQ(buffer, before);
}

TEST_F(ElementHeader, ChainRangeIsTheUnionOfItsElements) {
  test::ChainDesign d = test::MakeChainDesign();
  const uint16_t* cell = d.builder.Words().data() + d.cell;
  ElementChain c;
  ASSERT_EQ(ReadElementsFromBuffer(cell, 2 * (d.deleted - d.cell), &c), 0);
  double r[6];
  ASSERT_EQ(GetChainRange(&c, r), 0);
  EXPECT_EQ(r[0], -50);
  EXPECT_EQ(r[4], 500);
  // With no links the range comes back inverted, low above high. The first point added then sets
  // both ends, with no special case for an empty range.
  c.Count = 0;
  GetChainRange(&c, r);
  EXPECT_GT(r[0], r[3]);  // empty
  ExtendRangeByPoint(r, 1, 2, 3);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[5], 3);
}

TEST_F(ElementHeader, MarkDeletedSpansTheComponentsOfComplexHeaders) {
  struct Case {
    uint16_t header;
    uint16_t words_to_follow;
    int result;
    uint16_t header_after, words_after;
  };
  // A cell whose word 18 is 43, a text node, a line, one already deleted, an empty word.
  for (Case k : {Case{0x0201, 30, 0, 0x8201, 60}, Case{0x0701, 30, 0, 0x8701, 60},
                 Case{0x0301, 24, 0, 0x8301, 24}, Case{0x8201, 30, 1, 0x8201, 30},
                 Case{0x0001, 30, 1, 0x0001, 30}}) {
    SCOPED_TRACE(k.header);
    std::vector<uint16_t> e(32, 0);
    e[0] = k.header;
    e[1] = k.words_to_follow;
    e[18] = 43;
    // A complex header's length grows to cover its components: word 18 is 43, so the whole takes
    // 43 + 19 = 62 words and word 1 becomes 60. For a line, word 18 is a coordinate and the length
    // stays. Result 1 means there was nothing to delete.
    EXPECT_EQ(MarkElementDeleted(e.data()), k.result);
    EXPECT_EQ(e[0], k.header_after);
    EXPECT_EQ(e[1], k.words_after);
  }
}

TEST_F(ElementHeader, DeleteKeepsTheChainInMemoryUndeleted) {
  test::ChainDesign d = test::MakeChainDesign();
  const uint16_t* words = d.builder.Words().data();
  ElementChain c;
  ASSERT_EQ(ReadElementsFromBuffer(words + d.cell, 2 * (d.deleted - d.cell), &c), 0);
  // The delete marks the chain's own words before the write, so both words are saved here to show
  // that they are restored.
  uint16_t w0 = LinkElement(&c)[0], w1 = LinkElement(&c)[1];
  // No file takes the write, so the delete fails; the chain's words come back either way.
  EXPECT_NE(DeleteElement(0, d.cell, nullptr, &c), 0);
  EXPECT_EQ(LinkElement(&c)[0], w0);
  EXPECT_EQ(LinkElement(&c)[1], w1);
  // An element already deleted is not written at all.
  ASSERT_EQ(LoadElementIntoChain(words + d.deleted, &c), 0);
  EXPECT_EQ(DeleteElement(0, d.deleted, nullptr, &c), 0);
  // The chain still holds the deleted element that was accepted just above, so this result shows
  // that the instance number is checked first.
  EXPECT_EQ(DeleteElement(-7, d.cell, nullptr, &c), kNoInstance);
}

}  // namespace
}  // namespace krt
