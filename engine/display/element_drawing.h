// Drawing one element by its type: the arc steps of the screen and the raster pictures that a
// raster header and its rows build.
#pragma once

#include <cstdint>

namespace krt {

struct CurveGeometry;
struct ElementAttributes;
struct RasterPicture;
struct ViewRecord;
class PointList;

// Arcs on the screen take at most this many segments, and at least one per two degrees.
inline constexpr int kMaxArcSegments = 90;
// Below these sizes in pixels an arc or an ellipse is drawn as one segment on the screen.
inline constexpr double kSmallArcPixels = 2.0;
inline constexpr double kSmallEllipsePixels = 1.5;
// A raster picture larger than this many pixels is not built.
inline constexpr int64_t kMaxRasterPixels = int64_t{1} << 26;

// The number of segments of a 2D arc in the instance's current view, and the signed step in
// degrees: from the pixel height of its bulge, bounded by the view's width, 1,024 and 90,
// never fewer than |sweep| / 2.
int ComputeArcSegmentCount(int instance, const ElementAttributes& arc, double* step);
// Appends the arc's points: the exact start, the inner points (exact off the screen or for
// steps under 2 degrees, else from the 1-degree tables), the exact end.
void StrokeArcForDisplay(int instance, const ElementAttributes& arc, PointList* points);
// A recorded arc stroked afresh in the instance's current view, as a fresh draw strokes it: its
// pixels in the device point list. False, and the list untouched, when a fresh draw would not
// stroke it so (too small at this scale, or drawn inside a shared cell or a reference).
bool StrokeRecordedArc(int instance, const CurveGeometry& arc, PointList* scratch);

// Starts the picture of a raster header of `length` words over the view: a white picture of
// its width and height and its rectangle in view pixels. False (and no picture) for a header
// too short for its fields or a picture too large to hold.
bool StartRasterPicture(RasterPicture* picture, const uint16_t* element, int length,
                        const ViewRecord& view);
// Writes one raster component of `length` words into the picture, every write inside the
// picture and every run stopped at its row's end; true when the picture's last row is done.
bool AddRasterRow(RasterPicture* picture, const uint16_t* element, int length);

}  // namespace krt
