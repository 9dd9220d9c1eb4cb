// The engine's open dialogs: the viewer's own "Open File" dialog, which remembers the last file
// type and folder per user and hands every chosen file to the control's window, and the one-file
// chooser of the attachment and cell dialogs. Both list the loaded format plug-ins' extensions
// and show beside the list what the file under the cursor is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window/window.h"

namespace krt {

inline constexpr int kOpenChosen = 0;
inline constexpr int kOpenCancelled = 1;
inline constexpr int kOpenNoFilter = 2;

// Where the dialog keeps the last custom filter ("Extension": "description\npattern") and the
// folder of the last single file opened ("InitialDir"), under the current user.
inline constexpr char kOpenRegistryKey[] = "SOFTWARE\\Morvane Works\\Common";
inline constexpr char kOpenExtensionValue[] = "Extension";
inline constexpr char kOpenInitialDirValue[] = "InitialDir";
// Each chosen file reaches the receiver as this message: wParam kOpenAsReadOnly when the user
// checked the read-only box (else 0), lParam the full path, valid while the message is handled.
inline constexpr uint32_t kMsgOpenChosenFile = platform::WM_USER;
inline constexpr uintptr_t kOpenAsReadOnly = 2;
// The child area beside the list: the text of the file under the cursor and the preview box.
inline constexpr char kOpenExtraTemplate[] = "OPENEXTRAINFO";
inline constexpr int kOpenInfoText = 88, kOpenPreviewBox = 12345;

// The string's pairs (of its first 1023 characters) and each loaded plug-in's list after them,
// apart by '|'; none when the table has no such string.
std::optional<std::string> AssembleOpenFilter(int filter_id);

// One existing file: kOpenChosen with *out the chosen path, kOpenCancelled, or kOpenNoFilter
// (no dialog shown). The initial directory may be null.
int ChooseFileWithPlugins(platform::Window owner, const char* title, std::string* out, int filter_id,
                          const char* initial_dir);

// The "Open File" dialog: kOpenChosen when files were chosen (each sent to the receiver),
// kOpenCancelled for Cancel or a dialog that could not run (the registry untouched), kOpenNoFilter
// when the string table has no such filter (no dialog).
int RunCustomOpenDialog(platform::Window owner, platform::Window receiver, const char* title, int allow_several,
                        int filter_id, const char* initial_dir);
// Its launcher for the open command, ShowCustomOpenDlgBox, is declared with the others.

// What both dialogs do on each change of the list's selection: the kind and size of the file
// into text 88 and, for a V8 design, its preview picture over box 12345.
void OpenFileInfoHook(platform::Window dialog, const std::string& path);

// What the open dialog shows beside its list for the file under the cursor: its kind ("2D",
// "3D Cell Library", "DGN V8", "TIFF # of images 3", "AutoCad", ...) and " N bytes"; the system's
// text for a file that cannot be read. False when the text is to stay as it was (the file is gone).
bool DescribeFileForOpen(const std::string& path, std::string* text);

}  // namespace krt
