// The device point list and the drawing primitives built on it: design points carried through
// the shared cells being drawn, the reference attachment and the current view into pixels, and
// each finished primitive handed to the one place the output mode and the view say it goes.
#pragma once

#include <cstdint>

#include "engine/display/display_services.h"
#include "engine/display/display_state.h"
#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace krt {

class PointList;
struct AttachedFileNode;
struct InstanceRecord;

// ProjectDesignPoint and ProjectDesignPointDirect: the point was projected, or a depth test (or
// the secondary output object) took it and the result is the previous point's pixel.
inline constexpr int kPointProjected = 0;
inline constexpr int kPointDropped = 1;

// Doubles both buffers of the list, keeping their contents; a failed allocation goes to the
// fatal-error hook as "out of memory" and leaves the list as it was. True when it grew.
bool GrowDevicePointBuffer();

// The shared cells being drawn carried into a point, innermost cell first: their whole
// transforms, or their 2x2 parts and x, y offsets. The line output's segments take the same.
void ApplySharedCellNesting3d(int instance, Point3d* point);
void ApplySharedCellNesting2d(int instance, Point3d* point);

// Projects the current segment's start (which it overwrites with its transformed value) and
// appends its pixel to the list: the 3D form for 3D designs and drawings, the 2D form for the
// others (a 2D call in a 3D design takes z = 0 and the 3D form).
void AddDevicePoint3D(InstanceRecord* record);
void AddDevicePoint2D(InstanceRecord* record);
// The same for each of `n` points in turn, the current segment's start left at the last.
void AddDevicePoints2D(InstanceRecord* record, const Point3d* points, int n);

// A run of 2D design points placed from the corners' coordinates by arithmetic that keeps their
// order in x and in y (each point's x and y never move against a coordinate of the corner box):
// true, with the pixel, when every corner lands on one pixel of the current view, and then
// every point of the run does, so that AddDevicePointsOnPixel2D stores the run as
// AddDevicePoints2D would without carrying each point. False where the view's road could mix x
// and y (a turned view, cells, references) or takes no pixels (the secondary output).
bool FindCommonPixel2D(InstanceRecord* record, const Point3d* corners, int n, int32_t pixel[2]);
// `n` points on `pixel`, `last` the run's last point: what they record, store and leave behind.
void AddDevicePointsOnPixel2D(InstanceRecord* record, const int32_t pixel[2], const Point3d& last,
                              int n);
// On by default; the tests turn it off to compare what a run stored both ways draws and records.
void SetSubPixelShortcut(bool on);
// How many hulls FindCommonPixel2D put on one pixel since the process started.
int64_t RunsStoredOnOnePixel();

// FlushDevicePoints (display_services.h) ends every primitive and empties the list.

// The list's points as one polyline with the current weight; z is ignored.
int DrawPointBuffer(int instance, const PointList& points, int style);
// Each consecutive pair of points as one 3D segment.
void DrawPointListSegments3d(int instance, const PointList& points);
// One element of a drawing kept in the 3D element form; word_count bounds what is read of it.
void DrawElementInDrawing(int instance, const uint16_t* element, int word_count,
                          DisplayParams* params);
// After a view update: the instance's fence drawn in every view of its file again.
void RedrawFence(int instance);
// The pixel width of a weight 0-31 for the current output mode and view.
int GetWeightPixels(int instance, int weight);

// One design point to unrounded pixels of the current view, drawing and recording nothing; the
// reference attachment counts only with `reference` set, and `flip` measures y from the bottom.
// ProjectDesignPoint gives window pixels while the view records; the Direct form gives the
// recording's own pixels. kPointProjected, kPointDropped, or kNoInstance (result untouched).
int ProjectDesignPoint(int instance, const Point3d& point, double result[2], int flip,
                       int reference);
int ProjectDesignPointDirect(int instance, const Point3d& point, double result[2], int flip,
                             int reference);

// The four back-buffer handles of the current view. The getter leaves its outputs alone when
// the instance or view is missing and skips a null output.
void SetViewBackBuffer(int instance, platform::DcHandle shown_in, platform::DcHandle back_dc,
                       platform::BitmapHandle bitmap, platform::BitmapHandle previous);
void GetViewBackBuffer(int instance, platform::DcHandle* shown_in, platform::DcHandle* back_dc,
                       platform::BitmapHandle* bitmap, platform::BitmapHandle* previous);

// Thick lines in pixels, with the width last given to SelectElementPen: width + 1 copies, each
// moved by one pixel from floor(-width / 2), along x for steep segments and along y otherwise.
// DrawThickLine draws one plain line for a width of 0 or less; DrawThickPolyline always draws
// the copies (one for width 0). `xy` holds x, y pairs, `count` 32-bit values in all.
void DrawThickLine(platform::DcHandle dc, int x1, int y1, int x2, int y2);
void DrawThickPolyline(platform::DcHandle dc, const int32_t* xy, int count);
void DrawPolyline(platform::DcHandle dc, const int32_t* xy, int count);

}  // namespace krt
