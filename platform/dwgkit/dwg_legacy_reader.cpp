#include "platform/dwgkit/dwg_legacy_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dwgkit/dwg_bits.h"
#include "platform/dwgkit/dxf_reader.h"

namespace platform::dwgkit {

namespace {

constexpr uint16_t kCrcSeed = 0xC0C1;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;
// Section and block addresses carry the section in their top bits.
constexpr uint32_t kAddressMask = 0x3FFFFFFF;
// The fixed header: where the entity, block and extra sections and the first five tables lie.
constexpr size_t kEntitiesStartAt = 0x14;
constexpr size_t kFirstTableAt = 0x2C;
constexpr size_t kHeaderVariablesAt = 0x5E;
// Header variables at fixed places from AC2.10 on, after the limits: a real (D), a word (S), the
// index of a layer (L) or a name in 15 bytes (T), with the DXF group each takes.
struct FixedVariable {
  const char* name;
  size_t at;
  char kind;
  int code;
};
constexpr FixedVariable kFixedVariables[] = {
    {"$LTSCALE", 0x132, 'D', 40}, {"$TEXTSIZE", 0x13A, 'D', 40}, {"$TRACEWID", 0x142, 'D', 40},
    {"$CLAYER", 0x14A, 'L', 8},   {"$LUNITS", 0x164, 'S', 70},   {"$LUPREC", 0x166, 'S', 70},
    {"$SKETCHINC", 0x17A, 'D', 40}, {"$MENU", 0x194, 'T', 1},    {"$DIMSCALE", 0x1A3, 'D', 40},
    {"$DIMASZ", 0x1AB, 'D', 40},  {"$DIMEXO", 0x1B3, 'D', 40},   {"$DIMDLI", 0x1BB, 'D', 40},
    {"$DIMEXE", 0x1C3, 'D', 40},  {"$DIMTP", 0x1CB, 'D', 40},    {"$DIMTM", 0x1D3, 'D', 40},
    {"$DIMTXT", 0x1DB, 'D', 40},  {"$DIMCEN", 0x1E3, 'D', 40},
};
// The first releases: where the entity list ends, and where it begins, after the fixed header.
constexpr size_t kFirstEntitiesEndAt = 0x24, kFirstEntityAt = 0x202;
// From AC1006 on, more tables sit at fixed places among the header variables.
constexpr size_t kUcsTableAt = 0x3EF, kVportTableAt = 0x500, kAppidTableAt = 0x512,
                 kDimstyleTableAt = 0x522, kVxTableAt = 0x69F;

// AC1009 frames its sections and each table with 16-byte sentinels: these before the section,
// the same bytes inverted after it. The entity section's opening sentinel closes the header.
using Sentinel = uint8_t[16];
constexpr Sentinel kEntitiesSentinel = {0xC4, 0x6E, 0x68, 0x54, 0xF8, 0x6E, 0x33, 0x30,
                                        0x63, 0x3E, 0xC1, 0x85, 0x2A, 0xDC, 0x94, 0x01};
constexpr Sentinel kBlocksSentinel = {0x72, 0x2B, 0x7D, 0xEC, 0x3E, 0x8C, 0x88, 0x6C,
                                      0x7A, 0x72, 0x0A, 0xFD, 0xC8, 0x6C, 0x84, 0x26};
constexpr Sentinel kExtrasSentinel = {0xD5, 0xF9, 0xD3, 0xBB, 0x0A, 0xA9, 0x69, 0xA6,
                                      0xCD, 0x1C, 0x87, 0xC7, 0xEE, 0x80, 0x4B, 0x17};
// The second copy of the section and table locators at the file's end.
constexpr Sentinel kSecondHeaderSentinel = {0x29, 0x8D, 0xD1, 0x49, 0xA9, 0x73, 0x1F, 0xEA,
                                            0x99, 0xDE, 0x32, 0xF9, 0x4D, 0x0A, 0xE0, 0x19};
// The tables', in the order of their locators.
constexpr Sentinel kTableSentinels[10] = {
    {0xDB, 0xEF, 0xB3, 0xF0, 0xC7, 0x3E, 0x6D, 0xA6, 0xC9, 0xB6, 0x24, 0x5C, 0x4C, 0x6F, 0x32, 0xCB},
    {0x0E, 0xC4, 0x64, 0x6F, 0xBB, 0x1D, 0xD3, 0x8B, 0x00, 0x49, 0xC2, 0xEF, 0x18, 0xEA, 0x6F, 0xFB},
    {0xE2, 0x3E, 0xC1, 0x82, 0x43, 0x9F, 0x61, 0x77, 0x50, 0xAB, 0xC7, 0x66, 0x96, 0x00, 0x06, 0x18},
    {0xAC, 0x90, 0x1A, 0xCA, 0x1C, 0xBD, 0x95, 0x15, 0x16, 0x16, 0x4C, 0x14, 0xCE, 0x18, 0x88, 0xAF},
    {0xC1, 0x3C, 0xAA, 0x56, 0x68, 0xF4, 0xB4, 0x1E, 0x4B, 0x74, 0xF4, 0x08, 0x42, 0x4D, 0xBF, 0xA5},
    {0x60, 0x4A, 0xFA, 0x3D, 0x84, 0x90, 0xCC, 0x5B, 0xEF, 0xE7, 0xD6, 0xA5, 0x7F, 0x1E, 0x61, 0xCD},
    {0xF6, 0xED, 0x44, 0x61, 0x2A, 0xDC, 0xE4, 0x7B, 0x4E, 0xB9, 0x2B, 0xBB, 0x66, 0x60, 0x63, 0x8D},
    {0xE1, 0x25, 0xC2, 0x50, 0x36, 0x68, 0x6C, 0x0C, 0x3B, 0xD3, 0x5D, 0x56, 0xC1, 0x79, 0x1C, 0x3A},
    {0xB4, 0x18, 0x3E, 0x42, 0xC9, 0x9F, 0xFF, 0xE5, 0xB6, 0xE2, 0xCB, 0xB3, 0x75, 0xC3, 0xC3, 0xB0},
    {0xE0, 0xCA, 0x36, 0x7C, 0xCE, 0xE7, 0x58, 0x6F, 0x2B, 0x7D, 0x74, 0x55, 0x05, 0xF1, 0x44, 0x7F},
};

// Entity type numbers.
enum : int {
  kLine = 1, kPoint = 2, kCircle = 3, kShape = 4, kRepeat = 5, kEndRepeat = 6, kText = 7, kArc = 8,
  kTrace = 9, kLoad = 10, kSolid = 11, kBlock = 12, kEndBlock = 13, kInsert = 14, kAttdef = 15,
  kAttrib = 16, kSeqend = 17, kJump = 18, kPolyline = 19, kVertex = 20, k3dLine = 21, k3dFace = 22,
  kDimension = 23, kViewport = 24,
};

const char* KindName(int type) {
  switch (type) {
    case kLine: return "LINE";
    case kPoint: return "POINT";
    case kCircle: return "CIRCLE";
    case kShape: return "SHAPE";
    case kRepeat: return "REPEAT";
    case kEndRepeat: return "ENDREP";
    case kText: return "TEXT";
    case kArc: return "ARC";
    case kTrace: return "TRACE";
    case kLoad: return "LOAD";
    case kSolid: return "SOLID";
    case kBlock: return "BLOCK";
    case kEndBlock: return "ENDBLK";
    case kInsert: return "INSERT";
    case kAttdef: return "ATTDEF";
    case kAttrib: return "ATTRIB";
    case kSeqend: return "SEQEND";
    case kPolyline: return "POLYLINE";
    case kVertex: return "VERTEX";
    case k3dLine: return "LINE";  // a line with its z, as every LINE is from AC1006 on
    case k3dFace: return "3DFACE";
    case kDimension: return "DIMENSION";
    case kViewport: return "VIEWPORT";
  }
  return nullptr;
}

// Common-field flags of an entity record.
constexpr uint8_t kHasColour = 0x01, kHasLinetype = 0x02, kHasElevation = 0x04,
                  kHasThickness = 0x08, kUnknownFlag = 0x10, kHasHandle = 0x20, kHasExtra = 0x40,
                  kFollows = 0x80;
// Bits of the AC1009 extra byte.
constexpr uint8_t kExtraHasData = 0x02, kExtraHasViewport = 0x04;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A bounded little-endian reader: every read past its end fails it and returns zeros.
class Cursor {
 public:
  // A range that ends before it begins (a section that starts before a fixed field) reads
  // nothing: left alone, `end_ - at_` would wrap and let every read through.
  Cursor(const uint8_t* p, size_t begin, size_t end) : p_(p), at_(begin), end_(end), ok_(begin <= end) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  size_t left() const { return ok_ ? end_ - at_ : 0; }
  bool Take(size_t n) {
    if (!ok_ || n > end_ - at_) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  uint8_t RC() { return Take(1) ? p_[at_ - 1] : 0; }
  uint16_t US() { return Take(2) ? Le16(p_ + at_ - 2) : 0; }
  int16_t RS() { return static_cast<int16_t>(US()); }
  uint32_t RL() { return Take(4) ? Le32(p_ + at_ - 4) : 0; }
  double RD() {
    if (!Take(8)) return 0;
    double v;
    std::memcpy(&v, p_ + at_ - 8, 8);
    return std::isfinite(v) ? v : 0;
  }
  std::string_view Bytes(size_t n) {
    if (!Take(n)) return {};
    return std::string_view(reinterpret_cast<const char*>(p_ + at_ - n), n);
  }
  // A text: its byte count, then the bytes, bounded by the record.
  std::string_view TV() { return Bytes(US()); }
  // A name in a fixed field: the bytes before its first NUL.
  std::string_view Fixed(size_t n) {
    std::string_view s = Bytes(n);
    return s.substr(0, std::min(s.size(), s.find('\0')));
  }

 private:
  const uint8_t* p_;
  size_t at_, end_;
  bool ok_;
};

struct Point {
  double x = 0, y = 0, z = 0;
};

struct TablePos {
  const char* name;
  size_t at;          // where its locator sits in the header
  const uint8_t* sentinel;
  uint16_t size = 0;  // bytes a record
  uint16_t count = 0;
  uint32_t start = 0;
  bool present = false;
};

struct Entry {
  std::string name;
  int flags = 0;
  uint32_t address = 0;  // blocks: the BLOCK entity's offset in the block section
  size_t at = 0;         // where the record lies in the file
  bool crc_ok = true;
};

class LegacyReader {
 public:
  LegacyReader(const uint8_t* data, size_t size, Drawing* d, KitStatus* status)
      : p_(data), size_(size), d_(*d), status_(*status) {}

  bool Read() {
    if (version_of_text() == kVersionR1) return ReadFirstRelease();
    if (!FileHeader() || !Tables()) return false;
    d_.groups.reserve(size_ / 6 + 256);
    d_.arena.reserve(size_ / 4 + 256);
    Text(0, "SECTION");
    Text(2, "HEADER");
    HeaderSection();
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "TABLES");
    TableSection();
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "BLOCKS");
    BlockSection();
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "ENTITIES");
    Records(entities_start_, entities_end_, "entities", false);
    // The extra section holds entities the entity section jumps to; one it never reached is
    // read after it.
    if (extras_size_ > 0 && !extras_reached_) Records(extras_start_, extras_start_ + extras_size_, "extras", false);
    Text(0, "ENDSEC");
    Text(0, "EOF");
    return BuildDrawingStructure(&d_, &status_);
  }

 private:
  int version_of_text() const {
    size_t n = 0;
    while (n < size_ && n < 6 && p_[n] != 0) ++n;
    return VersionIndexOf(std::string_view(reinterpret_cast<const char*>(p_), n));
  }

  // ---- the first releases (AC1.x): a fixed header, then entity records without lengths whose
  // size each type fixes; layers are numbers, blocks sit among the entities.
  bool ReadFirstRelease() {
    const size_t n = std::min<size_t>(size_, 6);
    size_t len = 0;
    while (len < n && p_[len] != 0) ++len;
    acadver_.assign(reinterpret_cast<const char*>(p_), len);
    version_ = kVersionR1;
    if (size_ < kFirstEntityAt) return Damaged(static_cast<int64_t>(size_), "file header");
    entities_start_ = kFirstEntityAt;
    entities_end_ = Le32(p_ + kFirstEntitiesEndAt);
    if (entities_end_ < entities_start_) return Damaged(kFirstEntitiesEndAt, "entity section");
    if (entities_end_ > size_) {
      d_.damage.push_back("entities: section ends past the file");
      entities_end_ = size_;
    }
    // The layers the entities name, found first so the table holds them.
    std::vector<int> layers;
    FirstReleaseRecords(2, &layers);
    d_.groups.reserve(size_ / 4 + 256);
    Text(0, "SECTION");
    Text(2, "HEADER");
    Text(9, "$ACADVER");
    Text(1, acadver_);
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "TABLES");
    Text(0, "TABLE");
    Text(2, "LAYER");
    I(70, static_cast<int64_t>(layers.size()));
    for (int l : layers) {
      Text(0, "LAYER");
      Text(2, std::to_string(l));
      I(70, 0);
      I(62, 7);
      Text(6, "CONTINUOUS");
    }
    Text(0, "ENDTAB");
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "BLOCKS");
    FirstReleaseRecords(1, nullptr);
    Text(0, "ENDSEC");
    Text(0, "SECTION");
    Text(2, "ENTITIES");
    FirstReleaseRecords(0, nullptr);
    Text(0, "ENDSEC");
    Text(0, "EOF");
    return BuildDrawingStructure(&d_, &status_);
  }

  // One pass over the records: 0 emits those outside blocks, 1 those inside, 2 only gathers the
  // layer numbers. A record of a type or flag this reader does not know ends the list, since
  // nothing says where the next one starts.
  void FirstReleaseRecords(int pass, std::vector<int>* layers) {
    Cursor c(p_, entities_start_, entities_end_);
    bool inside = false;
    while (c.ok() && c.left() >= 4) {
      const size_t at = c.at();
      int type = c.RC();
      int flag = c.RC();
      const int layer = c.RS();
      // An erased record holds its type negated; it is passed over.
      const bool erased = type & 0x80;
      if (erased) {
        type = 256 - type;
        flag = 0;
      }
      if (pass == 2 && !erased) {
        if (std::find(layers->begin(), layers->end(), layer) == layers->end()) layers->push_back(layer);
      }
      const bool emit = !erased && (pass == 0 ? !inside && type != kBlock : pass == 1 && (inside || type == kBlock));
      if (type == kBlock) inside = true;
      const size_t mark = d_.groups.size();
      const char* kind = KindName(type);
      if (flag != 0 || !kind) {
        if (pass == 0) Note("entities", at, flag ? "flag not understood" : "type not understood");
        return;
      }
      if (emit) {
        Text(0, kind);
        Text(8, std::to_string(layer));
      }
      if (!FirstReleaseFields(type, c, emit) || !c.ok()) {
        d_.groups.resize(mark);
        if (pass == 0) Note("entities", at, "record cut short");
        return;
      }
      if (!emit) d_.groups.resize(mark);
      if (type == kEndBlock) inside = false;
    }
    if (pass == 1 && inside) {
      Text(0, "ENDBLK");
      Text(8, "0");
    }
  }

  bool FirstReleaseFields(int type, Cursor& c, bool emit) {
    switch (type) {
      case kLine:
        Pt(10, P2(c));
        Pt(11, P2(c));
        return true;
      case kPoint: Pt(10, P2(c)); return true;
      case kCircle:
      case kArc:
        Pt(10, P2(c));
        R(40, c.RD());
        if (type == kArc) {
          R(50, c.RD() * kDegrees);
          R(51, c.RD() * kDegrees);
        }
        return true;
      case kTrace:
      case kSolid:
        for (int k = 0; k < 4; ++k) Pt(10 + k, P2(c));
        return true;
      case kText:
        Pt(10, P2(c));
        R(40, c.RD());
        R(50, c.RD() * kDegrees);
        Text(1, c.TV());
        return true;
      case kShape: {
        Pt(10, P2(c));
        R(40, c.RD());
        R(50, c.RD() * kDegrees);
        int number = c.US();
        Text(2, "#" + std::to_string(number));
        return true;
      }
      case kBlock: {
        std::string name(c.TV());
        Text(2, name);
        I(70, 0);
        Pt(10, P2(c));
        Text(3, name);
        return true;
      }
      case kEndBlock:
      case kRepeat: return true;
      case kEndRepeat:
        I(70, c.US());
        I(71, c.US());
        R(40, c.RD());
        R(41, c.RD());
        return true;
      case kInsert:
        Text(2, c.TV());
        Pt(10, P2(c));
        R(41, c.RD());
        R(42, c.RD());
        R(50, c.RD() * kDegrees);
        return true;
      case kLoad: Text(1, c.TV()); return true;
    }
    (void)emit;
    return false;
  }

  bool Damaged(int64_t where, const char* what) {
    status_ = {kKitDamagedAtOffset, where, what};
    return false;
  }
  bool r12() const { return version_ == kVersionR12; }
  bool r10_on() const { return version_ >= kVersionR10; }

  // ---- the file header
  bool FileHeader() {
    const size_t n = std::min<size_t>(size_, 12);
    size_t len = 0;
    while (len < n && len < 6 && p_[len] != 0) ++len;
    acadver_.assign(reinterpret_cast<const char*>(p_), len);
    version_ = VersionIndexOf(acadver_);
    if (size_ < kHeaderVariablesAt) return Damaged(static_cast<int64_t>(size_), "file header");
    entities_start_ = Le32(p_ + kEntitiesStartAt);
    entities_end_ = Le32(p_ + kEntitiesStartAt + 4);
    blocks_start_ = Le32(p_ + kEntitiesStartAt + 8);
    blocks_size_ = Le32(p_ + kEntitiesStartAt + 12) & kAddressMask;
    extras_start_ = Le32(p_ + kEntitiesStartAt + 16);
    extras_size_ = Le32(p_ + kEntitiesStartAt + 20) & kAddressMask;
    if (entities_start_ < kHeaderVariablesAt || entities_start_ > size_ || entities_end_ < entities_start_)
      return Damaged(kEntitiesStartAt, "entity section");
    const bool entities_cut = entities_end_ > size_;
    if (entities_cut) {
      // A section whose end lies past the file ends at the file's end.
      d_.damage.push_back("entities: section ends past the file");
      entities_end_ = size_;
    }
    const bool blocks_cut = blocks_start_ > size_ || blocks_size_ > size_ - std::min<size_t>(blocks_start_, size_);
    if (blocks_cut) {
      d_.damage.push_back("blocks: section lies past the file");
      blocks_size_ = blocks_start_ <= size_ ? size_ - blocks_start_ : 0;
      if (blocks_start_ > size_) blocks_start_ = size_;
    }
    const bool extras_cut = extras_start_ > size_ || extras_size_ > size_ - std::min<size_t>(extras_start_, size_);
    if (extras_cut) {
      if (extras_size_ > 0) d_.damage.push_back("extras: section lies past the file");
      extras_size_ = 0;
    }
    // The first five tables for every version; the rest from AC1006 on, where the entity section
    // starts after their locators.
    for (size_t i = 0; i < 5; ++i) tables_.push_back({kFiveNames[i], kFirstTableAt + 10 * i, kTableSentinels[i]});
    if (r10_on()) {
      tables_.push_back({"UCS", kUcsTableAt, kTableSentinels[5]});
      tables_.push_back({"VPORT", kVportTableAt, kTableSentinels[6]});
      if (r12()) {
        tables_.push_back({"APPID", kAppidTableAt, kTableSentinels[7]});
        tables_.push_back({"DIMSTYLE", kDimstyleTableAt, kTableSentinels[8]});
        tables_.push_back({"VX", kVxTableAt, kTableSentinels[9]});
      }
    }
    // AC1009 closes its header with a CRC and the entity section's sentinel: a header that
    // fails either cannot be trusted for where anything lies.
    if (r12()) {
      const size_t crc_at = entities_start_ - 18;
      if (DwgCrc(p_, crc_at, kCrcSeed) != Le16(p_ + crc_at)) return Damaged(static_cast<int64_t>(crc_at), "file header CRC");
      if (!SentinelAt(entities_start_ - 16, kEntitiesSentinel, false))
        return Damaged(static_cast<int64_t>(entities_start_ - 16), "file header sentinel");
      if (!entities_cut && !SentinelAt(entities_end_, kEntitiesSentinel, true)) Note("entities", entities_end_, "sentinel");
      if (!blocks_cut) {
        // The block section is read only from behind its own sentinel.
        if (!Opens(blocks_start_, kBlocksSentinel)) {
          Note("blocks", Before(blocks_start_), "sentinel");
          blocks_size_ = 0;
        } else if (!SentinelAt(blocks_start_ + blocks_size_, kBlocksSentinel, true)) {
          Note("blocks", blocks_start_ + blocks_size_, "sentinel");
        }
      }
      if (!extras_cut) {
        if (!Opens(extras_start_, kExtrasSentinel)) {
          Note("extras", Before(extras_start_), "sentinel");
          extras_size_ = 0;
        } else if (!SentinelAt(extras_start_ + extras_size_, kExtrasSentinel, true)) {
          Note("extras", extras_start_ + extras_size_, "sentinel");
        } else {
          SecondHeader(extras_start_ + extras_size_ + 16);
        }
      }
    }
    for (TablePos& t : tables_) {
      if (t.at + 10 > entities_start_) continue;
      t.size = Le16(p_ + t.at);
      t.count = Le16(p_ + t.at + 2);
      t.start = Le32(p_ + t.at + 6);
      // A table that does not fit the file (a copy cut short, a locator damaged) is left out
      // with one line; the entities before the damage still read.
      const bool fits = t.start <= size_ && uint64_t{t.size} * t.count <= size_ - t.start;
      if (t.count > 0 && (t.size < MinimumSize(t.name) || !fits)) {
        d_.damage.push_back(std::string(t.name) + ": table does not fit the file");
        continue;
      }
      if (r12() && fits) {
        // One whose opening sentinel is wrong does not start where its locator says: it is left
        // out. One whose closing sentinel is wrong keeps its records, each checked by its CRC.
        if (!Opens(t.start, t.sentinel)) {
          Note(t.name, Before(t.start), "sentinel");
          continue;
        }
        const size_t end = t.start + size_t{t.size} * t.count;
        if (!SentinelAt(end, t.sentinel, true)) Note(t.name, end, "sentinel");
      }
      t.present = t.count > 0;
    }
    return true;
  }

  // The section at `start` has its sentinel before it.
  bool Opens(size_t start, const uint8_t* sentinel) const { return start >= 16 && SentinelAt(start - 16, sentinel, false); }
  static size_t Before(size_t start) { return start >= 16 ? start - 16 : 0; }
  // The 16 bytes at `at` are the sentinel, or its inverse closing a section.
  bool SentinelAt(size_t at, const uint8_t* sentinel, bool inverted) const {
    if (at > size_ || size_ - at < 16) return false;
    for (size_t k = 0; k < 16; ++k)
      if (p_[at + k] != (inverted ? static_cast<uint8_t>(~sentinel[k]) : sentinel[k])) return false;
    return true;
  }

  // The second copy of the locators, after the extra section: its sentinels and CRC are
  // checked, and a line says which failed; the drawing reads from the first copy.
  void SecondHeader(size_t at) {
    // Its last bytes: its own address, its CRC and its closing sentinel.
    if (at > size_ || size_ - at < 16 + 4 + 2 + 16) {
      Note("second header", at, "cut short");
      return;
    }
    const size_t crc_at = size_ - 18;
    if (!SentinelAt(at, kSecondHeaderSentinel, false)) return Note("second header", at, "sentinel");
    if (!SentinelAt(size_ - 16, kSecondHeaderSentinel, true)) return Note("second header", size_ - 16, "sentinel");
    if (Le32(p_ + crc_at - 4) != at) return Note("second header", crc_at - 4, "address");
    if (DwgCrc(p_ + at + 16, crc_at - at - 16, kCrcSeed) != Le16(p_ + crc_at)) Note("second header", crc_at, "CRC");
  }
  static constexpr const char* kFiveNames[5] = {"BLOCK", "LAYER", "STYLE", "LTYPE", "VIEW"};

  // The bytes a record of a table must hold for the fields this reader takes from it.
  size_t MinimumSize(std::string_view table) const {
    const size_t head = 1 + 32 + (r12() ? 2 : 0), crc = r12() ? 2 : 0;
    if (table == "BLOCK") return head + 4 + crc;
    if (table == "LAYER") return head + 4 + crc;
    if (table == "STYLE") return head + 8 * 3 + 1 + 8 + 64 + crc;
    if (table == "LTYPE") return head + 48 + 2 + 8 + 12 * 8 + crc;
    return head + crc;
  }

  const TablePos* Locator(std::string_view name) const {
    for (const TablePos& t : tables_)
      if (name == t.name && t.present) return &t;
    return nullptr;
  }

  // ---- tables: fixed-size records, from AC1009 each closed by its CRC
  bool Tables() {
    for (const TablePos& t : tables_) {
      if (!t.present) continue;
      std::vector<Entry>& list = entries_[TableIndex(t.name)];
      for (uint32_t i = 0; i < t.count; ++i) {
        Entry e;
        e.at = t.start + size_t{i} * t.size;
        Cursor c(p_, e.at, e.at + t.size);
        e.flags = c.RC();
        e.name = std::string(c.Fixed(32));
        if (r12()) {
          c.RS();
          const uint16_t stored = Le16(p_ + e.at + t.size - 2);
          e.crc_ok = DwgCrc(p_ + e.at, t.size - 2, kCrcSeed) == stored;
          if (!e.crc_ok) d_.damage.push_back(std::string(t.name) + " " + std::to_string(i) + ": CRC");
        }
        if (std::strcmp(t.name, "BLOCK") == 0) {
          e.address = c.RL() & kAddressMask;
          // Anonymous blocks hold only their letter; the index makes each name the drawing's own.
          if (e.name.size() == 2 && e.name[0] == '*') e.name += std::to_string(i);
        }
        list.push_back(std::move(e));
      }
    }
    return true;
  }
  static size_t TableIndex(std::string_view name) {
    static constexpr const char* kAll[] = {"BLOCK", "LAYER", "STYLE", "LTYPE", "VIEW",
                                           "UCS", "VPORT", "APPID", "DIMSTYLE", "VX"};
    for (size_t i = 0; i < std::size(kAll); ++i)
      if (name == kAll[i]) return i;
    return 0;
  }
  const std::vector<Entry>& EntriesOf(std::string_view name) const { return entries_[TableIndex(name)]; }
  std::string NameIn(std::string_view table, int index, const char* fallback) const {
    const std::vector<Entry>& list = EntriesOf(table);
    if (index >= 0 && static_cast<size_t>(index) < list.size() && !list[index].name.empty())
      return list[index].name;
    return fallback;
  }

  // ---- header variables the document takes
  void HeaderSection() {
    Text(9, "$ACADVER");
    Text(1, acadver_);
    Text(9, "$DWGCODEPAGE");
    Text(3, "ANSI_1252");
    Cursor c(p_, kHeaderVariablesAt, entities_start_);
    Point ins = P3(c);
    c.US();
    Point min = P3(c), max = P3(c);
    Point lmin = P2(c), lmax = P2(c);
    if (!c.ok()) return;
    Var("$INSBASE", ins, true);
    // A drawing never regenerated holds its extents inverted: they are left out then.
    if (min.x <= max.x && min.y <= max.y) {
      Var("$EXTMIN", min, true);
      Var("$EXTMAX", max, true);
    }
    Var("$LIMMIN", lmin, false);
    Var("$LIMMAX", lmax, false);
    // Further variables, each at the place every release from AC2.10 to AC1009 keeps it.
    for (const FixedVariable& f : kFixedVariables) {
      Cursor c(p_, f.at, entities_start_);
      if (f.kind == 'D') {
        const double x = c.RD();
        if (c.ok()) Real(f.name, f.code, x);
      } else if (f.kind == 'S') {
        const int x = c.RS();
        if (c.ok()) Integer(f.name, f.code, x);
      } else if (f.kind == 'L') {
        const int x = c.RS();
        if (c.ok()) Named(f.name, f.code, NameIn("LAYER", x, "0"));
      } else {
        const std::string_view x = c.Fixed(15);
        if (c.ok()) Named(f.name, f.code, x);
      }
    }
  }
  void Real(const char* name, int code, double v) {
    Text(9, name);
    R(code, v);
  }
  void Integer(const char* name, int code, int64_t v) {
    Text(9, name);
    I(code, v);
  }
  void Named(const char* name, int code, std::string_view v) {
    Text(9, name);
    Text(code, v);
  }
  void Var(const char* name, Point p, bool z) {
    Text(9, name);
    R(10, p.x);
    R(20, p.y);
    if (z) R(30, p.z);
  }

  void TableSection() {
    TableOf("VPORT", [&](const Entry& e, Cursor&) { Text(0, "VPORT"); Text(2, e.name); I(70, e.flags); });
    TableOf("LTYPE", [&](const Entry& e, Cursor& c) {
      Text(0, "LTYPE");
      Text(2, e.name);
      I(70, e.flags & ~0x40);
      Text(3, c.Fixed(48));
      I(72, c.RC());
      int n = std::min<int>(c.RC(), 12);
      I(73, n);
      R(40, c.RD());
      for (int k = 0; k < n; ++k) R(49, c.RD());
    });
    TableOf("LAYER", [&](const Entry& e, Cursor& c) {
      Text(0, "LAYER");
      Text(2, e.name);
      I(70, e.flags & ~0x40);
      int colour = c.RS();
      int ltype = c.RS();
      I(62, colour);
      Text(6, NameIn("LTYPE", ltype, "CONTINUOUS"));
    });
    TableOf("STYLE", [&](const Entry& e, Cursor& c) {
      Text(0, "STYLE");
      Text(2, e.name);
      I(70, e.flags & ~0x40);
      R(40, c.RD());
      R(41, c.RD());
      R(50, c.RD() * kDegrees);
      I(71, c.RC());
      R(42, c.RD());
      Text(3, c.Fixed(64));
      if (c.left() >= 64 + (r12() ? 2 : 0)) Text(4, c.Fixed(64));
    });
    TableOf("VIEW", [&](const Entry& e, Cursor&) { Text(0, "VIEW"); Text(2, e.name); I(70, e.flags); });
    TableOf("UCS", [&](const Entry& e, Cursor&) { Text(0, "UCS"); Text(2, e.name); I(70, e.flags); });
    TableOf("APPID", [&](const Entry& e, Cursor&) { Text(0, "APPID"); Text(2, e.name); I(70, e.flags & ~0x40); });
    TableOf("DIMSTYLE", [&](const Entry& e, Cursor&) { Text(0, "DIMSTYLE"); Text(2, e.name); I(70, e.flags); });
  }

  // One table: its entries with the fields the reader takes, then the rest of each record's bytes
  // as they were, so nothing of an entry is lost.
  template <typename Fields>
  void TableOf(const char* name, Fields fields) {
    const TablePos* t = Locator(name);
    const std::vector<Entry>& list = EntriesOf(name);
    Text(0, "TABLE");
    Text(2, name);
    I(70, static_cast<int64_t>(list.size()));
    for (const Entry& e : list) {
      const size_t end = e.at + t->size - (r12() ? 2 : 0);
      Cursor c(p_, e.at + 1 + 32 + (r12() ? 2 : 0), end);
      fields(e, c);
      if (c.ok() && c.left() > 0) Chunks(c.at(), c.left());
    }
    Text(0, "ENDTAB");
  }
  void Chunks(size_t at, size_t n) {
    for (size_t k = 0; k < n; k += 127) Binary(310, p_ + at + k, std::min<size_t>(127, n - k));
  }

  // ---- blocks: each BLOCK .. ENDBLK run of the block section, named by the table entry that
  // gives its address
  void BlockSection() {
    if (blocks_size_ == 0) return;
    Records(blocks_start_, blocks_start_ + blocks_size_, "blocks", true);
    if (in_block_) {
      Text(0, "ENDBLK");
      Text(8, "0");
      in_block_ = false;
    }
  }

  // The records of a section from begin to end. A record whose length does not fit ends the
  // section with what was read before it.
  void Records(size_t begin, size_t end, const char* what, bool blocks) {
    size_t at = begin;
    // Records are 8 bytes at least, so a walk of the sections without loops reads no more than
    // this; jumps that lead back over what was read end the walk there.
    size_t budget = (end - begin + extras_size_) / 8 + 1;
    std::vector<size_t> jumps_taken;
    while (at < end) {
      if (budget-- == 0) {
        Note(what, at, "jumps loop");
        break;
      }
      if (end - at < 8) {
        if (!OnlyZeros(at, end)) Note(what, at, "record cut short");
        break;
      }
      const uint8_t type = p_[at];
      const uint16_t length = Le16(p_ + at + 2);
      if (length < 8 + (r12() ? 2 : 0) || length > end - at) {
        Note(what, at, "record length");
        break;
      }
      if ((type & 0x7F) == kJump && !blocks && length >= 8) {
        // The entity list goes on elsewhere: in the extra section when the address says so.
        // Each jump is taken once.
        const uint32_t to = Le32(p_ + at + 4);
        const bool extras = (to & 0x80000000u) != 0;
        const size_t target = extras ? extras_start_ + (to & kAddressMask) : to;
        const size_t lo = extras ? extras_start_ : entities_start_;
        const size_t hi = extras ? extras_start_ + extras_size_ : entities_end_;
        const bool again = std::find(jumps_taken.begin(), jumps_taken.end(), at) != jumps_taken.end();
        if (again || target < lo || target >= hi) {
          Note(what, at, "jump");
          break;
        }
        jumps_taken.push_back(at);
        extras_reached_ |= extras;
        at = target;
        end = hi;
        continue;
      }
      // An erased entity keeps its place in the file and nothing else.
      if (!(type & 0x80)) Entity(at, length, blocks);
      at += length;
    }
  }
  bool OnlyZeros(size_t at, size_t end) const {
    for (; at < end; ++at)
      if (p_[at]) return false;
    return true;
  }
  void Note(const char* what, size_t at, const char* why) {
    char s[96];
    std::snprintf(s, sizeof s, "%s: %s at %zu", what, why, at);
    d_.damage.push_back(s);
  }

  // ---- one entity record
  struct Common {
    int type = 0;
    uint8_t flag = 0;
    int layer = 0, opts = 0, extra = 0, colour = -1, ltype = -1;
    double elevation = 0, thickness = 0;
    uint64_t handle = 0;
    bool has_handle = false;
    size_t data_at = 0, data_size = 0;  // the extended data's bytes
  };

  void Entity(size_t at, uint16_t length, bool blocks) {
    Common e;
    e.type = p_[at] & 0x7F;
    e.flag = p_[at + 1];
    const size_t end = at + length - (r12() ? 2 : 0);
    bool crc_ok = true;
    if (r12()) crc_ok = DwgCrc(p_ + at, length - 2, kCrcSeed) == Le16(p_ + end);
    Cursor c(p_, at + 4, end);
    e.layer = c.US();
    e.opts = c.US();
    if (r12() && (e.flag & kHasExtra)) e.extra = c.RC();
    if (e.flag & kHasColour) e.colour = c.RC();
    if (e.extra & kExtraHasData) {
      e.data_size = c.US();
      e.data_at = c.at();
      c.Take(e.data_size);
    }
    if (e.flag & kHasLinetype) {
      // A byte before AC1009, where its last value stands for by block.
      e.ltype = r12() ? c.RS() : c.RC();
      if (!r12() && e.ltype == 0xFF) e.ltype = 0x7FFE;
    }
    if ((e.flag & kHasElevation) && !PointsCarryZ(e.type)) e.elevation = c.RD();
    if (e.flag & kHasThickness) e.thickness = c.RD();
    if (r12() && (e.flag & kHasHandle)) {
      uint8_t n = c.RC();
      if (n > 8) c.Take(SIZE_MAX);
      for (uint8_t k = 0; k < n && c.ok(); ++k) e.handle = (e.handle << 8) | c.RC();
      e.has_handle = true;
    }
    if (e.extra & kExtraHasViewport) c.US();

    const char* kind = KindName(e.type);
    const size_t mark = d_.groups.size();
    const char* why = nullptr;
    if (!crc_ok) {
      why = "CRC";
    } else if (!kind) {
      why = "no kind for this type";
    } else if (!c.ok()) {
      why = "data does not fit";
    } else if ((e.flag & kUnknownFlag) && e.type != kPolyline) {
      why = "flag not understood";
    } else {
      if (e.type == kBlock && blocks) OpenBlock(at, c, e);
      else Head(e, kind);
      bool ok = Fields(e, c);
      if (!ok || !c.ok() || c.left() != 0) {
        d_.groups.resize(mark);
        why = "data does not fit";
        if (e.type == kBlock && blocks) in_block_ = false;
      } else {
        ExtendedData(e);
        if (e.type == kEndBlock && blocks) in_block_ = false;
      }
    }
    if (why) Raw(at, length, e, kind, why);
  }

  // The kinds whose points hold their own z from AC1006 on: for them the elevation flag says the
  // points are flat instead.
  bool PointsCarryZ(int type) const {
    return r10_on() && (type == kLine || type == kPoint || type == k3dLine || type == k3dFace);
  }

  void Head(const Common& e, const char* kind) {
    Text(0, kind);
    if (e.has_handle) Hex(5, e.handle);
    Text(8, NameIn("LAYER", e.layer, "0"));
    if (e.ltype >= 0) {
      if (e.ltype == 0x7FFF) Text(6, "BYLAYER");
      else if (e.ltype == 0x7FFE) Text(6, "BYBLOCK");
      else Text(6, NameIn("LTYPE", e.ltype, "CONTINUOUS"));
    }
    if (e.colour >= 0) I(62, e.colour);
    if (e.flag & kHasThickness) R(39, e.thickness);
  }

  // A record that does not read keeps its kind, layer and bytes.
  void Raw(size_t at, uint16_t length, const Common& e, const char* kind, const char* why) {
    std::string name = kind ? kind : "TYPE" + std::to_string(e.type);
    char where[32];
    std::snprintf(where, sizeof where, "%zX", at);
    d_.kept_raw.push_back(std::string(where) + " " + name + ": " + why);
    if (std::strcmp(why, "CRC") == 0) d_.damage.push_back(std::string("entity at ") + where + ": CRC");
    // Inside a block only its own BLOCK and ENDBLK open and close it.
    if (e.type == kBlock || e.type == kEndBlock) name = "TYPE" + std::to_string(e.type);
    Text(0, name);
    Text(8, NameIn("LAYER", e.layer, "0"));
    Chunks(at, length);
  }

  void OpenBlock(size_t at, Cursor&, const Common& e) {
    if (in_block_) {
      Text(0, "ENDBLK");
      Text(8, "0");
    }
    std::string name;
    const uint32_t offset = static_cast<uint32_t>(at - blocks_start_);
    for (const Entry& b : EntriesOf("BLOCK"))
      if (b.address == offset) name = b.name;
    if (name.empty()) name = "*U" + std::to_string(++unnamed_);
    block_name_ = name;
    Head(e, "BLOCK");
    in_block_ = true;
  }

  // ---- points: flat ones take the elevation, others their own z
  Point P2(Cursor& c, double z = 0) {
    Point p;
    p.x = c.RD();
    p.y = c.RD();
    p.z = z;
    return p;
  }
  Point P3(Cursor& c) {
    Point p;
    p.x = c.RD();
    p.y = c.RD();
    p.z = c.RD();
    return p;
  }
  // A flat point leaves out its z, as DXF does: most of these drawings are flat, and the
  // model stays small.
  void Pt(int code, Point p) {
    R(code, p.x);
    R(code + 10, p.y);
    if (p.z != 0 || code == 210) R(code + 20, p.z);
  }
  // A point of a kind whose points carry z: flat when the record says so.
  Point PZ(Cursor& c, const Common& e) { return (e.flag & kHasElevation) ? P2(c) : P3(c); }

  void Extrusion(Cursor& c) {
    Point n = P3(c);
    Pt(210, n);
  }

  bool Fields(const Common& e, Cursor& c) {
    const int o = e.opts;
    const double z = e.elevation;
    switch (e.type) {
      case kLine:
      case k3dLine: {
        Point a, b;
        if (r10_on()) {
          a = PZ(c, e);
          b = PZ(c, e);
        } else {
          a = P2(c);
          if (e.type == k3dLine && (o & 1)) a.z = c.RD();
          b = P2(c);
          if (e.type == k3dLine && (o & 2)) b.z = c.RD();
        }
        Pt(10, a);
        Pt(11, b);
        if (r12() && (o & 1) && e.type == kLine) Extrusion(c);
        return true;
      }
      case kPoint: {
        Pt(10, r10_on() ? PZ(c, e) : P2(c));
        if (r12() && (o & 1)) Extrusion(c);
        return true;
      }
      case kCircle:
      case kArc: {
        Pt(10, P2(c, z));
        R(40, c.RD());
        if (e.type == kArc) {
          R(50, c.RD() * kDegrees);
          R(51, c.RD() * kDegrees);
        }
        if (o & 1) Extrusion(c);
        return true;
      }
      case kTrace:
      case kSolid: {
        for (int k = 0; k < 4; ++k) Pt(10 + k, P2(c, z));
        if (o & 1) Extrusion(c);
        return true;
      }
      case k3dFace: {
        for (int k = 0; k < 4; ++k) {
          Point p;
          if (r10_on()) {
            p = PZ(c, e);
          } else {
            p = P2(c);
            if (o & (1 << k)) p.z = c.RD();
          }
          Pt(10 + k, p);
        }
        return true;
      }
      case kShape: {
        Pt(10, P2(c, z));
        R(40, c.RD());
        int number = c.RC();
        if (o & 1) R(50, c.RD() * kDegrees);
        int style = (o & 2) ? c.RC() : 0;
        Text(2, ShapeName(style, number));
        if (o & ~3) return false;
        return true;
      }
      case kText: return TextFields(e, c, z);
      case kAttdef:
      case kAttrib: return AttributeFields(e, c, z);
      case kBlock: {
        Point base = P2(c, z);
        std::string name = block_name_;
        if (o & 4) {
          std::string_view stored = c.TV();
          if (name.empty()) name = std::string(stored);
        }
        if (o & 2) Text(1, c.TV());
        Text(2, name);
        I(70, BlockFlags(name));
        Pt(10, base);
        Text(3, name);
        return (o & ~6) == 0;
      }
      case kEndBlock: return true;
      case kInsert: {
        const int block = c.RS();
        Point at = P2(c, z);
        if (e.flag & kFollows) I(66, 1);
        Text(2, NameIn("BLOCK", block, "*U"));
        Pt(10, at);
        if (o & 1) R(41, c.RD());
        if (o & 2) R(42, c.RD());
        if (o & 4) R(50, c.RD() * kDegrees);
        if (o & 8) R(43, c.RD());
        if (o & 0x10) I(70, c.US());
        if (o & 0x20) I(71, c.US());
        if (o & 0x40) R(44, c.RD());
        if (o & 0x80) R(45, c.RD());
        if (o & 0x100) Extrusion(c);
        return (o & ~0x1FF) == 0;
      }
      case kSeqend: {
        c.RL();  // where its owner lies
        return true;
      }
      case kPolyline: {
        I(66, 1);
        Pt(10, Point{0, 0, z});
        if (o & 1) I(70, c.RC());
        if (o & 2) R(40, c.RD());
        if (o & 4) R(41, c.RD());
        if (o & 8) Extrusion(c);
        if (o & 0x10) I(71, c.US());
        if (o & 0x20) I(72, c.US());
        if (o & 0x40) I(73, c.US());
        if (o & 0x80) I(74, c.US());
        if (o & 0x100) I(75, c.US());
        return (o & ~0x1FF) == 0;
      }
      case kVertex: {
        Pt(10, P2(c, z));
        if (o & 1) R(40, c.RD());
        if (o & 2) R(41, c.RD());
        if (o & 4) R(42, c.RD());
        if (o & 8) I(70, c.RC());
        if (o & 0x10) R(50, c.RD() * kDegrees);
        return (o & ~0x1F) == 0;
      }
      case kDimension: return DimensionFields(e, c, z);
      case kViewport: {
        Pt(10, P3(c));
        R(40, c.RD());
        R(41, c.RD());
        I(69, c.US());
        return o == 0;
      }
      case kEndRepeat: {
        I(70, c.US());
        I(71, c.US());
        R(40, c.RD());
        R(41, c.RD());
        return true;
      }
      case kRepeat:
      case kLoad:
        // Kinds that draw nothing: their fields travel as their bytes.
        if (c.left() > 0) Chunks(c.at(), c.left());
        c.Take(c.left());
        return true;
    }
    return false;
  }

  bool TextFields(const Common& e, Cursor& c, double z) {
    const int o = e.opts;
    Pt(10, P2(c, z));
    R(40, c.RD());
    Text(1, c.TV());
    if (o & 1) R(50, c.RD() * kDegrees);
    if (o & 2) R(41, c.RD());
    if (o & 4) R(51, c.RD() * kDegrees);
    if (o & 8) Text(7, NameIn("STYLE", c.RC(), "STANDARD"));
    if (o & 0x10) I(71, c.RC());
    if (o & 0x20) I(72, c.RC());
    if (o & 0x40) Pt(11, P2(c, z));
    if (o & 0x80) Extrusion(c);
    if (o & 0x100) I(73, c.RC());
    return (o & ~0x1FF) == 0;
  }

  bool AttributeFields(const Common& e, Cursor& c, double z) {
    const int o = e.opts;
    const bool def = e.type == kAttdef;
    Pt(10, P2(c, z));
    R(40, c.RD());
    Text(1, c.TV());
    if (def) Text(3, c.TV());
    Text(2, c.TV());
    I(70, c.RC());
    if (o & 1) I(73, c.RC());
    if (o & 2) R(50, c.RD() * kDegrees);
    if (o & 4) R(41, c.RD());
    if (o & 8) R(51, c.RD() * kDegrees);
    if (o & 0x10) Text(7, NameIn("STYLE", c.RC(), "STANDARD"));
    if (o & 0x20) I(71, c.RC());
    if (o & 0x40) I(72, c.RC());
    if (o & 0x80) Pt(11, P2(c, z));
    if (o & 0x100) Extrusion(c);
    if (o & 0x200) I(74, c.RC());
    return (o & ~0x3FF) == 0;
  }

  bool DimensionFields(const Common& e, Cursor& c, double z) {
    const int o = e.opts;
    const int block = c.RS();
    Point def = r10_on() ? P3(c) : P2(c, z);
    Point mid = P2(c, z);
    Text(2, NameIn("BLOCK", block, "*U"));
    Pt(10, def);
    Pt(11, mid);
    if (o & 1) Pt(12, P2(c, z));
    if (o & 2) I(70, c.RC());
    if (o & 4) Text(1, c.TV());
    for (int k = 0; k < 4; ++k)
      if (o & (8 << k)) Pt(13 + k, r10_on() && k < 3 ? P3(c) : P2(c, z));
    if (o & 0x80) R(40, c.RD());
    if (o & 0x100) R(50, c.RD() * kDegrees);
    if (o & 0x200) R(51, c.RD() * kDegrees);
    if (o & 0x400) R(52, c.RD() * kDegrees);
    if (o & 0x800) R(53, c.RD() * kDegrees);
    if (o & 0x1000) Extrusion(c);
    if (o & 0x8000) Text(3, NameIn("DIMSTYLE", c.RS(), "STANDARD"));
    return (o & 0x6000) == 0;
  }

  std::string ShapeName(int style, int number) const {
    // The shape file is not read: the name says which shape of which file ("ES#131").
    return NameIn("STYLE", style, "") + "#" + std::to_string(number);
  }

  int BlockFlags(const std::string& name) const {
    for (const Entry& b : EntriesOf("BLOCK"))
      if (b.name == name) return b.flags & ~0x40;
    return name.size() > 1 && name[0] == '*' ? 1 : 0;
  }

  // Extended data, its items as the 1000 groups of DXF; items it does not know end it, and the
  // rest is kept as its bytes.
  void ExtendedData(const Common& e) {
    if (e.data_size == 0) return;
    Cursor c(p_, e.data_at, e.data_at + e.data_size);
    bool named = false;
    while (c.ok() && c.left() > 0) {
      const size_t start = c.at();
      const int code = c.RC();
      bool known = true;
      switch (code) {
        case 0: Text(1000, c.Bytes(c.RC())); break;
        case 1: Text(1001, NameIn("APPID", c.RS(), "ACAD")); named = true; break;
        case 2: Text(1002, c.RC() ? "}" : "{"); break;
        case 3: Text(1003, NameIn("LAYER", c.RS(), "0")); break;
        case 4: { std::string_view b = c.Bytes(c.RC()); Binary(1004, reinterpret_cast<const uint8_t*>(b.data()), b.size()); break; }
        case 5: {
          // A handle: eight bytes, most significant first, as the file's own handles.
          const std::string_view b = c.Bytes(8);
          uint64_t v = 0;
          for (char x : b) v = (v << 8) | static_cast<uint8_t>(x);
          if (c.ok()) Hex(1005, v);
          break;
        }
        case 10: case 11: case 12: case 13: Pt(1000 + code, P3(c)); break;
        case 40: case 41: case 42: R(1000 + code, c.RD()); break;
        case 70: I(1070, c.RS()); break;
        case 71: I(1071, static_cast<int32_t>(c.RL())); break;
        default: known = false;
      }
      if (!known || !c.ok() || !named) {
        if (!named) Text(1001, "ACAD");
        Binary(1004, p_ + start, e.data_at + e.data_size - start);
        return;
      }
    }
  }

  // ---- groups
  void Text(int code, std::string_view s) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kText;
    g.size = static_cast<uint32_t>(s.size());
    // Kinds and the names of layers, linetypes, styles and blocks repeat on every record: their
    // bytes are kept once and shared.
    const bool name = code == 0 || code == 6 || code == 7 || code == 8 || (code == 2 && s.size() <= 32);
    if (name) {
      auto [it, added] = shared_.try_emplace(std::string(s), d_.arena.size());
      if (added) d_.arena.append(s);
      g.offset = it->second;
    } else {
      g.offset = d_.arena.size();
      d_.arena.append(s);
    }
    d_.groups.push_back(g);
  }
  void Binary(int code, const uint8_t* bytes, size_t n) {
    Text(code, std::string_view(reinterpret_cast<const char*>(bytes), n));
    d_.groups.back().type = GroupType::kBinary;
  }
  void R(int code, double v) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kReal;
    g.real = std::isfinite(v) ? v : 0;
    d_.groups.push_back(g);
  }
  void I(int code, int64_t v) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kInteger;
    g.integer = v;
    d_.groups.push_back(g);
  }
  void Hex(int code, uint64_t h) {
    char s[20];
    std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(h));
    Text(code, s);
  }

  const uint8_t* p_;
  size_t size_;
  Drawing& d_;
  KitStatus& status_;
  std::string acadver_;
  int version_ = kVersionR12;
  size_t entities_start_ = 0, entities_end_ = 0, blocks_start_ = 0, blocks_size_ = 0,
         extras_start_ = 0, extras_size_ = 0;
  std::vector<TablePos> tables_;
  std::vector<Entry> entries_[10];
  bool in_block_ = false;
  std::unordered_map<std::string, uint64_t> shared_;
  bool extras_reached_ = false;
  std::string block_name_;
  int unnamed_ = 0;
};

std::string VersionText(const uint8_t* data, size_t size) {
  size_t n = 0;
  while (n < size && n < 6 && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

bool IsLegacyDwg(const uint8_t* data, size_t size) {
  if (size < 5) return false;
  int v = VersionIndexOf(VersionText(data, size));
  return v >= kVersionR1 && v <= kVersionR12;
}

bool ReadLegacyDwg(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status) {
  *drawing = Drawing();
  *status = KitStatus();
  bool ok = false;
  if (!IsLegacyDwg(data, size)) {
    *status = {size >= 6 ? kKitVersionNotSupported : kKitNotADrawing, 0, VersionText(data, size)};
  } else {
    ok = LegacyReader(data, size, drawing, status).Read();
  }
  if (ok) {
    drawing->kind = kKindDwg;
    // The reserve is a guess from the file's size: what it left over goes back, unless that is
    // little, when a copy of the whole (as much again, for a moment) would cost more.
    auto trim = [](auto& v) {
      if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
    };
    trim(drawing->groups);
    trim(drawing->records);
    trim(drawing->arena);
  } else {
    *drawing = Drawing();
    SetKitLastError(*status);
  }
  return ok;
}

}  // namespace platform::dwgkit
