/*
 * Attaches raster images to a design: finds and opens the file, works out where the image lies,
 * and keeps the result in a RasterAttachment hung on a node of the instance's file list. An
 * element, a line of text or an image that a drawing names reaches AttachRaster, which resolves
 * the name, opens the header, sets origin and pixel scales, and may append a header and a
 * component element to the design. On reading back, the header element must come first: it leaves
 * its attachment in PendingRasterAttachment, where the component right after it puts the colours.
 * The remaining functions rescale, measure, list and release attachments.
 */
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/fitted_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/attachment_loading.h"
#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/ref_locator.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/core/view_switches.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/display/view_record.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"

namespace krt {
namespace {

// The attachment element and its component, by word.
constexpr uint16_t kHeaderElementWord0 = 0x5A3F;
// Equals the header element's word with kComplexBit added: 0x5A3F | 0x80 = 0x5ABF. The element
// reader tells the two apart by that bit alone.
constexpr uint16_t kComponentElementWord0 = 0x5ABF;
constexpr int kHeaderElementWords = kRasterElementWords;
// Counts the whole element in words; the length stored in word 1 is two less, so 22 for the
// component.
constexpr int kComponentElementWords = 24;
constexpr int kOriginWord = kRasterOriginWord;
constexpr int kExtentXWord = kRasterExtentXWord;
constexpr int kExtentYWord = kRasterExtentYWord;
constexpr int kFlagsWord = 110;   // byte 220
constexpr int kForegroundByte = 109;
constexpr uint16_t kInvertFlag = 0x4;
constexpr int kComponentForegroundByte = 40;
constexpr int kComponentBackgroundByte = 44;
// Byte 46 is the low half of word 23, the word AppendAttachmentElements fills with
// kColoursPresent.
constexpr int kComponentFlagsByte = 46;
constexpr uint8_t kNoForeground = 0x1, kNoBackground = 0x2, kColoursPresent = 0x4;
constexpr uint16_t kComplexBit = 0x80;

// The raster header's layout.
constexpr int kHeaderMatrixByte = 56;
// Follows straight on the matrix: 56 + 16 doubles of 8 bytes = 184.
constexpr int kHeaderWidthByte = 184;
constexpr int kHeaderHeightByte = 188;
constexpr int kHeaderOrientationByte = 194;
constexpr int8_t kTopRowFirst = 4;

// The GeoTIFF record: tie point (I, J, K, X, Y, Z), pixel scales, then the transformation.
constexpr int kGeoTieX = 40, kGeoTieY = 48, kGeoScaleX = 64, kGeoScaleY = 72;
constexpr int kGeoHasTransform = 88, kGeoTransform = 96;
constexpr double kFixedUnitFactor = 314960.6299212598;

constexpr int kAttachTextItems = 16;
constexpr int kAttachTextItemChars = 259;

// Bytes are numbered low half first within each word, whatever the host's byte order: byte 109 is
// the high half of word 54.
uint8_t ElementByte(const uint16_t* e, int byte) {
  return static_cast<uint8_t>(e[byte / 2] >> (8 * (byte & 1)));
}

// Changes one half of the word and keeps the other, so neighbouring fields that share a word
// survive.
void SetElementByte(uint16_t* e, int byte, uint8_t value) {
  uint16_t& w = e[byte / 2];
  w = (byte & 1) ? static_cast<uint16_t>((w & 0x00FF) | value << 8)
                 : static_cast<uint16_t>((w & 0xFF00) | value);
}

// Copies rather than casts, because the bytes need not be aligned for a double. The value is taken
// in the host's byte order, so this relies on a little-endian host.
double LeDouble(const uint8_t* bytes) {
  double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// Cuts the text to size - 1 characters and terminates it, so a long path cannot run over the
// field.
void CopyText(char* field, size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

// Guards the casts to int32_t in the placement code: converting a NaN, an infinity or a value out
// of range to an integer is undefined, so this test has to come before each such cast.
bool FitsDesignPlane(double v) { return std::isfinite(v) && IsInDesignPlane(v); }

// Moves a design coordinate by a distance; false, and the coordinate unchanged, when the sum
// leaves the design plane.
bool MoveWithin(int32_t& v, double by) {
  // The sum is formed in double, where it cannot overflow as an int32_t would. The result is cut
  // toward zero: 100 moved by 2.7 becomes 102.
  const double moved = static_cast<double>(v) + by;
  if (!FitsDesignPlane(moved)) return false;
  v = static_cast<int32_t>(moved);
  return true;
}

bool SameKey(const std::string& key, const char* name) {
  return strcasecmp(key.c_str(), name) == 0;
}

bool IsIntergraphKind(int kind) {
  switch (kind) {
    case kKindIngrType24: case kKindIngrType9: case kKindIngrTiled: case kKindIngrTiledSub2:
    case kKindIngrType2:
      return true;
    default:
      return false;
  }
}

// For these kinds OpenRasterHeader makes up a raster header from the probed size; for the others
// the first bytes of the file serve as the header.
bool BuildsItsHeader(int kind) {
  return kind == kKindBmp || kind == kKindJpeg || kind == kKindTiff || kind == kKindPcx;
}

// Leaves a header with a unit matrix and no translation. PlacePixels relies on the 1.0 at entry 0,
// since a first row of zeros makes it drop the header matrix, and it fills in the translation
// itself for JPEG and TIFF.
void BuildHeader(RasterHeader& h, int32_t width, int32_t height) {
  std::memset(h.Bytes, 0, sizeof h.Bytes);
  h.Bytes[0] = 0x08, h.Bytes[1] = 0x09;  // word 0 = 0x0908
  // 510 is 0x01FE, stored low byte first as FE 01.
  h.Bytes[2] = 510 & 0xFF, h.Bytes[3] = 510 >> 8;
  h.SetMatrixAt(0, 1.0);
  h.SetMatrixAt(5, 1.0);
  h.SetMatrixAt(10, 1.0);
  std::memcpy(h.Bytes + kHeaderWidthByte, &width, 4);
  std::memcpy(h.Bytes + kHeaderHeightByte, &height, 4);
  h.Bytes[kHeaderOrientationByte] = static_cast<uint8_t>(kTopRowFirst);
}

// The first bytes of the raster, zero past its end.
bool ReadHead(int instance, const char* name, uint8_t head[kRasterHeaderBytes]) {
  FileHandle f = OpenInstanceFileForRead(instance, name);
  if (f == kInvalidHandle) return false;
  // A file shorter than the header is no error: OpenRasterHeader hands in a zeroed buffer, and
  // that is what leaves zeros past the end.
  ReadFileBytes(f, head, kRasterHeaderBytes);
  CloseFileHandle(f);
  return true;
}

struct Rect {
  double low[3] = {};
  double high[3] = {};
};

// The six values are low x, y, z and then high x, y, z. A null pointer gives a rectangle of zeros
// at the design origin.
Rect RectFrom(const double* six) {
  Rect r;
  if (six)
    for (int i = 0; i < 3; ++i) r.low[i] = six[i], r.high[i] = six[i + 3];
  return r;
}

InstanceRecord* Record(int instance) { return GetInstanceRecord(instance); }

// The node that holds the current file block; the write node when none does.
AttachedFileNode* CurrentFileNode(InstanceRecord* r) {
  // The current block is matched against the live nodes of this instance, so a block that belongs
  // to another instance is not used for writing here.
  FileBlock* current = GetCurrentFileBlock();
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->File && n->File == current) return n;
  return r->WriteNode;
}

// Appends both elements; the header element's position, or a negative code.
int32_t AppendAttachmentElements(int instance, const char* name, const Point3d& origin,
                                 double extent_x, double extent_y, FileBlock** file) {
  // Every check comes before the first append, so a refusal here leaves the design as it was. The
  // content check also comes before PrepareRedlineWrite, so refused content does not even start
  // the preparation.
  InstanceRecord* r = Record(instance);
  if (!r) return -kRasterWriteRefused;
  if (!ContentIsTrusted()) {
    RefuseOutsideContent(instance, "writing a raster attachment element");
    return -kRasterWriteRefused;
  }
  if (PrepareRedlineWrite(instance) != 0) return -kRasterWriteRefused;
  AttachedFileNode* node = CurrentFileNode(r);
  if (!node || !node->File) return -kRasterWriteRefused;
  uint16_t e[kHeaderElementWords] = {};
  e[0] = kHeaderElementWord0;
  // The stored length leaves out the first two words of the element.
  e[1] = kHeaderElementWords - 2;
  std::fill(e + 8, e + 14, uint16_t{0xFFFF});
  e[15] = 95;
  e[16] = 0x200;
  e[19] = 139;  // 115 and the description fields
  e[20] = 256;
  // Cuts the name at kRasterNameWriteChars without a word. A caller that must keep the name whole
  // passes it through FitStoredName first, as AttachRaster does.
  WriteRasterElementText(e, kRasterNameByte, kRasterNameWriteChars, name);
  // A double takes four words, hence the steps of 4 between x, y and z.
  SetElementDouble(e, kOriginWord, origin.x);
  SetElementDouble(e, kOriginWord + 4, origin.y);
  SetElementDouble(e, kOriginWord + 8, origin.z);
  SetElementDouble(e, kExtentXWord, extent_x);
  SetElementDouble(e, kExtentYWord, extent_y);
  WriteRasterElementText(e, kRasterLogicalNameByte, kRasterLogicalNameChars, " ");
  WriteRasterElementText(e, kRasterDescriptionByte, kRasterDescriptionChars, " ");
  e[kFlagsWord] = 3;
  // Armed again before the second append below; each element gets its own call.
  ArmElementAppend();
  int32_t header = AppendElement(instance, node, e, 0);
  if (header < 0) return -kRasterWriteRefused;

  // The component is the same buffer with its own leading words.
  e[0] = kComponentElementWord0;
  // Words 0, 1 and 14 to 23 are set anew, so words 2 to 13 keep what the header element had, the
  // 0xFFFF fill of words 8 to 13 among them.
  e[1] = kComponentElementWords - 2;
  e[14] = 0;
  e[15] = 8;
  e[16] = 0x200;
  e[17] = 0;
  e[18] = 0x0101;
  std::fill(e + 19, e + 23, uint16_t{0});
  // Says that colours are present while both colour bytes are zero. Read back, that leaves the
  // foreground as the header element gave it and makes the background 255.
  e[23] = kColoursPresent;
  ArmElementAppend();
  if (AppendElement(instance, node, e, 0) < 0) return -kRasterWriteRefused;
  if (file) *file = node->File;
  return header;
}

// The placement of steps 6 to 15 of an attach whose header was read.
struct Placement {
  // The pointers are borrowed for the length of one AttachRaster call; the node owns the raster,
  // and the caller owns the element and the matrix.
  InstanceRecord* r;
  RasterAttachment* raster;
  const uint16_t* element;
  const double* matrix16;
  FileTypeInfo info;
  Rect rect;
  bool geotiff = false;
  // The variant for rasters a drawing or V8 design names (AttachRasterImage).
  bool image = false;
  bool v8_master = false;
};

// Chooses which edge of the rectangle the origin's y stands for. Returns false, with the origin
// untouched, when a corner leaves the design plane. The later tests override the earlier ones, so
// their order matters.
bool PlaceOrigin(Placement& p) {
  RasterAttachment& a = *p.raster;
  for (int i = 0; i < 3; ++i)
    if (!FitsDesignPlane(p.rect.low[i]) || !FitsDesignPlane(p.rect.high[i])) return false;
  a.Origin[0] = static_cast<int32_t>(p.rect.low[0]);
  a.Origin[1] = static_cast<int32_t>(p.rect.low[1]);
  // A V8 design gives every raster by its lower edge, and a plane of its own.
  if (p.v8_master) return true;
  a.Origin[2] = static_cast<int32_t>(p.rect.low[2]);
  int kind = a.Kind;
  // A built header has orientation 4, so a BMP first gets the upper edge here and the next test
  // puts it back on the lower one. A TIFF with one bit per sample is not put back and keeps the
  // upper edge.
  if (a.Header->Orientation() == kTopRowFirst) a.Origin[1] = static_cast<int32_t>(p.rect.high[1]);
  if (kind == kKindBmp || kind == kKindJpeg || (kind == kKindTiff && p.info.bits_per_sample != 1))
    a.Origin[1] = static_cast<int32_t>(p.rect.low[1]);
  // Plug-in kinds hang from the upper edge whatever their orientation, except when a drawing names
  // the image.
  if (!p.image && kind >= kKindPluginFirst && kind < kKindPluginLast)
    a.Origin[1] = static_cast<int32_t>(p.rect.high[1]);
  return true;
}

// Takes position, rotation and scale from the file's own transformation instead of the rectangle.
// Called from PlacePixels, after PlaceOrigin, whose origin stands if the tie point does not fit
// the design plane.
void PlaceByGeoTiffMatrix(Placement& p) {
  RasterAttachment& a = *p.raster;
  const uint8_t* g = p.info.geotiff.bytes;
  for (int i = 0; i < 16; ++i) a.Header->SetMatrixAt(i, LeDouble(g + kGeoTransform + 8 * i));
  RotationMatrix m;
  // Picks the upper left 3 by 3 out of the 4 by 4 stored row by row; entries 3, 7 and 11, left out
  // here, are the translation.
  const int rows[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; ++i) m.m[i] = a.Matrix[i] = a.Header->MatrixAt(rows[i]);
  double scales[3];
  GetMatrixAxisScales(m, scales);
  a.PixelScale[0] = scales[0];
  a.PixelScale[1] = scales[1];
  const double X = LeDouble(g + kGeoTieX), Y = LeDouble(g + kGeoTieY);
  if (FitsDesignPlane(X) && FitsDesignPlane(Y)) {
    a.Origin[0] = static_cast<int32_t>(X);
    a.Origin[1] = static_cast<int32_t>(Y);
  }
  // Moves the y translation by what the second matrix row gives for the point (Width, Height, 1);
  // m.m[3], m.m[4] and m.m[5] are header entries 4, 5 and 6.
  a.Header->SetMatrixAt(7, a.Header->MatrixAt(7) + a.Width * m.m[3] + a.Height * m.m[4] + m.m[5]);
  // This mode keeps PlacePixels from overwriting the pixel scales and the translation, and from
  // calling PlaceFromHeaderMatrix.
  a.PlacementMode = kPlaceByMatrix;
}

// Places the raster where its header's translation says, then corrects for the corner at which the
// scan starts. PlacePixels calls it in automatic mode, after the translation of a JPEG or TIFF has
// been filled in.
void PlaceFromHeaderMatrix(Placement& p, int W) {
  RasterAttachment& a = *p.raster;
  RasterHeader& h = *a.Header;
  const double m0 = h.MatrixAt(0), m1 = h.MatrixAt(1), m4 = h.MatrixAt(4), m5 = h.MatrixAt(5);
  // The length of the matrix's first column, which is the size of one pixel even when the image is
  // turned: m0 = 3 and m4 = 4 give 5.
  double P = CoordinateDistance2d(0, 0, 10000 * m0, 10000 * m4) / 10000;
  // Leaves origin and scales as PlacePixels set them when the translation cannot be held as a
  // design coordinate.
  if (!FitsDesignPlane(h.MatrixAt(3)) || !FitsDesignPlane(h.MatrixAt(7))) return;
  a.Origin[0] = static_cast<int32_t>(h.MatrixAt(3));
  a.Origin[1] = static_cast<int32_t>(h.MatrixAt(7));
  // The step from the first pixel to the far corner. With Width 100, Height 50, m0 = m5 = 2 and m1
  // = m4 = 0, ex is 200 and ey is 100.
  const double ex = a.Width * m0 + a.Height * m1;
  const double ey = a.Width * m4 + a.Height * m5;
  const int o = h.Orientation();
  const bool bottom_up = o == 0 || o == 1 || o == 4 || o == 5;
  // Traced by orientation: 4 moves y down by ey, 5 does that and moves x by ex, 7 moves only x by
  // ex, 3 moves x back by ex, and 2 and 6 stay. A move that would leave the plane is skipped and
  // the other one still counts.
  if (IsIntergraphKind(a.Kind)) {
    if (o == 1 || o == 5 || o == 7) MoveWithin(a.Origin[0], ex);
    if (o == 3) MoveWithin(a.Origin[0], -ex);
    if (bottom_up) MoveWithin(a.Origin[1], -ey);
  } else if (p.matrix16) {
    MoveWithin(a.Origin[1], -ey);
  } else if ((a.Kind == kKindTiff || (p.image && a.Kind == kKindJpeg)) && bottom_up) {
    // Here the header's y translation moves and not the origin. For a named JPEG the next step
    // copies it to the origin; a TIFF keeps the origin it had.
    h.SetMatrixAt(7, h.MatrixAt(7) + ey * a.PixelScale[1]);
  }
  // A named JPEG lies where its header's translation now says.
  if (p.image && a.Kind == kKindJpeg && FitsDesignPlane(h.MatrixAt(7)))
    a.Origin[1] = static_cast<int32_t>(h.MatrixAt(7));
  // BMP, JPEG and TIFF keep the scale worked out from the rectangle, because their built header
  // holds a unit matrix that says nothing about size. A caller's matrix does give a size and so
  // wins.
  if ((a.Kind != kKindBmp && a.Kind != kKindJpeg && a.Kind != kKindTiff) || p.matrix16)
    a.PixelScale[0] = a.PixelScale[1] = P;
  (void)W;
}

// Turns rectangle, header and matrices into pixel scales and a final origin. The matrices come
// first, because they may change the placement mode that the later steps test.
void PlacePixels(Placement& p) {
  RasterAttachment& a = *p.raster;
  RasterHeader& h = *a.Header;
  const double width = p.rect.high[0] - p.rect.low[0], height = p.rect.high[1] - p.rect.low[1];
  // The width and height are cast to int below, so a span beyond the plane ends the placement here
  // with the scales untouched.
  if (!FitsDesignPlane(width) || !FitsDesignPlane(height)) return;
  const int W = static_cast<int>(width);
  // A caller's matrix takes precedence over the transformation stored in the file.
  if (p.geotiff && p.info.geotiff.bytes[kGeoHasTransform] && !p.matrix16) PlaceByGeoTiffMatrix(p);
  if (p.matrix16) {
    for (int i = 0; i < 16; ++i) h.SetMatrixAt(i, p.matrix16[i]);
    const int rows[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) a.Matrix[i] = p.matrix16[rows[i]];
    // The origin moves only if all three parts of the translation fit; otherwise the one from
    // PlaceOrigin stays whole rather than being mixed.
    if (FitsDesignPlane(p.matrix16[3]) && FitsDesignPlane(p.matrix16[7]) &&
        FitsDesignPlane(p.matrix16[11])) {
      a.Origin[0] = static_cast<int32_t>(p.matrix16[3]);
      a.Origin[1] = static_cast<int32_t>(p.matrix16[7]);
      a.Origin[2] = static_cast<int32_t>(p.matrix16[11]);
    }
  }
  // An image whose size is unknown is listed but not placed.
  if (a.Width <= 0 || a.Height <= 0) return;
  if (p.image) {
    // A named raster is measured by its header: pixels per line, or lines for an image that
    // lies sideways; its size is the header's from here on.
    const int32_t per_line = h.PixelsPerLine(), lines = h.Lines();
    // Orientations 0 to 3 lie sideways, so the lines run across the rectangle. With 400 pixels per
    // line, 1000 lines and a width of 2000, the scale is 2000 / 1000 = 2.
    const int32_t across = h.Orientation() >= 0 && h.Orientation() <= 3 ? lines : per_line;
    if (per_line <= 0 || lines <= 0 || across <= 0) return;
    if (a.PlacementMode != kPlaceByMatrix) {
      a.PixelScale[0] = a.PixelScale[1] = static_cast<double>(W) / across;
      // Uses the probed height, so it has to come before Height is replaced by the header's line
      // count below.
      if (a.PlacementMode == kPlaceStretch)
        a.PixelScale[1] = static_cast<int>(height) / static_cast<double>(a.Height);
    }
    a.Width = per_line;
    a.Height = lines;
  } else if (a.PlacementMode != kPlaceByMatrix) {
    // A rectangle 500 wide over 250 pixels gives 2.0 on both axes. When stretching, a height of
    // 300 over 100 lines then makes the y scale 3.0.
    a.PixelScale[0] = a.PixelScale[1] = static_cast<double>(W) / a.Width;
    if (a.PlacementMode == kPlaceStretch)
      a.PixelScale[1] = static_cast<int>(height) / static_cast<double>(a.Height);
  }
  // Set only once the size is known and the scales are settled. AttachRaster sets Placed in either
  // case, so the two flags do not mean the same.
  a.Attached = 1;
  // A built header has a zero translation, and PlaceFromHeaderMatrix reads the origin from it.
  // Without this step an automatic JPEG or TIFF would land at the design origin.
  if (a.Kind == kKindJpeg || a.Kind == kKindTiff) {
    if (p.element || p.image) {
      for (int i = 0; i < 3; ++i) h.SetMatrixAt(3 + 4 * i, p.rect.low[i]);
    } else if (!p.matrix16 && a.PlacementMode != kPlaceByMatrix) {
      for (int i = 0; i < 3; ++i) h.SetMatrixAt(3 + 4 * i, p.rect.low[i]);
    }
  }
  // A first row of zeros gives no size in x, so the header matrix is not used: the changed mode
  // keeps the switch below from calling PlaceFromHeaderMatrix. For orientations 0 to 3 the width
  // is spread over the lines instead of the pixels.
  if (h.MatrixAt(0) == 0.0 && h.MatrixAt(1) == 0.0 && h.MatrixAt(2) == 0.0) {
    a.PlacementMode = kPlaceFitWidth;
    if (h.Orientation() >= 0 && h.Orientation() <= 3)
      a.PixelScale[0] = a.PixelScale[1] = static_cast<double>(W) / a.Height;
  }
  // Other kinds, and other modes, keep the origin and scales they have by now.
  switch (a.Kind) {
    case kKindIngrType24: case kKindIngrType9: case kKindIngrTiled: case kKindIngrTiledSub2:
    case kKindIngrType2: case kKindJpeg: case kKindTiff:
      if (a.PlacementMode == kPlaceAutomatic) PlaceFromHeaderMatrix(p, W);
      break;
    default:
      break;
  }
}

// The rectangle the placement gives a GeoTIFF: the tie point times the unit factor, the image
// spread from it by the pixel scales.
void GeoTiffRectangle(Placement& p, int fixed_factor, double* caller) {
  const uint8_t* g = p.info.geotiff.bytes;
  double k = kFixedUnitFactor;
  if (fixed_factor != 1) {
    // Without the fixed factor, k is what the text "1" means in the design's working units.
    // Missing settings or a zero result fall back to 1.0, as a factor of 0 would shrink the
    // rectangle to a point.
    FileSettings* s = p.r->Settings;
    k = s ? ParseWorkingUnitsWith(s->SubUnitsPerMaster, s->UorsPerSubUnit, "1") : 1.0;
    if (k == 0) k = 1.0;
  }
  const double X = LeDouble(g + kGeoTieX), Y = LeDouble(g + kGeoTieY);
  const double Sx = LeDouble(g + kGeoScaleX), Sy = LeDouble(g + kGeoScaleY);
  const double w = p.info.width, h = p.info.height;
  p.rect.low[0] = X * k, p.rect.low[1] = Y * k, p.rect.low[2] = 0;
  // With X = 100, k = 1000 and 200 pixels of 0.5, x runs from 100000 to 200000.
  p.rect.high[0] = X * k + w * Sx * k, p.rect.high[1] = Y * k + h * Sy * k, p.rect.high[2] = 0;
  // Hands back only the low corner, with y one image height below the tie point; elements 3 to 5
  // of the caller's array stay as they were.
  if (caller) {
    caller[0] = X * k;
    caller[1] = Y * k - h * Sy * k;
    caller[2] = 0;
  }
}

void ShowCannotOpen(int instance, const std::string& name, const std::string& reason) {
  HostShowError(instance, "cannot open " + name + " " + reason);
}

}  // namespace

// Entry 7, the y translation, sits at byte 56 + 56 = 112. The index must stay within 0 to 15,
// since byte 184 is already the width.
double RasterHeader::MatrixAt(int i) const {
  double v;
  std::memcpy(&v, Bytes + kHeaderMatrixByte + 8 * i, sizeof v);
  return v;
}

void RasterHeader::SetMatrixAt(int i, double value) {
  std::memcpy(Bytes + kHeaderMatrixByte + 8 * i, &value, sizeof value);
}

// Stops at the first zero or at the field's full length, so a name that fills the field without a
// terminator is read correctly.
std::string ReadRasterElementName(const uint16_t* element) {
  std::string name;
  for (int i = 0; i < kRasterNameReadChars; ++i) {
    char c = static_cast<char>(ElementByte(element, kRasterNameByte + i));
    if (!c) break;
    name += c;
  }
  return name;
}

void WriteRasterElementText(uint16_t* element, int byte, int chars, const char* text) {
  // The field keeps a terminator after the characters where it has room for one.
  const int field = byte == kRasterNameByte ? kRasterNameReadChars : chars;
  // The whole field is cleared first, so no characters of a longer earlier text stay behind the
  // new one. A null text just clears the field.
  for (int i = 0; i < field; ++i) SetElementByte(element, byte + i, 0);
  const size_t n = std::min(std::strlen(text ? text : ""), static_cast<size_t>(chars));
  for (size_t i = 0; i < n; ++i) SetElementByte(element, byte + static_cast<int>(i),
                                                static_cast<uint8_t>(text[i]));
}

// Gives null when memory runs out instead of throwing, and AttachRaster tests for that.
RasterAttachment* NewRasterAttachment() { return new (std::nothrow) RasterAttachment{}; }

// Gives 0 and OpenState 1 once the header and size are known. A refused node is turned away before
// its file is touched. Package bytes, when present, are used in place of the file.
int OpenRasterHeader(int instance, AttachedFileNode* node) {
  if (!node || !node->Raster || node->Refused) return -1;
  RasterAttachment& a = *node->Raster;
  FileTypeInfo info;
  uint8_t head[kRasterHeaderBytes] = {};
  int kind;
  if (!a.PackageData.empty()) {
    kind = ProbeFileBuffer(instance, a.PackageData.data(), &info,
                           static_cast<int32_t>(a.PackageData.size()));
    // A package shorter than a header leaves the rest of head zero.
    std::memcpy(head, a.PackageData.data(), std::min(a.PackageData.size(), sizeof head));
  } else {
    kind = ProbeFileType(instance, a.FileName, &info);
    if (kind < 0 || !ReadHead(instance, a.FileName, head)) {
      node->OpenState = -1;
      return -1;
    }
  }
  a.Header = std::make_unique<RasterHeader>();
  if (BuildsItsHeader(kind))
    BuildHeader(*a.Header, info.width, info.height);
  else
    std::memcpy(a.Header->Bytes, head, sizeof head);
  a.Width = info.width;
  a.Height = info.height;
  a.ImageCount = info.image_count;
  node->OpenState = 1;
  return 0;
}

namespace {

// What AttachRasterFile and AttachRasterImage share; image is the second's variant, with its
// invert flag.
AttachedFileNode* AttachRaster(InstanceRecord* r, const uint16_t* element, const char* name,
                               double* rectangle, int mode, int write, const uint8_t* package_data,
                               uint32_t package_size, const double* matrix16, int fixed_factor,
                               bool image, int invert) {
  if (!r) return nullptr;
  const int instance = r->Index;
  // 1. The name.
  std::string given = name ? std::string(name) : element ? ReadRasterElementName(element) : "";
  if (given.size() > kAttachTextItemChars) given.resize(kAttachTextItemChars);
  TrimBlanks(given);
  if (given.empty()) return nullptr;

  // 2. Where it lies. A name the search did not find is opened as it stands only beside the
  // master and inside the access policy; one outside is never opened. A full path the user's
  // own work names is taken as it is; what a design or a drawing stores (its elements, a
  // drawing's images) never is.
  std::string resolved = given, reason;
  bool may_open = true;
  const bool users_own = !element && !image && ContentIsTrusted();
  // The probe is the last test, so a path that is not the user's own is never opened just to see
  // whether it exists. Package bytes need no file, so they skip the search altogether.
  if (!package_data && !(users_own && IsAbsoluteName(given) && ProbeFileType(instance, given.c_str(), nullptr) >= 0)) {
    std::string found;
    if (FindReferenceFile(instance, r->MasterFileName, given, &found, "", nullptr, nullptr, reason,
                          nullptr, nullptr) == kFileFound) {
      resolved = found;
    } else {
      const std::string folder = GetDirectoryPart(r->MasterFileName);
      // Joined without a separator, so the folder part has to end in one.
      if (!IsOutsideName(given) && !folder.empty()) resolved = folder + given;
      may_open = StoredNameAllowed(instance, resolved, given, false);
    }
  }

  // 3, 4. The node and its attachment.
  AttachedFileNode* node = AddAttachedFileNode(0, r, resolved.c_str(), kFileModeReadOnly);
  if (!node) return nullptr;
  RasterAttachment* a = NewRasterAttachment();
  if (!a) {
    // The node is already in the list; marked deleted, it is passed over by walks such as
    // CurrentFileNode and GetRasterFileName.
    node->Deleted = 1;
    return nullptr;
  }
  node->Raster = a;
  // OpenRasterHeader tests this flag, so a name the policy refused stays listed but its file is
  // not read.
  node->Refused = may_open ? 0 : 1;
  CopyText(a->FileName, sizeof a->FileName, resolved);
  CopyText(a->ReasonText, sizeof a->ReasonText, reason);
  a->PlacementMode = mode;
  if (package_data && package_size) {
    // Copied, so the attachment does not depend on the caller's buffer after this call.
    a->PackageData.assign(package_data, package_data + package_size);
    a->PackageSize = package_size;
  }
  Placement p{r, a, element, matrix16, {}, RectFrom(rectangle)};
  p.image = image;
  // The master's V8 object is there before the master's kind is set: it reads the attachments
  // while it opens.
  p.v8_master = image && (r->MasterKind == kKindV8_2d || r->MasterKind == kKindV8_3d ||
                          (r->AttachedFiles && r->AttachedFiles->V8));
  if (image) a->Invert = invert ? 1 : 0;
  // An element's own origin and extent replace the caller's rectangle: origin x 1000 and extent
  // 500 give a low x of 1000 and a high x of 1500.
  if (element) {
    double origin[3], extent[2];
    for (int i = 0; i < 3; ++i) origin[i] = GetElementDouble(element, kOriginWord + 4 * i);
    extent[0] = GetElementDouble(element, kExtentXWord);
    extent[1] = GetElementDouble(element, kExtentYWord);
    for (int i = 0; i < 3; ++i) p.rect.low[i] = origin[i];
    p.rect.high[0] = origin[0] + extent[0];
    p.rect.high[1] = origin[1] + extent[1];
    p.rect.high[2] = origin[2];
    a->Invert = (element[kFlagsWord] & kInvertFlag) ? 1 : 0;
    // A zero byte means no colour here, which leaves it to the component element to supply one.
    if (uint8_t fg = ElementByte(element, kForegroundByte)) a->ForegroundColor = fg;
  }
  // Set before the file is opened, so the component element that follows finds its raster even
  // when opening fails.
  r->PendingRasterAttachment = a;

  // 5. The header and the kind.
  const bool opened = may_open && OpenRasterHeader(instance, node) == 0;
  if (opened) {
    // Probed again because OpenRasterHeader keeps its findings to itself, and the placement needs
    // bits per sample and the GeoTIFF record.
    a->Kind = package_data ? ProbeFileBuffer(instance, package_data, &p.info,
                                             static_cast<int32_t>(package_size))
                           : ProbeFileType(instance, a->FileName, &p.info);
    node->Kind = a->Kind;
    a->Width = p.info.width;
    a->Height = p.info.height;
  }

  // 6. A GeoTIFF places itself.
  p.geotiff = !image && opened && a->Kind == kKindTiff && p.info.geotiff_flag == 1 &&
              mode == kPlaceAutomatic && !element;
  if (p.geotiff) GeoTiffRectangle(p, fixed_factor, rectangle);

  // 7, 8.
  if (opened && !PlaceOrigin(p)) {
    HostShowError(instance, "cannot open " + given + " raster lies outside the design plane");
    return node;
  }
  // 9.
  if (!opened) {
    ShowCannotOpen(instance, given, reason);
    return node;
  }
  // 10 to 15.
  PlacePixels(p);
  a->Placed = 1;

  // 16. Written with the name as it was given, or relative to the master where only that fits
  // the field (never cut); a GeoTIFF records the rectangle it was placed in.
  std::string stored;
  // An empty stored name means that nothing is written. That covers a name too long for the field
  // as well, and the raster then stays attached without an element.
  if (write == 1 && r->AttachmentWriteEnabled == 1) {
    stored = FitStoredName(given, a->FileName, r->MasterFileName, kRasterNameWriteChars);
    if (stored.empty()) ReportNameTooLong(instance, given);
  }
  if (!stored.empty()) {
    // GeoTiffRectangle changes only the low corner of the caller's array, so for a GeoTIFF the
    // extents have to come from p.rect, where both corners belong together.
    const Rect& w = p.geotiff || !rectangle ? p.rect : RectFrom(rectangle);
    Point3d origin{w.low[0], w.low[1], w.low[2]};
    FileBlock* file = nullptr;
    int32_t at = AppendAttachmentElements(instance, stored.c_str(), origin, w.high[0] - w.low[0],
                                          w.high[1] - w.low[1], &file);
    if (at > 0) {
      a->HeaderElementPosition = at;
      // Positions count in words and the component is appended right behind the header element.
      a->ComponentElementPosition = at + kHeaderElementWords;
      a->ElementFile = file;
    }
  }
  return node;
}

}  // namespace

// The description is not used here. The rectangle is also an output: for a GeoTIFF that places
// itself, its low corner is overwritten.
AttachedFileNode* AttachRasterFile(InstanceRecord* r, const uint16_t* element, const char* name,
                                   double* rectangle, const char* /*description*/, int mode,
                                   int write, const uint8_t* package_data, uint32_t package_size,
                                   const double* matrix16, int fixed_factor) {
  return AttachRaster(r, element, name, rectangle, mode, write, package_data, package_size, matrix16,
                      fixed_factor, false, 0);
}

AttachedFileNode* AttachRasterImage(InstanceRecord* r, const char* file_name, const Point3d& origin,
                                    double extent_x, double extent_y, double* rectangle, int invert,
                                    int mode, int write, const uint8_t* package_data,
                                    uint32_t package_size, const double* matrix16) {
  if (!r || !file_name || !*file_name) return nullptr;
  // Here the caller's rectangle is output only; placement works on this copy, built from the
  // origin and the extents.
  double own[6] = {origin.x, origin.y, origin.z, origin.x + extent_x, origin.y + extent_y, origin.z};
  if (rectangle) std::copy(own, own + 6, rectangle);
  return AttachRaster(r, nullptr, file_name, own, mode, write, package_data, package_size, matrix16, 0,
                      true, invert);
}

// Call it for the elements in file order. A header element returns its node; a component returns
// null even when its colours were taken, so null is no sign of failure there.
AttachedFileNode* AttachRasterFile(int instance, const uint16_t* element, int32_t position,
                                   FileBlock* file) {
  InstanceRecord* r = Record(instance);
  if (!r || !element) return nullptr;
  const int words = ElementLength(element);
  RasterAttachment* pending = r->PendingRasterAttachment;
  if (element[0] & kComplexBit) {
    // A component without a waiting header, or one too short to hold the colour bytes, changes
    // nothing.
    if (words < kComponentElementWords || !pending) return nullptr;
    pending->ComponentElementPosition = position;
    const uint8_t flags = ElementByte(element, kComponentFlagsByte);
    if (flags & kColoursPresent) {
      // A foreground from the header element has precedence over the component's.
      if (pending->ForegroundColor == 0)
        pending->ForegroundColor = ElementByte(element, kComponentForegroundByte);
      const uint8_t bg = ElementByte(element, kComponentBackgroundByte);
      // The background is stored one higher so that zero can mean none: 5 becomes colour 4, and 0
      // becomes 255.
      pending->BackgroundColor = bg ? bg - 1 : 255;
      // The flags come last so that they override any colour taken above.
      if (flags & kNoForeground) pending->ForegroundColor = 255;
      if (flags & kNoBackground) pending->BackgroundColor = 255, pending->Transparent = 1;
    }
    r->PendingRasterAttachment = nullptr;
    return nullptr;
  }
  // Only the component right after its own header element takes colours.
  r->PendingRasterAttachment = nullptr;
  if (words < kHeaderElementWords) return nullptr;
  // Write is 0, so loading an element does not append a second copy of it to the design.
  AttachedFileNode* node = AttachRasterFile(r, element, nullptr, nullptr, nullptr,
                                            kPlaceAutomatic, 0, nullptr, 0, nullptr, 0);
  if (node && node->Raster) {
    node->Raster->HeaderElementPosition = position;
    node->Raster->ElementFile = file;
  }
  return node;
}

// For callers that need no position: any negative code becomes kRasterWriteRefused and success
// becomes 0.
int WriteRasterAttachmentElements(int instance, const char* name, const Point3d& origin,
                                  double extent_x, double extent_y) {
  return AppendAttachmentElements(instance, name, origin, extent_x, extent_y, nullptr) < 0
             ? kRasterWriteRefused
             : 0;
}

// Turning "=" into "," makes one flat list: "FILE=a.tif,WIDTH=500" becomes FILE, a.tif, WIDTH,
// 500. Text with too many items, or with one too long, gives an empty result, which
// AttachRasterFromString reports as no file.
RasterAttachText ParseRasterAttachText(const char* text) {
  if (!text) return {};
  std::string s(text);
  std::replace(s.begin(), s.end(), '=', ',');
  std::vector<std::string> items;
  for (size_t start = 0;;) {
    size_t comma = s.find(',', start);
    std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.size() > kAttachTextItemChars) return {};
    TrimBlanks(item);
    items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (items.size() > kAttachTextItems) return {};

  RasterAttachText parsed;
  // A single item is the file name itself, so plain text without a key works too.
  if (items.size() == 1) {
    parsed.file = items[0];
    return parsed;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string key = items[i];
    // Moves i past the value, so the loop does not take the value for a key. A key at the very end
    // gets an empty value.
    auto value = [&]() -> std::string { return i + 1 < items.size() ? items[++i] : ""; };
    if (SameKey(key, "FILE")) {
      parsed.file = value();
    } else if (SameKey(key, "DESCRIPTION")) {
      parsed.description = value();
    } else if (SameKey(key, "XY")) {
      // "x y" in one item, or x and y as two.
      std::string v = value();
      // "XY=10 20" reads both numbers from one item. "XY=10,20" reads only one, so x comes from
      // that item and y from the next.
      if (std::sscanf(v.c_str(), "%lf %lf", &parsed.x, &parsed.y) != 2) {
        parsed.x = std::atof(v.c_str());
        parsed.y = std::atof(value().c_str());
      }
      parsed.mode = kPlaceFitWidth;
    } else if (SameKey(key, "WIDTH")) {
      // Text that is not a number gives 0, which AttachRasterFromString treats as a size not
      // given.
      parsed.width = std::atol(value().c_str());
      parsed.mode = kPlaceFitWidth;
    } else if (SameKey(key, "HEIGHT")) {
      parsed.height = std::atol(value().c_str());
      parsed.mode = kPlaceFitWidth;
    } else {
      // An unknown key still uses up its value, which keeps the following keys and values in step.
      value();
    }
  }
  return parsed;
}

namespace {

// The node leaves the list and its raster goes.
void DropRasterNode(InstanceRecord* r, AttachedFileNode* node) {
  // Cleared while the pointer is still valid, so a later component element cannot write to a
  // deleted raster. The node itself is only marked, not freed, and AttachRasterFromString reads it
  // after this call.
  if (r && r->PendingRasterAttachment == node->Raster) r->PendingRasterAttachment = nullptr;
  node->Deleted = 1;
  ReleaseRasterDecoders(node->Raster);
  delete node->Raster;
  node->Raster = nullptr;
}

}  // namespace

int AttachRasterFromString(int instance, const char* text, int write, const double* matrix16,
                           int fixed_factor) {
  InstanceRecord* r = Record(instance);
  if (!r || !text) return kAttachTextNoFile;
  const RasterAttachText parsed = ParseRasterAttachText(text);
  const std::string& file = parsed.file;
  if (file.empty()) return kAttachTextNoFile;
  const double x = parsed.x, y = parsed.y;
  const long width = parsed.width, height = parsed.height;
  int mode = parsed.mode;

  FileTypeInfo info;
  // Used only to fit the stored name. AttachRaster gets the name as given and does its own search.
  std::string resolved = file;
  // Text from outside content names no file outside the policy: such a file is not even probed.
  if ((!ContentIsTrusted() && !StoredNameAllowed(instance, file, file, false)) ||
      ProbeFileType(instance, file.c_str(), &info) < 0) {
    std::string found, reason;
    if (FindReferenceFile(instance, r->MasterFileName, file, &found, "", nullptr, nullptr, reason,
                          nullptr, nullptr) != kFileFound ||
        ProbeFileType(instance, found.c_str(), &info) < 0)
      return kAttachTextCannotOpen;
    resolved = found;
  }
  // An attachment that is written keeps a name that fits its element whole: the name as given,
  // else relative to the design; one that fits in neither form is not attached at all.
  std::string name = file;
  if (write == 1 && r->AttachmentWriteEnabled == 1) {
    name = FitStoredName(file, resolved, r->MasterFileName, kRasterNameWriteChars);
    if (name.empty()) {
      ReportNameTooLong(instance, file);
      return kAttachTextCannotOpen;
    }
  }
  const double w = info.width, h = info.height;
  // An image of 400 by 200 has aspect 0.5: WIDTH=1000 alone gives a height of 500, HEIGHT=100
  // alone a width of 200. With neither, each pixel covers one design unit; with both, the image is
  // stretched.
  const double aspect = w != 0 ? h / w : 1.0;
  double ex = w, ey = h;
  if (width && !height) {
    ex = static_cast<double>(width);
    ey = width * aspect;
  } else if (height && !width) {
    ey = static_cast<double>(height);
    ex = height * (h != 0 ? w / h : 1.0);
  } else if (width && height) {
    ex = static_cast<double>(width);
    ey = static_cast<double>(height);
    mode = kPlaceStretch;
  }
  double rect[6] = {x, y, 0, x + ex, y + ey, 0};
  // A negative WIDTH or HEIGHT puts the second corner below the first, while the placement expects
  // low before high.
  NormalizeRange(rect);
  AttachedFileNode* node = AttachRasterFile(r, nullptr, name.c_str(), rect, parsed.description.c_str(), mode,
                                            write, nullptr, 0, matrix16, fixed_factor);
  // A raster that could not be opened or placed is not left in the list as if attached.
  if (!node || !node->Raster || !node->Raster->Placed) {
    if (node) DropRasterNode(r, node);
    // OpenState 1 means that the header was read, so the failure came from the placement and not
    // from the file.
    return node && node->OpenState == 1 ? kAttachTextNotPlaced : kAttachTextCannotOpen;
  }
  return 0;
}

int AttachActiveRasterFile(int instance, int write) {
  InstanceRecord* r = Record(instance);
  if (!r) return kActiveRasterCannotOpen;
  const std::string name = r->ActiveRaster.FileName;
  FileTypeInfo info;
  if (ProbeFileType(instance, name.c_str(), &info) < 0) {
    HostShowError(instance, LoadResourceString(kStrCannotOpenRasterFile));
    return kActiveRasterCannotOpen;
  }
  const double aspect = info.width != 0 ? static_cast<double>(info.height) / info.width : 1.0;
  // The tool only starts here and the raster is attached once the points are given, so the list
  // and the view are not refreshed on this path.
  if (r->ActiveRaster.PlaceByPoints) {
    return StartRasterPlacementTool(instance, aspect, r->ActiveRaster.Stretch, write) == 0
               ? 0
               : kActiveRasterAttachFailed;
  }
  if (AttachRasterFromString(instance, ("FILE=" + name).c_str(), write, nullptr, 0) != 0) {
    HostShowError(instance, LoadResourceString(kStrCannotOpenRasterFile));
    return kActiveRasterAttachFailed;
  }
  FillRasterFileList(instance, platform::Window());
  RequestViewUpdate(instance, kUpdateFullRedraw);
  RedrawCurrentView(instance);
  return 0;
}

// Scales and moves raster n so that the box R lands on the fence. Every test comes before the
// first change, so a return of 1 leaves the raster as it was.
int ScaleRasterToFence(int instance, int n, const double R[6], int both_axes) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupRasters);
  if (!node || !R) return 1;
  RasterAttachment& a = *node->Raster;
  double F[6];
  GetFenceBox(instance, F);
  for (int i = 0; i < 6; ++i)
    if (!FitsDesignPlane(F[i]) || !FitsDesignPlane(R[i])) return 1;
  const int64_t fw = static_cast<int64_t>(F[3] - F[0]), fh = static_cast<int64_t>(F[4] - F[1]);
  const int64_t rw = static_cast<int64_t>(R[3] - R[0]), rh = static_cast<int64_t>(R[4] - R[1]);
  // Nothing to scale from or to.
  if (rw == 0 || fw == 0 || (both_axes && (rh == 0 || fh == 0))) return 1;
  const double fx = static_cast<double>(fw) / rw;
  const double fy = both_axes ? static_cast<double>(fh) / rh : fx;
  // The distance from the raster's origin to the corner of R, at the new scale. With R from 0 to
  // 100, a fence from 1000 to 1200 and the origin at 50, fx is 2, dx is -100 and the new origin is
  // 1100.
  const double dx = fx * (static_cast<int32_t>(R[0]) - static_cast<double>(a.Origin[0]));
  const double dy = (static_cast<int32_t>(R[1]) - static_cast<double>(a.Origin[1])) * fy;
  if (!FitsDesignPlane(dx) || !FitsDesignPlane(dy)) return 1;
  const double ox = F[0] - static_cast<int32_t>(dx);
  const double oy = F[1] - static_cast<int32_t>(dy);
  if (!FitsDesignPlane(ox) || !FitsDesignPlane(oy)) return 1;
  a.PixelScale[0] *= fx;
  a.PixelScale[1] *= fy;
  a.Origin[0] = static_cast<int32_t>(ox);
  a.Origin[1] = static_cast<int32_t>(oy);
  RedrawCurrentView(instance);
  return 0;
}

int SetRasterPixelScales(int instance, int n, double scale_x, double scale_y) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupRasters);
  if (!node) return 1;
  node->Raster->PixelScale[0] = scale_x;
  node->Raster->PixelScale[1] = scale_y;
  return 0;
}

// Returns the number of rasters walked, which equals n when raster n exists. An n of 0, or one
// past the end, walks the whole list and so counts it, leaving the last name in the buffer. The
// buffer must hold kMaxPath characters and may be null.
int GetRasterFileName(int instance, char* buffer, int n) {
  InstanceRecord* r = Record(instance);
  if (!r) return 0;
  int walked = 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    if (node->Deleted || !node->Raster) continue;
    ++walked;
    if (buffer) CopyText(buffer, kMaxPath, node->Raster->FileName);
    if (walked == n) break;
  }
  return walked;
}

int GetRasterExtents(int instance, int n, double out[6]) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupRasters);
  if (!node || !out) return kRasterNodeMissing;
  const RasterAttachment& a = *node->Raster;
  out[0] = a.Origin[0];
  out[1] = a.Origin[1];
  out[3] = out[0] + a.Width * a.PixelScale[0];
  out[4] = out[1] + a.Height * a.PixelScale[1];
  out[2] = out[5] = 0;
  // A TIFF's origin counts as its upper edge, so the box moves down by its height: origin y 1000
  // with 200 lines at scale 2 gives 600 to 1000.
  if (a.Kind == kKindTiff) {
    out[1] -= a.Height * a.PixelScale[1];
    out[4] -= a.Height * a.PixelScale[1];
  }
  return 0;
}

// Rasters behind the deleted one move up by one in GetRasterFileName's count, so numbers kept from
// before the call no longer fit.
int DeleteRasterNode(int instance, int n) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupRasters);
  if (!node) return kRasterNodeMissing;
  DropRasterNode(Record(instance), node);
  return 0;
}

// Frees the decoders and the bytes but keeps the attachment with its name and placement. It may be
// called twice, or with null, as for nodes whose raster was dropped.
void ReleaseRasterDecoders(RasterAttachment* a) {
  if (!a) return;
  a->Image.reset();
  a->Tiff.reset();
  a->Jpeg.reset();
  a->JpegRaster.reset();
  a->JpegBitmap.clear();
  // The decoders are gone by now, so none is left when the file is removed. Clearing the name
  // afterwards keeps a second call from removing a file again.
  if (a->TemporaryFileName[0]) platform::RemoveFile(a->TemporaryFileName);
  a->TemporaryFileName[0] = 0;
  a->PackageData.clear();
  // Clearing alone would keep the vector's memory reserved.
  a->PackageData.shrink_to_fit();
  a->PackageSize = 0;
  // The store's bytes are the store's to free.
  a->BorrowedData = nullptr;
  a->BorrowedSize = 0;
  a->DecodedImage = {};
}

void ReleaseRasterAttachments(int instance) {
  // The default instance holds no rasters of a document.
  InstanceRecord* r = instance == kDefaultInstance ? nullptr : Record(instance);
  if (!r) return;
  // Nodes and attachments stay in the list; deleted nodes have a null raster, which
  // ReleaseRasterDecoders accepts.
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next)
    ReleaseRasterDecoders(node->Raster);
  r->PendingRasterAttachment = nullptr;
}

}  // namespace krt
