// A user-defined line style as its ".ls" file describes it: a header with the repeat length and
// the components placed at every repeat along an element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krt {

// Kinds of the lines of a definition file; components carry kinds 1-5 in their flags.
namespace ls_kind {
inline constexpr int kHeader = 0;
inline constexpr int kPattern = 1;
inline constexpr int kShape = 2;
inline constexpr int kEllipse = 3;
inline constexpr int kArc = 4;
inline constexpr int kText = 5;
inline constexpr int kEndNext = 6;
inline constexpr int kRepeatLength = 7;
inline constexpr int kOnceNext = 8;
inline constexpr int kCountedText = 51;
}  // namespace ls_kind

inline constexpr uint16_t kComponentKindMask = 0x3F;
inline constexpr uint16_t kOnceComponent = 0x40;  // placed once per segment or path
inline constexpr uint16_t kEndComponent = 0x80;   // placed at the end of the element
inline constexpr int kMaxComponentVertices = 50;
inline constexpr int kMaxDefinitionNameChars = 64;
inline constexpr int kMaxComponentTextChars = 14;

struct ComponentVertex {
  double x = 0, y = 0;
};

// One component. Distances are in master units of the design file (the stroker's scale brings
// them to design units); angles in degrees. Only the fields of the component's kind are used.
struct LineStyleComponent {
  uint16_t Flags = 0;  // the kind in bits 0-5, plus kOnceComponent or kEndComponent
  int32_t Style = 0;   // 0-7; -1 keeps the element's
  int32_t Second = 0;  // stored, no effect on drawing
  int32_t Colour = 0;  // 0-255; -1 keeps the element's
  int32_t Weight = 0;  // 0-31; -1 keeps the element's
  // Patterns and shapes.
  int32_t Fill = 0;  // shapes and ellipses: nonzero = filled in the component's colour
  double SmallestX = 0;
  std::vector<ComponentVertex> Vertices;  // at most kMaxComponentVertices
  // Ellipses and arcs.
  double StartAngle = 0, SweepAngle = 0;
  double PrimaryRadius = 0, SecondaryRadius = 0, Rotation = 0;
  // Ellipses, arcs and texts.
  double XOffset = 0, YOffset = 0;
  // Texts.
  double Third = 0;  // stored, no effect on drawing
  double CharWidth = 0, CharHeight = 0;
  int32_t Font = 0, Justification = 0;
  int32_t CountLimit = 0;
  double SpacingFraction = 0;
  std::string Text;  // at most kMaxComponentTextChars

  int Kind() const { return Flags & kComponentKindMask; }
};

// The header of a definition (a kind-0 line) and its components in the order of the file.
struct LineStyleDefinition {
  uint16_t Flags = 0;
  double RepeatLength = 0;  // master units; 0 until a kind-7 line
  std::string Name;         // as the header line gives it, at most kMaxDefinitionNameChars
  std::vector<LineStyleComponent> Components;
};

}  // namespace krt
