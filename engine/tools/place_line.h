// Place Line, the reference placement tool (two data points, a rubber band between them, the
// line written through the redline gate with an undo record and drawn in every view of the
// file), its non-interactive form, the text form of point arguments and the URL identify
// command that follows a link stored in an element.
#pragma once

#include <string>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ToolEvent;

inline constexpr int kPlaceLineCommand = 32808;
inline constexpr int kPlaceLineDone = 3;
inline constexpr int kPlaceLineRefused = -32;
inline constexpr int kMaxPointNumbers = 400;
inline constexpr int kStrPlaceLine = 11100;
inline constexpr int kStrGiveFirstPoint = 13;
inline constexpr int kStrGiveEndPoint = 11;
inline constexpr int kStrIdentifyUrlElement = 10884;

// The command start: the redline gate's refusal, else 0 with the tool waiting for its first
// point.
int StartPlaceLine(ToolEvent& event);
int PlaceLineFirstPoint(ToolEvent& event);
int PlaceLineEndPoint(ToolEvent& event);
int PlaceLineDynamics(ToolEvent& event);
// Places the line p0-p1 (design units) with the active attributes, leaving a running tool as it
// was: 0 once written, kPlaceLineRefused when the redline gate refuses, else the code of the
// placement road (placement_services.h).
int PlaceLineByPoints(int instance, const Point3d& p0, const Point3d& p1);
// The points of a text of numbers separated by ", " (at most 400 numbers read): pairs in a 2D
// file, triples in a 3D one (four numbers there are two plane points); none for another kind.
// The number of points; points must hold kMaxPointNumbers / 2.
int ParsePointsText(int file_kind, const char* text, Point3d* points);
// Command 1777: identify an element and follow the link its tags or its text hold.
int StartIdentifyUrlElement(ToolEvent& event);
int FollowUrlOfElement(ToolEvent& event);
// The first well-formed http or https URL in the text ("" when none): it ends at a blank, a
// control character or a quote.
std::string FindUrlInText(const std::string& text);

}  // namespace krt
