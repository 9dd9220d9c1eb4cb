/*
 * Turns the bytes of a DXF file into a Drawing in two passes. GroupReader flattens either form,
 * ASCII or binary, into one array of groups whose text lies in the drawing's arena;
 * StructureBuilder then walks that array and builds records, tables, blocks and entity lists that
 * refer to groups and records by index, so the arrays may grow without breaking them. ReadDxf
 * tells the formats apart, hands DWG bytes to their own reader and empties the drawing when a DXF
 * pass fails. ReadDrawingFile only fetches the bytes through the kit host and passes them on. The
 * second pass can also run alone over groups that another reader has laid out in DXF order.
 */
#include "platform/dwgkit/dxf_reader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dwg_reader.h"
#include "platform/dwgkit/kit_host.h"

namespace platform::dwgkit {

namespace {

// The binary form's sentinel: its title, CR LF, SUB and NUL.
constexpr uint8_t kBinarySentinel[kBinarySentinelSize] = {
    0x41, 0x75, 0x74, 0x6f, 0x43, 0x41, 0x44, 0x20, 0x42, 0x69, 0x6e,
    0x61, 0x72, 0x79, 0x20, 0x44, 0x58, 0x46, 0x0d, 0x0a, 0x1a, 0x00};

// Returns a view into the same bytes, so it lives no longer than they do. Line feeds are not
// stripped, because NextLine has already cut them off.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A number as the peers read it: the leading number of the trimmed text, at least one digit.
bool ParseReal(std::string_view s, double* v) {
  s = Trim(s);
  // std::from_chars takes a minus sign but refuses a plus.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  // Text after the number is ignored, so "12abc" gives 12, while a number too large for a double
  // fails.
  return r.ec == std::errc() && r.ptr != s.data();
}
bool ParseInteger(std::string_view s, int64_t* v) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  // The parse stops at a decimal point, so "1.0" already gives 1 here. The real-number step below
  // is reached by text that does not start with digits, such as ".5", which gives 0, and by digits
  // that overflow 64 bits.
  if (r.ec == std::errc() && r.ptr != s.data()) return true;
  // Some writers put integers as reals ("1.0"); their whole part is the value.
  double d = 0;
  // Casting a double that does not fit is undefined, so the range is checked first. The test is
  // written as a negated "inside" so that NaN, which fails both comparisons, is refused too.
  if (!ParseReal(s, &d) || !(d > -9.2e18 && d < 9.2e18)) return false;
  *v = static_cast<int64_t>(d);
  return true;
}

// One pass over the bytes that turns them into groups, up to 0 EOF or the end of the bytes.
class GroupReader {
 public:
  GroupReader(const uint8_t* data, size_t size, Drawing* d, KitStatus* status)
      : p_(reinterpret_cast<const char*>(data)), size_(size), d_(*d), status_(*status) {}

  // Each turn takes a code line and a value line. Bytes that end cleanly between two groups are
  // accepted even without 0 EOF; a code line with no value after it is damage.
  bool ReadAscii() {
    // A byte-order mark some writers put first carries no group.
    if (size_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
    // Two lines a group: counting them first spares the copies of a growing array.
    size_t lines = 0;
    for (const char* p = p_ + pos_; (p = static_cast<const char*>(std::memchr(p, '\n', size_ - (p - p_)))); ++p)
      ++lines;
    // The extra one covers a last line without a line feed: four lines with three line feeds give
    // 3 / 2 + 1 = 2 groups.
    d_.groups.reserve(lines / 2 + 1);
    d_.arena.reserve(size_ / 3 + 16);
    std::string_view code_line, value;
    while (NextLine(&code_line)) {
      int code = 0;
      std::string_view c = Trim(code_line);
      auto r = std::from_chars(c.data(), c.data() + c.size(), code);
      // Unlike a value, a code must fill its whole line. A blank line where a code is due is
      // therefore damage, and the range check lets the cast to 16 bits below keep the value.
      if (c.empty() || r.ec != std::errc() || r.ptr != c.data() + c.size() || code < -32768 ||
          code > 32767)
        return Damaged(line_);
      // line_ still counts the code line here, so the line reported is the one where the value was
      // due.
      if (!NextLine(&value)) return Damaged(line_ + 1);
      Group g;
      g.code = static_cast<int16_t>(code);
      g.type = TypeOfCode(code);
      if (g.type == GroupType::kReal) {
        if (!ParseReal(value, &g.real)) return Damaged(line_);
      } else if (g.type == GroupType::kInteger) {
        if (!ParseInteger(value, &g.integer)) return Damaged(line_);
      } else {
        StoreBytes(&g, value);
      }
      d_.groups.push_back(g);
      // Whatever follows the EOF group is left unread.
      if (code == 0 && Trim(value) == "EOF") break;
    }
    return true;
  }

  // Expects bytes that begin with the sentinel, since it starts reading right behind it. The form
  // has no marks to find the next group by, so each value must be taken at its exact width or
  // everything after it is misread.
  bool ReadBinary() {
    pos_ = kBinarySentinelSize;
    // The first group is 0 SECTION: with 2-byte codes its code is two NULs.
    bool wide = size_ >= pos_ + 2 && p_[pos_] == 0 && p_[pos_ + 1] == 0;
    // No group takes fewer than 3 bytes; what is not needed is given back at the end.
    d_.groups.reserve(size_ / 3 + 16);
    d_.arena.reserve(size_ / 4 + 16);
    while (pos_ < size_) {
      size_t at = pos_;
      int code = 0;
      if (wide) {
        if (!Take(2)) return Damaged(at);
        code = static_cast<int16_t>(U16(at));
      } else {
        if (!Take(1)) return Damaged(at);
        code = static_cast<uint8_t>(p_[at]);
        // With 1-byte codes, 255 announces a 2-byte code behind it: the bytes FF E8 03 give
        // 0x03E8, which is 1000.
        if (code == 255) {
          if (!Take(2)) return Damaged(at);
          code = static_cast<int16_t>(U16(at + 1));
        }
      }
      Group g;
      g.code = static_cast<int16_t>(code);
      g.type = TypeOfCode(code);
      size_t v = pos_;
      // These chunks carry a length byte and then that many bytes, at most 255. The test comes
      // before those on the type because a chunk may hold NULs, which would cut it short if it
      // were read as text.
      if ((code >= 310 && code <= 319) || code == 1004) {
        if (!Take(1)) return Damaged(v);
        size_t n = static_cast<uint8_t>(p_[v]);
        if (!Take(n)) return Damaged(v);
        g.type = GroupType::kBinary;
        StoreBytes(&g, std::string_view(p_ + v + 1, n));
      } else if (g.type == GroupType::kReal) {
        if (!Take(8)) return Damaged(v);
        // Copied bytewise because the value may stand at any alignment.
        std::memcpy(&g.real, p_ + v, 8);
      } else if (g.type == GroupType::kInteger) {
        size_t width = IntegerWidth(code, wide);
        if (!Take(width)) return Damaged(v);
        g.integer = SignedAt(v, width);
      } else {
        // Text runs to its NUL, which is skipped but not stored. The search is bounded by the
        // bytes left, so text without an end is reported at its start.
        const void* nul = std::memchr(p_ + v, 0, size_ - v);
        if (!nul) return Damaged(v);
        size_t n = static_cast<const char*>(nul) - (p_ + v);
        pos_ = v + n + 1;
        StoreBytes(&g, std::string_view(p_ + v, n));
      }
      d_.groups.push_back(g);
      if (code == 0 && d_.Bytes(g) == "EOF") break;
    }
    return true;
  }

 private:
  // A last line without a line feed still counts, but a line feed at the very end does not open
  // another, empty line. The view points into the input, so a value must be stored to outlast it.
  bool NextLine(std::string_view* line) {
    if (pos_ >= size_) return false;
    const void* nl = std::memchr(p_ + pos_, '\n', size_ - pos_);
    size_t end = nl ? static_cast<const char*>(nl) - p_ : size_;
    size_t stop = end;
    // Only one CR is dropped, and the test against pos_ keeps an empty line from looking at the
    // byte before it.
    if (stop > pos_ && p_[stop - 1] == '\r') --stop;
    *line = std::string_view(p_ + pos_, stop - pos_);
    pos_ = nl ? end + 1 : size_;
    ++line_;
    return true;
  }
  bool Take(size_t n) {
    // Comparing with what is left, instead of adding to pos_, cannot overflow. It relies on pos_
    // never passing size_, and a refused call leaves pos_ where it was.
    if (n > size_ - pos_) return false;
    pos_ += n;
    return true;
  }
  uint16_t U16(size_t at) const {
    // The low byte comes first. The casts to unsigned keep a byte of 0x80 or more from spreading
    // its sign over the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(p_[at]) |
                                 (static_cast<uint8_t>(p_[at + 1]) << 8));
  }
  int64_t SignedAt(size_t at, size_t width) const {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(p_[at + i])) << (8 * i);
    // Extends the sign to 64 bits: the bytes FE FF at width 2 give 0xFFFE, whose top bit is set,
    // so the upper 48 bits are filled and the result is -2. Width 8 is kept out because shifting
    // by 64 is undefined.
    if (width < 8 && (v >> (8 * width - 1)) & 1) v |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(v);
  }
  // Called only for codes that TypeOfCode calls integers, and the two must stay in step: an
  // integer code added there with another width than 2 bytes needs its range here.
  static size_t IntegerWidth(int code, bool wide) {
    if (code >= 290 && code <= 299) return 1;
    if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) ||
        code == 1071)
      return 4;
    if (code >= 160 && code <= 169) return 8;
    (void)wide;
    return 2;
  }
  void StoreBytes(Group* g, std::string_view bytes) {
    // An offset is kept instead of a pointer because the arena may move as it grows.
    g->offset = d_.arena.size();
    g->size = static_cast<uint32_t>(bytes.size());
    d_.arena.append(bytes);
  }
  // Returns false so that a caller can record the place and give up in one statement. The place is
  // a byte offset for the binary form and a line number counted from 1 for ASCII.
  bool Damaged(size_t where) {
    status_ = {kind_binary_ ? kKitDamagedAtOffset : kKitDamagedAtLine, static_cast<int64_t>(where), ""};
    return false;
  }

 public:
  // Must be set before reading starts; it decides only how Damaged reports a place.
  bool kind_binary_ = false;

 private:
  const char* p_;
  size_t size_;
  size_t pos_ = 0;
  size_t line_ = 0;
  Drawing& d_;
  KitStatus& status_;
};

// The second pass: sections, tables, blocks and entity lists over the groups read.
class StructureBuilder {
 public:
  StructureBuilder(Drawing* d, KitStatus* status) : d_(*d), status_(*status) {}

  // Finds each section's range of groups and hands it to Section, then lets Finish complete the
  // drawing. Groups outside sections are skipped, and a section with no ENDSEC runs up to EOF or
  // the last group.
  bool Build() {
    const size_t n = d_.groups.size();
    bool any_section = false;
    bool after_endsec = false;
    size_t i = 0;
    while (i < n) {
      const Group& g = d_.groups[i];
      std::string name;
      if (g.code == 0 && Text(g) == "SECTION") {
        ++i;
        if (i < n && d_.groups[i].code == 2) name = std::string(Text(d_.groups[i++]));
      } else if (g.code == 2 && after_endsec) {
        // A section name straight after ENDSEC, its "0 SECTION" left out: read on as a section.
        name = std::string(Text(g));
        ++i;
      } else if (g.code == 0 && Text(g) == "EOF") {
        break;
      } else {
        // Only the group directly after ENDSEC may stand in for a section start, so any other
        // group ends that chance.
        after_endsec = false;
        ++i;
        continue;
      }
      any_section = true;
      size_t end = i;
      while (end < n && !(d_.groups[end].code == 0 &&
                          (Text(d_.groups[end]) == "ENDSEC" || Text(d_.groups[end]) == "EOF")))
        ++end;
      Section(name, i, end);
      after_endsec = end < n && Text(d_.groups[end]) == "ENDSEC";
      // ENDSEC is stepped over, but EOF is left in place so that the next turn sees it and stops.
      i = end + (after_endsec ? 1 : 0);
    }
    if (!any_section) {
      status_ = {kKitNotADrawing, 0, ""};
      return false;
    }
    return Finish();
  }

 private:
  std::string_view Text(const Group& g) const { return Trim(d_.Bytes(g)); }

  // Cuts the range into records, each starting at a code 0 group and running up to the next.
  // HEADER has no records and is handled first; TABLES, BLOCKS and ENTITIES fill lists of their
  // own and do not appear in the drawing's sections.
  void Section(const std::string& name, size_t begin, size_t end) {
    if (name == "HEADER") return Header(begin, end);
    size_t first_record = begin;
    while (first_record < end && d_.groups[first_record].code != 0) ++first_record;
    std::vector<uint32_t> records;
    for (size_t i = first_record; i < end;) {
      size_t j = i + 1;
      while (j < end && d_.groups[j].code != 0) ++j;
      records.push_back(AddRecord(i, j, name == "ENTITIES" || name == "BLOCKS" ||
                                            name == "OBJECTS" || name == "CLASSES"));
      i = j;
    }
    if (name == "TABLES") return Tables(records);
    if (name == "BLOCKS") return Blocks(records);
    if (name == "ENTITIES") {
      std::vector<uint32_t> owners = GroupChildren(records);
      // Entities wait in these lists until Finish, when the two space blocks are sure to exist.
      // Vertices, attributes and their SEQEND are left out, as they are reached through their
      // owner.
      for (uint32_t r : owners) (d_.records[r].flags & kPaperSpace ? paper_ : model_).push_back(r);
      return;
    }
    if (name == "CLASSES") {
      // Classes name the drawing's own types first, in their order.
      for (uint32_t r : records) {
        const Record& rec = d_.records[r];
        for (uint32_t k = 1; k < rec.count; ++k)
          if (d_.GroupOf(rec, k).code == 1) {
            d_.TypeCode(Text(d_.GroupOf(rec, k)));
            break;
          }
      }
    }
    // CLASSES arrives here too, beside OBJECTS and sections of any other name. The two numbers
    // give the groups that stand before the first record.
    d_.sections.push_back({name, static_cast<uint32_t>(begin),
                           static_cast<uint32_t>(first_record - begin), std::move(records)});
  }

  // A code 9 group names a variable and the groups up to the next 9 are its value: 9 $EXTMIN
  // followed by 10, 20 and 30 gives a first index just after the 9 and a count of 3.
  void Header(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Group& g = d_.groups[i];
      if (g.code == 9) {
        d_.header.push_back({std::string(Text(g)), static_cast<uint32_t>(i + 1), 0});
      } else if (!d_.header.empty()) {
        ++d_.header.back().count;
      }
    }
  }

  uint32_t AddRecord(size_t begin, size_t end, bool typed) {
    Record r;
    r.first = static_cast<uint32_t>(begin);
    r.count = static_cast<uint32_t>(end - begin);
    std::string_view kind = Text(d_.groups[begin]);
    if (typed) r.type = static_cast<int16_t>(d_.TypeCode(kind));
    bool has_handle = false;
    for (size_t i = begin + 1; i < end; ++i) {
      const Group& g = d_.groups[i];
      // Fields after an embedded object, control groups or extended data are not the record's.
      if (g.code == 101 || g.code >= 1000) break;
      // The first group that parses as a handle wins; one that does not parse leaves the search
      // open for a later group.
      if (!has_handle && (g.code == 5 || (g.code == 105 && kind == "DIMSTYLE")))
        has_handle = ParseHandle(d_.Bytes(g), &r.handle);
      else if (g.code == 67 && g.type == GroupType::kInteger && g.integer == 1)
        r.flags |= kPaperSpace;
    }
    // Despite its name, the flag marks a record whose handle the file did not give; Finish looks
    // for it when it hands out new ones.
    if (!has_handle) r.flags |= kHandleGiven;
    else if (r.handle >= max_handle_) max_handle_ = r.handle;
    d_.records.push_back(r);
    return static_cast<uint32_t>(d_.records.size() - 1);
  }

  bool IsKind(uint32_t r, std::string_view kind) const { return Text(d_.groups[d_.records[r].first]) == kind; }

  // Vertices of a POLYLINE and attributes of an INSERT belong to it, with the SEQEND after them;
  // the owners are returned. A run of children never nests, so hostile files cannot deepen it.
  std::vector<uint32_t> GroupChildren(const std::vector<uint32_t>& records) {
    std::vector<uint32_t> owners;
    owners.reserve(records.size());
    for (size_t i = 0; i < records.size();) {
      uint32_t owner = records[i++];
      // The child's name serves twice: its kind is matched below, and its first letter tells a
      // POLYLINE's run from an INSERT's.
      const char* child = IsKind(owner, "POLYLINE") ? "VERTEX" : IsKind(owner, "INSERT") ? "ATTRIB" : nullptr;
      if (child) {
        size_t j = i;
        while (j < records.size() && IsKind(records[j], child)) ++j;
        // A POLYLINE takes the SEQEND after it even without vertices. An INSERT without attributes
        // takes it only if its 66 group says attributes follow; otherwise the SEQEND stays an
        // entry of its own.
        bool follows = j > i || (child[0] == 'A' && HasAttributesFlag(owner)) || child[0] == 'V';
        if (follows && j < records.size() && IsKind(records[j], "SEQEND")) ++j;
        // Only a count is stored, because Section adds records in file order and the children
        // stand directly after their owner. A POLYLINE with three VERTEX records and a SEQEND gets
        // 4.
        d_.records[owner].children = static_cast<uint32_t>(j - i);
        i = j;
      }
      owners.push_back(owner);
    }
    return owners;
  }
  bool HasAttributesFlag(uint32_t r) const {
    const Record& rec = d_.records[r];
    for (uint32_t k = 1; k < rec.count; ++k) {
      const Group& g = d_.GroupOf(rec, k);
      if (g.code == 66) return g.type == GroupType::kInteger && g.integer == 1;
    }
    return false;
  }

  void Tables(const std::vector<uint32_t>& records) {
    // Points into d_.tables, which may move when a table is added, so it is set again after each
    // push_back.
    Table* open = nullptr;
    for (uint32_t r : records) {
      if (IsKind(r, "TABLE")) {
        Table t;
        t.record = r;
        const Record& rec = d_.records[r];
        for (uint32_t k = 1; k < rec.count; ++k)
          if (d_.GroupOf(rec, k).code == 2) {
            t.name = std::string(Text(d_.GroupOf(rec, k)));
            break;
          }
        d_.tables.push_back(std::move(t));
        open = &d_.tables.back();
      } else if (IsKind(r, "ENDTAB")) {
        open = nullptr;
      } else if (open) {
        // Entries outside TABLE and ENDTAB remain among the drawing's records but belong to no
        // table.
        open->entries.push_back(r);
      }
    }
  }

  void Blocks(const std::vector<uint32_t>& records) {
    // Grouping comes first so that a block's entity list holds owners only, as the lists for
    // ENTITIES do.
    std::vector<uint32_t> owners = GroupChildren(records);
    bool open = false;
    for (uint32_t r : owners) {
      if (IsKind(r, "BLOCK")) {
        // A BLOCK inside a block ends the one before: blocks never nest in the file.
        Block b;
        b.begin = r;
        const Record& rec = d_.records[r];
        for (uint32_t k = 1; k < rec.count; ++k) {
          const Group& g = d_.GroupOf(rec, k);
          if (g.code == 101 || g.code >= 1000) break;
          if (g.code == 2 || (g.code == 3 && b.name.empty())) b.name = std::string(Text(g));
        }
        d_.blocks.push_back(std::move(b));
        open = true;
      } else if (IsKind(r, "ENDBLK")) {
        if (open) d_.blocks.back().end = r;
        open = false;
      } else if (open) {
        d_.blocks.back().entities.push_back(r);
      }
    }
  }

  // Returns an index instead of a pointer, since adding the second space block may move the first.
  // A block made here has only its name, with no BLOCK or ENDBLK record behind it.
  uint32_t SpaceBlock(const char* name) {
    for (size_t i = 0; i < d_.blocks.size(); ++i)
      if (::strcasecmp(d_.blocks[i].name.c_str(), name) == 0) return static_cast<uint32_t>(i);
    Block b;
    b.name = name;
    d_.blocks.push_back(std::move(b));
    return static_cast<uint32_t>(d_.blocks.size() - 1);
  }

  // Every drawing has the layers "0" and "Defpoints"; a file that lacks them gets them here,
  // marked as the kit's own.
  void EnsureLayer(const char* name) {
    // If the file has several LAYER tables, the last one is used.
    Table* table = nullptr;
    for (Table& t : d_.tables)
      if (t.name == "LAYER") table = &t;
    if (!table) {
      // New groups go behind all those read, so the ranges held by existing records stay valid.
      size_t begin = d_.groups.size();
      PushText(0, "TABLE");
      PushText(2, "LAYER");
      Table t;
      t.name = "LAYER";
      t.record = AddRecord(begin, d_.groups.size(), false);
      d_.records[t.record].flags |= kAddedByKit;
      d_.tables.push_back(std::move(t));
      table = &d_.tables.back();
    }
    for (uint32_t r : table->entries) {
      const Record& rec = d_.records[r];
      for (uint32_t k = 1; k < rec.count; ++k) {
        const Group& g = d_.GroupOf(rec, k);
        if (g.code == 2) {
          std::string_view n = Text(g);
          // The view has no NUL at its end, so the lengths are compared first; a layer named
          // "0-WALLS" is then not taken for "0".
          if (n.size() == std::strlen(name) && ::strncasecmp(n.data(), name, n.size()) == 0) return;
          break;
        }
      }
    }
    size_t begin = d_.groups.size();
    PushText(0, "LAYER");
    PushText(2, name);
    PushInteger(70, 0);
    PushInteger(62, 7);
    PushText(6, "Continuous");
    // The record has no handle group, so AddRecord marks it and Finish numbers it like any other
    // record without a handle.
    uint32_t r = AddRecord(begin, d_.groups.size(), false);
    d_.records[r].flags |= kAddedByKit;
    table->entries.push_back(r);
  }
  void PushText(int code, std::string_view text) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kText;
    g.offset = d_.arena.size();
    g.size = static_cast<uint32_t>(text.size());
    d_.arena.append(text);
    d_.groups.push_back(g);
  }
  void PushInteger(int code, int64_t v) {
    Group g;
    g.code = static_cast<int16_t>(code);
    g.type = GroupType::kInteger;
    g.integer = v;
    d_.groups.push_back(g);
  }

  // A table holds each name once: a later entry of a name already there (without regard to
  // case, as names are looked up) is kept in the record but purged, so lookups by name and by
  // index agree on the first.
  void PurgeRepeatedNames() {
    for (const Table& t : d_.tables) {
      // Names are unique within one table only, so a layer and a text style may share one. With
      // "Walls" and then "WALLS" in the same table, the second is purged.
      std::unordered_set<std::string> seen;
      for (uint32_t r : t.entries) {
        std::string name(RecordView(d_, d_.records[r]).Text(2));
        // std::toupper is undefined for negative values, which bytes above 0x7F would be where
        // char is signed.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!seen.insert(std::move(name)).second) d_.records[r].flags |= kPurged;
      }
    }
  }

  // The order matters: the added layers must exist before repeated names are purged and before
  // handles are given out, and both space blocks must exist before the waiting entities are moved
  // into them.
  bool Finish() {
    EnsureLayer("0");
    EnsureLayer("Defpoints");
    PurgeRepeatedNames();
    d_.acadver = HeaderText(d_, "$ACADVER");
    // A file that names no version is accepted and keeps the drawing's default; one that names an
    // unknown version is refused.
    if (!d_.acadver.empty()) {
      int v = VersionIndexOf(d_.acadver);
      if (v < 0) {
        status_ = {kKitVersionNotSupported, 0, d_.acadver};
        return false;
      }
      d_.version = v;
    }
    d_.code_page = HeaderText(d_, "$DWGCODEPAGE");
    KitHandle seed = 0;
    ParseHandle(HeaderText(d_, "$HANDSEED"), &seed);
    // The seed must lie above every handle read, or a new one could repeat it: a seed of 0x20
    // beside a highest handle of 0x2F gives 0x30. The 1 keeps the null handle 0 from being given
    // out. After the loop below, the seed is the next free handle.
    d_.handle_seed = std::max<KitHandle>({seed, max_handle_ + 1, 1});
    // Records the file gave no handle get the next ones, in file order.
    for (Record& r : d_.records)
      if (r.flags & kHandleGiven) r.handle = d_.handle_seed++;
    d_.model_space = SpaceBlock("*Model_Space");
    d_.paper_space = SpaceBlock("*Paper_Space");
    // This reference is taken only after both SpaceBlock calls, because a call that adds a block
    // may move the vector it points into.
    auto& ms = d_.blocks[d_.model_space].entities;
    ms.insert(ms.end(), model_.begin(), model_.end());
    auto& ps = d_.blocks[d_.paper_space].entities;
    ps.insert(ps.end(), paper_.begin(), paper_.end());
    return true;
  }

  Drawing& d_;
  KitStatus& status_;
  KitHandle max_handle_ = 0;
  std::vector<uint32_t> model_, paper_;
};

// Matches texts such as "AC1032" and "AC2.10". Six bytes are required because ReadDxf copies that
// many into the status.
bool StartsLikeDwg(const uint8_t* data, size_t size) {
  return size >= 6 && data[0] == 'A' && data[1] == 'C' && (data[2] == '1' || data[2] == '2') &&
         (data[3] == '.' || (data[3] >= '0' && data[3] <= '9'));
}

bool OnlyBlanks(const uint8_t* data, size_t size) {
  // std::strchr also finds the NUL that ends its string, so a zero byte would pass as a blank
  // without the second test.
  for (size_t i = 0; i < size; ++i)
    if (!std::strchr(" \t\r\n", data[i]) || data[i] == 0) return false;
  return true;
}

}  // namespace

const uint8_t* BinaryDxfSentinel() { return kBinarySentinel; }

// The groups must already be in the drawing. On failure the drawing is left as it stands, so
// emptying it is up to the caller.
bool BuildDrawingStructure(Drawing* drawing, KitStatus* status) {
  return StructureBuilder(drawing, status).Build();
}

bool IsBinaryDxf(const uint8_t* data, size_t size) {
  return size >= kBinarySentinelSize && std::memcmp(data, kBinarySentinel, kBinarySentinelSize) == 0;
}

// The tests run from the most certain to the least: empty input, readable DWG, other DWG versions,
// and then DXF, where ASCII is assumed for anything without the binary sentinel.
bool ReadDxf(const uint8_t* data, size_t size, Drawing* drawing, KitStatus* status) {
  *drawing = Drawing();
  *status = KitStatus();
  bool ok = false;
  if (size == 0 || OnlyBlanks(data, size)) {
    *status = {kKitNotADrawing, 0, ""};
  } else if (IsReadableDwg(data, size)) {
    // The result is passed on as it is; the clean-up at the end of this function does not run for
    // DWG input.
    return ReadDwg(data, size, drawing, status);
  } else if (StartsLikeDwg(data, size)) {
    // A DWG file of a version the binary reader does not read: its version text comes first.
    *status = {kKitVersionNotSupported, 0, std::string(reinterpret_cast<const char*>(data), 6)};
  } else {
    GroupReader reader(data, size, drawing, status);
    bool binary = IsBinaryDxf(data, size);
    reader.kind_binary_ = binary;
    drawing->kind = binary ? kKindBinaryDxf : kKindAsciiDxf;
    ok = binary ? reader.ReadBinary() : reader.ReadAscii();
    if (ok) ok = StructureBuilder(drawing, status).Build();
    if (ok) {
      // The reader's guesses at the sizes are given back: the model keeps only what it holds.
      drawing->groups.shrink_to_fit();
      drawing->records.shrink_to_fit();
      drawing->arena.shrink_to_fit();
    }
  }
  if (!ok) {
    // Nothing half-built is kept.
    *drawing = Drawing();
    SetKitLastError(*status);
  }
  return ok;
}

bool ReadDrawingFile(const char* path, Drawing* drawing, KitStatus* status) {
  *drawing = Drawing();
  const KitHost& host = CurrentKitHost();
  KitFile f = host.io_open_read(path);
  if (!f) {
    *status = {kKitFileNotFound, 0, path};
    SetKitLastError(*status);
    return false;
  }
  long length = host.io_length(f);
  // A length the host cannot tell counts as an empty file, which ReadDxf then refuses as not a
  // drawing.
  if (length < 0) length = 0;
  // Gives the buffer back to the same host that allocated it, on every way out of the function.
  struct Freer {
    const KitHost& host;
    void operator()(void* p) const { host.mem_free(p); }
  };
  // The extra byte keeps the request above zero for an empty file.
  std::unique_ptr<uint8_t, Freer> bytes(static_cast<uint8_t*>(host.mem_alloc(length + 1)), Freer{host});
  if (!bytes) {
    host.io_close(f);
    *status = {kKitOutOfMemory, 0, path};
    SetKitLastError(*status);
    return false;
  }
  size_t got = 0;
  // The host may deliver less than asked, so reading goes on until the length is reached or
  // nothing more comes. Only the bytes that arrived are passed on.
  while (got < static_cast<size_t>(length)) {
    size_t n = host.io_read(bytes.get() + got, 1, length - got, f);
    if (n == 0) break;
    got += n;
  }
  host.io_close(f);
  bool ok = ReadDxf(bytes.get(), got, drawing, status);
  if (!ok) {
    // ReadDxf knows no path, so it is filled in here and the last error is set again to carry it.
    // A name already present, such as a version text, says more and is kept.
    if (status->name.empty()) status->name = path;
    SetKitLastError(*status);
  }
  return ok;
}

}  // namespace platform::dwgkit
