// The raster writers: the current view of an instance written as a monochrome BMP, as an
// Intergraph raster file coded with the engine's own CCITT group 4 coder (the "cit" file), or as
// a group 4 TIFF. Each is a render step (the view into a 1-bit packed DIB) and a write step of
// its own that takes any such bitmap.
//
// Every writer writes a temporary file beside the target and renames it over the target only
// when it is complete: a failed write leaves no partial file and an existing target whole.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/attachments/dib_toolkit.h"

namespace krt {

// Results besides 0.
inline constexpr int kWriterNoBitmap = -2;    // nothing rendered, or a bitmap the writer cannot take
inline constexpr int kWriterFileFailed = -4;  // the file could not be created or written whole
// The coders' line model counts pixels in 16 bits.
inline constexpr int32_t kMaxWriterWidth = 65535;
// PBM_SETPOS, sent to the instance's progress window by the TIFF writer.
inline constexpr uint32_t kProgressSetPosition = 0x0400 + 2;

// The Intergraph raster header as written (one image, CCITT group 4).
inline constexpr int kCitHeaderBytes = 520;
inline constexpr int kCitDataStart = (510 + 2) / 256 * 512;

int CreateViewMonochromeBmp(int instance, const char* path, int32_t width, int32_t height);
int CreateViewCit(int instance, const char* path, int32_t width, int32_t height);
int CreateViewTiffG4(int instance, const char* path, int32_t width, int32_t height);

// The write steps, on a 1-bit packed DIB whose set bits are ink: 0, kWriterNoBitmap or
// kWriterFileFailed. The TIFF writer reports its progress to the instance's progress window.
int WriteMonochromeBmp(const char* path, const PackedDib& dib);
int WriteCitFile(const char* path, const PackedDib& dib);
int WriteTiffG4File(int instance, const char* path, const PackedDib& dib);

// ITU-T T.6 two-dimensional coding of lines of one width, the first against an all-white
// reference line, into 16-bit words filled from their least significant bit and stored
// little-endian (bytes in file order, each from its least significant bit).
class Group4Encoder {
 public:
  // Builds the code tables and an all-white reference line; false for a width outside
  // 1..kMaxWriterWidth.
  bool Begin(int32_t width);
  // One picture line: packed pixels, most significant bit first, 1 = ink (black).
  void EncodeRow(const uint8_t* row);
  // The end-of-facsimile block, then 16 zero bits, which push out the last partly filled word.
  void Finish();
  // The coded bytes not yet taken; the caller may clear them between lines.
  std::vector<uint8_t>& Output() { return out_; }

 private:
  struct Code {
    uint32_t bits = 0;  // in transmission order from bit 0 up
    int length = 0;
  };
  // A table entry: the code's bits reversed below a leading marker bit, 0 for no code.
  static Code Emitted(uint32_t entry);
  void Put(Code code);
  void PutRun(bool black, int32_t run);
  void Changes(const uint8_t* row, std::vector<int32_t>& changes) const;

  int32_t width_ = 0;
  // Terminating codes by run (0-63), make-up codes by run / 64 (1-40), per colour.
  uint32_t terminating_[2][64] = {};
  uint32_t makeup_[2][41] = {};
  // The positions (1..width) where the coding and the reference line change colour, position 0
  // being the white element before the first pixel; closed by width + 1 three times.
  std::vector<int32_t> coding_, reference_;
  uint64_t bits_ = 0;
  int held_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace krt
