#include "engine/dimensions/tag_element.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_state.h"
#include "engine/display/text_drawing.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/element_keys.h"

namespace krt {
namespace {

namespace tag_word {
inline constexpr int kSymbology = 17;
inline constexpr int kOwnId = 18;
inline constexpr int kFlags = 21;
inline constexpr int kTargetId = 22;
inline constexpr int kPosition = 28;  // x offset 28-29, y offset 30-31, the record to word 37
inline constexpr int kValueType = 37;
inline constexpr int kWidth = 54;
inline constexpr int kHeight = 56;
inline constexpr int kRotation = 58;
inline constexpr int kFontAndJustification = 72;
inline constexpr int kValueByte = 154;
}  // namespace tag_word

inline constexpr uint16_t kTagHidden = 0x4;
inline constexpr int kPositionRecordWords = 10;
// The tag's fixed fields end with word 72; a shorter element is no tag.
inline constexpr int kMinTagWords = tag_word::kFontAndJustification + 1;
inline constexpr double kTagSizeFactor = 6.0 / 1000.0;
inline constexpr double kTagAngleUnits = 360000.0;

// The V8 reader's tag record: after the record's common part, the origin, the offset, the text
// size and the rotation (radians) as doubles, then the value text.
namespace v8_tag {
inline constexpr size_t kOrigin = 104;   // x, y, z
inline constexpr size_t kOffset = 128;   // x, y
inline constexpr size_t kSize = 144;     // width, height
inline constexpr size_t kRotation = 160;
inline constexpr size_t kText = 168;
// The value a hidden tag holds, as the files store it.
inline constexpr char kHiddenValue[] = "Invisble";
}  // namespace v8_tag

// The most of a record the handler keeps: the V8 reader's work block.
inline constexpr size_t kMaxV8RecordBytes = 100000;

double RecordDouble(const std::vector<uint8_t>& r, size_t at) {
  double v = 0;
  if (at + sizeof v <= r.size()) std::memcpy(&v, r.data() + at, sizeof v);
  return v;
}

}  // namespace

TagElement::TagElement(int instance) : instance_(instance), instanceRecord(GetInstanceRecord(instance)) {}

int TagElement::Parse(int file_kind, ElementView e, AttachedFileNode* node) {
  if ((file_kind == kKindV8_2d || file_kind == kKindV8_3d) && e && e.length > 0) {
    fileKind = file_kind;
    node_ = node;
    const size_t bytes = std::min(static_cast<size_t>(e.length) * 2, kMaxV8RecordBytes);
    const uint8_t* at = reinterpret_cast<const uint8_t*>(e.words);
    v8Record.assign(at, at + bytes);
    return 0;
  }
  if ((file_kind != kKindDgn2d && file_kind != kKindDgn3d) || !e || e.Decodable() < kMinTagWords)
    return -1;
  v8Record.clear();
  fileKind = file_kind;
  node_ = node;
  element.fill(0);
  elementWords = e.Decodable();
  std::copy_n(e.words, elementWords, element.begin());
  level = element[0] & 0x3F;
  const uint16_t s = element[tag_word::kSymbology];
  style = s & 7;
  weight = (s >> 3) & 0x1F;
  colour = s >> 8;
  widthMultiplier = GetElementLongLowFirst(element.data(), tag_word::kWidth);
  heightMultiplier = GetElementLongLowFirst(element.data(), tag_word::kHeight);
  for (int i = 0; i < 4; ++i)
    rotationValues[static_cast<size_t>(i)] =
        GetElementLongLowFirst(element.data(), tag_word::kRotation + 2 * i);
  assocId = GetElementLongLowFirst(element.data(), tag_word::kOwnId);
  targetAssocId = GetElementLongLowFirst(element.data(), tag_word::kTargetId);
  return 0;
}

// Word 37 says what the value bytes hold; numbers are shown as the decimal text a user typed,
// never as their raw bytes.
void TagElement::GetValueText(char* buffer, int length) const {
  if (!buffer || length <= 0) return;
  buffer[0] = 0;
  if (fileKind == kKindV8_2d || fileKind == kKindV8_3d) {
    const size_t held = v8Record.size() > v8_tag::kText ? v8Record.size() - v8_tag::kText : 0;
    const uint8_t* at = v8Record.data() + std::min(v8Record.size(), v8_tag::kText);
    const int count = std::min(static_cast<int>(std::find(at, at + held, 0) - at), length - 1);
    std::memcpy(buffer, at, static_cast<size_t>(count));
    buffer[count] = 0;
    return;
  }
  const int bytes = elementWords * 2;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(element.data()) + tag_word::kValueByte;
  const int held = std::max(0, bytes - tag_word::kValueByte);
  const int type = element[tag_word::kValueType];
  char number[40];
  const char* text = nullptr;
  int count = 0;
  if (type == kTagValueInteger && held >= 4) {
    count = std::snprintf(number, sizeof number, "%d",
                          GetElementLongLowFirst(element.data(), tag_word::kValueByte / 2));
    text = number;
  } else if (type == kTagValueDouble && held >= 8) {
    count = std::snprintf(number, sizeof number, "%.15g",
                          GetElementDouble(element.data(), tag_word::kValueByte / 2));
    text = number;
  } else if (type != kTagValueInteger && type != kTagValueDouble) {
    text = reinterpret_cast<const char*>(at);
    count = static_cast<int>(std::find(at, at + held, 0) - at);
  }
  count = std::min(count, length - 1);
  if (text) std::memcpy(buffer, text, static_cast<size_t>(count));
  buffer[std::max(count, 0)] = 0;
}

int TagElement::DrawV8(const DisplayParams* params) {
  char value[256];
  GetValueText(value, sizeof value);
  if (value[0] == 0 || std::strcmp(value, v8_tag::kHiddenValue) == 0) return 0;
  TextParams text;
  text.Origin = {RecordDouble(v8Record, v8_tag::kOrigin) + RecordDouble(v8Record, v8_tag::kOffset),
                 RecordDouble(v8Record, v8_tag::kOrigin + 8) + RecordDouble(v8Record, v8_tag::kOffset + 8),
                 RecordDouble(v8Record, v8_tag::kOrigin + 16)};
  text.Justification = 2;
  BuildRotationScaleMatrix3D(&text.Matrix, 1, 1, 1, 0, 0,
                             RecordDouble(v8Record, v8_tag::kRotation) * kDegreesPerRadian);
  text.Angle = 0;
  text.Width = RecordDouble(v8Record, v8_tag::kSize) * kTagSizeFactor;
  text.Height = RecordDouble(v8Record, v8_tag::kSize + 8) * kTagSizeFactor;
  text.Font = 0;
  // The V8 walk's parameters carry the record's colour.
  DisplayParams display;
  if (params) display = *params;
  display.Flags |= display_flag::kOwnColor;
  DrawText3D(instance_, value, static_cast<int>(std::strlen(value)), &text, &display);
  return 0;
}

int TagElement::Draw(const DisplayParams* params) {
  if (fileKind == kKindV8_2d || fileKind == kKindV8_3d) return DrawV8(params);
  if (GetViewTagText(instance_) != 0) return 0;
  if (element[tag_word::kFlags] & kTagHidden) return 0;
  char value[kMaxElementWords * 2];
  GetValueText(value, sizeof value);
  // The type word 37 is not an "associated" bit: a tag whose target id is set sits beside its
  // target, one without sits at its offsets as design coordinates.
  Point3d base{};
  if (targetAssocId != 0) {
    uint16_t record[kPositionRecordWords];
    std::copy_n(&element[tag_word::kPosition], kPositionRecordWords, record);
    record[0] = static_cast<uint16_t>(targetAssocId & 0xFFFF);
    record[1] = static_cast<uint16_t>((static_cast<uint32_t>(targetAssocId) >> 16) & 0xFFFF);
    if (int rc = ResolveAssociationPoint(instance_, node_, &base, nullptr, ReadAssociationRecord(record));
        rc != 0)
      return rc;
  }
  TextParams text;
  text.Origin = {base.x + GetElementLongLowFirst(element.data(), tag_word::kPosition),
                 base.y + GetElementLongLowFirst(element.data(), tag_word::kPosition + 2), 0};
  text.Width = widthMultiplier * kTagSizeFactor;
  text.Height = heightMultiplier * kTagSizeFactor;
  const bool three_d = fileKind == kKindDgn3d;
  if (three_d)
    QuaternionLongsToMatrix(rotationValues[0], rotationValues[1], rotationValues[2], rotationValues[3],
                            &text.Matrix);
  text.Angle = rotationValues[0] / kTagAngleUnits;
  const uint16_t fj = element[tag_word::kFontAndJustification];
  text.Font = fj & 0xFF;
  text.Justification = fj >> 8;
  const int length = static_cast<int>(std::strlen(value));
  if (length == 0) return 0;
  // The element's own colour unless the caller's drawing brings its own symbology.
  DisplayParams display;
  if (params) {
    display = *params;
  } else {
    display.Flags = display_flag::kOwnColor;
    display.SymbologyWord = element[tag_word::kSymbology];
    display.ColorIndex = colour;
  }
  if (three_d)
    DrawText3D(instance_, value, length, &text, &display);
  else
    DrawText2D(instance_, value, length, &text, &display);
  return 0;
}

}  // namespace krt
