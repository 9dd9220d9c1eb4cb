// A drawing's entities as the element layer sees them: decoded into attributes and at most 101
// points, read with the records that belong to them into element chains, walked by the Locate
// scan, and offered to a fence operation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/dwg_text.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/tool_services.h"
#include "platform/dwgkit/drawing_edit.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

// Element attributes hold angles in degrees, while std::cos, std::atan2 and the parameters of an
// ellipse record work in radians. Multiply by this to store an angle, divide by it before calling
// a trigonometric function.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The sampling step along circles, arcs and ellipses, in degrees.
constexpr double kSampleStep = 4.0;
// A lightweight polyline vertex in its stream: x, y, z, start and end width, bulge, flags.
constexpr size_t kLwVertexBytes = 6 * sizeof(double) + sizeof(int32_t);
// Closed, in the polyline's 70 group.
constexpr int32_t kLwClosed = 0x01;

// The cut is the smallest of the text's length, the limit and N - 1, so the terminator fits: with
// N = 8 and a limit of 200, a text of 20 bytes keeps 7.
template <size_t N>
void CopyText(std::array<char, N>& field, const char* text, size_t limit) {
  size_t n = std::min({std::strlen(text), limit, N - 1});
  std::memcpy(field.data(), text, n);
  field[n] = '\0';
}

// Unlike CopyText, this zeroes the whole field and may use all N bytes, so a name of N bytes or
// more leaves no terminator. Read such a field with a length bound.
template <size_t N, size_t M>
void CopyName(std::array<char, N>& field, const char (&text)[M]) {
  field.fill(0);
  size_t n = std::min(::strnlen(text, M), N);
  std::memcpy(field.data(), text, n);
}

Point3d P(const DwgPoint& p) { return {p.x, p.y, p.z}; }

// The inverse of DwgHandleToBytes: each turn shifts the earlier bytes up by eight bits, so six
// zeros followed by 01 2A give 0x12A.
KitHandle HandleFromBytes(const uint8_t bytes[8]) {
  KitHandle h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | bytes[i];
  return h;
}

// Types outside 0 to 127 and lightweight polylines share switch 127 of the scan criteria, which
// also keeps the index within the table. Without an instance or its settings every type is wanted.
bool WantedByCriteria(const DwgDocument& d, int type) {
  const FileSettings* s = d.instance_record ? d.instance_record->Settings : nullptr;
  if (!s) return true;
  int t = type < 0 || type > 127 || d.IsLightweightPolylineType(type) ? 127 : type;
  return s->Criteria.Types[static_cast<size_t>(t)] != 0;
}

}  // namespace

// Works from the last byte back, taking the low eight bits each turn: 0x12A puts 2A in out[7], 01
// in out[6] and zeros before them.
void DwgHandleToBytes(KitHandle handle, uint8_t out[8]) {
  for (int i = 7; i >= 0; --i, handle >>= 8) out[i] = static_cast<uint8_t>(handle & 0xFF);
}

// ---- Decoding ----------------------------------------------------------------------------------

void DwgDocument::AddPoint(const Point3d& p) {
  // Longer entities keep their first points only.
  if (point_count < kDwgMaxPoints) points[static_cast<size_t>(point_count++)] = p;
}

// The centre, both axes and the rotation come from the attributes, so the caller must set them
// before calling. The two arguments are degrees along the unrotated ellipse; the rotation is
// applied to each sample.
void DwgDocument::SampleEllipse(double first, double last) {
  const ElementAttributes& a = *attributes_;
  const double r = a.Rotation / kDegreesPerRadian;
  const double cr = std::cos(r), sr = std::sin(r);
  auto at = [&](double degrees) {
    const double t = degrees / kDegreesPerRadian;
    const double c = std::cos(t), s = std::sin(t);
    AddPoint({a.PrimaryAxis * c * cr - a.SecondaryAxis * s * sr + a.Origin.x,
              a.PrimaryAxis * c * sr + a.SecondaryAxis * s * cr + a.Origin.y, 0});
  };
  at(first);
  // Stopping a full step before the end keeps the last gap between 4 and just under 8 degrees,
  // instead of leaving a sliver. From 0 to 10 the samples are 0, 4 and 10; a full turn gives 0, 4
  // up to 356 and 360, which is 91 points and fits the point limit.
  for (double angle = first + kSampleStep; angle <= last - kSampleStep && point_count < kDwgMaxPoints;
       angle += kSampleStep)
    at(angle);
  at(last);
}

// Only the first link sets the type, colour, layer and line style; the links behind it add their
// points or texts to the same result. That is how a POLYLINE followed by its VERTEX links decodes
// as one entity.
void DwgDocument::DecodeOne(const ElementChain* link, bool first) {
  DwgEntityHeader h;
  DwgEntityRecord rec;
  if (UnpackEntity(link, &h, &rec) != 0) return;
  ElementAttributes& a = *attributes_;
  DwgAttributeTexts& texts = *attribute_texts_;
  if (first) {
    a.Type = h.type;
    entity_type = h.type;
    a.Colour = h.colour;
    a.Closed = 0;
    decoded_closed = 0;
    a.LevelIndex = FindLayerByHandle(h.layer);
    // Cleared before the lookup, so a layer that is not found leaves an empty name rather than the
    // one from the entity decoded before.
    a.LevelName.fill(0);
    DwgLayerInfo layer;
    if (GetLayer(a.LevelIndex, &layer) == 0) CopyName(a.LevelName, layer.name);
    // The layer structure is reused for the linetype lookup, with the name in its linetype field.
    // A zero linetype handle means by layer and gives index 0 and an empty name.
    DwgLayerInfo linetype;
    a.LineStyleIndex = h.linetype ? FindLinetypeByHandle(h.linetype, &linetype) : 0;
    a.LineStyleName.fill(0);
    if (h.linetype) CopyName(a.LineStyleName, linetype.linetype);
  }
  switch (h.type) {
    case dk::kTypeLine:
      AddPoint(P(rec.line.start));
      AddPoint(P(rec.line.end));
      break;
    case dk::kTypeCircle:
      a.Origin = P(rec.circle.centre);
      // Both axes equal the radius and the rotation is zero, so the ellipse sampler draws the
      // circle. These must be set before the call, since it reads them from the attributes.
      a.PrimaryAxis = a.SecondaryAxis = rec.circle.radius;
      a.StartAngle = 0;
      a.SweepAngle = 360;
      a.Rotation = 0;
      SampleEllipse(0, 360);
      break;
    case dk::kTypeEllipse: {
      const DwgEllipseRecord& e = rec.ellipse;
      a.Origin = P(e.centre);
      // The major axis is a vector from the centre, so its length is the semi-axis and the ratio
      // scales it to the minor one: (3, 4, 0) with ratio 0.5 gives 5 and 2.5.
      a.PrimaryAxis = std::hypot(e.major_axis.x, e.major_axis.y, e.major_axis.z);
      a.SecondaryAxis = a.PrimaryAxis * e.ratio;
      // Ellipse parameters are in radians in the record, while the arc case below takes its angles
      // as degrees already.
      a.StartAngle = e.start * kDegreesPerRadian;
      const double end = e.end * kDegreesPerRadian;
      a.SweepAngle = end - a.StartAngle;
      // atan2 answers from -180 to 180, and negative results move up by 360. A tiny negative angle
      // can round to exactly 360 in that addition, which the next test turns into 0, keeping the
      // rotation below 360.
      double rotation = std::atan2(e.major_axis.y, e.major_axis.x) * kDegreesPerRadian;
      if (rotation < 0) rotation += 360;
      a.Rotation = rotation >= 360 ? 0 : rotation;
      // The matrix returns to its default first, so when no frame can be made from the three
      // points the one from an earlier entity does not linger.
      a.Matrix = RotationMatrix{};
      const Point3d centre = a.Origin;
      const Point3d major{centre.x + e.major_axis.x, centre.y + e.major_axis.y, centre.z + e.major_axis.z};
      // Only the frame of the three points is taken; the axes are the entity's own.
      ElementAttributes frame;
      if (EllipseFromThreePoints3d(centre, major, Point3d{0, 100, 0}, &frame) == 0) a.Matrix = frame.Matrix;
      SampleEllipse(a.StartAngle, end);
      break;
    }
    case dk::kTypeArc: {
      const DwgArcRecord& r = rec.arc;
      a.Origin = P(r.centre);
      a.PrimaryAxis = a.SecondaryAxis = r.radius;
      // The arc's start goes into the rotation and its own start angle is 0, so sampling from 0 to
      // the sweep lands on the right angles once rotated.
      a.StartAngle = 0;
      const double s = r.start_angle, e = r.end_angle;
      // An end at or below the start means the arc passes through 0: from 350 to 20 the sweep is
      // 10 + 20 = 30. Equal angles give a full 360.
      a.SweepAngle = e > s ? e - s : (360 - s) + e;
      a.Rotation = s;
      SampleEllipse(0, a.SweepAngle);
      break;
    }
    case dk::kTypeSpline: {
      const DwgSplineRecord& r = rec.spline;
      dk::DataStream* s = Stream(h.data_stream);
      if (!s) break;
      s->Close();  // from its first byte
      double skip;
      // The stream holds knots, weights and control points before the fit points, and only the fit
      // points are wanted. With 8 knots, no weights and 4 control points, 8 + 0 + 12 = 20 doubles
      // are skipped. Negative counts weigh nothing, and the 64-bit sum keeps the tripled count
      // from overflowing.
      const int64_t doubles = static_cast<int64_t>(std::max(r.knot_count, 0)) +
                              std::max(r.weight_count, 0) + 3 * static_cast<int64_t>(std::max(r.control_count, 0));
      bool ok = true;
      for (int64_t i = 0; i < doubles && ok; ++i) ok = s->ReadDouble(&skip);
      // The flag carries over from the skipping: a stream that ends early adds no further points,
      // and a fit point read only in part is dropped.
      for (int i = 0; ok && i < r.fit_count; ++i) {
        Point3d p;
        ok = s->ReadDouble(&p.x) && s->ReadDouble(&p.y) && s->ReadDouble(&p.z);
        if (ok) AddPoint(p);
      }
      break;
    }
    case dk::kTypeText: {
      const DwgTextRecord& t = rec.text;
      a.TextHeight = t.height;
      a.TextWidth = t.height * t.width_factor;
      a.TextAlignment = t.horizontal;
      a.TextAngle = t.rotation;
      a.Origin = P(t.insert);
      // The width is an estimate that gives every byte one full character cell: 5 bytes at height
      // 2 and width factor 0.8 make 5 x 1.6 = 8.
      const double w = static_cast<double>(::strnlen(t.text, sizeof t.text)) * a.TextWidth;
      const double ht = a.TextHeight;
      // The corners run round the box from the insertion point, each offset turned by the text
      // angle. The first is added again after the loop, so the outline is five points and closed
      // for fence tests.
      const double offsets[4][2] = {{0, 0}, {w, 0}, {w, ht}, {0, ht}};
      for (const auto& o : offsets) {
        Point3d p;
        OffsetPointRotated2d(a.Origin, &p, a.TextAngle, o[0], o[1]);
        p.z = a.Origin.z;
        AddPoint(p);
      }
      AddPoint(points[0]);
      break;
    }
    case dk::kTypeMText: {
      const DwgMTextRecord& m = rec.mtext;
      a.TextHeight = a.TextWidth = m.height;
      a.TextAlignment = m.attachment;
      a.Origin = P(m.insert);
      a.MultiLineText = 1;
      a.MultiLineDirection = P(m.direction);
      // A multiline text is represented by its insertion point alone; no box is worked out for it,
      // unlike a TEXT.
      AddPoint(a.Origin);
      break;
    }
    case dk::kTypeInsert:
      // An insertion adds no points. Only its block name is kept, with the length bounded by the
      // field.
      selected_block_name.assign(rec.insert.block, ::strnlen(rec.insert.block, sizeof rec.insert.block));
      break;
    case dk::kTypeAttdef:
    case dk::kTypeAttrib:
      // The drawing's own record holds the whole texts in its code page; the carrier holds a cut.
      if (const uint32_t record = RecordOfHandle(h.handle); record != UINT32_MAX) {
        DecodeAttributeTexts(*this, record, &texts);
      } else if (h.type == dk::kTypeAttdef) {
        // Taken when the carrier's handle finds no record in the drawing, so the texts come from
        // the carrier itself. A definition has a prompt, tag and default value; an attribute, in
        // the branch below, has a tag and value.
        CopyText(texts.Prompt, rec.text.prompt, sizeof rec.text.prompt);
        CopyText(texts.Tag, rec.text.tag, sizeof rec.text.tag);
        CopyText(texts.DefaultValue, rec.text.text, sizeof rec.text.text);
      } else {
        CopyText(texts.Tag, rec.text.tag, sizeof rec.text.tag);
        CopyText(texts.Value, rec.text.text, kDwgAttributeValueBytes - 1);
      }
      break;
    case dk::kTypePolyline:
    case dk::kTypeSeqend:
    case dk::kTypeMLine:
      // A polyline's points come from the VERTEX links behind it; a multiline keeps none.
      break;
    case dk::kTypeVertex:
      AddPoint(P(rec.vertex.point));
      break;
    default:
      if (IsLightweightPolylineType(h.type)) {
        const DwgLwPolylineRecord& r = rec.lwpolyline;
        // Set before the stream is looked up, so the closed state holds even when there are no
        // vertices to read. GetEntityPointList relies on the second copy to decide whether to add
        // the closing point.
        a.Closed = decoded_closed = (r.flags & kLwClosed) ? 1 : 0;
        dk::DataStream* s = Stream(h.data_stream);
        if (!s) break;
        s->Close();
        // Each vertex takes 52 bytes: six doubles, then the flags. All of them must be read to
        // reach the next vertex, though only x and y are used; z comes from the record's
        // elevation. A short stream ends this loop only, and the points read so far stay.
        for (int i = 0; i < r.vertex_count; ++i) {
          double v[6];
          int32_t flags;
          if (!s->ReadBytes(v, sizeof v) || !s->ReadInt(&flags)) break;
          AddPoint({v[0], v[1], r.elevation});
        }
        static_assert(kLwVertexBytes == sizeof(double[6]) + sizeof(int32_t));
        // The closing point follows the others without being counted.
        if (decoded_closed && point_count > 0 && point_count < kDwgMaxPoints)
          points[static_cast<size_t>(point_count)] = points[0];
      }
      break;
  }
}

// A null chain stands for the document's scratch chain. The points of the previous decode are
// dropped first, and the walk ends at the head's count or at the last link, whichever comes first.
int DwgDocument::DecodeEntity(const ElementChain* chain) {
  point_count = 0;
  const ElementChain* link = chain ? chain : &scratch;
  const int count = link->Count;
  for (int i = 0; i < count && link; ++i, link = link->Next) DecodeOne(link, i == 0);
  return 0;
}

// Answers from a table of handles kept between calls and tied to the drawing object and its number
// of records. Adding a record changes that number, so the next lookup rebuilds the table.
uint32_t DwgDocument::RecordOfHandle(KitHandle handle) const {
  if (!drawing) return UINT32_MAX;
  const std::vector<dk::Record>& records = drawing->records;
  // An entry counts only if its index is still in range and the record there still has the handle,
  // so an outdated entry reads as a miss.
  auto look = [&]() -> uint32_t {
    auto found = records_by_handle_.find(handle);
    return found != records_by_handle_.end() && found->second < records.size() &&
                   records[found->second].handle == handle
               ? found->second
               : UINT32_MAX;
  };
  if (records_by_handle_drawing_ == drawing.get() && records_by_handle_size_ == records.size()) {
    // A good entry is returned, and a handle absent from the table is reported missing without a
    // rebuild. Only a handle that is listed but no longer matches its record falls through to the
    // rebuild below.
    uint32_t at = look();
    // A miss on a table that is up to date is a handle the drawing does not have.
    if (at != UINT32_MAX || !records_by_handle_.contains(handle)) return at;
  }
  // Made anew: the first record of a handle counts, as the kit's own lookup finds it.
  records_by_handle_.clear();
  records_by_handle_.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) records_by_handle_.emplace(records[i].handle, static_cast<uint32_t>(i));
  records_by_handle_size_ = records.size();
  records_by_handle_drawing_ = drawing.get();
  return look();
}

// The handle becomes current even when loading fails. The scratch chain's count is then zeroed,
// which lets DwgDecodeEntity report that there is no current element instead of decoding
// leftovers.
int DwgDocument::SetCurrentFromHandle(KitHandle handle) {
  current_handle = handle;
  if (!drawing) return -1;
  uint32_t record = RecordOfHandle(handle);
  if (record == UINT32_MAX || LoadEntityCarrier(*this, record, &scratch) != 0) {
    scratch.Count = 0;
    return -1;
  }
  return DecodeEntity(nullptr);
}

int DwgDocument::GetAttributes(ElementAttributes* out) const {
  if (out) *out = *attributes_;
  return 0;
}

// ---- Entity chains -----------------------------------------------------------------------------

void DwgDocument::PrepareEntityNode(ElementChain* link) const {
  if (!link) return;
  // A buffer that is already large enough is kept with its contents; only the file, node and kind
  // below are stamped afresh.
  if (!link->Buffer.Bytes || link->Buffer.Capacity < node_size) {
    ElementBuffer b;
    // The buffer starts zeroed. When memory runs out the link is left with no bytes and a capacity
    // of 0, so callers check the bytes before writing, as MakeXrefInsert does.
    b.Bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(node_size)]());
    b.Capacity = b.Bytes ? node_size : 0;
    link->Buffer = std::move(b);
  }
  link->File = file_block;
  link->Node = node;
  SetChainFileKind(*link, kKindDwg);
}

int DwgDocument::ReadEntityNodes(ElementChain* chain) {
  ElementChain* c = chain ? chain : &scratch;
  // An entity of the space the drawing does not show is not read.
  if ((entity_space == 0 && !model_shown) || (entity_space == 1 && model_shown)) {
    // A hidden space is a success with an empty chain, while a handle that cannot be loaded gives
    // kNoElementAtPosition. Callers must look at the count as well as the result.
    c->Count = 0;
    return 0;
  }
  PrepareEntityNode(c);
  uint32_t record = RecordOfHandle(current_handle);
  if (record == UINT32_MAX || LoadEntityCarrier(*this, record, c) != 0) {
    c->Count = 0;
    return kNoElementAtPosition;
  }
  return 0;
}

int DwgDocument::ReadEntityNodesAt(KitHandle handle, ElementChain* chain) {
  // ReadEntityNodes works on the current handle, so it is swapped for the call and put back
  // whatever the result.
  const KitHandle kept = current_handle;
  current_handle = handle;
  int rc = ReadEntityNodes(chain);
  current_handle = kept;
  return rc;
}

int DwgDocument::GetChainPoints(const ElementChain* chain, PointList* list) {
  // Decoding replaces the document's points and attributes, so what an earlier decode left there
  // is gone after this call.
  DecodeEntity(chain);
  return GetEntityPointList(list);
}

// ---- The decoded points ------------------------------------------------------------------------

int DwgDocument::GetEntityPoints(Point3d* out) const {
  // A null output only asks for the count; otherwise the caller's array needs room for that many
  // points. The closing point of a closed polyline is not among them.
  if (out) std::copy(points.begin(), points.begin() + point_count, out);
  return point_count;
}

int DwgDocument::GetEntityEndPoints(Point3d out[2]) const {
  // With no points the output is left untouched. A single point serves as both ends, and the
  // result is still 2.
  if (point_count == 0) return 0;
  out[0] = points[0];
  out[1] = points[static_cast<size_t>(point_count - 1)];
  return 2;
}

int DwgDocument::GetEntityPointList(PointList* list) const {
  if (!list) return 0;
  list->Clear();
  // The same conditions under which DecodeOne stored the closing point just past the counted ones;
  // they must stay in step, or a stale point would be appended. A closed polyline of 4 vertices
  // gives 5 list points, the last equal to the first.
  const bool closing = decoded_closed && IsLightweightPolylineType(entity_type) && point_count > 0 &&
                       point_count < kDwgMaxPoints;
  for (int i = 0; i < point_count + (closing ? 1 : 0); ++i) list->AppendPoint(points[static_cast<size_t>(i)]);
  return 0;
}

int DwgDocument::GetEntityRange(double range[6]) const {
  PointList list;
  GetEntityPointList(&list);
  ComputeRange(list.data(), list.count(), range);
  return 0;
}

int DwgDocument::SetLineEndPoint(ElementChain* link, const Point3d& point, int which) {
  DwgEntityHeader h;
  DwgEntityRecord r;
  // Anything but a readable LINE is left as it is and still returns 0. The change goes into the
  // link only; the drawing's record is not touched here.
  if (UnpackEntity(link, &h, &r) != 0 || h.type != dk::kTypeLine) return 0;
  DwgPoint& p = which == 0 ? r.line.start : r.line.end;
  p = {point.x, point.y, point.z};
  return PackEntity(link, h, r);
}

int DwgDocument::SetEntitySymbology(DwgEntityHeader* h, const ElementAttributes& a) const {
  if (!h) return 0;
  h->colour = static_cast<int16_t>(a.Colour);
  h->line_weight = static_cast<int16_t>(DgnWeightToLineWeight(a.Weight));
  // The linetype and layer change only when there is something to put there: with no active
  // linetype, or a level without a layer, the header keeps its own.
  if (active_linetype != 0) h->linetype = active_linetype;
  KitHandle layer = 0;
  if (GetLayerHandle(a.Level, &layer) == 0) h->layer = layer;
  return 0;
}

// ---- Scans -------------------------------------------------------------------------------------

int DwgDocument::SetSpace(int value) {
  space = value;
  return 0;
}

int DwgDocument::InitScan() {
  if (space != 0 && space != 1) return kDwgNoSpaceBlock;
  // The scan walks the space it was asked for; what chains read stays the shown space's.
  const int32_t kept = entity_space;
  // The requested space is in force only while the list is opened, and it is restored before the
  // result is tested so that a failure cannot leave it switched.
  entity_space = space;
  int rc = OpenEntitySpace(space);
  entity_space = kept;
  if (rc != 0) return rc;
  if (!entity_list) return kDwgNoEntityList;
  scan_state = 0;
  return 0;
}

int DwgDocument::ScanNext() {
  while (entity_list && entity_list_position < entity_list->size()) {
    // The position moves on before any test, so a skipped entity is not met again and the next
    // call continues behind the one returned.
    const dk::Record& r = drawing->records[(*entity_list)[entity_list_position++]];
    if (r.flags & dk::kPurged) continue;  // erased
    // Decoded once; the file's current element takes what the decode left.
    if (SetCurrentFromHandle(r.handle) != 0) continue;
    if (instance_record && instance_record->Settings)
      if (CurrentElement* e = FileCurrentElement(instance_record)) {
        DwgHandle bytes;
        DwgHandleToBytes(r.handle, bytes.data());
        e->SetFromDwgEntity(file_block, bytes, node, 0);
      }
    // The criteria test needs the type left by the decode above, so it cannot come earlier. A
    // match returns the scan state, 0 while the scan runs; the end gives -1.
    if (WantedByCriteria(*this, entity_type)) return scan_state;
  }
  scan_state = -1;
  return -1;
}

// Fills the one located-element slot in the instance's settings, so each call overwrites the last.
// The type comes from the latest decode: call SetCurrentFromHandle for the same handle first.
// Without settings the result is null.
LocatedElementRef* DwgDocument::LocateEntity(KitHandle handle, AttachedFileNode* drawn) {
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  if (!s) return nullptr;
  LocatedElementRef& located = s->LocatedElement;
  located.File = file_block;
  located.Node = drawn ? drawn : node;
  located.ElementPosition = kDwgEntityPosition;
  located.Type = entity_type;
  DwgHandle bytes;
  DwgHandleToBytes(handle, bytes.data());
  if (CurrentElement* e = FileCurrentElement(instance_record)) {
    e->SetFromDwgEntity(file_block, bytes, located.Node, 0);
    e->SetDwgComponentCount(1);
  }
  return &located;
}

int DwgDocument::ApplyFenceOperation(AttachedFileNode* drawn) {
  fence_selected.clear();
  const int kept_space = entity_space;
  if (OpenEntitySpace(entity_space) != 0 || !entity_list) return 0;
  scan_state = 0;
  FileSettings* s = instance_record ? instance_record->Settings : nullptr;
  fence_selection_mode = s ? s->FenceLock : 0;
  // Every entity of the space, in a list that grows as far as the space goes.
  std::vector<KitHandle> handles;
  for (uint32_t e : *entity_list) {
    // Erased entities stay out of every fence operation.
    const dk::Record& r = drawing->records[e];
    if (!(r.flags & dk::kPurged)) handles.push_back(r.handle);
  }
  std::vector<Point3d> fence(kSharedPointListPoints);
  int fence_count = 0;
  GetFencePoints(instance, fence.data(), static_cast<int>(fence.size()), &fence_count);
  PointList outline;
  for (int i = 0; i < fence_count; ++i) outline.AppendPoint(fence[static_cast<size_t>(i)]);
  for (KitHandle handle : handles) {
    if (SetCurrentFromHandle(handle) != 0) continue;
    LocateEntity(handle, drawn);
    // The pass-all mode takes entities without points too. In the other modes an entity needs at
    // least one decoded point, and a test result of 0 means it is selected.
    const bool inside = fence_selection_mode == kFencePassAll ||
                        (point_count > 0 &&
                         TestPolylineAgainstFence(points.data(), point_count, outline, fence_selection_mode) == 0);
    if (!inside) continue;
    fence_selected.push_back(handle);
    if (s) ApplyFenceOperationToElement(instance, &s->LocatedElement);
  }
  entity_space = kept_space;
  kit_view_created = 1;  // the next display regenerates
  return 0;
}

void DwgDocument::EnableTextLocateTypes() {
  // Everything is switched off first, so that TEXT and MTEXT are the only types left on.
  DisableAllLocateTypes();
  locate_flags[dk::kTypeText] = 1;
  locate_flags[dk::kTypeMText] = 1;
}

// ---- The services other subsystems call --------------------------------------------------------

int ReadDwgEntityNodes(FileBlock* record, ElementChain* chain) {
  DwgDocument* d = record ? record->Dwg : nullptr;
  if (!d) {
    if (chain) chain->Count = 0;
    return kNoElementAtPosition;
  }
  return d->ReadEntityNodes(chain);
}

int ReadDwgEntityNodesAt(FileBlock* record, const uint8_t handle[8], ElementChain* chain) {
  DwgDocument* d = record ? record->Dwg : nullptr;
  if (!d) {
    if (chain) chain->Count = 0;
    return kNoElementAtPosition;
  }
  return d->ReadEntityNodesAt(HandleFromBytes(handle), chain);
}

int LocateInDwgDocument(DwgDocument* document, int pixel_x, int pixel_y, const Point3d& point,
                        double tolerance, int fence_mode, AttachedFileNode* node) {
  if (!document) return kDwgNoDrawingToLocate;
  // A fence works on the whole space and ignores the pixel position, point and tolerance. It
  // returns -1 whatever was selected.
  if (fence_mode) {
    document->ApplyFenceOperation(node);
    return -1;
  }
  return document->LocateInDrawing(pixel_x, pixel_y, point, tolerance, node);
}

int ScanDwgDocument(DwgDocument* document) { return document ? document->ScanFile() : 0; }

int DwgSelectEntityByHandle(DwgDocument* document, const uint8_t handle[8]) {
  return document ? document->SetCurrentFromHandle(HandleFromBytes(handle)) : kNoDocument;
}

int DwgDecodeEntity(DwgDocument* document, const ElementChain* chain, int load,
                    ElementAttributes* attributes, DwgAttributeTexts* texts, int* closed) {
  if (!document) return kNoDocument;
  // With no chain given the scratch chain is meant, and a count of 0 there says that the last load
  // failed or nothing has been loaded.
  if (!chain && document->scratch.Count == 0) return kNoValidCurrentElement;
  // Without the load flag the caller gets the results of the previous decode, and the current
  // handle stays as it was.
  if (load) {
    document->DecodeEntity(chain);
    // The entity decoded for the engine is the one the attribute setters change.
    DwgEntityHeader h;
    DwgEntityRecord rec;
    if (UnpackEntity(chain ? chain : &document->scratch, &h, &rec) == 0) document->current_handle = h.handle;
  }
  document->GetAttributes(attributes);
  if (texts) *texts = document->AttributeTexts();
  if (closed) *closed = document->IsDecodedPolylineClosed();
  return 0;
}

int DwgEntityPoints(DwgDocument* document, const ElementChain* chain, const uint8_t handle[8],
                    PointList* list) {
  if (!document || !list) return kNoDocument;
  // A given chain wins and the handle is not read. Only the handle path below makes its entity the
  // document's current one.
  if (chain) return document->GetChainPoints(chain, list);
  if (document->SetCurrentFromHandle(HandleFromBytes(handle)) != 0) return kNoValidCurrentElement;
  return document->GetEntityPointList(list);
}

void MirrorDwgLocateTypes(int instance, int what, int type) {
  DwgDocument* d = MasterDrawing(instance);
  if (!d) return;
  switch (what) {
    case kDwgLocateAll: d->EnableAllLocateTypes(); break;
    case kDwgLocateNone: d->DisableAllLocateTypes(); break;
    case kDwgLocateTexts: d->EnableTextLocateTypes(); break;
    // Only this case uses the type argument, adding one type to those already enabled.
    default: d->EnableLocateType(type); break;
  }
}

}  // namespace krt
