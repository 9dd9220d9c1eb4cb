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

// Fonts. LoadFont gives kFontReady, or kFontReplaced when font 0 (or nothing) stands in for the
// font asked for; the text is drawn and measured either way.
inline constexpr int kFontReady = 0;
inline constexpr int kFontReplaced = 5;
inline constexpr int kNoSuchFontResource = -62;  // SetDefaultFontResourceName: name not in the module
// States of a font slot.
inline constexpr int kSlotNotTried = 0;
inline constexpr int kSlotLoaded = 1;
inline constexpr int kSlotFailed = 2;

// Resource files. Every Parse failure refuses the whole file (it enters nothing):
inline constexpr int kResourceEmpty = -2;         // also: an offset, count or length that does not fit
inline constexpr int kResourceNamesIncomplete = -4;  // a font of the font list has no name entry
inline constexpr int kResourceBadVersion = -5;
inline constexpr int kResourceNoMemory = -33;
inline constexpr int kResourceNameTooLong = -500;  // a line-style name over 100 bytes
// Line-style record reads: no record of the id (the destination holds the last one walked), and a
// record whose entry count is out of range or that does not fit the image.
inline constexpr int kRecordNotFound = -1;
inline constexpr int kRecordBadCount = -2;
// GetLineStyleNameEntry: a position outside the name list.
inline constexpr int kNameOutsideList = -2;

// User-defined line styles. Only the look-ups' own codes: none stops a drawing or a file.
inline constexpr int kStyleNotSelected = 1;       // SelectStyle: no entry of the number
inline constexpr int kNoWritableFile = 3;         // AddNameToTable: the write gate refused
inline constexpr int kNoSelectedStyle = -1;       // GetSelectedStyleName
inline constexpr int kDefinitionNotRead = -1;     // ReadDefinitionFile: no file, or no entry selected
inline constexpr int kStyleIndexOutside = -46;    // by index: outside the table
inline constexpr int kStyleNameNotFound = -104;   // FindStyleNumber
inline constexpr int kStyleFileNotFound = -105;   // LoadStyle: no ".ls" file of the name
inline constexpr int kNameTableWriteFailed = -106;  // AddNameToTable: the block was not written
inline constexpr int kStyleNumberNotFound = -108;   // GetStyleNameByNumber
// DrawStyledElement: every one of them makes the caller draw the element plainly.
inline constexpr int kStyleNotApplied = -1;     // no entry, failed before, or switched off in the view
inline constexpr int kStyleNoDefinition = -2;   // neither a resource style nor a ".ls" file
inline constexpr int kStyleNotRepeatable = -3;  // a repeat of 0 or less, or too many on a path
inline constexpr int kStyleBadRecord = -4;      // a resource style's record is missing or out of range
// PlacePointSymbols: a segment is shorter than the current stroke.
inline constexpr int kSymbolSegmentShort = 2;

// String-table ids of the display's texts.
inline constexpr int kStrCorruptedFileAt = 20401;  // "corrupted file %s at bl %d wd %d"
inline constexpr int kStrCannotOpenFontFile = 20411;     // "cannot open Fontfile %s"
inline constexpr int kStrOldFontFile = 20412;            // "old fontfile, cannot load"
inline constexpr int kStrCorruptedFontFile = 20413;      // "corrupted fontfile, cannot load"
inline constexpr int kStrFontFileNoMemory = 20414;       // "cannot allocate memory for Fontfile %s"
// "TrueType face %s is not installed: drawn with %s"
inline constexpr int kStrTrueTypeSubstituted = 20415;

}  // namespace krt
