// The Edit Linkage dialog ("LinkDlgBox", caption "Edit Linkage"): an element's attribute-linkage
// words shown and edited word by word, database and generic linkages added, linkages removed.
// It works on the tools' process-wide edit buffer, in a modal dialog of the dialog layer.
#pragma once

#include <cstdint>

#include "engine/tools/linkage_state.h"
#include "platform/window/window.h"

namespace krt {

namespace linkage_control {
inline constexpr int kWordList = 888;
inline constexpr int kRadix = 889;
inline constexpr int kWordEdit = 890;
inline constexpr int kAddLink = 891;
inline constexpr int kRemoveLink = 892;
inline constexpr int kKind = 893;
inline constexpr int kMslink = 894;
inline constexpr int kEntity = 895;
inline constexpr int kLinkageList = 896;
inline constexpr int kSummary = 35535;
inline constexpr int kDescription = 19742;
inline constexpr int kOk = 10234;
inline constexpr int kCancel = 2;
// Enter in the word edit reaches the dialog as the default command.
inline constexpr int kEnter = 1;
}  // namespace linkage_control

// The most words the element's linkages may take.
inline constexpr int kLinkageEditLimit = 767;
inline constexpr char kLinkDialogName[] = "LinkDlgBox";
inline constexpr int kStrDecimal = 9997;
inline constexpr int kStrHex = 9998;
inline constexpr int kStrDbase = 9939;

LinkageEditBuffer& GetLinkageEditBuffer();

// The dialog procedure; WM_INITDIALOG's parameter is the instance index.
platform::LRESULT EditLinkageDialogProc(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
// The word list, the summary and the description for linkage n (from 1).
void ShowLinkageWords(platform::Window dialog, int count, const uint16_t* words, int radix, int n);
// The linkage list: one name for each linkage.
void ListLinkageNames(platform::Window dialog, int count, const uint16_t* words);
// Runs the dialog modally on the instance's current element, owned by the window: the id it
// ended with (OK or Cancel; Cancel when it could not be shown).
int RunEditLinkageDialog(int instance, platform::Window owner);

}  // namespace krt
