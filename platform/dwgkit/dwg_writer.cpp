#include "platform/dwgkit/dwg_writer.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dwgkit/dimstyle_fields.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dxf_subclasses.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/kit_host.h"

namespace platform::dwgkit {

// ---- bits ---------------------------------------------------------------------------------------

void DwgBitWriter::Bits(uint32_t v, int n) {
  // As many bits at a time as the last byte has room for.
  while (n > 0) {
    if ((bits_ & 7) == 0) out_.push_back('\0');
    const int room = 8 - static_cast<int>(bits_ & 7);
    const int take = n < room ? n : room;
    const uint32_t chunk = (v >> (n - take)) & ((1u << take) - 1);
    out_.back() = static_cast<char>(static_cast<uint8_t>(out_.back()) | (chunk << (room - take)));
    n -= take;
    bits_ += static_cast<uint64_t>(take);
  }
}

void DwgBitWriter::RS(uint16_t v) {
  RC(static_cast<uint8_t>(v & 0xFF));
  RC(static_cast<uint8_t>(v >> 8));
}

void DwgBitWriter::RL(uint32_t v) {
  RS(static_cast<uint16_t>(v & 0xFFFF));
  RS(static_cast<uint16_t>(v >> 16));
}

void DwgBitWriter::RD(double v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  for (uint8_t c : b) RC(c);
}

void DwgBitWriter::BS(int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  if (u == 0) {
    BB(2);
  } else if (u == 256) {
    BB(3);
  } else if (u < 256) {
    BB(1);
    RC(static_cast<uint8_t>(u));
  } else {
    BB(0);
    RS(u);
  }
}

void DwgBitWriter::BL(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  if (u == 0) {
    BB(2);
  } else if (u < 256) {
    BB(1);
    RC(static_cast<uint8_t>(u));
  } else {
    BB(0);
    RL(u);
  }
}

void DwgBitWriter::BD(double v) {
  // Bit patterns, not values: -0.0 is written whole so it reads back as itself.
  if (std::signbit(v) == false && v == 0.0) {
    BB(2);
  } else if (v == 1.0) {
    BB(1);
  } else {
    BB(0);
    RD(v);
  }
}

void DwgBitWriter::DD(double v, double fallback) {
  uint8_t a[8], f[8];
  std::memcpy(a, &v, 8);
  std::memcpy(f, &fallback, 8);
  if (std::memcmp(a, f, 8) == 0) {
    BB(0);
  } else if (std::memcmp(a + 4, f + 4, 4) == 0) {
    BB(1);
    for (int i = 0; i < 4; ++i) RC(a[i]);
  } else if (std::memcmp(a + 6, f + 6, 2) == 0) {
    BB(2);
    RC(a[4]);
    RC(a[5]);
    for (int i = 0; i < 4; ++i) RC(a[i]);
  } else {
    BB(3);
    RD(v);
  }
}

void DwgBitWriter::UMC(uint64_t v) {
  do {
    uint8_t c = v & 0x7F;
    v >>= 7;
    if (v) c |= 0x80;
    RC(c);
  } while (v);
}

void DwgBitWriter::MC(int64_t v) {
  const bool negative = v < 0;
  uint64_t u = negative ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  // Seven bits a byte; the last byte holds six and the sign.
  while (u >= 0x40) {
    RC(static_cast<uint8_t>((u & 0x7F) | 0x80));
    u >>= 7;
  }
  RC(static_cast<uint8_t>(u | (negative ? 0x40 : 0)));
}

void DwgBitWriter::MS(uint32_t v) {
  while (v >= 0x8000) {
    RS(static_cast<uint16_t>((v & 0x7FFF) | 0x8000));
    v >>= 15;
  }
  RS(static_cast<uint16_t>(v));
}

void DwgBitWriter::H(uint8_t code, uint64_t value) {
  uint8_t bytes[8];
  int n = 0;
  for (uint64_t v = value; v; v >>= 8) bytes[n++] = static_cast<uint8_t>(v & 0xFF);
  RC(static_cast<uint8_t>((code << 4) | n));
  for (int i = n - 1; i >= 0; --i) RC(bytes[i]);
}

void DwgBitWriter::TV(std::string_view s) {
  const size_t n = std::min<size_t>(s.size(), 0x7FFF);
  BS(static_cast<int16_t>(n));
  for (size_t i = 0; i < n; ++i) RC(static_cast<uint8_t>(s[i]));
}

void DwgBitWriter::BT(double thickness) {
  if (thickness == 0.0 && !std::signbit(thickness)) {
    B(true);
    return;
  }
  B(false);
  BD(thickness);
}

void DwgBitWriter::BE(const DwgPoint& e) {
  if (e.x == 0 && e.y == 0 && e.z == 1) {
    B(true);
    return;
  }
  B(false);
  BD3(e);
}

void DwgBitWriter::Copy(const uint8_t* data, uint64_t from, uint64_t to) {
  if (from >= to) return;
  // Whole bytes at a time where both sides line up.
  while (from < to && (from & 7) != 0) {
    B((data[from >> 3] >> (7 - (from & 7))) & 1);
    ++from;
  }
  if ((bits_ & 7) == 0) {
    while (to - from >= 8) {
      out_.push_back(static_cast<char>(data[from >> 3]));
      bits_ += 8;
      from += 8;
    }
  } else {
    while (to - from >= 8) {
      RC(data[from >> 3]);
      from += 8;
    }
  }
  for (; from < to; ++from) B((data[from >> 3] >> (7 - (from & 7))) & 1);
}

namespace {

// An object map section holds at most this many bytes, its size and CRC included.
constexpr size_t kMapSectionBytes = 2032;

constexpr double kRadians = 3.14159265358979323846 / 180.0;
constexpr int kLineWeights[] = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void AppendLe16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void AppendLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint16_t Crc(const std::string& s, size_t from, size_t n, uint16_t seed) {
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
  std::vector<std::string> added_classes;               // entity classes the model lacks, after its own
  uint64_t seed_bit_begin = 0, seed_bit_end = 0;        // $HANDSEED in the header data
  uint64_t extents_bit_begin = 0, extents_bit_end = 0;  // $EXTMIN and $EXTMAX in the header data
  DwgPoint extents[2] = {};                             // their values
};

bool Fail(KitStatus* status, int error, std::string name) {
  *status = {error, 0, std::move(name)};
  SetKitLastError(*status);
  return false;
}

const Locator* FindLocator(const BaseFile& f, uint8_t number) {
  for (const Locator& l : f.locators)
    if (l.number == number && l.seeker <= f.n && l.size <= f.n - l.seeker) return &l;
  return nullptr;
}

// A point the model's header holds, its coordinates over *p; false when it holds none.
bool HeaderPoint(const Drawing& d, const char* name, DwgPoint* p) {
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

// The header data up to $HANDSEED, skipped field by field in the order the format stores them.
bool FindHandleSeed(BaseFile* f) {
  DwgBits b(f->p + f->vars_data, f->vars_size);
  for (int i = 0; i < 4; ++i) b.BD();
  for (int i = 0; i < 4; ++i) b.TV();
  b.BL();
  b.BL();
  b.H();
  b.B();
  b.B();
  for (int i = 0; i < 7; ++i) b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.B();
  b.BS();
  b.BS();
  for (int i = 0; i < 4; ++i) b.BS();
  b.BS();
  b.BS();
  for (int i = 0; i < 15; ++i) b.BS();
  for (int i = 0; i < 4; ++i) b.BS();
  for (int i = 0; i < 2 + 5 + 1 + 1 + 5 + 4 + 2 + 1; ++i) b.BD();
  b.TV();
  for (int i = 0; i < 8; ++i) b.BL();
  b.CMC();
  f->seed_bit_begin = b.position();
  b.H();
  f->seed_bit_end = b.position();
  // On to the model space extents: the current layer, style, line type, dimension style and
  // multi-line style, then paper space's base, extents, limits and user coordinates.
  for (int i = 0; i < 5; ++i) b.H();
  b.BD();
  for (int i = 0; i < 3; ++i) b.BD3();
  b.RD2();
  b.RD2();
  b.BD();
  for (int i = 0; i < 3; ++i) b.BD3();
  b.H();
  b.H();
  b.BS();
  b.H();
  for (int i = 0; i < 6; ++i) b.BD3();
  b.BD3();  // INSBASE
  f->extents_bit_begin = b.position();
  f->extents[0] = b.BD3();
  f->extents[1] = b.BD3();
  f->extents_bit_end = b.position();
  return b.ok();
}

bool ReadBase(const uint8_t* p, size_t n, BaseFile* f, KitStatus* status) {
  f->p = p;
  f->n = n;
  auto damaged = [&](const char* what) { return Fail(status, kKitDamagedAtOffset, what); };
  if (n < 0x19 || std::memcmp(p, "AC1015", 6) != 0) return Fail(status, kKitCannotEncode, "the drawing was not read from an AC1015 file");
  uint32_t count = Le32(p + 0x15);
  if (count > 16 || 0x19 + count * 9 + 18 > n) return damaged("section locators");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 0x19 + i * 9;
    f->locators.push_back({r[0], Le32(r + 1), Le32(r + 5)});
  }
  f->header_end = 0x19 + count * 9 + 18;
  const Locator* vars = FindLocator(*f, 0);
  const Locator* classes = FindLocator(*f, 1);
  const Locator* map = FindLocator(*f, 2);
  if (!vars || !classes || !map || vars->size < 38 || classes->size < 38) return damaged("section locators");
  if (vars->seeker < f->header_end || std::memcmp(p + vars->seeker, kVariablesBegin, 16) != 0) return damaged("header");
  f->vars_start = vars->seeker;
  f->vars_data = vars->seeker + 20;
  f->vars_size = Le32(p + vars->seeker + 16);
  if (f->vars_size > vars->size - 38) return damaged("header size");
  if (std::memcmp(p + f->vars_data + f->vars_size + 2, kVariablesEnd, 16) != 0) return damaged("header sentinel");
  if (!FindHandleSeed(f)) return damaged("header");
  f->classes_start = classes->seeker;
  f->classes_size = classes->size;
  if (f->classes_start < f->vars_start + vars->size) return damaged("classes");
  {
    DwgBits b(p + classes->seeker + 20, std::min<size_t>(Le32(p + classes->seeker + 16), classes->size - 38));
    while (b.ok() && b.Remaining() >= 13) {
      int number = b.BS();
      b.BS();
      b.TV();
      b.TV();
      std::string dxf = b.TV();
      b.B();
      b.BS();
      if (b.ok()) f->class_numbers.emplace(dxf, number);
    }
  }
  // The map: sections of handle and offset deltas, each counted from zero.
  size_t at = map->seeker, end = map->seeker + map->size;
  while (true) {
    if (end - at < 2) return damaged("object map");
    uint32_t size = (p[at] << 8) | p[at + 1];
    if (size == 2) break;
    if (size < 2 || size + 2 > end - at) return damaged("object map");
    DwgBits b(p + at + 2, size - 2);
    uint64_t handle = 0;
    int64_t location = 0;
    while (b.ok() && b.Remaining() > 0) {
      handle += b.UMC();
      if (__builtin_add_overflow(location, b.MC(), &location)) return damaged("object map");
      if (b.ok() && location >= 0 && static_cast<uint64_t>(location) < n) f->map.emplace_back(handle, static_cast<size_t>(location));
    }
    at += size + 2;
  }
  std::stable_sort(f->map.begin(), f->map.end(), [](auto& a, auto& b) { return a.first < b.first; });
  f->map.erase(std::unique(f->map.begin(), f->map.end(), [](auto& a, auto& b) { return a.first == b.first; }), f->map.end());
  f->first_object = n;
  for (const auto& [h, loc] : f->map) f->first_object = std::min(f->first_object, loc);
  if (f->first_object < f->classes_start + f->classes_size) return damaged("objects");
  // The second header follows the map; the format places it, and readers may not look for it.
  for (size_t k = map->seeker + map->size; k + 16 <= n; ++k)
    if (std::memcmp(p + k, kSecondHeaderBegin, 16) == 0) {
      f->second_header = k;
      if (k + 20 <= n) f->second_header_size = Le32(p + k + 16);
      if (f->second_header_size > n - k - 20) f->second_header = 0;
      break;
    }
  if (const Locator* m = FindLocator(*f, 4)) {
    f->measurement = m->seeker;
    f->measurement_size = m->size;
  }
  return true;
}

// ---- records --------------------------------------------------------------------------------------

bool SameGroups(const Drawing& a, const Record& ra, const Drawing& b, const Record& rb) {
  if (ra.count != rb.count || ra.type != rb.type) return false;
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
    else if (kind == "LWPOLYLINE") type = 77;  // a fixed type in AC1015, whatever the classes list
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
    else if (kind == "HELIX" && ClassNumber(kind)) type = ClassNumber(kind);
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
    if (type == 0 || (r.children != 0 && !kids)) {
      *why = std::string(kind);
      if ((kind == "IMAGE" || kind == "WIPEOUT") && !ClassNumber(kind)) *why += " without its class";
      return false;
    }
    DwgBitWriter b, h;
    if (!Common(r, owner, paper, prev, next, own, &b, &h, why)) return false;
    // The kind's own data.
    const DwgPoint extrusion = f.Point(210, {0, 0, 1});
    switch (type) {
      case 19: {
        DwgPoint s = f.Point(10), e = f.Point(11);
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
        b.BT(f.Real(39));
        b.BE(extrusion);
        break;
      }
      case 27:
        b.BD3(f.Point(10));
        b.BT(f.Real(39));
        b.BE(extrusion);
        b.BD(f.Real(50) * kRadians);
        break;
      case 18: case 17:
        b.BD3(f.Point(10));
        b.BD(f.Real(40));
        b.BT(f.Real(39));
        b.BE(extrusion);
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
        if (sx == 1 && sy == 1 && sz == 1) {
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
        b.BT(f.Real(39));
        const DwgPoint first = f.Point(10);
        b.BD(first.z);
        for (int i = 0; i < 4; ++i) {
          // A three-cornered solid repeats its third corner.
          const DwgPoint c = f.Find(10 + i) ? f.Point(10 + i) : f.Point(12);
          b.RD2(c.x, c.y);
        }
        b.BE(extrusion);
        break;
      }
      case 28: {
        DwgPoint c[4];
        for (int i = 0; i < 4; ++i) c[i] = f.Find(10 + i) ? f.Point(10 + i) : f.Point(12);
        const int invisible = static_cast<int>(f.Int(70));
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
        b.BT(f.Real(39));
        b.BD(f.Point(10).z);
        b.BE(extrusion);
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
        if (kind == "HELIX") {
          if (!HelixData(r, &b)) return false;
        } else if (!KindData(type, r, f, extrusion, &b, &h, why)) {
          return false;
        }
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
        b.BS(static_cast<int16_t>(f.Int(73, 1)));
        b.BD(f.Real(44, 1));
        b.B(false);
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
          if (i == 0) {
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
    Finish(type, b, h, out);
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
    // Common entity data.
    const int entmode = owner ? 0 : paper ? 1 : 2;
    std::vector<uint64_t> reactors = object_links ? Reactors(r) : std::vector<uint64_t>();
    b->BB(entmode);
    b->BL(static_cast<int32_t>(reactors.size()));
    b->B(false);  // links given
    b->CMC(static_cast<int>(f.Int(62, 256)));
    b->BD(f.Real(48, 1));
    std::string ltype = Upper(f.Text(6));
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
    std::string layer = Upper(f.Text(8));
    uint64_t layer_handle = Named("LAYER", layer.empty() ? "0" : layer);
    if (!layer_handle) layer_handle = Named("LAYER", "0");
    h->H(5, layer_handle);
    if (ltype_flags == 3) h->H(5, ltype_handle);
    return true;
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
    Finish(type, b, h, out);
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

  // A helix: its spline part (the groups before its own part), then its axis, start, radius,
  // turns, turn height, handedness and constraint. Its own part opens with its 100 marker in a
  // DXF file's record, with its 90 in one read from DWG.
  bool HelixData(const Record& r, DwgBitWriter* b) const {
    uint32_t split = r.count;
    for (uint32_t i = 1; i < r.count && split == r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if ((g.code == 100 && d_.Bytes(g) == "AcDbHelix") || g.code == 90) split = i;
    }
    Record spline = r, own = r;
    spline.count = split;
    own.first = r.first + split - 1;  // Fields and Points start at a record's second group
    own.count = r.count - split + 1;
    if (!SplineData(spline, b)) return false;
    const Fields f{d_, own};
    b->BL(static_cast<int32_t>(f.Int(90, 29)));
    b->BL(static_cast<int32_t>(f.Int(91, 63)));
    b->BD3(f.Point(10));
    b->BD3(f.Point(11));
    b->BD3(f.Point(12, {0, 0, 1}));
    b->BD(f.Real(40));
    b->BD(f.Real(41, 1));
    b->BD(f.Real(42));
    b->B(f.Int(290, 1) != 0);
    b->RC(static_cast<uint8_t>(f.Int(280, 1)));
    return true;
  }

  bool KindData(int type, const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b, DwgBitWriter* h,
                std::string* why) {
    switch (type) {
      case 20: case 21: case 22: case 23: case 24: case 25: case 26: {
        const int flags = static_cast<int>(f.Int(70));
        b->BD3(extrusion);
        const DwgPoint middle = f.Point(11);
        b->RD2(middle.x, middle.y);
        b->BD(middle.z);
        b->RC(static_cast<uint8_t>((flags & 128 ? 0 : 1) | (flags & 32 ? 2 : 0)));
        b->TV(f.Text(1));
        b->BD(f.Real(53) * kRadians);
        b->BD(f.Real(51) * kRadians);
        // The reader gives the block's scale as 41..43 after the spacing and measurement.
        const std::vector<double> g41 = Reals(r, 41), g42 = Reals(r, 42);
        DwgPoint scale{1, 1, 1};
        double spacing = g41.empty() ? 1 : g41.front(), measurement = g42.empty() ? 0 : g42.front();
        if (f.Find(43)) {
          scale = {g41.empty() ? 1 : g41.back(), g42.empty() ? 1 : g42.back(), f.Real(43, 1)};
          spacing = g41.size() >= 2 ? g41.front() : 1;
          measurement = g42.size() >= 2 ? g42.front() : 0;
        }
        b->BD3(scale);
        b->BD(f.Real(54) * kRadians);
        b->BS(static_cast<int16_t>(f.Int(71, 5)));
        b->BS(static_cast<int16_t>(f.Int(72, 0)));
        b->BD(spacing);
        b->BD(measurement);
        const DwgPoint clone = f.Point(12);
        b->RD2(clone.x, clone.y);
        switch (type) {
          case 20:
            b->BD3(f.Point(10));
            b->BD3(f.Point(13));
            b->BD3(f.Point(14));
            b->RC(flags & 64 ? 1 : 0);
            break;
          case 21: case 22:
            b->BD3(f.Point(13));
            b->BD3(f.Point(14));
            b->BD3(f.Point(10));
            b->BD(f.Real(52) * kRadians);
            if (type == 21) b->BD(f.Real(50) * kRadians);
            break;
          case 23:
            for (int code : {10, 13, 14, 15}) b->BD3(f.Point(code));
            break;
          case 24: {
            const DwgPoint arc = f.Point(16);
            b->RD2(arc.x, arc.y);
            for (int code : {13, 14, 15, 10}) b->BD3(f.Point(code));
            break;
          }
          default:
            b->BD3(f.Point(type == 25 ? 10 : 15));
            b->BD3(f.Point(type == 25 ? 15 : 10));
            b->BD(f.Real(40));
            break;
        }
        h->H(5, Dimstyle(f));
        h->H(5, f.Text(2).empty() ? 0 : Named("BLOCK_RECORD", Upper(f.Text(2))));
        return true;
      }
      case 33: {
        // A shape is stored by its number in its file; a name that gives no number cannot go out.
        std::string_view name = f.Text(2);
        const size_t hash = name.rfind('#');
        std::string_view number = hash == std::string_view::npos ? name : name.substr(hash + 1);
        if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(number)) > 32767) {
          *why = "SHAPE named " + std::string(name);
          return false;
        }
        b->BD3(f.Point(10));
        b->BD(f.Real(40, 1));
        b->BD(f.Real(50) * kRadians);
        b->BD(f.Real(41, 1));
        b->BD(f.Real(51) * kRadians);
        b->BD(f.Real(39));
        b->BS(static_cast<int16_t>(std::stoi(std::string(number))));
        b->BD3(extrusion);
        std::string style = Upper(hash == std::string_view::npos || hash == 0 ? f.Text(7) : name.substr(0, hash));
        h->H(5, style.empty() ? 0 : Named("STYLE", style));
        return true;
      }
      case 34: {
        const DwgPoint centre = f.Point(10);
        b->BD3(centre);
        b->BD(f.Real(40));
        b->BD(f.Real(41));
        b->BD3(f.Point(17));
        b->BD3(f.Point(16, {0, 0, 1}));
        b->BD(f.Real(51) * kRadians);
        b->BD(f.Real(45, f.Real(41)));
        b->BD(f.Real(42, 50));
        b->BD(f.Real(43));
        b->BD(f.Real(44));
        b->BD(f.Real(50) * kRadians);
        const DwgPoint view = f.Point(12, centre), snap_base = f.Point(13), snap = f.Point(14, {1, 1, 0}),
                       grid = f.Point(15, {1, 1, 0});
        b->RD2(view.x, view.y);
        b->RD2(snap_base.x, snap_base.y);
        b->RD2(snap.x, snap.y);
        b->RD2(grid.x, grid.y);
        b->BS(static_cast<int16_t>(f.Int(72, 1000)));
        std::vector<uint64_t> frozen;
        for (const Group* g : Own(r)) {
          KitHandle x = 0;
          if (g->code == 341 && ParseHandle(d_.Bytes(*g), &x)) frozen.push_back(x);
        }
        b->BL(static_cast<int32_t>(frozen.size()));
        b->BL(static_cast<int32_t>(f.Int(90)));
        b->TV(f.Text(1));
        b->RC(static_cast<uint8_t>(f.Int(281)));
        b->B(f.Int(74) != 0);
        b->B(f.Int(71) != 0);
        b->BD3(f.Point(110));
        b->BD3(f.Point(111, {1, 0, 0}));
        b->BD3(f.Point(112, {0, 1, 0}));
        b->BD(f.Real(146));
        b->BS(static_cast<int16_t>(f.Int(79)));
        for (uint64_t x : frozen) h->H(5, x);
        for (int k = 0; k < 4; ++k) h->H(5, 0);  // clip boundary, viewport entity header, UCSs
        return true;
      }
      case 36: return SplineData(r, b);
      case 45: {
        const std::vector<DwgPoint> points = Points(r, 10);
        b->B(false);
        b->BS(static_cast<int16_t>(f.Int(73, 3)));
        b->BS(static_cast<int16_t>(f.Int(72)));
        b->BL(static_cast<int32_t>(points.size()));
        for (const DwgPoint& p : points) b->BD3(p);
        b->BD3(points.empty() ? DwgPoint{} : points.back());
        b->BD3(extrusion);
        b->BD3(f.Point(211, {1, 0, 0}));
        b->BD3(f.Point(213));
        b->BD3(f.Point(212));
        b->BD(f.Real(40));
        b->BD(f.Real(41));
        b->B(f.Int(74) != 0);
        b->B(f.Int(71, 1) != 0);
        b->BS(0);
        b->B(false);
        b->B(false);
        h->H(5, HexOf(f, 340));
        h->H(5, Dimstyle(f));
        return true;
      }
      case 46:
        b->BD3(f.Point(10));
        b->BD3(f.Point(11, {1, 0, 0}));
        b->BD3(extrusion);
        b->TV(f.Text(1));
        h->H(5, Dimstyle(f));
        return true;
      case 47: {
        // Vertices from their 11 on: position, direction, miter, then per line its two lists.
        struct Vertex { DwgPoint at, direction, miter; std::vector<std::vector<double>> lists; };
        std::vector<Vertex> vertices;
        std::vector<double>* list = nullptr;
        int list_code = 0;
        for (const Group* g : Own(r)) {
          const double v = Value(*g);
          if (g->code == 11) vertices.push_back({{v, 0, 0}, {}, {}, {}});
          if (vertices.empty()) continue;
          Vertex& x = vertices.back();
          switch (g->code) {
            case 21: x.at.y = v; break;
            case 31: x.at.z = v; break;
            case 12: x.direction.x = v; break;
            case 22: x.direction.y = v; break;
            case 32: x.direction.z = v; break;
            case 13: x.miter.x = v; break;
            case 23: x.miter.y = v; break;
            case 33: x.miter.z = v; break;
            case 74: case 75:
              x.lists.emplace_back();
              list = &x.lists.back();
              list_code = g->code == 74 ? 41 : 42;
              break;
            case 41: case 42:
              if (list && g->code == list_code) list->push_back(v);
              break;
            default: break;
          }
        }
        const int lines = static_cast<uint8_t>(f.Int(73));
        if (vertices.size() > 0xFFFF) {
          *why = "MLINE of more vertices than the format counts";
          return false;
        }
        b->BD(f.Real(40, 1));
        b->RC(static_cast<uint8_t>(f.Int(70)));
        b->BD3(f.Point(10));
        b->BD3(extrusion);
        b->BS(static_cast<int16_t>(f.Int(71)));
        b->RC(static_cast<uint8_t>(lines));
        b->BS(static_cast<int16_t>(vertices.size()));
        for (const Vertex& x : vertices) {
          b->BD3(x.at);
          b->BD3(x.direction);
          b->BD3(x.miter);
          for (size_t l = 0; l < static_cast<size_t>(lines) * 2; ++l) {
            const std::vector<double> none;
            const std::vector<double>& values = l < x.lists.size() ? x.lists[l] : none;
            b->BS(static_cast<int16_t>(values.size()));
            for (double v : values) b->BD(v);
          }
        }
        uint64_t style = HexOf(f, 340);
        if (!style) style = ObjectNamed("MLINESTYLE", Upper(f.Text(2)));
        h->H(5, style);
        return true;
      }
      case 74: {
        const std::string data = Chunks(r);
        b->BS(static_cast<int16_t>(f.Int(71, 2)));
        b->BS(static_cast<int16_t>(f.Int(72)));
        b->BL(static_cast<int32_t>(data.size()));
        for (char c : data) b->RC(static_cast<uint8_t>(c));
        b->RC(static_cast<uint8_t>(f.Int(73)));
        return true;
      }
      case 78: return Hatch(r, f, extrusion, b, h, why);
      case 37: case 38: case 39: {
        // The modeler text in the format's first form: its lines (a 1 and the 3s continuing it),
        // each closed by a newline, in blocks of at most 4096 bytes, a block of none at the end.
        const std::string text = ModelerText(r);
        b->B(false);  // not empty
        b->B(true);
        b->BS(1);
        for (size_t at = 0; at < text.size(); at += 4096) {
          const size_t n = std::min<size_t>(4096, text.size() - at);
          b->BL(static_cast<int32_t>(n));
          for (size_t k = 0; k < n; ++k) b->RC(static_cast<uint8_t>(text[at + k]));
        }
        b->BL(0);
        b->B(false);  // no wireframe
        b->B(true);
        return true;
      }
      default: {  // IMAGE, WIPEOUT
        const std::vector<DwgPoint> clip = Points(r, 14);
        const int clip_type = static_cast<int>(f.Int(71, 1));
        b->BL(static_cast<int32_t>(f.Int(90)));
        b->BD3(f.Point(10));
        b->BD3(f.Point(11));
        b->BD3(f.Point(12));
        const DwgPoint size = f.Point(13);
        b->RD2(size.x, size.y);
        b->BS(static_cast<int16_t>(f.Int(70)));
        b->B(f.Int(280) != 0);
        b->RC(static_cast<uint8_t>(f.Int(281, 50)));
        b->RC(static_cast<uint8_t>(f.Int(282, 50)));
        b->RC(static_cast<uint8_t>(f.Int(283)));
        b->BS(static_cast<int16_t>(clip_type));
        if (clip_type == 1) {
          for (size_t i = 0; i < 2; ++i) b->RD2(i < clip.size() ? clip[i].x : 0, i < clip.size() ? clip[i].y : 0);
        } else {
          b->BL(static_cast<int32_t>(clip.size()));
          for (const DwgPoint& p : clip) b->RD2(p.x, p.y);
        }
        h->H(5, HexOf(f, 340));
        uint64_t reactor = 0;
        bool in_dictionary = false;
        for (const Group* g : Own(r)) {
          if (g->code == 102) in_dictionary = d_.Bytes(*g) == "{ACAD_XDICTIONARY";
          KitHandle x = 0;
          if (g->code == 360 && !in_dictionary && ParseHandle(d_.Bytes(*g), &x)) reactor = x;
        }
        h->H(3, reactor);
        return true;
      }
    }
  }

  // A hatch: its paths from the 91 group on, as the file orders them, then its pattern and seeds.
  bool Hatch(const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b, DwgBitWriter* h,
             std::string* why) {
    const std::vector<const Group*> g = Own(r);
    size_t i = 0;
    while (i < g.size() && g[i]->code != 91) ++i;
    auto peek = [&](int code) { return i < g.size() && g[i]->code == code; };
    auto take = [&](int code, double fallback = 0) { return peek(code) ? Value(*g[i++]) : fallback; };
    auto point = [&](int code) {
      DwgPoint p;
      p.x = take(code);
      p.y = take(code + 10);
      return p;
    };
    const int solid = static_cast<int>(f.Int(70));
    b->BD(f.Point(10).z);
    b->BD3(extrusion);
    b->TV(f.Text(2));
    b->B(solid != 0);
    b->B(f.Int(71) != 0);
    // Every count stands for groups the record holds: a count past them is no hatch this writes.
    bool counts_fit = true;
    auto count = [&](int code) {
      const double v = take(code);
      if (!(v >= 0 && v <= static_cast<double>(g.size()))) counts_fit = false;
      return counts_fit ? static_cast<int>(v) : 0;
    };
    const int paths = count(91);
    b->BL(paths);
    std::vector<uint64_t> sources;
    std::vector<size_t> source_counts;
    bool derived = false;
    auto bad = [&]() {
      *why = "HATCH whose paths do not read";
      return false;
    };
    for (int p = 0; p < paths; ++p) {
      if (!peek(92)) return bad();
      const int flags = static_cast<int>(take(92));
      derived |= (flags & 4) != 0;
      b->BL(flags);
      if (flags & 2) {
        const bool bulges = take(72) != 0, closed = take(73) != 0;
        const int n = count(93);
        b->B(bulges);
        b->B(closed);
        b->BL(n);
        for (int k = 0; k < n; ++k) {
          if (!peek(10)) return bad();
          const DwgPoint v = point(10);
          b->RD2(v.x, v.y);
          if (bulges) b->BD(take(42));
          else take(42);
        }
      } else {
        const int n = count(93);
        b->BL(n);
        for (int k = 0; k < n; ++k) {
          if (!peek(72)) return bad();
          const int edge = static_cast<int>(take(72));
          b->RC(static_cast<uint8_t>(edge));
          switch (edge) {
            case 1: {
              const DwgPoint s = point(10), e = point(11);
              b->RD2(s.x, s.y);
              b->RD2(e.x, e.y);
              break;
            }
            case 2: {
              const DwgPoint c = point(10);
              b->RD2(c.x, c.y);
              b->BD(take(40));
              b->BD(take(50) * kRadians);
              b->BD(take(51) * kRadians);
              b->B(take(73, 1) != 0);
              break;
            }
            case 3: {
              const DwgPoint c = point(10), e = point(11);
              b->RD2(c.x, c.y);
              b->RD2(e.x, e.y);
              b->BD(take(40));
              b->BD(take(50) * kRadians);
              b->BD(take(51) * kRadians);
              b->B(take(73, 1) != 0);
              break;
            }
            case 4: {
              b->BL(static_cast<int32_t>(take(94, 3)));
              const bool rational = take(73) != 0;
              b->B(rational);
              b->B(take(74) != 0);
              const int knots = count(95), points = count(96);
              b->BL(knots);
              b->BL(points);
              for (int q = 0; q < knots; ++q) b->BD(take(40));
              for (int q = 0; q < points; ++q) {
                const DwgPoint c = point(10);
                b->RD2(c.x, c.y);
                if (rational) b->BD(take(42, 1));
              }
              // Later files add fit data to a spline edge; the format here has none.
              if (peek(97) && i + 1 < g.size() && g[i + 1]->code == 11) {
                for (int q = count(97); q > 0; --q) point(11);
                point(12);
                point(13);
              }
              break;
            }
            default: return bad();
          }
        }
      }
      const int sources_here = count(97);
      if (!counts_fit) return bad();
      b->BL(sources_here);
      source_counts.push_back(static_cast<size_t>(sources_here));
      for (; peek(330); ++i) {
        KitHandle x = 0;
        if (ParseHandle(d_.Bytes(*g[i]), &x)) sources.push_back(x);
      }
    }
    // The reader puts every path's boundary objects after the seeds: they follow the 98 points.
    b->BS(static_cast<int16_t>(f.Int(75)));
    b->BS(static_cast<int16_t>(f.Int(76, 1)));
    if (!solid) {
      b->BD(f.Real(52) * kRadians);
      b->BD(f.Real(41, 1));
      b->B(f.Int(77) != 0);
      while (i < g.size() && g[i]->code != 78) ++i;
      const int lines = count(78);
      b->BS(static_cast<int16_t>(lines));
      for (int l = 0; l < lines; ++l) {
        b->BD(take(53) * kRadians);
        b->BD(take(43));
        b->BD(take(44));
        b->BD(take(45));
        b->BD(take(46));
        const int dashes = count(79);
        if (!counts_fit) return bad();
        b->BS(static_cast<int16_t>(dashes));
        for (int k = 0; k < dashes; ++k) b->BD(take(49));
      }
    }
    if (derived) b->BD(f.Real(47));
    size_t seeds_at = 0;
    while (seeds_at < g.size() && g[seeds_at]->code != 98) ++seeds_at;
    i = seeds_at;
    const int seeds = count(98);
    if (!counts_fit) return bad();
    b->BL(seeds);
    for (int k = 0; k < seeds; ++k) {
      const DwgPoint s = point(10);
      b->RD2(s.x, s.y);
    }
    for (; i < g.size(); ++i) {
      KitHandle x = 0;
      if (g[i]->code == 330 && ParseHandle(d_.Bytes(*g[i]), &x)) sources.push_back(x);
    }
    size_t total = 0;
    for (size_t c : source_counts) total += c;
    if (total != sources.size()) {
      *why = "HATCH whose boundary objects do not match their counts";
      return false;
    }
    for (uint64_t x : sources) h->H(4, x);
    return true;
  }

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
};

// One object of the base as the writer edits it in place: where its data lies and where the
// fields it changes stand in its bits.
struct BaseObject {
  const uint8_t* data = nullptr;
  uint32_t size = 0;     // bytes of data
  uint64_t handles = 0;  // the handle stream's first bit
  uint64_t handle = 0;
};

bool OpenObject(const uint8_t* p, size_t n, size_t location, BaseObject* o, DwgBits* b) {
  DwgBits head(p + location, n - location);
  const uint32_t size = head.MS();
  const size_t data = location + head.position() / 8;
  if (!head.ok() || size > n - data || n - data - size < 2) return false;
  o->data = p + data;
  o->size = size;
  *b = DwgBits(o->data, size);
  b->BS();
  o->handles = b->RL();
  o->handle = b->H().value;
  while (b->ok()) {  // extended data
    const uint32_t eed = static_cast<uint16_t>(b->BS());
    if (eed == 0) break;
    b->H();
    b->Seek(b->position() + uint64_t{eed} * 8);
  }
  return b->ok() && o->handles <= uint64_t{size} * 8;
}

// The object's size, data and CRC around the data bits.
std::string Wrap(const DwgBitWriter& data) {
  DwgBitWriter size;
  size.MS(static_cast<uint32_t>(data.bytes().size()));
  std::string out = size.bytes() + data.bytes();
  AppendLe16(out, Crc(out, 0, out.size(), kSectionSeed));
  return out;
}

// An entity's links as the base stores them (implied ones resolved) and, when they are not the
// ones wanted, the entity again with the wanted links written out.
bool Relink(const uint8_t* p, size_t n, size_t location, uint64_t prev, uint64_t next, bool first,
            bool last, std::string* out) {
  BaseObject o;
  DwgBits b(p, 0);
  if (!OpenObject(p, n, location, &o, &b)) return false;
  if (b.B()) {  // proxy graphics
    const uint32_t bytes = b.RL();
    b.Seek(b.position() + uint64_t{bytes} * 8);
  }
  const int entmode = b.BB();
  const uint32_t reactors = static_cast<uint32_t>(b.BL());
  const uint64_t nolinks_at = b.position();
  const bool nolinks = b.B();
  // The common data ends before the handles do begin, or the object is not what it says.
  if (!b.ok() || reactors > o.size || nolinks_at + 1 > o.handles) return false;
  DwgBits h(o.data, o.size);
  h.Seek(o.handles);
  if (entmode == 0) h.H();
  for (uint32_t i = 0; i < reactors; ++i) h.H();
  h.H();  // extension dictionary
  const uint64_t links_at = h.position();
  uint64_t was_prev = o.handle - 1, was_next = o.handle + 1;
  if (!nolinks) {
    was_prev = h.H().Absolute(o.handle);
    was_next = h.H().Absolute(o.handle);
  }
  if (!h.ok()) return false;
  if ((first || was_prev == prev) && (last || was_next == next)) return true;
  DwgBitWriter w;
  w.Copy(o.data, 0, nolinks_at);
  w.B(false);
  w.Copy(o.data, nolinks_at + 1, links_at);
  w.H(4, prev);
  w.H(4, next);
  w.Copy(o.data, h.position(), uint64_t{o.size} * 8);
  *out = Wrap(w);
  return true;
}

// A block header with its first and last entity, written again when they are not the ones given.
bool SetBlockEnds(const uint8_t* p, size_t n, size_t location, uint64_t first, uint64_t last, std::string* out) {
  BaseObject o;
  DwgBits b(p, 0);
  if (!OpenObject(p, n, location, &o, &b)) return false;
  const uint32_t reactors = static_cast<uint32_t>(b.BL());
  b.TV();
  b.B();
  b.BS();
  b.B();
  b.B();
  b.B();
  const bool xref = b.B(), overlaid = b.B();
  if (!b.ok() || reactors > o.size) return false;
  if (xref || overlaid) return true;
  DwgBits h(o.data, o.size);
  h.Seek(o.handles);
  for (uint32_t i = 0; i < reactors + 4; ++i) h.H();  // owner, reactors, dictionary, xref, BLOCK
  const uint64_t ends_at = h.position();
  const uint64_t was_first = h.H().Absolute(o.handle), was_last = h.H().Absolute(o.handle);
  if (!h.ok()) return false;
  if (was_first == first && was_last == last) return true;
  DwgBitWriter w;
  w.Copy(o.data, 0, ends_at);
  w.H(4, first);
  w.H(4, last);
  w.Copy(o.data, h.position(), uint64_t{o.size} * 8);
  *out = Wrap(w);
  return true;
}


// ---- a drawing written from its model alone --------------------------------------------------------


// Fixed object types of the objects the model writer makes.
enum : int {
  kTypeBlockEntity = 4, kTypeEndblkEntity = 5, kTypeDictionaryObject = 42, kTypeBlockControl = 48,
  kTypeBlockHeader = 49, kTypeLayerControl = 50, kTypeLayer = 51, kTypeStyleControl = 52, kTypeStyle = 53,
  kTypeLtypeControl = 56, kTypeLtype = 57, kTypeViewControl = 60, kTypeUcsControl = 62,
  kTypeVportControl = 64, kTypeAppidControl = 66, kTypeAppid = 67, kTypeDimstyleControl = 68,
  kTypeVpEntHdrControl = 70, kTypeView = 61, kTypeUcs = 63, kTypeVport = 65, kTypeDimstyle = 69,
};

// The object map, in sections each counted from zero and closed by its CRC, then the empty
// section that ends it.
void WriteObjectMap(std::string* out, const std::vector<std::pair<uint64_t, size_t>>& map) {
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

// The file header's number of a code page name, ANSI_1252 (30) for a name it has none for.
uint16_t CodePageIndex(std::string_view name) {
  static const char* const kNames[] = {
      "", "ASCII", "ISO8859_1", "ISO8859_2", "ISO8859_3", "ISO8859_4", "ISO8859_5", "ISO8859_6",
      "ISO8859_7", "ISO8859_8", "ISO8859_9", "DOS437", "DOS850", "DOS852", "DOS855", "DOS857",
      "DOS860", "DOS861", "DOS863", "DOS864", "DOS865", "DOS869", "DOS932", "MACINTOSH", "BIG5",
      "KSC5601", "JOHAB", "DOS866", "ANSI_1250", "ANSI_1251", "ANSI_1252", "GB2312", "ANSI_1253",
      "ANSI_1254", "ANSI_1255", "ANSI_1256", "ANSI_1257", "ANSI_874", "ANSI_932", "ANSI_936",
      "ANSI_949", "ANSI_950", "ANSI_1361", "ANSI_1200", "ANSI_1258"};
  for (size_t i = 1; i < std::size(kNames); ++i)
    if (name.size() == std::strlen(kNames[i]) && ::strncasecmp(name.data(), kNames[i], name.size()) == 0)
      return static_cast<uint16_t>(i);
  return 30;
}

// The first releases' arrays, REPEAT .. ENDREP around the entities repeated, have no form in
// AC1015 but the one their meaning has: the entities in an anonymous block of their own and a
// multiple insert of it with the array's columns, rows and spacings. A LOAD of a shape file has
// none either; its file is the text style that names it, which the drawing keeps. False when
// the drawing holds none of these.
bool RewriteArrays(Drawing* d) {
  bool any = false;
  for (const Record& r : d->records) {
    const std::string_view kind = d->KindName(r);
    any |= kind == "REPEAT" || kind == "ENDREP" || kind == "LOAD";
  }
  if (!any) return false;
  int number = 1;
  auto fresh_name = [&] {
    std::string name;
    do name = "*U" + std::to_string(number++);
    while (d->FindBlock(name));
    return name;
  };
  for (size_t b = 0; b < d->blocks.size(); ++b) {
    std::vector<uint32_t> kept;
    const std::vector<uint32_t> list = d->blocks[b].entities;
    for (size_t i = 0; i < list.size(); ++i) {
      const Record& r = d->records[list[i]];
      const std::string_view kind = d->KindName(r);
      if (r.flags & kPurged) {
        kept.push_back(list[i]);
        continue;
      }
      if (kind == "LOAD" || kind == "ENDREP") {
        d->records[list[i]].flags |= kPurged;  // an ENDREP without its REPEAT repeats nothing
        kept.push_back(list[i]);
        continue;
      }
      if (kind != "REPEAT") {
        kept.push_back(list[i]);
        continue;
      }
      size_t end = i + 1;
      while (end < list.size() && d->KindName(d->records[list[end]]) != "ENDREP") ++end;
      Block array;
      array.name = fresh_name();
      for (size_t k = i + 1; k < end; ++k) array.entities.push_back(list[k]);
      const Record& endrep = d->records[end < list.size() ? list[end] : list[i]];
      const Fields f{*d, end < list.size() ? endrep : r};
      const std::string layer(Fields{*d, r}.Text(8));
      const int64_t columns = end < list.size() ? f.Int(70, 1) : 1, rows = end < list.size() ? f.Int(71, 1) : 1;
      const double column_spacing = end < list.size() ? f.Real(40) : 0, row_spacing = end < list.size() ? f.Real(41) : 0;
      const uint8_t paper = r.flags & kPaperSpace;
      RecordBuilder insert(*d, "INSERT");
      insert.Text(8, layer.empty() ? "0" : layer).Text(2, array.name).Real(10, 0).Real(20, 0).Real(30, 0);
      insert.Integer(70, columns).Integer(71, rows).Real(44, column_spacing).Real(45, row_spacing);
      const uint32_t rec = insert.Finish();
      d->records[rec].type = kTypeInsert;
      d->records[rec].flags |= paper;
      d->records[list[i]].flags |= kPurged;
      if (end < list.size()) d->records[list[end]].flags |= kPurged;
      kept.push_back(list[i]);
      kept.push_back(rec);
      if (end < list.size()) kept.push_back(list[end]);
      d->blocks.push_back(std::move(array));
      i = end;
    }
    d->blocks[b].entities = std::move(kept);
  }
  return true;
}

class ModelWriter {
 public:
  ModelWriter(const Drawing& d, const BaseFile& classes) : d_(d), enc_(d, classes), added_classes_(classes.added_classes) {
    for (const Record& r : d.records) next_ = std::max<uint64_t>(next_, r.handle + 1);
    next_ = std::max<uint64_t>(next_, d.handle_seed);
  }

  bool Write(std::string* out, KitStatus* status) {
    PlanObjects();
    if (!Tables(status) || !Blocks(status)) return false;
    DimStyles();
    {
      std::string why;
      if (!Objects(&why)) return Fail(status, kKitCannotEncode, why);
    }
    std::stable_sort(objects_.begin(), objects_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // One object a handle: a table entry of a DXF file that shares an object's keeps its place.
    objects_.erase(std::unique(objects_.begin(), objects_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                   objects_.end());
    std::string s(0x19 + 5 * 9 + 18, '\0');
    std::memcpy(s.data(), "AC1015", 6);
    s[0x0B] = 0x0F;  // maintenance release
    s[0x0C] = 0x01;
    s[0x11] = 0x19;
    // The model holds texts as bytes in the drawing's code page: the file names that page.
    const uint16_t code_page = CodePageIndex(d_.code_page);
    s[0x13] = static_cast<char>(code_page & 0xFF);
    s[0x14] = static_cast<char>(code_page >> 8);
    PutLe32(s, 0x15, 5);
    // An empty preview.
    PutLe32(s, 0x0D, static_cast<uint32_t>(s.size()));
    s.append(reinterpret_cast<const char*>(kPreviewBegin), 16);
    AppendLe32(s, 1);
    s.push_back('\0');
    s.append(reinterpret_cast<const char*>(kPreviewEnd), 16);
    const size_t vars_at = s.size();
    Framed(&s, kVariablesBegin, kVariablesEnd, Header());
    const size_t classes_at = s.size();
    Framed(&s, kClassesBegin, kClassesEnd, Classes());
    std::vector<std::pair<uint64_t, size_t>> map;
    for (const auto& [h, bytes] : objects_) {
      map.emplace_back(h, s.size());
      s += bytes;
    }
    const size_t map_at = s.size();
    WriteObjectMap(&s, map);
    const size_t map_size = s.size() - map_at;
    // The second header, then the measurement.
    const size_t second_at = s.size();
    struct Where { uint8_t number; size_t at, size; };
    const Where where[] = {{0, vars_at, classes_at - vars_at}, {1, classes_at, map.empty() ? 0 : map[0].second - classes_at},
                           {2, map_at, map_size}, {3, 0, 0}, {4, 0, 0}};
    {
      DwgBitWriter w;
      w.BL(static_cast<int32_t>(second_at));
      for (int i = 0; i < 6; ++i) w.RC(static_cast<uint8_t>("AC1015"[i]));
      for (int i = 0; i < 5; ++i) w.RC(0);
      w.RC(0x0F);
      w.RC(0x01);
      w.BS(0x19);
      w.RS(code_page);
      w.BS(5);
      for (const Where& x : where) {
        w.RC(x.number);
        w.BL(static_cast<int32_t>(x.at));
        w.BL(static_cast<int32_t>(x.size));
      }
      const uint64_t roots[14] = {next_, control_[0], control_[1], control_[2], control_[3], control_[4], control_[5],
                                  control_[6], control_[7], control_[8], control_[9], root_, 0, 0};
      w.BS(14);
      for (int i = 0; i < 14; ++i) {
        std::vector<uint8_t> v;
        for (uint64_t x = roots[i]; x; x >>= 8) v.insert(v.begin(), static_cast<uint8_t>(x & 0xFF));
        w.RC(static_cast<uint8_t>(v.size()));
        w.RC(static_cast<uint8_t>(i));
        for (uint8_t c : v) w.RC(c);
      }
      s.append(reinterpret_cast<const char*>(kSecondHeaderBegin), 16);
      const size_t size_at = s.size();
      AppendLe32(s, static_cast<uint32_t>(4 + w.bytes().size() + 2 + 8));
      s += w.bytes();
      AppendLe16(s, Crc(s, size_at, s.size() - size_at, kSectionSeed));
      s.append(8, '\0');
      s.append(reinterpret_cast<const char*>(kSecondHeaderEnd), 16);
    }
    const size_t measurement_at = s.size();
    AppendLe16(s, 0);
    AppendLe16(s, static_cast<uint16_t>(HeaderInteger(d_, "$MEASUREMENT", 0) ? 1 : 0));
    for (int i = 0; i < 5; ++i) {
      size_t at = where[i].at, size = where[i].size;
      if (i == 4) at = measurement_at, size = 4;
      s[0x19 + i * 9] = static_cast<char>(i);
      PutLe32(s, 0x19 + i * 9 + 1, static_cast<uint32_t>(at));
      PutLe32(s, 0x19 + i * 9 + 5, static_cast<uint32_t>(size));
    }
    const size_t crc_at = 0x19 + 5 * 9;
    const uint16_t crc = Crc(s, 0, crc_at, 0) ^ 0x3CC4;
    s[crc_at] = static_cast<char>(crc & 0xFF);
    s[crc_at + 1] = static_cast<char>(crc >> 8);
    std::memcpy(s.data() + crc_at + 2, kFileHeaderEnd, 16);
    *out = std::move(s);
    return true;
  }

 private:
  static constexpr const char* kControls[10] = {"BLOCK_RECORD", "LAYER", "STYLE", "LTYPE", "VIEW",
                                                "UCS", "VPORT", "APPID", "DIMSTYLE", ""};

  uint64_t Fresh() { return next_++; }
  static std::string Upper(std::string_view v) { return Encoder::Upper(v); }
  Fields F(const Record& r) const { return Fields{d_, r}; }

  static void Framed(std::string* s, const uint8_t* begin, const uint8_t* end, const DwgBitWriter& w) {
    s->append(reinterpret_cast<const char*>(begin), 16);
    const size_t size_at = s->size();
    AppendLe32(*s, static_cast<uint32_t>(w.bytes().size()));
    *s += w.bytes();
    AppendLe16(*s, Crc(*s, size_at, s->size() - size_at, kSectionSeed));
    s->append(reinterpret_cast<const char*>(end), 16);
  }


  void Add(int type, uint64_t handle, const DwgBitWriter& b, const DwgBitWriter& h) {
    std::string bytes;
    Encoder::Finish(type, b, h, &bytes);
    objects_.emplace_back(handle, std::move(bytes));
  }
  // An object's own handle, no extended data, its reactors and its owner.
  static void Head(DwgBitWriter* b, DwgBitWriter* h, uint64_t handle, uint64_t owner) {
    b->H(0, handle);
    b->BS(0);
    b->BL(0);
    h->H(4, owner);
    h->H(3, 0);
  }
  static void EntryName(DwgBitWriter* b, std::string_view name, int flags) {
    b->TV(name);
    b->B(flags & 64);
    b->BS(0);
    b->B(flags & 16);
  }

  // The tables: controls and the entries the format's readers take (layers, linetypes, text
  // styles, applications); views, UCSs, viewports and dimension styles are not written.
  bool Tables(KitStatus*) {
    for (int i = 0; i < 10; ++i) {
      const Table* t = *kControls[i] ? d_.FindTable(kControls[i]) : nullptr;
      control_[i] = t && !(d_.records[t->record].flags & kAddedByKit) ? d_.records[t->record].handle : Fresh();
    }
    auto entries = [&](const char* table) {
      std::vector<const Record*> out;
      if (const Table* t = d_.FindTable(table))
        for (uint32_t e : t->entries)
          if (!(d_.records[e].flags & kPurged)) out.push_back(&d_.records[e]);
      return out;
    };
    // Linetypes, the three every drawing names first.
    std::vector<std::pair<uint64_t, std::string>> ltypes;  // handle, upper name
    for (const Record* r : entries("LTYPE")) {
      ltypes.emplace_back(r->handle, Upper(F(*r).Text(2)));
      enc_.Define("LTYPE", ltypes.back().second, r->handle);
    }
    for (const char* name : {"BYBLOCK", "BYLAYER", "CONTINUOUS"})
      if (!enc_.Named("LTYPE", name)) {
        const uint64_t h = Fresh();
        enc_.Define("LTYPE", name, h);
        DwgBitWriter b, w;
        Head(&b, &w, h, control_[3]);
        EntryName(&b, name[0] == 'B' ? (name[2] == 'B' ? "ByBlock" : "ByLayer") : "Continuous", 0);
        b.TV(name[0] == 'C' ? "Solid line" : "");
        b.BD(0);
        b.RC('A');
        b.RC(0);
        for (int k = 0; k < 256; ++k) b.RC(0);
        w.H(5, 0);
        Add(kTypeLtype, h, b, w);
      }
    for (const Record* r : entries("LTYPE")) Ltype(*r);
    // Layers, layer 0 first among equals.
    std::vector<uint64_t> layers;
    for (const Record* r : entries("LAYER")) {
      enc_.Define("LAYER", Upper(F(*r).Text(2)), r->handle);
      layers.push_back(r->handle);
    }
    if (!enc_.Named("LAYER", "0")) {
      const uint64_t h = Fresh();
      enc_.Define("LAYER", "0", h);
      layers.push_back(h);
      Layer(h, "0", 0, 7, -3, "CONTINUOUS");
    }
    // A DXF file may name layers its table does not hold; they are made, as readers make them.
    for (const Block& b : d_.blocks)
      for (uint32_t e : b.entities) {
        std::string_view name = F(d_.records[e]).Text(8);
        if (name.empty() || enc_.Named("LAYER", Upper(name))) continue;
        const uint64_t h = Fresh();
        enc_.Define("LAYER", Upper(name), h);
        layers.push_back(h);
        Layer(h, name, 0, 7, -3, "CONTINUOUS");
      }
    for (const Record* r : entries("LAYER")) {
      Fields f = F(*r);
      Layer(r->handle, f.Text(2), static_cast<int>(f.Int(70)), static_cast<int>(f.Int(62, 7)),
            static_cast<int>(f.Int(370, -3)), Upper(f.Text(6)), f.Int(290, 1) != 0);
    }
    std::vector<uint64_t> styles;
    for (const Record* r : entries("STYLE")) {
      enc_.Define("STYLE", Upper(F(*r).Text(2)), r->handle);
      styles.push_back(r->handle);
      Style(*r);
    }
    if (!enc_.Named("STYLE", "STANDARD")) {
      const uint64_t h = Fresh();
      enc_.Define("STYLE", "STANDARD", h);
      styles.push_back(h);
      DwgBitWriter b, w;
      Head(&b, &w, h, control_[2]);
      EntryName(&b, "Standard", 0);
      b.B(false);
      b.B(false);
      b.BD(0);
      b.BD(1);
      b.BD(0);
      b.RC(0);
      b.BD(2.5);
      b.TV("txt");
      b.TV("");
      w.H(5, 0);
      Add(kTypeStyle, h, b, w);
    }
    std::vector<uint64_t> apps;
    for (const Record* r : entries("APPID")) {
      enc_.Define("APPID", Upper(F(*r).Text(2)), r->handle);
      apps.push_back(r->handle);
      DwgBitWriter b, w;
      Head(&b, &w, r->handle, control_[7]);
      EntryName(&b, F(*r).Text(2), static_cast<int>(F(*r).Int(70)));
      b.RC(0);
      w.H(5, 0);
      Add(kTypeAppid, r->handle, b, w);
    }
    // The controls; the block records' is written with the blocks.
    std::vector<uint64_t> listed;
    for (const auto& [h, name] : ltypes)
      if (name != "BYBLOCK" && name != "BYLAYER") listed.push_back(h);
    if (!std::count(listed.begin(), listed.end(), enc_.Named("LTYPE", "CONTINUOUS")) && ltypes.size() == listed.size()) {
    }
    Control(kTypeLtypeControl, control_[3], listed, {enc_.Named("LTYPE", "BYBLOCK"), enc_.Named("LTYPE", "BYLAYER")});
    Control(kTypeLayerControl, control_[1], layers, {});
    Control(kTypeStyleControl, control_[2], styles, {});
    std::vector<uint64_t> views, ucss, vports;
    for (const Record* r : entries("VIEW")) {
      views.push_back(r->handle);
      View(*r);
    }
    for (const Record* r : entries("UCS")) {
      ucss.push_back(r->handle);
      Ucs(*r);
    }
    for (const Record* r : entries("VPORT")) {
      vports.push_back(r->handle);
      Vport(*r);
    }
    // Dimension styles name blocks, which are written next: their entries follow the blocks.
    for (const Record* r : entries("DIMSTYLE")) {
      enc_.Define("DIMSTYLE", Upper(F(*r).Text(2)), r->handle);
      dimstyles_.push_back(r);
    }
    if (!enc_.Named("DIMSTYLE", "STANDARD")) {
      standard_dimstyle_ = Fresh();
      enc_.Define("DIMSTYLE", "STANDARD", standard_dimstyle_);
    }
    Control(kTypeViewControl, control_[4], views, {});
    Control(kTypeUcsControl, control_[5], ucss, {});
    Control(kTypeVportControl, control_[6], vports, {});
    Control(kTypeAppidControl, control_[7], apps, {});
    Control(kTypeVpEntHdrControl, control_[9], {}, {});
    return true;
  }

  // Head of an entry with the record's extended data and extension dictionary.
  void EntryHead(const Record& r, DwgBitWriter* b, DwgBitWriter* h, uint64_t owner) {
    b->H(0, r.handle);
    DwgBitWriter data;
    std::string why;
    if (enc_.ExtendedData(r, &data, &why)) b->Copy(reinterpret_cast<const uint8_t*>(data.bytes().data()), 0, data.position());
    else b->BS(0);
    b->BL(0);
    h->H(4, owner);
    h->H(3, enc_.XDictionary(r));
  }

  // The four mode bits of a view: DXF's 16 says the front clip is not at the eye, the file's bit
  // that it is.
  static void ViewMode(DwgBitWriter* b, int mode) {
    b->B(mode & 1);
    b->B(mode & 2);
    b->B(mode & 4);
    b->B(!(mode & 16));
  }
  uint64_t UcsHandle(uint64_t h) const {
    if (const Table* t = d_.FindTable("UCS"))
      for (uint32_t e : t->entries)
        if (d_.records[e].handle == h && !(d_.records[e].flags & kPurged)) return h;
    return 0;
  }
  // A view's or viewport's UCS: origin, axes, elevation and orthographic kind.
  static void UcsFields(const Fields& f, DwgBitWriter* b) {
    b->BD3(f.Point(110));
    b->BD3(f.Point(111, {1, 0, 0}));
    b->BD3(f.Point(112, {0, 1, 0}));
    b->BD(f.Real(146));
    b->BS(static_cast<int16_t>(f.Int(79)));
  }
  void UcsHandles(const Record& r, DwgBitWriter* w) const {
    KitHandle base = 0, named = 0;
    ParseHandle(F(r).Text(346), &base);
    ParseHandle(F(r).Text(345), &named);
    w->H(5, UcsHandle(base));
    w->H(5, UcsHandle(named));
  }

  void View(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[4]);
    const int flags = static_cast<int>(f.Int(70));
    EntryName(&b, f.Text(2), flags);
    b.BD(f.Real(40));
    b.BD(f.Real(41));
    b.RD2(f.Real(10), f.Real(20));
    b.BD3(f.Point(12));
    b.BD3(f.Point(11, {0, 0, 1}));
    b.BD(f.Real(50) * kRadians);
    b.BD(f.Real(42, 50));
    b.BD(f.Real(43));
    b.BD(f.Real(44));
    ViewMode(&b, static_cast<int>(f.Int(71)));
    b.RC(static_cast<uint8_t>(f.Int(281)));
    b.B(flags & 1);
    const bool ucs = f.Int(72) != 0;
    b.B(ucs);
    if (ucs) UcsFields(f, &b);
    w.H(5, 0);  // external reference
    if (ucs) UcsHandles(r, &w);
    Add(kTypeView, r.handle, b, w);
  }

  void Ucs(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[5]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    b.BD3(f.Point(10));
    b.BD3(f.Point(11, {1, 0, 0}));
    b.BD3(f.Point(12, {0, 1, 0}));
    b.BD(f.Real(146));
    b.BS(static_cast<int16_t>(f.Int(79)));
    // The orthographic origins: each 71 kind with the 13 point after it.
    std::vector<std::pair<int, DwgPoint>> origins;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      if (g.code == 71) origins.push_back({static_cast<int>(g.type == GroupType::kInteger ? g.integer : 0), {}});
      else if (!origins.empty() && g.type == GroupType::kReal && (g.code == 13 || g.code == 23 || g.code == 33))
        (g.code == 13 ? origins.back().second.x : g.code == 23 ? origins.back().second.y : origins.back().second.z) = g.real;
    }
    b.BS(static_cast<int16_t>(origins.size()));
    for (const auto& [kind, at] : origins) {
      b.BS(static_cast<int16_t>(kind));
      b.BD3(at);
    }
    w.H(5, 0);  // external reference
    KitHandle base = 0;
    ParseHandle(f.Text(346), &base);
    w.H(5, UcsHandle(base));
    w.H(5, 0);  // named UCS
    Add(kTypeUcs, r.handle, b, w);
  }

  void Vport(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    EntryHead(r, &b, &w, control_[6]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    const double height = f.Real(40, 1);
    const int mode = static_cast<int>(f.Int(71));
    const int icon = static_cast<int>(f.Int(74, 3));
    b.BD(height);
    b.BD(height * f.Real(41, 1));  // the file keeps the width, DXF its aspect
    b.RD2(f.Real(12), f.Real(22));
    b.BD3(f.Point(17));
    b.BD3(f.Point(16, {0, 0, 1}));
    b.BD(f.Real(51) * kRadians);
    b.BD(f.Real(42, 50));
    b.BD(f.Real(43));
    b.BD(f.Real(44));
    ViewMode(&b, mode);
    b.RC(static_cast<uint8_t>(f.Int(281)));
    b.RD2(f.Real(10), f.Real(20));
    b.RD2(f.Real(11, 1), f.Real(21, 1));
    b.B(mode & 8);
    b.BS(static_cast<int16_t>(f.Int(72, 1000)));
    b.B(f.Int(73, 1) != 0);
    b.B(icon & 1);
    b.B(icon & 2);
    b.B(f.Int(76) != 0);
    b.RD2(f.Real(15), f.Real(25));
    b.B(f.Int(75) != 0);
    b.B(f.Int(77) != 0);
    b.BS(static_cast<int16_t>(f.Int(78)));
    b.BD(f.Real(50) * kRadians);
    b.RD2(f.Real(13), f.Real(23));
    b.RD2(f.Real(14, 1), f.Real(24, 1));
    b.B(false);
    b.B(f.Int(65, 1) != 0);
    UcsFields(f, &b);
    w.H(5, 0);  // external reference
    UcsHandles(r, &w);
    Add(kTypeVport, r.handle, b, w);
  }

  // The dimension styles, after the blocks their arrows name, with their control.
  void DimStyles() {
    std::vector<uint64_t> listed;
    for (const Record* r : dimstyles_) {
      listed.push_back(r->handle);
      DimStyle(*r);
    }
    if (standard_dimstyle_) {
      listed.push_back(standard_dimstyle_);
      static const Record kNone;
      DimStyle(kNone, standard_dimstyle_);
    }
    Control(kTypeDimstyleControl, control_[8], listed, {}, true);
  }
  // A block named by handle (an R2000 file's 341 .. 344) or by name (an R13 file's 5 .. 7), as
  // written; none when the drawing has no such block.
  uint64_t ArrowBlock(const Fields& f, int handle_code, int name_code) const {
    std::string name;
    KitHandle x = 0;
    if (ParseHandle(f.Text(handle_code), &x) && x) {
      if (const Table* t = d_.FindTable("BLOCK_RECORD"))
        for (uint32_t e : t->entries)
          if (d_.records[e].handle == x) name = std::string(F(d_.records[e]).Text(2));
    } else if (name_code) {
      name = std::string(f.Text(name_code));
    }
    return name.empty() ? 0 : enc_.Named("BLOCK_RECORD", Upper(name));
  }
  // own: a handle for the Standard style the drawing lacks, written with the fallbacks alone.
  void DimStyle(const Record& r, uint64_t own = 0) {
    Fields f = F(r);
    DwgBitWriter b, w;
    const uint64_t handle = own ? own : r.handle;
    if (own) Head(&b, &w, handle, control_[8]);
    else EntryHead(r, &b, &w, control_[8]);
    EntryName(&b, own ? std::string_view("Standard") : f.Text(2), own ? 0 : static_cast<int>(f.Int(70)));
    auto value = [&](int code, double fallback) {
      if (own || !f.Find(code)) {
        // An R13 or R14 style's units and fit, where the R2000 ones are not given.
        static constexpr int kUnits[9] = {2, 1, 2, 3, 4, 5, 4, 5, 6};
        if (!own && code == 277 && f.Find(270)) return static_cast<double>(kUnits[std::clamp<int64_t>(f.Int(270), 0, 8)]);
        if (!own && code == 289 && f.Find(287) && f.Int(287) >= 0 && f.Int(287) <= 3) return static_cast<double>(f.Int(287));
        return fallback;
      }
      return f.Real(code, fallback);
    };
    for (const DimField& x : kDimFieldsR2000) {
      switch (x.bits) {
        case DimCode::kBit: b.B(value(x.code, x.fallback) != 0); break;
        case DimCode::kShort: case DimCode::kByte: b.BS(static_cast<int16_t>(value(x.code, x.fallback))); break;
        case DimCode::kDouble: b.BD(value(x.code, x.fallback)); break;
        case DimCode::kText: b.TV(own ? std::string_view() : f.Text(x.code)); break;
      }
    }
    b.B(false);
    w.H(5, 0);  // external reference
    KitHandle style = 0;
    if (!own) ParseHandle(f.Text(340), &style);
    style = StyleHandle(style);
    w.H(5, style ? style : enc_.Named("STYLE", "STANDARD"));
    w.H(5, own ? 0 : ArrowBlock(f, 341, 0));
    w.H(5, own ? 0 : ArrowBlock(f, 342, 5));
    w.H(5, own ? 0 : ArrowBlock(f, 343, 6));
    w.H(5, own ? 0 : ArrowBlock(f, 344, 7));
    Add(kTypeDimstyle, handle, b, w);
  }

  void Control(int type, uint64_t handle, const std::vector<uint64_t>& entries,
               std::vector<uint64_t> extra, bool dimstyles = false) {
    DwgBitWriter b, w;
    Head(&b, &w, handle, 0);
    b.BL(static_cast<int32_t>(entries.size()));
    if (dimstyles) b.RC(0);
    for (uint64_t e : entries) w.H(2, e);
    for (uint64_t e : extra) w.H(3, e);
    Add(type, handle, b, w);
  }

  void Layer(uint64_t handle, std::string_view name, int flags, int colour, int weight, const std::string& ltype,
             bool plotted = true) {
    DwgBitWriter b, w;
    Head(&b, &w, handle, control_[1]);
    EntryName(&b, name, flags);
    int values = (flags & 1 ? 1 : 0) | (colour < 0 ? 2 : 0) | (flags & 2 ? 4 : 0) | (flags & 4 ? 8 : 0) |
                 (plotted ? 16 : 0) | (Encoder::WeightIndex(weight) << 5);
    b.BS(static_cast<int16_t>(values));
    b.CMC(std::abs(colour));
    w.H(5, 0);  // external reference
    w.H(5, 0);  // plot style
    uint64_t lt = enc_.Named("LTYPE", ltype.empty() ? "CONTINUOUS" : ltype);
    w.H(5, lt ? lt : enc_.Named("LTYPE", "CONTINUOUS"));
    Add(kTypeLayer, handle, b, w);
  }

  void Ltype(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    Head(&b, &w, r.handle, control_[3]);
    EntryName(&b, f.Text(2), static_cast<int>(f.Int(70)));
    b.TV(f.Text(3));
    b.BD(f.Real(40));
    b.RC(static_cast<uint8_t>(f.Int(72, 'A')));
    // Dashes: each 49 starts one, its 74 flags, 75 shape, 340 style, 46 scale, 50 rotation,
    // 44/45 offsets and 9 text after it.
    struct Dash { double length = 0, x = 0, y = 0, scale = 1, rotation = 0; int shape = 0, flags = 0; uint64_t style = 0; std::string text; };
    std::vector<Dash> dashes;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      const double v = g.type == GroupType::kReal ? g.real : g.type == GroupType::kInteger ? static_cast<double>(g.integer) : 0;
      if (g.code == 49) dashes.push_back({v});
      if (dashes.empty()) continue;
      Dash& d = dashes.back();
      switch (g.code) {
        case 74: d.flags = static_cast<int>(v); break;
        case 75: d.shape = static_cast<int>(v); break;
        case 340: ParseHandle(d_.Bytes(g), &d.style); break;
        case 46: d.scale = v; break;
        case 50: d.rotation = v * kRadians; break;
        case 44: d.x = v; break;
        case 45: d.y = v; break;
        case 9: d.text = std::string(d_.Bytes(g)); break;
        default: break;
      }
    }
    if (dashes.size() > 255) dashes.resize(255);
    std::string area(256, '\0');
    size_t used = 0;
    for (Dash& d : dashes)
      if ((d.flags & 2) && used + d.text.size() + 1 <= area.size()) {
        d.shape = static_cast<int>(used);
        area.replace(used, d.text.size(), d.text);
        used += d.text.size() + 1;
      }
    b.RC(static_cast<uint8_t>(dashes.size()));
    for (const Dash& d : dashes) {
      b.BD(d.length);
      b.BS(static_cast<int16_t>(d.shape));
      b.RD(d.x);
      b.RD(d.y);
      b.BD(d.scale);
      b.BD(d.rotation);
      b.BS(static_cast<int16_t>(d.flags));
    }
    for (char c : area) b.RC(static_cast<uint8_t>(c));
    w.H(5, 0);
    // Styles are written only when the drawing has them; a dash names none otherwise.
    for (const Dash& d : dashes) w.H(5, d.style && enc_.Named("STYLE", "") != d.style ? StyleHandle(d.style) : 0);
    Add(kTypeLtype, r.handle, b, w);
  }
  uint64_t StyleHandle(uint64_t h) const {
    const Table* t = d_.FindTable("STYLE");
    if (t)
      for (uint32_t e : t->entries)
        if (d_.records[e].handle == h) return h;
    return 0;
  }

  void Style(const Record& r) {
    Fields f = F(r);
    DwgBitWriter b, w;
    Head(&b, &w, r.handle, control_[2]);
    const int flags = static_cast<int>(f.Int(70));
    EntryName(&b, f.Text(2), flags);
    b.B(flags & 4);
    b.B(flags & 1);
    b.BD(f.Real(40));
    b.BD(f.Real(41, 1));
    b.BD(f.Real(50) * kRadians);
    b.RC(static_cast<uint8_t>(f.Int(71)));
    b.BD(f.Real(42, 2.5));
    b.TV(f.Text(3));
    b.TV(f.Text(4));
    w.H(5, 0);
    Add(kTypeStyle, r.handle, b, w);
  }

  // The blocks: a header, BLOCK and ENDBLK and the entity chain of each.
  bool Blocks(KitStatus* status) {
    struct B { const Block* block; uint64_t header, begin, end; };
    std::vector<B> blocks;
    std::vector<uint64_t> listed;
    // Each block keeps its record's handle, which layouts and inserts name; only a second block
    // of one name takes a new one.
    std::unordered_set<uint64_t> headers;
    for (const Block& b : d_.blocks) {
      const std::string upper = Upper(b.name);
      const Record* record = nullptr;
      if (const Table* t = d_.FindTable("BLOCK_RECORD"))
        for (uint32_t e : t->entries)
          if (!(d_.records[e].flags & kPurged) && Upper(F(d_.records[e]).Text(2)) == upper) record = &d_.records[e];
      uint64_t header = record ? record->handle : 0;
      if (!header || !headers.insert(header).second) header = Fresh();
      else if (KitHandle layout = 0; ParseHandle(F(*record).Text(340), &layout) && layout) {
        layout_of_header_.emplace(header, layout);
        header_of_layout_.emplace(layout, header);
      }
      enc_.Define("BLOCK_RECORD", upper, header);
      const uint64_t begin = b.begin < d_.records.size() ? d_.records[b.begin].handle : Fresh();
      const uint64_t end = b.end < d_.records.size() ? d_.records[b.end].handle : Fresh();
      blocks.push_back({&b, header, begin, end});
      if (&b == d_.ModelSpace()) model_ = header;
      else if (&b == d_.PaperSpace()) paper_ = header;
      else listed.push_back(header);
    }
    if (!model_) {
      model_ = Fresh();
      enc_.Define("BLOCK_RECORD", "*MODEL_SPACE", model_);
      static const Block kEmpty{"*Model_Space", UINT32_MAX, UINT32_MAX, {}};
      blocks.push_back({&kEmpty, model_, Fresh(), Fresh()});
    }
    if (!paper_) {
      paper_ = Fresh();
      enc_.Define("BLOCK_RECORD", "*PAPER_SPACE", paper_);
      static const Block kEmpty{"*Paper_Space", UINT32_MAX, UINT32_MAX, {}};
      blocks.push_back({&kEmpty, paper_, Fresh(), Fresh()});
    }
    for (const B& x : blocks) headers_.insert(x.header);
    // A DXF file may give two entities one handle: the later ones take new handles.
    std::unordered_map<uint32_t, uint64_t> own;
    {
      std::unordered_map<uint64_t, int> taken;
      for (const auto& [h, bytes] : objects_) ++taken[h];
      for (uint64_t h : planned_) ++taken[h];
      for (const B& x : blocks) ++taken[x.header], ++taken[x.begin], ++taken[x.end];
      for (uint64_t c : control_) ++taken[c];
      for (const B& x : blocks)
        for (uint32_t e : x.block->entities)
          for (uint32_t k = 0; k <= d_.records[e].children && e + k < d_.records.size(); ++k) {
            const uint64_t h = d_.records[e + k].handle;
            own[e + k] = taken[h]++ ? Fresh() : h;
          }
    }
    for (const B& x : blocks) {
      const Block& b = *x.block;
      const bool space = x.header == model_ || x.header == paper_;
      std::vector<uint32_t> live;
      for (uint32_t e : b.entities)
        if (!(d_.records[e].flags & kPurged)) live.push_back(e);
      for (size_t i = 0; i < live.size(); ++i) {
        const Record& r = d_.records[live[i]];
        std::string bytes, why;
        const uint64_t prev = i ? own[live[i - 1]] : 0;
        const uint64_t next = i + 1 < live.size() ? own[live[i + 1]] : 0;
        auto refuse = [&](const Record& which) {
          char hex[24];
          std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(which.handle));
          return Fail(status, kKitCannotEncode, why + " " + hex);
        };
        // A POLYLINE's vertices or an INSERT's attributes, each linked to the next, and its SEQEND.
        uint64_t kids[3] = {0, 0, 0};
        std::vector<uint32_t> children;
        uint32_t seqend = UINT32_MAX;
        const bool owns = r.children > 0;
        if (owns) {
          for (uint32_t k = 1; k <= r.children && live[i] + k < d_.records.size(); ++k) {
            const uint32_t c = live[i] + k;
            if (d_.KindName(d_.records[c]) == "SEQEND") seqend = c;
            else if (!(d_.records[c].flags & kPurged)) children.push_back(c);
          }
          if (seqend == UINT32_MAX) {
            why = std::string(d_.KindName(r)) + " without its SEQEND";
            return refuse(r);
          }
          kids[2] = own[seqend];
          if (!children.empty()) kids[0] = own[children.front()], kids[1] = own[children.back()];
        }
        if (!enc_.Entity(r, space ? 0 : x.header, x.header == paper_, prev, next, &bytes, &why, own[live[i]],
                         owns ? kids : nullptr))
          return refuse(r);
        objects_.emplace_back(own[live[i]], std::move(bytes));
        if (owns) {
          const int parent = d_.KindName(r) == "POLYLINE" ? static_cast<int>(F(r).Int(70)) : 0;
          for (size_t v = 0; v < children.size(); ++v) {
            const uint64_t vp = v ? own[children[v - 1]] : 0, vn = v + 1 < children.size() ? own[children[v + 1]] : 0;
            if (!enc_.Entity(d_.records[children[v]], own[live[i]], x.header == paper_, vp, vn, &bytes, &why,
                             own[children[v]], nullptr, parent))
              return refuse(d_.records[children[v]]);
            objects_.emplace_back(own[children[v]], std::move(bytes));
          }
          const Record& end = d_.records[seqend];
          if (!enc_.Entity(end, own[live[i]], x.header == paper_, 0, 0, &bytes, &why, kids[2]))
            return refuse(end);
          objects_.emplace_back(kids[2], std::move(bytes));
        }
      }
      // The header.
      const Record* begin = b.begin < d_.records.size() ? &d_.records[b.begin] : nullptr;
      const int flags = begin ? static_cast<int>(F(*begin).Int(70)) : 0;
      const DwgPoint base = begin ? F(*begin).Point(10) : DwgPoint{};
      DwgBitWriter h, w;
      Head(&h, &w, x.header, control_[0]);
      EntryName(&h, b.name, 0);
      h.B(flags & 1);
      h.B(flags & 2);
      h.B(false);  // external references are written as plain blocks
      h.B(false);
      h.B(false);
      h.BD3(base);
      h.TV("");
      h.RC(0);   // no inserts listed
      h.TV("");  // description
      h.BL(0);   // no preview
      w.H(5, 0);
      w.H(3, x.begin);
      w.H(4, live.empty() ? 0 : own[live.front()]);
      w.H(4, live.empty() ? 0 : own[live.back()]);
      w.H(3, x.end);
      w.H(5, LayoutOf(x.header));
      Add(kTypeBlockHeader, x.header, h, w);
      // BLOCK and ENDBLK, owned by the header.
      for (int k = 0; k < 2; ++k) {
        DwgBitWriter eb, ew;
        eb.H(0, k == 0 ? x.begin : x.end);
        eb.BS(0);
        eb.B(false);
        eb.BB(0);
        eb.BL(0);
        eb.B(true);  // no links
        eb.CMC(256);
        eb.BD(1);
        eb.BB(0);
        eb.BB(0);
        eb.BS(0);
        eb.RC(29);
        if (k == 0) eb.TV(b.name);
        ew.H(4, x.header);
        ew.H(3, 0);
        ew.H(5, enc_.Named("LAYER", "0"));
        Add(k == 0 ? kTypeBlockEntity : kTypeEndblkEntity, k == 0 ? x.begin : x.end, eb, ew);
      }
    }
    Control(kTypeBlockControl, control_[0], listed, {model_, paper_});
    return true;
  }

  // ---- the OBJECTS section, from the model ---------------------------------------------------------

  // The type an object of the section goes out with, 0 for one this writer does not encode.
  int ObjectType(const Record& r) const {
    const std::string_view kind = d_.KindName(r);
    auto cls = [&](int fixed) { const int c = enc_.ClassNumber(kind); return c ? c : fixed; };
    if (d_.kind == kKindDwg && d_.version >= kVersionR13 && enc_.IsRaw(r)) {
      // Kept as read: its data is of the file's version, which is this one only for R2000.
      if (d_.version != kVersionR2000) return 0;
      const std::string raw = enc_.Chunks(r);
      DwgBits in(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
      const int type = in.BS();
      return in.ok() ? (type >= 500 ? enc_.ClassNumber(kind) : type) : 0;
    }
    if (kind == "DICTIONARY") return kTypeDictionaryObject;
    if (kind == "XRECORD") return cls(79);
    if (kind == "LAYOUT") return cls(82);
    if (kind == "ACDBPLACEHOLDER") return cls(80);
    if (kind == "MLINESTYLE") return 73;
    if (kind == "DICTIONARYVAR" || kind == "ACDBDICTIONARYWDFLT" || kind == "IMAGEDEF" ||
        kind == "IMAGEDEF_REACTOR" || kind == "WIPEOUTVARIABLES")
      return enc_.ClassNumber(kind);
    return 0;
  }

  // Which objects go out, before any entity names one: a reference to one that does not is
  // written as none.
  void PlanObjects() {
    for (const Section& sec : d_.sections) {
      if (sec.name != "OBJECTS") continue;
      for (uint32_t rec : sec.records) {
        const Record& r = d_.records[rec];
        if (r.flags & (kPurged | kAddedByKit)) continue;
        if (!root_ && d_.KindName(r) == "DICTIONARY") root_ = r.handle;
        // A DXF file may give two objects one handle: the first goes out.
        if (ObjectType(r) && planned_.insert(r.handle).second) {
          objects_planned_.push_back(rec);
          known_.insert(r.handle);
        }
      }
    }
    for (const Record& r : d_.records) known_.insert(r.handle);
    enc_.known = &known_;
  }

  // A handle the object names, in its own groups from the nth of the code on.
  uint64_t HandleIn(const Record& r, int code, int nth = 0) const {
    KitHandle x = 0;
    const std::string_view text = F(r).Text(code);
    (void)nth;
    if (nth == 0) return ParseHandle(text, &x) ? x : 0;
    const Group* g = F(r).Find(code, nth);
    return g && ParseHandle(d_.Bytes(*g), &x) ? x : 0;
  }
  // The owner: the first 330 outside the braces of reactors.
  uint64_t OwnerOf(const Record& r) const {
    bool in = false;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code == 102) in = !in && d_.Bytes(g).size() > 1 && d_.Bytes(g)[0] == '{';
      KitHandle x = 0;
      if (!in && g.code == 330) return ParseHandle(d_.Bytes(g), &x) ? x : 0;
    }
    return 0;
  }
  // Index of the first group after the object's head (handle, braces, owner, subclass markers).
  uint32_t DataStart(const Record& r) const {
    bool in = false, owner = false;
    uint32_t i = 1;
    for (; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code == 102) {
        in = !in && d_.Bytes(g).size() > 1 && d_.Bytes(g)[0] == '{';
        continue;
      }
      if (in || g.code == 5 || g.code == 100) continue;
      if (g.code == 330 && !owner) {
        owner = true;
        continue;
      }
      break;
    }
    return i;
  }

  bool Objects(std::string* why) {
    for (uint32_t rec : objects_planned_) {
      const Record& r = d_.records[rec];
      DwgBitWriter b, h;
      b.H(0, r.handle);
      if (!enc_.ExtendedData(r, &b, why)) return false;
      const std::vector<uint64_t> reactors = enc_.Reactors(r);
      b.BL(static_cast<int32_t>(reactors.size()));
      h.H(4, r.handle == root_ ? 0 : OwnerOf(r));
      for (uint64_t x : reactors) h.H(4, x);
      h.H(3, enc_.XDictionary(r));
      const int type = ObjectType(r);
      if (!ObjectData(r, type, &b, &h, why)) return false;
      std::string bytes;
      Encoder::Finish(type, b, h, &bytes);
      objects_.emplace_back(r.handle, std::move(bytes));
    }
    if (!root_ || std::find_if(objects_planned_.begin(), objects_planned_.end(),
                               [&](uint32_t rec) { return d_.records[rec].handle == root_; }) == objects_planned_.end()) {
      if (!root_) root_ = Fresh();
      DwgBitWriter b, w;
      Head(&b, &w, root_, 0);
      b.BL(0);
      b.BS(1);
      b.RC(0);
      Add(kTypeDictionaryObject, root_, b, w);
    }
    return true;
  }

  // The dictionary's entries the writer writes, and the handle of its entry of a name.
  std::vector<std::pair<std::string, uint64_t>> Entries(const Record& r) const {
    std::vector<std::pair<std::string, uint64_t>> out;
    std::string name;
    bool named = false;
    for (uint32_t i = DataStart(r); i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      if (g.code == 3) {
        name = std::string(d_.Bytes(g));
        named = true;
      } else if ((g.code == 350 || g.code == 360) && named) {
        KitHandle x = 0;
        if (ParseHandle(d_.Bytes(g), &x) && known_objects(x)) out.emplace_back(name, x);
        named = false;
      }
    }
    return out;
  }
  // The layout whose block record is this one.
  uint64_t LayoutOf(uint64_t block_record) const {
    for (uint32_t rec : objects_planned_) {
      const Record& r = d_.records[rec];
      if (d_.KindName(r) != "LAYOUT") continue;
      int markers = 0;
      for (uint32_t i = 1; i < r.count; ++i) {
        const Group& g = d_.GroupOf(r, i);
        KitHandle x = 0;
        if (g.code == 100) ++markers;
        if (markers >= 2 && g.code == 330 && ParseHandle(d_.Bytes(g), &x) && x == block_record) return r.handle;
      }
    }
    const auto named = layout_of_header_.find(block_record);
    return named != layout_of_header_.end() && known_objects(named->second) ? named->second : 0;
  }
  bool known_objects(uint64_t h) const {
    for (uint32_t rec : objects_planned_)
      if (d_.records[rec].handle == h) return true;
    return false;
  }
  uint64_t Named(uint64_t dictionary, std::string_view name) const {
    for (uint32_t rec : objects_planned_)
      if (d_.records[rec].handle == dictionary)
        for (const auto& [n, x] : Entries(d_.records[rec]))
          if (::strcasecmp(n.c_str(), std::string(name).c_str()) == 0) return x;
    return 0;
  }

  bool ObjectData(const Record& r, int /*type*/, DwgBitWriter* b, DwgBitWriter* h, std::string* why) {
    Fields f = F(r);
    const std::string_view kind = d_.KindName(r);
    if (d_.kind == kKindDwg && enc_.IsRaw(r)) {
      // Its data and own handles as read, behind the head written here.
      const std::string raw = enc_.Chunks(r);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
      DwgBits in(p, raw.size());
      in.BS();
      const uint64_t bit_size = in.RL();
      in.H();
      while (in.ok()) {
        const uint32_t n = static_cast<uint16_t>(in.BS());
        if (n == 0) break;
        in.H();
        in.Seek(in.position() + uint64_t{n} * 8);
      }
      const uint32_t reactors = static_cast<uint32_t>(in.BL());
      const uint64_t data_from = in.position();
      DwgBits hs(p, raw.size());
      hs.Seek(bit_size);
      for (uint32_t i = 0; i < reactors + 2 && hs.ok(); ++i) hs.H();
      if (!in.ok() || !hs.ok() || bit_size < data_from || reactors > raw.size()) {
        *why = std::string(kind) + " whose bytes do not read";
        return false;
      }
      b->Copy(p, data_from, bit_size);
      h->Copy(p, hs.position(), uint64_t{raw.size()} * 8);
      return true;
    }
    if (kind == "DICTIONARY" || kind == "ACDBDICTIONARYWDFLT") {
      const auto entries = Entries(r);
      b->BL(static_cast<int32_t>(entries.size()));
      b->BS(static_cast<int16_t>(f.Int(281, 1)));
      b->RC(static_cast<uint8_t>(f.Int(280)));
      for (const auto& [name, x] : entries) b->TV(name);
      for (const auto& [name, x] : entries) h->H(f.Int(280) ? 3 : 2, x);
      if (kind == "ACDBDICTIONARYWDFLT") h->H(5, known_objects(HandleIn(r, 340)) ? HandleIn(r, 340) : 0);
      return true;
    }
    if (kind == "XRECORD") return XRecord(r, b, why);
    if (kind == "LAYOUT") {
      // Its plot settings, then its own part after the second 100 marker.
      uint32_t split = r.count;
      int markers = 0;
      for (uint32_t i = 1; i < r.count; ++i)
        if (d_.GroupOf(r, i).code == 100 && ++markers == 2) split = i;
      auto in = [&](uint32_t from, uint32_t to) {
        return [this, &r, from, to](int code, double fallback) {
          for (uint32_t i = from; i < to; ++i) {
            const Group& g = d_.GroupOf(r, i);
            if (g.code == code) return Encoder::Value(g);
          }
          return fallback;
        };
      };
      auto text_in = [&](uint32_t from, uint32_t to, int code) {
        for (uint32_t i = from; i < to; ++i)
          if (d_.GroupOf(r, i).code == code) return d_.Bytes(d_.GroupOf(r, i));
        return std::string_view();
      };
      auto plot = in(1, split);
      auto own = in(split, r.count);
      b->TV(text_in(1, split, 1));
      b->TV(text_in(1, split, 2));
      b->BS(static_cast<int16_t>(plot(70, 688)));
      for (int c = 40; c <= 45; ++c) b->BD(plot(c, 0));
      b->TV(text_in(1, split, 4));
      b->BD(plot(46, 0));
      b->BD(plot(56, 0));
      b->BS(static_cast<int16_t>(plot(72, 1)));
      b->BS(static_cast<int16_t>(plot(73, 0)));
      b->BS(static_cast<int16_t>(plot(74, 5)));
      b->BD(plot(48, 0));
      b->BD(plot(58, 0));
      b->BD(plot(140, 0));
      b->BD(plot(150, 0));
      b->TV(text_in(1, split, 6));
      b->BD(plot(142, 1));
      b->BD(plot(143, 1));
      b->TV(text_in(1, split, 7));
      b->BS(static_cast<int16_t>(plot(75, 16)));
      b->BD(plot(147, 1));
      b->BD(plot(148, 0));
      b->BD(plot(158, 0));
      b->TV(text_in(split, r.count, 1));
      b->BS(static_cast<int16_t>(own(71, 0)));
      b->BS(static_cast<int16_t>(own(70, 1)));
      auto point3 = [&](int code, DwgPoint fallback) {
        b->BD(own(code, fallback.x));
        b->BD(own(code + 10, fallback.y));
        b->BD(own(code + 20, fallback.z));
      };
      point3(13, {});
      b->RD2(own(10, 0), own(20, 0));
      b->RD2(own(11, 12), own(21, 9));
      point3(12, {});
      point3(16, {1, 0, 0});
      point3(17, {0, 1, 0});
      b->BD(own(146, 0));
      b->BS(static_cast<int16_t>(own(76, 0)));
      point3(14, {1e20, 1e20, 1e20});
      point3(15, {-1e20, -1e20, -1e20});
      KitHandle block = 0, viewport = 0;
      for (uint32_t i = split; i < r.count; ++i) {
        const Group& g = d_.GroupOf(r, i);
        if (g.code == 330) ParseHandle(d_.Bytes(g), &block);
        if (g.code == 331) ParseHandle(d_.Bytes(g), &viewport);
      }
      // One without its space's record takes the record that names it.
      if (!headers_.count(block)) {
        const auto named = header_of_layout_.find(r.handle);
        if (named != header_of_layout_.end()) block = named->second;
      }
      h->H(4, block);
      h->H(4, known_.count(viewport) ? viewport : 0);
      h->H(5, 0);  // base UCS
      h->H(5, 0);  // named UCS
      return true;
    }
    if (kind == "ACDBPLACEHOLDER") return true;
    if (kind == "DICTIONARYVAR") {
      b->RC(static_cast<uint8_t>(f.Int(280)));
      b->TV(f.Text(1));
      return true;
    }
    if (kind == "IMAGEDEF") {
      b->BL(static_cast<int32_t>(f.Int(90)));
      b->RD2(f.Real(10), f.Real(20));
      b->TV(f.Text(1));
      b->B(f.Int(280, 1) != 0);
      b->RC(static_cast<uint8_t>(f.Int(281)));
      b->RD2(f.Real(11, 1), f.Real(21, 1));
      return true;
    }
    if (kind == "IMAGEDEF_REACTOR") {
      b->BL(static_cast<int32_t>(f.Int(90, 2)));
      return true;
    }
    if (kind == "WIPEOUTVARIABLES") {
      b->BS(static_cast<int16_t>(f.Int(70)));
      return true;
    }
    if (kind == "MLINESTYLE") {
      const int flags = static_cast<int>(f.Int(70));
      b->TV(f.Text(2));
      b->TV(f.Text(3));
      b->BS(static_cast<int16_t>((flags & 3) | ((flags >> 2) & 0x1C) | ((flags >> 3) & 0xE0)));
      // The fill colour, then per line its offset, colour and linetype.
      std::vector<const Group*> g = enc_.Own(r);
      int fill = 256;
      struct Line { double offset = 0; int colour = 256; int ltype = 32767; };
      std::vector<Line> lines;
      bool in_lines = false;
      for (const Group* x : g) {
        if (x->code == 71) in_lines = true;
        else if (x->code == 62 && !in_lines) fill = static_cast<int>(Encoder::Value(*x));
        else if (x->code == 49 && in_lines) lines.push_back({Encoder::Value(*x)});
        else if (x->code == 62 && !lines.empty()) lines.back().colour = static_cast<int>(Encoder::Value(*x));
        else if (x->code == 6 && !lines.empty()) {
          const std::string name = Upper(d_.Bytes(*x));
          lines.back().ltype = name == "BYBLOCK" ? 32766
                               : name == "BYLAYER" || name.empty() || name.find_first_not_of("0123456789") != std::string::npos
                                   ? 32767
                                   : std::min(std::stoi(name.substr(0, 5)), 32767);
        }
      }
      b->CMC(fill);
      b->BD(f.Real(51, 90) * kRadians);
      b->BD(f.Real(52, 90) * kRadians);
      b->RC(static_cast<uint8_t>(std::min<size_t>(lines.size(), 255)));
      for (size_t i = 0; i < lines.size() && i < 255; ++i) {
        b->BD(lines[i].offset);
        b->CMC(lines[i].colour);
        b->BS(static_cast<int16_t>(lines[i].ltype));
      }
      return true;
    }
    *why = std::string(kind);
    return false;
  }

  // An XRECORD's groups as the file stores them: each code, then its value.
  bool XRecord(const Record& r, DwgBitWriter* b, std::string* why) {
    uint32_t from = DataStart(r), to = r.count;
    const uint32_t flag = DwgXRecordCloningFlag(d_, r);
    while (to > from && d_.GroupOf(r, to - 1).code >= 1000) --to;
    for (uint32_t i = from; i < to; ++i)
      if (d_.GroupOf(r, i).code == 1001) to = i;
    int cloning = 1;
    if (flag < r.count) {
      // Read from DWG: the data, whatever its codes, runs up to the flag.
      to = std::max(from, flag);
      cloning = static_cast<int>(d_.GroupOf(r, flag).integer);
    } else if (d_.kind == kKindDwg) {
      if (to > from && d_.GroupOf(r, to - 1).code == 280) cloning = static_cast<int>(d_.GroupOf(r, --to).integer);
    } else if (from < to && d_.GroupOf(r, from).code == 280) {
      cloning = static_cast<int>(d_.GroupOf(r, from++).integer);
    }
    std::string data;
    auto le = [&](uint64_t v, int n) {
      for (int k = 0; k < n; ++k) data.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    auto real = [&](double v) {
      uint64_t u;
      std::memcpy(&u, &v, 8);
      le(u, 8);
    };
    for (uint32_t i = from; i < to; ++i) {
      const Group& g = d_.GroupOf(r, i);
      const int code = g.code;
      le(static_cast<uint16_t>(code), 2);
      if ((code >= 310 && code <= 319) || code == 1004) {
        std::string v;
        d_.AppendBinary(g, &v);
        if (v.size() > 255) v.resize(255);
        le(v.size(), 1);
        data += v;
      } else if ((code >= 320 && code <= 369) || (code >= 390 && code <= 399)) {
        KitHandle x = 0;
        ParseHandle(d_.Bytes(g), &x);
        le(x, 8);
      } else if (code >= 160 && code <= 169) {
        le(static_cast<uint64_t>(g.integer), 8);
      } else if (code >= 10 && code <= 18) {
        real(Encoder::Value(g));
        const bool y = i + 1 < to && d_.GroupOf(r, i + 1).code == code + 10;
        real(y ? Encoder::Value(d_.GroupOf(r, ++i)) : 0);
        const bool z = i + 1 < to && d_.GroupOf(r, i + 1).code == code + 20;
        real(z ? Encoder::Value(d_.GroupOf(r, ++i)) : 0);
      } else if (TypeOfCode(code) == GroupType::kReal) {
        real(Encoder::Value(g));
      } else if (TypeOfCode(code) == GroupType::kInteger) {
        const int width = (code >= 280 && code <= 299) ? 1
                          : ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) ||
                             (code >= 440 && code <= 449) || code == 1071) ? 4 : 2;
        le(static_cast<uint64_t>(static_cast<int64_t>(Encoder::Value(g))), width);
      } else {
        const std::string_view v = d_.Bytes(g).substr(0, 0x7FFF);
        le(v.size(), 2);
        le(30, 1);  // the code page: texts go out as the model holds them
        data += v;
      }
    }
    if (data.size() > 0x7FFFFFFF) {
      *why = "XRECORD too large";
      return false;
    }
    b->BL(static_cast<int32_t>(data.size()));
    for (char c : data) b->RC(static_cast<uint8_t>(c));
    b->BS(static_cast<int16_t>(cloning));
    return true;
  }

  DwgBitWriter Classes() const {
    DwgBitWriter w;
    int number = 500;
    for (const Section& sec : d_.sections) {
      if (sec.name != "CLASSES") continue;
      for (uint32_t rec : sec.records) {
        Fields f = F(d_.records[rec]);
        w.BS(static_cast<int16_t>(number++));
        w.BS(static_cast<int16_t>(f.Int(90)));
        w.TV(f.Text(3));
        w.TV(f.Text(2));
        w.TV(f.Text(1));
        w.B(f.Int(280) != 0);
        w.BS(static_cast<int16_t>(f.Int(281) ? 0x1F2 : 0x1F3));
      }
    }
    for (const std::string& name : added_classes_) {
      w.BS(static_cast<int16_t>(number++));
      w.BS(0);
      w.TV("ObjectDBX Classes");
      w.TV(name == "HELIX" ? "AcDbHelix" : name);
      w.TV(name);
      w.B(false);
      w.BS(0x1F2);
    }
    return w;
  }

  // The header variables in the format's order, from the model's header where it has them.
  DwgBitWriter Header() {
    DwgBitWriter w;
    auto real = [&](const char* name, double fallback) { w.BD(HeaderReal(d_, name, fallback)); };
    auto flag = [&](const char* name, int fallback) { w.B(HeaderInteger(d_, name, fallback) != 0); };
    auto word = [&](const char* name, int fallback) { w.BS(static_cast<int16_t>(HeaderInteger(d_, name, fallback))); };
    auto text = [&](const char* name, const char* fallback) { w.TV(HeaderText(d_, name, fallback)); };
    auto point = [&](const char* name, DwgPoint fallback, bool three = true) {
      DwgPoint p = fallback;
      HeaderPoint(d_, name, &p);
      if (three) w.BD3(p);
      else w.RD2(p.x, p.y);
    };
    auto named = [&](const char* table, const char* name, const char* fallback) {
      std::string v = Upper(HeaderText(d_, name, fallback));
      w.H(5, enc_.Named(table, v));
    };
    auto date = [&](const char* name) {
      const double v = HeaderReal(d_, name, 0);
      const double day = std::floor(v);
      w.BL(static_cast<int32_t>(day));
      w.BL(static_cast<int32_t>(std::llround((v - day) * 86400000.0)));
    };
    w.BD(412148564080.0);
    w.BD(1);
    w.BD(1);
    w.BD(1);
    w.TV("m");
    w.TV("");
    w.TV("");
    w.TV("");
    w.BL(24);
    w.BL(0);
    w.H(5, 0);
    flag("$DIMASO", 1);
    flag("$DIMSHO", 1);
    for (const char* n : {"$PLINEGEN", "$ORTHOMODE"}) flag(n, 0);
    flag("$REGENMODE", 1);
    flag("$FILLMODE", 1);
    flag("$QTEXTMODE", 0);
    flag("$PSLTSCALE", 1);
    flag("$LIMCHECK", 0);
    flag("$USRTIMER", 1);
    flag("$SKPOLY", 0);
    flag("$ANGDIR", 0);
    flag("$SPLFRAME", 0);
    flag("$MIRRTEXT", 0);
    flag("$WORLDVIEW", 1);
    flag("$TILEMODE", 1);
    flag("$PLIMCHECK", 0);
    flag("$VISRETAIN", 1);
    flag("$DISPSILH", 0);
    flag("$PELLIPSE", 0);
    word("$PROXYGRAPHICS", 1);
    word("$TREEDEPTH", 3020);
    word("$LUNITS", 2);
    word("$LUPREC", 4);
    word("$AUNITS", 0);
    word("$AUPREC", 0);
    word("$ATTMODE", 1);
    word("$PDMODE", 0);
    for (const char* n : {"$USERI1", "$USERI2", "$USERI3", "$USERI4", "$USERI5"}) word(n, 0);
    word("$SPLINESEGS", 8);
    for (const char* n : {"$SURFU", "$SURFV", "$SURFTYPE", "$SURFTAB1", "$SURFTAB2", "$SPLINETYPE"}) word(n, 6);
    word("$SHADEDGE", 3);
    word("$SHADEDIF", 70);
    word("$UNITMODE", 0);
    word("$MAXACTVP", 64);
    word("$ISOLINES", 4);
    word("$CMLJUST", 0);
    word("$TEXTQLTY", 50);
    real("$LTSCALE", 1);
    real("$TEXTSIZE", 2.5);
    real("$TRACEWID", 1);
    real("$SKETCHINC", 1);
    for (const char* n : {"$FILLETRAD", "$THICKNESS", "$ANGBASE", "$PDSIZE", "$PLINEWID", "$USERR1", "$USERR2",
                          "$USERR3", "$USERR4", "$USERR5", "$CHAMFERA", "$CHAMFERB", "$CHAMFERC", "$CHAMFERD"})
      real(n, 0);
    real("$FACETRES", 0.5);
    real("$CMLSCALE", 1);
    real("$CELTSCALE", 1);
    text("$MENU", "acad");
    for (const char* n : {"$TDCREATE", "$TDUPDATE", "$TDINDWG", "$TDUSRTIMER"}) date(n);
    w.CMC(static_cast<int>(HeaderInteger(d_, "$CECOLOR", 256)));
    w.H(0, next_);
    named("LAYER", "$CLAYER", "0");
    named("STYLE", "$TEXTSTYLE", "STANDARD");
    named("LTYPE", "$CELTYPE", "BYLAYER");
    w.H(5, 0);  // dimension style: not written
    w.H(5, 0);  // multi-line style: not written
    real("$PSVPSCALE", 0);
    for (const char* p : {"$P", "$"}) {
      const std::string pre = p;
      point((pre + "INSBASE").c_str(), {});
      point((pre + "EXTMIN").c_str(), {1e20, 1e20, 1e20});
      point((pre + "EXTMAX").c_str(), {-1e20, -1e20, -1e20});
      point((pre + "LIMMIN").c_str(), {}, false);
      point((pre + "LIMMAX").c_str(), {12, 9, 0}, false);
      real((pre + "ELEVATION").c_str(), 0);
      point((pre + "UCSORG").c_str(), {});
      point((pre + "UCSXDIR").c_str(), {1, 0, 0});
      point((pre + "UCSYDIR").c_str(), {0, 1, 0});
      w.H(5, 0);  // UCS name
      w.H(5, 0);  // orthographic reference
      w.BS(0);
      w.H(5, 0);  // base UCS
      for (int i = 0; i < 6; ++i) w.BD3({});
    }
    text("$DIMPOST", "");
    text("$DIMAPOST", "");
    real("$DIMSCALE", 1);
    real("$DIMASZ", 0.18);
    real("$DIMEXO", 0.0625);
    real("$DIMDLI", 0.38);
    real("$DIMEXE", 0.18);
    for (const char* n : {"$DIMRND", "$DIMDLE", "$DIMTP", "$DIMTM"}) real(n, 0);
    flag("$DIMTOL", 0);
    flag("$DIMLIM", 0);
    flag("$DIMTIH", 1);
    flag("$DIMTOH", 1);
    flag("$DIMSE1", 0);
    flag("$DIMSE2", 0);
    word("$DIMTAD", 0);
    word("$DIMZIN", 0);
    word("$DIMAZIN", 0);
    real("$DIMTXT", 0.18);
    real("$DIMCEN", 0.09);
    real("$DIMTSZ", 0);
    real("$DIMALTF", 25.4);
    real("$DIMLFAC", 1);
    real("$DIMTVP", 0);
    real("$DIMTFAC", 1);
    real("$DIMGAP", 0.09);
    real("$DIMALTRND", 0);
    flag("$DIMALT", 0);
    word("$DIMALTD", 2);
    for (const char* n : {"$DIMTOFL", "$DIMSAH", "$DIMTIX", "$DIMSOXD"}) flag(n, 0);
    for (const char* n : {"$DIMCLRD", "$DIMCLRE", "$DIMCLRT"}) word(n, 0);
    word("$DIMADEC", 0);
    word("$DIMDEC", 4);
    word("$DIMTDEC", 4);
    word("$DIMALTU", 2);
    word("$DIMALTTD", 2);
    word("$DIMAUNIT", 0);
    word("$DIMFRAC", 0);
    word("$DIMLUNIT", 2);
    word("$DIMDSEP", 46);
    word("$DIMTMOVE", 0);
    word("$DIMJUST", 0);
    flag("$DIMSD1", 0);
    flag("$DIMSD2", 0);
    word("$DIMTOLJ", 1);
    word("$DIMTZIN", 0);
    word("$DIMALTZ", 0);
    word("$DIMALTTZ", 0);
    flag("$DIMUPT", 0);
    word("$DIMATFIT", 3);
    for (int i = 0; i < 5; ++i) w.H(5, 0);  // dimension text style and arrow blocks
    word("$DIMLWD", -2);
    word("$DIMLWE", -2);
    for (int i = 0; i < 9; ++i) w.H(3, control_[i]);
    w.H(3, control_[9]);
    w.H(5, Named(root_, "ACAD_GROUP"));
    w.H(5, Named(root_, "ACAD_MLINESTYLE"));
    w.H(3, root_ ? root_ : RootHandle());
    word("$TSTACKALIGN", 1);
    word("$TSTACKSIZE", 70);
    text("$HYPERLINKBASE", "");
    text("$STYLESHEET", "");
    w.H(5, Named(root_, "ACAD_LAYOUT"));
    w.H(5, Named(root_, "ACAD_PLOTSETTINGS"));
    w.H(5, Named(root_, "ACAD_PLOTSTYLENAME"));
    uint32_t flags = Encoder::WeightIndex(static_cast<int>(HeaderInteger(d_, "$CELWEIGHT", -1)));
    flags |= static_cast<uint32_t>(HeaderInteger(d_, "$ENDCAPS", 0) & 3) << 5;
    flags |= static_cast<uint32_t>(HeaderInteger(d_, "$JOINSTYLE", 0) & 3) << 7;
    if (!HeaderInteger(d_, "$LWDISPLAY", 0)) flags |= 0x200;
    if (!HeaderInteger(d_, "$XEDIT", 1)) flags |= 0x400;
    if (HeaderInteger(d_, "$EXTNAMES", 1)) flags |= 0x800;
    if (HeaderInteger(d_, "$PSTYLEMODE", 1)) flags |= 0x2000;
    if (HeaderInteger(d_, "$OLESTARTUP", 0)) flags |= 0x4000;
    w.BL(static_cast<int32_t>(flags));
    word("$INSUNITS", 0);
    w.BS(0);  // plot style by layer
    text("$FINGERPRINTGUID", "");
    text("$VERSIONGUID", "");
    w.H(5, paper_);
    w.H(5, model_);
    w.H(5, enc_.Named("LTYPE", "BYLAYER"));
    w.H(5, enc_.Named("LTYPE", "BYBLOCK"));
    w.H(5, enc_.Named("LTYPE", "CONTINUOUS"));
    for (int i = 0; i < 4; ++i) {
      w.BB(0);
      w.RS(0);
    }
    return w;
  }
  uint64_t RootHandle() { return root_; }

  const Drawing& d_;
  Encoder enc_;
  std::vector<std::string> added_classes_;
  uint64_t next_ = 1;
  uint64_t control_[10] = {};
  uint64_t model_ = 0, paper_ = 0, root_ = 0;
  std::vector<std::pair<uint64_t, std::string>> objects_;
  std::vector<uint32_t> objects_planned_;
  std::unordered_set<uint64_t> known_, planned_;
  std::vector<const Record*> dimstyles_;
  uint64_t standard_dimstyle_ = 0;
  // Block header -> the layout its record's 340 names, and back: a DXF file may link a space and
  // its layout from one side only.
  std::unordered_map<uint64_t, uint64_t> layout_of_header_, header_of_layout_;
  std::unordered_set<uint64_t> headers_;  // every block header written
};

// Where each entity of the model lies: its block's owner handle (0 for the spaces), paper space.
struct Place {
  uint64_t owner = 0;
  bool paper = false;
  const Block* block = nullptr;  // null for a child of an entity
  int parent_flags = -1;         // a child's: its POLYLINE's 70 flags, 0 under an INSERT
  uint32_t parent = UINT32_MAX;  // a child's owner record
};

}  // namespace

bool WriteDwg(const Drawing& d, const uint8_t* base, size_t base_size, std::string* out, KitStatus* status) {
  *status = KitStatus();
  out->clear();
  BaseFile f;
  // A drawing that did not come from an AC1015 file is written from its model alone.
  if (!base || base_size < 6 || std::memcmp(base, "AC1015", 6) != 0) {
    for (const Section& sec : d.sections)
      if (sec.name == "CLASSES") {
        int number = 500;
        for (uint32_t rec : sec.records) f.class_numbers.emplace(std::string(Fields{d, d.records[rec]}.Text(1)), number++);
      }
    // A later release's file names no class for a helix; the drawing gets one.
    if (!f.class_numbers.count("HELIX") &&
        std::any_of(d.records.begin(), d.records.end(), [&](const Record& r) { return d.KindName(r) == "HELIX"; })) {
      int number = 500;
      for (const Section& sec : d.sections)
        if (sec.name == "CLASSES") number += static_cast<int>(sec.records.size());
      f.class_numbers.emplace("HELIX", number);
      f.added_classes.push_back("HELIX");
    }
    Drawing arrays;
    if (d.version < kVersionR13 && (arrays = d, RewriteArrays(&arrays))) return ModelWriter(arrays, f).Write(out, status);
    return ModelWriter(d, f).Write(out, status);
  }
  if (!ReadBase(base, base_size, &f, status)) return false;
  Drawing was;
  KitStatus read_status;
  if (!ReadDwg(base, base_size, &was, &read_status)) {
    *status = read_status;
    return false;
  }
  std::unordered_map<uint64_t, uint32_t> now_by_handle, was_by_handle;
  for (uint32_t i = 0; i < d.records.size(); ++i)
    if (!(d.records[i].flags & (kHandleGiven | kAddedByKit))) now_by_handle.emplace(d.records[i].handle, i);
  for (uint32_t i = 0; i < was.records.size(); ++i)
    if (!(was.records[i].flags & (kHandleGiven | kAddedByKit))) was_by_handle.emplace(was.records[i].handle, i);
  std::unordered_map<uint64_t, size_t> base_location;
  for (const auto& [h, loc] : f.map) base_location.emplace(h, loc);

  // Entities by block, in the model's order, with their neighbours' handles for the links.
  std::unordered_map<uint32_t, Place> places;
  Encoder enc(d, f);
  for (const Block& b : d.blocks) {
    const bool model = &b == d.ModelSpace(), paper = &b == d.PaperSpace();
    uint64_t owner = 0;
    if (!model && !paper) owner = enc.Named("BLOCK_RECORD", [&] {
      std::string u = b.name;
      for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return u;
    }());
    for (uint32_t e : b.entities) {
      places[e] = {owner, paper, &b};
      // A POLYLINE's vertices and an INSERT's attributes belong to it, and their SEQEND.
      const Record& r = d.records[e];
      const int parent = d.KindName(r) == "POLYLINE" ? static_cast<int>(Fields{d, r}.Int(70)) : 0;
      for (uint32_t k = 1; k <= r.children && e + k < d.records.size(); ++k)
        places[e + k] = {r.handle, paper, nullptr, parent, e};
    }
  }

  // The links each entity's chain wants, and each block's first and last entity.
  struct Links {
    uint64_t prev = 0, next = 0;
    bool first = false, last = false;
  };
  std::unordered_map<uint64_t, Links> links;
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> block_ends;
  for (const Block& b : d.blocks) {
    std::vector<uint64_t> live;
    for (uint32_t e : b.entities)
      if (!(d.records[e].flags & kPurged)) live.push_back(d.records[e].handle);
    for (size_t i = 0; i < live.size(); ++i)
      links[live[i]] = {i ? live[i - 1] : 0, i + 1 < live.size() ? live[i + 1] : 0, i == 0, i + 1 == live.size()};
    std::string upper = b.name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (uint64_t header = enc.Named("BLOCK_RECORD", upper))
      block_ends[header] = {live.empty() ? 0 : live.front(), live.empty() ? 0 : live.back()};
  }

  // Each object of the base map, then each entity the model added.
  struct Out {
    uint64_t handle;
    std::string bytes;   // encoded here; empty: copied from the base
    size_t base_at = 0, base_size = 0;
  };
  std::vector<Out> objects;
  objects.reserve(f.map.size() + 16);
  auto refuse = [&](const Record& r, const std::string& why) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(r.handle));
    return Fail(status, kKitCannotEncode, why + " " + hex);
  };
  // A child's siblings (SEQEND aside), an entity's neighbours in its block.
  auto siblings = [&](uint32_t parent, std::vector<uint32_t>* kids, uint32_t* seqend) {
    kids->clear();
    *seqend = UINT32_MAX;
    const Record& r = d.records[parent];
    for (uint32_t k = 1; k <= r.children && parent + k < d.records.size(); ++k) {
      if (d.KindName(d.records[parent + k]) == "SEQEND") *seqend = parent + k;
      else if (!(d.records[parent + k].flags & kPurged)) kids->push_back(parent + k);
    }
  };
  auto neighbours = [&](uint32_t rec, uint64_t* prev, uint64_t* next) {
    *prev = *next = 0;
    auto it = places.find(rec);
    if (it == places.end()) return;
    if (!it->second.block) {
      std::vector<uint32_t> kids;
      uint32_t seqend = UINT32_MAX;
      siblings(it->second.parent, &kids, &seqend);
      auto at = std::find(kids.begin(), kids.end(), rec);
      if (at == kids.end()) return;
      if (at != kids.begin()) *prev = d.records[*(at - 1)].handle;
      if (at + 1 != kids.end()) *next = d.records[*(at + 1)].handle;
      return;
    }
    const std::vector<uint32_t>& list = it->second.block->entities;
    auto at = std::find(list.begin(), list.end(), rec);
    for (auto k = at; k != list.begin();) {
      --k;
      if (!(d.records[*k].flags & kPurged)) {
        *prev = d.records[*k].handle;
        break;
      }
    }
    for (auto k = at + 1; k < list.end(); ++k)
      if (!(d.records[*k].flags & kPurged)) {
        *next = d.records[*k].handle;
        break;
      }
  };
  auto encode = [&](uint32_t rec, Out* o) {
    const Record& r = d.records[rec];
    auto it = places.find(rec);
    if (it == places.end()) return refuse(r, std::string(d.KindName(r)) + " outside the blocks");
    uint64_t prev = 0, next = 0;
    neighbours(rec, &prev, &next);
    std::string why;
    uint64_t kids[3] = {0, 0, 0};
    if (r.children) {
      std::vector<uint32_t> list;
      uint32_t seqend = UINT32_MAX;
      siblings(rec, &list, &seqend);
      if (seqend == UINT32_MAX) return refuse(r, std::string(d.KindName(r)) + " without its SEQEND");
      kids[2] = d.records[seqend].handle;
      if (!list.empty()) kids[0] = d.records[list.front()].handle, kids[1] = d.records[list.back()].handle;
    }
    if (!enc.Entity(r, it->second.owner, it->second.paper, prev, next, &o->bytes, &why, 0,
                    r.children ? kids : nullptr, it->second.parent_flags))
      return refuse(r, why);
    return true;
  };
  for (const auto& [handle, loc] : f.map) {
    auto now = now_by_handle.find(handle);
    if (now == now_by_handle.end()) continue;           // gone from the model
    const Record& r = d.records[now->second];
    if (r.flags & kPurged) continue;                    // erased
    Out o{handle, {}, loc, 0};
    auto w = was_by_handle.find(handle);
    const bool same = w != was_by_handle.end() && SameGroups(d, r, was, was.records[w->second]);
    if (same) {
      DwgBits head(base + loc, base_size - loc);
      const uint32_t n = head.MS();
      const size_t data = loc + head.position() / 8;
      if (!head.ok() || n > base_size - data || base_size - data - n < 2) return Fail(status, kKitDamagedAtOffset, "object");
      o.base_size = data - loc + n + 2;
      // Kept as it was, but for the links of a chain that lost or gained an entity.
      bool read = true;
      if (auto l = links.find(handle); l != links.end())
        read = Relink(base, base_size, loc, l->second.prev, l->second.next, l->second.first, l->second.last, &o.bytes);
      else if (auto e = block_ends.find(handle); e != block_ends.end())
        read = SetBlockEnds(base, base_size, loc, e->second.first, e->second.second, &o.bytes);
      if (!read) return Fail(status, kKitDamagedAtOffset, "object");
    } else if (!encode(now->second, &o)) {
      return false;
    }
    objects.push_back(std::move(o));
  }
  uint64_t seed = 0;
  {
    DwgBits s(base + f.vars_data, f.vars_size);
    s.Seek(f.seed_bit_begin);
    seed = s.H().value;
  }
  const uint64_t base_seed = seed;
  for (const Block& b : d.blocks)
    for (uint32_t e : b.entities)
      for (uint32_t k = 0; k <= d.records[e].children && e + k < d.records.size(); ++k) {
        const Record& r = d.records[e + k];
        if ((r.flags & kPurged) || base_location.count(r.handle)) continue;
        Out o{r.handle, {}, 0, 0};
        if (!encode(e + k, &o)) return false;
        objects.push_back(std::move(o));
        seed = std::max<uint64_t>(seed, r.handle + 1);
      }
  // The model's own seed also counts the kit's bookkeeping records, which are not written.
  std::sort(objects.begin(), objects.end(), [](const Out& a, const Out& b) { return a.handle < b.handle; });

  // The file header, then the base's bytes up to its header section (the preview and the
  // auxiliary header keep their offsets).
  std::string s(reinterpret_cast<const char*>(base), f.vars_start);
  // The auxiliary header counts the handle seed too, at its place in an R2000 one, where the
  // base's count stands; a seed past what it counts is written there as zero, as the format has it.
  if (const Locator* aux = FindLocator(f, 5)) {
    const size_t at = size_t{aux->seeker} + 79;
    if (aux->size == 123 && aux->seeker + aux->size <= f.vars_start && Le32(base + at) == (base_seed < 0x7fffffff ? base_seed : 0)) {
      const uint32_t v = seed < 0x7fffffff ? static_cast<uint32_t>(seed) : 0;
      for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    }
  }
  // The header section, its $HANDSEED the new seed.
  const size_t vars_at = s.size();
  {
    DwgBitWriter v;
    const uint8_t* data = base + f.vars_data;
    v.Copy(data, 0, f.seed_bit_begin);
    v.H(0, seed);
    // The extents as the model holds them when they moved; else their bits as they were.
    DwgPoint extents[2] = {f.extents[0], f.extents[1]};
    HeaderPoint(d, "$EXTMIN", &extents[0]);
    HeaderPoint(d, "$EXTMAX", &extents[1]);
    auto same = [](DwgPoint a, DwgPoint b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (same(extents[0], f.extents[0]) && same(extents[1], f.extents[1])) {
      v.Copy(data, f.seed_bit_end, uint64_t{f.vars_size} * 8);
    } else {
      v.Copy(data, f.seed_bit_end, f.extents_bit_begin);
      v.BD3(extents[0]);
      v.BD3(extents[1]);
      v.Copy(data, f.extents_bit_end, uint64_t{f.vars_size} * 8);
    }
    s.append(reinterpret_cast<const char*>(kVariablesBegin), 16);
    const size_t size_at = s.size();
    AppendLe32(s, static_cast<uint32_t>(v.bytes().size()));
    s += v.bytes();
    AppendLe16(s, Crc(s, size_at, s.size() - size_at, kSectionSeed));
    s.append(reinterpret_cast<const char*>(kVariablesEnd), 16);
  }
  const size_t vars_size = s.size() - vars_at;
  // The classes as they were, and what lay between them and the first object.
  const size_t classes_at = s.size();
  s.append(reinterpret_cast<const char*>(base + f.classes_start), f.first_object - f.classes_start);
  // The objects.
  std::vector<std::pair<uint64_t, size_t>> map;
  map.reserve(objects.size());
  for (const Out& o : objects) {
    map.emplace_back(o.handle, s.size());
    if (o.bytes.empty()) s.append(reinterpret_cast<const char*>(base + o.base_at), o.base_size);
    else s += o.bytes;
  }
  const size_t map_at = s.size();
  WriteObjectMap(&s, map);
  const size_t map_size = s.size() - map_at;

  // The new places of the sections, by number; the free-space section is not written.
  auto place = [&](uint8_t number, uint32_t* seeker, uint32_t* size) {
    const Locator* l = FindLocator(f, number);
    *seeker = l ? l->seeker : 0;
    *size = l ? l->size : 0;
    if (number == 0) *seeker = static_cast<uint32_t>(vars_at), *size = static_cast<uint32_t>(vars_size);
    if (number == 1) *seeker = static_cast<uint32_t>(classes_at), *size = static_cast<uint32_t>(f.classes_size);
    if (number == 2) *seeker = static_cast<uint32_t>(map_at), *size = static_cast<uint32_t>(map_size);
    if (number == 3) *seeker = 0, *size = 0;
  };
  // The second header: where each section lies and the drawing's root handles.
  const size_t measurement_at = [&] {
    if (!f.second_header) return s.size();
    const size_t at = s.size();
    DwgBits in(base + f.second_header + 20, f.second_header_size);
    in.BL();
    for (int i = 0; i < 6 + 5 + 2; ++i) in.RC();
    const int version = in.BS();
    const uint16_t code_page = in.RS();
    const int sections = in.BS();
    DwgBitWriter w;
    w.BL(static_cast<int32_t>(at));
    for (int i = 0; i < 6; ++i) w.RC(static_cast<uint8_t>("AC1015"[i]));
    for (int i = 0; i < 5; ++i) w.RC(0);
    w.RC(base[0x0B]);
    w.RC(base[0x0C]);
    w.BS(static_cast<int16_t>(version));
    w.RS(code_page);
    w.BS(static_cast<int16_t>(sections));
    for (int i = 0; i < sections && in.ok(); ++i) {
      uint8_t number = in.RC();
      in.BL();
      in.BL();
      uint32_t seeker = 0, size = 0;
      place(number, &seeker, &size);
      if (number == 4) seeker = 0, size = 0;  // measured below, as the base had it
      w.RC(number);
      w.BL(static_cast<int32_t>(seeker));
      w.BL(static_cast<int32_t>(size));
    }
    const int handles = in.BS();
    w.BS(static_cast<int16_t>(handles));
    for (int i = 0; i < handles && in.ok(); ++i) {
      const int size = in.RC();
      const int number = in.RC();
      std::vector<uint8_t> value(static_cast<size_t>(std::min(size, 8)));
      for (uint8_t& c : value) c = in.RC();
      if (number == 0) {
        value.clear();
        for (uint64_t v = seed; v; v >>= 8) value.insert(value.begin(), static_cast<uint8_t>(v & 0xFF));
      }
      w.RC(static_cast<uint8_t>(value.size()));
      w.RC(static_cast<uint8_t>(number));
      for (uint8_t c : value) w.RC(c);
    }
    // The 8 bytes after the CRC carry nothing a reader takes; kept as the base had them.
    const uint64_t rest_bit = in.position() + 16;
    if (!in.ok() || rest_bit + 64 > uint64_t{f.second_header_size} * 8) return s.size();
    s.append(reinterpret_cast<const char*>(kSecondHeaderBegin), 16);
    const size_t size_at = s.size();
    AppendLe32(s, 0);
    s += w.bytes();
    const uint16_t crc = Crc(s, size_at, s.size() - size_at, kSectionSeed);
    AppendLe16(s, crc);
    DwgBitWriter junk;
    junk.Copy(base + f.second_header + 20, rest_bit, rest_bit + 64);
    s += junk.bytes();
    PutLe32(s, size_at, static_cast<uint32_t>(s.size() - size_at));
    // The CRC covers the size it stands after: computed again with the size in place.
    const size_t crc_at = size_at + 4 + w.bytes().size();
    const uint16_t final_crc = Crc(s, size_at, crc_at - size_at, kSectionSeed);
    s[crc_at] = static_cast<char>(final_crc & 0xFF);
    s[crc_at + 1] = static_cast<char>(final_crc >> 8);
    s.append(reinterpret_cast<const char*>(kSecondHeaderEnd), 16);
    return s.size();
  }();
  // The measurement section last, as the base had it.
  if (f.measurement_size && f.measurement_size <= 64) s.append(reinterpret_cast<const char*>(base + f.measurement), f.measurement_size);
  // The locators and the file header's CRC.
  for (size_t i = 0; i < f.locators.size(); ++i) {
    uint32_t seeker = 0, size = 0;
    place(f.locators[i].number, &seeker, &size);
    if (f.locators[i].number == 4 && f.measurement_size) seeker = static_cast<uint32_t>(measurement_at), size = static_cast<uint32_t>(f.measurement_size);
    PutLe32(s, 0x19 + i * 9 + 1, seeker);
    PutLe32(s, 0x19 + i * 9 + 5, size);
  }
  const size_t crc_at = 0x19 + f.locators.size() * 9;
  uint16_t crc = Crc(s, 0, crc_at, 0);
  static const uint16_t kXor[] = {0, 0, 0, 0xA598, 0x8101, 0x3CC4, 0x8461};
  if (f.locators.size() < std::size(kXor)) crc ^= kXor[f.locators.size()];
  s[crc_at] = static_cast<char>(crc & 0xFF);
  s[crc_at + 1] = static_cast<char>(crc >> 8);
  std::memcpy(s.data() + crc_at + 2, kFileHeaderEnd, 16);
  *out = std::move(s);
  return true;
}

bool WriteDwgFile(const char* path, const Drawing& d, const char* base_path, KitStatus* status) {
  *status = KitStatus();
  std::string base;
  // Without a base the drawing is written from its model alone.
  if (base_path && *base_path) {
    const KitHost& host = CurrentKitHost();
    KitFile file = host.io_open_read(base_path);
    if (!file) return Fail(status, kKitFileNotFound, base_path);
    char buffer[65536];
    size_t n = 0;
    while ((n = host.io_read(buffer, 1, sizeof buffer, file)) > 0) base.append(buffer, n);
    host.io_close(file);
  }
  std::string bytes;
  if (!WriteDwg(d, reinterpret_cast<const uint8_t*>(base.data()), base.size(), &bytes, status)) return false;
  return WriteFileWhole(path, bytes, status);
}

}  // namespace platform::dwgkit
