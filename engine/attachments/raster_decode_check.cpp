// Whether an attached raster's pixels decode, and the one report of one that does not: a raster
// that decodes nothing is said, never drawn as a blank picture that reports success.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/jpeg_exports.h"
#include "engine/attachments/jpeg_tiles.h"
#include "engine/attachments/pcx_reader.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/system_layer.h"

namespace krt {
namespace {

// The header of a tiled file is at most 2 x 32,767 + 4 bytes; its tile header follows it.
constexpr int32_t kIntergraphHeadBytes = 65540 + 128;
constexpr int32_t kTileDataTypeByte = 18;
constexpr int kTileGroup4 = 24, kTileRunLength = 9;

std::string BmpRefusal(RasterAttachment& a, InstanceRecord& r) {
  std::string why;
  PackedDib dib;
  if (!a.PackageData.empty()) {
    dib = ReadDibBytes(a.PackageData.data(), a.PackageData.size(), kWhiteBehindAlpha, &why);
  } else if (FileHandle f = OpenInstanceFileForRead(r.Index, a.FileName); f != kInvalidHandle) {
    dib = ReadDibFromFile(f, kWhiteBehindAlpha, &why);
    CloseFileHandle(f);
  } else {
    return "the file cannot be opened";
  }
  FreeDibState();
  return dib.empty() ? (why.empty() ? "its pixels cannot be read" : why) : "";
}

std::string JpegRefusal(RasterAttachment& a, InstanceRecord& r) {
  JpegAdapter jpeg = a.PackageData.empty()
                         ? JpegAdapter(r.Index, a.FileName)
                         : JpegAdapter(r.Index, a.PackageData.data(),
                                       static_cast<int32_t>(std::min<size_t>(a.PackageData.size(), INT32_MAX)));
  if (jpeg.GetWidth() > 0 && jpeg.GetHeight() > 0) return "";
  const std::string message = JpegMessageText();
  return message.empty() ? "libjpeg cannot read its header" : "libjpeg cannot decode it: " + message;
}

std::string TiffRefusal(RasterAttachment& a, InstanceRecord& r) {
  TiffAdapter tiff = a.PackageData.empty()
                         ? TiffAdapter(r.Index, a.FileName)
                         : TiffAdapter(a.PackageData.data(),
                                       static_cast<int32_t>(std::min<size_t>(a.PackageData.size(), INT32_MAX)));
  tiff.SetImage(a.ImageNumber);
  // The fit of a page shown alone turns it as it is drawn: its orientation is needed before
  // its first draw.
  if (const int64_t orientation = tiff.GetOrientation(); orientation > 0) a.Orientation = static_cast<int32_t>(orientation);
  if (tiff.GetWidth() <= 0 || tiff.GetHeight() <= 0) {
    const std::string why = tiff.DecodeRefusal();
    return why.empty() ? "libtiff gives its image no size" : why;
  }
  return tiff.DecodeRefusal();
}

// The data type of the tiles of a tiled Intergraph raster, from the tile header that follows the
// first image's header; -1 when the file is too short to hold it.
int TileDataType(RasterAttachment& a, InstanceRecord& r, int* jpeg_quality) {
  std::vector<uint8_t> head(kIntergraphHeadBytes, 0);
  int32_t got = 0;
  if (!a.PackageData.empty()) {
    got = static_cast<int32_t>(std::min<size_t>(a.PackageData.size(), head.size()));
    std::memcpy(head.data(), a.PackageData.data(), static_cast<size_t>(got));
  } else if (FileHandle f = OpenInstanceFileForRead(r.Index, a.FileName); f != kInvalidHandle) {
    got = std::max(ReadFileBytes(f, head.data(), static_cast<int32_t>(head.size())), 0);
    CloseFileHandle(f);
  }
  const int32_t header = 2 * (head[2] | head[3] << 8) + 4, at = header + kTileDataTypeByte;
  if (at + 2 > got) return -1;
  *jpeg_quality = JpegTileQuality(head.data(), static_cast<size_t>(std::min(header, got)));
  return head[static_cast<size_t>(at)] | head[static_cast<size_t>(at) + 1] << 8;
}

std::string IntergraphRefusal(RasterAttachment& a, InstanceRecord& r) {
  if (a.Kind != kKindIngrTiled) return "";
  int quality = 0;
  const int type = TileDataType(a, r, &quality);
  if (type == kTileGroup4 || type == kTileRunLength) return "";
  if (type == kTileJpegGrey || type == kTileJpegColour)
    return quality > 0 ? "" : "its JPEG tiles have no quality packet in the header";
  if (type < 0) return "the file ends before its tile header";
  return "its tiles hold data type " + std::to_string(type) + ", which this reader does not decode";
}

}  // namespace

std::string RasterDecodeRefusal(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r) return "";
  switch (a->Kind) {
    case kKindBmp: return BmpRefusal(*a, *r);
    case kKindPcx: return PcxRefusal(a->FileName);
    case kKindJpeg: return JpegRefusal(*a, *r);
    case kKindTiff: return TiffRefusal(*a, *r);
    case kKindIngrTiled: case kKindIngrTiledSub2: case kKindIngrType24: case kKindIngrType2:
    case kKindIngrType9:
      return IntergraphRefusal(*a, *r);
    default:
      return "";
  }
}

void SayRasterUndecodable(RasterAttachment& a, InstanceRecord& r, const std::string& why) {
  if (a.UndecodableSaid) return;
  a.UndecodableSaid = 1;
  HostShowPrompt(r.Index, LoadResourceString(kStrCannotOpenRasterFile));
  HostShowError(r.Index, std::string(a.FileName) + ": " + (why.empty() ? "its pixels cannot be decoded" : why));
}

}  // namespace krt
