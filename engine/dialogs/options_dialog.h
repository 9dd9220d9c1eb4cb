// The "User Options" dialog: twelve pages of the user options chosen from a list, the pixel
// widths of the line weights with a sample drawn by the renderer, and the environment
// variables; OK writes the options file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dialogs/dialogs_state.h"
#include "platform/window/window.h"

namespace krt {

struct InstanceRecord;

// Pages of the category list, and the controls the procedure addresses.
inline constexpr int kOptionsPages = 12;
inline constexpr int kPageScreenWeights = 7, kPagePrinterWeights = 10;
inline constexpr int kOptionsCategoryList = 376, kOptionsArea = 31111, kOptionsHighlight = 368,
                     kOptionsOk = 10234;
inline constexpr int kWeightList = 351, kWeightPixelsEdit = 352;
inline constexpr int kEnvironmentList = 2001;
inline constexpr int kFirstCategoryString = 30000;
// Sent to the instance's view window to have the sample drawn: lParam the instance.
inline constexpr uint32_t kMsgDrawWeightSample = platform::WM_USER + 55;

platform::LRESULT OptionsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);

// Edit 352 shows the weight's pixels (the print table on page 10); the weight and the dialog
// go to the instance and to instance 0, and the view window is asked to draw the sample, with
// the print width standing in the screen table for the time of the draw on page 10.
void ShowWeightPreview(InstanceRecord* instance, platform::Window dialog, int weight, UserOptions* options,
                       int page);
void EnableRedlineOptionControls(platform::Window dialog);
void EnableViewOptionControls(platform::Window dialog);
// One line "name = value" a named node; a line wider than the list widens its scrolling.
void FillEnvironmentVariableList(platform::Window dialog, UserOptions* options);
// Empties the name of the first node named as the line's part before '=' (its node stays).
void RemoveEnvironmentVariable(UserOptions* options, const char* line);
void ClearEnvironmentVariableNames(UserOptions* options);
// The integers of a list split at commas and blanks, each read from its leading sign and digits
// (0 when it has none), as consecutive values; at most capacity of them are kept and counted.
void ParseIntegerList(std::string_view text, int32_t* values, int* count, int capacity);

}  // namespace krt
