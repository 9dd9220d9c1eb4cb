// The working units of a design, and the readout settings of a design or a drawing.
#include "engine/dialogs/unit_dialogs.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/dgn_format.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/message_format.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/precision_input.h"
#include "engine/tools/active_settings.h"

namespace krt {

namespace p = platform;

namespace {

// WorkingUnitsDialog tests the range kMasterName to kUorsPerSub, so 1001 to 1005 must stay
// together. The origin texts use kOriginX plus 0, 1 and 2, which takes 1010 and 1011 as well.
constexpr int kMasterName = 1001, kSubName = 1002, kSubPerMaster = 1003, kPerText = 1004, kUorsPerSub = 1005,
              kPosUnitsText = 1006, kAreaText = 1007, kOriginX = 1009;
constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo32 = 4294967296.0;
// The size comes from the settings field itself, and StoreUnitName and the block copies rely on
// the master and sub name fields being equally long.
constexpr size_t kUnitNameChars = sizeof(FileSettings::MasterUnitName);
constexpr size_t kTypedNameChars = 31;

constexpr int kCoordFormat = 101, kCoordAccuracy = 102, kAngleFormat = 104, kAngleMode = 105, kAngleAccuracy = 106,
              kClockwise = 1108;
// Header words are numbered from the start of the header, while HeaderBlock begins at
// kSettingsBlock. The difference is the index into that array.
constexpr size_t kReadoutWord = header_word::kCoordinateReadout - header_word::kSettingsBlock;
// Two bits wide, so the form takes a value from 0 to 3 and the other bits of the word belong to
// something else.
constexpr uint16_t kReadoutFormMask = 3 << kReadoutFormShift;
// The Format entries by the readout form bits they store: master units, sub units, working units.
constexpr int kFormBitsOfEntry[3] = {kReadoutMuOnly, kReadoutMuSubDecimal, kReadoutMuSuPu};

// What Cancel puts back.
struct WorkingUnitsBlock {
  char master[kUnitNameChars] = {};
  char sub[kUnitNameChars] = {};
  double sub_per_master = 0, uors_per_sub = 0, work_area = 0;
  std::array<double, 3> origin{};
};

// Each dialog has its own instance number here, so closing the working units dialog does not
// disturb an open readout dialog. The saved block has meaning from WM_INITDIALOG until the working
// units dialog closes.
struct UnitDialogsState {
  int work_instance = -1;
  WorkingUnitsBlock saved;
  bool filling = false;  // our own texts going in are no edits
  int readout_instance = -1;
};

UnitDialogsState& State() {
  static UnitDialogsState state;
  return state;
}

// Null for an unknown instance as well as for one without settings, so callers need a single test
// before they read or write.
FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

// Gives 0 when there is no instance; callers compare the result with kKindDwg and treat everything
// else as a design.
int KindOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->MasterKind : 0;
}

// The names are copied as whole arrays and not as C strings, because a name that fills its field
// has no terminating zero.
WorkingUnitsBlock TakeBlock(const FileSettings& s) {
  WorkingUnitsBlock b;
  std::memcpy(b.master, s.MasterUnitName, kUnitNameChars);
  std::memcpy(b.sub, s.SubUnitName, kUnitNameChars);
  b.sub_per_master = s.SubUnitsPerMaster;
  b.uors_per_sub = s.UorsPerSubUnit;
  b.work_area = s.WorkArea;
  b.origin = s.GlobalOrigin;
  return b;
}

// The mirror of TakeBlock: a setting added to one must be added to the other, or Cancel would not
// bring it back.
void PutBlock(FileSettings& s, const WorkingUnitsBlock& b) {
  std::memcpy(s.MasterUnitName, b.master, kUnitNameChars);
  std::memcpy(s.SubUnitName, b.sub, kUnitNameChars);
  s.SubUnitsPerMaster = b.sub_per_master;
  s.UorsPerSubUnit = b.uors_per_sub;
  s.WorkArea = b.work_area;
  s.GlobalOrigin = b.origin;
}

// The field is cleared first so that a shorter name leaves no tail of the old one. A typed name as
// long as the field or longer is cut to fit and ends without a zero, so readers must stop at the
// field size.
void StoreUnitName(char (&field)[kUnitNameChars], const std::string& typed) {
  std::memset(field, 0, kUnitNameChars);
  std::memcpy(field, typed.data(), std::min(typed.size(), kUnitNameChars));
}

// A whole positive number typed alone (blanks around it allowed); 0 for anything else.
long TypedResolution(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look bad.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno != 0) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  // The whole text must be used up: "12 " gives 12, while "12a", "12.5" and "-3" give 0.
  return *end == '\0' && value > 0 ? value : 0;
}

// Runs at every change of the edit, so typing 100 stores 1, then 10, then 100. Text that is no
// positive whole number leaves the last good value in place.
void ResolutionEdited(int instance, p::Window dialog, int id) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  const long typed = TypedResolution(p::GetDlgItemText(dialog, id));
  if (typed > 0) (id == kSubPerMaster ? s->SubUnitsPerMaster : s->UorsPerSubUnit) = static_cast<double>(typed);
  const double area = WorkingAreaOf(s->SubUnitsPerMaster, s->UorsPerSubUnit);
  // WorkingAreaOf answers 0 when no area can be given; the earlier work area then stays.
  if (area > 0) s->WorkArea = area;
  // Asks for the area text and not the edits, so the number being typed is not rewritten under the
  // user's caret.
  ShowWorkingUnitTexts(instance, dialog, kAreaText);
}

// The new name also stands inside the label texts, such as "Pos Units Per", so those are redrawn
// while the name edits are left alone.
void NameEdited(int instance, p::Window dialog, int id) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  StoreUnitName(id == kMasterName ? s->MasterUnitName : s->SubUnitName, p::GetDlgItemText(dialog, id, kTypedNameChars));
  ShowWorkingUnitTexts(instance, dialog, kWorkingUnitsTexts);
}

// ---- Readout -----------------------------------------------------------------------------------

void FillCombo(p::Window dialog, int id, const std::vector<std::string>& rows, int selected) {
  p::SendDlgItemMessage(dialog, id, p::CB_RESETCONTENT, 0, 0);
  for (const std::string& row : rows)
    p::SendDlgItemMessage(dialog, id, p::CB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(row.c_str()));
  // A selection of -1 or one past the last row leaves the combo without a selection. The lookups
  // below count on this when a stored value has no entry.
  if (selected >= 0 && selected < static_cast<int>(rows.size()))
    p::SendDlgItemMessage(dialog, id, p::CB_SETCURSEL, static_cast<p::WPARAM>(selected), 0);
}

// Both ends are included: 9932 to 9934 gives three rows.
std::vector<std::string> Strings(int first, int last) {
  std::vector<std::string> rows;
  for (int id = first; id <= last; ++id) rows.emplace_back(LoadResourceString(id));
  return rows;
}

// Returns a reference into the header block, so an assignment changes the settings directly. The
// word holds the form bits and the coordinate accuracy together, and a writer of one must keep the
// other.
uint16_t& ReadoutWord(FileSettings& s) { return s.HeaderBlock[kReadoutWord]; }

// The accuracy code is worked out by ApplyCoordinateAccuracy on a scratch WorkingUnits that
// carries just the readout word. With kReadAccuracy it serves as a query, and the settings are not
// written.
int CoordinateAccuracyOf(FileSettings& s) {
  WorkingUnits u;
  u.CoordinateReadout = ReadoutWord(s);
  return ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, kReadAccuracy);
}

void SetCoordinateAccuracy(FileSettings& s, int code) {
  WorkingUnits u;
  u.CoordinateReadout = ReadoutWord(s);
  // A negative answer means the code was not taken, and the readout word stays as it was.
  if (ApplyCoordinateAccuracy(u, nullptr, 0, nullptr, code) >= 0) ReadoutWord(s) = u.CoordinateReadout;
}

// Same method as CoordinateAccuracyOf, with the angle accuracy kept in a settings field of its
// own.
int AngleAccuracyOf(const FileSettings& s) {
  WorkingUnits u;
  u.AngleAccuracy = s.AngleAccuracy;
  return ApplyAngleAccuracy(u, nullptr, 0, nullptr, kReadAccuracy);
}

void SetAngleAccuracy(FileSettings& s, int code) {
  WorkingUnits u;
  ApplyAngleAccuracy(u, nullptr, 0, nullptr, code);
  s.AngleAccuracy = static_cast<int16_t>(u.AngleAccuracy);
}

// The inverse of kFormBitsOfEntry. The two-bit field can hold four values and the table has three,
// so -1 is a possible answer and leaves the combo unselected.
int EntryOfFormBits(int bits) {
  for (int i = 0; i < 3; ++i)
    if (kFormBitsOfEntry[i] == bits) return i;
  return -1;
}

// Finds the row whose code is stored. ReadoutChanged goes the other way through the same table, so
// the length type names must keep the order of kDrawingLengthCodes.
int EntryOfLengthCode(int code) {
  for (int i = 0; i < 5; ++i)
    if (kDrawingLengthCodes[i] == code) return i;
  return -1;
}

// The row number is itself the accuracy code: picking "1/2", row 7, passes 7 to
// SetCoordinateAccuracy. Adding or moving a row would change what the later rows store.
void FillDesignReadout(p::Window dialog, FileSettings& s) {
  static const std::vector<std::string> kAccuracies = {"0",   ".1",  ".12", ".123", ".1234", ".12345", ".123456",
                                                       "1/2", "1/4", "1/8", "1/16", "1/32",  "1/64"};
  static const std::vector<std::string> kAngleAccuracies = {"0", ".1", ".12", ".123", ".1234"};
  FillCombo(dialog, kCoordAccuracy, kAccuracies, CoordinateAccuracyOf(s));
  FillCombo(dialog, kCoordFormat, Strings(9932, 9934),
            EntryOfFormBits((ReadoutWord(s) & kReadoutFormMask) >> kReadoutFormShift));
  FillCombo(dialog, kAngleFormat, {"DD.DDDD", LoadResourceString(9935)}, s.ReadOutAngleFormat);
  FillCombo(dialog, kAngleMode, Strings(9936, 9938), s.ReadOutAngleMode);
  FillCombo(dialog, kAngleAccuracy, kAngleAccuracies, AngleAccuracyOf(s));
}

// Both precision lists depend on the type chosen beside them, so they are built from the stored
// modes at every filling. A stored precision beyond the end of its new list shows no selection.
void FillDrawingUnits(p::Window dialog, FileSettings& s) {
  static const std::vector<std::string> kLengthTypes = {"Architectural", "Decimal", "Engineering", "Fractional",
                                                        "Scientific"};
  static const std::vector<std::string> kAngleTypes = {"Decimal Degrees", "Deg/Min/Sec", "Grads", "Radians",
                                                       "Surveyor's Units"};
  FillCombo(dialog, kCoordFormat, kLengthTypes, EntryOfLengthCode(s.LinearUnitsMode));
  FillCombo(dialog, kCoordAccuracy, DrawingLengthPrecisions(s.LinearUnitsMode), s.LinearUnitsPrecision);
  FillCombo(dialog, kAngleFormat, kAngleTypes, s.DwgAngularUnitsMode);
  FillCombo(dialog, kAngleAccuracy, DrawingAnglePrecisions(s.DwgAngularUnitsMode), s.DwgAngularUnitsPrecision);
  p::CheckDlgButton(dialog, kClockwise, s.DwgAngleDirection ? p::BST_CHECKED : p::BST_UNCHECKED);
}

// One combo's new selection, stored at once.
void ReadoutChanged(p::Window dialog, int instance, int id, int row) {
  FileSettings* s = SettingsOf(instance);
  // CB_GETCURSEL gives -1 when nothing is selected, and that must not be stored as a row.
  if (!s || row < 0) return;
  const bool drawing = KindOf(instance) == kKindDwg;
  switch (id) {
    case kCoordFormat:
      if (drawing) {
        if (row < 5) s->LinearUnitsMode = kDrawingLengthCodes[row];
      } else if (row < 3) {
        // The two form bits are cleared before the new ones go in, and the rest of the word, with
        // the accuracy, is kept. The shift binds tighter than the or, so the bits are in place
        // when they are merged.
        ReadoutWord(*s) = static_cast<uint16_t>((ReadoutWord(*s) & ~kReadoutFormMask) |
                                                kFormBitsOfEntry[row] << kReadoutFormShift);
      }
      // Refilled because the precision rows of a drawing follow the new type, which must be stored
      // first. Setting a combo's selection by message sends no CBN_SELCHANGE, so this does not
      // come back here.
      FillDrawingUnitsDialog(dialog, instance);
      break;
    case kCoordAccuracy:
      SetCoordinateAccuracy(*s, row);
      if (drawing) s->LinearUnitsPrecision = row;
      break;
    case kAngleFormat:
      // A drawing's list shows its angle type: choosing one sets that type, whose precisions follow.
      if (drawing) {
        s->DwgAngularUnitsMode = row;
        FillDrawingUnitsDialog(dialog, instance);
      } else {
        s->ReadOutAngleFormat = row;
      }
      break;
    case kAngleMode:
      s->ReadOutAngleMode = row;
      FillDrawingUnitsDialog(dialog, instance);
      break;
    case kAngleAccuracy:
      SetAngleAccuracy(*s, row);
      if (drawing) s->DwgAngularUnitsPrecision = row;
      break;
    default: break;
  }
}

// The readout dialog is modeless, so it is destroyed and not ended. Its slot is emptied first, and
// just when it still holds this window, so that no dead window stays registered and another
// dialog's entry is not lost.
void CloseReadout(p::Window dialog) {
  p::Window& slot = ModelessSlotWindow(kSlotCoordinateReadout);
  if (slot == dialog) slot = p::Window();
  p::DestroyWindow(dialog);
}

}  // namespace

// Divides 2^32 units by the units in one master unit and drops the fraction. With 10 sub units of
// 100 units each, 4294967296 / 1000 gives 4294967. A product that is zero, negative or not finite
// gives 0, which callers take as no area.
double WorkingAreaOf(double sub_per_master, double uors_per_sub) {
  const double per_master = sub_per_master * uors_per_sub;
  if (!std::isfinite(per_master) || per_master <= 0) return 0;
  double area = kTwoTo32 / per_master;
  // One unit per master unit would give 2^32 itself, one more than the largest unsigned 32-bit
  // value, so it becomes 4294967295.
  if (area == kTwoTo32) area = kTwoTo32 - 1;
  return std::trunc(area);
}

// The request is one control id, kWorkingUnitsTexts for the label texts, or kWorkingUnitsAll for
// labels and edits. The origin texts are written on every call, whatever was asked for.
void ShowWorkingUnitTexts(int instance, p::Window dialog, int which) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  const FileSettings& s = *r->Settings;
  const WorkingUnits units = WorkingUnitsOfFile(s, r->MasterKind);
  const WorkingUnitInfo info = GetWorkingUnitInfo(units);
  UnitDialogsState& st = State();
  // Setting an edit's text sends EN_CHANGE back to the dialog while this runs, and the flag makes
  // WorkingUnitsDialog ignore it. The earlier value is put back at the end, so a call made during
  // another filling does not switch the flag off too soon.
  const bool was_filling = st.filling;
  st.filling = true;
  auto fills = [which](int id) { return which == kWorkingUnitsAll || which == id; };
  auto fills_text = [which](int id) { return which == kWorkingUnitsAll || which == kWorkingUnitsTexts || which == id; };
  if (fills(kMasterName)) p::SetDlgItemText(dialog, kMasterName, info.MasterName);
  if (fills(kSubName)) p::SetDlgItemText(dialog, kSubName, info.SubName);
  if (fills(kSubPerMaster)) p::SetDlgItemText(dialog, kSubPerMaster, info.SubPerMaster);
  if (fills(kUorsPerSub)) p::SetDlgItemText(dialog, kUorsPerSub, info.UorsPerSub);
  if (fills_text(kPerText))
    p::SetDlgItemText(dialog, kPerText, FormatString("%s Per %s", info.SubName.c_str(), info.MasterName.c_str()));
  if (fills_text(kPosUnitsText))
    p::SetDlgItemText(dialog, kPosUnitsText, FormatString("Pos Units Per %s", info.SubName.c_str()));
  if (fills_text(kAreaText))
    p::SetDlgItemText(dialog, kAreaText,
                      FormatString("%s %s Square", info.WorkArea.c_str(), info.MasterName.c_str()));
  // Adding 2^31 moves a signed 32-bit coordinate to a count from the lower edge: a stored
  // -2147483648 shows as 0, and a stored 0 as 2147483648 units.
  for (int k = 0; k < 3; ++k)
    p::SetDlgItemText(dialog, kOriginX + k,
                      FormatDistance(units, s.GlobalOrigin[static_cast<size_t>(k)] + kTwoTo31, kDistanceColon));
  st.filling = was_filling;
}

// Edits go into the settings as they are typed, so OK has nothing left to store and just closes.
// Cancel writes back the block taken at WM_INITDIALOG.
p::LRESULT WorkingUnitsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  UnitDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.work_instance = request ? request->Instance : -1;
      // The block must be taken before any edit can reach the settings, or Cancel would restore
      // changed values.
      if (FileSettings* s = SettingsOf(st.work_instance)) st.saved = TakeBlock(*s);
      ShowWorkingUnitTexts(st.work_instance, dialog, kWorkingUnitsAll);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == p::IDOK || id == p::IDCANCEL) {
        if (id == p::IDCANCEL)
          if (FileSettings* s = SettingsOf(st.work_instance)) PutBlock(*s, st.saved);
        // With -1 in place, a late notification finds no settings and changes nothing.
        st.work_instance = -1;
        p::EndDialog(dialog, 1);
        return 1;
      }
      // Other notifications, such as a focus change, carry a different high word. Texts set by
      // ShowWorkingUnitTexts stop here too; storing them would cut names and numbers to their
      // displayed form.
      if (p::HighWord(wParam) != p::EN_CHANGE || st.filling) return 0;
      if (id == kMasterName || id == kSubName) NameEdited(st.work_instance, dialog, id);
      else if (id == kSubPerMaster || id == kUorsPerSub) ResolutionEdited(st.work_instance, dialog, id);
      return id >= kMasterName && id <= kUorsPerSub ? 1 : 0;
    }
  }
  return 0;
}

// The row number is the stored precision, so for code 2 a precision of 3 is "0.000". The codes do
// not follow the order of the type combo, hence the switch. An unknown code gives an empty list,
// and the lists are static, so the returned reference stays valid.
const std::vector<std::string>& DrawingLengthPrecisions(int length_code) {
  static const std::vector<std::string> kArchitectural = {
      "0'-0\"",      "0'-0 1/2\"",  "0'-0 1/4\"",   "0'-0 1/8\"",  "0'-0 1/16\"",
      "0'-0 1/32\"", "0'-0 1/64\"", "0'-0 1/128\"", "0'-0 1/256\""};
  static const std::vector<std::string> kDecimal = {"0",      "0.0",     "0.00",     "0.000",    "0.0000",
                                                    "0.00000", "0.000000", "0.0000000", "0.00000000"};
  static const std::vector<std::string> kEngineering = {"0'-0\"",      "0'-0.0\"",      "0'-0.00\"",
                                                        "0'-0.000\"",  "0'-0.0000\"",   "0'-0.00000\"",
                                                        "0'-0.000000\"", "0'-0.0000000\""};
  static const std::vector<std::string> kFractional = {"0",      "0 1/2",  "0 1/4",   "0 1/8",  "0 1/16",
                                                       "0 1/32", "0 1/64", "0 1/128", "0 1/256"};
  static const std::vector<std::string> kScientific = {
      "0E+01",       "0.0E+01",       "0.00E+01",       "0.000E+01",      "0.0000E+01",
      "0.00000E+01", "0.000000E+01", "0.0000000E+01", "0.00000000E+01"};
  static const std::vector<std::string> kNone;
  switch (length_code) {
    case 4: return kArchitectural;
    case 2: return kDecimal;
    case 3: return kEngineering;
    case 5: return kFractional;
    case 1: return kScientific;
    default: return kNone;
  }
}

// The angle type is a direct index here, in the order of the angle type names in FillDrawingUnits.
// Type 1 with precision 1 is degrees and minutes; a type outside 0 to 4 gives an empty list.
const std::vector<std::string>& DrawingAnglePrecisions(int angle_type) {
  static const std::vector<std::vector<std::string>> kByType = {
      {"0", "0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000", "0.0000000"},
      {"0d", "0d00'", "0d00'00\"", "0d00'00.0", "0d00'00.00\"", "0d00'00.000\"", "0d00'00.0000\""},
      {"0g", "0.0g", "0.00g", "0.000g", "0.0000g", "0.00000g", "0.000000g", "0.0000000g"},
      {"0r", "0.0r", "0.00r", "0.000r", "0.0000r", "0.00000r", "0.000000r", "0.0000000r"},
      {"N 0d E", "N 0d00'E", "N 0d00'00\"E", "N 0d00'00.0\"E", "N 0d00'00.00\"E", "N 0d00'00.000\"E",
       "N 0d00'00.0000\"E"}};
  static const std::vector<std::string> kNone;
  return angle_type >= 0 && angle_type < static_cast<int>(kByType.size()) ? kByType[static_cast<size_t>(angle_type)]
                                                                          : kNone;
}

// One dialog serves both kinds of file, and the instance's kind decides which lists go into the
// shared combos. It runs at the start and again after a choice that changes other rows.
void FillDrawingUnitsDialog(p::Window dialog, int instance) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  if (KindOf(instance) == kKindDwg) FillDrawingUnits(dialog, *s);
  else FillDesignReadout(dialog, *s);
}

// Each choice is stored at once through ReadoutChanged, so OK and Cancel do the same: they close
// the window and put nothing back.
p::LRESULT DrawingUnitsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  UnitDialogsState& st = State();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.readout_instance = request ? request->Instance : -1;
      FillDrawingUnitsDialog(dialog, st.readout_instance);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == p::IDOK || id == p::IDCANCEL) {
        CloseReadout(dialog);
        return 1;
      }
      // The check box is handled before the notification test, because a click on it does not
      // carry CBN_SELCHANGE and would be dropped there.
      if (id == kClockwise) {
        if (FileSettings* s = SettingsOf(st.readout_instance))
          s->DwgAngleDirection = p::IsDlgButtonChecked(dialog, kClockwise) == p::BST_CHECKED ? 1 : 0;
        return 1;
      }
      if (p::HighWord(wParam) != p::CBN_SELCHANGE) return 0;
      const auto row = static_cast<int>(p::SendDlgItemMessage(dialog, id, p::CB_GETCURSEL, 0, 0));
      ReadoutChanged(dialog, st.readout_instance, id, row);
      return 1;
    }
  }
  return 0;
}

}  // namespace krt
