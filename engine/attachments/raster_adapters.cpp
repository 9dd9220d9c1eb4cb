/*
 * Wraps the JPEG and TIFF decoder functions in two classes, each owning a decoder handle and the
 * memory or files that go with it. JpegAdapter hashes its source into an identity that names its
 * cache file; it decodes to memory or to that cache, and hands out the palette from whichever of
 * decoder and cache supplied it. TiffAdapter opens a disk file directly, or package bytes through
 * a temporary copy that it deletes in its destructor. Its calls go on to global functions of
 * mostly the same names, and give kAdapterNoHandle when nothing could be opened.
 */
#include "engine/attachments/raster_adapters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/directories.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Each byte is mixed in and then multiplied, so order counts. Passing the previous result in as
// the hash chains several pieces into one value; overflow simply wraps, as the type is unsigned.
uint64_t Fnv(uint64_t hash, const void* bytes, size_t count) {
  auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}

uint64_t FnvNumber(uint64_t hash, int64_t value) { return Fnv(hash, &value, sizeof value); }

// A text that does not fit leaves the field empty instead of cut short, because a cut path could
// name some other file.
void CopyName(char (&field)[kMaxPath], const std::string& text) {
  std::snprintf(field, sizeof field, "%s", text.size() < sizeof field ? text.c_str() : "");
}

// A freed slot counts as having no store, and a live one may have none either, so callers test for
// null.
StreamStore* StoreOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->State != kInstanceFree ? r->Streams : nullptr;
}

// Who the source is: a package entry by its bytes, a disk file by its path, size and time.
uint64_t SourceIdentity(int owner, const char* path) {
  // The path goes in first, so two entries with the same bytes still get different identities.
  uint64_t hash = Fnv(kFnvOffset, path, std::strlen(path));
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (StreamStore* store = StoreOf(owner); store && store->GetEntryData(path, &data, &size) == 0)
    return FnvNumber(Fnv(hash, data, static_cast<size_t>(std::max(size, 0))), size);
  // Size and write time stand in for the contents, so a changed file normally gets a new identity
  // and with it a new cache name. Each part is added only if its query succeeded; a missing file
  // is still identified by its path.
  std::error_code error;
  std::filesystem::path file(platform::NormalizeSeparators(path));
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (!error) hash = Fnv(hash, absolute.c_str(), absolute.native().size());
  auto bytes = std::filesystem::file_size(file, error);
  if (!error) hash = FnvNumber(hash, static_cast<int64_t>(bytes));
  auto stamp = std::filesystem::last_write_time(file, error);
  if (!error) hash = FnvNumber(hash, stamp.time_since_epoch().count());
  return hash;
}

}  // namespace

// ---- JpegAdapter ----------------------------------------------------------------------------

JpegAdapter::JpegAdapter(int owner, const char* path) : owner_(owner) {
  const char* name = path ? path : "";
  CopyName(source_name_, name);
  decoder_ = NewDjpeg(owner, name);
  identity_ = SourceIdentity(owner, name);
}

// No source name is set here, so the cache name of such an adapter consists of the identity alone.
JpegAdapter::JpegAdapter(int owner, const uint8_t* bytes, int32_t size) : owner_(owner) {
  decoder_ = NewDjpegbuffer(owner, bytes, size);
  identity_ = FnvNumber(bytes && size > 0 ? Fnv(kFnvOffset, bytes, static_cast<size_t>(size))
                                          : kFnvOffset,
                        size);
}

JpegAdapter::~JpegAdapter() {
  FreeMemory(decoded_);
  DeleteDjpeg(decoder_);
  // The cache file goes with the adapter unless the last decode asked to keep it, and that
  // includes a cache found ready and reused.
  if (cache_name_[0] && !keep_cache_) platform::RemoveFile(cache_name_);
}

int32_t JpegAdapter::GetWidth() const { return JpegGetWidth(decoder_); }
int32_t JpegAdapter::GetHeight() const { return JpegGetHeight(decoder_); }

int JpegAdapter::DecodeToMemory() {
  int32_t w = GetWidth(), h = GetHeight();
  if (w <= 0 || h <= 0) return -1;
  // The old block is freed before the new one is requested, so a failure here leaves no decode at
  // all. In the size below, a width of 101 counts as at least 104 bytes per row.
  FreeMemory(decoded_);
  // Room for rows at the widest stride the decoder may use, so no row lands past the block.
  decoded_ = static_cast<uint8_t*>(
      AllocateMemory(static_cast<size_t>(std::max(JpegHandleStride(decoder_), (w + 3) / 4 * 4)) *
                     static_cast<size_t>(h)));
  if (!decoded_) return -1;
  state_ = kJpegDecodedToMemory;
  reduction_ = 1;
  return ::Decompress(decoder_, decoded_);
}

// Unlike the full decode, this one keeps the earlier block, reduction and state until the new
// block has been decoded, so a failure changes nothing. A reduction of 1 or less goes to
// DecodeToMemory, whose rows may be padded where these are packed.
int JpegAdapter::DecodeToMemoryReduced(int reduction) {
  if (reduction <= 1) {
    reduction_ = 1;
    return DecodeToMemory();
  }
  const int32_t w = ReducedJpegSide(GetWidth(), reduction), h = ReducedJpegSide(GetHeight(), reduction);
  if (w <= 0 || h <= 0) return -1;
  uint8_t* block = static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(w) * static_cast<size_t>(h)));
  if (!block) return -1;
  if (DecompressReduced(decoder_, reduction, block) != 0) {
    FreeMemory(block);
    return -1;
  }
  FreeMemory(decoded_);
  decoded_ = block;
  reduction_ = reduction;
  state_ = kJpegDecodedToMemory;
  return 0;
}

void JpegAdapter::ReleaseDecoded() {
  FreeMemory(decoded_);
  decoded_ = nullptr;
  reduction_ = 1;
  // A decode that went to a cache file is still valid, so its state stays.
  if (state_ == kJpegDecodedToMemory) state_ = kJpegNotDecoded;
}

int JpegAdapter::Decompress(uint8_t* block) { return ::Decompress(decoder_, block); }

int JpegAdapter::DecodeToBitmap(uint8_t* block, int32_t ignored, int32_t height) {
  return DecompressToBitMap256(decoder_, block, ignored, height);
}

void JpegAdapter::MakeCacheFileName() {
  // The private work directory, and a name that tells two sources of one base name apart.
  char identity[24];
  // Sixteen digits with leading zeros give each identity one fixed spelling.
  std::snprintf(identity, sizeof identity, "%016llx", static_cast<unsigned long long>(identity_));
  std::string base = ExtractBaseName(source_name_);
  // A path too long for the field comes out empty, which DecodeToCacheFile reports as 1.
  CopyName(cache_name_, GetWorkDirectory() + base + (base.empty() ? "" : "-") + identity +
                            kJpegCacheSuffix);
}

int JpegAdapter::DecodeToCacheFile(const char* name, bool keep) {
  if (name && *name)
    CopyName(cache_name_, name);
  else
    MakeCacheFileName();
  keep_cache_ = keep ? 1 : 0;
  state_ = kJpegDecodedToCacheFile;
  if (!cache_name_[0]) return 1;
  // A cache holds one byte per pixel followed by the palette: 640 by 480 makes 307200 bytes plus
  // kJpegPaletteBytes. The product is taken in 64 bits so that large images do not overflow.
  int64_t expected = int64_t{GetWidth()} * GetHeight() + kJpegPaletteBytes;
  FileHandle h = OpenInstanceFileForRead(owner_, cache_name_);
  if (h != kInvalidHandle) {
    // Only a cache of exactly this image's size is taken as a decode made earlier.
    bool reuse = GetWidth() > 0 && GetHeight() > 0 && GetFileLength(h) == expected &&
                 SetFilePosition(h, -kJpegPaletteBytes, 2) >= 0 &&
                 ReadFileBytes(h, palette_, kJpegPaletteBytes) == kJpegPaletteBytes;
    // Closed before the decode below may write to the same name.
    CloseFileHandle(h);
    if (reuse) {
      // Nothing was decoded on this path, so GetPalette has to answer from the copy just read
      // instead of asking the decoder.
      palette_from_cache_ = 1;
      return 0;
    }
  }
  // An earlier call may have set this, and a partial read may have left palette_ half filled.
  palette_from_cache_ = 0;
  return DecompressToTempFile(decoder_, cache_name_);
}

int JpegAdapter::DecodeToDefaultCache() {
  MakeCacheFileName();
  // The argument is the very field that DecodeToCacheFile writes. That works because CopyName
  // takes a std::string, so the text is copied before the field changes.
  return DecodeToCacheFile(cache_name_, false);
}

void JpegAdapter::GetPalette(uint8_t* palette) const {
  if (!palette) return;
  if (palette_from_cache_)
    std::memcpy(palette, palette_, sizeof palette_);
  else
    JpegHandlePalette(decoder_, palette);
}

uint32_t JpegAdapter::GetGdiPalette() const {
  uint8_t colours[kJpegPaletteBytes];
  GetPalette(colours);
  platform::PaletteEntry entries[kJpegPaletteBytes / 3];
  for (int i = 0; i < kJpegPaletteBytes / 3; ++i)
    entries[i] = platform::PaletteEntry{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0};
  return platform::CreatePalette(entries, kJpegPaletteBytes / 3).raw();
}

// The call passes no decoder handle, so the limit is not tied to this adapter.
int JpegAdapter::SetMemoryLimit(int64_t bytes) {
  ::SetMemoryLimit(bytes);
  return 0;
}

// ---- TiffAdapter ----------------------------------------------------------------------------

TiffAdapter::TiffAdapter(const char* path, int32_t width, int32_t height)
    : handle_(NewtiffWH(path, width, height)) {}

TiffAdapter::TiffAdapter(int instance, const char* name) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  StreamStore* store = StoreOf(instance);
  // A package entry wins over a disk file of the same name. Once one is found there is no falling
  // back: if its copy cannot be made, the adapter stays without a handle.
  if (store && name && store->GetEntryData(name, &data, &size) == 0) {
    OpenCopy(data, size);
    return;
  }
  handle_ = Newtiff(name);
}

TiffAdapter::TiffAdapter(const uint8_t* bytes, int32_t size) { OpenCopy(bytes, size); }

void TiffAdapter::OpenCopy(const uint8_t* bytes, int32_t size) {
  // libtiff reads files only: the bytes go to a private copy that lives as long as the adapter.
  if (!bytes || size <= 0) return;
  temporary_name_ = platform::WriteUniqueFile(GetWorkDirectory(), kTiffCopyPrefix, ".tif", bytes,
                                              static_cast<size_t>(size));
  // An empty name means that no copy was written, and the handle then stays null.
  if (!temporary_name_.empty()) handle_ = Newtiff(temporary_name_.c_str());
}

TiffAdapter::~TiffAdapter() {
  // The handle goes first, since it works on the copy that is removed next.
  Deletetiff(handle_);
  if (!temporary_name_.empty()) platform::RemoveFile(temporary_name_);
}

// The leading :: is needed in these calls: without it the name would find the member function,
// which takes no handle.
int32_t TiffAdapter::GetNumImages() { return handle_ ? ::GetNumImages(handle_) : kAdapterNoHandle; }
int32_t TiffAdapter::SetImage(int32_t image) {
  return handle_ ? ::SetImage(handle_, image) : kAdapterNoHandle;
}
int32_t TiffAdapter::GetWidth() { return handle_ ? ::GetWidth(handle_) : kAdapterNoHandle; }
int32_t TiffAdapter::GetHeight() { return handle_ ? ::GetHeight(handle_) : kAdapterNoHandle; }
int32_t TiffAdapter::GetBitsPerSample() {
  return handle_ ? ::GetBitsPerSample(handle_) : kAdapterNoHandle;
}
int64_t TiffAdapter::GetPhotoMetric() {
  // Widened before the choice, so both outcomes share a signed 64-bit type and -1 stays negative.
  return handle_ ? int64_t{::GetPhotoMetric(handle_)} : kAdapterNoHandle;
}
int64_t TiffAdapter::GetOrientation() {
  return handle_ ? int64_t{::GetOrientation(handle_)} : kAdapterNoHandle;
}
int32_t TiffAdapter::GetGeoTiff(uint8_t* record) {
  return handle_ ? ::GetGeoTiff(handle_, record) : kAdapterNoHandle;
}
int32_t TiffAdapter::GetPalette(uint8_t* palette) {
  if (!handle_) return kAdapterNoHandle;
  // The 0 returned after this says only that the adapter had a handle.
  GetPalette256(handle_, palette);
  return 0;
}
int32_t TiffAdapter::DecompressToFile(const char* output) {
  return handle_ ? ::DecompressToFile(handle_, output) : kAdapterNoHandle;
}
int32_t TiffAdapter::DecompressToFileEx(const char* output, const uint8_t* header) {
  return handle_ ? ::DecompressToFileEx(handle_, output, header) : kAdapterNoHandle;
}
int32_t TiffAdapter::DecompressToBuffer(uint32_t* block) {
  return handle_ ? ::DecompressToBuffer(handle_, block) : kAdapterNoHandle;
}
int32_t TiffAdapter::DecompressToBufferEx(uint8_t* block, const uint8_t* header) {
  return handle_ ? ::DecompressToBufferEx(handle_, block, header) : kAdapterNoHandle;
}
int32_t TiffAdapter::Create() { return handle_ ? ::Create(handle_) : kAdapterNoHandle; }
int32_t TiffAdapter::WriteScanLine(const uint8_t* row) {
  return handle_ ? ::WriteScanLine(handle_, row) : kAdapterNoHandle;
}
int32_t TiffAdapter::Close() { return handle_ ? ::Close(handle_) : kAdapterNoHandle; }

void CleanupJpegAdapter() {}
void CleanupTiffAdapter() {}

std::string TiffAdapter::DecodeRefusal() const {
  // A temporary copy that could not be made also ends here, with the same text.
  return handle_ ? TiffDecodeRefusal(handle_) : "libtiff cannot read it as a TIFF";
}

}  // namespace krt
