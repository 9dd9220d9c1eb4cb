// The element renderer of an instance: the walk over the elements of one attached design file
// that decides element by element what is drawn, and the drawing of one element by its type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry/geometry_types.h"
#include "engine/geometry/text_decode.h"

namespace krt {

struct InstanceRecord;
struct AttachedFileNode;
struct ElementChain;
struct FileBlock;
struct DisplayParams;
class DimensionElement;
class TagElement;
class MultiLineElement;
class SharedCellElement;
class ConeStroker;

// The ScanDesignFile modes.
inline constexpr int kScanDraw = 1;
inline constexpr int kScanErase = 2;  // every element in the view's background colour
// The scan polls for an abort once in this many elements.
inline constexpr int kScanAbortPollEvery = 50;
inline constexpr int kLevelDisplayEntries = 64;

// A raster picture filled between its header (type 87) and the last of its rows (type 88).
struct RasterPicture {
  std::vector<uint8_t> Header;  // the header's first 96 bytes
  int32_t Format = 0;           // 9 run-length bilevel, 2 one byte a pixel
  int32_t Width = 0, Height = 0;
  int32_t Stride = 0;           // bytes a row, a multiple of four
  int32_t RowsDone = 0;
  std::vector<uint8_t> Pixels;  // empty once drawn, so that later rows draw nothing
  int32_t Left = 0, Bottom = 0, Right = 0, Top = 0;  // in view pixels
};

class ElementRenderer {
 public:
  explicit ElementRenderer(int instance);
  ~ElementRenderer();
  ElementRenderer(const ElementRenderer&) = delete;
  ElementRenderer& operator=(const ElementRenderer&) = delete;

  int Instance() const { return instance_; }

  // Walks the element words of the node's design file from word 0 (or, while the file still
  // arrives, from where the last scan stopped) and draws what the level display table (64
  // bytes by level, non-zero shown), the type display and the view window let through. base is
  // added to every position; mode is kScanDraw or kScanErase. kScanDone at the end word (and
  // when there is nothing to do), kScanOutOfWords, kScanCorruptElement or kScanAborted; the
  // status is also left in the instance record.
  int ScanDesignFile(int32_t base, const uint8_t* level_display, int mode, AttachedFileNode* node);

  // Draws one element into the instance's current view. words points at the element, whose
  // words to follow must all be present; nothing past them is read. params is read and updated
  // (colour used, colour index); chain_node is the chain the element comes from when it is
  // drawn from memory, else null.
  void DrawElement(ElementView element, DisplayParams* params, int file_kind,
                   ElementChain* chain_node);
  // The same for words a caller holds whole.
  void DrawElement(const uint16_t* words, DisplayParams* params, int file_kind,
                   ElementChain* chain_node);

  // The 3D branch of DrawElement, after the symbology and the pen; the view bounds what is read.
  void DrawElement3D(ElementView element, DisplayParams* params, ElementChain* chain_node);

  // The cell at the word position drawn as a filled area with holes: the position after the
  // cell when it was, else the position it was given (the scan then draws the cell itself).
  int32_t DrawCellAtPosition(int32_t position, const uint8_t* level_display, DisplayParams* params,
                             FileBlock* file);
  // The two passes over a cell chain, fill first with fill_first set; the words the cell takes
  // in its file. The view's FillPass is 1 or 2 while a pass runs and 0 afterwards.
  int DrawFilledCell(int file_kind, ElementChain* chain, const uint8_t* level_display,
                     DisplayParams* params, int fill_first);
  // The closed components joined into one region, holes cut out, filled once. 0.
  int FillCellRegions(int file_kind, ElementChain* chain, const uint8_t* level_display,
                      DisplayParams* params);
  // Every component drawn as its outline. 0.
  int DrawCellOutlines(int file_kind, ElementChain* chain, const uint8_t* level_display,
                       DisplayParams* params);

  // The word position (base + offset) of the element being drawn.
  int32_t ElementPosition() const { return element_position_; }
  // Where the scan of a file still arriving goes on, and the base and offset it reached.
  int32_t ResumePosition() const { return resume_position_; }
  int32_t ScanBase() const { return scan_base_; }
  int32_t ScanOffset() const { return scan_offset_; }
  DimensionElement* Dimensions() const { return dimension_.get(); }
  TagElement* Tags() const { return tag_.get(); }
  MultiLineElement* MultiLines() const { return multi_line_.get(); }
  SharedCellElement* SharedCells() const { return shared_cell_.get(); }
  ConeStroker* Cones() const { return cone_.get(); }
  const RasterPicture& Raster() const { return raster_; }

 private:
  friend class ElementDrawing;

  InstanceRecord* Record() const;

  std::unique_ptr<SharedCellElement> shared_cell_;
  std::unique_ptr<DimensionElement> dimension_;
  std::unique_ptr<TagElement> tag_;
  std::unique_ptr<MultiLineElement> multi_line_;

  // The element being drawn, after overrides.
  int32_t type_ = 0;
  int32_t style_ = 0;
  int32_t level_ = 0;
  uint16_t symbology_ = 0;
  int32_t colour_ = 0;
  int32_t weight_ = 0;         // in pixels
  int32_t element_weight_ = 0; // 0-31, what a user-defined style's components replace
  double pixel_size_ = 0;
  double end_angle_ = 0, angle_step_ = 0;

  RasterPicture raster_;
  char characters_[kTextCharacterBuffer] = {};  // a text's characters with its enter-data fields marked

  int instance_;
  std::unique_ptr<ConeStroker> cone_;
  // The chain a filled cell is read into, reused from cell to cell.
  std::unique_ptr<ElementChain> cell_chain_;
  int32_t element_position_ = 0;
  int32_t resume_position_ = 0;
  int32_t scan_base_ = 0, scan_offset_ = 0;
};

}  // namespace krt
