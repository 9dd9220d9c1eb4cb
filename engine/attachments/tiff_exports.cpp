#include "engine/attachments/tiff_exports.h"

#include <geotiffio.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/attachments/export_handles.h"
#include "engine/attachments/output_file.h"
#include "engine/core/message_box.h"
#include "engine/core/system_layer.h"

namespace krt {
namespace {

constexpr unsigned kBoxIconWarning = 0x30;
constexpr uint16_t kBilevelMagic = 0x0908;
constexpr uint16_t kBilevelWordsToFollow = 510;
constexpr uint16_t kBilevelDataType = 24;
constexpr uint16_t kBilevelFlags = 0xFE70;
constexpr uint8_t kScanLineOrientation = 4;
constexpr int kMaxDirectories = 65535;
constexpr ttag_t kTagModelPixelScale = 33550;
constexpr ttag_t kTagModelTiepoint = 33922;
constexpr ttag_t kTagModelTransformation = 34264;
constexpr ttag_t kTagGeoKeyDirectory = 34735;
constexpr char kWriterSoftware[] = "KrtCustom";
constexpr float kWriterResolution = 200.0f;
// A tile larger than this is taken as a corrupt header, not an image.
constexpr tmsize_t kMaxTileBytes = tmsize_t{1} << 28;

struct TiffRecord {
  char FileName[kMaxPath] = {};
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerSample = 0;
  int32_t RowsWritten = 0;
  TIFF* Writer = nullptr;
  uint8_t Palette[kTiffPaletteBytes] = {};
  uint32_t PhotoMetric = 0;
  uint32_t Orientation = 0;
  int32_t ImageCount = 0;
  int32_t CurrentImage = 0;
  // Kept with the handle: a module-wide copy would describe whichever file came last.
  bool Invert = false;
  uint8_t GeoTiff[kGeoTiffInfoBytes] = {};
  int32_t HasGeoKeys = 0;
  // The writer's file until Close makes it appear under its name.
  std::unique_ptr<OutputFile> WriterFile;
  bool WriterFailed = false;
};

ExportHandleTable<TiffRecord>& Handles() {
  static ExportHandleTable<TiffRecord> table;
  return table;
}

TiffRecord* Find(TiffHandle* handle) { return Handles().Find(handle); }

void PutLe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v) {
  PutLe16(at, static_cast<uint16_t>(v));
  PutLe16(at + 2, static_cast<uint16_t>(v >> 16));
}
void PutLeDouble(uint8_t* at, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  PutLe32(at, static_cast<uint32_t>(bits));
  PutLe32(at + 4, static_cast<uint32_t>(bits >> 32));
}

// ---- libtiff's messages --------------------------------------------------------------------

void ShowTiffError(const char* module, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::string caption = std::string(module && *module ? module : "TIFFLIB") + " Error";
  ShowMessageBox(kNoOwner, text, caption, kBoxIconWarning);
}

void InstallTiffHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  TIFFSetErrorHandler(ShowTiffError);
  TIFFSetWarningHandler(nullptr);
  XTIFFInitialize();
}

// ---- libtiff over the engine's file layer ---------------------------------------------------

struct TiffStream {
  FileHandle handle = kInvalidHandle;
  bool failed = false;
};

tmsize_t ReadProc(thandle_t client, void* buffer, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(client);
  tmsize_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    int32_t want = static_cast<int32_t>(std::min<tmsize_t>(size - done, 1 << 30));
    int32_t n = ReadFileBytes(s->handle, p + done, want);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

tmsize_t WriteProc(thandle_t client, void* buffer, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(client);
  if (size < 0 || size > INT32_MAX || s->failed) return -1;
  int32_t n = WriteFileBytes(s->handle, buffer, static_cast<int32_t>(size));
  if (n != size) {
    s->failed = true;
    return -1;
  }
  return size;
}

toff_t SeekProc(thandle_t client, toff_t offset, int whence) {
  auto* s = static_cast<TiffStream*>(client);
  auto signed_offset = static_cast<int64_t>(offset);
  if (signed_offset > INT32_MAX || signed_offset < INT32_MIN) return static_cast<toff_t>(-1);
  int32_t pos = SetFilePosition(s->handle, static_cast<int32_t>(signed_offset), whence);
  return pos < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(pos);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t client) {
  int32_t n = GetFileLength(static_cast<TiffStream*>(client)->handle);
  return n < 0 ? 0 : static_cast<toff_t>(n);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A TIFF read through the file layer; closes both on destruction.
class TiffReader {
 public:
  explicit TiffReader(const char* path, bool geotiff = false) : geotiff_(geotiff) {
    InstallTiffHandlers();
    stream_.handle = OpenFileForRead(path);
    if (stream_.handle == kInvalidHandle) return;
    tif_ = geotiff ? XTIFFClientOpen(path, "rm", &stream_, ReadProc, WriteProc, SeekProc,
                                     CloseProc, SizeProc, MapProc, UnmapProc)
                   : TIFFClientOpen(path, "rm", &stream_, ReadProc, WriteProc, SeekProc,
                                    CloseProc, SizeProc, MapProc, UnmapProc);
  }
  ~TiffReader() {
    if (tif_) geotiff_ ? XTIFFClose(tif_) : TIFFClose(tif_);
    if (stream_.handle != kInvalidHandle) CloseFileHandle(stream_.handle);
  }
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;
  TIFF* get() const { return tif_; }

 private:
  TiffStream stream_;
  TIFF* tif_ = nullptr;
  bool geotiff_ = false;
};

// ---- Describing ----------------------------------------------------------------------------

// The bilevel conversion writes set bits as ink (black): a page whose value 1 is the lighter one
// is turned over. Min-is-black pages are; a colour-mapped page is when its map says so.
bool InvertsToInk(TIFF* tif, uint32_t photometric, int bits) {
  if (bits != 1) return false;
  if (photometric == PHOTOMETRIC_MINISBLACK) return true;
  if (photometric != PHOTOMETRIC_PALETTE) return false;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return false;
  const auto light = [&](int i) { return uint32_t{red[i]} * 30 + uint32_t{green[i]} * 59 + uint32_t{blue[i]} * 11; };
  return light(1) > light(0);
}

void DescribeImage(TIFF* tif, TiffRecord& r) {
  TIFFRGBAImage img{};
  char message[1024] = {};
  if (TIFFRGBAImageBegin(&img, tif, 0, message)) {
    r.Width = static_cast<int32_t>(img.width);
    r.Height = static_cast<int32_t>(img.height);
    r.BitsPerSample = img.bitspersample;
    r.PhotoMetric = img.photometric;
    r.Orientation = img.orientation;
    TIFFRGBAImageEnd(&img);
  } else {
    r.Width = r.Height = r.BitsPerSample = 0;
    r.PhotoMetric = r.Orientation = 0;
  }
  r.Invert = InvertsToInk(tif, r.PhotoMetric, r.BitsPerSample);
}

// The values of a double-array tag, however its count is declared; false when absent.
bool GetDoubles(TIFF* tif, ttag_t tag, uint32_t* count, const double** values) {
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (!field) return false;
  void* data = nullptr;
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t n = 0;
    if (!TIFFGetField(tif, tag, &n, &data)) return false;
    *count = n;
  } else {
    uint16_t n = 0;
    if (!TIFFGetField(tif, tag, &n, &data)) return false;
    *count = n;
  }
  *values = static_cast<const double*>(data);
  return data != nullptr;
}

void ReadGeoTiff(TIFF* tif, TiffRecord& r) {
  std::memset(r.GeoTiff, 0, sizeof r.GeoTiff);
  r.HasGeoKeys = 0;
  GTIF* gtif = GTIFNew(tif);
  if (!gtif) {
    std::fputs("failed in GTIFNew\n", stderr);
    return;
  }
  // libgeotiff makes a blank key directory for a plain TIFF: only a stored one counts.
  uint16_t key_words = 0;
  void* keys = nullptr;
  if (TIFFGetField(tif, kTagGeoKeyDirectory, &key_words, &keys) && key_words >= 4) {
    int versions[3] = {};
    int key_count = 0;
    GTIFDirectoryInfo(gtif, versions, &key_count);
    uint8_t* g = r.GeoTiff;
    for (int i = 0; i < 3; ++i) PutLe32(g + 4 * i, static_cast<uint32_t>(versions[i]));
    PutLe32(g + 12, static_cast<uint32_t>(key_count));
    uint32_t n = 0;
    const double* v = nullptr;
    if (GetDoubles(tif, kTagModelTiepoint, &n, &v) && n >= 6)
      for (int i = 0; i < 6; ++i) PutLeDouble(g + 16 + 8 * i, v[i]);
    if (GetDoubles(tif, kTagModelPixelScale, &n, &v) && n >= 3)
      for (int i = 0; i < 3; ++i) PutLeDouble(g + 64 + 8 * i, v[i]);
    if (GetDoubles(tif, kTagModelTransformation, &n, &v) && n >= 16) {
      PutLe32(g + 88, 1);
      for (int i = 0; i < 16; ++i) PutLeDouble(g + 96 + 8 * i, v[i]);
    }
    r.HasGeoKeys = 1;
  }
  GTIFFree(gtif);
}

int CountDirectories(TIFF* tif) {
  int count = 1;
  while (count < kMaxDirectories && TIFFReadDirectory(tif)) ++count;
  return count;
}

// ---- The bilevel conversion ----------------------------------------------------------------

// Where the rows of a conversion go: a block in memory or an output file.
struct RowTarget {
  uint8_t* block = nullptr;  // the row start inside the caller's block
  OutputFile* file = nullptr;
  int64_t row_bytes = 0;
  int64_t rows = 0;
  bool invert = false;
  uint8_t last_byte_mask = 0xFF;  // the pixels of a row's last byte; the bits past them are white
};

void InvertBytes(uint8_t* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// Sets the bits past the image's width to white, whatever the decoder left there.
void ClearPadding(const RowTarget& t, uint8_t* rows, int64_t count) {
  if (t.last_byte_mask == 0xFF || t.row_bytes == 0) return;
  for (int64_t i = 0; i < count; ++i) rows[(i + 1) * t.row_bytes - 1] &= t.last_byte_mask;
}

uint8_t LastByteMask(int64_t width) {
  return width % 8 ? static_cast<uint8_t>(0xFF00 >> (width % 8)) : 0xFF;
}

// Rows [first, first + count) of a band, whole rows of row_bytes each, in stored order.
void EmitBand(RowTarget& t, uint8_t* band, int64_t first, int64_t count) {
  if (t.invert) InvertBytes(band, count * t.row_bytes);
  ClearPadding(t, band, count);
  if (t.block)
    std::memcpy(t.block + first * t.row_bytes, band, static_cast<size_t>(count * t.row_bytes));
  else
    t.file->Write(band, count * t.row_bytes);
}

// Strips decode straight into the block; for a file, row by row so a huge page needs one row.
void ConvertStrips(TIFF* tif, RowTarget& t) {
  tmsize_t line = TIFFScanlineSize(tif);
  if (line <= 0 || line < t.row_bytes) return;
  std::vector<uint8_t> row(static_cast<size_t>(line));
  uint32_t per_strip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &per_strip);
  per_strip = std::max<uint32_t>(1, std::min<uint32_t>(per_strip, static_cast<uint32_t>(t.rows)));
  if (t.block) {
    for (int64_t y = 0; y < t.rows; y += per_strip) {
      int64_t n = std::min<int64_t>(per_strip, t.rows - y);
      uint8_t* at = t.block + y * t.row_bytes;
      if (line == t.row_bytes) {
        // Sized to what the block holds, so a strip that decodes longer never writes past it.
        uint32_t strip = TIFFComputeStrip(tif, static_cast<uint32_t>(y), 0);
        int64_t got = std::clamp<int64_t>(
            TIFFReadEncodedStrip(tif, strip, at, static_cast<tmsize_t>(n * line)), 0, n * line);
        if (t.invert) InvertBytes(at, got);
        // What the strip did not give stays white.
        std::memset(at + got, 0, static_cast<size_t>(n * line - got));
        ClearPadding(t, at, n);
        continue;
      }
      for (int64_t i = 0; i < n; ++i) {
        if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y + i), 0) > 0)
          EmitBand(t, row.data(), y + i, 1);
        else
          std::memset(t.block + (y + i) * t.row_bytes, 0, static_cast<size_t>(t.row_bytes));
      }
    }
    return;
  }
  int64_t y = 0;
  while (y < t.rows && !t.file->failed()) {
    if (TIFFReadScanline(tif, row.data(), static_cast<uint32_t>(y), 0) > 0) {
      EmitBand(t, row.data(), y, 1);
      ++y;
      continue;
    }
    // A strip that fails to decode stays white to its end; the next strip starts afresh.
    std::fill(row.begin(), row.end(), 0);
    int64_t strip_end = std::min<int64_t>(t.rows, (y / per_strip + 1) * per_strip);
    for (; y < strip_end; ++y) t.file->Write(row.data(), t.row_bytes);
  }
}

// Each tile lands at its own column and row, clipped to the image and to the output rows.
void ConvertTiles(TIFF* tif, RowTarget& t, int64_t width) {
  uint32_t tile_w = 0, tile_h = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
  tmsize_t tile_size = TIFFTileSize(tif);
  tmsize_t tile_row = TIFFTileRowSize(tif);
  if (tile_w == 0 || tile_h == 0 || tile_size <= 0 || tile_row <= 0 || tile_size > kMaxTileBytes)
    return;
  std::vector<uint8_t> tile(static_cast<size_t>(tile_size));
  std::vector<uint8_t> band(static_cast<size_t>(std::min<int64_t>(tile_h, t.rows) * t.row_bytes));
  for (int64_t y = 0; y < t.rows; y += tile_h) {
    int64_t rows = std::min<int64_t>(tile_h, t.rows - y);
    std::fill(band.begin(), band.end(), 0);
    for (int64_t x = 0; x < width; x += tile_w) {
      uint32_t index = TIFFComputeTile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0);
      tmsize_t got = TIFFReadEncodedTile(tif, index, tile.data(), tile_size);
      if (got <= 0) continue;
      int64_t bytes = std::min<int64_t>((std::min<int64_t>(tile_w, width - x) + 7) / 8, tile_row);
      int64_t column = x / 8;
      bytes = std::min<int64_t>(bytes, t.row_bytes - column);
      for (int64_t i = 0; i < rows && (i + 1) * tile_row <= got; ++i)
        std::memcpy(band.data() + i * t.row_bytes + column, tile.data() + i * tile_row,
                    static_cast<size_t>(bytes));
    }
    EmitBand(t, band.data(), y, rows);
  }
}

// The image as the header's data type 24 promises: one bit per pixel, set bits black.
void ConvertRowsUnguarded(TIFF* tif, RowTarget& t, int64_t width) {
  uint16_t bits = 0, samples = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (bits == 1 && samples == 1) {
    if (TIFFIsTiled(tif))
      ConvertTiles(tif, t, width);
    else
      ConvertStrips(tif, t);
    return;
  }
  // An image of more bits per pixel has no bilevel form here: its rows stay white.
  if (t.file)
    t.file->WriteZeros(t.rows * t.row_bytes);
  else
    std::memset(t.block, 0, static_cast<size_t>(t.rows * t.row_bytes));
}

// A page too large for the memory at hand converts to nothing: a file form then fails whole.
void ConvertRows(TIFF* tif, RowTarget& t, int64_t width) {
  try {
    ConvertRowsUnguarded(tif, t, width);
  } catch (const std::bad_alloc&) {
    if (t.file) t.file->MarkFailed();
  }
}

// Opens the handle's file at its current image and checks that libtiff can read that image.
bool OpenCurrentImage(const TiffRecord& r, TiffReader& reader) {
  TIFF* tif = reader.get();
  if (!tif || !TIFFSetDirectory(tif, static_cast<tdir_t>(r.CurrentImage))) return false;
  TIFFRGBAImage img{};
  char message[1024] = {};
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) return false;
  TIFFRGBAImageEnd(&img);
  return true;
}

int ConvertToFile(TiffHandle* handle, const char* output, const uint8_t* header) {
  TiffRecord* r = Find(handle);
  if (!r) return 0;
  TiffReader reader(r->FileName);
  if (!OpenCurrentImage(*r, reader)) return 0;
  uint8_t own[kBilevelHeaderBytes];
  if (!header) {
    MakeBilevelHeader(r->Width, r->Height, own);
    header = own;
  }
  OutputFile out;
  if (!out.Begin(output)) return 1;
  int64_t row_start = BilevelRowStart(header);
  out.Write(header, kBilevelHeaderBytes);
  if (row_start > kBilevelHeaderBytes)
    out.WriteZeros(row_start - kBilevelHeaderBytes);
  else
    out.Seek(row_start);
  RowTarget t;
  t.file = &out;
  t.row_bytes = (static_cast<int64_t>(r->Width) + 7) / 8;
  t.rows = r->Height;
  t.invert = r->Invert;
  t.last_byte_mask = LastByteMask(r->Width);
  ConvertRows(reader.get(), t, r->Width);
  return out.Commit() ? 0 : 1;
}

// Ends the writer's libtiff handle; true when every byte of the file went out.
bool FinishWriter(TiffRecord& r, bool keep) {
  auto* stream = static_cast<TiffStream*>(TIFFClientdata(r.Writer));
  bool ok = keep && !r.WriterFailed;
  if (keep) {
    TIFFSetField(r.Writer, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.RowsWritten));
    ok = TIFFWriteDirectory(r.Writer) && ok;
  }
  TIFFClose(r.Writer);
  r.Writer = nullptr;
  ok = ok && !stream->failed;
  delete stream;
  if (ok) ok = r.WriterFile->Commit();
  r.WriterFile.reset();
  return ok;
}


}  // namespace

size_t LiveTiffHandleCount() { return Handles().LiveCount(); }

std::string TiffDecodeRefusal(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  if (!r) return "libtiff cannot read it as a TIFF";
  TiffReader reader(r->FileName);
  TIFF* tif = reader.get();
  if (!tif || !TIFFSetDirectory(tif, static_cast<tdir_t>(r->CurrentImage))) return "libtiff cannot read it as a TIFF";
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) return std::string("libtiff cannot decode its pixels: ") + message;
  // Every strip or tile must hold bytes inside the file: one that holds none, or runs past the
  // end, would draw the bytes of something else or nothing.
  const uint64_t length = static_cast<uint64_t>(TIFFGetSizeProc(tif)(TIFFClientdata(tif)));
  const uint32_t count = TIFFNumberOfStrips(tif);
  const char* piece = TIFFIsTiled(tif) ? "tile" : "strip";
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    if (bytes == 0 || offset == 0)
      return "its " + std::string(piece) + " " + std::to_string(i) + " holds no bytes";
    if (offset > length || bytes > length - offset)
      return "its " + std::string(piece) + " " + std::to_string(i) + " runs past the end of the file";
  }
  return "";
}

int64_t BilevelRowStart(const uint8_t* header) {
  int64_t words = header[2] | header[3] << 8;
  return (words + 2) / 256 * 512;
}

void MakeBilevelHeader(int32_t width, int32_t height, uint8_t* header) {
  std::memset(header, 0, kBilevelHeaderBytes);
  PutLe16(header + 0, kBilevelMagic);
  PutLe16(header + 2, kBilevelWordsToFollow);
  PutLe16(header + 4, kBilevelDataType);
  PutLe32(header + 184, static_cast<uint32_t>(width));
  PutLe32(header + 188, static_cast<uint32_t>(height));
  PutLe16(header + 192, kBilevelFlags);
  header[194] = kScanLineOrientation;
  header[515] = 3;
}

}  // namespace krt

using krt::Find;
using krt::TiffRecord;

int krtTiffVersion() { return kTiffInterfaceVersion; }

extern "C" {

TiffHandle* Newtiff(const char* path) {
  // A longer name would be cut to another file's name.
  if (!path || !*path || std::strlen(path) >= static_cast<size_t>(krt::kMaxPath)) return nullptr;
  auto r = std::make_unique<TiffRecord>();
  {
    krt::TiffReader geo(path, true);
    if (!geo.get()) return nullptr;
    krt::ReadGeoTiff(geo.get(), *r);
  }
  std::strcpy(r->FileName, path);
  krt::TiffReader reader(path);
  if (TIFF* tif = reader.get()) {
    r->ImageCount = krt::CountDirectories(tif);
    TIFFSetDirectory(tif, 0);
    krt::DescribeImage(tif, *r);
  }
  return static_cast<TiffHandle*>(krt::Handles().Add(std::move(r)));
}

TiffHandle* NewtiffWH(const char* path, int32_t width, int32_t height) {
  auto r = std::make_unique<TiffRecord>();
  // A name cut to the field would write another file: such a writer cannot be created.
  if (path && std::strlen(path) < sizeof r->FileName) std::strcpy(r->FileName, path);
  r->Width = width;
  r->Height = height;
  return static_cast<TiffHandle*>(krt::Handles().Add(std::move(r)));
}

int32_t SetImage(TiffHandle* handle, int32_t image) {
  TiffRecord* r = Find(handle);
  if (!r) return 0;
  r->CurrentImage = image;
  krt::TiffReader reader(r->FileName);
  TIFF* tif = reader.get();
  // A directory that is not there leaves the description of the one before.
  if (!tif || image < 0 || !TIFFSetDirectory(tif, static_cast<tdir_t>(image))) return 0;
  TIFFRGBAImage img{};
  char message[1024] = {};
  if (TIFFRGBAImageBegin(&img, tif, 0, message)) {
    r->Width = static_cast<int32_t>(img.width);
    r->Height = static_cast<int32_t>(img.height);
    r->BitsPerSample = img.bitspersample;
    r->PhotoMetric = img.photometric;
    r->Orientation = img.orientation;
    r->Invert = krt::InvertsToInk(tif, r->PhotoMetric, r->BitsPerSample);
    TIFFRGBAImageEnd(&img);
  }
  return 0;
}

int32_t GetNumImages(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->ImageCount : 0;
}
int32_t GetWidth(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->Width : 0;
}
int32_t GetHeight(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->Height : 0;
}
int32_t GetBitsPerSample(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->BitsPerSample : 0;
}
uint32_t GetPhotoMetric(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->PhotoMetric : 0;
}
uint32_t GetOrientation(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  return r ? r->Orientation : 0;
}

void GetPalette256(TiffHandle* handle, uint8_t* palette) {
  TiffRecord* r = Find(handle);
  if (r && palette) std::memcpy(palette, r->Palette, sizeof r->Palette);
}

int32_t GetGeoTiff(TiffHandle* handle, uint8_t* record) {
  TiffRecord* r = Find(handle);
  if (record) {
    if (r)
      std::memcpy(record, r->GeoTiff, sizeof r->GeoTiff);
    else
      std::memset(record, 0, kGeoTiffInfoBytes);
  }
  return r ? r->HasGeoKeys : 0;
}

int32_t DecompressToFile(TiffHandle* handle, const char* output) {
  return krt::ConvertToFile(handle, output, nullptr);
}

int32_t DecompressToFileEx(TiffHandle* handle, const char* output, const uint8_t* header) {
  return krt::ConvertToFile(handle, output, header);
}

int32_t DecompressToBufferEx(TiffHandle* handle, uint8_t* block, const uint8_t* header) {
  TiffRecord* r = Find(handle);
  if (!r || !block) return 0;
  krt::TiffReader reader(r->FileName);
  if (!krt::OpenCurrentImage(*r, reader)) return 0;
  if (header)
    std::memcpy(block, header, kBilevelHeaderBytes);
  else
    krt::MakeBilevelHeader(r->Width, r->Height, block);
  // The gap up to the row start reads as in the file form: zeros.
  int64_t row_start = krt::BilevelRowStart(block);
  if (row_start > kBilevelHeaderBytes)
    std::memset(block + kBilevelHeaderBytes, 0, static_cast<size_t>(row_start - kBilevelHeaderBytes));
  krt::RowTarget t;
  t.row_bytes = (static_cast<int64_t>(r->Width) + 7) / 8;
  t.rows = r->Height;
  t.block = block + row_start;
  t.invert = r->Invert;
  t.last_byte_mask = krt::LastByteMask(r->Width);
  krt::ConvertRows(reader.get(), t, r->Width);
  return 0;
}

int32_t DecompressToBuffer(TiffHandle* handle, uint32_t* block) {
  TiffRecord* r = Find(handle);
  if (!r) return 0;
  krt::TiffReader reader(r->FileName);
  TIFF* tif = reader.get();
  if (!tif || !TIFFSetDirectory(tif, static_cast<tdir_t>(r->CurrentImage))) return 0;
  TIFFRGBAImage img{};
  char message[1024] = {};
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) return 0;
  if (block && r->Width > 0 && r->Height > 0)
    TIFFRGBAImageGet(&img, block, static_cast<uint32_t>(r->Width), static_cast<uint32_t>(r->Height));
  TIFFRGBAImageEnd(&img);
  return 0;
}

int32_t PixelOutImage(TiffHandle*) { return 0; }

int32_t Create(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  if (!r || r->Writer || r->Width <= 0) return 1;
  krt::InstallTiffHandlers();
  auto file = std::make_unique<krt::OutputFile>();
  if (!file->Begin(r->FileName)) return 1;
  // libtiff keeps the stream as its client data until the writer is finished.
  auto* stream = new krt::TiffStream{file->handle(), false};
  TIFF* tif = TIFFClientOpen(r->FileName, "w", stream, krt::ReadProc, krt::WriteProc,
                             krt::SeekProc, krt::CloseProc, krt::SizeProc, krt::MapProc,
                             krt::UnmapProc);
  if (!tif) {
    delete stream;
    return 1;
  }
  r->Writer = tif;
  r->WriterFile = std::move(file);
  r->WriterFailed = false;
  r->RowsWritten = 0;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(r->Width));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 0xFFFFFFFFu);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_SOFTWARE, krt::kWriterSoftware);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, krt::kWriterResolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, krt::kWriterResolution);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  return 0;
}

int32_t WriteScanLine(TiffHandle* handle, const uint8_t* row) {
  TiffRecord* r = Find(handle);
  if (!r) return 0;
  if (!r->Writer || !row) return r->RowsWritten;
  // libtiff's row argument is not const, yet the encoder only reads it.
  if (TIFFWriteScanline(r->Writer, const_cast<uint8_t*>(row),
                        static_cast<uint32_t>(r->RowsWritten), 0) < 0) {
    r->WriterFailed = true;
    return r->RowsWritten;
  }
  return ++r->RowsWritten;
}


int32_t Close(TiffHandle* handle) {
  TiffRecord* r = Find(handle);
  if (!r || !r->Writer) return 0;
  return krt::FinishWriter(*r, true) ? 0 : 1;
}

void Deletetiff(TiffHandle* handle) {
  std::unique_ptr<TiffRecord> r = krt::Handles().Remove(handle);
  // A writer never closed leaves no half-written file behind.
  if (r && r->Writer) krt::FinishWriter(*r, false);
}

}  // extern "C"
