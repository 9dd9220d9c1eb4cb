// The working units, readout and drawing units dialogs and the text edit dialog, answered through
// the window layer as a user would.
#include "engine/dialogs/unit_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_header.h"
#include "engine/core/directories.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/formats/dwg_document.h"
#include "tests/support/cell_library.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ChooseComboRow;
using test::ClickMiddle;
using test::ComboRows;
using test::TypeInto;

// HeaderBlock starts at the settings block of the design header, so the readout's word number is
// taken relative to that start.
constexpr size_t kReadout = header_word::kCoordinateReadout - header_word::kSettingsBlock;
// The dialog shows the global origin with this added, so an origin of -2^31 reads as zero.
constexpr double kTwoTo31 = 2147483648.0;

// A name may fill the three characters and leave no terminator, so the length is bounded by the
// field's size.
std::string Name(const char (&field)[3]) { return std::string(field, strnlen(field, sizeof field)); }

int Selected(p::Window dialog, int id) {
  return static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
}
// The combo reports a negative row when nothing is selected; that and a row past the list give an
// empty string instead of an index out of range.
std::string SelectedText(p::Window dialog, int id) {
  const int row = Selected(dialog, id);
  const std::vector<std::string> rows = ComboRows(dialog, id);
  return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : "";
}

// Shared fixture for dialogs that edit the settings of an open file. OpenDesign or OpenDrawing
// sets instance_, which Request then hands to the dialog, so one of them, or a plain
// AllocateInstance, has to come before Request.
class UnitDialogsBase : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.unitparent";
    c.proc = p::DefWindowProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.unitparent", "view", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
  }
  // Modeless dialogs go while the instances they were opened for still exist, and the parent
  // window goes after both. The engine itself is taken down last, because the earlier steps still
  // call into it.
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    DestroyModelessDialogs();
    for (int i : opened_) CloseInstance(i);
    p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  // A design of ft and in, 10 in a foot and 1000 positional units an inch, origin at 0.
  FileSettings& OpenDesign() {
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("units.dgn");
    const int i = AllocateInstance();
    EXPECT_EQ(OpenInstance(i, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
    opened_.push_back(i);
    instance_ = i;
    // The settings below are changed after the header is loaded, so they replace what the file
    // says. The file is open read-only, and the new values stand in memory.
    EXPECT_EQ(LoadDesignHeader(GetInstanceRecord(i), file.c_str(), kFileModeReadOnly, 0), 0);
    FileSettings& s = *GetInstanceRecord(i)->Settings;
    // Three bytes take the two letters together with their terminator.
    std::memcpy(s.MasterUnitName, "ft", 3);
    std::memcpy(s.SubUnitName, "in", 3);
    s.SubUnitsPerMaster = 10;
    s.UorsPerSubUnit = 1000;
    // The working area that fits these resolutions: 2^32 / (10 * 1000) = 429496.7, truncated.
    s.WorkArea = 429496;
    s.GlobalOrigin = {0, 0, 0};
    return s;
  }
  // Gives null when no drawing document is attached, so callers assert on the result before using
  // it. The document is prepared before it is loaded, and the settings are handed back after both.
  FileSettings* OpenDrawing(const std::string& path) {
    instance_ = AllocateInstance();
    opened_.push_back(instance_);
    EXPECT_EQ(OpenInstance(instance_, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    if (!r || !r->AttachedFiles || !r->AttachedFiles->Dwg) return nullptr;
    DwgDocument* d = r->AttachedFiles->Dwg;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    return r->Settings;
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), parent_}; }

  p::Window parent_;
  int instance_ = 0;
  std::vector<int> opened_;
};

// ---- Working units -------------------------------------------------------------------------------

class UnitDialogs : public UnitDialogsBase {};
class TextEditDialog : public UnitDialogsBase {};

TEST_F(UnitDialogs, WorkingAreaIsTwoTo32OverTheResolutionTruncatedAndNeverTwoTo32) {
  // For 12 x 8000 the area is 4294967296 / 96000 = 44739.24, cut to 44739. A product of 1 would
  // give 2^32 itself, so it is held one lower, and a zero resolution gives 0 instead of a division
  // by zero.
  const struct {
    double sub, pos, area;
  } cases[] = {{12, 8000, 44739}, {1, 1, 4294967295.0}, {2, 1, 2147483648.0}, {1000, 1000, 4294}, {0, 5, 0}};
  for (const auto& c : cases) EXPECT_EQ(WorkingAreaOf(c.sub, c.pos), c.area) << c.sub << " x " << c.pos;
}

// The user types the resolutions and a long master name, reads the texts, and cancels.
TEST_F(UnitDialogs, TypedResolutionsGiveTheAreaAndCancelPutsTheWholeBlockBack) {
  FileSettings& s = OpenDesign();
  // An origin other than zero, so that a Cancel which merely cleared it would be noticed.
  s.GlobalOrigin = {1.5, -2, 7};
  static std::vector<std::string> seen;
  static FileSettings* settings;
  static double area_12_8000, area_1_1, kept_after_refusals;
  seen.clear();
  settings = &s;
  // Runs while the dialog is open and reads the settings directly, which shows that typing changes
  // them at once and not first on OK. That is why Cancel has a whole block to restore.
  p::SetDialogShownObserver([](p::Window d) {
    seen.push_back(p::GetWindowText(d));
    for (int id : {1001, 1002, 1003, 1004, 1005, 1006, 1007}) seen.push_back(p::GetDlgItemText(d, id));
    TypeInto(d, 1003, "12");
    TypeInto(d, 1005, "8000");
    seen.push_back(p::GetDlgItemText(d, 1007));
    area_12_8000 = settings->WorkArea;
    TypeInto(d, 1003, "1");
    TypeInto(d, 1005, "1");
    area_1_1 = settings->WorkArea;
    // Refused values leave the resolution as it was.
    for (const char* refused : {"0", "-4", "x7", ""}) TypeInto(d, 1003, refused);
    // The last accepted value was 1, so the four refused entries must leave exactly that.
    kept_after_refusals = settings->SubUnitsPerMaster;
    // Names are cut to three characters, "feet" to "fee" and "inches" to "inc", and the labels
    // built from them are refreshed while typing.
    TypeInto(d, 1001, "feet");
    seen.push_back(p::GetDlgItemText(d, 1004));
    seen.push_back(p::GetDlgItemText(d, 1007));
    TypeInto(d, 1002, "inches");
    seen.push_back(p::GetDlgItemText(d, 1006));
    seen.push_back(Name(settings->MasterUnitName) + "/" + Name(settings->SubUnitName));
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  // The return value is 0 for Cancel here and for OK in the next test, so it does not tell them
  // apart; the settings do.
  EXPECT_EQ(ShowWorkDlgBox(Request()), 0);
  const std::vector<std::string> expected = {
      "Working Units", "ft", "in", "10", "in Per ft", "1000", "Pos Units Per in", "429496 ft Square",
      "44739 ft Square", "in Per fee", "4294967295 fee Square", "Pos Units Per inc", "fee/inc"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(area_12_8000, 44739);
  EXPECT_EQ(area_1_1, 4294967295.0);
  EXPECT_EQ(kept_after_refusals, 1);
  // Cancel: names, resolutions, area and origin as they were.
  EXPECT_EQ(Name(s.MasterUnitName), "ft");
  EXPECT_EQ(Name(s.SubUnitName), "in");
  EXPECT_EQ(s.SubUnitsPerMaster, 10);
  EXPECT_EQ(s.UorsPerSubUnit, 1000);
  EXPECT_EQ(s.WorkArea, 429496);
  EXPECT_EQ(s.GlobalOrigin, (std::array<double, 3>{1.5, -2, 7}));
}

TEST_F(UnitDialogs, OkKeepsTheChangesAndTheOriginShowsPlusTwoTo31InTheColonForm) {
  FileSettings& s = OpenDesign();
  // The colon form of master, sub and positional units is chosen by bits shifted into the readout
  // word. The origin texts follow this setting.
  s.HeaderBlock[kReadout] = kReadoutMuSuPu << kReadoutFormShift;
  // 1 master, 1 sub and 5 positional units past -2^31 once the resolution is 12 x 8000.
  s.GlobalOrigin = {-kTwoTo31 + 96000 + 8000 + 5, -kTwoTo31, 0};
  static std::vector<std::string> origin;
  origin.clear();
  p::SetDialogShownObserver([](p::Window d) {
    TypeInto(d, 1003, "12");
    TypeInto(d, 1005, "8000");
    for (int id : {1009, 1010, 1011}) origin.push_back(p::GetDlgItemText(d, id));
    ClickMiddle(p::GetDlgItem(d, p::IDOK));
  });
  EXPECT_EQ(ShowWorkDlgBox(Request()), 0);
  // With 12 x 8000 a master unit is 96000 positional units. The x origin plus 2^31 is 104005 =
  // 96000 + 8000 + 5, hence 1:1:5. The z origin 0 becomes 2147483648 = 22369 * 96000 + 7 * 8000 +
  // 3648.
  EXPECT_EQ(origin, (std::vector<std::string>{"1:1:5", "0:0:0", "22369:7:3648"}));
  EXPECT_EQ(s.SubUnitsPerMaster, 12);
  EXPECT_EQ(s.UorsPerSubUnit, 8000);
  EXPECT_EQ(s.WorkArea, 44739);
}

// The instance is allocated but no file is opened in it, so there are no units to edit. The call
// still returns 0, and the count of shown dialogs is what proves that nothing came up.
TEST_F(UnitDialogs, WorkingUnitsNeedALoadedDesign) {
  static int shown = 0;
  shown = 0;
  p::SetDialogShownObserver([](p::Window) { ++shown; });
  instance_ = AllocateInstance();
  opened_.push_back(instance_);
  EXPECT_EQ(ShowWorkDlgBox(Request()), 0);
  EXPECT_EQ(shown, 0);
}

// ---- Coordinate readout and drawing units ---------------------------------------------------------

TEST_F(UnitDialogs, DesignReadoutListsTheSettingsAndStoresEachChoiceAtOnce) {
  FileSettings& s = OpenDesign();
  // A scratch record used as an encoder: the engine's own functions pack the accuracies into it,
  // and the packed words are then copied to the settings.
  WorkingUnits u;
  u.CoordinateReadout = kReadoutMuOnly << kReadoutFormShift;
  ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, 9);  // 1/8
  s.HeaderBlock[kReadout] = u.CoordinateReadout;
  u.AngleAccuracy = 0;
  // Accuracies are given as list rows: 3 is ".123" among the angle rows, as 9 is "1/8" among the
  // coordinate rows.
  ApplyAngleAccuracy(u, nullptr, 0, nullptr, 3);
  s.AngleAccuracy = static_cast<int16_t>(u.AngleAccuracy);
  s.ReadOutAngleFormat = 1;
  s.ReadOutAngleMode = 2;

  p::Window d;
  // This dialog is modeless: the call returns at once with the window, so the test works on it
  // directly without an observer.
  ASSERT_EQ(ShowCoordinateReadoutDlgBox(Request(), &d), 0);
  ASSERT_TRUE(p::IsWindow(d));
  EXPECT_EQ(p::GetWindowText(d), "Coordinate Readout");
  EXPECT_EQ(ModelessSlotWindow(kSlotCoordinateReadout), d);
  EXPECT_EQ(ComboRows(d, 101), (std::vector<std::string>{"Master Units", "Sub Units", "Working Units"}));
  EXPECT_EQ(ComboRows(d, 102), (std::vector<std::string>{"0", ".1", ".12", ".123", ".1234", ".12345", ".123456",
                                                         "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"}));
  EXPECT_EQ(ComboRows(d, 104), (std::vector<std::string>{"DD.DDDD", "Deg Min Sec"}));
  EXPECT_EQ(ComboRows(d, 105), (std::vector<std::string>{"Conventional", "Azimuth", "Bearing"}));
  EXPECT_EQ(ComboRows(d, 106), (std::vector<std::string>{"0", ".1", ".12", ".123", ".1234"}));
  EXPECT_EQ(SelectedText(d, 101), "Master Units");
  EXPECT_EQ(SelectedText(d, 102), "1/8");
  EXPECT_EQ(SelectedText(d, 104), "Deg Min Sec");
  EXPECT_EQ(SelectedText(d, 105), "Bearing");
  EXPECT_EQ(SelectedText(d, 106), ".123");
  EXPECT_EQ(ShowCoordinateReadoutDlgBox(Request(), nullptr), 1) << "already open";

  // The readout unit takes two bits of the word that also holds the accuracy. Reading the two
  // separately shows that a change of one keeps the other.
  auto form = [&s] { return (s.HeaderBlock[kReadout] >> kReadoutFormShift) & 3; };
  // Decodes through a copy, with the value that asks for the accuracy instead of setting it, so
  // the settings under test are not touched.
  auto accuracy = [&s] {
    WorkingUnits w;
    w.CoordinateReadout = s.HeaderBlock[kReadout];
    return ApplyCoordinateAccuracy(w, nullptr, 0, nullptr, kReadAccuracy);
  };
  ASSERT_TRUE(ChooseComboRow(d, 101, "Sub Units"));
  // The stored code is not the list row: "Sub Units" is row 1 but is kept as 0.
  EXPECT_EQ(form(), 0) << "sub units are readout unit 0";
  EXPECT_EQ(accuracy(), 9) << "the accuracy stays";
  ASSERT_TRUE(ChooseComboRow(d, 101, "Working Units"));
  EXPECT_EQ(form(), 2);
  ASSERT_TRUE(ChooseComboRow(d, 102, ".123"));
  EXPECT_EQ(accuracy(), 3);
  EXPECT_EQ(form(), 2) << "the readout unit stays";
  ASSERT_TRUE(ChooseComboRow(d, 104, "DD.DDDD"));
  EXPECT_EQ(s.ReadOutAngleFormat, 0);
  ASSERT_TRUE(ChooseComboRow(d, 105, "Azimuth"));
  EXPECT_EQ(s.ReadOutAngleMode, 1);
  ASSERT_TRUE(ChooseComboRow(d, 106, ".1"));
  u.AngleAccuracy = s.AngleAccuracy;
  EXPECT_EQ(ApplyAngleAccuracy(u, nullptr, 0, nullptr, kReadAccuracy), 1);
  EXPECT_EQ(SelectedText(d, 101), "Working Units") << "refilled from the settings";

  ClickMiddle(p::GetDlgItem(d, p::IDOK));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotCoordinateReadout));
}

// Writes a small text DXF and returns its path: a header with the five unit variables and one line
// entity. Each item is a group code on one line and its value on the next. The path is fixed, so a
// second call overwrites the first drawing.
std::string DrawingWithUnits(int lunits, int luprec, int aunits, int auprec, int angdir) {
  std::string text;
  auto put = [&text](int code, const std::string& value) { text += std::to_string(code) + "\n" + value + "\n"; };
  put(0, "SECTION");
  put(2, "HEADER");
  put(9, "$ACADVER");
  put(1, "AC1009");
  // Code 9 names a header variable, and the 70 after it carries its integer value.
  for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{
           {"$LUNITS", lunits}, {"$LUPREC", luprec}, {"$AUNITS", aunits}, {"$AUPREC", auprec}, {"$ANGDIR", angdir}}) {
    put(9, name);
    put(70, std::to_string(value));
  }
  put(0, "ENDSEC");
  put(0, "SECTION");
  put(2, "ENTITIES");
  for (const auto& [code, value] : std::vector<std::pair<int, std::string>>{
           {0, "LINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "10"}, {21, "10"}, {31, "0"}})
    put(code, value);
  put(0, "ENDSEC");
  put(0, "EOF");
  const std::string path = test::ScratchDir() + "/units.dxf";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // caller opens it.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}


TEST_F(UnitDialogs, ArchitecturalDrawingShowsTheFeetAndFractionListAndEachChoiceStores) {
  // In order: architectural lengths, precision 3 for eighths of an inch (1/2^3), surveyor's
  // angles, angle precision 2 and the direction flag set.
  FileSettings* s = OpenDrawing(DrawingWithUnits(4, 3, 4, 2, 1));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->LinearUnitsMode, 4) << "the header's value";
  p::Window d;
  ASSERT_EQ(ShowCoordinateReadoutDlgBox(Request(), &d), 0);
  ASSERT_TRUE(p::IsWindow(d));
  EXPECT_EQ(p::GetWindowText(d), "Drawing Units");
  // The rows are sorted by name while the stored codes are 4, 2, 3, 5 and 1, so a row number must
  // be translated before it is stored.
  EXPECT_EQ(ComboRows(d, 101),
            (std::vector<std::string>{"Architectural", "Decimal", "Engineering", "Fractional", "Scientific"}));
  EXPECT_EQ(SelectedText(d, 101), "Architectural");
  EXPECT_EQ(ComboRows(d, 102),
            (std::vector<std::string>{"0'-0\"", "0'-0 1/2\"", "0'-0 1/4\"", "0'-0 1/8\"", "0'-0 1/16\"",
                                      "0'-0 1/32\"", "0'-0 1/64\"", "0'-0 1/128\"", "0'-0 1/256\""}));
  EXPECT_EQ(SelectedText(d, 102), "0'-0 1/8\"");
  EXPECT_EQ(ComboRows(d, 104), (std::vector<std::string>{"Decimal Degrees", "Deg/Min/Sec", "Grads", "Radians",
                                                         "Surveyor's Units"}));
  EXPECT_EQ(SelectedText(d, 104), "Surveyor's Units");
  EXPECT_EQ(SelectedText(d, 106), "N 0d00'00\"E");
  EXPECT_EQ(p::IsDlgButtonChecked(d, 1108), p::BST_CHECKED);

  // A length type stores its code and brings its own precisions.
  ASSERT_TRUE(ChooseComboRow(d, 101, "Scientific"));
  EXPECT_EQ(s->LinearUnitsMode, 1);
  EXPECT_EQ(ComboRows(d, 102).front(), "0E+01");
  ASSERT_TRUE(ChooseComboRow(d, 102, "0.00E+01"));
  EXPECT_EQ(s->LinearUnitsPrecision, 2);
  ASSERT_TRUE(ChooseComboRow(d, 104, "Grads"));
  EXPECT_EQ(s->DwgAngularUnitsMode, 2);
  EXPECT_EQ(ComboRows(d, 106).back(), "0.0000000g");
  ASSERT_TRUE(ChooseComboRow(d, 106, "0.0g"));
  EXPECT_EQ(s->DwgAngularUnitsPrecision, 1);
  // The box was checked from the header's 1, so one click clears it and stores 0.
  ClickMiddle(p::GetDlgItem(d, 1108));
  EXPECT_EQ(s->DwgAngleDirection, 0);
  // Escape closes it as OK does.
  p::InjectChar(0x1B);
  // The injected character waits in the queue; the dialog sees it when the messages are pumped.
  p::PumpMessages();
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotCoordinateReadout));
}

// Fractions run from whole units to 1/256, which is 2^-8, and so make nine rows. Engineering stops
// at seven decimals and has eight.
TEST_F(UnitDialogs, EveryDrawingTypeHasItsPrecisionsAndOtherCodesNone) {
  const struct {
    int code;
    size_t count;
    const char* last;
  } lengths[] = {{4, 9, "0'-0 1/256\""}, {2, 9, "0.00000000"}, {3, 8, "0'-0.0000000\""},
                 {5, 9, "0 1/256"},      {1, 9, "0.00000000E+01"}};
  for (const auto& c : lengths) {
    ASSERT_EQ(DrawingLengthPrecisions(c.code).size(), c.count) << c.code;
    EXPECT_EQ(DrawingLengthPrecisions(c.code).back(), c.last) << c.code;
  }
  // Indexed by the angle code, 0 to 4. The codes just outside, -1 and 5, must give an empty list.
  const size_t angles[] = {8, 7, 8, 8, 7};
  for (int t = 0; t < 5; ++t) EXPECT_EQ(DrawingAnglePrecisions(t).size(), angles[t]) << t;
  EXPECT_TRUE(DrawingLengthPrecisions(0).empty());
  EXPECT_TRUE(DrawingLengthPrecisions(6).empty());
  EXPECT_TRUE(DrawingAnglePrecisions(5).empty());
  EXPECT_TRUE(DrawingAnglePrecisions(-1).empty());
}

// ---- Text edit ----------------------------------------------------------------------------------

TEST_F(TextEditDialog, LinesJoinByLineFeedsWithBlanksForEmptyOnesAndTheLastEmptyDropped) {
  // The last case shows the limit of 511 characters: 256 and a line feed leave room for 254 of the
  // second line, and the third is lost. An empty line becomes a blank except at the end, where it
  // is dropped.
  const struct {
    std::vector<std::string> lines;
    std::string text;
  } cases[] = {
      {{"one", "two", ""}, "one\ntwo"},
      {{"one", "", "three"}, "one\n \nthree"},
      {{"", "two"}, " \ntwo"},
      {{""}, ""},
      {{}, ""},
      {{std::string(256, 'a'), std::string(256, 'b'), "c"}, std::string(256, 'a') + "\n" + std::string(254, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinEditedLines(c.lines), c.text);
}

// The text passes through the engine's text dialog record: the dialog starts from record.Text and
// OK writes the joined lines back to it.
TEST_F(TextEditDialog, TheDialogShowsTheTextAndOkStoresTheJoinedLines) {
  OpenDesign();
  TextDialogRecord& record = Engine().dialogs.text_dialog;
  record.Text = "first\nsecond";
  static std::vector<std::string> seen;
  seen.clear();
  p::SetDialogShownObserver([](p::Window d) {
    seen.push_back(p::GetWindowText(d));
    seen.push_back(p::GetDlgItemText(d, 101));
    seen.push_back(p::GetClassName(p::GetFocus()) == p::kEditClass ? "edit has the focus" : "focus elsewhere");
    // Holds an empty line in the middle and a line feed at the end, so both joining rules are met
    // through the dialog as well.
    p::SetDlgItemText(d, 101, "alpha\n\nbeta\n");
    ClickMiddle(p::GetDlgItem(d, 10234));
  });
  EXPECT_EQ(ShowTextEditDlgBox(Request()), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Edit Text", "first\nsecond", "edit has the focus"}));
  EXPECT_EQ(record.Text, "alpha\n \nbeta");

  // Cancel: -1 and the text as it was.
  p::SetDialogShownObserver([](p::Window d) {
    p::SetDlgItemText(d, 101, "thrown away");
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_EQ(ShowTextEditDialog(Request()), kTextDialogCancelled);
  EXPECT_EQ(record.Text, "alpha\n \nbeta");
}

// Two limits apply in turn: each line is cut to 256 characters, then the whole to 511. That leaves
// 256 + 1 + 254, and the "z" no longer fits.
TEST_F(TextEditDialog, LongTextsAreCutToWhatTheBufferHolds) {
  OpenDesign();
  Engine().dialogs.text_dialog.Text.clear();
  test::TextEditAnswers answers({std::string(300, 'x') + "\n" + std::string(300, 'y') + "\nz"});
  EXPECT_EQ(ShowTextEditDialog(Request()), 0);
  const std::string& text = Engine().dialogs.text_dialog.Text;
  ASSERT_EQ(text.size(), 511u);
  EXPECT_EQ(text, std::string(256, 'x') + "\n" + std::string(254, 'y'));
}

// ---- Import font --------------------------------------------------------------------------------

// The control's answer to the compile request, as its request dispatcher gives it.
std::vector<p::LPARAM>& CompileRequests() {
  // Static so that the window procedure can reach it. The test clears it before the dialog is
  // shown.
  static std::vector<p::LPARAM> requests;
  return requests;
}
// Takes the place of the view's window. The message carries the instance number in lParam, and the
// compiler runs inside the call, so its result goes straight back to the sender.
p::LRESULT ControlProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m == kMsgCompileFonts) {
    CompileRequests().push_back(lp);
    return RunFontCompiler(static_cast<int>(lp));
  }
  return p::DefWindowProc(w, m, wp, lp);
}

// LB_GETTEXT is given no buffer size, so the 512 characters have to hold the longest row with its
// terminator.
std::vector<std::string> ListRows(p::Window dialog, int id) {
  std::vector<std::string> rows;
  const auto n = p::SendDlgItemMessage(dialog, id, p::LB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    char text[512] = {};
    p::SendDlgItemMessage(dialog, id, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}

// The installed fonts lie in the module's own folder, where the compiler writes its fonts too.
TEST_F(TextEditDialog, ImportFontListsTheWritableFontsAndConvertCompilesIntoANewOne) {
  namespace fs = std::filesystem;
  // File names are appended without a separator, so the directory has to end in one.
  const std::string module = GetModuleDirectory();
  ASSERT_FALSE(module.empty());
  const std::vector<std::string> made = {module + "font246.fon", module + "font247.fon", module + "font249.fon",
                                         module + "fontx246.txt"};
  // Leftovers of a broken run go first: a read-only font247.fon could not be written again, and an
  // old font249.fon would already be in the list.
  for (const std::string& f : made) fs::remove(f);
  std::ofstream(made[0]) << "writable";
  std::ofstream(made[1]) << "read-only";
  // The permission is taken away after the content is written, since the file could not be opened
  // for writing afterwards.
  fs::permissions(made[1], fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::ofstream(made[3]) << "not a font";
  const std::vector<std::string> installed = ListInstalledFonts();
  EXPECT_NE(std::find(installed.begin(), installed.end(), "font246.fon"), installed.end());
  EXPECT_EQ(std::find(installed.begin(), installed.end(), "font247.fon"), installed.end()) << "read-only";
  EXPECT_EQ(std::find(installed.begin(), installed.end(), "font249.fon"), installed.end());

  OpenDesign();
  p::WindowClass c;
  c.className = "krt.fontcontrol";
  c.proc = ControlProc;
  p::RegisterWindowClass(c);
  const p::Window control =
      p::CreateWindowEx(0, "krt.fontcontrol", "control", p::WS_OVERLAPPED, 0, 0, 200, 100, p::Window(), p::Menu());
  InstanceRecord* r = GetInstanceRecord(instance_);
  ASSERT_TRUE(r->Views[static_cast<size_t>(r->CurrentView)]);
  // A reference into the view record, so the assignments below swap the window the engine uses;
  // the original handle is kept to be put back.
  p::Window& view_window = r->Views[static_cast<size_t>(r->CurrentView)]->Window;
  const p::Window own_window = view_window;
  view_window = control;
  CompileRequests().clear();
  static std::string library;
  library = test::WriteCellLibrary(instance_, "import.cel", {"A", "B"});

  struct Seen {
    std::string caption;
    std::vector<std::string> before, after;
    std::string refused, result;
  };
  // Static for the captureless observer, and reset so that a repeated run starts empty.
  static Seen seen;
  seen = Seen{};
  p::SetDialogShownObserver([](p::Window d) {
    seen.caption = p::GetWindowText(d);
    seen.before = ListRows(d, 104);
    // No number: the compiler's refusal shows and nothing is written.
    TypeInto(d, 102, library);
    ClickMiddle(p::GetDlgItem(d, 105));
    seen.refused = p::GetDlgItemText(d, 1044);
    // The first Convert ran without a number. With one typed and the box 106 clicked, the second
    // compiles the same library, and the font list is read again without reopening the dialog.
    TypeInto(d, 103, "249");
    ClickMiddle(p::GetDlgItem(d, 106));
    ClickMiddle(p::GetDlgItem(d, 105));
    seen.result = p::GetDlgItemText(d, 1044);
    seen.after = ListRows(d, 104);
    ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_EQ(ShowImportFontDlgBox(Request()), 1);
  EXPECT_EQ(seen.caption, "Import Font");
  EXPECT_EQ(seen.before, installed);
  EXPECT_EQ(seen.refused, "No font number keyed in");
  EXPECT_EQ(seen.result, module + "font249.fon  Successful");
  // The new font is added to the earlier list and sorted in, so the dialog must both refresh its
  // rows and keep them in order.
  std::vector<std::string> expected = installed;
  expected.push_back("font249.fon");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen.after, expected) << "the new font is listed";
  // Two requests, because the refused one reached the compiler too: the missing number is noticed
  // there and not in the dialog.
  EXPECT_EQ(CompileRequests(), (std::vector<p::LPARAM>{instance_, instance_}));
  // The request's fields are the default instance's, which the compiler reads.
  const InstanceRecord* fields = GetInstanceRecord(kDefaultInstance);
  EXPECT_EQ(std::string(fields->DialogTexts[1].data()), "249");
  EXPECT_EQ(fields->DialogWords[0], 1) << "filled";
  EXPECT_EQ(fields->DialogWords[1], 0) << "not a symbol font";

  // The view gets its own window back before the control is destroyed, so the record does not hold
  // a dead window when TearDown closes the instance.
  view_window = own_window;
  p::DestroyWindow(control);
  // The module folder is shared with other tests, whose font lists would otherwise pick these
  // files up.
  for (const std::string& f : made) fs::remove(f);
}

}  // namespace
}  // namespace krt
