// Classifies a file by its first bytes, its extension and the loaded format plug-ins.
#pragma once

#include <cstdint>
#include <string>

namespace krt {

// The GeoTIFF part of a probe, filled by the TIFF adapter.
struct GeoTiffInfo {
  uint8_t bytes[224] = {};
};

struct FileTypeInfo {
  int32_t kind = 0;
  int32_t sub_kind = 0;  // DGN: 100 cell library start, 200 design header start
  int32_t byte_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t geotiff_flag = 0;
  GeoTiffInfo geotiff;
  int32_t bits_per_sample = 0;
  int32_t image_count = 0;
  int32_t scanline_orientation = 0;
  int32_t package_flag = 0;
  double matrix[16] = {};
};

inline constexpr int kProbeHeadBytes = 520;
inline constexpr int kProbeMinimumBytes = 128;
inline constexpr int kSubKindCellLibrary = 100;
inline constexpr int kSubKindDesign = 200;
inline constexpr int kWorkFileProbeSize = 100000;

// -1 when the file cannot be opened, 0 when of no known kind, else its FileKind.
int ProbeFileType(int instance, const char* path, FileTypeInfo* info);
// Why an Intergraph raster that the probe gives no shown kind is not shown (a data type no
// reader here decodes, or run-length data, which is drawn only as an attachment); "" for any
// other file.
std::string UnshownRasterReason(int instance, const char* path);
int ProbeFileBuffer(int instance, const uint8_t* bytes, FileTypeInfo* info, int32_t count);

// Width, height and the other per-kind fields of a raster kind, from its own reader: the JPEG
// and TIFF adapters, the BMP reader, the PCX header. 0 when filled; -1 when that reader cannot
// tell (for a TIFF: libtiff cannot read it).
int ProbeRasterDetails(int instance, const char* path, const uint8_t* bytes, int32_t count,
                       FileTypeInfo* info);
// The pixel size of a BMP and of a PCX file from their readers: 0 (0 x 0 when the BMP cannot
// be read; the PCX outputs are left alone when the file cannot be opened).
int GetBmpSize(const char* path, int32_t* width, int32_t* height);
int GetPcxSize(const char* path, int32_t* width, int32_t* height);

// The 4 x 4 raster-to-model matrix (row by row) a GeoTIFF record carries: its
// ModelTransformation, else the one its first tie point and pixel scale make. False when the
// record has neither.
bool GeoTiffTransformation(const GeoTiffInfo& record, double matrix[16]);

}  // namespace krt
