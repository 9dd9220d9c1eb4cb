// A carried entity written into its drawing: the carrier's header and record (dwg_entities.h) as
// the groups of the drawing's version, R2000 form from R13 on (subclass markers, owner, line
// weight), R12 form before. Added entities get a new handle at the end of their space; written
// ones replace the groups of the records of their handle, which keep their place and handle.
#include "engine/formats/dwg_edit.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_edit_groups.h"
#include "engine/formats/dwg_edit_merge.h"
#include "engine/formats/dwg_entities.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_views.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

// Bytes of an MTEXT's contents in one group; longer contents go on in 3 groups before the last.
constexpr size_t kMTextChunk = 250;

// Upper-case hexadecimal without prefix or leading zeros, the form a handle takes in a text group:
// 255 gives "FF" and 0 gives "0". Sixteen digits and the terminator fit the buffer.
std::string Hex(KitHandle h) {
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(h));
  return b;
}

template <size_t N>
std::string_view Field(const char (&f)[N]) {
  // The carrier's text fields are fixed arrays, so the length stops at N when the text fills the
  // array and no terminator is left. The view points into the record; Emitter::T copies its bytes
  // into the arena.
  return std::string_view(f, ::strnlen(f, N));
}

// Groups pushed at the end of the drawing's groups, one record a run.
class Emitter {
 public:
  explicit Emitter(dk::Drawing& d) : d_(d) {}
  // A record is one unbroken run of groups, so nothing else may push to the drawing's groups
  // between Begin and End. A writer that fails midway leaves its groups there, and the callers of
  // WriteEntityRecords cut them off.
  void Begin() { begin_ = d_.groups.size(); }
  void T(int code, std::string_view text) { d_.groups.push_back(TextGroup(d_, code, text)); }
  void I(int code, int64_t v) {
    dk::Group g;
    g.code = static_cast<int16_t>(code);
    g.type = dk::GroupType::kInteger;
    g.integer = v;
    d_.groups.push_back(g);
  }
  void B(int code, std::string_view bytes) {
    // The bytes go into the arena as a text's would; just the type of the group pushed is then
    // changed, so zero bytes inside them survive.
    T(code, bytes);
    d_.groups.back().type = dk::GroupType::kBinary;
  }
  void R(int code, double v) {
    dk::Group g;
    g.code = static_cast<int16_t>(code);
    g.type = dk::GroupType::kReal;
    g.real = v;
    d_.groups.push_back(g);
  }
  void Pt(int code, const DwgPoint& p) {
    // The codes of y and z follow from that of x: 10 gives 10, 20, 30 and 210 gives 210, 220, 230.
    R(code, p.x);
    R(code + 10, p.y);
    R(code + 20, p.z);
  }
  void Pt2(int code, double x, double y) {
    R(code, x);
    R(code + 10, y);
  }
  // The run since Begin as the record's groups.
  void End(dk::Record* r) {
    r->first = static_cast<uint32_t>(begin_);
    r->count = static_cast<uint32_t>(d_.groups.size() - begin_);
  }

 private:
  dk::Drawing& d_;
  size_t begin_ = 0;
};

// Writes the groups of one record at a time and holds what must last from link to link: whether
// the polyline is 3D and whether a lightweight one must be split. r2000 is true from R13 on, so
// whatever needs a later version, such as line weights and hatches, tests d.version as well. The
// constructor dereferences the drawing, which the caller has to check first.
struct EntityWriter {
  DwgDocument& doc;
  dk::Drawing& d;
  Emitter e;
  bool r2000;

  EntityWriter(DwgDocument& document)
      : doc(document), d(*document.drawing), e(*document.drawing), r2000(document.drawing->version >= dk::kVersionR13) {}

  std::string NameOf(KitHandle handle, const char* fallback) const {
    // Handle 0 and a handle without a record both give the fallback, so a layer that cannot be
    // found becomes "0" and a linetype BYLAYER.
    uint32_t r = handle ? doc.RecordOfHandle(handle) : UINT32_MAX;
    if (r == UINT32_MAX) return fallback;
    return std::string(dk::RecordView(d, d.records[r]).Text(2, fallback));
  }

  // The handle of the block record that owns the space's entities, "" when none is known.
  std::string Owner(bool paper) const {
    const dk::Block* b = paper ? d.PaperSpace() : d.ModelSpace();
    if (!b || b->begin == UINT32_MAX) return "";
    return std::string(dk::RecordView(d, d.records[b->begin]).Text(330));
  }

  // Starts each record. The kind has to be its first group, because MergeEntityEdit copies that
  // one as it stands and compares from the second on.
  void Common(const char* kind, KitHandle handle, const DwgEntityHeader& h) {
    const bool paper = h.flags & kEntityInPaperSpace;
    e.T(0, kind);
    e.T(5, Hex(handle));
    if (r2000) {
      std::string owner = Owner(paper);
      if (!owner.empty()) e.T(330, owner);
      e.T(100, "AcDbEntity");
    }
    if (paper) e.I(67, 1);
    e.T(8, NameOf(h.layer, "0"));
    if (h.linetype) e.T(6, NameOf(h.linetype, "BYLAYER"));
    // Leaving a default out also tells the merge something. When an edit turns colour 3 into 256,
    // the old rendering has a 62 and the new one has none, so MergeEntityEdit takes the 62 out of
    // the record, and any 420 or 430 with it.
    if (h.colour != 256) e.I(62, h.colour);
    if (r2000 && d.version >= dk::kVersionR2000 && h.line_weight != -1) e.I(370, h.line_weight);
    if (h.thickness != 0) e.R(39, h.thickness);
  }
  void Subclass(const char* name) {
    if (r2000) e.T(100, name);
  }
  // A kind the drawing's version has no form for: refused, and the document told which.
  bool Lacks(const char* kind) {
    // When the drawing carries no version string of its own, the message names AC1012 for R13 and
    // AC1009 for the rest. The false returned lets a writer refuse in one statement, before it has
    // pushed a group.
    const std::string version = !d.acadver.empty() ? d.acadver : d.version == dk::kVersionR13 ? "AC1012" : "AC1009";
    doc.write_refusal = std::string(kind) + " cannot be held by an " + version + " drawing";
    return false;
  }
  void Extrusion(const DwgEntityHeader& h) {
    if (h.extrusion.x != 0 || h.extrusion.y != 0 || h.extrusion.z != 1) e.Pt(210, h.extrusion);
  }

  dk::DataStream* StreamOf(const DwgEntityHeader& h) {
    dk::DataStream* s = doc.Stream(h.data_stream);
    if (s) s->Close();  // read from its first byte
    return s;
  }

  // The vertices of a lightweight polyline's stream: x, y, z, start and end width, bulge, flags.
  std::vector<dk::VertexFields> LwVertices(const DwgEntityHeader& h, int count) {
    // A missing or short stream gives fewer vertices than asked for, which LwPolyline detects by
    // comparing the size with the count. The flags are read just to bring the stream to the next
    // vertex.
    std::vector<dk::VertexFields> out;
    dk::DataStream* s = StreamOf(h);
    for (int i = 0; s && i < count; ++i) {
      dk::VertexFields v;
      int32_t flags = 0;
      if (!(s->ReadDouble(&v.point.x) && s->ReadDouble(&v.point.y) && s->ReadDouble(&v.point.z) &&
            s->ReadDouble(&v.start_width) && s->ReadDouble(&v.end_width) && s->ReadDouble(&v.bulge) &&
            s->ReadInt(&flags)))
        break;
      out.push_back(v);
    }
    return out;
  }

  // One record's groups for a link; false for a kind this version cannot hold.
  bool Record(const DwgEntityHeader& h, const DwgEntityRecord& r, KitHandle handle, const DwgEntityHeader* head) {
    // The type numbers of lightweight polylines and hatches come from the document, not from
    // constants, so they cannot be case labels and are compared under default. A value of 0 means
    // the document has none, and no entity may match it.
    const int lw = doc.polyline_type ? doc.polyline_type : -1;
    switch (h.type) {
      case dk::kTypeLine:
        Common("LINE", handle, h);
        Subclass("AcDbLine");
        e.Pt(10, r.line.start);
        e.Pt(11, r.line.end);
        Extrusion(h);
        return true;
      case dk::kTypeCircle:
        Common("CIRCLE", handle, h);
        Subclass("AcDbCircle");
        e.Pt(10, r.circle.centre);
        e.R(40, r.circle.radius);
        Extrusion(h);
        return true;
      case dk::kTypeArc:
        Common("ARC", handle, h);
        // An arc is written as a circle with an arc part: centre, radius and extrusion stand under
        // the first marker, the two angles under the second.
        Subclass("AcDbCircle");
        e.Pt(10, r.arc.centre);
        e.R(40, r.arc.radius);
        Extrusion(h);
        Subclass("AcDbArc");
        e.R(50, r.arc.start_angle);
        e.R(51, r.arc.end_angle);
        return true;
      case dk::kTypeEllipse:
        if (!r2000) return Lacks("ELLIPSE");
        Common("ELLIPSE", handle, h);
        Subclass("AcDbEllipse");
        e.Pt(10, r.ellipse.centre);
        e.Pt(11, r.ellipse.major_axis);
        Extrusion(h);
        e.R(40, r.ellipse.ratio);
        e.R(41, r.ellipse.start);
        e.R(42, r.ellipse.end);
        return true;
      case dk::kTypeText: {
        const DwgTextRecord& t = r.text;
        Common("TEXT", handle, h);
        Subclass("AcDbText");
        e.Pt(10, t.insert);
        e.R(40, t.height);
        e.T(1, Field(t.text));
        if (t.rotation != 0) e.R(50, t.rotation);
        if (t.width_factor != 1) e.R(41, t.width_factor);
        if (t.oblique != 0) e.R(51, t.oblique);
        if (Field(t.style).size()) e.T(7, Field(t.style));
        if (t.horizontal) e.I(72, t.horizontal);
        if (t.horizontal || t.vertical) e.Pt(11, t.align);
        Extrusion(h);
        // The marker comes a second time because the vertical alignment belongs to a second part
        // of the same name. It is written even when there is no 73, so a merge that adds a 73 to
        // an old record with both markers finds the second one to put it after.
        Subclass("AcDbText");
        if (t.vertical) e.I(73, t.vertical);
        return true;
      }
      case dk::kTypeMText: {
        if (!r2000) return Lacks("MTEXT");
        const DwgMTextRecord& m = r.mtext;
        Common("MTEXT", handle, h);
        Subclass("AcDbMText");
        e.Pt(10, m.insert);
        e.R(40, m.height);
        e.R(41, m.width);
        e.I(71, m.attachment);
        e.I(72, 5);
        std::string_view text = Field(m.text);
        // Contents of 600 bytes become two 3 groups of 250 and a 1 group of 100. Contents of
        // exactly 250 skip the loop, and empty contents still get their 1 group.
        while (text.size() > kMTextChunk) {
          e.T(3, text.substr(0, kMTextChunk));
          text.remove_prefix(kMTextChunk);
        }
        e.T(1, text);
        if (Field(m.style).size()) e.T(7, Field(m.style));
        Extrusion(h);
        // The turn as the file holds it: a direction, or an angle where it has none.
        if (m.direction.x != 0 || m.direction.y != 0 || m.direction.z != 0) e.Pt(11, m.direction);
        else if (m.rotation != 0) e.R(50, m.rotation);
        e.I(73, 1);
        e.R(44, 1.0);
        return true;
      }
      case dk::kTypeInsert: {
        const DwgInsertRecord& i = r.insert;
        Common("INSERT", handle, h);
        Subclass("AcDbBlockReference");
        if (i.has_attributes) e.I(66, 1);
        e.T(2, Field(i.block));
        e.Pt(10, i.insert);
        if (i.scale_x != 1) e.R(41, i.scale_x);
        if (i.scale_y != 1) e.R(42, i.scale_y);
        if (i.scale_z != 1) e.R(43, i.scale_z);
        if (i.rotation != 0) e.R(50, i.rotation);
        if (i.columns > 1) e.I(70, i.columns);
        if (i.rows > 1) e.I(71, i.rows);
        if (i.column_spacing != 0) e.R(44, i.column_spacing);
        if (i.row_spacing != 0) e.R(45, i.row_spacing);
        Extrusion(h);
        return true;
      }
      case dk::kTypePolyline:
        Common("POLYLINE", handle, h);
        Subclass(three_d_ ? "AcDb3dPolyline" : "AcDb2dPolyline");
        e.I(66, 1);
        // The point carries no position, just the elevation as its z. A 3D polyline has its
        // heights in the vertices, so it gets 0 here.
        e.Pt(10, {0, 0, three_d_ ? 0 : r.polyline.elevation});
        // The 3D bit is added to the carried flags here and, as 32, in each vertex, so that the
        // records agree with the subclass markers chosen from three_d_.
        e.I(70, r.polyline.flags | (three_d_ ? 8 : 0));
        Extrusion(h);
        return true;
      case dk::kTypeVertex:
        Common("VERTEX", handle, h);
        Subclass("AcDbVertex");
        Subclass(three_d_ ? "AcDb3dPolylineVertex" : "AcDb2dVertex");
        e.Pt(10, r.vertex.point);
        if (r.vertex.start_width != 0) e.R(40, r.vertex.start_width);
        if (r.vertex.end_width != 0) e.R(41, r.vertex.end_width);
        if (r.vertex.bulge != 0) e.R(42, r.vertex.bulge);
        e.I(70, r.vertex.flags | (three_d_ ? 32 : 0));
        return true;
      case dk::kTypeSeqend:
        // The SEQEND takes layer, colour and the other common groups from the entity's first link,
        // so that it matches the polyline it closes.
        Common("SEQEND", handle, head ? *head : h);
        return true;
      case dk::kTypeSpline: {
        if (!r2000) return Lacks("SPLINE");
        const DwgSplineRecord& s = r.spline;
        dk::DataStream* st = StreamOf(h);
        std::vector<double> values;
        // The stream holds knots, weights, control points and fit points in that order, a point
        // being three doubles. With 8 knots, no weights, 4 control points and no fit points, n is
        // 8 + 0 + 3 * 4 = 20. Negative counts add nothing, and the sum is 64-bit so that large
        // counts do not overflow.
        const int64_t n = static_cast<int64_t>(std::max(s.knot_count, 0)) + std::max(s.weight_count, 0) +
                          3 * (static_cast<int64_t>(std::max(s.control_count, 0)) + std::max(s.fit_count, 0));
        for (int64_t k = 0; st && k < n; ++k) {
          double v;
          if (!st->ReadDouble(&v)) return false;
          values.push_back(v);
        }
        // Also catches a missing stream. The values are checked before the first group is pushed,
        // because the loops below index them by the counts without a further test.
        if (static_cast<int64_t>(values.size()) != n) return false;
        Common("SPLINE", handle, h);
        Subclass("AcDbSpline");
        Extrusion(h);
        e.I(70, s.flags);
        e.I(71, s.degree);
        e.I(72, s.knot_count);
        e.I(73, s.control_count);
        e.I(74, s.fit_count);
        if (s.fit_count > 0) e.R(44, 1e-5);
        // One index runs through all four loops, so their order has to be the order of the stream.
        size_t at = 0;
        for (int k = 0; k < s.knot_count; ++k) e.R(40, values[at++]);
        for (int k = 0; k < s.weight_count; ++k) e.R(41, values[at++]);
        for (int k = 0; k < s.control_count; ++k, at += 3) e.Pt(10, {values[at], values[at + 1], values[at + 2]});
        for (int k = 0; k < s.fit_count; ++k, at += 3) e.Pt(11, {values[at], values[at + 1], values[at + 2]});
        return true;
      }
      default:
        if (h.type == lw && lw > 0) return LwPolyline(h, r.lwpolyline, handle);
        if (h.type == doc.hatch_type && doc.hatch_type > 0) return Hatch(h, r.hatch, handle);
        return false;
    }
  }

  // A solid hatch from its carried paths. A patterned one is refused: its pattern lines do not
  // travel in the carrier, and writing it would lose them.
  bool Hatch(const DwgEntityHeader& h, const DwgHatchRecord& f, KitHandle handle) {
    // r2000 alone would let R13 through, hence the second test.
    if (!r2000 || d.version == dk::kVersionR13) return Lacks("HATCH");
    if (!f.solid || f.path_count < 0) return false;
    dk::DataStream* s = StreamOf(h);
    struct Edge {
      int32_t type = 0, ccw = 1;
      DwgPoint a{}, b{};
      double radius = 0, start = 0, end = 0;
      std::vector<DwgPoint> control;
    };
    struct Path {
      int32_t flags = 0, closed = 0;
      std::vector<dk::VertexFields> polyline;
      std::vector<Edge> edges;
    };
    // All paths are read before any group is written, so a short stream fails with nothing pushed.
    // The Edge named e in the loop hides the emitter of that name, another reason to keep the
    // writing apart.
    std::vector<Path> paths;
    auto point = [&](DwgPoint* p) { return s->ReadDouble(&p->x) && s->ReadDouble(&p->y) && s->ReadDouble(&p->z); };
    for (int i = 0; s && i < f.path_count; ++i) {
      Path p;
      int32_t n = 0;
      // Each path holds its flags and closed state, a counted list of vertices, then a counted
      // list of edges. Both counts are read, even when 0, and n serves for one after the other.
      if (!s->ReadInt(&p.flags) || !s->ReadInt(&p.closed) || !s->ReadInt(&n) || n < 0) return false;
      for (int k = 0; k < n; ++k) {
        dk::VertexFields v;
        int32_t flags = 0;
        if (!(s->ReadDouble(&v.point.x) && s->ReadDouble(&v.point.y) && s->ReadDouble(&v.point.z) &&
              s->ReadDouble(&v.start_width) && s->ReadDouble(&v.end_width) && s->ReadDouble(&v.bulge) &&
              s->ReadInt(&flags)))
          return false;
        p.polyline.push_back(v);
      }
      if (!s->ReadInt(&n) || n < 0) return false;
      for (int k = 0; k < n; ++k) {
        Edge e;
        int32_t controls = 0;
        if (!(s->ReadInt(&e.type) && point(&e.a) && point(&e.b) && s->ReadDouble(&e.radius) &&
              s->ReadDouble(&e.start) && s->ReadDouble(&e.end) && s->ReadInt(&e.ccw) && s->ReadInt(&controls)) ||
            controls < 0)
          return false;
        // The control points have to be read although no edge is written from them: the next edge
        // starts right after them in the stream.
        for (int c = 0; c < controls; ++c) {
          DwgPoint q{};
          if (!point(&q)) return false;
          e.control.push_back(q);
        }
        p.edges.push_back(std::move(e));
      }
      paths.push_back(std::move(p));
    }
    if (static_cast<int>(paths.size()) != f.path_count) return false;
    Common("HATCH", handle, h);
    Subclass("AcDbHatch");
    // The first 10 of a hatch is its elevation; HatchState in dwg_edit_groups.cpp counts on this
    // when it tells it from the path points that follow.
    e.Pt(10, {0, 0, 0});
    e.Pt(210, h.extrusion);
    e.T(2, Field(f.pattern));
    e.I(70, f.solid ? 1 : 0);
    e.I(71, f.associative);
    e.I(91, f.path_count);
    for (const Path& p : paths) {
      if (!p.polyline.empty()) {
        // Bit 2 tells a reader whether vertices or edges follow, so it is set from what the path
        // really holds, whatever the carried flags say: 1 becomes 3 here, and 7 becomes 5 in the
        // edge form below.
        e.I(92, p.flags | 2);
        e.I(72, 1);
        e.I(73, p.closed);
        e.I(93, static_cast<int64_t>(p.polyline.size()));
        for (const dk::VertexFields& v : p.polyline) {
          e.Pt2(10, v.point.x, v.point.y);
          e.R(42, v.bulge);
        }
      } else {
        e.I(92, p.flags & ~2);
        e.I(93, static_cast<int64_t>(p.edges.size()));
        for (const Edge& g : p.edges) {
          e.I(72, g.type);
          if (g.type == 1) {
            e.Pt2(10, g.a.x, g.a.y);
            e.Pt2(11, g.b.x, g.b.y);
          } else if (g.type == 2 || g.type == 3) {
            e.Pt2(10, g.a.x, g.a.y);
            if (g.type == 3) e.Pt2(11, g.b.x, g.b.y);
            e.R(40, g.radius);
            e.R(50, g.start);
            e.R(51, g.end);
            e.I(73, g.ccw);
          } else {
            // By now the head of the hatch and perhaps some paths have been pushed. The false
            // travels up through WriteEntityRecords to the caller, which cuts the groups back to
            // their old length.
            return false;  // a spline edge's knots do not travel in the carrier
          }
        }
      }
      e.I(97, 0);
    }
    e.I(75, 0);
    e.I(76, 1);
    // The carrier holds one seed point, so the count written is at most 1: a seed_count of 3 gives
    // 98 = 1 and one point.
    e.I(98, f.seed_count > 0 ? 1 : 0);
    if (f.seed_count > 0) e.Pt2(10, f.seed.x, f.seed.y);
    return true;
  }

  // The extended data the carrier holds, after the record's own groups.
  void ExtendedData(const DwgEntityHeader& h) {
    dk::DataStream* s = doc.Stream(h.xdata_stream);
    if (!h.xdata_stream || !s) return;
    s->Close();
    int32_t code = 0;
    // Each item is a code followed by a value whose form depends on it: a double, a 32-bit
    // integer, or a length and that many bytes. A 1001 is read as length and bytes whatever type
    // the kit gives the code. A short item or a length outside 0 to 65535 ends the reading, and
    // the groups pushed so far stay.
    while (s->ReadInt(&code)) {
      const dk::GroupType type = dk::TypeOfCode(code);
      if (code != 1001 && type == dk::GroupType::kReal) {
        double v = 0;
        if (!s->ReadDouble(&v)) break;
        e.R(code, v);
        continue;
      }
      if (code != 1001 && type == dk::GroupType::kInteger) {
        int32_t v = 0;
        if (!s->ReadInt(&v)) break;
        e.I(code, v);
        continue;
      }
      int32_t n = 0;
      if (!s->ReadInt(&n) || n < 0 || n > 65535) break;
      std::string bytes(static_cast<size_t>(n), '\0');
      if (n > 0 && !s->ReadBytes(bytes.data(), bytes.size())) break;
      if (code == 1004) e.B(code, bytes);
      else e.T(code, bytes);
    }
    s->Close();
  }

  // The kit's closed flag 512 is the file's closed bit 1. R12 and R13 have no lightweight form:
  // the vertices become a POLYLINE of its own with its VERTEX and SEQEND records.
  bool LwPolyline(const DwgEntityHeader& h, const DwgLwPolylineRecord& p, KitHandle handle) {
    // Flags 512 become 1, and 640 (512 + 128) become 129; the other bits pass unchanged.
    const int flags = (p.flags & ~512) | ((p.flags & 512) ? 1 : 0);
    std::vector<dk::VertexFields> vertices = LwVertices(h, p.vertex_count);
    if (static_cast<int>(vertices.size()) != p.vertex_count) return false;
    if (d.version < dk::kVersionR14) {
      // Nothing is pushed here. The count tells WriteEntityRecords to write the separate records
      // itself, and the 1 for the SEQEND keeps it above 0 even for a polyline without vertices.
      extra_records_ = static_cast<int>(vertices.size()) + 1;
      return true;  // written by LwAsPolyline
    }
    Common("LWPOLYLINE", handle, h);
    Subclass("AcDbPolyline");
    e.I(90, p.vertex_count);
    e.I(70, flags);
    if (p.constant_width != 0) e.R(43, p.constant_width);
    if (p.elevation != 0) e.R(38, p.elevation);
    if (h.thickness != 0) e.R(39, h.thickness);
    for (const dk::VertexFields& v : vertices) {
      e.Pt2(10, v.point.x, v.point.y);
      if (v.start_width != 0) e.R(40, v.start_width);
      if (v.end_width != 0) e.R(41, v.end_width);
      if (v.bulge != 0) e.R(42, v.bulge);
    }
    Extrusion(h);
    return true;
  }

  bool three_d_ = false;
  int extra_records_ = 0;
};

// The links of the entity that starts at head: a POLYLINE's VERTEX links and SEQEND with it.
int EntityLinks(const ElementChain* head) {
  DwgEntityHeader h;
  if (UnpackEntity(head, &h, nullptr) != 0) return 0;
  return h.type == dk::kTypePolyline || (h.type == dk::kTypeInsert && head->Next) ? std::max(1, head->Count) : 1;
}

}  // namespace

// Goes through the links twice, first to learn whether the polyline is 3D, then to write a record
// for each. On failure it undoes nothing: groups, arena bytes and handles taken from the seed stay
// used, so a caller has to note the three sizes first and restore them.
int WriteEntityRecords(DwgDocument& doc, const ElementChain* head, const std::vector<KitHandle>& handles,
                       std::vector<dk::Record>* out) {
  out->clear();
  if (!doc.drawing || !head) return -1;
  EntityWriter w(doc);
  const int links = EntityLinks(head);
  DwgEntityHeader first;
  UnpackEntity(head, &first, nullptr);
  // A polyline whose vertices leave the plane is a 3D polyline.
  const ElementChain* l = head;
  // This cannot wait for the second pass, because the POLYLINE record comes before its vertices
  // and already needs the answer for its marker and flags.
  for (int i = 0; i < links && l; ++i, l = l->Next) {
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(l, &h, &r) == 0 && h.type == dk::kTypeVertex && r.vertex.point.z != 0) w.three_d_ = true;
  }
  l = head;
  for (int i = 0; i < links && l; ++i, l = l->Next) {
    DwgEntityHeader h;
    DwgEntityRecord r;
    if (UnpackEntity(l, &h, &r) != 0) return -1;
    dk::Record rec;
    // A new polyline of three vertices arrives with one handle: the POLYLINE takes it, and the
    // vertices and SEQEND take four more from the seed.
    rec.handle = static_cast<size_t>(i) < handles.size() ? handles[static_cast<size_t>(i)] : doc.drawing->handle_seed++;
    if (h.flags & kEntityInPaperSpace) rec.flags |= dk::kPaperSpace;
    w.e.Begin();
    if (!w.Record(h, r, rec.handle, &first)) return -1;
    if (w.extra_records_ == 0) w.ExtendedData(h);
    if (w.extra_records_ > 0) {
      // An R12 or R13 drawing's lightweight polyline: a POLYLINE, its vertices and the SEQEND.
      const DwgLwPolylineRecord& p = r.lwpolyline;
      // The stream was already read once in LwPolyline; StreamOf takes it back to its start, so
      // the same vertices come again.
      std::vector<dk::VertexFields> vertices = w.LwVertices(h, p.vertex_count);
      w.Common("POLYLINE", rec.handle, h);
      w.e.I(66, 1);
      w.e.Pt(10, {0, 0, p.elevation});
      w.e.I(70, (p.flags & 512) || (p.flags & 1) ? 1 : 0);
      w.e.End(&rec);
      rec.type = static_cast<int16_t>(dk::kTypePolyline);
      rec.children = static_cast<uint32_t>(vertices.size() + 1);
      out->push_back(rec);
      // Runs once more than there are vertices, and the last turn writes the SEQEND. Four vertices
      // give six records in all, with children = 5 on the first.
      for (size_t k = 0; k <= vertices.size(); ++k) {
        dk::Record v;
        v.handle = doc.drawing->handle_seed++;
        v.flags = rec.flags;
        w.e.Begin();
        if (k < vertices.size()) {
          w.Common("VERTEX", v.handle, h);
          w.e.Pt(10, {vertices[k].point.x, vertices[k].point.y, 0});
          if (vertices[k].bulge != 0) w.e.R(42, vertices[k].bulge);
          w.e.I(70, 0);
          v.type = dk::kTypeVertex;
        } else {
          w.Common("SEQEND", v.handle, h);
          v.type = dk::kTypeSeqend;
        }
        w.e.End(&v);
        out->push_back(v);
      }
      return 0;
    }
    w.e.End(&rec);
    rec.type = static_cast<int16_t>(h.type);
    out->push_back(rec);
  }
  // The records after the first are its children and must stay directly behind it in the drawing,
  // since ReplaceEntityInDrawing finds them by counting on from the first.
  if (!out->empty()) (*out)[0].children = static_cast<uint32_t>(out->size() - 1);
  return 0;
}

uint32_t AddEntityToDrawing(DwgDocument& doc, const ElementChain* head) {
  if (!doc.drawing) return UINT32_MAX;
  dk::Drawing& d = *doc.drawing;
  // Taken before anything is written, so that a failure can put groups, arena and seed back
  // exactly.
  const size_t groups = d.groups.size(), arena = d.arena.size();
  const KitHandle seed = d.handle_seed;
  doc.write_refusal.clear();
  std::vector<dk::Record> records;
  if (WriteEntityRecords(doc, head, {d.handle_seed++}, &records) != 0 || records.empty()) {
    // Nothing half-written stays in the drawing.
    d.groups.resize(groups);
    d.arena.resize(arena);
    d.handle_seed = seed;
    return UINT32_MAX;
  }
  const uint32_t first = static_cast<uint32_t>(d.records.size());
  d.records.insert(d.records.end(), records.begin(), records.end());
  dk::Block* space = const_cast<dk::Block*>((records[0].flags & dk::kPaperSpace) ? d.PaperSpace() : d.ModelSpace());
  // The space lists the first record alone; vertices and SEQEND are reached through its children
  // count. Without such a space the records are still added, but stand in no list.
  if (space) space->entities.push_back(first);
  return first;
}

int ReplaceEntityInDrawing(DwgDocument& doc, const ElementChain* head) {
  if (!doc.drawing) return -1;
  dk::Drawing& d = *doc.drawing;
  KitHandle handle = 0;
  if (GetEntityHandle(head, &handle) != 0) return -1;
  const uint32_t at = doc.RecordOfHandle(handle);
  if (at == UINT32_MAX) return -1;
  const size_t groups = d.groups.size(), arena = d.arena.size();
  const KitHandle seed = d.handle_seed;
  std::vector<KitHandle> handles;
  // The entity's own handle and those of its children, in record order: a POLYLINE with three
  // vertices and a SEQEND gives five.
  for (uint32_t i = 0; i <= d.records[at].children && at + i < d.records.size(); ++i) handles.push_back(d.records[at + i].handle);
  std::vector<dk::Record> records;
  // The new records go into the places of the old ones, so their number must not change. An edit
  // that adds or removes a vertex record is refused.
  const bool ok = WriteEntityRecords(doc, head, handles, &records) == 0 && records.size() == handles.size();
  d.handle_seed = seed;
  if (!ok) {
    d.groups.resize(groups);
    d.arena.resize(arena);
    return -1;
  }
  // The old entity as the carrier renders it: the groups both renderings agree on are the ones
  // the edit left alone, and they stay as the file has them.
  std::vector<dk::Record> base;
  {
    ElementChain old;
    doc.PrepareEntityNode(&old);
    // Rendering the old entity with the same handles makes the handle groups of both renderings
    // equal, so the merge does not take them for an edit. If this fails, base is emptied and the
    // records below take the carrier's groups whole, without what the carrier does not hold.
    if (LoadEntityCarrier(doc, at, &old) != 0 || WriteEntityRecords(doc, &old, handles, &base) != 0 ||
        base.size() != records.size())
      base.clear();
    ElementChain* link = &old;
    // Released after the rendering, which still reads vertices, knots and extended data from these
    // streams.
    for (int i = 0; i < old.Count && link; ++i, link = link->Next) ReleaseEntityStreams(doc, link);
    d.handle_seed = seed;
  }
  // The records keep their place and handles; their groups are new, and so is the erased state
  // the carrier gives.
  DwgEntityHeader h;
  UnpackEntity(head, &h, nullptr);
  for (size_t i = 0; i < records.size(); ++i) {
    dk::Record merged;
    // The merge has to read the old record before its first and count are overwritten below. It
    // refuses a record whose kind has changed, and that one then takes the edited rendering whole.
    const bool kept = !base.empty() && MergeEntityEdit(d, d.records[at + i], base[i], records[i], &merged);
    dk::Record& r = d.records[at + i];
    r.first = kept ? merged.first : records[i].first;
    r.count = kept ? merged.count : records[i].count;
    r.type = records[i].type;
    // The erased state of the first link goes to every record of the entity, so vertices and
    // SEQEND are erased or restored with it. The other flags, the paper space one included, stay
    // as the old record had them.
    r.flags = static_cast<uint8_t>((r.flags & ~dk::kPurged) | ((h.flags & kEntityErased) ? dk::kPurged : 0));
  }
  return 0;
}

}  // namespace krt
