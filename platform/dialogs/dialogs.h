// Standard controls and common dialogs over the window layer, drawn with gdi.
//
// Controls are child windows of the classes "Button" and "Edit" (RegisterDialogControls makes
// them, once per window layer). They tell their parent what happened with WM_COMMAND, wParam =
// MakeWParam(child id, notification code), lParam = the child's raw window handle, as the
// Windows controls do, so a parent's procedure reads like one written for them.
//
// Common dialogs ask a responder first in both backends (the way message boxes do): a test or a
// script answers them. Without a responder the X11 backend shows a drawn modal dialog; headless,
// nothing can answer and the dialog is cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dialogs/dialog_template.h"
#include "platform/window/window.h"

namespace platform {

inline constexpr WPARAM MakeWParam(uint16_t low, uint16_t high) {
  return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}

// ---- Control messages, styles and notifications ------------------------------------------------

// wParam: the font's raw handle (the control does not own it; 0 = the default GUI font); lParam
// non-zero repaints.
inline constexpr uint32_t WM_SETFONT = 0x0030, WM_GETFONT = 0x0031;

// A button clicks on a full click of the left button over it, on Space released or Enter pressed
// while it has the focus, and on BM_CLICK; never while disabled.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint16_t BN_CLICKED = 0;

inline constexpr uint32_t ES_LEFT = 0x0, ES_AUTOHSCROLL = 0x80;
// EM_GETSEL: start and end in the low and high word of the result. EM_SETSEL: wParam start,
// lParam end; -1 as end means the end of the text. EM_LIMITTEXT: wParam the most characters
// (0: the default of 32767).
inline constexpr uint32_t EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LIMITTEXT = 0x00C5;
inline constexpr uint16_t EN_CHANGE = 0x0300;

inline constexpr const char* kButtonClass = "Button";
inline constexpr const char* kEditClass = "Edit";
// A label: its window text, left-aligned; it takes no input.
inline constexpr const char* kStaticClass = "Static";

// Registers the control classes with the window layer; true when they are (or already were).
bool RegisterDialogControls();

// The text of an edit, with the caret put at its end and the control repainted; no EN_CHANGE, as
// for a program's own change.
bool SetEditText(Window edit, std::string_view text);

// ---- For controls of one's own -------------------------------------------------------------------

// Registers a class of that name with the procedure unless one exists; true when it exists after.
bool RegisterClassOnce(const char* className, WindowProc proc, uint32_t cursorId, uint32_t background = 0);

// A control's state lives under a property of the control's own name, so that a window of
// another class is never taken for one: made at WM_NCCREATE, freed at WM_NCDESTROY. *handled
// says that the message was one of those two (its result in *result).
template <class State>
State* ControlState(Window w, uint32_t message, const char* prop, bool* handled, LRESULT* result) {
  *handled = message == WM_NCCREATE || message == WM_NCDESTROY;
  if (message == WM_NCCREATE) {
    SetProp(w, prop, new State);
    *result = 1;
    return nullptr;
  }
  if (message == WM_NCDESTROY) {
    delete static_cast<State*>(RemoveProp(w, prop));
    *result = 0;
    return nullptr;
  }
  return static_cast<State*>(GetProp(w, prop));
}

// What every drawn control does alike: WM_SETFONT and WM_GETFONT on its font, and no erasing
// (it paints its whole client area). True when the message was one of those.
bool HandleFontAndErase(Window w, uint32_t message, WPARAM wParam, LPARAM lParam, FontHandle* font,
                        LRESULT* result);

// ---- Modal dialogs -------------------------------------------------------------------------------

// Drawn dialogs are modal: while one runs, the calling thread's messages are handled in its own
// loop and input meant for other windows is dropped; WM_QUIT ends it as Cancel and is posted again
// for the outer loop.
//
// A message box drawn with these controls: the text (one line per '\n'), the type's buttons,
// Enter the first button and Escape the cancelling one. Returns the id of the button chosen, 0
// when the box could not be shown. Usable as the window layer's message box responder.
int ShowDrawnMessageBox(const MessageBoxRequest& request);
// A popup menu drawn as a column of its enabled items at the screen point. A click on a command
// chooses it; a click on a sub-menu ("View  >") opens its items in a column beside it. Escape,
// or a button pressed on any other window, dismisses the menu.
// Returns the chosen command id, 0 when none was. Usable as the window layer's menu responder.
uint32_t ShowDrawnPopupMenu(Menu menu, Point screen, Window owner);

// ---- Dialogs from templates ----------------------------------------------------------------------

// The first message of a dialog procedure, once the dialog's controls exist; lParam is the value
// the caller gave DialogBoxIndirect.
inline constexpr uint32_t WM_INITDIALOG = 0x0110;

// Runs a modal dialog made from the template (labels, edits and push buttons; the first push
// button is the default one), with the caption, centred over the owner. The procedure hears
// WM_INITDIALOG and then WM_COMMAND from the controls (Enter: the default button, Escape and
// closing the frame: IDCANCEL) and ends the dialog with EndDialog. The result is the value given
// to EndDialog; 0 when the dialog could not be made or ended otherwise.
//
// A responder, when set, acts as the user once WM_INITDIALOG ran (it reads the dialog and clicks
// its buttons with BM_CLICK). A dialog that the responder leaves open, and every dialog headless
// without a responder, is cancelled: the procedure hears IDCANCEL.
int DialogBoxIndirect(Window owner, const DialogTemplate& dialog, std::string_view caption, WindowProc proc,
                      LPARAM init);
// Ends the dialog of DialogBoxIndirect with the result; false for a window that is none.
bool EndDialog(Window dialog, int result);
using DialogResponder = std::function<void(Window dialog)>;
void SetDialogResponder(DialogResponder responder);

// ---- The open-file dialog ----------------------------------------------------------------------

struct OpenFileRequest {
  Window owner;
  std::string title = "Open";
  // Pairs of description and patterns, '|'-separated: "Text files (*.txt)|*.TXT".
  std::string filter;
  std::string initialDir;  // "" the working directory
  std::string fileName;    // in: proposed; out: the chosen file
  bool save = false;       // set by GetSaveFileName: the file is to be written
};

// The responder answers with true and the chosen name in request->fileName, or false to cancel.
using OpenFileResponder = std::function<bool(OpenFileRequest* request)>;
void SetOpenFileResponder(OpenFileResponder responder);

// True when a file was chosen (request->fileName names it); false for Cancel. The drawn dialog
// lists the folders and the files of its folder that match the filter's first patterns (Up, Down,
// Page Up and Page Down scroll the list); a name typed without a folder is taken in the dialog's
// folder, and a folder typed or clicked twice is entered.
bool GetOpenFileName(OpenFileRequest* request);

// The same dialog for a file to be written (request->save is set for the responder): the drawn
// dialog takes a name that does not exist yet and asks before an existing file is replaced.
bool GetSaveFileName(OpenFileRequest* request);

// Whether a file name matches one of the ';'-separated patterns ('*' and '?', without regard to
// case, as patterns of the filter are meant).
bool MatchesFilePattern(std::string_view name, std::string_view patterns);

}  // namespace platform
