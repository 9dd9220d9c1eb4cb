// The redline gate every element writer passes first: it finds the instance's write file (the
// open redline file, else a master that may be written), opens it and makes it the file layer's
// current file, so that the write goes there and nowhere else.
#pragma once

namespace krt {

struct FileBlock;

inline constexpr int kRedlineNoWriteFile = 1;
inline constexpr int kRedlineCannotOpen = 2;
inline constexpr int kRedlineNotWriteFile = 1;
inline constexpr int kStrRedliningDisabled = 19;

// 0 when the write file is open and current; kRedlineNoWriteFile (message "Redlining disabled in
// this file") when the instance has none; kRedlineCannotOpen when it cannot be opened.
int PrepareRedlineWrite(int instance);
// The same, with the write file's record through the out-parameter (null unless 0).
int PrepareRedlineWriteFile(int instance, FileBlock** out);
// The gate for changing or deleting an element that lies in the given file: as
// PrepareRedlineWrite, and kRedlineNotWriteFile (message "Element is not in the file being
// written") when the element's file is not the write file.
int PrepareRedlineWriteFor(int instance, const FileBlock* element_file);
// Rebuilds the instance's list of views first, then works as PrepareRedlineWrite.
int SelectRedlineFile(int instance);

}  // namespace krt
