// The tag element (type 37): a value text attached to a target element, decoded and drawn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/dgn_format.h"

namespace krt {

struct AttachedFileNode;
struct DisplayParams;
struct InstanceRecord;

// The value types a tag element holds in its word 37 (and its set definition in the type word
// after each prompt).
inline constexpr int kTagValueText = 1;
inline constexpr int kTagValueInteger = 3;
inline constexpr int kTagValueDouble = 4;

class TagElement {
 public:
  explicit TagElement(int instance);
  TagElement(const TagElement&) = delete;
  TagElement& operator=(const TagElement&) = delete;

  // Decodes the tag of a DGN file of that kind (2 or 3), or keeps the tag record of a V8 file
  // (12 or 13, the record's bytes as words); 0 when it was decoded, -1 for an element too short
  // to be a tag or of another file kind.
  int Parse(int file_kind, ElementView element, AttachedFileNode* node);
  // Draws the value text at its base point; 0 (also when nothing is to be drawn), or the
  // association's code when the target cannot be resolved.
  int Draw(const DisplayParams* params);
  int32_t GetAssocId() const { return assocId; }
  int32_t GetTargetAssocId() const { return targetAssocId; }
  // At most length - 1 characters of the value, as decimal text for numbers, terminated.
  void GetValueText(char* buffer, int length) const;
  int instance() const { return instance_; }

 private:
  int DrawV8(const DisplayParams* params);
  // A V8 tag record's bytes, kept whole: its value text may lie past one element's words.
  std::vector<uint8_t> v8Record;
  int instance_;
  InstanceRecord* instanceRecord = nullptr;
  std::array<uint16_t, kMaxElementWords> element{};
  int elementWords = 0;
  AttachedFileNode* node_ = nullptr;
  int fileKind = 0;
  int32_t widthMultiplier = 0, heightMultiplier = 0;
  int32_t colour = 0, level = 0, weight = 0, style = 0;
  std::array<int32_t, 4> rotationValues{};
  int32_t assocId = 0, targetAssocId = 0;
};

}  // namespace krt
