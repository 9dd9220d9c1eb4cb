#include "platform/dwgkit/dxf_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_subclasses.h"
#include "platform/dwgkit/kit_host.h"

namespace platform::dwgkit {

namespace {

// The sections in the order every writer puts them, for those the file did not name itself.
constexpr const char* kStandardOrder[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};

int StandardRank(std::string_view name) {
  for (size_t i = 0; i < std::size(kStandardOrder); ++i)
    if (name == kStandardOrder[i]) return static_cast<int>(i);
  return static_cast<int>(std::size(kStandardOrder));
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsChunkCode(int code) { return (code >= 310 && code <= 319) || code == 1004; }

// Bytes a binary integer of the code takes, as the reader takes them.
size_t IntegerWidth(int code) {
  if (code >= 290 && code <= 299) return 1;
  if ((code >= 90 && code <= 99) || (code >= 420 && code <= 429) || (code >= 440 && code <= 459) ||
      code == 1071)
    return 4;
  if (code >= 160 && code <= 169) return 8;
  return 2;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a chunk an ASCII file held as hex; a digit that is not one ends them.
std::string HexBytes(std::string_view hex) {
  hex = TrimBlanks(hex);
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

class GroupWriter {
 public:
  GroupWriter(const Drawing& d, bool binary, std::string* out)
      : d_(d), binary_(binary), wide_(d.version >= kVersionR13), out_(*out) {}

  void Start() {
    if (binary_) out_.append(reinterpret_cast<const char*>(BinaryDxfSentinel()), kBinarySentinelSize);
  }

  void Text(int code, std::string_view text) {
    Code(code);
    if (binary_) {
      if (IsChunkCode(code)) return Chunk(HexBytes(text), code);
      out_.append(text);
      out_.push_back('\0');
      return;
    }
    // A line end inside a text would end the value: the caret form says it instead.
    for (char c : text) {
      if (c == '\n') out_.append("^J");
      else if (c == '\r') out_.append("^M");
      else out_.push_back(c);
    }
    out_.push_back('\n');
  }

  void Integer(int code, int64_t v) {
    Code(code);
    if (binary_) {
      size_t width = IntegerWidth(code);
      for (size_t i = 0; i < width; ++i) out_.push_back(static_cast<char>(static_cast<uint64_t>(v) >> (8 * i)));
      return;
    }
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out_.append(buffer, r.ptr);
    out_.push_back('\n');
  }

  void Real(int code, double v) {
    Code(code);
    if (binary_) {
      char bytes[8];
      std::memcpy(bytes, &v, 8);
      out_.append(bytes, 8);
      return;
    }
    out_.append(RealText(v));
    out_.push_back('\n');
  }

  void Binary(int code, std::string_view bytes) {
    if (binary_) {
      Code(code);
      return Chunk(std::string(bytes), code);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
      hex.push_back(kHex[c >> 4]);
      hex.push_back(kHex[c & 15]);
    }
    Text(code, hex);
  }

  void Write(const Group& g, int code) {
    Group as = g;
    as.code = static_cast<int16_t>(code);
    Write(as);
  }

  void Write(const Group& g) {
    // The binary form holds no comments: readers tell its code width from the first group.
    if (binary_ && g.code == 999) return;
    switch (g.type) {
      case GroupType::kText: return Text(g.code, d_.Bytes(g));
      case GroupType::kReal: return Real(g.code, g.real);
      case GroupType::kInteger: return Integer(g.code, g.integer);
      case GroupType::kBinary: return Binary(g.code, d_.Bytes(g));
    }
  }

 private:
  void Code(int code) {
    if (binary_) {
      if (!wide_ && code >= 0 && code < 255) {
        out_.push_back(static_cast<char>(code));
        return;
      }
      if (!wide_) out_.push_back(static_cast<char>(0xFF));
      out_.push_back(static_cast<char>(code & 0xFF));
      out_.push_back(static_cast<char>((code >> 8) & 0xFF));
      return;
    }
    char buffer[16];
    int n = std::snprintf(buffer, sizeof buffer, "%3d\n", code);
    out_.append(buffer, static_cast<size_t>(n));
  }

  // The binary form holds at most 255 bytes a chunk: longer ones go on in groups of the code.
  // The code of the first has been written.
  void Chunk(const std::string& bytes, int code) {
    size_t at = 0;
    do {
      if (at > 0) Code(code);
      size_t n = std::min<size_t>(bytes.size() - at, 255);
      out_.push_back(static_cast<char>(n));
      out_.append(bytes, at, n);
      at += n;
    } while (at < bytes.size());
  }

  const Drawing& d_;
  bool binary_, wide_;
  std::string& out_;
};

class DrawingWriter {
 public:
  DrawingWriter(const Drawing& d, bool binary, std::string* out)
      : d_(d), w_(d, binary, out), dwg_form_(d.kind == kKindDwg && d.version >= kVersionR13) {
    if (dwg_form_) CollectWritten();
  }

  void Write() {
    w_.Start();
    std::vector<std::string> order = SectionOrder();
    // Groups before the first section (comments) stay where they were.
    Groups(0, static_cast<uint32_t>(leading_));
    for (const std::string& name : order) {
      w_.Text(0, "SECTION");
      w_.Text(2, name);
      if (name == "HEADER") Header();
      else if (name == "TABLES") Tables();
      else if (name == "BLOCKS") Blocks();
      else if (name == "ENTITIES") Entities();
      else KeptSection(name);
      w_.Text(0, "ENDSEC");
    }
    w_.Text(0, "EOF");
  }

 private:
  // The sections in the order the file had them (the reader keeps every group it read, ahead
  // of those added since), with the ones the drawing has gained since in their standard place.
  std::vector<std::string> SectionOrder() {
    std::vector<std::string> order;
    const size_t n = d_.groups.size();
    for (size_t i = 0; i < n; ++i) {
      const Group& g = d_.groups[i];
      if (g.code != 0 || g.type != GroupType::kText) continue;
      std::string_view t = TrimBlanks(d_.Bytes(g));
      if (t == "EOF") {
        end_of_file_ = i;
        break;
      }
      if (t != "SECTION" || i + 1 == n || d_.groups[i + 1].code != 2) continue;
      if (order.empty()) leading_ = i;
      order.emplace_back(TrimBlanks(d_.Bytes(d_.groups[i + 1])));
    }
    // A file that never says EOF ends where the reader's own records begin.
    if (end_of_file_ == 0) {
      end_of_file_ = n;
      for (const Record& r : d_.records)
        if (r.flags & kAddedByKit) end_of_file_ = std::min<size_t>(end_of_file_, r.first);
    }
    auto has = [&](std::string_view name) { return std::find(order.begin(), order.end(), name) != order.end(); };
    auto add = [&](const std::string& name) {
      auto at = std::find_if(order.begin(), order.end(),
                             [&](const std::string& o) { return StandardRank(o) > StandardRank(name); });
      order.insert(at, name);
    };
    if (!has("HEADER") && !d_.header.empty()) add("HEADER");
    if (!has("TABLES") && std::any_of(d_.tables.begin(), d_.tables.end(), [&](const Table& t) { return TableWritten(t); }))
      add("TABLES");
    if (!has("BLOCKS") && std::any_of(d_.blocks.begin(), d_.blocks.end(), [](const Block& b) { return b.begin != UINT32_MAX; }))
      add("BLOCKS");
    if (!has("ENTITIES") && !EntitySection().empty()) add("ENTITIES");
    // A drawing the kit made keeps its own sections (classes, objects) only from R13 on, where
    // the file has them.
    for (const Section& s : d_.sections) {
      size_t named = std::count(order.begin(), order.end(), s.name);
      size_t kept = 0;
      for (const Section& t : d_.sections)
        if (t.name == s.name && &t <= &s) ++kept;
      if (kept > named && (d_.version >= kVersionR13 || StandardRank(s.name) == 6)) add(s.name);
    }
    return order;
  }

  void Groups(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) w_.Write(d_.groups[first + i]);
  }
  // A record as the model holds it; one of a drawing read from DWG in the form DXF gives it
  // (dxf_subclasses.h).
  void RecordGroups(uint32_t r, bool entity = false) {
    const Record& rec = d_.records[r];
    if (!dwg_form_) return Groups(rec.first, rec.count);
    DwgRecordDxfForm(d_, rec, entity, [this](KitHandle h) { return written_.count(h) > 0; }, &form_);
    for (const DxfFormItem& item : form_) {
      if (item.group == DxfFormItem::kMarker) w_.Text(item.code, item.marker);
      else w_.Write(d_.groups[item.group], item.code);
    }
  }
  // An entity with the vertices, attributes and SEQEND that belong to it; an erased one is gone.
  void Entity(uint32_t r) {
    if (d_.records[r].flags & kPurged) return;
    for (uint32_t i = 0; i <= d_.records[r].children && r + i < d_.records.size(); ++i) RecordGroups(r + i, true);
  }

  // The handles of the records the file will hold, for the references that lead to them.
  void CollectWritten() {
    std::vector<bool> left_out(d_.records.size(), false);
    for (size_t r = 0; r < d_.records.size(); ++r)
      if (d_.records[r].flags & kPurged)
        for (uint32_t i = 0; i <= d_.records[r].children && r + i < d_.records.size(); ++i) left_out[r + i] = true;
    for (const Table& t : d_.tables) {
      const bool whole = !TableWritten(t);
      if (whole) left_out[t.record] = true;
      for (uint32_t e : t.entries)
        if (whole || (d_.records[e].flags & kAddedByKit)) left_out[e] = true;
    }
    for (const Section& s : d_.sections)
      if (s.name == "OBJECTS")
        for (uint32_t r : s.records)
          if (IsDwgBytesObject(d_, d_.records[r])) left_out[r] = true;
    for (size_t r = 0; r < d_.records.size(); ++r)
      if (!left_out[r] && !(d_.records[r].flags & kHandleGiven) && d_.records[r].handle) written_.insert(d_.records[r].handle);
  }

  // The seed stays the file's until a record made since reading (its groups stand after those
  // the file held) has taken a handle at or beyond it; some files store handles past their
  // own seed, and those stay as they were.
  void Header() {
    KitHandle seed = 0;
    ParseHandle(HeaderText(d_, "$HANDSEED"), &seed);
    KitHandle highest = 0;
    bool added = false;
    for (const Record& r : d_.records)
      if (!(r.flags & (kHandleGiven | kAddedByKit)) && r.first > end_of_file_) {
        highest = std::max(highest, r.handle);
        added = true;
      }
    for (const HeaderVariable& v : d_.header) {
      if (v.first == 0) continue;
      if (v.name == "$HANDSEED" && v.count > 0 && added && highest >= seed) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(highest + 1));
        w_.Write(d_.groups[v.first - 1]);
        w_.Text(d_.groups[v.first].code, hex);
        Groups(v.first + 1, v.count - 1);
        continue;
      }
      // A DWG drawing of a release before R12 goes out as R12 DXF: its model holds R12's groups,
      // and R12 is the oldest DXF that other readers take.
      if (v.name == "$ACADVER" && v.count == 1 && d_.kind == kKindDwg && d_.version < kVersionR12) {
        w_.Write(d_.groups[v.first - 1]);
        w_.Text(d_.groups[v.first].code, "AC1009");
        continue;
      }
      Groups(v.first - 1, v.count + 1);
    }
  }

  bool TableWritten(const Table& t) const {
    if (!(d_.records[t.record].flags & kAddedByKit)) return true;
    return std::any_of(t.entries.begin(), t.entries.end(),
                       [&](uint32_t r) { return !(d_.records[r].flags & kAddedByKit); });
  }

  void Tables() {
    for (const Table& t : d_.tables) {
      if (!TableWritten(t)) continue;
      RecordGroups(t.record);
      for (uint32_t r : t.entries)
        if (!(d_.records[r].flags & kAddedByKit)) RecordGroups(r);
      w_.Text(0, "ENDTAB");
    }
  }

  // The entities a space block holds between its BLOCK and ENDBLK; the rest of a space's
  // entities stand in the ENTITIES section.
  static bool InsideBlock(const Block& b, uint32_t r) {
    return b.begin != UINT32_MAX && b.end != UINT32_MAX && r > b.begin && r < b.end;
  }
  bool IsSpace(const Block& b) const {
    return &b == d_.ModelSpace() || &b == d_.PaperSpace();
  }

  void Blocks() {
    for (const Block& b : d_.blocks) {
      if (b.begin == UINT32_MAX) continue;
      RecordGroups(b.begin, true);
      for (uint32_t r : b.entities)
        if (!IsSpace(b) || InsideBlock(b, r)) Entity(r);
      if (b.end != UINT32_MAX) RecordGroups(b.end, true);
      else w_.Text(0, "ENDBLK");
    }
  }

  // Model and paper space entities of the ENTITIES section, in the order the file gave them
  // (records are numbered in file order) and those added since after them.
  std::vector<uint32_t> EntitySection() const {
    std::vector<uint32_t> model, paper, all;
    if (const Block* ms = d_.ModelSpace())
      for (uint32_t r : ms->entities)
        if (!InsideBlock(*ms, r)) model.push_back(r);
    if (const Block* ps = d_.PaperSpace())
      for (uint32_t r : ps->entities)
        if (!InsideBlock(*ps, r)) paper.push_back(r);
    std::merge(model.begin(), model.end(), paper.begin(), paper.end(), std::back_inserter(all));
    return all;
  }

  void Entities() {
    for (uint32_t r : EntitySection()) Entity(r);
  }

  void KeptSection(const std::string& name) {
    size_t nth = section_seen_[name]++;
    for (const Section& s : d_.sections) {
      if (s.name != name) continue;
      if (nth-- > 0) continue;
      Groups(s.first_group, s.lead_count);
      if (dwg_form_ && name == "OBJECTS") return DwgObjects(s);
      for (uint32_t r : s.records) RecordGroups(r);
      return;
    }
  }

  // The objects of a drawing read from DWG: the root dictionary first, as readers take the
  // first object for it; those kept as DWG bytes are left out, and so are the references to them.
  void DwgObjects(const Section& s) {
    auto root = std::find_if(s.records.begin(), s.records.end(),
                             [&](uint32_t r) { return IsRootDictionary(d_, d_.records[r]); });
    if (root != s.records.end()) RecordGroups(*root);
    for (auto it = s.records.begin(); it != s.records.end(); ++it)
      if (it != root && !IsDwgBytesObject(d_, d_.records[*it])) RecordGroups(*it);
  }

  const Drawing& d_;
  GroupWriter w_;
  const bool dwg_form_;
  std::unordered_set<KitHandle> written_;
  std::vector<DxfFormItem> form_;
  std::map<std::string, size_t> section_seen_;
  size_t leading_ = 0;
  size_t end_of_file_ = 0;
};

}  // namespace

std::string RealText(double v) {
  char buffer[40];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, r.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

bool WriteDxf(const Drawing& d, int form, std::string* out, KitStatus* status) {
  out->clear();
  *status = KitStatus();
  if (form != kDxfAscii && form != kDxfBinary) {
    *status = {kKitWriteFailed, 0, "form " + std::to_string(form)};
    SetKitLastError(*status);
    return false;
  }
  // Roughly what the groups take as text, so the output grows once or twice.
  out->reserve(d.groups.size() * 12 + d.arena.size());
  DrawingWriter(d, form == kDxfBinary, out).Write();
  return true;
}

bool WriteFileWhole(const char* path, const std::string& bytes, KitStatus* status) {
  *status = KitStatus();
  const KitHost& host = CurrentKitHost();
  auto fail = [&](KitFile f, const std::string& temporary) {
    if (f) host.io_close(f);
    if (!temporary.empty() && host.io_remove) host.io_remove(temporary.c_str());
    *status = {kKitWriteFailed, 0, path ? path : ""};
    SetKitLastError(*status);
    return false;
  };
  if (!path || !*path || !host.io_rename || !host.io_remove) return fail(0, "");
  std::string target = path;
  size_t cut = target.find_last_of('/');
  std::string directory = cut == std::string::npos ? "" : target.substr(0, cut + 1);
  std::string file = target.substr(directory.size());
  if (file.empty()) return fail(0, "");
  std::random_device seed;
  std::mt19937_64 pick(seed());
  std::string temporary;
  KitFile f = 0;
  for (int attempt = 0; attempt < 32 && !f; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".krt%012llx",
                  static_cast<unsigned long long>(pick() & 0xFFFFFFFFFFFFull));
    temporary = directory + "." + file + suffix;
    // "x": the name must be new, so a file planted under it is never written through.
    f = host.io_open(temporary.c_str(), "wbx");
  }
  if (!f) return fail(0, "");
  size_t written = 0;
  while (written < bytes.size()) {
    size_t n = host.io_write(bytes.data() + written, 1, bytes.size() - written, f);
    if (n == 0) return fail(f, temporary);
    written += n;
  }
  if (host.io_close(f) != 0) return fail(0, temporary);
  if (host.io_rename(temporary.c_str(), path) != 0) return fail(0, temporary);
  return true;
}

bool WriteDxfFile(const char* path, const Drawing& d, int form, KitStatus* status) {
  std::string bytes;
  if (!WriteDxf(d, form, &bytes, status)) return false;
  return WriteFileWhole(path, bytes, status);
}

}  // namespace platform::dwgkit
