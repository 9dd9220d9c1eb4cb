// Graphic objects in their instance: the object table and its handles, the tracking list and
// handler, drawing, complex objects, and writing into files.
#include <algorithm>
#include <cstdio>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/elements_state.h"
#include "engine/elements/graphic_object.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

constexpr uint32_t kDrawHeld = 1;
constexpr uint32_t kDrawIgnoringLevelSymbology = 0x11;

// ObjectDisplay's modes.
constexpr int kDisplayNormal = 0;
constexpr int kDisplayErase = 1;
constexpr int kDisplayXor = 2;

// Only the first ObjectCount slots are searched, and the clamp keeps the end inside the array
// whatever the count says. Handle 0 is refused at once because 0 marks a freed slot and would
// otherwise match one.
bool InTable(const InstanceRecord* r, uint32_t handle) {
  if (!r || handle == 0) return false;
  const auto end = r->ObjectHandles.begin() + std::clamp(r->ObjectCount, 0, kObjectSlots);
  return std::find(r->ObjectHandles.begin(), end, handle) != end;
}

// The file's current element may hold the object's chain (MakeCurrentElement): it lets go
// before the chain goes.
void ForgetAsCurrent(InstanceRecord* r, uint32_t handle) {
  // The test compares chain addresses, using the object still in the map, so this must run before
  // the object is erased. It changes nothing when the handle has no object or the instance has no
  // current element.
  auto& objects = Engine().elements.Objects;
  auto it = objects.find(handle);
  if (!r || !r->Settings || !r->Settings->Element || it == objects.end()) return;
  if (r->Settings->Element->InMemoryChain() == it->second->Element()) r->Settings->Element->Clear();
}

}  // namespace

// Takes ownership of the object and returns its handle, or 0 when there is no instance, no object
// or no room; a refused object dies with the unique_ptr. A freed slot is reused before the table
// grows: with slots {5, 0, 7} the new handle goes into the second and ObjectCount stays 3, while
// {5, 6, 7} raises the count to 4 and fills the fourth.
uint32_t RegisterGraphicObject(int instance, std::unique_ptr<GraphicObject> object) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !object) return 0;
  const auto used = r->ObjectHandles.begin() + std::clamp(r->ObjectCount, 0, kObjectSlots);
  auto slot = std::find(r->ObjectHandles.begin(), used, 0u);
  // A full table refuses the newcomer: no object already handed out is dropped.
  if (slot == used) {
    if (r->ObjectCount >= kObjectSlots) return 0;
    ++r->ObjectCount;
  }
  const uint32_t handle = NewElementModelHandle();
  *slot = handle;
  Engine().elements.Objects[handle] = std::move(object);
  return handle;
}

int CheckGraphicObjectHandle(int instance, uint32_t handle) {
  return InTable(GetInstanceRecord(instance), handle) ? 0 : kObjectHandleInvalid;
}

GraphicObject* FindGraphicObject(int instance, uint32_t handle) {
  // A lookup must not change the current instance behind the caller's back.
  const InstanceTable& table = GetInstanceTable();
  if (instance < 0 || instance >= static_cast<int>(table.size())) return nullptr;
  // The map holds the objects of all instances, so the handle must first be found in this
  // instance's own slots. Without that check one instance could reach an object of another.
  if (!InTable(table[static_cast<size_t>(instance)].get(), handle)) return nullptr;
  auto& objects = Engine().elements.Objects;
  auto it = objects.find(handle);
  return it == objects.end() ? nullptr : it->second.get();
}

// References go first, in the slots, the tracking list and the current element; erasing the map
// entry then deletes the object. Pointers obtained from FindGraphicObject for this handle are dead
// afterwards.
int DestroyGraphicObject(int instance, uint32_t handle) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!InTable(r, handle)) return kObjectHandleInvalid;
  // ObjectCount stays as it is, so the other handles keep their places and RegisterGraphicObject
  // can fill the gap later.
  std::replace(r->ObjectHandles.begin(), r->ObjectHandles.end(), handle, 0u);
  std::erase(r->TrackingList, handle);
  ForgetAsCurrent(r, handle);
  Engine().elements.Objects.erase(handle);
  return 0;
}

void DestroyInstanceObjects(int instance) { ReleaseInstanceObjects(GetInstanceRecord(instance)); }

void ReleaseInstanceObjects(InstanceRecord* r) {
  if (!r) return;
  // All slots are walked, not just the first ObjectCount, so no handle survives beyond the count.
  for (uint32_t& handle : r->ObjectHandles) {
    if (handle) {
      ForgetAsCurrent(r, handle);
      Engine().elements.Objects.erase(handle);
    }
    handle = 0;
  }
  r->ObjectCount = 0;
  r->TrackingList.clear();
}

// The total runs over all instances, since they share the one map.
int CountGraphicObjects() { return static_cast<int>(Engine().elements.Objects.size()); }

// The new order is built aside and moved in at the end, so one bad handle leaves the old list
// untouched. Handles past kTrackingSlots are still checked but not kept. A null array or a count
// of 0 clears the list.
int SetTrackingOrder(int instance, int count, const uint32_t* handles) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  std::vector<uint32_t> list;
  for (int i = 0; handles && i < count; ++i) {
    if (!InTable(r, handles[i])) return kObjectHandleInvalid;
    if (static_cast<int>(list.size()) < kTrackingSlots) list.push_back(handles[i]);
  }
  r->TrackingList = std::move(list);
  return 0;
}

void HideTrackedObjects(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  CollectFileViews(instance);
  for (uint32_t& handle : r->TrackingList) {
    GraphicObject* object = FindGraphicObject(instance, handle);
    if (!object) {
      // The entry is blanked in place because erasing it would upset the loop over the list.
      // FindGraphicObject refuses 0, so later passes skip it.
      handle = 0;
      continue;
    }
    InvalidatePenCache();
    HideDynamicElement(object->Element());
  }
}

void TrackObjectsToPoint(int instance, const Point3d& point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  CollectFileViews(instance);
  // A copy: a target's tracking step must not see the list change under it.
  const std::vector<uint32_t> order = r->TrackingList;
  // Each handle is looked up afresh, so an object destroyed by an earlier step is skipped instead
  // of being reached through a stale pointer.
  for (uint32_t handle : order) {
    GraphicObject* object = FindGraphicObject(instance, handle);
    if (!object) continue;
    InvalidatePenCache();
    // The old image has to go while the chain still holds the old geometry; TrackToPoint comes
    // after it. Types not listed below are hidden and not shown again here.
    HideDynamicElement(object->Element());
    switch (object->GetElementType(0)) {
      case 2: case 3: case 4: case 6: case 7: case 17:
        object->TrackToPoint(point);
        ShowDynamicElement(object->Element());
        break;
      default:
        break;
    }
  }
}

// Turns the event's position into a design point by passing it through the instance's data points:
// they are cleared, the position is applied as a dynamic point, read back and dropped again. Data
// points collected before the call are therefore lost.
int TrackGraphicObjects(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  ClearDataPoints(instance);
  ApplyDynamicPoint(instance, event.X, event.Y);
  Point3d point{};
  GetDataPoints(instance, &point, 1);
  DropLastDataPoint(instance);
  TrackObjectsToPoint(instance, point);
  return 0;
}

int WriteAllGraphicObjects(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  // The loop runs over a copy of the table, so a change to the slots during a write cannot disturb
  // it. Empty slots fail the lookup, and the results of the single writes are not passed on.
  const std::array<uint32_t, kObjectSlots> handles = r->ObjectHandles;
  for (uint32_t handle : handles)
    if (GraphicObject* object = FindGraphicObject(instance, handle)) object->Write();
  return 0;
}

int GraphicObject::Draw() {
  DisplayParams params;
  DrawElementInCurrentView(instance_, &element_, &params);
  return 0;
}

int GraphicObject::DrawInViews(const DisplayParams* params) {
  CollectFileViews(instance_);
  DrawElementInViews(&element_, params);
  return 0;
}

int GraphicObject::DrawInHeldDCs() {
  DisplayParams params;
  params.Flags = kDrawHeld;
  CollectFileViews(instance_);
  DrawElementInHeldDCs(&element_, &params);
  return 0;
}

int GraphicObject::DrawIgnoringLevelSymbology() {
  DisplayParams params;
  params.Flags = kDrawIgnoringLevelSymbology;
  CollectFileViews(instance_);
  DrawElementInViews(&element_, &params);
  return 0;
}

// The object is marked as displayed before anything else, so the mark is set even for an empty
// chain or an unknown mode, where nothing is drawn.
int GraphicObject::DisplayInMode(int mode) {
  displayed_ = 1;
  if (element_.Count < 1) return 0;
  CollectFileViews(instance_);
  switch (mode) {
    case kDisplayNormal:
      DrawElementNormal(&element_);
      break;
    case kDisplayErase:
      EraseElementInViews(&element_);
      break;
    case kDisplayXor:
      XorDrawElementInViews(&element_);
      break;
    default:
      break;
  }
  return 0;
}

int GraphicObject::DisplayDraw() { return DisplayInMode(kDisplayNormal); }
int GraphicObject::Display() { return DisplayInMode(kDisplayXor); }
int GraphicObject::DisplayErase() { return DisplayInMode(kDisplayErase); }

int GraphicObject::AddObject(const GraphicObject& other) {
  return AppendComponents(&element_, other.Element());
}

// The current element is copied to the shared working scratch chain first, which overwrites
// whatever that chain held. The first failing step gives the result, and the object is then
// unchanged.
int GraphicObject::AddCurrentElement() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  CurrentElement* current = r ? FileCurrentElement(r) : nullptr;
  if (!current) return kNoValidCurrentElement;
  if (int rc = current->CheckValid(); rc != 0) return rc;
  ElementChain* scratch = ScratchChain(scratch_chain::kWorking);
  if (int rc = current->CopyToNode(scratch); rc != 0) return rc;
  return AppendComponents(&element_, scratch);
}

int GraphicObject::AddToCell(ElementChain* cell) const {
  return cell ? CopyElementChain(cell, &element_) : kNoValidCurrentElement;
}

// A result of 0 does not prove that something was written: a refused redline file, an empty chain
// or a drawing without a document also end in 0. The branch follows the object's own file_kind_,
// not the kind of the file returned.
int GraphicObject::Write() {
  FileBlock* file = nullptr;
  if (PrepareRedlineWriteFile(instance_, &file) != 0 || !file) return 0;
  if (element_.Count < 1) return 0;
  if (file_kind_ == kKindDwg) {
    // A drawing's entity enters the drawing through its document, not the design writer.
    AttachedFileNode* node = FindAttachedFileNode(instance_, file->Name);
    if (!node || !node->Dwg) return 0;
    const int32_t added = AppendChainToAttachedFile(instance_, node, &element_, 1);
    return added < 0 ? added : 0;
  }
  ArmElementAppend();
  AppendElementChain(instance_, file, &element_);
  return 0;
}

int GraphicObject::WriteToFile(const char* name) {
  if (!name || !*name) return kObjectFileNotDesign;
  // A page that embeds the plug-in may only add to a design the instance already shows.
  if (CurrentEngineHost().runs_in_plugin && !FindAttachedFileNode(instance_, name)) {
    HostShowError(instance_, std::string("Write refused: ") + name + " is not a design of this page");
    return kObjectFileNotDesign;
  }
  char path[kMaxPath];
  // The copy is always terminated; a name of kMaxPath characters or more is cut.
  std::snprintf(path, sizeof path, "%s", name);
  FileBlock* file = nullptr;
  if (OpenFileAndGetRecord(instance_, path, kFileModeReadWrite, 0, 0, &file) > kOpenNew || !file)
    return kObjectFileNotDesign;
  if (file->Kind != kKindDgn2d && file->Kind != kKindDgn3d) return kObjectFileNotDesign;
  ArmElementAppend();
  const int32_t rc = AppendElementChain(instance_, file, &element_);
  return rc < 0 ? rc : 0;
}

// The current element then refers to this object's own chain, which is why ForgetAsCurrent must
// run before the object is destroyed.
int GraphicObject::MakeCurrentElement() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  CurrentElement* current = r ? FileCurrentElement(r) : nullptr;
  if (!current) return kNoValidCurrentElement;
  return current->SetFromNode(&element_);
}

}  // namespace krt
