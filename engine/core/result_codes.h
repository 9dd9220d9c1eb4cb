// Result codes of the engine core. Which of them stop what:
//  - skip the element: kElementLength (the element is corrupt, the pass steps on or stops the file
//    as its own rule says), kDeletedElement;
//  - stop the file: kNoFileBlock, kInvalidFileHandle;
//  - stop the work: kNoInstance, kNoFileOpen.
#pragma once

namespace krt {

inline constexpr int kNoInstance = -1;
inline constexpr int kNoValidCurrentElement = -2;
inline constexpr int kTypeNotHandled = -5;
inline constexpr int kNoFileOpen = -11;
inline constexpr int kShortWrite = -4;       // the file took fewer bytes than written
inline constexpr int kDesignReadOnly = -12;  // File Design on a read-only file
inline constexpr int kKindNotScanned = -23;  // the element scan takes 2D and 3D designs only
inline constexpr int kBadElementLength = -40;  // the element scan met a corrupt element
inline constexpr int kElementPastEnd = -58;    // an element reaches past the end of the file
inline constexpr int kElementLength = -29;   // words to follow outside the file or the pass's limits
inline constexpr int kNoSuchAttachedFile = -42;
inline constexpr int kDeletedElement = -54;
inline constexpr int kNoRasterAttachment = -118;
inline constexpr int kNoElementAtPosition = -1000;
inline constexpr int kNoFileBlock = -1001;
inline constexpr int kInvalidFileHandle = -1002;

// OpenFileByName: any result above kOpenNew is a failure.
inline constexpr int kOpenReused = 0;
inline constexpr int kOpenNew = 1;
inline constexpr int kOpenFailed = 2;
inline constexpr int kOpenNoMemoryForData = 5;
inline constexpr int kOpenNoMemoryForRecord = 8;
inline constexpr int kOpenNoMemoryForHead = 18;

// PrepareActiveDesign: the write node's file cannot be opened.
inline constexpr int kCannotOpenDesign = 33;
// The user stopped a long load or scan; the work of that file ends, the rest goes on.
inline constexpr int kUserAbort = 99;

// A service whose subsystem is not there yet did not do the work asked of it.
inline constexpr int kServiceNotBuilt = -9000;

// AllocateMemoryCopy
inline constexpr int kNoMemoryForCopy = 4;

// Codes handed to the fatal-error hook.
inline constexpr int kFatalCannotClose = 88;

}  // namespace krt
