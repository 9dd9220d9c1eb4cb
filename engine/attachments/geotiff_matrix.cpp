/*
 * Builds the row-major matrix from raster to model coordinates, taking a stored transformation
 * first and otherwise deriving one from tie point and pixel scale.
 */
#include "engine/attachments/file_probe.h"
#include "engine/geometry/byte_codecs.h"

namespace krt {
namespace {

// Offsets of the GeoTIFF record.
constexpr size_t kKeyCount = 12, kTiePoint = 16, kPixelScale = 64, kHasTransform = 88, kTransform = 96;

}  // namespace

bool GeoTiffTransformation(const GeoTiffInfo& record, double matrix[16]) {
  const ByteSpan g{record.bytes, sizeof record.bytes};
  if (g.I32(kHasTransform) == 1) {
    for (int i = 0; i < 16; ++i) matrix[i] = g.F64(kTransform + 8 * static_cast<size_t>(i));
    return true;
  }
  const double sx = g.F64(kPixelScale), sy = g.F64(kPixelScale + 8), sz = g.F64(kPixelScale + 16);
  if (g.I32(kKeyCount) <= 0 || sx == 0.0 || sy == 0.0) return false;
  double t[6];
  // Tying raster (10, 20) to model (500, 800) at scale 2 gives offsets 500 - 20 = 480 and 800 + 40
  // = 840, so row 20 maps back to 840 - 40 = 800.
  for (int i = 0; i < 6; ++i) t[i] = g.F64(kTiePoint + 8 * static_cast<size_t>(i));
  // Raster rows grow downwards while model y grows upwards, so y scales negatively.
  const double m[16] = {sx,  0.0, 0.0, t[3] - t[0] * sx,
                        0.0, -sy, 0.0, t[4] + t[1] * sy,
                        0.0, 0.0, sz,  t[5] - t[2] * sz,
                        0.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < 16; ++i) matrix[i] = m[i];
  return true;
}

}  // namespace krt
