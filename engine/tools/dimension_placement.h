// The dimension tool: linear dimensions entered point by point, each point with the file's
// extension-line setting as its flag, finished by a reset.
#pragma once

namespace krt {

struct ToolEvent;

inline constexpr int kStrDefineDimensionStart = 1779;
inline constexpr int kStrDefineExtensionLength = 1780;
inline constexpr int kStrDefineDimensionEnd = 1781;
inline constexpr int kStrDefineDimensionText = 1782;
inline constexpr int kPlaceDimensionDone = 33;

// The command name of a dimension kind 1-4; 0 for any other kind.
int DimensionKindName(int kind);
// Kind 1-4 becomes the file's dimension kind; the redline gate's refusal, else 0 with the tool
// waiting for the start of the dimension.
int StartPlaceDimensionTool(ToolEvent& event, int kind);
int DimensionFirstPoint(ToolEvent& event);
int DimensionSecondPoint(ToolEvent& event);
int DimensionNextPoint(ToolEvent& event);
int DimensionDynamics(ToolEvent& event);
int DimensionBackToExtension(ToolEvent& event);
int DimensionFinish(ToolEvent& event);

}  // namespace krt
