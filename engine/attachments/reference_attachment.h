// A reference design placed into the master: where it lies, how it is rotated, scaled and
// clipped, and what the preparation of its transform derives from that.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/system_layer.h"
#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;
struct FileBlock;

inline constexpr int kMaxClipVertices = 101;
// One on/off byte a level; DGN references use levels 1-63, V8 references may use more.
inline constexpr int kReferenceLevelEntries = 400;
inline constexpr int kLogicalNameChars = 22;
inline constexpr int kDescriptionChars = 42;
// Words 181-244 of the attachment element, kept unread.
inline constexpr int kRawAttachmentWords = 64;
// A clip vertex of this value on both axes separates the boundary from what follows it.
inline constexpr int32_t kClipBreakMarker = INT32_MIN;

struct ReferenceAttachment {
  int32_t Found = 0;   // the locator found the reference file
  int32_t Loaded = 0;  // its file is open and scanned
  int16_t DisplayFlag = 0;
  int32_t SlotNumber = 0;  // orders the reference among the others by the display-order table
  int32_t Kind = 0;  // FileKind of the reference file
  std::array<uint8_t, kReferenceLevelEntries> LevelDisplay{};
  // LevelDisplay when the view's picture was recorded.
  std::array<uint8_t, kReferenceLevelEntries> RecordedLevelDisplay{};
  std::array<uint8_t, kReferenceLevelEntries> LevelDefined{};
  char PackageName[kMaxPath] = {};
  // The reference's own level symbology, in force while it is drawn.
  int32_t LevelSymbologySwitches = 0;
  std::array<uint16_t, 64> LevelSymbology{};

  // Inputs of the transform, set when the attachment is read or created.
  RotationMatrix Rotation;
  // Outputs, rewritten by every preparation.
  const RotationMatrix* Matrix = nullptr;
  double ScaledMatrix[9] = {};
  // Inputs: the reference point of the reference file, and where it lands in the master.
  int32_t StoredReferenceOrigin[3] = {};
  int32_t StoredMasterOrigin[3] = {};
  // Outputs.
  Point3d ReferenceOrigin;
  Point3d MasterOrigin;
  // Input: the scale the attachment's reader decoded; none reads as 1.
  const double* ScaleSource = nullptr;
  // Outputs.
  double Scale = 1.0;
  Point3d Offset;  // reference origin minus master origin
  // 0 general; 1 unit 2 x 2 matrix and scale 1; 2 as 1 with reference origin x and y 0.
  int32_t Kind2d = 0;
  // 0 general; 1 identity, scale 1 and equal origins; 2 as 1 with a zero reference origin.
  int32_t Kind3d = 0;

  // Input: the clip boundary relative to the master origin.
  IntPoint2d ClipVertices[kMaxClipVertices] = {};
  int16_t ClipVertexCount = 0;
  int16_t ClipBoundaryCount = 0;  // vertices before the first break marker
  int32_t NoBoundary = 0;         // 1 once the boundary was cleared: only the masks clip
  // Outputs: the clip vertices in master coordinates and rotated for the current view, and the
  // boundary's range in view coordinates (low x, y, z, high x, y, z; z values 0).
  Point3d ClipPoints[kMaxClipVertices] = {};
  Point3d RotatedClipPoints[kMaxClipVertices] = {};
  double ClipViewRange[6] = {};

  // Read by the element index while the reference is the instance's active one.
  int32_t ClipBoxActive = 0;
  double ClipBox[6] = {};
  int32_t ClipBoxCoversPlane = 0;

  // The depth range outside which a depth-clipping 3D view drops the reference's segments.
  int32_t HasClipDepth = 0;
  double ClipDepthLow = 0, ClipDepthHigh = 0;

  // What the attach or the attachment element gave.
  int32_t FoundStatus = 0;  // 0 not found, 1 found on disk, 2 served from the package store
  int32_t NoClip = 0;       // the boundary covers the whole plane or has no vertices
  int32_t IdentityFlag = 0;
  int32_t AttachmentId = 0;
  int32_t AttachmentFlags = 0;  // the three flags of the element's flags word
  int32_t LocateFlag = 0;
  int32_t FileNumber = 0;
  int32_t ZDepth = 0;
  int32_t XrefType = 0;  // DWG external references: 1 overlay, other attach
  uint64_t XrefBlockHandle = 0;  // a DWG external reference's block record in the master
  int32_t ElementPosition = 0;  // word of the attachment element in the master, 0 for none
  int16_t NestDepth = 0;
  double StoredScale = 1.0;  // what ScaleSource points at once the attachment is made
  AttachedFileNode* Node = nullptr;
  FileBlock* ElementFile = nullptr;  // the file that holds the attachment element
  std::array<uint16_t, kRawAttachmentWords> RawWords{};
  std::string LocatorText;        // what the locator reported: the reason when not found
  char FileName[kMaxPath] = {};   // the resolved path
  char GivenName[kMaxPath] = {};  // as the caller or the element spelled it
  char LogicalName[kLogicalNameChars + 1] = {};
  char Description[kDescriptionChars + 1] = {};
};

}  // namespace krt
