/*
 * Builds the form and carries out its commands: the rows of a grid are checked and written to the
 * registry as file extensions, and one typed extension can be taken out again. The grid itself
 * holds the list; loading a file fills it and registering reads it row by row. Messages enter at
 * FormProc, which finds the TForm1 object through a window property and calls the matching click
 * handler. Both registering and unregistering pass their text through NormalizeExtension before it
 * becomes part of a key's path.
 */
#include "regtool/registry_ext.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry_store.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "regtool/string_grid.h"

namespace quilla {

using namespace platform;

namespace {

constexpr char kFormClass[] = "TForm1";
constexpr char kFormProp[] = "quilla.form";
constexpr char kWarning[] = "Warning";
constexpr char kInformation[] = "Information";
constexpr char kError[] = "Error";
constexpr char kLoadFilter[] = "Text files (*.txt)|*.TXT";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Spelled out as ranges, so the locale has no say. A backslash is refused, which keeps an entry
// from adding a level to the key's path, and so is a further dot.
bool ExtensionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '+';
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Stored strings carry their terminating zero, as every string value of the store does.
std::string StringData(std::string_view text) {
  std::string data(text);
  data.push_back('\0');
  return data;
}

// Data without a zero comes back whole, since find then gives npos.
std::string TextOfData(const std::string& data) { return data.substr(0, data.find('\0')); }

int32_t WriteString(const std::string& path, const std::string& name, std::string_view text) {
  RegistryKeyHandle* key = nullptr;
  int32_t result = CreateRegistryKey(RegistryRoot::kClassesRoot, path, "", &key, nullptr);
  if (result != kRegistryOk) return result;
  result = SetRegistryValue(key, name, kRegistryString, StringData(text));
  CloseRegistryKey(key);
  return result;
}

// Two separate writes: if the second fails, the first stays. For "abc" they go to ".abc" and to
// the full-page key, whose prefix already ends in the dot.
int32_t RegisterExtension(const std::string& ext) {
  int32_t result = WriteString("." + ext, kContentTypeValue, kContentType);
  if (result != kRegistryOk) return result;
  return WriteString(kFullPageKeyPrefix + ext, "", "");
}

// Removes what registering wrote: our content type, then the key when nothing else is left in
// it, then the full-page key. Another program's content type or values under the same extension
// stay where they are.
void UnregisterExtension(const std::string& ext, RegistryKeyHandle* key) {
  uint32_t type = 0;
  std::string data;
  if (QueryRegistryValue(key, kContentTypeValue, kMaxRegistryValueBytes, &type, &data) == kRegistryOk &&
      type == kRegistryString && TextOfData(data) == kContentType)
    DeleteRegistryValue(key, kContentTypeValue);
  // This test has to follow the deletion above, or our own content type would count as something
  // left. Having no item at index 0 means having none at all; any other result, an error included,
  // keeps the key.
  std::string name;
  if (EnumRegistrySubkey(key, 0, &name) == kRegistryNoMoreItems &&
      EnumRegistryValue(key, 0, nullptr, nullptr, nullptr) == kRegistryNoMoreItems)
    DeleteRegistryKey(RegistryRoot::kClassesRoot, "." + ext);
  // A missing full-page key is no failure: the extension may have been half registered.
  DeleteRegistryKey(RegistryRoot::kClassesRoot, kFullPageKeyPrefix + ext);
}

FontHandle MakeFont(const char* face) {
  LogFont lf;
  lf.height = -11;
  lf.weight = FW_NORMAL;
  std::strncpy(lf.faceName, face, sizeof lf.faceName - 1);
  return CreateFontIndirect(lf);
}

// The form's positions were laid out for "MS Sans Serif"; where fontconfig has no face of that
// name its stand-in is a wide face whose captions overrun the narrow buttons, so the narrow face
// of the font package stands in instead.
FontHandle FormFont() {
  // The face name is read back through a memory DC because the font handle alone does not tell
  // which face was really chosen for the requested name.
  FontHandle font = MakeFont("MS Sans Serif");
  DcHandle dc = CreateCompatibleDC(DcHandle());
  FontHandle old = SelectObject(dc, font);
  std::string face = GetTextFace(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (face == "MS Sans Serif") return font;
  FontHandle narrow = MakeFont("DejaVu Sans Condensed");
  // Exactly one font leaves this function: the first if the narrow one cannot be made, otherwise
  // the narrow one with the first deleted. The form's destructor deletes it.
  if (!narrow) return font;
  DeleteObject(font);
  return narrow;
}

// A failed creation gives a null window, which Create tests for all children together. The id is
// what FormProc later finds in the low word of WM_COMMAND.
Window AddChild(Window form, const char* cls, std::string_view text, uint32_t style, int x, int y, int w, int h,
                int id, FontHandle font) {
  Window c = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, form, Menu(), nullptr, id);
  if (c) SendMessage(c, WM_SETFONT, font.raw(), 0);
  return c;
}

}  // namespace

// " .Tar " gives "Tar", case kept. "..tar" and "tar.gz" fail on the dot that remains, and "."
// fails because nothing is left. *ext is assigned after the last check, so callers can tell a
// refusal by its still being empty.
bool NormalizeExtension(std::string_view entry, std::string* ext) {
  std::string_view s = Trim(entry);
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  if (s.empty() || s.size() > kMaxExtensionLength) return false;
  for (char c : s)
    if (!ExtensionChar(c)) return false;
  *ext = std::string(s);
  return true;
}

std::unique_ptr<TForm1> TForm1::Create(HelpOpener openHelp) {
  if (!RegisterStringGrid()) return nullptr;
  // clBtnFace
  if (!RegisterClassOnce(kFormClass, FormProc, IDC_ARROW, COLOR_BTNFACE + 1)) return nullptr;
  // The object comes before its window because its address travels as the creation parameter to
  // WM_NCCREATE. It lives on the heap, so that address stays good when the unique_ptr is handed
  // on.
  std::unique_ptr<TForm1> f(new TForm1(std::move(openHelp)));
  f->font_ = FormFont();

  f->MainMenu1 = CreateMenu();
  AppendMenu(f->MainMenu1, MF_STRING, kHelp1Id, "Help");
  f->Form1 = CreateWindowEx(0, kFormClass, "Quilla Extensions 1.0", WS_OVERLAPPEDWINDOW, 74, 385, 254, 526,
                            Window(), f->MainMenu1, f.get());
  if (!f->Form1) {
    // No window has taken over the menu yet, so it is destroyed here; the destructor's IsMenu test
    // then finds nothing to destroy a second time.
    DestroyMenu(f->MainMenu1);
    return nullptr;
  }
  Window form = f->Form1;
  FontHandle font = f->font_;
  f->StringGrid1 = AddChild(form, kStringGridClass, "", 0, 40, 56, 161, 225, kStringGrid1Id, font);
  f->Button1 = AddChild(form, kButtonClass, "Add Row", BS_PUSHBUTTON, 40, 288, 161, 17, kButton1Id, font);
  f->Button2 = AddChild(form, kButtonClass, "Register Extensions", BS_PUSHBUTTON, 40, 360, 161, 17, kButton2Id, font);
  f->Button3 = AddChild(form, kButtonClass, "Clear List", BS_PUSHBUTTON, 40, 312, 161, 17, kButton3Id, font);
  f->Button4 = AddChild(form, kButtonClass, "Load From File", BS_PUSHBUTTON, 40, 336, 161, 17, kButton4Id, font);
  f->Button5 = AddChild(form, kButtonClass, "Unregister Extension", BS_PUSHBUTTON, 40, 392, 105, 17, kButton5Id,
                        font);
  f->Edit1 = AddChild(form, kEditClass, "", ES_AUTOHSCROLL, 152, 392, 49, 21, kEdit1Id, font);
  // Returning null lets the unique_ptr run the destructor, which takes down the form window along
  // with the children that were made.
  if (!f->StringGrid1 || !f->Button1 || !f->Button2 || !f->Button3 || !f->Button4 || !f->Button5 || !f->Edit1)
    return nullptr;
  SetFocus(f->StringGrid1);  // tab order 0
  return f;
}

TForm1::~TForm1() {
  // If the user has closed the window, it is gone already and its menu with it. Otherwise the
  // property is removed first, so that FormProc finds no form while the window is being destroyed:
  // it cannot reach the dying object and posts no WM_QUIT.
  if (IsWindow(Form1)) {
    RemoveProp(Form1, kFormProp);
    DestroyWindow(Form1);  // the menu bar goes with it
  } else if (IsMenu(MainMenu1)) {
    DestroyMenu(MainMenu1);
  }
  // Deleted after the windows, because the controls were given this handle through WM_SETFONT and
  // draw with it.
  if (font_) DeleteObject(font_);
}

LRESULT TForm1::FormProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  // Stores the form's address for all later messages; the 1 lets creation go on. Messages that
  // come earlier find no property and take the default handling below.
  if (m == WM_NCCREATE) {
    SetProp(w, kFormProp, reinterpret_cast<CreateStruct*>(lp)->param);
    return 1;
  }
  auto* f = static_cast<TForm1*>(GetProp(w, kFormProp));
  if (!f) return DefWindowProc(w, m, wp, lp);
  switch (m) {
    case WM_PAINT: {
      PaintStruct ps;
      if (DcHandle dc = BeginPaint(w, &ps)) {
        // Label1 at (48, 32) sizes itself to its caption, as a label does, so a wider face
        // than the one it was laid out for shows it whole.
        FontHandle old = SelectObject(dc, f->font_);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        TextOut(dc, 48, 32, "Add Foreign Extensions Below");
        // The old font goes back before the DC is released, so that font_ is not left selected in
        // it.
        SelectObject(dc, old);
        EndPaint(w, ps);
      }
      return 0;
    }
    case WM_COMMAND:
      switch (LowWord(wp)) {
        case kButton1Id: f->Button1Click(); return 0;
        case kButton2Id: f->Button2Click(); return 0;
        case kButton3Id: f->Button3Click(); return 0;
        case kButton4Id: f->Button4Click(); return 0;
        case kButton5Id: f->Button5Click(); return 0;
        case kHelp1Id:
          // A menu choice carries no control handle, so lp is 0 for it.
          if (lp == 0) f->Help1Click();
          return 0;
      }
      return 0;
    case WM_DESTROY:
      // Makes GetMessage return false, which ends the program's message loop.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

void TForm1::Button1Click() { SetGridRowCount(StringGrid1, GridRowCount(StringGrid1) + 1); }

void TForm1::Button3Click() {
  // Row 0 outlives the shrink to one row, so its text has to be blanked explicitly.
  for (int row = 0; row < GridRowCount(StringGrid1); ++row) SetGridCell(StringGrid1, row, "");
  SetGridRowCount(StringGrid1, 1);
}

// index counts the lines of the current load, not the grid's rows. Starting from a single row, two
// lines fill rows 0 and 1 and leave three rows, the last one blank and ready for typing.
void TForm1::AddLine(int index, std::string_view line) {
  SetGridRowCount(StringGrid1, GridRowCount(StringGrid1) + 1);
  SetGridCell(StringGrid1, index, line);
}

bool TForm1::FormKey(const Message& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != static_cast<WPARAM>(VK_TAB)) return false;
  const Window order[] = {StringGrid1, Button1, Button2, Button3, Button4, Button5, Edit1};
  constexpr int n = static_cast<int>(std::size(order));
  // The control that holds the focus, or holds the window that does (the grid's editor).
  int at = -1;
  // Climbs from the window the message was for until a listed control or the form itself is met.
  for (Window w = msg.window; w && at < 0; w = GetParent(w)) {
    if (w == Form1) break;
    for (int i = 0; i < n; ++i)
      if (order[i] == w) at = i;
  }
  if (at < 0 && msg.window != Form1) return false;
  // A negative key state means Shift is held. With seven controls, Shift+Tab from index 0 gives (0
  // + 6) % 7 = 6, the edit field, and Tab from 6 gives 7 % 7 = 0. Adding n first keeps the left
  // side from going negative. When the form itself had the message, the grid is chosen.
  int next = GetKeyState(VK_SHIFT) < 0 ? (at + n - 1) % n : (at + 1) % n;
  if (at < 0) next = 0;
  SetFocus(order[next]);
  return true;
}

void TForm1::Button4Click() {
  OpenFileRequest& request = OpenDialog1;
  request.owner = Form1;
  request.filter = kLoadFilter;
  if (!GetOpenFileName(&request)) return;  // Cancel loads nothing
  if (!FileExists(request.fileName)) {
    MessageBox(Form1, "File not found, extension batch load terminated", kWarning, MB_OK | MB_ICONWARNING);
    return;
  }
  OsHandle file = OpenFile(request.fileName, OpenMode::kRead);
  bool failed = file == kBadOsHandle;
  // A line ends at LF and loses a CR before it; one character past the cut is kept until then,
  // so that such a CR is told from text.
  std::string line;
  bool open = false;  // a line has begun
  int index = 0;
  // With 255 characters and a CR, 256 are held, the CR is dropped and all 255 stay. With 256
  // characters and a CR, the CR was never stored and the resize cuts the last character.
  auto finish = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
    AddLine(index++, line);
    line.clear();
    open = false;
  };
  std::vector<char> buffer(64 * 1024);
  // line and open live outside this loop, so a line split between two blocks is joined. A read of
  // 0 is the end of the file.
  while (!failed) {
    int64_t n = ReadFile(file, buffer.data(), buffer.size());
    if (n < 0) failed = true;
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) {
      char c = buffer[static_cast<size_t>(i)];
      if (c == '\n') {
        finish();
        continue;
      }
      open = true;
      if (line.size() <= kMaxLineLength) line.push_back(c);
    }
  }
  if (file != kBadOsHandle) CloseFile(file);
  // Rows added before a read error stay in the grid; the unfinished line is dropped.
  if (failed) {
    MessageBox(Form1, "Read error, extension batch load terminated", kError, MB_OK | MB_ICONERROR);
    return;
  }
  // "a\nb" gives two rows of text and so does "a\nb\n", because open is false after a final LF.
  if (open) finish();  // the last line needs no LF
}

void TForm1::Button2Click() {
  std::string skipped;
  for (int row = 0; row < GridRowCount(StringGrid1); ++row) {
    std::string entry = GridCell(StringGrid1, row);
    if (Trim(entry).empty()) continue;  // empty cells are ignored
    std::string ext;
    if (!NormalizeExtension(entry, &ext)) {
      // Refused entries are listed as they stand in the grid, so "a b" and "x.y" give "a b, x.y".
      skipped += (skipped.empty() ? "" : ", ") + entry;
      continue;
    }
    // The first failed write ends the run. Rows before it stay registered, and the skipped entries
    // are not reported.
    if (RegisterExtension(ext) != kRegistryOk) {
      MessageBox(Form1, "Extension " + ext + " could not be registered: the registry could not be written",
                 kError, MB_OK | MB_ICONERROR);
      return;
    }
  }
  std::string text = "Extensions Added";
  if (!skipped.empty()) text += "\nSkipped: " + skipped;
  MessageBox(Form1, text, kInformation, MB_OK | MB_ICONINFORMATION);
}

void TForm1::Button5Click() {
  std::string typed = GetWindowText(Edit1);
  std::string ext;
  RegistryKeyHandle* key = nullptr;
  // The key is looked up only after the name has passed. An empty ext therefore means a refused
  // entry, and the box then shows the text as typed.
  if (!NormalizeExtension(typed, &ext) ||
      OpenRegistryKey(RegistryRoot::kClassesRoot, "." + ext, &key) != kRegistryOk) {
    std::string shown = ext.empty() ? typed : ext;
    MessageBox(Form1, "Extension " + shown + " does not exist", kWarning, MB_OK | MB_ICONWARNING);
    return;
  }
  if (MessageBox(Form1, "Extension Exists for " + ext + ", delete it now?", kWarning, MB_YESNO | MB_ICONWARNING) ==
      IDYES)
    UnregisterExtension(ext, key);
  // Reached for yes and no alike; the handle stays open while UnregisterExtension works with it.
  CloseRegistryKey(key);
}

void TForm1::Help1Click() {
  // An empty std::function would throw when called. The parts are joined without a separator, so
  // the directory must bring its own.
  if (openHelp_) openHelp_(ModuleDirectory() + kHelpFileName);
}

}  // namespace quilla
