/*
 * Decodes PCX pictures into packed DIBs and draws them on an instance's current view. DrawPcxFile
 * opens the file, reads the header and the palette at the end, lets DecodePcxImage unpack it line
 * by line, then stretches the result into place. GetPcxSize and PcxRefusal open the file for
 * themselves and go no further than the header and the byte after it. A run that crosses a line's
 * end is carried in the engine's shared attachments state, not in PcxInput, so ResetPcxDecoder has
 * to run before a file's first line.
 */
#include "engine/attachments/pcx_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_bitmap.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/attachments/file_probe.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"

namespace krt {
namespace {

constexpr uint8_t kRunMark = 0xC0;
constexpr uint8_t kRunCountMask = 0x3F;
constexpr uint8_t kBackgroundIndex = 255;

AttachmentsState& Decoder() { return Engine().attachments; }

// One index per pixel from the line's bits: plane p gives bit p of the index.
void ExpandPlanes(const uint8_t* line, int32_t bytes_per_plane, int planes, int32_t width,
                  uint8_t* row) {
  // A plane of 2 bytes covers 16 pixels; in a picture 20 wide the last 4 keep the background
  // already in the row.
  const int32_t pixels = std::min<int64_t>(width, int64_t{bytes_per_plane} * 8);
  for (int32_t x = 0; x < pixels; ++x) {
    uint8_t index = 0;
    for (int p = 0; p < planes; ++p) {
      const uint8_t byte = line[static_cast<size_t>(p) * static_cast<size_t>(bytes_per_plane) +
                                static_cast<size_t>(x / 8)];
      // The leftmost pixel is the highest bit. Pixel 10 is in byte 1 under mask 0x20; set in
      // planes 0 and 2, it gives index 5.
      if (byte & (0x80 >> (x % 8))) index = static_cast<uint8_t>(index | 1 << p);
    }
    row[x] = index;
  }
}

// One index per pixel from a line of one plane of 4-bit pixels, two to a byte, high nibble first.
void ExpandNibbles(const uint8_t* line, int32_t bytes, int32_t width, uint8_t* row) {
  const int32_t pixels = std::min<int64_t>(width, int64_t{bytes} * 2);
  for (int32_t x = 0; x < pixels; ++x) {
    const uint8_t b = line[x / 2];
    // Byte 0x3A gives index 3, then index 10.
    row[x] = x % 2 ? b & 0x0F : b >> 4;
  }
}

// Three planes of 8 bits (red, green, blue, one after the other on the line) into 24-bit
// pixels, blue first.
void InterleavePlanes(const uint8_t* line, int32_t bytes_per_plane, int32_t width, uint8_t* row) {
  const int32_t pixels = std::min(width, bytes_per_plane);
  for (int32_t x = 0; x < pixels; ++x) {
    // With 100 bytes per plane, pixel 0 takes its blue from byte 200, green from byte 100 and red
    // from byte 0.
    row[3 * x] = line[2 * bytes_per_plane + x];
    row[3 * x + 1] = line[bytes_per_plane + x];
    row[3 * x + 2] = line[x];
  }
}

bool TrueColour(const PcxHeader& h) { return h.bitsPerPixel == 8 && h.planes == 3; }

// DecodePcxImage relies on this test: what is neither 24-bit, 8-bit nor 4-bit falls through to its
// last branch, which takes the line as 1-bit planes.
bool DrawnLayout(const PcxHeader& h) {
  return (h.bitsPerPixel == 8 && (h.planes == 1 || h.planes == 3)) ||
         (h.bitsPerPixel == 4 && h.planes == 1) ||
         (h.bitsPerPixel == 1 && (h.planes == 1 || h.planes == 4));
}

// The design colours become the PCX's when the PCX is the instance's own document.
void TakePaletteAsDesignColours(InstanceRecord* r, const uint8_t* palette) {
  if (!r || !r->Settings || r->MasterKind != kKindPcx) return;
  for (int table : {kMasterColors, kDrawingColors}) {
    ColorTable& t = r->Settings->ColorTables[static_cast<size_t>(table)];
    for (size_t i = 0; i < kColorEntries; ++i)
      for (size_t c = 0; c < 3; ++c) t[i][c] = palette[3 * i + c];
  }
}

// Casting a double outside the range of int32_t is undefined, so the value is first held within
// 2^30 either way. NaN and infinities become 0.
int32_t TruncateToPixel(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

}  // namespace

int PcxInput::Byte() {
  if (at_ == held_) {
    // A negative result counts as no bytes, so a failed read and the end of the file both come out
    // as -1.
    held_ = std::max(ReadFileBytes(file_, buffer_, sizeof buffer_), 0);
    at_ = 0;
    if (held_ == 0) return -1;
  }
  return buffer_[at_++];
}

bool PcxInput::Seek(int32_t offset) {
  // The file's own position runs ahead of at_ by whatever is still buffered, so those bytes would
  // be wrong after a move.
  at_ = held_ = 0;
  return offset >= 0 && SetFilePosition(file_, offset, 0) == offset;
}

int32_t PcxInput::Read(uint8_t* into, int32_t count) {
  int32_t n = 0;
  // The -1 of the file's end is never stored; the count returned tells how much of the buffer is
  // filled.
  for (int b; n < count && (b = Byte()) >= 0; ++n) into[n] = static_cast<uint8_t>(b);
  return n;
}

int ReadPcxByte(PcxInput& file) { return file.Byte(); }

int32_t ReadPcxWord(PcxInput& file) {
  // Low byte first: 0x80 then 0x02 gives 640. The two initializers run in the order written, so
  // the reads cannot swap.
  const int lo = file.Byte(), hi = file.Byte();
  if (lo < 0 || hi < 0) return -1;
  return lo | hi << 8;
}

bool ReadPcxHeader(PcxHeader* h, PcxInput& in, uint8_t* palette, bool* has_palette) {
  if (has_palette) *has_palette = false;
  if (!h) return false;
  uint8_t raw[kPcxHeaderBytes];
  if (in.Read(raw, kPcxHeaderBytes) != kPcxHeaderBytes) return false;
  // Words are put together from single bytes, so neither the host's byte order nor the padding of
  // PcxHeader matters.
  const auto word = [&](int at) { return static_cast<uint16_t>(raw[at] | raw[at + 1] << 8); };
  h->manufacturer = raw[0];
  h->version = raw[1];
  h->encoding = raw[2];
  h->bitsPerPixel = raw[3];
  h->xmin = word(4), h->ymin = word(6), h->xmax = word(8), h->ymax = word(10);
  h->horizontalResolution = word(12), h->verticalResolution = word(14);
  std::memcpy(h->palette16, raw + 16, sizeof h->palette16);
  h->reserved = raw[64];
  h->planes = raw[65];
  h->bytesPerLine = word(66), h->paletteInfo = word(68);
  h->horizontalScreenSize = word(70), h->verticalScreenSize = word(72);
  std::memcpy(h->filler, raw + 74, sizeof h->filler);
  if (!palette) return true;
  const int32_t length = in.Length();
  // The palette may not overlap the header, so the shortest file that can have one is 128 + 769 =
  // 897 bytes. A read cut short may already have changed the buffer: only has_palette tells
  // whether its contents count.
  if (length - kPcxPaletteTail >= kPcxHeaderBytes && in.Seek(length - kPcxPaletteTail) &&
      in.Byte() == kPcxPaletteMarker && in.Read(palette, kPcxPaletteBytes) == kPcxPaletteBytes &&
      has_palette)
    *has_palette = true;
  // Back to the first pixel byte whether or not a palette was found, since decoding starts from
  // here.
  in.Seek(kPcxHeaderBytes);
  return true;
}

void ResetPcxDecoder() {
  // The carry outlives a picture: a last run longer than its line would otherwise spill into the
  // first line of the next file.
  Decoder().PcxRunCount = 0;
  Decoder().PcxRunValue = 0;
}

int32_t DecodePcxLine(uint8_t* line, int32_t length, PcxInput& in) {
  AttachmentsState& d = Decoder();
  int32_t n = 0;
  while (n < length) {
    // 1, 2. What the last line's run left.
    while (d.PcxRunCount > 0 && n < length) {
      // For lines of 4 bytes, the pair 0xC6 0x09 fills one line with four 9s and leaves a count of
      // 2, which starts the next line with two more.
      line[n++] = d.PcxRunValue;
      --d.PcxRunCount;
    }
    if (n == length) break;
    // 3. A run or a single pixel.
    const int b = in.Byte();
    if (b < 0) break;
    // Both top bits set mark a count in the low six bits, so 0xC5 0x07 is five 7s. A pixel value
    // of 0xC0 or more therefore has to be coded as a run, as in 0xC1 0xFF. A count of zero yields
    // nothing and the loop reads on.
    if ((b & kRunMark) == kRunMark) {
      const int value = in.Byte();
      if (value < 0) break;
      d.PcxRunCount = b & kRunCountMask;
      d.PcxRunValue = static_cast<uint8_t>(value);
    } else {
      // A plain byte becomes a run of one, so the copying loop above puts out both kinds.
      d.PcxRunCount = 1;
      d.PcxRunValue = static_cast<uint8_t>(b);
    }
  }
  return n;
}

// The result is 0 whatever happens. A caller can tell failure only by presetting the outputs and
// finding them unchanged.
int GetPcxSize(const char* path, int32_t* width, int32_t* height) {
  FileHandle f = path ? OpenFileForRead(path) : kInvalidHandle;
  if (f == kInvalidHandle) return 0;
  PcxInput in(f);
  PcxHeader h;
  if (ReadPcxHeader(&h, in, nullptr, nullptr) && h.HasImage()) {
    if (width) *width = h.Width();
    if (height) *height = h.Height();
  }
  CloseFileHandle(f);
  return 0;
}

// The input must stand at the first pixel byte and the carried run must be reset before the call.
// An empty result means a refused header or no memory; no_buffer singles out the failure to get
// the scan line.
PackedDib DecodePcxImage(int instance, PcxInput& in, const PcxHeader& h, const uint8_t* palette,
                         bool has_palette, bool* no_buffer) {
  if (no_buffer) *no_buffer = false;
  if (!h.HasImage() || !DrawnLayout(h)) return {};
  // 3. The scan line.
  const int32_t line_length = h.planes * h.bytesPerLine;
  std::vector<uint8_t> line;
  try {
    line.assign(static_cast<size_t>(line_length), 0);
  } catch (const std::bad_alloc&) {
    if (no_buffer) *no_buffer = true;
    return {};
  }
  // 4. The bitmap, its palette the file's own; 24-bit pixels for three planes of 8 bits.
  const int32_t width = h.Width(), height = h.Height();
  int32_t stride = 0;
  PackedDib dib;
  if (TrueColour(h)) {
    dib = CreateTrueColourDib(width, height, &stride, nullptr, nullptr);
    // A 24-bit DIB has no colour table, so its pixels start right after the header. Filling them
    // with 0xFF leaves white wherever the file supplies nothing.
    if (!dib.empty()) std::fill(dib.begin() + kDibHeaderBytes, dib.end(), uint8_t{0xFF});
  } else {
    dib = AllocateDib(instance, width, height, &stride, kBackgroundIndex);
  }
  if (dib.empty()) return {};
  uint8_t* table = dib.data() + kDibHeaderBytes;
  const bool small = h.bitsPerPixel < 8;
  // Null leaves the table as AllocateDib made it, for 8-bit files without a palette. For 24-bit
  // pixels it also keeps the loop below from writing colours over the picture.
  const uint8_t* colours = TrueColour(h) ? nullptr : small ? h.palette16 : has_palette ? palette : nullptr;
  const int count = small ? 16 : 256;
  for (int i = 0; colours && i < count; ++i) {
    // The file stores red first and a DIB table blue first: 10, 20, 30 becomes 30, 20, 10, 0.
    table[4 * i] = colours[3 * i + 2];
    table[4 * i + 1] = colours[3 * i + 1];
    table[4 * i + 2] = colours[3 * i];
    table[4 * i + 3] = 0;
  }
  // 5. Lines top down into the bottom-up rows; the file's end ends the picture.
  uint8_t* rows = DibPixels(dib);
  for (int32_t r = 0; r < height; ++r) {
    const int32_t got = DecodePcxLine(line.data(), line_length, in);
    uint8_t* row = rows + static_cast<size_t>(height - r - 1) * static_cast<size_t>(stride);
    // The expanders read the whole line however little arrived, so the previous line's bytes are
    // cleared from its tail.
    if (got < line_length) std::fill(line.begin() + got, line.end(), uint8_t{0});
    // A header of no bytes per line has an empty scan line: its rows stay background.
    const int32_t copied = std::min(width, std::min(got, line_length));
    if (TrueColour(h)) {
      if (got > 0) InterleavePlanes(line.data(), h.bytesPerLine, width, row);
    } else if (h.bitsPerPixel == 8) {
      if (copied > 0) std::memcpy(row, line.data(), static_cast<size_t>(copied));
    } else if (h.bitsPerPixel == 4) {
      if (got > 0) ExpandNibbles(line.data(), h.bytesPerLine, width, row);
    } else if (got > 0) {
      ExpandPlanes(line.data(), h.bytesPerLine, h.planes, width, row);
    }
    if (got < line_length) break;
  }
  return dib;
}

std::string PcxRefusal(const char* path) {
  FileHandle f = path ? OpenFileForRead(path) : kInvalidHandle;
  if (f == kInvalidHandle) return "the file cannot be opened";
  PcxInput in(f);
  PcxHeader h;
  std::string why;
  // The tests run from the most basic on, and the first that fails gives the reason. The last one
  // works because reading the header without a palette leaves the input at the first pixel byte.
  if (!ReadPcxHeader(&h, in, nullptr, nullptr)) {
    why = "the file is shorter than a PCX header";
  } else if (!h.HasImage()) {
    why = "its header describes no picture";
  } else if (h.encoding != 1) {
    why = "its encoding " + std::to_string(h.encoding) + " is not PCX run-length coding";
  } else if (!DrawnLayout(h)) {
    why = "its pixels of " + std::to_string(h.bitsPerPixel) + " bits in " + std::to_string(h.planes) +
          " planes are not a layout this reader decodes";
  } else if (in.Byte() < 0) {
    why = "the file ends before its pixels";
  }
  CloseFileHandle(f);
  return why;
}

int DrawPcxFile(RasterAttachment* a, InstanceRecord* r) {
  if (!a || !r) return kRasterDrawn;
  // 1.
  FileHandle f = OpenFileForRead(a->FileName);
  if (f == kInvalidHandle) return kRasterDrawn;
  // 2. Each file starts its lines afresh.
  ResetPcxDecoder();
  PcxInput in(f);
  PcxHeader h;
  // Left unset here: its bytes may be used only when has_palette comes back true.
  uint8_t palette[kPcxPaletteBytes];
  bool has_palette = false;
  if (!ReadPcxHeader(&h, in, palette, &has_palette)) {
    CloseFileHandle(f);
    return kRasterDrawn;
  }
  if (has_palette) TakePaletteAsDesignColours(r, palette);
  // 3-5.
  bool no_buffer = false;
  PackedDib dib = DecodePcxImage(r->Index, in, h, palette, has_palette, &no_buffer);
  if (no_buffer) {
    CloseFileHandle(f);
    return kPcxNoLineBuffer;
  }
  if (dib.empty()) {
    // A layout or header that decodes to nothing is said, not drawn as an empty success.
    CloseFileHandle(f);
    // PcxRefusal opens the file again by name, to find out which test it fails.
    SayRasterUndecodable(*a, *r, PcxRefusal(a->FileName));
    return kRasterCannotOpen;
  }
  // 6, 7. Placed from its origin upwards, stretched whole.
  ViewRecord* v = RasterCurrentView(r);
  // Without a view or a device context only the stretch is skipped; the raster is still recorded
  // below.
  if (!dib.empty() && v && v->Dc) {
    const double w = std::trunc(h.Width() * a->PixelScale[0]);
    const double ht = std::trunc(h.Height() * a->PixelScale[1]);
    const auto px = [&](double x) { return TruncateToPixel((x - v->WindowArea[0]) * v->XScale); };
    // Design y grows upwards and device y downwards. With a pixel height of 600, a window starting
    // at 0 and a scale of 2, y = 100 lands on pixel row 400.
    const auto py = [&](double y) {
      return TruncateToPixel(v->PixelHeight - (y - v->WindowArea[1]) * v->YScale);
    };
    int32_t dx = 0, dy = 0;
    GetRasterDrawingOffset(*r, &dx, &dy);
    // Each edge is mapped by itself and the size taken from the difference, so pictures that share
    // an edge in the design share it in pixels too.
    const int32_t left = px(a->Origin[0]) + dx, right = px(a->Origin[0] + w) + dx;
    const int32_t top = py(a->Origin[1] + ht) + dy, bottom = py(a->Origin[1]) + dy;
    // This mode drops surplus pixels instead of combining them. The context's old mode is put back
    // after the stretch.
    const int old = platform::SetStretchBltMode(v->Dc, platform::COLORONCOLOR);
    StretchDibToDc(v->Dc, left, top, right - left, bottom - top, dib, 0, 0, h.Width(), h.Height(),
                   platform::SRCCOPY);
    platform::SetStretchBltMode(v->Dc, old);
  }
  // 8.
  FreeGlobalBlock(dib);
  CloseFileHandle(f);
  RecordRasterInView(a, r);
  return kRasterDrawn;
}

}  // namespace krt
