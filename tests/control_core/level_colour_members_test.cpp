// Levels switched and read back as lists, the level display table by number, the level names of
// a real design, element types, the colour table loaded from a file and changed entry by entry
// (the view's background follows entry 255), and the layer members on a design.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/level_colour_members.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "platform/system/environment.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::Variant;

// The tests drive the control by member name through these helpers, then compare the answers with
// the engine's own state for the same instance index, so a member that answers well but stores
// nothing still fails.
class LevelColourMembers : public ControlFixture {
 protected:
  // The scratch directory becomes the one permitted root before the open, since the design and the
  // colour files are written there. The check is an EXPECT because an ASSERT cannot return from a
  // function that has a result.
  KrtcustomCtrl* OpenLine() {
    KrtcustomCtrl* c = Embed();
    site_.roots = {scratch_};
    Open(c, LineDesign("levels.dgn"));
    EXPECT_TRUE(IsOpen(c));
    return c;
  }
  // A member reports its refusals as a number in the value while the call itself still succeeds,
  // hence the separate S_OK check. A value that is no 32-bit integer turns into -9999, which no
  // test expects.
  static int32_t Long(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.i4().value_or(-9999);
  }
  static std::string Text(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.str() ? r.value.str()->ToUtf8() : "<none>";
  }
  // The indices come first in args and the new value last. The result is handed back unchecked, so
  // callers prove the effect of a put by reading the state afterwards.
  static platform::InvokeResult PutIndexed(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args) {
    return c->InvokeByName(name, platform::DISPATCH_PROPERTYPUT, args);
  }
  // A colour-table file of the given length: triple i is (i, 2i, 255 - i), the first one white.
  std::string ColourFile(const std::string& name, size_t length) {
    std::string bytes;
    // Triple 0 is white because the loader puts it in entry 255, the background, and triple n + 1
    // in entry n. Green wraps at a byte: triple 200 gets 400 & 0xFF = 144.
    for (size_t i = 0; i < 256; ++i) {
      const bool first = i == 0;
      bytes += static_cast<char>(first ? 255 : i);
      bytes += static_cast<char>(first ? 255 : (2 * i) & 0xFF);
      bytes += static_cast<char>(first ? 255 : 255 - i);
    }
    // The 256 triples make 768 bytes, so 768 changes nothing, 767 cuts the last blue byte and 769
    // adds one filler byte.
    bytes.resize(length, '\x07');
    const std::string path = scratch_ + "/" + name;
    // Binary mode keeps byte values such as 10, the green of triple 5, from being translated as
    // line ends. The temporary stream closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(LevelColourMembers, LevelListsSwitchExactlyTheNamedLevels) {
  KrtcustomCtrl* c = OpenLine();
  // The index lets the test ask the engine for a level directly, which matters for level 0 because
  // the level text does not show it.
  const int i = c->instance_index();
  struct Case {
    const char* list;
    const char* shown;
  };
  // A bad cell ends the list but keeps what came before: in "1-3,70,5" the 70 is out of range, so
  // 5 stays off. The backward range "5-2" gives its first level, and the 9 after it is not shown.
  for (const Case& k : {Case{"1-3,7", "1,2,3,7"}, Case{"1-3,70,5", "1,2,3"}, Case{"0", ""},
                        Case{"5-2,9", "5"}, Case{"63", "63"}}) {
    const platform::InvokeResult set = Get(c, "SetLevels", {Variant::Str(k.list)});
    EXPECT_EQ(set.value.i4().value_or(-9999), 0) << k.list;
    const platform::InvokeResult got = Get(c, "GetLevelString");
    EXPECT_EQ(got.value.str()->ToUtf8(), k.shown) << k.list;
  }
  Get(c, "SetLevels", {Variant::Str("1-3,7")});
  EXPECT_EQ(GetLevelDisplay(i, 0), 0) << "level 0 is switched off too";
  // A list of any length is read whole.
  std::string longer(3000, ' ');
  // The number stands after 3000 blanks, so a reader that cut the text at a shorter length would
  // lose it and show no level.
  longer += "12";
  Get(c, "SetLevels", {Variant::Str(longer)});
  EXPECT_EQ(Text(c, "GetLevelString"), "12");
  // A file is open here, yet a number in place of the list gets the same code as a missing file.
  EXPECT_EQ(Long(c, "SetLevels", {Variant::I4(5)}), kNoFileOpen) << "not a text";
}

TEST_F(LevelColourMembers, ElementTypeListsShowOnlyTheListedTypes) {
  KrtcustomCtrl* c = OpenLine();
  const platform::InvokeResult set = Get(c, "SetElementTypeString", {Variant::Str("3,4")});
  EXPECT_EQ(set.value.i4().value_or(-9999), 0);
  const platform::InvokeResult got = Get(c, "GetElementTypeString");
  EXPECT_EQ(got.value.str()->ToUtf8(), "3,4");
  // Type 17 is not in the list, so asking the engine proves that setting the list also hides the
  // types left out.
  EXPECT_EQ(GetElementTypeDisplay(c->instance_index(), 17), 0);
}

TEST_F(LevelColourMembers, WithoutAFileNumbersAreMinusElevenAndTextsEmpty) {
  KrtcustomCtrl* c = Embed();
  for (const char* member : {"SetLevels", "SetElementTypeString"})
    EXPECT_EQ(Long(c, member, {Variant::Str("1")}), kNoFileOpen) << member;
  for (const char* member : {"GetLevelString", "GetLevelsUsedString", "GetElementTypeString"})
    EXPECT_EQ(Text(c, member), "") << member;
  EXPECT_EQ(Long(c, "LevelDisplay", {Variant::I4(1)}), kNoFileOpen);
  EXPECT_EQ(Long(c, "LevelNamesGetNumberOf"), kNoFileOpen);
  EXPECT_EQ(Text(c, "GetLevelName", {Variant::I4(1)}), "");
  EXPECT_EQ(Long(c, "ColorTableRGB", {Variant::I4(1)}), kNoFileOpen);
  // The file has the accepted length of 768 bytes, so the refusal cannot come from its size.
  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(ColourFile("t.tbl", 768))}), kNoFileOpen);
  EXPECT_EQ(Long(c, "LayerGetNumberOf"), kNoFileOpen);
}

TEST_F(LevelColourMembers, LevelDisplayReadsAndSwitchesLevelsOneToSixtyThree) {
  KrtcustomCtrl* c = OpenLine();
  const int i = c->instance_index();
  // These are the values just outside 1 to 63, plus a negative one. They answer kNoFileOpen
  // although the design is open, so callers cannot tell the two cases apart by the code.
  for (int32_t level : {0, 64, -1}) EXPECT_EQ(Long(c, "LevelDisplay", {Variant::I4(level)}), kNoFileOpen) << level;
  EXPECT_EQ(Long(c, "LevelDisplay", {Variant::I4(5)}), 1);
  PutIndexed(c, "LevelDisplay", {Variant::I4(5), Variant::I4(0)});
  EXPECT_EQ(Long(c, "LevelDisplay", {Variant::I4(5)}), 0);
  EXPECT_EQ(GetLevelDisplay(i, 5), 0);
  PutIndexed(c, "LevelDisplay", {Variant::I4(5), Variant::I4(7)});
  EXPECT_EQ(GetLevelDisplay(i, 5), 1) << "any non-zero value shows the level";
  // The put is ignored for level 0, which stays on as it was after the open. SetLevels differs
  // here, as it does switch level 0 off.
  PutIndexed(c, "LevelDisplay", {Variant::I4(0), Variant::I4(0)});
  EXPECT_EQ(GetLevelDisplay(i, 0), 1) << "level 0 is not switched through LevelDisplay";
}

TEST_F(LevelColourMembers, LevelNamesOfARealDesignComeByLevelAndByIndex) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, tag);
  ASSERT_TRUE(IsOpen(c));
  struct Name {
    const char* name;
    const char* description;
    int32_t level;
  };
  // The rows stand in the order in which the control lists the names, which is not sorted by
  // level, so a row's position doubles as the index passed to the LevelNames members.
  const Name names[] = {{"Markers", "blue dots", 41},           {"Lot Lines", "gray lines", 40},
                        {"Addresses", "orange numbers", 39},    {"Plot Numbers", "purple numbers", 38},
                        {"Street Names", "orange letters", 20}, {"Tag Data", "green numbers&letters", 1}};
  const int32_t count = Long(c, "LevelNamesGetNumberOf");
  // This must stop the test on a mismatch, because the loop below uses count to index the six rows
  // of names.
  ASSERT_EQ(count, 6);
  for (int32_t n = 0; n < count; ++n) {
    const Name& e = names[n];
    EXPECT_EQ(Text(c, "LevelNamesGetName", {Variant::I4(n)}), e.name) << n;
    EXPECT_EQ(Text(c, "LevelNamesGetDescription", {Variant::I4(n)}), e.description) << n;
    EXPECT_EQ(Text(c, "LevelNamesGetLevelNumber", {Variant::I4(n)}), std::to_string(e.level)) << n;
    EXPECT_EQ(Text(c, "GetLevelName", {Variant::I4(e.level)}), e.name) << e.level;
    EXPECT_EQ(Text(c, "GetLevelDescription", {Variant::I4(e.level)}), e.description) << e.level;
  }
  EXPECT_EQ(Text(c, "GetLevelName", {Variant::I4(2)}), "") << "a level without a name";
  // Indices start at 0, so count itself is the first one past the end. An index or level out of
  // range gives an empty text, not an error code.
  EXPECT_EQ(Text(c, "LevelNamesGetName", {Variant::I4(count)}), "");
  EXPECT_EQ(Text(c, "LevelNamesGetLevelNumber", {Variant::I4(-1)}), "");
  EXPECT_EQ(Text(c, "GetLevelName", {Variant::I4(64)}), "");
  EXPECT_EQ(Text(c, "GetLevelDescription", {Variant::I4(0)}), "");
}

TEST_F(LevelColourMembers, AnExternalTableReplacesTheColoursAndWhitensTheBackground) {
  KrtcustomCtrl* c = OpenLine();
  // s refers to the live settings and shows every later change, while before is an object of its
  // own to compare them with.
  const FileSettings& s = *GetInstanceRecord(c->instance_index())->Settings;
  const ColorTable before = s.ColorTables[kMasterColors];
  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(ColourFile("long.tbl", 769))}), kColorTableNot768Bytes);
  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(ColourFile("short.tbl", 767))}), kColorTableNot768Bytes);
  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(scratch_ + "/missing.tbl")}), kCannotOpenColorTable);
  EXPECT_EQ(s.ColorTables[kMasterColors], before) << "a refused file leaves the table";
  EXPECT_EQ(s.ColorTableChanged, 0);

  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(ColourFile("white.tbl", 768))}), 0);
  EXPECT_EQ(Long(c, "ColorTableRGB", {Variant::I4(255)}), 0x00FFFFFF);
  // Red sits in the low byte and blue in the third. Triple 1 is (1, 2, 254), which packs to
  // 0xFE0201.
  EXPECT_EQ(Long(c, "ColorTableRGB", {Variant::I4(0)}), 0x00FE0201) << "triple 1 is entry 0";
  EXPECT_EQ(Long(c, "ColorTable", {Variant::I4(9), Variant::I4(1)}), 20) << "triple 10, green";
  // One load fills the master, user and drawing tables alike, and only a successful load sets the
  // changed flag.
  EXPECT_EQ(s.ColorTables[kUserColors], s.ColorTables[kMasterColors]);
  EXPECT_EQ(s.ColorTables[kDrawingColors], s.ColorTables[kMasterColors]);
  EXPECT_EQ(s.ColorTableChanged, 1);
  // The picture has to be drawn again before pixels are sampled, as the new background comes from
  // entry 255.
  Get(c, "UpdateFile");
  EXPECT_EQ(Pixel(c, 2, 2), 0xFFFFFFu) << "the view's background";
  EXPECT_EQ(Pixel(c, 197, 3), 0xFFFFFFu);
}

TEST_F(LevelColourMembers, AColourTableOutsideTheAccessPolicyIsNotRead) {
  KrtcustomCtrl* c = OpenLine();
  const std::string outside = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-outside-");
  ASSERT_FALSE(outside.empty());
  // The content would be a valid table, so only its place can cause the refusal. Had it been
  // loaded, entry 255 would be white, which the last check rules out.
  const std::string bytes(768, '\xff');
  std::ofstream(outside + "/white.tbl", std::ios::binary) << bytes;
  // Events from opening the design are dropped, so the single error counted below belongs to the
  // load.
  EventsOf(c).clear();
  // The code is the same as for a missing file; the error event is what names the denied path.
  EXPECT_EQ(Long(c, "ColorTableLoadExternal", {Variant::Str(outside + "/white.tbl")}), kCannotOpenColorTable);
  const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Access denied: " + outside + "/white.tbl");
  EXPECT_NE(Long(c, "ColorTableRGB", {Variant::I4(255)}), 0x00FFFFFF);
  platform::RemoveDirectoryTree(outside);
}

TEST_F(LevelColourMembers, EntriesAndComponentsAreCheckedAndWrittenThrough) {
  KrtcustomCtrl* c = OpenLine();
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  const FileSettings& s = *r->Settings;
  struct Case {
    int32_t index, component, result;
  };
  // The entry is checked before the component: 256 with component 3 is wrong in both and answers
  // -37, the code for the entry.
  for (const Case& k : {Case{10, 3, kColorComponentOutOfRange}, Case{10, -1, kColorComponentOutOfRange},
                        Case{256, 0, -37}, Case{-1, 0, -37}, Case{256, 3, -37}})
    EXPECT_EQ(Long(c, "ColorTable", {Variant::I4(k.index), Variant::I4(k.component)}), k.result)
        << k.index << "," << k.component;
  EXPECT_EQ(Long(c, "ColorTableRGB", {Variant::I4(256)}), -37);

  PutIndexed(c, "ColorTable", {Variant::I4(10), Variant::I4(1), Variant::I4(200)});
  EXPECT_EQ(Long(c, "ColorTable", {Variant::I4(10), Variant::I4(1)}), 200);
  EXPECT_EQ(s.ColorTables[kUserColors][10][1], 200);
  EXPECT_EQ(s.ColorTables[kDrawingColors][10][1], 200);
  EXPECT_EQ(s.ColorTableChanged, 1);
  // The copy is taken after the valid write, so it holds the 200 and the two refused puts must
  // leave exactly this state.
  const ColorTable kept = s.ColorTables[kMasterColors];
  PutIndexed(c, "ColorTable", {Variant::I4(10), Variant::I4(3), Variant::I4(1)});
  PutIndexed(c, "ColorTable", {Variant::I4(300), Variant::I4(0), Variant::I4(1)});
  EXPECT_EQ(s.ColorTables[kMasterColors], kept) << "out-of-range arguments change nothing";

  PutIndexed(c, "ColorTableRGB", {Variant::I4(255), Variant::I4(0x00112233)});
  EXPECT_EQ(Long(c, "ColorTableRGB", {Variant::I4(255)}), 0x00112233);
  // Writing entry 255 changes the instance's background at once, before any redraw; UpdateFile
  // then brings it to the pixels.
  EXPECT_EQ(r->BackgroundColor, 0x00112233u);
  Get(c, "UpdateFile");
  EXPECT_EQ(Pixel(c, 2, 2), 0x112233u);
}

TEST_F(LevelColourMembers, LayerMembersOnADesignAnswerThatItIsNoDrawing) {
  KrtcustomCtrl* c = OpenLine();
  const std::vector<std::pair<std::string, std::vector<Variant>>> calls = {
      {"ChangeLayerCurrentElement", {Variant::Str("WALLS")}},
      {"LayerCreateNew", {Variant::Str("NAME=WALLS,COLOR=3")}},
      {"LayerSetActive", {Variant::Str("WALLS")}},
      {"LayerGetNumberOf", {}},
      {"LayerSetOnOff", {Variant::Str("WALLS"), Variant::I4(-1)}}};
  // The arguments are well formed, so -154 comes from the kind of file and not from a bad layer
  // name or text.
  for (const auto& [member, args] : calls) EXPECT_EQ(Long(c, member, args), -154) << member;
}

TEST_F(LevelColourMembers, LayerMembersOnADrawing) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  KrtcustomCtrl* c = Embed();
  Open(c, path);
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Long(c, "LayerGetNumberOf"), 3);  // "0", "Tavolo 1", "Defpoints", as ezdxf counts
  EXPECT_EQ(Long(c, "LayerCreateNew", {Variant::Str("NAME=walls,COLOR=3")}), 0);
  EXPECT_EQ(Long(c, "LayerGetNumberOf"), 4);
  EXPECT_EQ(Long(c, "LayerCreateNew", {Variant::Str("NAME=walls,COLOR=3")}), -167);
  // The layer was created as "walls", so finding it as "WALLS" shows that letter case does not
  // matter in the lookup.
  EXPECT_EQ(Long(c, "LayerSetActive", {Variant::Str("WALLS")}), 0);
  EXPECT_EQ(Long(c, "LayerSetActive", {Variant::Str("none")}), -120);
  // The state before, then the switch.
  EXPECT_EQ(Long(c, "LayerSetOnOff", {Variant::Str("walls"), Variant::I4(0)}), 1);
  // The answer 0 is the off state left by the call before, and -1 switches the layer on again.
  EXPECT_EQ(Long(c, "LayerSetOnOff", {Variant::Str("walls"), Variant::I4(-1)}), 0);
  EXPECT_EQ(Long(c, "LayerSetOnOff", {Variant::Str("none"), Variant::I4(-1)}), -120);
}

}  // namespace
}  // namespace krt::control
