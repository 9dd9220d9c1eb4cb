#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/segment_batch.h"
#include "engine/dialogs/tool_dialogs.h"

namespace krt {

// The options record: switches read from the options file, with their defaults.
struct OptionsRecord {
  bool ConserveMemory = false;   // CONSERVEMEMORY: no whole-file memory copies
  bool RasterWhiteBack = true;   // RASDEFWHITEBACK
  bool InvertRaster = true;      // INVERTRASTER
  bool RedlineUseView = false;   // REDLINEUSEVIEW
  bool BitmapDisplay = true;     // the bitmap setting: views keep a back buffer
  bool PartialUpdate = false;    // the partial-update setting
  uint32_t HighlightColor = 0x00FFFFFF;  // HIGHLIGHTCOLOR: what highlighted elements draw in
  bool Monochrome = false;         // MONOCHROME: every printed colour black
  bool PrintWhiteAsBlack = false;  // near-white prints black
  bool PrintDarkYellow = false;    // near-yellow prints darker, to show on white paper
  bool PrintCutLines = false;      // cut lines between print tiles
  bool PrintPageNumbers = false;   // page numbers on print tiles
  int32_t PrintPosition = 0;       // 0 centre, 1 top right, 2 top left, 3 bottom left, 4 bottom right
  std::string OptionsFileName;     // the options file ReadOptionsFile reads
  // Keys of the tools and the plug-in.
  std::string UndoCount = "64";     // UNDONUM, as text
  bool ScrollBars = true;           // SCROLLBARS
  bool CoordinateReadout = true;    // COORREADOUT
  bool AskRedline = true;           // ASKRED
  bool RedlineSameDirectory = true; // REDLINESAMEDIR
  bool RedlineReadTcb = true;       // REDLINEREADTCB
  std::string RedlinePath;          // REDLINEPATH: the folder of redline files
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
  // The configuration name list from the "SET" lines and the environment-variable page.
  // ShutdownEngine frees it with FreeNameList; the record frees what is left when it goes.
  NameValueNode* NameList = nullptr;
  // The ';'-separated reference search path handed to FindReferenceFile.
  std::string ReferenceSearchPath;
  std::string RasterFilePath;  // RASTERFILEPATH: where raster files are searched
  std::string SeedFilePath;    // SEEDFILEPATH: the seed file of new designs

  OptionsRecord() = default;
  OptionsRecord(const OptionsRecord&) = delete;
  OptionsRecord& operator=(const OptionsRecord&) = delete;
  ~OptionsRecord() { FreeNameList(NameList); }
};

struct DialogsState {
  OptionsRecord options;
  SegmentBatch segment_batch;
  PrecisionInputDialog precision;
  TextDialogRecord text_dialog;
  // A served package said its options were set at the server.
  bool options_at_server = false;
  DialogFrameworkState framework;
  // The layout manager's words, kept at WM_INITDIALOG: the request's instance and parent, and
  // the layout applied last (-1 none yet).
  int32_t layout_instance = 0;
  platform::Window layout_parent;
  int32_t layout_applied = -1;
};

}  // namespace krt
