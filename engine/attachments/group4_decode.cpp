// The group 4 decoder of whole images and tiles, the tile directory and levels, and the cache
// of decoded tiles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/attachments/group4_codes.h"
#include "engine/attachments/jpeg_tiles.h"
#include "engine/attachments/raster_image.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/time_text.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/tool_services.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"

namespace krt {
namespace {

constexpr char kOutOfMemory[] = "Out of Memory";
constexpr char kLoadAborted[] = "Raster Load Aborted";
constexpr char kLoadedAll[] = "Loaded 100 %";
constexpr char kTileTypeNotSupported[] = "Raster tile type %d is not supported";
constexpr int32_t kHiddenSlot = -3;
constexpr int kAbortRequested = 99;
constexpr size_t kPacketHeadBytes = 20;
constexpr size_t kPacketLevelCountByte = 16;
constexpr size_t kLevelEntryBytes = 16;
constexpr size_t kLevelOffsetBytes = 12;
// An end-of-line code is eleven zeros followed by a one.
constexpr int kEndOfLineBits = 12;
constexpr int kApplicationPacketByte = 540;
constexpr int kTileDataTypeByte = 18;

Group4State& Decoder() { return Engine().attachments.group4; }

// Both change arrays at the given capacity, with the hidden slot and two end marks.
bool SizeChangeArrays(Group4State& g, int32_t capacity) {
  // Lets a test run take the same path as a real allocation failure.
  if (platform::InjectedFault(platform::FaultKind::kAllocate)) return false;
  try {
    // The three extra places are the hidden slot in front and the two end marks behind the
    // positions. Resizing keeps the values but may move the arrays, so pointers into them have to
    // be taken again.
    g.LineA.resize(static_cast<size_t>(capacity) + 3, 0);
    g.LineB.resize(static_cast<size_t>(capacity) + 3, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  g.LineA[0] = g.LineB[0] = kHiddenSlot;
  g.Capacity = capacity;
  return true;
}

// Looks without consuming, so the caller decides whether the code is skipped.
bool IsEndOfLine(Group4Bits& bits) {
  return bits.Remaining() >= kEndOfLineBits && bits.Peek(kEndOfLineBits) == 1;
}

enum class Mode { kVertical, kHorizontal, kPass, kEndOfLine, kBad };

// The next mode code; d gets the vertical offset.
Mode ReadMode(Group4Bits& bits, int* d) {
  // Seven bits cover the longest vertical code. The bits 0000011 give b == 3, an offset of +3 and
  // a length of 7.
  const uint32_t b = bits.Peek(7);
  int length = 0;
  Mode mode = Mode::kVertical;
  if (b & 0x40) length = 1, *d = 0;
  else if ((b >> 4) == 0x3) length = 3, *d = 1;
  else if ((b >> 4) == 0x2) length = 3, *d = -1;
  else if ((b >> 4) == 0x1) length = 3, mode = Mode::kHorizontal;
  else if ((b >> 3) == 0x1) length = 4, mode = Mode::kPass;
  else if ((b >> 1) == 0x3) length = 6, *d = 2;
  else if ((b >> 1) == 0x2) length = 6, *d = -2;
  else if (b == 0x3) length = 7, *d = 3;
  else if (b == 0x2) length = 7, *d = -3;
  else if (b == 0 && IsEndOfLine(bits)) length = kEndOfLineBits, mode = Mode::kEndOfLine;
  else return Mode::kBad;
  // A code that reaches into the zeros past the end is bad. The bits are skipped only after this
  // test, so a bad code leaves the reader where it was.
  if (static_cast<uint64_t>(length) > bits.Remaining()) return Mode::kBad;
  bits.Skip(length);
  return mode;
}

}  // namespace

// One line being coded against its reference line. Positions count from 1; width + 1 is the
// changing element after the last pixel.
struct Group4Line {
  // The arrays belong to the shared decoder state, so only one line coder can work at a time.
  Group4State& g;
  int32_t end;  // width + 1
  int32_t* coding;
  int32_t* reference;
  // The positions come in pairs, the start of a black run and the position after its end, so both
  // counts are even.
  int32_t coded = 0, referenced = 0;
  // 0 stands for the place before the first pixel, which lets a change at position 1 still lie
  // beyond it.
  int32_t a0 = 0;
  bool black = false;
  int32_t ib = 0;  // index of b1 in the reference line
  bool failed = false;

  Group4Line(Group4State& state, int32_t width) : g(state), end(width + 1) {
    coding = g.LineA.data() + 1;
    reference = g.LineB.data() + 1;
    // The first line is coded against an all-white line: no runs, just the two end marks.
    reference[0] = reference[1] = end;
  }
  // b1: the first run start beyond a0 while white, the first run end while black.
  int32_t FindB1() {
    // A vertical code with a negative offset can leave b1 behind the last index used, so the
    // search starts two entries back.
    int32_t i = std::max(0, ib - 2);
    // Even indices hold run starts and odd ones run ends, so parity selects the kind of change.
    // Steps of two can stop at referenced + 1, which is why two end marks are needed.
    if ((i & 1) != (black ? 1 : 0)) ++i;
    while (i < referenced && reference[i] <= a0) i += 2;
    ib = i;
    return reference[i];
  }
  int32_t B2() const { return ib + 1 <= referenced ? reference[ib + 1] : end; }
  void Add(int32_t s, int32_t e) {
    // An empty run is dropped, so the stored positions keep rising.
    if (e <= s) return;
    // A pass code splits a black run in two. Pieces 5 to 9 and 9 to 12 are joined here to 5 to 12.
    if (coded > 0 && coding[coded - 1] == s) {
      coding[coded - 1] = e;
      return;
    }
    // Keeps room for this pair and for the end marks that NextLine writes after the last position.
    if (coded > g.Capacity - 4) Grow();
    if (failed) return;
    coding[coded++] = s;
    coding[coded++] = e;
  }
  void Grow() {
    // Noted before the resize, because after it the old pointers can no longer be compared with
    // the arrays.
    const bool a_codes = coding == g.LineA.data() + 1;
    // The limit keeps the doubled capacity within int32.
    if (g.Capacity > (1 << 28) || !SizeChangeArrays(g, g.Capacity * 2)) {
      failed = true;
      return;
    }
    coding = (a_codes ? g.LineA : g.LineB).data() + 1;
    reference = (a_codes ? g.LineB : g.LineA).data() + 1;
  }
  void NextLine() {
    // The finished line becomes the reference, and the storage of the old reference is overwritten
    // by the next line.
    std::swap(coding, reference);
    referenced = coded;
    reference[referenced] = reference[referenced + 1] = end;
    coded = 0;
    a0 = 0;
    black = false;
    ib = 0;
  }
};

// First step of loading a whole image; DecodeGroup4Image and FinishGroup4Load follow. It checks
// the header against the data, creates the position file and sets the range to decode. On failure
// the later steps find no temporary file and return early.
int RasterImage::BeginGroup4Load() {
  Group4State& g = Decoder();
  InitGroup4DecodeTables(g);
  g.ProgressLines = 0;
  lines_done_ = 0;
  if (!HasImage() || DataType() != kDataTypeGroup4 || width_ <= 0 || height_ <= 0)
    return kRasterNoImage;
  const size_t start = image_base_ + static_cast<size_t>(pixel_offset_);
  // A line takes at least one bit: more lines than bits cannot be in the data.
  if (static_cast<uint64_t>(height_) > (data_.size - start) * 8) return kRasterNoImage;
  if (!MakeRunPositionFile()) return kRasterNoImage;
  // Stays 0 while lines are decoded and returns to 1 once the positions are mapped, or below when
  // memory runs out.
  if (record_) record_->RasterReady = 0;
  if (g.LineA.empty() && !SizeChangeArrays(g, g.Capacity)) {
    HostShowPrompt(instance_, kOutOfMemory);
    Close();  // nothing to finish: the draw finds no image
    if (record_) record_->RasterReady = 1;
    return kRasterNoImage;
  }
  // The range is held in 16-bit words; DecodeLines doubles both ends to get bytes.
  first_word_ = start / 2;
  last_word_ = data_.size / 2;
  line_width_ = width_;
  lines_to_decode_ = height_;
  return kRasterLoadDone;
}

int RasterImage::DecodeGroup4Image() {
  if (temporary_file_ == kInvalidHandle || Decoder().LineA.empty()) return kGroup4DataEnded;
  return DecodeLines(false);
}

// Also works after a load that stopped early, since it relies on lines_done_ and not on the image
// height.
int RasterImage::FinishGroup4Load() {
  if (temporary_file_ == kInvalidHandle) return kRasterNoImage;
  bool written = FlushPositions();
  // One entry past the last line marks where that line's positions end.
  line_index_[static_cast<size_t>(lines_done_)] = positions_written_;
  // RewriteIndex stands first, so it runs even when the flush has failed.
  written = RewriteIndex() && written;
  if (!written) {
    Close();
    return kRasterNoImage;
  }
  const int result = MapRunPositionFile();
  if (result != kRasterLoadDone) return result;
  HostShowPrompt(instance_, kLoadedAll);
  if (record_) record_->RasterReady = 1;
  return kRasterLoadDone;
}

// Tiles share the line counters with whole images. The word range and output buffer are not set
// here; DecodeTile sets them before DecodeGroup4Tile runs.
void RasterImage::BeginTileDecode(int32_t lines, int32_t width) {
  InitGroup4DecodeTables(Decoder());
  lines_to_decode_ = lines;
  line_width_ = width;
  lines_done_ = 0;
}

int RasterImage::DecodeGroup4Tile() {
  // A first word of 0 is taken as a tile without data, and its buffer keeps its background.
  if (!data_.Has(first_word_ * 2, 2) || data_.U16(first_word_ * 2) == 0) return kTileNothingToDecode;
  Group4State& g = Decoder();
  if (g.LineA.empty() && !SizeChangeArrays(g, g.Capacity)) {
    HostShowPrompt(instance_, kOutOfMemory);
    return kRasterNoImage;
  }
  return DecodeLines(true);
}

// Decodes line by line from first_word_ on. Each mode code moves a0 to the right and may add a
// black run; once a0 reaches the line's end, the line is stored and becomes the reference for the
// next. Tiles are set as pixels in tile_out_, whole images as positions in the temporary file. The
// result tells how decoding stopped, and lines_done_ tells how far it came.
int RasterImage::DecodeLines(bool tile) {
  Group4State& g = Decoder();
  if (first_word_ >= last_word_ || line_width_ <= 0) return kGroup4DataEnded;
  Group4Bits bits(data_.data + 2 * first_word_, 2 * (last_word_ - first_word_));
  Group4Line line(g, line_width_);
  const size_t row_bytes = static_cast<size_t>(PackedRowBytes(line_width_));
  line.FindB1();
  while (lines_done_ < lines_to_decode_) {
    if (bits.Remaining() == 0) return kGroup4DataEnded;
    int d = 0;
    switch (ReadMode(bits, &d)) {
      case Mode::kVertical: {
        // The new change is b1 plus the offset, held between a0 and the line's end. With b1 at 10,
        // an offset of -2 and a0 at 4 it is 8, and if the colour is black the run 4 to 8 is added.
        const int32_t a1 = std::clamp(line.reference[line.ib] + d, std::max(line.a0, 1), line.end);
        if (line.black) line.Add(line.a0, a1);
        line.a0 = a1;
        line.black = !line.black;
        break;
      }
      case Mode::kHorizontal: {
        // Run lengths count from the first pixel, so the place before the line is moved to
        // position 1.
        if (line.a0 == 0) line.a0 = 1;
        const int64_t first = ReadGroup4Run(g, bits, line.black);
        const int64_t second = first < 0 ? -1 : ReadGroup4Run(g, bits, !line.black);
        if (second < 0) return kGroup4DataEnded;
        // The sum is formed in 64 bits, because two runs of up to 2^30 would overflow int32, and
        // is then cut at the line's end.
        const auto upto = [&](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, line.end)); };
        if (line.black) {
          line.Add(line.a0, upto(line.a0 + first));
          line.a0 = upto(line.a0 + first + second);
        } else {
          // From a0 = 1, a white run of 3 and a black run of 5 give the black run 4 to 9 and leave
          // a0 at 9.
          line.a0 = upto(line.a0 + first);
          line.Add(line.a0, upto(line.a0 + second));
          line.a0 = upto(line.a0 + second);
        }
        break;
      }
      case Mode::kPass: {
        // The colour stays the same after a pass, so a black run goes on with the next code and
        // Add joins the parts.
        const int32_t b2 = std::min(line.B2(), line.end);
        if (line.black) line.Add(line.a0, b2);
        line.a0 = std::max(line.a0, b2);
        break;
      }
      case Mode::kEndOfLine:
        // Two end-of-line codes in a row close the block; a single one is skipped and decoding
        // goes on.
        if (IsEndOfLine(bits)) return kGroup4EndOfBlock;
        continue;
      case Mode::kBad:
        return kGroup4DataEnded;
    }
    if (line.failed) {
      HostShowPrompt(instance_, kOutOfMemory);
      return kGroup4DataEnded;
    }
    // Both a0 and the colour may have changed, so b1 has to be found again before the next mode
    // code is used.
    if (line.a0 < line.end) {
      line.FindB1();
      continue;
    }
    // The line is complete: positions are stored counted from 0, as run-length lines are.
    for (int32_t i = 0; i < line.coded; ++i) line.coding[i] -= 1;
    if (tile) {
      uint8_t* row = tile_out_ + row_bytes * static_cast<size_t>(lines_done_);
      // Tested for each line, so the buffer is not overrun whatever size the caller supplied.
      if (tile_out_size_ < row_bytes * (static_cast<size_t>(lines_done_) + 1)) return kGroup4DataEnded;
      std::memset(row, 0, row_bytes);
      // The pair 4 to 9 has become 3 to 8 and sets pixels 3 to 7, which is 0x1F in the first byte.
      for (int32_t i = 0; i + 1 < line.coded; i += 2)
        for (int32_t x = line.coding[i]; x < line.coding[i + 1]; ++x)
          row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    } else {
      // Taken before the write, so the entry points at the line's first position.
      line_index_[static_cast<size_t>(lines_done_)] = positions_written_;
      WritePositions(line.coding, static_cast<size_t>(line.coded));
      most_changes_ = std::max(most_changes_, line.coded);
    }
    // The line is the next reference, and reference positions count from 1.
    for (int32_t i = 0; i < line.coded; ++i) line.coding[i] += 1;
    ++lines_done_;
    line.NextLine();
    line.FindB1();
    if (++g.ProgressLines % kProgressLines == 0) {
      char text[64];
      // The line counter runs on across tiles, so the total is the height times the tiles across:
      // with 1000 lines and 4 tiles across, 1000 decoded lines are 25 %.
      const int64_t total = tile ? int64_t{height_} * std::max(tiles_across_, 1) : height_;
      std::snprintf(text, sizeof text, "Loading %d %%",
                    static_cast<int>(g.ProgressLines * 100 / std::max<int64_t>(total, 1)));
      HostShowPrompt(instance_, text);
      // Input is polled only together with the progress text, so an abort takes effect after at
      // most kProgressLines further lines.
      if (PollAbortInput(instance_) == kAbortRequested) {
        HostShowPrompt(instance_, kLoadAborted);
        return kGroup4Aborted;
      }
    }
  }
  if (tile) return kTileLinesDone;
  // All lines are there; the end-of-facsimile block may follow.
  if (IsEndOfLine(bits)) {
    // The first end-of-line code is consumed so that the second can be seen.
    bits.Skip(kEndOfLineBits);
    if (IsEndOfLine(bits)) return kGroup4EndOfBlock;
  }
  return kGroup4DataEnded;
}

// --- tiles and levels --------------------------------------------------------------------

bool RasterImage::ReadLevels() {
  // Cleared first, so each early return leaves the image without levels.
  level_count_ = 0;
  const uint32_t packet = BlockTwoU32(kApplicationPacketByte);
  if (packet == 0) return false;
  const size_t head = image_base_ + packet;
  if (!data_.Has(head, kPacketHeadBytes)) return false;
  // The count comes from the file and is limited to what levels_ can hold.
  const uint32_t count = std::min<uint32_t>(data_.U32(head + kPacketLevelCountByte), kMaxLevels);
  const size_t entries = head + kPacketHeadBytes;
  // The offsets follow the whole list of level entries. For 3 levels they start 48 bytes after the
  // entries, and 84 bytes in all must lie in the data.
  const size_t offsets = entries + kLevelEntryBytes * count;
  if (count == 0 || !data_.Has(entries, (kLevelEntryBytes + kLevelOffsetBytes) * count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    levels_[i].Lines = data_.U32(entries + kLevelEntryBytes * i);
    levels_[i].PixelsPerLine = data_.U32(entries + kLevelEntryBytes * i + 4);
    levels_[i].Offset = data_.U32(offsets + kLevelOffsetBytes * i);
  }
  level_count_ = static_cast<int32_t>(count);
  return true;
}

int RasterImage::SetUpTiles() {
  // Without a valid current view the tiles are chosen as for a scale of 1.
  double view_scale = 1.0;
  if (record_ && record_->CurrentView >= 0 &&
      record_->CurrentView < static_cast<int32_t>(record_->Views.size()))
    if (const ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get())
      view_scale = v->XScale;
  return SetUpTiles(view_scale);
}

int RasterImage::SetUpTiles(double view_scale) {
  if (!HasImage() || tile_size_ <= 0) return kRasterNoView;
  const double t = tile_size_;
  const double pixel = attachment_->PixelScale[0];
  // -1 stands for the full-resolution image, and the sizes and directory set here hold unless a
  // level fits better.
  chosen_level_ = -1;
  level_width_ = width_;
  level_height_ = height_;
  size_t entries = first_tile_entry_;
  int32_t lines = attachment_->Height > 0 ? attachment_->Height : height_;
  int32_t across = attachment_->Width > 0 ? attachment_->Width : width_;
  if (ReadLevels() && kind_ == kKindIngrTiledSub2) {
    // The misfit is how far a tile's size on screen is from its own pixel size. For 256-pixel
    // tiles, pixel scale 1 and view scale 0.25, full resolution shows 64 pixels and misses by 192,
    // while a level with a quarter of the width shows 256 and misses by 0.
    double best = std::fabs(t * pixel * view_scale - t);
    for (int32_t i = 0; i < level_count_; ++i) {
      const LevelEntry& l = levels_[i];
      // Levels narrower than one tile are passed over, which also rules out a division by zero
      // below.
      if (l.PixelsPerLine < static_cast<uint32_t>(tile_size_) || l.Lines == 0) continue;
      const double misfit =
          std::fabs(t * pixel * view_scale * (static_cast<double>(width_) / l.PixelsPerLine) - t);
      // On equal misfits the full resolution or the earlier level stays chosen.
      if (misfit < best) best = misfit, chosen_level_ = i;
    }
  }
  if (chosen_level_ >= 0) {
    const LevelEntry& l = levels_[chosen_level_];
    // The cap keeps the cast and the rounding up to whole tiles within int32.
    lines = static_cast<int32_t>(std::min<uint32_t>(l.Lines, 1u << 24));
    across = static_cast<int32_t>(std::min<uint32_t>(l.PixelsPerLine, 1u << 24));
    level_width_ = across;
    level_height_ = lines;
    entries = image_base_ + static_cast<size_t>(pixel_offset_) + l.Offset + kTileHeaderBytes;
  }
  if (lines <= 0 || across <= 0) return kRasterNoView;
  // Rounds up: 1000 pixels in tiles of 256 need 4 tiles, the last one partly filled.
  tiles_across_ = (across + tile_size_ - 1) / tile_size_;
  tiles_down_ = (lines + tile_size_ - 1) / tile_size_;
  const size_t count = static_cast<size_t>(tiles_across_) * static_cast<size_t>(tiles_down_);
  // The directory must lie in the data: a header announcing more tiles than it holds is corrupt.
  if (!data_.Has(entries, count * kTileEntryBytes)) {
    tiles_.clear();
    return kRasterNoView;
  }
  try {
    tiles_.resize(count);
  } catch (const std::bad_alloc&) {
    return kRasterNoView;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t at = entries + kTileEntryBytes * i;
    tiles_[i] = TileEntry{data_.U32(at), data_.U32(at + 4), data_.U32(at + 8)};
  }
  if (record_ && GetOutputMode() == kOutputPrint) {
    DisplayParams pen;
    pen.Flags = 1;
    pen.ColorIndex = 16;
    SelectElementPen(record_, &pen, 0, 0);
  }
  return kRasterLoadDone;
}

// Multiplies the scales in place, so a second call without fresh scales would apply the level
// again. It uses the level size that SetUpTiles has chosen.
void RasterImage::ApplyLevelScale() {
  if (width_ <= 0 || height_ <= 0 || tile_size_ <= 0) return;
  scale_x_ *= static_cast<double>(level_width_) / width_;
  scale_y_ *= static_cast<double>(level_height_) / height_;
  // A remainder of 0 means the last tile is full: 1000 pixels leave 232 for the last column, 1024
  // leave 256.
  last_column_width_ = level_width_ % tile_size_ ? level_width_ % tile_size_ : tile_size_;
  last_row_height_ = level_height_ % tile_size_ ? level_height_ % tile_size_ : tile_size_;
}

void RasterImage::RefreshTileLimit() {
  const size_t buffer = static_cast<size_t>(PackedRowBytes(tile_size_)) * static_cast<size_t>(tile_size_);
  if (buffer == 0) return;
  // Two thirds of the memory available now may go to one-bit tile buffers.
  const double limit = static_cast<double>(platform::AvailablePhysicalMemory()) / 1.5 / static_cast<double>(buffer);
  // The cap keeps the cast within int32 on machines with much memory.
  held_tile_limit_ = static_cast<int32_t>(std::min(limit, 2.0e9));
  Decoder().ProgressLines = 0;
}

// Returns the tile's pixels, decoding them on first use, or null for an index outside the
// directory or when no memory is left. The pointer is borrowed from the cache and ends when a
// later decode takes the buffer over or the cache is cleared.
const uint8_t* RasterImage::TileRows(int32_t tile) {
  if (tile < 0 || static_cast<size_t>(tile) >= tiles_.size()) return nullptr;
  // Tiles of other data types hold no group 4 data: they stay background, said once.
  const uint16_t type = ByteSpan{tile_header_, kTileHeaderBytes}.U16(kTileDataTypeByte);
  if (type != kDataTypeGroup4 && type != kDataTypeRunLength && JpegTileComponents() == 0 && !tile_type_reported_) {
    char text[64];
    std::snprintf(text, sizeof text, kTileTypeNotSupported, type);
    HostShowMessage(instance_, text);
    tile_type_reported_ = true;
  }
  // A cache of another size belongs to a different tile directory, so all its buffers are dropped.
  if (tile_cache_.size() != tiles_.size()) {
    tile_cache_.clear();
    tile_cache_.resize(tiles_.size());
    decoded_tiles_ = 0;
  }
  TileCacheEntry& entry = tile_cache_[static_cast<size_t>(tile)];
  if (entry.Buffer.empty()) DecodeTile(tile);
  return entry.Buffer.empty() ? nullptr : entry.Buffer.data();
}

void RasterImage::DecodeTile(int32_t tile) {
  TileCacheEntry& entry = tile_cache_[static_cast<size_t>(tile)];
  ++decoded_tiles_;
  // DecodeTile does not lower the count, so once the limit is passed each further decode takes
  // over the buffer of the tile with the lowest stamp.
  if (decoded_tiles_ > held_tile_limit_) {
    // The oldest decoded tile gives its buffer to this one.
    TileCacheEntry* oldest = nullptr;
    for (TileCacheEntry& e : tile_cache_)
      if (!e.Buffer.empty() && (!oldest || e.Stamp < oldest->Stamp)) oldest = &e;
    // Swapping hands over the allocated memory; the emptied entry is decoded again when it is next
    // asked for.
    if (oldest) entry.Buffer.swap(oldest->Buffer), oldest->Buffer.clear();
  }
  entry.Stamp = GetMillisecondsOfDay();
  const int components = JpegTileComponents();
  // JPEG tiles take one byte per component, other tiles one bit per pixel. A colour tile of 256
  // pixels needs 256 * 3 * 256 = 196608 bytes.
  const size_t size = static_cast<size_t>(components ? tile_size_ * components : PackedRowBytes(tile_size_)) *
                      static_cast<size_t>(tile_size_);
  if (platform::InjectedFault(platform::FaultKind::kAllocate)) return;
  try {
    // Starts as background, so an empty tile, or the lines missing from a damaged one, stay
    // background.
    entry.Buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    entry.Buffer.clear();
    return;
  }
  const uint16_t type = ByteSpan{tile_header_, kTileHeaderBytes}.U16(kTileDataTypeByte);
  const TileEntry& t = tiles_[static_cast<size_t>(tile)];
  if (components != 0) {
    DecodeJpegTileInto(t, components, entry.Buffer);
    return;
  }
  if ((type != kDataTypeGroup4 && type != kDataTypeRunLength) || t.Start == 0 || t.Start >= data_.size) return;
  // Tiles are numbered row by row. With 4 across and 3 down, tile 11 is in the last column, as 12
  // % 4 is 0, and in the last row, as 11 / 4 is 2.
  const bool last_column = (tile + 1) % tiles_across_ == 0;
  const bool last_row = tile / tiles_across_ == tiles_down_ - 1;
  const int32_t lines = last_row ? last_row_height_ : tile_size_;
  // Rows are packed for this width, so those of a narrower last column are shorter than in a full
  // tile.
  const int32_t width = last_column ? last_column_width_ : tile_size_;
  if (type == kDataTypeRunLength) {
    DecodeRunLengthTile(t, lines, width, entry.Buffer);
    return;
  }
  BeginTileDecode(lines, width);
  first_word_ = (image_base_ + static_cast<size_t>(pixel_offset_) + t.Start) / 2;
  last_word_ = data_.size / 2;
  tile_out_ = entry.Buffer.data();
  tile_out_size_ = entry.Buffer.size();
  DecodeGroup4Tile();
  // The pointer was borrowed from the cache entry, whose buffer may later move to another tile.
  tile_out_ = nullptr;
  tile_out_size_ = 0;
}

// 0 means the tile is not JPEG; callers use the number both as a test and as the bytes per pixel.
int RasterImage::JpegTileComponents() const {
  const uint16_t type = ByteSpan{tile_header_, kTileHeaderBytes}.U16(kTileDataTypeByte);
  if (tile_size_ <= 0) return 0;
  return type == kTileJpegGrey ? 1 : type == kTileJpegColour ? 3 : 0;
}

// A JPEG tile that does not decode stays background, said once like a tile type not read here.
void RasterImage::DecodeJpegTileInto(const TileEntry& t, int components, std::vector<uint8_t>& pixels) {
  const size_t start = image_base_ + static_cast<size_t>(pixel_offset_) + t.Start;
  std::string why = "the tile lies past the file's end";
  if (t.Start != 0 && start < data_.size) {
    // A used size of 0 means unknown, so the data runs to the end of the file; a stated size is
    // cut there too.
    const size_t bytes = t.Used > 0 ? std::min<size_t>(t.Used, data_.size - start) : data_.size - start;
    // The quality is looked for in the bytes between the image base and the pixel data.
    const int quality = JpegTileQuality(data_.data + image_base_,
                                        std::min<size_t>(static_cast<size_t>(pixel_offset_), data_.size - image_base_));
    // An empty text means success; any other text is the reason shown to the user.
    why = quality == 0 ? "the header holds no JPEG quality"
                       : DecodeJpegTile(data_.data + start, bytes, quality, components, tile_size_, &pixels);
  } else if (t.Start == 0) {
    return;  // an empty tile is background
  }
  if (why.empty()) return;
  // Restores size and background, whatever the decoder has left in the buffer.
  pixels.assign(static_cast<size_t>(tile_size_) * static_cast<size_t>(tile_size_) * static_cast<size_t>(components), 0);
  if (!tile_type_reported_) {
    HostShowMessage(instance_, why);
    tile_type_reported_ = true;
  }
}

// A run-length tile: 16-bit run lengths, background first, with no line records. A line is done
// when a background run reaches its width; one that ends on a foreground run is closed by a
// background run of 0.
void RasterImage::DecodeRunLengthTile(const TileEntry& t, int32_t lines, int32_t width,
                                      std::vector<uint8_t>& rows) {
  const size_t start = image_base_ + static_cast<size_t>(pixel_offset_) + t.Start;
  size_t end = data_.size;
  // A stated size narrows the range but cannot take it past the end of the data.
  if (t.Used > 0 && start + t.Used < end) end = start + t.Used;
  const size_t row_bytes = static_cast<size_t>(PackedRowBytes(width));
  if (width <= 0 || row_bytes * static_cast<size_t>(std::max(lines, 0)) > rows.size()) return;
  int32_t line = 0, x = 0;
  bool ink = false;
  // Only whole 16-bit runs are read, and runs after the last line are ignored.
  for (size_t at = start; at + 2 <= end && line < lines; at += 2) {
    const int32_t run = data_.U16(at);
    if (ink) {
      uint8_t* row = rows.data() + row_bytes * static_cast<size_t>(line);
      for (int32_t n = x, last = std::min(x + run, width); n < last; ++n)
        row[n >> 3] = static_cast<uint8_t>(row[n >> 3] | (0x80 >> (n & 7)));
    }
    // A run longer than the rest of the line is cut at the line's width.
    x = std::min(x + run, width);
    // With width 10, runs of 3, 4 and 3 set pixels 3 to 6 and finish the line; a line ending in
    // ink needs 3, 7 and 0. ink stays false here, so the next line starts with background.
    if (!ink && x >= width) {
      ++line;
      x = 0;
    } else {
      ink = !ink;
    }
  }
}

}  // namespace krt
