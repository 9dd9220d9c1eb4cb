/*
 * Reads a text of steps, checks it in full, and plays it back as injected mouse and key input on
 * dialogs, on the control's view and on other top-level windows. ParseDialogSteps builds the
 * groups, and WatchDialogs stores them in the one Watch and installs Shown, which picks a group
 * for a dialog that shows. RunViewSteps and RunWindowSteps take their groups from the same list,
 * and the used flag keeps a group from running twice. Running a step indexes its arguments without
 * testing them, so only steps that passed CheckStep may reach it.
 */
#include "hosts/container/dialog_steps.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"

namespace krtview {

namespace {

namespace p = platform;

// Words and "quoted texts" of one line.
bool Split(const std::string& line, std::vector<std::string>* words, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    // A carriage return counts as a blank, so files with CRLF line ends parse the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // A quote opens a text only at the start of a word: ab"c d" splits into ab"c and d". A
    // backslash has no special meaning, so a text cannot contain a quote.
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        *why = "a text without its closing quote";
        return false;
      }
      // An empty pair of quotes still adds a word, so type 5 "" has its two arguments and clears
      // the control.
      words->push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    words->push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

// strtod must consume the whole string: 12px stops at the p and fails, and abc fails because
// nothing is converted and end stays at its start.
bool IsNumber(const std::string& s, bool fraction_allowed) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return *end == 0 && (fraction_allowed || s.find('.') == std::string::npos);
}

// How many words each verb takes after it (minimum and maximum) and which are numbers.
bool CheckStep(const DialogStep& s, bool view, std::string* why) {
  const size_t n = s.args.size();
  // Must come before number in each condition: number indexes args directly, and && stops there
  // when the count is wrong.
  auto want = [&](size_t low, size_t high) {
    if (n >= low && n <= high) return true;
    *why = s.verb + " takes " + std::to_string(low) + (low == high ? "" : " or " + std::to_string(high)) + " values";
    return false;
  };
  auto number = [&](size_t i, bool fraction) {
    if (IsNumber(s.args[i], fraction)) return true;
    *why = s.verb + ": " + s.args[i] + " is not a number";
    return false;
  };
  // The same verb has different arguments by block: click takes X and Y in a view block but one
  // control ID in a dialog block.
  if (view) {
    if (s.verb == "click" || s.verb == "rdblclick") return want(2, 2) && number(0, false) && number(1, false);
    *why = "a view block takes click and rdblclick";
    return false;
  }
  if (s.verb == "click" || s.verb == "print") return want(1, 1) && number(0, false);
  if (s.verb == "dblclick") return want(1, 2) && number(0, false) && (n < 2 || number(1, false));
  if (s.verb == "type") return want(2, 2) && number(0, false);
  if (s.verb == "select") return want(2, 2) && number(0, false) && number(1, false);
  // The two positions may have a decimal point because RunStep uses it to tell a fraction of the
  // size from pixels.
  if (s.verb == "at") return want(3, 3) && number(0, false) && number(1, true) && number(2, true);
  if (s.verb == "shot") return want(1, 1);
  if (s.verb == "key") {
    // Keep in step with NamedKey, which silently does nothing for a name it does not know.
    static const char* kKeys[] = {"Tab", "Shift+Tab", "Enter", "Escape", "Up", "Down", "Space", "End"};
    if (!want(1, 1)) return false;
    for (const char* k : kKeys)
      if (s.args[0] == k) return true;
    *why = "no key " + s.args[0];
    return false;
  }
  *why = "no step " + s.verb;
  return false;
}

struct Watch {
  std::vector<DialogSteps> groups;
  bool print_shown = false;
};

// Created on first use and never deleted, so the observers can still reach it while static objects
// are being destroyed.
Watch& TheWatch() {
  static Watch* watch = new Watch;
  return *watch;
}

p::Point ScreenOf(p::Window control, int x, int y) {
  p::Point at{x, y};
  p::ClientToScreen(control, &at);
  return at;
}

// Messages are pumped between press and release, so the control handles the button going down
// before it comes up. Any handler may run in here, even one that closes the dialog.
void Press(p::Point screen) {
  p::InjectMouseMove(screen);
  p::InjectMouseButton(1, true, screen);
  p::PumpMessages();
  p::InjectMouseButton(1, false, screen);
  p::PumpMessages();
}

// A client rectangle starts at 0,0, so half of right and bottom is the middle: a control of 80 by
// 24 gives 40,12 before the conversion to the screen.
p::Point Middle(p::Window control) {
  p::Rect r;
  p::GetClientRect(control, &r);
  return ScreenOf(control, r.right / 2, r.bottom / 2);
}

// A character of 0 means the key types nothing, as for the arrows and End. Shift goes down before
// the key and comes up after it, so it is held for the whole stroke.
void Key(int vk, uint32_t character, bool shift) {
  if (shift) p::InjectKey(p::VK_SHIFT, true);
  p::InjectKey(vk, true);
  if (character) p::InjectChar(character);
  p::PumpMessages();
  p::InjectKey(vk, false);
  if (shift) p::InjectKey(p::VK_SHIFT, false);
  p::PumpMessages();
}

void NamedKey(const std::string& name) {
  if (name == "Tab") Key(p::VK_TAB, '\t', false);
  if (name == "Shift+Tab") Key(p::VK_TAB, '\t', true);
  if (name == "Enter") Key(p::VK_RETURN, '\r', false);
  if (name == "Escape") Key(p::VK_ESCAPE, 0x1B, false);
  if (name == "Up") Key(p::VK_UP, 0, false);
  if (name == "Down") Key(p::VK_DOWN, 0, false);
  if (name == "Space") Key(p::VK_SPACE, ' ', false);
  if (name == "End") Key(p::VK_END, 0, false);
}

// The length message does not count the terminating null, so the buffer is one longer and is cut
// back afterwards. A negative length is the control's error answer, for a row that does not exist,
// and gives an empty text.
std::string TextOf(p::Window control, uint32_t get_length, uint32_t get_text, int row) {
  const p::LRESULT length = p::SendMessage(control, get_length, static_cast<p::WPARAM>(row), 0);
  if (length < 0) return "";
  std::string text(static_cast<size_t>(length) + 1, '\0');
  p::SendMessage(control, get_text, static_cast<p::WPARAM>(row), reinterpret_cast<p::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void Print(p::Window control, int id) {
  std::vector<p::GridCellText> cells;
  if (p::ReadGridCells(control, &cells)) {
    for (const p::GridCellText& c : cells) std::printf("cell %d %d \"%s\"\n", c.row, c.column, c.text.c_str());
    return;
  }
  const std::string cls = p::GetClassName(control);
  const bool list = cls == p::kListBoxClass, combo = cls == p::kComboBoxClass;
  if (list || combo) {
    const auto count = combo ? p::SendMessage(control, p::CB_GETCOUNT, 0, 0) : p::SendMessage(control, p::LB_GETCOUNT, 0, 0);
    // The selection is -1 when no row is selected, and is printed that way.
    const auto sel = combo ? p::SendMessage(control, p::CB_GETCURSEL, 0, 0) : p::SendMessage(control, p::LB_GETCURSEL, 0, 0);
    std::printf("item %d sel %ld\n", id, static_cast<long>(sel));
    for (int row = 0; row < count; ++row) {
      const std::string text = combo ? TextOf(control, p::CB_GETLBTEXTLEN, p::CB_GETLBTEXT, row)
                                     : TextOf(control, p::LB_GETTEXTLEN, p::LB_GETTEXT, row);
      std::printf("item %d %d \"%s\"\n", id, row, text.c_str());
    }
    return;
  }
  std::printf("item %d \"%s\"", id, p::GetWindowText(control).c_str());
  // The button type is a number in the low style bits, not a set of flags, hence the mask and the
  // comparisons for equality.
  const uint32_t type = static_cast<uint32_t>(p::GetWindowLong(control, p::GWL_STYLE)) & p::BS_TYPEMASK;
  const bool checkable = type == p::BS_CHECKBOX || type == p::BS_AUTOCHECKBOX || type == p::BS_RADIOBUTTON ||
                         type == p::BS_AUTORADIOBUTTON;
  // The class has to be tested too, because the same style bits mean something else in windows
  // that are not buttons.
  if (cls == p::kButtonClass && checkable)
    std::printf(p::SendMessage(control, p::BM_GETCHECK, 0, 0) == p::BST_CHECKED ? " checked" : " unchecked");
  std::printf("\n");
}

// The dialog's own controls (not the parts of a control), with their rectangles from the
// origin given in the dialog's client coordinates.
void PrintItems(p::Window dialog, p::Point origin) {
  p::Point client{0, 0};
  p::ClientToScreen(dialog, &client);
  p::EnumChildWindows(dialog, [&](p::Window c) {
    // The enumeration also visits the children of children, which are skipped here; returning true
    // carries on with the next window.
    if (p::GetParent(c) != dialog) return true;
    p::Rect r;
    p::GetWindowRect(c, &r);
    // Screen position less the client corner plus the origin: a control at 110,100 with the client
    // corner at 100,80 and an origin of 4,24 prints 14,44.
    std::printf("item %d %s %d %d %d %d\n", static_cast<int>(p::GetWindowLong(c, p::GWL_ID)),
                p::GetClassName(c).c_str(), r.left - client.x + origin.x, r.top - client.y + origin.y,
                r.right - r.left, r.bottom - r.top);
    return true;
  });
}

void Shot(p::Window dialog, const std::string& path) {
  p::Point origin;
  const p::BitmapHandle picture = p::CaptureDialogPicture(dialog, &origin);
  if (!picture || !p::WritePngFile(picture, path)) {
    std::fprintf(stderr, "krtview: cannot write %s\n", path.c_str());
  } else {
    PrintItems(dialog, origin);
  }
  // The picture belongs to this function and is released whether or not it could be written.
  if (picture) p::DeleteObject(picture);
}

void RunStep(p::Window dialog, const DialogStep& s) {
  // These two have a file name or a key name as first argument, so they are handled before it is
  // read as a control ID.
  if (s.verb == "shot" || s.verb == "key") {
    if (s.verb == "shot") Shot(dialog, s.args[0]);
    if (s.verb == "key") NamedKey(s.args[0]);
    std::fflush(stdout);
    return;
  }
  const int id = std::atoi(s.args[0].c_str());
  const p::Window control = id == 0 ? dialog : p::GetDlgItem(dialog, id);
  // A missing control costs only this step: it is reported and the group goes on with the next
  // one.
  if (!control) {
    std::fprintf(stderr, "krtview: dialog step %d: the dialog has no control %d\n", s.line, id);
    return;
  }
  if (s.verb == "click") {
    Press(Middle(control));
  } else if (s.verb == "dblclick") {
    p::Point at = Middle(control);
    p::Rect row;
    // Without a row, or when the control gives no rectangle for it, the double click stays in the
    // middle.
    if (s.args.size() > 1 && p::GetControlRowRect(control, std::atoi(s.args[1].c_str()), &row)) {
      p::PumpMessages();
      at = ScreenOf(control, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    }
    Press(at);
    Press(at);
  } else if (s.verb == "select") {
    p::Rect row;
    // The row is looked up before anything is clicked, so a bad row leaves a combo box closed.
    if (!p::GetControlRowRect(control, std::atoi(s.args[1].c_str()), &row)) {
      std::fprintf(stderr, "krtview: dialog step %d: control %d has no row %s\n", s.line, id, s.args[1].c_str());
      return;
    }
    if (p::GetClassName(control) == p::kComboBoxClass) Press(Middle(control));
    p::PumpMessages();
    Press(ScreenOf(control, (row.left + row.right) / 2, (row.top + row.bottom) / 2));
  } else if (s.verb == "at") {
    p::Rect r;
    p::GetClientRect(control, &r);
    auto coordinate = [](const std::string& v, int size) {
      const double d = std::strtod(v.c_str(), nullptr);
      // The decimal point decides, not the value: in a width of 200, 0.5 is pixel 100 and 50 is
      // pixel 50, while 1 is pixel 1 and 1.0 is the full width.
      return v.find('.') == std::string::npos ? static_cast<int>(d) : static_cast<int>(d * size);
    };
    Press(ScreenOf(control, coordinate(s.args[1], r.right), coordinate(s.args[2], r.bottom)));
  } else if (s.verb == "type") {
    Press(Middle(control));
    // Everything is selected first, so that the typing replaces it.
    p::InjectChar(0x01);
    p::PumpMessages();
    // Read as unsigned so that a byte above 127 is not passed on as a negative number where char
    // is signed.
    for (unsigned char c : s.args[1]) {
      p::InjectChar(c);
      p::PumpMessages();
    }
  } else if (s.verb == "print") {
    Print(control, id);
  }
  std::fflush(stdout);
}

void Shown(p::Window dialog) {
  Watch& watch = TheWatch();
  const std::string caption = p::GetWindowText(dialog);
  const p::DialogTemplate* t = p::DialogTemplateOf(dialog);
  if (watch.print_shown) {
    std::printf("dialog 0x%llx \"%s\"\n", static_cast<unsigned long long>(p::GetNativeWindow(dialog)),
                caption.c_str());
    PrintItems(dialog, p::Point{0, 0});
    std::fflush(stdout);
  }
  for (DialogSteps& group : watch.groups) {
    // A group matches by caption or by template name, and a dialog may have no template. The first
    // unused match wins, so two groups of one name answer the first and the second such dialog in
    // turn.
    if (group.used || group.view || (group.name != caption && !(t && group.name == t->name))) continue;
    // Marked before its steps run: they pump messages, and a dialog they open can enter Shown
    // again, which would otherwise start this group a second time.
    group.used = true;
    p::UpdateWindow(dialog);
    p::PumpMessages();
    for (const DialogStep& s : group.steps) {
      // A step may close the dialog, for example by clicking its OK button; the remaining steps
      // are then dropped.
      if (!p::IsWindow(dialog)) break;
      RunStep(dialog, s);
    }
    return;
  }
}

}  // namespace

// Groups are appended to out, and those read before a bad line stay there on failure. bad_line is
// set on every line, so it means something only when the result is false.
bool ParseDialogSteps(const std::string& text, std::vector<DialogSteps>* out, int* bad_line, std::string* why) {
  size_t start = 0;
  int line_no = 0;
  while (start <= text.size()) {
    const size_t nl = text.find('\n', start);
    const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // One past the size ends the loop after a last line that has no newline.
    start = nl == std::string::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    std::vector<std::string> words;
    *bad_line = line_no;
    if (!Split(line, &words, why)) return false;
    if (words.empty() || words[0][0] == '#') continue;
    // Only view alone on its line opens a block; with more words it falls through and is refused
    // as a step.
    if (words[0] == "view" && words.size() == 1) {
      DialogSteps group{"", {}, false};
      group.view = true;
      out->push_back(std::move(group));
      continue;
    }
    if (words[0] == "dialog") {
      if (words.size() != 2) {
        *why = "dialog takes one name";
        return false;
      }
      out->push_back(DialogSteps{words[1], {}, false});
      continue;
    }
    if (out->empty()) {
      *why = "a step before the first dialog line";
      return false;
    }
    DialogStep step{line_no, words[0], std::vector<std::string>(words.begin() + 1, words.end())};
    if (!CheckStep(step, out->back().view, why)) return false;
    out->back().steps.push_back(std::move(step));
  }
  return true;
}

// Runs one block per call, in file order, and returns true even for a block without steps.
bool RunViewSteps(p::Window view) {
  for (DialogSteps& group : TheWatch().groups) {
    if (group.used || !group.view) continue;
    group.used = true;
    for (const DialogStep& s : group.steps) {
      const p::Point at = ScreenOf(view, std::atoi(s.args[0].c_str()), std::atoi(s.args[1].c_str()));
      if (s.verb == "click") {
        Press(at);
      } else {
        p::InjectMouseMove(at);
        // Both clicks are injected before messages are pumped, unlike two calls of Press.
        for (int i = 0; i < 2; ++i) {
          p::InjectMouseButton(2, true, at);
          p::InjectMouseButton(2, false, at);
        }
        p::PumpMessages();
      }
    }
    return true;
  }
  return false;
}

// Can be called repeatedly: a group whose window does not exist yet stays unused for a later call.
// Unlike Shown, one call may run several groups.
void RunWindowSteps() {
  for (DialogSteps& group : TheWatch().groups) {
    if (group.used || group.view || group.name.empty()) continue;
    const p::Window w = p::FindWindow("", group.name);
    // Windows of the dialog manager are left to Shown.
    if (!w || p::IsDialogWindow(w)) continue;
    group.used = true;
    p::UpdateWindow(w);
    p::PumpMessages();
    for (const DialogStep& s : group.steps) {
      if (!p::IsWindow(w)) break;
      RunStep(w, s);
    }
  }
}

namespace {

// A menu bar as "menubar 0xXID" and a "baritem N "Label" X Y W H" line per top-level item; a drawn
// column as "menu 0xXID" and a "menuitem ID "Label" X Y W H" line per row (root-window pixels).
void PrintMenu(const p::ShownMenu& menu) {
  std::printf("%s 0x%llx\n", menu.bar ? "menubar" : "menu",
              static_cast<unsigned long long>(p::GetNativeWindow(menu.window)));
  for (size_t i = 0; i < menu.items.size(); ++i) {
    const p::ShownMenuItem& item = menu.items[i];
    const p::Rect& r = item.screen;
    std::printf("%s %u \"%s\" %d %d %d %d\n", menu.bar ? "baritem" : "menuitem",
                menu.bar ? static_cast<unsigned>(i) : item.id, item.label.c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  }
  std::fflush(stdout);
}

}  // namespace

// Replaces the stored groups, so it must not be called while steps run: the running loops hold
// references into that list.
void WatchDialogs(std::vector<DialogSteps> groups, bool print_shown) {
  Watch& watch = TheWatch();
  watch.groups = std::move(groups);
  watch.print_shown = print_shown;
  // Needed even when nothing is printed, since this observer is what starts the dialog groups;
  // menus are observed only for printing.
  p::SetDialogShownObserver(Shown);
  if (print_shown) p::SetMenuShownObserver(PrintMenu);
}

}  // namespace krtview
