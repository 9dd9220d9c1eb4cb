// Services of the tools that later work fills in.
#include <algorithm>
#include <utility>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/elements/element_chain.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/display/design_viewing.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/line_builders.h"
#include "engine/display/element_display.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/fence_services.h"

namespace krt {

// Remembers its instance only: nothing registers animations yet.
ElementAnimationList::ElementAnimationList(int instance) : instance_(instance) {}
// No element is animated yet, so a step changes nothing.
void ElementAnimationList::Step() {}
// The entries are kept as the animation list will keep them; nothing steps them yet.
void ElementAnimationList::Add(FileBlock* record, int32_t position, AttachedFileNode* node,
                               int kind, const int32_t values[3]) {
  auto same = [&](const Entry& e) {
    return e.File == record && e.Position == position && e.Node == node;
  };
  auto it = std::find_if(entries_.begin(), entries_.end(), same);
  if (it == entries_.end()) it = entries_.insert(entries_.end(), Entry{record, position, node});
  it->Kinds |= kind;
  if (values) std::copy(values, values + 3, it->Values.begin());
}
int ElementAnimationList::Remove(FileBlock* record, int32_t position, AttachedFileNode* node,
                                 int kind) {
  bool found = false;
  for (Entry& e : entries_) {
    if (e.File != record || e.Position != position || e.Node != node) continue;
    e.Kinds &= ~kind;
    found = true;
  }
  std::erase_if(entries_, [](const Entry& e) { return e.Kinds == 0; });
  return found ? 0 : kNotAnimated;
}
// No animation is read from linkages yet: the element is not taken up.
void ElementAnimationList::Register(FileBlock*, const uint16_t*, int32_t, AttachedFileNode*) {}

// No key tree is kept yet: the key is not recorded.
void IndexElementKey(FileBlock*, const uint16_t*, int32_t) {}
// No redline files yet: the write file is the one GetWriteFileName names (the master unless a
// redline file is named), opened and made current.
int PrepareRedlineWrite(int instance) {
  char name[kMaxPath];
  if (!GetInstanceRecord(instance) || GetWriteFileName(instance, name, sizeof name) != 0) {
    HostShowMessage(instance, LoadResourceString(kStrRedliningDisabled));
    return kRedlineNoWriteFile;
  }
  if (OpenFileByName(instance, name, 0, 0, 0) > kOpenNew) {
    ShowInformationBox(instance, name, "cannot open file");
    return kRedlineCannotOpen;
  }
  return 0;
}

// No Place Line command yet: the least placement, through the redline gate into the file that
// receives edits, journalled and drawn in its views.
int PlaceLineByPoints(int instance, const Point3d& start, const Point3d& end) {
  ElementChain chain;
  if (int built = CreateLineElement(instance, nullptr, &chain, start, end); built != 0) return built;
  if (AppendChainToActiveFile(instance, &chain, 1) <= 0) return kShortWrite;
  DrawElementNormal(&chain);
  return 0;
}

// No linkage decoder of the tools yet: nothing is decoded.
int DecodeLinkage(const uint16_t*, int, int, LinkageInformation*) { return kServiceNotBuilt; }

// No undo journal is kept yet: nothing to free.
void FreeUndoJournal() {}
// The tool window class is never registered yet.
void UnregisterToolWindowClass() {}

}  // namespace krt

namespace krt {

// No view tools yet: the range is placed centred through the view geometry, its short side
// widened to the window.
void ShowRangeInView(int instance, const Point3d* corners, int) {
  double range[6] = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                     std::min(corners[0].z, corners[1].z), std::max(corners[0].x, corners[1].x),
                     std::max(corners[0].y, corners[1].y), std::max(corners[0].z, corners[1].z)};
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  const double pw = v ? v->PixelRect[2] - v->PixelRect[0] : 0;
  const double ph = v ? v->PixelRect[3] - v->PixelRect[1] : 0;
  if (pw <= 0 || ph <= 0) return;
  // The larger ratio sets the scale; the other side grows evenly about the middle.
  const double scale = std::max((range[3] - range[0]) / pw, (range[4] - range[1]) / ph);
  const double cx = (range[0] + range[3]) / 2, cy = (range[1] + range[4]) / 2;
  range[0] = cx - scale * pw / 2, range[3] = cx + scale * pw / 2;
  range[1] = cy - scale * ph / 2, range[4] = cy + scale * ph / 2;
  SetViewArea(instance, range, 0);
}

// No fence classifier yet: no element is selected by the exact test.
int TestPolylineAgainstFence(const Point3d*, int, const PointList&, int) { return 2; }

// No view mapping of the tools yet: a given point wins once; otherwise the pixel is taken
// through the current view's design window and scales, with pixel row 0 at the window's top and
// no grid lock.
void SetCursorPointFromPixel(InstanceRecord* record, int pixel_x, int pixel_y) {
  if (!record) return;
  if (FileSettings* s = record->Settings; s && s->GivenPointFlag) {
    record->CursorPoint = {static_cast<double>(s->GivenPoint[0]), static_cast<double>(s->GivenPoint[1]),
                           static_cast<double>(s->GivenPoint[2])};
    record->CurrentPoint = record->CursorPoint;
    s->GivenPointFlag = 0;
    return;
  }
  if (record->CurrentView < 0 || record->CurrentView >= kViewsPerInstance) return;
  const ViewRecord* view = record->Views[static_cast<size_t>(record->CurrentView)].get();
  if (!view || view->XScale == 0 || view->YScale == 0) return;
  record->CursorPoint = {view->WindowArea[0] + pixel_x / view->XScale,
                         view->WindowArea[4] - pixel_y / view->YScale, view->ViewZ};
  record->CurrentPoint = record->CursorPoint;
}
// No view readout of the tools yet: the least of it, the point through the pixel conversion
// above and its text, while the coordinate readout is on.
void GetCursorWorldPosition(const ToolEvent& event, Point3d* point, std::string* text) {
  if (text) text->clear();
  InstanceRecord* r = event.Instance == kDefaultInstance ? nullptr : GetInstanceRecord(event.Instance);
  if (!Engine().dialogs.options.CoordinateReadout || !r || r->State != kInstanceOpen) return;
  SetCursorPointFromPixel(r, event.X, event.Y);
  const Point3d c{r->CurrentPoint[0], r->CurrentPoint[1], r->CurrentPoint[2]};
  if (point) *point = c;
  FormatPointText(event.Instance, c.x, c.y, c.z, text);
}
// No display-list pan offset yet: a thumb pan draws the view again, so nothing rests to settle.
void SettleCachedPicturePan(int) {}
// The view's own fields only, as the view tools will keep them.
void UpdateViewScale(InstanceRecord* record) {
  if (!record || record->CurrentView < 0 || record->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = record->Views[static_cast<size_t>(record->CurrentView)].get();
  if (!v) return;
  v->PixelWidth = v->PixelRect[2] - v->PixelRect[0];
  v->PixelHeight = v->PixelRect[3] - v->PixelRect[1];
  const double ex = v->WindowArea[3] - v->WindowArea[0], ey = v->WindowArea[4] - v->WindowArea[1];
  if (ex != 0 && ey != 0) {
    v->XScale = v->PixelWidth / ex;
    v->YScale = v->PixelHeight / ey;
  }
}
// Orders the range as the tools will.
void NormalizeRange(double range[6]) {
  for (int i = 0; i < 3; ++i)
    if (range[i] > range[i + 3]) std::swap(range[i], range[i + 3]);
}
// Only the update request: no window is invalidated before the view tools exist.
void RedrawCurrentView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!v) return;
  RequestViewUpdate(instance, v->Display && v->GetDisplayListMode() ? kUpdateReplay
                                                                     : kUpdateFullRedraw);
}
// No fence tools yet: there is no fence, so its range is all zero.
int GetFenceBox(int, double out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = 0;
  return 0;
}
// No raster placement tool yet: nothing is started.
int StartRasterPlacementTool(int, double, int) { return kServiceNotBuilt; }
// No fence operations yet: the element is left as it is.
void ApplyFenceOperationToElement(int, LocatedElementRef*) {}
// No undo command yet: entries are only kept, with copies of their chains, for readers of the
// journal; nothing is ever undone from them.
void AddUndoRecord(int instance, AttachedFileNode* node, int32_t position1,
                   const ElementChain* chain1, int32_t position2, const ElementChain* chain2,
                   int32_t position3, const ElementChain* chain3, int kind) {
  ToolState& tools = Engine().tools;
  UndoEntry entry;
  entry.Instance = instance;
  entry.Node = node;
  entry.Positions = {position1, position2, position3};
  const ElementChain* chains[3] = {chain1, chain2, chain3};
  for (int i = 0; i < 3; ++i) {
    if (!chains[i]) continue;
    auto copy = std::make_unique<ElementChain>();
    if (CopyElementChain(copy.get(), chains[i]) != 0) continue;
    copy->WordPosition = chains[i]->WordPosition;
    entry.Chains[static_cast<size_t>(i)] = std::move(copy);
  }
  entry.Kind = kind;
  entry.Group = tools.OpenUndoGroup;
  tools.UndoJournal.push_back(std::move(entry));
}
// No redo or grouping beyond the entries yet: the instance's entries go, with -99 only the
// open group is closed.
void ClearUndoJournal(int instance) {
  ToolState& tools = Engine().tools;
  tools.OpenUndoGroup = 0;
  if (instance == -99) return;
  std::erase_if(tools.UndoJournal, [&](const UndoEntry& e) { return e.Instance == instance; });
}
// Numbers the entries that follow with one group until EndUndoGroup.
void BeginUndoGroup() {
  ToolState& tools = Engine().tools;
  tools.OpenUndoGroup = ++tools.LastUndoGroup;
}
void EndUndoGroup() { Engine().tools.OpenUndoGroup = 0; }

// The walk the undo and fence code will share: the element at the position, and after a
// header or simple element every complex component up to the first other element.
int CountComplexComponents(int32_t position, int* count, int32_t* positions, int capacity,
                           FileBlock* file) {
  *count = 0;
  if (!file) return kNoFileBlock;
  bool first_is_component = false;
  for (int32_t at = position; *count < capacity;) {
    int status = 0;
    ElementView e = LoadElementView(at, file, &status);
    if (!e) return status == kElementLength ? kElementLength : (*count ? 0 : kNothingCounted);
    if (IsDeletedElement(e[0])) break;  // the end word too
    if (e.length < 2) break;
    if (*count == 0) {
      first_is_component = IsComplexComponent(e[0]);
    } else if (!IsComplexComponent(e[0])) {
      break;
    }
    if (static_cast<int16_t>(e[element_word::kWordsToFollow]) > kMaxElementWords - 2)
      return kElementLength;
    if (positions) positions[*count] = at;
    ++*count;
    if (first_is_component) break;
    at += ElementLength(e.words);
  }
  return *count ? 0 : kNothingCounted;
}

// No key tree of association keys is kept yet: no file has one.
int FindTagElementsByTarget(int, AttachedFileNode*, std::vector<TagElementRef>* out, int32_t) {
  if (out) out->clear();
  return -1;
}

// The view commands are not built yet: each marks its road.
void StartZoomIn(const ToolEvent&) { ReportNotBuilt("StartZoomIn"); }
void StartZoomOut(const ToolEvent&) { ReportNotBuilt("StartZoomOut"); }
void StartWindowCenter(const ToolEvent&) { ReportNotBuilt("StartWindowCenter"); }
void StartWindowArea(const ToolEvent&) { ReportNotBuilt("StartWindowArea"); }
void StartFitView(const ToolEvent&) { ReportNotBuilt("StartFitView"); }
// No view commands yet: the whole design is fitted to the view window at once, as the viewer's
// own fit does it.
void StartFitAll(const ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!v) return;
  platform::Rect client;
  const platform::Window window = event.Window ? platform::Window(event.Window) : v->Window;
  if (!platform::GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) {
    client = {0, 0, v->PixelRect[2] - v->PixelRect[0], v->PixelRect[3] - v->PixelRect[1]};
  }
  if (client.right <= 0 || client.bottom <= 0) return;
  FitDesignToWindow(event.Instance, client.right, client.bottom);
  platform::InvalidateRect(window, nullptr, false);
}
void StartDynamicPan(const ToolEvent&) { ReportNotBuilt("StartDynamicPan"); }
void StartDynamicZoom(const ToolEvent&) { ReportNotBuilt("StartDynamicZoom"); }

// No view tools yet: the view is opened through the view geometry directly.
int ShowViewNumber(int instance, platform::Window window, int n) {
  if (instance == 0) return 0;
  OpenView(instance, n + 1, 0, 0);
  if (InstanceRecord* r = GetInstanceRecord(instance);
      r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance && r->Views[r->CurrentView])
    r->Views[static_cast<size_t>(r->CurrentView)]->Window = window;
  return 1;
}
// No DWG or plug-in documents yet: the view takes the new client rectangle and is redrawn.
void HandleWindowResize(int instance, platform::Window window) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  platform::Rect client;
  if (!v || !platform::GetClientRect(window, &client)) return;
  FreeBackBuffer(instance);
  v->PixelRect[0] = 0;
  v->PixelRect[1] = 0;
  v->PixelRect[2] = client.right;
  v->PixelRect[3] = client.bottom;
  UpdateViewScale(r);
  RequestViewUpdate(instance, kUpdateFullRedraw);
}
// A thumb pan draws the view again (above), so there is no cached picture to move yet.
void OffsetCachedPicture(int, int, int) {}
// No redline files yet: opening or closing one marks its road.
int OpenOrCloseRedline(int, int) {
  ReportNotBuilt("OpenOrCloseRedline");
  return kServiceNotBuilt;
}
// No redline file is ever opened yet, so there is none to close.
void CloseRedlineFile(int) {}
// No key-ins from URL parameters yet: marks its road.
void ApplyUrlParameters(int) { ReportNotBuilt("ApplyUrlParameters"); }
// No undo journal yet: nothing is allocated.
void AllocateUndoJournal(const std::string&) { ReportNotBuilt("AllocateUndoJournal"); }

}  // namespace krt

#include "engine/tools/dialog_requests.h"

namespace krt {

// The command dispatcher is not built yet: marks its road.
int DispatchMenuCommand(int, uint32_t, int) { return NotBuiltResult("DispatchMenuCommand"); }
// No redline files yet: marks its road.
int OpenRedlineFile(int, const std::string&, const std::string&) { return NotBuiltResult("OpenRedlineFile"); }
// None of the dialogs that send these is built yet: each marks its road.
int StartScaleRaster(int, int) { return NotBuiltResult("StartScaleRaster"); }
int ApplyReviewSetting(int, int, int) { return NotBuiltResult("ApplyReviewSetting"); }
int StartFencePlacement(int, int) { return NotBuiltResult("StartFencePlacement"); }
int PerformDialogFenceOperation(int, int) { return NotBuiltResult("PerformDialogFenceOperation"); }
int StepAnalyzeComponent(int, int) { return NotBuiltResult("StepAnalyzeComponent"); }
int FillTagTextDialog(int, int) { return NotBuiltResult("FillTagTextDialog"); }
int RunDwgDialogAction(int, int) { return NotBuiltResult("RunDwgDialogAction"); }

}  // namespace krt
