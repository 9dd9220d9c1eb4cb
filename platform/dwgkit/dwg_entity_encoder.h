// The entity and object encoder the DWG writers share: field access on a record, the bit-level
// form of every kind, the base file's layout and the object map. Internal to the kit's writers.
#pragma once

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/dwgkit/dimstyle_fields.h"
#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_writer.h"
#include "platform/dwgkit/dxf_subclasses.h"
#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit::dwg_encoding {

// An object map section holds at most this many bytes, its size and CRC included.
constexpr size_t kMapSectionBytes = 2032;

constexpr double kRadians = 3.14159265358979323846 / 180.0;
constexpr int kLineWeights[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

inline uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void AppendLe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void AppendLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline uint16_t Crc(const std::string& s, size_t from, size_t n, uint16_t seed) {
  return DwgCrc(reinterpret_cast<const uint8_t*>(s.data()) + from, n, seed);
}

struct Locator {
  uint8_t number;
  uint32_t seeker, size;
};

// What the writer takes from its base file: where its sections lie and its objects start.
struct BaseFile {
  const uint8_t* p = nullptr;
  size_t n = 0;
  std::vector<Locator> locators;
  size_t header_end = 0;  // after the file header's sentinel
  size_t vars_start = 0, vars_data = 0, vars_size = 0;  // the framed section, its data
  size_t classes_start = 0, classes_size = 0;           // framed, whole
  std::vector<std::pair<uint64_t, size_t>> map;         // handle, location, by handle
  size_t first_object = 0;
  size_t second_header = 0, second_header_size = 0;
  size_t measurement = 0, measurement_size = 0;
  std::unordered_map<std::string, int> class_numbers;  // DXF name -> type
  uint64_t seed_bit_begin = 0, seed_bit_end = 0;        // $HANDSEED in the header data
  uint64_t extents_bit_begin = 0, extents_bit_end = 0;  // $EXTMIN and $EXTMAX in the header data
  DwgPoint extents[2] = {};                             // their values
  int version = kVersionR2000;                          // the form objects are written in
  size_t preview = 0;                                   // the preview's place, 0 for none
};

inline bool Fail(KitStatus* status, int error, std::string name) {
  *status = {error, 0, std::move(name)};
  SetKitLastError(*status);
  return false;
}

inline const Locator* FindLocator(const BaseFile& f, uint8_t number) {
  for (const Locator& l : f.locators)
    if (l.number == number && l.seeker <= f.n && l.size <= f.n - l.seeker) return &l;
  return nullptr;
}

// A point the model's header holds, its coordinates over *p; false when it holds none.
inline bool HeaderPoint(const Drawing& d, const char* name, DwgPoint* p) {
  const HeaderVariable* v = d.FindHeader(name);
  if (!v) return false;
  for (uint32_t i = 0; i < v->count; ++i) {
    const Group& g = d.groups[v->first + i];
    const double x = g.type == GroupType::kReal ? g.real : g.type == GroupType::kInteger ? static_cast<double>(g.integer) : 0;
    if (g.code == 10) p->x = x;
    if (g.code == 20) p->y = x;
    if (g.code == 30) p->z = x;
  }
  return true;
}
// ---- records --------------------------------------------------------------------------------------

// Type codes past the fixed ones are each drawing's own, in the order it met the kinds: two
// drawings are compared by kind name.
inline bool SameGroups(const Drawing& a, const Record& ra, const Drawing& b, const Record& rb) {
  if (ra.count != rb.count || a.KindName(ra) != b.KindName(rb)) return false;
  for (uint32_t i = 0; i < ra.count; ++i) {
    const Group& x = a.GroupOf(ra, i);
    const Group& y = b.GroupOf(rb, i);
    if (x.code != y.code || x.type != y.type) return false;
    switch (x.type) {
      case GroupType::kReal:
        if (std::memcmp(&x.real, &y.real, 8) != 0) return false;
        break;
      case GroupType::kInteger:
        if (x.integer != y.integer) return false;
        break;
      default:
        if (a.Bytes(x) != b.Bytes(y)) return false;
    }
  }
  return true;
}

// Field access on one record's own groups.
struct Fields {
  const Drawing& d;
  const Record& r;
  const Group* Find(int code, int nth = 0) const {
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d.GroupOf(r, i);
      if (g.code >= 1000) break;
      if (g.code == code && nth-- == 0) return &g;
    }
    return nullptr;
  }
  double Real(int code, double fallback = 0, int nth = 0) const {
    const Group* g = Find(code, nth);
    if (!g) return fallback;
    return g->type == GroupType::kReal ? g->real : g->type == GroupType::kInteger ? static_cast<double>(g->integer) : fallback;
  }
  int64_t Int(int code, int64_t fallback = 0) const {
    const Group* g = Find(code);
    if (!g) return fallback;
    return g->type == GroupType::kInteger ? g->integer : g->type == GroupType::kReal ? static_cast<int64_t>(g->real) : fallback;
  }
  std::string_view Text(int code) const {
    const Group* g = Find(code);
    return g ? d.Bytes(*g) : std::string_view();
  }
  DwgPoint Point(int code, DwgPoint fallback = {}) const {
    return {Real(code, fallback.x), Real(code + 10, fallback.y), Real(code + 20, fallback.z)};
  }
};

class Encoder {
 public:
  Encoder(const Drawing& d, const BaseFile& f) : d_(d), f_(f) {
    // "2A 3DSOLID: modeler data kept whole": the handle before the kind.
    for (const std::string& line : d.kept_raw) {
      KitHandle x = 0;
      if (ParseHandle(std::string_view(line).substr(0, line.find(' ')), &x)) raw_.insert(x);
    }
    for (const Table& t : d.tables)
      for (uint32_t e : t.entries) {
        const Record& r = d.records[e];
        if (r.flags & kPurged) continue;
        std::string key = t.name + ":" + Upper(Fields{d, r}.Text(2));
        names_.emplace(std::move(key), r.handle);
      }
  }

  // The object's bytes (size, data, CRC); false with why when its kind is not encoded here.
  // own: the handle the entity goes out with, 0 for its record's.
  // kids: a POLYLINE's or INSERT's first and last child and its SEQEND; parent_flags: the 70 flags
  // of the POLYLINE a VERTEX belongs to (0 for an INSERT's ATTRIB), -1 for an entity of a block.
  bool Entity(const Record& r, uint64_t owner, bool paper, uint64_t prev, uint64_t next, std::string* out, std::string* why,
              uint64_t own = 0, const uint64_t* kids = nullptr, int parent_flags = -1) {
    Fields f{d_, r};
    const std::string_view kind = d_.KindName(r);
    if (d_.kind == kKindDwg && d_.version >= kVersionR13 && IsRaw(r)) return RawEntity(r, owner, paper, prev, next, out, why, own);
    const int flags70 = static_cast<int>(f.Int(70));
    int type = 0;
    if (kind == "LINE") type = 19;
    else if (kind == "POINT") type = 27;
    else if (kind == "CIRCLE") type = 18;
    else if (kind == "ARC") type = 17;
    else if (kind == "TEXT") type = 1;
    else if (kind == "ATTRIB" && owner && parent_flags >= 0) type = 2;
    else if (kind == "ATTDEF") type = 3;
    else if (kind == "INSERT" && (f.Int(66) == 0 || kids))
      type = f.Int(70, 1) > 1 || f.Int(71, 1) > 1 || f.Real(44) != 0 || f.Real(45) != 0 ? 8 : 7;
    else if (kind == "LWPOLYLINE") type = 77;
    else if (kind == "ELLIPSE") type = 35;
    else if (kind == "SOLID") type = 31;
    else if (kind == "TRACE") type = 32;
    else if (kind == "3DFACE") type = 28;
    else if (kind == "RAY") type = 40;
    else if (kind == "XLINE") type = 41;
    else if (kind == "MTEXT") type = 44;
    else if (kind == "SPLINE") type = 36;
    else if (kind == "DIMENSION") type = DimensionType(flags70);
    else if (kind == "SHAPE") type = 33;
    else if (kind == "VIEWPORT") type = 34;
    else if (kind == "LEADER") type = 45;
    else if (kind == "TOLERANCE") type = 46;
    else if (kind == "MLINE") type = 47;
    else if (kind == "OLE2FRAME") type = 74;
    else if (kind == "HATCH") type = 78;
    else if ((kind == "IMAGE" || kind == "WIPEOUT") && ClassNumber(kind)) type = ClassNumber(kind);
    // AC1015 has no helix: it goes out as the spline that draws it (its own part is dropped).
    else if (kind == "HELIX") type = 36;
    else if (kind == "POLYLINE" && kids)
      type = flags70 & 8 ? 16 : flags70 & 16 ? 30 : flags70 & 64 ? 29 : 15;
    else if (kind == "VERTEX" && owner && parent_flags >= 0)
      type = parent_flags & 8 ? 11 : parent_flags & 16 ? 12 : parent_flags & 64 ? ((flags70 & 64) ? 13 : 14) : 10;
    else if (kind == "SEQEND" && owner) type = 6;
    else if (kind == "REGION" || kind == "3DSOLID" || kind == "BODY") {
      // A file from AC1027 on keeps the modeler data in binary form outside the entity, which
      // AC1015 cannot hold.
      if (!f.Find(1)) {
        *why = std::string(kind) + " with binary modeler data";
        return false;
      }
      type = kind == "REGION" ? 37 : kind == "3DSOLID" ? 38 : 39;
    }
    // Fixed types in AC1015, whatever the classes list; classes of their own in AC1014.
    int written = type;
    if (R13() && (type == 77 || type == 78)) written = ClassNumber(kind);
    if (KindLacked(kind)) {
      *why = std::string(kind) + " cannot be held by an " + VersionName() + " drawing";
      return false;
    }
    if (type == 0 || written == 0 || (r.children != 0 && !kids)) {
      *why = std::string(kind);
      if ((kind == "IMAGE" || kind == "WIPEOUT" || (type != 0 && written == 0)) && !ClassNumber(kind)) *why += " without its class";
      return false;
    }
    DwgBitWriter b, h;
    if (!Common(r, owner, paper, prev, next, own, &b, &h, why)) return false;
    // The kind's own data.
    const DwgPoint extrusion = f.Point(210, {0, 0, 1});
    switch (type) {
      case 19: {
        DwgPoint s = f.Point(10), e = f.Point(11);
        if (R13()) {
          b.BD3(s);
          b.BD3(e);
          b.BD(f.Real(39));
          b.BD3(extrusion);
          break;
        }
        const bool flat = s.z == 0 && e.z == 0;
        b.B(flat);
        b.RD(s.x);
        b.DD(e.x, s.x);
        b.RD(s.y);
        b.DD(e.y, s.y);
        if (!flat) {
          b.RD(s.z);
          b.DD(e.z, s.z);
        }
        Thickness(&b, f.Real(39));
        Normal(&b, extrusion);
        break;
      }
      case 27:
        b.BD3(f.Point(10));
        Thickness(&b, f.Real(39));
        Normal(&b, extrusion);
        b.BD(f.Real(50) * kRadians);
        break;
      case 18: case 17:
        b.BD3(f.Point(10));
        b.BD(f.Real(40));
        Thickness(&b, f.Real(39));
        Normal(&b, extrusion);
        if (type == 17) {
          b.BD(f.Real(50) * kRadians);
          b.BD(f.Real(51) * kRadians);
        }
        break;
      case 1: case 2: case 3: {
        const DwgPoint at = f.Point(10);
        const int horizontal = static_cast<int>(f.Int(72)), vertical = static_cast<int>(f.Int(type == 1 ? 73 : 74));
        const bool has_align = f.Find(11) != nullptr;
        const DwgPoint align = f.Point(11);
        const double oblique = f.Real(51) * kRadians, rotation = f.Real(50) * kRadians;
        const double width = f.Real(41, 1);
        const int generation = static_cast<int>(f.Int(71));
        if (R13()) {
          // Every field whole; the alignment point is the insertion point where there is none.
          b.BD(at.z);
          b.RD2(at.x, at.y);
          b.RD2(has_align ? align.x : at.x, has_align ? align.y : at.y);
          b.BD3(extrusion);
          b.BD(f.Real(39));
          b.BD(oblique);
          b.BD(rotation);
          b.BD(f.Real(40));
          b.BD(width);
          b.TV(f.Text(1));
          b.BS(static_cast<int16_t>(generation));
          b.BS(static_cast<int16_t>(horizontal));
          b.BS(static_cast<int16_t>(vertical));
        } else {
          uint8_t df = 0;
          if (at.z == 0) df |= 1;
          if (!has_align) df |= 2;
          if (oblique == 0) df |= 4;
          if (rotation == 0) df |= 8;
          if (width == 1) df |= 0x10;
          if (generation == 0) df |= 0x20;
          if (horizontal == 0) df |= 0x40;
          if (vertical == 0) df |= 0x80;
          b.RC(df);
          if (!(df & 1)) b.RD(at.z);
          b.RD2(at.x, at.y);
          if (!(df & 2)) {
            b.DD(align.x, at.x);
            b.DD(align.y, at.y);
          }
          b.BE(extrusion);
          b.BT(f.Real(39));
          if (!(df & 4)) b.RD(oblique);
          if (!(df & 8)) b.RD(rotation);
          b.RD(f.Real(40));
          if (!(df & 0x10)) b.RD(width);
          b.TV(f.Text(1));
          if (!(df & 0x20)) b.BS(static_cast<int16_t>(generation));
          if (!(df & 0x40)) b.BS(static_cast<int16_t>(horizontal));
          if (!(df & 0x80)) b.BS(static_cast<int16_t>(vertical));
        }
        if (type != 1) {
          b.TV(f.Text(2));
          b.BS(static_cast<int16_t>(f.Int(73)));  // field length
          b.RC(static_cast<uint8_t>(f.Int(70)));
          if (type == 3) b.TV(f.Text(3));
        }
        std::string style = Upper(f.Text(7));
        uint64_t style_handle = Named("STYLE", style.empty() ? "STANDARD" : style);
        if (!style_handle) style_handle = Named("STYLE", "STANDARD");
        h.H(5, style_handle);
        break;
      }
      case 7: case 8: {
        const uint64_t block = Named("BLOCK_RECORD", Upper(f.Text(2)));
        if (!block) {
          *why = "INSERT of a block the drawing does not have";
          return false;
        }
        b.BD3(f.Point(10));
        const double sx = f.Real(41, 1), sy = f.Real(42, 1), sz = f.Real(43, 1);
        if (R13()) {
          b.BD3({sx, sy, sz});
        } else if (sx == 1 && sy == 1 && sz == 1) {
          b.BB(3);
        } else if (sx == 1) {
          b.BB(1);
          b.DD(sy, 1);
          b.DD(sz, 1);
        } else if (sy == sx && sz == sx) {
          b.BB(2);
          b.RD(sx);
        } else {
          b.BB(0);
          b.RD(sx);
          b.DD(sy, sx);
          b.DD(sz, sx);
        }
        b.BD(f.Real(50) * kRadians);
        b.BD3(extrusion);
        b.B(kids != nullptr);
        if (type == 8) {
          b.BS(static_cast<int16_t>(f.Int(70, 1)));
          b.BS(static_cast<int16_t>(f.Int(71, 1)));
          b.BD(f.Real(44));
          b.BD(f.Real(45));
        }
        h.H(5, block);
        if (kids) {
          h.H(4, kids[0]);
          h.H(4, kids[1]);
          h.H(3, kids[2]);
        }
        break;
      }
      case 35:
        b.BD3(f.Point(10));
        b.BD3(f.Point(11));
        b.BD3(extrusion);
        b.BD(f.Real(40, 1));
        b.BD(f.Real(41, 0));
        b.BD(f.Real(42, 2 * 3.14159265358979323846));
        break;
      case 31: case 32: {
        Thickness(&b, f.Real(39));
        const DwgPoint first = f.Point(10);
        b.BD(first.z);
        for (int i = 0; i < 4; ++i) {
          // A three-cornered solid repeats its third corner.
          const DwgPoint c = f.Find(10 + i) ? f.Point(10 + i) : f.Point(12);
          b.RD2(c.x, c.y);
        }
        Normal(&b, extrusion);
        break;
      }
      case 28: {
        DwgPoint c[4];
        for (int i = 0; i < 4; ++i) c[i] = f.Find(10 + i) ? f.Point(10 + i) : f.Point(12);
        const int invisible = static_cast<int>(f.Int(70));
        if (R13()) {
          for (const DwgPoint& p : c) b.BD3(p);
          b.BS(static_cast<int16_t>(invisible));
          break;
        }
        const bool flat = c[0].z == 0;
        b.B(invisible == 0);
        b.B(flat);
        b.RD(c[0].x);
        b.RD(c[0].y);
        if (!flat) b.RD(c[0].z);
        for (int i = 1; i < 4; ++i) {
          b.DD(c[i].x, c[i - 1].x);
          b.DD(c[i].y, c[i - 1].y);
          b.DD(c[i].z, c[i - 1].z);
        }
        if (invisible) b.BS(static_cast<int16_t>(invisible));
        break;
      }
      case 40: case 41:
        b.BD3(f.Point(10));
        b.BD3(f.Point(11));
        break;
      case 15:
        b.BS(static_cast<int16_t>(f.Int(70)));
        b.BS(static_cast<int16_t>(f.Int(75)));
        b.BD(f.Real(40));
        b.BD(f.Real(41));
        Thickness(&b, f.Real(39));
        b.BD(f.Point(10).z);
        Normal(&b, extrusion);
        for (int k = 0; k < 3; ++k) h.H(3, kids[k]);
        break;
      case 16:
        b.RC(f.Int(70) & 4 ? 1 : 0);
        b.RC(f.Int(70) & 1 ? 1 : 0);
        for (int k = 0; k < 3; ++k) h.H(3, kids[k]);
        break;
      case 29:
        b.BS(static_cast<int16_t>(f.Int(71)));
        b.BS(static_cast<int16_t>(f.Int(72)));
        for (int k = 0; k < 3; ++k) h.H(3, kids[k]);
        break;
      case 30:
        b.BS(static_cast<int16_t>(flags70 & ~16));
        b.BS(static_cast<int16_t>(f.Int(75)));
        for (int code = 71; code <= 74; ++code) b.BS(static_cast<int16_t>(f.Int(code)));
        for (int k = 0; k < 3; ++k) h.H(3, kids[k]);
        break;
      case 12: case 13:
        b.RC(static_cast<uint8_t>(flags70 & ~(type == 12 ? 64 : 192)));
        b.BD3(f.Point(10));
        break;
      case 14:
        for (int code = 71; code <= 74; ++code) b.BS(static_cast<int16_t>(f.Int(code)));
        break;
      default:
        if (!KindData(type, r, f, extrusion, &b, &h, why)) return false;
        break;
      case 10:
        b.RC(static_cast<uint8_t>(f.Int(70)));
        b.BD3(f.Point(10));
        b.BD(std::fabs(f.Real(40)));
        b.BD(std::fabs(f.Real(41)));
        b.BD(f.Real(42));
        b.BD(f.Real(50) * kRadians);
        break;
      case 11:
        b.RC(static_cast<uint8_t>(f.Int(70) & 0x0F));
        b.BD3(f.Point(10));
        break;
      case 6:
        break;
      case 44: {
        // The text in its 3 chunks, then its 1 rest.
        std::string text;
        for (uint32_t i = 1; i < r.count; ++i) {
          const Group& g = d_.GroupOf(r, i);
          if (g.code >= 1000) break;
          if (g.code == 3) text += d_.Bytes(g);
        }
        text += f.Text(1);
        DwgPoint x = f.Point(11, {1, 0, 0});
        if (!f.Find(11) && f.Find(50)) x = {std::cos(f.Real(50) * kRadians), std::sin(f.Real(50) * kRadians), 0};
        b.BD3(f.Point(10));
        b.BD3(extrusion);
        b.BD3(x);
        b.BD(f.Real(41));
        b.BD(f.Real(40));
        b.BS(static_cast<int16_t>(f.Int(71, 1)));
        b.BS(static_cast<int16_t>(f.Int(72, 1)));
        b.BD(f.Real(43));
        b.BD(f.Real(42));
        b.TV(text);
        if (!R13()) {
          b.BS(static_cast<int16_t>(f.Int(73, 1)));
          b.BD(f.Real(44, 1));
          b.B(false);
        }
        std::string style = Upper(f.Text(7));
        uint64_t style_handle = Named("STYLE", style.empty() ? "STANDARD" : style);
        if (!style_handle) style_handle = Named("STYLE", "STANDARD");
        h.H(5, style_handle);
        break;
      }
      case 77: {
        std::vector<DwgPoint> points;
        std::vector<double> bulges, widths;
        bool any_bulge = false, any_width = false;
        for (uint32_t i = 1; i < r.count; ++i) {
          const Group& g = d_.GroupOf(r, i);
          if (g.code >= 1000) break;
          const double v = g.type == GroupType::kReal ? g.real : 0;
          if (g.code == 10) {
            points.push_back({v, 0, 0});
            bulges.push_back(0);
            widths.push_back(0);
            widths.push_back(0);
          } else if (points.empty()) {
            continue;
          } else if (g.code == 20) {
            points.back().y = v;
          } else if (g.code == 42) {
            bulges.back() = v;
            any_bulge |= v != 0;
          } else if (g.code == 40 || g.code == 41) {
            widths[widths.size() - (g.code == 40 ? 2 : 1)] = v;
            any_width |= v != 0;
          }
        }
        const int closed = static_cast<int>(f.Int(70));
        int flags = 0;
        if (closed & 1) flags |= 512;
        if (closed & 128) flags |= 256;
        if (f.Find(43)) flags |= 4;
        if (f.Find(38) && f.Real(38) != 0) flags |= 8;
        if (f.Real(39) != 0) flags |= 2;
        if (extrusion.x != 0 || extrusion.y != 0 || extrusion.z != 1) flags |= 1;
        if (any_bulge) flags |= 16;
        if (any_width) flags |= 32;
        b.BS(static_cast<int16_t>(flags));
        if (flags & 4) b.BD(f.Real(43));
        if (flags & 8) b.BD(f.Real(38));
        if (flags & 2) b.BD(f.Real(39));
        if (flags & 1) b.BD3(extrusion);
        b.BL(static_cast<int32_t>(points.size()));
        if (flags & 16) b.BL(static_cast<int32_t>(bulges.size()));
        if (flags & 32) b.BL(static_cast<int32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
          if (i == 0 || R13()) {
            b.RD2(points[i].x, points[i].y);
          } else {
            b.DD(points[i].x, points[i - 1].x);
            b.DD(points[i].y, points[i - 1].y);
          }
        }
        if (flags & 16)
          for (double v : bulges) b.BD(v);
        if (flags & 32)
          for (double v : widths) b.BD(v);
        break;
      }
    }
    FinishEntity(written, b, h, out);
    return true;
  }

  // The object's handle, extended data, graphics and the data every entity has, with its
  // owner, reactors, dictionary, links, layer and linetype.
  bool Common(const Record& r, uint64_t owner, bool paper, uint64_t prev, uint64_t next, uint64_t own, DwgBitWriter* b,
              DwgBitWriter* h, std::string* why) {
    Fields f{d_, r};
    b->H(0, own ? own : r.handle);
    if (!ExtendedData(r, b, why)) return false;
    // Graphics only where the record carries them (a proxy's, as read): readers draw the rest
    // from their data.
    const std::string graphics = Graphics(r);
    b->B(!graphics.empty());
    if (!graphics.empty()) {
      b->RL(static_cast<uint32_t>(graphics.size()));
      for (char c : graphics) b->RC(static_cast<uint8_t>(c));
    }
    // AC1014 and before place the data's bit size here; Finish fills it in.
    size_at_ = UINT64_MAX;
    if (R13()) {
      size_at_ = b->position();
      b->RL(0);
    }
    // Common entity data.
    const int entmode = owner ? 0 : paper ? 1 : 2;
    std::vector<uint64_t> reactors = object_links ? Reactors(r) : std::vector<uint64_t>();
    b->BB(entmode);
    b->BL(static_cast<int32_t>(reactors.size()));
    std::string ltype = Upper(f.Text(6));
    if (R13()) {
      // The linetype is by layer or a handle: BYBLOCK and CONTINUOUS are entries of the table.
      uint64_t ltype_handle = ltype.empty() || ltype == "BYLAYER" ? 0 : Named("LTYPE", ltype);
      b->B(ltype_handle == 0);
      b->B(false);  // links given
      b->CMC(static_cast<int>(f.Int(62, 256)));
      b->BD(f.Real(48, 1));
      b->BS(static_cast<int16_t>(f.Int(60, 0)));
      if (entmode == 0) h->H(4, owner);
      for (uint64_t x : reactors) h->H(4, x);
      h->H(3, object_links ? XDictionary(r) : 0);
      h->H(5, LayerHandle(f));
      if (ltype_handle) h->H(5, ltype_handle);
      h->H(4, prev);
      h->H(4, next);
      return true;
    }
    b->B(false);  // links given
    b->CMC(static_cast<int>(f.Int(62, 256)));
    b->BD(f.Real(48, 1));
    int ltype_flags = 3;
    uint64_t ltype_handle = 0;
    if (ltype.empty() || ltype == "BYLAYER") ltype_flags = 0;
    else if (ltype == "BYBLOCK") ltype_flags = 1;
    else if (ltype == "CONTINUOUS") ltype_flags = 2;
    else if (!(ltype_handle = Named("LTYPE", ltype))) ltype_flags = 0;
    b->BB(ltype_flags);
    b->BB(0);  // plot style by layer
    b->BS(static_cast<int16_t>(f.Int(60, 0)));
    b->RC(WeightIndex(static_cast<int>(f.Int(370, -1))));
    if (entmode == 0) h->H(4, owner);
    for (uint64_t x : reactors) h->H(4, x);
    h->H(3, object_links ? XDictionary(r) : 0);
    h->H(4, prev);
    h->H(4, next);
    h->H(5, LayerHandle(f));
    if (ltype_flags == 3) h->H(5, ltype_handle);
    return true;
  }

  uint64_t LayerHandle(const Fields& f) const {
    const std::string layer = Upper(f.Text(8));
    const uint64_t handle = Named("LAYER", layer.empty() ? "0" : layer);
    return handle ? handle : Named("LAYER", "0");
  }

  // Written in the form of AC1012 and AC1014, not AC1015's.
  bool R13() const { return f_.version < kVersionR2000; }
  std::string VersionName() const { return f_.version == kVersionR13 ? "AC1012" : f_.version == kVersionR14 ? "AC1014" : "AC1015"; }
  // A kind the version has no form for: R13 knows no light-weight polyline or hatch (a later
  // program's AC1012 file may list their classes, but holds none of them).
  bool KindLacked(std::string_view kind) const {
    return f_.version == kVersionR13 && (kind == "LWPOLYLINE" || kind == "HATCH");
  }
  void Thickness(DwgBitWriter* b, double t) const {
    if (R13()) b->BD(t);
    else b->BT(t);
  }
  void Normal(DwgBitWriter* b, const DwgPoint& e) const {
    if (R13()) b->BD3(e);
    else b->BE(e);
  }

  // A kind the reader keeps whole (modeler data, proxies): its own data and handles as read,
  // behind the common data of the record as it is now.
  bool RawEntity(const Record& r, uint64_t owner, bool paper, uint64_t prev, uint64_t next, std::string* out,
                 std::string* why, uint64_t own) {
    const std::string raw = Chunks(r);
    const bool r15 = d_.version == kVersionR2000;
    const std::string_view kind = d_.KindName(r);
    *why = std::string(kind) + " whose bytes do not read";
    if (!r15 && kind == "ACAD_PROXY_ENTITY") {
      *why = "ACAD_PROXY_ENTITY of an R13 or R14 drawing";
      return false;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
    DwgBits in(p, raw.size());
    int type = in.BS();
    if (type >= 500) type = ClassNumber(kind);
    if (type == 0) {
      *why = std::string(kind) + " without its class";
      return false;
    }
    uint64_t bit_size = r15 ? in.RL() : 0;
    in.H();
    while (in.ok()) {
      const uint32_t n = static_cast<uint16_t>(in.BS());
      if (n == 0) break;
      in.H();
      in.Seek(in.position() + uint64_t{n} * 8);
    }
    if (in.B()) {
      const uint32_t n = in.RL();
      in.Seek(in.position() + uint64_t{n} * 8);
    }
    if (!r15) bit_size = in.RL();
    const int entmode = in.BB();
    const uint32_t reactors = static_cast<uint32_t>(in.BL());
    const bool bylayer = !r15 && in.B();
    const bool nolinks = in.B();
    in.CMC();
    in.BD();
    int ltype_flags = bylayer ? 0 : 3, plot_flags = 0;
    if (r15) {
      ltype_flags = in.BB();
      plot_flags = in.BB();
      in.BS();
      in.RC();
    } else {
      in.BS();
    }
    const uint64_t data_from = in.position();
    if (!in.ok() || bit_size < data_from || bit_size > uint64_t{raw.size()} * 8 || reactors > raw.size()) return false;
    DwgBits hs(p, raw.size());
    hs.Seek(bit_size);
    if (entmode == 0) hs.H();
    for (uint32_t i = 0; i < reactors; ++i) hs.H();
    hs.H();
    if (!r15) {
      hs.H();
      if (ltype_flags == 3) hs.H();
    }
    if (!nolinks) {
      hs.H();
      hs.H();
    }
    if (r15) {
      hs.H();
      if (ltype_flags == 3) hs.H();
      if (plot_flags == 3) hs.H();
    }
    if (!hs.ok()) return false;
    DwgBitWriter b, h;
    if (!Common(r, owner, paper, prev, next, own, &b, &h, why)) return false;
    b.Copy(p, data_from, bit_size);
    h.Copy(p, hs.position(), uint64_t{raw.size()} * 8);
    FinishEntity(type, b, h, out);
    return true;
  }

  // ---- the kinds whose data has more than a handful of fields -----------------------------------

  // The groups of a record's own data, the extended data left out.
  std::vector<const Group*> Own(const Record& r) const {
    std::vector<const Group*> out;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      out.push_back(&g);
    }
    return out;
  }
  static double Value(const Group& g) {
    return g.type == GroupType::kReal ? g.real : g.type == GroupType::kInteger ? static_cast<double>(g.integer) : 0;
  }
  // Every point of a code in order: its x starts one, its y and z (code + 10, + 20) fill it.
  std::vector<DwgPoint> Points(const Record& r, int code) const {
    std::vector<DwgPoint> out;
    for (const Group* g : Own(r)) {
      if (g->code == code) out.push_back({Value(*g), 0, 0});
      else if (out.empty()) continue;
      else if (g->code == code + 10) out.back().y = Value(*g);
      else if (g->code == code + 20) out.back().z = Value(*g);
    }
    return out;
  }
  std::vector<double> Reals(const Record& r, int code) const {
    std::vector<double> out;
    for (const Group* g : Own(r))
      if (g->code == code) out.push_back(Value(*g));
    return out;
  }
  uint64_t HexOf(const Fields& f, int code) const {
    KitHandle x = 0;
    return ParseHandle(f.Text(code), &x) ? x : 0;
  }
  static int DimensionType(int flags) {
    static const int kTypes[8] = {21, 22, 24, 26, 25, 23, 20, 0};
    return kTypes[flags & 7];
  }
  int ClassNumber(std::string_view dxf_name) const {
    auto it = f_.class_numbers.find(std::string(dxf_name));
    return it == f_.class_numbers.end() ? 0 : it->second;
  }
  uint64_t Dimstyle(const Fields& f) const {
    const std::string name = Upper(f.Text(3));
    const uint64_t h = Named("DIMSTYLE", name.empty() ? "STANDARD" : name);
    return h ? h : Named("DIMSTYLE", "STANDARD");
  }
  // An object of the OBJECTS section by its kind and 2 name.
  uint64_t ObjectNamed(std::string_view kind, std::string_view upper_name) const {
    for (const Section& sec : d_.sections)
      if (sec.name == "OBJECTS")
        for (uint32_t rec : sec.records) {
          const Record& o = d_.records[rec];
          if (d_.KindName(o) == kind && Upper(Fields{d_, o}.Text(2)) == upper_name) return o.handle;
        }
    return 0;
  }
  // A record the reader kept as its bytes (the reader lists them): they follow its common groups.
  bool IsRaw(const Record& r) const { return raw_.count(r.handle) != 0; }
  // Proxy graphics as read: the 310 chunks after the 160 group.
  std::string Graphics(const Record& r) const {
    std::string out;
    bool in = false;
    for (const Group* g : Own(r)) {
      if (g->code == 160) in = true;
      else if (in && g->code == 310) d_.AppendBinary(*g, &out);
      else if (in) break;
    }
    return out;
  }
  // The 310 chunks before any 160 group: an OLE frame's data, a kind kept whole's bytes.
  std::string Chunks(const Record& r) const {
    std::string out;
    for (const Group* g : Own(r)) {
      if (g->code == 160) break;
      if (g->code == 310) d_.AppendBinary(*g, &out);
    }
    return out;
  }

  // DXF files to AC1018 hold the text as the binary file does, each character above the space c
  // as 159 - c; later ones hold it plain, and it is transformed here.
  std::string ModelerText(const Record& r) const {
    std::string text;
    for (const Group* g : Own(r)) {
      if (g->code == 1) {
        if (!text.empty()) text += '\n';
        text += d_.Bytes(*g);
      } else if (g->code == 3 && !text.empty()) {
        text += d_.Bytes(*g);
      }
    }
    text += '\n';
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(text[first])))
      for (char& c : text)
        if (static_cast<unsigned char>(c) > 32 && static_cast<unsigned char>(c) < 127) c = static_cast<char>(159 - static_cast<unsigned char>(c));
    return text;
  }

  // A spline's data, from the record's groups (for a helix, those of its spline part).
  bool SplineData(const Record& r, DwgBitWriter* b) const {
    Fields f{d_, r};
    const std::vector<DwgPoint> control = Points(r, 10), fit = Points(r, 11);
    const int flags = static_cast<int>(f.Int(70));
    b->BL(control.empty() && !fit.empty() ? 2 : 1);
    b->BL(static_cast<int32_t>(f.Int(71, 3)));
    if (control.empty() && !fit.empty()) {
      b->BD(f.Real(44));
      b->BD3(f.Point(12));
      b->BD3(f.Point(13));
      b->BL(static_cast<int32_t>(fit.size()));
      for (const DwgPoint& p : fit) b->BD3(p);
      return true;
    }
    const std::vector<double> knots = Reals(r, 40), weights = Reals(r, 41);
    b->B(flags & 4);
    b->B(flags & 1);
    b->B(flags & 2);
    b->BD(f.Real(42, 1e-10));
    b->BD(f.Real(43, 1e-10));
    b->BL(static_cast<int32_t>(knots.size()));
    b->BL(static_cast<int32_t>(control.size()));
    b->B(!weights.empty());
    for (double k : knots) b->BD(k);
    for (size_t i = 0; i < control.size(); ++i) {
      b->BD3(control[i]);
      if (!weights.empty()) b->BD(i < weights.size() ? weights[i] : 1);
    }
    return true;
  }

  // A helix's spline part: the groups before its own part, which its 100 marker opens in a DXF
  // file's record and its 90 in one read from DWG.
  Record HelixSpline(const Record& r) const {
    Record spline = r;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if ((g.code == 100 && d_.Bytes(g) == "AcDbHelix") || g.code == 90) {
        spline.count = i;
        break;
      }
    }
    return spline;
  }

  // The data of the kinds with more than a handful of fields (dwg_kind_encoder.cpp).
  bool KindData(int type, const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b, DwgBitWriter* h,
                std::string* why);
  // A hatch: its paths from the 91 group on, as the file orders them, then its pattern and seeds.
  bool Hatch(const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b, DwgBitWriter* h,
             std::string* why);

  uint64_t Named(const std::string& table, std::string_view upper_name) const {
    auto it = names_.find(table + ":" + std::string(upper_name));
    return it == names_.end() ? 0 : it->second;
  }
  void Define(const std::string& table, std::string_view upper_name, uint64_t handle) {
    names_[table + ":" + std::string(upper_name)] = handle;
  }
  static std::string Upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }
  static uint8_t WeightIndex(int weight) {
    if (weight == -1) return 29;
    if (weight == -2) return 30;
    for (size_t i = 0; i < std::size(kLineWeights); ++i)
      if (kLineWeights[i] == weight) return static_cast<uint8_t>(i);
    return 31;
  }
  std::vector<uint64_t> Reactors(const Record& r) const {
    std::vector<uint64_t> out;
    bool in = false;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code == 102) in = d_.Bytes(g) == "{ACAD_REACTORS";
      else if (in && g.code == 330) {
        KitHandle x = 0;
        if (ParseHandle(d_.Bytes(g), &x) && (!known || known->count(x))) out.push_back(x);
      }
    }
    return out;
  }
  uint64_t XDictionary(const Record& r) const {
    bool in = false;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code == 102) in = d_.Bytes(g) == "{ACAD_XDICTIONARY";
      KitHandle x = 0;
      if (in && g.code == 360 && ParseHandle(d_.Bytes(g), &x)) return !known || known->count(x) ? x : 0;
    }
    return 0;
  }
  // The 1001.. groups as the format's extended data: per application its size, handle, items.
 public:
  bool ExtendedData(const Record& r, DwgBitWriter* b, std::string* why) {
    // An XRECORD read from DWG may hold 1001 groups among its data, before its cloning flag.
    const uint32_t cloning = DwgXRecordCloningFlag(d_, r);
    uint32_t i = cloning < r.count ? cloning + 1 : 1;
    while (i < r.count && d_.GroupOf(r, i).code != 1001) ++i;
    while (i < r.count) {
      const Group& app = d_.GroupOf(r, i++);
      const uint64_t handle = Named("APPID", Upper(d_.Bytes(app)));
      DwgBitWriter items;
      for (; i < r.count && d_.GroupOf(r, i).code != 1001; ++i) {
        const Group& g = d_.GroupOf(r, i);
        const int code = g.code;
        if (code == 1000) {
          std::string_view s = d_.Bytes(g);
          if (s.size() > 255) s = s.substr(0, 255);
          items.RC(0);
          items.RC(static_cast<uint8_t>(s.size()));
          items.RS(30);
          for (char c : s) items.RC(static_cast<uint8_t>(c));
        } else if (code == 1002) {
          items.RC(2);
          items.RC(d_.Bytes(g) == "}" ? 1 : 0);
        } else if (code == 1003 || code == 1005) {
          KitHandle x = 0;
          ParseHandle(d_.Bytes(g), &x);
          items.RC(static_cast<uint8_t>(code - 1000));
          for (int k = 0; k < 8; ++k) items.RC(static_cast<uint8_t>((x >> (8 * k)) & 0xFF));
        } else if (code == 1004) {
          std::string s;
          d_.AppendBinary(g, &s);
          if (s.size() > 255) s.resize(255);
          items.RC(4);
          items.RC(static_cast<uint8_t>(s.size()));
          for (char c : s) items.RC(static_cast<uint8_t>(c));
        } else if (code >= 1010 && code <= 1013) {
          items.RC(static_cast<uint8_t>(code - 1000));
          items.RD(g.real);
          const bool y = i + 1 < r.count && d_.GroupOf(r, i + 1).code == code + 10;
          items.RD(y ? d_.GroupOf(r, ++i).real : 0);
          const bool z = i + 1 < r.count && d_.GroupOf(r, i + 1).code == code + 20;
          items.RD(z ? d_.GroupOf(r, ++i).real : 0);
        } else if (code >= 1040 && code <= 1042) {
          items.RC(static_cast<uint8_t>(code - 1000));
          items.RD(g.real);
        } else if (code == 1070) {
          items.RC(70);
          items.RS(static_cast<uint16_t>(g.integer));
        } else if (code == 1071) {
          items.RC(71);
          items.RL(static_cast<uint32_t>(g.integer));
        } else if (code >= 1000) {
          *why = "extended data group " + std::to_string(code);
          return false;
        }
      }
      if (!handle || items.bytes().size() > 0x7FFF) {
        *why = "extended data of application " + std::string(d_.Bytes(app));
        return false;
      }
      b->BS(static_cast<int16_t>(items.bytes().size()));
      b->H(5, handle);
      b->Copy(reinterpret_cast<const uint8_t*>(items.bytes().data()), 0, items.position());
    }
    b->BS(0);
    return true;
  }
  // An entity's object: in AC1014 and before, its bit size in the place Common left for it.
  void FinishEntity(int type, DwgBitWriter& b, const DwgBitWriter& h, std::string* out) const {
    if (size_at_ == UINT64_MAX) return Finish(type, b, h, out);
    DwgBitWriter t;
    t.BS(static_cast<int16_t>(type));
    b.PutRL(size_at_, static_cast<uint32_t>(t.position() + b.position()));
    DwgBitWriter o;
    o.Copy(reinterpret_cast<const uint8_t*>(t.bytes().data()), 0, t.position());
    o.Copy(reinterpret_cast<const uint8_t*>(b.bytes().data()), 0, b.position());
    o.Copy(reinterpret_cast<const uint8_t*>(h.bytes().data()), 0, h.position());
    DwgBitWriter size;
    size.MS(static_cast<uint32_t>(o.bytes().size()));
    *out = size.bytes() + o.bytes();
    AppendLe16(*out, Crc(*out, 0, out->size(), kSectionSeed));
  }
  // Type and bit size ahead of the data, the handles after it, the size and CRC around it all.
 public:
  static void Finish(int type, const DwgBitWriter& b, const DwgBitWriter& h, std::string* out) {
    DwgBitWriter o;
    o.BS(static_cast<int16_t>(type));
    const uint64_t head = o.position() + 32;
    o.RL(static_cast<uint32_t>(head + b.position()));
    o.Copy(reinterpret_cast<const uint8_t*>(b.bytes().data()), 0, b.position());
    o.Copy(reinterpret_cast<const uint8_t*>(h.bytes().data()), 0, h.position());
    DwgBitWriter size;
    size.MS(static_cast<uint32_t>(o.bytes().size()));
    *out = size.bytes() + o.bytes();
    AppendLe16(*out, Crc(*out, 0, out->size(), kSectionSeed));
  }

 // False when the objects the entities name (reactors, extension dictionaries) are not written.
  bool object_links = true;
  // Written from a model: the handles that go out; references to others are written as none.
  const std::unordered_set<uint64_t>* known = nullptr;

 private:
  const Drawing& d_;
  const BaseFile& f_;
  std::unordered_map<std::string, uint64_t> names_;
  std::unordered_set<uint64_t> raw_;
  uint64_t size_at_ = UINT64_MAX;
};

// The object map, in sections each counted from zero and closed by its CRC, then the empty
// section that ends it.
inline void WriteObjectMap(std::string* out, const std::vector<std::pair<uint64_t, size_t>>& map) {
  std::string& s = *out;
  for (size_t k = 0; k < map.size();) {
    const size_t start = s.size();
    s.append(2, '\0');
    uint64_t last_handle = 0;
    int64_t last_location = 0;
    while (k < map.size()) {
      DwgBitWriter e;
      e.UMC(map[k].first - last_handle);
      e.MC(static_cast<int64_t>(map[k].second) - last_location);
      if (s.size() - start + e.bytes().size() + 2 > kMapSectionBytes) break;
      s += e.bytes();
      last_handle = map[k].first;
      last_location = static_cast<int64_t>(map[k].second);
      ++k;
    }
    const size_t n = s.size() - start;
    s[start] = static_cast<char>(n >> 8);
    s[start + 1] = static_cast<char>(n & 0xFF);
    const uint16_t crc = Crc(s, start, n, kSectionSeed);
    s.push_back(static_cast<char>(crc >> 8));
    s.push_back(static_cast<char>(crc & 0xFF));
  }
  const size_t start = s.size();
  s.push_back('\0');
  s.push_back('\2');
  const uint16_t crc = Crc(s, start, 2, kSectionSeed);
  s.push_back(static_cast<char>(crc >> 8));
  s.push_back(static_cast<char>(crc & 0xFF));
}

}  // namespace platform::dwgkit::dwg_encoding
