// The reader object of one displayed raster: an Intergraph raster file (or bytes) with its
// chained images, colour tables and tile directory; the run-position file that run-length and
// group 4 images become; and the group 4 decoder with the bounded cache of decoded tiles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_draw_state.h"
#include "engine/core/system_layer.h"
#include "engine/geometry/byte_codecs.h"
#include "platform/system/files.h"

namespace krt {

struct InstanceRecord;

// Results of the loaders and the decoders.
inline constexpr int kRasterLoadDone = 0;
inline constexpr int kRasterNoImage = 3;   // no file mapping, nothing to draw, no memory
inline constexpr int kRasterNoView = 4;    // no view of the mapping, no tile directory
inline constexpr int kGroup4DataEnded = 0;
inline constexpr int kGroup4EndOfBlock = 2;
inline constexpr int kGroup4Aborted = 22;
inline constexpr int kTileNothingToDecode = 1;
inline constexpr int kTileLinesDone = 3;

inline constexpr int kMaxChainedImages = 256;
inline constexpr int kMaxLevels = 11;
inline constexpr int kTileHeaderBytes = 128;
inline constexpr int kTileEntryBytes = 12;
inline constexpr int kRunPositionHeadBytes = 16;
inline constexpr int kProgressLines = 2500;
inline constexpr int kWorkBufferBytes = 22000;
inline constexpr int kChangeArrayStart = 256;
inline constexpr char kRasterMapCaption[] = "VozuVur";
inline constexpr char kFileMapFailed[] = "File map could not be opened.";
inline constexpr char kMapViewFailed[] = "Could not map view of file.";
inline constexpr char kRasterTempPrefix[] = "krt";

// The data types of the header word at byte 4 and of a tile header.
inline constexpr int kDataTypeBytes = 2;
inline constexpr int kDataTypeRunLength = 9;
inline constexpr int kDataTypeGroup4 = 24;
inline constexpr int kDataTypeTiled = 65;

// The bytes of one image's padded 1-bit row.
inline int32_t PackedRowBytes(int32_t width) { return (width + 31) / 32 * 4; }

struct TileEntry {
  uint32_t Start = 0;  // from the pixel data start; 0: empty tile
  uint32_t Allocated = 0;
  uint32_t Used = 0;
};

struct LevelEntry {
  uint32_t Lines = 0;
  uint32_t PixelsPerLine = 0;
  uint32_t Offset = 0;  // of its tile header, from the pixel data start
};

// One decoded tile: rows of PackedRowBytes(tile size) bytes; empty = not decoded.
struct TileCacheEntry {
  std::vector<uint8_t> Buffer;
  int32_t Stamp = 0;
};

// A read-only run-position file: 16-byte head, lines + 1 index entries, then the positions.
struct RunPositionView {
  ByteSpan bytes;
  int32_t Lines() const { return bytes.I32(4); }
  int32_t PixelsPerLine() const { return bytes.I32(8); }
  int32_t RowBytes() const { return bytes.I32(12); }
  // The change positions of a line; none for a line outside the file or left undecoded.
  std::vector<int32_t> Line(int32_t line) const;
};

class RasterImage {
 public:
  // Over an open file (mapped whole) or over bytes the caller keeps.
  RasterImage(int instance, RasterAttachment* attachment, FileHandle file,
              const uint8_t* bytes, int32_t count);
  // A raster opened alone: the header only, with an internal zeroed attachment.
  RasterImage(int instance, const RasterHeader& header);
  // Decoded pixels (JPEG, plug-ins): orientation 4, the attachment's palette.
  RasterImage(int instance, RasterAttachment* attachment, int32_t width, int32_t height,
              const uint8_t* pixels);
  ~RasterImage();
  RasterImage(const RasterImage&) = delete;
  RasterImage& operator=(const RasterImage&) = delete;

  void ResetState();
  // Frees all the object owns and deletes its temporary file.
  void Close();

  int GetScanLineOrientation() const { return orientation_; }
  void GetRotatedSize(int32_t* width, int32_t* height) const;
  // Run-length binary data into a run-position file: 0, 3 or 4.
  int LoadRunLengthImage();

  // The whole-image group 4 load, called in a row.
  int BeginGroup4Load();
  int DecodeGroup4Image();
  int FinishGroup4Load();

  // The tile directory of the image, or of the level that fits the view best (kind 66).
  int SetUpTiles();
  int SetUpTiles(double view_scale);
  void ApplyLevelScale();
  void BeginTileDecode(int32_t lines, int32_t width);
  int DecodeGroup4Tile();
  // The decoded rows of a group 4 tile, decoded on demand into the cache; null outside.
  const uint8_t* TileRows(int32_t tile);
  // The held-tile limit from the available memory, taken at each draw.
  void RefreshTileLimit();

  // What the samplers and tests read.
  bool HasImage() const { return data_.data != nullptr; }
  int32_t Kind() const { return kind_; }
  int32_t ImageCount() const { return image_count_; }
  int32_t PixelsPerLine() const { return width_; }
  int32_t Lines() const { return height_; }
  int32_t LevelWidth() const { return level_width_; }
  int32_t LevelHeight() const { return level_height_; }
  int32_t PixelDataOffset() const { return pixel_offset_; }
  int32_t DataSize() const { return static_cast<int32_t>(data_.size); }
  int32_t DataType() const { return header_.U16At(4); }
  const uint8_t* Palette() const { return palette_; }
  const RasterHeader& Header() const { return header_.header; }
  const uint8_t* BlockTwo() const { return block_two_; }
  // Fields of block two by their byte in the image (512 and up).
  uint16_t BlockTwoU16(int at) const { return ByteSpan{block_two_, sizeof block_two_}.U16(static_cast<size_t>(at - 512)); }
  uint32_t BlockTwoU32(int at) const { return ByteSpan{block_two_, sizeof block_two_}.U32(static_cast<size_t>(at - 512)); }
  const uint8_t* TileHeader() const { return tile_header_; }
  int32_t TileSize() const { return tile_size_; }
  // 1 or 3 when the tiles hold JPEG data (grey or colour), else 0.
  int JpegTileComponents() const;
  int32_t LastColumnWidth() const { return last_column_width_; }
  int32_t LastRowHeight() const { return last_row_height_; }
  int32_t TilesAcross() const { return tiles_across_; }
  int32_t TilesDown() const { return tiles_down_; }
  const std::vector<TileEntry>& Tiles() const { return tiles_; }
  int32_t HeldTileLimit() const { return held_tile_limit_; }
  int32_t DecodedTileCount() const { return decoded_tiles_; }
  bool TileHeld(int32_t tile) const {
    return tile >= 0 && static_cast<size_t>(tile) < tile_cache_.size() &&
           !tile_cache_[static_cast<size_t>(tile)].Buffer.empty();
  }
  double ScaleX() const { return scale_x_; }
  double ScaleY() const { return scale_y_; }
  void SetScales(double x, double y) { scale_x_ = x, scale_y_ = y; }
  double ExtentX() const { return extent_x_; }
  double ExtentY() const { return extent_y_; }
  const std::string& TemporaryFileName() const { return temporary_name_; }
  RunPositionView RunPositions() const;
  int32_t MostChanges() const { return most_changes_; }
  // The pixel bytes of one line of a byte image read in place; null when not in the data.
  const uint8_t* ByteRow(int32_t line) const;
  const RasterAttachment* Attachment() const { return attachment_; }
  // The drawing state the samplers start from.
  uint8_t ForegroundSource() const { return foreground_source_; }
  uint8_t BackgroundSource() const { return background_source_; }
  bool IsVertical() const { return vertical_ != 0; }
  int32_t Invert() const { return invert_; }
  int32_t Rebuild() const { return rebuild_; }
  int32_t ReductionFactor() const { return reduction_; }
  int32_t TileCountMarker() const { return tile_count_marker_; }
  int32_t WorkCapacityWords() const { return work_capacity_words_; }
  std::vector<int32_t>& RunBuffer() { return run_buffer_; }

  // Display (raster_display.cpp). PrepareDraw maps the image into the current view, chooses
  // colours and the raster operation and, while rebuilding, makes the instance's work bitmap;
  // false when that bitmap cannot be had.
  bool PrepareDraw();
  // Steps 1 to 12 but the replay and the work bitmap: where the image lies in the current view
  // and which part of it shows. False without a view.
  bool Place();
  void MapToScreen(double rotated_w, double rotated_h, int32_t* screen_w, int32_t* screen_h, int mode);
  void SampleRunsTo8Bit();
  void SampleRunsTo1Bit();
  void SampleBitsTo8Bit();
  void SampleBitsTo1Bit();
  void SampleBytes();
  void SampleBufferBytes(const uint8_t* pixels);
  void SampleRgb();
  void SampleGroup4Tiles();
  void SampleByteTiles();
  // Grey or RGB pixels of JPEG tiles, decoded on demand into the cache.
  void SampleJpegTiles();
  void BlitToView();
  void SetReduction(int32_t n) { reduction_ = n < 1 ? 1 : n; }
  // Each pixel of the data stands for this many of the image (a JPEG decoded reduced).
  void SetSourceReduction(double n) { source_reduction_ = n < 1 ? 1 : n; }
  void SetRebuild(int32_t on) { rebuild_ = on; }
  void SetInvert(int32_t on) { invert_ = on; }
  void SetKind(int32_t kind) { kind_ = kind; }
  // Packed 1-bit or 4-byte pixel rows of a converted image, read in place from the data.
  void SetPixelRows(int32_t offset) { pixel_offset_ = offset; }
  const RasterDrawState& DrawState() const { return draw_; }
  RasterDrawState& MutableDrawState() { return draw_; }
  // Destination pixels the samplers wrote since the image was made.
  int64_t SampledPixels() const { return sampled_; }

 private:
  struct HeaderCopy {
    RasterHeader header;
    uint16_t U16At(int at) const;
    int16_t I16At(int at) const { return static_cast<int16_t>(U16At(at)); }
    uint32_t U32At(int at) const;
  };

  void OpenData(FileHandle file, const uint8_t* bytes, int32_t count);
  void ReadChain();
  void ReadColourTable();
  void ReadTileHeader(int32_t header_length);
  bool CopyHeaderAt(size_t offset);
  bool MakeRunPositionFile();
  void DropRunPositionFile();
  bool WriteRunPositionHead();
  bool WritePositions(const int32_t* positions, size_t count);
  bool FlushPositions();
  bool RewriteIndex();
  int MapRunPositionFile();
  void ReleaseSource();
  bool ReadLevels();
  int DecodeLines(bool tile);
  void DecodeTile(int32_t tile);
  void DecodeRunLengthTile(const TileEntry& t, int32_t lines, int32_t width, std::vector<uint8_t>& rows);
  void DecodeJpegTileInto(const TileEntry& t, int components, std::vector<uint8_t>& pixels);
  // Display helpers (raster_display.cpp).
  void ChooseColours(bool sampler_rule);
  bool MakeWorkBitmap();
  bool BeginSampling();
  uint8_t* WorkRow(int32_t j) const { return work_bits_ + work_stride_ * j; }
  class WorkRowWriter {
   public:
    WorkRowWriter(RasterImage& image, bool one_bit);
    uint8_t* Begin(int32_t j);
    void End();

   private:
    RasterImage& image_;
    bool one_bit_;
    int32_t row_ = 0;
    std::vector<uint8_t> indices_;
  };
  const int32_t* LineRuns(int32_t line, int32_t* count);
  bool RunIsForeground(int32_t line, int32_t column);
  bool MapPixel(double i, double j, int32_t* column, int32_t* line, int32_t width, int32_t lines) const;
  void AxisTables(std::vector<int32_t>* xs, std::vector<int32_t>* ys) const;
  void SampleRuns(bool one_bit);
  bool SampleRunRows(double step, bool one_bit);
  void SampleBits(bool one_bit);
  bool SamplePackedRows(const std::vector<int32_t>& xs, const std::vector<int32_t>& ys, bool one_bit);
  void OrPackedLine(int32_t l, uint8_t* row, size_t count) const;
  uint8_t PackedBit(int32_t line, int32_t column) const;
  uint8_t ThinLineBit(int32_t line, int32_t column, int32_t destination_column) const;

  // identity
  int instance_ = 0;
  int32_t kind_ = 0;
  int32_t invert_ = 0;
  std::string temporary_name_;
  // pixel source
  const uint8_t* caller_pixels_ = nullptr;
  platform::MappedView mapped_source_;  // the source file mapped whole
  std::vector<uint8_t> mapped_copy_;    // a package entry read whole
  platform::MappedView mapped_runs_;  // the run-position file once written
  ByteSpan data_;
  size_t image_base_ = 0;
  int32_t image_count_ = 0;
  std::vector<int32_t> line_index_;
  FileHandle temporary_file_ = kInvalidHandle;
  // drawing state
  double scale_x_ = 1.0, scale_y_ = 1.0;
  int32_t rebuild_ = 1;
  int32_t reduction_ = 1;
  int32_t tile_count_marker_ = -1;
  uint8_t foreground_source_ = 255, background_source_ = 0;
  double rotation_ = 0;
  int32_t vertical_ = 0;
  int32_t most_changes_ = 0;
  std::vector<int32_t> run_buffer_;
  // header
  std::vector<uint8_t> work_buffer_;
  int32_t work_capacity_words_ = 0;
  int32_t pixel_offset_ = 0;
  int32_t orientation_ = 0;
  HeaderCopy header_;
  uint8_t block_two_[40] = {};
  uint8_t tile_header_[kTileHeaderBytes] = {};
  size_t first_tile_entry_ = 0;
  int32_t tile_size_ = 0, last_column_width_ = 0, last_row_height_ = 0;
  double extent_x_ = 0, extent_y_ = 0;
  // links
  InstanceRecord* record_ = nullptr;
  std::unique_ptr<RasterAttachment> internal_;
  RasterAttachment* attachment_ = nullptr;
  // tiles and levels
  std::vector<TileEntry> tiles_;
  LevelEntry levels_[kMaxLevels] = {};
  int32_t level_count_ = 0;
  int32_t chosen_level_ = -1;
  int32_t tiles_across_ = 0, tiles_down_ = 0;
  std::vector<TileCacheEntry> tile_cache_;
  int32_t held_tile_limit_ = 0;
  int32_t decoded_tiles_ = 0;
  bool tile_type_reported_ = false;
  // group 4 state of this image: the words to decode, the lines and the tile being filled
  size_t first_word_ = 0, last_word_ = 0;
  int32_t lines_to_decode_ = 0, line_width_ = 0, lines_done_ = 0;
  uint8_t* tile_out_ = nullptr;
  size_t tile_out_size_ = 0;
  std::vector<int32_t> write_buffer_;
  int32_t positions_written_ = 0;
  // geometry
  int32_t width_ = 0, height_ = 0, level_width_ = 0, level_height_ = 0;
  uint8_t palette_[kRasterPaletteBytes] = {};
  // display
  RasterDrawState draw_;
  int64_t sampled_ = 0;
  double source_reduction_ = 1;
  int32_t run_line_ = -1;  // the line whose positions the run buffer holds
  int32_t run_count_ = 0;
  uint8_t* work_bits_ = nullptr;
  int64_t work_stride_ = 0;
};

// The step between run samples: 1, or 1 / sx when reducing, never below the pixel factor, and
// the pixel factor itself when it is above 1.
double RunSampleStep(double sx, double factor);

// A new empty file of a unique name with the prefix "krt" in the work directory, made
// exclusively; false (and the name empty) when none could be made.
bool MakeRasterTempFileName(RasterAttachment* attachment, std::string* name);

}  // namespace krt
