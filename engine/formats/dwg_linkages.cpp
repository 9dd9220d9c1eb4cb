// A drawing's entities keep the engine's attribute linkages in their extended data under the
// engine's registered application: "{", the linkage words as binary groups, "}". Reading them
// back also collects the table names and MSLINK values other applications stored.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/elements/active_linkage.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

bool IsEngineApplication(std::string_view name) {
  return name.size() == std::strlen(kDwgApplicationName) &&
         ::strncasecmp(name.data(), kDwgApplicationName, name.size()) == 0;
}

// One group of a carrier's extended-data stream.
struct StreamGroup {
  int32_t code = 0;
  std::string bytes;  // texts and binary data
};

// The next group of the stream; false at its end or where it is damaged. Lengths are checked
// against the most an entity holds before anything is taken.
bool NextGroup(dk::DataStream& s, StreamGroup* g) {
  if (!s.ReadInt(&g->code)) return false;
  g->bytes.clear();
  if (g->code == 1001) {
    // The application's name as the stream gives it.
  } else if (dk::TypeOfCode(g->code) == dk::GroupType::kReal) {
    double v = 0;
    return s.ReadDouble(&v);
  } else if (dk::TypeOfCode(g->code) == dk::GroupType::kInteger) {
    int32_t v = 0;
    return s.ReadInt(&v);
  }
  int32_t n = 0;
  if (!s.ReadInt(&n) || n < 0 || static_cast<size_t>(n) > kDwgMaxExtendedData) return false;
  g->bytes.resize(static_cast<size_t>(n));
  return n == 0 || s.ReadBytes(g->bytes.data(), g->bytes.size());
}

void AddGroup(dk::Drawing& d, int code, dk::GroupType type, std::string_view bytes) {
  dk::Group g;
  g.code = static_cast<int16_t>(code);
  g.type = type;
  g.offset = d.arena.size();
  g.size = static_cast<uint32_t>(bytes.size());
  d.arena.append(bytes);
  d.groups.push_back(g);
}

// The bytes an entity's extended data take in a drawing file, near enough for the limit: each
// group's code and its value.
size_t ExtendedDataBytes(const dk::Drawing& d, const dk::Record& r, bool skip_engine) {
  size_t n = 0;
  for (const dk::ExtendedData& x : dk::ViewExtendedData(d, r)) {
    if (skip_engine && IsEngineApplication(x.application)) continue;
    n += 3 + x.application.size();
    for (uint32_t i = 0; i < x.count; ++i) {
      const dk::Group& g = d.groups[x.first + i];
      n += 2 + (g.type == dk::GroupType::kReal ? 8 : g.type == dk::GroupType::kInteger ? 4 : 1 + d.Bytes(g).size());
    }
  }
  return n;
}

}  // namespace

int DwgDocument::FindAppId(KitHandle* handle) const {
  *handle = 0;
  if (!drawing) return kDwgNoApplication;
  const dk::Table* t = drawing->FindTable("APPID");
  if (!t) return kDwgNoApplication;
  for (uint32_t e : t->entries) {
    const dk::Record& r = drawing->records[e];
    if (r.flags & dk::kPurged) continue;
    if (IsEngineApplication(dk::RecordView(*drawing, r).Text(2))) {
      *handle = r.handle;
      return 0;
    }
  }
  return kDwgNoApplication;
}

int DwgDocument::AddAppId(KitHandle* handle) {
  *handle = 0;
  // Drawings before R11 have no registered applications to hold the entry.
  if (!drawing || drawing->version < dk::kVersionR12) return kDwgApplicationRefused;
  dk::RecordBuilder b(*drawing, "APPID");
  b.Text(2, kDwgApplicationName).Integer(70, 0);
  const uint32_t at = b.Finish();
  dk::TableFor(*drawing, "APPID").entries.push_back(at);
  *handle = drawing->records[at].handle;
  modified = 1;
  return 0;
}

namespace {

// What one entity's extended data tell, group by group in their order: the engine's words
// between its braces (its binary groups joined, as a word may straddle two) and the table names
// and MSLINK values of other applications. The engine's closing brace ends the reading.
class LinkageCollector {
 public:
  LinkageCollector(std::vector<uint16_t>* words, std::vector<DwgForeignLinkage>* foreign)
      : words_(words), foreign_(foreign) {
    words_->clear();
    foreign_->clear();
  }
  // False once the reading is done.
  bool Group(int code, std::string_view data) {
    if (code == 1001) {
      ours_ = IsEngineApplication(data);
      open_ = false;
      return true;
    }
    if (ours_) {
      if (code == 1002 && data == "{") {
        open_ = true;
      } else if (code == 1002 && data == "}" && open_) {
        return false;
      } else if (code == 1004 && open_) {
        bytes_.append(data);
      }
      return true;
    }
    if (code == 1000) {
      if (foreign_->size() >= kDwgMaxForeignLinkages) return true;
      DwgForeignLinkage entry;
      const size_t n = std::min(data.size(), sizeof entry.table - 1);
      std::memcpy(entry.table, data.data(), n);
      foreign_->push_back(entry);
    } else if (code == 1004 && !foreign_->empty() && data.size() >= 4) {
      const auto* b = reinterpret_cast<const uint8_t*>(data.data());
      foreign_->back().mslink = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    return true;
  }
  void Finish() {
    words_->reserve(bytes_.size() / 2);
    for (size_t i = 0; i + 1 < bytes_.size(); i += 2)
      words_->push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes_[i]) | static_cast<uint8_t>(bytes_[i + 1]) << 8));
  }

 private:
  std::vector<uint16_t>* words_;
  std::vector<DwgForeignLinkage>* foreign_;
  bool ours_ = false, open_ = false;
  std::string bytes_;
};

int Hex(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The record's extended data read in place, as the carrier's stream would give them.
void CollectFromRecord(const dk::Drawing& d, const dk::Record& r, LinkageCollector& c) {
  std::string bytes;
  for (uint32_t i = 1; i < r.count; ++i) {
    const dk::Group& g = d.GroupOf(r, i);
    if (g.code < 1000 || g.code > 1071) continue;
    std::string_view data = d.Bytes(g);
    if (g.code == 1004 && g.type == dk::GroupType::kText) {
      bytes.clear();
      for (size_t k = 0; k + 1 < data.size(); k += 2) {
        const int hi = Hex(data[k]), lo = Hex(data[k + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<char>(hi << 4 | lo));
      }
      data = bytes;
    }
    if (!c.Group(g.code, data)) break;
  }
  c.Finish();
}

}  // namespace

int DwgDocument::ReadLinkages(dk::DataStream* stream, std::vector<uint16_t>* words) {
  LinkageCollector c(words, &foreign_linkages);
  if (!stream) return 0;
  StreamGroup g;
  while (NextGroup(*stream, &g))
    if (!c.Group(g.code, g.bytes)) break;
  c.Finish();
  stream->Close();
  return 0;
}

int DwgDocument::WriteLinkages(const uint16_t* words, int count, int append) {
  if (!drawing || count < 0) return kDwgEntityUnreadable;
  const uint32_t at = RecordOfHandle(current_handle);
  if (at == UINT32_MAX) return kDwgEntityUnreadable;
  KitHandle application = 0;
  // A refused entry still lets the words be stored under the engine's name.
  if (FindAppId(&application) != 0) AddAppId(&application);
  dk::Drawing& d = *drawing;
  std::vector<uint16_t> all;
  if (append == 1) {
    LinkageCollector c(&all, &foreign_linkages);
    CollectFromRecord(d, d.records[at], c);
  }
  all.insert(all.end(), words, words + count);
  std::string bytes;
  for (uint16_t w : all) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  const size_t chunks = (bytes.size() + kDwgBinaryChunk - 1) / kDwgBinaryChunk;
  const size_t ours = 3 + std::strlen(kDwgApplicationName) + 2 * 4 + bytes.size() + chunks * 3;
  if (ExtendedDataBytes(d, d.records[at], true) + ours > kDwgMaxExtendedData) return kDwgExtendedDataFull;

  // The record is copied to the end of the groups: its own groups, the other applications'
  // extended data as they were, then the engine's.
  dk::Record& r = d.records[at];
  const size_t first = d.groups.size();
  const std::vector<dk::ExtendedData> xdata = dk::ViewExtendedData(d, r);
  uint32_t own = r.count;
  for (uint32_t i = 1; i < r.count; ++i)
    if (d.GroupOf(r, i).code == 1001) {
      own = i;
      break;
    }
  d.groups.reserve(d.groups.size() + own + r.count + chunks + 4);
  for (uint32_t i = 0; i < own; ++i) d.groups.push_back(d.GroupOf(r, i));
  for (const dk::ExtendedData& x : xdata) {
    if (IsEngineApplication(x.application)) continue;
    d.groups.push_back(d.groups[x.first - 1]);
    for (uint32_t i = 0; i < x.count; ++i) d.groups.push_back(d.groups[x.first + i]);
  }
  AddGroup(d, 1001, dk::GroupType::kText, kDwgApplicationName);
  AddGroup(d, 1002, dk::GroupType::kText, "{");
  for (size_t i = 0; i < bytes.size(); i += kDwgBinaryChunk)
    AddGroup(d, 1004, dk::GroupType::kBinary, std::string_view(bytes).substr(i, kDwgBinaryChunk));
  AddGroup(d, 1002, dk::GroupType::kText, "}");
  r.first = static_cast<uint32_t>(first);
  r.count = static_cast<uint32_t>(d.groups.size() - first);
  modified = 1;
  return 0;
}

int DwgDocument::ExtractLinkages() {
  if (!drawing) return kDwgEntityUnreadable;
  const uint32_t at = RecordOfHandle(current_handle);
  if (at == UINT32_MAX) return kDwgEntityUnreadable;
  const dk::Record& r = drawing->records[at];
  bool any = false;
  for (uint32_t i = 1; i < r.count && !any; ++i) any = drawing->GroupOf(r, i).code == 1001;
  if (!any) {
    foreign_linkages.clear();
    SetActiveLinkage(nullptr, 0);
    return kDwgNoExtendedData;
  }
  std::vector<uint16_t> words;
  LinkageCollector c(&words, &foreign_linkages);
  CollectFromRecord(*drawing, drawing->records[at], c);
  // The active linkage holds what it can of a longer area.
  const int n = std::min<int>(static_cast<int>(words.size()), kActiveLinkageWords - 1);
  SetActiveLinkage(words.data(), n);
  return 0;
}

int DwgDocument::GetForeignLinkage(int index, DwgLinkageRecord* record) const {
  *record = DwgLinkageRecord{};
  if (index < 0 || index >= GetForeignLinkageCount()) return kDwgNoForeignLinkage;
  const DwgForeignLinkage& f = foreign_linkages[static_cast<size_t>(index)];
  record->mslink = f.mslink;
  std::memcpy(record->table, f.table, sizeof record->table);
  return 0;
}

int DwgStoreExtendedData(DwgDocument* document, const uint16_t* words, int count, int append) {
  return document ? document->WriteLinkages(words, count, append) : kDwgEntityUnreadable;
}

int DwgExtractLinkages(DwgDocument* document) {
  return document ? document->ExtractLinkages() : kDwgEntityUnreadable;
}

int DwgGetForeignLinkage(DwgDocument* document, int index, int32_t* mslink, std::string* table) {
  DwgLinkageRecord r;
  const int rc = document ? document->GetForeignLinkage(index, &r) : kDwgNoForeignLinkage;
  if (mslink) *mslink = r.mslink;
  if (table) *table = r.table;
  return rc;
}

int DwgGetForeignLinkageCount(DwgDocument* document) { return document ? document->GetForeignLinkageCount() : 0; }

}  // namespace krt
