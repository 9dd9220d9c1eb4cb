// Tag elements read and drawn, the tag-set table the load pass fills, and the string list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/element_access.h"
#include "engine/core/file_settings.h"
#include "engine/core/view_switches.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/dimensions/tag_element.h"
#include "engine/dimensions/tag_sets.h"
#include "engine/display/view_record.h"
#include "tests/display/render_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// A tag of a 2D file: no target, at the offsets (20, 40) as design coordinates, characters
// 12 units wide and high in font 0 unjustified (2), its value text.
std::vector<uint16_t> TagWords(const char* value, uint16_t flags = 0, int32_t target = 0) {
  std::vector<uint16_t> w(80, 0);
  w[0] = static_cast<uint16_t>(37 << 8 | 1);
  w[1] = static_cast<uint16_t>(w.size() - 2);
  auto put = [&](size_t at, int32_t v) {
    w[at] = static_cast<uint16_t>(v & 0xFFFF);
    w[at + 1] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
  };
  put(18, 77);
  w[21] = flags;
  put(22, target);
  put(28, 20);
  put(30, 40);
  w[37] = kTagValueText;
  put(54, 2000);
  put(56, 2000);
  w[72] = 2 << 8;
  std::memcpy(reinterpret_cast<char*>(w.data()) + 154, value, std::strlen(value));
  return w;
}

class TagElements : public test::RenderTest {
 protected:
  int Inked() const {
    int n = 0;
    for (int y = 0; y < test::Canvas::kSize; ++y)
      for (int x = 0; x < test::Canvas::kSize; ++x) n += canvas_.IsInked(x, y);
    return n;
  }
  // Every inked pixel lies in the box of two 12-unit characters above the point (a unit a
  // pixel, y up from the canvas' foot), allowing a pixel's stroke.
  void ExpectInkInBoxAbove(int x0, int y0) const {
    for (int y = 0; y < test::Canvas::kSize; ++y)
      for (int x = 0; x < test::Canvas::kSize; ++x)
        if (canvas_.IsInked(x, y)) {
          EXPECT_GE(x, x0 - 1);
          EXPECT_LE(x, x0 + 2 * 12 + 1);
          EXPECT_GE(y, test::Canvas::kSize - y0 - 12 - 1);
          EXPECT_LE(y, test::Canvas::kSize - y0 + 1);
        }
  }
  // Draws the tag into a clean canvas; its result.
  int Draw(const std::vector<uint16_t>& words) {
    canvas_.Clear();
    TagElement tag(kInstance);
    EXPECT_EQ(tag.Parse(kKindDgn2d, {words.data(), static_cast<int>(words.size())}, Master()), 0);
    return tag.Draw(nullptr);
  }
};

TEST_F(TagElements, TheRealTagsGiveTheirIdsAndTheirValuesAsText) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  const std::vector<uint16_t> words = test::ReadFileWords(path);
  struct Case {
    int word;
    int32_t own, target;
    const char* value;
  } cases[] = {{27837, 9, 2, "David Gloconda"}, {27922, 10, 2, "103000"}, {28003, 11, 2, "7925"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_LT(static_cast<size_t>(c.word), words.size());
    const uint16_t* e = &words[static_cast<size_t>(c.word)];
    TagElement tag(0);
    ASSERT_EQ(tag.Parse(kKindDgn2d, {e, ElementLength(e)}, nullptr), 0);
    EXPECT_EQ(tag.GetAssocId(), c.own);
    EXPECT_EQ(tag.GetTargetAssocId(), c.target);
    char value[64];
    std::memset(value, 'x', sizeof value);
    tag.GetValueText(value, sizeof value);
    EXPECT_STREQ(value, c.value);
    // A short buffer gets what fits and its terminator.
    tag.GetValueText(value, 3);
    EXPECT_EQ(std::string(value), std::string(c.value).substr(0, 2));
  }
}

TEST_F(TagElements, TheValueIsDrawnAtItsOffsetsUnlessEmptyOrHidden) {
  test::DesignBuilder b;
  b.EndWord();
  ASSERT_NE(Open(b, "tags.dgn"), nullptr);
  SetViewTagText(kInstance, 0);
  ASSERT_EQ(Draw(TagWords("AB")), 0);
  ASSERT_GT(Inked(), 0);
  // Every inked pixel lies in the two characters' box above (20, 40), allowing a pixel's stroke.
  ExpectInkInBoxAbove(20, 40);
  EXPECT_EQ(Draw(TagWords("")), 0);
  EXPECT_EQ(Inked(), 0) << "an empty value";
  EXPECT_EQ(Draw(TagWords("AB", 0x4)), 0);
  EXPECT_EQ(Inked(), 0) << "word 21 bit 2";
  // The view's tag-text-off flag hides it; another view whose flag is clear shows it.
  SetViewTagText(kInstance, 1);
  EXPECT_EQ(Draw(TagWords("AB")), 0);
  EXPECT_EQ(Inked(), 0) << "the view's flag";
  record_->Views[1] = std::make_unique<ViewRecord>(kInstance, 1);
  ShowUnitWindow(record_->Views[1].get());
  record_->CurrentView = 1;
  SetViewTagText(kInstance, 0);
  EXPECT_EQ(Draw(TagWords("AB")), 0);
  EXPECT_GT(Inked(), 0) << "the other view";
  record_->CurrentView = 0;
  ReleaseViewPen(kInstance);
  record_->CurrentView = 1;
}

// A V8 tag record as the V8 reader hands it over: origin (20, 40, 0) plus offset (5, 0), text
// 12 units wide and high, unturned, then the value.
std::vector<uint16_t> V8TagRecord(const char* value) {
  std::vector<uint8_t> r(168 + std::strlen(value) + 2, 0);
  const double fields[] = {20, 40, 0, 5, 0, 2000, 2000, 0};
  std::memcpy(r.data() + 104, fields, sizeof fields);
  std::memcpy(r.data() + 168, value, std::strlen(value));
  r[0] = 37;
  std::vector<uint16_t> words((r.size() + 1) / 2, 0);
  std::memcpy(words.data(), r.data(), r.size());
  return words;
}

TEST_F(TagElements, AV8TagIsDrawnAtItsOriginPlusOffsetUnlessInvisble) {
  test::DesignBuilder b;
  b.EndWord();
  ASSERT_NE(Open(b, "v8tags.dgn"), nullptr);
  auto draw = [&](const char* value) {
    canvas_.Clear();
    const std::vector<uint16_t> words = V8TagRecord(value);
    TagElement tag(kInstance);
    EXPECT_EQ(tag.Parse(kKindV8_2d, {words.data(), static_cast<int>(words.size())}, Master()), 0);
    char text[32];
    tag.GetValueText(text, sizeof text);
    EXPECT_STREQ(text, value);
    return tag.Draw(nullptr);
  };
  ASSERT_EQ(draw("AB"), 0);
  ASSERT_GT(Inked(), 0);
  ExpectInkInBoxAbove(25, 40);
  // The stored spelling hides the tag; any other spelling is a value like any other.
  const struct {
    const char* value;
    bool drawn;
  } cases[] = {{"Invisble", false}, {"invisble", true}, {"Invisible", true}, {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(draw(c.value), 0) << c.value;
    EXPECT_EQ(Inked() > 0, c.drawn) << c.value;
  }
}

TEST_F(TagElements, ATargetThatCannotBeFoundDrawsNothing) {
  test::DesignBuilder b;
  b.EndWord();
  ASSERT_NE(Open(b, "tagged.dgn"), nullptr);
  SetViewTagText(kInstance, 0);
  EXPECT_EQ(Draw(TagWords("AB", 0, 4242)), kAssociationNotResolved);
  EXPECT_EQ(Inked(), 0);
}

TEST(TagSetTables, TheSetsOfTagDgn) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  test::RecordingHost host;
  InitializeEngine();
  const int i = AllocateInstance();
  ASSERT_EQ(OpenInstance(i, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
  ASSERT_EQ(PrepareActiveDesign(i), 0);
  const TagSetTable* t = GetInstanceRecord(i)->Settings->TagSets.get();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetSetCount(), 1);
  char name[40], prompt[40], value[40];
  ASSERT_EQ(t->GetSetName(0, name), 0);
  EXPECT_STREQ(name, "parcel");
  EXPECT_EQ(t->FindSetById(1), 0);
  ASSERT_EQ(t->GetTagCount(0), 3);
  const char* expected[3][3] = {
      {"owner", "Owner?", "Ning Shao"}, {"value", "How much?", "100000"}, {"lot number", "Which one?", "0"}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(t->GetTag(0, n, name, prompt, value), 0);
    EXPECT_STREQ(name, expected[n][0]);
    EXPECT_STREQ(prompt, expected[n][1]);
    EXPECT_STREQ(value, expected[n][2]);
    EXPECT_EQ(t->FindTagById(0, n + 1), n);
  }
  std::strcpy(name, "kept");
  EXPECT_EQ(t->GetTag(0, 3, name, nullptr, nullptr), kTagIndexBad);
  EXPECT_EQ(t->GetTag(1, 0, name, nullptr, nullptr), kTagSetIndexBad);
  EXPECT_EQ(t->GetSetName(1, name), kTagSetIndexBad);
  EXPECT_STREQ(name, "kept");
  ShutdownEngine();
}

TEST(TagSetTables, OneSetANameKeepsItsFirstIdAndTheArraysGrow) {
  TagSetTable t(0);
  t.AddTag(1, 1, "parcel", "owner", "Owner?", "");
  t.AddTag(2, 2, "parcel", "value", "How much?", "1");
  EXPECT_EQ(t.GetSetCount(), 1);
  EXPECT_EQ(t.FindSetById(2), kTagSetNotFound);
  EXPECT_EQ(t.GetTagCount(0), 2);
  const std::string long_text(40, 'L');
  for (int s = 0; s < 5; ++s)
    for (int n = 0; n < 17; ++n)
      t.AddTag(10 + s, n, ("set" + std::to_string(s)).c_str(), (long_text + std::to_string(n)).c_str(),
               "", "");
  EXPECT_EQ(t.GetSetCount(), 6);
  EXPECT_EQ(t.FindSetById(14), 5);
  EXPECT_EQ(t.GetTagCount(5), 17);
  char name[64];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(t.GetTag(5, 16, name, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(name), std::string(33, 'L')) << "texts keep their first 33 characters";
}

TEST(StringLists, CountDistinctSortsAndCounts) {
  StringList list;
  EXPECT_EQ(list.CountDistinct(), 0);
  for (const char* s : {"B", "A", "B"}) list.Append(s);
  EXPECT_EQ(list.CountDistinct(), 2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_STREQ(list.Item(0), "A");
  EXPECT_STREQ(list.Item(1), "B");
  EXPECT_STREQ(list.Item(2), "B");
  list.Append("");
  list.Append("\xFF");
  EXPECT_EQ(list.CountDistinct(), 4) << "an empty text and a high byte count too";
  EXPECT_STREQ(list.Item(0), "");
  EXPECT_STREQ(list.Item(4), "\xFF") << "bytes compare unsigned";
}

TEST(StringLists, SortedAndReversedInputsSort) {
  // The partition around the first item meets its worst case on ordered input: the range stack
  // must still stay shallow.
  for (bool reversed : {false, true}) {
    StringList list;
    char text[8];
    for (int n = 0; n < 5000; ++n) {
      std::snprintf(text, sizeof text, "%05d", reversed ? 4999 - n : n);
      list.Append(text);
    }
    list.Sort();
    for (int n = 1; n < list.Count(); ++n) ASSERT_LT(std::strcmp(list.Item(n - 1), list.Item(n)), 0) << n;
    EXPECT_EQ(list.CountDistinct(), 5000);
  }
}

}  // namespace
}  // namespace krt
