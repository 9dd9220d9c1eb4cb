// The package builder: a master design with the files it needs to be drawn elsewhere (its
// references and rasters, the resource files, line-style files and fonts) written one after the
// other into a package file, with a log of what was found.
//
// The names that choose those files are stored in the design, which may come from anyone: a
// name that leaves the search directories is never packed, so that a design uploaded to a
// server cannot pull the server's other files into a package.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/core/design_file_image.h"
#include "engine/core/file_kind.h"
#include "engine/formats/v8_file.h"
#include "engine/core/message_format.h"
#include "engine/core/ref_locator.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/current_element_linkages.h"
#include "platform/system/files.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

// Elements 0 to 2 are passed over when BuildPackage looks for attachments.
constexpr int kFirstNonHeaderElement = 3;
constexpr int kMaxReferenceNameChars = 64;
constexpr int kReferenceNameWord = 18;
constexpr int kRasterNameWord = 21;
constexpr int kRasterNameBytes = 66;
constexpr int kLastPackedFont = 254;
// The largest size PaddedSize can take: adding 3 to it gives exactly the int32_t maximum, so the
// rounding cannot overflow.
constexpr int32_t kMaxEntryBytes = std::numeric_limits<int32_t>::max() - 3;
constexpr char kResourcePattern[] = "*.rsc";
constexpr char kStyleSuffix[] = ".ls";

// The type is bits 8 to 14 of the first word and the level its low six bits: 0x4217 gives type
// 0x42 = 66 and level 0x17 = 23, the pair that marks a line style name table below.
int TypeOf(const uint16_t* e) { return (e[0] >> 8) & 0x7F; }
int LevelOf(const uint16_t* e) { return e[0] & 0x3F; }

bool CarriesLineStyle(int type) {
  return type == 3 || type == 4 || type == 11 || type == 15 || type == 16;
}

bool HasSeparator(const std::string& name) {
  return name.find_first_of("/\\:") != std::string::npos;
}

std::string Joined(const std::string& directory, const std::string& name) {
  std::string path = directory;
  AppendBackslash(path);
  return path + name;
}

// The element's bytes from a byte offset, cut at its end or at a NUL.
std::string StoredText(const uint16_t* e, int words, int from_byte, int max_bytes) {
  const char* bytes = reinterpret_cast<const char*>(e);
  // A stored length cannot carry the read past the element: with 30 words, from_byte 38 and
  // max_bytes 64, it stops at byte 60 and not at 102.
  int end = std::min(words * 2, from_byte + max_bytes);
  std::string text;
  for (int i = from_byte; i < end && bytes[i] != 0; ++i) text.push_back(bytes[i]);
  return text;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
int32_t PaddedSize(int32_t size) { return (size + 3) & ~3; }

}  // namespace

// Gives false when no package is open or an earlier write failed. A write that fails here abandons
// the package, so later writes are refused at the first line.
bool StreamStore::WriteOutput(const void* data, int32_t bytes) {
  if (!output_ || output_failed_) return false;
  // An empty file has no data bytes to write, and that counts as success.
  if (bytes == 0 || output_->Write(data, bytes)) return true;
  AbandonPackage();
  return false;
}

void StreamStore::AbandonPackage() {
  // The flag outlives the output and stays set until the next CreatePackageFile, so that a build
  // in progress can see that its package is lost.
  output_failed_ = true;
  output_.reset();  // the temporary goes; the target was never touched
}

// Writes the final header over the placeholder at offset 0 and then commits. Without an open
// package it does nothing.
void StreamStore::FinishPackage() {
  if (!output_) return;
  uint8_t bytes[kPackageHeaderSize];
  EncodePackageHeader(header_, bytes);
  // A package without its final header holds counts of 0: it never takes the target's place.
  const bool whole = output_->Seek(0) && output_->Write(bytes, kPackageHeaderSize) && output_->Commit();
  output_.reset();
  if (!whole) output_failed_ = true;
}

int StreamStore::CreatePackageFile(const char* path) {
  if (output_) AbandonPackage();
  header_ = PackageHeader{};
  // Cleared after AbandonPackage above, which sets it.
  output_failed_ = false;
  // A name that would have to be cut would put the package somewhere else than asked.
  own_name_ = path ? path : "";
  if (own_name_.empty() || own_name_.size() >= static_cast<size_t>(kMaxPath)) return kPackageCannotCreate;
  output_ = std::make_unique<OutputFile>();
  if (!output_->Begin(own_name_.c_str())) {
    output_.reset();
    return kPackageCannotCreate;
  }
  std::memcpy(header_.Magic.data(), kPackageFileMagic, 4);
  header_.TotalLength = kPackageHeaderSize;
  // Holds the header's place so that the entries start behind it; FinishPackage fills in the final
  // values.
  uint8_t placeholder[kPackageHeaderSize];
  EncodePackageHeader(header_, placeholder);
  return WriteOutput(placeholder, kPackageHeaderSize) ? 0 : kPackageWriteFailed;
}

// Appends an entry header and the file's padded bytes. kPackageEntryUnreadable means that nothing
// was written and the package can go on without this file; kPackageWriteFailed means that there is
// no package to go on with.
int StreamStore::AddPackageEntry(const char* name, const char* path, int kind) {
  if (!output_ || output_failed_) return kPackageWriteFailed;
  if (!path || !*path) return kPackageEntryUnreadable;
  int64_t length = platform::FileSizeOfPath(platform::NormalizeSeparators(path));
  // A file too big to pad is turned away before it is loaded.
  if (length > kMaxEntryBytes) return kPackageEntryUnreadable;
  std::vector<uint8_t> data;
  if (ReadWholeFile(path, &data) != 0) return kPackageEntryUnreadable;
  int32_t size = static_cast<int32_t>(data.size());
  int32_t padded = PaddedSize(size);
  // Summed in 64 bits so that the check itself cannot overflow; the package's total length has to
  // stay within int32_t.
  if (static_cast<int64_t>(header_.TotalLength) + kPackageEntryHeaderSize + padded >
      std::numeric_limits<int32_t>::max())
    return kPackageEntryUnreadable;
  try {
    data.resize(static_cast<size_t>(padded), 0);
  } catch (const std::bad_alloc&) {
    return kPackageEntryUnreadable;
  }

  PackageEntryHeader entry;
  entry.Magic = kPackageEntryMagic;
  entry.Kind = kind;
  // Size is the file's own length, PaddedSize the bytes that follow this header: a file of 10
  // bytes has 10 and 12, the last two being zeros.
  entry.Size = size;
  entry.PaddedSize = padded;
  entry.Index = header_.EntryCount;
  std::strncpy(entry.Name, name ? name : "", sizeof entry.Name - 1);
  std::strncpy(entry.SourcePath, path, sizeof entry.SourcePath - 1);
  uint8_t bytes[kPackageEntryHeaderSize];
  EncodePackageEntryHeader(entry, bytes);
  if (!WriteOutput(bytes, kPackageEntryHeaderSize) || !WriteOutput(data.data(), padded))
    return kPackageWriteFailed;
  // The package header repeats the kind and size of the first entry, which is why the builders add
  // the master ahead of the rest.
  if (header_.EntryCount == 0) {
    header_.FirstEntryKind = kind;
    header_.FirstEntrySize = size;
  }
  // Counted after both writes went through, so the count and the total length cover complete
  // entries.
  ++header_.EntryCount;
  header_.TotalLength += kPackageEntryHeaderSize + padded;
  return 0;
}

// Searches with the paths and names that a builder stored beforehand. A name that is empty, leads
// outside or is not found gives 0, as does a file that cannot be read; a failed write is the one
// failure handed back.
int StreamStore::AddReferenceEntry(const char* reference_name) {
  std::string name = reference_name ? reference_name : "";
  if (name.empty() || IsOutsideName(name)) return 0;
  std::string path, error;
  int kind = 0;
  if (FindReferenceFile(slot_, master_path_, name, &path, reference_search_path_, nullptr, names_,
                        error, log_path_.c_str(), &kind) != kFileFound)
    return 0;
  AppendLogLine(log_path_.c_str(), "Reference file was found at %s\n", path.c_str());
  int result = AddPackageEntry(name.c_str(), path.c_str(), kind);
  return result == kPackageWriteFailed ? result : 0;
}

void StreamStore::AddStyleName(const std::string& name, int32_t number) {
  if (name.empty() || static_cast<int>(style_names_.size()) >= kMaxPackageStyleNames) return;
  // Cut before comparing, so names that agree in the kept length count as one style, and the
  // number met first stays. Once kMaxPackageStyleNames are held, further names are dropped.
  std::string kept = name.substr(0, kPackageStyleNameChars);
  for (const StyleName& held : style_names_)
    if (held.name == kept) return;
  style_names_.push_back(StyleName{kept, number});
}

// Marks the fonts that text elements use and collects the names of the line styles that elements
// carry. AddFontFiles and AddLineStyleFiles later pack files from these two lists, so the scans
// must come before them.
int StreamStore::ScanElementsForResources(DesignFileImage& image, int count, bool fonts,
                                          bool styles) {
  count = std::min(count, image.GetElementCount());
  // One manager serves the master and its references during a build; BuildPackage replaces it at
  // the start and drops it at the end.
  if (styles && !styles_) styles_ = std::make_unique<LineStyleManager>(slot_);
  if (styles) {
    // Name tables get a pass of their own, so that a style can be named even when its table stands
    // after the element that uses it.
    for (int i = 0; i < count; ++i) {
      const uint16_t* e = image.GetElement(i);
      if (TypeOf(e) != 66 || LevelOf(e) != 23) continue;
      styles_->LoadNameTable(nullptr, 0, reinterpret_cast<const uint8_t*>(e),
                             image.GetElementWords(i) * 2);
    }
  }
  for (int i = 0; i < count; ++i) {
    const uint16_t* e = image.GetElement(i);
    int type = TypeOf(e);
    if (fonts && (type == 17 || type == 7)) font_used_[static_cast<size_t>(image.GetTextFont(i))] = 1;
    if (!styles || !CarriesLineStyle(type)) continue;
    LineStyleLinkage linkage;
    if (ReadLineStyleLinkage(e, &linkage) != kLineStyleFound) continue;
    std::string name;
    // The name is read from the selected style, so the selection has to succeed first. A style
    // that cannot be named is left out.
    if (styles_->SelectStyle(linkage.StyleId) == 0 && styles_->GetSelectedStyleName(&name) == 0)
      AddStyleName(name, linkage.StyleId);
  }
  return 0;
}

// Packs one file that the master names. For a reference it also logs whether the file was found
// and scans it for fonts and styles; a raster is packed and nothing more.
void StreamStore::AddAttachedFile(const std::string& name, const char* search_path,
                                  bool reference) {
  std::string path, error;
  int kind = 0;
  bool found = !IsOutsideName(name) &&
               FindReferenceFile(slot_, master_path_, name, &path, search_path ? search_path : "",
                                 nullptr, names_, error, log_path_.c_str(),
                                 &kind) == kFileFound;
  if (!found) {
    if (reference) AppendLogLine(log_path_.c_str(), "Reference file NOT found %s\n", name.c_str());
    return;
  }
  if (reference)
    AppendLogLine(log_path_.c_str(), "Reference file was found at %s\n", path.c_str());
  // Rasters are stored under kEntryReference too; the kind that the search reports is not used
  // here, unlike in AddReferenceEntry.
  if (AddPackageEntry(name.c_str(), path.c_str(), kEntryReference) != 0 || !reference) return;
  // A reference's own references are not followed; its texts and styles are.
  DesignFileImage image(0, path.c_str());
  RotationMatrix rotation;
  bool rotated = image.ReadViewRotation(&rotation) == 0;
  int count = image.IndexElements(rotated ? &rotation : nullptr, false);
  if (count > 0) ScanElementsForResources(image, count, true, true);
}

// Packs the *.rsc files of the font directory unless their total size equals cached_font_size. The
// comparison looks at sizes alone: with 300 bytes cached and 300 on disk, nothing is added.
int StreamStore::AddFontResources(int64_t cached_font_size, const char* log_path) {
  AppendLogLine(log_path, "checking font path %s %s\n", font_directory_.c_str(), kResourcePattern);
  int64_t size = TotalFileSize(font_directory_.c_str(), kResourcePattern);
  AppendLogLine(log_path, "font size %d\n", static_cast<int>(size));
  if (size == cached_font_size) {
    AppendLogLine(log_path, "font file cached %d \n", static_cast<int>(size));
    return 0;
  }
  AppendLogLine(log_path, "font file checksum mismatch %d %d\n", static_cast<int>(cached_font_size),
                static_cast<int>(size));
  std::vector<std::string> files = platform::ListMatchingFiles(font_directory_, kResourcePattern);
  // Sorting keeps the order of the entries independent of the order in which the directory is
  // listed.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::string path = Joined(font_directory_, file);
    // The entry is named by its full path. An unreadable file is skipped, while a failed write
    // ends the loop.
    if (AddPackageEntry(path.c_str(), path.c_str(), kEntryResource) == kPackageWriteFailed)
      return kPackageWriteFailed;
  }
  return 0;
}

void StreamStore::AddLineStyleFiles() {
  for (const StyleName& style : style_names_) {
    // For a style "dash" the file read is "dash.ls" in the design directory, but the entry is
    // named "dash".
    std::string path = Joined(design_directory_, style.name + kStyleSuffix);
    // A style name is a bare file name; anything else would reach outside the design folder.
    bool bare = !HasSeparator(style.name) && !IsOutsideName(style.name) && style.name != "..";
    int result = bare ? AddPackageEntry(style.name.c_str(), path.c_str(), kEntryV8Design)
                      : kPackageEntryUnreadable;
    if (result == kPackageEntryUnreadable)
      AppendLogLine(log_path_.c_str(), "Could not open UDL file %s\n", path.c_str());
  }
}

// For a marked font 3, font3.fon is tried first and font3.cel when that cannot be read. A failed
// write also ends the attempt, since a second file could not be written either. The loop stops at
// 254, so a mark for font 255 packs nothing.
void StreamStore::AddFontFiles() {
  for (int font = 0; font <= kLastPackedFont; ++font) {
    if (!font_used_[static_cast<size_t>(font)]) continue;
    for (const char* suffix : {".fon", ".cel"}) {
      std::string name = "font" + std::to_string(font) + suffix;
      int result = AddPackageEntry(name.c_str(), Joined(font_directory_, name).c_str(), kEntryFont);
      if (result != kPackageEntryUnreadable) break;
    }
  }
}

// Fills the package that CreatePackageFile opened; FinishPackage has to follow to complete it.
// Gives the total length so far, -1 when the master's elements cannot be indexed, or
// kPackageWriteFailed when the package was lost.
int32_t StreamStore::BuildPackage(const char* master_path, const char* master_name,
                                  const char* reference_search_path,
                                  const char* raster_search_path, const NameValueNode* names,
                                  int include_references, int include_rasters, int* counter,
                                  const char* log_path, const char* design_directory,
                                  const char* font_directory, int64_t cached_font_size) {
  if (counter) *counter = 0;
  design_directory_ = design_directory ? design_directory : "";
  font_directory_ = font_directory ? font_directory : "";
  master_path_ = master_path ? master_path : "";
  reference_search_path_ = reference_search_path ? reference_search_path : "";
  names_ = names;
  log_path_ = log_path ? log_path : "";
  // Fonts and styles are gathered anew, or those of an earlier build would be packed again.
  font_used_.fill(0);
  style_names_.clear();
  styles_ = std::make_unique<LineStyleManager>(slot_);

  DesignFileImage master(0, master_path_.c_str());
  RotationMatrix rotation;
  bool rotated = master.ReadViewRotation(&rotation) == 0;
  int count = master.IndexElements(rotated ? &rotation : nullptr, false);
  if (count < 0) {
    styles_.reset();
    return -1;
  }
  if (AddPackageEntry(master_name, master_path_.c_str(), master.GetFileKind()) == 0) {
    ScanElementsForResources(master, count, true, true);
    for (int i = kFirstNonHeaderElement; i < count && !output_failed_; ++i) {
      const uint16_t* e = master.GetElement(i);
      int words = master.GetElementWords(i);
      if (IsReferenceAttachmentElement(e[0]) && include_references && words > kReferenceNameWord) {
        // Read as signed, so a word of 0x8000 or more turns negative and is refused along with 0
        // and lengths above 64.
        int length = static_cast<int16_t>(e[kReferenceNameWord]);
        if (length < 1 || length > kMaxReferenceNameChars) continue;
        // The length sits in word 18, so the text starts at byte (18 + 1) * 2 = 38.
        AddAttachedFile(StoredText(e, words, (kReferenceNameWord + 1) * 2, length),
                        reference_search_path_.c_str(), true);
      } else if (TypeOf(e) == 90 && include_rasters) {
        // A raster name has no length in front: it takes bytes 42 to 107, or fewer when a NUL or
        // the element's end comes first. An element too short to reach byte 42 gives an empty
        // name.
        std::string name = StoredText(e, words, kRasterNameWord * 2, kRasterNameBytes);
        if (!name.empty()) AddAttachedFile(name, raster_search_path, false);
      }
    }
    AddFontResources(cached_font_size, log_path_.c_str());
    AppendLogLine(log_path_.c_str(), "Number of UDLS found %d\n",
                  static_cast<int>(style_names_.size()));
    // Style and font files follow the attachments because scanning the references can still add to
    // both lists.
    AddLineStyleFiles();
    AddFontFiles();
  } else {
    // A master that cannot be packed leaves no package behind.
    AbandonPackage();
  }
  styles_.reset();
  return output_failed_ ? kPackageWriteFailed : header_.TotalLength;
}

// Unlike BuildPackage, this gives a result code, 0 for success, and not a length. No elements are
// scanned here, so no line style or font files are added by that route.
int StreamStore::BuildV8Package(const char* master_path, const char* master_name,
                                const char* reference_search_path, const NameValueNode* names,
                                const char* log_path, const char* design_directory,
                                const char* font_directory, int64_t cached_font_size) {
  // These fields must be set before the V8File below is constructed: it receives this store, and
  // AddReferenceEntry searches with them.
  design_directory_ = design_directory ? design_directory : "";
  font_directory_ = font_directory ? font_directory : "";
  master_path_ = master_path ? master_path : "";
  if (master_path_.size() >= static_cast<size_t>(kMaxPath)) master_path_.resize(kMaxPath - 1);
  reference_search_path_ = reference_search_path ? reference_search_path : "";
  names_ = names;
  log_path_ = log_path ? log_path : "";
  int result = AddPackageEntry(master_name, master_path_.c_str(), kKindV8_2d);
  if (result != 0) return result;
  // The master read for its attachments only: each raster and reference it names joins the
  // package.
  { V8File attachments(master_path_.c_str(), kV8ModeAttachments, this); }
  // A constructor returns no code, so a write that failed during it shows in this flag.
  if (output_failed_) return kPackageWriteFailed;
  return AddFontResources(cached_font_size, log_path_.c_str());
}

}  // namespace krt
