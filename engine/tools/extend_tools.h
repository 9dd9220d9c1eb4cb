// Extend Element, Extend to Intersection, Extend to Element and Partial Delete: tools that
// change the length of one identified line or line string, or cut a piece out of it, and write
// the result in place of it. The starts are declared with the other commands
// (command_starts.h); the helpers below are shared with Copy Parallel.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ElementChain;
struct TakenElement;
struct ToolEvent;

// Texts of the tools.
inline constexpr int kStrExtendElement = 11134;
inline constexpr int kStrPartialDelete = 11135;
inline constexpr int kStrExtendToIntersection = 11148;
inline constexpr int kStrExtendToElement = 11149;
inline constexpr int kStrIdentifyFirstElement = 2017;
inline constexpr int kStrIdentifySecondElement = 2018;
inline constexpr int kStrAcceptIntersection = 2019;

// What the tools report through HostCommandDone; the last two are also the locate command
// numbers of the intersection tools.
inline constexpr int kExtendDone = 1009;
inline constexpr int kPartialDeleteDone = 1010;
inline constexpr int kExtendToIntersectionDone = 1014;
inline constexpr int kExtendToElementDone = 1015;
inline constexpr int kExtendToIntersectionCommand = 14;
inline constexpr int kExtendToElementCommand = 15;

// The locate mode of every edit tool once its element is taken.
inline constexpr int kTakenLocateMode = 23;

// The located element becomes the element to write back: its place, attributes and linkages,
// its chain (read into the chain given, in its file's coordinates) and its stroked vertices.
// False with "No file Accepted" when it has no file; false without a word when it cannot be
// read or strokes to fewer than two points.
bool TakeLocatedElement(int instance, TakenElement* taken, ElementChain* chain);

// The point a motion or a data point gives through the precision-input locks, a pending
// tentative point neither used nor consumed; the buffer is left as it was.
Point3d DynamicCursorPoint(const ToolEvent& event);

// The point the identify took handed in once more, so that the next conversion of the event
// gives it again: a point the host handed in was used up by the identify.
void GiveBackIdentifyPoint(int instance);

// Builds a line, line string or shape of the element's type and attributes through the points,
// the element's own linkages taking the place of the active ones for the build. The builder's
// result; the chain is empty on failure.
int BuildLikeElement(int instance, const TakenElement& element, const Point3d* points, int count,
                     ElementChain* chain);

// The restart the placement tools share: the start once more when PlaceRepeatMode is set, else
// the tool ends.
void RestartOrReset(ToolEvent& event, void (*start)(ToolEvent&));

}  // namespace krt
