// Graphic objects: elements that live only in memory. An object keeps the definition it was made
// from (vertices, origin, angle, scales) apart from the element words it holds, so that it can be
// rebuilt for every mouse position with its vertices anchored to fixed points, the mouse or other
// objects; it is drawn, tracked and finally written into a file or thrown away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;
struct DisplayParams;
struct ToolEvent;
class ToolTipWindow;

// Results of the object operations.
inline constexpr int kObjectHandleInvalid = -25;
inline constexpr int kObjectVertexOutOfRange = -2;
inline constexpr int kObjectFileNotDesign = -8;
inline constexpr int kObjectNoVertices = -1;
inline constexpr int kObjectNoCellLibrary = 72;
inline constexpr int kObjectCellNotFound = 3;
inline constexpr int kStrCellNotFound = 10880;

// Element types of objects beyond the element's own: a tool tip is a window, no element.
inline constexpr int kToolTipType = -17;

// The instance's object table, and the handles the tracking list holds at most.
inline constexpr int kObjectSlots = kObjectTableSlots;
inline constexpr int kTrackingSlots = 42;

// The buffers objects keep their texts in: at most this many characters.
inline constexpr int kObjectTextCharacters = 999;
inline constexpr int kObjectNodeTextCharacters = 7999;

// Anchor kinds of a vertex.
namespace anchor_kind {
inline constexpr char kFree = 0;
inline constexpr char kFixed = 'A';
inline constexpr char kMouse = 'M';
inline constexpr char kEndPoint = 'E';
inline constexpr char kBeginPoint = 'B';
inline constexpr char kAlong = 'L';
}  // namespace anchor_kind

struct VertexAnchor {
  uint32_t Target = 0;  // the handle of the object anchored to, or 0
  char Kind = anchor_kind::kFree;
};

// The definition an element is built from.
struct ObjectPlacement {
  double Angle = 0;
  Point3d Origin{};
  double XScale = 1, YScale = 1, ZScale = 1;
  std::vector<Point3d> Vertices;
  int32_t Type = 0;
};

class GraphicObject {
 public:
  explicit GraphicObject(int instance);
  ~GraphicObject();
  GraphicObject(const GraphicObject&) = delete;
  GraphicObject& operator=(const GraphicObject&) = delete;

  // Creation; each gives 0 or the builder's failure. attributes null keeps the active ones.
  int CreateLine(const Point3d& p0, const Point3d& p1, const ElementAttributes* attributes);
  int CreateLineString(const Point3d* points, int count, const ElementAttributes* attributes);
  int CreateShape(const Point3d* points, int count, const ElementAttributes* attributes);
  int CreateBlockShape(const Point3d& p0, const Point3d& p1, const ElementAttributes* attributes);
  int CreateArcByEdge(const Point3d& start, const Point3d& edge, const Point3d& end);
  int CreateArcByRadius(const Point3d& centre, const Point3d& start, const Point3d& end);
  int CreateArcFromAttributes(const ElementAttributes& attributes);
  int CreateEllipseFromAttributes(const ElementAttributes& attributes);
  int CreateText(const Point3d& point, const char* text);
  int CreateTextNode(const Point3d& point, const char* text);
  int CreateFromCellName(const char* name);
  int CreateComplexChain();
  int CreateFromCurrentElement();
  int CreateToolTip(int x, int y, const char* text);

  // Placement.
  void ReserveVertices(int count);
  void SnapshotPlacement();
  int Rebuild(int placement);
  int SetOrigin(int placement, const Point3d& origin);
  int SetAngle(double degrees);
  void SetAngleToEndPoint(uint32_t target) { SetAngleTarget(target, anchor_kind::kEndPoint); }
  void SetAngleToBeginPoint(uint32_t target) { SetAngleTarget(target, anchor_kind::kBeginPoint); }
  void SetAngleAlongObject(uint32_t target) { SetAngleTarget(target, anchor_kind::kAlong); }
  int AnchorVertice(int n, const Point3d& point);
  int AnchorVerticeToMouse(int n) { return SetAnchor(n, 0, anchor_kind::kMouse); }
  int AnchorVerticeToEndPoint(int n, uint32_t target) {
    return SetAnchor(n, target, anchor_kind::kEndPoint);
  }
  int AnchorVerticeToBeginPoint(int n, uint32_t target) {
    return SetAnchor(n, target, anchor_kind::kBeginPoint);
  }
  int AnchorVerticeAlongObject(int n, uint32_t target, double offset);
  int InsertBeforeVertice(int n, const Point3d& point) { return InsertVertice(n, point, 0); }
  int InsertAfterVertice(int n, const Point3d& point) { return InsertVertice(n, point, 1); }
  int DeleteVertice(int n);
  int GetNumberOfVertices() const { return vertex_count_; }
  int GetElementType(int placement) const;
  const VertexAnchor* Anchor(int n) const;
  const ObjectPlacement& Created() const { return created_; }
  const ObjectPlacement& Tracked() const { return tracked_; }

  // Attributes; nothing is rebuilt until the next rebuild or tracking step.
  void SetLevel(int level) { attributes_.Level = level; }
  void SetColor(int colour) { attributes_.Colour = colour; }
  void SetWeight(int weight) { attributes_.Weight = weight; }
  void SetStyle(int style);
  void SetFont(int font) { attributes_.Font = font; }
  void SetJustification(int justification) { attributes_.Justification = justification; }
  void SetTextWidth(int width) { attributes_.TextWidth = width; }
  void SetTextHeight(int height) { attributes_.TextHeight = height; }
  void SetRotationMatrix(const double m[9]);
  const ElementAttributes& Attributes() const { return attributes_; }

  // Drawing.
  int Draw();
  int DrawInViews(const DisplayParams* params);
  int DrawInHeldDCs();
  int DrawIgnoringLevelSymbology();
  int DisplayDraw();
  int Display();
  int DisplayErase();
  int IsDisplayed() const { return displayed_; }

  // Complex objects and cells.
  int AddObject(const GraphicObject& other);
  int AddCurrentElement();
  int AddToCell(ElementChain* cell) const;

  // Writing and the current element.
  int Write();
  int WriteToFile(const char* name);
  int MakeCurrentElement();

  // Queries of the tracked placement.
  int GetEndPoint(Point3d* out) const;
  int GetBeginPoint(Point3d* out) const;
  double GetEndAngle() const;
  double GetBeginAngle() const;
  int NearestPointAlong(const Point3d& point, Point3d* nearest, double* direction) const;
  double GetOffsetDistance() const { return offset_distance_; }

  // One step of the mouse: the vertices follow their anchors to the cursor point and the
  // element is built anew from them.
  int TrackToPoint(const Point3d& cursor);

  ElementChain* Element() { return &element_; }
  const ElementChain* Element() const { return &element_; }
  int FileKind() const { return file_kind_; }
  const std::string& Text() const { return text_; }
  int instance() const { return instance_; }

 private:
  void SetAngleTarget(uint32_t target, char mode);
  int SetAnchor(int n, uint32_t target, char kind);
  int CreateTextOfType(int element_type, const Point3d& point, const char* text, size_t limit);
  int CheckVertex(int n) const { return n >= 0 && n < vertex_count_ ? 0 : kObjectVertexOutOfRange; }
  int InsertVertice(int n, const Point3d& point, int after);
  // Makes the chain hold one element of the type, count vertices copied into both placements.
  void BeginCreate(int type, const Point3d* points, int count);
  // The element of the type from the vertices with the object's file kind's builder.
  int BuildFromVertices(int type, const std::vector<Point3d>& v, double angle);
  int PlaceCell(const Point3d& origin, double angle, int level_mode);
  void TakeAttributes(const ElementAttributes* attributes);
  bool TwoD() const;
  int DisplayInMode(int mode);

  int instance_;
  int file_kind_ = 0;
  int displayed_ = 0;
  ElementChain source_;
  ElementChain element_;
  std::vector<VertexAnchor> anchors_;
  int vertex_count_ = 0;
  ElementAttributes attributes_;
  ObjectPlacement created_;
  ObjectPlacement tracked_;
  uint32_t angle_target_ = 0;
  int block_ = 0;
  int level_mode_ = 0;
  char angle_mode_ = 0;
  double offset_distance_ = 0;
  std::string text_;
  std::unique_ptr<ToolTipWindow> tip_;
};

// The instance's object table. A new object takes the first empty slot among those in use, else
// it is appended; its handle, or 0 with the object freed when all 40 slots hold objects.
uint32_t RegisterGraphicObject(int instance, std::unique_ptr<GraphicObject> object);
// 0 when the handle stands in the instance's table, else kObjectHandleInvalid (0 included).
int CheckGraphicObjectHandle(int instance, uint32_t handle);
// The object of a handle the instance's table holds; null otherwise.
GraphicObject* FindGraphicObject(int instance, uint32_t handle);
// Frees the object and empties its slot; it leaves the tracking list too.
int DestroyGraphicObject(int instance, uint32_t handle);
// Frees every object of the instance; the record's form is for its closing.
void DestroyInstanceObjects(int instance);
void ReleaseInstanceObjects(InstanceRecord* record);
int CountGraphicObjects();
// Replaces the tracking list with at most kTrackingSlots handles, each in the table. 0, or
// kObjectHandleInvalid at the first handle not in the table (nothing changed).
int SetTrackingOrder(int instance, int count, const uint32_t* handles);
// Writes every object of the table; 0.
int WriteAllGraphicObjects(int instance);
// Every handle of the tracking list that is no longer in the table becomes 0; every other
// object's dynamic image is removed.
void HideTrackedObjects(int instance);
// The mouse-move handler while objects are tracked.
int TrackGraphicObjects(ToolEvent& event);
// The tracking step of every listed object at the design point, each drawn as a dynamic image.
void TrackObjectsToPoint(int instance, const Point3d& point);

}  // namespace krt
