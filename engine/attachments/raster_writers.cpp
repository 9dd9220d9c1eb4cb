/*
 * Turns the current view of an instance into a 1-bit bitmap and writes it as a BMP, an Intergraph
 * raster or a group 4 TIFF. The view functions render first and pass the bitmap to the matching
 * write step, which can also be called alone. Each write step first has the bitmap checked and
 * described as rows, and gives up before touching the file if that fails. The Intergraph path
 * codes the rows itself, while the TIFF path hands them to its adapter and reports progress.
 */
#include "engine/attachments/raster_writers.h"

#include <algorithm>
#include <cstring>

#include "engine/attachments/output_file.h"
#include "engine/attachments/raster_adapters.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/view_bitmap.h"
#include "platform/window/window.h"

namespace krt {
namespace {

constexpr uint16_t kCitHeaderType = 0x0908;
constexpr uint16_t kCitWordsToFollow = 510;
constexpr uint16_t kCitDataTypeGroup4 = 24;
constexpr uint16_t kCitMarker = 0xFE70;
constexpr uint8_t kCitScanTopLeft = 4;
constexpr uint8_t kCitByte515 = 3;
constexpr int kProgressSteps = 50;
constexpr int kProgressDone = 100;
// Coded bytes go out in pieces of about this size.
constexpr size_t kCodedPiece = 1 << 16;

// The rows of a 1-bit packed DIB, top picture line first.
struct MonoRows {
  // Points into the packed DIB that was read, so the rows are valid only while that bitmap lives
  // and keeps its storage.
  const uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  int64_t stride = 0;
  bool bottom_up = true;
  const uint8_t* Line(int32_t y) const {
    return pixels + stride * (bottom_up ? height - 1 - y : y);
  }
};

// False for no bitmap, another depth, a width the coders cannot take or rows the block lacks.
bool ReadMonoRows(const PackedDib& dib, MonoRows* out) {
  if (dib.size() < static_cast<size_t>(kDibHeaderBytes)) return false;
  const platform::BitmapInfoHeader h = DibHeader(dib);
  if (h.size != static_cast<uint32_t>(kDibHeaderBytes) || h.bitCount != 1 || h.compression != 0) return false;
  // INT32_MIN is refused because the negation two lines down would overflow. Any other negative
  // height marks a bitmap stored top line first.
  if (h.width < 1 || h.width > kMaxWriterWidth || h.height == 0 || h.height == INT32_MIN) return false;
  out->width = h.width;
  out->height = h.height < 0 ? -h.height : h.height;
  out->bottom_up = h.height > 0;
  out->stride = DibRowStride(h.width, 1);
  const size_t start = DibPixelOffset(dib);
  // The start is checked against the size first so that the subtraction cannot wrap, and the
  // product is taken in 64 bits so that a large stride times height cannot overflow.
  if (start == 0 || start > dib.size() ||
      static_cast<uint64_t>(dib.size() - start) < static_cast<uint64_t>(out->stride) * static_cast<uint64_t>(out->height))
    return false;
  out->pixels = dib.data() + start;
  return true;
}

void PutLe16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
  PutLe16(at, v & 0xFFFF);
  PutLe16(at + 2, v >> 16);
}

bool WriteCitHeader(OutputFile& out, int32_t width, int32_t height) {
  uint8_t h[kCitHeaderBytes] = {};
  PutLe16(h, kCitHeaderType);
  PutLe16(h + 2, kCitWordsToFollow);
  PutLe16(h + 4, kCitDataTypeGroup4);
  PutLe32(h + 184, static_cast<uint32_t>(width));
  PutLe32(h + 188, static_cast<uint32_t>(height));
  PutLe16(h + 192, kCitMarker);
  h[194] = kCitScanTopLeft;
  h[515] = kCitByte515;
  // kCitDataStart is (510 + 2) / 256 * 512 = 1024, beyond the 520 header bytes, so the position
  // moves over the gap before the first coded byte is written.
  return out.Write(h, sizeof h) && out.Seek(kCitDataStart);
}

void SendProgress(InstanceRecord* r, int position) {
  if (r && r->ProgressWindow) {
    platform::SendMessage(r->ProgressWindow, kProgressSetPosition, static_cast<platform::WPARAM>(position), 0);
  }
}

// The view as a 1-bit bitmap, with the instance's rasters sampled into 1 bit when asked.
PackedDib Render(int instance, int32_t width, int32_t height, bool monochrome_rasters) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // The flag is raised only around the render, so that later draws of the instance go back to
  // their normal depth.
  if (r && monochrome_rasters) r->MonochromeRender = 1;
  PackedDib dib = RenderViewToBitmap(instance, width, height);
  if (r && monochrome_rasters) r->MonochromeRender = 0;
  return dib;
}

}  // namespace

int WriteMonochromeBmp(const char* path, const PackedDib& dib) {
  // The rows serve only as the check here; the bitmap itself is written as it stands.
  MonoRows rows;
  if (!ReadMonoRows(dib, &rows)) return kWriterNoBitmap;
  return WriteBmpFile(path, dib) == 1 ? 0 : kWriterFileFailed;
}

int WriteCitFile(const char* path, const PackedDib& dib) {
  MonoRows rows;
  Group4Encoder coder;
  if (!ReadMonoRows(dib, &rows) || !coder.Begin(rows.width)) return kWriterNoBitmap;
  OutputFile out;
  if (!out.Begin(path) || !WriteCitHeader(out, rows.width, rows.height)) return kWriterFileFailed;
  std::vector<uint8_t>& coded = coder.Output();
  for (int32_t y = 0; y < rows.height; ++y) {
    coder.EncodeRow(rows.Line(y));
    // Emptying the buffer between rows keeps memory small on tall pictures. Bits of a word not yet
    // full stay inside the coder, so a cut at this point loses nothing.
    if (coded.size() >= kCodedPiece) {
      if (!out.Write(coded.data(), static_cast<int64_t>(coded.size()))) return kWriterFileFailed;
      coded.clear();
    }
  }
  // Must come before the last write, because it adds the end block and pushes out the partly
  // filled word.
  coder.Finish();
  if (!out.Write(coded.data(), static_cast<int64_t>(coded.size())) || !out.Commit()) return kWriterFileFailed;
  return 0;
}

int WriteTiffG4File(int instance, const char* path, const PackedDib& dib) {
  MonoRows rows;
  if (!ReadMonoRows(dib, &rows)) return kWriterNoBitmap;
  InstanceRecord* r = GetInstanceRecord(instance);
  TiffAdapter tiff(path, rows.width, rows.height);
  if (!tiff.HasHandle() || tiff.Create() != 0) return kWriterFileFailed;
  SendProgress(r, 0);
  // The row buffer follows the width: the bitmap's rows are not handed out in place.
  std::vector<uint8_t> row(static_cast<size_t>(rows.stride));
  // A picture of 1000 lines reports every 20 lines and reaches 50; one of 30 lines reports each
  // line and reaches 30. The count stays below the final 100 in either case.
  const int32_t step = std::max(rows.height / kProgressSteps, 1);
  int32_t reported = 0;
  for (int32_t y = 0; y < rows.height; ++y) {
    std::memcpy(row.data(), rows.Line(y), row.size());
    tiff.WriteScanLine(row.data());
    if ((y + 1) % step == 0) SendProgress(r, ++reported);
  }
  // The done position is sent only after the close succeeds, so a failed file leaves the progress
  // short of its end.
  if (tiff.Close() != 0) return kWriterFileFailed;
  SendProgress(r, kProgressDone);
  return 0;
}

int CreateViewMonochromeBmp(int instance, const char* path, int32_t width, int32_t height) {
  PackedDib dib = Render(instance, width, height, false);
  if (dib.empty()) return kWriterNoBitmap;
  return WriteMonochromeBmp(path, dib);
}

int CreateViewCit(int instance, const char* path, int32_t width, int32_t height) {
  PackedDib dib = Render(instance, width, height, false);
  if (dib.empty()) return kWriterNoBitmap;
  return WriteCitFile(path, dib);
}

int CreateViewTiffG4(int instance, const char* path, int32_t width, int32_t height) {
  // Sent ahead of the render so that the progress starts at zero while the view is still being
  // drawn; the write step sends it again.
  SendProgress(GetInstanceRecord(instance), 0);
  PackedDib dib = Render(instance, width, height, true);
  if (dib.empty()) return kWriterNoBitmap;
  return WriteTiffG4File(instance, path, dib);
}

}  // namespace krt
