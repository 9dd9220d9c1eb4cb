#include "engine/formats/v8_file.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/attachments/reference_attachment.h"
#include "engine/attachments/v8_attachments.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/working_units.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/formats/v8_records.h"
#include "engine/geometry/standard_views.h"
#include "platform/storage/compound_file.h"
#include "platform/system/files.h"

namespace krt {

namespace {

constexpr size_t kHeaderSkip = 20;
constexpr size_t kHeaderBytes = 2048;
constexpr size_t kStreamSkip = 16;
constexpr size_t kNameEntryBytes = 140;
constexpr size_t kModelHeaderFirst = 6000;
constexpr size_t kNameTableFirst = 64 * 1024;
constexpr size_t kControlFirst = 120004;
constexpr size_t kGraphicsFirst = 120002;
constexpr size_t kFirstViews = 10;
constexpr size_t kFirstLevels = 72;
// A level number this high would only come from a broken table: it adds no level.
constexpr uint32_t kLevelNumberLimit = 65536;
constexpr size_t kMaxFullName = 256;
constexpr size_t kInflatePiece = 1 << 20;
constexpr size_t kDimensionByte = 272;
constexpr size_t kRecordHeader = 32;
constexpr size_t kMaxReferenceText = 512;
constexpr uint32_t kSkipLinkageBit = 0x40000;
constexpr uint32_t kScaleByUnitsBit = 1u << 13;
constexpr int kThumbnailProperty = 17;
constexpr size_t kOlderFormatLevels = 64;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
double F64(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A record of size bytes: fields are read only where the record holds them, else 0.
struct Record {
  const uint8_t* data;
  size_t size;
  size_t offset;  // of its 4-byte prefix in the buffer
  bool Holds(size_t at, size_t n) const { return at <= size && n <= size - at; }
  uint16_t Type() const { return Holds(0, 2) ? U16(data) : 0; }
  uint32_t Word32(size_t at) const { return Holds(at, 4) ? U32(data + at) : 0; }
  uint16_t Word16(size_t at) const { return Holds(at, 2) ? U16(data + at) : 0; }
  double Double(size_t at) const { return Holds(at, 8) ? F64(data + at) : 0.0; }
  void Doubles(size_t at, double* out, int n) const {
    for (int i = 0; i < n; ++i) out[i] = Double(at + 8 * static_cast<size_t>(i));
  }
};

// Records follow one another, each behind a 4-byte prefix; a size of 0 or one that runs past
// the bytes inflated ends the walk.
template <typename F>
void WalkRecords(const uint8_t* data, size_t used, F&& visit) {
  size_t at = 0;
  while (data && used >= 4 + 8 && at <= used - (4 + 8)) {
    const uint8_t* r = data + at + 4;
    const uint64_t bytes = static_cast<uint64_t>(U32(r + 4)) * 2;
    if (bytes == 0 || bytes > used - at - 4) break;
    if (!visit(Record{r, static_cast<size_t>(bytes), at})) break;
    at += 4 + static_cast<size_t>(bytes);
  }
}

struct Linkage {
  uint32_t control = 0, id = 0;
  std::string text;
  size_t raw_length = 0;  // the byte length the linkage claims for its text
};

// Walks the string linkages of [begin, end) of the bytes; false when one is malformed (a
// length byte of 0, or a linkage that does not fit). skip_zeros steps over zero bytes
// between linkages.
template <typename F>
bool WalkLinkages(const uint8_t* data, size_t begin, size_t end, bool skip_zeros, F&& visit) {
  size_t at = begin;
  while (at < end) {
    if (skip_zeros && data[at] == 0) {
      ++at;
      continue;
    }
    if (end - at < 12) return false;
    const uint32_t control = U32(data + at);
    const size_t b = control & 0xFF;
    if (b == 0) return false;
    const size_t length = 2 * b + 2;
    if (length > end - at) return false;
    Linkage l;
    l.control = control;
    l.id = U32(data + at + 4);
    l.raw_length = U32(data + at + 8);
    l.text = V8TextBytes(data + at + 12, std::min(l.raw_length, length - 12));
    if (!visit(l)) return true;
    at += length;
  }
  return true;
}

// The attribute area of a record: from its attribute offset to its end.
bool AttributeArea(const Record& r, size_t* begin) {
  const uint64_t b = static_cast<uint64_t>(r.Word32(8)) * 2;
  if (!r.Holds(0, kRecordHeader) || b > r.size) return false;
  *begin = static_cast<size_t>(b);
  return true;
}

// The bytes a run of whole records fills from the start of data.
size_t WholeRecordBytes(const uint8_t* data, size_t n) {
  size_t whole = 0;
  ForEachV8Record(data, n, [&](const V8Record& r) {
    whole = r.offset + kV8RecordPrefix + r.size;
    return true;
  });
  return whole;
}

// Output room for one stream's inflation: a malloc'd block that grows by a quarter, never
// shrinking back, with `base` bytes in front that are not the stream's.
struct InflateSink {
  uint8_t*& data;
  size_t& capacity;
  size_t base;
  // Room after `produced` bytes of the stream; null when no memory is left.
  uint8_t* Room(uint64_t produced, size_t* room) {
    if (base + produced >= capacity) {
      const size_t grown = capacity + std::max<size_t>(capacity / 4, kInflatePiece);
      auto* more = static_cast<uint8_t*>(std::realloc(data, grown));
      if (!more) return nullptr;
      data = more;
      capacity = grown;
    }
    *room = capacity - base - static_cast<size_t>(produced);
    return data + base + produced;
  }
};

bool HasMarker(const std::string& name, const char* marker) { return name.find(marker) != std::string::npos; }

InstanceRecord* RecordOf(int instance) { return instance ? GetInstanceRecord(instance) : nullptr; }

}  // namespace

std::string V8TextBytes(const uint8_t* p, size_t n) {
  std::string out;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFD) {
    for (size_t i = 2; i + 1 < n; i += 2) {
      const uint16_t u = U16(p + i);
      if (u == 0) break;
      out.push_back(u < 256 ? static_cast<char>(u) : '?');
    }
    return out;
  }
  for (size_t i = 0; i < n && p[i]; ++i) out.push_back(static_cast<char>(p[i]));
  return out;
}

V8InflationBounds& V8InflationLimits() {
  static V8InflationBounds bounds;
  return bounds;
}

V8Buffer::~V8Buffer() { Clear(); }

void V8Buffer::Clear() {
  std::free(Data);
  Data = nullptr;
  Used = WritePosition = Capacity = 0;
}

V8File::V8File(const char* path, int mode, StreamStore* packager) : mode_(mode), packager_(packager) {
  std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  if (packager_) want_attachments_ = 1;
  Init();
  Open();
}

V8File::V8File(int instance, const char* path, AttachedFileNode* node, int want_attachments)
    : mode_(kV8ModeFull), want_attachments_(want_attachments), instance_(instance), node_(node) {
  std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  owner_ = instance ? GetInstanceRecord(instance) : nullptr;
  MapStoredEntry();
  Init();
  if (owner_ && want_attachments_ == 1 && owner_->AttachedFiles) owner_->AttachedFiles->V8 = this;
  Open();
  if (want_attachments_ == 0 && node_) {
    node_->Kind = kind_;
    if (node_->Reference) {
      node_->Reference->Kind = kind_;
      const AttachedFileNode* master = owner_ ? owner_->AttachedFiles : nullptr;
      if (node_->ScaleByUnits == 1 && master && master->V8 && units_scale_ > 0 && master->V8->UnitsScale() > 0)
        node_->Reference->StoredScale *= master->V8->UnitsScale() / units_scale_;
    }
  }
  // The instance's kind follows its master design; a reference's kind stays the reference's.
  if (owner_ && want_attachments_ == 1 && kind_) owner_->MasterKind = owner_->ActiveKind = kind_;
}

V8File::~V8File() {
  if (delete_at_close_ == 1) platform::RemoveFile(path_);
  if (preview_) platform::DeleteObject(preview_);
  if (node_ && node_->V8 == this) node_->V8 = nullptr;
}

// A design that came in a package is read from the file its entry was written out to. That
// file is the store's: the store removes it when it goes, and keeps serving it until then, so
// this object never deletes it (a reopen of the same entry finds it still there).
void V8File::MapStoredEntry() {
  if (!owner_ || !owner_->Streams || !*path_) return;
  StreamStore& store = *owner_->Streams;
  const FileHandle h = store.OpenStream(path_);
  if (h == kInvalidHandle) return;
  std::string stored;
  if (store.IsEntryExtracted(h) == 1 && store.GetEntryName(h, stored) == 0 && !stored.empty() &&
      stored.size() < sizeof path_) {
    std::snprintf(path_, sizeof path_, "%s", stored.c_str());
    delete_at_close_ = 0;
  }
  store.RewindStream(h);
}

void V8File::Init() {
  levels_.assign(kFirstLevels, V8Level{});
  views_.reserve(kFirstViews);
}

int V8File::Open() {
  platform::StorageError error = platform::StorageError::kNone;
  // One read-only open for the whole walk.
  std::unique_ptr<platform::CompoundFile> file = platform::CompoundFile::OpenPath(path_, &error);
  if (!file) {
    open_result_ = kV8OpenFailed;
    return kV8OpenFailed;
  }
  const V8InflationBounds& limits = V8InflationLimits();
  budget_ = std::min<uint64_t>(limits.FileLimit, limits.Ratio * std::max<uint64_t>(file->SizeOfFile(), 1));
  if (file->Damage().Error != platform::StorageError::kNone)
    HostShowError(instance_, "V8 design directory is damaged at entry " + std::to_string(file->Damage().Entry) +
                                 "; the entries after it are not read: " + path_);
  const std::vector<platform::StorageEntry>& entries = file->Entries();
  std::vector<uint32_t> skipped;  // property-set storages are not entered
  bool names_ended = false, model_ended = false, control_ended = false, graphics_ended = false;
  for (const platform::StorageEntry& e : entries) {
    if (std::find(skipped.begin(), skipped.end(), e.Parent) != skipped.end()) {
      if (e.Type == platform::kEntryStorage) skipped.push_back(e.Id);
      continue;
    }
    if (e.Type == platform::kEntryStorage) {
      if (!e.Name.empty() && e.Name[0] == u'\005') skipped.push_back(e.Id);
      continue;
    }
    std::string name = e.Path.substr(0, kMaxFullName);
    const bool summary = e.Path == "\005SummaryInformation";
    const bool header = HasMarker(name, "Dgn~H");
    const bool names = HasMarker(name, "Dgn^Nm");
    const bool model = HasMarker(name, "Dgn~Mh") && mode_ != kV8ModePreview;
    const bool control = HasMarker(name, "Dgn^C") && mode_ != kV8ModePreview;
    const bool graphics = HasMarker(name, "Dgn^G") && mode_ == kV8ModeFull;
    if (!(summary || header || names || model || control || graphics)) continue;
    if (control) ++control_streams_;
    if (graphics) ++graphics_streams_;
    // A stream not longer than its header holds nothing to inflate: it is not even read.
    const size_t skip = header ? kHeaderSkip : (names || control || graphics) ? kStreamSkip : 0;
    if (!summary && e.Size <= skip) continue;
    if (names && (name_table_read_ || names_ended)) continue;
    if (model && (!model_header_.empty() || model_ended)) continue;
    if ((control && control_ended) || (graphics && graphics_ended)) continue;
    if (summary && preview_) continue;
    current_stream_ = e.Path;
    // Every stream but the small header is inflated as it is read, never held whole beside
    // its bytes; one that meets its bound ends the search for streams of its kind.
    if (control || graphics) {
      V8Buffer& b = control ? control_ : graphics_;
      const size_t first = control ? kControlFirst : kGraphicsFirst;
      if (!b.Data) {
        // Room for what the stream is likely to hold, never more than the budget allows.
        const uint64_t likely = std::min<uint64_t>(2 * e.Size, budget_);
        const size_t capacity = std::max<size_t>(first, static_cast<size_t>(likely));
        b.Data = static_cast<uint8_t*>(std::malloc(capacity));
        if (!b.Data) continue;
        b.Capacity = capacity;
      }
      size_t produced = 0;
      const InflateEnd end = InflateStream(*file, e, kStreamSkip, budget_, b.Data, b.Capacity, b.Used, &produced, true);
      if (end == InflateEnd::kBound) (control ? control_ended : graphics_ended) = true;
      b.Used += produced;
      b.WritePosition += produced;
      continue;
    }
    if (names || model) {
      const uint64_t limit = std::min<uint64_t>(limits.TableLimit, budget_);
      std::vector<uint8_t>& out = names ? name_table_ : model_header_;
      size_t capacity = names ? kNameTableFirst : kModelHeaderFirst;
      uint8_t* data = static_cast<uint8_t*>(std::malloc(capacity));
      if (!data) continue;
      size_t produced = 0;
      const InflateEnd end = InflateStream(*file, e, names ? kStreamSkip : 0, limit, data, capacity, 0, &produced, names);
      if (end == InflateEnd::kBound) (names ? names_ended : model_ended) = true;
      if (end != InflateEnd::kBound) out.assign(data, data + produced);
      std::free(data);
      if (names) name_table_read_ = end == InflateEnd::kWhole || (end == InflateEnd::kDamaged && produced > 0);
      continue;
    }
    std::vector<uint8_t> bytes;
    if (file->ReadStream(e, &bytes) != platform::StorageError::kNone) continue;
    if (summary) {
      ReadPreview(bytes);
    } else if (header) {
      if (InflateHeader(bytes) && header_.size() > kDimensionByte) {
        const uint8_t dimension = header_[kDimensionByte];
        if (dimension == 1) kind_ = kKindV8_3d;
        if (dimension == 0) kind_ = kKindV8_2d;
        // A preview never touches the design being opened.
        FileBlock* current = GetCurrentFileBlock();
        if (kind_ && current && mode_ != kV8ModePreview) current->Kind = kind_;
      }
    }
  }
  file.reset();
  if (mode_ == kV8ModeFull) {
    ReadNameTables();
    ReadModelHeader();
  }
  if ((mode_ == kV8ModeFull || mode_ == kV8ModeAttachments) && want_attachments_ == 1) LoadAttachments();
  // The design is ready once the instance's preparation has placed its view; that step sets
  // the instance's own flag.
  open_result_ = 0;
  return 0;
}

// One message for the file, however many of its streams inflate too far.
void V8File::ReportTooLarge() {
  if (too_large_reported_) return;
  too_large_reported_ = true;
  HostShowError(instance_, "V8 design stream " + current_stream_ + " inflates beyond its bound: " + path_);
}

void V8File::ReportDamaged(size_t produced) {
  if (damage_reported_) return;
  damage_reported_ = true;
  HostShowError(instance_, "V8 design stream " + current_stream_ + " is damaged after " + std::to_string(produced) +
                               " bytes; the elements before it are shown: " + path_);
}

// The header is one inflation into its fixed size: what fitted is kept.
bool V8File::InflateHeader(const std::vector<uint8_t>& stream) {
  header_.clear();
  if (stream.size() <= kHeaderSkip) return false;
  std::vector<uint8_t> buffer(kHeaderBytes);
  uLongf produced = kHeaderBytes;
  const int rc = uncompress(buffer.data(), &produced, stream.data() + kHeaderSkip, stream.size() - kHeaderSkip);
  if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
  buffer.resize(produced);
  header_ = std::move(buffer);
  return !header_.empty();
}

// Inflates the stream after `base` bytes of the block, in one pass: the input is read a piece
// at a time and the block grows as the output needs, so that no byte is inflated twice or held
// twice. The budget is the file's, shared by its streams: no more than one byte past what is
// left of it is ever asked for, and that byte is what tells. Output that meets the bound is
// given up (*produced 0); a stream damaged part way keeps its whole records before the damage.
V8File::InflateEnd V8File::InflateStream(platform::CompoundFile& file, const platform::StorageEntry& e, size_t skip,
                                         uint64_t limit, uint8_t*& data, size_t& capacity, size_t base,
                                         size_t* produced_out, bool framed) {
  *produced_out = 0;
  if (e.Size <= skip) return InflateEnd::kDamaged;
  // The chain is checked before any input is read: a size the file does not hold reads nothing.
  size_t checked = 0;
  if (file.ReadStreamAt(e, 0, nullptr, 0, &checked) != platform::StorageError::kNone) return InflateEnd::kDamaged;
  const uint64_t bound = std::min(limit, budget_);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return InflateEnd::kDamaged;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(e.Size - skip, kInflatePiece)));
  InflateSink sink{data, capacity, base};
  uint64_t read_at = skip;
  uint64_t produced = 0;
  InflateEnd end = InflateEnd::kDamaged;
  for (;;) {
    if (z.avail_in == 0 && read_at < e.Size) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), e.Size - read_at));
      if (file.ReadStreamAt(e, read_at, piece.data(), want, &got) != platform::StorageError::kNone || got == 0) break;
      read_at += got;
      z.next_in = piece.data();
      z.avail_in = static_cast<uInt>(got);
    }
    if (produced > bound) {
      end = InflateEnd::kBound;
      break;
    }
    size_t room = 0;
    uint8_t* out = sink.Room(produced, &room);
    if (!out) break;
    const uint64_t ask = std::min<uint64_t>({room, bound + 1 - produced, UINT32_MAX});
    z.next_out = out;
    z.avail_out = static_cast<uInt>(ask);
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced += ask - z.avail_out;
    if (rc == Z_STREAM_END) {
      end = produced <= bound ? InflateEnd::kWhole : InflateEnd::kBound;
      break;
    }
    // Input that ends before the stream does is a broken stream.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && read_at >= e.Size) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  // What was inflated counts against the budget, kept or not.
  budget_ -= std::min<uint64_t>(budget_, produced);
  if (end == InflateEnd::kBound) {
    ReportTooLarge();
    return end;
  }
  size_t kept = static_cast<size_t>(produced);
  if (end == InflateEnd::kDamaged) {
    if (framed) kept = WholeRecordBytes(data + base, kept);
    ReportDamaged(static_cast<size_t>(produced));
  }
  *produced_out = kept;
  return end;
}

int V8File::ReadNameTables() {
  InstanceRecord* r = owner_;
  FileSettings* settings = r ? r->Settings : nullptr;
  WalkRecords(name_table_.data(), name_table_.size(), [&](const Record& rec) {
    const uint16_t type = rec.Type();
    if (type == 9) {
      design_header_.assign(kV8DesignHeaderBytes, 0xCC);
      if (rec.size > kRecordHeader)
        std::memcpy(design_header_.data(), rec.data + kRecordHeader,
                    std::min(rec.size - kRecordHeader, kV8DesignHeaderBytes));
      if (rec.Holds(224, 4)) {
        active_level_ = static_cast<int32_t>(rec.Word32(224));
        if (settings) settings->ActiveLevel = active_level_;
      }
    } else if (type == 34) {
      // The design's own definitions, for its instances: a reference's are never the master's.
      if (mode_ != kV8ModePreview) {
        if (!shared_cells_) shared_cells_ = std::make_unique<SharedCellDefinitionList>(instance_);
        shared_cells_->AddFromMemory(static_cast<int32_t>(rec.offset + 4), rec.data, rec.size, nullptr);
      }
      // A preview shows no cells: its definitions are not listed.
      if (settings && mode_ != kV8ModePreview && want_attachments_ == 1) {
        if (!settings->SharedCells) settings->SharedCells = std::make_unique<SharedCellDefinitionList>(instance_);
        settings->SharedCells->AddFromMemory(static_cast<int32_t>(rec.offset + 4), rec.data, rec.size,
                                             GetCurrentFileBlock());
      }
    } else if (type == 95) {
      AddLevel(rec.data, rec.size);
    } else if (type == 98) {
      AddView(rec.data, rec.size);
    } else if (type == 99) {
      ApplyLevelMask(rec.data, rec.size);
    }
    return true;
  });
  if (settings) settings->HeaderLoaded = 1;
  return 0;
}

void V8File::AddLevel(const uint8_t* data, size_t size) {
  const Record rec{data, size, 0};
  if (rec.Word32(12) != 1) return;
  const uint32_t use = rec.Word32(108);
  if (use != 1 && use != 2) return;
  if (!rec.Holds(32, 4)) return;
  const uint32_t number = rec.Word32(32);
  if (number == 0 || number >= kLevelNumberLimit) return;
  std::string name;
  size_t begin = 0;
  bool sound = AttributeArea(rec, &begin) && WalkLinkages(data, begin, size, false, [&](const Linkage& l) {
                 if (l.id == 1) name = l.text;
                 return true;
               });
  if (!sound) return;
  if (number >= levels_.size()) {
    size_t capacity = levels_.size();
    while (number >= capacity) capacity *= 2;
    levels_.resize(capacity);
  }
  V8Level& level = levels_[number];
  if (level.Number != 0) return;  // the first definition holds
  level.Number = static_cast<int32_t>(number);
  const uint32_t flags = rec.Word32(40);
  level.ColourOverride = (flags >> 16) & 1;
  level.StyleOverride = (flags >> 17) & 1;
  level.WeightOverride = (flags >> 18) & 1;
  level.Style = static_cast<int32_t>(rec.Word32(48));
  level.Weight = static_cast<int32_t>(rec.Word32(52));
  level.Colour = static_cast<int32_t>(rec.Word32(56));
  std::snprintf(level.Name, sizeof level.Name, "%s", name.c_str());
  ++defined_levels_;
}

void V8File::AddView(const uint8_t* data, size_t size) {
  const Record rec{data, size, 0};
  if (rec.Word32(12) != 1 || !rec.Holds(264, 4)) return;
  const uint32_t number = rec.Word32(264) & 0xFF;
  if (number == 0xFF) return;
  V8SavedView v;
  v.ViewNumber = static_cast<int32_t>(number) + 1;
  // Levels the view's mask does not reach stay displayed.
  v.LevelDisplay.fill(1);
  rec.Doubles(144, v.Origin, 3);
  rec.Doubles(168, v.Delta, 3);
  rec.Doubles(40, v.Rotation.m, 9);
  for (int i = 0; i < 3; ++i) v.Flags[i] = rec.Word32(248 + 4 * static_cast<size_t>(i));
  views_.push_back(v);
}

void V8File::ApplyLevelMask(const uint8_t* data, size_t size) {
  const Record rec{data, size, 0};
  if (views_.empty() || !rec.Holds(44, 0)) return;
  if (rec.Word32(40) != 0) return;  // a reference's mask, read again per reference
  V8SavedView& v = views_.back();
  for (size_t i = 0; i < 10 && rec.Holds(52 + 4 * i, 4); ++i) {
    const uint32_t word = rec.Word32(52 + 4 * i);
    for (size_t j = 0; j < 32; ++j) {
      const size_t level = 32 * i + j + 1;
      const uint8_t on = (word >> j) & 1;
      v.LevelDisplay[level] = on;
      if (owner_ && level < owner_->LevelDisplay.size()) owner_->LevelDisplay[level] = on;
    }
  }
}

int V8File::ReadModelHeader() {
  const size_t n = model_header_.size();
  if (n == 0) return kV8NoModelHeader;
  const Record m{model_header_.data(), n, 0};
  const double a = m.Double(4180), b = m.Double(4188), c = m.Double(4196), d = m.Double(4204);
  m.Doubles(4212, global_origin_, 3);
  units_scale_ = m.Double(4324);
  const double e = m.Double(4332), g = m.Double(4340);
  const double sub = (b * c / d) / a;
  const double uors = units_scale_ / ((g * c / d) / e);
  sub_per_master_ = std::isfinite(sub) ? sub : 0;
  uors_per_sub_ = std::isfinite(uors) ? uors : 0;
  if (n > 4596) {
    WalkLinkages(model_header_.data(), 4596, n, false, [&](const Linkage& l) {
      if (l.control & kSkipLinkageBit) return true;
      if (l.id == 19) master_label_ = l.text;
      if (l.id == 20) sub_label_ = l.text;
      return true;
    });
  }
  FileSettings* s = owner_ ? owner_->Settings : nullptr;
  if (want_attachments_ == 1 && s) {
    std::copy(global_origin_, global_origin_ + 3, s->GlobalOrigin.begin());
    s->SubUnitsPerMaster = sub_per_master_;
    s->UorsPerSubUnit = uors_per_sub_;
    std::memset(s->MasterUnitName, 0, sizeof s->MasterUnitName);
    std::memset(s->SubUnitName, 0, sizeof s->SubUnitName);
    std::memcpy(s->MasterUnitName, master_label_.data(), std::min(master_label_.size(), sizeof s->MasterUnitName));
    std::memcpy(s->SubUnitName, sub_label_.data(), std::min(sub_label_.size(), sizeof s->SubUnitName));
  }
  return 0;
}

int V8File::LoadAttachments() {
  std::string raster[5];  // strings 2, 3 and 4 of the last type-90 record
  int result = 0;
  WalkRecords(control_.Data, control_.Used, [&](const Record& rec) {
    const uint16_t type = rec.Type();
    size_t begin = 0;
    if (type == 90) {
      if (!AttributeArea(rec, &begin)) return true;
      WalkLinkages(rec.data, begin, rec.size, true, [&](const Linkage& l) {
        if (l.id >= 2 && l.id <= 4) raster[l.id] = l.text;
        return true;
      });
    } else if (type == 91) {
      const uint16_t form = rec.Word16(32);
      Point3d origin;
      double width = 0, height = 0;
      if (form == 1) {
        origin = {rec.Double(64), rec.Double(72), rec.Double(80)};
        width = rec.Double(88);
        height = rec.Double(96);
      } else if (form == 7) {
        origin = {rec.Double(40), rec.Double(48), rec.Double(56)};
        width = rec.Double(64);
        height = rec.Double(72);
      } else {
        return true;
      }
      // A package takes the file along; a design shows it.
      if (packager_)
        packager_->AddReferenceEntry(raster[3].c_str());
      else
        AttachRasterImage(instance_, raster[3].c_str(), raster[4].c_str(), raster[2].c_str(), origin, width, height);
    } else if (type == 100) {
      std::string names[32];
      bool sound = AttributeArea(rec, &begin) && WalkLinkages(rec.data, begin, rec.size, false, [&](const Linkage& l) {
                     if (l.control & kSkipLinkageBit) return true;
                     if (l.raw_length > kMaxReferenceText) {
                       result = -1;
                       return false;
                     }
                     if (l.id == 2 || l.id == 3 || l.id == 4 || l.id == 31) names[l.id] = l.text;
                     return true;
                   });
      if (!sound) result = -1;
      if (result != 0) return false;
      V8ReferencePlacement p;
      rec.Doubles(216, p.Rotation.m, 9);
      p.Scale = rec.Double(288);
      p.First = {rec.Double(168), rec.Double(176), rec.Double(184)};
      p.Second = {rec.Double(192), rec.Double(200), rec.Double(208)};
      p.Value = rec.Double(320);
      p.Word360 = rec.Word16(360);
      p.Word366 = rec.Word16(366);
      if (rec.size > 368) p.Block.assign(rec.data + 368, rec.data + rec.size);
      p.Word44 = rec.Word32(44);
      const std::string& file_name = names[31].empty() ? names[3] : names[31];
      if (packager_) {
        packager_->AddReferenceEntry(file_name.c_str());
        return true;
      }
      AttachedFileNode* node = AttachV8Reference(instance_, file_name.c_str(), names[4].c_str(), names[2].c_str(), p,
                                                 GetCurrentFileBlock());
      if (!node) return true;
      const int kind = node->Reference ? node->Reference->Kind : node->Kind;
      const bool v8 = kind == kKindV8_2d || kind == kKindV8_3d;
      if (node->Reference) {
        // A V8 reference's levels 1-320 start on (its default level is 64), an older-format
        // one's 1-63; the attachment's mask then sets the levels its words reach.
        auto& levels = node->Reference->LevelDisplay;
        if (v8) std::fill(levels.begin() + 1, levels.begin() + kV8MaskLevels + 1, uint8_t{1});
        ReadViewLevelMask(rec.Word32(16), levels.data(), v8 ? kV8MaskLevels + 1 : kOlderFormatLevels);
      }
      node->ScaleByUnits = (rec.Word32(60) & kScaleByUnitsBit) ? 1 : 0;
      if (v8 && !node->V8) {
        // References of references are not followed: this one reads no attachments.
        node->V8 = new (std::nothrow) V8File(instance_, node->Reference ? node->Reference->FileName : node->Name, node, 0);
      }
    }
    return true;
  });
  return result;
}

void V8File::ReadViewLevelMask(uint32_t attachment_id, uint8_t* levels, size_t limit) const {
  uint32_t current_view = 0xFFFFFFFF;
  WalkRecords(name_table_.data(), name_table_.size(), [&](const Record& rec) {
    const uint16_t type = rec.Type();
    if (type == 98 && rec.Word32(12) == 1 && rec.Holds(264, 4)) current_view = rec.Word32(264) & 0xFF;
    if (type == 99 && current_view == 0 && rec.Word32(40) == attachment_id && rec.Holds(44, 0)) {
      for (size_t i = 0; i < 10 && rec.Holds(52 + 4 * i, 4); ++i) {
        const uint32_t word = rec.Word32(52 + 4 * i);
        for (size_t j = 0; j < 32; ++j) {
          const size_t level = 32 * i + j + 1;
          if (level < limit && level < kReferenceLevelEntries) levels[level] = (word >> j) & 1;
        }
      }
    }
    return true;
  });
}

void V8File::ReadPreview(const std::vector<uint8_t>& s) {
  // Set header (28 bytes), then the first section's format id and offset.
  if (s.size() < 48) return;
  const size_t section = U32(&s[44]);
  if (section > s.size() || s.size() - section < 8) return;
  const size_t count = U32(&s[section + 4]);
  if (count > (s.size() - section - 8) / 8) return;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* pair = &s[section + 8 + 8 * i];
    if (U32(pair) != kThumbnailProperty) continue;
    const uint64_t at = static_cast<uint64_t>(section) + U32(pair + 4) + 16;
    if (at > s.size() || s.size() - at < sizeof(platform::BitmapInfoHeader)) return;
    platform::BitmapInfo info{};
    std::memcpy(&info.header, &s[static_cast<size_t>(at)], sizeof info.header);
    const platform::BitmapInfoHeader& h = info.header;
    const int bits = h.bitCount;
    if (h.size != 40 || h.width <= 0 || h.height == 0 || h.width > 8192 || h.height > 8192 || h.height < -8192) return;
    if (h.compression != platform::BI_RGB || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) return;
    if (h.clrUsed > 256) return;
    const size_t colours = bits <= 8 ? (h.clrUsed ? h.clrUsed : (1u << bits)) : h.clrUsed;
    if (bits <= 8 && colours > (1u << bits)) return;
    const size_t rows = static_cast<size_t>(std::abs(h.height));
    const size_t image = static_cast<size_t>(platform::DibStride(h.width, bits)) * rows;
    const size_t table = 4 * colours;
    const size_t pixels = static_cast<size_t>(at) + 40 + table;
    if (pixels > s.size() || s.size() - pixels < image) return;  // a thumbnail that does not fit
    std::memcpy(info.colors, &s[static_cast<size_t>(at) + 40], std::min<size_t>(table, sizeof info.colors));
    info.header.clrUsed = bits <= 8 ? static_cast<uint32_t>(colours) : h.clrUsed;
    void* out = nullptr;
    platform::BitmapHandle bitmap = platform::CreateDIBSection(platform::DcHandle{}, &info.header,
                                                               platform::DIB_RGB_COLORS, &out);
    if (!bitmap || !out) return;
    std::memcpy(out, &s[pixels], image);
    preview_ = bitmap;
    preview_width_ = h.width;
    preview_height_ = static_cast<int>(rows);
    preview_bits_ = bits;
    preview_colours_ = static_cast<int>(colours);
    return;
  }
}

int V8File::MarkDesignPrepared(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  if (r->Settings) r->Settings->HeaderLoaded = 1;
  return 0;
}

int V8File::CountLevels() {
  int n = 0;
  for (const V8Level& l : levels_)
    if (l.Number != 0) ++n;
  defined_levels_ = n;
  return n;
}

int V8File::GetLevelNumber(int n) const {
  if (n < 0) return -1;
  for (const V8Level& l : levels_)
    if (l.Number != 0 && n-- == 0) return l.Number;
  return -1;
}

int V8File::GetLevel(int n, V8LevelInfo* out) const {
  if (n <= 0 || static_cast<size_t>(n) >= levels_.size() || levels_[static_cast<size_t>(n)].Number == 0)
    return kV8BadLevel;
  const V8Level& l = levels_[static_cast<size_t>(n)];
  if (out) {
    std::snprintf(out->Name, sizeof out->Name, "%s", l.Name);
    out->Number = l.Number;
    // Without a saved view every level shows.
    out->Display = views_.empty() || n >= kV8LevelFlags ? 1 : views_[0].LevelDisplay[static_cast<size_t>(n)];
  }
  return 0;
}

int V8File::SetLevelDisplay(int n, uint8_t flag) {
  if (n <= 0 || static_cast<size_t>(n) >= levels_.size() || levels_[static_cast<size_t>(n)].Number == 0)
    return kV8BadLevel;
  if (!views_.empty() && n < kV8LevelFlags) views_[0].LevelDisplay[static_cast<size_t>(n)] = flag;
  return 0;
}

int V8File::FindLevelByName(const char* name) const {
  if (!name) return -1;
  for (const V8Level& l : levels_)
    if (l.Number != 0 && std::strcmp(l.Name, name) == 0) return l.Number;
  return -1;
}

int V8File::GetActiveView() const {
  for (size_t i = 0; i < views_.size(); ++i)
    if (views_[i].Flags[0] & 0x80) return static_cast<int>(i) + 1;
  return 1;
}

int V8File::SelectView(int index) {
  if (index < 1 || static_cast<size_t>(index) > views_.size()) return kV8BadView;
  const V8SavedView& s = views_[static_cast<size_t>(index) - 1];
  InstanceRecord* r = RecordOf(instance_);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance || !r->Views[r->CurrentView]) return 0;
  ViewRecord* v = r->Views[r->CurrentView].get();
  v->Flags1 = s.Flags[0];
  v->Flags2 = s.Flags[1];
  v->Rotation = s.Rotation;
  v->StandardViewKind = GetStandardViewName(s.Rotation, nullptr);
  // The origin is a point of the design and the delta the box's size along the view's own
  // axes: the view shows R x origin to R x origin + delta in view coordinates.
  double box[6];
  for (int i = 0; i < 3; ++i) {
    box[i] = s.Origin[i];
    box[3 + i] = s.Origin[i] + s.Delta[i];
  }
  std::copy(box, box + 6, v->ViewRange);
  double turned[3];
  for (int row = 0; row < 3; ++row)
    turned[row] = s.Rotation.at(row, 0) * s.Origin[0] + s.Rotation.at(row, 1) * s.Origin[1] +
                  s.Rotation.at(row, 2) * s.Origin[2];
  double shown[6];
  for (int i = 0; i < 3; ++i) {
    shown[i] = turned[i];
    shown[3 + i] = turned[i] + s.Delta[i];
  }
  FitViewToRange(instance_, shown);
  return 0;
}

void V8File::DrawPreview(platform::DcHandle dc, const platform::Rect& target) const {
  if (!preview_ || !dc) return;
  platform::DcHandle memory = platform::CreateCompatibleDC(dc);
  if (!memory) return;
  platform::BitmapHandle previous = platform::SelectObject(memory, preview_);
  platform::StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, memory, 0,
                       0, preview_width_, preview_height_, platform::SRCCOPY);
  platform::SelectObject(memory, previous);
  platform::DeleteDC(memory);
}

int V8File::FormatDistance(const WorkingUnits& u, double uors, std::string* out, int mode) {
  std::string text;
  const double d = u.SubUnitsPerMaster * u.UorsPerSubUnit;
  if ((mode == 1 || mode == 2 || mode == 3) && d > 0 && u.UorsPerSubUnit > 0 && std::isfinite(uors)) {
    const double v = std::fabs(uors);
    const double mu = FloorDouble(v / d);
    const double r = v - mu * d;
    const double su = FloorDouble(r / u.UorsPerSubUnit);
    const double pu = FloorDouble(r - su * u.UorsPerSubUnit);
    if (mode == 1)
      text = FormatFixedPoint(mu, 0) + u.MasterUnitName + " " + FormatFixedPoint(su, 0) + ":" + FormatFixedPoint(pu, 0) +
             u.SubUnitName;
    else if (mode == 2)
      text = FormatFixedPoint(mu, 0) + ":" + FormatFixedPoint(su, 0) + ":" + FormatFixedPoint(pu, 0);
    else
      text = FormatFixedPoint(v / d, 4) + " Sq " + u.MasterUnitName;
    if (uors < 0) text = "-" + text;
  }
  if (out) *out = text;
  return 0;
}

}  // namespace krt
