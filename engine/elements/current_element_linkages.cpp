/*
 * Reads, edits and writes back the attribute linkages that trail an element, and reads the custom
 * line style kept in one of them. Edits work on a flat array of words: the present linkages are
 * fetched, changed there and handed to WriteLinkages. For a design file that appends a rewritten
 * element, deletes the old one unless the file's access is 2, and records the undo. Linkage
 * lengths come from the header words, so every walk must step from header to header. Drawing
 * entities go through their document instead.
 */
#include "engine/elements/current_element_linkages.h"

#include <algorithm>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/string_table.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr int kDoubleWords = 4;

// The length of the user-data linkage starting with this header word; 4 for a word that starts
// no user-data linkage.
int LinkageLength(uint16_t header) {
  // The low byte counts the words after the header, so 0x03 there means a linkage of four words.
  return header & kUserDataLinkageBit ? (header & 0xFF) + 1 : 4;
}

// The doubles of a line-style linkage go, in order, to the values whose flags are set.
void ReadStyleValues(const uint16_t* l, int length, LineStyleLinkage* out) {
  struct Slot {
    uint16_t flag;
    double* value;
  };
  const Slot slots[] = {{0x01, &out->Scale},      {0x08, &out->DashScale},
                        {0x10, &out->GapScale},   {0x20, &out->StartWidth},
                        {0x40, &out->EndWidth}};
  uint16_t flags = l[4];
  // With flags 0x09 and length 16, words 6 to 9 go to Scale and 10 to 13 to DashScale; at 14 too
  // few words remain. Clearing a used flag sends the next double to the next flag.
  for (int w = 6; w + kDoubleWords <= length; w += kDoubleWords) {
    for (const Slot& s : slots) {
      if (!(flags & s.flag)) continue;
      *s.value = GetElementDouble(l, w);
      flags = static_cast<uint16_t>(flags & ~s.flag);
      break;
    }
  }
}

}  // namespace

int ReadLineStyleLinkage(const uint16_t* e, LineStyleLinkage* out) {
  *out = LineStyleLinkage{};
  // A Scale of 0 marks an element without attribute data. It becomes 1.0 once there is some, even
  // if no style is found in it.
  out->Scale = 0;
  int held = ViewOfWords(e).length;
  if (held <= element_word::kProperties || !(e[element_word::kProperties] & kPropertyHasLinkages))
    return kLineStyleNoAttributeData;
  out->Scale = 1.0;
  // The attribute index counts from word 16, so an index of 20 puts the first linkage at word 36.
  int start = 16 + e[element_word::kAttributeIndex];
  for (int p = 0; start + p < held;) {
    const uint16_t* l = e + start + p;
    if (!(l[0] & kUserDataLinkageBit)) {
      p += 4;
      continue;
    }
    int n = LinkageLength(l[0]);
    // This also keeps the walk moving: n is at least 1, so a multiple of four is at least 4.
    if (n % 4 != 0) return kLineStyleMalformed;
    // The linkage's own words must lie inside the element.
    int length = std::min(n, held - start - p);
    if (length >= 2 && l[1] == kCustomLineStyleUserId) {
      if (length < 5) return kLineStyleMalformed;
      out->StyleId = static_cast<int32_t>(l[2] | static_cast<uint32_t>(l[3]) << 16);
      ReadStyleValues(l, length, out);
      return kLineStyleFound;
    }
    p += n;
  }
  return kLineStyleAbsent;
}

// Drops every linkage of the id and closes the gaps in place, so the list can only shrink. When
// none matches, words and count stay as they were.
int RemoveLinkagesWithId(uint16_t* words, int* count, int user_id) {
  int n = *count;
  std::vector<uint16_t> kept;
  kept.reserve(static_cast<size_t>(std::max(n, 0)));
  bool removed = false;
  for (int p = 0; p < n;) {
    // A last linkage whose header claims more words than remain is cut at the end of the list.
    int length = std::min(LinkageLength(words[p]), n - p);
    bool user_data = (words[p] & kUserDataLinkageBit) != 0;
    if (user_data && length >= 2 && words[p + 1] == user_id)
      removed = true;
    else
      kept.insert(kept.end(), words + p, words + p + length);
    p += length;
  }
  if (!removed) return kNoLinkageOfId;
  std::copy(kept.begin(), kept.end(), words);
  *count = static_cast<int>(kept.size());
  return 0;
}

// The words buffer needs room for kMaxAttributeLinkageWords. A drawing's entity returns 0 with
// both arguments untouched, so callers set count to 0 first.
int CurrentElement::GetLinkageWords(uint16_t* words, int* count) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (position_ == kDwgEntityPosition) return 0;
  const uint16_t* e = GetElementWords();
  if (!e) return kNoValidCurrentElement;
  *count = 0;
  GetElementLinkages(e, words, count, kMaxAttributeLinkageWords);
  return 0;
}

int CurrentElement::GetAllLinkageWords(std::vector<uint16_t>* words) {
  words->clear();
  int count = GetComponentCount();
  if (count < 0) return count;
  std::array<uint16_t, kMaxAttributeLinkageWords> one{};
  for (int i = 0; i < count; ++i) {
    // A component that cannot be selected ends the walk; the words gathered so far stay and the
    // result is still 0.
    if (SelectComponent(i) != 0) break;
    int n = 0;
    if (GetLinkageWords(one.data(), &n) == 0) words->insert(words->end(), one.data(), one.data() + n);
  }
  return 0;
}

namespace {

// A null file does not count as read-only here; WriteLinkages refuses that case by itself.
bool FileIsReadOnly(const FileBlock* file, int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return file && file->Access != 0 && !(r && r->DisableWrite);
}

}  // namespace

int CurrentElement::WriteLinkages(const uint16_t* words, int count, int append) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (position_ == kDwgEntityPosition)
    return node_ && node_->Dwg ? DwgStoreExtendedData(node_->Dwg, words, count, append)
                               : kNoDocument;
  // An element only in memory has no file to take the rewritten element.
  if (chain_ || !file_) return kNoFileBlock;
  if (FileIsReadOnly(file_, instance_)) {
    HostShowError(instance_, LoadResourceString(kStrFileNotOpenForWrite));
    return kLinkageFileReadOnly;
  }
  std::vector<uint16_t> all;
  // Only 1 keeps the present linkages in front of the new ones. With any other value the given
  // words become the whole set.
  if (append == 1) {
    std::array<uint16_t, kMaxAttributeLinkageWords> present{};
    int n = 0;
    GetLinkageWords(present.data(), &n);
    all.assign(present.data(), present.data() + n);
  }
  all.insert(all.end(), words, words + std::max(count, 0));
  // The combined list is tested, before the file is touched: 4 present words and 6 new ones make
  // 10 and are refused.
  if (all.size() % 4 != 0) {
    HostShowError(instance_, LoadResourceString(kStrLinkageNotMultipleOf4));
    return kLinkageNotMultipleOf4;
  }
  int32_t at = EditPosition();
  ElementChain* working = ScratchChain(scratch_chain::kWorking);
  ElementChain* old_image = ScratchChain(scratch_chain::kOldImage);
  if (int rc = ReadElementChain(file_, at, working); rc < 0) return rc;
  // Read twice because the replacement changes the working chain, while the delete and the undo
  // record need the element as it was.
  if (int rc = ReadElementChain(file_, at, old_image); rc < 0) return rc;
  if (int rc = ReplaceComponentLinkages(working, static_cast<int>(all.size()), all.data(),
                                        EditLink());
      rc < 0)
    return rc;
  // The new element goes in first: a failed append leaves the old one where it was.
  FileBlock* file = file_;
  // Held in locals because the append can move this very element, and the later steps still need
  // the old file and node.
  AttachedFileNode* node = node_;
  int32_t moved_to = AppendChainToAttachedFile(instance_, node, working, 0);
  // A position of 0 is a failure too, and is turned into a code so that it cannot pass for
  // success.
  if (moved_to <= 0) return moved_to < 0 ? moved_to : kChainNoHandle;
  if (file->Access != 2) DeleteElement(instance_, at, file, old_image);
  AddUndoRecord(instance_, node, at, old_image, moved_to, working, -1, nullptr, kUndoReplace);
  // The writer moved the file's located element onto the new element; any other element
  // that was rewritten follows it too instead of staying on the deleted one.
  if (FileCurrentElement(GetInstanceRecord(instance_)) != this)
    SetFromFilePosition(file, moved_to, node);
  return 0;
}

int CurrentElement::RemoveLinkages() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (FileIsReadOnly(file_, instance_)) {
    HostShowError(instance_, LoadResourceString(kStrFileNotOpenForWrite));
    return kLinkageFileReadOnly;
  }
  uint16_t prefix[4];
  int count = 0;
  GetRequiredLinkagePrefix(prefix, &count);
  return WriteLinkages(prefix, count, 0);
}

int CurrentElement::GetRequiredLinkagePrefix(uint16_t* words, int* count) const {
  *count = 0;
  const uint16_t* e = GetElementWords();
  int type = e ? ElementType(e[0]) : 0;
  if (type != element_type::kChainHeader && type != element_type::kComplexShape) return 0;
  // A zero header lacks the user-data bit, so the walks here count these words as one four-word
  // linkage.
  std::fill_n(words, 4, uint16_t{0});
  *count = 4;
  return 0;
}

int CurrentElement::SetFlashLinkage(int flags) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  // The four spare words leave room for the flash linkage behind a full set.
  std::array<uint16_t, kMaxAttributeLinkageWords + 4> words{};
  int count = 0;
  if (int rc = GetLinkageWords(words.data(), &count); rc != 0) return rc;
  // Removing first keeps repeated calls from stacking flash linkages. Finding none is fine, so the
  // result is ignored; with flags other than 1 the removal is the whole edit.
  RemoveLinkagesWithId(words.data(), &count, kAnimationUserId);
  if (flags == 1) {
    const uint16_t flash[4] = {0x1003, static_cast<uint16_t>(kAnimationUserId), 1, 0};
    std::copy_n(flash, 4, words.begin() + count);
    count += 4;
  }
  // The array already holds the full list, so appending would store the present linkages twice.
  if (int rc = WriteLinkages(words.data(), count, 0); rc != 0) return rc;
  return Decode();
}

int CopyCurrentElementLinkages(int instance) {
  CurrentElement* located = FileCurrentElement(GetInstanceRecord(instance));
  if (!located || located->CheckValid() != 0) return kNoValidCurrentElement;
  // An element without a file position is refused, since the words are read again from the file.
  const uint16_t* e = located->GetFilePosition() >= 0
                          ? ReadElementAtWord(located->GetFilePosition(), located->GetFileBlock())
                          : nullptr;
  if (!e) return kNoValidCurrentElement;
  std::array<uint16_t, kMaxAttributeLinkageWords> words{};
  int count = 0;
  GetElementLinkages(e, words.data(), &count, kMaxAttributeLinkageWords);
  SetActiveLinkage(words.data(), count);
  return 0;
}

}  // namespace krt
