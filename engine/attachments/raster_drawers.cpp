#include "engine/attachments/raster_drawers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/pcx_reader.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"

namespace krt {
namespace {

constexpr int64_t kDecodedHeaderBytes = 1024;
constexpr double kMemoryLimitShare = 1.2;

// The header the decode of an image without one builds.
constexpr int kHeaderWidthByte = 184, kHeaderHeightByte = 188, kHeaderOrientationByte = 194;
constexpr uint8_t kTopRowFirst = 4;

void PutLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void PutSize(RasterHeader& h, int32_t width, int32_t height) {
  std::memcpy(h.Bytes + kHeaderWidthByte, &width, 4);
  std::memcpy(h.Bytes + kHeaderHeightByte, &height, 4);
  h.Bytes[kHeaderOrientationByte] = kTopRowFirst;
}

// The bilevel header of a page decoded without one.
std::unique_ptr<RasterHeader> BilevelHeader(int32_t width, int32_t height) {
  auto h = std::make_unique<RasterHeader>();
  PutSize(*h, width, height);
  return h;
}

// The full header of a page decoded as 32-bit pixels.
std::unique_ptr<RasterHeader> RgbHeader(int32_t width, int32_t height) {
  auto h = std::make_unique<RasterHeader>();
  PutLe16(h->Bytes, 0x0908);
  PutLe16(h->Bytes + 2, 510);
  PutLe16(h->Bytes + 4, 24);
  PutSize(*h, width, height);
  PutLe16(h->Bytes + 192, 0xFE70);
  h->Bytes[515] = 3;
  return h;
}

bool Allocate(std::vector<uint8_t>& block, int64_t size) {
  try {
    block.assign(static_cast<size_t>(size), 0);
    return true;
  } catch (const std::bad_alloc&) {
    block = {};
    return false;
  }
}

// Decodes into a new "krt" file of the work directory, named in the attachment.
void DecodeToTemporaryFile(RasterAttachment& a, const uint8_t* header) {
  std::string name;
  if (!MakeRasterTempFileName(&a, &name)) return;
  std::snprintf(a.TemporaryFileName, sizeof a.TemporaryFileName, "%s", name.c_str());
  if (header)
    a.Tiff->DecompressToFileEx(a.TemporaryFileName, header);
  else
    a.Tiff->DecompressToFile(a.TemporaryFileName);
}

void DropDecodedPage(RasterAttachment& a) {
  a.Image.reset();
  a.DecodedImage = {};
  if (a.TemporaryFileName[0]) platform::RemoveFile(a.TemporaryFileName);
  a.TemporaryFileName[0] = 0;
  a.Header.reset();
}

void DecodeBilevel(RasterAttachment& a, int32_t width, int32_t height, int64_t limit) {
  a.DecodedDepth = 1;
  if (a.Header) {
    // The rows start where the header says, which may lie past the usual 1,024 bytes.
    const int64_t start = std::max<int64_t>(kDecodedHeaderBytes, BilevelRowStart(a.Header->Bytes));
    const int64_t size = (int64_t{width} + 7) / 8 * height + start;
    if (size > limit || !Allocate(a.DecodedImage, size))
      DecodeToTemporaryFile(a, a.Header->Bytes);
    else
      a.Tiff->DecompressToBufferEx(a.DecodedImage.data(), a.Header->Bytes);
    return;
  }
  a.Header = BilevelHeader(width, height);
  const int64_t size = (int64_t{width} + 7) / 8 * height + kDecodedHeaderBytes;
  if (size > limit || !Allocate(a.DecodedImage, size)) {
    DecodeToTemporaryFile(a, nullptr);
    return;
  }
  a.Tiff->DecompressToBufferEx(a.DecodedImage.data(), nullptr);
}

// libtiff's pixels carry their alpha with the colour already multiplied by it: what the picture
// leaves uncovered shows the background.
void LayOverBackground(uint8_t* pixels, int64_t count, uint32_t background) {
  const uint32_t back[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + 4 * i;
    const uint32_t a = p[3];
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min<uint32_t>(255, p[k] + (back[k] * (255 - a) + 127) / 255));
    p[3] = 255;
  }
}

void DecodeRgb(RasterAttachment& a, int32_t width, int32_t height, int64_t limit, uint32_t background) {
  if (!a.JpegBitmap.empty()) return;
  const int64_t size = int64_t{width} * height * 4 + kDecodedHeaderBytes;
  if (!a.Header) a.Header = RgbHeader(width, height);
  a.DecodedDepth = 8;
  // A page past the memory limit is taken as one whose block cannot be had.
  if (size > limit || !Allocate(a.DecodedImage, size)) {
    DecodeToTemporaryFile(a, nullptr);
    return;
  }
  std::memcpy(a.DecodedImage.data(), a.Header->Bytes, kRasterHeaderBytes);
  a.Tiff->DecompressToBuffer(reinterpret_cast<uint32_t*>(a.DecodedImage.data() + kDecodedHeaderBytes));
  LayOverBackground(a.DecodedImage.data() + kDecodedHeaderBytes, int64_t{width} * height, background);
}

// The attachment of a TIFF shown alone: the instance's first raster.
RasterAttachment* AloneTiff(InstanceRecord* r) {
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Raster) return n->Raster;
  return nullptr;
}

}  // namespace

void RecordRasterInView(RasterAttachment* a, InstanceRecord* r) {
  ViewRecord* v = RasterCurrentView(r);
  DisplayList* list = v ? v->Display : nullptr;
  if (!list || !list->Recording() || list->Replaying()) return;
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Raster == a) list->RecordRasterAttachment(n->Handle);
}

int DrawRasterAttachment(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r || !a->DisplayFlag || !r->DisplayOptions[kOptionRasterOn]) return kRasterNothingToDraw;
  ViewRecord* v = RasterCurrentView(r);
  DisplayList* list = v ? v->Display : nullptr;
  // A recording magnifies the view's scale; a raster is drawn straight into the window at its own.
  const bool magnified = list && list->Recording() && !list->Replaying();
  if (magnified) list->ApplyRecordedScale(v);
  int result = kRasterNothingToDraw;
  switch (a->Kind) {
    case kKindIngrType9: result = DrawIntergraphRleRaster(a, r); break;
    case kKindIngrType24: result = DrawIntergraphG4Raster(a, r); break;
    case kKindIngrTiled: result = DrawIntergraphTiledRaster(a, r); break;
    case kKindIngrTiledSub2: result = DrawIntergraphTiles(a, r); break;
    case kKindIngrType2: result = DrawIntergraphByteRaster(a, r); break;
    case kKindBmp: result = DrawBmpRaster(a, r); break;
    case kKindJpeg: result = DrawJpegRaster(a, r); break;
    case kKindTiff: result = DrawTiffRaster(a, r); break;
    case kKindPcx: result = DrawPcxFile(a, r); break;
    default:
      if (a->Kind >= kKindPluginFirst && a->Kind <= kKindPluginLast) result = DrawPluginFile(a, r);
      break;
  }
  if (magnified) list->ApplyRecordingScale(v);
  return result;
}

int DrawBmpRaster(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r) return kRasterNothingToDraw;
  const uint8_t* bytes = a->BorrowedData ? a->BorrowedData : a->PackageData.data();
  const size_t count = a->BorrowedData ? static_cast<size_t>(std::max(a->BorrowedSize, 0)) : a->PackageData.size();
  const bool from_bytes = bytes && count > 0;
  // 1. The raster reader, made by the first draw.
  if (!a->Image) {
    FileHandle f = kInvalidHandle;
    if (!from_bytes) {
      f = OpenInstanceFileForRead(r->Index, a->FileName);
      if (f == kInvalidHandle) {
        HostShowPrompt(r->Index, LoadResourceString(kStrCannotOpenRasterFile));
        return kRasterCannotOpen;
      }
    }
    a->Image.reset(new (std::nothrow) RasterImage(r->Index, a, f, from_bytes ? bytes : nullptr,
                                                  static_cast<int32_t>(std::min<size_t>(count, INT32_MAX))));
    if (f != kInvalidHandle) CloseFileHandle(f);
    if (!a->Image) return kRasterNothingToDraw;
  }
  // Every recording holds the raster, so a replay after it is recorded anew still draws it.
  RecordRasterInView(a, r);
  // 2. The pixels: read again at every draw, from the bytes the raster came as when it has any.
  // Pixels with alpha lie over the view's background.
  PackedDib dib;
  std::string why;
  const uint32_t background = r->BackgroundColor & 0xFFFFFF;
  if (from_bytes) {
    dib = ReadDibBytes(bytes, count, background, &why);
  } else if (FileHandle f = OpenInstanceFileForRead(r->Index, a->FileName); f != kInvalidHandle) {
    dib = ReadDibFromFile(f, background, &why);
    CloseFileHandle(f);
  } else {
    why = "the file cannot be opened";
  }
  if (dib.empty()) {
    // A BMP whose pixels cannot be read is said, never drawn as an empty success.
    FreeDibState();
    SayRasterUndecodable(*a, *r, why);
    return kRasterCannotOpen;
  }
  ViewRecord* v = RasterCurrentView(r);
  if (!v || !v->Dc) {
    FreeDibState();
    return kRasterDrawn;
  }
  // 3. Placed, with its palette in the view's contexts.
  const platform::BitmapInfoHeader h = DibHeader(dib);
  const RasterPlacement p =
      ComputeRasterPlacement(*a, h.width, h.height < 0 ? -h.height : h.height, *v, *r);
  {
    ScopedViewPalette palette(*v, CreateDibPalette(dib));
    DrawDibPlaced(v->Dc, dib, p);
  }
  FreeDibState();
  return kRasterDrawn;
}

int64_t TiffMemoryLimit() {
  return static_cast<int64_t>(static_cast<double>(platform::AvailablePhysicalMemory()) / kMemoryLimitShare);
}

int DrawTiffRaster(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r) return kRasterNothingToDraw;
  // 1. Another page asked for: the decode of the last one goes.
  if (a->ImageNumber != a->CurrentImage) DropDecodedPage(*a);
  // 2. The adapter, on the store's entry, the attachment's own bytes, or the file.
  if (!a->Tiff) {
    if (r->StreamArriving == 1) return kRasterNothingToDraw;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (r->Streams && r->Streams->GetEntryData(a->FileName, &data, &size) == 0 && data && size > 0) {
      a->BorrowedData = data;
      a->BorrowedSize = size;
      a->Tiff = std::make_unique<TiffAdapter>(data, size);
    } else if (!a->PackageData.empty()) {
      a->Tiff = std::make_unique<TiffAdapter>(a->PackageData.data(),
                                              static_cast<int32_t>(std::min<size_t>(a->PackageData.size(), INT32_MAX)));
    } else {
      a->Tiff = std::make_unique<TiffAdapter>(r->Index, a->FileName);
    }
  }
  // 3. The page.
  a->Tiff->SetImage(a->ImageNumber);
  const int32_t width = a->Tiff->GetWidth(), height = a->Tiff->GetHeight();
  const int32_t bits = a->Tiff->GetBitsPerSample();
  a->ImageCount = a->Tiff->GetNumImages();
  a->CurrentImage = a->ImageNumber;
  if (width == 0 && height == 0) return kTiffNoSize;
  if (width <= 0 || height <= 0) return kRasterNothingToDraw;
  a->Photometric = static_cast<uint32_t>(a->Tiff->GetPhotoMetric());
  a->Orientation = static_cast<int32_t>(a->Tiff->GetOrientation());
  // 4, 5. Decoded once per page; a page whose strips cannot be decoded is said, not drawn blank.
  const bool decoded = !a->DecodedImage.empty() || a->TemporaryFileName[0] || !a->JpegBitmap.empty();
  if (!decoded) {
    if (const std::string why = a->Tiff->DecodeRefusal(); !why.empty()) {
      SayRasterUndecodable(*a, *r, why);
      return kRasterCannotOpen;
    }
    const int64_t limit = TiffMemoryLimit();
    if (bits == 1)
      DecodeBilevel(*a, width, height, limit);
    else
      DecodeRgb(*a, width, height, limit, r->BackgroundColor & 0xFFFFFF);
    r->RasterDecoded = 1;
  }
  // 6.
  if (a->DecodedDepth == 8)
    DrawConvertedTiffRgb(a, r);
  else
    DrawConvertedTiffBits(a, r);
  return kRasterDrawn;
}

int StepRasterImage(int instance, int step) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return -1;
  if (r->MasterKind != kKindTiff) return 0;
  RasterAttachment* a = AloneTiff(r);
  if (!a || a->ImageCount <= 1) return -1;
  int32_t index = a->ImageNumber + step;
  if (index >= a->ImageCount) index = 0;
  if (index < 0) index = a->ImageCount - 1;
  a->ImageNumber = index;
  char text[64];
  std::snprintf(text, sizeof text, kStepImageFormat, index + 1, a->ImageCount);
  HostShowMessage(instance, text);
  RedrawCurrentView(instance);
  return 0;
}

int ReleaseTiffRasterDecoder(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  RasterAttachment* a = r ? AloneTiff(r) : nullptr;
  if (!a) return -1;
  if (r->MasterKind != kKindTiff) return 0;
  a->Tiff.reset();
  a->BorrowedData = nullptr;
  a->BorrowedSize = 0;
  DropDecodedPage(*a);
  return 0;
}

}  // namespace krt
