// A downloaded file or a server package held in memory, whose entries are served as files.
//
// A package is one file: a 1,816-byte header, then for each entry a 544-byte entry header and the
// entry's data padded to 4 bytes; all integers are 32-bit little-endian. The store reads every
// header field through bounds-checked readers, and follows the entry sizes only as far as the
// bytes it actually holds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/output_file.h"
#include "engine/core/system_layer.h"

namespace krt {

class DesignFileImage;
class LineStyleManager;
struct NameValueNode;

inline constexpr char kPackageFileMagic[4] = {'Q', 'u', 'i', 'l'};
inline constexpr int32_t kPackageHeaderSize = 1816;
inline constexpr int32_t kPackageEntryHeaderSize = 544;
inline constexpr uint32_t kPackageEntryMagic = 12345678;
inline constexpr int kPackageEntryPositions = 512;
// A plain received file is probed for its kind once this many bytes are held.
inline constexpr int32_t kPlainFileProbeBytes = 1024;
// Received files are named "***file" + the instance slot.
inline constexpr char kReceivedFileMark[] = "***file";

// PackageEntryHeader::Kind values other than the master's FileKind (2, 3, 12).
inline constexpr int32_t kEntryV8Design = 13;  // also line-style files ".ls"
inline constexpr int32_t kEntryFont = 14;
inline constexpr int32_t kEntryPopupMenu = 15;
inline constexpr int32_t kEntryMainMenu = 16;
inline constexpr int32_t kEntryBySourceName = 20;
inline constexpr int32_t kEntryByEntryName = 21;
inline constexpr int32_t kEntryResource = 23;
inline constexpr int32_t kEntryReference = 200;  // reference or raster file

inline constexpr char kResourceFilePrefix[] = "p~f";
inline constexpr char kDesignFilePrefix[] = "krt";
inline constexpr char kExtractedFileSuffix[] = ".tmp";

// The package header, decoded. Texts are always terminated, however the file stored them.
struct PackageHeader {
  std::array<char, 4> Magic{};
  int32_t FirstEntryKind = 0;
  int32_t TotalLength = 0;
  int32_t EntryCount = 0;
  int32_t FirstEntrySize = 0;
  int32_t ServerVersion = 0;
  char LinkBase[280] = {};
  int32_t RedlinePrompt = 0;
  char MasterName[260] = {};
  char RedlineDirectory[260] = {};
  char UrlParameters[340] = {};
  int32_t LinkAddsFileName = 0;
  int32_t SaveAsAllowed = 0;
  int32_t LinkAddsMslink = 0;
  int32_t LinkAddsEntity = 0;
  int32_t OptionsSetAtServer = 0;
  char LinkTarget[16] = {};
  int32_t ShowNotice = 0;
  char Notice[512] = {};
  // The view's zoom factor lies in the notice's last eight bytes: it counts only when the
  // notice ends before it, and is NaN otherwise.
  double ZoomFactor = 0;
};

// One entry header, decoded (the store keeps the live copy, read position included, in its
// buffer).
struct PackageEntryHeader {
  uint32_t Magic = 0;
  int32_t Kind = 0;
  int32_t Size = 0;
  int32_t PaddedSize = 0;
  int32_t Index = 0;
  int32_t ReadPosition = 0;
  char Name[260] = {};
  char SourcePath[256] = {};
  int32_t Extracted = 0;
};

// Reads a header from at least kPackageHeaderSize bytes; false (header cleared) when fewer.
bool DecodePackageHeader(const uint8_t* bytes, size_t count, PackageHeader* header);
// Writes the header's fields at their offsets into kPackageHeaderSize bytes.
void EncodePackageHeader(const PackageHeader& header, uint8_t* bytes);
// The same for an entry header, into kPackageEntryHeaderSize bytes.
void EncodePackageEntryHeader(const PackageEntryHeader& entry, uint8_t* bytes);

// Results of the package builder.
inline constexpr int kPackageCannotCreate = -3;
inline constexpr int kPackageEntryUnreadable = -403;
inline constexpr int kPackageWriteFailed = -1;
// Line-style names the builder collects, and the characters of each that count.
inline constexpr int kMaxPackageStyleNames = 255;
inline constexpr int kPackageStyleNameChars = 63;

class StreamStore {
 public:
  explicit StreamStore(int slot = 0);
  ~StreamStore();
  StreamStore(const StreamStore&) = delete;
  StreamStore& operator=(const StreamStore&) = delete;

  // Receiving: 0, or -1 when the memory cannot be had (the store keeps what it held).
  int BeginReceive(const char* name, int32_t expected_length);
  int AppendData(const void* data, int32_t length);
  int IsComplete() const;
  // 0, or -1 when the file cannot be read, is no package or is not whole; the store is then
  // empty.
  int LoadPackageFile(const char* path);
  // Whether the package's header and every entry it counts lie whole inside the bytes held,
  // each entry sound, the last one ending at the header's total length. A package that fails
  // this would show only the part of it that happened to be readable.
  bool EntriesWhole() const;

  // Handles of entries: -1 when none matches or the entry cannot be given a handle.
  FileHandle OpenStream(const char* name);
  // Whether OpenStream would serve the name, without opening anything.
  bool HoldsEntry(const char* name) const;
  // With kind 0 the name decides; with any other kind the first entry of that kind.
  FileHandle OpenStreamByKind(const char* name, int kind);
  FileHandle OpenStreamByKind(int kind) { return OpenStreamByKind("", kind); }
  // The entry's bytes inside the store, not copied; valid until the next block arrives.
  int GetEntryData(const char* name, const uint8_t** data, int32_t* size);
  int GetEntryDataByHandle(FileHandle h, const uint8_t** data, int32_t* size);

  // Reading through a handle; every handle of one entry shares its read position.
  int32_t ReadStream(void* buffer, int32_t size, int32_t count, FileHandle h);
  int ReadStreamChar(FileHandle h);
  // Up to size - 1 characters, through the first newline; null at the end of the entry (and
  // for a size below 2, which leaves no room for a character).
  char* ReadStreamLine(char* buffer, int size, FileHandle h);
  // 0 when moved, 1 when the handle names no entry or the origin is not 0, 1 or 2. The
  // position stays inside the entry.
  int SeekStream(FileHandle h, int32_t offset, int origin);
  int32_t TellStream(FileHandle h);
  int UngetStream(FileHandle h);
  int AtStreamEnd(FileHandle h);
  // 0, or -1 for a handle that names no entry.
  int RewindStream(FileHandle h);
  int32_t GetStreamSize(FileHandle h);

  // Directory.
  // One entry as the walk finds it: its kind, name and bytes inside the store (valid until the
  // next block arrives).
  struct EntryListing {
    int32_t kind = 0;
    std::string name;
    const uint8_t* data = nullptr;
    int32_t size = 0;
  };
  // Every whole entry in file order; a plain file is its one entry.
  std::vector<EntryListing> ListEntries() const;
  const PackageHeader* GetHeader() const { return &header_; }
  int GetFirstEntryKind() const { return header_.FirstEntryKind; }
  int GetEntryCount() const { return header_.EntryCount; }
  FileHandle GetEntryHandle(int position) const;
  int GetEntryName(FileHandle h, std::string& name);
  int GetEntryKind(FileHandle h);
  int IsEntryExtracted(FileHandle h);
  bool IsPackage() const { return is_package_; }
  int Slot() const { return slot_; }
  const std::string& OwnName() const { return own_name_; }

  // Writing entries out to files of the engine's work directory.
  int ExtractResourceFiles();
  int ExtractDesignFiles();
  static void MakeCacheFileName(const char* file_name, std::string& path);

  // Building a package (a store used for building holds no received data). The package file
  // gets its final header when the store is destroyed; a write that comes up short removes it.
  int CreatePackageFile(const char* path);
  int AddPackageEntry(const char* name, const char* path, int kind);
  int32_t GetPackageLength() const { return header_.TotalLength; }
  // The package's total length, or -1 when the master cannot be read or a write failed.
  int32_t BuildPackage(const char* master_path, const char* master_name,
                       const char* reference_search_path, const char* raster_search_path,
                       const NameValueNode* names, int include_references, int include_rasters,
                       int* counter, const char* log_path, const char* design_directory,
                       const char* font_directory, int64_t cached_font_size);
  int BuildV8Package(const char* master_path, const char* master_name,
                     const char* reference_search_path, const NameValueNode* names,
                     const char* log_path, const char* design_directory,
                     const char* font_directory, int64_t cached_font_size);
  int AddReferenceEntry(const char* reference_name);
  int AddFontResources(int64_t cached_font_size, const char* log_path);
  int ScanElementsForResources(DesignFileImage& image, int count, bool fonts, bool styles);
  // What the scans collected.
  int GetStyleNameCount() const { return static_cast<int>(style_names_.size()); }
  bool IsFontUsed(int font) const { return font >= 0 && font < 256 && font_used_[font]; }

 private:
  // What a handle resolved to: the entry header in the buffer (null for the plain file), its
  // data and the bytes of it that the store holds.
  struct EntryView {
    uint8_t* header = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
  };
  // One step of the entry walk: the entry at offset, when it lies whole inside the held bytes
  // and its header is sound.
  bool EntryAt(int64_t offset, PackageEntryHeader* entry) const;
  bool Resolve(FileHandle h, EntryView* view);
  void StorePosition(const EntryView& view, int64_t position);
  FileHandle HandleFor(int position) const;
  // Calls visit (offset, ordinal from 1, entry) for every entry the walk reaches, in file order,
  // until visit returns true.
  template <typename Visit>
  void WalkEntries(Visit visit) const;

  int slot_ = 0;
  std::string own_name_;
  std::array<int64_t, kPackageEntryPositions> table_{};
  PackageHeader header_;  // the header copy; for a plain file only the probed kind
  PackageEntryHeader plain_entry_;
  std::vector<uint8_t> data_;  // the bytes held
  int32_t expected_length_ = 0;
  bool header_ready_ = false;
  bool is_package_ = false;
  std::vector<std::string> extracted_designs_;  // removed with the store

  // Builder state.
  struct StyleName {
    std::string name;
    int32_t number = 0;
  };
  bool BuildFailed() const { return output_failed_; }
  bool WriteOutput(const void* data, int32_t bytes);
  // Removes the unfinished package; the file at the target stays as it was.
  void AbandonPackage();
  // Writes the final header and puts the finished package in the target's place.
  void FinishPackage();
  void AddStyleName(const std::string& name, int32_t number);
  void AddAttachedFile(const std::string& name, const char* search_path, bool reference);
  void AddLineStyleFiles();
  void AddFontFiles();
  std::string design_directory_, font_directory_, master_path_, reference_search_path_;
  const NameValueNode* names_ = nullptr;
  std::string log_path_;
  // The package being built: a temporary beside the target until it is finished.
  std::unique_ptr<OutputFile> output_;
  bool output_failed_ = false;
  std::unique_ptr<LineStyleManager> styles_;
  std::array<uint8_t, 256> font_used_{};
  std::vector<StyleName> style_names_;
};

// A whole file through the engine's file layer: 0, kWholeFileUnopened, or kWholeFileUnread
// (memory or a read failed); bytes is empty unless 0.
inline constexpr int kWholeFileUnopened = -1;
inline constexpr int kWholeFileUnread = -2;
int ReadWholeFile(const char* path, std::vector<uint8_t>* bytes);
// Deletes the files of the directory that match the pattern ('*', '?').
void DeleteMatchingFiles(const char* directory, const char* pattern);
// The summed sizes of the matching files.
int64_t TotalFileSize(const char* directory, const char* pattern);

}  // namespace krt
