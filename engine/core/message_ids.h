// String-table ids of the texts that instances and start-up show.
#pragma once

namespace krt {

inline constexpr int kStrDesignFiled = 23;
inline constexpr int kStrFileIsReadOnly = 65;
inline constexpr int kStrCannotFileDesign = 96;
inline constexpr int kStrCannotOpenFile = 98;
inline constexpr int kStrVersionMismatchCaption = 20101;
inline constexpr int kStrDialogModuleWrongVersion = 20102;  // then a line break and 20103
inline constexpr int kStrExpectedFoundVersion = 20103;      // expected, found
inline constexpr int kStrUnknownFileFormat = 20104;

}  // namespace krt
