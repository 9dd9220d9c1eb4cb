// What every engine dialog shares: the window slot of each modeless dialog, the request
// preconditions, the keyboard subclassing of edit fields and buttons, the translation of
// captions and control texts, the control layout operations, the closing of every modeless
// dialog and the dialog version.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dialogs/precision_input.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

inline constexpr int kDialogVersion = 4986;

// The modeless dialogs' slots, in the order DestroyModelessDialogs closes them; the property
// window and the colour pickers (one slot for both) come after and stay.
enum ModelessSlot : int {
  kSlotReference, kSlotAreaFill, kSlotStreamDigitize, kSlotLayerManager, kSlotLayoutManager,
  kSlotTagText, kSlotHatch, kSlotCell, kSlotKeyin, kSlotSettings, kSlotPrecision, kSlotViewRotation,
  kSlotLinkSearch, kSlotRasterDisplay, kSlotAnalyze, kSlotCoordinateReadout, kSlotElementTypes,
  kSlotFence, kSlotGrid, kSlotLocks, kSlotLevels, kSlotViewAttributes, kSlotSavedViews,
  kSlotImageSelect, kSlotRasterRotation, kSlotTextSearch, kSlotDimensionSettings,
  kClosedModelessSlots,  // the 27 above close with an instance
  kSlotPropertyWindow = kClosedModelessSlots, kSlotColorPicker,
  kModelessSlots
};

inline constexpr int kSubclassEntries = 100;
enum SubclassKind : int32_t { kSubclassEdit = 1, kSubclassButton = 2 };
// Sent to a dialog when Enter is pressed on a subclassed button: wParam the button's id.
inline constexpr uint32_t kMsgButtonEnter = platform::WM_USER + 88;

struct DialogKeySubclassEntry {
  int32_t ownerTag = 0;
  int32_t kind = 0;
  int32_t inUse = 0;
  int32_t controlId = 0;
  platform::Window window;
  platform::WindowProc previousProc = nullptr;
};
using DialogKeySubclassTable = std::array<DialogKeySubclassEntry, kSubclassEntries>;

struct DialogFrameworkState {
  std::array<platform::Window, kModelessSlots> slots{};
  DialogKeySubclassTable subclass{};
};

// The slot's window; none when the dialog is not open.
platform::Window& ModelessSlotWindow(ModelessSlot slot);

// The two preconditions: 1 true, 0 false.
int RequestHasFileSettings(const DialogRequest* request);
int RequestHasLoadedDesign(const DialogRequest* request);

int GetDialogVersion();

// Destroys every open modeless dialog of the table but the property window and the colour
// pickers, clearing each slot; 0.
int DestroyModelessDialogs();

void TranslateWindowText(platform::Window window);
// A child-enumeration callback: translates the text of "Button" and "Static" children; 1.
int TranslateChildTextProc(platform::Window child, platform::LPARAM unused);
// The caption, then every child's text: what a dialog does at WM_INITDIALOG.
void TranslateDialogTexts(platform::Window dialog);
// Sends the dialog's font to every child.
void SetChildFonts(platform::Window dialog);

// A child-enumeration callback: subclasses "Edit" children as kind 1 and "Button" children as
// kind 2 under the owner tag; 1.
int SubclassEditsAndButtonsProc(platform::Window child, platform::LPARAM owner_tag);
void SubclassEditsAndButtons(platform::Window dialog, int owner_tag);
// Installs DialogKeyProc in the first free entry; with none free the control stays as it was.
void SubclassDlgControl(int owner_tag, platform::Window control, int kind, int control_id);
void RestoreSubclassedControls(int owner_tag);
platform::LRESULT DialogKeyProc(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);
const DialogKeySubclassTable& GetDialogKeySubclassTable();

// Layout operations in the dialog's client coordinates.
bool GetDlgItemOrigin(platform::Window dialog, int id, platform::Rect* out);
void PlaceDlgItemAtY(platform::Window dialog, int id, int y);
void OffsetDlgItemRange(platform::Window dialog, int first_id, int last_id, int from_id, int to_id);
void ShowDlgItemRange(platform::Window dialog, int first_id, int last_id, int show);
int FindCheckedButton(platform::Window dialog, int first_id, int last_id);

// The template a modeless launcher opens for a file of that kind.
const char* ModelessTemplateName(ModelessSlot slot, int kind);

// The template of the module's resources with that name; null when there is none.
const platform::DialogTemplate* FindDialogTemplate(const char* name);

}  // namespace krt
