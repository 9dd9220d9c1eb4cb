// Graphic objects: creation, placements, vertices and anchors, and the tracking step.
#include "engine/elements/graphic_object.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cell_placement.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/core/file_settings.h"
#include "engine/core/not_built.h"
#include "engine/core/string_table.h"
#include "engine/core/tool_tip_window.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/current_element.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/format_documents.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

// Vertex arrays never start smaller than this, so a new object with few points can take insertions
// before InsertVertice has to enlarge them.
constexpr int kMinimumCapacity = 20;
constexpr int kComplexChainVertices = 8;
constexpr int kTransformAlignedToView = 1;

namespace type {
// The values are not free to renumber: CreateFromCurrentElement compares them with types read from
// real elements, and BuildFromVertices shifts them into an element word.
constexpr int kCell = 2;
constexpr int kLine = 3;
constexpr int kLineString = 4;
constexpr int kShape = 6;
constexpr int kTextNode = 7;
constexpr int kComplexChain = 12;
constexpr int kEllipse = 15;
constexpr int kArc = 16;
constexpr int kText = 17;
}  // namespace type

// The text cut to at most limit bytes, never inside a multi-byte character.
std::string CutText(const char* text, size_t limit) {
  std::string s = text ? text : "";
  if (s.size() <= limit) return s;
  // Byte s[cut] is the first one to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back. For the bytes 61 C3 A9 and a limit of 2, s[2] is
  // A9, so cut becomes 1; s[1] is C3, a lead byte, and "a" remains.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s;
}

Point3d Minus(const Point3d& a, const Point3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3d Plus(const Point3d& a, const Point3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

// The constructor settles the file kind once, and every later build follows it. Attributes and
// starting angle and scales come from the instance when it has a record; otherwise the member
// defaults stand.
GraphicObject::GraphicObject(int instance) : instance_(instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  int kind = builder::MasterKind(instance);
  // A raster or plug-in view builds in the form of the instance's design file.
  if (kind > kKindDwg && kind != kKindV8_2d && kind != kKindV8_3d) kind = builder::ActiveKind(instance);
  // Whatever kind is still not one of the four handled here is treated as a 2D design file, so the
  // builders meet no other value.
  if (kind != kKindDgn3d && kind != kKindDwg && kind != kKindV8_2d && kind != kKindV8_3d)
    kind = kKindDgn2d;
  file_kind_ = kind;
  SetChainFileKind(element_, file_kind_);
  if (r) {
    element_.Node = r->ActiveNode ? r->ActiveNode : r->AttachedFiles;
    GetActiveElementAttributes(r, &attributes_);
    if (const FileSettings* s = r->Settings) {
      created_.Angle = s->ActiveAngle;
      created_.XScale = s->ActiveXScale;
      created_.YScale = s->ActiveYScale;
      created_.ZScale = s->ActiveZScale;
    }
  }
  // No vertices yet, but the arrays get their minimum length. The copy after it gives the tracked
  // placement the same angle and scales.
  ReserveVertices(0);
  tracked_ = created_;
}

// Defined here rather than in the header because destroying tip_ needs the complete ToolTipWindow
// type, which the header only declares.
GraphicObject::~GraphicObject() {
  if (tip_) tip_->Hide();
}

// True for the 2D design file kind alone. A 2D V8 file gives false, so callers must deal with V8
// kinds before reading false as 3D.
bool GraphicObject::TwoD() const { return file_kind_ == kKindDgn2d; }

void GraphicObject::TakeAttributes(const ElementAttributes* attributes) {
  if (attributes) attributes_ = *attributes;
}

// Wipes the vertices of both placements and resets every anchor to free, keeping all three arrays
// equally long. It leaves vertex_count_ alone; slots at or beyond that count are spare.
void GraphicObject::ReserveVertices(int count) {
  const size_t capacity = static_cast<size_t>(std::max(count, kMinimumCapacity));
  created_.Vertices.assign(capacity, Point3d{});
  tracked_.Vertices.assign(capacity, Point3d{});
  anchors_.assign(capacity, VertexAnchor{});
}

void GraphicObject::SnapshotPlacement() { tracked_ = created_; }

// A negative count is taken as 0, and with null points the vertices are all zero. Angle, scales
// and origin keep their earlier values, so a creator that needs an origin sets it afterwards. The
// points must not lie in this object's own vertex arrays, because ReserveVertices overwrites those
// before the copy.
void GraphicObject::BeginCreate(int element_type, const Point3d* points, int count) {
  created_.Type = element_type;
  vertex_count_ = std::max(count, 0);
  ReserveVertices(vertex_count_);
  if (points) std::copy_n(points, vertex_count_, created_.Vertices.begin());
  SnapshotPlacement();
}

// Chooses the builder by file kind first and element type second; v is either placement's vertex
// array. The angle reaches only the cell branch. Other types are built unturned, and TrackToPoint
// rotates them afterwards.
int GraphicObject::BuildFromVertices(int element_type, const std::vector<Point3d>& v, double angle) {
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) {
    const int n = std::min<int>(vertex_count_, static_cast<int>(v.size()));
    switch (element_type) {
      case type::kLine:
        return MakeV8DocumentElement(instance_, file_kind_, DocumentElement::kLine, v.data(), n, attributes_, &element_);
      case type::kLineString:
        return MakeV8DocumentElement(instance_, file_kind_, DocumentElement::kLineString, v.data(), n, attributes_,
                                     &element_);
      case type::kShape: {
        if (block_)
          return MakeV8DocumentElement(instance_, file_kind_, DocumentElement::kBlock, v.data(), n, attributes_,
                                       &element_);
        // A shape of more than two points is closed by its first one.
        std::vector<Point3d> closed(v.begin(), v.begin() + n);
        // Three points a, b, c are passed on as a, b, c, a; one or two points go unchanged.
        if (n > 2) closed.push_back(v[0]);
        return MakeV8DocumentElement(instance_, file_kind_, DocumentElement::kShape, closed.data(),
                                     static_cast<int>(closed.size()), attributes_, &element_);
      }
      // Cells, texts and text nodes leave the switch here and end at the document-kind check
      // further down.
      default:
        break;
    }
  }
  if (file_kind_ == kKindDwg) {
    // A drawing builds its own line and rectangle entities; no other kind has a drawing builder,
    // and such an object holds no element.
    const int n = std::min<int>(vertex_count_, static_cast<int>(v.size()));
    element_.Count = 0;
    if (element_type == type::kLine && n >= 2)
      return MakeDocumentElement(instance_, file_kind_, DocumentElement::kLine, v.data(), n, attributes_, nullptr,
                                 &element_);
    if (element_type == type::kShape && block_ && n >= 2)
      return MakeDocumentElement(instance_, file_kind_, DocumentElement::kRectangle, v.data(), n, attributes_,
                                 nullptr, &element_);
    return 0;
  }
  if (builder::IsDocumentKind(file_kind_)) {
    element_.Count = 0;
    return NotBuiltResult("GraphicObject builders of drawings and V8 designs");
  }
  const int form = builder::DgnForm(file_kind_);
  // Runs a design-file builder on the word buffer of a freshly started chain. If the builder
  // fails, the count goes back to 0, so no half-written element can be drawn or copied as if it
  // were valid.
  auto into_chain = [this, form](auto body) {
    ElementChain* head = builder::StartChain(&element_, form);
    if (!head) return kFatalOutOfMemory;
    int rc = body(BufferWords(head));
    if (rc != 0) element_.Count = 0;
    return rc;
  };
  const int n = vertex_count_;
  switch (element_type) {
    case type::kCell:
      // The first vertex is the insertion point. Even an object without vertices can be indexed at
      // 0, since the arrays have at least the minimum length.
      return PlaceCell(v[0], angle, level_mode_);
    case type::kLine:
      if (n < 2) return kTooFewPoints;
      return into_chain([&](uint16_t* b) {
        return TwoD() ? BuildLine2d(instance_, v[0], v[1], b, attributes_)
                      : BuildLine3d(instance_, v[0], v[1], b, attributes_);
      });
    case type::kLineString:
    case type::kShape:
      // A block needs just two opposite corners and has its own builder; other shapes share the
      // vertex builder with line strings.
      if (element_type == type::kShape && block_) {
        if (n < 2) return kTooFewPoints;
        return into_chain([&](uint16_t* b) {
          return TwoD() ? BuildViewBlock2d(instance_, v[0], v[1], b, attributes_)
                        : BuildViewBlock3d(instance_, v[0], v[1], b, attributes_);
        });
      }
      if (n < 1) return kTooFewPoints;
      // Too many vertices are refused outright; the list is not split over several elements.
      if (n > kMaxLineStringVertices) return kElementLength;
      return into_chain([&](uint16_t* b) {
        // The type goes in the high byte of the word: a line string gives 4 << 8 = 0x0400, a shape
        // 0x0600.
        const int word = element_type << 8;
        return TwoD() ? BuildVertexElement2d(instance_, word, v.data(), n, b, attributes_)
                      : BuildVertexElement3d(instance_, word, v.data(), n, b, attributes_);
      });
    case type::kTextNode: {
      std::vector<std::string> lines;
      size_t from = 0;
      // Each newline ends a line and the rest is added after the loop, so "a\n\nb" gives "a", ""
      // and "b", and empty text still gives one empty line.
      for (size_t at; (at = text_.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text_.substr(from, at - from));
      lines.push_back(text_.substr(from));
      std::vector<const char*> pointers;
      // The pointers refer into the strings held by lines, so lines must not change from here
      // until the node has been built.
      for (const std::string& l : lines) pointers.push_back(l.c_str());
      // The 3D node builder places the node at the running tool's first data point.
      if (!TwoD()) {
        ClearDataPoints(instance_);
        AddDataPoint(instance_, v[0]);
      }
      return CreateTextNodeElement(instance_, v[0], &attributes_, pointers.data(),
                                   static_cast<int>(pointers.size()), &element_);
    }
    case type::kText:
      return CreateTextElement(instance_, form, v[0], &attributes_, text_.c_str(), &element_);
    default:
      return 0;
  }
}

// Each placement starts from a new copy of source_, the untouched library definition. Transforming
// element_ again instead would add every move and rotation to the one before. Without a loaded
// definition it fails before touching element_.
int GraphicObject::PlaceCell(const Point3d& origin, double angle, int level_mode) {
  if (source_.Count < 1) return kNoValidCurrentElement;
  if (int rc = CopyElementChain(&element_, &source_); rc != 0) return rc;
  return InstantiateLibraryCell(instance_, &element_, origin, &angle, level_mode, attributes_,
                                kTransformAlignedToView);
}

// Placement 0 means the created definition, any other value the tracked one. Cells are placed from
// origin and angle, lines and line strings from their vertices; for other types the element stays
// as it is and the result is 0.
int GraphicObject::Rebuild(int placement) {
  const ObjectPlacement& p = placement == 0 ? created_ : tracked_;
  switch (p.Type) {
    case type::kCell:
      return PlaceCell(p.Origin, p.Angle, level_mode_);
    case type::kLine:
    case type::kLineString:
      return BuildFromVertices(p.Type, p.Vertices, p.Angle);
    default:
      return 0;
  }
}

int GraphicObject::CreateLine(const Point3d& p0, const Point3d& p1,
                              const ElementAttributes* attributes) {
  TakeAttributes(attributes);
  const Point3d points[2] = {p0, p1};
  BeginCreate(type::kLine, points, 2);
  return BuildFromVertices(type::kLine, created_.Vertices, created_.Angle);
}

int GraphicObject::CreateLineString(const Point3d* points, int count,
                                    const ElementAttributes* attributes) {
  TakeAttributes(attributes);
  BeginCreate(type::kLineString, points, count);
  return BuildFromVertices(type::kLineString, created_.Vertices, created_.Angle);
}

int GraphicObject::CreateShape(const Point3d* points, int count,
                               const ElementAttributes* attributes) {
  TakeAttributes(attributes);
  BeginCreate(type::kShape, points, count);
  return BuildFromVertices(type::kShape, created_.Vertices, created_.Angle);
}

int GraphicObject::CreateBlockShape(const Point3d& p0, const Point3d& p1,
                                    const ElementAttributes* attributes) {
  TakeAttributes(attributes);
  block_ = 1;
  const Point3d points[2] = {p0, p1};
  BeginCreate(type::kShape, points, 2);
  return BuildFromVertices(type::kShape, created_.Vertices, created_.Angle);
}

int GraphicObject::CreateArcByEdge(const Point3d& start, const Point3d& edge, const Point3d& end) {
  const Point3d points[3] = {start, edge, end};
  BeginCreate(type::kArc, points, 3);
  if (builder::IsDocumentKind(file_kind_)) return 0;  // no arc by edge in drawings or V8 designs
  // The arc builder takes its input from the instance's data point list, not from arguments. The
  // list is emptied first so that older points do not mix in, and emptied again afterwards so that
  // these three do not stay behind. Points the running tool had collected are lost.
  ClearDataPoints(instance_);
  for (const Point3d& p : points) AddDataPoint(instance_, p);
  ElementChain first, second;
  const int rc = CreateArcFromDataPoints(instance_, kByEdge, &element_, &first, &second);
  ClearDataPoints(instance_);
  return rc;
}

int GraphicObject::CreateArcByRadius(const Point3d& centre, const Point3d& start,
                                     const Point3d& end) {
  // The order is start, centre, end, unlike the parameter order, and both the data points and the
  // V8 call keep it.
  const Point3d points[3] = {start, centre, end};
  BeginCreate(type::kArc, points, 3);
  // BeginCreate has already taken its snapshot, so the origin must be written to both placements.
  created_.Origin = tracked_.Origin = centre;
  if (file_kind_ == kKindDwg) return 0;
  if (builder::IsDocumentKind(file_kind_))
    return MakeV8ArcByRadius(instance_, file_kind_, start, centre, end, &attributes_, &element_);
  ClearDataPoints(instance_);
  for (const Point3d& p : points) AddDataPoint(instance_, p);
  ElementChain first, second;
  const int rc = CreateArcFromDataPoints(instance_, kByCentre, &element_, &first, &second);
  ClearDataPoints(instance_);
  return rc;
}

int GraphicObject::CreateArcFromAttributes(const ElementAttributes& attributes) {
  attributes_ = attributes;
  BeginCreate(type::kArc, nullptr, 3);
  created_.Origin = tracked_.Origin = attributes.Origin;
  if (!TwoD()) return 0;  // the table names a builder for 2D files only
  return BuildArcElement(instance_, &element_, &attributes_);
}

int GraphicObject::CreateEllipseFromAttributes(const ElementAttributes& attributes) {
  attributes_ = attributes;
  BeginCreate(type::kEllipse, nullptr, 0);
  created_.Origin = tracked_.Origin = attributes.Origin;
  if (builder::IsDocumentKind(file_kind_)) return 0;
  // The head is tested before its buffer is used, and a failed build sets the count back to 0 so
  // that no partial ellipse remains.
  ElementChain* head = builder::StartChain(&element_, builder::DgnForm(file_kind_));
  if (!head) return kFatalOutOfMemory;
  const int rc = TwoD() ? BuildEllipse2d(instance_, BufferWords(head), &attributes_)
                        : BuildEllipse3dInView(instance_, BufferWords(head), &attributes_);
  if (rc != 0) element_.Count = 0;
  return rc;
}

// The limit counts bytes, and the text is cut before it is stored, so later rebuilds use the
// shortened text.
int GraphicObject::CreateTextOfType(int element_type, const Point3d& point, const char* text,
                                    size_t limit) {
  text_ = CutText(text, limit);
  attributes_.Style = 0;
  attributes_.CustomLineStyle = 0;
  BeginCreate(element_type, &point, 1);
  // With the origin on the only vertex, a free text follows the cursor exactly. A text at (5,5)
  // with the cursor at (9,1) moves by (4,-4) and lands on (9,1).
  created_.Origin = tracked_.Origin = point;
  return BuildFromVertices(element_type, created_.Vertices, created_.Angle);
}

int GraphicObject::CreateText(const Point3d& point, const char* text) {
  return CreateTextOfType(type::kText, point, text, kObjectTextCharacters);
}

int GraphicObject::CreateTextNode(const Point3d& point, const char* text) {
  return CreateTextOfType(type::kTextNode, point, text, kObjectNodeTextCharacters);
}

// Loads the named cell into source_, which PlaceCell later copies from, and places a first copy at
// the zero point. A missing library and a missing cell have different results, and only the
// missing cell shows a message.
int GraphicObject::CreateFromCellName(const char* name) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  CellLibrary* library = r && r->Settings ? r->Settings->Cells.get() : nullptr;
  if (!library || library->FileName().empty()) return kObjectNoCellLibrary;
  const int32_t at = library->FindCell(name);
  if (at < 0 || !library->File() || ReadElementChain(library->File(), at, &source_) != 0) {
    // Clears what an earlier or failed read may have left, so that PlaceCell refuses to place it.
    source_.Count = 0;
    HostShowError(instance_, std::string(LoadResourceString(kStrCellNotFound)) + " " +
                                 (name ? name : ""));
    return kObjectCellNotFound;
  }
  const Point3d origin{};
  BeginCreate(type::kCell, &origin, 1);
  created_.Origin = tracked_.Origin = origin;
  SetSavedPoint(0, origin);
  if (int rc = CopyElementChain(&element_, &source_); rc != 0) return rc;
  return InstantiateLibraryCell(instance_, &element_, origin, nullptr, kActiveLevelAndSymbology,
                                attributes_, kTransformAlignedToView);
}

int GraphicObject::CreateComplexChain() {
  BeginCreate(type::kComplexChain, nullptr, kComplexChainVertices);
  if (builder::IsDocumentKind(file_kind_)) return 0;
  return CreateComplexHeader(instance_, type::kComplexChain, &attributes_, &element_);
}

// Checks and copies come before BeginCreate, so a failure leaves the old placement and vertices in
// place. A missing or negative coordinate result gives an object with no vertices.
int GraphicObject::CreateFromCurrentElement() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  CurrentElement* current = r ? FileCurrentElement(r) : nullptr;
  if (!current) return kNoValidCurrentElement;
  if (int rc = current->CheckValid(); rc != 0) return rc;
  if (int rc = current->CopyToNode(&element_); rc != 0) return rc;
  const Point3d* points = nullptr;
  const int count = std::max(0, current->GetCoordinates(&points, 0));
  BeginCreate(current->GetType(), points, points ? count : 0);
  // Taking the first vertex as origin makes it land on the cursor during tracking, while the other
  // free vertices keep their distance from it.
  if (vertex_count_ > 0) created_.Origin = tracked_.Origin = created_.Vertices[0];
  return 0;
}

int GraphicObject::CreateToolTip(int x, int y, const char* text) {
  text_ = CutText(text, kObjectTextCharacters);
  BeginCreate(kToolTipType, nullptr, 0);
  created_.Origin = tracked_.Origin = {static_cast<double>(x), static_cast<double>(y), 0};
  // The window is made once and reused, so a second call on the same object moves and refills the
  // existing tip.
  if (!tip_) tip_ = std::make_unique<ToolTipWindow>(instance_);
  displayed_ = 1;
  return tip_->Show(x, y, text_.c_str());
}

int GraphicObject::SetOrigin(int placement, const Point3d& origin) {
  ObjectPlacement& p = placement == 0 ? created_ : tracked_;
  p.Origin = origin;
  if (created_.Type == kToolTipType) {
    // The tip moves only while displayed. The casts cut towards zero, so 12.9 becomes 12.
    if (displayed_ && tip_) tip_->Move(static_cast<int>(origin.x), static_cast<int>(origin.y));
    return 0;
  }
  return Rebuild(placement);
}

// The angle is stored in the attributes as well as the placement, because some builders receive
// only the attributes.
int GraphicObject::SetAngle(double degrees) {
  created_.Angle = degrees;
  attributes_.ZAngle = degrees;
  return Rebuild(0);
}

// Only records the wish; TrackToPoint looks the handle up at every step. If the target no longer
// exists by then, the created angle is used.
void GraphicObject::SetAngleTarget(uint32_t target, char mode) {
  angle_target_ = target;
  angle_mode_ = mode;
}

// Null for an index out of range. The pointer goes into the anchor array, so do not keep it across
// creating, inserting or deleting.
const VertexAnchor* GraphicObject::Anchor(int n) const {
  return CheckVertex(n) == 0 ? &anchors_[static_cast<size_t>(n)] : nullptr;
}

int GraphicObject::SetAnchor(int n, uint32_t target, char kind) {
  if (int rc = CheckVertex(n); rc != 0) return rc;
  anchors_[static_cast<size_t>(n)] = {target, kind};
  return 0;
}

// Changes the created vertex only. The tracked copy and the element follow at the next tracking
// step or rebuild.
int GraphicObject::AnchorVertice(int n, const Point3d& point) {
  if (int rc = SetAnchor(n, 0, anchor_kind::kFixed); rc != 0) return rc;
  created_.Vertices[static_cast<size_t>(n)] = point;
  return 0;
}

int GraphicObject::AnchorVerticeAlongObject(int n, uint32_t target, double offset) {
  if (int rc = SetAnchor(n, target, anchor_kind::kAlong); rc != 0) return rc;
  // There is one offset per object, so the latest call decides it for all vertices anchored along
  // something.
  offset_distance_ = offset;
  return 0;
}

// The index must name an existing vertex, so an object without vertices cannot be extended this
// way. With A, B, C, inserting X after index 1 puts it at position 2 and gives A, B, X, C.
int GraphicObject::InsertVertice(int n, const Point3d& point, int after) {
  if (int rc = CheckVertex(n); rc != 0) return rc;
  // All three arrays grow together, for example from 20 to 40 slots when the 21st vertex arrives,
  // because one index addresses them all.
  if (vertex_count_ >= static_cast<int>(created_.Vertices.size())) {
    const size_t capacity = 2 * created_.Vertices.size();
    created_.Vertices.resize(capacity);
    tracked_.Vertices.resize(capacity);
    anchors_.resize(capacity);
  }
  const auto at = static_cast<ptrdiff_t>(after ? n + 1 : n);
  // The arrays keep their capacity: the last (unused) slot makes room for the new vertex.
  created_.Vertices.pop_back();
  tracked_.Vertices.pop_back();
  anchors_.pop_back();
  created_.Vertices.insert(created_.Vertices.begin() + at, point);
  tracked_.Vertices.insert(tracked_.Vertices.begin() + at, point);
  // The new vertex is fixed, so tracking leaves it where it was put until it gets another anchor.
  anchors_.insert(anchors_.begin() + at, VertexAnchor{0, anchor_kind::kFixed});
  ++vertex_count_;
  // The line builder reads only the first two vertices, so a line that gains a third must become a
  // line string or the rest would not be drawn.
  if (created_.Type == type::kLine && vertex_count_ > 2) created_.Type = type::kLineString;
  if (tracked_.Type == type::kLine && vertex_count_ > 2) tracked_.Type = type::kLineString;
  return Rebuild(0);
}

// The vertex is gone even if the rebuild fails: a design-file line cut down to one vertex returns
// kTooFewPoints. The type never changes back, so a line string of two vertices stays a line
// string.
int GraphicObject::DeleteVertice(int n) {
  if (int rc = CheckVertex(n); rc != 0) return rc;
  const auto at = static_cast<ptrdiff_t>(n);
  created_.Vertices.erase(created_.Vertices.begin() + at);
  tracked_.Vertices.erase(tracked_.Vertices.begin() + at);
  anchors_.erase(anchors_.begin() + at);
  // An empty slot at the end replaces the removed one, keeping the arrays at their common length.
  created_.Vertices.emplace_back();
  tracked_.Vertices.emplace_back();
  anchors_.emplace_back();
  --vertex_count_;
  return Rebuild(0);
}

int GraphicObject::GetElementType(int placement) const {
  return placement == 0 ? created_.Type : tracked_.Type;
}

void GraphicObject::SetStyle(int style) {
  attributes_.Style = style;
  attributes_.CustomLineStyle = 0;
}

void GraphicObject::SetRotationMatrix(const double m[9]) {
  std::copy_n(m, 9, attributes_.Matrix.m);
  attributes_.MatrixGiven = 1;
}

// Reads the tracked placement, so an object anchored to this one sees the moved position only if
// this one was tracked earlier in the same step. Without vertices *out is not written, and
// TrackToPoint relies on that to keep its own value.
int GraphicObject::GetEndPoint(Point3d* out) const {
  if (vertex_count_ < 1) return kObjectNoVertices;
  *out = tracked_.Vertices[static_cast<size_t>(vertex_count_ - 1)];
  return 0;
}

int GraphicObject::GetBeginPoint(Point3d* out) const {
  if (vertex_count_ < 1) return kObjectNoVertices;
  *out = tracked_.Vertices[0];
  return 0;
}

// The direction runs from the last vertex but one to the last, so it points out of the object at
// its end. Z is ignored, and fewer than two vertices give 0.
double GraphicObject::GetEndAngle() const {
  if (vertex_count_ < 2) return 0;
  const Point3d& a = tracked_.Vertices[static_cast<size_t>(vertex_count_ - 2)];
  const Point3d& b = tracked_.Vertices[static_cast<size_t>(vertex_count_ - 1)];
  return VectorAngleDegrees(a.x, a.y, b.x, b.y);
}

double GraphicObject::GetBeginAngle() const {
  if (vertex_count_ < 2) return 0;
  // Runs from the second vertex to the first, so it too points outwards; for a two-vertex line it
  // is the reverse of the end angle.
  const Point3d& a = tracked_.Vertices[1];
  const Point3d& b = tracked_.Vertices[0];
  return VectorAngleDegrees(a.x, a.y, b.x, b.y);
}

int GraphicObject::NearestPointAlong(const Point3d& point, Point3d* nearest,
                                     double* direction) const {
  if (vertex_count_ < 1) return kObjectNoVertices;
  const Point3d* v = tracked_.Vertices.data();
  double distance = 0;
  const int segment = ProjectPointOnPolyline3d(v, vertex_count_, point, nearest, &distance);
  *direction = 0;
  // The guard keeps v[segment + 1] inside the used vertices; when there is no such segment the
  // direction stays 0.
  if (segment >= 0 && segment + 1 < vertex_count_)
    *direction = VectorAngleDegrees(v[segment].x, v[segment].y, v[segment + 1].x, v[segment + 1].y);
  return 0;
}

// Every step starts from the created placement and writes only the tracked one, so steps do not
// add up. With origin (0,0) and a free vertex at (10,5), a cursor at (3,2) gives (13,7), and one
// at (4,2) then gives (14,7), not (17,9).
int GraphicObject::TrackToPoint(const Point3d& cursor) {
  const Point3d d = Minus(cursor, created_.Origin);
  double angle = created_.Angle;
  if (const GraphicObject* t = FindGraphicObject(instance_, angle_target_)) {
    if (angle_mode_ == anchor_kind::kEndPoint) angle = t->GetEndAngle();
    if (angle_mode_ == anchor_kind::kBeginPoint) angle = t->GetBeginAngle();
  }
  for (int i = 0; i < vertex_count_; ++i) {
    const auto k = static_cast<size_t>(i);
    const VertexAnchor& anchor = anchors_[k];
    // Starting from the created position means that a vertex whose target is missing or has no
    // vertices simply stays there.
    Point3d v = created_.Vertices[k];
    const GraphicObject* target = FindGraphicObject(instance_, anchor.Target);
    switch (anchor.Kind) {
      case anchor_kind::kFree:
        v = Plus(v, d);
        break;
      case anchor_kind::kMouse:
        v = cursor;
        break;
      case anchor_kind::kEndPoint:
        if (target) target->GetEndPoint(&v);
        break;
      case anchor_kind::kBeginPoint:
        if (target) target->GetBeginPoint(&v);
        break;
      case anchor_kind::kAlong: {
        Point3d q;
        double direction = 0;
        if (!target || target->NearestPointAlong(cursor, &q, &direction) != 0) break;
        PointAlongLine3d(q, cursor, &v, offset_distance_);
        // The angle comes from the segment nearest the cursor and replaces the one chosen before
        // the loop. If several vertices are anchored along objects, the last one decides.
        if (angle_mode_ == anchor_kind::kAlong && angle_target_) angle = direction;
        break;
      }
      default:  // fixed
        break;
    }
    tracked_.Vertices[k] = v;
  }
  tracked_.Type = created_.Type;
  tracked_.Angle = angle;

  const std::vector<Point3d>& t = tracked_.Vertices;
  int rc = 0;
  switch (created_.Type) {
    case type::kCell:
      // Returns at once because PlaceCell has already applied the angle; the rotation below would
      // turn the cell twice.
      return vertex_count_ > 0 ? PlaceCell(t[0], angle, level_mode_) : 0;
    case type::kLine:
    case type::kLineString:
    case type::kShape:
    case type::kTextNode:
    case type::kText:
      rc = vertex_count_ > 0 ? BuildFromVertices(created_.Type, t, angle) : 0;
      break;
    default:
      return 0;
  }
  // A failed build, a zero angle or an object holding no element leaves nothing to rotate.
  if (rc != 0 || angle == 0 || element_.Count < 1) return rc;
  const bool text = created_.Type == type::kText || created_.Type == type::kTextNode;
  const Point3d pivot = Minus(text ? t[0] : cursor, created_.Origin);
  return RotateElementChain(instance_, &element_, pivot, angle);
}

}  // namespace krt
