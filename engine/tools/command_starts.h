// The interactive commands a container starts by number (the Place, Measure and Edit selectors
// and the dialog values that run a command), the key-in processor and the engine's open-file
// dialog. Each start takes the host's event; the points arrive through the handler slots.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace krt {

struct ToolEvent;

// Placement.
void StartPlacePointCell(ToolEvent& event);
void StartPlaceCell(ToolEvent& event);
// Dimension kinds 1-4: size with arrow, size with stroke, location, location stacked.
void StartPlaceDimension(ToolEvent& event, int kind);

// Measuring.
void StartMeasureAngle(ToolEvent& event);
void StartMeasureArea(ToolEvent& event);
void StartMeasureElement(ToolEvent& event);
void StartMeasureDistance(ToolEvent& event);

// Identify-then-act element commands.
void StartCopyElement(ToolEvent& event);
void StartDeleteElement(ToolEvent& event);
void StartHatchElement(ToolEvent& event);
void StartModifyElement(ToolEvent& event);
void StartMoveElement(ToolEvent& event);
void StartScaleRotateMove(ToolEvent& event);
void StartExtendElement(ToolEvent& event);
void StartPartialDelete(ToolEvent& event);
void StartCopyParallel(ToolEvent& event);
void StartExtractSymbology(ToolEvent& event);
void StartRotateElement(ToolEvent& event);
void StartExtendToIntersection(ToolEvent& event);
void StartExtendToElement(ToolEvent& event);
void StartScaleElement(ToolEvent& event);
void StartAreaFill(ToolEvent& event);
void StartAreaFillRemove(ToolEvent& event);
void StartScaleWithMouse(ToolEvent& event);
void StartAnalyzeElement(ToolEvent& event);
// The database link tool: identify, then the Edit Linkage dialog; OK writes the element again.
void StartLinkTool(ToolEvent& event);
void StartDisplayTagText(ToolEvent& event);
// The linkage identify command: each identified element's linkage number (-1 all of them) is
// reported, raw words in mode kLinkageIdentifyRaw, else followed as a database linkage.
inline constexpr int kLinkageIdentifyRaw = 1;
inline constexpr int kLinkageIdentifyFollow = 88;
void StartLinkageIdentify(ToolEvent& event, int mode, int number);

}  // namespace krt
