// Raster attachments of an instance's files and the format plug-ins: where an attached image
// lies in the design, how it is drawn, the two design-file elements that record it, and the
// services behind the raster members and dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/raster_adapters.h"
#include "engine/core/system_layer.h"

namespace krt {

class PluginRasterFile;
class RasterImage;
// Frees a reader object where its type is complete.
struct RasterImageDeleter {
  void operator()(RasterImage* image) const;
};
class RasterBitmap;
struct RasterBitmapDeleter {
  void operator()(RasterBitmap* bitmap) const;
};
struct FileBlock;
struct InstanceRecord;
struct AttachedFileNode;
struct Point3d;

inline constexpr int kRasterHeaderBytes = 520;
inline constexpr int kRasterReasonChars = 512;
inline constexpr int kRasterPaletteBytes = 768;

// Placement modes.
inline constexpr int kPlaceFitWidth = 0;
inline constexpr int kPlaceAutomatic = 1;
inline constexpr int kPlaceStretch = -1;
inline constexpr int kPlaceByMatrix = 2;

// The 520-byte header block in Intergraph raster layout: a copy of an Intergraph file's, or
// built for the other kinds.
struct RasterHeader {
  uint8_t Bytes[kRasterHeaderBytes] = {};
  double MatrixAt(int i) const;
  void SetMatrixAt(int i, double value);
  int8_t Orientation() const { return static_cast<int8_t>(Bytes[194]); }
  int32_t PixelsPerLine() const { return ReadLe32(184); }
  int32_t Lines() const { return ReadLe32(188); }

 private:
  int32_t ReadLe32(int at) const {
    return static_cast<int32_t>(static_cast<uint32_t>(Bytes[at]) | static_cast<uint32_t>(Bytes[at + 1]) << 8 |
                                static_cast<uint32_t>(Bytes[at + 2]) << 16 | static_cast<uint32_t>(Bytes[at + 3]) << 24);
  }
};

struct RasterAttachment {
  char FileName[kMaxPath] = {};
  char TemporaryFileName[kMaxPath] = {};
  int16_t DisplayFlag = 1;
  int32_t Attached = 0;  // placement computed; the attachment's own colours apply
  int32_t Kind = 0;
  int32_t PlacementMode = kPlaceAutomatic;
  std::unique_ptr<RasterHeader> Header;
  int32_t HeaderElementPosition = 0;
  int32_t ComponentElementPosition = 0;
  FileBlock* ElementFile = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  // Design units; y is the top edge for PCX, bilevel TIFF, plug-in files and Intergraph files
  // stored top row first, the bottom edge otherwise.
  int32_t Origin[3] = {};
  double Matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Design units a pixel covers on each axis.
  double PixelScale[2] = {1.0, 1.0};
  // The reader object of the engine's own sampler, made by the first draw.
  std::unique_ptr<RasterImage, RasterImageDeleter> Image;
  std::unique_ptr<TiffAdapter> Tiff;
  std::unique_ptr<JpegAdapter> Jpeg;
  // The bitmap a JPEG is drawn through while it stays undecoded, or, for one opened alone and
  // shown small, the bitmap of its reduced decode, stretched to the same placement.
  std::unique_ptr<RasterBitmap, RasterBitmapDeleter> JpegRaster;
  bool JpegShownReduced = false;
  std::vector<uint8_t> JpegBitmap;
  // Bytes of the raster itself that the attachment owns (a package entry copied at attach).
  std::vector<uint8_t> PackageData;
  uint32_t PackageSize = 0;
  // An entry of the instance's stream store: the store owns these bytes, never the attachment.
  const uint8_t* BorrowedData = nullptr;
  int32_t BorrowedSize = 0;
  // A TIFF page decoded for display (header block and rows), or the temporary file it went to.
  std::vector<uint8_t> DecodedImage;
  char ReasonText[kRasterReasonChars] = {};
  uint8_t Palette[kRasterPaletteBytes] = {};
  uint32_t ForegroundColor = 0;  // 0 not set, else 1-255
  int32_t BackgroundColor = 255;
  int32_t Transparent = 0;
  uint32_t Photometric = 0;
  uint32_t Invert = 0;
  int32_t Orientation = 0;  // of the displayed TIFF image; 8: exchanged axes
  int32_t ImageNumber = 0;   // asked for, 0-based
  int32_t ImageCount = 0;
  int32_t CurrentImage = 0;  // decoded last
  int32_t DecodedDepth = 0;
  // Set once the raster was said to be undecodable: a redraw does not say it again.
  int32_t UndecodableSaid = 0;
  // Set once the attach placed its pixels; an attach that failed leaves it 0.
  int32_t Placed = 0;
};

// Zero-filled but for display on and pixel scales 1.0.
RasterAttachment* NewRasterAttachment();
// Reads the raster's header and sizes; the node's open state becomes 1, or -1 when the file
// cannot be opened (then -1).
int OpenRasterHeader(int instance, AttachedFileNode* node);

// Attaches a raster from an element (the load pass), or from a name and a rectangle (low x, y,
// z, high x, y, z); the new node, or null. A GeoTIFF placement writes the placed low corner
// back into the rectangle. matrix16 places the image by a 4x4 transform.
AttachedFileNode* AttachRasterFile(InstanceRecord* record, const uint16_t* element,
                                   const char* name, double* rectangle, const char* description,
                                   int mode, int write, const uint8_t* package_data,
                                   uint32_t package_size, const double* matrix16,
                                   int fixed_factor);
// Attaches a raster a drawing or V8 design names, over the rectangle from the origin to origin
// plus the extents (copied to rectangle when given): no element, no GeoTIFF placement, the
// invert flag as given, and the image measured by its header. Under a V8 master the origin is
// the rectangle's lower left corner in the plane z = 0.
AttachedFileNode* AttachRasterImage(InstanceRecord* record, const char* file_name, const Point3d& origin,
                                    double extent_x, double extent_y, double* rectangle, int invert,
                                    int mode, int write, const uint8_t* package_data,
                                    uint32_t package_size, const double* matrix16);
// The load pass's hook for a type-90 element: a header element attaches its raster, a
// component element colours the raster attached just before it.
AttachedFileNode* AttachRasterFile(int instance, const uint16_t* element, int32_t position,
                                   FileBlock* file);

// Appends the header and component elements to the current file; 0, or 3 when the redline gate
// or the writer refuses.
int WriteRasterAttachmentElements(int instance, const char* name, const Point3d& origin,
                                  double extent_x, double extent_y);
inline constexpr int kRasterWriteRefused = 3;

// What an attach text says; no file for a text of more than 16 items or an item of more than 259
// characters.
struct RasterAttachText {
  std::string file, description;
  double x = 0, y = 0;
  long width = 0, height = 0;
  int mode = kPlaceAutomatic;
};
RasterAttachText ParseRasterAttachText(const char* text);
// "FILE=name,XY=x y,WIDTH=w,HEIGHT=h,DESCRIPTION=text", or a bare name.
int AttachRasterFromString(int instance, const char* text, int write, const double* matrix16,
                           int fixed_factor);
inline constexpr int kAttachTextNoFile = 3;
inline constexpr int kAttachTextCannotOpen = 4;
// Opened, but its placement failed (it would lie outside the design plane).
inline constexpr int kAttachTextNotPlaced = 5;
// The raster the instance's active raster settings name; 0, 1 attach failed, 3 cannot open.
int AttachActiveRasterFile(int instance, int write);
inline constexpr int kActiveRasterAttachFailed = 1;
inline constexpr int kActiveRasterCannotOpen = 3;
inline constexpr int kStrCannotOpenRasterFile = 50;

// By n, 1-based among the instance's raster attachments.
int ScaleRasterToFence(int instance, int n, const double rectangle[6], int both_axes);
int SetRasterPixelScales(int instance, int n, double scale_x, double scale_y);
// The number of rasters walked; the buffer (kMaxPath characters) gets the n-th one's name, or
// the last one's when n is past the count.
int GetRasterFileName(int instance, char* buffer, int n);
int GetRasterExtents(int instance, int n, double out[6]);
int DeleteRasterNode(int instance, int n);
inline constexpr int kRasterNodeMissing = -2;

// Frees the decoders, temporary files and data copies of one attachment, or of all the
// instance's raster attachments.
void ReleaseRasterDecoders(RasterAttachment* raster);
void ReleaseRasterAttachments(int instance);
// Frees the file object a format plug-in made for an attached file; null is ignored.
void FreePluginRasterFile(PluginRasterFile* file);

// The attachment element: its length, and where its placement and texts lie (origin and
// extents as design-file doubles).
inline constexpr int kRasterElementWords = 111;
inline constexpr int kRasterOriginWord = 57;   // byte 114
inline constexpr int kRasterExtentXWord = 69;  // byte 138
inline constexpr int kRasterExtentYWord = 73;  // byte 146
inline constexpr int kRasterLogicalNameByte = 154;
inline constexpr int kRasterLogicalNameChars = 22;
inline constexpr int kRasterDescriptionByte = 178;
inline constexpr int kRasterDescriptionChars = 42;
// Design coordinates are 32-bit: a value outside gives no placement.
inline bool IsInDesignPlane(double v) { return v >= INT32_MIN && v <= INT32_MAX; }
// The element's file name field: bytes 42-107, read up to 66 characters, written up to 64.
inline constexpr int kRasterNameByte = 42;
inline constexpr int kRasterNameReadChars = 66;
inline constexpr int kRasterNameWriteChars = 64;
std::string ReadRasterElementName(const uint16_t* element);
void WriteRasterElementText(uint16_t* element, int byte, int chars, const char* text);

// Loads the format plug-ins "plg*.so" of a directory (the engine's own) once; later calls do
// nothing until they are unloaded. A library that does not load shows the system's text in a
// box titled "error"; one without PlgFileExtensions, or past the tenth, is not used.
void LoadFormatPlugins(const std::string& directory);
void UnloadFormatPlugins();
// The loaded plug-ins: their count, and the n-th one's library path and extension list
// ("*.abc|*.def"); -1 when n is outside 0..count-1.
int GetPluginCount();
int GetPluginInfo(int n, std::string* path, std::string* extensions);
void CleanupJpegAdapter();
void CleanupTiffAdapter();

}  // namespace krt
