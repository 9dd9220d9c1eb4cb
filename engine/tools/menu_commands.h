// The command dispatcher: what a menu pick, the control's command message or SendMenuCommand
// hands over as one 32-bit command word. A word is a plain command id, or a packed word that
// sets active symbology or the snap mode in one go.
#pragma once

#include <cstdint>
#include <string>

namespace krt {

// The kinds of command word, in bits 26-31.
inline constexpr uint32_t kCommandKindShift = 26;
inline constexpr uint32_t kCommandKindSymbology = 1;
inline constexpr uint32_t kCommandKindSnapMode = 2;
inline constexpr int kMaxSnapMode = 5;

// Command ids the dispatcher treats apart from its table.
inline constexpr int kFirstMacroCommand = 10000;
inline constexpr int kLastMacroCommand = 20000;
inline constexpr int kFirstEditCommand = 1052;
inline constexpr int kLastLastEditCommand = 1070;
inline constexpr int kLastEditLocateCommand = 1077;
inline constexpr int kStreamLinestringCommand = 10;
inline constexpr int kFirstViewCommand = 200;
inline constexpr int kLastViewCommand = 206;
inline constexpr int kEditLocateModeEdit = 2;
// Sent to the view window before an edit command, so the host can prepare editing.
inline constexpr uint32_t kPrepareEditMessage = 0x0400 + 0x51;
inline constexpr uint32_t kForwardCommandMessage = 0x0400 + 0x52;

// Runs the command word for the instance's current view; extra goes with the host messages. 0,
// also when there is no instance or current view; kRefusedFromOutside for a command that
// writes, deletes or runs a macro while the work is untrusted.
int DispatchMenuCommand(int instance, uint32_t command, int extra);
struct DialogRequest;
// "Levels Used" after a load pass over the instance's master, opened for it; nothing for the
// default instance or a master that does not open. The dialog's result.
int ShowLevelsUsedAfterLoadPass(const DialogRequest& request);
// Sets the active colour (bit 25: bits 14-21), weight (24: 9-13), style (23: 6-8) and level
// (22: 0-5) that the word enables; nothing unless bits 26-31 hold 1.
void ApplySymbologyWord(int instance, uint32_t word);
// Snap modes 0-5 are stored, other values change nothing.
void SetSnapModeFromWord(int instance, int mode);

// Results of SaveFileAs.
inline constexpr int kSaveAsNoStore = -1;
inline constexpr int kSaveAsNotPermitted = -60;
inline constexpr int kSaveAsNoFilter = 2;
inline constexpr int kSaveAsCancelled = 3;
inline constexpr char kFeatureDisabledText[] = "Feature Disabled";
inline constexpr char kSaveAsNotWrittenText[] = "Cannot write ";
// Command 12340: copies the stream store's files out to paths chosen in the host's save
// dialog, which opens in the folder of the last Save As ("SaveAsDir") or the temporary
// directory. The first entry comes first; each further one but the package's menus, macros and
// options is offered in turn. Every chosen path passes the access policy and is written through
// a temporary renamed over it once whole. 0 when the first entry was written; -1 without a
// stream store, -60 (after the "Feature Disabled" box) when the package does not allow saving,
// 2 without the kind's filter text, 3 cancelled, kRefusedFromOutside when the policy refuses the
// first path, kShortWrite when it cannot be written.
int SaveFileAs(int instance);

// The link of a database linkage: the package's link base with a query of the mslink, entity
// and file name its options ask for (the given text in place of the query when both numbers
// are -1), told to the host with the package's target frame. Without a package, URL and frame
// are empty. The file name and the text are URL-encoded.
void FollowDatabaseLinkage(int instance, int16_t entity, int32_t mslink, const std::string& text);

}  // namespace krt
