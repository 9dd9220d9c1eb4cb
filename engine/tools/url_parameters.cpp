// The view parameters of a server package.
#include "engine/tools/url_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/element_search.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/core/working_units.h"
#include "engine/display/view_geometry.h"
#include "engine/elements/builder_support.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_operations.h"

namespace krt {
namespace {

// Turns the parameter text of a package's header into viewing statements and carries them out on
// the current view. BuildUrlKeyins filters the text pair by pair and gives the surviving
// statements twice, as one macro text and as a list of steps. ApplyUrlParameters hands the text to
// the macro interpreter when one is loaded and otherwise walks the steps through ApplyUrlViewStep.
// The linked element is located after the statements and the header's zoom comes last, so each
// acts on the view the one before it left.
constexpr double kLinkedZoom = 2.0;
// A window area's text is split into at most this many fields; only 4 or 6 name a range.
constexpr int kWindowAreaFields = 8;

// With the word view, the value 1";levels 5 would build view "1";levels 5", two statements out of
// one.
bool EndsAKeyinEarly(const std::string& value) {
  return value.find_first_of("\";\r\n") != std::string::npos;
}

// The one bare value: 4 or 6 whole numbers separated by commas, blanks around each allowed.
// Anything else would be compiled as macro text of the page's own.
bool IsWholeNumberList(const std::string& value) {
  // A count other than 4 or 6 is refused, a negative one from a failed split included.
  std::vector<std::string> fields;
  const int count = SplitString(value, fields, ",", kWindowAreaFields);
  if (count != 4 && count != 6) return false;
  // Each field is a copy, so trimming it leaves the blanks in the value that goes into the key-in.
  for (std::string field : fields) {
    TrimBlanks(field);
    // A minus sign is skipped only when something follows it: "-12" is checked from index 1, while
    // a lone "-" stays at 0 and fails the digit test. An empty field has i equal to its size and
    // is refused next.
    size_t i = field.size() > 1 && field[0] == '-' ? 1 : 0;
    if (i == field.size()) return false;
    for (; i < field.size(); ++i)
      if (field[i] < '0' || field[i] > '9') return false;
  }
  return true;
}

void Append(std::string& text, const std::string& keyin) {
  if (!text.empty()) text += ';';
  text += keyin;
}

}  // namespace

// Once each "?" is a "=", a single split puts names at even indexes and values at odd ones:
// "view=2?mslink=7" gives view, 2, mslink, 7, hence the key-in view "2" and mslink 7.
UrlKeyins BuildUrlKeyins(int instance, std::string_view parameters) {
  UrlKeyins out;
  std::string text(parameters.substr(0, std::min(parameters.size(), kUrlParameterChars)));
  std::replace(text.begin(), text.end(), '?', '=');
  std::vector<std::string> fields;
  if (SplitString(text, fields, "=", kUrlParameterFields) < 0) return out;
  // A last name without a value has no partner at i + 1 and is passed over.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string name = fields[i];
    // Only the name is made lower case; the value keeps its case, as a saved view's name may need
    // it.
    const std::string& value = fields[i + 1];
    MakeLowerCase(name);
    if (name == "mslink" || name == "entity") {
      // A later pair of the same name replaces the earlier number.
      const auto number = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
      (name == "mslink" ? out.mslink : out.entity) = number;
      (name == "mslink" ? out.use_mslink : out.use_entity) = true;
      continue;
    }
    const bool quoted = name == "view" || name == "savedview" || name == "levels" || name == "windowarea";
    if (!quoted && name != "windowareauors") continue;
    if (quoted ? EndsAKeyinEarly(value) : !IsWholeNumberList(value)) {
      HostShowMessage(instance, kUrlValueDroppedText + fields[i]);
      continue;
    }
    // Both words become "view"; whether a number or a saved view is meant is decided later from
    // the value.
    const std::string word = name == "savedview" ? "view" : name;
    Append(out.text, quoted ? word + " \"" + value + "\"" : word + " " + value);
    out.steps.push_back({word, value});
  }
  return out;
}

int LocateLinkedElement(int instance, int32_t mslink, bool use_mslink, int32_t entity,
                        bool use_entity) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kSearchNoMaster;
  ClearCurrentElement(instance);
  LinkCriteria link;
  link.Mslink = mslink;
  link.Entity = static_cast<uint16_t>(entity);
  link.CompareMslink = use_mslink;
  link.CompareEntity = use_entity;
  SearchOptions options;
  options.HitNumber = 1;
  options.ZoomToHit = 1;
  options.ZoomFactor = kLinkedZoom;
  options.SearchReferences = 1;
  return SearchElements(instance, options, &link, nullptr, &r->Settings->LocatedElement, nullptr);
}

bool ApplyUrlViewStep(int instance, const UrlViewStep& step) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || !builder::CurrentView(instance)) return false;
  if (step.word == "view") {
    std::string name = step.value;
    TrimBlanks(name);
    // Exactly one digit from 1 to 8 is a view number; "9" or "12" is looked up as a saved view's
    // name.
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '8')
      return OpenView(instance, name[0] - '0', 0, 0) == 0;
    return AttachSavedView(instance, name.c_str()) == 0;
  }
  if (step.word == "levels") {
    SetLevelsFromList(instance, step.value);
    RedrawCurrentView(instance);
    return true;
  }
  if (step.word != "windowarea" && step.word != "windowareauors") return false;
  std::vector<std::string> fields;
  const int count = SplitString(step.value, fields, ",", kWindowAreaFields);
  // BuildUrlKeyins counts the fields of windowareauors only, so a quoted windowarea is first
  // counted here.
  if (count != 4 && count != 6) return false;
  const bool uors = step.word == "windowareauors";
  const WorkingUnits units = WorkingUnitsOfFile(*r->Settings, r->MasterKind);
  const double origin[3] = {units.GlobalOrigin.x, units.GlobalOrigin.y, units.GlobalOrigin.z};
  double values[6] = {};
  // The 4-field form gives x and y of each corner; z stays 0.
  const int axes = count / 2;
  for (int corner = 0; corner < 2; ++corner) {
    for (int axis = 0; axis < axes; ++axis) {
      // The fields are packed by the axes given, the values always by three: in "0,0,100,50" the
      // second corner starts at field 2 but is stored from values[3], giving 0, 0, 0, 100, 50, 0.
      const std::string& field = fields[static_cast<size_t>(corner * axes + axis)];
      double v = 0;
      if (uors) {
        char* end = nullptr;
        const long long whole = std::strtoll(field.c_str(), &end, 10);
        if (end == field.c_str()) return false;
        v = static_cast<double>(whole);
      } else {
        v = ParseWorkingUnits(units, field) + origin[axis];
      }
      // The view is touched only after the loops, so a bad field leaves it as it was.
      if (!std::isfinite(v)) return false;
      values[corner * 3 + axis] = v;
    }
  }
  const Point3d corners[2] = {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
  ShowRangeInView(instance, corners, 0);
  RedrawCurrentView(instance);
  return true;
}

void ApplyUrlParameters(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Streams || !r->Streams->IsPackage()) return;
  // The parameters came with the page or package, never from the user's own hand.
  OutsideContentScope outside;
  const PackageHeader& header = *r->Streams->GetHeader();
  // The length is bounded by the field's size, so a text that fills it without a closing zero is
  // still read correctly.
  const std::string parameters(header.UrlParameters,
                               strnlen(header.UrlParameters, sizeof header.UrlParameters));
  const UrlKeyins keyins = BuildUrlKeyins(instance, parameters);
  MacroState& macro = Engine().macro;
  if (macro.interpreter) CompileStartupProgramOnce(macro, instance);
  if (!r->Popup) r->Popup = std::make_unique<PopupMenu>(instance, kPopupMenuFile);
  if (!r->MainMenu) r->MainMenu = std::make_unique<MenuBar>(instance, kMainMenuFile);
  // The start-up program and the menus above are set up even for a package without parameters; the
  // locate and the zoom below are not reached then.
  if (parameters.empty() || !builder::CurrentView(instance)) return;
  // The key-ins are the macro language's viewing statements, which change only what is shown:
  // the interpreter runs them as outside content; without one the engine applies the same
  // statements itself, so that a package's view shows either way.
  if (macro.interpreter) {
    MacroInterpreter::RunKeyin(instance, keyins.text);
  } else {
    // A step that fails does not stop those after it.
    for (const UrlViewStep& step : keyins.steps) ApplyUrlViewStep(instance, step);
  }
  if (keyins.use_mslink || keyins.use_entity)
    LocateLinkedElement(instance, keyins.mslink, keyins.use_mslink, keyins.entity, keyins.use_entity);
  // Only a finite factor above 0 zooms: 0 would divide by zero, 1.7 means none.
  const double zoom = header.ZoomFactor;
  if (std::isfinite(zoom) && zoom > 0 && zoom != kNoUrlZoom) ZoomViewAboutCentre(instance, zoom);
}

}  // namespace krt
