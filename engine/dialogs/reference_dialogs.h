// The "Reference Files" dialog: the instance's references in a list with their level grid,
// their display and locate switches, and the attach and detach requests to the control window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace krt {

inline constexpr int kRefFilesOn = 201, kRefFilesFirst = 202, kRefCount = 203, kRefColumnHeader = 204;
inline constexpr int kRefList = 205, kRefPath = 1298, kRefDescriptionText = 208, kRefDisplay = 206;
inline constexpr int kRefLocate = 1033, kRefAllOn = 209, kRefAllOff = 210, kRefDetach = 218;
inline constexpr int kRefDetachSession = 212, kRefApply = 211, kRefFileName = 213, kRefLogicalName = 214;
inline constexpr int kRefDescription = 216, kRefFileAssist = 217, kRefAttach = 3004, kRefAttachSession = 219;
inline constexpr int kRefUrl = 1010, kRefExit = 10234;
// What the dialog asks of the control window; wParam the 1-based reference for a detach, lParam
// the instance.
inline constexpr uint32_t kMsgRefDetachSession = platform::WM_USER + 0x26;
inline constexpr uint32_t kMsgRefDetach = platform::WM_USER + 0x27;
inline constexpr uint32_t kMsgRefAttachSession = platform::WM_USER + 0x28;
inline constexpr uint32_t kMsgRefAttach = platform::WM_USER + 0x29;
inline constexpr int kRefFileFilter = 965;
inline constexpr int kRefNameWidth = 280;
// The attach texts are read with at most these many characters.
inline constexpr int kRefFileNameChars = 125, kRefLogicalChars = 25, kRefDescriptionChars = 45;

platform::LRESULT ReferenceDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);

void FillReferenceList(platform::Window dialog, int instance);
// found: 0 not found (the error text follows " not loaded "), 2 served from the package.
void AddReferenceListLine(platform::Window dialog, const std::string& file_name, const std::string& second,
                          int found, const std::string& error_text);
// n is 1-based.
void SelectReferenceInList(int instance, platform::Window dialog, int n);

}  // namespace krt
