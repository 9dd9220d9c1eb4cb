// The draw functions of the raster kinds, the one entry the redraw
// and the display-list replay call for any raster attachment, and the stepping through the
// pages of a TIFF shown alone.
#pragma once

#include <cstdint>
#include <string>

namespace krt {

struct InstanceRecord;
struct RasterAttachment;

// Results of the raster draw functions; their callers ignore them.
inline constexpr int kRasterDrawn = 0;
inline constexpr int kRasterNothingToDraw = 3;
inline constexpr int kRasterCannotOpen = 5;
inline constexpr int kTiffNoSize = -3;
inline constexpr int kPcxNoLineBuffer = 1;
inline constexpr char kStepImageFormat[] = "display image # %d of %d";
inline constexpr char kRasterTempFilePrefix[] = "krt";

// Draws the attachment by its kind into the instance's current view, when its display flag and
// the instance's Raster Files On option are both on.
int DrawRasterAttachment(RasterAttachment* attachment, InstanceRecord* record);

int DrawBmpRaster(RasterAttachment* attachment, InstanceRecord* record);
// Decodes the selected page once (into memory, or a temporary file past the memory limit) and
// draws it through the converted-TIFF drawers.
int DrawTiffRaster(RasterAttachment* attachment, InstanceRecord* record);
// The drawers of a converted TIFF page: 1-bit rows, or 32-bit pixels.
int DrawConvertedTiffBits(RasterAttachment* attachment, InstanceRecord* record);
int DrawConvertedTiffRgb(RasterAttachment* attachment, InstanceRecord* record);
// The Intergraph kinds: run-length (7), group 4 (5), group 4 tiles (65), byte tiles with
// reduced levels (66) and bytes (67).
int DrawIntergraphRleRaster(RasterAttachment* attachment, InstanceRecord* record);
int DrawIntergraphG4Raster(RasterAttachment* attachment, InstanceRecord* record);
int DrawIntergraphTiledRaster(RasterAttachment* attachment, InstanceRecord* record);
int DrawIntergraphTiles(RasterAttachment* attachment, InstanceRecord* record);
int DrawIntergraphByteRaster(RasterAttachment* attachment, InstanceRecord* record);
// A JPEG, drawn through its bitmap or decoded into memory or its cache file.
int DrawJpegRaster(RasterAttachment* attachment, InstanceRecord* record);
// A file of a format plug-in (kinds 50-60).
int DrawPluginFile(RasterAttachment* attachment, InstanceRecord* record);
// True when the instance's work bitmap holds 1-bit pixels.
bool DibOneBit(const InstanceRecord& record);
// 0 for a master that is no TIFF, -1 without an attachment or with one image.
int StepRasterImage(int instance, int step);
int ReleaseTiffRasterDecoder(int instance);
// The memory a decoded TIFF page may take before it goes to a temporary file.
int64_t TiffMemoryLimit();

// Why the attachment's raster cannot be drawn ("" when its pixels decode): the reader's or the
// adapter's reason. Opening a raster alone refuses it with this reason. A TIFF's orientation is
// noted in the attachment on the way, for the fit that comes before its first draw.
std::string RasterDecodeRefusal(RasterAttachment* attachment, InstanceRecord* record);
// Says once per attachment that its raster cannot be decoded: "Cannot open raster file" as the
// prompt and the reason as an error.
void SayRasterUndecodable(RasterAttachment& attachment, InstanceRecord& record, const std::string& why);

// Records the attachment in the current view's display list while the list records.
void RecordRasterInView(RasterAttachment* attachment, InstanceRecord* record);

}  // namespace krt
