/*
 * Makes one raster readable, from an open file, caller's bytes, a bare header or decoded pixels.
 * The file constructor finds the bytes with OpenData, copies the header, lets ReadChain move to
 * the wanted chained image, and only then resets the drawing state and reads colour table, tile
 * header and sizes. All reading goes through data_, and an empty data_ is how every failure is
 * shown, since HasImage tests just that. LoadRunLengthImage then writes each line's colour changes
 * to a temporary file, and MapRunPositionFile puts that file in place of the source as data_.
 * Close releases the mappings before it deletes the temporary file.
 */
#include "engine/attachments/raster_image.h"
#include "engine/attachments/raster_draw_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_box.h"
#include "engine/core/view_switches.h"
#include "platform/system/temp_files.h"

namespace krt {
namespace {

constexpr int kHeaderWtfByte = 2;
constexpr int kHeaderMatrixByte = 56;
constexpr int kHeaderWidthByte = 184;
constexpr int kHeaderLinesByte = 188;
constexpr int kHeaderOrientationByte = 194;
constexpr int kBlockTwoByte = 512;
constexpr int kBlockTwoBytes = 40;
constexpr int kCatenatedByte = 528;  // in block two: byte 16
constexpr int kColourTableTypeByte = 532;
constexpr int kColourEntriesByte = 536;
constexpr int kIgdsTableByte = 768;
constexpr int kEnvironVTableByte = 1024;
constexpr int kEnvironVEntryBytes = 8;
constexpr int kPaletteEntries = 256;
constexpr int kTileDataTypeByte = 18;
constexpr int kTileSizeByte = 120;
// Sides past this are not an image the engine can hold, whatever the header says.
constexpr uint32_t kMaxRasterSide = 1u << 24;
constexpr uint32_t kMaxTileSize = 1u << 12;
// Four 16-bit words open each run-length line.
constexpr size_t kRunLineHeadBytes = 8;

// Reads double i of the matrix, so i = 5 starts at byte 96. Sixteen doubles fill bytes 56 to 183,
// right up to the width field. The memcpy avoids an unaligned read.
double HeaderDouble(const RasterHeader& h, int i) {
  double v;
  std::memcpy(&v, h.Bytes + kHeaderMatrixByte + 8 * i, sizeof v);
  return v;
}

// Stores the low byte first whatever the host's byte order. The caller must have sized out to at
// least at + 4 bytes.
void PutLe32(std::vector<uint8_t>& out, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

uint16_t RasterImage::HeaderCopy::U16At(int at) const {
  return ByteSpan{header.Bytes, sizeof header.Bytes}.U16(static_cast<size_t>(at));
}
uint32_t RasterImage::HeaderCopy::U32At(int at) const {
  return ByteSpan{header.Bytes, sizeof header.Bytes}.U32(static_cast<size_t>(at));
}

std::vector<int32_t> RunPositionView::Line(int32_t line) const {
  const int32_t lines = Lines();
  if (line < 0 || line >= lines) return {};
  const size_t index = kRunPositionHeadBytes + 4 * static_cast<size_t>(line);
  const int32_t first = bytes.I32(index), next = bytes.I32(index + 4);
  if (first < 0 || next <= first) return {};
  const size_t data = kRunPositionHeadBytes + 4 * (static_cast<size_t>(lines) + 1);
  const size_t count = static_cast<size_t>(next - first);
  if (!bytes.Has(data + 4 * static_cast<size_t>(first), 4 * count)) return {};
  std::vector<int32_t> out(count);
  std::memcpy(out.data(), bytes.data + data + 4 * static_cast<size_t>(first), 4 * count);
  return out;
}

void RasterImageDeleter::operator()(RasterImage* image) const { delete image; }

namespace {
// Limits the data type only for the kinds listed; any other kind passes with whatever type its
// header carries.
bool IsIntergraphDataType(int kind, int type) {
  switch (kind) {
    case kKindIngrType24: case kKindIngrType9: case kKindIngrTiled: case kKindIngrTiledSub2:
    case kKindIngrType2:
      return type == kDataTypeBytes || type == kDataTypeRunLength || type == kDataTypeGroup4 ||
             type == kDataTypeTiled;
    default:
      return true;
  }
}
}  // namespace

bool MakeRasterTempFileName(RasterAttachment*, std::string* name) {
  *name = platform::WriteUniqueFile(GetWorkDirectory(), kRasterTempPrefix, "", nullptr, 0);
  return !name->empty();
}

RasterImage::RasterImage(int instance, RasterAttachment* attachment, FileHandle file,
                         const uint8_t* bytes, int32_t count)
    : instance_(instance), attachment_(attachment) {
  // A private attachment stands in when none is given, so the later steps can use attachment_
  // without testing it.
  if (!attachment_) {
    internal_ = std::make_unique<RasterAttachment>();
    attachment_ = internal_.get();
  }
  OpenData(file, bytes, count);
  if (!HasImage()) {
    ResetState();
    return;
  }
  work_buffer_.assign(kWorkBufferBytes, 0);
  // 22000 / 2 - 20 gives 10980 words.
  work_capacity_words_ = kWorkBufferBytes / 2 - 20;
  if (!CopyHeaderAt(0)) {
    // Shorter than its own header: nothing of it can be read.
    data_ = {};
    ResetState();
    return;
  }
  std::memcpy(work_buffer_.data(), header_.header.Bytes, kRasterHeaderBytes);
  // Must come before the orientation change below, because choosing a later image of the chain
  // replaces header_. The work buffer above has already taken the first image's header.
  ReadChain();
  // A TIFF page whose rows are the picture's columns (orientations 5-8) is scanned vertically,
  // each with the scan-line orientation whose mirrors turn it upright.
  switch (attachment_->Kind == kKindTiff ? attachment_->Orientation : 0) {
    case 5: header_.header.Bytes[kHeaderOrientationByte] = 3; break;
    case 6: header_.header.Bytes[kHeaderOrientationByte] = 1; break;
    case 7: header_.header.Bytes[kHeaderOrientationByte] = 0; break;
    case 8: header_.header.Bytes[kHeaderOrientationByte] = 2; break;
    default: break;
  }
  // Reads the orientation from the header, so it has to follow the switch. It also sets default
  // colours and palette, so the attachment's colours and the colour table must come after it.
  ResetState();
  if (attachment_->Attached == 1) {
    foreground_source_ = static_cast<uint8_t>(attachment_->ForegroundColor);
    background_source_ = static_cast<uint8_t>(attachment_->BackgroundColor);
  }
  ReadColourTable();
  ReadTileHeader(2 * static_cast<int16_t>(data_.U16(kHeaderWtfByte)) + 4);
  const uint32_t w = header_.U32At(kHeaderWidthByte), h = header_.U32At(kHeaderLinesByte);
  // One side over the limit leaves both sizes at 0, which LoadRunLengthImage refuses and for which
  // ByteRow has no rows.
  if (w <= kMaxRasterSide && h <= kMaxRasterSide) {
    width_ = level_width_ = static_cast<int32_t>(w);
    height_ = level_height_ = static_cast<int32_t>(h);
  }
  const RasterHeader& hd = header_.header;
  extent_x_ = width_ * HeaderDouble(hd, 0) + height_ * HeaderDouble(hd, 1);
  extent_y_ = width_ * HeaderDouble(hd, 4) + height_ * HeaderDouble(hd, 5);
  const int32_t wtf = header_.I16At(kHeaderWtfByte);
  // Rounds down to whole 512-byte blocks: 254 gives 256 / 256 * 512 = 512, and 510 gives 1024. If
  // the start it yields lies past the end of the data, data_ is cleared below and the raster
  // counts as having no image.
  pixel_offset_ = (wtf + 2) / 256 * 512;
  // Data types the reader has no decoder for are not drawn, whatever kind the probe saw.
  if (wtf < 0 || image_base_ + static_cast<size_t>(pixel_offset_) > data_.size ||
      !IsIntergraphDataType(kind_, header_.U16At(4)))
    data_ = {};
}

RasterImage::RasterImage(int instance, const RasterHeader& header) : instance_(instance) {
  internal_ = std::make_unique<RasterAttachment>();
  attachment_ = internal_.get();
  header_.header = header;
  image_count_ = 1;
  ResetState();
  std::memset(block_two_, 0, sizeof block_two_);
  // An oversized side is cut to kMaxRasterSide here, where the file constructor would leave both
  // sizes at 0.
  width_ = level_width_ = static_cast<int32_t>(std::min(header_.U32At(kHeaderWidthByte), kMaxRasterSide));
  height_ = level_height_ = static_cast<int32_t>(std::min(header_.U32At(kHeaderLinesByte), kMaxRasterSide));
}

RasterImage::RasterImage(int instance, RasterAttachment* attachment, int32_t width,
                         int32_t height, const uint8_t* pixels)
    : instance_(instance), caller_pixels_(pixels), attachment_(attachment) {
  if (!attachment_) {
    internal_ = std::make_unique<RasterAttachment>();
    attachment_ = internal_.get();
  }
  // Set before ResetState, which copies it to orientation_; 4 lies outside 0 to 3, so the image is
  // not treated as vertical.
  header_.header.Bytes[kHeaderOrientationByte] = 4;
  ResetState();
  std::memset(block_two_, 0, sizeof block_two_);
  width_ = level_width_ = std::max(width, 0);
  height_ = level_height_ = std::max(height, 0);
  // Has to follow ResetState, which overwrites the palette.
  std::memcpy(palette_, attachment_->Palette, sizeof palette_);
}

// The mappings, the file handle and the temporary file are released through Close.
RasterImage::~RasterImage() { Close(); }

// Forgets the temporary file's name without deleting the file, so it belongs before a run-position
// file is made or after Close. Data, sizes and header are left as they are.
void RasterImage::ResetState() {
  line_index_.clear();
  run_buffer_.clear();
  tiles_.clear();
  tile_cache_.clear();
  decoded_tiles_ = 0;
  kind_ = attachment_ ? attachment_->Kind : 0;
  tile_count_marker_ = -1;
  record_ = GetInstanceRecord(instance_);
  invert_ = 0;
  rebuild_ = 1;
  foreground_source_ = 255;
  background_source_ = 0;
  orientation_ = static_cast<int8_t>(header_.header.Bytes[kHeaderOrientationByte]);
  rotation_ = 0;
  temporary_name_.clear();
  vertical_ = orientation_ >= 0 && orientation_ <= 3 ? 1 : 0;
  // Bilevel images draw their foreground with index 255, which an EnvironV table never sets.
  std::memset(palette_, 0, sizeof palette_);
  std::memset(palette_ + 3 * 255, 255, 3);
}

// Caller's bytes are used in place and must outlive the object. For a file, the mapping is tried
// first and reading into mapped_copy_ is the fallback, also when mapping fails. If neither works,
// data_ stays empty and the constructor stops early.
void RasterImage::OpenData(FileHandle file, const uint8_t* bytes, int32_t count) {
  if (bytes) {
    data_ = ByteSpan{bytes, static_cast<size_t>(std::max(count, 0))};
    return;
  }
  if (file == kInvalidHandle) return;
  // A disk file is mapped; a package entry has no file to map and is read into memory.
  if (!IsStreamHandle(file) && platform::MapOpenFileReadOnly(file, &mapped_source_)) {
    // Sizes are passed on as int32_t, by DataSize for one, so a larger view is given up.
    if (mapped_source_.size <= INT32_MAX) {
      data_ = ByteSpan{mapped_source_.data, mapped_source_.size};
      return;
    }
    platform::UnmapFile(&mapped_source_);
  }
  const int32_t length = GetFileLength(file);
  bool read = length > 0;
  if (read) {
    try {
      mapped_copy_.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  read = read && SetFilePosition(file, 0, 0) == 0 &&
         ReadFileBytes(file, mapped_copy_.data(), length) == length;
  if (!read) {
    mapped_copy_ = {};
    ShowMessageBox(kNoOwner, kFileMapFailed, kRasterMapCaption, kBoxOk);
    return;
  }
  // Leaves the handle at the start of the file again after the read.
  SetFilePosition(file, 0, 0);
  data_ = ByteSpan{mapped_copy_.data(), mapped_copy_.size()};
}

// A failed call changes neither header_ nor block_two_, so the previous image's header stays in
// force.
bool RasterImage::CopyHeaderAt(size_t offset) {
  if (!data_.Has(offset, kRasterHeaderBytes)) return false;
  std::memcpy(header_.header.Bytes, data_.data + offset, kRasterHeaderBytes);
  // Block two runs 32 bytes past the 520 copied; what the file does not hold reads as zero.
  std::memset(block_two_, 0, sizeof block_two_);
  for (int i = 0; i < kBlockTwoBytes; ++i) block_two_[i] = data_.U8(offset + kBlockTwoByte + static_cast<size_t>(i));
  return true;
}

void RasterImage::ReadChain() {
  image_count_ = 1;
  uint32_t next = data_.U32(kCatenatedByte);
  // Links are offsets from the start of the data, not from the image holding them: a link of 4096
  // makes the next one be read at 4096 + 528 = 4624. The limit on the count also ends a chain that
  // loops back on itself. Kinds other than kKindIngrType24 count as one image.
  while (next > 0 && next < data_.size && image_count_ < kMaxChainedImages &&
         attachment_->Kind == kKindIngrType24) {
    ++image_count_;
    next = data_.U32(static_cast<size_t>(next) + kCatenatedByte);
  }
  if (attachment_->Kind == kKindTiff) return;
  attachment_->ImageCount = image_count_;
  const int32_t wanted = std::clamp(attachment_->ImageNumber, 0, image_count_ - 1);
  if (image_count_ > 1 && wanted > 0) {
    size_t at = 0;
    for (int32_t i = 0; i < wanted; ++i) {
      const uint32_t p = data_.U32(at + kCatenatedByte);
      // A missing or unreadable link stops the walk at the last image whose header was copied, so
      // image_base_ and header_ still describe the same image.
      if (p == 0 || !CopyHeaderAt(p)) break;
      at = p;
    }
    image_base_ = at;
  }
  attachment_->CurrentImage = attachment_->ImageNumber;
}

// Type 1 is a full table copied in one piece. Type 2 is a list of 8-byte entries, each a slot
// number and three 16-bit components of which the high byte is kept, so 0x8000 becomes 128. Other
// types keep the palette of ResetState.
void RasterImage::ReadColourTable() {
  const size_t base = image_base_;
  switch (BlockTwoU16(kColourTableTypeByte)) {
    case 1:
      if (data_.Has(base + kIgdsTableByte, kRasterPaletteBytes))
        std::memcpy(palette_, data_.data + base + kIgdsTableByte, kRasterPaletteBytes);
      break;
    case 2: {
      const uint32_t entries = std::min<uint32_t>(BlockTwoU32(kColourEntriesByte), kPaletteEntries);
      for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = base + kEnvironVTableByte + kEnvironVEntryBytes * i;
        if (!data_.Has(at, kEnvironVEntryBytes)) break;
        const uint16_t slot = data_.U16(at);
        // Keeps slot 255 for the foreground, and keeps larger slot numbers from writing past the
        // palette.
        if (slot > 254) continue;
        for (int c = 0; c < 3; ++c)
          palette_[3 * slot + static_cast<size_t>(c)] = static_cast<uint8_t>(data_.U16(at + 2 + 2 * static_cast<size_t>(c)) >> 8);
      }
      break;
    }
    default:
      break;
  }
}

// A tile_size_ of 0 afterwards means that the image has no usable tiles.
void RasterImage::ReadTileHeader(int32_t header_length) {
  std::memset(tile_header_, 0, sizeof tile_header_);
  tile_size_ = last_column_width_ = last_row_height_ = 0;
  if (header_length < 0) return;
  const size_t at = image_base_ + static_cast<size_t>(header_length);
  if (data_.Has(at, kTileHeaderBytes)) std::memcpy(tile_header_, data_.data + at, kTileHeaderBytes);
  first_tile_entry_ = at + kTileHeaderBytes;
  const uint32_t t = ByteSpan{tile_header_, kTileHeaderBytes}.U32(kTileSizeByte);
  // Only tiled files have a tile header; elsewhere these bytes are pixels.
  if (header_.U16At(4) != kDataTypeTiled || t == 0 || t > kMaxTileSize) return;
  tile_size_ = static_cast<int32_t>(t);
  const uint32_t w = header_.U32At(kHeaderWidthByte), h = header_.U32At(kHeaderLinesByte);
  // The last column and row hold what is left over, or a full tile when the side divides evenly:
  // width 1000 with tiles of 256 leaves 232, and width 1024 gives 256.
  last_column_width_ = static_cast<int32_t>(w % t ? w % t : t);
  last_row_height_ = static_cast<int32_t>(h % t ? h % t : t);
}

void RasterImage::GetRotatedSize(int32_t* width, int32_t* height) const {
  double w = level_width_, h = level_height_;
  // Vertical scan lines run along the picture's columns, so the sides change places before the
  // rotation is applied.
  if (vertical_) std::swap(w, h);
  // Brings the angle into 0 to 360, since fmod keeps the sign: -90 becomes 270. The display option
  // then adds its quarter turn.
  double angle = std::fmod(rotation_, 360.0);
  if (angle < 0) angle += 360.0;
  if (GetDisplayOption(instance_, kOptionRotate90) == 1) angle += 90.0;
  const double c = std::cos(angle / 57.29577951308232), s = std::sin(angle / 57.29577951308232);
  double bw = 0, bh = 0, min_x = 0, min_y = 0;
  RotatedBox(w, h, c, s, &bw, &bh, &min_x, &min_y);
  if (width) *width = static_cast<int32_t>(bw);
  if (height) *height = static_cast<int32_t>(bh);
}

const uint8_t* RasterImage::ByteRow(int32_t line) const {
  if (caller_pixels_) {
    if (line < 0 || line >= height_) return nullptr;
    return caller_pixels_ + static_cast<size_t>(line) * static_cast<size_t>(width_);
  }
  if (!HasImage() || DataType() != kDataTypeBytes || line < 0 || line >= height_) return nullptr;
  const size_t at = image_base_ + static_cast<size_t>(pixel_offset_) +
                    static_cast<size_t>(line) * static_cast<size_t>(width_);
  return data_.Has(at, static_cast<size_t>(width_)) ? data_.data + at : nullptr;
}

// The view borrows the mapping and must not be used after Close.
RunPositionView RasterImage::RunPositions() const {
  if (!mapped_runs_.data) return {};
  return RunPositionView{ByteSpan{mapped_runs_.data, mapped_runs_.size}};
}

// --- the run-position file ---------------------------------------------------------------

bool RasterImage::MakeRunPositionFile() {
  if (!MakeRasterTempFileName(attachment_, &temporary_name_)) return false;
  temporary_file_ = OpenFileForUpdate(temporary_name_.c_str());
  if (!attachment_->Header) attachment_->Header = std::make_unique<RasterHeader>();
  *attachment_->Header = header_.header;
  // The extra entry marks where the last line's positions end.
  line_index_.assign(static_cast<size_t>(height_) + 1, 0);
  positions_written_ = 0;
  most_changes_ = 0;
  write_buffer_.clear();
  if (temporary_file_ != kInvalidHandle && WriteRunPositionHead()) return true;
  DropRunPositionFile();
  return false;
}

// Closes the handle first, since some systems refuse to delete an open file. Handle and name are
// reset, so a second call does nothing.
void RasterImage::DropRunPositionFile() {
  if (temporary_file_ != kInvalidHandle) CloseFileHandle(temporary_file_);
  temporary_file_ = kInvalidHandle;
  if (!temporary_name_.empty()) platform::RemoveFile(temporary_name_);
  temporary_name_.clear();
}

// The index written here is only zeros; it reserves the space so that positions can be appended
// behind it, and RewriteIndex fills in the real values once they are known. A width of 100 gives a
// row size of (100 + 31) / 32 * 4 = 16 bytes.
bool RasterImage::WriteRunPositionHead() {
  std::vector<uint8_t> head(kRunPositionHeadBytes, 0);
  PutLe32(head, 4, height_);
  PutLe32(head, 8, width_);
  PutLe32(head, 12, PackedRowBytes(width_));
  if (WriteFileBytes(temporary_file_, head.data(), kRunPositionHeadBytes) != kRunPositionHeadBytes)
    return false;
  return RewriteIndex();
}

bool RasterImage::WritePositions(const int32_t* positions, size_t count) {
  write_buffer_.insert(write_buffer_.end(), positions, positions + count);
  // Counts positions still in the buffer too, so the next line's index entry is right whether or
  // not they have reached the file.
  positions_written_ += static_cast<int32_t>(count);
  return write_buffer_.size() < (1u << 16) || FlushPositions();
}

bool RasterImage::FlushPositions() {
  if (write_buffer_.empty()) return true;
  const auto bytes = static_cast<int32_t>(write_buffer_.size() * 4);
  const bool ok = WriteFileBytes(temporary_file_, write_buffer_.data(), bytes) == bytes;
  // Emptied even after a failed write, so the buffer cannot keep growing; the caller learns of the
  // failure from the result.
  write_buffer_.clear();
  return ok;
}

// Ends with the file position at the end of the file, where the next positions are to be written.
bool RasterImage::RewriteIndex() {
  const auto bytes = static_cast<int32_t>(line_index_.size() * 4);
  return SetFilePosition(temporary_file_, kRunPositionHeadBytes, 0) == kRunPositionHeadBytes &&
         WriteFileBytes(temporary_file_, line_index_.data(), bytes) == bytes &&
         SetFilePosition(temporary_file_, 0, 2) >= 0;
}

void RasterImage::ReleaseSource() {
  platform::UnmapFile(&mapped_source_);
  mapped_copy_ = {};
  // Assigning an empty list may keep the vector's storage; this asks for it to be given back.
  mapped_copy_.shrink_to_fit();
  data_ = {};
}

// Frees the source before mapping the new file, so from here on data_ holds positions and no
// longer the raster's own bytes. If mapping fails, data_ stays empty and the temporary file
// remains until Close.
int RasterImage::MapRunPositionFile() {
  if (temporary_file_ != kInvalidHandle) CloseFileHandle(temporary_file_);
  temporary_file_ = kInvalidHandle;
  ReleaseSource();
  if (!platform::MapFileReadOnly(temporary_name_, &mapped_runs_)) {
    ShowMessageBox(kNoOwner, kFileMapFailed, kRasterMapCaption, kBoxOk);
    return kRasterNoImage;
  }
  data_ = ByteSpan{mapped_runs_.data, mapped_runs_.size};
  image_base_ = 0;
  // The 16-byte head plus 4 * (height + 1) index bytes: 100 lines put the first position at byte
  // 420.
  pixel_offset_ = 4 * height_ + 20;
  // Room for the line with the most changes, which is enough for any single line.
  if (most_changes_ > 0) run_buffer_.assign(static_cast<size_t>(most_changes_), 0);
  return kRasterLoadDone;
}

// Turns run lengths into running sums: in an image 100 wide, the runs 10, 5 and 85 become the
// positions 10, 15 and 100. Success leaves the image reading from the mapped position file.
int RasterImage::LoadRunLengthImage() {
  if (!HasImage() || DataType() != kDataTypeRunLength) return kRasterNoImage;
  // The constructor clears data_ when this start lies past the end, which keeps the subtraction
  // below from wrapping.
  const size_t start = image_base_ + static_cast<size_t>(pixel_offset_);
  // Every line takes at least its four head words: more lines than that cannot be there.
  if (width_ <= 0 || height_ <= 0 ||
      static_cast<size_t>(height_) > (data_.size - start) / kRunLineHeadBytes)
    return kRasterNoImage;
  if (!MakeRunPositionFile()) return kRasterNoImage;
  bool written = true;
  std::vector<int32_t> positions;
  size_t at = start;
  int32_t last = 0;
  for (int32_t line = 0; line < height_ && data_.Has(at, kRunLineHeadBytes); ++line) {
    const int32_t words = data_.U16(at + 2);
    at += kRunLineHeadBytes;
    // The count at byte 2 includes the last two head words, so 5 means three runs, and 2 or less
    // means none.
    const size_t runs = words > 2 ? static_cast<size_t>(words - 2) : 0;
    positions.clear();
    int32_t sum = 0;
    for (size_t i = 0; i < runs && data_.Has(at + 2 * i, 2); ++i) {
      const int16_t run = static_cast<int16_t>(data_.U16(at + 2 * i));
      // A negative run or one past the width ends the line: the rest is not a picture.
      if (run < 0 || sum + run > width_) break;
      sum += run;
      positions.push_back(sum);
    }
    // Skips all the runs the line declares, even if the loop stopped early, so the next line's
    // head is still found.
    at += 2 * runs;
    line_index_[static_cast<size_t>(line)] = positions_written_;
    // The write comes first in the expression so that it runs even after an earlier failure, while
    // written remembers any failure until the end.
    written = WritePositions(positions.data(), positions.size()) && written;
    most_changes_ = std::max(most_changes_, static_cast<int32_t>(positions.size()));
    last = line + 1;
  }
  written = FlushPositions() && written;
  // Lines the data ends before have no positions.
  std::fill(line_index_.begin() + last, line_index_.end(), positions_written_);
  // Only now are all the entries final, so the zeros reserved at the start can be replaced.
  written = RewriteIndex() && written;
  if (!written) {
    // A partly written file is not kept; Close also drops the source, so HasImage is false
    // afterwards.
    Close();
    return kRasterNoImage;
  }
  return MapRunPositionFile();
}

void RasterImage::Close() {
  // The run-position file is unmapped before DropRunPositionFile deletes it, as a mapped file may
  // not be removable.
  platform::UnmapFile(&mapped_runs_);
  ReleaseSource();
  DropRunPositionFile();
  work_buffer_ = {};
  line_index_ = {};
  run_buffer_ = {};
  tiles_ = {};
  tile_cache_ = {};
  write_buffer_ = {};
  decoded_tiles_ = 0;
}

}  // namespace krt
