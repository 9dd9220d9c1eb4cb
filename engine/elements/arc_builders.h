// Builders of ellipses (type 15) and arcs (type 16) from the ellipse block of an attributes
// record, and the placements that compute that block from data points: circles by centre and
// edge, arcs by edge and by centre, ellipses by their primary axis and a point, the circle fence,
// and the construction lines a placement shows. The Precision Input dialog takes no part until
// the dialogs exist: it is never open, so no field overrides a value and none is written.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

// Methods of the arc and ellipse placements.
inline constexpr int kByEdge = 0, kByCentre = 1;
// The arc placement reads at most this many data points.
inline constexpr int kArcDataPoints = 8;

// Bodies into a buffer (header at buffer word 1). They set the axis product fields and the
// exact-trigonometry switch of the record. 0, or kDegenerateGeometry when a value of the
// ellipse block is not a number.
int BuildEllipse2d(int instance, uint16_t* buffer, ElementAttributes* attributes);
int BuildEllipse3dInView(int instance, uint16_t* buffer, ElementAttributes* attributes);
int BuildEllipse3d(int instance, uint16_t* buffer, ElementAttributes* attributes);
int BuildArcElement(int instance, ElementChain* chain, ElementAttributes* attributes);
int BuildArc3d(int instance, ElementChain* chain, ElementAttributes* attributes);

// Widen the element range by the outline: 40 points and the end point of a plane arc or
// ellipse; 41 points of a 3D one turned by its matrix.
void AccumulateArc(ElementAttributes* attributes);
void AccumulateEllipse3d(const ElementAttributes& attributes, const RotationMatrix& matrix);
// Widens the element range by a stored 2D ellipse's points at every whole degree, 0 to 360.
// 0, or kElementLength when the element is too short for an ellipse.
int AccumulateEllipse2dElement(const uint16_t* element);

// With a record its ellipse block is used unchanged; without one the circle runs from the first
// data point through the second.
int CreateCircleElement(int instance, const ElementAttributes* attributes, ElementChain* chain);
// Into the chain, or the instance's fence chain when none is given.
int CreateCircleFenceElement(int instance, ElementChain* chain);
// The construction lines' chains get an element as the points allow; the arc only with
// exactly three points. 0, kTooFewPoints, kDegenerateGeometry (no arc through the points).
int CreateArcFromDataPoints(int instance, int method, ElementChain* arc, ElementChain* first_line,
                            ElementChain* second_line);
int CreateEllipseFromDataPoints(int instance, const ElementAttributes* attributes, int method,
                                ElementChain* ellipse, ElementChain* first_line,
                                ElementChain* second_line);

}  // namespace krt
