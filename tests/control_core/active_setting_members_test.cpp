// The active-setting members: clamps, the text size rule, the parameter list, line styles and
// fonts, the locks and the grid, settings shared by controls on one design, and no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"

namespace krt::control {
namespace {

using platform::Variant;

// Sets the active-setting members of a control by name and reads them back, to pin which values
// are clamped, refused, converted or shared. EmbedWithDesign writes a small design holding one
// line, embeds a control and opens the file in it, and most tests start there. The settings belong
// to the open design, so a second control on the same file sees them, while the grid colour and
// the last error code stay with each control. The last test leaves the file out and checks what
// the members answer then.
class ActiveSettingMembers : public ControlFixture {
 protected:
  // A design of 10 sub-units a master unit and 100 positional units a sub-unit.
  KrtcustomCtrl* EmbedWithDesign(const std::string& name = "active.dgn") {
    KrtcustomCtrl* c = Embed();
    Open(c, Design(name));
    EXPECT_TRUE(IsOpen(c));
    return c;
  }
  static std::string Design(const std::string& name) {
    test::DesignBuilder b;
    b.WorkingUnits(10, 100, "MU", "SU");
    // The level, colour, weight and style given here come back in the test that takes the
    // symbology from the current element, so the two places must change together.
    test::ElementSpec line;
    line.type = 3;
    line.level = 17;
    line.colour = 44;
    line.weight = 6;
    line.style = 2;
    line.body = std::vector<uint16_t>(8, 0);
    b.Element(line);
    b.EndWord();
    return b.WriteTo(name);
  }
  // No test expects -99999, so a result of another type fails the comparison instead of throwing.
  static int32_t Long(KrtcustomCtrl* c, const char* name) { return Get(c, name).value.i4().value_or(-99999); }
  static double Double(KrtcustomCtrl* c, const char* name) { return Get(c, name).value.r8().value_or(-99999.0); }
  // A result that is no string becomes "?", which keeps it apart from the empty string that the
  // members give without a file.
  static std::string Text(KrtcustomCtrl* c, const char* name) {
    const platform::InvokeResult r = Get(c, name);
    return r.value.str() ? r.value.str()->ToUtf8() : "?";
  }
  // The call answers 0 even when the list holds an unknown key; that is reported through an event
  // instead.
  static void Parameters(KrtcustomCtrl* c, const std::string& text) {
    std::vector<Variant> args{Variant::Str(text)};
    EXPECT_EQ(c->InvokeByName("SetActiveParameter", platform::DISPATCH_METHOD, args).value.i4(), 0);
  }
};

TEST_F(ActiveSettingMembers, IntegerSettingsAreClampedIntoTheirRanges) {
  KrtcustomCtrl* c = EmbedWithDesign();
  struct Case {
    const char* member;
    int32_t value, stored;
  };
  // The rows run in order on one control. 100 for ActiveLevel comes back as 63 and -1 as 0, then
  // 12 is stored as it is. GridReference is tried beyond its lower end alone, and LastErrorCode
  // keeps a negative number.
  const Case cases[] = {
      {"ActiveLevel", 100, 63},         {"ActiveLevel", -1, 0},           {"ActiveLevel", 12, 12},
      {"ActiveColor", -5, 0},           {"ActiveColor", 256, 255},        {"ActiveWeight", 40, 31},
      {"ActiveFont", 300, 255},         {"ActiveJustification", 20, 14},  {"ActiveGraphicGroup", 70000, 65535},
      {"ActiveNodeNumber", 70000, 65535}, {"ActiveNodeNumber", -3, 0},    {"GridReference", -3, 0},
      {"GridReference", 10, 10},        {"LastErrorCode", -77, -77},
  };
  for (const Case& k : cases) {
    Put(c, k.member, Variant::I4(k.value));
    EXPECT_EQ(Long(c, k.member), k.stored) << k.member << " = " << k.value;
  }
}

TEST_F(ActiveSettingMembers, TextSizesFollowTheirRuleAndTheOtherDoublesAreStoredAsGiven) {
  KrtcustomCtrl* c = EmbedWithDesign();
  // A valid height goes in first, so a refused value can be told from a stored one: after 0, -1
  // and 13000000, which lies just above the largest height accepted below, the getter must still
  // say 2.5.
  Put(c, "ActiveHeight", Variant::R8(2.5));
  for (double refused : {0.0, -1.0, 13000000.0}) {
    Put(c, "ActiveHeight", Variant::R8(refused));
    EXPECT_EQ(Double(c, "ActiveHeight"), 2.5) << refused;
  }
  Put(c, "ActiveWidth", Variant::R8(3.0));
  Put(c, "ActiveWidth", Variant::R8(0.0));
  EXPECT_EQ(Double(c, "ActiveWidth"), 3.0);
  // Zero is refused as a height or width but is a valid spacing. Storing 1.0 first shows that the
  // 0.0 really replaces it.
  Put(c, "ActiveSpacing", Variant::R8(1.0));
  Put(c, "ActiveSpacing", Variant::R8(0.0));
  EXPECT_EQ(Double(c, "ActiveSpacing"), 0.0);
  Put(c, "ActiveSpacing", Variant::R8(-0.5));
  EXPECT_EQ(Double(c, "ActiveSpacing"), 0.0);
  // The largest height whose encoded size still fits.
  Put(c, "ActiveHeight", Variant::R8(12884901.0));
  EXPECT_EQ(Double(c, "ActiveHeight"), 12884901.0);

  for (const char* member : {"ActiveAngle", "ActiveXAngle", "ActiveYAngle", "ActiveXScale", "ActiveYScale",
                             "ActiveZScale", "ActiveHatchAngle", "ActiveStreamDelta", "ActiveAxisStartAngle",
                             "ActiveAxisIncrementAngle"}) {
    // Negative, beyond a full turn and with a fraction, so clamping, wrapping or rounding would
    // each change it. The value is exact in binary, which allows the plain comparison.
    Put(c, member, Variant::R8(-1234.5));
    EXPECT_EQ(Double(c, member), -1234.5) << member;
  }
  // The fraction is cut off towards zero: 12.7 gives 12, not 13, and -12.7 gives -12, not -13.
  Put(c, "ActiveHatchSpacing", Variant::R8(12.7));
  EXPECT_EQ(Double(c, "ActiveHatchSpacing"), 12.0);
  Put(c, "ActiveHatchSpacing", Variant::R8(-12.7));
  EXPECT_EQ(Double(c, "ActiveHatchSpacing"), -12.0);
}

TEST_F(ActiveSettingMembers, AParameterListSetsEachKeyAndReportsTheOnesItDoesNotKnow) {
  KrtcustomCtrl* c = EmbedWithDesign();
  // FOO stands before WEIGHT, so the weight of 2 shows that the list is read on past an unknown
  // key.
  Parameters(c, "COLOR=3,LEVEL=12,FOO=1,WEIGHT=2");
  EXPECT_EQ(Long(c, "ActiveColor"), 3);
  EXPECT_EQ(Long(c, "ActiveLevel"), 12);
  EXPECT_EQ(Long(c, "ActiveWeight"), 2);
  const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number, 6000);
  EXPECT_EQ(errors[0].text, "Invalid Parameter FOO");

  // Sizes in working units: 1 master and 5 sub-units are 1 x 10 x 100 + 5 x 100 UORs.
  Parameters(c, "height=1:5,Width=2,spacing=0:1,hatchspacing=0:0:37.9,color=999,just=-4,font=7,style=4,"
                "angle=30.5,xscale=2,yscale=3,zscale=4,hatchangle=45,level=70");
  EXPECT_EQ(Double(c, "ActiveHeight"), 1500.0);
  // A size without colons counts master units, 2 x 1000 = 2000 UORs. The third field counts UORs
  // themselves, so 0:0:37.9 is 37.9, cut to 37 for the hatch spacing.
  EXPECT_EQ(Double(c, "ActiveWidth"), 2000.0);
  EXPECT_EQ(Double(c, "ActiveSpacing"), 100.0);
  EXPECT_EQ(Double(c, "ActiveHatchSpacing"), 37.0);
  // Keys in the list obey the same ranges as the members: 999 becomes 255, -4 becomes 0 and level
  // 70 becomes 63.
  EXPECT_EQ(Long(c, "ActiveColor"), 255);
  EXPECT_EQ(Long(c, "ActiveJustification"), 0);
  EXPECT_EQ(Long(c, "ActiveFont"), 7);
  EXPECT_EQ(Text(c, "ActiveStyle"), "4");
  EXPECT_EQ(Double(c, "ActiveAngle"), 30.5);
  EXPECT_EQ(Double(c, "ActiveXScale"), 2.0);
  EXPECT_EQ(Double(c, "ActiveYScale"), 3.0);
  EXPECT_EQ(Double(c, "ActiveZScale"), 4.0);
  EXPECT_EQ(Double(c, "ActiveHatchAngle"), 45.0);
  EXPECT_EQ(Long(c, "ActiveLevel"), 63);
  // A refused size keeps the old one, and a key without its value is left alone.
  Parameters(c, "HEIGHT=0,COLOR");
  EXPECT_EQ(Double(c, "ActiveHeight"), 1500.0);
  EXPECT_EQ(Long(c, "ActiveColor"), 255);
  // The single event is still the one for FOO; neither the refused height nor the bare COLOR
  // raised another.
  EXPECT_EQ(EventsOf(c, kKrtError).size(), 1u);
}

TEST_F(ActiveSettingMembers, AStyleIsADigitOrANameAndFontNamesBelongToDrawings) {
  KrtcustomCtrl* c = EmbedWithDesign();
  Put(c, "ActiveStyle", Variant::Str("3"));
  EXPECT_EQ(Text(c, "ActiveStyle"), "3");
  // Blanks around the digit are dropped, so the getter gives "5".
  Put(c, "ActiveStyle", Variant::Str("  5 "));
  EXPECT_EQ(Text(c, "ActiveStyle"), "5");
  // Cleared so that the code read below must come from the put that follows.
  Put(c, "LastErrorCode", Variant::I4(0));
  // 9 is no standard style: it is the name of a style file, and there is none.
  Put(c, "ActiveStyle", Variant::Str("9"));
  EXPECT_EQ(Long(c, "LastErrorCode"), -105);
  // A style that cannot be found leaves the previous one in force.
  EXPECT_EQ(Text(c, "ActiveStyle"), "5");

  // For a design file the getter returns this message as its value, so a caller cannot take any
  // non-empty text for a font name.
  EXPECT_EQ(Text(c, "ActiveFontName"), "property only valid for dwg files");
  // Cleared after the read above, so -133 can come from the put alone.
  Put(c, "LastErrorCode", Variant::I4(0));
  Put(c, "ActiveFontName", Variant::Str("Standard,txt"));
  EXPECT_EQ(Long(c, "LastErrorCode"), -133);
}

TEST_F(ActiveSettingMembers, LocksGridAndTheCurrentElementsSymbology) {
  KrtcustomCtrl* c = EmbedWithDesign();
  for (const char* member : {"AxisLock", "GridLock"}) {
    Put(c, member, Variant::Bool(true));
    EXPECT_EQ(Get(c, member).value.boolean(), true) << member;
    Put(c, member, Variant::Bool(false));
    EXPECT_EQ(Get(c, member).value.boolean(), false) << member;
  }
  // Grid dots 2.5 master units apart: 2500 UORs.
  Put(c, "GridMasterUnits", Variant::Str("2:5"));
  // The record holds plain UORs: 2 x 1000 + 5 x 100 = 2500.
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->Settings->GridMasterUnits, 2500);
  // The getter writes the sub-units with four decimals, so the text differs from the "2:5" put in.
  EXPECT_EQ(Text(c, "GridMasterUnits"), "2:5.0000");

  // The steps before may have marked the control modified; clearing the flag ties the check below
  // to the colour alone.
  c->SetModifiedFlag(false);
  Put(c, "GridColor", Variant::Colour(0x00112233));
  EXPECT_TRUE(c->IsModified());
  EXPECT_EQ(Get(c, "GridColor").value.colour(), 0x00112233u);
  // One put has to reach both the instance record and the control's properties, or the two would
  // disagree.
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->GridColor, 0x00112233u);
  EXPECT_EQ(c->properties().GridColor, 0x00112233u);

  // The file's current element, moved onto the line, hands its symbology over unclamped.
  std::vector<Variant> index{Variant::I4(0)};
  const int32_t master = c->InvokeByName("FileHandleGetHandle", platform::DISPATCH_METHOD, index).value.i4().value_or(0);
  // The handle chooses the file and the position then chooses the element in it, in that order.
  std::vector<Variant> handle{Variant::I4(master)};
  c->InvokeByName("SetFileHandleCurrentElement", platform::DISPATCH_METHOD, handle);
  // The position counts bytes, two to a file word, so 1536 is word 768, where the line begins.
  std::vector<Variant> position{Variant::I4(1536)};
  c->InvokeByName("SetFilePosCurrentElement", platform::DISPATCH_METHOD, position);
  EXPECT_EQ(Get(c, "GetActiveCurrentElement").value.i4(), 0);
  EXPECT_EQ(Long(c, "ActiveLevel"), 17);
  EXPECT_EQ(Long(c, "ActiveColor"), 44);
  EXPECT_EQ(Long(c, "ActiveWeight"), 6);
  EXPECT_EQ(Text(c, "ActiveStyle"), "2");
}

TEST_F(ActiveSettingMembers, TwoControlsOnOneDesignShareItsSettings) {
  // Both controls open this one path; the sharing is then checked in both directions, colour from
  // first to second and height from second to first.
  const std::string path = Design("shared.dgn");
  KrtcustomCtrl* first = Embed();
  KrtcustomCtrl* second = Embed();
  Open(first, path);
  Open(second, path);
  ASSERT_TRUE(IsOpen(first) && IsOpen(second));
  Put(first, "ActiveColor", Variant::I4(9));
  EXPECT_EQ(Long(second, "ActiveColor"), 9);
  Put(second, "ActiveHeight", Variant::R8(7.0));
  EXPECT_EQ(Double(first, "ActiveHeight"), 7.0);
  // The grid colour and the last error code are each instance's own.
  const std::optional<uint32_t> grid = Get(second, "GridColor").value.colour();
  Put(first, "GridColor", Variant::Colour(0x0000FF));
  EXPECT_EQ(Get(second, "GridColor").value.colour(), grid);
  // Had the second control started with this very colour, the comparison above would prove
  // nothing.
  EXPECT_NE(grid, 0x0000FFu);
  Put(first, "LastErrorCode", Variant::I4(-4));
  EXPECT_EQ(Long(second, "LastErrorCode"), 0);
}

TEST_F(ActiveSettingMembers, WithoutAFileGettersSaySoAndSettersChangeNothing) {
  KrtcustomCtrl* c = Embed();
  for (const char* member : {"ActiveLevel", "ActiveColor", "ActiveWeight", "ActiveFont", "ActiveJustification",
                             "ActiveGraphicGroup", "ActiveNodeNumber", "GridReference", "LastErrorCode"}) {
    // 5 differs from -11, so a setter that stored it would show in the getter. LastErrorCode is no
    // exception and answers -11 too.
    Put(c, member, Variant::I4(5));
    EXPECT_EQ(Long(c, member), -11) << member;
  }
  for (const char* member : {"ActiveSpacing", "ActiveHeight", "ActiveWidth", "ActiveAngle", "ActiveXScale",
                             "ActiveHatchAngle", "ActiveHatchSpacing", "ActiveStreamDelta"}) {
    Put(c, member, Variant::R8(5.0));
    // The same code comes back as a double, so the type of the result does not change without a
    // file.
    EXPECT_EQ(Double(c, member), -11.0) << member;
  }
  for (const char* member : {"AxisLock", "GridLock"}) EXPECT_EQ(Get(c, member).value.boolean(), false) << member;
  // Booleans and strings have no room for the code: locks read false and texts read empty, even
  // after a put.
  for (const char* member : {"ActiveStyle", "ActiveFontName", "GridMasterUnits"}) {
    Put(c, member, Variant::Str("3"));
    EXPECT_EQ(Text(c, member), "") << member;
  }
  std::vector<Variant> args{Variant::Str("COLOR=3")};
  EXPECT_EQ(c->InvokeByName("SetActiveParameter", platform::DISPATCH_METHOD, args).value.i4(), -11);
  EXPECT_EQ(Get(c, "GetActiveCurrentElement").value.i4(), -11);
  c->SetModifiedFlag(false);
  const uint32_t kept = c->properties().GridColor;
  Put(c, "GridColor", Variant::Colour(0x00ABCDEF));
  // Without a file the put still marks the control modified, yet the colour goes nowhere: the
  // getter answers 0 and the properties keep their earlier value.
  EXPECT_TRUE(c->IsModified());
  EXPECT_EQ(Get(c, "GridColor").value.colour(), 0u);
  EXPECT_EQ(c->properties().GridColor, kept);
}

}  // namespace
}  // namespace krt::control
