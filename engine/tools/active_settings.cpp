// The active-setting setters: clamps and the text size rule.
#include "engine/formats/dwg_document.h"
#include "engine/tools/active_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/dgn_format.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/display/line_style_manager.h"

namespace krt {
namespace {

// The factor of a text size's encoded form, and the bound that form must stay below.
constexpr double kTextSizeFactor = 166.666666666;
// 2^31 - 1. With the factor above, sizes from about 12,884,902 upward are refused.
constexpr double kTextSizeBound = 2147483647.0;

// Null both when the instance has no record and when its record has no settings; the helpers below
// turn either case into kNoFileOpen.
FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

// The member pointer picks the field, so one body serves the integer settings. A value outside
// 0..high is not an error: level 70 is stored as 63 and level -5 as 0, and both calls return 0.
int Clamped(int instance, int value, int high, int32_t FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  s->*field = std::clamp(value, 0, high);
  return 0;
}

// No range check and no normalising: an angle of 370 stays 370, and a scale of 0 or a negative one
// goes in as given.
int Stored(int instance, double value, double FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  s->*field = value;
  return 0;
}

// A refused size also returns 0, so a caller that must know whether the value was taken has to ask
// TextSizeAccepted itself.
int TextSize(int instance, double value, bool zero_allowed, double FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  if (TextSizeAccepted(value, zero_allowed)) s->*field = value;
  return 0;
}

// Works on a copy because TrimBlanks edits in place; the copy also supplies the terminated string
// that c_str() needs below, which a string_view does not promise.
std::string Trimmed(std::string_view text) {
  std::string out(text);
  TrimBlanks(out);
  return out;
}

// An instance without a record counts as no drawing, so SetActiveLineStyleByName then hands the
// name to SetActiveLineStyle.
bool IsDrawing(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->MasterKind == kKindDwg;
}

}  // namespace

int SetActiveLevel(int instance, int v) { return Clamped(instance, v, kMaxActiveLevel, &FileSettings::ActiveLevel); }
int SetActiveColor(int instance, int v) { return Clamped(instance, v, kMaxActiveColor, &FileSettings::ActiveColor); }
int SetActiveWeight(int instance, int v) { return Clamped(instance, v, kMaxActiveWeight, &FileSettings::ActiveWeight); }
int SetActiveFont(int instance, int v) { return Clamped(instance, v, kMaxActiveFont, &FileSettings::ActiveFont); }
int SetActiveJustification(int instance, int v) {
  return Clamped(instance, v, kMaxActiveJustification, &FileSettings::ActiveJustification);
}
// Group and node numbers share the largest unsigned 16-bit value as their bound. Clamping keeps
// 65536 at 65535 instead of letting it wrap to 0.
int SetActiveGraphicGroup(int instance, int v) {
  return Clamped(instance, v, kMaxActiveGroup, &FileSettings::ActiveGraphicGroup);
}
int SetActiveNodeNumber(int instance, int v) {
  return Clamped(instance, v, kMaxActiveGroup, &FileSettings::ActiveNodeNumber);
}

int SetActiveAngle(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveAngle); }
int SetActiveXAngle(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveXAngle); }
int SetActiveYAngle(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveYAngle); }
int SetActiveXScale(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveXScale); }
int SetActiveYScale(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveYScale); }
int SetActiveZScale(int instance, double v) { return Stored(instance, v, &FileSettings::ActiveZScale); }

bool TextSizeAccepted(double value, bool zero_allowed) {
  // Written so that a NaN fails every test.
  if (!(value * kTextSizeFactor + 0.5 < kTextSizeBound)) return false;
  // The bound test alone lets negative sizes through: -5 gives about -833, which is below the
  // bound, and is refused here.
  return zero_allowed ? value >= 0 : value > 0;
}

int SetActiveSpacing(int instance, double v) { return TextSize(instance, v, true, &FileSettings::ActiveSpacing); }
int SetActiveHeight(int instance, double v) { return TextSize(instance, v, false, &FileSettings::ActiveHeight); }
int SetActiveWidth(int instance, double v) { return TextSize(instance, v, false, &FileSettings::ActiveWidth); }

int SetActiveLineStyleByName(int instance, std::string_view text) {
  const std::string name = Trimmed(text);
  // The kind of the master file is settled before the name is interpreted, so in a drawing a text
  // such as "3" is looked up as a linetype name.
  if (IsDrawing(instance)) {
    DwgDocument* d = MasterDrawing(instance);
    return d ? d->SetActiveLinetype(name.c_str()) : kDwgLinetypeNotFound;
  }
  return SetActiveLineStyle(instance, name);
}

// The result owns copies of the names and numbers; a later change to the settings does not reach
// it.
WorkingUnits WorkingUnitsOfFile(const FileSettings& s, int file_kind) {
  WorkingUnits u;
  u.SubUnitsPerMaster = s.SubUnitsPerMaster;
  u.UorsPerSubUnit = s.UorsPerSubUnit;
  u.WorkArea = s.WorkArea;
  // The unit names sit in fixed arrays that may be filled to the last byte without a terminator,
  // so strnlen stops at the array's size.
  u.MasterUnitName = std::string(s.MasterUnitName, strnlen(s.MasterUnitName, sizeof s.MasterUnitName));
  u.SubUnitName = std::string(s.SubUnitName, strnlen(s.SubUnitName, sizeof s.SubUnitName));
  u.GlobalOrigin = Point3d{s.GlobalOrigin[0], s.GlobalOrigin[1], s.GlobalOrigin[2]};
  // HeaderBlock begins at header word kSettingsBlock; subtracting that turns a word number of the
  // file header into an index of the array.
  u.CoordinateReadout = s.HeaderBlock[header_word::kCoordinateReadout - header_word::kSettingsBlock];
  u.AngleAccuracy = s.AngleAccuracy;
  u.FileKind = file_kind;
  return u;
}

}  // namespace krt
