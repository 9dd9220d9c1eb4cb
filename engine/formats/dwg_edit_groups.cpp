// An entity edited in its own groups. The record is copied group by group; the common groups
// take the carrier header's colour, layer and line weight, and the groups that hold positions,
// directions, angles and sizes take the placement by the role their code has in the kind.
// Groups of control blocks (102), extended data and embedded objects are copied as they are.
#include "engine/formats/dwg_edit_groups.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/drawing_views.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

enum class Role { kKeep, kPoint, kVector, kAngle, kSize, kSizeX, kSizeY };

struct RoleOf {
  Role role = Role::kKeep;
  int pair = 10;  // the code of a point's y is its x code plus this
};

struct Placement {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  double Angle() const { return std::atan2(c, a) * kDegreesPerRadian; }
  double ScaleX() const { return std::hypot(a, c); }
  double ScaleY() const { return std::hypot(b, d); }
  double Scale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

// Where a hatch's groups stand: its head (the first 10 is its elevation, not a position), its
// boundary paths, its pattern definition, its seed points.
struct HatchState {
  int stage = 0;
  bool elevation_seen = false;
  bool polyline = false;
  int edge = 0;

  void Take(const dk::Group& g) {
    const int64_t v = g.type == dk::GroupType::kInteger ? g.integer : 0;
    if (stage == 0 && g.code == 91) stage = 1;
    else if (stage == 1 && g.code == 92) polyline = (v & 2) != 0, edge = 0;
    else if (stage == 1 && g.code == 72 && !polyline) edge = static_cast<int>(v);
    else if (stage == 1 && g.code == 75) stage = 2;
    else if (stage == 2 && g.code == 98) stage = 3;
  }
  RoleOf Role(int code) {
    switch (stage) {
      case 0:
        if (code == 10 && !elevation_seen) elevation_seen = true;
        return {};
      case 1:
        if (code == 10) return {Role::kPoint};
        if (code == 11) return {edge == 3 ? Role::kVector : Role::kPoint};
        if (code == 12 || code == 13) return {Role::kVector};
        if (edge == 2 && code == 40) return {Role::kSize};
        if (edge == 2 && (code == 50 || code == 51)) return {Role::kAngle};
        return {};
      case 2:
        if (code == 52 || code == 53) return {Role::kAngle};
        if (code == 41 || code == 49) return {Role::kSize};
        if (code == 43) return {Role::kPoint, 1};
        if (code == 45) return {Role::kVector, 1};
        return {};
      default:
        return code == 10 ? RoleOf{Role::kPoint} : RoleOf{};
    }
  }
};

RoleOf KindRole(std::string_view kind, int code) {
  auto any = [code](std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == code) return true;
    return false;
  };
  if (kind == "POINT") {
    if (code == 10) return {Role::kPoint};
    if (code == 50) return {Role::kAngle};
  } else if (kind == "SOLID" || kind == "TRACE" || kind == "3DFACE") {
    if (any({10, 11, 12, 13})) return {Role::kPoint};
  } else if (kind == "TEXT" || kind == "ATTRIB" || kind == "ATTDEF") {
    if (any({10, 11})) return {Role::kPoint};
    if (code == 50) return {Role::kAngle};
    if (code == 40) return {Role::kSizeY};
  } else if (kind == "INSERT") {
    if (code == 10) return {Role::kPoint};
    if (code == 50) return {Role::kAngle};
    if (any({41, 44})) return {Role::kSizeX};
    if (any({42, 45})) return {Role::kSizeY};
  } else if (kind == "LEADER") {
    if (code == 10) return {Role::kPoint};
    if (any({211, 212, 213})) return {Role::kVector};
    if (any({40, 41})) return {Role::kSize};
  } else if (kind == "IMAGE" || kind == "WIPEOUT") {
    if (code == 10) return {Role::kPoint};
    if (any({11, 12})) return {Role::kVector};
  } else if (kind == "LINE") {
    if (any({10, 11})) return {Role::kPoint};
  } else if (kind == "CIRCLE" || kind == "ARC") {
    if (code == 10) return {Role::kPoint};
    if (code == 40) return {Role::kSize};
    if (kind == "ARC" && any({50, 51})) return {Role::kAngle};
  } else if (kind == "ELLIPSE") {
    if (code == 10) return {Role::kPoint};
    if (code == 11) return {Role::kVector};
  } else if (kind == "VERTEX" || kind == "LWPOLYLINE") {
    if (code == 10) return {Role::kPoint};
  } else if (kind == "SPLINE") {
    if (any({10, 11})) return {Role::kPoint};
    if (any({12, 13})) return {Role::kVector};
  }
  return {};
}

// Groups pushed into a list, their texts into the drawing's arena.
struct Out {
  dk::Drawing& d;
  std::vector<dk::Group> groups;
  void Text(int code, std::string_view text) { groups.push_back(TextGroup(d, code, text)); }
  void Integer(int code, int64_t v) {
    dk::Group g;
    g.code = static_cast<int16_t>(code);
    g.type = dk::GroupType::kInteger;
    g.integer = v;
    groups.push_back(g);
  }
};

// Groups the record lacks, at the value the placement gives their default (1 for a scale, 0 for
// an angle), when that is not the default.
void AddDefaults(Out& out, const dk::RecordView& view, std::initializer_list<std::pair<int, double>> values) {
  for (const auto& [code, value] : values) {
    if (view.Find(code)) continue;
    double v = value;
    if (code == 50) {
      v = std::fmod(v, 360.0);
      if (v < 0) v += 360.0;
      if (std::fabs(v) < 1e-12) continue;
    } else if (std::fabs(v - 1) < 1e-12) {
      continue;
    }
    dk::Group g;
    g.code = static_cast<int16_t>(code);
    g.type = dk::GroupType::kReal;
    g.real = v;
    out.groups.push_back(g);
  }
}

std::string NameOf(const DwgDocument& doc, KitHandle handle, const char* fallback) {
  const uint32_t r = handle ? doc.RecordOfHandle(handle) : UINT32_MAX;
  if (r == UINT32_MAX) return fallback;
  return std::string(dk::RecordView(*doc.drawing, doc.drawing->records[r]).Text(2, fallback));
}

}  // namespace

dk::Group TextGroup(dk::Drawing& d, int code, std::string_view text) {
  dk::Group g;
  g.code = static_cast<int16_t>(code);
  g.type = dk::GroupType::kText;
  g.offset = d.arena.size();
  g.size = static_cast<uint32_t>(text.size());
  d.arena.append(text);
  return g;
}

bool GroupsTakePlacement(std::string_view kind) {
  // MTEXT and POLYLINE are written from the carrier, which moves them.
  for (std::string_view k : {"POINT", "SOLID", "TRACE", "3DFACE", "TEXT", "ATTRIB", "ATTDEF", "INSERT", "LEADER",
                             "IMAGE", "WIPEOUT", "HATCH", "LINE", "CIRCLE", "ARC", "ELLIPSE", "VERTEX",
                             "LWPOLYLINE", "SPLINE", "SEQEND", "MTEXT", "POLYLINE"})
    if (kind == k) return true;
  return false;
}

bool CarrierMovesKind(std::string_view kind) {
  for (std::string_view k : {"LINE", "CIRCLE", "ARC", "ELLIPSE", "TEXT", "MTEXT", "INSERT", "POLYLINE", "VERTEX",
                             "LWPOLYLINE", "SPLINE"})
    if (kind == k) return true;
  return false;
}

bool HasPlacement(const DwgEntityHeader& h) {
  if (!h.placed) return false;
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i)
    if (h.placement[i] != identity[i]) return true;
  return false;
}

bool EditEntityGroups(DwgDocument& doc, uint32_t record, const DwgEntityHeader& h) {
  if (!doc.drawing || record >= doc.drawing->records.size()) return false;
  dk::Drawing& d = *doc.drawing;
  const dk::Record old = d.records[record];
  const std::string kind(d.KindName(old));
  const bool placed = HasPlacement(h);
  if (placed && !GroupsTakePlacement(kind)) return false;
  const Placement p{h.placement[0], h.placement[1], h.placement[2], h.placement[3], h.placement[4], h.placement[5]};

  // What the record holds now, to change only what differs.
  const dk::RecordView view(d, old);
  const int colour = view.Colour();
  const std::string layer(view.Layer());
  const bool weights = d.version >= dk::kVersionR2000;
  const int64_t weight = view.Integer(370, -1);
  const std::string new_layer = NameOf(doc, h.layer, layer.c_str());
  const bool recolour = h.colour != colour, reweigh = weights && h.line_weight != weight;
  const bool has_colour = view.Find(62) != nullptr, has_weight = view.Find(370) != nullptr;

  Out out{d, {}};
  out.groups.reserve(old.count + 2);
  out.groups.push_back(d.groups[old.first]);
  HatchState hatch;
  int depth = 0;
  bool own = true;  // before extended data and embedded objects
  for (uint32_t i = 1; i < old.count; ++i) {
    dk::Group g = d.groups[old.first + i];
    if (g.code == 101 || g.code >= 1000) own = false;
    if (!own) {
      out.groups.push_back(g);
      continue;
    }
    if (g.code == 102) {
      std::string_view t = d.Bytes(g);
      if (!t.empty() && t[0] == '{') ++depth;
      else if (depth > 0) --depth;
      out.groups.push_back(g);
      continue;
    }
    if (depth > 0) {
      out.groups.push_back(g);
      continue;
    }
    // The common groups.
    if (g.code == 8) {
      if (new_layer != layer) out.Text(8, new_layer);
      else out.groups.push_back(g);
      // A colour or weight the record lacks goes in after its layer.
      if (recolour && !has_colour) out.Integer(62, h.colour);
      if (reweigh && !has_weight) out.Integer(370, h.line_weight);
      continue;
    }
    if (g.code == 62 && g.type == dk::GroupType::kInteger) {
      if (recolour) g.integer = h.colour;
      out.groups.push_back(g);
      continue;
    }
    // A new colour index is the colour: a true colour or colour book name would override it.
    if (recolour && (g.code == 420 || g.code == 430)) continue;
    if (g.code == 370 && g.type == dk::GroupType::kInteger) {
      if (reweigh) g.integer = h.line_weight;
      out.groups.push_back(g);
      continue;
    }
    if (!placed || g.type != dk::GroupType::kReal) {
      if (kind == "HATCH") hatch.Take(g);
      out.groups.push_back(g);
      continue;
    }
    const RoleOf role = kind == "HATCH" ? hatch.Role(g.code) : KindRole(kind, g.code);
    switch (role.role) {
      case Role::kPoint:
      case Role::kVector: {
        const bool next_is_y = i + 1 < old.count && d.groups[old.first + i + 1].code == g.code + role.pair &&
                               d.groups[old.first + i + 1].type == dk::GroupType::kReal;
        if (!next_is_y) break;
        dk::Group y = d.groups[old.first + i + 1];
        const double x0 = g.real, y0 = y.real;
        g.real = p.a * x0 + p.b * y0 + (role.role == Role::kPoint ? p.e : 0);
        y.real = p.c * x0 + p.d * y0 + (role.role == Role::kPoint ? p.f : 0);
        out.groups.push_back(g);
        out.groups.push_back(y);
        ++i;
        if (kind == "INSERT" && g.code == 10) {
          // The block's turn and scales the record left at their defaults go in after its point.
          if (i + 1 < old.count && d.groups[old.first + i + 1].code == 30) out.groups.push_back(d.groups[old.first + ++i]);
          AddDefaults(out, view, {{41, p.ScaleX()}, {42, p.ScaleY()}, {50, p.Angle()}});
        }
        continue;
      }
      case Role::kAngle: {
        double a = g.real + p.Angle();
        a = std::fmod(a, 360.0);
        if (a < 0) a += 360.0;
        g.real = a;
        break;
      }
      case Role::kSize: g.real *= p.Scale(); break;
      case Role::kSizeX: g.real *= p.ScaleX(); break;
      case Role::kSizeY: g.real *= p.ScaleY(); break;
      case Role::kKeep: break;
    }
    out.groups.push_back(g);
    // A text's turn the record left at 0 goes in after its height.
    if (g.code == 40 && (kind == "TEXT" || kind == "ATTRIB" || kind == "ATTDEF")) AddDefaults(out, view, {{50, p.Angle()}});
  }
  dk::Record& r = d.records[record];
  r.first = static_cast<uint32_t>(d.groups.size());
  r.count = static_cast<uint32_t>(out.groups.size());
  d.groups.insert(d.groups.end(), out.groups.begin(), out.groups.end());
  r.flags = static_cast<uint8_t>((r.flags & ~dk::kPurged) | ((h.flags & kEntityErased) ? dk::kPurged : 0));
  return true;
}

}  // namespace krt
