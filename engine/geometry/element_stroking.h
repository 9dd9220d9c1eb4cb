// Element stroking: an element's outline as points, in the 2D and the 3D form, and the walk
// that strokes a complex element through its components.
#pragma once

#include <cstdint>

#include "engine/core/dgn_format.h"

namespace krt {

class PointList;
struct FileBlock;
struct ElementChain;

// Arc and ellipse steps: the default, the fine one, and the smallest a caller's step or the
// stroke resolution can ask for, so that no sweep takes more than 36,000 steps.
inline constexpr double kDefaultStrokeStep = 4.0;
inline constexpr double kFineStrokeStep = 0.25;
inline constexpr double kMinimumStrokeStep = 0.01;
// A stroked point with both x and y at this value is no vertex: it ends one part of the element
// (the separator vertex of a line string, the break between the parts of a drawing's element).
inline constexpr double kStrokeBreakCoordinate = -2147483648.0;
inline bool IsStrokeBreak(double x, double y) {
  return x == kStrokeBreakCoordinate && y == kStrokeBreakCoordinate;
}

// Append the element's points to the list, in the 2D or the 3D form. The element's words to
// follow must be present (at most 768 words are read); every count stored in the element is
// bounded by them, and an element too short for its type's fields appends nothing.
// step_angle 0 means none.
void StrokeElement2d(int instance, ElementView element, PointList* points, int fine,
                     double step_angle);
void StrokeElement3d(int instance, ElementView element, PointList* points, int fine,
                     double step_angle);
// Words the caller holds whole.
void StrokeElement2d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle);
void StrokeElement3d(int instance, const uint16_t* element, PointList* points, int fine,
                     double step_angle);
// The element at the position with its components; the number of elements stroked,
// kNoElementAtPosition or kElementLength.
int StrokeComplexElement(int instance, FileBlock* record, int position, PointList* points);

// Strokes the B-spline curve whose header is the link, with the poles, knots and weights of
// the links after it (at most links of them), into the list; the number of points added.
int StrokeBsplineCurveLinks(int instance, const ElementChain* header, int links, PointList* points);
// Evaluates that curve from the start of its parameter range at every step (in (0, 1]) up to
// its end, into the list; the number of points.
int EvaluateBsplineCurveLinks(int instance, const ElementChain* header, int links, double step,
                              PointList* points);
// Loads the header, poles, knots and weights of the curve or surface the chain holds into the
// renderer of the instance's file, which is made when there is none; 0.
int LoadBsplineRenderer(int instance, const ElementChain* chain);

}  // namespace krt
