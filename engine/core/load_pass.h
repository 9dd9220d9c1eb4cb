// The two linear passes over a design file's words: the element scan, which checks the
// structure and registers what later code looks up by element, and the load pass, which reads
// the settings elements, attaches references and rasters and gathers the design extents.
#pragma once

#include <cstdint>

namespace krt {

struct FileBlock;
struct AttachedFileNode;

// Load pass modes: extents and positions only, the full load, the File Design positions.
inline constexpr int kLoadPassExtents = 0;
inline constexpr int kLoadPassFull = 1;
inline constexpr int kLoadPassPositions = 2;

// 0 at the end word or the end of the file, or the reason the scan stopped.
int ScanDesignFile(int instance, FileBlock* record, AttachedFileNode* node);
// The count of elements that contributed to the extents (0 when none), or a code below 0 when
// the pass could not run. level_filter: 64 bytes by level, or null for every level.
int RunLoadPass(FileBlock* record, int instance, const uint8_t* level_filter, int mode,
                int32_t* positions, AttachedFileNode* node);

}  // namespace krt
