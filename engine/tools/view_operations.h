// What the current view of an instance shows, and the mappings between its pixels and design
// points: the geometry behind the view tools, the zoom and pan members, the scroll bars and
// printing. None of these draws; after a change they ask for a redraw or leave it to the caller.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct ToolEvent;

// String-table ids of the view operations' texts.
inline constexpr int kStrMinimumWindow = 66;
inline constexpr int kStrMaximumWindow = 67;

// ViewRecord::ChangedSides: the edges of the design area the last window change moved.
namespace changed_side {
inline constexpr int32_t kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;
}  // namespace changed_side

// SolveLinear2x2 results besides 0.
inline constexpr int kSolveDegenerate = -1;   // a00 and a10 or a01 are 0
inline constexpr int kSolveSingular = -2;     // the determinant is 0

// Makes the current view show the range of two corners (in any order): mode 0 centres it, mode
// 1 puts its upper-left corner at the window's upper-left.
void ShowRangeInView(int instance, const Point3d corners[2], int mode);
// The area 2 x extent / factor about a design point (z is not used): factor 2 keeps the size,
// 4 zooms in by two, 1 out by two. A factor that is not a positive number is refused.
void ZoomAboutPoint(int instance, double x, double y, double z, double factor);
// The pixel box 2 x width / factor by 2 x height / factor about the pixel becomes the area.
void ZoomAboutPixel(int instance, double pixel_x, double pixel_y, double factor);
// ZoomAboutPixel at (right / 2, bottom / 2) of the pixel rectangle.
void ZoomAboutWindowCentre(int instance, double factor);
// ZoomViewAboutCenter (weight_sample.h), then RedrawCurrentView.
void ZoomViewAboutCentre(int instance, double factor);
// Forgets the view-rectangle ratio and shows the same area about the window centre again.
void RecentreView(int instance);
// The zoom behind ZoomByUors: a 2D design's point is turned into view orientation and cut to
// whole units first.
void ZoomAboutUorPoint(int instance, int32_t x, int32_t y, double factor);
// The window the current view shows (low x, y, z, high x, y, z): a drawing master's view window,
// else the view's window area; 0, or -1 without a view.
int GetShownViewWindow(int instance, double range[6]);
// Keeps the offset as the instance's last pan and, unless the view draws through its display
// list (which the host shifts instead), recentres on the window centre moved by (dx, dy).
void PanViewByPixels(int instance, int dx, int dy);
// A scroll pan shown by shifting the display list: the offset is added to the list's pan.
void AccumulateScrollPan(int instance, int dx, int dy);
// Ends a live scroll pan once it has rested for kLivePanRestMilliseconds (in the plug-in at the
// first call): the list's offset goes, a replay is asked for and the window invalidated.
void FinishScrollPan(int instance);
inline constexpr int32_t kLivePanRestMilliseconds = 400;
// The instance whose view is being live-panned, 0 when none.
int GetLivePanInstance();
// A view that keeps a display list replays it, others are drawn anew; the window is invalidated.
void RedrawCurrentView(int instance);
// Update request 2 (replay), then the window is invalidated.
void RepaintFromDisplayList(int instance);
// 1 shows the wait cursor and remembers the one before, 0 puts that back; nothing while a
// dynamic view tool runs.
void SetWaitCursor(int instance, int on);
// The current view's pixel rectangle; the outputs are left alone for instance 0 or no view.
void GetViewPixelRectangle(int instance, int32_t* left, int32_t* top, int32_t* right,
                           int32_t* bottom);
// A new pixel rectangle for the current view; with full = 1 it is the whole window too, and
// the design area grows or shrinks with the window's edges at the same scale.
void SetViewWindowRectangle(int instance, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int full);
// Pixel width and height from the pixel rectangle and, when both design extents are non-zero,
// the scales in pixels per design unit.
void UpdateViewScale(InstanceRecord* record);
// Cursor point and current point from a pixel of the current view (a point the container handed
// in wins once; grid lock applies). 0.
int SetCursorPointFromPixel(InstanceRecord* record, double pixel_x, double pixel_y);
// SetCursorPointFromPixel and the cursor point it left.
void PixelToDesignPoint(int instance, double pixel_x, double pixel_y, Point3d* point);
// The cursor point of a pixel, through a drawing's or plug-in file's own conversion where it
// has one; the outputs take the cursor point.
void ConvertScreenToWorld(int instance, int pixel_x, int pixel_y, double* x, double* y, double* z);
// Orders each axis of a range (low x, y, z, high x, y, z) so that low <= high.
void NormalizeRange(double range[6]);
void OrderRectangleCorners(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void OrderCornerPairs(double first[2], double second[2]);
// The first two tool points in design form: the second as low corner, the first as high.
void GetToolPointRange(double range[6]);
// The box of the first two data points, cut to whole units: 2D ordered (z untouched), 3D as given.
void GetFenceRangeFromDataPoints2d(double range[6]);
void GetFenceRangeFromDataPoints3d(double range[6]);
// The instance's fence: whether one is active, and its range box.
void GetFenceRange(int instance, int* active, double range[6]);
// The open views of the event's instance on its master file.
int CountInstanceViews(const ToolEvent& event);
// u, v with a00 u + a01 v = b0 and a10 u + a11 v = b1: 0, or kSolveDegenerate / kSolveSingular
// with u and v left at 0.
int SolveLinear2x2(double a00, double a01, double b0, double a10, double a11, double b1,
                   double* u, double* v);

}  // namespace krt
