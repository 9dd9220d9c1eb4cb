// The settings of one design file, shared by every instance that shows it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/system_layer.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;
class CurrentElement;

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

struct LocatedElementRef {
  FileBlock* File = nullptr;
  int32_t Position = 0;
  AttachedFileNode* Node = nullptr;
};

struct FileSettings {
  int32_t InUse = 0;
  char FileName[kMaxPath] = {};
  int32_t ActiveColor = 0, ActiveWeight = 0, ActiveStyle = 0;
  int32_t ActiveLevel = 0;
  int32_t ActiveJustification = 0;
  int32_t ActiveFont = 0;
  int32_t ReadOutAngleFormat = 0;
  int32_t ActiveNodeNumber = 0;
  int32_t ActiveLineLength = 0;
  int32_t ActiveGraphicGroup = 0;
  double ActiveSpacing = 0;
  int32_t ColorTableLoaded = 0;
  double ActiveXScale = 0, ActiveYScale = 0, ActiveZScale = 0;
  double ActiveAngle = 0, ActiveXAngle = 0, ActiveYAngle = 0;
  double ActiveHeight = 0, ActiveWidth = 0;
  std::array<ColorTable, 3> ColorTables{};
  int32_t ColorTableChanged = 0;
  int32_t GridMasterUnits = 0;
  int16_t GridReference = 0;
  int32_t GridLock = 0;
  LocatedElementRef LocatedElement;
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
  std::unique_ptr<SharedCellTable> SharedCells;
  std::unique_ptr<TagSetTable> TagSets;
  // Set when a named user-defined line style was made active, cleared when a style number was.
  int32_t CustomLineStyle = 0;
  char ActiveLevelName[64] = {};
  char ActiveLineStyleName[64] = {};
  std::array<uint8_t, 208> DimensionSettings{};  // the file's active dimension settings
};

}  // namespace krt
