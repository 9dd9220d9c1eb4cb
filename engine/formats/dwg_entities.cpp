/*
 * Turns entity records of an open drawing into element chain links that other code can carry
 * around, and reads them back. LoadEntityCarrier empties the chain and appends a link per record;
 * each link's buffer holds two marker words, a header common to all kinds and a record with the
 * kind's own fields. Lists of varying length and extended data don't fit that fixed buffer, so
 * they go into streams of the document, and the header keeps their ids. An ownership flag on the
 * link tells that such streams exist, and ReleaseEntityStreams must see the link before its
 * contents are dropped. The functions at the end map DGN line weights and text justifications to
 * their drawing counterparts.
 */
#include "engine/formats/dwg_entities.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/file_kind.h"
#include "engine/elements/element_chain.h"
#include "platform/dwgkit/drawing_views.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

DwgPoint P(const dk::Point3& p) { return {p.x, p.y, p.z}; }

// The text cut to the field, always NUL-ended.
template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  // One byte is held back for the NUL, so a char[8] field keeps at most 7 bytes. Bytes behind the
  // NUL are left as they were.
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

void PutText(DwgTextRecord& t, const dk::TextFields& f) {
  t.insert = P(f.insert);
  t.align = P(f.align);
  t.height = f.height;
  t.rotation = f.rotation;
  t.width_factor = f.width_factor;
  t.oblique = f.oblique;
  t.horizontal = f.horizontal;
  t.vertical = f.vertical;
  t.flags = f.flags;
  Put(t.style, f.style);
  Put(t.tag, f.tag);
  Put(t.prompt, f.prompt);
  Put(t.text, f.text);
}

void WritePoint(dk::DataStream& s, const dk::Point3& p) {
  s.WriteDouble(p.x);
  s.WriteDouble(p.y);
  s.WriteDouble(p.z);
}

// Six doubles and an int per vertex, shared by LWPOLYLINE and the polyline paths of a HATCH;
// changing the order changes the stream layout of both.
void WriteVertex(dk::DataStream& s, const dk::VertexFields& v) {
  WritePoint(s, v.point);
  s.WriteDouble(v.start_width);
  s.WriteDouble(v.end_width);
  s.WriteDouble(v.bulge);
  s.WriteInt(v.flags);
}

// The value of one hex digit in either case, so 'b' gives 11; -1 for other characters, which tells
// the caller to stop.
int Nibble(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// Extended data as read: per group its code, then an int, a double or a length and its bytes.
// A binary group an ASCII file gave as hex text travels as its bytes.
void WriteExtendedData(const dk::Drawing& d, const dk::Record& r, dk::DataStream& s) {
  // Each application opens with code 1001 and its name, and its groups follow. No count of groups
  // or applications is written, so a reader goes on until the stream ends and takes each 1001 as
  // the start of a new application.
  for (const dk::ExtendedData& x : dk::ViewExtendedData(d, r)) {
    s.WriteInt(1001);
    s.WriteInt(static_cast<int32_t>(x.application.size()));
    s.WriteBytes(x.application.data(), x.application.size());
    for (uint32_t i = 0; i < x.count; ++i) {
      const dk::Group& g = d.groups[x.first + i];
      s.WriteInt(g.code);
      // The layout follows the stored type of the group, but the type itself isn't written; the
      // reader has just the code to tell which of the three forms comes next.
      switch (g.type) {
        case dk::GroupType::kReal: s.WriteDouble(g.real); break;
        case dk::GroupType::kInteger: s.WriteInt(static_cast<int32_t>(g.integer)); break;
        default: {
          std::string_view b = d.Bytes(g);
          std::string bytes;
          // Two digits make one byte: "1F0a" becomes 0x1F, 0x0A, and the length written is 2, not
          // 4. Decoding ends at the first pair with a non-hex character, keeping the bytes before
          // it, and an odd last digit is dropped.
          if (g.code == 1004 && g.type == dk::GroupType::kText) {
            for (size_t i = 0; i + 1 < b.size(); i += 2) {
              const int hi = Nibble(b[i]), lo = Nibble(b[i + 1]);
              if (hi < 0 || lo < 0) break;
              bytes.push_back(static_cast<char>(hi << 4 | lo));
            }
            // The view now points into the local string, which therefore has to live until
            // WriteBytes below is done.
            b = bytes;
          }
          s.WriteInt(static_cast<int32_t>(b.size()));
          s.WriteBytes(b.data(), b.size());
        }
      }
    }
  }
}

namespace {

// Fills what all kinds share. The stream ids are not set here; AddLink adds them once the streams
// are written.
void FillHeader(const DwgDocument& doc, const dk::Record& r, DwgEntityHeader* h) {
  const dk::Drawing& d = *doc.drawing;
  dk::RecordView v(d, r);
  h->type = r.type;
  h->handle = r.handle;
  h->colour = static_cast<int16_t>(v.Colour());
  // Without group 370 the weight is -1, which keeps "not given" apart from an explicit weight of
  // 0.
  h->line_weight = static_cast<int16_t>(v.Integer(370, -1));
  h->flags = (r.flags & dk::kPaperSpace) ? kEntityInPaperSpace : 0;
  if (r.flags & dk::kPurged) h->flags |= kEntityErased;
  // The index comes from pointer arithmetic, so r has to be a reference into d.records itself; a
  // copy of the record would give a meaningless number.
  h->record = static_cast<uint32_t>(&r - d.records.data());
  h->thickness = v.Real(39, 0);
  // An entity without group 210 lies in the plane of the world axes, so its extrusion is the Z
  // axis.
  dk::Point3 e = v.Find(210) ? v.Point(210) : dk::Point3{0, 0, 1};
  h->extrusion = P(e);
  // Layers and linetypes are named in a DXF entity; the carrier keeps their handles.
  std::string_view layer = v.Layer();
  // Names match without regard to case, and the first match wins. The lengths are compared first
  // because strncasecmp looks at layer.size() characters only: "WALL" would otherwise match
  // "WALLS". Purged entries are passed over, so an erased layer of the same name isn't picked.
  if (const dk::Table* t = d.FindTable("LAYER"))
    for (uint32_t e2 : t->entries)
      if (!(d.records[e2].flags & dk::kPurged) &&
          dk::RecordView(d, d.records[e2]).Text(2).size() == layer.size() &&
          ::strncasecmp(dk::RecordView(d, d.records[e2]).Text(2).data(), layer.data(), layer.size()) == 0) {
        h->layer = d.records[e2].handle;
        break;
      }
  // An entity that names no linetype skips the search, and the header's linetype is left
  // untouched.
  std::string_view linetype = v.Text(6);
  if (!linetype.empty())
    if (const dk::Table* t = d.FindTable("LTYPE"))
      for (uint32_t e2 : t->entries) {
        std::string_view n = dk::RecordView(d, d.records[e2]).Text(2);
        if (n.size() == linetype.size() && ::strncasecmp(n.data(), linetype.data(), n.size()) == 0) {
          h->linetype = d.records[e2].handle;
          break;
        }
      }
}

// The record's own fields; lists into a new stream of the document. The stream's id, 0 when
// the kind has no list.
int32_t FillRecord(DwgDocument& doc, uint32_t index, DwgEntityRecord* out) {
  const dk::Drawing& d = *doc.drawing;
  const dk::Record& r = d.records[index];
  dk::RecordView v(d, r);
  *out = DwgEntityRecord{};
  std::string_view kind = v.Kind();
  int32_t stream = 0;
  // Called just by the kinds that have a list. It sets the outer stream id as a side effect, which
  // is how the close and the return at the end learn of it; an empty list still gets a stream.
  auto new_stream = [&]() -> dk::DataStream& {
    stream = doc.NewStream();
    return *doc.Stream(stream);
  };
  switch (r.type) {
    case dk::kTypeLine: {
      dk::LineFields f = dk::ViewLine(v);
      out->line = {P(f.start), P(f.end)};
      break;
    }
    case dk::kTypeCircle: {
      dk::CircleFields f = dk::ViewCircle(v);
      out->circle = {P(f.center), f.radius};
      break;
    }
    case dk::kTypeArc: {
      dk::ArcFields f = dk::ViewArc(v);
      out->arc = {P(f.center), f.radius, f.start_angle, f.end_angle};
      break;
    }
    case dk::kTypeEllipse: {
      dk::EllipseFields f = dk::ViewEllipse(v);
      out->ellipse = {P(f.center), P(f.major_axis), f.ratio, f.start, f.end};
      break;
    }
    case dk::kTypeText: case dk::kTypeAttdef: case dk::kTypeAttrib:
      PutText(out->text, dk::ViewText(v));
      break;
    case dk::kTypeInsert: {
      dk::InsertFields f = dk::ViewInsert(v);
      DwgInsertRecord& i = out->insert;
      Put(i.block, f.block);
      i.insert = P(f.insert);
      i.scale_x = f.scale_x, i.scale_y = f.scale_y, i.scale_z = f.scale_z;
      i.rotation = f.rotation, i.column_spacing = f.column_spacing, i.row_spacing = f.row_spacing;
      i.columns = f.columns, i.rows = f.rows, i.has_attributes = f.has_attributes;
      break;
    }
    case dk::kTypeBlock: {
      dk::BlockFields f = dk::ViewBlock(v);
      Put(out->block.name, f.name);
      Put(out->block.xref_path, f.xref_path);
      out->block.base = P(f.base);
      out->block.flags = f.flags;
      break;
    }
    case dk::kTypeVertex: {
      dk::VertexFields f = dk::ViewVertex(v);
      out->vertex = {P(f.point), f.start_width, f.end_width, f.bulge, f.flags};
      break;
    }
    // Only the vertex count is stored and no stream is made, since the vertices are records of
    // their own and LoadEntityCarrier gives each its own link.
    case dk::kTypePolyline: {
      dk::PolylineFields f = dk::ViewPolyline(d, index);
      out->polyline = {f.flags, static_cast<int32_t>(f.vertices.size()), f.elevation};
      break;
    }
    case dk::kTypeMText: {
      dk::MTextFields f = dk::ViewMText(v);
      DwgMTextRecord& m = out->mtext;
      m.insert = P(f.insert), m.direction = P(f.direction);
      m.height = f.height, m.width = f.width, m.rotation = f.rotation;
      m.attachment = f.attachment;
      Put(m.style, f.style);
      Put(m.text, f.text);
      break;
    }
    case dk::kTypeDimension: {
      dk::DimensionFields f = dk::ViewDimension(v);
      Put(out->dimension.block, f.block);
      Put(out->dimension.text, f.text);
      out->dimension.definition = P(f.definition);
      out->dimension.text_middle = P(f.text_middle);
      out->dimension.type = f.type;
      break;
    }
    case dk::kTypeViewport: {
      dk::ViewportFields f = dk::ViewViewport(v);
      out->viewport = {P(f.center), f.width, f.height, f.status, f.id};
      break;
    }
    case dk::kTypeSpline: {
      dk::SplineFields f = dk::ViewSpline(v);
      // These four counts are the only way to split the stream, which runs knots, weights, control
      // points, fit points without separators. With 8 knots, no weights, 4 control points and no
      // fit points it holds 8 + 4 * 3 = 20 doubles.
      out->spline = {f.flags, f.degree, static_cast<int32_t>(f.knots.size()),
                     static_cast<int32_t>(f.weights.size()), static_cast<int32_t>(f.control_points.size()),
                     static_cast<int32_t>(f.fit_points.size())};
      dk::DataStream& s = new_stream();
      for (double k : f.knots) s.WriteDouble(k);
      for (double w : f.weights) s.WriteDouble(w);
      for (const dk::Point3& p : f.control_points) WritePoint(s, p);
      for (const dk::Point3& p : f.fit_points) WritePoint(s, p);
      break;
    }
    case dk::kTypeMLine: {
      dk::MLineFields f = dk::ViewMLine(v);
      DwgMLineRecord& m = out->mline;
      Put(m.style, f.style);
      m.scale = f.scale, m.justification = f.justification, m.flags = f.flags;
      m.start = P(f.start);
      m.vertex_count = static_cast<int32_t>(f.vertices.size());
      dk::DataStream& s = new_stream();
      for (const dk::Point3& p : f.vertices) WritePoint(s, p);
      break;
    }
    // The kinds here are told apart by name instead of by type number.
    default:
      if (kind == "LWPOLYLINE") {
        dk::LwPolylineFields f = dk::ViewLwPolyline(v);
        out->lwpolyline = {f.flags, static_cast<int32_t>(f.vertices.size()), f.elevation, f.constant_width};
        dk::DataStream& s = new_stream();
        for (const dk::VertexFields& p : f.vertices) WriteVertex(s, p);
      } else if (kind == "HATCH") {
        dk::HatchFields f = dk::ViewHatch(v);
        Put(out->hatch.pattern, f.pattern);
        out->hatch.solid = f.solid;
        out->hatch.path_count = static_cast<int32_t>(f.paths.size());
        dk::DataStream& s = new_stream();
        // Paths and edges differ in length, so their counts stand inside the stream, each ahead of
        // its items; only the number of paths is in the record. Both lists are written for each
        // path, with a count of 0 for an empty one.
        for (const dk::HatchPath& p : f.paths) {
          s.WriteInt(p.flags);
          s.WriteInt(p.closed);
          s.WriteInt(static_cast<int32_t>(p.polyline.size()));
          for (const dk::VertexFields& q : p.polyline) WriteVertex(s, q);
          s.WriteInt(static_cast<int32_t>(p.edges.size()));
          for (const dk::HatchEdge& e : p.edges) {
            s.WriteInt(e.type);
            WritePoint(s, e.a);
            WritePoint(s, e.b);
            s.WriteDouble(e.radius);
            s.WriteDouble(e.start);
            s.WriteDouble(e.end);
            s.WriteInt(e.counter_clockwise);
            s.WriteInt(static_cast<int32_t>(e.control_points.size()));
            for (const dk::Point3& c : e.control_points) WritePoint(s, c);
          }
        }
      } else if (kind == "IMAGE") {
        dk::ImageFields f = dk::ViewImage(v);
        out->image = {P(f.insert), P(f.u), P(f.v), f.width, f.height, f.definition, f.flags};
      }
      break;
  }
  if (stream) doc.Stream(stream)->Close();
  return stream;
}

// One link of the chain for the record.
int AddLink(DwgDocument& doc, uint32_t index, ElementChain* chain, bool head) {
  ElementChain* link = AppendChainLink(chain);
  if (!link) return -1;
  DwgEntityHeader h;
  DwgEntityRecord r;
  FillHeader(doc, doc.drawing->records[index], &h);
  h.data_stream = FillRecord(doc, index, &r);
  const dk::Record& rec = doc.drawing->records[index];
  // A record without extended data gets no second stream, so a stream id here also means there is
  // something to read.
  if (!dk::ViewExtendedData(*doc.drawing, rec).empty()) {
    h.xdata_stream = doc.NewStream();
    WriteExtendedData(*doc.drawing, rec, *doc.Stream(h.xdata_stream));
    doc.Stream(h.xdata_stream)->Close();
  }
  // Both words go in before PackEntity, which carries the first four bytes over if it replaces a
  // buffer that is too small. That replacement frees the old bytes, so w must not be used after
  // the call.
  uint16_t* w = BufferWords(link);
  w[0] = static_cast<uint16_t>(h.type);
  w[1] = kDwgCarrierMark;
  PackEntity(link, h, r);
  link->File = doc.file_block;
  link->Node = doc.node;
  // This assignment drops whatever flags the link had, so it has to come before the ownership bit
  // is added.
  link->EntityFlags = entity_flag::kCarriesEntity;
  if (h.data_stream || h.xdata_stream) link->EntityFlags |= entity_flag::kOwnsObject;
  SetChainFileKind(*link, kKindDwg);
  (void)head;
  return 0;
}

}  // namespace

// Writes header and record behind the first four bytes, which stay the caller's: the carrier mark
// is not set here. Returns -1 for a null node or a failed allocation, and then the node keeps its
// old buffer.
int PackEntity(ElementChain* node, const DwgEntityHeader& header, const DwgEntityRecord& record) {
  if (!node) return -1;
  if (!node->Buffer.Bytes || node->Buffer.Capacity < kDwgNodeSize) {
    // The new buffer starts zeroed, so a node that had none ends up with zero marker words until
    // someone sets them.
    ElementBuffer b;
    b.Bytes.reset(new (std::nothrow) uint8_t[kDwgNodeSize]());
    if (!b.Bytes) return -1;
    b.Capacity = kDwgNodeSize;
    if (node->Buffer.Bytes) std::memcpy(b.Bytes.get(), node->Buffer.Bytes.get(), 4);
    node->Buffer = std::move(b);
  }
  uint8_t* bytes = node->Buffer.Bytes.get();
  // Copied bytewise, since offset 4 need not suit the header's alignment. Both structs must stay
  // trivially copyable, the header must end before kDwgRecordOffset, and the record must end
  // within kDwgNodeSize.
  std::memcpy(bytes + 4, &header, sizeof header);
  std::memcpy(bytes + kDwgRecordOffset, &record, sizeof record);
  return 0;
}

// Either output may be null when the caller wants just the other. Only the buffer's size is
// checked, not the mark; IsDwgCarrier does that.
int UnpackEntity(const ElementChain* node, DwgEntityHeader* header, DwgEntityRecord* record) {
  if (!node || !node->Buffer.Bytes || node->Buffer.Capacity < kDwgNodeSize) return -1;
  const uint8_t* bytes = node->Buffer.Bytes.get();
  if (header) std::memcpy(header, bytes + 4, sizeof *header);
  if (record) std::memcpy(record, bytes + kDwgRecordOffset, sizeof *record);
  return 0;
}

bool IsDwgCarrier(const ElementChain* node) {
  const uint16_t* w = node ? BufferWords(node) : nullptr;
  return w && node->Buffer.Capacity >= kDwgNodeSize && w[1] == kDwgCarrierMark;
}

// With a null handle this merely tests whether the node is a carrier. It fails with -1 for links
// that lack the mark.
int GetEntityHandle(const ElementChain* node, KitHandle* handle) {
  DwgEntityHeader h;
  if (!IsDwgCarrier(node) || UnpackEntity(node, &h, nullptr) != 0) return -1;
  if (handle) *handle = h.handle;
  return 0;
}

// Replaces the chain's contents with the entity at this index. The checks on arguments and type
// come first, so those refusals leave the chain as it was; a failure further down returns -1 with
// the old contents already dropped.
int LoadEntityCarrier(DwgDocument& doc, uint32_t record, ElementChain* chain) {
  if (!chain || !doc.drawing || record >= doc.drawing->records.size()) return -1;
  const dk::Record& r = doc.drawing->records[record];
  if (r.type <= 0 || r.type == dk::kTypeBlock || r.type == dk::kTypeEndBlock) return -1;
  // The streams have to be freed while Count still covers the old links, because their ids are
  // stored nowhere but in those links' buffers.
  ElementChain* l = chain;
  for (int i = 0; i < chain->Count && l; ++i, l = l->Next) ReleaseEntityStreams(doc, l);
  chain->Count = 0;
  // A POLYLINE travels with its VERTEX and SEQEND records, and an INSERT whose attributes
  // follow with its ATTRIBs and SEQEND, so that moving or deleting a block takes them along.
  bool with_children = r.type == dk::kTypePolyline ||
                       (r.type == dk::kTypeInsert && dk::ViewInsert(dk::RecordView(*doc.drawing, r)).has_attributes);
  // Children sit directly behind their parent in the record list. A POLYLINE at index 10 with 4
  // vertices and a SEQEND has 5 children, so it takes 6 links, for records 10 to 15.
  uint32_t links = with_children ? 1 + r.children : 1;
  if (record + links > doc.drawing->records.size()) return -1;
  for (uint32_t i = 0; i < links; ++i)
    if (AddLink(doc, record + i, chain, i == 0) != 0) return -1;
  // Set last, so the document's current type changes only when the whole entity has been loaded.
  doc.entity_type = r.type;
  return 0;
}

// Frees both streams of a link that owns some; one of the two ids may be 0. Links without the
// ownership bit are left alone.
void ReleaseEntityStreams(DwgDocument& doc, ElementChain* link) {
  if (!link || !(link->EntityFlags & entity_flag::kOwnsObject)) return;
  DwgEntityHeader h;
  if (UnpackEntity(link, &h, nullptr) == 0) {
    doc.FreeStream(h.data_stream);
    doc.FreeStream(h.xdata_stream);
  }
  // The ids stay in the buffer, so clearing this bit is what keeps a second call from freeing the
  // same ids again.
  link->EntityFlags &= static_cast<uint16_t>(~entity_flag::kOwnsObject);
}

// The weight is an index into the table, so 7 gives 18. Anything outside 0 to 27 gives 0, the same
// result as weight 1.
int DgnWeightToLineWeight(int w) {
  static constexpr int kMap[28] = {25, 0, 5, 9, 10, 13, 15, 18, 20, 25, 30, 35, 40, 45,
                                   50, 53, 60, 65, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  return w >= 0 && w < 28 ? kMap[w] : 0;
}

int LineWeightToDgnWeight(int lw) {
  static constexpr int kWeights[26] = {5, 9, 10, 13, 15, 18, 20, 25, 30, 35, 40, 45, 50,
                                       53, 60, 65, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  for (int i = 0; i < 26; ++i)
    if (kWeights[i] == lw) return i + 1;
  return 0;
}

// Gives a horizontal alignment as in DXF group 72: 1 centre, 2 right, 4 middle. Top and bottom are
// lost, as 6 and 8 both give 1; 0 stands for left and also for codes not listed.
int DgnJustificationToTextAlignment(int j) {
  switch (j) {
    case 6: case 8: return 1;
    case 7: return 4;
    case 12: case 13: case 14: return 2;
    default: return 0;
  }
}

// Keeps both directions, unlike the alignment above: the results number a 3 by 3 grid row by row
// from the top left, so 13 gives 6, middle right. 0 is no grid cell and marks an unknown code.
int DgnJustificationToAttachment(int j) {
  switch (j) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 7;
    case 6: return 2;
    case 7: return 5;
    case 8: return 8;
    case 12: return 3;
    case 13: return 6;
    case 14: return 9;
    default: return 0;
  }
}

}  // namespace krt
