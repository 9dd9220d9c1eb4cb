// Builders of lines (type 3), line strings (4), shapes (6), the view and fence blocks, the shape
// fence and curves (11) from points and an attributes record. None of them writes a file: the
// caller appends the chain (AppendChainToActiveFile). A record argument may be null: the
// builder then works from the active settings; a given record is never changed.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

inline constexpr int kMaxLineStringVertices = 101;
// The data-point builders fetch at most this many points and use at most 101 of them.
inline constexpr int kDataPointsFetched = 102;

// The builders answer 0, kTooFewPoints, kDegenerateGeometry (a point that is not a number, a
// degenerate curve end), kElementLength (more vertices than an element holds), the redline
// gate's refusal, or the document's failure for drawings and V8 designs; the chain then holds
// no element (count 0).

// Element bodies into a buffer (header at buffer word 1).
int BuildLine2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                const ElementAttributes& attributes);
int BuildLine3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                const ElementAttributes& attributes);
// type_word is the type times 256 (4 a line string, 6 a shape); then the record's linkage
// words, the active linkages and, for a shape with the fill switch, the fill-colour linkage.
int BuildVertexElement2d(int instance, int type_word, const Point3d* points, int count,
                         uint16_t* buffer, const ElementAttributes& attributes);
int BuildVertexElement3d(int instance, int type_word, const Point3d* points, int count,
                         uint16_t* buffer, const ElementAttributes& attributes);
int BuildViewBlock2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                     const ElementAttributes& attributes);
int BuildViewBlock3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer,
                     const ElementAttributes& attributes);
// The view blocks with the fence symbology applied to the active attributes.
int BuildFenceBlock2d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer);
int BuildFenceBlock3d(int instance, const Point3d& p0, const Point3d& p1, uint16_t* buffer);
// Two points give a line; one or none leave the element at its header.
int BuildCurve2d(int instance, const Point3d* points, int count, uint16_t* buffer,
                 const ElementAttributes& attributes);
int BuildCurve3d(int instance, const Point3d* points, int count, uint16_t* buffer,
                 const ElementAttributes& attributes);

// The active attributes with the fence's colour, weight and style.
void ApplyFenceSymbology(int instance, ElementAttributes* attributes);

int CreateLineFromDataPoints(int instance, const ElementAttributes* attributes,
                             ElementChain* chain);
int CreateLineElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                      const Point3d& p0, const Point3d& p1);
int CreateLine3dElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                        const Point3d& p0, const Point3d& p1);
int BuildLine3dOrEntity(int instance, const Point3d& p0, const Point3d& p1, ElementChain* chain,
                        const ElementAttributes* attributes);
int CreatePreviewLine(int instance, const ElementAttributes* attributes, ElementChain* chain);
// Split into elements of at most 101 vertices, consecutive ones sharing a point.
int CreateLineStringElements(int instance, const ElementAttributes* attributes,
                             ElementChain* chain, const Point3d* points, int count);
int CreateLineStringFromDataPoints(int instance, const ElementAttributes* attributes,
                                   ElementChain* chain);
// More than two points get the first one again as the closing vertex.
int CreateShapeElement(int instance, const Point3d* points, int count,
                       const ElementAttributes* attributes, ElementChain* chain);
int CreateShapeFromDataPoints(int instance, const ElementAttributes* attributes,
                              ElementChain* chain);
int CreateBlockFromDataPoints(int instance, ElementChain* chain);
int CreateBlockElement(int instance, const Point3d& p0, const Point3d& p1, ElementChain* chain);
int CreateBlockFence(int instance);
// Into the chain, or the instance's fence chain when none is given.
int CreateShapeFenceElement(int instance, ElementChain* chain);
int CreateCurveFromDataPoints(int instance, const ElementAttributes* attributes,
                              ElementChain* chain);
int CreateCurveElement(int instance, const ElementAttributes* attributes, ElementChain* chain,
                       const Point3d* points, int count);
// The two vertices added beyond p2 (near and far); kCurveEndDegenerate when p0 = p1 or
// p1 = p2, else 0.
inline constexpr int kCurveEndDegenerate = 1;
int CurveEndPoints(const Point3d& p0, const Point3d& p1, const Point3d& p2, Point3d* near_point,
                   Point3d* far_point);

}  // namespace krt
