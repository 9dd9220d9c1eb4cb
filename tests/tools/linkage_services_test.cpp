// Linkage texts become the words of one linkage in the active linkage, and linkage search texts
// the criteria and options a search compares elements with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/element_search.h"
#include "engine/elements/active_linkage.h"
#include "engine/tools/settings_services.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

using Words = std::vector<uint16_t>;

class LinkageServices : public test::EngineTest {
 protected:
  static Words Active() {
    Words words(kActiveLinkageWords);
    int count = 0;
    GetActiveLinkage(words.data(), &count);
    words.resize(static_cast<size_t>(count));
    return words;
  }
};

TEST_F(LinkageServices, ATextBuildsOneLinkageOfItsKind) {
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"DBASE,MSLINK=42,ENTITY=7", {0x1007, 6513, 0x0F81, 7, 42, 0, 0, 0}},
      {"DMRS,MSLINK=42,ENTITY=7", {0, 7, 42, 0}},
      {"UDL,UDLID=70000", {0x1003, 31225, 4464, 1}},
      {"AREAFILL=5", {0x1007, 65, 2050, 1, 5, 0, 0, 0}},
      {"oracle , occ = 70000", {0x1007, 24721, 0x0F81, 0, 70000 & 0xFFFF, 1, 0, 0}},
      {"INGRES,LINKTYPE=32,SECONDARY=9,ENTITY=3", {0x1007, 32, 9, 3, 0, 0, 0, 0}},
      {"RIS,MSLINK,-1", {0x1007, 29179, 0x0F81, 0, 0xFFFF, 0xFFFF, 0, 0}},
      // Unknown cells are skipped one at a time, so a stray value is read as a key.
      {"COLOR,XBASE,9", {0x1007, 6513, 0x0F81, 0, 0, 0, 0, 0}},
      // A key of a value in the last cell has none, and is ignored.
      {"DBASE,ENTITY=4,MSLINK", {0x1007, 6513, 0x0F81, 4, 0, 0, 0, 0}},
      // Cells are read whole and trimmed, however long.
      {"DBASE,MSLINK=" + std::string(40, ' ') + "42", {0x1007, 6513, 0x0F81, 0, 42, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SetActiveLinkageCount(0);
    EXPECT_EQ(ParseActiveLinkageText(c.text, 0), 0) << c.text;
    EXPECT_EQ(Active(), c.words) << c.text;
  }
}

TEST_F(LinkageServices, TheAppendFlagAddsToTheActiveLinkage) {
  ASSERT_EQ(ParseActiveLinkageText("AREAFILL=5", 0), 0);
  ASSERT_EQ(ParseActiveLinkageText("DMRS,MSLINK=42,ENTITY=7", 1), 0);
  EXPECT_EQ(Active(), (Words{0x1007, 65, 2050, 1, 5, 0, 0, 0, 0, 7, 42, 0}));
  EXPECT_EQ(CountActiveLinkages(), 2);
  ASSERT_EQ(ParseActiveLinkageText("DBASE,MSLINK=42,ENTITY=7", 0), 0);
  EXPECT_EQ(Active(), (Words{0x1007, 6513, 0x0F81, 7, 42, 0, 0, 0})) << "without the flag it replaces";
  // A linkage that does not fit the buffer any more leaves it as it was.
  while (ParseActiveLinkageText("DMRS", 1) == 0 && GetActiveLinkageCount() + 4 <= kActiveLinkageWords) {
  }
  const Words full = Active();
  ParseActiveLinkageText("AREAFILL=1", 1);
  EXPECT_EQ(Active(), full);
}

TEST_F(LinkageServices, ASearchTextGivesTheCriteriaAndOptions) {
  SearchOptions options;
  options.ZoomFactor = 3;
  options.HitNumber = 9;
  LinkCriteria link;
  link.Entity = 5;
  link.CompareEntity = 1;
  ParseLinkSearchText("MSLINK=12,LINKNUMBER=2", &options, &link);
  EXPECT_EQ(link.Mslink, 12);
  EXPECT_EQ(link.CompareMslink, 1);
  EXPECT_EQ(link.CompareEntity, 0) << "the criteria are cleared first";
  EXPECT_EQ(link.CompareUserId, 0);
  EXPECT_EQ(options.HitNumber, 2);
  EXPECT_EQ(options.ZoomFactor, 3) << "options the text does not name stay";

  // An unknown key takes its value with it, even one that reads like a key.
  ParseLinkSearchText("foo=entity,linktype,32,ENTITY=7,ZOOMFAC=2.5,SEARCHREF=1", &options, &link);
  EXPECT_EQ(link.UserId, 32);
  EXPECT_EQ(link.CompareUserId, 1);
  EXPECT_EQ(link.Entity, 7);
  EXPECT_EQ(link.CompareEntity, 1);
  EXPECT_EQ(link.CompareMslink, 0);
  EXPECT_EQ(options.HitNumber, 1) << "the first hit unless the text says";
  EXPECT_EQ(options.ZoomFactor, 2.5);
  EXPECT_EQ(options.SearchReferences, 1);

  ParseLinkSearchText("ENTITY=4,MSLINK", &options, &link);
  EXPECT_EQ(link.Entity, 4);
  EXPECT_EQ(link.CompareMslink, 0) << "a key in the last cell has no value";
}

}  // namespace
}  // namespace krt
