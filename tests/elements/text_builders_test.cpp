/*
 * Builds text elements and text nodes and checks the words they are stored as. Attributes start
 * from the active settings, go with a point and a string into a builder, and come back as an
 * element chain whose links are copied out as 16-bit words and read at fixed offsets. The design
 * must be opened before anything is built, because a 2D and a 3D file lay the same element out
 * differently. The results also hang on shared state that the tests set themselves: the active
 * linkage, the data points and the loaded fonts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/font_table.h"
#include "engine/display/text_metrics.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/text_builders.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/font_files.h"

namespace krt {
namespace {

class TextBuilders : public test::BuilderTest {
 protected:
  // Starts from the active attributes and fixes the justification and both sizes, so the expected
  // numbers do not depend on the active text size.
  ElementAttributes Text(int justification) {
    ElementAttributes a;
    GetActiveElementAttributes(Record(), &a);
    a.Justification = justification;
    a.TextWidth = a.TextHeight = 6;
    return a;
  }
  // The character bytes of a text element (2D: from word 30).
  static std::string Characters(const std::vector<uint16_t>& e, int first_word = 30) {
    // The character count stands in the low byte of the word just before the characters: word 29
    // in 2D, word 37 in 3D.
    int n = e[static_cast<size_t>(first_word) - 1] & 0xFF;
    return std::string(reinterpret_cast<const char*>(e.data() + first_word), static_cast<size_t>(n));
  }
};

TEST_F(TextBuilders, ThreeCharactersOfSizeSix) {
  ASSERT_TRUE(OpenDesign(false, "abc.dgn"));
  ElementAttributes a = Text(2);
  ElementChain chain;
  // The fraction of 100.7 tells cutting from rounding: the origin is expected at 100, where
  // rounding would give 101.
  ASSERT_EQ(CreateTextElement(kInstance, 0, {100.7, 200.2, 0}, &a, "ABC", &chain), 0);
  std::vector<uint16_t> e = Words(chain);
  // Thirty words come before the characters, and three characters with their pad byte fill two
  // more. Word 1 leaves out the first two words, hence 30, and word 15 counts from word 16 to the
  // end, hence 16.
  ASSERT_EQ(e.size(), 32u);
  EXPECT_EQ(e[0], 0x1101);
  EXPECT_EQ(e[1], 30);
  EXPECT_EQ(e[15], 16);
  EXPECT_EQ(e[18], 0x0200) << "font 0, justification 2";
  // The design format stores text sizes as multipliers of 6/1000 of a unit, so size 6 comes out as
  // the round value 1000.
  EXPECT_EQ(Long(e, 19), 1000);
  EXPECT_EQ(Long(e, 21), 1000);
  EXPECT_EQ(e[29], 3);
  EXPECT_EQ(Characters(e), "ABC");
  EXPECT_EQ(e[31] >> 8, 0x20) << "the pad byte after an odd count";
  // Left bottom: the origin is the point itself.
  EXPECT_EQ(Long(e, 25), 100);
  EXPECT_EQ(Long(e, 27), 200);

  ElementChain even;
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "ABCD", &even), 0);
  EXPECT_EQ(Words(even).size(), 32u) << "no pad word for an even count";
}

TEST_F(TextBuilders, CentreCentreMovesTheOriginByHalfTheBox) {
  ASSERT_TRUE(OpenDesign(false, "justify.dgn"));
  // The box length is cut to whole units before it is halved, so the expected offsets have to
  // start from the cut value too.
  const double length = std::trunc(ComputeTextWidth(kInstance, 0, 6, "ABC", 3));
  struct Case {
    int justification;
    double dx, dy;
  };
  // The given point is the justification point and the stored origin is the box's lower left
  // corner. With height 6, centre centre (7) moves down 3, left top (0) moves down 6, and right
  // bottom (14) moves left by the whole length.
  for (Case k : {Case{2, 0, 0}, Case{7, -length / 2, -3}, Case{0, 0, -6}, Case{14, -length, 0}}) {
    SCOPED_TRACE(k.justification);
    ElementAttributes a = Text(k.justification);
    ElementChain chain;
    ASSERT_EQ(CreateTextElement(kInstance, 0, {1000, 2000, 0}, &a, "ABC", &chain), 0);
    std::vector<uint16_t> e = Words(chain);
    // An odd length leaves a half: a length of 15 would give 1000 - 7.5 = 992.5, stored as 993.
    EXPECT_EQ(Long(e, 25), static_cast<int32_t>(std::round(1000 + k.dx)));
    EXPECT_EQ(Long(e, 27), static_cast<int32_t>(std::round(2000 + k.dy)));
    EXPECT_EQ(RangeValue(e, 2), Long(e, 25));
    EXPECT_EQ(RangeValue(e, 4), Long(e, 27));
    EXPECT_EQ(RangeValue(e, 10), Long(e, 27) + 6);
  }
}

TEST_F(TextBuilders, TextNodeLinesRunDownFromAboveTheOrigin) {
  ASSERT_TRUE(OpenDesign(false, "node.dgn"));
  // The low byte of the first word, 7, counts the words after it, which makes a linkage of eight
  // words. Running with 0 and with 8 shows which counts in the header include it.
  const std::vector<uint16_t> active = {0x1007, 0x0100, 1, 2, 3, 4, 5, 6};
  for (int linkage : {0, 8}) {
    SCOPED_TRACE(linkage);
    ASSERT_EQ(SetActiveLinkage(active.data(), linkage), 0);
    ElementAttributes a = Text(2);
    a.TextHeight = 10;
    a.LineSpacing = 5;
    a.NodeNumber = 12;
    const char* lines[] = {"ONE", "TWO2", "3"};
    ElementChain node;
    ASSERT_EQ(CreateTextNodeElement(kInstance, {500, 600, 0}, &a, lines, 3, &node), 0);
    ASSERT_EQ(node.Count, 4);
    std::vector<uint16_t> header = Words(node);
    EXPECT_EQ(header[0], 0x0701) << "no complex bit on the header";
    EXPECT_EQ(header[1], 33 + linkage);
    // This offset stays at 19 with or without the linkage, since it leads to the place where the
    // linkage begins.
    EXPECT_EQ(header[15], 19);
    EXPECT_EQ(header[19], 3);
    EXPECT_EQ(header[20], 12);
    EXPECT_EQ(header[21] >> 8, 4) << "the longest line";
    EXPECT_EQ(Long(header, 31), 500);
    EXPECT_EQ(Long(header, 33), 600);
    // Word 18 counts what follows it in the whole node. The bare header has 35 words, so 35 - 19 =
    // 16 remain, then come the linkage and each component with its two leading words.
    int total = 16 + linkage;
    for (int n = 1; n <= 3; ++n) {
      std::vector<uint16_t> text = Words(node, n);
      EXPECT_EQ(text[0], 0x1181) << "component " << n;
      EXPECT_EQ(Characters(text), lines[n - 1]);
      EXPECT_EQ(Long(text, 25), 500);
      EXPECT_EQ(Long(text, 27), 600 + 15 * (3 - n)) << "30 above, then 15 down a line";
      total += text[1] + 2;
    }
    EXPECT_EQ(header[18], total);
    EXPECT_EQ(RangeValue(header, 4), 600);
    // The top line starts at 600 + 2 * 15 = 630 and is 10 high, so the range ends at 640.
    EXPECT_EQ(RangeValue(header, 10), 640);
  }
}

TEST_F(TextBuilders, DoubleByteTextsAndLongStrings) {
  ASSERT_TRUE(OpenDesign(false, "wide.dgn"));
  ElementAttributes a = Text(2);
  a.DoubleByteText = 1;
  ElementChain chain;
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "A\xA0\xAF", &chain), 0);
  EXPECT_EQ(Characters(Words(chain)), "A\xA0\xAF") << "bytes below 176 stay as they are";
  // The literal is split before the B because a hex escape would otherwise take it in as a further
  // digit.
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "A\xB0\xA1" "B", &chain), 0);
  // One byte of 176 or more turns the whole text into the 16-bit form: a two-byte mark, then each
  // character low byte first. The length is given because the result holds zero bytes.
  EXPECT_EQ(Characters(Words(chain)), std::string("\xFF\xFD" "A\0\xA1\xB0" "B\0", 8));

  // The count is a byte: 300 bytes are cut to 255, the 16-bit form to 254.
  ElementAttributes plain = Text(2);
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &plain, std::string(300, 'x').c_str(),
                              &chain),
            0);
  std::vector<uint16_t> e = Words(chain);
  EXPECT_EQ(e[29], 255);
  // 255 bytes need 128 words, and 28 of the 30 words before them are counted.
  EXPECT_EQ(e[1], 128 + 28);
  std::string wide(300, '\xB1');
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, wide.c_str(), &chain), 0);
  e = Words(chain);
  // The mark takes 2 bytes and 126 characters take 252; one more would make 256, beyond what the
  // count can hold.
  EXPECT_EQ(e[29], 254);
  // Without the switch every byte is a character, lead bytes too.
  std::string mixed = std::string(254, 'y') + "\xB2\xB3";
  uint8_t out[256];
  EXPECT_EQ(EncodeTextBytes(mixed.c_str(), 0, out), 255);
}

TEST_F(TextBuilders, ThreeDimensionalTextTruncatesItsOrigin) {
  ASSERT_TRUE(OpenDesign(true, "text3d.dgn"));
  ElementAttributes a = Text(2);
  ElementChain chain;
  // The negative coordinate shows that cutting goes toward zero: -20.9 becomes -20, not -21.
  ASSERT_EQ(CreateTextElement(kInstance, 0, {10.9, -20.9, 30.5}, &a, "ABC", &chain), 0);
  EXPECT_EQ(ChainFileKind(chain), kKindDgn3d);
  std::vector<uint16_t> e = Words(chain);
  ASSERT_EQ(e.size(), 40u);
  EXPECT_EQ(e[1], 38);
  EXPECT_EQ(e[15], 24);
  EXPECT_EQ(e[37], 3);
  EXPECT_EQ(Characters(e, 38), "ABC");
  EXPECT_EQ(Long(e, 31), 10);
  EXPECT_EQ(Long(e, 33), -20);
  EXPECT_EQ(Long(e, 35), 30);
  EXPECT_EQ(RangeValue(e, 2), 10);
  EXPECT_EQ(RangeValue(e, 6), 30);

  // In this 3D file the stored data point, not the argument, gives the node its origin, so the two
  // are made to differ.
  Points({{100, 200, 7}});
  ElementAttributes n = Text(2);
  n.TextHeight = 10;
  n.LineSpacing = 5;
  const char* lines[] = {"A", "B"};
  ElementChain node;
  ASSERT_EQ(CreateTextNodeElement(kInstance, {0, 0, 0}, &n, lines, 2, &node), 0);
  std::vector<uint16_t> header = Words(node);
  EXPECT_EQ(header[1], 41);
  EXPECT_EQ(header[15], 27);
  EXPECT_EQ(Long(header, 37), 100) << "at the first data point, not the point given";
  EXPECT_EQ(Long(header, 41), 7);
  EXPECT_EQ(header[18], 24 + (Words(node, 1).size() + Words(node, 2).size()));
  // The lower of two lines sits on the origin at 200, the upper one 10 + 5 = 15 above it.
  EXPECT_EQ(Long(Words(node, 1), 33), 215);
  EXPECT_EQ(Long(Words(node, 2), 33), 200);
}

TEST_F(TextBuilders, AFontThatPlacesItsTextGivesTheJustification) {
  ASSERT_TRUE(OpenDesign(false, "fontjust.dgn"));
  // The glyph of 'A' in font 5 starts with the position code of centre centre.
  const std::string image = test::FonFile(3).Glyph('A', 10, 10, {-10007, 0, 0, 1, 1}).Bytes();
  ASSERT_EQ(LoadFontFromImage(5, reinterpret_cast<const uint8_t*>(image.data()), image.size()), 0);
  ElementAttributes a = Text(2);
  a.Font = 5;
  ElementChain chain;
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "AB", &chain), 0);
  // Word 18 holds the justification in its high byte and the font in its low byte. The requested 2
  // gives way to the glyph's 7.
  EXPECT_EQ(Words(chain)[18], 7 << 8 | 5);
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "BA", &chain), 0);
  EXPECT_EQ(Words(chain)[18], 2 << 8 | 5) << "only the first character counts";
}

}  // namespace
}  // namespace krt
