/*
 * Walks the raster attachments of one instance by index, and changes, renames or detaches the one
 * selected. An index counts the live rasters in the instance's attached-file list, so a selection
 * comes first and the getters and setters then work on the node and raster it left behind. Display
 * switches and colours change in memory alone, while placement and names also go to the design
 * file element the raster was attached by. Element edits are made on a copy of its words, which is
 * then written back at the same position.
 */
#include "engine/attachments/raster_file_iterator.h"
#include "engine/attachments/fitted_names.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/content_trust.h"

namespace krt {
namespace {

constexpr uint16_t kDeletedBit = 0x8000;

bool FitsDesignPlane(double v) { return IsInDesignPlane(v); }

// The element's words as the file holds them; empty when it cannot be read whole.
std::vector<uint16_t> ElementCopy(FileBlock* file, int32_t position, int minimum) {
  // The words are copied out so that edits stay apart from what the reader returned until they are
  // written back. An element shorter than the minimum comes back empty, which keeps callers from
  // indexing past its end.
  const uint16_t* e = file ? ReadElementAtWord(position, file) : nullptr;
  if (!e) return {};
  const int words = ElementLength(e);
  if (words < minimum) return {};
  return {e, e + words};
}

// Marks the element deleted in place: no erase, no undo entry.
void DeleteElementAt(int instance, FileBlock* file, int32_t position) {
  std::vector<uint16_t> e = ElementCopy(file, position, 2);
  if (e.empty()) return;
  // Sets the top bit of the first word and keeps the others: 0x1234 becomes 0x9234.
  e[0] |= kDeletedBit;
  RewriteElementAt(instance, file, position, e.data());
}

}  // namespace

RasterFileIterator::RasterFileIterator(int instance)
    : instance_(instance), record_(GetInstanceRecord(instance)) {
  Recount();
}

int RasterFileIterator::Recount() {
  count_ = 0;
  if (!record_) return 0;
  // Deleted nodes stay in the list, and some nodes hold no raster; neither takes an index.
  for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next)
    if (!n->Deleted && n->Raster) ++count_;
  return count_;
}

// Clears the old selection first, so a failed call leaves nothing selected. Indexes shift when a
// raster is released: with A, B and C, releasing index 1 makes C the new index 1.
int RasterFileIterator::Select(int index) {
  selected_index_ = index;
  node_ = nullptr;
  raster_ = nullptr;
  if (!record_ || index < 0) return -1;
  int at = 0;
  for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next) {
    if (n->Deleted || !n->Raster) continue;
    if (at++ == index) {
      node_ = n;
      raster_ = n->Raster;
      return 0;
    }
  }
  return -1;
}

// A name without a path is matched against the file name part of each stored name, blanks ignored;
// a name with a path must equal the whole stored name. Case is ignored in both. The match stays
// selected for the calls that follow.
int RasterFileIterator::FindByName(const char* name) {
  if (!name) return -1;
  const std::string given = ExtractFileNameNoBlanks(name);
  const bool bare = std::strlen(name) == ExtractFileName(name).size();
  for (int i = 0; i < Recount(); ++i) {
    if (Select(i) != 0) continue;
    const char* stored = raster_->FileName;
    const bool same = bare ? strcasecmp(ExtractFileNameNoBlanks(stored).c_str(), given.c_str()) == 0
                           : strcasecmp(stored, name) == 0;
    if (same) return i;
  }
  return -1;
}

// Needs a buffer of kMaxPath characters, or null to ask for the index alone. Without a selection
// it returns 0, which is also the first raster's index, so the empty buffer tells the two apart.
int RasterFileIterator::GetFileName(char* buffer) {
  if (!raster_) {
    if (buffer) buffer[0] = 0;
    return 0;
  }
  if (buffer) std::snprintf(buffer, kMaxPath, "%s", raster_->FileName);
  return selected_index_;
}

int RasterFileIterator::GetOnOff() { return raster_ ? raster_->DisplayFlag : kRasterNoSelection; }
int RasterFileIterator::SetOnOff(int value) {
  if (!raster_) return kRasterNoSelection;
  raster_->DisplayFlag = static_cast<int16_t>(value);
  return 0;
}
int RasterFileIterator::GetInvert() {
  return raster_ ? static_cast<int>(raster_->Invert) : kRasterNoSelection;
}
int RasterFileIterator::SetInvert(int value) {
  if (!raster_) return kRasterNoSelection;
  raster_->Invert = static_cast<uint32_t>(value);
  return 0;
}
int RasterFileIterator::GetTransparent() {
  return raster_ ? raster_->Transparent : kRasterNoSelection;
}
int RasterFileIterator::SetTransparent(int value) {
  if (!raster_) return kRasterNoSelection;
  raster_->Transparent = value ? 1 : 0;
  return 0;
}
int RasterFileIterator::GetForeground() {
  return raster_ ? static_cast<int>(raster_->ForegroundColor) : kRasterNoSelection;
}
int RasterFileIterator::SetForeground(int colour) {
  if (!raster_) return kRasterNoSelection;
  // Index 0 and values above 255 are refused, and the earlier colour stays.
  if (colour < 1 || colour > 255) return kRasterBadColour;
  raster_->ForegroundColor = static_cast<uint32_t>(colour);
  return 0;
}
int RasterFileIterator::GetBackground() {
  return raster_ ? raster_->BackgroundColor : kRasterNoSelection;
}
int RasterFileIterator::SetBackground(int colour) {
  if (!raster_) return kRasterNoSelection;
  if (colour < 1 || colour > 255) return kRasterBadColour;
  raster_->BackgroundColor = colour;
  return 0;
}
int RasterFileIterator::GetReasonText(char* buffer) {
  if (!buffer) return kRasterNoBuffer;
  if (!raster_) return kRasterNoSelection;
  std::snprintf(buffer, kRasterReasonTextChars, "%s", raster_->ReasonText);
  return 0;
}

int RasterFileIterator::Release(ReleasedRaster* out) {
  if (!raster_ || !node_) return -1;
  // The element positions are copied out before the raster is deleted, since the caller may still
  // have to mark those elements.
  if (out) *out = {raster_->HeaderElementPosition, raster_->ComponentElementPosition,
                   raster_->ElementFile};
  // The record would otherwise keep a pointer to freed memory.
  if (record_ && record_->PendingRasterAttachment == raster_)
    record_->PendingRasterAttachment = nullptr;
  // The node is only marked and remains linked, so a walk over the list stays valid; its raster
  // pointer is nulled after the delete.
  node_->Deleted = 1;
  ReleaseRasterDecoders(raster_);
  delete raster_;
  node_->Raster = nullptr;
  node_ = nullptr;
  raster_ = nullptr;
  Recount();
  return 0;
}

// The attachment leaves memory first; its elements are marked deleted only when delete_elements is
// exactly 1, writing is enabled and an element file is known. A refusal at that stage leaves the
// file alone, yet the result is still 0.
int RasterFileIterator::Detach(int index, int delete_elements) {
  if (index < 0 || index >= Recount()) return kRasterBadIndex;
  Select(index);
  ReleasedRaster released;
  if (Release(&released) != 0) return kRasterBadIndex;
  const bool stored = delete_elements == 1 && record_->AttachmentWriteEnabled && released.ElementFile;
  if (stored && !ContentIsTrusted()) {
    RefuseOutsideContent(instance_, "deleting a raster attachment element");
  } else if (stored) {
    if (released.HeaderPosition > 0)
      DeleteElementAt(instance_, released.ElementFile, released.HeaderPosition);
    if (released.ComponentPosition > 0)
      DeleteElementAt(instance_, released.ElementFile, released.ComponentPosition);
  }
  return 0;
}

int RasterFileIterator::SelectForChange(int index) {
  if (index < 0 || index >= Recount()) return kRasterBadIndex;
  return Select(index) == 0 ? 0 : kRasterNoSelection;
}

int RasterFileIterator::SetOrigin(int index, const double point[3]) {
  if (int rc = SelectForChange(index); rc != 0) return rc;
  // All three coordinates are checked before one is stored, so a refused point leaves the old
  // origin whole.
  if (!point) return kRasterNoSelection;
  for (int i = 0; i < 3; ++i)
    if (!FitsDesignPlane(point[i])) return kRasterNoSelection;
  RasterAttachment& a = *raster_;
  for (int i = 0; i < 3; ++i) a.Origin[i] = static_cast<int32_t>(point[i]);
  // A TIFF's origin is its top edge.
  if (a.Kind == kKindTiff) {
    // With y 1000, a height of 200 pixels and a scale of 2.5, the origin in memory becomes 1500.
    // The element still receives the point as given.
    const double top = a.Origin[1] + a.Height * a.PixelScale[1];
    if (FitsDesignPlane(top)) a.Origin[1] = static_cast<int32_t>(top);
  }
  // Zero sizes leave the element's extents as they are.
  UpdatePlacementInElement(point, 0, 0);
  return 0;
}

int RasterFileIterator::SetOriginAndSize(int index, const double point[3], double width,
                                         double height) {
  if (int rc = SelectForChange(index); rc != 0) return rc;
  RasterAttachment& a = *raster_;
  // No pixel size to scale by.
  if (!point || a.Width <= 0 || a.Height <= 0) return kRasterNoSelection;
  for (int i = 0; i < 3; ++i)
    if (!FitsDesignPlane(point[i])) return kRasterNoSelection;
  for (int i = 0; i < 3; ++i) a.Origin[i] = static_cast<int32_t>(point[i]);
  // A zero size is derived from the other to keep the pixel proportions: for 400 x 200 pixels and
  // width 1000, height becomes 200 * (1000 / 400) = 500, and both scales are 2.5.
  if (height == 0.0)
    height = a.Height * (width / a.Width);
  else if (width == 0.0)
    width = a.Width * (height / a.Height);
  a.PixelScale[0] = width / a.Width;
  a.PixelScale[1] = height / a.Height;
  if (a.Kind == kKindTiff) {
    // Uses the scale just set, so it has to follow the two assignments above.
    const double top = a.Origin[1] + a.Height * a.PixelScale[1];
    if (FitsDesignPlane(top)) a.Origin[1] = static_cast<int32_t>(top);
  }
  UpdatePlacementInElement(point, width, height);
  return 0;
}

int RasterFileIterator::UpdatePlacementInElement(const double* point, double width,
                                                 double height) {
  return RewriteElement(point, width, height, nullptr, nullptr, nullptr);
}

int RasterFileIterator::Rename(const char* file_name, const char* logical_name,
                               const char* description) {
  return RewriteElement(nullptr, 0, 0, file_name, logical_name, description);
}

// A null pointer or a zero size means that the field stays unchanged. The checks run before the
// element is read, and a selected raster implies a record, so record_ needs no test.
int RasterFileIterator::RewriteElement(const double* point, double width, double height,
                                       const char* file_name, const char* logical_name,
                                       const char* description) {
  if (!raster_) return kRasterNoSelection;
  RasterAttachment& a = *raster_;
  if (!a.ElementFile) return kRasterNoElementFile;
  if (a.HeaderElementPosition < 1) return kRasterNoElement;
  if (record_->DisableWrite) return kRasterWriteDisabled;
  if (!ContentIsTrusted()) return RefuseOutsideContent(instance_, "rewriting a raster attachment element");
  // The minimum length ensures that the fixed word offsets written below lie inside the copy.
  std::vector<uint16_t> e = ElementCopy(a.ElementFile, a.HeaderElementPosition, kRasterElementWords);
  if (e.empty()) return kRasterElementUnreadable;
  // Each coordinate takes four 16-bit words, so the third starts 8 words after the first.
  if (point)
    for (int i = 0; i < 3; ++i) SetElementDouble(e.data(), kRasterOriginWord + 4 * i, point[i]);
  if (width != 0) SetElementDouble(e.data(), kRasterExtentXWord, width);
  if (height != 0) SetElementDouble(e.data(), kRasterExtentYWord, height);
  if (file_name) {
    // A name that would have to be altered to fit is reported and refused, before the copy is
    // written back.
    if (FitStoredName(file_name, "", "", kRasterNameWriteChars) != file_name) {
      ReportNameTooLong(instance_, file_name);
      return kRasterWriteDisabled;
    }
    WriteRasterElementText(e.data(), kRasterNameByte, kRasterNameWriteChars, file_name);
    std::snprintf(a.FileName, sizeof a.FileName, "%s", file_name);
  }
  if (logical_name)
    WriteRasterElementText(e.data(), kRasterLogicalNameByte, kRasterLogicalNameChars, logical_name);
  if (description)
    WriteRasterElementText(e.data(), kRasterDescriptionByte, kRasterDescriptionChars, description);
  // Negative results are passed on as errors; others become 0.
  int rc = RewriteElementAt(instance_, a.ElementFile, a.HeaderElementPosition, e.data());
  return rc < 0 ? rc : 0;
}

}  // namespace krt
