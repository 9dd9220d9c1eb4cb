// The attributes of one element, or of the active settings, held as values instead of words.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct InstanceRecord;

inline constexpr int kAttributeNameBytes = 64;
inline constexpr int kCellNameBytes = 7;
inline constexpr int kCellDescriptionBytes = 28;
inline constexpr int kDimensionSettingsBytes = 208;
inline constexpr int kMaxAttributeLinkageWords = 767;

// A plain record: callers copy it whole for a private copy and no builder keeps one. The DGN
// fields come first; the DWG and V8 documents fill the fields after them from their own objects.
struct ElementAttributes {
  int32_t Type = 0;
  int32_t Level = 0;
  int32_t Colour = 0;
  int32_t Weight = 0;
  int32_t Style = 0;
  int32_t Justification = 0;
  int32_t NodeNumber = 0;
  int32_t LineLength = 0;
  int32_t Font = 0;  // -1 after decoding an element that is not a text or text node
  double TextWidth = 0;
  double TextHeight = 0;
  int32_t GraphicGroup = 0;
  Point3d TextOrigin;
  double LineSpacing = 0;
  double XAngle = 0, YAngle = 0, ZAngle = 0;  // degrees; ZAngle is the active angle
  double XScale = 0, YScale = 0, ZScale = 0;
  int32_t MatrixGiven = 0;
  RotationMatrix Matrix;
  int32_t NegativeSweep = 0;
  double SweepAngle = 0;
  double StartAngle = 0;
  double Rotation = 0;
  double PrimaryAxis = 0;
  double SecondaryAxis = 0;
  double AxisProduct = 0;
  double AxisProductSquared = 0;
  Point3d Origin;
  int32_t NoLinkages = 0;
  int32_t Fill = 0;
  int32_t CustomLineStyle = 0;
  int32_t DirectionGiven = 0;
  Point3d Direction;
  // A name of 64 characters fills its field without a zero byte; read it with AttributeName.
  std::array<char, kAttributeNameBytes> LevelName{};
  std::array<char, kAttributeNameBytes> LineStyleName{};
  uint8_t EnterDataFieldCount = 0;
  uint8_t CharacterCount = 0;
  int32_t DecodedNodeNumber = 0;
  double EvaluationAngle = 0;
  int32_t ExactTrigonometry = 0;
  std::array<char, kCellNameBytes> CellName{};
  std::array<char, kCellDescriptionBytes> CellDescription{};
  int32_t LibraryCellWord14 = 0;
  std::array<uint8_t, kDimensionSettingsBytes> DimensionSettings{};
  std::array<uint16_t, 4> CellLevelMask{};
  std::array<double, 6> Range{};  // xlow, ylow, zlow, xhigh, yhigh, zhigh
  int32_t LinkageWordCount = 0;
  std::array<uint16_t, kMaxAttributeLinkageWords> LinkageWords{};
  int32_t DoubleByteText = 0;

  // Filled by the DWG and V8 documents.
  int32_t LevelIndex = 0;      // index of a drawing's layer
  int32_t LineStyleIndex = 0;  // index of a drawing's linetype
  int32_t TextAlignment = 0;
  int32_t MultiLineText = 0;
  Point3d MultiLineDirection;
  double TextAngle = 0;  // degrees
  Point3d Centre;
  int32_t Closed = 0;
};

static_assert(std::is_trivially_copyable_v<ElementAttributes>,
              "attributes are copied whole and hold no pointers");

// Fills the record from the active settings of the instance's file; every field it does not
// set keeps what the caller's record held. Nothing happens without the instance or its settings.
void GetActiveElementAttributes(const InstanceRecord* instance, ElementAttributes* attributes);

// A name field as a string, bounded by the field when it has no zero byte.
template <size_t N>
inline std::string_view AttributeName(const std::array<char, N>& field) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return {field.data(), n};
}

}  // namespace krt
