// Shared cells of V8 designs: the instance record and the walk over its definition in the
// design's name table.
//
// No Part gives the bytes of a V8 shared cell; they are read as the sample design holds them
// and its reference listing checks. The instance (type 35) and the definition (type 34) share a
// layout: at 112-152 a box (low x, y, z, high x, y, z) in the definition's own units; at 160-224
// a 3 x 3 transform; at 232-248 the origin; the name as a string linkage of id 1 (FF FD, then
// UTF-16). The sample's instance holds 10,000 on the transform's diagonal and the origin
// (0, 10,000, 20,000), which is its listed point (0, 1, 2) in UORs; its definition holds the
// unit matrix and one component, an ellipse of axes 1 about (0, 0, 0). Carried through the
// transform and origin that ellipse fills exactly the instance's own range block, low
// (-10,000, 0, 20,000) and extent (20,000, 20,000, 0). A diagonal cannot tell rows from
// columns, nor how a rotation is stored: the transform is taken by rows, as the design's other
// matrices are.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/element_transforms.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"

namespace krt {

namespace {

constexpr size_t kTransformAt = 160, kOriginAt = 232;
constexpr size_t kInstanceBytes = kOriginAt + 24;
constexpr uint32_t kNameLinkage = 1;
constexpr int kTypeInstance = 35;
// A definition's walk draws at most this many components, its nested instances' included: a
// crafted name table cannot hold a drawing for long.
constexpr int kMaxComponents = 100000;

bool IsHeaderType(int type) {
  switch (type) {
    case 2: case 5: case 7: case 9: case 12: case 14: case 34: case 66:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string V8SharedCellName(const uint8_t* data, size_t size) {
  const V8Record r{data, size, 0};
  size_t at = 0;
  if (r.Linkages(&at)) {
    // The string linkages of the attribute area: a length word of 0 or a linkage running past
    // the record ends the walk.
    while (at + 12 <= size) {
      const uint32_t control = r.U32(at);
      const size_t length = 2 * static_cast<size_t>(control & 0xFF) + 2;
      if ((control & 0xFF) == 0 || length > size - at) break;
      if (r.U32(at + 4) == kNameLinkage) {
        const size_t n = std::min<size_t>(r.U32(at + 8), length - 12);
        const std::string text = V8TextBytes(data + at + 12, n);
        if (!text.empty()) return text;
      }
      at += length;
    }
  }
  // Else the name field, which a record too short to hold whole has not.
  std::string name;
  if (size < kV8DefinitionNameByte + kSharedCellNameChars) return name;
  for (size_t i = 0; i < kSharedCellNameChars; ++i) {
    const char c = static_cast<char>(data[kV8DefinitionNameByte + i]);
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

SharedCellDefinitionList* V8SharedCellDefinitions(V8File* design) {
  return design ? design->SharedCellDefinitions() : nullptr;
}

int SharedCellElement::LoadInstanceFromMemory(const void* element, size_t size, FileBlock* file,
                                              V8File* design) {
  writable_ = nullptr;
  element_ = nullptr;
  file_ = file;
  v8_ = design;
  definition_ = nullptr;
  flags_ = 0;
  symbology_ = 0;
  association_id_ = 0;
  name_[0] = 0;
  v8_name_.clear();
  ResetRangeEmpty(range_);
  const V8Record r{static_cast<const uint8_t*>(element), size, 0};
  if (!element || !design || !r.Holds(0, kInstanceBytes)) {
    invalid_ = 1;
    return kElementLength;
  }
  bool finite = true;
  for (int i = 0; i < 9; ++i) {
    transform_[i] = r.F64(kTransformAt + 8 * static_cast<size_t>(i));
    finite = finite && std::isfinite(transform_[i]);
  }
  for (int i = 0; i < 3; ++i) {
    origin_[i] = r.F64(kOriginAt + 8 * static_cast<size_t>(i));
    finite = finite && std::isfinite(origin_[i]);
  }
  v8_name_ = V8SharedCellName(r.data, r.size);
  std::strncpy(name_, v8_name_.c_str(), kSharedCellNameChars);
  name_[kSharedCellNameChars] = 0;
  invalid_ = finite ? 0 : 1;
  return 0;
}

// A component of the definition: a nested instance is drawn by an instance of its own, as the
// one being walked stays loaded; any other record is drawn by its design as it is.
void SharedCellElement::DrawV8Component(const V8Record& record, DisplayParams* params) {
  if (record.Type() == kTypeInstance) {
    SharedCellElement nested(instance_);
    if (nested.LoadInstanceFromMemory(record.data, record.size, file_, v8_) != 0) return;
    DisplayParams fresh{};
    fresh.Flags = display_flag::kOwnColor;
    nested.Draw(&fresh);
    return;
  }
  const int kind = v8_->Kind() == kKindV8_3d ? kKindV8_3d : kKindV8_2d;
  v8_->DrawRecord(record, params, kind);
}

int SharedCellElement::DrawDefinitionV8(InstanceRecord*, int32_t position, DisplayParams* params, FileBlock*,
                                        int mode) {
  if (!v8_ || !params || mode != kWalkDraw || position < static_cast<int32_t>(kV8RecordPrefix)) return 0;
  const std::vector<uint8_t>& table = v8_->NameTable();
  FileSettings* s = record_ ? record_->Settings : nullptr;
  // One budget for the whole drawing of the outermost instance.
  static thread_local int drawn = 0;
  if (!s || s->SharedCellStack.Depth <= 1) drawn = 0;
  size_t at = static_cast<size_t>(position) - kV8RecordPrefix;
  int top_level = 0;
  V8Record record;
  while (V8RecordAt(table.data(), table.size(), at, &record)) {
    at += kV8RecordPrefix + record.size;
    if (!(record.Flags() & kV8ComponentFlag)) {
      // The definition itself comes first; the next record of the table's top level ends it.
      if (++top_level > 1) return kDefinitionEnded;
      continue;
    }
    if (IsHeaderType(record.Type())) continue;
    if (++drawn > kMaxComponents) return kDefinitionEnded;
    DrawV8Component(record, params);
  }
  return 0;
}

}  // namespace krt
