// Criteria texts set the file's locate criteria clause by clause; bad values and unknown
// clauses are shown to the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/elements/locate_criteria.h"
#include "engine/tools/text_services.h"
#include "tests/elements/builder_fixture.h"

namespace krt::test {
namespace {

// Each test starts with reset criteria and an empty host log, so the masks and errors it sees come
// from its own parses.
class LocateCriteria : public BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    ASSERT_TRUE(OpenDesign(false, "criteria.dgn"));
    ResetLocateCriteria(kInstance);
    host_.Clear();
  }
  void Parse(const std::string& text) { ParseLocateCriteria(kInstance, text); }
  // The namespace is needed because inside the fixture LocateCriteria means the fixture itself and
  // hides the engine's type.
  krt::LocateCriteria& C() { return Record()->Settings->Criteria; }
  // Lists the indices whose entry is exactly 1, so a mask compares directly with the numbers
  // written in the criteria text.
  template <size_t N>
  static std::vector<int> On(const std::array<int32_t, N>& mask) {
    std::vector<int> on;
    for (size_t i = 0; i < N; ++i)
      if (mask[i] == 1) on.push_back(static_cast<int>(i));
    return on;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  }
  std::vector<std::string> Errors() { return host_.Texts("error"); }
};

TEST_F(LocateCriteria, LevelListAllowsExactlyItsLevelsAndLeavesTheOtherMasks) {
  Parse("LEVEL=1-5,10");
  std::vector<int> expected = Range(1, 5);
  expected.push_back(10);
  EXPECT_EQ(On(C().Levels), expected);
  // The reset leaves all 128 types and 256 colours on, and a LEVEL clause must not touch either.
  EXPECT_EQ(On(C().Types).size(), 128u);
  EXPECT_EQ(On(C().Colors).size(), 256u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LocateCriteria, ABlankStandsForTheSeparator) {
  // The lower-case keywords show that case does not matter.
  Parse("type=3 color=4");
  EXPECT_EQ(On(C().Types), std::vector<int>{3});
  EXPECT_EQ(On(C().Colors), std::vector<int>{4});
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LocateCriteria, SwitchesAndTheirKeywordsInsideOthers) {
  Parse("VIEWLEVELS");
  EXPECT_EQ(C().ViewLevels, 1);
  EXPECT_EQ(On(C().Levels).size(), 64u) << "the LEVEL inside VIEWLEVELS is no clause";
  Parse("FENCE UNNEST");
  EXPECT_EQ(Record()->Settings->LocatedElement.Fence, 1);
  EXPECT_EQ(Record()->Settings->LocatedElement.Unnest, 1);
  EXPECT_TRUE(Errors().empty());
  // FENCE and VIEWLEVELS are still on from the parses above, since a parse does not clear switches
  // it does not name. SETALL does.
  Parse("SETALL");
  EXPECT_EQ(C().ViewLevels, 0);
  EXPECT_EQ(Record()->Settings->LocatedElement.Fence, 0);
}

TEST_F(LocateCriteria, SetAllVisibleClearsTheTypesTheEngineDoesNotHandle) {
  // The types are narrowed to one first, so the ones found on below must have been switched on by
  // SETALLVISIBLE.
  Parse("TYPE=3");
  Parse("SETALLVISIBLE");
  EXPECT_EQ(C().Types[5], 0);
  EXPECT_EQ(C().Types[0], 0);
  for (int t : {2, 3, 4, 6, 7, 17, 27}) EXPECT_EQ(C().Types[static_cast<size_t>(t)], 1) << t;
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LocateCriteria, BadValuesAndRangesAreShownAndEndTheList) {
  // A dash turns into a minus sign, and a negative value closes a range begun by the value before
  // it. "5-3" is therefore 5 and -3, a range running backwards, while "-3" alone starts at 0.
  // After a bad value the rest is dropped: the 9 behind 300 is not set.
  struct Case {
    const char* text;
    std::vector<int> colors;
    std::string error;
  } cases[] = {
      {"COLOR=300", {}, "bad value 300  Range is from 0 to 255"},
      {"COLOR=5-3", {5}, "bad range 5 -3 given"},
      {"COLOR=7,300,9", {7}, "bad value 300  Range is from 0 to 255"},
      {"COLOR=-3", {0, 1, 2, 3}, ""},
  };
  for (const Case& c : cases) {
    host_.Clear();
    Parse(c.text);
    EXPECT_EQ(On(C().Colors), c.colors) << c.text;
    EXPECT_EQ(Errors(), c.error.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.error})
        << c.text;
  }
}

TEST_F(LocateCriteria, CellNamesAreCutToSixCharacters) {
  // Names are also put in upper case before they are stored.
  Parse("CELL=door,windowframe");
  ASSERT_EQ(C().CellNameCount, 2);
  EXPECT_STREQ(C().CellNames[0].data(), "DOOR");
  EXPECT_STREQ(C().CellNames[1].data(), "WINDOW");
}

TEST_F(LocateCriteria, ListsOfNumbers) {
  // A colon separates the clauses. 100000 does not fit in 16 bits, so it checks that links are
  // kept as 32-bit values.
  Parse("GG=4,70:ENTITY=12:MSLINK=17,100000");
  ASSERT_EQ(C().GraphicGroupCount, 2);
  EXPECT_EQ(C().GraphicGroups[0], 4);
  EXPECT_EQ(C().GraphicGroups[1], 70);
  ASSERT_EQ(C().EntityCount, 1);
  EXPECT_EQ(C().Entities[0], 12);
  EXPECT_EQ(C().Mslinks, (std::vector<int32_t>{17, 100000}));
}

TEST_F(LocateCriteria, AnEmptyListEndsTheParse) {
  Parse("GG=4");
  // The empty list removes the 4 set before it, but the TYPE clause behind it is not applied, so
  // all 128 types stay on.
  Parse("GG=:TYPE=3");
  EXPECT_EQ(C().GraphicGroupCount, 0);
  EXPECT_EQ(On(C().Types).size(), 128u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LocateCriteria, UnknownClausesAreShownAndTheRestStillApplies) {
  // Even an empty text counts as one clause without an equals sign and is reported.
  Parse("");
  EXPECT_EQ(Errors(), std::vector<std::string>{"Bad Criteria String NO = After "});
  // A separator the caller wrote stands beside the one put in front of the keyword: the clause
  // between them is empty.
  host_.Clear();
  Parse("BOGUS:LEVEL=2");
  EXPECT_EQ(On(C().Levels), std::vector<int>{2});
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Bad Criteria String NO = After BOGUS",
                                                "Bad Criteria String NO = After "}));
  host_.Clear();
  Parse("COLOR");
  EXPECT_EQ(Errors(), std::vector<std::string>{"Bad Criteria String NO = After COLOR"});
  EXPECT_EQ(On(C().Colors).size(), 256u);
}

TEST_F(LocateCriteria, HostTextsCannotOverflowAnything) {
  // More than 16 clauses apply nothing.
  std::string many;
  // Any one of these clauses would cut the levels down to one, so 64 levels show that none was
  // applied.
  for (int i = 0; i < 17; ++i) many += "LEVEL=3:";
  Parse(many);
  EXPECT_EQ(On(C().Levels).size(), 64u);
  // A clause longer than 63 characters is dropped and reported.
  std::string long_clause = "LEVEL=1";
  // Seven characters plus thirty times two make 67, just over the limit.
  for (int i = 0; i < 30; ++i) long_clause += ",2";
  host_.Clear();
  Parse(long_clause);
  EXPECT_EQ(On(C().Levels).size(), 64u);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Bad Criteria String NO = After LEVEL"});
  // Values beyond a list's room are dropped: nine graphic groups keep the first eight.
  host_.Clear();
  Parse("GG=1,2,3,4,5,6,7,8,9");
  EXPECT_EQ(C().GraphicGroupCount, 8);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Bad Criteria String NO = After GG"});
  // A text of separators only: 511 characters are read, the markers grow it without bounds.
  host_.Clear();
  std::string keys;
  while (keys.size() < 2000) keys += "FENCEGG";
  // The outcome of this text is not pinned down; the check only bounds the number of errors by the
  // 16 clauses allowed.
  Parse(keys);
  EXPECT_LE(Errors().size(), 16u);
}

TEST(ValueLists, ParsersTakeACapacityAndIgnoreExtraValues) {
  int16_t shorts[3] = {};
  int n = 0;
  // The empty entry between the commas is skipped and does not count as 0. The capacity of 3 then
  // drops the 4.
  ParseShortList("1, 2 ,,3,4", shorts, &n, 3);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(shorts[2], 3);
  int32_t longs[4] = {};
  // A blank separates values as a comma does, and n is set anew by each call.
  ParseLongList("100000 -7", longs, &n, 4);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(longs[0], 100000);
  EXPECT_EQ(longs[1], -7);
  double doubles[2] = {};
  ParseDoubleList("1.5,2.25", doubles, &n, 2);
  ASSERT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(doubles[1], 2.25);
  // The dash becomes a comma and a minus sign, which is how a range reaches the number parsers.
  // Blanks are removed first, so "1 0" turns into 10.
  EXPECT_EQ(ExpandRangeDashes("3 - 7, 1 0"), "3,-7,10");
}

TEST(TextServices, ReplacementResumesAfterEachOccurrence) {
  // The replacement contains the text searched for, so a search that started again inside it would
  // never end. Going on behind it leaves a single G, which does not match.
  EXPECT_EQ(ReplaceAllSubstrings("GGG", "GG", ":GG"), ":GGG");
  EXPECT_EQ(ReplaceAllSubstrings("abc", "", "x"), "abc");
  std::vector<std::string> lines;
  // Only the line feed splits. The carriage return stays on its line, and the final line feed
  // opens an empty third line.
  EXPECT_EQ(SplitTextIntoLines(&lines, "a\nb\r\n"), 3);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\r", ""}));
  EXPECT_EQ(SplitTextIntoLines(&lines, ""), 1);
}

}  // namespace
}  // namespace krt::test
