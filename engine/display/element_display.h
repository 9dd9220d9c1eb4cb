// Drawing an element in every view of its file without a redraw (drawn, erased, highlighted or
// rubber-banded), the locate marker, the tool point list, and the pens every primitive draws with.
#pragma once

#include "engine/display/display_state.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementChain;
struct InstanceRecord;
struct ViewRecord;

// Rebuilds the list of views the loops below walk: the views of every open instance on the
// instance's master file (CollectFileViews), or of any file by name, every open view without one.
int CollectFileViews(int instance);
void CollectViewsOfFile(const char* file_name);

// Draws the chain in every listed view and into each view's back buffer.
void DrawElementInViews(ElementChain* node, const DisplayParams* params);
void DrawElementNormal(ElementChain* node);
void DrawElementIgnoringLevelSymbology(ElementChain* node);
// As DrawElementInViews, into the contexts and raster operations the caller holds.
void DrawElementInHeldDCs(ElementChain* node, const DisplayParams* params);
// Draws the chain in the background colour; it is no longer shown as a dynamic.
void EraseElementInViews(ElementChain* node);

// Rubber bands: an exclusive-or draw in the windows only, so a repaint from the back buffer shows
// the picture without them. Show does nothing when the chain is already shown or never dynamic;
// Hide draws only a chain that is shown, and gives a chain without a buffer one. Both 0.
int ShowDynamicElementWith(ElementChain* node, const DisplayParams* params);
int ShowDynamicElement(ElementChain* node);
int HideDynamicElementWith(ElementChain* node, const DisplayParams* params);
int HideDynamicElement(ElementChain* node);
// One exclusive-or draw, the shown mark left alone.
void XorDrawElementInViews(ElementChain* node);

// Erases the instance's fence when it is shown.
void EraseFence(int instance);

// Draws the chain in the instance's current view by its file's kind, component by component.
void DrawElementInCurrentView(int instance, ElementChain* node, const DisplayParams* params);

// Mode 1 shows the cross at the point, any other mode removes the one shown (an inverting pen:
// the second draw at one point takes the first away).
void DrawLocateMarker(int instance, int mode, const Point3d& point);

// The tool point list: at most kToolPoints points, each a pixel and a design position.
inline constexpr int kToolPoints = 100;
// 0, or -1 when the list is full (nothing is added).
int AddToolPoint(int instance, int pixel_x, int pixel_y);
int AddConstrainedToolPoint(int instance, int pixel_x, int pixel_y, double ratio, int unconstrained);
void SetToolPixelPoint(const double point[2], int n);
int GetToolPixelPoints(double (*points)[2], int* count);
int GetToolDesignPoints(Point3d* points, int* count);
void DropLastToolPoint();
void ClearToolPoints();
void GetDesignPointAtPixel(int instance, int pixel_x, int pixel_y, Point3d* point);
void SetCursorPointAndCollectViews(int instance, int pixel_x, int pixel_y);
// The cursor point at the pixel goes to the running tool's data points.
void AddCursorPointToDataPoints(int instance, int pixel_x, int pixel_y);
// The plane length of the polyline through the tool's data points, and the area of the polygon
// they make (0 under three vertices); the data points are left as they were.
double GetToolPolylineLength();
double ComputeToolPointArea();

// Drawing aids: a line from the design origin to the point in colour 1, 5 pixels wide, and a
// line between two pixels of the current view in a colour of the table.
void DrawVectorFromOrigin(int instance, const Point3d& point);
void DrawVectorFromOriginInt(int instance, int x, int y);
void DrawVectorFromOrigin2d(int instance, double x, double y);
void DrawVectorFromOrigin3d(int instance, double x, double y, double z);
void DrawPixelLine(int instance, int x1, int y1, int x2, int y2, int colour);

// Makes the pen for the params' colour at a width in pixels and a line style 0-7, selects it into
// the current view's context (and its second target) and leaves its colour as the instance's
// current RGB. While the view records, the pen goes to its display list instead.
void SelectElementPen(InstanceRecord* record, const DisplayParams* params, int width, int style);
// Puts back the pens the view's pen replaced and deletes it.
void ReleaseViewPen(int instance);
void ReleasePenOfView(ViewRecord* view);
// Forgets the width of the last pen, so the next element selects its own.
void InvalidatePenCache();

// The colour a pen of these params draws with, after the print and screen colour rules: what
// SelectElementPen selects, for a context with that raster operation.
uint32_t ResolvePenColor(const InstanceRecord* record, const DisplayParams* params, int rop2);
// The dash lengths in pixels of line style 1-7 at scale factor f and dash unit u; the count.
int PenDashArray(int style, double f, double u, uint32_t dashes[6]);
// The pen an element line of that colour, pixel width and style is drawn with: cosmetic for width
// and style 0, else geometric with flat ends and the style's dashes (f and u as PenDashArray
// takes them; on screen 1 and 4). On the Windows 95/98 platform a styled pen is one pixel wide.
platform::PenHandle CreateElementPen(uint32_t color, int width, int style, double f = 1.0,
                                     double u = 4.0);

}  // namespace krt
