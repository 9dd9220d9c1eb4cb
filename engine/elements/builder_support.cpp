/*
 * Gives the element builders their common ground: a working attributes record, the kind of the
 * receiving file, a started chain and the current view's orientation. The lookups go through the
 * instance record and answer a missing instance with 0, null, false or the identity, so builders
 * can call them without a test of their own. StartChain comes before any body is written, and
 * MarkEnd after the element has its final length.
 */
#include "engine/elements/builder_support.h"

#include <cmath>
#include <new>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"

namespace krt::builder {

void TakeAttributes(int instance, const ElementAttributes* given, ElementAttributes* out) {
  if (given) {
    *out = *given;
    return;
  }
  *out = ElementAttributes{};
  GetActiveElementAttributes(GetInstanceRecord(instance), out);
}

int ActiveKind(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->ActiveKind : 0;
}

int MasterKind(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->MasterKind : 0;
}

int RedlineKind(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  // Both are needed: a redline name on the instance, and an attached node flagged as redline and
  // not deleted. The first such node decides.
  if (!r || !r->RedlineFileName[0]) return 0;
  for (const AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Redline) return n->Kind;
  return 0;
}

bool IsDocumentKind(int kind) {
  return kind == kKindDwg || kind == kKindV8_2d || kind == kKindV8_3d;
}

ElementChain* StartChain(ElementChain* chain, int kind) {
  if (!chain) return nullptr;
  // Set before the append, so a failed one leaves an empty chain rather than old elements.
  // NextLink does neither this nor the kind stamp, so it only suits a started chain.
  chain->Count = 0;
  ElementChain* head = AppendChainLink(chain);
  if (!head) return nullptr;
  SetChainFileKind(*chain, kind);
  BufferWords(head)[0] = 0;
  return head;
}

ElementChain* NextLink(ElementChain* chain) {
  ElementChain* link = AppendChainLink(chain);
  if (link) BufferWords(link)[0] = 0;
  return link;
}

bool Finite(const Point3d& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool AllFinite(const Point3d* points, int count) {
  for (int i = 0; i < count; ++i)
    if (!Finite(points[i])) return false;
  return true;
}

void PutCoordinate(uint16_t* e, int word, double value) {
  int32_t v = 0;
  DoubleToElementLong(value, &v);
  SetElementLong(e, word, v);
}

void MarkEnd(uint16_t* buffer) {
  // The element begins at buffer word 1 and its second word counts the words after the first two.
  // A 36-word element stores 34, so it fills words 1 to 36 and the mark goes to 37.
  int after = buffer[2] + 2 + 1;
  if (after < kElementBufferWords) buffer[after] = 0xFFFF;
}

ViewRecord* CurrentView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

RotationMatrix ViewMatrix(int instance) {
  const ViewRecord* v = CurrentView(instance);
  return v ? v->Rotation : RotationMatrix{};
}

RotationMatrix OrientationInView(const RotationMatrix& m, double z_angle) {
  // The transpose of a rotation is its inverse, so this turns design-to-view into view-to-design
  // before the angles are read.
  RotationMatrix transposed;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) transposed.at(i, j) = m.at(j, i);
  double ax = 0, ay = 0, az = 0;
  GetRotationAngles(transposed, &ax, &ay, &az);
  RotationMatrix out;
  BuildRotationScaleMatrix3D(&out, 1, 1, 1, ax, ay, az + z_angle);
  return out;
}

bool BrightBackground(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return false;
  const auto& entry = r->Settings->ColorTables[kDrawingColors][255];
  return entry[0] > 220 && entry[1] > 220 && entry[2] > 220;
}

ElementChain* FenceChain(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return nullptr;
  if (!r->FenceChain) r->FenceChain = new (std::nothrow) ElementChain();
  return r->FenceChain;
}

}  // namespace krt::builder
