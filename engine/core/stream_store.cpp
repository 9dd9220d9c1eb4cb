/*
 * Holds one received stream in memory and, when its first bytes are the package magic, serves the
 * entries packed inside it through file-like handles. The bytes come in either by BeginReceive and
 * then AppendData for each block, or at once by LoadPackageFile. Opening by name or kind notes the
 * entry's offset in table_ and gives a handle; the read, seek and query calls turn that handle
 * back into a bounded view of data_ through Resolve. Read positions are kept in the entry headers
 * inside data_, so everyone who opens the same entry shares one position. A stream that is no
 * package acts as a single entry described by plain_entry_. Resource and design entries can also
 * be written out to the work directory as real files.
 */
#include "engine/core/stream_store.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/attachments/file_probe.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/text_util.h"
#include "engine/display/display_services.h"
#include "engine/display/line_style_manager.h"
#include "engine/geometry/byte_codecs.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

// Field offsets of the package header.
constexpr size_t kHeaderFirstKind = 4;
constexpr size_t kHeaderTotalLength = 8;
constexpr size_t kHeaderEntryCount = 16;
constexpr size_t kHeaderFirstSize = 20;
constexpr size_t kHeaderServerVersion = 24;
constexpr size_t kHeaderLinkBase = 40;
constexpr size_t kHeaderRedlinePrompt = 320;
constexpr size_t kHeaderMasterName = 324;
constexpr size_t kHeaderRedlineDirectory = 584;
constexpr size_t kHeaderUrlParameters = 844;
constexpr size_t kHeaderAddFileName = 1184;
constexpr size_t kHeaderSaveAs = 1188;
constexpr size_t kHeaderAddMslink = 1192;
constexpr size_t kHeaderAddEntity = 1196;
// Has to stay equal to kOptionsAtServerOffset in stream_sink.h, which is 1260 too.
constexpr size_t kHeaderOptionsAtServer = 1260;
constexpr size_t kHeaderLinkTarget = 1264;
constexpr size_t kHeaderShowNotice = 1296;
constexpr size_t kHeaderNotice = 1304;
constexpr size_t kHeaderZoomFactor = 1808;
// 1808 - 1304 = 504. A notice of up to 503 characters ends before the zoom factor's bytes; a
// longer one runs into them, and the two cannot both be held.
constexpr size_t kNoticeBeforeZoom = kHeaderZoomFactor - kHeaderNotice;

// Field offsets of an entry header.
constexpr size_t kEntryMagicAt = 0;
constexpr size_t kEntryKindAt = 4;
constexpr size_t kEntrySizeAt = 8;
constexpr size_t kEntryPaddedAt = 12;
constexpr size_t kEntryIndexAt = 16;
constexpr size_t kEntryPositionAt = 20;
// kFirstEntryNameOffset in stream_sink.h is this offset behind a 1816 byte package header: 1816 +
// 24 = 1840.
constexpr size_t kEntryNameAt = 24;
constexpr size_t kEntryNameBytes = 260;
constexpr size_t kEntrySourceAt = 284;
constexpr size_t kEntrySourceBytes = 256;
// The fields lie back to back: the name ends at 24 + 260 = 284, where the source path starts, and
// that ends at 284 + 256 = 540.
constexpr size_t kEntryExtractedAt = 540;

// Only as much memory as arrives is needed; a sender's expected length is not trusted for more.
constexpr int32_t kMaxReservedBytes = 16 << 20;
constexpr int32_t kSmallExpectedLength = 10;
// Reserved when the expected length is below 10, which includes a length that is unknown and given
// as 0.
constexpr int32_t kSmallStoreCapacity = 4096;

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Writes the low byte first, one byte at a time, so neither the host's byte order nor the
// alignment of the target matters: 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A text field of fixed width: cut at its terminator, and at the field's end when it has none.
template <size_t N>
void CopyText(const ByteSpan& s, size_t offset, char (&out)[N]) {
  size_t n = 0;
  // Stops one short of N so that the terminator below still fits, and Has keeps the read within
  // the span when the field reaches the span's end.
  while (n < N - 1 && s.Has(offset + n, 1) && s.data[offset + n] != 0) {
    out[n] = static_cast<char>(s.data[offset + n]);
    ++n;
  }
  out[n] = '\0';
}

// True when the field holds a terminator within its width.
bool Terminated(const uint8_t* field, size_t width) {
  // EntryAt copies the name fields whole and later code treats them as C strings, so a field
  // without a terminator would be read past its end.
  return std::memchr(field, 0, width) != nullptr;
}

std::string CutPath(const char* text) {
  std::string s = text ? text : "";
  if (s.size() > static_cast<size_t>(kMaxPathChars)) s.resize(kMaxPathChars);
  return s;
}

// Takes 64 bits so that a sum such as position plus offset is brought into range before it is
// narrowed, not after it has wrapped.
int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

}  // namespace

// Does not look at the magic; AppendData and LoadPackageFile compare it before they call. On false
// the header is left in its default state, not half filled.
bool DecodePackageHeader(const uint8_t* bytes, size_t count, PackageHeader* header) {
  *header = PackageHeader{};
  if (!bytes || count < static_cast<size_t>(kPackageHeaderSize)) return false;
  // The span ends with the header even when more bytes are there, so a text field cannot run on
  // into the first entry.
  ByteSpan s{bytes, static_cast<size_t>(kPackageHeaderSize)};
  std::memcpy(header->Magic.data(), bytes, 4);
  header->FirstEntryKind = s.I32(kHeaderFirstKind);
  header->TotalLength = s.I32(kHeaderTotalLength);
  header->EntryCount = s.I32(kHeaderEntryCount);
  header->FirstEntrySize = s.I32(kHeaderFirstSize);
  header->ServerVersion = s.I32(kHeaderServerVersion);
  CopyText(s, kHeaderLinkBase, header->LinkBase);
  header->RedlinePrompt = s.I32(kHeaderRedlinePrompt);
  CopyText(s, kHeaderMasterName, header->MasterName);
  CopyText(s, kHeaderRedlineDirectory, header->RedlineDirectory);
  CopyText(s, kHeaderUrlParameters, header->UrlParameters);
  header->LinkAddsFileName = s.I32(kHeaderAddFileName);
  header->SaveAsAllowed = s.I32(kHeaderSaveAs);
  header->LinkAddsMslink = s.I32(kHeaderAddMslink);
  header->LinkAddsEntity = s.I32(kHeaderAddEntity);
  header->OptionsSetAtServer = s.I32(kHeaderOptionsAtServer);
  CopyText(s, kHeaderLinkTarget, header->LinkTarget);
  header->ShowNotice = s.I32(kHeaderShowNotice);
  CopyText(s, kHeaderNotice, header->Notice);
  // With a notice of 504 characters or more these eight bytes are text, not a number. NaN marks
  // the factor as absent, and EncodePackageHeader leaves it out again.
  header->ZoomFactor = std::strlen(header->Notice) < kNoticeBeforeZoom
                           ? s.F64(kHeaderZoomFactor)
                           : std::numeric_limits<double>::quiet_NaN();
  return true;
}

namespace {

// Writes no terminator: the encoders zero the whole target first, and at most N - 1 characters are
// copied, so the byte after the text is already 0.
template <size_t N>
void PutText(uint8_t* bytes, size_t offset, const char (&text)[N]) {
  std::memcpy(bytes + offset, text, strnlen(text, N - 1));
}

}  // namespace

// The counterpart of DecodePackageHeader, using the same offsets. The caller supplies at least
// kPackageHeaderSize bytes, and gaps between the fields come out as zeros.
void EncodePackageHeader(const PackageHeader& header, uint8_t* bytes) {
  std::memset(bytes, 0, kPackageHeaderSize);
  std::memcpy(bytes, header.Magic.data(), 4);
  PutLe32(bytes + kHeaderFirstKind, static_cast<uint32_t>(header.FirstEntryKind));
  PutLe32(bytes + kHeaderTotalLength, static_cast<uint32_t>(header.TotalLength));
  PutLe32(bytes + kHeaderEntryCount, static_cast<uint32_t>(header.EntryCount));
  PutLe32(bytes + kHeaderFirstSize, static_cast<uint32_t>(header.FirstEntrySize));
  PutLe32(bytes + kHeaderServerVersion, static_cast<uint32_t>(header.ServerVersion));
  PutText(bytes, kHeaderLinkBase, header.LinkBase);
  PutLe32(bytes + kHeaderRedlinePrompt, static_cast<uint32_t>(header.RedlinePrompt));
  PutText(bytes, kHeaderMasterName, header.MasterName);
  PutText(bytes, kHeaderRedlineDirectory, header.RedlineDirectory);
  PutText(bytes, kHeaderUrlParameters, header.UrlParameters);
  PutLe32(bytes + kHeaderAddFileName, static_cast<uint32_t>(header.LinkAddsFileName));
  PutLe32(bytes + kHeaderSaveAs, static_cast<uint32_t>(header.SaveAsAllowed));
  PutLe32(bytes + kHeaderAddMslink, static_cast<uint32_t>(header.LinkAddsMslink));
  PutLe32(bytes + kHeaderAddEntity, static_cast<uint32_t>(header.LinkAddsEntity));
  PutLe32(bytes + kHeaderOptionsAtServer, static_cast<uint32_t>(header.OptionsSetAtServer));
  PutText(bytes, kHeaderLinkTarget, header.LinkTarget);
  PutLe32(bytes + kHeaderShowNotice, static_cast<uint32_t>(header.ShowNotice));
  PutText(bytes, kHeaderNotice, header.Notice);
  // A NaN is not equal to itself, so the second test skips an absent factor. The first keeps a
  // long notice from being overwritten in its middle.
  if (std::strlen(header.Notice) < kNoticeBeforeZoom && header.ZoomFactor == header.ZoomFactor) {
    // The double's bits are taken as an integer so that they can be stored as two little-endian
    // halves, low half first.
    uint64_t v = 0;
    std::memcpy(&v, &header.ZoomFactor, sizeof v);
    PutLe32(bytes + kHeaderZoomFactor, static_cast<uint32_t>(v));
    PutLe32(bytes + kHeaderZoomFactor + 4, static_cast<uint32_t>(v >> 32));
  }
}

void EncodePackageEntryHeader(const PackageEntryHeader& entry, uint8_t* bytes) {
  std::memset(bytes, 0, kPackageEntryHeaderSize);
  PutLe32(bytes + kEntryMagicAt, entry.Magic);
  PutLe32(bytes + kEntryKindAt, static_cast<uint32_t>(entry.Kind));
  PutLe32(bytes + kEntrySizeAt, static_cast<uint32_t>(entry.Size));
  PutLe32(bytes + kEntryPaddedAt, static_cast<uint32_t>(entry.PaddedSize));
  PutLe32(bytes + kEntryIndexAt, static_cast<uint32_t>(entry.Index));
  PutLe32(bytes + kEntryPositionAt, static_cast<uint32_t>(entry.ReadPosition));
  PutText(bytes, kEntryNameAt, entry.Name);
  PutText(bytes, kEntrySourceAt, entry.SourcePath);
  PutLe32(bytes + kEntryExtractedAt, static_cast<uint32_t>(entry.Extracted));
}

StreamStore::StreamStore(int slot) : slot_(slot) {}

StreamStore::~StreamStore() {
  FinishPackage();
  // Extracted design files serve this store's instance only.
  for (const std::string& path : extracted_designs_) platform::RemoveFile(path);
}

// Must come before the blocks of a new stream, since it drops the bytes, header and handles of the
// last one. A negative length counts as 0. Expecting 5 bytes reserves 4096, while expecting 100 MB
// reserves only 16 MB and lets data_ grow as blocks arrive.
int StreamStore::BeginReceive(const char* name, int32_t expected_length) {
  int32_t expected = std::max<int32_t>(expected_length, 0);
  int32_t capacity = expected < kSmallExpectedLength ? kSmallStoreCapacity : expected;
  std::vector<uint8_t> fresh;
  try {
    fresh.reserve(static_cast<size_t>(std::min(capacity, kMaxReservedBytes)));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Nothing has been changed up to here, so a failed reservation returns -1 with the former stream
  // still intact.
  data_.swap(fresh);
  expected_length_ = expected;
  header_ready_ = false;
  is_package_ = false;
  table_.fill(0);
  header_ = PackageHeader{};
  own_name_ = CutPath(name);
  plain_entry_ = PackageEntryHeader{};
  plain_entry_.Size = expected;
  return 0;
}

// Blocks are simply appended, so they must come in order. An empty block is accepted even with a
// null pointer. The total is kept within INT32_MAX because sizes and positions are 32-bit.
int StreamStore::AppendData(const void* data, int32_t length) {
  if (length < 0 || (length > 0 && !data)) return -1;
  if (static_cast<int64_t>(data_.size()) + length > INT32_MAX) return -1;
  try {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  int32_t held = static_cast<int32_t>(data_.size());
  // Until four bytes are held the stream counts as plain. The test is repeated with every block,
  // but the first four bytes stay the same, so the answer does not change once given.
  if (held > 3) is_package_ = std::memcmp(data_.data(), kPackageFileMagic, 4) == 0;
  // header_ready_ makes this probe, and the decoding below, happen once per stream, with the first
  // block that brings enough bytes.
  if (!is_package_ && held >= kPlainFileProbeBytes && !header_ready_) {
    header_.FirstEntryKind = ProbeFileBuffer(slot_, data_.data(), nullptr, held);
    header_ready_ = true;
  }
  if (is_package_ && held > kPackageHeaderSize && !header_ready_) {
    DecodePackageHeader(data_.data(), data_.size(), &header_);
    header_ready_ = true;
  }
  plain_entry_.Size = held;
  return 0;
}

// The match must be exact: a stream that has grown beyond the expected length is not complete
// either, and an expected length of 0 fits only an empty store.
int StreamStore::IsComplete() const {
  return static_cast<int64_t>(data_.size()) == expected_length_ ? 1 : 0;
}

// The store is emptied before the file is read, so after a failure it holds no package, only the
// new own name. Unlike BeginReceive it does not keep the former contents.
int StreamStore::LoadPackageFile(const char* path) {
  own_name_ = CutPath(path);
  header_ = PackageHeader{};
  table_.fill(0);
  data_.clear();
  data_.shrink_to_fit();
  is_package_ = false;
  header_ready_ = false;
  expected_length_ = 0;

  std::vector<uint8_t> bytes;
  // The size test stands before the memcmp, which needs four bytes to be there.
  if (ReadWholeFile(own_name_.c_str(), &bytes) != 0 ||
      bytes.size() < static_cast<size_t>(kPackageHeaderSize) ||
      std::memcmp(bytes.data(), kPackageFileMagic, 4) != 0)
    return -1;
  int32_t length = static_cast<int32_t>(bytes.size());

  PackageHeader header;
  DecodePackageHeader(bytes.data(), bytes.size(), &header);
  // A header that cannot describe a package is refused whole; entries that lie past the end
  // are refused one by one by the walk.
  if (header.TotalLength < kPackageHeaderSize || header.EntryCount < 0 ||
      header.EntryCount > kPackageEntryPositions)
    return -1;

  // The members are set before the check because EntriesWhole and its walk read data_, header_ and
  // is_package_. If the check fails they are all taken back below.
  data_ = std::move(bytes);
  header_ = header;
  is_package_ = true;
  header_ready_ = true;
  expected_length_ = length;
  if (!EntriesWhole()) {
    data_.clear();
    data_.shrink_to_fit();
    header_ = PackageHeader{};
    is_package_ = false;
    header_ready_ = false;
    expected_length_ = 0;
    return -1;
  }
  ExtractResourceFiles();
  return 0;
}

// Checks a package from end to end. The walk stops silently at a bad entry, so the count and the
// end reached are compared with the header afterwards. Two entries of 5 and 8 bytes, both padded
// to 8, must end at the package header plus two entry headers plus 16.
bool StreamStore::EntriesWhole() const {
  if (!is_package_ || !header_ready_) return false;
  const int64_t held = static_cast<int64_t>(data_.size());
  // TotalLength may be less than the bytes held but not more, as then part of the package is not
  // there.
  if (header_.TotalLength > held || header_.EntryCount < 1 ||
      header_.EntryCount > kPackageEntryPositions)
    return false;
  int count = 0;
  int64_t end = kPackageHeaderSize;
  bool sizes_agree = true;
  WalkEntries([&](int64_t offset, int n, const PackageEntryHeader& e) {
    count = n;
    end = offset + kPackageEntryHeaderSize + static_cast<int64_t>(e.PaddedSize);
    // The padding is the 0 to 3 bytes that round the data up to 4; a size that leaves more
    // has lost part of its entry.
    sizes_agree = sizes_agree && e.PaddedSize - e.Size < 4 && e.PaddedSize % 4 == 0;
    return false;
  });
  return sizes_agree && count == header_.EntryCount && end == header_.TotalLength;
}

// The gate for every entry access: the entry is filled in for use only when its header and data
// lie inside data_, its magic fits, its sizes agree and its names end. On false the output may be
// partly filled and must not be used.
bool StreamStore::EntryAt(int64_t offset, PackageEntryHeader* entry) const {
  int64_t held = static_cast<int64_t>(data_.size());
  if (offset < kPackageHeaderSize || offset + kPackageEntryHeaderSize > held) return false;
  const uint8_t* at = data_.data() + offset;
  ByteSpan s{at, static_cast<size_t>(kPackageEntryHeaderSize)};
  *entry = PackageEntryHeader{};
  entry->Magic = s.U32(kEntryMagicAt);
  entry->Kind = s.I32(kEntryKindAt);
  entry->Size = s.I32(kEntrySizeAt);
  entry->PaddedSize = s.I32(kEntryPaddedAt);
  entry->Index = s.I32(kEntryIndexAt);
  entry->ReadPosition = s.I32(kEntryPositionAt);
  entry->Extracted = s.I32(kEntryExtractedAt);
  if (entry->Magic != kPackageEntryMagic || entry->Size < 0 || entry->PaddedSize < entry->Size)
    return false;
  // Tests Size and not PaddedSize, so a last entry whose padding bytes are not held is still
  // readable.
  if (offset + kPackageEntryHeaderSize + entry->Size > held) return false;
  if (!Terminated(at + kEntryNameAt, kEntryNameBytes) ||
      !Terminated(at + kEntrySourceAt, kEntrySourceBytes))
    return false;
  std::memcpy(entry->Name, at + kEntryNameAt, kEntryNameBytes);
  std::memcpy(entry->SourcePath, at + kEntrySourceAt, kEntrySourceBytes);
  return true;
}

template <typename Visit>
void StreamStore::WalkEntries(Visit visit) const {
  // Calls visit with the offset, the entry's number counted from 1, and its decoded header; visit
  // returns true to stop. EntryAt guarantees 0 <= Size <= PaddedSize, so the offset grows with
  // each step and the walk must end.
  if (!is_package_) return;
  PackageEntryHeader entry;
  int64_t offset = kPackageHeaderSize;
  for (int n = 1; offset < header_.TotalLength && EntryAt(offset, &entry); ++n) {
    if (visit(offset, n, entry)) return;
    offset += kPackageEntryHeaderSize + static_cast<int64_t>(entry.PaddedSize);
  }
}

// Positions count from 0 but entry numbers in handles count from 1, so position 0 becomes entry 1;
// Resolve takes the 1 off again.
FileHandle StreamStore::HandleFor(int position) const {
  return MakeStreamHandle(slot_, position + 1);
}

FileHandle StreamStore::OpenStream(const char* name) { return OpenStreamByKind(name, 0); }

namespace {

// Whether the entry answers a request for the name (file is its last part), or for the kind.
bool EntryAnswers(const PackageEntryHeader& e, const char* name, const std::string& file, int kind) {
  // A kind other than 0 decides alone, and the name is then ignored.
  if (kind != 0) return e.Kind == kind;
  auto same_file = [&](const char* path) {
    // Only the last path part is compared, so a file asked for in one directory is answered by an
    // entry that came from another. An empty part matches nothing.
    return !file.empty() && SameName(ExtractFileName(path).c_str(), file.c_str());
  };
  bool match;
  switch (e.Kind) {
    case kKindV8_2d: case kEntryV8Design: case kEntryFont: case kEntryPopupMenu:
    case kEntryMainMenu: case kEntryBySourceName:
      match = same_file(e.SourcePath);
      break;
    case kEntryByEntryName:
      match = same_file(e.Name);
      break;
    default:
      match = false;
  }
  // An entry of whatever kind also answers to its full name. The test of *name keeps an empty
  // request from matching entries that have no name.
  return match || (*name && SameName(e.Name, name));
}

}  // namespace

// Asks by name as OpenStream does, but opens nothing: table_ and the read positions stay as they
// are.
bool StreamStore::HoldsEntry(const char* name) const {
  if (!name || !*name) return false;
  // A plain stream has no entry names to search; it answers to any name that contains
  // kReceivedFileMark.
  if (!is_package_) return std::strstr(name, kReceivedFileMark) != nullptr;
  if (SameName(name, own_name_.c_str())) return true;
  const std::string file = ExtractFileName(name);
  bool held = false;
  WalkEntries([&](int64_t, int n, const PackageEntryHeader& e) {
    held = EntryAnswers(e, name, file, 0) && HandleFor(n - 1) != kInvalidHandle;
    return held;
  });
  return held;
}

FileHandle StreamStore::OpenStreamByKind(const char* name, int kind) {
  if (!name) name = "";
  if (!is_package_) return std::strstr(name, kReceivedFileMark) ? HandleFor(0) : kInvalidHandle;

  // The package's own name stands for its first entry, whatever kind is asked for, and opening it
  // this way sets the read position back to 0.
  if (*name && SameName(name, own_name_.c_str())) {
    PackageEntryHeader first;
    FileHandle h = HandleFor(0);
    if (h == kInvalidHandle || !EntryAt(kPackageHeaderSize, &first)) return kInvalidHandle;
    table_[0] = kPackageHeaderSize;
    PutLe32(data_.data() + kPackageHeaderSize + kEntryPositionAt, 0);
    return h;
  }

  const std::string file = ExtractFileName(name);
  FileHandle found = kInvalidHandle;
  // The first match wins. Its read position is not reset, so reading goes on from the position
  // stored in the entry's header; RewindStream goes back to the start.
  WalkEntries([&](int64_t offset, int n, const PackageEntryHeader& e) {
    if (!EntryAnswers(e, name, file, kind)) return false;
    // Entries past the 99th decode to the next slot's handles: they cannot be served.
    found = HandleFor(n - 1);
    if (found != kInvalidHandle) table_[n - 1] = offset;
    return true;
  });
  return found;
}

// Pointers in the view lead into data_, so a view must not be kept across AppendData or anything
// else that may move or replace those bytes.
bool StreamStore::Resolve(FileHandle h, EntryView* view) {
  *view = EntryView{};
  // There is just one entry here, so the handle is not looked at. The view's header stays unset,
  // which is how the callers tell a plain stream from a package.
  if (!is_package_) {
    view->data = data_.data();
    view->size = Clamp(plain_entry_.Size, 0, static_cast<int32_t>(data_.size()));
    view->position = Clamp(plain_entry_.ReadPosition, 0, view->size);
    return true;
  }
  if (GetStreamHandleSlot(h) != slot_) return false;
  int entry = GetStreamHandleEntry(h);
  if (entry < 1 || entry > kMaxStreamEntries) return false;
  int64_t offset = table_[entry - 1];
  PackageEntryHeader e;
  // 0 marks an entry that was not opened, since real offsets start at kPackageHeaderSize. The
  // entry is checked anew on each call because its header lies in data_, which can change.
  if (offset == 0 || !EntryAt(offset, &e)) return false;
  view->header = data_.data() + offset;
  view->data = view->header + kPackageEntryHeaderSize;
  view->size = e.Size;
  view->position = Clamp(e.ReadPosition, 0, e.Size);
  return true;
}

void StreamStore::StorePosition(const EntryView& view, int64_t position) {
  int32_t p = Clamp(position, 0, view.size);
  if (view.header) {
    PutLe32(view.header + kEntryPositionAt, static_cast<uint32_t>(p));
  } else {
    plain_entry_.ReadPosition = p;
  }
}

// The pointer given back leads into the store and is not a copy. Either output may be null when it
// is not wanted.
int StreamStore::GetEntryData(const char* name, const uint8_t** data, int32_t* size) {
  FileHandle h = OpenStream(name);
  if (h == kInvalidHandle) return -1;
  return GetEntryDataByHandle(h, data, size);
}

int StreamStore::GetEntryDataByHandle(FileHandle h, const uint8_t** data, int32_t* size) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  if (data) *data = v.data;
  if (size) *size = v.size;
  return 0;
}

// Returns bytes, not items as fread does: with size 4, count 10 and 30 bytes left, it copies 30
// and returns 30. The product is taken in 64 bits so that it cannot overflow.
int32_t StreamStore::ReadStream(void* buffer, int32_t size, int32_t count, FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v) || !buffer || size <= 0 || count <= 0) return 0;
  int64_t n = std::min<int64_t>(static_cast<int64_t>(size) * count, v.size - v.position);
  if (n <= 0) return 0;
  std::memcpy(buffer, v.data + v.position, static_cast<size_t>(n));
  StorePosition(v, v.position + n);
  return static_cast<int32_t>(n);
}

int StreamStore::ReadStreamChar(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v) || v.position >= v.size) return -1;
  // data holds unsigned bytes, so 0xFF comes back as 255 and cannot be mistaken for the -1 of the
  // end.
  int c = v.data[v.position];
  StorePosition(v, v.position + 1);
  return c;
}

// Works like fgets and keeps the newline: from "ab\ncd" a buffer of 10 gets "ab\n", and the
// position moves to 3. With a buffer of 3 it gets "ab" first and the newline on the next call.
// Null means the end, a bad handle or a buffer below 2.
char* StreamStore::ReadStreamLine(char* buffer, int size, FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v) || !buffer || size < 2) return nullptr;
  int32_t n = 0;
  while (n < size - 1 && v.position + n < v.size) {
    char c = static_cast<char>(v.data[v.position + n]);
    buffer[n++] = c;
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  StorePosition(v, v.position + n);
  return buffer;
}

// Origins 0, 1 and 2 count from the start, the position and the end. A target outside the entry is
// not an error but is clamped: in 100 bytes, 50 past the end lands at 100.
int StreamStore::SeekStream(FileHandle h, int32_t offset, int origin) {
  EntryView v;
  if (!Resolve(h, &v)) return 1;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = v.position; break;
    case 2: base = v.size; break;
    default: return 1;
  }
  StorePosition(v, base + offset);
  return 0;
}

int32_t StreamStore::TellStream(FileHandle h) {
  EntryView v;
  return Resolve(h, &v) ? v.position : -1;
}

// Only steps back one byte and puts nothing into the data. At the start it does nothing and still
// returns 0.
int StreamStore::UngetStream(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  if (v.position > 0) StorePosition(v, v.position - 1);
  return 0;
}

// Becomes 1 as soon as the last byte has been read, not only after a failed read as with feof. A
// bad handle gives -1, which is nonzero too.
int StreamStore::AtStreamEnd(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  return v.position >= v.size ? 1 : 0;
}

int StreamStore::RewindStream(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  StorePosition(v, 0);
  return 0;
}

// 0 can mean an empty entry or a bad handle; TellStream tells them apart with its -1.
int32_t StreamStore::GetStreamSize(FileHandle h) {
  EntryView v;
  return Resolve(h, &v) ? v.size : 0;
}

// Lists entries whether or not they were opened and moves no read position. The data pointers lead
// into data_ and hold only while it is unchanged.
std::vector<StreamStore::EntryListing> StreamStore::ListEntries() const {
  std::vector<EntryListing> entries;
  if (!is_package_) {
    if (!data_.empty())
      entries.push_back({plain_entry_.Kind, plain_entry_.Name, data_.data(),
                         Clamp(plain_entry_.Size, 0, static_cast<int32_t>(data_.size()))});
    return entries;
  }
  WalkEntries([&](int64_t offset, int, const PackageEntryHeader& e) {
    entries.push_back({e.Kind, e.Name, data_.data() + offset + kPackageEntryHeaderSize, e.Size});
    return false;
  });
  return entries;
}

// Gives a handle only for an entry whose offset is already in table_, where OpenStreamByKind puts
// it; it does not open one itself.
FileHandle StreamStore::GetEntryHandle(int position) const {
  if (position < 0 || position >= kPackageEntryPositions || table_[position] == 0)
    return kInvalidHandle;
  return HandleFor(position);
}

// For a design entry that ExtractDesignFiles has written out, the name is the path of that file,
// since the path replaces the name in the header.
int StreamStore::GetEntryName(FileHandle h, std::string& name) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  if (!v.header) {
    name = plain_entry_.Name;
    return 0;
  }
  const char* field = reinterpret_cast<const char*>(v.header + kEntryNameAt);
  name.assign(field, strnlen(field, kEntryNameBytes));
  return 0;
}

int StreamStore::GetEntryKind(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  if (!v.header) return plain_entry_.Kind;
  return ByteSpan{v.header, static_cast<size_t>(kPackageEntryHeaderSize)}.I32(kEntryKindAt);
}

int StreamStore::IsEntryExtracted(FileHandle h) {
  EntryView v;
  if (!Resolve(h, &v)) return -1;
  if (!v.header) return plain_entry_.Extracted;
  return ByteSpan{v.header, static_cast<size_t>(kPackageEntryHeaderSize)}.I32(kEntryExtractedAt);
}

// Writes all the resource entries first and loads them afterwards. The flag is in the engine's
// state, not the store's, so once one package has supplied resources, later ones are skipped. A
// package that yields no file leaves the flag unset. The result is 0 in every case.
int StreamStore::ExtractResourceFiles() {
  CoreState& core = Engine().core;
  if (core.package_resources_extracted || !is_package_) return 0;
  std::vector<std::string> written;
  std::string directory;
  WalkEntries([&](int64_t offset, int, const PackageEntryHeader& e) {
    if (e.Kind != kEntryResource) return false;
    // The work directory is this process's own, so no other program's files are touched.
    if (directory.empty()) directory = GetWorkDirectory();
    if (directory.empty()) return true;
    const uint8_t* data = data_.data() + offset + kPackageEntryHeaderSize;
    std::string path = platform::WriteUniqueFile(directory, kResourceFilePrefix,
                                                 kExtractedFileSuffix, data,
                                                 static_cast<size_t>(e.Size));
    if (!path.empty()) written.push_back(path);
    return false;
  });
  if (written.empty()) return 0;
  // Each file by its own name: a configured work directory may hold files of other runs.
  for (const std::string& path : written)
    LoadResourceFiles(directory, ExtractFileName(path).c_str());
  core.package_resources_extracted = true;
  return 0;
}

// Gathers the offsets first and then rewrites the headers in place. No length changes, so the
// offsets stay right. An entry that could not be written stays unmarked and is tried again on the
// next call.
int StreamStore::ExtractDesignFiles() {
  std::vector<int64_t> pending;
  WalkEntries([&](int64_t offset, int, const PackageEntryHeader& e) {
    // An entry already written out is served from its file; writing it again would only pile
    // up copies.
    if ((e.Kind == kKindV8_2d || e.Kind == kEntryV8Design) && !e.Extracted)
      pending.push_back(offset);
    return false;
  });
  if (pending.empty()) return 0;
  std::string directory = GetWorkDirectory();
  if (directory.empty()) return 0;
  for (int64_t offset : pending) {
    PackageEntryHeader e;
    if (!EntryAt(offset, &e)) continue;
    uint8_t* header = data_.data() + offset;
    std::string path = platform::WriteUniqueFile(directory, kDesignFilePrefix,
                                                 kExtractedFileSuffix,
                                                 header + kPackageEntryHeaderSize,
                                                 static_cast<size_t>(e.Size));
    if (path.empty()) continue;
    // The path and its terminator must fit the 260 byte name field, so 259 characters is the most.
    // A longer path would leave the field unterminated, and EntryAt would then refuse the entry
    // and end every walk there.
    if (path.size() >= kEntryNameBytes) {
      platform::RemoveFile(path);
      continue;
    }
    // Clears the whole field first, so that no tail of a longer old name is left behind the path
    // and the terminator is in place.
    std::memset(header + kEntryNameAt, 0, kEntryNameBytes);
    std::memcpy(header + kEntryNameAt, path.data(), path.size());
    PutLe32(header + kEntryExtractedAt, 1);
    extracted_designs_.push_back(path);
  }
  return 0;
}

void StreamStore::MakeCacheFileName(const char* file_name, std::string& path) {
  // Cache files are work files: they belong in the private work directory, not a shared one.
  path = GetWorkDirectory() + ExtractBaseName(file_name ? file_name : "") + ".jug";
}

namespace {

// An empty directory stays empty; adding a separator would turn it into the root.
std::string DirectoryWithSeparator(const char* directory) {
  std::string dir = directory ? directory : "";
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += kPathSeparator;
  return dir;
}

}  // namespace

// Returns 0 only when the full length was read, and otherwise leaves bytes empty.
// kWholeFileUnopened and kWholeFileUnread tell a file that did not open from one that failed
// later. An empty file succeeds with no bytes.
int ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  FileHandle h = OpenFileForRead(path);
  if (h == kInvalidHandle) return kWholeFileUnopened;
  int32_t length = GetFileLength(h);
  bool read = length >= 0;
  if (read) {
    // Caught here and not passed on, so that the handle is still closed below.
    try {
      bytes->resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  int32_t total = 0;
  // One call may bring fewer bytes than asked for, so it reads on until the length is reached or
  // nothing more comes.
  while (read && total < length) {
    int32_t n = ReadFileBytes(h, bytes->data() + total, length - total);
    if (n <= 0) break;
    total += n;
  }
  CloseFileHandle(h);
  if (read && total == length) return 0;
  bytes->clear();
  return kWholeFileUnread;
}

// Goes on through the whole list whatever becomes of a single file, and reports no failures.
void DeleteMatchingFiles(const char* directory, const char* pattern) {
  std::string dir = DirectoryWithSeparator(directory);
  for (const std::string& name : platform::ListMatchingFiles(dir, pattern ? pattern : ""))
    platform::RemoveFile(dir + name);
}

int64_t TotalFileSize(const char* directory, const char* pattern) {
  std::string dir = DirectoryWithSeparator(directory);
  int64_t total = 0;
  for (const std::string& name : platform::ListMatchingFiles(dir, pattern ? pattern : "")) {
    int64_t size = platform::FileSizeOfPath(dir + name);
    // A size below 0 is left out, so that it cannot lower the total.
    if (size > 0) total += size;
  }
  return total;
}

}  // namespace krt
