// The locate scan, the text and linkage searches, the located element's whereabouts and the
// operator input sent to the running command. Each binds and answers -11 without a file. A
// search that runs out clears the current element, so that nothing stale stays current and the
// next search begins at the master's first element.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/elements/current_element.h"
#include "engine/elements/locate_criteria.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/data_points.h"
#include "engine/tools/element_information.h"
#include "engine/tools/tool_engine.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// The pattern buffer of a text search holds this many characters.
constexpr size_t kPatternChars = 143;
constexpr int kLinkageNotFoundCode = 54;
constexpr char kLinkageNotFoundText[] = "Linkage Not Found";
// SendDataPoint reads x, y and z.
constexpr int kDataPointValues = 3;

// May be null; the helpers and searches below test for that before they use the record.
InstanceRecord* RecordOf(KrtcustomCtrl& c) { return GetInstanceRecord(c.instance_index()); }

bool IsDrawing(KrtcustomCtrl& c) {
  const InstanceRecord* r = RecordOf(c);
  return r && r->MasterKind == kKindDwg;
}

// May be null even for a drawing. Each caller tests it and answers with a code of its own.
DwgDocument* DrawingOf(KrtcustomCtrl& c) { return MasterDrawing(c.instance_index()); }

// The record is tested first, so FileCurrentElement is never called with null here.
CurrentElement* ElementOf(KrtcustomCtrl& c) {
  InstanceRecord* r = RecordOf(c);
  return r ? FileCurrentElement(r) : nullptr;
}

// The parameters every search starts from: the control's search properties.
SearchOptions OptionsFromProperties(const PersistedProperties& p, bool fit) {
  SearchOptions o;
  // The searches start with the first hit; LinkSearch may change this afterwards, because its text
  // is parsed into the same options.
  o.HitNumber = 1;
  // LocateNextElement passes false, so stepping through a file does not fit the view to each
  // element, whatever the fit property says.
  o.ZoomToHit = fit ? 1 : 0;
  o.ZoomFactor = p.SearchZoomFactor;
  o.SearchReferences = p.SearchReferenceFiles ? 1 : 0;
  return o;
}

// Runs the search the state holds from the file's resume position. A linkage search walks the
// master up to its scanned end, whatever end an earlier walk stopped at.
int RunSearch(KrtcustomCtrl& c, SearchState& s) {
  const int instance = c.instance_index();
  InstanceRecord* r = RecordOf(c);
  // All three are needed below: the settings hold the resume position and the attached files name
  // the master.
  if (!r || !r->Settings || !r->AttachedFiles) return kSearchNoMaster;
  FileBlock* master = nullptr;
  int32_t kept_limit = 0;
  if (s.with_link) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", r->AttachedFiles->Name);
    // Opening the master makes it the current file block, which the next line fetches. Results
    // above kOpenNew are failures.
    if (OpenFileByName(instance, name, r->AttachedFiles->OpenMode, 0, 0) > kOpenNew) return kSearchNoMaster;
    master = GetCurrentFileBlock();
    if (master && master->EndWord > 0) {
      // The limit is raised for this search alone. The old value is kept so that the walk that set
      // it finds it again afterwards.
      kept_limit = master->ScanLimit;
      master->ScanLimit = master->EndWord;
    } else {
      // An end of 0 means that the file has not been scanned yet. The limit then stays as it is,
      // and the null pointer tells the code after the search that there is nothing to restore.
      master = nullptr;
    }
  }
  // A criterion that is switched off goes in as null, so one call serves the plain scan, the text
  // search and the linkage search.
  const int rc = SearchElements(instance, s.options, s.with_link ? &s.link : nullptr,
                                s.with_text ? &s.text : nullptr, &r->Settings->LocatedElement, nullptr);
  // No return lies between raising the limit and this line, so the old one comes back whether the
  // search hit, missed or failed.
  if (master) master->ScanLimit = kept_limit;
  // Only a search that ran out clears the element; after any other failure the current element
  // stays.
  if (rc == kSearchNoMatch) ClearCurrentElement(instance);
  // A hit the view was fitted around shows at the next paint.
  if (rc == kSearchFound && s.options.ZoomToHit && s.options.ZoomFactor != 0) c.InvalidateControl();
  return rc;
}

// The whole numbers of a text separated by commas and blanks; missing ones are 0.
Point3d DataPointOf(const std::string& text) {
  // Starts at zero, so "10,20" gives 10, 20, 0. Numbers after the third are not read.
  double values[kDataPointValues] = {};
  int n = 0;
  size_t at = 0;
  while (n < kDataPointValues && at < text.size()) {
    const size_t end = std::min(text.find_first_of(", \t", at), text.size());
    // Empty pieces are skipped, so "10, 20" and "10,,20" both give 10 and 20 with no zero between
    // them. strtol drops any fraction: "1.5" counts as 1.
    if (end > at) values[n++] = static_cast<double>(std::strtol(text.substr(at, end - at).c_str(), nullptr, 10));
    // Steps over the separator. After the last piece this lies past the end of the text, which
    // ends the loop.
    at = end + 1;
  }
  return {values[0], values[1], values[2]};
}

using Body = ControlBody;

// False both for a missing argument and for one that does not convert; the callers do not tell the
// two apart.
bool TextArgument(Invocation& call, std::string* text) {
  return call.arg_count() > 0 && platform::VariantToString(call.arg(0), text) == 0;
}

Variant SendDataPoint(KrtcustomCtrl& c, Invocation& call) {
  std::string text;
  if (!TextArgument(call, &text)) return Variant::I4(kNoFileOpen);
  // An empty text sends no point, yet the member still answers 0.
  if (!text.empty()) SendDataPointToTool(c.instance_index(), DataPointOf(text));
  return Variant::I4(0);
}

// Takes the point as an automation value, not as a text like SendDataPoint, so the coordinates
// keep their fractions.
Variant SendSnap(KrtcustomCtrl& c, Invocation& call) {
  if (call.arg_count() < 1) return Variant::I4(platform::kConvertNotHandled);
  platform::ConversionContext context;
  context.errors = &call.errors();
  // The conversion gets the control's own 3D setting and the call's error object, so it can report
  // a bad value to the host itself.
  context.all_3d = c.properties().All3D;
  platform::Point3 p;
  // The span has room for exactly one point. A failed conversion returns its code and nothing is
  // sent to the tool.
  const int rc = platform::VariantToPoints(context, platform::kPointsAlways3d, call.arg(0), std::span(&p, 1));
  if (rc != 0) return Variant::I4(rc);
  SendSnapToTool(c.instance_index(), {p.x, p.y, p.z});
  return Variant::I4(0);
}

// Unlike the text searches, this returns the conversion's own code, so a host can tell a missing
// argument from an unsuitable one.
Variant SetCriteria(KrtcustomCtrl& c, Invocation& call) {
  std::string text;
  if (call.arg_count() < 1) return Variant::I4(platform::kConvertNoString);
  if (int rc = platform::VariantToString(call.arg(0), &text); rc != 0) return Variant::I4(rc);
  ParseLocateCriteria(c.instance_index(), text);
  return Variant::I4(0);
}

Variant InitScan(KrtcustomCtrl& c, Invocation&) {
  // A drawing is scanned by its document, which also keeps the scan state; the stored status is
  // not touched here.
  if (IsDrawing(c)) {
    DwgDocument* d = DrawingOf(c);
    return Variant::I4(d ? d->InitScan() : kDwgNoSpaceBlock);
  }
  // Without a current element the next search begins at the master's first element; otherwise the
  // scan would go on from the last hit.
  ClearCurrentElement(c.instance_index());
  OpenAttachedFilesForSearch(c.instance_index());
  // Resets what LocateStatus reports, so that the result of an earlier scan does not show before
  // the first step.
  c.search_state().locate_status = 0;
  return Variant::I4(0);
}

Variant NextElement(KrtcustomCtrl& c, Invocation&) {
  SearchState& s = c.search_state();
  if (IsDrawing(c)) {
    DwgDocument* d = DrawingOf(c);
    // The status is stored as well as returned; without a document it is -1.
    return Variant::I4(s.locate_status = d ? d->ScanNext() : -1);
  }
  // The options are rebuilt at each step, so a changed search property takes effect at the next
  // element. This also replaces the criteria of an earlier text or linkage search, and SearchAgain
  // then goes on as a plain scan.
  s.options = OptionsFromProperties(c.properties(), false);
  s.with_text = s.with_link = false;
  s.locate_status = RunSearch(c, s);
  return Variant::I4(s.locate_status);
}

Variant TextSearch(KrtcustomCtrl& c, Invocation& call) {
  std::string pattern;
  if (!TextArgument(call, &pattern)) return Variant::I4(kNoFileOpen);
  if (pattern.size() > kPatternChars) pattern.resize(kPatternChars);
  const PersistedProperties& p = c.properties();
  SearchState& s = c.search_state();
  s.options = OptionsFromProperties(p, p.SearchFitElement);
  // Starts from fresh criteria, so nothing from the previous text search carries over.
  s.text = TextCriteria{};
  s.text.CaseSensitive = p.SearchCaseSensitive ? 1 : 0;
  s.text.Wildcard = p.SearchTextWildCard ? 1 : 0;
  // Without wildcards the text is looked for inside element texts, exactly as given.
  if (!s.text.Wildcard && pattern.rfind('*', 0) != 0) {
    // With wildcards off, "PIPE" becomes "*PIPE*" and is run as a wildcard pattern. Case then
    // counts even if the property says otherwise. A pattern that already starts with a star is not
    // wrapped and keeps the flags set above.
    pattern = "*" + pattern + "*";
    s.text.Wildcard = s.text.CaseSensitive = 1;
  }
  s.text.Pattern = pattern;
  // The flags and criteria stay in the search state, which is how SearchAgain can repeat the
  // search without arguments.
  s.with_text = true;
  s.with_link = false;
  // Has to come before the search, which would otherwise resume behind the previous hit.
  ClearCurrentElement(c.instance_index());
  OpenAttachedFilesForSearch(c.instance_index());
  return Variant::I4(RunSearch(c, s));
}

Variant LinkSearch(KrtcustomCtrl& c, Invocation& call) {
  std::string text;
  if (!TextArgument(call, &text)) {
    // Here a bad argument raises an automation error in addition to the returned code; TextSearch
    // returns the code alone.
    call.errors().Raise(platform::E_INVALIDARG, platform::kExpectingStringText);
    return Variant::I4(kNoFileOpen);
  }
  const PersistedProperties& p = c.properties();
  SearchState& s = c.search_state();
  s.options = OptionsFromProperties(p, p.SearchFitElement);
  // Must follow the line above: the text may override options, and setting the properties
  // afterwards would undo that.
  ParseLinkSearchText(text, &s.options, &s.link);
  s.with_link = true;
  s.with_text = false;
  ClearCurrentElement(c.instance_index());
  const int rc = RunSearch(c, s);
  // The host is told for every result but a hit, so a master that cannot be opened is reported
  // with the same text. The return value still tells the cases apart.
  if (rc != kSearchFound) HostDataReceived(c.instance_index(), kLinkageNotFoundCode, kLinkageNotFoundText);
  return Variant::I4(rc);
}

Variant EndOfFile(KrtcustomCtrl& c, Invocation&) {
  InstanceRecord* r = RecordOf(c);
  AttachedFileNode* master = r ? r->AttachedFiles : nullptr;
  if (!master) return Variant::I4(kSearchNoMaster);
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", master->Name);
  // Makes the master the current file block, which the code below reads.
  if (OpenFileByName(c.instance_index(), name, master->OpenMode, 0, 0) > kOpenNew)
    return Variant::I4(kSearchNoMaster);
  FileBlock* file = GetCurrentFileBlock();
  if (!file) return Variant::I4(kSearchNoMaster);
  // An end of 0 means not scanned yet. The first call on such a file therefore pays for a full
  // scan, and a failed scan returns its own code.
  if (file->EndWord == 0)
    if (int rc = ScanDesignFile(c.instance_index(), file, master); rc != 0) return Variant::I4(rc);
  // The end is kept in 16-bit words and reported in bytes, the unit LocateGetFilePos uses: 1000
  // words give 2000.
  return Variant::I4(2 * file->EndWord);
}

// A query of the current element; -2 when the file has none.
Body OfElement(std::function<int32_t(CurrentElement&, Invocation&)> query) {
  // The element is looked up when the member is called, not when the body is made, because the
  // bodies sit in a table shared by all controls.
  return [query](KrtcustomCtrl& c, Invocation& call) {
    CurrentElement* e = ElementOf(c);
    return Variant::I4(e ? query(*e, call) : kNoValidCurrentElement);
  };
}

}  // namespace

// The interactive locate and analyze commands and the analysis of the current element: each
// records the control's instance and window in its event first.
struct AnalyzeMembers {
  // The event is the control's own member and not a local, so it outlasts this call. The start
  // function's result is not passed on; the host gets 0.
  static Body Starting(int (*start)(ToolEvent&)) {
    return [start](KrtcustomCtrl& c, Invocation&) {
      c.event_.Instance = c.instance_index();
      c.event_.Window = c.window().raw();
      start(c.event_);
      return Variant::I4(0);
    };
  }
  static Body Stepping(const char* word) {
    // Only the pointer is captured, so the word must live as long as the table; the string
    // literals passed below do.
    return [word](KrtcustomCtrl& c, Invocation&) {
      AnalyzeNextOrPrevious(c.instance_index(), word);
      return Variant::I4(0);
    };
  }
  static Variant Current(KrtcustomCtrl& c, Invocation&) {
    CurrentElement* e = ElementOf(c);
    // A missing and an invalid element both answer kNoFileOpen here, while the OfElement queries
    // answer kNoValidCurrentElement for a missing one.
    if (!e || e->CheckValid() != 0) return Variant::I4(kNoFileOpen);
    AnalyzeCurrentToHost(c.instance_index());
    return Variant::I4(0);
  }
};

// Created at the first use and then kept, so the criteria and the status last from call to call.
// SearchAgain before any other search runs on the default state.
SearchState& KrtcustomCtrl::search_state() {
  if (!search_state_) search_state_ = std::make_shared<SearchState>();
  return *search_state_;
}

MemberBodies LocateMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  using K = KrtcustomCtrl;
  using E = CurrentElement;
  // Built once, at the first lookup, and shared by all controls. The bodies must take the control
  // as a parameter and never capture it.
  static const std::map<std::string, Body> longs = {
      {"SendDataPoint", SendDataPoint},
      {"SendSnap", SendSnap},
      {"SendRemoveLastDataPoint",
       [](K& c, Invocation&) {
         DropLastDataPoint(c.instance_index());
         return Variant::I4(0);
       }},
      {"LocateSetSearchCriteria", SetCriteria},
      {"LocateInitScan", InitScan},
      {"LocateNextElement", NextElement},
      {"LocateStatus",
       [](K& c, Invocation&) {
         if (IsDrawing(c)) {
           DwgDocument* d = DrawingOf(c);
           return Variant::I4(d ? d->GetScanState() : -1);
         }
         // Holds the result of the last LocateNextElement, or 0 after LocateInitScan. TextSearch,
         // LinkSearch and SearchAgain do not update it.
         return Variant::I4(c.search_state().locate_status);
       }},
      {"LocateGetElementType",
       [](K& c, Invocation& call) {
         // A drawing's scan reports the kit's own kind of the entity.
         if (IsDrawing(c)) {
           DwgDocument* d = DrawingOf(c);
           return Variant::I4(d ? d->GetScanEntityType() : kNoFileOpen);
         }
         // Reuses the element query, so a design file without a current element gets that query's
         // code.
         static const Body of_element = OfElement([](E& e, Invocation&) { return e.GetTypeFromWords(); });
         return of_element(c, call);
       }},
      {"LocateGetFilePos", OfElement([](E& e, Invocation&) { return e.GetFileByteOffset(); })},
      {"LocateGetEndOfFile", EndOfFile},
      {"LocateIsReference", OfElement([](E& e, Invocation&) { return e.IsReference(); })},
      {"LocateGetElementCount", OfElement([](E& e, Invocation&) { return e.GetComponentCount(); })},
      {"LocateStepIntoElement",
       OfElement([](E& e, Invocation& call) {
         // Without an argument component 0 is selected.
         return e.SelectComponent(call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : 0);
       })},
      {"TextSearch", TextSearch},
      {"LinkSearch", LinkSearch},
      {"SearchAgain", [](K& c, Invocation&) { return Variant::I4(RunSearch(c, c.search_state())); }},
      {"SearchPrevious", [](K& c, Invocation&) { return Variant::I4(RunSearch(c, c.search_state())); }},
      {"LocateElement", AnalyzeMembers::Starting(StartReportElement)},
      {"AnalyzeElement", AnalyzeMembers::Starting(StartAnalyzeToHost)},
      {"AnalyzeElementCurrent", AnalyzeMembers::Current},
      {"AnalyzeElementNext", AnalyzeMembers::Stepping("NEXT")},
      {"AnalyzeElementPrevious", AnalyzeMembers::Stepping("PREVIOUS")},
  };
  // The members without a result do nothing without a file.
  static const std::map<std::string, std::function<void(K&)>> voids = {
      {"SendReset", [](K& c) { SendResetToTool(c.instance_index()); }},
      {"SetNoActiveCommand", [](K& c) { ResetTool(c.instance_index()); }},
  };
  if (name == "LocateGetFileName") {
    return BoundMember(c, Variant::Str(""), [](K& c, Invocation&) {
      CurrentElement* e = ElementOf(c);
      // The zeroed buffer gives an empty text when there is no current element.
      char text[kMaxPath] = {};
      if (e) e->GetFileName(text, sizeof text);
      return Variant::Str(text);
    });
  }
  // Everything in this table answers with a long, so a missing file can be told as a code; the
  // members without a result get an empty value further down.
  if (const auto it = longs.find(name); it != longs.end()) return BoundMember(c, Variant::I4(kNoFileOpen), it->second);
  if (const auto it = voids.find(name); it != voids.end()) {
    // Copied so that the returned body owns the function it calls.
    const std::function<void(K&)> body = it->second;
    return BoundMember(c, Variant(), [body](K& c, Invocation&) {
      body(c);
      return Variant();
    });
  }
  // An empty set of bodies tells the caller that the name is not one of these members.
  return MemberBodies{};
}

}  // namespace krt::control
