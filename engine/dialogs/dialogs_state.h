#pragma once

namespace krt {

// The options record: switches read from the options file, with their defaults.
struct OptionsRecord {
  bool ConserveMemory = false;   // CONSERVEMEMORY: no whole-file memory copies
  bool RasterWhiteBack = true;   // RASDEFWHITEBACK
  bool InvertRaster = true;      // INVERTRASTER
  bool RedlineUseView = false;   // REDLINEUSEVIEW
};

struct DialogsState {
  OptionsRecord options;
};

}  // namespace krt
