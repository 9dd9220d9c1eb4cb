// The comma-list services of the automation members and the small services beside them.
#include "engine/tools/settings_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/core/element_search.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/locate_criteria.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

// The cells of a comma list: every "=" is read as a ",", so KEY=value and KEY,value are one
// thing. Each cell is kept whole, however long; cells past the last one read are dropped.
std::vector<std::string> CommaCells(std::string_view text) {
  std::vector<std::string> cells;
  size_t at = 0;
  while (static_cast<int>(cells.size()) < kCommaListCells) {
    size_t end = text.find_first_of(",=", at);
    if (end == std::string_view::npos) end = text.size();
    cells.emplace_back(text.substr(at, end - at));
    if (end == text.size()) break;
    at = end + 1;
  }
  return cells;
}

std::string UpperKey(std::string key) {
  MakeUpperCase(key);
  return key;
}

// A decimal integer from the start of the cell (blanks and a sign first), as far as it reads,
// stopped at the ends of int; 0 for none.
int LeadingInt(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double LeadingDouble(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

// A design-unit value's whole part, towards zero, stopped at the ends of int; NaN gives 0.
int32_t WholeUors(double value) {
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// One key of the parameter list and its value into the settings; false for a key it does not know.
bool ApplyParameter(int instance, FileSettings& s, const WorkingUnits& units, const std::string& key,
                    const std::string& value) {
  if (key == "COLOR") SetActiveColor(instance, LeadingInt(value));
  else if (key == "LEVEL") SetActiveLevel(instance, LeadingInt(value));
  else if (key == "WEIGHT") SetActiveWeight(instance, LeadingInt(value));
  else if (key == "STYLE") {
    std::string style = value;
    TrimBlanks(style);
    SetActiveLineStyle(instance, style);
  } else if (key == "SPACING") SetActiveSpacing(instance, ParseWorkingUnits(units, value));
  else if (key == "HEIGHT") SetActiveHeight(instance, ParseWorkingUnits(units, value));
  else if (key == "WIDTH") SetActiveWidth(instance, ParseWorkingUnits(units, value));
  else if (key == "FONT") SetActiveFont(instance, LeadingInt(value));
  else if (key == "JUST") SetActiveJustification(instance, LeadingInt(value));
  else if (key == "ANGLE") SetActiveAngle(instance, LeadingDouble(value));
  else if (key == "XSCALE") SetActiveXScale(instance, LeadingDouble(value));
  else if (key == "YSCALE") SetActiveYScale(instance, LeadingDouble(value));
  else if (key == "ZSCALE") SetActiveZScale(instance, LeadingDouble(value));
  else if (key == "HATCHANGLE") s.ActiveHatchAngle = LeadingDouble(value);
  else if (key == "HATCHSPACING") s.ActiveHatchSpacing = WholeUors(ParseWorkingUnits(units, value));
  else return false;
  return true;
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

constexpr uint16_t kEightWordHeader = kUserDataLinkageBit | 7;
constexpr uint16_t kFourWordHeader = kUserDataLinkageBit | 3;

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

// One key of a linkage text; `value` reads the cell after it.
template <typename Value>
void ApplyLinkageKey(LinkageDraft& d, const std::string& key, Value value) {
  using Kind = LinkageDraft::Kind;
  if (key == "AREAFILL") {
    int count = 0;
    BuildFillLinkage(d.fill.data(), &count, value());
    d.kind = Kind::kAreaFill;
  } else if (const int id = DatabaseUserId(key); id != 0) {
    d.database[0] = kEightWordHeader;
    d.database[1] = static_cast<uint16_t>(id);
    d.database[2] = kDatabaseSecondaryWord;
  } else if (key == "UDL") {
    d.user[0] = kFourWordHeader;
    d.user[1] = kCustomLineStyleUserId;
  } else if (key == "UDLID") {
    // The style number alone makes the line-style linkage whole: its header and user id too.
    d.user[0] = kFourWordHeader;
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
    d.database[0] = kEightWordHeader;
  } else if (key == "SECONDARY") {
    d.database[2] = static_cast<uint16_t>(value());
    d.database[0] = kEightWordHeader;
  } else if (key == "ENTITY") {
    const uint16_t entity = static_cast<uint16_t>(value());
    d.database[3] = entity;
    d.dmrs[1] = entity;
  }
}

std::span<const uint16_t> DraftWords(LinkageDraft& d) {
  using Kind = LinkageDraft::Kind;
  switch (d.kind) {
    case Kind::kDmrs: return d.dmrs;
    case Kind::kUserData: return d.user;
    case Kind::kAreaFill: return d.fill;
    case Kind::kDatabase: break;
  }
  // Without its header word the eight database words would read as two DMRS linkages.
  d.database[0] = kEightWordHeader;
  return d.database;
}

// The numbers of a level list: a "-" right after a digit ends the number and makes the next one
// a range end (10-20 gives 10 and -20); any other "-" is a sign. Every character other than a
// digit, "-" or "." ends a number; a piece without a digit gives nothing.
std::vector<double> ParseLevelList(const std::string& text) {
  std::vector<double> numbers;
  std::string piece;
  auto flush = [&]() {
    if (piece.find_first_of("0123456789") != std::string::npos)
      numbers.push_back(std::strtod(piece.c_str(), nullptr));
    piece.clear();
  };
  for (char ch : text) {
    const bool digit = ch >= '0' && ch <= '9';
    if (ch == '-' && !piece.empty() && piece.back() >= '0' && piece.back() <= '9') {
      flush();
      piece = "-";
    } else if (digit || ch == '-' || ch == '.') {
      piece.push_back(ch);
    } else {
      flush();
    }
  }
  flush();
  return numbers;
}

// All levels off, then each number on and each range end on from the range's start; a level
// outside the table, or a range end not above its start, ends the list there.
void ApplyLevelList(std::array<uint8_t, 64>& table, const std::vector<double>& numbers) {
  constexpr int kHighest = 63;
  table.fill(0);
  int start = 0;
  for (double number : numbers) {
    const double v = std::trunc(number);
    if (!(std::fabs(v) <= kHighest)) return;
    const int level = static_cast<int>(v);
    if (level >= 0) {
      table[static_cast<size_t>(level)] = 1;
      start = level;
      continue;
    }
    if (start >= -level) return;
    for (int n = start; n <= -level; ++n) table[static_cast<size_t>(n)] = 1;
  }
}

void FormatMarkedLevels(const std::array<uint8_t, 64>& table, std::string& out) {
  out.clear();
  for (size_t level = 1; level < table.size(); ++level) {
    if (table[level] != 1) continue;
    if (!out.empty()) out.push_back(',');
    out += std::to_string(level);
  }
}

constexpr int kListedTypes[] = {2, 3, 4, 6, 7, 11, 12, 14, 15, 16, 17, 22, 27, 35, 36, 87};
constexpr int kHighestShownType = 127;

}  // namespace

void ApplyActiveParameterList(int instance, std::string_view text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return;
  const std::vector<std::string> cells = CommaCells(text);
  const WorkingUnits units = WorkingUnitsOfFile(*s, r->MasterKind);
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    if (!ApplyParameter(instance, *s, units, UpperKey(cells[i]), cells[i + 1]))
      HostReportError(instance, kInvalidParameterCode, kInvalidParameterText + cells[i]);
  }
}

void ParseLinkSearchText(std::string_view text, SearchOptions* options, LinkCriteria* link) {
  *link = LinkCriteria{};
  options->HitNumber = 1;
  const std::vector<std::string> cells = CommaCells(text);
  for (size_t i = 0; i + 1 < cells.size(); i += 2) {
    const std::string key = UpperKey(cells[i]);
    const std::string& value = cells[i + 1];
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
  LinkageDraft d;
  std::vector<std::string> cells = CommaCells(text);
  for (std::string& cell : cells) {
    TrimBlanks(cell);
    MakeUpperCase(cell);
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::string& key = cells[i];
    // A key of a value in the last cell has none and is ignored.
    if (TakesValue(key) && i + 1 >= cells.size()) continue;
    ApplyLinkageKey(d, key, [&]() { return LeadingInt(cells[++i]); });
  }
  const std::span<const uint16_t> words = DraftWords(d);
  const int count = static_cast<int>(words.size());
  if (append == 1)
    AppendActiveLinkage(words.data(), count);
  else
    SetActiveLinkage(words.data(), count);
  return 0;
}

void SetLevelsFromList(int instance, const std::string& text) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  InvalidateFileViews(instance);
  ApplyLevelList(r->LevelDisplay, ParseLevelList(text));
}

void FormatLevelsOnList(int instance, std::string& out) {
  out.clear();
  if (const InstanceRecord* r = GetInstanceRecord(instance)) FormatMarkedLevels(r->LevelDisplay, out);
}

void FormatLevelsUsedList(int instance, std::string& out) {
  out.clear();
  if (const InstanceRecord* r = GetInstanceRecord(instance)) FormatMarkedLevels(r->LevelUsed, out);
}

void ApplyDisplayedTypeList(int instance, const std::string& text) {
  // Every number takes a character and a separator at least: this much room holds the whole list.
  std::vector<int16_t> types(text.size() / 2 + 1);
  int count = 0;
  ParseShortList(text, types.data(), &count, static_cast<int>(types.size()));
  for (int type = 1; type <= kHighestShownType; ++type) SetElementTypeDisplay(instance, type, 0);
  for (int i = 0; i < count; ++i) {
    const int type = types[static_cast<size_t>(i)];
    if (type >= 1 && type <= kHighestShownType) SetElementTypeDisplay(instance, type, 1);
  }
}

void FormatDisplayedTypeList(int instance, std::string& out) {
  out.clear();
  for (int type : kListedTypes) {
    if (!GetElementTypeDisplay(instance, type)) continue;
    if (!out.empty()) out.push_back(',');
    out += std::to_string(type);
  }
}

void SetColorTableComponent(int instance, int entry, int component, int value) {
  if (entry < 0 || entry > kColorIndexBackground || component < 0 || component > 2) return;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return;
  const auto e = static_cast<size_t>(entry);
  const auto c = static_cast<size_t>(component);
  s->ColorTables[kMasterColors][e][c] = static_cast<uint8_t>(value);
  s->ColorTables[kUserColors][e][c] = static_cast<uint8_t>(value);
  s->ColorTableChanged = 1;
  if (entry == kColorIndexBackground) {
    const std::array<uint8_t, 3>& rgb = s->ColorTables[kMasterColors][e];
    r->BackgroundColor = uint32_t{rgb[0]} | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
  }
  s->ColorTables[kDrawingColors] = s->ColorTables[kMasterColors];
}

void ExtractCurrentElementVertices(int instance) {
  CurrentElement* e = FileCurrentElement(GetInstanceRecord(instance));
  PointList* buffer = SharedPointList(kCoordinateBufferList);
  if (!e || !buffer || e->CheckValid() != 0) return;
  const Point3d* points = nullptr;
  const int count = e->GetCoordinates(&points, kVertexStrokeStep);
  if (count < 0) return;
  buffer->Clear();
  for (int i = 0; i < count; ++i) buffer->AppendPoint(points[i]);
}

void SendAnalyzeText(int instance, const std::string& text) {
  HostDataReceived(instance, kAnalyzeDataCode, text);
}

int ReleaseNamedFile(int instance, const char* name) {
  if (!name || !*name) return kReleaseNoName;
  char found[kMaxPath];
  std::snprintf(found, sizeof found, "%s", name);
  if (OpenFileByName(instance, found, kFileModeFind, 0, 0) > kOpenNew) return kReleaseNotOpen;
  FileBlock* r = GetCurrentFileBlock();
  if (!r) return kReleaseNotOpen;
  CloseFileBlockHandle(r);
  // Neither a view nor a copy of the old file may be read again as if it were the new one.
  r->storage.DropFileContent();
  r->EndWord = 0;
  r->LastAppended = 0;
  return 0;
}

}  // namespace krt
