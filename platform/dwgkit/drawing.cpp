/*
 * Looks things up in a drawing's model and turns stored text into values: group codes into value
 * types, version texts into indexes, kind names into type codes, hex text into handles and bytes.
 * Names are found by walking the lists front to back, so the first match wins, and a returned
 * pointer lasts only until its list changes. The header readers go through FindHeader and then
 * read the variable's first value group by its stored type, with the caller's fallback when there
 * is none.
 */
#include "platform/dwgkit/drawing.h"

#include <strings.h>

#include <charconv>
#include <cstdlib>

namespace platform::dwgkit {

// The ranges do not overlap, so their order is free. What none of them covers is text, and that
// includes handles such as 5 and 330 and the hex chunks of 310; kBinary never comes from here.
GroupType TypeOfCode(int code) {
  if (code >= 10 && code <= 59) return GroupType::kReal;
  if (code >= 60 && code <= 99) return GroupType::kInteger;
  if (code >= 110 && code <= 149) return GroupType::kReal;
  if (code >= 160 && code <= 179) return GroupType::kInteger;
  if (code >= 210 && code <= 239) return GroupType::kReal;
  if (code >= 270 && code <= 299) return GroupType::kInteger;
  if (code >= 370 && code <= 389) return GroupType::kInteger;
  if (code >= 400 && code <= 409) return GroupType::kInteger;
  if (code >= 420 && code <= 429) return GroupType::kInteger;
  if (code >= 440 && code <= 459) return GroupType::kInteger;
  if (code >= 460 && code <= 469) return GroupType::kReal;
  if (code >= 1010 && code <= 1059) return GroupType::kReal;
  if (code >= 1060 && code <= 1071) return GroupType::kInteger;
  return GroupType::kText;
}

namespace {

// -1 unless the whole text is a number: "1015" gives 1015, while "1015x" and an empty text give
// -1.
int Digits(std::string_view s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : -1;
}

struct NamedType {
  const char* name;
  int code;
};
constexpr NamedType kFixedTypes[] = {
    {"LINE", kTypeLine},         {"CIRCLE", kTypeCircle},       {"ELLIPSE", kTypeEllipse},
    {"SPLINE", kTypeSpline},     {"TEXT", kTypeText},           {"ARC", kTypeArc},
    {"BLOCK", kTypeBlock},       {"ENDBLK", kTypeEndBlock},     {"INSERT", kTypeInsert},
    {"ATTDEF", kTypeAttdef},     {"ATTRIB", kTypeAttrib},       {"SEQEND", kTypeSeqend},
    {"POLYLINE", kTypePolyline}, {"VERTEX", kTypeVertex},       {"DIMENSION", kTypeDimension},
    {"VIEWPORT", kTypeViewport}, {"MTEXT", kTypeMText},         {"MLINE", kTypeMLine},
};

}  // namespace

int VersionIndexOf(std::string_view v) {
  if (v.size() < 3 || v.substr(0, 2) != "AC") return -1;
  std::string_view rest = v.substr(2);
  // The first releases wrote "AC1.2" .. "AC1.50" and "AC2.10" .. "AC2.6x".
  if (rest.size() >= 2 && rest[1] == '.') {
    if (rest[0] == '1') return kVersionR1;
    if (rest[0] == '2') return kVersionR2;
    return -1;
  }
  // The bounds also take the numbers between releases: 1008 and 1010 both give kVersionR12, and
  // 1018 gives kVersionLater. A failed Digits gives -1, which the range test turns away.
  int n = Digits(rest);
  if (n < 1000 || n > 1099) return -1;
  if (n <= 1002) return kVersionR2;
  if (n <= 1004) return kVersionR25;
  if (n <= 1006) return kVersionR10;
  if (n <= 1011) return kVersionR12;
  if (n <= 1013) return kVersionR13;
  if (n == 1014) return kVersionR14;
  if (n == 1015) return kVersionR2000;
  return kVersionLater;
}

// Kinds outside the fixed table are numbered by their place in drawing_types: the first new name
// gets 32, the next 33, and asking again gives the same code. Names must not be removed or
// reordered there, since records keep these codes.
int Drawing::TypeCode(std::string_view name) {
  for (const NamedType& t : kFixedTypes)
    if (name == t.name) return t.code;
  for (size_t i = 0; i < drawing_types.size(); ++i)
    if (drawing_types[i] == name) return kFirstDrawingType + static_cast<int>(i);
  drawing_types.emplace_back(name);
  return kFirstDrawingType + static_cast<int>(drawing_types.size() - 1);
}

std::string Drawing::TypeName(int code) const {
  for (const NamedType& t : kFixedTypes)
    if (code == t.code) return t.name;
  // A code below 32 wraps to a huge unsigned index here, but the test on the code itself comes
  // first in the return and gives "".
  size_t i = static_cast<size_t>(code - kFirstDrawingType);
  return code >= kFirstDrawingType && i < drawing_types.size() ? drawing_types[i] : "";
}

const HeaderVariable* Drawing::FindHeader(std::string_view name) const {
  for (const HeaderVariable& v : header)
    if (v.name == name) return &v;
  return nullptr;
}

const Table* Drawing::FindTable(std::string_view name) const {
  for (const Table& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

const Block* Drawing::FindBlock(std::string_view name) const {
  // The sizes are compared first because a string_view need not end in a null, and a comparison
  // over name.size() alone would accept a longer name that starts the same.
  for (const Block& b : blocks)
    if (b.name.size() == name.size() && ::strncasecmp(b.name.data(), name.data(), name.size()) == 0)
      return &b;
  return nullptr;
}

// Counts capacity rather than size, since reserved room takes memory too; the 4 is the size of a
// uint32_t index.
size_t Drawing::MemoryBytes() const {
  size_t n = sizeof *this + groups.capacity() * sizeof(Group) + arena.capacity() +
             records.capacity() * sizeof(Record);
  for (const HeaderVariable& v : header) n += sizeof v + v.name.capacity();
  for (const Table& t : tables) n += sizeof t + t.entries.capacity() * 4;
  for (const Block& b : blocks) n += sizeof b + b.name.capacity() + b.entities.capacity() * 4;
  for (const Section& s : sections) n += sizeof s + s.records.capacity() * 4;
  return n;
}

std::string HeaderText(const Drawing& d, std::string_view name, std::string_view fallback) {
  const HeaderVariable* v = d.FindHeader(name);
  if (!v || v->count == 0) return std::string(fallback);
  const Group& g = d.groups[v->first];
  if (g.type == GroupType::kReal) return std::to_string(g.real);
  if (g.type == GroupType::kInteger) return std::to_string(g.integer);
  return std::string(d.Bytes(g));
}

// An integer group is widened, so a variable stored as 1 reads as 1.0; a text group gives the
// fallback.
double HeaderReal(const Drawing& d, std::string_view name, double fallback) {
  const HeaderVariable* v = d.FindHeader(name);
  if (!v || v->count == 0) return fallback;
  const Group& g = d.groups[v->first];
  if (g.type == GroupType::kReal) return g.real;
  if (g.type == GroupType::kInteger) return static_cast<double>(g.integer);
  return fallback;
}

// A real is not rounded here: it gives the fallback, just as a missing variable does.
int64_t HeaderInteger(const Drawing& d, std::string_view name, int64_t fallback) {
  const HeaderVariable* v = d.FindHeader(name);
  if (!v || v->count == 0) return fallback;
  const Group& g = d.groups[v->first];
  return g.type == GroupType::kInteger ? g.integer : fallback;
}

bool ParseHandle(std::string_view text, KitHandle* handle) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Sixteen hex digits fill the 64 bits of a handle, so a longer text is refused before parsing.
  if (text.empty() || text.size() > 16) return false;
  KitHandle v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  // The whole text must be hex: "2A" gives 42, but "0x2A" stops at the x and fails, leaving
  // *handle as the caller set it.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  *handle = v;
  return true;
}

// Adds to what out already holds, so a value split over several groups can be gathered by calling
// this in group order.
void Drawing::AppendBinary(const Group& g, std::string* out) const {
  const std::string_view chunk = Bytes(g);
  if (g.type == GroupType::kBinary) {
    out->append(chunk);
    return;
  }
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  // Two digits make a byte: "2A" gives 2 << 4 | 10 = 42. An odd last digit is dropped, and testing
  // i + 1 < size() avoids the wrap that size() - 1 would have on an empty chunk.
  for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
    const int hi = nibble(chunk[i]), lo = nibble(chunk[i + 1]);
    if (hi < 0 || lo < 0) break;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
}

}  // namespace platform::dwgkit
