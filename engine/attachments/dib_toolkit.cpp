/*
 * Reads BMP pictures into one packed block (a 40-byte header, a colour table of 4-byte entries,
 * then plain rows), builds new blocks of that form, and draws them or turns them into bitmaps. A
 * read goes from DibSource through ReadHeaderAndColours, which checks and normalises the header,
 * to ReadWholeDib, which adds the rows, and MakeRowsPlain, which removes run lengths and masks.
 * The drawing functions find the rows through DibPixelOffset, so the header's colour count must
 * always match the table stored. The display functions share one DibState: LoadDibForDisplay
 * empties it first and then fills it in steps. An empty block is the answer to a failure
 * throughout.
 */
#include "engine/attachments/dib_toolkit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/attachments/bmp_pixels.h"
#include "engine/core/engine_host.h"
#include "engine/attachments/file_probe.h"
#include "engine/attachments/output_file.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"

namespace krt {
namespace {

using platform::BitmapInfoHeader;

// Info headers of these sizes hold the 40-byte header first; the rest is skipped. The masks of
// bit-field pixels follow the 40 bytes, inside the header from 52 bytes on.
bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case 40: case 52: case 56: case 64: case 108: case 124:
      return true;
    default:
      return false;
  }
}

// A second-generation OS/2 header cut short: the 40-byte layout up to its size, the rest zero.
bool IsShortOs2Header(uint32_t size) { return size >= 16 && size < 40 && size % 4 == 0; }

// What the 40-byte header does not say of the pixels: where bit-field channels lie.
struct PixelLayout {
  // These count only when `masked` is true; otherwise the rows are left as they were read.
  BmpChannelMasks masks;
  bool masked = false;
};

bool IsKnownDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Put together byte by byte, so the pointer needs no alignment and the value is little-endian on
// any machine.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

// Where the BMP's bytes come from: an open file, or bytes held in memory.
class DibSource {
 public:
  explicit DibSource(FileHandle file) : file_(file) {}
  DibSource(const uint8_t* bytes, size_t count) : bytes_(bytes), count_(count) {}

  int64_t Tell() const { return bytes_ ? static_cast<int64_t>(at_) : SetFilePosition(file_, 0, 1); }
  // In memory the target is held between 0 and the count, which keeps `count_ - at_` in Read from
  // wrapping. For a file, a target outside 0 to INT32_MAX is ignored and the position stays where
  // it was.
  void Seek(int64_t to) {
    if (bytes_) at_ = static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(count_)));
    else if (to >= 0 && to <= INT32_MAX) SetFilePosition(file_, static_cast<int32_t>(to), 0);
  }
  int64_t Size() const { return bytes_ ? static_cast<int64_t>(count_) : GetFileLength(file_); }
  int32_t Read(uint8_t* into, int32_t n) {
    if (!bytes_) return ReadFileBytes(file_, into, n);
    // A negative request counts as 0, and a request past the end is cut to what is left, so the
    // result may be less than n.
    const size_t take = std::min(count_ - at_, static_cast<size_t>(std::max(n, 0)));
    std::memcpy(into, bytes_ + at_, take);
    at_ += take;
    return static_cast<int32_t>(take);
  }
  // Pieces of 32,768 bytes from a file; the length, or 0 when a piece comes back short.
  int32_t ReadRows(uint8_t* into, int32_t n) {
    if (!bytes_) return ReadFileInPieces(file_, into, n);
    // The bytes that were present have been copied even when the answer is 0; ReadWholeDib depends
    // on that to keep the upper part of a short picture's data.
    return Read(into, n) == n ? n : 0;
  }

 private:
  FileHandle file_ = kInvalidHandle;
  const uint8_t* bytes_ = nullptr;
  size_t count_ = 0, at_ = 0;
};

// Why a header is refused, or "" when its fields are ones the reader takes.
std::string HeaderRefusal(const BitmapInfoHeader& h) {
  // A negative height means rows stored from the top down and is accepted. INT32_MIN is refused
  // because it has no positive counterpart, and later code negates the height in 32 bits.
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return "its width or height is not a picture's";
  if (h.compression == kBmpJpeg) return "it holds a JPEG image, which a BMP reader does not decode";
  if (h.compression == kBmpPng) return "it holds a PNG image, which a BMP reader does not decode";
  if (!IsKnownDepth(h.bitCount)) return "it has " + std::to_string(h.bitCount) + " bits per pixel";
  // A 4-bit pixel can index 16 colours, so a count of 17 is refused. Deeper pixels may still carry
  // a table of up to 256 entries.
  const uint32_t most = h.bitCount <= 8 ? (1u << h.bitCount) : 256u;
  if (h.clrUsed > most) return "it names more colours than its pixels can index";
  switch (h.compression) {
    case platform::BI_RGB: break;
    case kBmpRle8: if (h.bitCount != 8) return "its RLE8 pixels are not 8 bits"; break;
    case kBmpRle4: if (h.bitCount != 4) return "its RLE4 pixels are not 4 bits"; break;
    case kBmpBitFields: case kBmpAlphaBitFields:
      if (h.bitCount != 16 && h.bitCount != 32) return "its bit-field pixels are not 16 or 32 bits";
      break;
    default: return "its compression " + std::to_string(h.compression) + " is not one a BMP reader knows";
  }
  const int64_t rows = h.height < 0 ? -int64_t{h.height} : h.height;
  // Divided, not multiplied: a stride and a height both near their limits overflow the product.
  const int64_t stride = DibRowStride(h.width, h.bitCount);
  if (stride > kMaxDibImageBytes || rows > kMaxDibImageBytes / stride) return "its picture is too large to hold";
  return "";
}

void Refuse(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// Leaves the source at the first byte of the rows, which ReadWholeDib reads next. On any refusal
// the block is empty and `why`, when given, holds the reason; on success it holds an empty text.
PackedDib ReadHeaderAndColours(DibSource& in, PixelLayout* layout = nullptr, std::string* why = nullptr) {
  Refuse(why, "");
  // 1. The optional file header.
  const int64_t start = in.Tell();
  uint8_t file_header[kBmpFileHeaderBytes];
  if (in.Read(file_header, kBmpFileHeaderBytes) != kBmpFileHeaderBytes) {
    Refuse(why, "the file is shorter than a BMP header");
    return {};
  }
  uint32_t pixel_offset = 0;
  int64_t header_at = start + kBmpFileHeaderBytes;
  if (Le16(file_header) == kBmpMagic) {
    pixel_offset = Le32(file_header + 10);
  } else {
    // Without the magic there is no file header, so the bytes just read belong to the info header
    // and are read again.
    in.Seek(start);
    header_at = start;
  }
  // 2, 3. The info header, or a core header turned into one; the masks that may follow it.
  uint8_t raw[kDibHeaderBytes + 16] = {};
  // A short read is no failure yet: a core header is smaller than this buffer, and a tiny picture
  // may end inside it. Each branch below checks `got` against what it needs.
  const int32_t got = in.Read(raw, sizeof raw);
  if (got < 4) {
    Refuse(why, "the file is shorter than a BMP header");
    return {};
  }
  const uint32_t size = Le32(raw);
  BitmapInfoHeader h;
  if (size == kCoreHeaderBytes) {
    if (got < kCoreHeaderBytes) {
      Refuse(why, "the file is shorter than a BMP header");
      return {};
    }
    // Core headers have 16-bit unsigned sizes, so neither can come out negative and the rows are
    // bottom-up.
    h.width = Le16(raw + 4);
    h.height = Le16(raw + 6);
    h.planes = Le16(raw + 8);
    h.bitCount = Le16(raw + 10);
    // A core header has no field for the colours used, so the count follows from the depth: 16
    // entries for 4 bits.
    h.clrUsed = h.clrImportant = static_cast<uint32_t>(GetDibColourCount(raw));
  } else if ((IsKnownHeaderSize(size) || IsShortOs2Header(size)) && got >= static_cast<int32_t>(std::min<uint32_t>(size, kDibHeaderBytes))) {
    // For a short header the fields past its end become zero, which reads as no compression, no
    // stated image size and a full colour table.
    uint8_t full[kDibHeaderBytes] = {};
    std::memcpy(full, raw, std::min<uint32_t>(size, kDibHeaderBytes));
    std::memcpy(&h, full, sizeof h);
  } else {
    Refuse(why, "its header of " + std::to_string(size) + " bytes is not a BMP header");
    return {};
  }
  // This must come before any size is worked out: the products below fit their types only for a
  // width, height and depth that passed it.
  if (std::string refusal = HeaderRefusal(h); !refusal.empty()) {
    Refuse(why, refusal);
    return {};
  }
  const bool core = size == kCoreHeaderBytes;
  const bool fields = h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields;
  PixelLayout pixels;
  if (h.bitCount == 16 || h.bitCount == 32) {
    // 16-bit pixels are expanded even when the header names no masks, using 5 bits a channel.
    // 32-bit pixels without bit fields stay as they are.
    pixels.masked = h.bitCount == 16 || fields;
    pixels.masks = DefaultBmpMasks(h.bitCount);
  }
  int64_t table_at = header_at + size;
  if (fields) {
    // Masks in the header from 52 bytes on; after a 40-byte header they follow it.
    const int count = h.compression == kBmpAlphaBitFields ? 4 : 3;
    // Three masks after a 40-byte header move the colour table on by 12 bytes, four by 16.
    if (size == kDibHeaderBytes) table_at += 4 * count;
    const uint8_t* m = raw + kDibHeaderBytes;
    // A fourth mask is taken only where there is one: with the alpha compression, or in a header
    // of 56 bytes or more. After a 40-byte header with three masks, the next four bytes are
    // already colours or pixels.
    pixels.masks = BmpChannelMasks{Le32(m), Le32(m + 4), Le32(m + 8),
                                   count == 4 || size >= 56 ? Le32(m + 12) : 0u};
  }
  if (layout) *layout = pixels;
  // The read into `raw` usually ran past the header, so the source is set back to where the table
  // begins.
  in.Seek(table_at);
  const int32_t colours = core ? static_cast<int32_t>(h.clrUsed) : GetDibColourCount(reinterpret_cast<const uint8_t*>(&h));
  // Only 40 bytes of the header are kept, whatever its size was in the source. DibPixelOffset
  // counts from 40, so the size field has to agree.
  h.size = kDibHeaderBytes;

  // 4. Image size and colours used by the rules.
  const int64_t rows = h.height < 0 ? -int64_t{h.height} : h.height;
  // The product fits, since HeaderRefusal has limited stride times rows to kMaxDibImageBytes. The
  // image size the source states is not used for uncompressed pixels.
  const int64_t full = DibRowStride(h.width, h.bitCount) * rows;
  if (h.compression != kBmpRle8 && h.compression != kBmpRle4) {
    h.sizeImage = static_cast<uint32_t>(full);
  } else {
    // Compressed rows are at most what the file holds after the headers.
    const int64_t present = std::max<int64_t>(in.Size() - in.Tell(), 0);
    // A stated size of 0 means unknown, and what is left of the source stands in for it. Taking
    // the smallest value below keeps a huge stated size from asking for more memory than the
    // source has bytes.
    const int64_t given = h.sizeImage ? int64_t{h.sizeImage} : present;
    h.sizeImage = static_cast<uint32_t>(std::min<int64_t>({given, present, kMaxDibImageBytes}));
  }
  // From here on the count is explicit: 0 in an 8-bit header becomes 256. It stays 0 for deep
  // pixels without a table.
  if (h.clrUsed == 0) h.clrUsed = static_cast<uint32_t>(colours);

  // 5. The block and the colour table in 4-byte entries.
  PackedDib block;
  try {
    // Room is made for 4-byte entries even when the source has 3-byte ones, so they can be widened
    // in place below.
    block.assign(kDibHeaderBytes + static_cast<size_t>(colours) * 4, 0);
  } catch (const std::bad_alloc&) {
    Refuse(why, "there is no memory for its colours");
    return {};
  }
  SetDibHeader(block, h);
  uint8_t* table = block.data() + kDibHeaderBytes;
  const int32_t entry = core ? 3 : 4;
  if (in.Read(table, colours * entry) != colours * entry) {
    Refuse(why, "the file ends inside its colour table");
    return {};
  }
  if (core) {
    // Widening runs from the last entry down, because going up would overwrite entries not yet
    // moved: entry 1 goes from bytes 3-5 to 4-7, and byte 6 is where entry 2 begins. The three
    // bytes are copied out first because an entry may overlap its own new place.
    for (int32_t i = colours - 1; i >= 0; --i) {
      const uint8_t b = table[3 * i], g = table[3 * i + 1], r = table[3 * i + 2];
      table[4 * i] = b, table[4 * i + 1] = g, table[4 * i + 2] = r, table[4 * i + 3] = 0;
    }
  }
  // 6. The rows where the file header says.
  if (pixel_offset != 0) in.Seek(start + pixel_offset);
  return block;
}

// Notes the size of the last picture read whole in the shared display state, the height without
// its sign. Reading just the header does not come through here.
void RecordSize(const BitmapInfoHeader& h) {
  DibState& s = GetDibState();
  s.width = h.width;
  s.height = h.height < 0 ? -h.height : h.height;
}

// The rows of a header that names a compression or 16-bit or masked pixels, made plain: RLE
// becomes rows of its own depth, masked pixels 24-bit rows.
bool MakeRowsPlain(PackedDib& dib, const PixelLayout& layout, uint32_t background, std::string* why) {
  BitmapInfoHeader h = DibHeader(dib);
  const size_t rows_at = DibPixelOffset(dib);
  const int64_t rows = h.height < 0 ? -int64_t{h.height} : h.height;
  const bool rle = h.compression == kBmpRle8 || h.compression == kBmpRle4;
  // Uncompressed rows without masks are already in the form wanted, so the block is neither copied
  // nor changed.
  if (!rle && !layout.masked) return true;
  const int out_bits = rle ? h.bitCount : 24;
  const int64_t stride = DibRowStride(h.width, out_bits);
  // The limit is checked again because the rows can grow: a 16-bit picture that just fitted takes
  // about half as much again at 24 bits.
  if (stride * rows > kMaxDibImageBytes) {
    Refuse(why, "its picture is too large to hold");
    return false;
  }
  PackedDib plain;
  // Run-length pixels still index the colour table, so it is kept. Masked pixels become direct
  // colours, and a table they carried is dropped.
  const size_t head = rle ? rows_at : kDibHeaderBytes;
  try {
    plain.assign(head + static_cast<size_t>(stride * rows), 0);
  } catch (const std::bad_alloc&) {
    Refuse(why, "there is no memory for its pixels");
    return false;
  }
  std::memcpy(plain.data(), dib.data(), head);
  if (rle) {
    if (!DecodeBmpRunLengths(dib.data() + rows_at, dib.size() - rows_at, h.bitCount, h.width, rows,
                             plain.data() + head, stride)) {
      Refuse(why, "its RLE data codes no pixel");
      return false;
    }
  } else {
    ExpandBmpMaskedPixels(dib.data() + rows_at, h.bitCount, h.width, rows, layout.masks, background,
                          plain.data() + head);
    h.bitCount = 24;
    // With no colours counted, DibPixelOffset puts the rows right after the header, where they
    // were written.
    h.clrUsed = h.clrImportant = 0;
  }
  h.compression = platform::BI_RGB;
  h.sizeImage = static_cast<uint32_t>(stride * rows);
  SetDibHeader(plain, h);
  // The caller's block is replaced only here, after everything has succeeded; the failures above
  // leave it untouched.
  dib.swap(plain);
  return true;
}

// Reads the header, makes the block longer by the stated image size, fills that part and then
// makes the rows plain. `background` matters only for pixels that have an alpha channel in use.
PackedDib ReadWholeDib(DibSource& in, uint32_t background, std::string* why) {
  PixelLayout layout;
  PackedDib dib = ReadHeaderAndColours(in, &layout, why);
  if (dib.empty()) return {};
  const BitmapInfoHeader h = DibHeader(dib);
  // Recorded before the rows are read, so the size is known even when making room for them or
  // decoding them fails.
  RecordSize(h);
  const size_t rows_at = dib.size();
  try {
    dib.resize(rows_at + h.sizeImage, 0);
  } catch (const std::bad_alloc&) {
    Refuse(why, "there is no memory for its pixels");
    return {};
  }
  // A short file leaves the rows it does not hold zero.
  in.ReadRows(dib.data() + rows_at, static_cast<int32_t>(h.sizeImage));
  if (!MakeRowsPlain(dib, layout, background, why)) return {};
  return dib;
}

// A new block of the header and colour table; `rows` grows it by the image and fills it.
PackedDib MakeDib(int32_t width, int32_t height, int bits, int colours,
                  const platform::RgbQuad* table, bool rows, uint8_t fill, int32_t* stride,
                  int32_t* image_size, int32_t* total_size) {
  // Sizes of 0 or less, and images over the limit, give an empty block, and the output numbers are
  // then left unset.
  if (width <= 0 || height <= 0) return {};
  const int64_t row = DibRowStride(width, bits);
  const int64_t image = row * height;
  if (image > kMaxDibImageBytes) return {};
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = static_cast<uint16_t>(bits);
  // The image size is written even when no rows are made, so a header-only block describes a
  // picture it does not hold.
  h.sizeImage = static_cast<uint32_t>(image);
  h.clrUsed = h.clrImportant = static_cast<uint32_t>(colours);
  const size_t head = kDibHeaderBytes + static_cast<size_t>(colours) * 4;
  PackedDib dib;
  try {
    dib.assign(head + (rows ? static_cast<size_t>(image) : 0), 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  SetDibHeader(dib, h);
  if (colours) std::memcpy(dib.data() + kDibHeaderBytes, table, static_cast<size_t>(colours) * 4);
  // The fill is a byte, not a pixel: at 8 bits it is one colour index, at 24 bits the same value
  // for all three channels.
  if (rows) std::fill(dib.begin() + static_cast<ptrdiff_t>(head), dib.end(), fill);
  if (stride) *stride = static_cast<int32_t>(row);
  if (image_size) *image_size = static_cast<int32_t>(image);
  if (total_size) *total_size = static_cast<int32_t>(dib.size());
  return dib;
}

// Index 0 is black and index 1 is white.
std::vector<platform::RgbQuad> MonoTable() {
  return {platform::RgbQuad{0, 0, 0, 0}, platform::RgbQuad{255, 255, 255, 255}};
}

std::vector<platform::RgbQuad> GreyTable() {
  std::vector<platform::RgbQuad> t(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    t[static_cast<size_t>(i)] = platform::RgbQuad{v, v, v, 0};
  }
  return t;
}

// The input has red first and the table entry blue first, so the outer two bytes change places.
// Without an input the 256 entries keep their initial value.
std::vector<platform::RgbQuad> RgbTable(const uint8_t* rgb) {
  std::vector<platform::RgbQuad> t(256);
  for (size_t i = 0; rgb && i < 256; ++i) t[i] = platform::RgbQuad{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
  return t;
}

// There are 256 entries in any case, because MakeDib copies that many from the pointer it is
// given. An instance without settings gives entries of their initial value.
std::vector<platform::RgbQuad> DesignTable(int instance) {
  std::vector<platform::RgbQuad> t(256);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return t;
  const ColorTable& c = r->Settings->ColorTables[kDrawingColors];
  for (size_t i = 0; i < 256; ++i) t[i] = platform::RgbQuad{c[i][2], c[i][1], c[i][0], 0};
  return t;
}

platform::PaletteHandle PaletteOf(const std::vector<platform::PaletteEntry>& entries) {
  return platform::CreatePalette(entries.data(), static_cast<int>(entries.size()));
}

// Selects and realises a palette into a context for as long as it lives.
class PaletteInContext {
 public:
  PaletteInContext(platform::DcHandle dc, platform::PaletteHandle palette) : dc_(dc) {
    // With no context or no palette nothing is selected, and the destructor then has nothing to
    // put back.
    if (!dc_ || !palette) return;
    old_ = platform::SelectPalette(dc_, palette, false);
    platform::RealizePalette(dc_);
    selected_ = true;
  }
  ~PaletteInContext() {
    // The former palette goes back so that the caller may delete its own; GDI does not delete a
    // palette that is still selected.
    if (selected_) platform::SelectPalette(dc_, old_, false);
  }
  PaletteInContext(const PaletteInContext&) = delete;
  PaletteInContext& operator=(const PaletteInContext&) = delete;

 private:
  platform::DcHandle dc_;
  platform::PaletteHandle old_;
  bool selected_ = false;
};

const BitmapInfoHeader* HeaderPointer(const PackedDib& dib) {
  return reinterpret_cast<const BitmapInfoHeader*>(dib.data());
}

// The DIB's rows in a new DIB section selected into a memory context like the target; the
// section is none when the header cannot make one.
struct SectionContext {
  platform::DcHandle dc;
  platform::BitmapHandle section, old;
  SectionContext(platform::DcHandle target, const PackedDib& dib) {
    // A block too short for a header leaves the handles empty, and the drawing functions test
    // `section` before they use the context.
    if (dib.size() < kDibHeaderBytes) return;
    dc = platform::CreateCompatibleDC(target);
    void* bits = nullptr;
    section = platform::CreateDIBSection(dc, HeaderPointer(dib), platform::DIB_RGB_COLORS, &bits);
    // A section that cannot be filled is not selected, but its handle stays set so that the
    // destructor deletes it.
    if (!section || !bits) return;
    platform::BitmapDescription d;
    platform::GetBitmapDescription(section, &d);
    const size_t room = static_cast<size_t>(d.stride) * static_cast<size_t>(d.height);
    const size_t offset = DibPixelOffset(dib);
    const size_t have = offset < dib.size() ? dib.size() - offset : 0;
    // The copy stops at the smallest of three sizes: the section's room, the bytes the block
    // holds, and the image size its header states. A block with rows missing therefore fills just
    // part of the section.
    std::memcpy(bits, dib.data() + offset, std::min({room, have, size_t{DibHeader(dib).sizeImage}}));
    old = platform::SelectObject(dc, section);
  }
  ~SectionContext() {
    // The order counts: the section must leave the context before it can be deleted, and the
    // context goes last.
    if (old) platform::SelectObject(dc, old);
    if (section) platform::DeleteObject(section);
    if (dc) platform::DeleteDC(dc);
  }
  SectionContext(const SectionContext&) = delete;
  SectionContext& operator=(const SectionContext&) = delete;
};

// A memory context with a bitmap of its own selected.
struct BitmapContext {
  platform::DcHandle dc;
  platform::BitmapHandle bitmap, old;
  // The bitmap is borrowed: the destructor takes it out of the context and deletes the context,
  // but whoever made the bitmap has to delete it.
  BitmapContext(platform::DcHandle like, platform::BitmapHandle b) : bitmap(b) {
    dc = platform::CreateCompatibleDC(like);
    if (bitmap) old = platform::SelectObject(dc, bitmap);
  }
  ~BitmapContext() {
    if (old) platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
  }
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;
};

constexpr char kCantOpen[] = "Can't open file '%ls'";
constexpr char kNotLegitimate[] = "%ls is not a Legitimate DIB File!";
constexpr char kPaletteFailed[] = "CreatePalette() Failed";
constexpr char kRleFailed[] = "Could not load RLE!";
constexpr char kBitmapFailed[] = "Could not create bitmap!";

std::string WithPath(const char* text, const std::string& path) {
  std::string s(text);
  const size_t at = s.find("%ls");
  if (at != std::string::npos) s.replace(at, 3, path);
  return s;
}

// Shows the message and returns the 0 that LoadDibForDisplay passes on. With `free_state` false,
// whatever was loaded so far stays in the shared state.
int LoadFailed(const char* text, const std::string& path, bool free_state) {
  HostShowMessage(kDefaultInstance, WithPath(text, path));
  if (free_state) FreeDibState();
  return 0;
}

}  // namespace

// ---- Headers and rules ------------------------------------------------------------------------

BitmapInfoHeader DibHeader(const PackedDib& dib) {
  // A block too short for a header gives a default one, so callers that need to tell the
  // difference check the size or emptiness first.
  BitmapInfoHeader h;
  if (dib.size() >= kDibHeaderBytes) std::memcpy(&h, dib.data(), sizeof h);
  return h;
}

void SetDibHeader(PackedDib& dib, const BitmapInfoHeader& header) {
  if (dib.size() >= kDibHeaderBytes) std::memcpy(dib.data(), &header, sizeof header);
}

int32_t GetDibColourCount(const uint8_t* header) {
  if (!header) return 0;
  const uint32_t size = Le32(header);
  // The depth lies at byte 10 of a core header and at byte 14 of the longer one.
  const int bits = size == kCoreHeaderBytes ? Le16(header + 10) : Le16(header + 14);
  if (size != kCoreHeaderBytes) {
    const uint32_t used = Le32(header + 32);
    // A stated count wins over the depth and is cut to 256: an 8-bit header naming 16 colours has
    // 16 entries, one naming 0 has 256. A 24-bit header that names colours has them too, and its
    // rows start after them.
    if (used) return static_cast<int32_t>(std::min<uint32_t>(used, 256));
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

int32_t GetDibColourTableSize(const uint8_t* header) {
  if (!header) return 0;
  return GetDibColourCount(header) * (Le32(header) == kCoreHeaderBytes ? 3 : 4);
}

// Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, 32 bytes. The width is 64-bit so that the product does not overflow for wide pictures.
int64_t DibRowStride(int64_t width, int bits) { return (bits * width + 31) / 32 * 4; }

size_t DibPixelOffset(const PackedDib& dib) {
  // 0 stands for no header; a real offset is never below the header's size.
  if (dib.size() < kDibHeaderBytes) return 0;
  return kDibHeaderBytes + static_cast<size_t>(GetDibColourTableSize(dib.data()));
}

uint8_t* DibPixels(PackedDib& dib) {
  const size_t at = DibPixelOffset(dib);
  // A block of header and table alone gives its end here, not null, so a pointer is no proof that
  // rows follow.
  return at && at <= dib.size() ? dib.data() + at : nullptr;
}

const uint8_t* DibPixels(const PackedDib& dib) {
  const size_t at = DibPixelOffset(dib);
  return at && at <= dib.size() ? dib.data() + at : nullptr;
}

// ---- Reading and writing BMP files ------------------------------------------------------------

int32_t ReadFileInPieces(FileHandle file, uint8_t* buffer, int32_t length) {
  // 70,000 bytes are read as 32,768, 32,768 and 4,464. A piece that comes back short ends the read
  // with 0, while the pieces before it stay in the buffer.
  for (int32_t done = 0; done < length;) {
    const int32_t piece = std::min(kFilePieceBytes, length - done);
    if (ReadFileBytes(file, buffer + done, piece) != piece) return 0;
    done += piece;
  }
  return length;
}

// Reads from the handle's current position and leaves the handle open: closing it is the caller's
// part.
PackedDib ReadDibHeaderAndColours(FileHandle file) {
  if (file == kInvalidHandle) return {};
  DibSource in(file);
  return ReadHeaderAndColours(in);
}

PackedDib ReadDibFile(const char* path, std::string* why) {
  if (!path) return {};
  FileHandle f = OpenFileForRead(path);
  if (f == kInvalidHandle) Refuse(why, "the file cannot be opened");
  // For a handle that is not valid this returns at once without touching `why`, so the reason set
  // above reaches the caller.
  PackedDib dib = ReadDibFromFile(f, kWhiteBehindAlpha, why);
  if (f != kInvalidHandle) CloseFileHandle(f);
  return dib;
}

PackedDib ReadDibFromFile(FileHandle file, uint32_t background, std::string* why) {
  if (file == kInvalidHandle) return {};
  DibSource in(file);
  return ReadWholeDib(in, background, why);
}

// The bytes are not copied first; they are needed only until this returns, as the block has its
// own storage.
PackedDib ReadDibBytes(const uint8_t* bytes, size_t count, uint32_t background, std::string* why) {
  if (!bytes) return {};
  DibSource in(bytes, count);
  return ReadWholeDib(in, background, why);
}

int WriteBmpFile(const char* path, const PackedDib& dib) {
  // The file's total has to fit a signed 32-bit number, so the file header's share is taken off
  // the limit before comparing.
  if (!path || dib.size() < kDibHeaderBytes || dib.size() > INT32_MAX - kBmpFileHeaderBytes) return 0;
  uint8_t head[kBmpFileHeaderBytes] = {'B', 'M'};
  const auto file_size = static_cast<uint32_t>(dib.size() + kBmpFileHeaderBytes);
  // For an 8-bit picture with 256 colours this is 40 + 1024 + 14 = 1078.
  const auto offset = static_cast<uint32_t>(DibPixelOffset(dib) + kBmpFileHeaderBytes);
  std::memcpy(head + 2, &file_size, 4);
  std::memcpy(head + 10, &offset, 4);
  // Written beside the target and renamed over it once whole: a failure leaves what was there.
  OutputFile out;
  // The steps are chained, so Commit is reached only after both parts were written whole.
  const bool whole = out.Begin(path) && out.Write(head, kBmpFileHeaderBytes) &&
                     out.Write(dib.data(), static_cast<int64_t>(dib.size())) && out.Commit();
  return whole ? 1 : 0;
}

int GetDibInfo(const PackedDib& dib, BitmapInfoHeader* out) {
  if (dib.size() < kDibHeaderBytes || !out) return 0;
  *out = DibHeader(dib);
  if (out->size != kCoreHeaderBytes) {
    const int64_t rows = out->height < 0 ? -int64_t{out->height} : out->height;
    // A size or count of 0 is worked out in the caller's copy; the block itself is not changed.
    if (out->sizeImage == 0)
      out->sizeImage = static_cast<uint32_t>(DibRowStride(out->width, out->bitCount) * rows);
    if (out->clrUsed == 0) out->clrUsed = static_cast<uint32_t>(GetDibColourCount(dib.data()));
  }
  return 1;
}

int GetBmpSize(const char* path, int32_t* width, int32_t* height) {
  // The header tells the size: the rows need not be read for it.
  FileHandle f = path ? OpenFileForRead(path) : kInvalidHandle;
  PackedDib head = ReadDibHeaderAndColours(f);
  if (f != kInvalidHandle) CloseFileHandle(f);
  const BitmapInfoHeader h = DibHeader(head);
  // The return value is 0 either way, so a file that cannot be read shows itself as a width and
  // height of 0.
  if (width) *width = head.empty() ? 0 : h.width;
  if (height) *height = head.empty() ? 0 : (h.height < 0 ? -h.height : h.height);
  // This releases the picture held for display as well: after a size query, LoadDibForDisplay has
  // to run again before drawing from that state.
  FreeDibState();
  return 0;
}

int BmpViewAreaRefused(InstanceRecord*) { return 0; }

// ---- Palettes ---------------------------------------------------------------------------------

platform::PaletteHandle CreateDibPalette(const PackedDib& dib) {
  if (dib.size() < kDibHeaderBytes) return {};
  const BitmapInfoHeader h = DibHeader(dib);
  // A picture without colours of its own, such as a 24-bit one, uses the system's stock palette;
  // no new one is made.
  if (h.clrUsed == 0)
    return platform::PaletteHandle::From(platform::GetStockObject(platform::DEFAULT_PALETTE));
  const uint32_t n = std::min<uint32_t>(h.clrUsed, static_cast<uint32_t>(GetDibColourCount(dib.data())));
  std::vector<platform::PaletteEntry> entries(n);
  const uint8_t* table = dib.data() + kDibHeaderBytes;
  // The loop also stops at the end of the block, so entries the block does not hold keep their
  // initial value. Table entries have blue first, palette entries red.
  for (uint32_t i = 0; i < n && kDibHeaderBytes + 4 * (i + 1) <= dib.size(); ++i)
    entries[i] = platform::PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  return PaletteOf(entries);
}

platform::PaletteHandle CreateGreyDibPalette(const PackedDib& dib) {
  if (dib.size() < kDibHeaderBytes) return {};
  // Takes just the number of colours from the picture: entry i is grey level i, whatever colour
  // the table gives it.
  const uint32_t n = std::min<uint32_t>(DibHeader(dib).clrUsed, 256);
  std::vector<platform::PaletteEntry> entries(n);
  for (uint32_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i);
    entries[i] = platform::PaletteEntry{v, v, v, 0};
  }
  return PaletteOf(entries);
}

platform::PaletteHandle CreateDesignPalette(int instance) {
  std::vector<platform::PaletteEntry> entries(256);
  const std::vector<platform::RgbQuad> t = DesignTable(instance);
  for (size_t i = 0; i < 256; ++i) entries[i] = platform::PaletteEntry{t[i].red, t[i].green, t[i].blue, 0};
  return PaletteOf(entries);
}

// ---- Bitmaps and drawing ----------------------------------------------------------------------

platform::BitmapHandle CreateBitmapFromDib(const PackedDib& dib, platform::PaletteHandle palette) {
  if (dib.size() < kDibHeaderBytes) return {};
  const BitmapInfoHeader h = DibHeader(dib);
  const int rows = h.height < 0 ? -h.height : h.height;
  // The rows are passed on as they stand, so compressed ones are refused; blocks from ReadDibFile
  // are already plain.
  if (h.compression != platform::BI_RGB) return {};
  // The bitmap has 32 bits a pixel whatever the depth of the DIB; StretchDIBits below converts the
  // colours.
  platform::BitmapHandle bitmap = platform::CreateBitmap(h.width, rows, 1, 32);
  if (!bitmap) return {};
  BitmapContext screen({}, bitmap);
  // Declared after `screen`, so it is destroyed first and the palette is put back while the
  // context still exists.
  PaletteInContext selected(screen.dc, palette);
  const uint8_t* pixels = DibPixels(dib);
  if (!pixels || platform::StretchDIBits(screen.dc, 0, 0, h.width, rows, 0, 0, h.width, rows, pixels,
                                         HeaderPointer(dib), platform::DIB_RGB_COLORS,
                                         platform::SRCCOPY) == 0) {
    // The bitmap has to leave the context before it can be deleted. Clearing `old` then keeps the
    // destructor from selecting it a second time.
    platform::SelectObject(screen.dc, screen.old);
    screen.old = {};
    platform::DeleteObject(bitmap);
    return {};
  }
  return bitmap;
}

PackedDib CreateDibFromBitmap(platform::BitmapHandle bitmap, uint32_t compression, int bits,
                              platform::PaletteHandle palette) {
  platform::BitmapDescription d;
  if (!bitmap || !platform::GetBitmapDescription(bitmap, &d)) return {};
  if (!palette) palette = platform::PaletteHandle::From(platform::GetStockObject(platform::DEFAULT_PALETTE));
  platform::BitmapInfo info{};
  info.header.width = d.width;
  info.header.height = d.height;
  // A depth of 0 asks for the bitmap's own.
  info.header.bitCount = static_cast<uint16_t>(bits ? bits : d.bitsPerPixel);
  info.header.compression = compression;
  platform::DcHandle screen = platform::CreateCompatibleDC({});
  PackedDib dib;
  {
    // The inner block ends the palette's selection before the context is deleted below.
    PaletteInContext selected(screen, palette);
    // Without a buffer, GDI copies no rows and just completes the header, mainly the image size it
    // needs.
    platform::GetDIBits(screen, bitmap, 0, d.height, nullptr, &info, platform::DIB_RGB_COLORS);
    BitmapInfoHeader& h = info.header;
    if (h.sizeImage == 0) {
      int64_t size = DibRowStride(h.width, h.bitCount) * d.height;
      // If GDI names no size, a compressed image is given half as much again as plain rows, since
      // encoding can make it longer: 10,000 bytes become 15,000.
      if (compression != platform::BI_RGB) size = size * 3 / 2;
      h.sizeImage = static_cast<uint32_t>(std::min<int64_t>(size, kMaxDibImageBytes));
    }
    // Up to 8 bits there is a table, full size when no count is given: 1 << 4 = 16 entries.
    const int colours = h.bitCount <= 8 ? (h.clrUsed ? static_cast<int>(h.clrUsed) : 1 << h.bitCount) : 0;
    try {
      dib.assign(kDibHeaderBytes + static_cast<size_t>(colours) * 4 + h.sizeImage, 0);
    } catch (const std::bad_alloc&) {
      dib.clear();
    }
    if (!dib.empty()) {
      // The count and header must be stored before DibPixels is called below, which works out from
      // them where the rows begin. A wrong count would place the rows over the table or past the
      // end.
      h.clrUsed = static_cast<uint32_t>(colours);
      SetDibHeader(dib, h);
      std::memcpy(dib.data() + kDibHeaderBytes, info.colors, static_cast<size_t>(colours) * 4);
      if (platform::GetDIBits(screen, bitmap, 0, d.height, DibPixels(dib), &info,
                              platform::DIB_RGB_COLORS) == 0)
        dib.clear();
    }
  }
  platform::DeleteDC(screen);
  return dib;
}

namespace {

// A DIB of 8 bits or more whose rows are all present, drawn with a source rectangle of positive
// size onto a colour surface, is stretched from its own bytes: the same pixels as through a
// section, without copying a large picture whole for every draw (the stretch reads only the
// pixels it shows). Anything else goes through the section, which pads missing rows and gives
// a monochrome target the source context's background.
bool StretchesInPlace(platform::DcHandle dc, const PackedDib& dib, int source_width, int source_height) {
  if (source_width <= 0 || source_height <= 0 || dib.size() < kDibHeaderBytes) return false;
  const BitmapInfoHeader h = DibHeader(dib);
  if (h.size != static_cast<uint32_t>(kDibHeaderBytes) || h.planes != 1 || h.compression != platform::BI_RGB ||
      h.bitCount < 8 || h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
    return false;
  const int64_t rows = h.height < 0 ? -int64_t{h.height} : h.height;
  // The rows must be covered both by the stated image size and by the bytes in the block, because
  // StretchDIBits is told no buffer length and would read on past them.
  const int64_t room = DibRowStride(h.width, h.bitCount) * rows;
  const size_t offset = DibPixelOffset(dib);
  if (room > int64_t{h.sizeImage} || offset > dib.size() || static_cast<int64_t>(dib.size() - offset) < room)
    return false;
  platform::BitmapDescription target;
  // The surface is the bitmap selected in the target. Without one, or without its description, the
  // slower way through the section is taken.
  const auto surface = platform::BitmapHandle::From(platform::GetCurrentObject(dc, platform::GdiKind::kBitmap));
  return surface && platform::GetBitmapDescription(surface, &target) && !target.monochrome;
}

}  // namespace

int StretchDibToDc(platform::DcHandle dc, int x, int y, int width, int height, const PackedDib& dib,
                   int source_x, int source_y, int source_width, int source_height, uint32_t rop) {
  if (StretchesInPlace(dc, dib, source_width, source_height)) {
    const BitmapInfoHeader h = DibHeader(dib);
    // Rows of a bottom-up DIB count from its bottom there, from the top in a section.
    const int rows_up = h.height > 0 ? h.height - (source_y + source_height) : source_y;
    platform::StretchDIBits(dc, x, y, width, height, source_x, rows_up, source_width, source_height,
                            dib.data() + DibPixelOffset(dib), HeaderPointer(dib), platform::DIB_RGB_COLORS, rop);
    // The answer is 1 on both ways, whatever the drawing call returned, and also when no section
    // could be made.
    return 1;
  }
  SectionContext source(dc, dib);
  if (source.section)
    platform::StretchBlt(dc, x, y, width, height, source.dc, source_x, source_y, source_width,
                         source_height, rop);
  return 1;
}

int BlitDibToDc(platform::DcHandle dc, int x, int y, int width, int height, const PackedDib& dib,
                int source_x, int source_y, uint32_t rop) {
  // Copies pixel for pixel through a section. Unlike StretchDibToDc, it does not try to draw from
  // the block itself.
  SectionContext source(dc, dib);
  if (source.section) platform::BitBlt(dc, x, y, width, height, source.dc, source_x, source_y, rop);
  return 1;
}

int BlitBitmap(platform::DcHandle dc, int x, int y, platform::BitmapHandle bitmap, uint32_t rop) {
  platform::BitmapDescription d;
  if (!dc || !bitmap || !platform::GetBitmapDescription(bitmap, &d)) return 0;
  // The bitmap is selected into a context of its own, and GDI allows that in one context at a
  // time: the caller must not have it selected elsewhere.
  BitmapContext source(dc, bitmap);
  return platform::BitBlt(dc, x, y, d.width, d.height, source.dc, 0, 0, rop) ? 1 : 0;
}

void DrawTransparentBitmap(platform::DcHandle dc, platform::BitmapHandle bitmap, int x, int y,
                           platform::ColorRef transparent) {
  platform::BitmapDescription d;
  if (!dc || !bitmap || !platform::GetBitmapDescription(bitmap, &d)) return;
  const int w = d.width, h = d.height;
  // 1, 2. The bitmap, two masks, the result and a saved copy, each in its own context.
  BitmapContext source(dc, bitmap);
  // These four bitmaps belong to this function, while BitmapContext deletes none; the loop at the
  // end does.
  BitmapContext mask(dc, platform::CreateBitmap(w, h, 1, 1));
  BitmapContext inverse(dc, platform::CreateBitmap(w, h, 1, 1));
  BitmapContext result(dc, platform::CreateCompatibleBitmap(dc, w, h));
  BitmapContext saved(dc, platform::CreateCompatibleBitmap(dc, w, h));
  // If one of them could not be made, nothing is drawn, but the cleanup below still runs for the
  // others.
  if (mask.bitmap && inverse.bitmap && result.bitmap && saved.bitmap) {
    // 3. The masks: 1 where the bitmap has the transparent colour.
    platform::BitBlt(saved.dc, 0, 0, w, h, source.dc, 0, 0, platform::SRCCOPY);
    // When GDI copies colour to monochrome, pixels equal to the source's background colour become
    // 1 and the others 0. That is why the transparent colour is set just for this copy.
    const platform::ColorRef background = platform::SetBkColor(source.dc, transparent);
    platform::BitBlt(mask.dc, 0, 0, w, h, source.dc, 0, 0, platform::SRCCOPY);
    // The colour must be back before `inverse` is combined into this context: going from
    // monochrome to colour, set bits take the target's background colour, and they must be white
    // there to leave the picture unchanged.
    platform::SetBkColor(source.dc, background);
    platform::BitBlt(inverse.dc, 0, 0, w, h, mask.dc, 0, 0, platform::NOTSRCCOPY);
    // 4. The target where the mask is set, the bitmap elsewhere.
    platform::BitBlt(result.dc, 0, 0, w, h, dc, x, y, platform::SRCCOPY);
    platform::BitBlt(result.dc, 0, 0, w, h, mask.dc, 0, 0, platform::SRCAND);
    platform::BitBlt(source.dc, 0, 0, w, h, inverse.dc, 0, 0, platform::SRCAND);
    // Each pixel is black in one of the two, so OR joins them. Where the bitmap has the
    // transparent colour the mask is 1: the target's pixel was kept and the bitmap's was blacked
    // out.
    platform::BitBlt(result.dc, 0, 0, w, h, source.dc, 0, 0, platform::SRCPAINT);
    // The picture is put together off screen and reaches the target in a single copy, so no
    // half-finished step is seen.
    platform::BitBlt(dc, x, y, w, h, result.dc, 0, 0, platform::SRCCOPY);
    // 5. The caller's bitmap as it was.
    platform::BitBlt(source.dc, 0, 0, w, h, saved.dc, 0, 0, platform::SRCCOPY);
  }
  // Each bitmap is taken out of its context before it is deleted. With `old` cleared, the
  // destructors have only the contexts left to delete.
  for (BitmapContext* c : {&mask, &inverse, &result, &saved}) {
    if (c->old) platform::SelectObject(c->dc, c->old);
    c->old = {};
    if (c->bitmap) platform::DeleteObject(c->bitmap);
  }
}

// Swapping with an empty block gives the memory back at once; clear() would keep the capacity.
void FreeGlobalBlock(PackedDib& block) { PackedDib().swap(block); }

// The pointers lead into the record's own block, so this has to be called again whenever that
// block is replaced or resized.
void LockDibRecord(DibRecord* record) {
  if (!record) return;
  record->header = record->dib.empty() ? nullptr : record->dib.data();
  record->bits = DibPixels(record->dib);
}

// ---- The creation family ----------------------------------------------------------------------

PackedDib CreateMonoDibHeader(int32_t width, int32_t height) {
  return MakeDib(width, height, 1, 2, MonoTable().data(), false, 0, nullptr, nullptr, nullptr);
}

PackedDib CreateMonoDib(int32_t width, int32_t height, int32_t* stride, int32_t* image_size,
                        int32_t* total_size) {
  return MakeDib(width, height, 1, 2, MonoTable().data(), true, 0, stride, image_size, total_size);
}

PackedDib CreateMonoDibWithStride(int32_t width, int32_t height, int32_t* stride) {
  return CreateMonoDib(width, height, stride, nullptr, nullptr);
}

PackedDib CreateDesignPaletteDibHeader(int instance, int32_t width, int32_t height) {
  return MakeDib(width, height, 8, 256, DesignTable(instance).data(), false, 0, nullptr, nullptr,
                 nullptr);
}

// `fill` is an index into the instance's drawing colours, and all pixels start with it.
PackedDib AllocateDib(int instance, int32_t width, int32_t height, int32_t* stride, uint8_t fill) {
  return MakeDib(width, height, 8, 256, DesignTable(instance).data(), true, fill, stride, nullptr,
                 nullptr);
}

PackedDib CreateGreyDibHeader(int32_t width, int32_t height) {
  return MakeDib(width, height, 8, 256, GreyTable().data(), false, 0, nullptr, nullptr, nullptr);
}

PackedDib CreateGreyDib(int32_t width, int32_t height, int32_t* stride, uint8_t fill) {
  return MakeDib(width, height, 8, 256, GreyTable().data(), true, fill, stride, nullptr, nullptr);
}

PackedDib CreateRgbPaletteDibHeader(int32_t width, int32_t height, const uint8_t* rgb) {
  return MakeDib(width, height, 8, 256, RgbTable(rgb).data(), false, 0, nullptr, nullptr, nullptr);
}

PackedDib CreatePaletteDib(int32_t width, int32_t height, const uint8_t* rgb, int32_t* stride,
                           int32_t* image_size, int32_t* total_size) {
  return MakeDib(width, height, 8, 256, RgbTable(rgb).data(), true, kPaletteDibFill, stride,
                 image_size, total_size);
}

PackedDib CreateTrueColourDibHeader(int32_t width, int32_t height) {
  return MakeDib(width, height, 24, 0, nullptr, false, 0, nullptr, nullptr, nullptr);
}

PackedDib CreateTrueColourDib(int32_t width, int32_t height, int32_t* stride, int32_t* image_size,
                              int32_t* total_size) {
  return MakeDib(width, height, 24, 0, nullptr, true, kPaletteDibFill, stride, image_size,
                 total_size);
}

PackedDib CreateDiagonalTestDib(int instance, int32_t width, int32_t height) {
  int32_t stride = 0;
  PackedDib dib = AllocateDib(instance, width, height, &stride, 255);
  uint8_t* rows = DibPixels(dib);
  // Row i gets index 5 at column i, on a ground of 255. Rows are stored bottom-up, so the line
  // climbs from the lower left corner. If allocation failed, `rows` is null and the empty block is
  // returned.
  for (int32_t i = 0; rows && i < height && i < width; ++i)
    rows[static_cast<size_t>(i) * static_cast<size_t>(stride) + static_cast<size_t>(i)] = 5;
  return dib;
}

void InitMonoDibRecord(DibRecord* record, int32_t width, int32_t height) {
  if (!record) return;
  *record = DibRecord{};
  record->dib = CreateMonoDib(width, height, &record->stride, &record->imageSize, &record->totalSize);
  // On failure the record stays as it was reset: width and height are set only once there is a
  // block.
  if (record->dib.empty()) return;
  record->width = width;
  record->height = height;
  LockDibRecord(record);
}

// ---- The instance's work DIB ------------------------------------------------------------------

void FillInstanceDib(int instance, uint8_t value) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // Fills from the first row to the end of the block, padding included, and leaves header and
  // colour table alone. At 1 bit, a value of 255 sets eight pixels to index 1.
  if (uint8_t* rows = DibPixels(r->WorkDib))
    std::fill(rows, r->WorkDib.data() + r->WorkDib.size(), value);
}

// The work DIB is plain memory that stays where it is: nothing is locked, so nothing unlocks.
void UnlockInstanceDib(int) {}

// Flips the pixels from from_x to to_x, both included, in one row of a 1-bit work DIB. A second
// call with the same values restores them. Rows are counted as stored, from the first one in
// memory.
void InvertInstanceDibSpan(InstanceRecord* r, int32_t from_x, int32_t to_x, int32_t row) {
  if (!r || r->WorkDib.empty()) return;
  const BitmapInfoHeader h = DibHeader(r->WorkDib);
  ViewRecord* view = r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance
                         ? r->Views[static_cast<size_t>(r->CurrentView)].get()
                         : nullptr;
  // The current view's width limits the span when there is a view, otherwise the DIB's own width
  // does.
  const int32_t width = view ? view->PixelWidth : h.width;
  if (to_x < 0 || from_x > width || h.bitCount != 1) return;
  from_x = std::max(from_x, 0);
  // The last column of the DIB limits the span as well, since a view may be wider than the work
  // DIB.
  to_x = std::min({to_x, width, h.width - 1});
  const int64_t stride = DibRowStride(h.width, 1);
  const int32_t rows = h.height < 0 ? -h.height : h.height;
  uint8_t* bits = DibPixels(r->WorkDib);
  if (!bits || row < 0 || row >= rows) return;
  uint8_t* line = bits + row * stride;
  // The leftmost pixel is the highest bit: x 10 is in byte 1 under mask 0x80 >> 2 = 0x20.
  for (int32_t x = from_x; x <= to_x; ++x) line[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
}

// ---- The DIB display state --------------------------------------------------------------------

DibState::~DibState() {
  if (palette) platform::DeleteObject(palette);
  if (bitmap) platform::DeleteObject(bitmap);
}

DibState& GetDibState() { return Engine().attachments.dib; }

// Deletes the GDI objects and clears their handles, so calling it twice is harmless. The path, the
// size and the switches `memory_dibs` and `straight_to_device` are kept, and LoadDibForDisplay
// reads the path and switches right after calling this.
void FreeDibState() {
  DibState& s = GetDibState();
  if (s.palette) platform::DeleteObject(s.palette);
  if (s.bitmap) platform::DeleteObject(s.bitmap);
  s.palette = {};
  s.bitmap = {};
  FreeGlobalBlock(s.dib);
  FreeGlobalBlock(s.header_block);
  s.palette_indices = s.drawable = false;
  s.update = {};
}

int LoadDibForDisplay() {
  FreeDibState();
  DibState& s = GetDibState();
  const std::string path = s.path;
  // 1, 2. The header and colours.
  FileHandle f = OpenFileForRead(path.c_str());
  if (f == kInvalidHandle) return LoadFailed(kCantOpen, path, false);
  s.header_block = ReadDibHeaderAndColours(f);
  CloseFileHandle(f);
  if (s.header_block.empty()) return LoadFailed(kNotLegitimate, path, false);
  // 3. Its palette.
  s.palette = CreateDibPalette(s.header_block);
  if (!s.palette) return LoadFailed(kPaletteFailed, path, false);
  // 4. Palette indices in place of the colours.
  BitmapInfoHeader h = DibHeader(s.header_block);
  if (h.bitCount != 24) {
    const uint32_t n = std::min<uint32_t>(h.clrUsed, static_cast<uint32_t>(GetDibColourCount(s.header_block.data())));
    uint8_t* table = s.header_block.data() + kDibHeaderBytes;
    for (uint32_t i = 0; i < n; ++i) {
      const auto index = static_cast<uint16_t>(i);
      // Indices are 2 bytes where the colours had 4, so index 3 lands at byte 6 and the first half
      // of the table ends up filled. Drawing from this header must then treat the table as palette
      // indices.
      std::memcpy(table + 2 * i, &index, 2);
    }
    s.palette_indices = true;
  }
  s.drawable = true;
  // 5. The whole DIB.
  const bool compressed = h.compression != platform::BI_RGB;
  if (s.memory_dibs || compressed) {
    // The picture is read again from the path, this time whole, and comes back with plain rows
    // that CreateBitmapFromDib accepts.
    s.dib = ReadDibFile(path.c_str());
    // Only a compressed picture has to be in memory. If a plain one cannot be read whole, the load
    // still succeeds with the header and palette, and no bitmap is made.
    if (s.dib.empty() && compressed) return LoadFailed(kRleFailed, path, true);
  }
  // 6. Its bitmap.
  if (!s.dib.empty() && !s.straight_to_device) {
    s.bitmap = CreateBitmapFromDib(s.dib, s.palette);
    if (!s.bitmap) return LoadFailed(kBitmapFailed, path, true);
  }
  return 1;
}

}  // namespace krt
