// PCX files: the 128-byte header, the run-length lines and the 256-colour palette at the end,
// decoded into an 8-bit DIB at every draw and stretched onto the view.
#pragma once

#include <cstdint>
#include <string>

#include "engine/attachments/dib_toolkit.h"
#include "engine/core/system_layer.h"

namespace krt {

struct InstanceRecord;
struct RasterAttachment;

inline constexpr int kPcxHeaderBytes = 128;
inline constexpr int kPcxPaletteBytes = 768;
inline constexpr int kPcxPaletteTail = 769;  // marker 12, then the palette
inline constexpr uint8_t kPcxPaletteMarker = 12;

struct PcxHeader {
  uint8_t manufacturer = 0, version = 0, encoding = 0, bitsPerPixel = 0;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t horizontalResolution = 0, verticalResolution = 0;
  uint8_t palette16[48] = {};
  uint8_t reserved = 0, planes = 0;
  uint16_t bytesPerLine = 0, paletteInfo = 0;
  uint16_t horizontalScreenSize = 0, verticalScreenSize = 0;
  uint8_t filler[54] = {};

  // xmax - xmin + 1 in 16-bit unsigned arithmetic.
  int32_t Width() const { return static_cast<uint16_t>(xmax - xmin + 1); }
  int32_t Height() const { return static_cast<uint16_t>(ymax - ymin + 1); }
  // A header whose edges run backwards describes no image.
  bool HasImage() const { return xmax >= xmin && ymax >= ymin; }
};

// A PCX file read forward through a buffer; seeks drop what the buffer held.
class PcxInput {
 public:
  explicit PcxInput(FileHandle file) : file_(file) {}
  // -1 at the end of the file.
  int Byte();
  int32_t Length() const { return GetFileLength(file_); }
  bool Seek(int32_t offset);
  int32_t Read(uint8_t* into, int32_t count);

 private:
  FileHandle file_;
  uint8_t buffer_[4096] = {};
  int32_t at_ = 0, held_ = 0;
};

// Reads the header field by field; with a palette buffer, the 768 bytes after marker 12 at the
// file's end (has_palette true when the file has them). The file is left at byte 128. False when
// the file is shorter than its header.
bool ReadPcxHeader(PcxHeader* header, PcxInput& file, uint8_t* palette, bool* has_palette);
// -1 at the end of the file.
int ReadPcxByte(PcxInput& file);
int32_t ReadPcxWord(PcxInput& file);
// Decodes up to `length` bytes of one line; the run a line ends inside carries over to the next.
// The bytes produced: fewer only when the file ended.
int32_t DecodePcxLine(uint8_t* line, int32_t length, PcxInput& file);
// A new file's decoding starts without a carried run.
void ResetPcxDecoder();

// GetPcxSize, which the probe asks, is declared with the probe (file_probe.h); it leaves its
// outputs alone too when the header describes no image.
// The image decoded into an 8-bit DIB of one index per pixel (the file's first line its top
// row) coloured by the file's palette, else by the design's colours; 1-bit images, of one plane
// or four, take the header's 16 colours. None for a layout the reader does not draw, and
// `no_buffer` set when no line buffer could be had.
PackedDib DecodePcxImage(int instance, PcxInput& file, const PcxHeader& header,
                         const uint8_t* palette, bool has_palette, bool* no_buffer = nullptr);
// Why the PCX file cannot be drawn ("" when it can): no header, no picture, an encoding or a
// layout of planes and bits this reader does not decode, or no pixel data at all.
std::string PcxRefusal(const char* path);
// 0 drawn or file not opened, 1 when no line buffer could be had.
int DrawPcxFile(RasterAttachment* attachment, InstanceRecord* record);

}  // namespace krt
