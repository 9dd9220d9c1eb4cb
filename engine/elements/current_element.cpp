#include "engine/elements/current_element.h"

#include <algorithm>

#include "engine/core/core_state.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"

namespace krt {

int CurrentElement::SetFromFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node) {
  file_ = file;
  position_ = position;
  node_ = node;
  return Decode();
}

void CurrentElement::BindFilePosition(FileBlock* file, int32_t position, AttachedFileNode* node) {
  file_ = file;
  position_ = position;
  node_ = node;
}

void CurrentElement::Clear() {
  file_ = nullptr;
  position_ = -1;
}

int CurrentElement::CheckFor() const {
  return file_ && position_ >= 0 ? 0 : kNoValidCurrentElement;
}

int CurrentElement::CheckValid() const {
  if (GetInstanceRecord(instance_) && CheckFor() == 0) return 0;
  HostShowError(instance_, LoadResourceString(kStrNoValidCurrentElement));
  return kNoValidCurrentElement;
}

const uint16_t* CurrentElement::GetElementWords() const {
  if (CheckFor() != 0) return nullptr;
  return ReadElementAtWord(position_, file_);
}

int CurrentElement::GetTypeFromWords() const {
  const uint16_t* e = GetElementWords();
  return e ? e[0] >> 8 : kNoValidCurrentElement;
}

int32_t CurrentElement::GetEndOfFileOffset() {
  if (CheckFor() != 0) return -1;
  if (file_->EndWord == 0 && ScanDesignFile(instance_, file_, node_) != 0) return -1;
  return 2 * file_->EndWord;
}

int CurrentElement::GetRequiredLinkagePrefix(uint16_t* words, int* count) const {
  *count = 0;
  const uint16_t* e = GetElementWords();
  int type = e ? ElementType(e[0]) : 0;
  if (type != 12 && type != 14) return 0;
  std::fill_n(words, 4, uint16_t{0});
  *count = 4;
  return 0;
}

namespace {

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
  auto& owned = Engine().elements.FileElements;
  for (auto& element : owned) {
    if (!HeldBySettings(element.get())) {
      element->Clear();
      element->SetInstance(instance->Index);
      return s->Element = element.get();
    }
  }
  owned.push_back(std::make_unique<CurrentElement>(instance->Index));
  return s->Element = owned.back().get();
}

}  // namespace krt
