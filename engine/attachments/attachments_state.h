// Process-wide state of the raster decoders: one decode runs at a time, on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/attachments/format_plugins.h"

namespace krt {

// The group 4 code tables and change arrays, shared by every image and tile of the process.
struct Group4State {
  // Prefix tables over the next 12 (white) or 13 (black) bits in reading order: code length
  // << 16 | run length, 0 where no code starts.
  std::vector<uint32_t> WhiteCodes;
  std::vector<uint32_t> BlackCodes;
  // Coding and reference line: black runs as pairs (first position, position after the last),
  // one hidden slot (-3) before entry 0, and room for two end marks past the capacity.
  std::vector<int32_t> LineA;
  std::vector<int32_t> LineB;
  int32_t Capacity = 256;  // kept doubled for later images
  // Lines decoded since the load or draw began, for the progress prompt and the abort poll.
  int64_t ProgressLines = 0;
};

struct AttachmentsState {
  Group4State group4;
  DibState dib;
  // The line decoder's run, carried from one line to the next.
  int32_t PcxRunCount = 0;
  uint8_t PcxRunValue = 0;
  FormatPluginTable plugins;
};

}  // namespace krt
