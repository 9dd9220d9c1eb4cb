/*
 * Keeps track of which element an instance is working on and gives access to its words, components
 * and file. An element is bound in one of three ways: a word position in a file, a chain in
 * memory, or a drawing entity known by its handle. The binding methods store the source, drop what
 * belonged to the previous one and then decode. A chain takes precedence over a file position when
 * words are read. At the end, FileCurrentElement hands out these objects from a pool in engine
 * state, one to a file's settings.
 */
#include "engine/elements/current_element.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/core_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/element_codes.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

void SetCurrentFileNode(AttachedFileNode* node) { Engine().elements.CurrentFileNode = node; }

int MasterKindOf(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->MasterKind : 0;
}

}  // namespace

CurrentElement::CurrentElement(int instance)
    : instance_(instance), component_positions_(new int32_t[kComponentCapacity]()) {
  file_kind_ = MasterKindOf(instance);
}

CurrentElement::CurrentElement(int instance, const ElementRef& ref) : CurrentElement(instance) {
  file_ = ref.File;
  node_ = ref.Node;
  position_ = ref.Position;
  if (GetInstanceRecord(instance)) SetFromElementRef(ref);
}

CurrentElement::CurrentElement(int instance, FileBlock* file, int32_t position,
                               AttachedFileNode* node)
    : CurrentElement(instance) {
  file_ = file;
  position_ = position;
  node_ = node;
  SetCurrentFileNode(node);
  if (file && file->InUse) {
    file_kind_ = file->Kind;
    Decode();
  } else {
    // A position of -1 makes CheckFor fail, so a file block that is not in use is not read through
    // this element.
    position_ = -1;
  }
}

// The own link frees its buffers itself.
CurrentElement::~CurrentElement() = default;

// Lets go of an in-memory chain without freeing it and forgets the component list. It runs before
// decoding, because a remaining chain_ would take precedence over the new file position.
void CurrentElement::ResetBinding() {
  chain_ = nullptr;
  component_cursor_ = 0;
  components_counted_ = 0;
  selected_component_ = 0;
}

int CurrentElement::SetFromFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node) {
  BindFilePosition(file, position, node);
  return Decode();
}

void CurrentElement::BindFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node) {
  file_ = file;
  position_ = position;
  node_ = node;
  SetCurrentFileNode(node);
  ResetBinding();
  if (file) file_kind_ = file->Kind;
}

int CurrentElement::SetFromElementRef(const ElementRef& ref) {
  if (ref.File && ref.File->Kind == kKindDwg) {
    // A drawing's entity is identified by its handle, so it is selected in the document before the
    // binding is decoded.
    if (ref.Node && ref.Node->Dwg) DwgSelectEntityByHandle(ref.Node->Dwg, ref.Handle.data());
    dwg_handle_ = ref.Handle;
  }
  return SetFromFilePosition(ref.File, ref.Position, ref.Node);
}

// The chain is borrowed, not copied, so it must outlive this binding. A chain whose kind is 0
// leaves the previous file kind in place, and file_ keeps its old value.
int CurrentElement::SetFromNode(ElementChain* head) {
  position_ = -1;
  chain_ = head;
  component_cursor_ = 0;
  components_counted_ = 0;
  selected_component_ = 0;
  if (head) {
    if (int kind = ChainFileKind(*head)) file_kind_ = kind;
    node_ = head->Node;
  }
  Decode();
  return 0;
}

int CurrentElement::SetFromDwgEntity(FileBlock* file, const DwgHandle& handle,
                                     AttachedFileNode* node, int load) {
  file_kind_ = kKindDwg;
  file_ = file;
  // This special value in position_ tells the other methods to go by the drawing handle and node
  // instead of a word offset.
  position_ = kDwgEntityPosition;
  dwg_handle_ = handle;
  node_ = node;
  ResetBinding();
  DecodeDwgEntity(load);
  return 0;
}

int CurrentElement::SetFilePosition(int32_t position) {
  // Before any element was made current the position is one of the active design's.
  if (!node_ || !file_) {
    const InstanceRecord* r = GetInstanceRecord(instance_);
    AttachedFileNode* master = nullptr;
    // Takes the first master node that is not deleted. If that yields no file, the current file
    // block stands in; if there is none either, just the position is stored.
    for (AttachedFileNode* n = r ? r->AttachedFiles : nullptr; n && !master; n = n->Next)
      if (n->IsMaster && !n->Deleted) master = n;
    FileBlock* file = master && master->File ? master->File : GetCurrentFileBlock();
    if (file) {
      chain_ = nullptr;
      BindFilePosition(file, position, master);
      return Decode();
    }
  }
  position_ = position;
  return Decode();
}

int CurrentElement::SetComponentPosition(int32_t position) {
  position_ = position;
  chain_ = nullptr;
  component_cursor_ = 0;
  Decode();
  return 0;
}

int CurrentElement::SetFileHandle(AttachedFileNode* node) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r || !node) return kNoInstance;
  // The node has to be in the instance's own list and not deleted before it is taken over. The
  // position stays as it was and nothing is decoded.
  for (AttachedFileNode* n = r->AttachedFiles; n; n = n->Next) {
    if (n != node || n->Deleted) continue;
    node_ = node;
    file_ = node->File;
    return 0;
  }
  return kNoInstance;
}

FileBlock* CurrentElement::SetFileBlock(FileBlock* file) {
  FileBlock* previous = file_;
  file_ = file;
  return previous;
}

void CurrentElement::Clear() {
  buffer_taken_ = 0;
  file_ = nullptr;
  position_ = -1;
  chain_ = nullptr;
  components_counted_ = 0;
  selected_component_ = 0;
}

// Drops the node from the binding and from the save slots, so this object keeps no pointer to it
// in either place.
void CurrentElement::ForgetNode(const AttachedFileNode* node) {
  if (!node) return;
  if (node_ == node) {
    Clear();
    node_ = nullptr;
  }
  for (SaveSlot& s : save_slots_)
    if (s.Node == node) s = SaveSlot{};
}

// Stores pointers and positions, not element data, so the file block and the chain must still
// exist at restore. With nothing valid current, the slot is emptied.
int CurrentElement::SaveToSlot(int slot) {
  if (slot < 0 || slot >= kSaveSlots) return kNoValidCurrentElement;
  SaveSlot& s = save_slots_[static_cast<size_t>(slot)];
  if (CheckFor() != 0) {
    s = SaveSlot{};
    return kNoValidCurrentElement;
  }
  s = {file_, position_, node_, chain_, component_cursor_, components_counted_};
  return 0;
}

int CurrentElement::RestoreFromSlot(int slot) {
  if (slot < 0 || slot >= kSaveSlots) return kNoValidCurrentElement;
  const SaveSlot& s = save_slots_[static_cast<size_t>(slot)];
  file_ = s.File;
  position_ = s.Position;
  node_ = s.Node;
  chain_ = s.Chain;
  component_cursor_ = s.Cursor;
  components_counted_ = s.Counted;
  SetCurrentFileNode(node_);
  // A kept in-memory element is decoded again as well: its attributes would otherwise be the
  // other element's.
  if (s.File) {
    file_kind_ = s.File->Kind;
    return Decode();
  }
  if (s.Chain) return Decode();
  return kNoValidCurrentElement;
}

// The quiet test: a chain is enough, an entity needs a drawing file, and otherwise a file and a
// position of at least 0 are needed. CheckValid also wants the instance and shows the user an
// error.
int CurrentElement::CheckFor() const {
  if (chain_) return 0;
  if (position_ == kDwgEntityPosition)
    return file_ && file_->Kind == kKindDwg ? 0 : kNoValidCurrentElement;
  return file_ && position_ >= 0 ? 0 : kNoValidCurrentElement;
}

int CurrentElement::CheckValid() {
  instance_record_ = GetInstanceRecord(instance_);
  if (instance_record_ &&
      (chain_ || position_ == kDwgEntityPosition || (file_ && position_ >= 0)))
    return 0;
  HostShowError(instance_, LoadResourceString(kStrNoValidCurrentElement));
  return kNoValidCurrentElement;
}

const uint16_t* CurrentElement::GetElementWords() const {
  // A V8 record is no run of older-format words, in the file or in a chain.
  if (file_kind_ == kKindV8_2d || file_kind_ == kKindV8_3d) return nullptr;
  if (chain_) {
    const ElementChain* link = ChainLink(chain_, component_cursor_);
    return link && component_cursor_ < chain_->Count ? LinkElement(link) : nullptr;
  }
  if (CheckFor() != 0 || position_ < 0) return nullptr;
  return ReadElementAtWord(position_, file_);
}

int CurrentElement::GetTypeFromWords() const {
  const uint16_t* e = GetElementWords();
  return e ? e[0] >> 8 : kNoValidCurrentElement;
}

int CurrentElement::LoadChain() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  CollectFileViews(instance_);
  if (chain_) {
    working_chain_ = chain_;
    return 0;
  }
  // A file element is read into the object's own link, so callers see the same working_chain_
  // whichever source is bound.
  working_chain_ = &own_link_;
  return ReadElementChain(file_, position_, &own_link_);
}

int CurrentElement::CopyToNode(ElementChain* head) {
  if (!head) return kNoValidCurrentElement;
  if (chain_) return CopyElementChain(head, chain_);
  int result = position_ == kDwgEntityPosition && file_ && file_->Dwg
                   ? ReadDwgEntityNodesAt(file_, dwg_handle_.data(), head)
                   : ReadElementChain(file_, position_, head);
  head->WordPosition = position_;
  if (file_) SetChainFileKind(*head, file_->Kind);
  return result;
}

// Nested entities are listed anew on each call and a chain already knows its count. File
// components are counted once and then answered from the stored list, even after SelectComponent
// has moved position_ onto one of them.
int CurrentElement::GetComponentCount() {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  if (position_ == kDwgEntityPosition) {
    if (!node_ || !node_->Dwg) return kNoDocument;
    if (!dwg_handles_) dwg_handles_.reset(new DwgHandle[kDwgHandleCapacity]());
    int n = DwgListNestedEntities(
        node_->Dwg, reinterpret_cast<uint8_t(*)[8]>(dwg_handles_.get()), kDwgHandleCapacity);
    if (n < 0) return n;
    component_count_ = std::min(n, kDwgHandleCapacity);
    return component_count_;
  }
  if (chain_) return chain_->Count;
  if (!components_counted_) {
    int count = 0;
    std::vector<int32_t> positions;
    int result = GetComponentPositions(position_, &count, &positions, file_);
    if (result != 0) return result;
    // The current element steps through at most its capacity of components.
    count = std::min(count, kComponentCapacity);
    std::copy_n(positions.begin(), count, component_positions_.get());
    component_count_ = count;
    components_counted_ = 1;
  }
  return component_count_;
}

int CurrentElement::SelectComponent(int index) {
  if (CheckValid() != 0) return kNoValidCurrentElement;
  int count = GetComponentCount();
  if (count < 0) return count;
  if (index < 0 || index >= count) return kComponentOutOfRange;
  if (chain_) {
    component_cursor_ = index;
    Decode();
    return 0;
  }
  selected_component_ = index;
  if (position_ == kDwgEntityPosition) return DwgSelectNestedEntity(node_->Dwg, index);
  // The positions stay counted: a later step into another component uses them again.
  position_ = component_positions_[static_cast<size_t>(index)];
  chain_ = nullptr;
  component_cursor_ = 0;
  Decode();
  return 0;
}

// Slot 0 gets the entity marker, so EditPosition returns that marker when a later component is
// selected.
void CurrentElement::SetDwgComponentCount(int count) {
  component_positions_[0] = kDwgEntityPosition;
  components_counted_ = 1;
  component_count_ = count;
}

int CurrentElement::GetFileName(char* out, int size) const {
  if (!file_) return kNoInstance;
  // strncpy adds no terminator when the name fills the space, hence the zero in the last byte. A
  // size of 0 or less writes nothing and still returns 0.
  if (size > 0) {
    std::strncpy(out, file_->Name, static_cast<size_t>(size - 1));
    out[size - 1] = 0;
  }
  return 0;
}

int CurrentElement::IsReference() const {
  if (!node_) return kNoValidCurrentElement;
  return node_->Reference || node_->Raster ? 1 : 0;
}

int32_t CurrentElement::GetEndOfFileOffset() {
  if (CheckFor() != 0 || !file_) return -1;
  // An end word of 0 triggers a scan of the file first. Words are two bytes, so an end word of 500
  // gives the offset 1000.
  if (file_->EndWord == 0 && ScanDesignFile(instance_, file_, node_) != 0) return -1;
  return 2 * file_->EndWord;
}

// For a selected component this gives the position of the whole complex element, and EditLink
// gives the index within it. Index 0 needs no special case, as position_ is then the first
// position itself.
int32_t CurrentElement::EditPosition() const {
  return selected_component_ > 0 && components_counted_ && component_count_ >= 2
             ? component_positions_[0]
             : position_;
}

int CurrentElement::EditLink() const {
  return selected_component_ > 0 && components_counted_ && component_count_ >= 2
             ? selected_component_
             : 0;
}

namespace {

// Looks at the default settings as well as the instances' settings, because an element still in
// use by one must not be handed to another.
bool HeldBySettings(const CurrentElement* element) {
  CoreState& core = Engine().core;
  if (core.default_settings && core.default_settings->Element == element) return true;
  for (const auto& s : core.settings)
    if (s && s->Element == element) return true;
  return false;
}

}  // namespace

CurrentElement* FileCurrentElement(InstanceRecord* instance) {
  if (!instance || !instance->Settings) return nullptr;
  FileSettings* s = instance->Settings;
  if (s->Element) return s->Element;
  // The pool owns the elements and the settings hold plain pointers. Unique pointers keep an
  // element's address steady while the vector grows.
  auto& owned = Engine().elements.FileElements;
  for (auto& element : owned) {
    if (!HeldBySettings(element.get())) {
      // A free element may still be bound to an earlier file, so it is cleared before it gets the
      // new instance index.
      element->Clear();
      element->SetInstance(instance->Index);
      return s->Element = element.get();
    }
  }
  owned.push_back(std::make_unique<CurrentElement>(instance->Index));
  return s->Element = owned.back().get();
}

}  // namespace krt
