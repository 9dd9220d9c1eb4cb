// The manipulation tools: Move, Copy, Rotate, Scale, Scale/Rot/Move, Scale with Mouse and Change
// Symbology. Each picks up one identified element, or works on the whole selection set, drags it
// in exclusive-or through the move or the rotate-and-scale dynamics, and writes it back with its
// undo records. The starts themselves are declared with the other commands (command_starts.h).
#pragma once

#include <cstdint>

namespace krt {

struct ElementChain;
struct ReferenceAttachment;
struct ToolEvent;

// Texts of the tools.
inline constexpr int kStrGiveNewLocation = 20;
inline constexpr int kStrDefineOrigin = 31;
inline constexpr int kStrNoFileAccepted = 97;
inline constexpr int kStrScaleRotMove = 11119;
inline constexpr int kStrMoveElement = 11121;
inline constexpr int kStrCopyElement = 11122;
inline constexpr int kStrChangeSymbology = 11123;
inline constexpr int kStrRotateElement = 11140;
inline constexpr int kStrScaleElement = 11141;
inline constexpr int kStrRotateSelection = 11143;
inline constexpr int kStrMoveSelection = 11144;
inline constexpr int kStrScaleRotMoveSelection = 11146;
inline constexpr int kStrCopySelection = 11147;
inline constexpr int kStrScaleWithMouse = 12346;

// What the tools report through HostCommandDone.
inline constexpr int kManipulationDone = 47;
inline constexpr int kCopyDone = 48;

// The locate mode the tools locate with once an element is picked up (and Copy throughout).
inline constexpr int kManipulationLocateMode = 23;

void StartChangeSymbology(ToolEvent& event);

// The first step of every found handler: the located element becomes the element to write back,
// read into ToolElementA and ToolElementB (in master coordinates when it lies in a reference)
// and highlighted; 0, or -1 with "No file Accepted" when the element has no file.
int PickUpLocatedElement(ToolEvent& event);

// The motion and arrow-key handlers.
int MoveDynamics(ToolEvent& event);
int RotateScaleDynamics(ToolEvent& event);
int ScaleWithMouseMotion(ToolEvent& event);

// The restart slot after a view command: the picked-up element dragged again from the cursor.
int ResumeManipulation(ToolEvent& event);

// The accept slots: the element (or the selection) written back in place, and Copy's append.
int WriteManipulatedElement(ToolEvent& event);
int WriteCopiedElement(ToolEvent& event);

// Carries a chain read from a reference file into the master's coordinates, by the attachment's
// placement as last prepared.
void TransformToMaster(int instance, ElementChain& chain, const ReferenceAttachment& a);

}  // namespace krt
