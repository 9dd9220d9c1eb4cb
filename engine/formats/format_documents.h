// The DWG and V8 documents that an instance's attached files hold.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

class DwgDocument;
class V8File;
struct AttachedFileNode;
struct ElementChain;
struct FileBlock;

// The document of a drawing or V8 design, null when it cannot be made.
DwgDocument* CreateDwgDocument(int instance, const char* name, int mode, AttachedFileNode* node);
void CloseDwgDocument(DwgDocument* document);
void FreeDwgDocument(DwgDocument* document);
V8File* CreateV8File(int instance, const char* name, int mode, AttachedFileNode* node);
void FreeV8File(V8File* file);
// The drawing's extents (low x, y, z, high x, y, z); 0 when filled.
int GetDwgExtents(DwgDocument* document, double range[6]);
// Fit the current view to the document, or make it ready for display; 0 when done.
int FitDwgDocument(DwgDocument* document);
int PrepareDwgDocument(DwgDocument* document);
// Scans the drawing in place of the element scan; 0 when done.
int ScanDwgDocument(DwgDocument* document);
int FitV8File(V8File* file);
int PrepareV8File(V8File* file);
// The first of the V8 file's views marked on, else 1.
int GetV8ActiveView(V8File* file);
// Copies view n's flags, rotation and range into the current view and places the range; 0, or
// -159 when n is beyond the file's views.
int ActivateV8View(V8File* file, int n);
// Reads the drawing's current entity (with its vertices) into the chain.
int ReadDwgEntityNodes(FileBlock* record, ElementChain* chain);
// Deletes the drawing's entity that the chain carries; 0 when deleted.
int DeleteDwgEntity(int instance, ElementChain* chain);
// The window position of a drawing point (y from the top); 0, or -1 without a drawing.
int DwgDrawingToScreen(DwgDocument* document, const Point3d& point, double* x, double* y);
// Releases the DWG kit's process-wide state.
void ShutdownDwgKit();

}  // namespace krt
