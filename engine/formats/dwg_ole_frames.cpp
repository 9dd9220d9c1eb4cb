// Pictures embedded in drawings as OLE2FRAME entities: the frame's data is a compound file
// (behind a header of the frame's own in files written by some programs), read from memory; its
// presentation (a metafile behind a 40-byte header) or else its native data (behind its 4-byte
// length) becomes the picture record the display draws into the frame.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/regenerator.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/storage/compound_file.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// How far into the frame's data its compound file may start.
constexpr size_t kMaxFrameHeader = 4096;
constexpr size_t kPresentationHeader = 40;
constexpr size_t kNativeHeader = 4;
constexpr uint8_t kPictureMetafile = 0;
constexpr uint8_t kPictureNative = 1;
// Most bytes a picture record may hold.
constexpr size_t kMaxPicture = 64u << 20;

// The stream's bytes after its header; false when the file has no such stream or it is no
// longer than its header.
bool ReadStreamAfter(platform::CompoundFile& file, const std::string& name, size_t skip, std::vector<uint8_t>* out) {
  const platform::StorageEntry* e = file.Find(name);
  if (!e || e->Type != platform::kEntryStream || e->Size <= skip || e->Size > kMaxPicture) return false;
  out->resize(static_cast<size_t>(e->Size - skip));
  size_t got = 0;
  if (file.ReadStreamAt(*e, skip, out->data(), out->size(), &got) != platform::StorageError::kNone ||
      got != out->size()) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace

bool ExportOleFrameData(const uint8_t* data, size_t size, dk::DataStream* picture) {
  if (!data || size == 0 || !picture) return false;
  size_t at = 0;
  const size_t last = std::min(size, kMaxFrameHeader + sizeof kCompoundSignature);
  while (at + sizeof kCompoundSignature <= last && std::memcmp(data + at, kCompoundSignature, sizeof kCompoundSignature) != 0)
    ++at;
  if (at + sizeof kCompoundSignature > last) return false;
  platform::StorageError error = platform::StorageError::kNone;
  auto file = platform::CompoundFile::OpenMemory(std::span<const uint8_t>(data + at, size - at), &error);
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t kind = kPictureMetafile;
  if (!ReadStreamAfter(*file, std::string("\x02") + "OlePres000", kPresentationHeader, &bytes)) {
    kind = kPictureNative;
    if (!ReadStreamAfter(*file, std::string("\x01") + "Ole10Native", kNativeHeader, &bytes)) return false;
  }
  picture->WriteBytes(&kind, 1);
  picture->WriteBytes(bytes.data(), bytes.size());
  picture->Flush();
  return true;
}

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A bitmap file's pixels stretched into the rectangle: its 14-byte file header ("BM"), the
// 40-byte information header, the colour table (up to 8 bits a pixel) and the rows, each held
// against the bytes there are.
bool DrawBitmapFile(platform::DcHandle dc, const std::vector<uint8_t>& b, const platform::Rect& r) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  platform::BitmapInfoHeader h;
  std::memcpy(&h, b.data() + 14, sizeof h);
  if (h.size < 40 || h.compression != platform::BI_RGB || h.width <= 0 || h.width > 32768 || h.height == 0 ||
      std::abs(h.height) > 32768)
    return false;
  if (h.bitCount != 1 && h.bitCount != 4 && h.bitCount != 8 && h.bitCount != 24 && h.bitCount != 32) return false;
  const size_t colours = h.bitCount <= 8 ? size_t{1} << h.bitCount : 0;
  const size_t table = colours * 4;
  const size_t offset = Le32(b.data() + 10);
  const size_t rows = static_cast<size_t>(platform::DibStride(h.width, h.bitCount)) * static_cast<size_t>(std::abs(h.height));
  if (14 + h.size + table > b.size() || offset > b.size() || rows > b.size() - offset) return false;
  platform::BitmapInfo info{};
  info.header = h;
  info.header.size = sizeof info.header;
  info.header.clrUsed = static_cast<uint32_t>(colours);
  std::memcpy(info.colors, b.data() + 14 + h.size, table);
  return platform::StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, h.width,
                                 std::abs(h.height), b.data() + offset, &info.header, platform::DIB_RGB_COLORS,
                                 platform::SRCCOPY) > 0;
}

}  // namespace

void DrawEmbeddedPicture(DwgDocument& d, const dk::KitPicture& picture) {
  if (!picture.data || picture.size < 2 || picture.size > kMaxPicture || d.draw_mode != kDwgDrawNormal) return;
  ViewRecord* v = builder::CurrentView(d.instance);
  if (!v || !v->Dc) return;
  uint8_t kind = 0xFF;
  std::vector<uint8_t> bytes(picture.size - 1);
  if (!picture.data->ReadBytes(&kind, 1) || !picture.data->ReadBytes(bytes.data(), bytes.size())) return;
  const int h = d.output_rect[3];
  platform::Rect r{std::min(picture.x1, picture.x2), std::min(h - picture.y1, h - picture.y2),
                   std::max(picture.x1, picture.x2), std::max(h - picture.y1, h - picture.y2)};
  // While the view records, the kit works at the recording's enlarged scale: the picture goes
  // into the window at the window's, and later displays draw directly.
  if (v->Display && (v->GetDisplayListMode() & display_list_mode::kRecord) && v->Display->Factor() > 0) {
    const double f = v->Display->Factor();
    r = {static_cast<int32_t>(r.left / f), static_cast<int32_t>(r.top / f), static_cast<int32_t>(r.right / f),
         static_cast<int32_t>(r.bottom / f)};
  }
  if (r.right <= r.left || r.bottom <= r.top) return;
  bool drawn = false;
  for (platform::DcHandle dc : {v->Dc, v->SecondTarget}) {
    if (!dc) continue;
    const int saved = platform::SaveDC(dc);
    if (kind == kPictureMetafile && platform::IsWindowsMetafile(bytes)) {
      platform::BrushHandle white = platform::CreateSolidBrush(platform::RgbColor(255, 255, 255));
      platform::FillRect(dc, r, white);
      platform::DeleteObject(white);
      drawn = platform::PlayMetafile(dc, bytes, r) || drawn;
    } else if (kind == kPictureNative) {
      // Native data is drawn only when it is a bitmap file; other objects leave the frame empty.
      drawn = DrawBitmapFile(dc, bytes, r) || drawn;
    }
    if (saved > 0) platform::RestoreDC(dc, saved);
  }
  if (drawn && kind == kPictureMetafile) {
    d.picture_drawn = 1;
    d.direct_drawing = 1;
  }
}

}  // namespace krt
