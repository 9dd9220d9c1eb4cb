// The "Reference Files" dialog: the instance's references in a list with their level grid,
// their display and locate switches, and the attach and detach requests to the control window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace krt {
class ReferenceFileIterator;
}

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

// What both reference dialogs share: the count of references and its text, a reference's second
// column, and the detach and attach requests to the control window.
int CountAttachedReferences(int instance);
std::string ReferenceCountText(int count);
std::string ReferenceSecondColumn(int instance, const ReferenceFileIterator& it);
// n is 1-based; id the dialog's Detach or DetachSession.
void SendReferenceDetach(int instance, platform::Window parent, int id, int n);
// FileAssist: the file chosen for attaching goes into the name field (kRefFileName).
void ChooseReferenceFileForAttach(platform::Window dialog);
struct ReferenceAttachSent {
  bool sent = false;  // false: no file name, nothing asked
  bool url = false;
  platform::LRESULT result = 0;
};
// Reads the attach texts of the dialog into the exchange area and asks the control window
// (id the dialog's Attach or AttachSessionOnly).
ReferenceAttachSent SendReferenceAttach(platform::Window dialog, int instance, platform::Window parent, int id);

// "ReferenceFile Manager" of V8 designs: the references and the selected one's V8 levels in two
// property grids hosted in list controls 1031 and 101.
inline constexpr int kRefManagerGrid = 1031, kRefManagerLevelGrid = 101;
inline constexpr int kRefGridRows = 50, kRefGridColumns = 5, kRefLevelGridColumns = 2;
inline constexpr uint32_t kMsgRefCurrentRow = platform::WM_USER + 3;
inline constexpr uint32_t kMsgRefLevelValue = platform::WM_USER + 4;
inline constexpr uint32_t kMsgRefValue = platform::WM_USER + 5;
inline constexpr int kRefUpdateRebuild = 128, kRefUpdateRedraw = 256;
platform::LRESULT ReferenceManagerDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                         platform::LPARAM lParam);
class PropWindow;
void FillReferenceGrid(int instance, platform::Window dialog);
// n is 0-based.
void FillReferenceLevelGrid(int instance, platform::Window dialog, int n);
// The manager's grids while it is open; null otherwise.
PropWindow* ReferenceManagerGrid();
PropWindow* ReferenceManagerLevelGrid();

}  // namespace krt
