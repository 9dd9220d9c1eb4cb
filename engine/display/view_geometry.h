// Opening a view on a file or a saved view, placing design ranges in its window, rotating it,
// and the mappings between pixels, view coordinates and design coordinates.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;

// Results of the view geometry.
inline constexpr int kViewFileNotOpened = 33;   // OpenView: the file cannot be opened
inline constexpr int kViewNoInstance = 34;      // OpenView: the instance slot is empty
inline constexpr int kViewWindowEmpty = -1;     // SetViewArea: the window has no area
inline constexpr int kViewNotPlaced = 1;        // ViewPixelToDesign: no view, or no window area
inline constexpr int kViewRotationRefused = 1;  // RotateViewByAngle: a 3D design
inline constexpr int kSavedViewNotFound = 1;    // AttachSavedView
inline constexpr int kErrorCodeNoSuchSavedView = 3000;  // reported to the host

// String-table ids of the view geometry's texts.
inline constexpr int kStrNoSuchSavedView = 20501;  // "no such saved view %s to attach"

// Opens the instance's current view on a file: view -1 is the file's default view; mode 1
// opens saved view n instead of header view n; which_file 0 is the master, 1 the second file.
// 0, kViewFileNotOpened or kViewNoInstance.
int OpenView(int instance, int view, int mode, int which_file);
// The first of the header's eight views marked on, 1-8; 1 when none is or the file is no DGN.
int FindFirstDisplayedView(int instance);

// Places a range (low x, y, z, high x, y, z) in the current view's window, widening its short
// side to the window's aspect; mode 1 keeps the top edge. The widened corners are written
// back into the range. 0, or kViewWindowEmpty with nothing changed.
int SetViewArea(int instance, double range[6], int mode);
// Places a range in the current view; a rotated 2D view first takes in the rotated corners.
void FitViewToRange(int instance, const double range[6]);
// Places a range in the current view, through the view rotation for a rotated 3D view.
void FitRangeInView(int instance, const double range[6]);
// The fit commands' placing: the range (in view coordinates: design coordinates turned by the
// view rotation) with a margin on every side, at the scale SetViewArea gives it, its middle at
// the window's middle. 0, or kViewWindowEmpty with nothing changed.
int ShowRangeWhole(int instance, const double range[6]);
// The range of a 2D design range in the current view's coordinates: its four corners turned
// by the view rotation (the range itself for an unrotated view).
void ViewRangeOfDesignRange(InstanceRecord* record, const double range[6], double out[6]);

// Turns a point in place by the current view's 2D rotation about the view range's low corner
// (nothing for an unrotated view); z becomes 0. UndoViewRotation is the inverse, for 2D
// designs only.
void ApplyViewRotation(InstanceRecord* record, Point3d* point);
void UndoViewRotation(InstanceRecord* record, Point3d* point);
// The current view's rotation about z in degrees.
double GetViewRotationAngle(int instance);
// Turns the current view by an angle in degrees about its window's middle; 0, or
// kViewRotationRefused for a 3D design.
int RotateViewByAngle(int instance, double degrees);

// A pixel of the current view as a design point, into the instance's cursor point; 0, or
// kViewNotPlaced with nothing changed.
int ViewPixelToDesign(InstanceRecord* record, double pixel_x, double pixel_y);

// Opens the saved view of that name (blanks and tabs around it ignored, case too); 0, or
// kSavedViewNotFound after reporting the error to the host.
int AttachSavedView(int instance, const char* name);

// Range and point transforms through the current view's rotation R (Rt its transpose). A
// start of 1 sets the range to the point, otherwise the range is widened by it.
void WidenRangeByViewPoint2d(int instance, const Point3d& point, double range[6], int start);
void WidenRangeByViewPoint3d(int instance, const Point3d& point, double range[6], int start);
// The eight corners of a box through R: the first starts the range / all widen it.
void ViewRangeOfBox(int instance, const double box[6], double range[6]);
void WidenRangeByViewBox(int instance, const double box[6], double range[6]);
// The four corners of a rectangle (low x, low y, high x, high y) through R's 2D part.
void ViewRangeOfRectangle(int instance, const double rectangle[4], double range[6]);
void WidenRangeByDesignPoint(int instance, const Point3d& point, double range[6], int start);
// The eight corners of a view box through Rt.
void DesignRangeOfViewBox(int instance, const double box[6], double range[6]);

}  // namespace krt
