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
#include "platform/dwgkit/dwg_entity_encoder.h"
#include "platform/dwgkit/dwg_model_writer.h"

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

void DwgBitWriter::PutRL(uint64_t at, uint32_t v) {
  for (int i = 0; i < 32; ++i, ++at) {
    // Its bytes low first, each byte's bits high first.
    const bool bit = (v >> (8 * (i / 8) + 7 - (i % 8))) & 1;
    char& c = out_[at >> 3];
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
    c = static_cast<char>(bit ? (static_cast<uint8_t>(c) | mask) : (static_cast<uint8_t>(c) & ~mask));
  }
}

namespace {

using namespace dwg_encoding;

// The header data up to $HANDSEED, skipped field by field in the order the format stores them;
// AC1012 and AC1014 hold a few settings AC1015 moved out of the header, and lack a few of its.
bool FindHandleSeed(BaseFile* f) {
  const bool r13 = f->version < kVersionR2000;
  DwgBits b(f->p + f->vars_data, f->vars_size);
  for (int i = 0; i < 4; ++i) b.BD();
  for (int i = 0; i < 4; ++i) b.TV();
  b.BL();
  b.BL();
  if (r13) b.BS();
  b.H();
  b.B();  // DIMASO
  b.B();  // DIMSHO
  if (r13) b.B();
  for (int i = 0; i < 7; ++i) b.B();  // PLINEGEN .. LIMCHECK
  if (r13) b.B();
  for (int i = 0; i < 4; ++i) b.B();  // USRTIMER .. SPLFRAME
  if (r13) b.B(), b.B();
  b.B();  // MIRRTEXT
  b.B();  // WORLDVIEW
  if (r13) b.B();
  for (int i = 0; i < 3; ++i) b.B();  // TILEMODE .. VISRETAIN
  if (r13) b.B();
  b.B();  // DISPSILH
  b.B();  // PELLIPSE
  b.BS();  // PROXYGRAPHICS
  if (r13) b.BS();
  b.BS();  // TREEDEPTH
  for (int i = 0; i < 4; ++i) b.BS();  // LUNITS .. AUPREC
  if (r13) b.BS();
  b.BS();  // ATTMODE
  if (r13) b.BS();
  b.BS();  // PDMODE
  if (r13) b.BS();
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
  if (!r13) b.BD();
  for (int i = 0; i < 3; ++i) b.BD3();
  b.RD2();
  b.RD2();
  b.BD();
  for (int i = 0; i < 3; ++i) b.BD3();
  b.H();
  if (!r13) {
    b.H();
    b.BS();
    b.H();
    for (int i = 0; i < 6; ++i) b.BD3();
  }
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
  f->version = n < 6 ? -1 : VersionIndexOf(std::string_view(reinterpret_cast<const char*>(p), 6));
  if (n < 0x19 || f->version < kVersionR13 || f->version > kVersionR2000)
    return Fail(status, kKitCannotEncode, "the drawing was not read from an AC1012, AC1014 or AC1015 file");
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
  f->preview = Le32(p + 0x0D);
  return true;
}

// One object of the base as the writer edits it in place: where its data lies and where the
// fields it changes stand in its bits.
struct BaseObject {
  const uint8_t* data = nullptr;
  uint32_t size = 0;     // bytes of data
  uint64_t handles = 0;  // the handle stream's first bit
  uint64_t handle = 0;
};

// *b is left on the common data: an entity's after its graphics.
bool OpenObject(const BaseFile& f, size_t location, bool entity, BaseObject* o, DwgBits* b) {
  const uint8_t* p = f.p;
  const size_t n = f.n;
  const bool r13 = f.version < kVersionR2000;
  DwgBits head(p + location, n - location);
  const uint32_t size = head.MS();
  const size_t data = location + head.position() / 8;
  if (!head.ok() || size > n - data || n - data - size < 2) return false;
  o->data = p + data;
  o->size = size;
  *b = DwgBits(o->data, size);
  b->BS();
  if (!r13) o->handles = b->RL();
  o->handle = b->H().value;
  while (b->ok()) {  // extended data
    const uint32_t eed = static_cast<uint16_t>(b->BS());
    if (eed == 0) break;
    b->H();
    b->Seek(b->position() + uint64_t{eed} * 8);
  }
  if (entity && b->B()) {  // proxy graphics
    const uint32_t bytes = b->RL();
    b->Seek(b->position() + uint64_t{bytes} * 8);
  }
  if (r13) o->handles = b->RL();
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
bool Relink(const BaseFile& f, size_t location, uint64_t prev, uint64_t next, bool first, bool last,
            std::string* out) {
  const bool r13 = f.version < kVersionR2000;
  BaseObject o;
  DwgBits b(f.p, 0);
  if (!OpenObject(f, location, true, &o, &b)) return false;
  const int entmode = b.BB();
  const uint32_t reactors = static_cast<uint32_t>(b.BL());
  const bool bylayer_ltype = r13 && b.B();
  const uint64_t nolinks_at = b.position();
  const bool nolinks = b.B();
  // The common data ends before the handles do begin, or the object is not what it says.
  if (!b.ok() || reactors > o.size || nolinks_at + 1 > o.handles) return false;
  DwgBits h(o.data, o.size);
  h.Seek(o.handles);
  if (entmode == 0) h.H();
  for (uint32_t i = 0; i < reactors; ++i) h.H();
  h.H();  // extension dictionary
  if (r13) {  // the layer and linetype come before the links
    h.H();
    if (!bylayer_ltype) h.H();
  }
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
bool SetBlockEnds(const BaseFile& f, size_t location, uint64_t first, uint64_t last, std::string* out) {
  BaseObject o;
  DwgBits b(f.p, 0);
  if (!OpenObject(f, location, false, &o, &b)) return false;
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
  // A drawing that did not come from an AC1012, AC1014 or AC1015 file is written from its model
  // alone.
  const int base_version = base && base_size >= 6 ? VersionIndexOf(std::string_view(reinterpret_cast<const char*>(base), 6)) : -1;
  if (base_version < kVersionR13 || base_version > kVersionR2000) {
    for (const Section& sec : d.sections)
      if (sec.name == "CLASSES") {
        int number = 500;
        for (uint32_t rec : sec.records) f.class_numbers.emplace(std::string(Fields{d, d.records[rec]}.Text(1)), number++);
      }
    Drawing arrays;
    if (d.version < kVersionR13 && (arrays = d, RewriteArrays(&arrays))) return WriteModelDwg(arrays, f, out, status);
    return WriteModelDwg(d, f, out, status);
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
        read = Relink(f, loc, l->second.prev, l->second.next, l->second.first, l->second.last, &o.bytes);
      else if (auto e = block_ends.find(handle); e != block_ends.end())
        read = SetBlockEnds(f, loc, e->second.first, e->second.second, &o.bytes);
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
  // The classes as they were, and what lay between them and the first object (in AC1012 and
  // AC1014, the measurement section).
  const size_t classes_at = s.size();
  s.append(reinterpret_cast<const char*>(base + f.classes_start), f.first_object - f.classes_start);
  const bool measurement_kept = f.measurement_size && f.measurement >= f.classes_start && f.measurement + f.measurement_size <= f.first_object;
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
  [&] {
    if (!f.second_header) return;
    const size_t at = s.size();
    DwgBits in(base + f.second_header + 20, f.second_header_size);
    in.BL();
    for (int i = 0; i < 6 + 5 + 2; ++i) in.RC();
    const int version = in.BS();
    const uint16_t code_page = in.RS();
    const int sections = in.BS();
    DwgBitWriter w;
    w.BL(static_cast<int32_t>(at));
    for (int i = 0; i < 6; ++i) w.RC(base[i]);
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
    // The CRC starts on the byte after the data.
    const uint64_t rest_bit = ((in.position() + 7) & ~uint64_t{7}) + 16;
    if (!in.ok() || rest_bit + 64 > uint64_t{f.second_header_size} * 8) return;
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
  }();
  // The preview where the base had it after its objects, its images' places moved with it.
  if (f.preview >= f.vars_start) {
    const size_t at = f.preview;
    size_t whole = 0;
    if (at + 21 <= base_size && std::memcmp(base + at, kPreviewBegin, 16) == 0) {
      const uint32_t size = Le32(base + at + 16), images = base[at + 20];
      if (size >= 1 + images * 9 && size <= base_size - at - 20 && base_size - at - 20 - size >= 16 &&
          std::memcmp(base + at + 20 + size, kPreviewEnd, 16) == 0)
        whole = 20 + size + 16;
    }
    const size_t now = whole ? s.size() : 0;
    if (whole) {
      s.append(reinterpret_cast<const char*>(base + at), whole);
      for (uint32_t i = 0; i < base[at + 20]; ++i) {
        const size_t start_at = now + 21 + i * 9 + 1;
        PutLe32(s, start_at, static_cast<uint32_t>(Le32(base + at + 21 + i * 9 + 1) - at + now));
      }
    }
    PutLe32(s, 0x0D, static_cast<uint32_t>(now));
  }
  // The measurement section last, as the base had it, unless it lay before the objects.
  const size_t measurement_at = s.size();
  if (!measurement_kept && f.measurement_size && f.measurement_size <= 64)
    s.append(reinterpret_cast<const char*>(base + f.measurement), f.measurement_size);
  // The locators and the file header's CRC.
  for (size_t i = 0; i < f.locators.size(); ++i) {
    uint32_t seeker = 0, size = 0;
    place(f.locators[i].number, &seeker, &size);
    if (f.locators[i].number == 4 && f.measurement_size) {
      seeker = static_cast<uint32_t>(measurement_kept ? classes_at + (f.measurement - f.classes_start) : measurement_at);
      size = static_cast<uint32_t>(f.measurement_size);
    }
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
