// The steps every element builder shares: the attributes it works on, the kind of file that
// receives the element, the chain it builds into and the numbers it stores.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;
struct InstanceRecord;
struct ViewRecord;

namespace builder {

// A whole copy of the caller's record, or the active settings when none is given.
void TakeAttributes(int instance, const ElementAttributes* given, ElementAttributes* out);
int ActiveKind(int instance);
int MasterKind(int instance);
// The kind of the instance's redline file among its attached files; 0 when it has none.
int RedlineKind(int instance);
// Drawings and V8 designs build through their own documents.
bool IsDocumentKind(int kind);
// The DGN form for a kind: 3 for a 3D design, else 2.
inline int DgnForm(int kind) { return kind == 3 ? 3 : 2; }

// Empties the chain and gives its head with a buffer, count 1 and the kind stamped; null, with
// count 0, without memory.
ElementChain* StartChain(ElementChain* chain, int kind);
// The next link of a chain being built (count raised), with a buffer; null without memory.
ElementChain* NextLink(ElementChain* chain);

bool AllFinite(const Point3d* points, int count);
bool Finite(const Point3d& point);
// A coordinate truncated toward zero as a long at the element word.
void PutCoordinate(uint16_t* element, int word, double value);
// The word after the element in its buffer: where the element builders leave 0xFFFF.
void MarkEnd(uint16_t* buffer);

// The current view, null without one.
ViewRecord* CurrentView(int instance);
// Design to view: the current view's rotation, the identity without a view.
RotationMatrix ViewMatrix(int instance);
// The view's matrix transposed, its angles read back, the z angle added and the matrix rebuilt
// with scales 1.
RotationMatrix OrientationInView(const RotationMatrix& design_to_view, double z_angle);
// The colour table entry 255 of the instance's file: bright when every channel is above 220.
bool BrightBackground(int instance);
// The instance's fence chain, made when it has none; null without the instance or memory.
ElementChain* FenceChain(int instance);

}  // namespace builder
}  // namespace krt
