/*
 * Adds records to a drawing and changes fields of existing ones by appending to its group array
 * and text arena. A RecordBuilder writes a record's groups and Finish registers the run, so
 * nothing else may append groups between the two; an entry is therefore finished before TableFor
 * is called, which may add a TABLE record. The setters change a value in place through OwnGroup,
 * or move the record to the end when the code is new to it. Removal marks records as purged and
 * takes the block and its table entry out of their lists, while the groups stay.
 */
#include "platform/dwgkit/drawing_edit.h"

#include "platform/dwgkit/drawing_views.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <cstdio>

namespace platform::dwgkit {

namespace {

// The set callback must fill the union member that matches type, because readers choose the member
// by the type alone.
void Push(Drawing& d, int code, GroupType type, auto set) {
  Group g;
  g.code = static_cast<int16_t>(code);
  g.type = type;
  set(g);
  d.groups.push_back(g);
}

void PushText(Drawing& d, int code, std::string_view text) {
  Push(d, code, GroupType::kText, [&](Group& g) {
    // The offset is the arena's end before the bytes go in, so the append has to come after: with
    // 10 bytes in the arena, "LINE" gets offset 10 and size 4.
    g.offset = d.arena.size();
    g.size = static_cast<uint32_t>(text.size());
  });
  d.arena.append(text);
}

// Where a record's own fields end: before an embedded object or its extended data.
uint32_t OwnEnd(const Drawing& d, const Record& r) {
  // Starts past the 0 group. A record of 8 groups whose 1001 is at index 6 gives 6; one without
  // such groups gives its full count.
  for (uint32_t i = 1; i < r.count; ++i) {
    int code = d.GroupOf(r, i).code;
    if (code == 101 || code >= 1000) return i;
  }
  return r.count;
}

}  // namespace

// begin_ is taken before the first PushText, so the 0 group counts as part of the record. The
// handle is used up here, whether or not Finish is called.
RecordBuilder::RecordBuilder(Drawing& d, std::string_view kind)
    : d_(d), begin_(d.groups.size()), handle_(d.handle_seed++) {
  PushText(d_, 0, kind);
  char hex[24];
  // Handles are stored as hex text: 42 becomes "2A", which ParseHandle reads back.
  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(handle_));
  PushText(d_, 5, hex);
}

RecordBuilder& RecordBuilder::Text(int code, std::string_view text) {
  PushText(d_, code, text);
  return *this;
}
RecordBuilder& RecordBuilder::Integer(int code, int64_t value) {
  Push(d_, code, GroupType::kInteger, [&](Group& g) { g.integer = value; });
  return *this;
}
RecordBuilder& RecordBuilder::Real(int code, double value) {
  Push(d_, code, GroupType::kReal, [&](Group& g) { g.real = value; });
  return *this;
}

// The run is whatever was appended since the constructor. The type stays 0, so a caller whose
// record needs a type code sets it afterwards; a second call would register the same groups again.
uint32_t RecordBuilder::Finish() {
  Record r;
  r.first = static_cast<uint32_t>(begin_);
  r.count = static_cast<uint32_t>(d_.groups.size() - begin_);
  r.handle = handle_;
  d_.records.push_back(r);
  return static_cast<uint32_t>(d_.records.size() - 1);
}

// The name is compared with its case. The reference returned holds only until another table is
// added, since the vector may move.
Table& TableFor(Drawing& d, std::string_view name) {
  for (Table& t : d.tables)
    if (t.name == name) return t;
  size_t begin = d.groups.size();
  PushText(d, 0, "TABLE");
  PushText(d, 2, name);
  Record r;
  r.first = static_cast<uint32_t>(begin);
  // The groups 0 and 2 are the whole record: its handle is kept in the Record alone, without a 5
  // group.
  r.count = 2;
  r.handle = d.handle_seed++;
  r.flags = kAddedByKit;
  d.records.push_back(r);
  Table t;
  t.name = std::string(name);
  t.record = static_cast<uint32_t>(d.records.size() - 1);
  d.tables.push_back(std::move(t));
  return d.tables.back();
}

// The pointer goes stale once a group is appended, because the array may move; use it before
// adding anything.
Group* OwnGroup(Drawing& d, uint32_t record, int code) {
  if (record >= d.records.size()) return nullptr;
  const Record& r = d.records[record];
  uint32_t end = OwnEnd(d, r);
  for (uint32_t i = 1; i < end; ++i)
    if (d.groups[r.first + i].code == code) return &d.groups[r.first + i];
  return nullptr;
}

namespace {

// Sets the record's group of the code through set: in place when it has one, else on a copy of
// the record at the end of the groups with the group added after its own fields.
void SetOwnGroup(Drawing& d, uint32_t record, int code, GroupType type, auto set) {
  if (record >= d.records.size()) return;
  if (Group* g = OwnGroup(d, record, code)) {
    set(*g);
    return;
  }
  // This refers into records, which do not grow here, so it stays valid while groups does.
  Record& r = d.records[record];
  uint32_t end = OwnEnd(d, r);
  size_t begin = d.groups.size();
  // Makes room for the copy and the added group in one step, so the loop below never reallocates.
  d.groups.reserve(begin + r.count + 1);
  // Reads through the old r.first, which must not change until the copy is done. A record of 5
  // groups with extended data from index 3 becomes 0 to 2, the new group, then 3 and 4, and its
  // count goes to 6.
  for (uint32_t i = 0; i < r.count; ++i) {
    if (i == end) Push(d, code, type, set);
    d.groups.push_back(d.groups[r.first + i]);
  }
  // Without extended data end equals the count, which the loop never reaches, so the new group
  // goes last.
  if (end == r.count) Push(d, code, type, set);
  // The old run stays in the array with no record naming it, so the indexes held by other records
  // and by header variables remain right.
  r.first = static_cast<uint32_t>(begin);
  r.count += 1;
}

}  // namespace

void SetRecordInteger(Drawing& d, uint32_t record, int code, int64_t value) {
  SetOwnGroup(d, record, code, GroupType::kInteger, [&](Group& g) {
    // A group already there keeps its type, so setting 3 on a real stores 3.0. Writing the other
    // union member would make readers take the bits for a wrong number.
    if (g.type == GroupType::kReal) g.real = static_cast<double>(value);
    else g.integer = value;
  });
}

void SetRecordReal(Drawing& d, uint32_t record, int code, double value) {
  SetOwnGroup(d, record, code, GroupType::kReal, [&](Group& g) {
    // An integer group takes the value cut toward zero: 2.7 becomes 2.
    if (g.type == GroupType::kInteger) g.integer = static_cast<int64_t>(value);
    else g.real = value;
  });
}

void SetRecordText(Drawing& d, uint32_t record, int code, std::string_view text) {
  // The old bytes stay where they are in the arena; the group names the new ones.
  const uint64_t offset = d.arena.size();
  // Tells whether a text group took the new offset. It stays false when the record does not exist
  // or its group holds a number, and then no bytes are added to the arena.
  bool used = false;
  SetOwnGroup(d, record, code, GroupType::kText, [&](Group& g) {
    if (g.type != GroupType::kText) return;
    g.offset = offset;
    g.size = static_cast<uint32_t>(text.size());
    used = true;
  });
  // The offset still fits at this point because SetOwnGroup appends groups but no text.
  if (used) d.arena.append(text);
}

void MakeSeedDrawing(Drawing* d, int version) {
  *d = Drawing{};
  d->version = version;
  d->kind = kKindDwg;
  static constexpr const char* kVersions[] = {"AC1.50", "AC1002", "AC1004", "AC1006", "AC1009",
                                              "AC1012", "AC1014", "AC1015", "AC1015"};
  // The clamp keeps the index within the nine names. The versions 7 and 8 both give "AC1015",
  // while d->version keeps the number passed in.
  d->acadver = kVersions[std::clamp(version, 0, 8)];
  auto header = [d](const char* name, auto fill) {
    // The place of the 9 group, which first and count leave out: for $ACADVER, the first variable,
    // at is 0, first is 1 and count is 1.
    size_t at = d->groups.size();
    PushText(*d, 9, name);
    fill();
    d->header.push_back({name, static_cast<uint32_t>(at + 1),
                         static_cast<uint32_t>(d->groups.size() - at - 1)});
  };
  header("$ACADVER", [d] { PushText(*d, 1, d->acadver); });
  header("$CLAYER", [d] { PushText(*d, 8, "0"); });
  header("$CECOLOR", [d] { Push(*d, 62, GroupType::kInteger, [](Group& g) { g.integer = 256; }); });
  header("$TILEMODE", [d] { Push(*d, 70, GroupType::kInteger, [](Group& g) { g.integer = 1; }); });
  // Gives back an index rather than a reference, since records may move as more are added.
  auto entry = [d](const char* table, const char* kind, auto fill) {
    RecordBuilder b(*d, kind);
    fill(b);
    uint32_t r = b.Finish();
    TableFor(*d, table).entries.push_back(r);
    return r;
  };
  // Making the tables up front fixes their order, and the entry calls below then find them.
  // Clearing the flag lets them pass for the drawing's own tables.
  for (const char* t : {"VPORT", "LTYPE", "LAYER", "STYLE", "VIEW", "UCS", "APPID", "DIMSTYLE",
                        "BLOCK_RECORD"})
    d->records[TableFor(*d, t).record].flags &= static_cast<uint8_t>(~kAddedByKit);
  for (const char* lt : {"ByBlock", "ByLayer", "Continuous"})
    entry("LTYPE", "LTYPE", [lt](RecordBuilder& b) { b.Text(2, lt).Integer(70, 0).Text(3, "").Integer(72, 65).Integer(73, 0).Real(40, 0); });
  entry("LAYER", "LAYER", [](RecordBuilder& b) { b.Text(2, "0").Integer(70, 0).Integer(62, 7).Text(6, "Continuous"); });
  entry("STYLE", "STYLE", [](RecordBuilder& b) {
    b.Text(2, "Standard").Integer(70, 0).Real(40, 0).Real(41, 1).Real(50, 0).Integer(71, 0).Real(42, 2.5).Text(3, "txt").Text(4, "");
  });
  entry("APPID", "APPID", [](RecordBuilder& b) { b.Text(2, "ACAD").Integer(70, 0); });
  KitHandle spaces[2];
  const char* names[2] = {"*Model_Space", "*Paper_Space"};
  for (int i = 0; i < 2; ++i) {
    uint32_t r = entry("BLOCK_RECORD", "BLOCK_RECORD", [&](RecordBuilder& b) { b.Text(2, names[i]); });
    spaces[i] = d->records[r].handle;
    Block block;
    block.name = names[i];
    block.begin = RecordBuilder(*d, "BLOCK").Text(8, "0").Text(2, names[i]).Integer(70, 0).Finish();
    block.end = RecordBuilder(*d, "ENDBLK").Text(8, "0").Finish();
    d->blocks.push_back(std::move(block));
  }
  // These are places in blocks, and they rely on the loop above adding the model space first.
  d->model_space = 0;
  d->paper_space = 1;
  Section objects;
  objects.name = "OBJECTS";
  char hex[2][24];
  for (int i = 0; i < 2; ++i)
    std::snprintf(hex[i], sizeof hex[i], "%llX", static_cast<unsigned long long>(spaces[i]));
  uint32_t layouts_dictionary = UINT32_MAX;
  objects.records.push_back(RecordBuilder(*d, "DICTIONARY").Integer(281, 1).Text(3, "ACAD_LAYOUT").Finish());
  layouts_dictionary = RecordBuilder(*d, "DICTIONARY").Integer(281, 1).Finish();
  objects.records.push_back(layouts_dictionary);
  objects.records.push_back(RecordBuilder(*d, "LAYOUT").Text(1, "Model").Integer(70, 1).Integer(71, 0).Text(340, hex[0]).Finish());
  objects.records.push_back(RecordBuilder(*d, "LAYOUT").Text(1, "Layout1").Integer(70, 1).Integer(71, 1).Text(340, hex[1]).Finish());
  d->sections.push_back(std::move(objects));
  // Blocks and objects carry type codes; table entries do not, as when read.
  for (Record& r : d->records) {
    // The name is a view into the arena, which TypeCode does not touch. Dictionaries come before
    // layouts in records, so DICTIONARY gets 32 and LAYOUT 33, the first codes past the fixed
    // table.
    std::string_view kind = d->KindName(r);
    if (kind == "BLOCK" || kind == "ENDBLK" || kind == "DICTIONARY" || kind == "LAYOUT")
      r.type = static_cast<int16_t>(d->TypeCode(kind));
  }
}

// A linear walk that gives the first match. Purged records are found too, so a caller that minds
// must test the flag.
uint32_t FindRecordByHandle(const Drawing& d, KitHandle handle) {
  for (size_t i = 0; i < d.records.size(); ++i)
    if (d.records[i].handle == handle) return static_cast<uint32_t>(i);
  return UINT32_MAX;
}

namespace {

std::string HandleText(KitHandle h) {
  char b[24];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(h));
  return b;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

KitHandle BlockRecordOf(const Drawing& d, std::string_view name) {
  // Entries marked as purged are passed over, and names match without regard to case, as in
  // FindBlock.
  if (const Table* t = d.FindTable("BLOCK_RECORD"))
    for (uint32_t e : t->entries)
      if (!(d.records[e].flags & kPurged) && SameName(RecordView(d, d.records[e]).Text(2), name))
        return d.records[e].handle;
  return 0;
}

KitHandle AddXrefBlock(Drawing& d, std::string_view name, std::string_view path, bool overlay) {
  // External references came with R11.
  if (name.empty() || d.version < kVersionR12 || d.FindBlock(name)) return 0;
  RecordBuilder entry(d, "BLOCK_RECORD");
  entry.Text(2, name);
  const uint32_t at = entry.Finish();
  TableFor(d, "BLOCK_RECORD").entries.push_back(at);
  const KitHandle record = d.records[at].handle;
  const std::string owner = HandleText(record);
  Block block;
  block.name = std::string(name);
  RecordBuilder begin(d, "BLOCK");
  // From R13 on, BLOCK and ENDBLK name their block record as owner in a 330 group; older versions
  // have no such group.
  if (d.version >= kVersionR13) begin.Text(330, owner);
  begin.Text(8, "0").Text(2, name).Integer(70, overlay ? 12 : 4).Real(10, 0).Real(20, 0).Real(30, 0).Text(3, name).Text(1, path);
  block.begin = begin.Finish();
  RecordBuilder end(d, "ENDBLK");
  if (d.version >= kVersionR13) end.Text(330, owner);
  block.end = end.Text(8, "0").Finish();
  d.records[block.begin].type = static_cast<int16_t>(d.TypeCode("BLOCK"));
  d.records[block.end].type = static_cast<int16_t>(d.TypeCode("ENDBLK"));
  d.blocks.push_back(std::move(block));
  return record;
}

bool RemoveXrefBlock(Drawing& d, KitHandle block_record) {
  const uint32_t at = FindRecordByHandle(d, block_record);
  if (at == UINT32_MAX || RecordView(d, d.records[at]).Kind() != "BLOCK_RECORD") return false;
  const std::string name(RecordView(d, d.records[at]).Text(2));
  const Block* found = d.FindBlock(name);
  if (!found || found->begin >= d.records.size() || !(ViewBlock(RecordView(d, d.records[found->begin])).flags & 4))
    return false;
  // Worked out before the erase below, after which found would point at another block or past the
  // end.
  const size_t index = static_cast<size_t>(found - d.blocks.data());
  // Insertions are only flagged and stay in their block's entity list, so code that walks entities
  // has to test kPurged.
  for (const Block& b : d.blocks)
    for (uint32_t r : b.entities)
      if (RecordView(d, d.records[r]).Kind() == "INSERT" && SameName(ViewInsert(RecordView(d, d.records[r])).block, name))
        d.records[r].flags |= kPurged;
  d.records[at].flags |= kPurged;
  Table& t = TableFor(d, "BLOCK_RECORD");
  t.entries.erase(std::remove(t.entries.begin(), t.entries.end(), at), t.entries.end());
  d.blocks.erase(d.blocks.begin() + static_cast<std::ptrdiff_t>(index));
  // The spaces' places in the list move with it.
  if (d.model_space != UINT32_MAX && d.model_space > index) --d.model_space;
  // With the spaces at 0 and 1, removing block 2 changes neither, while removing block 0 would
  // move a space from 1 to 0. UINT32_MAX means no space and must not be counted down.
  if (d.paper_space != UINT32_MAX && d.paper_space > index) --d.paper_space;
  return true;
}

}  // namespace platform::dwgkit
