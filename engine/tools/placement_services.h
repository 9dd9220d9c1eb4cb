// The non-interactive placements behind the automation members whose names end in ByUors: each
// takes its points in design units and runs the road the interactive tool runs at its last data
// point (the tool's dynamic element hidden, the redline gate, the file's views collected, the
// element built from the active attributes, appended with an undo record and drawn in every
// view of the file). A running tool keeps its handlers and its data points.
#pragma once

#include <functional>
#include <string_view>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementChain;

// Every placement answers 0 when an element was written, kPlacementRefused when the redline gate
// refused (nothing is built), the builder's negative code when building failed, or
// kPlacementNotWritten when the write file did not take the element (nothing is drawn).
inline constexpr int kPlacementRefused = -32;
inline constexpr int kPlacementNotWritten = -8;

// Completion codes the circle and ellipse placements report to the host.
inline constexpr int kCircleDone = 13;
inline constexpr int kEllipseDone = 15;

// The road they share: the points become the data points (the data-point builders read them),
// build fills the chain it is given (the tools' first element) and the written element is drawn
// and, with a code, reported done.
using PlacementBuilder = std::function<int(int instance, ElementChain* element)>;
int PlaceBuilt(int instance, const Point3d* points, int count, const PlacementBuilder& build,
               int done_code);

// Three points, passed to the arc builder in their order with the arc method the last arc tool
// left (by edge until an Arc by Radius tool has run).
int PlaceArcByPoints(int instance, const Point3d points[3]);
// Centre and a point on the circle; reports kCircleDone once written.
int PlaceCircleByPoints(int instance, const Point3d& centre, const Point3d& edge);
// Centre, end of the primary axis, a point on the ellipse; reports kEllipseDone once written.
int PlaceEllipseByPoints(int instance, const Point3d points[3]);
// A closed shape through the points (the builder uses at most 101, the closing one included).
int PlaceIrregularShapeByPoints(int instance, int count, const Point3d* points);
// Two opposite corners of a block aligned with the current view.
int PlaceBlockShapeByPoints(int instance, const Point3d& first, const Point3d& second);
// Line strings of at most 101 vertices, consecutive ones sharing their end points.
int PlaceLinestringByPoints(int instance, int count, const Point3d* points);
int PlaceCurveByPoints(int instance, int count, const Point3d* points);
// A complex chain (type 12) or complex shape (type 14) of line-string components; the shape's
// first and last points must be equal (kShapeNotClosed otherwise, nothing written).
int PlaceComplexChainByPoints(int instance, int count, const Point3d* points);
int PlaceComplexShapeByPoints(int instance, int count, const Point3d* points);
// One text element at the origin with the active text attributes.
int PlaceTextByPoint(int instance, const Point3d& origin, std::string_view text);
// A text node of the text's lines (split at line ends).
int PlaceTextNodeByPoint(int instance, const Point3d& origin, std::string_view text);

}  // namespace krt
