// krtview's answers to the dialogs a run opens (`--dialog FILE`), one step a line:
//
//   dialog "NAME"        the steps after it run on the next dialog of that caption or template
//                        name as soon as it shows
//   click ID             a click of the left button in the middle of control ID
//   dblclick ID [ROW]    a double click there, or on row ROW of a list, combo or tree
//   type ID "text"       replaces the control's text by typing
//   key NAME             Tab, Shift+Tab, Enter, Escape, Up, Down, Space or End
//   select ID ROW        a click on the row (a combo box is opened first)
//   at ID X Y            a click at that point of the control: pixels, or fractions of its
//                        size when written with a point
//   print ID             "item ID "text"" (with " checked" or " unchecked" for check boxes and
//                        radio buttons); lists and combos: "item ID sel N" then
//                        "item ID N "text"" per row
//   shot FILE.png        the dialog as a user sees it, and "item ID CLASS X Y W H" per control
//                        in the picture's pixels
//
// A NAME that is no dialog's may be the title of another top-level window (the element
// "Properties" grid): its steps run once such a window shows, ID 0 naming the window itself;
// `print 0` on a grid prints "cell ROW COL "text"" for each cell of its rows in use.
//
//   view                 the steps after it act on the control's own window, in its client
//                        pixels, when the script reaches its next `wait`:
//   click X Y            a click of the left button there
//   rdblclick X Y        a double click of the right button there
//
// Every step is pointer or key input at the control's position through the window layer. A
// modal dialog left open when its steps end is cancelled; a modeless one stays.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window.h"

namespace krtview {

struct DialogStep {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

struct DialogSteps {
  std::string name;
  std::vector<DialogStep> steps;
  bool used = false;
  bool view = false;  // a `view` block
};

// False with the line and the reason for a file that is not steps.
bool ParseDialogSteps(const std::string& text, std::vector<DialogSteps>* out, int* bad_line, std::string* why);

// Runs each group of steps on the first dialog that shows with its name; with print_shown, every
// dialog shown prints "dialog 0xXID "Caption"" and "item ID CLASS X Y W H" per control (client
// pixels), every menu bar shown "menubar 0xXID" and "baritem N "Label" X Y W H" per top-level
// item, and every drawn menu column that opens "menu 0xXID" and "menuitem ID "Label" X Y W H" per
// row (root-window pixels; ID 0 for a row that opens a sub-menu). The groups live until the run
// ends.
void WatchDialogs(std::vector<DialogSteps> groups, bool print_shown);

// The next `view` block not run yet, on the control's window; false when none is left.
bool RunViewSteps(platform::Window view);
// The steps of each group whose name is the title of a top-level window that is no dialog of
// the dialog manager, once that window exists.
void RunWindowSteps();

}  // namespace krtview
