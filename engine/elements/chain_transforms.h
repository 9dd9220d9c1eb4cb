// Moving, copying, rotating and scaling whole element chains with their components: the chain
// transformer, the transform of a chain by a matrix, and the move from the anchor point to a
// target point with the file's pending scales and angle. Every element's range block and every
// complex header's range are right afterwards. Also the saved points, slot 0 the anchor.
#pragma once

#include "engine/geometry/geometry_types.h"
#include "engine/geometry/rotations.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

inline constexpr int kSavedPoints = 5;
// Move modes: 0 the anchor follows to the target; 1 the anchor stays; 2 only the pending scales
// act, about the target.
inline constexpr int kMoveFollow = 0, kMoveKeepAnchor = 1, kMoveScaleOnly = 2;

// Slots outside 0..4 are ignored (the point out is then the origin).
void SetSavedPoint(int slot, const Point3d& point);
void GetSavedPoint(int slot, Point3d* point);
void SaveFirstDataPoint(int instance);

int ApplyChainTransform(int instance, ElementChain* chain, const Transform& t);
int TransformElementChain(int instance, int file_kind, ElementChain* chain, const Transform& t,
                          const ElementAttributes* record);
int TransformElementChainForMaster(int instance, ElementChain* chain, const Transform& t,
                                   const ElementAttributes* record);
int MoveElementChain(int instance, ElementChain* chain, const Point3d& target, int mode);

void TransposeMatrix3(RotationMatrix* result, const RotationMatrix& matrix);
void UpdateTransformMatrix(Transform* t);

}  // namespace krt
