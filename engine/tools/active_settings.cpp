// The active-setting setters: clamps, the text size rule and the parameter list.
#include "engine/tools/active_settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/core/linkages.h"
#include "engine/display/display_services.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/active_linkage.h"

namespace krt {
namespace {

// The factor of a text size's encoded form, and the bound that form must stay below.
constexpr double kTextSizeFactor = 166.666666666;
constexpr double kTextSizeBound = 2147483647.0;

FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

int Clamped(int instance, int value, int high, int32_t FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  s->*field = std::clamp(value, 0, high);
  return 0;
}

int Stored(int instance, double value, double FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  s->*field = value;
  return 0;
}

int TextSize(int instance, double value, bool zero_allowed, double FileSettings::*field) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return kNoFileOpen;
  if (TextSizeAccepted(value, zero_allowed)) s->*field = value;
  return 0;
}

// A decimal integer as far as it reads, stopped at the ends of int; 0 for none.
int LeadingInt(const std::string& text) {
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A UOR value's whole part, towards zero, stopped at the ends of int; NaN gives 0.
int32_t WholeUors(double value) {
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

double LeadingDouble(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

std::string Trimmed(std::string_view text) {
  std::string out(text);
  TrimBlanks(out);
  return out;
}

// The cells of a KEY=value list: every "=" is read as a ",", at most 64 cells.
std::vector<std::string> ParameterCells(std::string_view text) {
  std::string list(text);
  std::replace(list.begin(), list.end(), '=', ',');
  std::vector<std::string> fields;
  SplitString(list, fields, ",", kActiveParameterFields);
  return fields;
}

// The linkages a linkage text can describe, each built up as its cells come; the kind says
// which one the text ends up giving.
struct LinkageDraft {
  enum class Kind { kDatabase, kDmrs, kUserData, kAreaFill } kind = Kind::kDatabase;
  std::array<uint16_t, 8> database{};
  std::array<uint16_t, 4> dmrs{};
  std::array<uint16_t, 4> user{};
  std::array<uint16_t, 8> fill{};
};

// A 32-bit value as two words, low word first, as the linkages keep it.
void PutLowWordFirst(uint16_t* at, int32_t value) {
  at[0] = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
  at[1] = static_cast<uint16_t>(static_cast<uint32_t>(value) >> 16);
}

int DatabaseUserId(const std::string& key) {
  if (key == "XBASE" || key == "DBASE") return kXbaseUserId;
  if (key == "ORACLE") return kOracleUserId;
  if (key == "INGRES") return kIngresUserId;
  if (key == "RIS") return kRisUserId;
  return 0;
}

bool TakesValue(const std::string& key) {
  for (const char* k : {"AREAFILL", "UDLID", "MSLINK", "OCC", "LINKTYPE", "SECONDARY", "ENTITY"})
    if (key == k) return true;
  return false;
}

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
  return zero_allowed ? value >= 0 : value > 0;
}

int SetActiveSpacing(int instance, double v) { return TextSize(instance, v, true, &FileSettings::ActiveSpacing); }
int SetActiveHeight(int instance, double v) { return TextSize(instance, v, false, &FileSettings::ActiveHeight); }
int SetActiveWidth(int instance, double v) { return TextSize(instance, v, false, &FileSettings::ActiveWidth); }

int SetActiveLineStyleByName(int instance, std::string_view text) {
  const std::string name = Trimmed(text);
  if (IsDrawing(instance)) {
    // Drawings are not opened yet, so no linetype table exists to choose from.
    ReportNotBuilt("DwgDocument::SetActiveLinetype");
    return kServiceNotBuilt;
  }
  return SetActiveLineStyle(instance, name);
}

WorkingUnits WorkingUnitsOfFile(const FileSettings& s, int file_kind) {
  WorkingUnits u;
  u.SubUnitsPerMaster = s.SubUnitsPerMaster;
  u.UorsPerSubUnit = s.UorsPerSubUnit;
  u.WorkArea = s.WorkArea;
  u.MasterUnitName = std::string(s.MasterUnitName, strnlen(s.MasterUnitName, sizeof s.MasterUnitName));
  u.SubUnitName = std::string(s.SubUnitName, strnlen(s.SubUnitName, sizeof s.SubUnitName));
  u.GlobalOrigin = Point3d{s.GlobalOrigin[0], s.GlobalOrigin[1], s.GlobalOrigin[2]};
  u.CoordinateReadout = s.HeaderBlock[header_word::kCoordinateReadout - header_word::kSettingsBlock];
  u.AngleAccuracy = s.AngleAccuracy;
  u.FileKind = file_kind;
  return u;
}

int ApplyActiveParameterList(int instance, std::string_view text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return kNoFileOpen;
  const std::vector<std::string> fields = ParameterCells(text);
  const WorkingUnits units = WorkingUnitsOfFile(*s, r->MasterKind);
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string key = fields[i];
    const std::string& value = fields[i + 1];
    MakeUpperCase(key);
    if (key == "COLOR") SetActiveColor(instance, LeadingInt(value));
    else if (key == "LEVEL") SetActiveLevel(instance, LeadingInt(value));
    else if (key == "WEIGHT") SetActiveWeight(instance, LeadingInt(value));
    else if (key == "STYLE") SetActiveLineStyle(instance, Trimmed(value));
    else if (key == "SPACING") SetActiveSpacing(instance, ParseWorkingUnits(units, value));
    else if (key == "HEIGHT") SetActiveHeight(instance, ParseWorkingUnits(units, value));
    else if (key == "WIDTH") SetActiveWidth(instance, ParseWorkingUnits(units, value));
    else if (key == "FONT") SetActiveFont(instance, LeadingInt(value));
    else if (key == "JUST") SetActiveJustification(instance, LeadingInt(value));
    else if (key == "ANGLE") SetActiveAngle(instance, LeadingDouble(value));
    else if (key == "XSCALE") SetActiveXScale(instance, LeadingDouble(value));
    else if (key == "YSCALE") SetActiveYScale(instance, LeadingDouble(value));
    else if (key == "ZSCALE") SetActiveZScale(instance, LeadingDouble(value));
    else if (key == "HATCHANGLE") s->ActiveHatchAngle = LeadingDouble(value);
    else if (key == "HATCHSPACING") s->ActiveHatchSpacing = WholeUors(ParseWorkingUnits(units, value));
    else HostReportError(instance, kInvalidParameterCode, kInvalidParameterText + fields[i]);
  }
  return 0;
}

void ParseLinkSearchText(std::string_view text, SearchOptions* options, LinkCriteria* link) {
  *link = LinkCriteria{};
  options->HitNumber = 1;
  const std::vector<std::string> fields = ParameterCells(text);
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string key = fields[i];
    const std::string& value = fields[i + 1];
    MakeUpperCase(key);
    if (key == "MSLINK") {
      link->Mslink = LeadingInt(value);
      link->CompareMslink = 1;
    } else if (key == "LINKTYPE") {
      link->UserId = static_cast<uint16_t>(LeadingInt(value));
      link->CompareUserId = 1;
    } else if (key == "ENTITY") {
      link->Entity = static_cast<uint16_t>(LeadingInt(value));
      link->CompareEntity = 1;
    } else if (key == "ZOOMFAC") {
      options->ZoomFactor = LeadingDouble(value);
    } else if (key == "SEARCHREF") {
      options->SearchReferences = LeadingInt(value);
    } else if (key == "LINKNUMBER") {
      options->HitNumber = LeadingInt(value);
    }
  }
}

int ParseActiveLinkageText(std::string_view text, int append) {
  using Kind = LinkageDraft::Kind;
  const uint16_t user_data_header = kUserDataLinkageBit | 7;
  LinkageDraft d;
  std::vector<std::string> cells = ParameterCells(text);
  for (std::string& cell : cells) {
    TrimBlanks(cell);
    MakeUpperCase(cell);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& key = cells[i];
    // A key that takes a value takes the next cell, which is then not read as a key; in the
    // last cell it has none and is ignored.
    const bool has_value = i + 1 < cells.size();
    auto value = [&]() { return LeadingInt(cells[++i]); };
    if (!has_value && TakesValue(key)) continue;
    if (key == "AREAFILL") {
      int count = 0;
      BuildFillLinkage(d.fill.data(), &count, value());
      d.kind = Kind::kAreaFill;
    } else if (const int id = DatabaseUserId(key); id != 0) {
      d.database[0] = user_data_header;
      d.database[1] = static_cast<uint16_t>(id);
      d.database[2] = kDatabaseSecondaryWord;
    } else if (key == "UDL") {
      d.user[0] = kUserDataLinkageBit | 3;
      d.user[1] = kCustomLineStyleUserId;
    } else if (key == "UDLID") {
      // The style number alone makes the line-style linkage whole: its header and user id too.
      d.user[0] = kUserDataLinkageBit | 3;
      d.user[1] = kCustomLineStyleUserId;
      PutLowWordFirst(&d.user[2], value());
      d.kind = Kind::kUserData;
    } else if (key == "DMRS") {
      d.kind = Kind::kDmrs;
    } else if (key == "MSLINK" || key == "OCC") {
      const int32_t mslink = value();
      PutLowWordFirst(&d.database[4], mslink);
      d.database[2] = kDatabaseSecondaryWord;
      PutLowWordFirst(&d.dmrs[2], mslink);
    } else if (key == "LINKTYPE") {
      d.database[1] = static_cast<uint16_t>(value());
      d.database[0] = user_data_header;
    } else if (key == "SECONDARY") {
      d.database[2] = static_cast<uint16_t>(value());
      d.database[0] = user_data_header;
    } else if (key == "ENTITY") {
      const uint16_t entity = static_cast<uint16_t>(value());
      d.database[3] = entity;
      d.dmrs[1] = entity;
    }
  }
  // Without its header word the eight database words would read as two DMRS linkages.
  d.database[0] = user_data_header;
  std::span<const uint16_t> words = d.database;
  if (d.kind == Kind::kDmrs) words = d.dmrs;
  if (d.kind == Kind::kUserData) words = d.user;
  if (d.kind == Kind::kAreaFill) words = d.fill;
  const int count = static_cast<int>(words.size());
  if (append == 1)
    AppendActiveLinkage(words.data(), count);
  else
    SetActiveLinkage(words.data(), count);
  return 0;
}

}  // namespace krt
