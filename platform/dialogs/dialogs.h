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

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- More control classes and their messages (Windows values) -----------------------------------

inline constexpr uint32_t WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;

// Button styles (the low nibble); a group box takes no input, an owner-draw button is painted
// by its parent on WM_DRAWITEM.
inline constexpr uint32_t BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4,
                          BS_AUTORADIOBUTTON = 0x9, BS_GROUPBOX = 0x7, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF;
inline constexpr uint32_t BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1;
inline constexpr int BST_UNCHECKED = 0, BST_CHECKED = 1;

// Statics: a frame drawn in black, grey or white (picture frames); other styles show the text.
// SS_PATHELLIPSIS: a text too wide shows "..." and its end, the file name of a path.
inline constexpr uint32_t SS_LEFT = 0x0, SS_BLACKFRAME = 0x7, SS_GRAYFRAME = 0x8, SS_WHITEFRAME = 0x9,
                          SS_TYPEMASK = 0x1F, SS_PATHELLIPSIS = 0x8000;

// The multi-line edit: lines end at '\n'; EM_GETLINE's buffer carries its length in its first
// 16-bit word (wParam the line, lParam the buffer) and receives the line unterminated, the
// result the characters copied.
inline constexpr uint32_t ES_MULTILINE = 0x4, ES_WANTRETURN = 0x1000;
inline constexpr uint32_t EM_LINEINDEX = 0x00BB, EM_GETLINECOUNT = 0x00BA, EM_LINELENGTH = 0x00C1,
                          EM_REPLACESEL = 0x00C2, EM_GETLINE = 0x00C4, EM_LINEFROMCHAR = 0x00C9;

inline constexpr const char* kListBoxClass = "ListBox";
inline constexpr const char* kComboBoxClass = "ComboBox";
inline constexpr const char* kProgressClass = "msctls_progress32";
inline constexpr const char* kTreeViewClass = "SysTreeView32";

inline constexpr uint32_t LBS_NOTIFY = 0x1;
// Several rows at once: a click selects one row, Ctrl+click toggles one, Shift+click selects the
// rows from the last one clicked; LB_GETSELITEMS (wParam room, lParam int array) lists them.
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x0800;
inline constexpr uint32_t LB_SETSEL = 0x0185, LB_GETSEL = 0x0187, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191;
inline constexpr uint32_t LB_ADDSTRING = 0x0180, LB_DELETESTRING = 0x0182, LB_DIR = 0x018D,
                          LB_GETCOUNT = 0x018B, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189,
                          LB_GETTEXTLEN = 0x018A, LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186,
                          LB_GETHORIZONTALEXTENT = 0x0193, LB_SETHORIZONTALEXTENT = 0x0194;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr uint16_t LBN_SELCHANGE = 1, LBN_DBLCLK = 2;
// LB_DIR's attribute: folders are listed too, as "[name]".
inline constexpr uint32_t DDL_DIRECTORY = 0x0010;

inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CB_ADDSTRING = 0x0143, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
                          CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_RESETCONTENT = 0x014B,
                          CB_SETCURSEL = 0x014E, CB_SHOWDROPDOWN = 0x014F, CB_GETDROPPEDSTATE = 0x0157;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr uint16_t CBN_SELCHANGE = 1;
// The read-only field a combo box shows its selection in (class "Edit").
inline constexpr int kComboEditId = 1001;

// PBM_SETRANGE: lParam low word the minimum, high word the maximum; the result the old range.
inline constexpr uint32_t PBM_SETRANGE = 0x0401, PBM_SETPOS = 0x0402, PBM_SETRANGE32 = 0x0406,
                          PBM_GETPOS = 0x0408;

// Owner draw: lParam of WM_DRAWITEM points at the record for the time of the message.
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t ODT_BUTTON = 4, ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr uint32_t ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10;
struct DrawItemStruct {
  uint32_t CtlType = ODT_BUTTON, CtlID = 0, itemID = 0, itemAction = ODA_DRAWENTIRE, itemState = 0;
  Window hwndItem;
  DcHandle hDC;
  Rect rcItem;
};

// Notifications that carry a record: lParam points at one starting with this header.
inline constexpr uint32_t WM_NOTIFY = 0x004E;
struct NotifyHeader {
  Window hwndFrom;
  uintptr_t idFrom = 0;
  int code = 0;
};
inline constexpr int NM_DBLCLK = -3, TVN_SELCHANGED = -402;

// Tree view items are 32-bit ids (0 none); TVI_ROOT as the parent puts an item at the top.
using TreeItem = uint32_t;
inline constexpr TreeItem TVI_ROOT = 0xFFFF0000u, TVI_LAST = 0xFFFF0002u;
inline constexpr uint32_t TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8,
                          TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
inline constexpr uint32_t TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20;
struct TreeViewItem {
  uint32_t mask = 0;
  TreeItem hItem = 0;
  uint32_t state = 0, stateMask = 0;
  std::string text;
  int iImage = 0, iSelectedImage = 0;
  LPARAM lParam = 0;
};
struct TreeViewInsert {
  TreeItem hParent = TVI_ROOT, hInsertAfter = TVI_LAST;
  TreeViewItem item;
};
struct TreeViewNotify {
  NotifyHeader hdr;
  TreeViewItem itemOld, itemNew;
};
inline constexpr uint32_t TVM_INSERTITEM = 0x1100, TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102,
                          TVM_GETCOUNT = 0x1105, TVM_SETIMAGELIST = 0x1109, TVM_GETNEXTITEM = 0x110A,
                          TVM_SELECTITEM = 0x110B, TVM_GETITEM = 0x110C, TVM_SETITEM = 0x110D;
inline constexpr WPARAM TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3;
inline constexpr WPARAM TVGN_ROOT = 0, TVGN_NEXT = 1, TVGN_CHILD = 4, TVGN_CARET = 9;
// An image list: equal-sized images cut from one bitmap, drawn beside the tree's items.
struct ImageList {
  int cx = 16, cy = 16;
  std::vector<BitmapHandle> images;  // owned by whoever made the list
};

// Registers the control classes with the window layer; true when they are (or already were).
bool RegisterDialogControls();

// Where row `row` of a list box or tree view (its visible rows, scrolled into view) lies in the
// control's client coordinates; for a drop-list combo box, where that row of its open list will
// lie (below the box). False for another control or a row it does not have.
bool GetControlRowRect(Window control, int row, Rect* out);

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

// ---- Grids drawn by their owners -----------------------------------------------------------------

// A window that draws a grid of cells itself says what they hold, so that a host's script or a
// test reads them as a user sees them. The callbacks run on the window's thread.
struct GridCellSource {
  std::function<int()> rows;     // the rows in use
  std::function<int()> columns;
  std::function<std::string(int row, int column)> text;
};
// Empty callbacks remove the window's source.
void SetGridCellSource(Window window, GridCellSource source);
struct GridCellText {
  int row = 0, column = 0;
  std::string text;
};
// Every cell of the rows in use, row by row; false for a window without a source.
bool ReadGridCells(Window window, std::vector<GridCellText>* out);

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

// ---- Dialogs of the dialog manager -------------------------------------------------------------

// A dialog procedure: non-zero when it handled the message (for WM_INITDIALOG: put the focus on
// the first tab stop). Dialog windows are of this class; their controls are made from the
// template in template order (tab order: the WS_TABSTOP ones among them).
using DialogProc = WindowProc;
inline constexpr const char* kDialogClass = "KrtDialog";
// wParam 0: the next tab stop, 1: the previous one; lParam non-zero: wParam is the control.
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
inline constexpr uint32_t DM_GETDEFID = 0x0400, DM_SETDEFID = 0x0401;
inline constexpr uint16_t DC_HASDEFID = 0x534B;

// A modeless dialog, owned by the owner, made hidden (the caller shows it) unless the template's
// style asks otherwise; none when the procedure refused WM_INITDIALOG's window or a class is
// missing. DestroyWindow ends it.
Window CreateDialogIndirectParam(Window owner, const DialogTemplate& dialog, DialogProc proc, LPARAM init);
// A modal dialog: runs until the procedure calls EndDialog (its value is the result) or the
// window goes; -1 when it could not be made. Once it shows, the shown observer hears of it (and
// may act as the user); then, under X11, the user answers it. Headless, whatever is left open
// ends with IDCANCEL sent to the procedure (and 0 when the procedure does not end it then).
int DialogBoxIndirectParam(Window owner, const DialogTemplate& dialog, DialogProc proc, LPARAM init);
// Whether the window is a dialog of the dialog manager.
bool IsDialogWindow(Window window);
// The dialog the window belongs to (itself, or its nearest dialog ancestor); none outside one.
Window DialogOf(Window window);
// Called when any dialog of the dialog manager first shows: a modal one at once, a modeless one
// from the queue after its launcher returned. A host uses it to script or list the dialogs.
using DialogShownObserver = std::function<void(Window dialog)>;
void SetDialogShownObserver(DialogShownObserver observer);
// The template a dialog was made from (its name and caption as given), null for another window.
const DialogTemplate* DialogTemplateOf(Window dialog);

LRESULT SendDlgItemMessage(Window dialog, int id, uint32_t message, WPARAM wParam, LPARAM lParam);
bool SetDlgItemText(Window dialog, int id, std::string_view text);
// At most maxChars - 1 characters, as a caller's buffer of that size holds.
std::string GetDlgItemText(Window dialog, int id, size_t maxChars = 0x7FFFFFFF);
bool CheckDlgButton(Window dialog, int id, int check);
int IsDlgButtonChecked(Window dialog, int id);

// The dialog as a user sees it: a one-pixel frame, a caption bar with the title and the client
// area with every visible control, into a new 32-bit bitmap (the caller deletes it). *clientAt
// receives where the client area begins in it.
BitmapHandle CaptureDialogPicture(Window dialog, Point* clientAt);
inline constexpr int kDialogPictureCaption = 18;

// ---- The common colour chooser ----------------------------------------------------------------

struct ChooseColorRequest {
  Window owner;
  ColorRef color = 0;  // in: the initial colour; out: the chosen one
  std::array<ColorRef, 16> custom{};
};
using ChooseColorResponder = std::function<bool(ChooseColorRequest* request)>;
void SetChooseColorResponder(ChooseColorResponder responder);
// True when a colour was chosen. Headless without a responder nothing can answer: false.
bool ChooseColor(ChooseColorRequest* request);

// ---- The open-file dialog ----------------------------------------------------------------------

// The drawn dialog's control ids, those of the common dialog, so that a hook or a script finds
// them: the name field, the file list, the filter combo, the read-only box and the folder shown.
inline constexpr int kOpenNameEdit = 1152, kOpenFileList = 1120, kOpenFilterCombo = 1136,
                     kOpenReadOnlyBox = 1040, kOpenFolderText = 1091;
// The longest path the dialog hands to its caller or its hook.
inline constexpr size_t kOpenPathChars = 4096;

struct OpenFileRequest {
  Window owner;
  std::string title = "Open";
  // Pairs of description and patterns, '|'-separated: "Text files (*.txt)|*.TXT".
  std::string filter;
  std::string initialDir;  // "" the working directory
  std::string fileName;    // in: proposed; out: the chosen file (the first of several)
  bool save = false;       // set by GetSaveFileName: the file is to be written
  // In: the entry shown first, 1 the first pair of `filter`, 0 the custom pair. Out: the entry
  // in use when the dialog ended.
  int filterIndex = 1;
  // The custom pair, shown before the filter's pairs while its pattern is not empty. Out: the
  // pattern in use when the dialog ended (a typed one, or that of the entry chosen).
  std::string customDescription, customPattern;
  // Several files (Ctrl and Shift clicks in the list); the read-only box shows only then.
  bool allowSeveral = false;
  bool readOnly = false;  // out: the read-only box was checked
  // Out: the folder of the chosen files and their names in it, in the order they were chosen.
  std::string directory;
  std::vector<std::string> fileNames;
  // Controls placed at the right of the list (ids and dialog units of their own area), and what
  // hears of every change of the list's selection with the dialog and the selected full path.
  DialogTemplate extra;
  std::function<void(Window dialog, const std::string& path)> selectionChanged;
};

// The responder answers with true and the chosen name in request->fileName, or false to cancel.
using OpenFileResponder = std::function<bool(OpenFileRequest* request)>;
void SetOpenFileResponder(OpenFileResponder responder);

// True when a file was chosen (request->fileName names it); false for Cancel. Without a
// responder the drawn dialog runs: it lists the folders and the files of its folder that match
// the chosen entry's patterns; a name typed without a folder is taken in the dialog's folder, a
// folder typed or clicked twice is entered, and a typed pattern ("*.dxf") becomes the custom
// entry. It is a dialog of the dialog manager ("OpenFileDlg"): headless, the shown observer may
// answer it, and what is left open is cancelled.
bool GetOpenFileName(OpenFileRequest* request);

// The same dialog for a file to be written (request->save is set for the responder): the drawn
// dialog takes a name that does not exist yet and asks before an existing file is replaced.
bool GetSaveFileName(OpenFileRequest* request);

// The drawn dialog itself, whatever responder is set: a responder that answers only some dialogs
// hands the others to it.
bool RunFileDialog(OpenFileRequest* request);

// Whether a file name matches one of the ';'-separated patterns ('*' and '?', without regard to
// case, as patterns of the filter are meant).
bool MatchesFilePattern(std::string_view name, std::string_view patterns);

}  // namespace platform
