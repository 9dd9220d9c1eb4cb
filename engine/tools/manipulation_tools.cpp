// Move, Copy, Rotate, Scale, Scale/Rot/Move, Scale with Mouse and Change Symbology, for one
// identified element or for the selection set.
#include "engine/tools/manipulation_tools.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_pass.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/current_element.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/selection_set.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

enum ToolId { kNoTool, kMove, kCopy, kScaleRotMove, kScaleWithMouse, kRotate, kScale, kChangeSymbology };

constexpr uint16_t kOperationBits = chain_flag::kActiveSymbology | chain_flag::kActiveLevel |
                                    chain_flag::kApplyAngle | chain_flag::kNoOffset |
                                    chain_flag::kManipulate;

int FoundWithMoveDynamics(ToolEvent& event);
int FoundWithPivot(ToolEvent& event);
int FoundWithMouseScale(ToolEvent& event);
int SelectionFirstPoint(ToolEvent& event);

// One identified element.
struct ToolSetup {
  int command_text;
  int locate_command;  // 0: the tool leaves the instance's locate command alone
  uint16_t bits;
  ToolHandler found;
  ToolHandler arrows;
  int pending_id;  // 0: no pending command
  bool copy;
};

// The selection form an element tool turns into when the selection set is not empty.
struct SelectionSetup {
  int command_text;
  int (SelectionSet::*prepare)();
  bool pivot;  // the first point is also the centre of rotation and scaling
  ToolId restart;
  ToolId completion;
  ToolHandler arrows;
  ToolHandler dynamics;
};

const ToolSetup& SetupOf(int tool) {
  using namespace chain_flag;
  static const ToolSetup kSetups[] = {
      {},
      {kStrMoveElement, 7, 0, FoundWithMoveDynamics, nullptr, 32830, false},
      {kStrCopyElement, 2, 0, FoundWithMoveDynamics, nullptr, 32831, true},
      {kStrScaleRotMove, 8, kApplyAngle, FoundWithMoveDynamics, MoveDynamics, 0, false},
      {kStrScaleWithMouse, 8, kApplyAngle | kNoOffset | kManipulate, FoundWithMouseScale,
       RotateScaleDynamics, 0, false},
      {kStrRotateElement, 13, kApplyAngle | kNoOffset, FoundWithPivot, nullptr, 32834, false},
      {kStrScaleElement, 16, kApplyAngle | kNoOffset | kManipulate, FoundWithPivot, nullptr, 0, false},
      // The level goes with the symbology: the tool gives the element all four active values.
      {kStrChangeSymbology, 0, kActiveSymbology | kActiveLevel | kNoOffset, FoundWithMoveDynamics,
       MoveDynamics, 0, false},
  };
  return kSetups[tool >= kMove && tool <= kChangeSymbology ? tool : 0];
}

const SelectionSetup* SelectionSetupOf(int tool) {
  static const SelectionSetup kMoveForm{kStrMoveSelection, &SelectionSet::PrepareMove, false,
                                       kMove, kMove, nullptr, MoveDynamics};
  static const SelectionSetup kCopyForm{kStrCopySelection, &SelectionSet::PrepareCopy, false,
                                       kCopy, kCopy, nullptr, MoveDynamics};
  static const SelectionSetup kScaleRotMoveForm{kStrScaleRotMoveSelection,
                                               &SelectionSet::PrepareScaleRotateMove, false, kMove,
                                               kScaleRotMove, MoveDynamics, MoveDynamics};
  static const SelectionSetup kRotateForm{kStrRotateSelection, &SelectionSet::PrepareRotate, true,
                                         kRotate, kRotate, RotateScaleDynamics, RotateScaleDynamics};
  static const SelectionSetup kScaleForm{kStrScaleElement, &SelectionSet::PrepareScale, true,
                                        kScale, kScale, RotateScaleDynamics, RotateScaleDynamics};
  switch (tool) {
    case kMove: return &kMoveForm;
    case kCopy: return &kCopyForm;
    case kScaleRotMove: case kScaleWithMouse: return &kScaleRotMoveForm;
    case kRotate: return &kRotateForm;
    case kScale: return &kScaleForm;
    default: return nullptr;
  }
}

ToolState& Tools() { return Engine().tools; }
ManipulationState& State() { return Engine().tools.Manipulation; }
ElementChain& Dragged() { return Engine().tools.ToolElementA; }
ElementChain& Untouched() { return Engine().tools.ToolElementB; }

FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

void StartManipulation(ToolEvent& event, int tool);

template <int Tool>
int StartAgain(ToolEvent& event) {
  StartManipulation(event, Tool);
  return 0;
}

ToolHandler StartHandler(int tool) {
  switch (tool) {
    case kMove: return StartAgain<kMove>;
    case kCopy: return StartAgain<kCopy>;
    case kScaleRotMove: return StartAgain<kScaleRotMove>;
    case kScaleWithMouse: return StartAgain<kScaleWithMouse>;
    case kRotate: return StartAgain<kRotate>;
    case kScale: return StartAgain<kScale>;
    case kChangeSymbology: return StartAgain<kChangeSymbology>;
    default: return nullptr;
  }
}

SelectionSet* SelectionOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Selection : nullptr;
}

// The indexes of the entries that are selected, in order.
std::vector<int> SelectedEntries(int instance) {
  std::vector<int> selected;
  SelectionSet* set = SelectionOf(instance);
  if (!set) return selected;
  for (int i = 0; i < set->GetCount(); ++i)
    if (const ElementChain* e = set->GetNode(i); e && e->Selected == 1) selected.push_back(i);
  return selected;
}

// The edit-locate mode as the tools locate with it. While no redline file is open the master is
// the file being written, so its elements must be found: without it an edit on a writable
// design finds nothing.
int EditLocateFlags(const InstanceRecord& r) {
  int flags = r.EditLocateMode;
  if (!r.RedlineFileName[0]) flags |= kLocateInMaster;
  return flags;
}

void SetOperationBits(ElementChain& chain, uint16_t bits) {
  chain.Flags = static_cast<uint16_t>((chain.Flags & ~kOperationBits) | bits);
}

// The element to write back read into the chain as it is stored, with the chain's operation
// bits kept, in master coordinates.
int ReadWriteBackElement(int instance, ElementChain& chain) {
  const ManipulationState& m = State();
  if (!m.PickedUp || !m.File) return kNoValidCurrentElement;
  if (int rc = ReadElementChain(m.File, m.Position, &chain); rc != 0) return rc;
  chain.Node = m.Node;
  chain.WordPosition = m.Position;
  if (m.Node && m.Node->Reference) TransformToMaster(instance, chain, *m.Node->Reference);
  if (InstanceRecord* r = GetInstanceRecord(instance)) r->ReferenceTransform = nullptr;
  return 0;
}

// The pending arrow transform, the anchor with it, as the dynamics keep them for the next node.
struct PendingMove {
  Point3d anchor;
  std::array<double, 4> transform{1, 1, 1, 0};
  void Keep(const FileSettings& s) {
    GetSavedPoint(0, &anchor);
    transform = s.ArrowTransform;
  }
  void Restore(FileSettings& s) const {
    SetSavedPoint(0, anchor);
    s.ArrowTransform = transform;
  }
};

Point3d LastDataPoint() {
  Point3d p{};
  GetDataPoint(&p, GetDataPointCount() - 1);
  return p;
}

// The second buffer point: where the dragged element goes.
Point3d TargetPoint() {
  Point3d p{};
  if (GetDataPoint(&p, 1) != 0) p = LastDataPoint();
  return p;
}

// The cursor point the dynamics give every selected node, taken once: a point handed in by the
// host is used up by its first conversion, and each node must take the same one.
Point3d SelectionCursorPoint(const ToolEvent& event, void (*take)(int, int, int)) {
  take(event.Instance, event.X, event.Y);
  const Point3d cursor = LastDataPoint();
  DropLastDataPoint();
  return cursor;
}

// The point as the current view shows it: by the whole view matrix in 3D files and drawings, by
// its upper-left 2 x 2 block otherwise.
Point3d InViewOrientation(int instance, const Point3d& p) {
  const RotationMatrix view = builder::ViewMatrix(instance);
  const int kind = builder::MasterKind(instance);
  Point3d out;
  if (kind == kKindDgn3d || kind == kKindDwg || kind == kKindV8_3d)
    MultiplyMatrixVector(view, p, &out);
  else
    MultiplyMatrixVector2d(view, p, &out);
  return out;
}

// What the rotate and scale dynamics set before the move: the active scales about the cursor, or
// the turn from the pivot to the cursor.
void RotateOrScaleStep(int instance, const ElementChain& chain, const Point3d& pivot,
                       const Point3d& cursor, bool in_view) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  if (chain.Flags & chain_flag::kManipulate) {
    SetSavedPoint(0, cursor);
    s->ArrowTransform = {s->ActiveXScale, s->ActiveYScale, s->ActiveZScale, 0};
    return;
  }
  Point3d from = pivot, to = cursor;
  if (in_view) {
    from = InViewOrientation(instance, pivot);
    to = InViewOrientation(instance, cursor);
  }
  s->ArrowTransform[3] = VectorAngleDegrees(from.x, from.y, to.x, to.y);
}

// ---- Starts ----------------------------------------------------------------------------------

void StartSelectionForm(ToolEvent& event, int tool, const SelectionSetup& form) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  const ToolSetup& setup = SetupOf(tool);
  if (setup.locate_command) r->CurrentCommand = setup.locate_command;
  Tools().ToolInProgress = kToolIdle;
  ResetTool(instance);
  ClearDataPoints();
  State() = ManipulationState{tool, true};
  if (CheckRedlineAllowed(instance) != 0) return;
  r = GetInstanceRecord(instance);
  (r->Selection->*form.prepare)();
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(form.command_text));
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.DataPoint = SelectionFirstPoint;
  slots.Restart = StartHandler(form.restart);
  slots.Completion = StartHandler(form.completion);
  slots.ArrowKeys = form.arrows;
  HostShowPrompt(instance, LoadResourceString(kStrDefineOrigin));
  InstallDefaultToolHandlers(event);
  if (setup.pending_id) SetPendingCommand(instance, kPendingThreePoints, setup.pending_id, 2);
}

void StartManipulation(ToolEvent& event, int tool) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  const ToolSetup& setup = SetupOf(tool);
  if (const SelectionSetup* form = SelectionSetupOf(tool); form && !SelectedEntries(instance).empty()) {
    StartSelectionForm(event, tool, *form);
    return;
  }
  if (setup.locate_command) r->CurrentCommand = setup.locate_command;
  Tools().ToolInProgress = kToolIdle;
  ResetTool(instance);
  State() = ManipulationState{tool, false};
  SetOperationBits(Dragged(), setup.bits);
  HideDynamicElement(&Dragged());
  ClearDataPoints();
  if (CheckRedlineAllowed(instance) != 0) return;
  r = GetInstanceRecord(instance);
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  SetAllLocateTypes(instance, setup.copy ? kManipulationLocateMode : EditLocateFlags(*r));
  HostShowCommand(instance, LoadResourceString(setup.command_text));
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.DataPoint = StartIdentifyElement;
  slots.Accept = setup.copy ? WriteCopiedElement : WriteManipulatedElement;
  slots.ElementFound = setup.found;
  slots.ElementNotFound = StartHandler(tool);
  slots.Restart = ResumeManipulation;
  slots.Completion = setup.copy ? nullptr : StartHandler(tool);
  slots.ArrowKeys = setup.arrows;
  HostShowPrompt(instance, LoadResourceString(kStrIdentifyElement));
  InstallIdentifyHandlers(event);
  if (setup.pending_id) SetPendingCommand(instance, kPendingThreePoints, setup.pending_id, 2);
}

// ---- Found handlers and the selection's first point -----------------------------------------

int FoundWithMoveDynamics(ToolEvent& event) {
  if (PickUpLocatedElement(event) != 0) return 0;
  event.DynamicsMode = 0;
  MoveDynamics(event);
  if (InstanceRecord* r = GetInstanceRecord(event.Instance)) r->ToolStatus.Slots.Motion = MoveDynamics;
  return 0;
}

int FoundWithPivot(ToolEvent& event) {
  if (PickUpLocatedElement(event) != 0) return 0;
  Point3d pivot{};
  GetDataPoint(&pivot, 0);
  SetSavedPoint(1, pivot);
  RotateScaleDynamics(event);
  if (InstanceRecord* r = GetInstanceRecord(event.Instance))
    r->ToolStatus.Slots.Motion = RotateScaleDynamics;
  return 0;
}

int FoundWithMouseScale(ToolEvent& event) {
  SetToolCursor(event.Instance, platform::Window(event.Window), kCursorDynamicZoom);
  if (PickUpLocatedElement(event) != 0) return 0;
  RotateScaleDynamics(event);
  if (InstanceRecord* r = GetInstanceRecord(event.Instance))
    r->ToolStatus.Slots.Motion = ScaleWithMouseMotion;
  return 0;
}

// A reset in a selection form puts the selected elements back as stored and starts over.
int ResetSelectionForm(ToolEvent& event) {
  if (SelectionSet* set = SelectionOf(event.Instance)) set->ReloadNodes();
  if (HasToolHandler(event.Instance, ToolSlot::Completion))
    return CallToolHandler(event.Instance, ToolSlot::Completion, event);
  ResetTool(event.Instance);
  return 0;
}

int SelectionFirstPoint(ToolEvent& event) {
  const int instance = event.Instance;
  const SelectionSetup* form = SelectionSetupOf(State().Tool);
  if (!form || !GetInstanceRecord(instance)) return 0;
  Tools().ToolInProgress = kToolHasFirstPoint;
  ClearDataPoints();
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  SaveFirstDataPoint(instance);
  if (form->pivot) SetSavedPoint(1, LastDataPoint());
  InstanceRecord* r = GetInstanceRecord(instance);
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.Reset = ResetSelectionForm;
  slots.DataPoint = State().Tool == kCopy ? WriteCopiedElement : WriteManipulatedElement;
  slots.Motion = form->dynamics;
  if (form->dynamics == MoveDynamics) {
    SetAllLocateTypes(instance, EditLocateFlags(*r));
    ClearCurrentElement(instance);
    InstallDefaultToolHandlers(event);
  }
  return 0;
}

// ---- Writing ---------------------------------------------------------------------------------

// The destination may come without a motion before it (a key-in, SendDataPoint): the dragged
// element is brought to the accepting point first, so what is written is what the point asks.
void DragToAcceptingPoint(ToolEvent& event) {
  if (HasToolHandler(event.Instance, ToolSlot::Motion))
    CallToolHandler(event.Instance, ToolSlot::Motion, event);
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(event.Instance)) slots->Motion = nullptr;
  EraseTentativePoint(event.Instance);
}

bool DifferentFile(int instance) {
  const FileSettings* source = SettingsOf(State().SourceInstance);
  return source && source != SettingsOf(instance);
}

// The element leaves its place for the end of the file: appended, the old one deleted, one
// record of kind 3 for both, so that one undo brings it back.
int ReplaceByAppend(int instance) {
  const ManipulationState m = State();
  return ReplaceToolElement(instance, m.File, m.Position, FindAttachedFileNode(instance, m.File->Name),
                            &Untouched(), &Dragged());
}

// Rewrites every selected element in place, one undo group for them all. A node the gate
// refuses goes back to what its file holds.
int WriteSelection(int instance) {
  SelectionSet* set = SelectionOf(instance);
  if (!set) return 0;
  set->ShowHandles(0);
  set->EraseAll();
  BeginUndoGroup();
  int written = 0;
  for (int i : SelectedEntries(instance)) {
    ElementChain* node = set->GetNode(i);
    HideDynamicElement(node);
    if (PrepareRedlineWriteFor(instance, node->File) != 0 ||
        RewriteElementChain(instance, node->WordPosition, node->Node, node, kRewriteWithUndo, 0) != 0)
      set->ReloadNode(i);
    else
      ++written;
    DrawElementNormal(node);
  }
  EndUndoGroup();
  set->ShowHandles(1);
  return written;
}

int CopySelection(int instance) {
  SelectionSet* set = SelectionOf(instance);
  if (!set) return 0;
  set->ShowHandles(0);
  BeginUndoGroup();
  int written = 0;
  for (int i : SelectedEntries(instance)) {
    ElementChain* node = set->GetNode(i);
    HideDynamicElement(node);
    const int32_t at = AppendChainToActiveFile(instance, node, 1);
    FileBlock* file = at > 0 ? GetCurrentFileBlock() : nullptr;
    if (!file) {
      set->ReloadNode(i);
      continue;
    }
    set->SetNodePosition(i, file, at);
    node->Node = FindAttachedFileNode(instance, file->Name);
    DrawElementNormal(node);
    ++written;
  }
  EndUndoGroup();
  set->ShowHandles(1);
  return written;
}

// The original back as it was drawn before the pick-up, and the tool from its start.
int RefuseWrite(ToolEvent& event, int code) {
  HideDynamicElement(&Dragged());
  DrawElementNormal(&Untouched());
  StartManipulation(event, State().Tool);
  return code;
}

// True when the element was written; a refusal restarts the tool and leaves its code.
bool WriteSingleElement(ToolEvent& event, int* refusal) {
  const int instance = event.Instance;
  const ManipulationState m = State();
  if (!m.PickedUp) {
    HideDynamicElement(&Dragged());
    return false;
  }
  // Only the element of the file being written may change: a reference, or the master while a
  // redline file is open, stays as it is.
  if (int refused = PrepareRedlineWriteFor(instance, m.File); refused != 0) {
    *refusal = RefuseWrite(event, refused);
    return false;
  }
  EraseElementInViews(&Untouched());
  HideDynamicElement(&Dragged());
  // A drawing's entity is rewritten in place too, by the handle it carries: it keeps its handle
  // and every field the move leaves alone, and the command is one journal record.
  const int rc = DifferentFile(instance) ? ReplaceByAppend(instance)
                                         : RewriteElementChain(instance, m.Position, m.Node, &Dragged(),
                                                               kRewriteWithUndo, 0);
  if (rc != 0) {
    *refusal = RefuseWrite(event, rc);
    return false;
  }
  DrawElementNormal(&Dragged());
  return true;
}

}  // namespace

// The placement as a transform of the chain's own kind; the request bits are kept out of it, so
// nothing but the place changes.
void TransformToMaster(int instance, ElementChain& chain, const ReferenceAttachment& a) {
  const int kind = ChainFileKind(chain);
  const bool general = (kind == kKindDgn2d || kind == kKindV8_2d ? a.Kind2d : a.Kind3d) == 0;
  Transform t;
  InitTransform(&t);
  if (general)
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) t.matrix[row][col] = a.ScaledMatrix[row * 3 + col];
  t.fixed_point[0] = a.ReferenceOrigin.x;
  t.fixed_point[1] = a.ReferenceOrigin.y;
  t.fixed_point[2] = a.ReferenceOrigin.z;
  t.matrix[3][0] = -a.Offset.x;
  t.matrix[3][1] = -a.Offset.y;
  t.matrix[3][2] = -a.Offset.z;
  const uint16_t requests = chain.Flags & chain_flag::kRequestMask;
  chain.Flags &= static_cast<uint16_t>(~chain_flag::kRequestMask);
  TransformElementChain(instance, kind, &chain, t, nullptr);
  chain.Flags = static_cast<uint16_t>(chain.Flags | requests);
}

// ---- Starts by name ------------------------------------------------------------------------

void StartMoveElement(ToolEvent& event) { StartManipulation(event, kMove); }
void StartCopyElement(ToolEvent& event) { StartManipulation(event, kCopy); }
void StartScaleRotateMove(ToolEvent& event) { StartManipulation(event, kScaleRotMove); }
void StartScaleWithMouse(ToolEvent& event) { StartManipulation(event, kScaleWithMouse); }
void StartRotateElement(ToolEvent& event) { StartManipulation(event, kRotate); }
void StartScaleElement(ToolEvent& event) { StartManipulation(event, kScale); }
void StartChangeSymbology(ToolEvent& event) { StartManipulation(event, kChangeSymbology); }

// ---- Pick up --------------------------------------------------------------------------------

int PickUpLocatedElement(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return -1;
  const LocatedElementRef l = r->Settings->LocatedElement;
  if (!l.File) {
    HostShowMessage(instance, LoadResourceString(kStrNoFileAccepted));
    return -1;
  }
  ManipulationState& m = State();
  m.File = l.File;
  m.Position = l.ElementPosition;
  m.Node = l.Node;
  m.SourceInstance = instance;
  m.PickedUp = true;
  HostShowPrompt(instance, LoadResourceString(kStrGiveNewLocation));
  ReportLocatedElement(instance, l);

  // A reset and a second identify pick up afresh: the anchor is this element's located point.
  ClearDataPoints();
  AddDataPoint(instance, Point3d{l.HitPoint[0], l.HitPoint[1], l.HitPoint[2]});
  SaveFirstDataPoint(instance);
  r = GetInstanceRecord(instance);
  if (CurrentElement* current = FileCurrentElement(r))
    current->SetFromFilePosition(l.File, l.ElementPosition, l.Node);
  ElementChain& untouched = Untouched();
  untouched.Flags &= static_cast<uint16_t>(~chain_flag::kRequestMask);
  if (ReadWriteBackElement(instance, Dragged()) != 0 || ReadWriteBackElement(instance, untouched) != 0) {
    m.PickedUp = false;
    HostShowMessage(instance, LoadResourceString(kStrNoValidCurrentElement));
    return -1;
  }
  DisplayParams highlight{display_flag::kHighlight};
  DrawElementInViews(&Dragged(), &highlight);
  SetAllLocateTypes(instance, kManipulationLocateMode);
  return 0;
}

// ---- Dynamics -------------------------------------------------------------------------------

int MoveDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  FileSettings* s = SettingsOf(instance);
  if (!s) return 0;
  const int mode = event.DynamicsMode == kMoveScaleOnly ? kMoveScaleOnly : kMoveFollow;
  if (!State().SelectionForm) {
    ElementChain& dragged = Dragged();
    if (dragged.Count < 1) return 0;
    HideDynamicElement(&dragged);
    ApplyPointKeepTentative(instance, event.X, event.Y);
    MoveElementChain(instance, &dragged, TargetPoint(), mode);
    DropLastDataPoint();
    ShowDynamicElement(&dragged);
    return 0;
  }
  SelectionSet* set = SelectionOf(instance);
  const std::vector<int> selected = SelectedEntries(instance);
  const Point3d cursor = SelectionCursorPoint(event, ApplyDynamicPoint);
  for (size_t n = 0; n < selected.size(); ++n) {
    ElementChain* node = set->GetNode(selected[n]);
    HideDynamicElement(node);
    AddDataPoint(instance, cursor);
    // Every node takes the same move: the anchor and the pending transform as the first found them.
    PendingMove kept;
    kept.Keep(*s);
    MoveElementChain(instance, node, TargetPoint(), mode);
    if (n + 1 < selected.size()) kept.Restore(*s);
    DropLastDataPoint();
    ShowDynamicElement(node);
  }
  return 0;
}

int RotateScaleDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  FileSettings* s = SettingsOf(instance);
  if (!s) return 0;
  Point3d pivot;
  GetSavedPoint(1, &pivot);
  if (!State().SelectionForm) {
    ElementChain& dragged = Dragged();
    HideDynamicElement(&dragged);
    ApplyDynamicPoint(instance, event.X, event.Y);
    const Point3d cursor = LastDataPoint();
    // Each motion starts from the stored element, so the turn and the scale do not pile up.
    if (ReadWriteBackElement(instance, dragged) == 0) {
      SetSavedPoint(0, pivot);
      RotateOrScaleStep(instance, dragged, pivot, cursor, true);
      MoveElementChain(instance, &dragged, cursor, kMoveKeepAnchor);
    }
    DropLastDataPoint();
    ShowDynamicElement(&dragged);
    return 0;
  }
  SelectionSet* set = SelectionOf(instance);
  const Point3d cursor = SelectionCursorPoint(event, ApplyPointKeepTentative);
  for (int i : SelectedEntries(instance)) {
    ElementChain* node = set->GetNode(i);
    HideDynamicElement(node);
    set->ReloadNode(i);
    AddDataPoint(instance, cursor);
    SetSavedPoint(0, pivot);
    s->ArrowTransform[3] = 0;
    RotateOrScaleStep(instance, *node, pivot, cursor, false);
    MoveElementChain(instance, node, cursor, kMoveKeepAnchor);
    DropLastDataPoint();
    ShowDynamicElement(node);
  }
  return 0;
}

int ScaleWithMouseMotion(ToolEvent& event) {
  const int instance = event.Instance;
  FileSettings* s = SettingsOf(instance);
  const ViewRecord* view = builder::CurrentView(instance);
  if (!s || !view || view->PixelHeight <= 0) return 0;
  double identify_x = 0, identify_y = 0;
  GetIdentifyPixel(&identify_x, &identify_y);
  const int dy = static_cast<int>(identify_y - event.Y);
  const double step = std::abs(dy) / static_cast<double>(view->PixelHeight) * 8;
  s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = 1.0;
  if (dy > 0) s->ActiveXScale = s->ActiveYScale = 1 + step;
  if (dy < 0) s->ActiveXScale = s->ActiveYScale = 1 / (1 + step);
  // Scaled about the identify point, wherever the cursor stands.
  event.X = static_cast<int32_t>(identify_x);
  event.Y = static_cast<int32_t>(identify_y);
  event.DynamicsMode = kMoveScaleOnly;
  return RotateScaleDynamics(event);
}

int ResumeManipulation(ToolEvent& event) {
  if (!State().PickedUp) return 0;
  ElementChain& untouched = Untouched();
  if (ReadWriteBackElement(event.Instance, untouched) != 0) return 0;
  const int32_t last = Tools().LastEditCommand;
  if (last == 1060 || last == 1067) {
    DisplayParams colour{};
    colour.ColorIndex = 255;
    DrawElementInViews(&untouched, &colour);
  }
  event.DynamicsMode = kMoveFollow;
  return MoveDynamics(event);
}

// ---- Write ----------------------------------------------------------------------------------

int WriteManipulatedElement(ToolEvent& event) {
  const int instance = event.Instance;
  DragToAcceptingPoint(event);
  int refusal = 0;
  const bool written = State().SelectionForm ? WriteSelection(instance) > 0
                                             : WriteSingleElement(event, &refusal);
  // A single element's refusal started the tool again; a selection starts over in any case.
  if (written) HostCommandDone(instance, kManipulationDone, "");
  else if (!State().SelectionForm) return refusal;
  return CallToolHandler(instance, ToolSlot::Completion, event);
}

namespace {

// A drawing's entity has no word position: its append answers 0 once the copy is in.
bool AppendCopy(int instance) {
  FileBlock* current = GetCurrentFileBlock();
  AttachedFileNode* node = current ? FindAttachedFileNode(instance, current->Name) : nullptr;
  if (node && node->Kind == kKindDwg)
    return PrepareRedlineWrite(instance) == 0 && AppendChainToAttachedFile(instance, node, &Dragged(), 1) == 0;
  return AppendChainToActiveFile(instance, &Dragged(), 1) > 0;
}

}  // namespace

int WriteCopiedElement(ToolEvent& event) {
  const int instance = event.Instance;
  DragToAcceptingPoint(event);
  int written = 0;
  if (State().SelectionForm) {
    written = CopySelection(instance);
  } else {
    DrawElementNormal(&Untouched());
    HideDynamicElement(&Dragged());
    const ManipulationState m = State();
    const bool refused = DifferentFile(instance) && PrepareRedlineWrite(instance) != 0;
    if (m.PickedUp && !refused && AppendCopy(instance)) {
      DrawElementNormal(&Dragged());
      written = 1;
    }
    StartManipulation(event, kCopy);
  }
  // A copy the file did not take is not reported done.
  if (written > 0) HostCommandDone(instance, kCopyDone, "");
  return CallToolHandler(instance, ToolSlot::Completion, event);
}

}  // namespace krt
