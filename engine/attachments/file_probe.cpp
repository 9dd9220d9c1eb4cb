#include "engine/attachments/file_probe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "engine/attachments/format_plugins.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_block.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/byte_codecs.h"
#include "platform/storage/compound_file.h"

namespace krt {
namespace {

constexpr char kPackageMagic[] = "Quil";
constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr int kMaxChainedImages = 256;

struct Head {
  uint8_t bytes[kProbeHeadBytes] = {};
  int32_t count = 0;
  ByteSpan span() const { return {bytes, static_cast<size_t>(count)}; }
  uint16_t word(int i) const { return span().U16(2 * static_cast<size_t>(i)); }
};

bool IsPackage(const Head& h) {
  return h.count >= 4 && std::memcmp(h.bytes, kPackageMagic, 4) == 0;
}

void FillPackage(const Head& h, FileTypeInfo* info, bool with_size) {
  if (!info) return;
  info->kind = static_cast<int32_t>(h.span().U32(4));
  if (with_size) info->byte_size = static_cast<int32_t>(h.span().U32(8));
  info->sub_kind = info->width = info->height = info->bits_per_sample = 0;
  info->image_count = 0;
  info->package_flag = 1;
}

// The DGN test on the first element's header words.
int ProbeDgn(const Head& h, int* sub_kind) {
  uint16_t w0 = h.word(0), w1 = h.word(1);
  int type = w0 >> 8, bits = w0 & 0xC0;
  if (type == 5 && w1 == 23 && (bits == 0xC0 || bits == 0)) {
    *sub_kind = kSubKindCellLibrary;
    return bits ? kKindDgn3d : kKindDgn2d;
  }
  if (type == 9 && (bits == 0xC0 || bits == 0)) {
    *sub_kind = w1 == 766 ? kSubKindDesign : 0;
    return bits ? kKindDgn3d : kKindDgn2d;
  }
  return kKindUnknown;
}

// A raster header of three blocks begins with the words a design file's header element begins
// with (0x0908, 766 to follow): it is told apart by what a design header does not hold there,
// the grid file version 1-3 in the first block's last byte and a raster's width and height.
bool HoldsRasterHeaderFields(const Head& h) {
  constexpr int kVersionByte = 511, kWidthByte = 184, kHeightByte = 188;
  constexpr uint32_t kLargestSide = 1u << 20;
  if (h.count <= kVersionByte) return false;
  const ByteSpan s = h.span();
  const uint8_t version = s.U8(kVersionByte);
  const uint32_t width = s.U32(kWidthByte), height = s.U32(kHeightByte);
  return version >= 1 && version <= 3 && width >= 1 && width <= kLargestSide && height >= 1 &&
         height <= kLargestSide;
}

// An Intergraph raster header (type word 0x0908, a header of whole 512-byte blocks that is not
// a design file's header element) whose data type code is one of the raster codes 1-31.
bool IsIntergraphRasterHeader(const Head& h) {
  constexpr uint16_t kHeaderType = 0x0908, kDesignWords = 766;
  const uint16_t words = h.word(1);
  const int16_t type = static_cast<int16_t>(h.word(2));
  return h.word(0) == kHeaderType && (words != kDesignWords || HoldsRasterHeaderFields(h)) &&
         (words + 2) % 256 == 0 && type >= 1 && type <= 31;
}

int ProbeIntergraph(const Head& h, int current, const uint8_t* tile_header, bool have_tile) {
  switch (static_cast<int16_t>(h.word(2))) {
    case 24: return kKindIngrType24;
    case 9: return kKindIngrType9;
    case 2: return kKindIngrType2;
    case 65:
      if (have_tile && ByteSpan{tile_header, 128}.U16(18) == 2) return kKindIngrTiledSub2;
      return kKindIngrTiled;
    default:
      // A raster of a data type no reader here takes (such as 28, uncompressed RGB) is no design
      // file either: none of the kinds, rather than a design that reads as corrupt.
      return IsIntergraphRasterHeader(h) ? kKindUnknown : current;
  }
}

// The version texts drawings begin with: "AC10xx" from R10 on, "AC1.xx" and "AC2.xx" before.
bool IsDwgSignature(const Head& h) {
  const uint8_t* b = h.bytes;
  return h.count >= 4 && (std::memcmp(b, "AC10", 4) == 0 || std::memcmp(b, "AC1.", 4) == 0 ||
                          std::memcmp(b, "AC2.", 4) == 0);
}

// Steps that look at the bytes alone, after the DGN and Intergraph tests.
int ProbeSignatures(const Head& h, int kind) {
  const uint8_t* b = h.bytes;
  if (IsDwgSignature(h)) kind = kKindDwg;
  char text[64] = {};
  std::memcpy(text, b, std::min<int32_t>(h.count, 63));
  if (std::strstr(text, "SECTION")) kind = kKindDwg;
  return kind;
}

int ProbeImageSignatures(const Head& h, int kind) {
  const uint8_t* b = h.bytes;
  if (h.count >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && b[3] == 0xE0) kind = kKindJpeg;
  if (h.count >= 2 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M'))) kind = kKindTiff;
  if (kind == kKindUnknown && h.count > 64 && b[0] == 10 && b[64] == 0) kind = kKindPcx;
  return kind;
}

// From the whole head: bytes past what was read or given count as zero.
void FillIntergraphFields(const Head& h, FileTypeInfo* info) {
  ByteSpan s{h.bytes, sizeof h.bytes};
  info->width = static_cast<int32_t>(s.U32(184));
  info->height = static_cast<int32_t>(s.U32(188));
  info->scanline_orientation = static_cast<int8_t>(s.U8(194));
  std::memcpy(info->matrix, h.bytes + 56, sizeof info->matrix);
}

std::string LowerExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::max(std::strrchr(path, '/'), std::strrchr(path, '\\'));
  if (!dot || (slash && slash > dot)) return "";
  std::string ext(dot + 1);
  if (ext.size() > 8) return "";  // longer extensions match no test
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A plug-in's list is "*.abc|*.def"; a list of more than six tokens matches nothing.
bool ExtensionListHas(const std::string& list, const std::string& ext) {
  constexpr int kMaxTokens = 6;
  if (std::count(list.begin(), list.end(), '|') >= kMaxTokens) return false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t bar = list.find('|', start);
    std::string token = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    token.erase(std::remove(token.begin(), token.end(), ' '), token.end());
    for (size_t at; (at = token.find("*.")) != std::string::npos;) token.erase(at, 2);
    for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!token.empty() && token == ext) return true;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return false;
}

// A side of a plug-in's world extents as the probe's whole pixels.
int32_t WorldSide(double units) {
  if (!(units > 0)) return 0;
  return static_cast<int32_t>(std::min(units, static_cast<double>(INT32_MAX)));
}

// The first loaded plug-in that claims the extension, or -1.
int PluginForExtension(const std::string& ext) {
  if (ext.empty()) return -1;
  for (int n = 0; n < GetPluginCount(); ++n) {
    std::string extensions;
    if (GetPluginInfo(n, nullptr, &extensions) == 0 && ExtensionListHas(extensions, ext)) return n;
  }
  return -1;
}

int32_t ReadAt(FileHandle f, int32_t offset, void* buffer, int32_t count) {
  if (SetFilePosition(f, offset, 0) < 0) return 0;
  return ReadFileBytes(f, buffer, count);
}

// Writers of V8 designs do not all place the directory and the mini FAT in sectors 1 and 2: a
// compound file whose directory holds the design-header stream is a V8 design too. The file is
// read through the instance's file layer, so that a design inside a package is found as well.
bool HoldsV8DesignHeader(int instance, const char* path, int32_t length) {
  FileHandle f = OpenInstanceFileForRead(instance, path);
  if (f == kInvalidHandle) return false;
  auto read = [f](uint64_t offset, void* buffer, size_t count) {
    if (offset > INT32_MAX || count > static_cast<size_t>(INT32_MAX)) return false;
    if (count == 0) return true;
    return ReadAt(f, static_cast<int32_t>(offset), buffer, static_cast<int32_t>(count)) ==
           static_cast<int32_t>(count);
  };
  bool found = false;
  if (std::unique_ptr<platform::CompoundFile> file =
          platform::CompoundFile::OpenSource(read, static_cast<uint64_t>(std::max<int32_t>(length, 0)), nullptr)) {
    for (const platform::StorageEntry& e : file->Entries())
      if (e.Type == platform::kEntryStream && e.Path.find("Dgn~H") != std::string::npos) found = true;
  }
  CloseFileHandle(f);
  return found;
}

}  // namespace

std::string UnshownRasterReason(int instance, const char* path) {
  FileHandle f = path ? OpenInstanceFileForRead(instance, path) : kInvalidHandle;
  if (f == kInvalidHandle) return "";
  Head h;
  h.count = ReadAt(f, 0, h.bytes, kProbeHeadBytes);
  CloseFileHandle(f);
  if (h.count < 6 || !IsIntergraphRasterHeader(h)) return "";
  const int type = static_cast<int16_t>(h.word(2));
  if (type == 9) return "an Intergraph run-length raster (data type 9) is drawn only as an attachment";
  return "it is an Intergraph raster of data type " + std::to_string(type) + ", which this viewer does not decode";
}

int ProbeFileType(int instance, const char* path, FileTypeInfo* info) {
  if (info) *info = FileTypeInfo{};
  if (IsWorkFileName(path)) {
    if (info) {
      info->kind = kKindDgn2d;
      info->byte_size = kWorkFileProbeSize;
      info->image_count = 1;
    }
    return kKindDgn2d;
  }
  FileHandle f = OpenInstanceFileForRead(instance, path);
  if (f == kInvalidHandle) return kKindUnopenable;

  int32_t length = 0;
  if (QueryFileLength(f, &length) != 0) length = 0;
  Head h;
  h.count = ReadAt(f, 0, h.bytes, kProbeHeadBytes);
  if (length < kProbeMinimumBytes || h.count < kProbeMinimumBytes) {
    CloseFileHandle(f);
    // A drawing may be shorter than any other kind: the smallest DXF is a few groups, and a
    // DWG's version text alone is enough for the kit to say which version it cannot read.
    int kind = LowerExtension(path) == "dxf" || IsDwgSignature(h) ? kKindDwg : kKindUnknown;
    if (info) {
      info->byte_size = length;
      info->kind = kind;
    }
    return kind;
  }
  if (IsPackage(h)) {
    CloseFileHandle(f);
    FillPackage(h, info, true);
    return info ? info->kind : static_cast<int>(h.span().U32(4));
  }

  int image_count = 1;
  if ((h.word(0) >> 8) == 9 && h.word(1) == 510 && h.word(2) == 24) {
    uint8_t block[40];
    int32_t offset = 0;
    while (ReadAt(f, offset + 512, block, 40) == 40) {
      int32_t next = ByteSpan{block, 40}.I32(16);
      // An image header 512 bytes on must still lie at an offset the reader can name.
      if (next <= 0 || next <= offset || next > INT32_MAX - 512 || image_count >= kMaxChainedImages)
        break;
      offset = next;
      ++image_count;
    }
  }
  uint8_t tile[128] = {};
  bool have_tile = false;
  if (h.word(2) == 65) have_tile = ReadAt(f, 2 * h.word(1) + 4, tile, 128) == 128;
  CloseFileHandle(f);

  std::string ext = LowerExtension(path);
  if (int plugin = PluginForExtension(ext); plugin >= 0) {
    int kind = kKindPluginFirst + plugin;
    if (info) {
      info->kind = info->sub_kind = kind;
      info->byte_size = length;
      info->bits_per_sample = 0;
      info->image_count = image_count;
      // The plug-in measures the file through a file object of its own, closed again here.
      if (std::unique_ptr<PluginRasterFile> file{CreatePluginRasterFile(instance, path, kind)}) {
        info->width = WorldSide(file->GetWorldWidth());
        info->height = WorldSide(file->GetWorldHeight());
      }
    }
    return kind;
  }

  int sub_kind = 0;
  int kind = ProbeDgn(h, &sub_kind);
  kind = ProbeIntergraph(h, kind, tile, have_tile);
  if (ext == "dxf") kind = kKindDwg;
  if (ext == "bmp") kind = kKindBmp;
  if (ext == "jpg") kind = kKindJpeg;
  if (ext == "tif") kind = kKindTiff;
  kind = ProbeSignatures(h, kind);
  if (h.count >= 62 && std::memcmp(h.bytes, kCompoundSignature, 8) == 0 &&
      ((h.span().U16(48) == 1 && h.span().U16(60) == 2) || HoldsV8DesignHeader(instance, path, length)))
    kind = kKindV8_2d;
  kind = ProbeImageSignatures(h, kind);

  if (info) {
    info->kind = kind;
    info->byte_size = length;
    info->sub_kind = IsDgnKind(kind) ? sub_kind : 0;
    info->image_count = image_count;
    switch (kind) {
      case kKindDgn2d: case kKindDgn3d: case kKindDwg: case kKindV8_2d: case kKindV8_3d:
        break;
      case kKindBmp: case kKindJpeg: case kKindTiff: case kKindPcx:
        // A file libtiff cannot read is no TIFF, whatever its first bytes say.
        if (ProbeRasterDetails(instance, path, nullptr, 0, info) < 0 && kind == kKindTiff)
          kind = info->kind = 0;
        break;
      default:
        FillIntergraphFields(h, info);
        break;
    }
  }
  return kind;
}

int ProbeFileBuffer(int instance, const uint8_t* bytes, FileTypeInfo* info, int32_t count) {
  if (!bytes || count < 0) count = 0;
  Head h;
  h.count = std::clamp<int32_t>(count, 0, kProbeHeadBytes);
  if (bytes && h.count) std::memcpy(h.bytes, bytes, static_cast<size_t>(h.count));
  if (IsPackage(h)) {
    // Bytes past those given read as zero.
    ByteSpan padded{h.bytes, sizeof h.bytes};
    if (info) {
      info->kind = static_cast<int32_t>(padded.U32(4));
      info->byte_size = static_cast<int32_t>(padded.U32(8));
      info->sub_kind = 0;
      info->package_flag = 1;
    }
    return static_cast<int>(padded.U32(4));
  }
  int sub_kind = 0;
  int kind = ProbeDgn(h, &sub_kind);
  kind = ProbeIntergraph(h, kind, nullptr, false);
  kind = ProbeSignatures(h, kind);
  kind = ProbeImageSignatures(h, kind);
  if (info) {
    info->kind = kind;
    info->sub_kind = IsDgnKind(kind) ? sub_kind : 0;
    switch (kind) {
      case kKindBmp:
        info->width = info->height = 0;
        break;
      case kKindJpeg: case kKindTiff:
        ProbeRasterDetails(instance, nullptr, bytes, count, info);
        break;
      case kKindPcx:
        break;
      default:
        FillIntergraphFields(h, info);
        break;
    }
  }
  return kind;
}

}  // namespace krt
