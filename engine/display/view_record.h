// One view of an instance and the display objects an instance and its file settings hold.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace platform {
class DeviceContext;
class Window;
class Palette;
}  // namespace platform

namespace krt {

class DisplayList;
class LineStyleManager;

inline constexpr int kViewsPerInstance = 16;

// Bits of a view's attribute flag words.
namespace view_flag {
inline constexpr uint32_t kWeights = 1u << 3;         // word 1
inline constexpr uint32_t kTextNodes = 1u << 5;       // word 1
inline constexpr uint32_t kGrid = 1u << 9;            // word 1
inline constexpr uint32_t kLevelSymbology = 1u << 10; // word 1
inline constexpr uint32_t kAreaFill = 1u << 16;       // word 1
inline constexpr uint32_t kUserLineStyles = 1u << 8;  // word 2
inline constexpr uint32_t kTagText = 1u << 12;        // word 2
}  // namespace view_flag

// Update request codes of a view.
inline constexpr int kUpdateFullRedraw = 3;
inline constexpr int kUpdateInvalidate = 128;
inline constexpr int kUpdateRedrawAll = 256;

struct ViewRecord {
  ViewRecord(int instance, int number);

  int32_t Instance = 0;
  int32_t Number = 0;
  uint32_t Flags1 = 0;
  uint32_t Flags2 = 0;
  int32_t UpdateRequest = 0;
  platform::DeviceContext* DeviceContext = nullptr;
  platform::Window* Window = nullptr;
  double XScale = 1.0;  // pixels per design unit
  double YScale = 1.0;
  DisplayList* Display = nullptr;
  int32_t DisplayListState = 0;  // 1 while the view records its picture
  int32_t ThreeD = 0;            // a view of a 3D design
  double ViewZ = 0;              // the view's own z
  double DepthFront = 0;         // display depth, front and back
  double DepthBack = 0;

  // Where the line output puts design points: the design window (low x, low y, high x, high y)
  // over a window of that many pixels, turned by the rotation about the centre.
  double DesignWindow[4] = {};
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  RotationMatrix Rotation;
  double CentreX = 0, CentreY = 0;
  platform::DcHandle Dc;  // the context the view's lines are drawn into
  // Depth clipping of a 3D view: on only while both switches are set; a segment is cut at the
  // front plane below the low depth and at the back plane above the high depth.
  int32_t DepthClipFront = 0, DepthClipBack = 0;
  double ClipDepthLow = 0, ClipDepthHigh = 0;
  double FrontPlane[4] = {};  // a x + b y + c z + d = 0
  double BackPlane[4] = {};

  // Non-zero while the view records its picture into its display list.
  int GetDisplayListMode() const;
};

// The instance's element renderer; created and freed with the instance.
class ElementRenderer {
 public:
  explicit ElementRenderer(int instance);
  int Instance() const { return instance_; }

 private:
  int instance_;
};

// The shared-cell definitions the element scan gathers for a file.
class SharedCellTable {
 public:
  SharedCellTable();
};

// The process-wide TrueType font map.
class TrueTypeFontMap {
 public:
  TrueTypeFontMap();
};

}  // namespace krt
