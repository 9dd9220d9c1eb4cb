/*
 * Checks searches through a design for texts and database links, and also the centre of an element
 * and the points of a fence. A search leaves its hit in the located element held by the file's
 * settings and resumes from there on the next call, so tests clear the current element whenever a
 * search must start from the beginning. Some tests read sample designs; others build one and
 * compare the positions found with those the builder returned.
 */
#include "engine/core/element_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/core/core_state.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/tool_engine.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Open expects the allocator to give this number, also after a CloseInstance in the middle of a
// test.
constexpr int kInstance = 1;

// A 2D text at (x, y) whose characters are the string.
test::ElementSpec Text(const std::string& s, int32_t x = 0, int32_t y = 0, bool component = false) {
  test::ElementSpec e;
  e.type = 17;
  e.complex = component;
  // A body index is the element word less 18, so the characters start at element word 30. They go
  // two to a word, low byte first, and the division rounds up: the five of "plain" take 3 words.
  e.body.assign(12 + (s.size() + 1) / 2, 0);
  test::DesignBuilder::PutLong(e.body, 25 - 18, x);
  test::DesignBuilder::PutLong(e.body, 27 - 18, y);
  e.body[29 - 18] = static_cast<uint16_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    e.body[12 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << (i % 2 ? 8 : 0));
  return e;
}

// A text written right after this node with its complex flag set counts as the node's component.
test::ElementSpec TextNode() {
  test::ElementSpec e;
  e.type = 7;
  e.body.assign(16, 0);
  return e;
}

// A 4-word database linkage of that MSLINK, with the top byte of its high word set as old
// writers left it.
std::vector<uint16_t> DatabaseLinkage(int32_t mslink, uint16_t entity = 7) {
  // 1234 is 0x04D2, so the words become 0, 7, 0x04D2 and 0xAB00. Just the low 24 bits of the value
  // are kept.
  return {0x0000, entity, static_cast<uint16_t>(mslink & 0xFFFF),
          static_cast<uint16_t>(0xAB00 | ((mslink >> 16) & 0xFF))};
}

class ElementSearch : public test::EngineTest {
 protected:
  // Every level is switched on for display, so a level hides nothing until a test turns it off.
  InstanceRecord* Open(const std::string& path, int kind = kKindDgn2d) {
    EXPECT_EQ(AllocateInstance(), kInstance);
    EXPECT_EQ(OpenInstance(kInstance, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), kInstance);
    InstanceRecord* r = GetInstanceRecord(kInstance);
    if (r) r->LevelDisplay.fill(1);
    return r;
  }
  // Looked up anew at each call, because a test may close the file and open another in between.
  LocatedElementRef& Located() { return GetInstanceRecord(kInstance)->Settings->LocatedElement; }
  // One search, or SearchAgain: from where the file's located element says the last one ended.
  int Search(TextCriteria* text, const LinkCriteria* link = nullptr, int n = 1) {
    SearchOptions o;
    o.HitNumber = n;
    return SearchElements(kInstance, o, link, text, &Located(), nullptr);
  }
  // Every element a search visits until it answers -1, by type.
  std::map<int, int> VisitAll(TextCriteria* text, const LinkCriteria* link) {
    std::map<int, int> types;
    ClearCurrentElement(kInstance);
    for (int guard = 0; guard < 100000 && Search(text, link) == kSearchFound; ++guard)
      ++types[Located().Type];
    return types;
  }
  // Switches on the comparison of the MSLINK alone; the user id and entity have switches of their
  // own.
  static LinkCriteria Mslink(int32_t value) {
    LinkCriteria c;
    c.Mslink = value;
    c.CompareMslink = 1;
    return c;
  }
  static TextCriteria Pattern(const std::string& p, bool wildcard = false, bool case_sensitive = false) {
    TextCriteria t;
    t.Pattern = p;
    t.Wildcard = wildcard;
    t.CaseSensitive = case_sensitive;
    return t;
  }
  // The current element is kept apart from the located one, and a hit is expected to set both to
  // the same position.
  int CurrentPosition() {
    CurrentElement* c = FileCurrentElement(GetInstanceRecord(kInstance));
    return c ? c->GetFilePosition() : -1;
  }
};

// Value 17 is linked to 149 + 33 = 182 elements and value 19 to 48 + 193 = 241. A hit lost or
// repeated on resuming would change these counts.
TEST_F(ElementSearch, LinkSearchInTagFileVisitsEveryLinkedElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  ASSERT_TRUE(Open(path));
  LinkCriteria seventeen = Mslink(17);
  std::map<int, int> types = VisitAll(nullptr, &seventeen);
  EXPECT_EQ(types, (std::map<int, int>{{3, 149}, {4, 33}}));
  LinkCriteria nineteen = Mslink(19);
  types = VisitAll(nullptr, &nineteen);
  EXPECT_EQ(types, (std::map<int, int>{{7, 48}, {17, 193}}));
  // At the end SearchAgain keeps answering none.
  EXPECT_EQ(Search(nullptr, &nineteen), kSearchNoMatch);
}

TEST_F(ElementSearch, LinkSearchMasksTheTopByteOfAFourWordLinkage) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  ASSERT_TRUE(Open(path, kKindDgn3d));
  LinkCriteria c = Mslink(101);
  ClearCurrentElement(kInstance);
  ASSERT_EQ(Search(nullptr, &c), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, 1187);
  EXPECT_EQ(Located().Type, 17);
  EXPECT_EQ(CurrentPosition(), 1187);

  // The same in a design of our own, and the other compared values.
  test::DesignBuilder b;
  test::ElementSpec linked = Text("door");
  linked.linkages = DatabaseLinkage(1234);
  int plain = b.Element(Text("plain"));
  int with_link = b.Element(linked);
  test::ElementSpec eight = Text("eight");
  // In this longer form the user id is in word 1, the entity in word 3 and the MSLINK starts at
  // word 4.
  eight.linkages = {0x1007, 6513, 0, 9, 5678, 0, 0, 0};
  int with_eight = b.Element(eight);
  b.EndWord();
  (void)plain;
  // Gives instance 1 back, since the next Open expects to be handed the same number.
  CloseInstance(kInstance);
  ASSERT_TRUE(Open(b.WriteTo("links.dgn")));
  // The criteria list MSLINK, user id and entity, then a compare switch for each in the same
  // order. The second row asks for 0xAB0004D2, the bits as stored, and finds nothing because the
  // stored top byte is dropped before comparing. The last row finds the four-word linkage under
  // user id 1 although its first word is 0.
  struct Case {
    LinkCriteria c;
    int found;
  } cases[] = {
      {Mslink(1234), with_link},
      {Mslink(1234 | 0xAB000000), -1},
      {Mslink(5678), with_eight},
      {{5678, 6513, 9, 1, 1, 1}, with_eight},
      {{5678, 6514, 9, 1, 1, 0}, -1},  // wrong user id
      {{1234, 1, 8, 1, 0, 1}, -1},      // wrong entity
      {{0, 1, 7, 0, 1, 1}, with_link},  // user id and entity only
  };
  for (const Case& k : cases) {
    // Without this a row would resume behind the hit of the row before it.
    ClearCurrentElement(kInstance);
    int result = Search(nullptr, &k.c);
    EXPECT_EQ(result == kSearchFound ? Located().ElementPosition : -1, k.found)
        << "mslink " << k.c.Mslink << " user " << k.c.UserId << " entity " << k.c.Entity;
  }
}

// The matching characters sit in a component text, but the hit is given as the type 7 node that
// owns it, and the current element follows suit.
TEST_F(ElementSearch, TextSearchReportsTheTextNodeOfAComponentAndCountsHits) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  ASSERT_TRUE(Open(path));
  TextCriteria drill = Pattern("DRILL");
  ClearCurrentElement(kInstance);
  ASSERT_EQ(Search(&drill), kSearchFound);
  EXPECT_EQ(drill.Pattern, "drill") << "the caller's pattern is left lower-cased";
  EXPECT_EQ(Located().ElementPosition, 9697);
  EXPECT_EQ(Located().Type, 7);
  EXPECT_EQ(CurrentPosition(), 9697);

  ClearCurrentElement(kInstance);
  // The search starts over, so hit 2 is the node after 9697. The call after it asks for one hit,
  // resumes behind 28964 and gives the third node.
  ASSERT_EQ(Search(&drill, nullptr, 2), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, 28964);
  ASSERT_EQ(Search(&drill), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, 78050);
}

TEST_F(ElementSearch, TextMatchingByCaseAndWildcard) {
  test::DesignBuilder b;
  std::map<std::string, int> at;
  for (const char* s : {"ABCDEF", "plan-a", "plan", "plan*", "xplan", "Plan"}) at[s] = b.Element(Text(s));
  // "Wide" in the 16-bit form: the mark, then each character and a zero byte.
  at["wide"] = b.Element(Text(std::string("\xFF\xFDW\0i\0d\0e\0", 10)));
  int node = b.Element(TextNode());
  b.Element(Text("in a node", 0, 0, true));
  b.EndWord();
  ASSERT_TRUE(Open(b.WriteTo("texts.dgn")));
  // Without wildcards a pattern matches anywhere in the text, as abc does in ABCDEF, and * is an
  // ordinary character. With them it must cover the whole text: plan* takes plan-a but not xplan,
  // and pl?n takes plan but not plan-a.
  struct Case {
    std::string pattern;
    bool wildcard, case_sensitive;
    std::vector<std::string> found;
  } cases[] = {
      {"abc", false, false, {"ABCDEF"}},
      {"abc", false, true, {}},
      {"plan*", true, false, {"plan-a", "plan", "plan*", "Plan"}},
      {"plan*", true, true, {"plan-a", "plan", "plan*"}},
      {"plan*", false, false, {"plan*"}},
      {"pl?n", true, true, {"plan"}},
      {"wide", false, false, {"wide"}},
      {"w*e", true, false, {"wide"}},
  };
  for (const Case& c : cases) {
    std::vector<int> want, got;
    // Each name must be a key filled in above, as operator[] would quietly add position 0 for any
    // other.
    for (const std::string& s : c.found) want.push_back(at[s]);
    TextCriteria t = Pattern(c.pattern, c.wildcard, c.case_sensitive);
    ClearCurrentElement(kInstance);
    while (Search(&t) == kSearchFound && got.size() < 20) got.push_back(Located().ElementPosition);
    // Hits arrive in file order, so only the wanted positions are sorted; the found ones are
    // compared as they came.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.pattern << " wildcard " << c.wildcard << " case " << c.case_sensitive;
  }
  TextCriteria in_node = Pattern("node");
  ClearCurrentElement(kInstance);
  ASSERT_EQ(Search(&in_node), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, node);
  EXPECT_EQ(Located().Type, 7);
}

TEST_F(ElementSearch, CriteriaViewLevelsAndUnnestDecideWhatIsFound) {
  test::DesignBuilder b;
  test::ElementSpec on_five = Text("level five");
  on_five.level = 5;
  on_five.linkages = DatabaseLinkage(42);
  int five = b.Element(on_five);
  b.Element(TextNode());
  test::ElementSpec component = Text("part", 0, 0, true);
  component.linkages = DatabaseLinkage(42);
  int part = b.Element(component);
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("levels.dgn"));
  ASSERT_TRUE(r);
  // A reference into the file's settings, so each change below acts on the searches that follow.
  LocateCriteria& criteria = r->Settings->Criteria;
  r->LevelDisplay[5] = 0;
  TextCriteria t = Pattern("five");
  ClearCurrentElement(kInstance);
  EXPECT_EQ(Search(&t), kSearchFound) << "a level off in the view alone does not hide it";
  // Now the search consults LevelDisplay too, where level 5 is off.
  criteria.ViewLevels = 1;
  ClearCurrentElement(kInstance);
  EXPECT_EQ(Search(&t), kSearchNoMatch);
  criteria.ViewLevels = 0;
  criteria.Levels[5] = 0;
  ClearCurrentElement(kInstance);
  EXPECT_EQ(Search(&t), kSearchNoMatch) << "the criteria's own level mask";
  // The defaults bring level 5 back into the mask. LevelDisplay[5] is still 0, but the link search
  // below finds the element there, as the view's levels are no longer asked.
  criteria = LocateCriteria{};

  // A link search passes components over unless the criteria unnest them.
  LinkCriteria c = Mslink(42);
  ClearCurrentElement(kInstance);
  ASSERT_EQ(Search(nullptr, &c), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, five);
  EXPECT_EQ(Search(nullptr, &c), kSearchNoMatch);
  // The switch belongs to the located element, so resetting the criteria does not touch it. With
  // it on, hit 1 is the text on level 5 and hit 2 the component, given at its own position and not
  // at its node's.
  Located().Unnest = 1;
  ClearCurrentElement(kInstance);
  EXPECT_EQ(Located().Unnest, 1) << "a search clears the element between files, not the switch";
  EXPECT_EQ(Search(nullptr, &c, 2), kSearchFound);
  EXPECT_EQ(Located().ElementPosition, part);
}

TEST_F(ElementSearch, NoMasterGivesSevenAndMinusNinetyNineFreesTheBuffer) {
  TextCriteria t = Pattern("x");
  EXPECT_EQ(SearchElements(kDefaultInstance, {}, nullptr, &t, nullptr, nullptr), kSearchNoMaster);
  test::DesignBuilder b;
  b.Element(Text("x"));
  b.EndWord();
  ASSERT_TRUE(Open(b.WriteTo("one.dgn")));
  EXPECT_EQ(SearchElements(kInstance, {}, nullptr, &t, nullptr, nullptr), kSearchFound);
  // The buffer outlives the search in the shared engine state. Passing kFreeSearchBuffer in place
  // of an instance releases it, and that call answers kSearchFound with nothing searched.
  EXPECT_NE(Engine().core.search_buffer, nullptr);
  EXPECT_EQ(SearchElements(kFreeSearchBuffer, {}, nullptr, nullptr, nullptr, nullptr), kSearchFound);
  EXPECT_EQ(Engine().core.search_buffer, nullptr);
}

TEST_F(ElementSearch, ElementCentreAndFencePoints) {
  test::DesignBuilder b;
  int text = b.Element(Text("t", 120, -40));
  test::ElementSpec box;
  box.type = 6;
  // This range differs from that of the vertices, which shows where the centre comes from: (10 +
  // 30) / 2 = 20 and (20 + 60) / 2 = 40, while the vertices would give 50 and 25.
  box.range = {10, 20, 0, 30, 60, 0};
  box.body = {5};
  // Five x, y pairs, the last repeating the first to close the shape. Each value takes two words,
  // appended as zeros and then filled by PutLong, so the body ends up with 21 words including the
  // count.
  for (int32_t v : {0, 0, 100, 0, 100, 50, 0, 50, 0, 0}) {
    box.body.push_back(0), box.body.push_back(0);
    test::DesignBuilder::PutLong(box.body, box.body.size() - 2, v);
  }
  int shape = b.Element(box);
  b.EndWord();
  double x = 0, y = 0;
  GetElementCentre(b.Words().data() + text, &x, &y);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, -40);
  GetElementCentre(b.Words().data() + shape, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 40);

  InstanceRecord* r = Open(b.WriteTo("fence.dgn"));
  ASSERT_TRUE(r);
  Point3d points[8];
  // Starting at -1 shows that the 0 is written by the call even when there is no fence.
  int count = -1;
  EXPECT_EQ(GetFencePoints(kInstance, points, 8, &count), 0);
  EXPECT_EQ(count, 0) << "no fence";
  ElementChain* fence = builder::FenceChain(kInstance);
  // The shape is the last element, so stopping one word short leaves out just the end word. The
  // reader takes its length in bytes, two for each word.
  std::vector<uint16_t> words(b.Words().begin() + shape, b.Words().end() - 1);
  ASSERT_EQ(ReadElementsFromBuffer(words.data(), static_cast<int32_t>(2 * words.size()), fence), 0);
  GetFencePoints(kInstance, points, 8, &count);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(points[2].x, 100);
  EXPECT_EQ(points[2].y, 50);
  GetFencePoints(kInstance, points, 3, &count);
  EXPECT_EQ(count, 3) << "the caller's room bounds the copy";
  Point3d low, high;
  // The fence's range follows its vertices, 0 to 100 by 0 to 50, and not the 10 to 30 by 20 to 60
  // in the element's header.
  ComputeFenceRange(kInstance, &low, &high);
  EXPECT_EQ(low.x, 0);
  EXPECT_EQ(high.x, 100);
  EXPECT_EQ(high.y, 50);
}

}  // namespace
}  // namespace krt
