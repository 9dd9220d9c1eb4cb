// The Edit Linkage dialog ("LinkDlgBox"): an element's attribute-linkage words shown and edited
// word by word, database and generic linkages added, linkages removed. It works on the tools'
// process-wide edit buffer; until the dialog module gives the engine's dialogs windows, the
// dialog is its control model, driven by control id.
#pragma once

#include <cstdint>

#include "engine/tools/linkage_state.h"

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

// The messages the dialog procedure takes: the first one with the instance as parameter, then
// the controls' commands with their notification.
inline constexpr uint32_t kLinkageDialogInit = 0x0110;
inline constexpr uint32_t kLinkageDialogCommand = 0x0111;
inline constexpr int kListSelectionChange = 1;
inline constexpr int kListDoubleClick = 2;

// The most words the element's linkages may take.
inline constexpr int kLinkageEditLimit = 767;
inline constexpr char kLinkDialogName[] = "LinkDlgBox";
inline constexpr int kStrDecimal = 9997;
inline constexpr int kStrHex = 9998;
inline constexpr int kStrDbase = 9939;

LinkageEditBuffer& GetLinkageEditBuffer();

// Init: parameter the instance. Command: control the id, parameter the notification. 0, or
// the id the dialog ended with (OK or Cancel).
int EditLinkageDialogProc(uint32_t message, int control, intptr_t parameter);
// The word list, the summary and the description for linkage n (from 1).
void ShowLinkageWords(DialogModel& dialog, int count, const uint16_t* words, int radix, int n);
// The linkage list: one name for each linkage.
void ListLinkageNames(DialogModel& dialog, int count, const uint16_t* words);
// Runs the dialog modally on the instance's current element through the host: the id it ended
// with, Cancel when nothing answered.
int RunEditLinkageDialog(int instance);

}  // namespace krt
