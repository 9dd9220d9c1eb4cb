// The device-independent bitmap toolkit: BMP files read into packed DIBs and written back, the
// colour-table rules, palettes, the creation family of empty DIBs, and DIBs and bitmaps drawn
// into a device context (stretched through a DIB section, or with one colour transparent).
//
// A packed DIB is one block: the 40-byte info header, the colour table (4-byte entries) and the
// pixel rows, bottom row first unless the height is negative, each row padded to 4 bytes. An
// empty block is "none".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/system_layer.h"
#include "platform/gdi/gdi.h"

namespace krt {

struct InstanceRecord;

using PackedDib = std::vector<uint8_t>;

inline constexpr int kDibHeaderBytes = 40;
inline constexpr int kCoreHeaderBytes = 12;
inline constexpr int kBmpFileHeaderBytes = 14;
inline constexpr uint16_t kBmpMagic = 0x4D42;  // "BM"
inline constexpr int32_t kFilePieceBytes = 32768;
// Pixel rows past this many bytes are not an image the engine holds.
inline constexpr int64_t kMaxDibImageBytes = int64_t{1} << 31;
inline constexpr uint8_t kPaletteDibFill = 238;

// The header of a packed DIB as a struct (a copy: the block need not be aligned).
platform::BitmapInfoHeader DibHeader(const PackedDib& dib);
void SetDibHeader(PackedDib& dib, const platform::BitmapInfoHeader& header);

// The colour count of a header (core header: 2, 16 or 256 by depth; info header: colours used,
// else the same rule), and the colour table's size in bytes (x 3 after a core header, x 4
// after an info header). `header` holds at least the header's first 16 bytes.
int32_t GetDibColourCount(const uint8_t* header);
int32_t GetDibColourTableSize(const uint8_t* header);
// ((bits x width + 31) / 32) x 4, in 64 bits.
int64_t DibRowStride(int64_t width, int bits);
// Where the pixel rows start: header size + colour table size; 0 for none.
size_t DibPixelOffset(const PackedDib& dib);
uint8_t* DibPixels(PackedDib& dib);
const uint8_t* DibPixels(const PackedDib& dib);

// Reads `length` bytes in pieces of 32,768; the length, or 0 when a piece comes back short.
int32_t ReadFileInPieces(FileHandle file, uint8_t* buffer, int32_t length);
// The info header and colour table of the BMP at the file's position (none on failure); the
// file is left at the pixel rows.
PackedDib ReadDibHeaderAndColours(FileHandle file);
// The whole packed DIB of a BMP file, or of BMP bytes; none when it cannot be read, with the
// reason in `why`. A short file leaves the missing rows zero. Run-length rows come back plain,
// 16-bit and bit-field pixels as 24-bit rows, those with alpha laid over `background`
// (0x00BBGGRR). Records the DIB state's width and height.
inline constexpr uint32_t kWhiteBehindAlpha = 0xFFFFFF;
PackedDib ReadDibFile(const char* path, std::string* why = nullptr);
PackedDib ReadDibBytes(const uint8_t* bytes, size_t count, uint32_t background = kWhiteBehindAlpha,
                       std::string* why = nullptr);
// The same from the position of an open file (a disk file or a stream-store entry).
PackedDib ReadDibFromFile(FileHandle file, uint32_t background = kWhiteBehindAlpha,
                          std::string* why = nullptr);
// 1 written, 0 when there is no DIB or the file cannot be written whole.
int WriteBmpFile(const char* path, const PackedDib& dib);
// Copies the header, filling image size and colours used when they are 0; 1, or 0 for none.
int GetDibInfo(const PackedDib& dib, platform::BitmapInfoHeader* out);
// GetBmpSize, which the probe asks, is declared with the probe (file_probe.h).
// A BMP opened alone accepts every view area: 0.
int BmpViewAreaRefused(InstanceRecord* record);

// Palettes (the caller deletes them).
platform::PaletteHandle CreateDibPalette(const PackedDib& dib);
platform::PaletteHandle CreateGreyDibPalette(const PackedDib& dib);
platform::PaletteHandle CreateDesignPalette(int instance);

// A device bitmap of the DIB made on the screen context, the palette selected and realised
// while it is made; none for no DIB.
platform::BitmapHandle CreateBitmapFromDib(const PackedDib& dib, platform::PaletteHandle palette);
// The bitmap's pixels as a packed DIB (bits 0: the bitmap's own depth); none on failure.
PackedDib CreateDibFromBitmap(platform::BitmapHandle bitmap, uint32_t compression, int bits,
                              platform::PaletteHandle palette);

// Copies the DIB's rows into a DIB section of its header and stretches (or blits) it onto the
// context; 1. A DIB no section can be made of (a compressed one) draws nothing.
int StretchDibToDc(platform::DcHandle dc, int x, int y, int width, int height, const PackedDib& dib,
                   int source_x, int source_y, int source_width, int source_height, uint32_t rop);
int BlitDibToDc(platform::DcHandle dc, int x, int y, int width, int height, const PackedDib& dib,
                int source_x, int source_y, uint32_t rop);
// The whole bitmap at (x, y); the copy's result, 0 for no context or bitmap.
int BlitBitmap(platform::DcHandle dc, int x, int y, platform::BitmapHandle bitmap, uint32_t rop);
// Draws the bitmap at (x, y), leaving the target as it was where the bitmap has `transparent`;
// the bitmap is unchanged afterwards.
void DrawTransparentBitmap(platform::DcHandle dc, platform::BitmapHandle bitmap, int x, int y,
                           platform::ColorRef transparent);

void FreeGlobalBlock(PackedDib& block);

// A DIB with what its users read of it.
struct DibRecord {
  PackedDib dib;
  int32_t width = 0, height = 0;
  int32_t stride = 0, imageSize = 0, totalSize = 0;
  uint8_t* header = nullptr;
  uint8_t* bits = nullptr;
};
void LockDibRecord(DibRecord* record);

// The creation family. Each writes a 40-byte info header and its colour table; the members that
// make rows grow the block by the image size and fill it. Allocation failure gives none.
PackedDib CreateMonoDibHeader(int32_t width, int32_t height);
PackedDib CreateMonoDib(int32_t width, int32_t height, int32_t* stride, int32_t* image_size,
                        int32_t* total_size);
PackedDib CreateMonoDibWithStride(int32_t width, int32_t height, int32_t* stride);
PackedDib CreateDesignPaletteDibHeader(int instance, int32_t width, int32_t height);
// Also points the process-wide pixel cursor at the rows.
PackedDib AllocateDib(int instance, int32_t width, int32_t height, int32_t* stride, uint8_t fill);
PackedDib CreateGreyDibHeader(int32_t width, int32_t height);
PackedDib CreateGreyDib(int32_t width, int32_t height, int32_t* stride, uint8_t fill);
// From 256 RGB triples (768 bytes).
PackedDib CreateRgbPaletteDibHeader(int32_t width, int32_t height, const uint8_t* rgb);
PackedDib CreatePaletteDib(int32_t width, int32_t height, const uint8_t* rgb, int32_t* stride,
                           int32_t* image_size, int32_t* total_size);
PackedDib CreateTrueColourDibHeader(int32_t width, int32_t height);
PackedDib CreateTrueColourDib(int32_t width, int32_t height, int32_t* stride, int32_t* image_size,
                              int32_t* total_size);
PackedDib CreateDiagonalTestDib(int instance, int32_t width, int32_t height);
void InitMonoDibRecord(DibRecord* record, int32_t width, int32_t height);

// The instance's work DIB.
void FillInstanceDib(int instance, uint8_t value);
void UnlockInstanceDib(int instance);
// Inverts the bits from `from_x` to `to_x` (both inclusive, cut to the current view's width) of
// one row of the 1-bit work DIB.
void InvertInstanceDibSpan(InstanceRecord* record, int32_t from_x, int32_t to_x, int32_t row);

// The process-wide DIB display state: the DIB read last and what was made of it.
struct DibState {
  PackedDib dib;
  PackedDib header_block;  // the header and colours it was read through
  platform::PaletteHandle palette;
  platform::BitmapHandle bitmap;
  int32_t width = 0, height = 0;
  bool palette_indices = false;
  bool drawable = false;
  platform::Rect update{};
  std::string path;              // what LoadDibForDisplay loads
  bool memory_dibs = false;      // read the whole DIB into memory
  bool straight_to_device = false;
  DibState() = default;
  DibState(const DibState&) = delete;
  DibState& operator=(const DibState&) = delete;
  ~DibState();
};
DibState& GetDibState();
void FreeDibState();
// Loads the BMP named in the DIB state for display; 1, or 0 with a message to the host.
int LoadDibForDisplay();

}  // namespace krt
