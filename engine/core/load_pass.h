// The two linear passes over a design file's words: the element scan, which checks the
// structure and registers what later code looks up by element, and the load pass, which reads
// the settings elements, attaches references and rasters and gathers the design extents.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/file_settings.h"

namespace krt {

struct FileBlock;
struct AttachedFileNode;
struct InstanceRecord;

// Load pass modes: extents and positions only, the full load, the File Design positions.
inline constexpr int kLoadPassExtents = 0;
inline constexpr int kLoadPassFull = 1;
inline constexpr int kLoadPassPositions = 2;
// The instance number that asks the load pass to free what it keeps.
inline constexpr int kLoadPassRelease = -99;

// Out positions of the load pass.
inline constexpr int kViewCellSettingsPosition = 0;  // type 66 level 9
inline constexpr int kColorTablePosition = 1;        // type 5 level 1

// ScanStatus of the load pass.
inline constexpr int kScanWalking = 1;
inline constexpr int kScanEnded = -1;
inline constexpr int kScanCorrupt = 6;

// Byte layout of the colour table element: the background, then colours 1..255.
inline constexpr int kColorTableBackgroundByte = 38;
inline constexpr int kColorTableFirstColorByte = 41;
inline constexpr int kColorTableEndByte = 806;

// 0 at the end word or the end of the file, kBadElementLength on a corrupt element length,
// kKindNotScanned for a file that is not a 2D or 3D design. A null record does nothing.
int ScanDesignFile(int instance, FileBlock* record, AttachedFileNode* node);
// The count of elements that contributed to the extents (0 when none), or a code below 0 when
// the pass could not run. level_filter: 64 bytes by level, or null for every level.
int RunLoadPass(FileBlock* record, int instance, const uint8_t* level_filter, int mode,
                int32_t* positions, AttachedFileNode* node);
// As RunLoadPass; extra_range, when given, is merged into each element's range.
int LoadDesignFile(FileBlock* record, int instance, const uint8_t* level_filter, int mode,
                   int32_t* positions, AttachedFileNode* node, const double* extra_range);

// "Corrupted at block %d word %d" as an error, and in a box captioned with the file name.
void ReportCorruptElement(int instance, const char* file_name, int32_t position);
// The database name the load pass read last.
std::string CopyDataBaseName();

// The routines of the settings elements; count is the element's length in words, and nothing
// past it is read.
void LoadLevelNames(int instance, const uint16_t* element, int count);
void LoadColorTable(FileSettings* settings, const uint16_t* element, int count);
void LoadNodeColorTable(AttachedFileNode* node, const uint16_t* element, int count);
// Writes colour table 3 into a colour table element of at least kColorTableEndByte bytes.
void CopyColorTableToElement(uint16_t* element, const FileSettings& settings);

}  // namespace krt
