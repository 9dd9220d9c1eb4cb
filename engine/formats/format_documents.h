// The DWG and V8 documents that an instance's attached files hold.
#pragma once

#include <string>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

class DwgDocument;
struct DisplayParams;
class V8File;
struct AttachedFileNode;
struct ElementChain;
struct FileBlock;
struct ElementAttributes;

// The document of a drawing or V8 design, null when it cannot be made.
DwgDocument* CreateDwgDocument(int instance, const char* name, int mode, AttachedFileNode* node);
void CloseDwgDocument(DwgDocument* document);
void FreeDwgDocument(DwgDocument* document);
V8File* CreateV8File(int instance, const char* name, int mode, AttachedFileNode* node);
void FreeV8File(V8File* file);
// The names of the drawing's layouts in order, model space first: the instance's DWG master's
// rebuilt layout list.
std::vector<std::string> DwgLayoutNames(int instance);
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
// Reads the drawing's entity of that handle into the chain; the document's current entity stays.
int ReadDwgEntityNodesAt(FileBlock* record, const uint8_t handle[8], ElementChain* chain);
// The decoded points of the chain's entities, or of the entity of the handle without a chain,
// with a closed lightweight polyline's closing point; 0 when filled.
class PointList;
int DwgEntityPoints(DwgDocument* document, const ElementChain* chain, const uint8_t handle[8],
                    PointList* list);
// Mirrors a change of the locate type mask into the instance's master drawing: every entity
// kind, none, its text kinds, or the kinds that stand for one DGN type.
inline constexpr int kDwgLocateAll = 0, kDwgLocateNone = 1, kDwgLocateTexts = 2, kDwgLocateType = 3;
void MirrorDwgLocateTypes(int instance, int what, int type);
// The nearest-element locate in a drawing (0 found, -1 none, -124 no drawing), or in fence mode
// the fence operation over every entity of the drawing's space (then -1: the walk goes on).
int LocateInDwgDocument(DwgDocument* document, int pixel_x, int pixel_y, const Point3d& point,
                        double tolerance, int fence_mode, AttachedFileNode* node);
// Deletes the drawing's entity that the chain carries; 0 when deleted.
int DeleteDwgEntity(int instance, ElementChain* chain);
// The window position of a drawing point (y from the top); 0, or -1 without a drawing.
int DwgDrawingToScreen(DwgDocument* document, const Point3d& point, double* x, double* y);
// Both ends of the engine's current segment through the transforms of the drawing's block
// nesting, innermost first.
void ApplyBlockNestingToSegment();
// A display list recorded from the drawing: the replay's scale and offsets for a window of
// width x height pixels (0 when set), the drawing's view moved by a pan of (dx, dy) pixels, its
// own test of drawing the scale too far (1 = the picture is to be recorded anew), and its hit
// test of one replayed segment in window pixels (0 hit, -1 none).
int DwgReplayTransform(DwgDocument* document, int width, int height, double* sx, double* sy,
                       double* ox, double* oy);
int PanDwgView(DwgDocument* document, int dx, int dy);
// 1 when the code is the drawing's lightweight-polyline type code, else 0.
int IsDwgLightweightPolylineType(DwgDocument* document, int code);
// The drawing's current view area (low x, y, z, high x, y, z), a new one to show (mode 0
// centred, 1 keeping the top-left), and the drawing point under a window pixel; 0 when done.
int GetDwgViewRange(DwgDocument* document, double range[6]);
int SetDwgViewRange(DwgDocument* document, const double range[6], int mode);
int DwgScreenToDrawing(DwgDocument* document, double pixel_x, double pixel_y, Point3d* point);
int CheckDwgScaleDrift(DwgDocument* document);
int DwgHitTestSegment(DwgDocument* document, int x1, int y1, int x2, int y2);
// After a fit or another view change: the drawing's view and the view's recording in step; 0,
// or -1 without a loaded drawing.
int SyncDwgView(DwgDocument* document);
// Around drawing into a bitmap or a host's context: the view state kept, the drawing's output
// size set for the target, and the kept state brought back; 0, or -1 without a drawing.
int SaveDwgViewState(DwgDocument* document);
int SetDwgScreenSize(DwgDocument* document, int left, int top, int width, int height);
int RestoreDwgViewState(DwgDocument* document);
// The drawing's current entity highlighted (params flags 2: in its RGB colour) or drawn again
// in its own colours; 0, or -1 without a drawing.
int HighlightDwgEntity(DwgDocument* document, const DisplayParams* params, int32_t value);
// A drawing's built node drawn into a width x height context of the current view on a view of its
// own (DwgDocument::DrawNodeInDC); 0, or -1 without a document or when nothing could be drawn.
int DrawDwgNodeInDC(DwgDocument* document, const ElementChain* node, int width, int height, double zoom);
// What a builder asks of a drawing's or V8 design's own element maker.
enum class DocumentElement {
  kLine, kLineString, kShape, kClosedPolyline, kRectangle, kBlock, kCurve, kCircle, kArc,
  kEllipse, kText, kTextNode,
};
// Builds the entity or V8 object of that kind from the points and attributes into the chain's
// head (file kind 4, 12 or 13); 0, or a failure with the chain's count 0.
int MakeDocumentElement(int instance, int file_kind, DocumentElement what, const Point3d* points,
                        int count, const ElementAttributes& attributes, const char* text,
                        ElementChain* chain);
// The V8 design's part of it: lines, line strings, shapes, blocks and arcs (the arc from the
// attributes' ellipse block); other kinds are not built.
inline constexpr int kV8TypeShape = 6;
int MakeV8DocumentElement(int instance, int file_kind, DocumentElement what, const Point3d* points,
                          int count, const ElementAttributes& attributes, ElementChain* chain);
// An arc by radius from its start, centre and end in the active V8 design; the attributes get
// its ellipse block. 0, or -117 for a zero radius (the chain then holds nothing).
int MakeV8ArcByRadius(int instance, int file_kind, const Point3d& start, const Point3d& centre, const Point3d& end,
                      ElementAttributes* attributes, ElementChain* chain);
// Transforms every entity of the chain with the active scales and rotation and the offset about
// the fixed point, and writes them back; 0 when done.
int TransformDwgEntities(ElementChain* chain, const double offset[3], const double fixed_point[3]);
// One attribute change (the current element's codes) to the drawing's current entity, written
// back with its undo record: the document's ChangeEntities result.
int ChangeDwgEntities(AttachedFileNode* node, int code, double value, const char* name);
// Sets the start (0) or end (1) point of the chain's line entity; 0 when done.
int SetDwgEntityVertex(ElementChain* chain, const Point3d& point, int vertex);
// What the current element asks of a drawing for its entities (handles of 8 bytes).
struct DwgAttributeTexts;
int DwgSelectEntityByHandle(DwgDocument* document, const uint8_t handle[8]);
// Decodes the chain's entity, or the document's current one without a chain, into the record.
int DwgDecodeEntity(DwgDocument* document, const ElementChain* chain, int load,
                    ElementAttributes* attributes, DwgAttributeTexts* texts, int* closed);
// The handles of the entities nested in the current entity, at most capacity; their count.
int DwgListNestedEntities(DwgDocument* document, uint8_t (*handles)[8], int capacity);
int DwgSelectNestedEntity(DwgDocument* document, int index);
// Stores linkage words in the entity's extended data, after its own when appending.
int DwgStoreExtendedData(DwgDocument* document, const uint16_t* words, int count, int append);
// The current entity's linkage words made the active linkage (0, -15 without extended data,
// -2 when it cannot be read); the foreign linkages that read collected: one by index (0, or
// -138 outside 0 .. count - 1) and their count.
int DwgExtractLinkages(DwgDocument* document);
int DwgGetForeignLinkage(DwgDocument* document, int index, int32_t* mslink, std::string* table);
int DwgGetForeignLinkageCount(DwgDocument* document);
int DwgGetBlockName(DwgDocument* document, char* out, int size);
// The drawing's selected block for Place Block: loaded (0 when one is selected), its insert
// built at the point with the attributes into the chain, or inserted into the drawing at the
// point (the document's result). The block the name gives becomes the selected one.
int DwgLoadSelectedBlock(DwgDocument* document);
int DwgBuildSelectedBlockInsert(DwgDocument* document, const Point3d& at,
                                const ElementAttributes& attributes, ElementChain* chain);
int DwgInsertSelectedBlockAt(DwgDocument* document, const Point3d& at);
// Makes the drawing's block of that name current, the one cells place; -135 when it has none.
int DwgSelectBlock(DwgDocument* document, const char* name);
// The DGN type that stands for a drawing's entity kind.
int DwgGetElementTypeOfEntity(DwgDocument* document, int kind);
// External references of a drawing master: the file attached as a block of its base name with
// its insertion (0, or -140 when the kit refuses), and the attachment's block removed again.
struct DwgXrefPlacement;
struct ReferenceAttachment;
int DwgAttachXref(DwgDocument* document, const char* file_name, const DwgXrefPlacement& placement);
int DwgDetachXref(DwgDocument* document, const ReferenceAttachment& attachment);
// A solid hatch of the drawing's current entity, appended and drawn; 0 when done.
int DwgAreaFillCurrentEntity(DwgDocument* document);
// Releases the DWG kit's process-wide state.
void ShutdownDwgKit();

}  // namespace krt
