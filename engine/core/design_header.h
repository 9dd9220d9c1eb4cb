// The design header (the type 9 element at word 0): read into the shared file settings when a
// file is prepared, written back from them by File Design; the in-memory seed design.
#pragma once

#include <cstdint>

namespace krt {

struct InstanceRecord;
struct ElementChain;

inline constexpr int kHeaderRead = 0;
inline constexpr int kHeaderWrite = 1;

// Words of the colour table element a File Design builds: 436 words, 872 bytes.
inline constexpr int kColorTableElementWords = 436;

// The open result (above 1) when the file cannot be opened; otherwise not below 0 when the
// header was read or written, kDesignReadOnly when File Design met a read-only file and
// kShortWrite when the file refused a write (the words not written stay as they were). File
// Design also gives kElementLength for a file without a whole header, and kShortWrite when a
// missing colour table could not be appended. With DisableWrite
// the settings reach the memory copy only.
int LoadDesignHeader(InstanceRecord* record, const char* file_name, int open_mode,
                     int file_design);
// Writes the settings into the write file's header; 0, or the reason nothing was filed.
int FileDesign(int instance);
// One new colour table element holding colour table 3 in the chain; 0, or the redline gate's
// refusal (nothing built).
int BuildColorTableElement(int instance, ElementChain* chain);
// The words of that element (kColorTableElementWords of them).
void FillColorTableElement(int instance, uint16_t* words);

// Builds the blank seed design in the instance's work file and reads its header; with a
// client size (pixels) view 1 shows 100 UORs a pixel from the origin. 0, or the open result.
int CreateSeedDesign(int instance, int client_width = 0, int client_height = 0);

}  // namespace krt
