#include "engine/elements/current_element.h"

#include "engine/core/core_state.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"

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
