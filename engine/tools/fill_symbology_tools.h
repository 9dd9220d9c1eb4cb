// Area Fill Element, Area Fill Remove Element and Extract Symbology: identify an element, then
// fill it, take its fill away or copy its symbology into the active settings.
#pragma once

namespace krt {

struct ToolEvent;

inline constexpr int kStrAreaFillElement = 11138;
inline constexpr int kStrAreaFillRemoveElement = 11139;
inline constexpr int kStrExtractSymbology = 11137;
inline constexpr int kExtractSymbologyLocateCommand = 12;
// SetAllLocateTypes mode of Extract Symbology: every element type.
inline constexpr int kExtractLocateMode = 7;

// FileSettings::AreaFillArea and AreaFillType.
inline constexpr int kAreaSolid = 0, kAreaHole = 1;
inline constexpr int kFillOpaque = 0, kFillOutlined = 1, kFillNone = 2;

// Each start gives 0 with the tool waiting for an element (Extract Symbology: the redline gate's
// refusal first).
int StartAreaFillTool(ToolEvent& event);
int AreaFillAccept(ToolEvent& event);
int StartAreaFillRemoveTool(ToolEvent& event);
int AreaFillRemoveAccept(ToolEvent& event);
int StartExtractSymbologyTool(ToolEvent& event);
int ExtractSymbologyAccept(ToolEvent& event);

}  // namespace krt
