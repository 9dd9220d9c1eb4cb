// Redline files: a user's mark-up kept in a design file of its own (".rdl") beside the drawing,
// attached to the instance as its write file while it is open, so that the drawing itself is
// never written.
#pragma once

#include <cstdint>
#include <string>

namespace krt {

struct FileBlock;
struct UserOptions;

inline constexpr int kRedlineOpenFailed = -39;
inline constexpr int kRedlineNotReady = 3;
inline constexpr int kRedlineClosed = 3;
inline constexpr int kRedlineCloseNoInstance = 4;
inline constexpr int kRedlineWriteFailed = 1;
inline constexpr int kCopySourceUnreadable = 1;
inline constexpr int kCopyTargetFailed = 2;
inline constexpr int kStrCannotOpenRedline = 99;

// A new redline file of a DGN master: its first 2,048 bytes, then the end word, zeros to here.
inline constexpr int32_t kRedlineFileBytes = 2560;
inline constexpr int32_t kRedlineHeaderBytes = 2048;

// The default redline path of a design: beside it (REDLINESAMEDIR) or in REDLINEPATH, its base
// name with ".rdl".
std::string DefaultRedlinePath(const UserOptions& options, const std::string& design_path);

// 0 when open and attached as the write file; kNoFileOpen without the instance;
// kRedlineOpenFailed when no redline file could be found, created or opened.
int OpenRedlineFile(int instance, const UserOptions& options, const char* path);
// 0 when an existing or new redline file is ready (its path recorded); kRedlineNotReady when it
// is corrupt, cannot be created or the user declined; kRefusedFromOutside when the work in hand
// may not create it (nothing is asked then). The redline kind through kind.
int FindOrCreateRedlineFile(int instance, const UserOptions& options, const char* path,
                            int* kind);
// 0, or kRedlineWriteFailed when the file cannot be created or written.
int WriteRedlineFromMaster(int instance, FileBlock* master, const char* path);
// Copies count bytes (-1 the whole file) in blocks: 0; kCopySourceUnreadable;
// kCopyTargetFailed when the target cannot be created or takes less than it is given (the
// half-written target is removed).
int CopyFileBytes(const char* source, const char* target, int32_t count);
// kRedlineCloseNoInstance without the instance, else kRedlineClosed.
int CloseRedlineFile(int instance);
// Mode 1 opens (the result of OpenRedlineFile), any other mode closes (0); kNoFileOpen without
// the instance.
int OpenOrCloseRedlineFile(int instance, int mode, const char* path);
// Closes the record's handle, clears its loaded and in-use flags, lets go of any current element
// that points into it and of the undo records that name it.
void ReleaseFileBlock(FileBlock* record);

}  // namespace krt
