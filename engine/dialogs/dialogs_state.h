#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/segment_batch.h"
#include "engine/dialogs/settings_dialogs_state.h"
#include "engine/dialogs/tool_dialogs.h"

namespace krt {

class PropWindow;
class PropScrollBar;

// The process's user options: every setting of the options file, with the fields the
// automation interface and printing keep beside them. The initial values are the engine's
// before any file was read; ReadOptionsFile sets the file's defaults.
struct UserOptions {
  std::string OptionsFilePath;      // the options file ReadOptionsFile reads and WriteOptionsFile writes
  bool BitmapDisplay = true;        // BITMAP: views keep a back buffer
  bool PartialUpdate = false;       // PARTIALUPDATE: show update progress
  bool RedlineSameDirectory = true; // REDLINESAMEDIR
  bool RedlineSameLevel = true;     // REDLINESAMELEV: the redline level is the user's
  bool ScrollBars = true;           // SCROLLBARS
  std::string RedlineLevel;         // REDLINELEV (5 characters)
  std::string RedlinePath;          // REDLINEPATH: the folder of redline files
  std::string InitialDirectory;     // INITIALDIR of the open-file dialogs
  bool FirstOpen = true;            // FIRSTOPEN: open the design's first open view
  bool FlyByHints = true;           // FLYBYHINTS
  bool CoordinateReadout = true;    // COORREADOUT
  bool FullScreen = false;          // FULLSCREEN
  bool DgnScreen = false;           // DGNSCREEN
  bool AskRedline = true;           // ASKRED
  bool Ctl3d = true;                // CTL3D
  bool ReferenceFileDefault = false;  // REFFILEDEFAULT: REFFILEPATH is in force
  bool RasterFileDefault = false;     // RASFILEDEFAULT: RASTERFILEPATH is in force
  bool RasterNoHardcode = false;      // RASNOHARDCODE
  // REFFILEPATH: the ';'-separated reference search path handed to FindReferenceFile.
  std::string ReferenceSearchPath;
  std::string RasterFilePath;       // RASTERFILEPATH: where raster files are searched
  bool SeedFileDefault = false;     // SEEDFILEDEFAULT
  std::string SeedFilePath;         // SEEDFILEPATH: the seed file of new designs
  std::string ViewToOpen;           // VIEWTOOPEN: the saved view opened when FIRSTOPEN is off
  // Pixel widths of the line weights 0-31: WEIGHTPIXELS on the screen (weight / 2 unless set)
  // and PRINTPIXELS in print (the weight itself unless set).
  std::array<int32_t, 32> WeightPixels = [] {
    std::array<int32_t, 32> t{};
    for (int w = 0; w < 32; ++w) t[w] = w / 2;
    return t;
  }();
  std::array<int32_t, 32> PrintPixels = [] {
    std::array<int32_t, 32> t{};
    for (int w = 0; w < 32; ++w) t[w] = w;
    return t;
  }();
  uint32_t HighlightColor = 0x00FFFFFF;  // HIGHLIGHTCOLOR: what highlighted elements draw in
  // The "SET" definitions, the environment variables of paths and of the automation interface.
  // ShutdownEngine frees it with FreeNameList; the record frees what is left when it goes.
  NameValueNode* NameList = nullptr;
  bool ConserveMemory = false;      // CONSERVEMEMORY: no whole-file memory copies
  bool InvertRaster = true;         // INVERTRASTER
  bool RasterWhiteBack = true;      // RASDEFWHITEBACK
  std::string UndoCount = "64";     // UNDONUM, as text
  bool RedlineReadTcb = true;       // REDLINEREADTCB
  bool RedlineUseView = false;      // REDLINEUSEVIEW
  bool Monochrome = false;          // MONOCHROME: every printed colour black
  bool PrintWhiteAsBlack = false;   // near-white prints black
  bool PrintDarkYellow = false;     // near-yellow prints darker, to show on white paper
  bool PrintCutLines = false;       // cut lines between print tiles
  bool PrintPageNumbers = false;    // page numbers on print tiles
  int32_t PrintPosition = 0;        // 0 centre, 1 top right, 2 top left, 3 bottom left, 4 bottom right
  bool PrintLandscape = false;      // the print dialog's Landscape box
  bool Metric = false;              // METRIC: print sizes in centimetres
  // Plot pen widths by colour index; -1 is not set.
  std::array<int32_t, 256> PlotWidthByColor = [] {
    std::array<int32_t, 256> t{};
    t.fill(-1);
    return t;
  }();

  UserOptions() = default;
  UserOptions(const UserOptions&) = delete;
  UserOptions& operator=(const UserOptions&) = delete;
  ~UserOptions() { FreeNameList(NameList); }
};

struct DialogsState {
  UserOptions options;
  SegmentBatch segment_batch;
  TextDialogRecord text_dialog;
  // A served package said its options were set at the server.
  bool options_at_server = false;
  DialogFrameworkState framework;
  // The layout manager's words, kept at WM_INITDIALOG: the request's instance and parent, and
  // the layout applied last (-1 none yet).
  int32_t layout_instance = 0;
  platform::Window layout_parent;
  int32_t layout_applied = -1;
  SettingsDialogsState settings;
  // The grid of the element "Properties" window (its window in the property window's slot), and
  // the grid and bar of the one auto-repeat that runs at a time.
  std::shared_ptr<PropWindow> property_grid;
  PropWindow* repeat_grid = nullptr;
  PropScrollBar* repeat_bar = nullptr;
};

}  // namespace krt
