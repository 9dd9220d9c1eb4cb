// The design header (the type 9 element at word 0): read into the shared file settings when a
// file is prepared, written back from them by File Design.
#pragma once

namespace krt {

struct InstanceRecord;

inline constexpr int kHeaderRead = 0;
inline constexpr int kHeaderWrite = 1;

// The open result (above 1) when the file cannot be opened; otherwise not below 0 when the
// header was read or written.
int LoadDesignHeader(InstanceRecord* record, const char* file_name, int open_mode,
                     int file_design);

}  // namespace krt
