#include "platform/dwgkit/dwg_writer.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/dwgkit/kit_host.h"

namespace platform::dwgkit {

// ---- bits ---------------------------------------------------------------------------------------

void DwgBitWriter::Bits(uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i, ++bits_) {
    if ((bits_ & 7) == 0) out_.push_back('\0');
    if ((v >> i) & 1) out_.back() = static_cast<char>(out_.back() | (0x80 >> (bits_ & 7)));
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

constexpr uint8_t kFileHeaderEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                        0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
constexpr uint8_t kVariablesBegin[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                         0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr uint8_t kVariablesEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                       0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
constexpr uint8_t kSecondHeaderBegin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                            0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
constexpr uint8_t kSecondHeaderEnd[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                          0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};
constexpr uint16_t kSectionSeed = 0xC0C1;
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
  uint64_t seed_bit_begin = 0, seed_bit_end = 0;        // $HANDSEED in the header data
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
    for (const Table& t : d.tables)
      for (uint32_t e : t.entries) {
        const Record& r = d.records[e];
        if (r.flags & kPurged) continue;
        std::string key = t.name + ":" + Upper(Fields{d, r}.Text(2));
        names_.emplace(std::move(key), r.handle);
      }
  }

  // The object's bytes (size, data, CRC); false with why when its kind is not encoded here.
  bool Entity(const Record& r, uint64_t owner, bool paper, uint64_t prev, uint64_t next, std::string* out, std::string* why) {
    Fields f{d_, r};
    const std::string_view kind = d_.KindName(r);
    int type = 0;
    if (kind == "LINE") type = 19;
    else if (kind == "POINT") type = 27;
    else if (kind == "CIRCLE") type = 18;
    else if (kind == "ARC") type = 17;
    else if (kind == "TEXT") type = 1;
    else if (kind == "INSERT" && f.Int(66) == 0 && f.Int(70, 1) <= 1 && f.Int(71, 1) <= 1) type = 7;
    else if (kind == "LWPOLYLINE") {
      auto it = f_.class_numbers.find("LWPOLYLINE");
      type = it != f_.class_numbers.end() ? it->second : 77;
    }
    if (type == 0 || r.children != 0) {
      *why = std::string(kind);
      return false;
    }
    DwgBitWriter b, h;
    b.H(0, r.handle);
    if (!ExtendedData(r, &b, why)) return false;
    b.B(false);  // no proxy graphics: readers draw the entity from its data
    // Common entity data.
    const int entmode = owner ? 0 : paper ? 1 : 2;
    std::vector<uint64_t> reactors = Reactors(r);
    b.BB(entmode);
    b.BL(static_cast<int32_t>(reactors.size()));
    b.B(false);  // links given
    b.CMC(static_cast<int>(f.Int(62, 256)));
    b.BD(f.Real(48, 1));
    std::string ltype = Upper(f.Text(6));
    int ltype_flags = 3;
    uint64_t ltype_handle = 0;
    if (ltype.empty() || ltype == "BYLAYER") ltype_flags = 0;
    else if (ltype == "BYBLOCK") ltype_flags = 1;
    else if (ltype == "CONTINUOUS") ltype_flags = 2;
    else if (!(ltype_handle = Named("LTYPE", ltype))) ltype_flags = 0;
    b.BB(ltype_flags);
    b.BB(0);  // plot style by layer
    b.BS(static_cast<int16_t>(f.Int(60, 0)));
    b.RC(WeightIndex(static_cast<int>(f.Int(370, -1))));
    if (entmode == 0) h.H(4, owner);
    for (uint64_t x : reactors) h.H(4, x);
    h.H(3, XDictionary(r));
    h.H(4, prev);
    h.H(4, next);
    std::string layer = Upper(f.Text(8));
    uint64_t layer_handle = Named("LAYER", layer.empty() ? "0" : layer);
    if (!layer_handle) layer_handle = Named("LAYER", "0");
    h.H(5, layer_handle);
    if (ltype_flags == 3) h.H(5, ltype_handle);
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
      case 1: {
        const DwgPoint at = f.Point(10);
        const int horizontal = static_cast<int>(f.Int(72)), vertical = static_cast<int>(f.Int(73));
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
        std::string style = Upper(f.Text(7));
        uint64_t style_handle = Named("STYLE", style.empty() ? "STANDARD" : style);
        if (!style_handle) style_handle = Named("STYLE", "STANDARD");
        h.H(5, style_handle);
        break;
      }
      case 7: {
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
        b.B(false);  // no attributes
        h.H(5, block);
        break;
      }
      default: {  // LWPOLYLINE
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

  uint64_t Named(const std::string& table, std::string_view upper_name) const {
    auto it = names_.find(table + ":" + std::string(upper_name));
    return it == names_.end() ? 0 : it->second;
  }

 private:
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
        if (ParseHandle(d_.Bytes(g), &x)) out.push_back(x);
      }
    }
    return out;
  }
  uint64_t XDictionary(const Record& r) const {
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      KitHandle x = 0;
      if (g.code == 360 && ParseHandle(d_.Bytes(g), &x)) return x;
    }
    return 0;
  }
  // The 1001.. groups as the format's extended data: per application its size, handle, items.
  bool ExtendedData(const Record& r, DwgBitWriter* b, std::string* why) {
    uint32_t i = 1;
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
          std::string_view s = d_.Bytes(g);
          if (s.size() > 255) s = s.substr(0, 255);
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

  const Drawing& d_;
  const BaseFile& f_;
  std::unordered_map<std::string, uint64_t> names_;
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
  if (!b.ok() || reactors > o.size) return false;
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

// Where each entity of the model lies: its block's owner handle (0 for the spaces), paper space.
struct Place {
  uint64_t owner = 0;
  bool paper = false;
  const Block* block = nullptr;
};

}  // namespace

bool WriteDwg(const Drawing& d, const uint8_t* base, size_t base_size, std::string* out, KitStatus* status) {
  *status = KitStatus();
  out->clear();
  BaseFile f;
  if (!base || !ReadBase(base, base_size, &f, status)) return false;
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
    for (uint32_t e : b.entities) places[e] = {owner, paper, &b};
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
  auto neighbours = [&](uint32_t rec, uint64_t* prev, uint64_t* next) {
    *prev = *next = 0;
    auto it = places.find(rec);
    if (it == places.end()) return;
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
    if (!enc.Entity(r, it->second.owner, it->second.paper, prev, next, &o->bytes, &why)) return refuse(r, why);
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
  for (const Block& b : d.blocks)
    for (uint32_t e : b.entities) {
      const Record& r = d.records[e];
      if ((r.flags & kPurged) || base_location.count(r.handle)) continue;
      Out o{r.handle, {}, 0, 0};
      if (!encode(e, &o)) return false;
      objects.push_back(std::move(o));
      seed = std::max<uint64_t>(seed, r.handle + 1);
    }
  // The model's own seed also counts the kit's bookkeeping records, which are not written.
  std::sort(objects.begin(), objects.end(), [](const Out& a, const Out& b) { return a.handle < b.handle; });

  // The file header, then the base's bytes up to its header section (the preview and the
  // auxiliary header keep their offsets).
  std::string s(reinterpret_cast<const char*>(base), f.vars_start);
  // The header section, its $HANDSEED the new seed.
  const size_t vars_at = s.size();
  {
    DwgBitWriter v;
    const uint8_t* data = base + f.vars_data;
    v.Copy(data, 0, f.seed_bit_begin);
    v.H(0, seed);
    v.Copy(data, f.seed_bit_end, uint64_t{f.vars_size} * 8);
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
  // The map, in sections each counted from zero and closed by its CRC.
  const size_t map_at = s.size();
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
  {
    const size_t start = s.size();
    s.push_back('\0');
    s.push_back('\2');
    const uint16_t crc = Crc(s, start, 2, kSectionSeed);
    s.push_back(static_cast<char>(crc >> 8));
    s.push_back(static_cast<char>(crc & 0xFF));
  }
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
  {
    const KitHost& host = CurrentKitHost();
    KitFile file = base_path && *base_path ? host.io_open_read(base_path) : 0;
    if (!file) return Fail(status, kKitFileNotFound, base_path ? base_path : "");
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
