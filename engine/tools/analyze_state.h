// What the analyze, tag-text and review commands keep between identifications: the dialogs
// they fill and the elements they analyze, and an instance's review table.
#pragma once

#include <array>
#include <cstdint>

namespace krt {

struct FileBlock;

// The process-wide analyze state: for the dialog (the window the instance's dialog window field
// names) and for the container, the located file, the component count and the current component
// index; the instance each belongs to.
struct AnalyzeTarget {
  int32_t Instance = 0;
  FileBlock* File = nullptr;
  int32_t Count = 0;
  int32_t Index = 0;
};
struct AnalyzeState {
  AnalyzeTarget InDialog;
  AnalyzeTarget ToHost;
  // Set once an element was analyzed to the container; cleared when an analyze command starts.
  int32_t LinesAvailable = 0;
};

// An instance's review table: the element's values and the six rows the property grid shows.
inline constexpr int kReviewRows = 6;
inline constexpr int kReviewRowSlots = 10;
inline constexpr int kReviewTextChars = 20;
inline constexpr int kReviewRowNumber = 0;
inline constexpr int kReviewRowTrueFalse = 1;
struct ReviewTable {
  int16_t Level = 0, Colour = 0, Weight = 0, Style = 0;
  std::array<std::array<char, kReviewTextChars>, kReviewRowSlots> Names{};
  std::array<std::array<char, kReviewTextChars>, kReviewRowSlots> Values{};
  std::array<int32_t, kReviewRows> Kinds{};
  int32_t RowCount = 0;
  // Where the review's identify was given, in client pixels.
  int32_t ScreenX = 0, ScreenY = 0;
};

}  // namespace krt
