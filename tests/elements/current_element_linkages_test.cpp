#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/linkages.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// A line of 26 words, then the linkages given.
std::vector<uint16_t> LineWith(const std::vector<std::vector<uint16_t>>& linkages) {
  std::vector<uint16_t> e(800, 0);
  e[0] = 3 << 8 | 1;
  e[1] = 24;
  e[15] = 10;
  for (const auto& l : linkages)
    EXPECT_EQ(AppendElementLinkage(e.data(), static_cast<int>(l.size()), l.data()), 0);
  return e;
}

std::vector<uint16_t> StyleLinkage(int32_t id, uint16_t flags, const std::vector<double>& values) {
  std::vector<uint16_t> l(6 + 4 * values.size(), 0);
  l[0] = static_cast<uint16_t>(0x1000 | (l.size() - 1));
  l[1] = kCustomLineStyleUserId;
  l[2] = static_cast<uint16_t>(id);
  l[3] = static_cast<uint16_t>(static_cast<uint32_t>(id) >> 16);
  l[4] = flags;
  for (size_t i = 0; i < values.size(); ++i) SetElementDouble(l.data(), static_cast<int>(6 + 4 * i), values[i]);
  // Padded to whole groups of four words.
  while (l.size() % 4) l.push_back(0);
  l[0] = static_cast<uint16_t>(0x1000 | (l.size() - 1));
  return l;
}

TEST(CurrentElementLinkages, LineStyleLinkageValuesFollowTheirFlags) {
  LineStyleLinkage s;
  std::vector<uint16_t> e = LineWith({StyleLinkage(70000, 0x09, {2.5, 0.75})});
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.StyleId, 70000);
  EXPECT_EQ(s.Scale, 2.5);
  EXPECT_EQ(s.DashScale, 0.75);
  EXPECT_EQ(s.GapScale, 0);

  // Not the element's first linkage, and only the end width.
  const std::vector<uint16_t> fill = {0x1007, kFillColourUserId, 0x0002, 0x0000, 5, 0, 0, 0};
  e = LineWith({fill, StyleLinkage(-3, 0x40, {1.25})});
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.StyleId, -3);
  EXPECT_EQ(s.Scale, 1.0);
  EXPECT_EQ(s.EndWidth, 1.25);
  EXPECT_EQ(s.StartWidth, 0);

  e = LineWith({});
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleNoAttributeData);
  EXPECT_EQ(s.Scale, 0);
  e = LineWith({fill});
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleAbsent);
  // A user-data linkage whose length is not a multiple of 4.
  e[26] = 0x1005;
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleMalformed);
}

TEST(CurrentElementLinkages, LineStyleReadStaysInsideTheElement) {
  // The linkage claims 64 words but the element ends after 16 of them.
  std::vector<uint16_t> e = LineWith({StyleLinkage(9, 0x79, {1, 2})});
  e[26] = 0x103F;
  SetElementDouble(e.data(), e[1] + 2, 7.0);  // beyond the element: never read
  LineStyleLinkage s;
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.Scale, 1);
  EXPECT_EQ(s.DashScale, 2);
  EXPECT_EQ(s.GapScale, 0);
}

TEST(CurrentElementLinkages, RealKnotWithoutLinkagesIsNotReadPast) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/knot_oob.dgn");
  std::string bytes = test::ReadWholeFile(path);
  ASSERT_GE(bytes.size(), 2u * 770);
  std::vector<uint16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  const uint16_t* knot = words.data() + 768;
  ASSERT_LE(768u + knot[1] + 2, words.size());
  std::vector<uint16_t> element(knot, knot + knot[1] + 2);
  LineStyleLinkage s;
  EXPECT_EQ(ReadLineStyleLinkage(element.data(), &s), kLineStyleNoAttributeData);
}

TEST(CurrentElementLinkages, RemovingTheLinkagesOfOneId) {
  std::vector<uint16_t> words = {0x1003, 32494, 1, 0, 0x1007, 65, 2, 0, 9, 0, 0, 0,
                                 0x1003, 32494, 1, 0};
  int count = static_cast<int>(words.size());
  std::vector<uint16_t> before = words;
  EXPECT_EQ(RemoveLinkagesWithId(words.data(), &count, 31225), kNoLinkageOfId);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(words, before);
  ASSERT_EQ(RemoveLinkagesWithId(words.data(), &count, 32494), 0);
  ASSERT_EQ(count, 8);
  EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 8),
            std::vector<uint16_t>(before.begin() + 4, before.begin() + 12));
}

}  // namespace
}  // namespace krt
