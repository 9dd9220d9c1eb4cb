// The key-in processor: the prefixed forms, the command words and the macro fallback.
#include "engine/formats/dwg_document.h"
#include "engine/tools/keyins.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

#include "engine/core/design_header.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/tools/fence_services.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/cell_tools.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/delete_hatch_tools.h"
#include "engine/tools/dimension_placement.h"
#include "engine/tools/element_information.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/place_line.h"
#include "engine/tools/shape_placement.h"
#include "engine/tools/text_placement.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"
#include "engine/tools/view_tools.h"

namespace krt {
namespace {

// One key-in while it is being processed: the original text, its split fields, and the state that
// the forms and commands need. ProcessKeyin fills it and makes sure that record and its Settings
// are not null, which the methods below rely on.
struct Keyin {
  int instance = 0;
  InstanceRecord* record = nullptr;
  std::string text;  // as given, for the macro interpreter and the refusal
  std::vector<std::string> fields;
  std::vector<Point3d> points;  // the tool's points when the key-in arrived
  ToolEvent event;

  int count() const { return static_cast<int>(fields.size()); }
  bool DrawingFile() const { return record->MasterKind == kKindDwg; }
  WorkingUnits Units() const { return WorkingUnitsOfFile(*record->Settings, record->MasterKind); }
  // Does no checking of its own: the index must be below count(), and the point forms run
  // NumbersGiven over the field first.
  double Distance(int field) const { return ParseWorkingUnits(Units(), fields[field]); }
  // Keeps the letter case, since font, level, cell and line style names come through here; only
  // field 0 is lowered.
  std::string Trimmed(int field) const {
    std::string value = fields[field];
    TrimBlanks(value);
    return value;
  }
};

// A number of a point form that is no number: refused, never read as 0.
constexpr int kKeyinBadNumber = -72;

// A distance field as a user types it: up to three parts split at ':' (master, sub and
// positional units), each empty or a decimal number or a fraction ("3/4", "1 3/4").
bool IsDistanceText(const std::string& field) {
  // Reads "1 3/4" as the number 1, a blank and 3, then "/4"; "3/4" is the number 3 and "/4". The
  // whole group is optional, which lets a part be empty. Being static, both patterns are compiled
  // once.
  static const std::regex part(
      R"(\s*(([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)(\s+[+-]?\d+)?\s*(/\s*\d+)?)?\s*)");
  static const std::regex whole(R"(\s*[^:]*(:[^:]*){0,2})");
  // A blank field is refused here because the part pattern alone would accept it. The second
  // pattern limits the colons to two, so "1:2:3" goes on and "1:2:3:4" does not.
  if (field.find_first_not_of(" \t") == std::string::npos || !std::regex_match(field, whole)) return false;
  size_t from = 0;
  while (true) {
    const size_t colon = field.find(':', from);
    // The last part has no closing colon, so npos is passed as the length and substr takes the
    // rest of the field.
    if (!std::regex_match(field.substr(from, colon == std::string::npos ? colon : colon - from), part)) return false;
    if (colon == std::string::npos) return true;
    from = colon + 1;
  }
}

// Whether the point form's fields from the first to the last are numbers; else the key-in's
// error is shown and the result is the refusal.
bool NumbersGiven(const Keyin& k, int first, int last, int* result) {
  // Also stops at the last field present, so a range beyond the key-in is not an out-of-bounds
  // read. *result is written only on refusal.
  for (int f = first; f <= last && f < k.count(); ++f) {
    if (IsDistanceText(k.fields[static_cast<size_t>(f)])) continue;
    HostShowError(k.instance, kUnknownKeyinText);
    *result = kKeyinBadNumber;
    return false;
  }
  return true;
}

// The point forms hand their point to the running tool; untrusted work may not place anything.
int SendPoint(const Keyin& k, const Point3d& point) {
  // Reached after the numbers were checked, so a malformed point gives the bad-number result even
  // for untrusted work.
  if (!ContentIsTrusted()) return RefuseOutsideContent(k.instance, k.text);
  return SendDataPointToTool(k.instance, point);
}

// A setting form: the setter, the host told, and the failure text when it failed.
int AfterSetter(const Keyin& k, int result, const char* failure, bool tell_host) {
  // The host is told even when the setter failed; the failure text comes afterwards.
  if (tell_host) {
    HostSettingsChanged(k.instance);
    RefreshSettingsDialog();
  }
  // kServiceNotBuilt is handed back without this failure text, because it does not mean that the
  // name was not found.
  if (result != 0 && result != kServiceNotBuilt) HostShowError(k.instance, failure);
  return result;
}

// The prefixed forms; true when one ran, with its result.
bool RunPrefixedForm(Keyin& k, int* result) {
  // Forms are chosen by word and field count together. A form with too few fields, or a relative
  // one with no earlier point, is not an error here: false lets ProcessKeyin try the command words
  // and then the macro interpreter.
  const std::string& word = k.fields[0];
  const int n = k.count();
  if (word == "xy" && n >= 3) {
    // The last checked field is capped at 3. "xy=1,2" has three fields, so 1 and 2 are checked and
    // z is 0; "xy=1,2,3,4" has five, so 1 to 3 are checked and the fourth value is ignored.
    if (!NumbersGiven(k, 1, std::min(n, 4) - 1, result)) return true;
    const Point3d p{k.Distance(1), k.Distance(2), n >= 4 ? k.Distance(3) : 0.0};
    *result = SendPoint(k, p);
    return true;
  }
  // Offsets from the latest point: after (10,10,0), "dl=5,-2" sends (15,8,0).
  if (word == "dl" && n >= 3 && !k.points.empty()) {
    if (!NumbersGiven(k, 1, std::min(n, 4) - 1, result)) return true;
    const Point3d& last = k.points.back();
    const Point3d p{last.x + k.Distance(1), last.y + k.Distance(2),
                    last.z + (n >= 4 ? k.Distance(3) : 0.0)};
    *result = SendPoint(k, p);
    return true;
  }
  // Distance and angle in degrees from the latest point, keeping its z. Without an angle the
  // rotation is 0, so "di=10" from (5,5) sends (15,5).
  if (word == "di" && n >= 2 && !k.points.empty()) {
    if (!NumbersGiven(k, 1, std::min(n, 3) - 1, result)) return true;
    const double distance = k.Distance(1);
    const double degrees = n >= 3 ? std::strtod(k.fields[2].c_str(), nullptr) : 0.0;
    double dx = 0, dy = 0;
    RotateVector2d(degrees, distance, 0.0, &dx, &dy);
    const Point3d& last = k.points.back();
    *result = SendPoint(k, {last.x + dx, last.y + dy, last.z});
    return true;
  }
  // The setting forms below take exactly one value. "lc=a,b" splits into three fields and is
  // therefore not treated as a setting.
  if (n != 2) return false;
  // Applies to drawing files only; with another master the word falls through to the final false.
  // Without an open drawing the result is the missing-style code, so the font error is shown.
  if (word == "ft" && k.DrawingFile()) {
    DwgDocument* d = MasterDrawing(k.instance);
    *result = AfterSetter(k, d ? d->SetActiveFont(k.Trimmed(1).c_str()) : kDwgNoStyleForFont,
                          kFontNotFoundText, false);
    return true;
  }
  if (word == "lc") {
    *result = AfterSetter(k, SetActiveLineStyleByName(k.instance, k.Trimmed(1)),
                          kLineStyleNotFoundText, true);
    return true;
  }
  // The same word sets a layer in a drawing file and a level elsewhere, each with its own failure
  // text.
  if (word == "lv") {
    if (k.DrawingFile())
      *result = AfterSetter(k, MasterDrawing(k.instance) ? MasterDrawing(k.instance)->SetActiveLayer(k.Trimmed(1).c_str())
                                                         : kDwgLayerNotFound,
                            kLayerNotFoundText, true);
    else
      *result = AfterSetter(k, SetActiveLevelByName(k.instance, k.Trimmed(1)), kLevelNotFoundText, true);
    return true;
  }
  if (word == "ac") {
    *result = AfterSetter(k, SetActiveCellOrBlock(k.instance, k.Trimmed(1)), kCellNotFoundText, false);
    return true;
  }
  return false;
}

// Gives the start functions that return nothing the int result the table needs; having started
// counts as 0.
int Started(void (*start)(const ToolEvent&), const ToolEvent& event) {
  start(event);
  return 0;
}

// The command words, with whether the command writes or deletes (refused for untrusted work).
struct CommandWord {
  // Compared with the whole of field 0, so it must be written in lower case without outer blanks.
  // Inner blanks are part of the word, as only commas and equals signs split a key-in.
  const char* word;
  bool writes;
  int (*run)(Keyin& k);
};

// Matching is exact, so "fit" cannot hide "fit all" and the order of entries does not matter. Set
// writes on any new command that changes the design, as ProcessKeyin bases its trust check on that
// flag alone.
const CommandWord kCommandWords[] = {
    {"ana", false,
     [](Keyin& k) {
       StartAnalyzeElement(k.event);
       return 0;
     }},
    {"copy", true, [](Keyin& k) { StartCopyElement(k.event); return 0; }},
    {"dimension angle location", true, [](Keyin& k) { return StartPlaceDimensionTool(k.event, 6); }},
    {"dimension angle size", true, [](Keyin& k) { return StartPlaceDimensionTool(k.event, 5); }},
    {"delete", true, [](Keyin& k) { return StartDeleteElementTool(k.event); }},
    {"edit text", true, [](Keyin& k) { return StartEditText(k.event); }},
    {"extend", true, [](Keyin& k) { StartExtendElement(k.event); return 0; }},
    {"fence move", true,
     [](Keyin& k) {
       const InstanceRecord* r = GetInstanceRecord(k.instance);
       // The lock setting is passed along with the move; 0 stands in when the record or its
       // settings are missing.
       return PerformFenceOperation(k.instance, kFenceMove, r && r->Settings ? r->Settings->FenceLock : 0);
     }},
    {"file design", true, [](Keyin& k) { return FileDesign(k.instance); }},
    {"fit", false, [](Keyin& k) { return Started(StartFitView, k.event); }},
    {"fit all", false, [](Keyin& k) { return Started(StartFitAll, k.event); }},
    {"move", true, [](Keyin& k) { StartMoveElement(k.event); return 0; }},
    {"place arc", true, [](Keyin& k) { return StartPlaceArcByEdge(k.event); }},
    {"place block", true, [](Keyin& k) { return StartPlaceShape(k.event); }},
    {"place circle", true, [](Keyin& k) { return StartPlaceCircle(k.event); }},
    {"place curve", true, [](Keyin& k) { return StartPlaceCurve(k.event); }},
    {"place ellipse", true, [](Keyin& k) { return StartPlaceEllipse(k.event); }},
    {"place line", true, [](Keyin& k) { return StartPlaceLine(k.event); }},
    {"place lstring", true, [](Keyin& k) { return StartPlaceLinestring(k.event); }},
    {"place shape", true, [](Keyin& k) { return StartPlaceIrregularShape(k.event); }},
    {"place text", true, [](Keyin& k) { return StartPlaceText(k.event); }},
    {"place cell", true, [](Keyin& k) { return StartPlaceCellTool(k.event); }},
    // A fence selects; it writes nothing, so outside content may place one.
    {"place fence", false, [](Keyin& k) { return StartBlockFence(k.event); }},
    {"compress", true, [](Keyin& k) { return CompressDesign(k.instance); }},
    {"redo", true, [](Keyin& k) { RedoLastChange(k.instance); return 0; }},
    {"rotate", true, [](Keyin& k) { StartRotateElement(k.event); return 0; }},
    {"undo", true, [](Keyin& k) { UndoLastChange(k.instance); return 0; }},
    {"window area", false, [](Keyin& k) { return Started(StartWindowArea, k.event); }},
    {"zoom in", false, [](Keyin& k) { return Started(StartZoomIn, k.event); }},
    {"zoom out", false, [](Keyin& k) { return Started(StartZoomOut, k.event); }},
};

}  // namespace

void ReplaceEqualsWithCommas(std::string& text) { std::replace(text.begin(), text.end(), '=', ','); }

// Tries the prefixed forms first, then the command words, then the macro interpreter, and returns
// the result of the first that takes the text.
int ProcessKeyin(int instance, std::string_view text) {
  Keyin k;
  k.instance = instance;
  k.record = GetInstanceRecord(instance);
  if (!k.record || !k.record->Settings) return 0;
  k.text = std::string(text);
  const int kept = std::min(GetDataPointCount(), kKeyinPoints);
  k.points.resize(static_cast<size_t>(kept));
  // With no data points the vector stays empty, which is what switches off the "dl" and "di"
  // forms.
  if (kept > 0) GetDataPoints(k.points.data(), nullptr, kept);
  // Split from a copy, so that k.text still has its equals signs for the interpreter. "xy=1,2"
  // becomes "xy,1,2" and then the fields xy, 1 and 2.
  std::string copy = k.text;
  ReplaceEqualsWithCommas(copy);
  SplitString(copy, k.fields, ",", kKeyinFields);
  // Guarantees a field 0 for the code below; an empty key-in then matches no form or command word.
  if (k.fields.empty()) k.fields.emplace_back();
  MakeLowerCase(k.fields[0]);
  TrimBlanks(k.fields[0]);

  k.event.Instance = instance;
  if (const ViewRecord* v = builder::CurrentView(instance)) k.event.Window = v->Window.raw();
  // Overwrites the previous message with a blank before anything runs, since each failure below
  // shows its own text.
  HostShowError(instance, " ");

  if (int result = 0; RunPrefixedForm(k, &result)) return result;
  for (const CommandWord& c : kCommandWords) {
    if (k.fields[0] != c.word) continue;
    // Tested before run, so a writing command is not even started for untrusted work, while
    // viewing commands such as "fit" go ahead.
    if (c.writes && !ContentIsTrusted()) return RefuseOutsideContent(instance, k.text);
    return c.run(k);
  }
  if (Engine().macro.interpreter) {
    // Outside content runs too: the interpreter refuses every statement beyond viewing.
    const int result = MacroInterpreter::RunKeyin(instance, k.text);
    // Told whatever the result, because a macro can have changed settings before it failed.
    HostSettingsChanged(instance);
    return result;
  }
  // Without an interpreter an unknown key-in shows its error and still returns 0, unlike a
  // malformed point, which returns -72.
  HostShowError(instance, kUnknownKeyinText);
  return 0;
}

}  // namespace krt
