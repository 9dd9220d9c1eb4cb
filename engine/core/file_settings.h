// The settings of one design file, shared by every instance that shows it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/system_layer.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/shared_cell_element.h"
#include "engine/display/view_record.h"
#include "engine/elements/locate_criteria.h"
#include "engine/geometry/geometry_state.h"
#include "engine/tools/tool_services.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;
class CurrentElement;
class DwgDocument;

inline constexpr int kColorEntries = 256;
using ColorTable = std::array<std::array<uint8_t, 3>, kColorEntries>;

// Which of the three colour tables of FileSettings.
inline constexpr int kDrawingColors = 0;  // in use for the file being drawn
inline constexpr int kMasterColors = 1;   // the master file's table as read
inline constexpr int kUserColors = 2;     // the user's changed table, written back by File Design

// One saved view of the file, with the instance that listed it.
struct SavedViewNode {
  int32_t Instance = 0;
  int32_t Position = 0;       // word position of the saved-view element
  char Description[32] = {};  // at most 27 characters decoded
  char Name[8] = {};          // at most 6
};

struct DwgLocateResult {
  int32_t pass = 0;
  DwgDocument* document = nullptr;
  AttachedFileNode* node = nullptr;
  FileBlock* file = nullptr;
  int32_t position = 0;  // -2 for a drawing
  int32_t type = 0;
  double point[3] = {};
  uint8_t handle[8] = {};
};

struct LocatedElementRef {
  FileBlock* File = nullptr;
  int32_t Position = 0;  // where the next locate walk starts
  AttachedFileNode* Node = nullptr;
  int32_t TopPosition = 0;      // the top-level element of the last element walked
  int32_t ElementPosition = 0;  // the element being hit-tested
  int32_t Type = 0;
  int32_t Level = 0;
  double HitPoint[3] = {};
  int32_t SnapMode = 0;    // 0 nearest point, 1 vertex, 2 nearer end, 3 midpoint, 4 centroid, 5 centre
  int32_t InsideMode = 0;  // closed elements count as hit without a test
  int32_t NodeNumber = 0;  // the Number of the node walked, which a search resumes in
  // Switches of the locate criteria kept with the locate state: only elements inside the
  // fence are found; components of complex elements are found one by one.
  int32_t Fence = 0;
  int32_t Unnest = 0;
};

// The dimension settings the design header and the dimension settings element give.
struct DimensionSettingsRecord {
  int32_t DimPlacementLocation = 0;
  int32_t DimSecondaryUnits = 0;
  int32_t DimPrimaryAccuracy = 0, DimSecondaryAccuracy = 0;
  int32_t DimAngleFormat = 0;
  int32_t DimTerminatorsArrowHead = 0;
  int32_t DimTerminatorsPlacement = 0;
  int32_t DimTextOrientation = 0;
  int32_t DimTextJustification = 0;
  double DimTextMargin = 0;
  int32_t DimTextUnderLine = 0;
  int32_t DimTextFrame = 0;
  int32_t DimUnitsFormat = 0;
  int32_t DimPlacementAlignment = 0;
  double DimTerminatorsWidth = 0, DimTerminatorsHeight = 0;
  double DimMinimumLeader = 0;
  double DimExtensionOffset = 0, DimExtensionExtension = 0;
  int32_t DimMetricPrimary = 0;
  int32_t DimShowSecondaryUnits = 0;
  double DimStackOffset = 0;
  double DimScaleFactor = 0;
  int32_t DimExtensionLines = 0;
  int32_t DimEnglishFormat = 0;
  char DimSecondaryLabel[3] = {};
};

struct FileSettings {
  int32_t InUse = 0;
  char FileName[kMaxPath] = {};
  int32_t ActiveColor = 0, ActiveWeight = 0, ActiveStyle = 0;
  int32_t ActiveLevel = 0;
  int32_t ActiveJustification = 0;
  int32_t ActiveFont = 0;
  int32_t ReadOutAngleFormat = 0;  // 0 decimal degrees, 1 degrees, minutes and seconds
  int32_t ReadOutAngleMode = 0;    // 0 conventional, 1 azimuth, 2 bearing
  int32_t ActiveNodeNumber = 0;
  int32_t ActiveLineLength = 0;
  int32_t ActiveGraphicGroup = 0;
  double ActiveSpacing = 0;
  int32_t ColorTableLoaded = 0;
  // A file whose header gives no scales (a drawing, a V8 design) places at full size.
  double ActiveXScale = 1, ActiveYScale = 1, ActiveZScale = 1;
  double ActiveAngle = 0, ActiveXAngle = 0, ActiveYAngle = 0;
  double ActiveHeight = 0, ActiveWidth = 0;
  std::array<ColorTable, 3> ColorTables{};
  int32_t ColorTableChanged = 0;
  int32_t GridMasterUnits = 0;
  // The linear-unit texts of drawings of DWG origin: mode 1-6, precision, zero-suppression code
  // and unit-mode flag.
  int32_t LinearUnitsMode = 0, LinearUnitsPrecision = 0, LinearUnitsZeroSuppression = 0,
          LinearUnitsUnitMode = 0;
  // The rest of a drawing's units: angle type, angle precision and the clockwise flag.
  int32_t DwgAngularUnitsMode = 0, DwgAngularUnitsPrecision = 0, DwgAngleDirection = 0;
  // A drawing's current colour is that of the entity's layer, or of the block it is in.
  int32_t DwgColorByLayer = 0, DwgColorByBlock = 0;
  double DwgLineSpacing = 0;
  // The second triple of scale factors and the angle stored after it.
  std::array<double, 4> DwgSecondScales{1, 1, 1, 0};
  // The locate result of a drawing: passes counted, and where the last hit was found.
  DwgLocateResult DwgLocate;
  int16_t GridReference = 0;
  int32_t GridLock = 0;
  LocatedElementRef LocatedElement;
  LocateCriteria Criteria;  // what searches and locates may return
  std::array<double, 3> GlobalOrigin{};
  double WorkArea = 0;
  double SubUnitsPerMaster = 0;
  double UorsPerSubUnit = 0;
  int32_t HeaderLoaded = 0;
  std::vector<SavedViewNode> SavedViews;
  platform::Palette* Palette = nullptr;
  std::unique_ptr<CellLibrary> Cells;
  int32_t FenceOperation = 0;
  int32_t FenceLock = 0;
  CurrentElement* Element = nullptr;  // the element model sets it up
  std::unique_ptr<ElementAnimationList> Animations;
  std::unique_ptr<SharedCellDefinitionList> SharedCells;
  SharedCellNesting SharedCellStack;  // empty between drawings
  std::unique_ptr<TagSetTable> TagSets;
  // Set when a named user-defined line style was made active, cleared when a style number was.
  int32_t CustomLineStyle = 0;
  char ActiveLevelName[64] = {};
  char ActiveLineStyleName[64] = {};
  std::array<uint8_t, 208> DimensionSettings{};  // the file's active dimension settings

  // Read from the design header and the settings elements by the load pass.
  char MasterUnitName[3] = {};
  char SubUnitName[3] = {};
  std::array<uint16_t, 9> HeaderBlock{};     // header words 596-604 as read
  std::array<uint16_t, 5> DimensionWords{};  // header words 601-605
  DimensionSettingsRecord Dimensions;
  // The pending arrow transform: x, y, z scale and rotation; every move uses it up.
  std::array<double, 4> ArrowTransform{1, 1, 1, 0};
  double ActiveAxisStartAngle = 0, ActiveAxisIncrementAngle = 0;
  int32_t AxisLock = 0;
  double ActiveHatchAngle = 0;   // degrees
  int32_t ActiveHatchSpacing = 0;  // UORs
  // The area-fill dialog's settings: area 0 solid, 1 hole; fill type 0 opaque (the element's
  // own colour), 1 outlined (the active colour), 2 none (the fill is taken away).
  int32_t AreaFillArea = 0;
  int32_t AreaFillType = 0;
  // The dimension kind the placement tool builds: 1-4 linear, 5 and 6 angular.
  int32_t DimensionKind = 1;
  // The active stream delta and the three stream settings after it.
  double ActiveStreamDelta = 0;
  std::array<double, 3> StreamSettings{};
  int16_t AngleAccuracy = 0;
  // The level symbology in force while a file is drawn, and the file's own, which each file of a
  // redraw starts from and the end of the redraw puts back.
  int32_t LevelSymbologySwitches = 0;  // bits 0-2: style, weight, colour
  std::array<uint16_t, 64> LevelSymbology{};
  int32_t FileLevelSymbologySwitches = 0;
  std::array<uint16_t, 64> FileLevelSymbology{};
  // A second colour table that, switched on, replaces the file's while it is drawn.
  ColorTable AlternateColorTable{};
  int32_t UseAlternateColors = 0;
  // The tools' snap and identify state.
  int32_t TentativeState = 0;  // kTentativeNone, kTentativePending, kTentativeUseKeep
  Point3d TentativePoint;
  LocatedElementRef SnappedElement;  // file, position, type and node of the snapped element
  int32_t SnapLock = 0;
  int32_t IdentifiedFlag = 0;
  FileBlock* IdentifiedFile = nullptr;
  int32_t IdentifiedPosition = 0;
  int32_t IdentifiedType = 0;
  int32_t IdentifiedCompanion = 0;
  // A point handed in by SendDataPoint or SendSnap, taken by the next pixel conversion instead
  // of the pixel.
  int32_t GivenPointFlag = 0;
  std::array<int32_t, 3> GivenPoint{};
  // Set to 1 by the redline gate: the renderer draws into the redline file.
  int32_t DrawingMode = 0;
  // The locate marker is on the screen (a redraw paints over it), and where it stands.
  int32_t LocateMarkerShown = 0;
  Point3d LocateMarkerPoint;
  // The display's B-spline renderer, made on the file's first curve or surface header.
  BsplineRendererPtr Bsplines;
};

}  // namespace krt
