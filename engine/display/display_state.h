// Process-wide state of the display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/font_table.h"
#include "engine/display/resource_file.h"
#include "engine/display/truetype_text.h"
#include "engine/display/view_record.h"

namespace krt {

struct PrimitiveSink;

struct AttachedFileNode;

inline constexpr int kDevicePointCapacity = 4096;
// The list grows while fewer than this many values are free when a point is to be added.
inline constexpr int kDevicePointHeadroom = 64;

// The pixel points of the primitive being drawn, x and y pairs, and a scratch buffer of the same
// capacity for the thinned copy the thick-line simulation draws.
struct DevicePointList {
  int32_t Capacity = 0;  // in 32-bit values, for both buffers
  int32_t Count = 0;     // values in use: twice the points; 0 = empty
  std::unique_ptr<int32_t[]> Points;
  std::unique_ptr<int32_t[]> Scratch;
};

// Bits of DisplayParams::Flags.
namespace display_flag {
inline constexpr uint32_t kOwnColor = 0x1;           // the drawer writes the element's colour
inline constexpr uint32_t kUseRgb = 0x2;             // the Rgb field, not the colour table
inline constexpr uint32_t kHighlight = 0x4;          // the options' highlight colour
inline constexpr uint32_t kSymbologyOverride = 0x8;  // SymbologyWord replaces word 17
inline constexpr uint32_t kLevelSymbologyOff = 0x10;
inline constexpr uint32_t kSolidBrush = 0x20;        // also make and select a solid brush
// Drawn in the background colour to erase: the screen's visibility rule for white on white
// must not turn the erasing colour black.
inline constexpr uint32_t kErase = 0x40;
}  // namespace display_flag

// The parameters of one element draw call, filled on the caller's stack.
struct DisplayParams {
  uint32_t Flags = 0;  // display_flag bits
  int32_t ColorIndex = 0;  // 0-255 into the file's colour table
  uint32_t Rgb = 0;        // under kUseRgb
  uint32_t SymbologyWord = 0;  // word 17 layout: colour 8-15, weight 3-7, style 0-2
  int32_t ColorUsed = 0;   // written by the drawer: the effective colour after level symbology
};

// The last design point that reached the projection: unrounded and truncated pixels.
struct LastProjection {
  double X = 0, Y = 0;
  int32_t PixelX = 0, PixelY = 0;
  uint32_t Count = 0;  // points projected so far: tells a projected point from a dropped one
};

struct DisplayState {
  DevicePointList device_points;
  LastProjection last_projection;
  // The primitive being drawn: its weight in pixels and the fill state of its element (the fill
  // colour -1 = none).
  int32_t current_weight = 0;
  int32_t fill_flag = 0;
  // 1 while a text is drawn with its strokes whatever its size on the screen.
  int32_t text_whole = 0;
  int32_t fill_color = -1;
  // Set by the element drawer while a 2D view with a standard rotation is drawn: 2D points turn
  // about the view range's low corner.
  int32_t view_rotated = 0;
  // The pixel width last given to SelectElementPen, and the width the pen cache remembers.
  int32_t pen_width = 0;
  int32_t pen_cache_width = -3;
  // What the fence is drawn with.
  DisplayParams fence_params;
  // The points of the primitive as GDI takes them, kept between primitives so that drawing
  // allocates nothing once it has reached its largest primitive.
  std::vector<platform::Point> gdi_points;
  std::unique_ptr<TrueTypeFontMap> fonts;
  // The fonts TrueType texts were last drawn with, and the substitutions already reported.
  TrueTypeFontCache truetype_fonts;
  // The vector fonts by number and the resource files that serve some of them.
  FontTable font_table;
  ResourceFileLists resource_files;
  // The records the tools draw rubber bands with.
  DisplayParams rubber_band[2];
  // Painting: a redraw draws into the back buffer, and each view keeps one.
  int32_t DoubleBufferDraw = 1;
  int32_t DoubleBufferKeep = 1;
  // The time mark in whole seconds and the last reading of the clock.
  int64_t TimeMark = 0, TimeNow = 0;
  // The redraw: the file being drawn, and the view rotation in use (none for an unrotated view).
  AttachedFileNode* NodeBeingDrawn = nullptr;
  // Set while an element is drawn with a user-defined style: an element its components draw
  // (a point symbol's) is drawn plainly, so that no style draws itself without end.
  int32_t styled_drawing = 0;
  // The colour (high byte of word 17) of the element the design-file scan hands on, which the
  // multi-line and raster drawing read.
  int32_t CurrentElementColor = 0;
  const RotationMatrix* ViewRotationInUse = nullptr;
  // The engine's highlight colour (the host's HighLightColor), white until a host sets it.
  uint32_t highlight_color = 0x00FFFFFF;
  // The points the view and placement tools collect from the mouse.
  struct ToolPoint {
    double pixel_x = 0, pixel_y = 0;
    Point3d design;
  };
  std::array<ToolPoint, 100> tool_points{};
  int32_t tool_point_count = 0;
  // The half size of the square a replay draws for a point-string node (SetPointStringNodeSize).
  int32_t node_size = 3;
  // What the display list times its replays with, in milliseconds; null reads the clock of the
  // day (tests set their own).
  int32_t (*replay_clock)() = nullptr;
  // A sink that sees every primitive before the drawing sink does (tests trace with it).
  const PrimitiveSink* primitive_observer = nullptr;
  // Sees each stroke of a dimension in design coordinates as it leaves for the display.
  const struct DimensionStrokeWatcher* dimension_watcher = nullptr;
  // The directory ".ls" files are looked for in first (SetLineStylePath); "" = the font directory.
  std::string line_style_path;
};

}  // namespace krt
