// Result codes of the display. Which of them stop what:
//  - stop the file: kScanOutOfWords (the words end without an end word, or an element runs past
//    them: the next scan of a file still arriving reads it again), kScanCorruptElement (an element
//    length outside 1..768 words), kScanAborted (the user asked to stop: the redraw goes on with
//    the next file);
//  - kScanDone and kScanRunning are the states of a scan, not failures.
#pragma once

namespace krt {

inline constexpr int kScanDone = 0;
inline constexpr int kScanRunning = 1;
inline constexpr int kScanOutOfWords = -1;
inline constexpr int kScanCorruptElement = 6;
inline constexpr int kScanAborted = 99;

// String-table ids of the display's texts.
inline constexpr int kStrCorruptedFileAt = 20401;  // "corrupted file %s at bl %d wd %d"

}  // namespace krt
