/*
 * Holds copies of elements taken from the file's current element and runs work over the selected
 * ones. The copies fill the first count_ entries; deselecting one only clears its Selected mark,
 * so indexes stay valid until FreeAll empties the set. ForEachSelected builds a temporary
 * CurrentElement from what each entry remembers, and handle drawing, erasing and rereading go
 * through it. The Prepare methods rewrite the operation bits in the entries' flags and must run
 * before the tool that reads them. Design elements are identified by file and word position,
 * drawing entities by handle.
 */
#include "engine/elements/selection_set.h"

#include <new>

#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_changes.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"

namespace krt {

SelectionSet::SelectionSet(int instance) : instance_(instance) {
  record_ = GetInstanceRecord(instance);
}

SelectionSet::~SelectionSet() = default;

// Looks the record up at each call and answers false when the instance has none.
bool SelectionSet::IsDwg() const {
  const InstanceRecord* r = GetInstanceRecord(instance_);
  return r && r->MasterKind == kKindDwg;
}

int SelectionSet::Find() {
  CurrentElement* located = FileCurrentElement(GetInstanceRecord(instance_));
  if (!located) return -1;
  // A drawing's entities all lie at position -2: only their handles tell them apart.
  if (IsDwg()) {
    DwgHandle wanted;
    located->GetDwgHandle(&wanted);
    for (int i = 0; i < count_; ++i) {
      KitHandle handle = 0;
      DwgHandle bytes;
      // An entry that yields no handle cannot match and is passed over. The number is turned into
      // bytes because the located element gives its handle in that form.
      if (GetEntityHandle(entries_[static_cast<size_t>(i)].get(), &handle) != 0) continue;
      DwgHandleToBytes(handle, bytes.data());
      if (bytes == wanted) return i;
    }
    return -1;
  }
  for (int i = 0; i < count_; ++i) {
    // A position is unique only within one file, so the file block has to match too.
    const ElementChain* e = entries_[static_cast<size_t>(i)].get();
    if (e->File == located->GetFileBlock() && e->WordPosition == located->GetFilePosition())
      return i;
  }
  return -1;
}

int SelectionSet::AddCurrentElement() {
  InstanceRecord* r = GetInstanceRecord(instance_);
  CurrentElement* located = FileCurrentElement(r);
  if (!located) return kNoValidCurrentElement;
  // The first addition makes the 16 empty entries.
  if (entries_.empty()) entries_.resize(static_cast<size_t>(capacity_));
  // Room is made before the lookup, so with 16 entries held the next call doubles to 32 even if it
  // only toggles one. Growing moves the owning pointers, not the chains, so pointers from GetNode
  // stay good.
  if (count_ >= capacity_) {
    capacity_ *= 2;
    entries_.resize(static_cast<size_t>(capacity_));
  }
  // An element already in the set flips between selected and not, and its handles are drawn or
  // removed to match. Its copy is not read again.
  if (int i = Find(); i >= 0) {
    ElementChain* entry = entries_[static_cast<size_t>(i)].get();
    entry->Selected = entry->Selected == 1 ? 0 : 1;
    located->DrawSelectionHandles(entry->Selected);
    return 0;
  }
  // A failed allocation comes back as a result code instead of an exception.
  auto entry = std::unique_ptr<ElementChain>(new (std::nothrow) ElementChain());
  if (!entry) return kNoElementAtPosition;
  // The copy is read into a local chain first; on failure it is freed on return and the set keeps
  // its count.
  int result = located->CopyToNode(entry.get());
  // A deleted element reads as an empty chain: there is nothing to select.
  if (result == 0 && entry->Count < 1) result = kNoElementAtPosition;
  if (result != 0) return result;
  entry->Selected = 1;
  entry->Node = located->GetFileHandle();
  entries_[static_cast<size_t>(count_)] = std::move(entry);
  located->DrawSelectionHandles(1);
  // Counted only once the entry is in place: the loops over the set use every entry below count_
  // without a null check.
  ++count_;
  return 0;
}

// The entry stays in the set with its mark cleared, so the count does not drop and a later
// AddCurrentElement selects it again. Removing an entry that is already deselected also answers 0.
int SelectionSet::RemoveCurrentElement() {
  int i = Find();
  if (i < 0) return kNotInSelection;
  entries_[static_cast<size_t>(i)]->Selected = 0;
  if (CurrentElement* located = FileCurrentElement(GetInstanceRecord(instance_)))
    located->DrawSelectionHandles(0);
  return 0;
}

// Frees the copies but keeps the capacity for the next additions. Handles on the screen are not
// touched; RemoveAll takes care of those.
int SelectionSet::FreeAll() {
  for (int i = 0; i < count_; ++i) entries_[static_cast<size_t>(i)].reset();
  count_ = 0;
  return 0;
}

int SelectionSet::RemoveAll() {
  // The handles are found through the entries, so they must be hidden before the entries are
  // freed.
  ShowHandles(0);
  return FreeAll();
}

// The set keeps ownership, and the pointer is good until FreeAll. Deselected entries are returned
// too.
ElementChain* SelectionSet::GetNode(int index) {
  return index >= 0 && index < count_ ? entries_[static_cast<size_t>(index)].get() : nullptr;
}

// Tells an entry where its element now lies, so that Find and Reread look in the right place.
// Drawing entities go by handle and are left alone. Answers 0 even when nothing was changed.
int SelectionSet::SetNodePosition(int index, FileBlock* file, int32_t position) {
  ElementChain* entry = GetNode(index);
  if (entry && !IsDwg()) {
    entry->WordPosition = position;
    entry->File = file;
  }
  return 0;
}

template <typename Work>
void SelectionSet::ForEachSelected(Work work) {
  for (int i = 0; i < count_; ++i) {
    ElementChain* entry = entries_[static_cast<size_t>(i)].get();
    if (entry->Selected != 1) continue;
    ElementRef ref{entry->File, entry->Node, entry->WordPosition, {}};
    KitHandle handle = 0;
    // An entity's handle replaces the word position, which says nothing about which entity is
    // meant.
    if (GetEntityHandle(entry, &handle) == 0) {
      ref.Position = kDwgEntityPosition;
      DwgHandleToBytes(handle, ref.Handle.data());
    }
    CurrentElement element(instance_, ref);
    work(element, entry);
  }
}

// Changes only what is drawn; the Selected marks stay as they are.
int SelectionSet::ShowHandles(int draw) {
  ForEachSelected([&](CurrentElement& e, ElementChain*) { e.DrawSelectionHandles(draw); });
  return 0;
}

// The entries remain in the set, still marked as selected.
int SelectionSet::EraseAll() {
  ForEachSelected([](CurrentElement& e, ElementChain*) { e.Erase(); });
  return 0;
}

// The entry keeps what the set knows of it (selected, attached file, operation bits) across
// the read, which refills the element's words.
int SelectionSet::Reread(ElementChain* entry) {
  const int32_t selected = entry->Selected;
  AttachedFileNode* node = entry->Node;
  const int32_t position = entry->WordPosition;
  const uint16_t requests = entry->Flags & chain_flag::kRequestMask;
  // A drawing's entity is read again by the handle it carries.
  KitHandle handle = 0;
  int result;
  // The handle is used only while the entry's file has its drawing at hand; otherwise the read
  // goes by position.
  if (GetEntityHandle(entry, &handle) == 0 && entry->File && entry->File->Dwg) {
    DwgHandle bytes;
    DwgHandleToBytes(handle, bytes.data());
    result = ReadDwgEntityNodesAt(entry->File, bytes.data(), entry);
  } else {
    result = ReadElementChain(entry->File, position, entry);
  }
  // Put back even when the read failed, so the entry can still be found and read again.
  entry->Selected = selected;
  entry->Node = node;
  entry->WordPosition = position;
  // The request bits come from before the read, the other flag bits from the element just read.
  entry->Flags = static_cast<uint16_t>((entry->Flags & ~chain_flag::kRequestMask) | requests);
  return result;
}

int SelectionSet::ReloadNodes() {
  // Hidden first, while the entry still holds the words it had before the read. RereadNodes does
  // the same read without this step. Neither passes on a failed read.
  ForEachSelected([&](CurrentElement&, ElementChain* entry) {
    HideDynamicElement(entry);
    Reread(entry);
  });
  return 0;
}

int SelectionSet::RereadNodes() {
  ForEachSelected([&](CurrentElement&, ElementChain* entry) { Reread(entry); });
  return 0;
}

int SelectionSet::ReloadNode(int index) {
  ElementChain* entry = GetNode(index);
  if (!entry || entry->Selected != 1) return kSelectionEntryNotSelected;
  Reread(entry);
  return 0;
}

// Clears before it sets, so a bit named in both ends up set. Deselected entries keep their flags.
int SelectionSet::PrepareBits(uint16_t clear, uint16_t set) {
  for (int i = 0; i < count_; ++i) {
    ElementChain* entry = entries_[static_cast<size_t>(i)].get();
    if (entry->Selected == 1)
      entry->Flags = static_cast<uint16_t>((entry->Flags & ~clear) | set);
  }
  return 0;
}

// Each Prepare method names the same five bits, either to clear or to set, so nothing is left over
// from an earlier preparation.
int SelectionSet::PrepareRotate() {
  using namespace chain_flag;
  return PrepareBits(kActiveSymbology | kManipulate, kApplyAngle | kVertexEdit | kNoOffset);
}
// Differs from the rotation only in setting kManipulate.
int SelectionSet::PrepareScale() {
  using namespace chain_flag;
  return PrepareBits(kActiveSymbology, kApplyAngle | kVertexEdit | kNoOffset | kManipulate);
}
int SelectionSet::PrepareMove() {
  using namespace chain_flag;
  return PrepareBits(kActiveSymbology | kApplyAngle | kNoOffset | kManipulate, kVertexEdit);
}
int SelectionSet::PrepareCopy() {
  using namespace chain_flag;
  return PrepareBits(kActiveSymbology | kApplyAngle | kVertexEdit | kNoOffset | kManipulate, 0);
}
// As for the rotation, but with kNoOffset cleared.
int SelectionSet::PrepareScaleRotateMove() {
  using namespace chain_flag;
  return PrepareBits(kActiveSymbology | kNoOffset | kManipulate, kApplyAngle | kVertexEdit);
}

}  // namespace krt
