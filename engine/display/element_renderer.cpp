#include "engine/display/element_renderer.h"

#include <new>

#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/dimensions/tag_element.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/display_state.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/geometry/cone_stroker.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/multi_line.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

constexpr int kBlockWords = 256;
constexpr int kSymbologyWord = 17;

// The elements of one file as the scan takes them: each lies wholly inside the file's words, or
// the scan stops with the status it earned.
struct ScanElement {
  const uint16_t* words = nullptr;
  int32_t length = 0;  // in words
  int status = kScanRunning;
};

ScanElement NextElement(FileBlock* file, int64_t pos, int64_t file_words) {
  ScanElement e;
  if (pos >= file_words) {
    e.status = kScanOutOfWords;
    return e;
  }
  int read = kReadElement;
  e.words = ReadElementAtWord(static_cast<int>(pos), file, &read);
  if (read == kReadEndWord) {
    e.status = kScanDone;
    return e;
  }
  uint16_t words_to_follow;
  if (e.words) {
    words_to_follow = e.words[1];
  } else if (read == kElementLength) {
    // The element claims more words than the file holds; its own word 1 tells a truncated
    // element from one whose length cannot be stored at all.
    uint16_t window[kMaxElementWords];
    ReadElementWindowCopy(static_cast<int>(pos), file, reinterpret_cast<uint8_t*>(window));
    words_to_follow = window[1];
  } else {
    e.status = kScanOutOfWords;
    return e;
  }
  // Words to follow of 0xFFFE and 0xFFFF give lengths that do not fit 16 bits: no reader can
  // take such an element, so it is corrupt wherever it lies.
  if (words_to_follow >= 0xFFFE) {
    e.length = 0;
    return e;
  }
  e.length = words_to_follow + 2;
  if (pos + e.length > file_words || !e.words) e.status = kScanOutOfWords;
  return e;
}

// Which elements reach the draw step: the switches of the view and the instance, and what the
// scan carries from a top-level element to its components and from a raster header to its rows.
class ScanFilter {
 public:
  ScanFilter(const InstanceRecord& r, const ViewRecord& view, const AttachedFileNode& node,
             const uint8_t* level_display, bool arriving)
      : r_(r), view_(view), node_(node), levels_(level_display), arriving_(arriving) {}

  // complex_header is set for the header of a complex element that is weighed at all.
  bool Passes(const uint16_t* w, int64_t pos, bool* complex_header) {
    const int type = ElementType(w[0]);
    bool component = IsComplexComponent(w[0]);
    // Some writers set the complex bit on the header of a chain or shape that stands alone: past
    // every header's components it heads its own element, which the index does not hold.
    const bool lone_header = component && pos >= complex_end_ &&
                             (type == element_type::kChainHeader || type == element_type::kComplexShape ||
                              type == element_type::kSurfaceHeader || type == element_type::kSolidHeader);
    if (lone_header) component = false;
    *complex_header = false;
    if (type == element_type::kRasterHeader) raster_shown_ = false;
    if (type == element_type::kRasterComponent) return Shown(type, w);
    if (!component) {
      // A recording keeps what the window shows only; the list says so, and a replay for a
      // window past it draws anew.
      const int test = !arriving_ && node_.PositionIndex
                           ? node_.PositionIndex->TestEntryInWindow(static_cast<int>(pos))
                           : kIndexPasses;
      outside_ = lone_header ? test == kIndexFails : test != kIndexPasses;
      complex_end_ = IsComplexHeaderType(type) && w[1] + 2 > kComponentWordsWord
                         ? pos + kComplexHeaderWords + w[kComponentWordsWord]
                         : 0;
      // An element the index does not hold draws nothing anywhere; only one whose range misses
      // the window would be drawn elsewhere.
      if (test == kIndexFails && Records(view_)) view_.Display->NoteLeftOut();
      hide_components_ = false;
    }
    if (outside_) {
      hide_components_ = true;
      return false;
    }
    if (IsComplexHeaderType(type)) {
      *complex_header = true;
      // The header of a cell library or a chain is never drawn; its components are weighed one
      // by one.
      if (type == element_type::kLibraryCellHeader || type == element_type::kChainHeader) return false;
    }
    if (component) return !hide_components_ && Shown(type, w);
    if (!r_.TypeDisplay[static_cast<size_t>(type)] || !levels_[ElementLevel(w[0])]) {
      hide_components_ = true;
      return false;
    }
    return Shown(type, w);
  }

 private:
  // The draw step's own test: a raster's rows go with a shown header only, and nothing on a
  // switched-off level is drawn, a single component included.
  bool Shown(int type, const uint16_t* w) {
    if (type == element_type::kRasterComponent && !raster_shown_) return false;
    if (type == element_type::kRasterHeader) raster_shown_ = true;
    return levels_[ElementLevel(w[0])] != 0;
  }

  const InstanceRecord& r_;
  const ViewRecord& view_;
  const AttachedFileNode& node_;
  const uint8_t* levels_;
  bool arriving_;
  // Words a complex header's components take after its first 19 words.
  static constexpr int kComponentWordsWord = 18, kComplexHeaderWords = 19;
  bool outside_ = false, hide_components_ = false, raster_shown_ = false;
  int64_t complex_end_ = 0;  // where the last top-level complex element's words end
};

void ReportCorruptLength(int instance, const FileBlock& file, int64_t at) {
  HostShowMessage(instance, FormatString(LoadResourceString(kStrCorruptedFileAt), file.Name,
                                         static_cast<int>(at / kBlockWords + 1),
                                         static_cast<int>(at % kBlockWords + 1)));
}

}  // namespace

ElementRenderer::ElementRenderer(int instance) : instance_(instance) {
  // Each handler is made alone: one that cannot be had leaves its type undrawn, not the rest.
  dimension_.reset(new (std::nothrow) DimensionElement(instance));
  tag_.reset(new (std::nothrow) TagElement(instance));
  multi_line_.reset(new (std::nothrow) MultiLineElement(instance));
  shared_cell_.reset(new (std::nothrow) SharedCellElement(instance));
  cone_.reset(new (std::nothrow) ConeStroker(instance));
}

ElementRenderer::~ElementRenderer() {
  dimension_.reset();
  tag_.reset();
  multi_line_.reset();
  shared_cell_.reset();
  cone_.reset();
}

InstanceRecord* ElementRenderer::Record() const {
  if (instance_ < 0 || instance_ >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance_)].get();
}

int ElementRenderer::ScanDesignFile(int32_t base, const uint8_t* level_display, int mode,
                                    AttachedFileNode* node) {
  Engine().display.NodeBeingDrawn = node;
  InstanceRecord* r = Record();
  if (!r || !node || !level_display || !IsDgnKind(node->Kind) || r->UpdatesDisabled)
    return kScanDone;
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return kScanDone;
  ViewRecord* view = r->Views[static_cast<size_t>(r->CurrentView)].get();
  FileBlock* file = node->File ? node->File : GetCurrentFileBlock();
  if (!view || !file) return kScanDone;

  bool had_handle = file->Handle != 0;
  EnsureFileHandle(file);
  if (node->PositionIndex) node->PositionIndex->ComputeWindowBox();
  EnsureCopyLoaded(file);

  const bool arriving = r->StreamArriving != 0;
  const int64_t file_words = file->Length / 2;
  int64_t pos = arriving ? resume_position_ : 0;
  int status = kScanRunning;
  r->ScanStatus = status;
  int poll_counter = 0;
  ScanFilter filter(*r, *view, *node, level_display, arriving);

  while (status == kScanRunning) {
    resume_position_ = static_cast<int32_t>(pos);
    scan_base_ = base;
    scan_offset_ = static_cast<int32_t>(pos);
    ScanElement e = NextElement(file, pos, file_words);
    if (e.status != kScanRunning) {
      status = e.status;
      break;
    }
    if (++poll_counter >= kScanAbortPollEvery) {
      poll_counter = 0;
      if (PollAbortInput(instance_) == kScanAborted) {
        status = kScanAborted;
        break;
      }
    }
    const uint16_t* w = e.words;
    if (e.length != 0 && IsDeletedElement(w[0])) {
      pos += e.length;
      continue;
    }
    if (e.length < 1 || e.length > kMaxElementWords) {
      if (!arriving) ReportCorruptLength(instance_, *file, base + pos);
      status = kScanCorruptElement;
      break;
    }
    bool complex_header = false;
    const bool draw = filter.Passes(w, pos, &complex_header);
    if (complex_header || draw) element_position_ = static_cast<int32_t>(base + pos);
    if (draw) {
      // A short element has no symbology word to publish.
      Engine().display.CurrentElementColor =
          e.length > kSymbologyWord ? w[kSymbologyWord] >> 8 : 0;
      DisplayParams params;
      params.Flags = display_flag::kOwnColor;
      if (mode == kScanErase) {
        params.Flags = display_flag::kUseRgb | display_flag::kErase;
        params.Rgb = r->BackgroundColor;
      }
      if (Records(*view)) {
        // The bytes carry nothing; the mark opens the element's bounds.
        static constexpr uint8_t kMarkBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        view->Display->BeginDgnElement(kMarkBytes);
      }
      const int type = ElementType(w[0]);
      if (type == element_type::kCellHeader && (view->Flags1 & view_flag::kAreaFill) &&
          !IsComplexComponent(w[0])) {
        const int32_t after =
            DrawCellAtPosition(static_cast<int32_t>(pos), level_display, &params, file);
        if (after > pos) {
          pos = after;
          continue;
        }
      }
      DrawElement(ElementView{w, e.length}, &params, file->Kind, nullptr);
    }
    pos += e.length;
  }

  if (!had_handle && file->Handle != 0) ReleaseFileHandle(file);
  r->ScanStatus = status;
  return status;
}

}  // namespace krt
