// The drawn open and save dialog: a dialog of the dialog manager with the common dialog's ids,
// so that a user, a hook and a host's script all reach the same controls.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace platform {

namespace {

// The window property that ties a dialog window to its state. It is set on WM_INITDIALOG and
// removed on WM_NCDESTROY.
constexpr char kOpenStateProp[] = "krt.opendialog";
constexpr uint32_t V = WS_VISIBLE, T = WS_TABSTOP;
// The standard part's width in dialog units; the caller's extra controls stand right of it.
constexpr int kMainWidth = 268, kMainHeight = 176;

struct FilterEntry {
  std::string description, pattern;
};

// One run's state, owned by the stack frame of RunFileDialog; the window only borrows a pointer to
// it. Row i of the list box is rows[i] and row i of the combo is entries[i], so a change to either
// vector must be followed by a refill of its control.
struct OpenDialogState {
  OpenFileRequest* request = nullptr;
  std::string dir;  // ends with '/'
  std::vector<FilterEntry> entries;
  bool hasCustom = false;  // entries[0] is the custom pair
  std::string pattern;     // the patterns the list shows
  std::vector<std::string> rows;
  // The selected files in the order the user chose them.
  std::vector<std::string> chosen;
};

// When getcwd fails, for instance because the path does not fit the buffer, "./" still gives a
// usable folder that ends with '/'.
std::string WorkingDirectory() {
  char buffer[kOpenPathChars];
  if (!::getcwd(buffer, sizeof buffer)) return "./";
  std::string dir = buffer;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// stat follows symbolic links, so a link to a folder counts as a folder here and in ListFolder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Splits "description|pattern|description|pattern". A description with no bar after it is dropped:
// "A|*.a|B" yields only the pair A, *.a. A bar at the very end adds nothing.
std::vector<FilterEntry> ParseFilter(const std::string& filter) {
  std::vector<FilterEntry> entries;
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find('|', at);
    if (bar == std::string::npos) break;
    const size_t end = filter.find('|', bar + 1);
    entries.push_back({filter.substr(at, bar - at),
                       filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1)});
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return entries;
}

// Folders first (as "name/"), then the files that match, each without regard to case.
std::vector<std::string> ListFolder(const std::string& dir, const std::string& patterns) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Hidden names go, and with them "." and "..", so the list has no row for the parent folder.
    // Typing ".." in the name field still leads there, since Accept enters any folder it finds.
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    // A name that cannot be examined, such as a link whose target is gone, is left out and the
    // listing goes on.
    if (::stat((dir + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      names.push_back(name + "/");
    else if (S_ISREG(st.st_mode) && MatchesFilePattern(name, patterns.empty() ? "*" : patterns))
      names.push_back(name);
  }
  ::closedir(d);
  // The sort key puts '0' before folders and '1' before files, then folds ASCII capitals only:
  // "Zoo/" becomes "0zoo/" and sorts ahead of "apple", which becomes "1apple".
  auto key = [](const std::string& n) {
    std::string k(1, n.back() == '/' ? '0' : '1');
    for (char c : n) k.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return k;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return names;
}

DialogTemplate OpenTemplate(const OpenFileRequest& r) {
  DialogTemplate t;
  t.name = "OpenFileDlg";
  t.caption = r.title;
  t.cx = kMainWidth + r.extra.cx;
  // The caller's controls add to the width but share the height, so the taller of the two parts
  // decides.
  t.cy = std::max(kMainHeight, r.extra.cy);
  // LBS_NOTIFY makes the box report selection changes and double clicks. The style leaves out
  // LBS_SORT, because a box that sorted its strings would no longer match the order of rows.
  const uint32_t list = V | T | LBS_NOTIFY | (r.allowSeveral ? LBS_EXTENDEDSEL : 0);
  t.items = {
      MakeDialogItem(kStaticClass, V, kUnaddressedItem, 7, 6, 34, 10, "Look in:"),
      MakeDialogItem(kStaticClass, V, kOpenFolderText, 42, 6, 220, 10),
      MakeDialogItem(kStaticClass, V, kUnaddressedItem, 7, 128, 44, 10, "File name:"),
      MakeDialogItem(kEditClass, V | T | ES_AUTOHSCROLL, kOpenNameEdit, 52, 126, 150, 12, r.fileName),
      MakeDialogItem(kStaticClass, V, kUnaddressedItem, 7, 144, 44, 10, "Files of type:"),
      MakeDialogItem(kComboBoxClass, V | T | CBS_DROPDOWNLIST, kOpenFilterCombo, 52, 142, 150, 80),
      MakeDialogItem(kListBoxClass, list, kOpenFileList, 7, 18, 255, 102),
      MakeDialogItem(kButtonClass, (r.allowSeveral ? V : 0) | T | BS_AUTOCHECKBOX, kOpenReadOnlyBox, 52, 158, 100,
                     10, "Open as read-only"),
      MakeDialogItem(kButtonClass, V | T | BS_DEFPUSHBUTTON, IDOK, 210, 125, 52, 14, r.save ? "Save" : "Open"),
      MakeDialogItem(kButtonClass, V | T | BS_PUSHBUTTON, IDCANCEL, 210, 141, 52, 14, "Cancel"),
  };
  // Each item is copied before it is shifted, so the request's own template keeps its coordinates.
  for (DialogItem item : r.extra.items) {
    item.x += kMainWidth;
    t.items.push_back(std::move(item));
  }
  return t;
}

// Null before WM_INITDIALOG has stored the state and again after WM_NCDESTROY, so callers must
// test the result.
OpenDialogState* StateOf(Window w) { return static_cast<OpenDialogState*>(GetProp(w, kOpenStateProp)); }

// Reads the folder anew through st.pattern, which must therefore be set first. The chosen names
// are dropped because they belonged to the previous listing.
void FillList(Window w, OpenDialogState& st) {
  st.rows = ListFolder(st.dir, st.pattern);
  st.chosen.clear();
  SendDlgItemMessage(w, kOpenFileList, LB_RESETCONTENT, 0, 0);
  for (const std::string& row : st.rows)
    SendDlgItemMessage(w, kOpenFileList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  SetDlgItemText(w, kOpenFolderText, st.dir);
}

// Fills the combo and takes over the selected entry's pattern, but does not list the folder again;
// FillList has to follow. The index is the caller's: without a custom pair, 2 selects row 1; with
// one, it selects row 2.
void FillFilters(Window w, OpenDialogState& st, int index) {
  SendDlgItemMessage(w, kOpenFilterCombo, CB_RESETCONTENT, 0, 0);
  for (const FilterEntry& e : st.entries)
    SendDlgItemMessage(w, kOpenFilterCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.description.c_str()));
  // Index 0 is the custom pair; without one the first entry stands in.
  int row = st.hasCustom ? index : index - 1;
  // An index outside the entries falls back to the first row, as does 0 when there is no custom
  // pair.
  if (row < 0 || row >= static_cast<int>(st.entries.size())) row = 0;
  SendDlgItemMessage(w, kOpenFilterCombo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  st.pattern = st.entries.empty() ? "*" : st.entries[static_cast<size_t>(row)].pattern;
}

// The entry in use as the caller counts it: 0 the custom pair, else from 1.
int FilterIndexOf(Window w, const OpenDialogState& st) {
  const auto row = static_cast<int>(SendDlgItemMessage(w, kOpenFilterCombo, CB_GETCURSEL, 0, 0));
  // With nothing selected in the combo, the caller gets the first ordinary entry.
  if (row < 0) return 1;
  return st.hasCustom ? row : row + 1;
}

// The folder must not be empty, as its last character is read. Clearing the name field keeps the
// next OK from acting on a name meant for the folder just left.
void Enter(Window w, OpenDialogState& st, std::string folder) {
  if (folder.back() != '/') folder += '/';
  st.dir = std::move(folder);
  FillList(w, st);
  SetDlgItemText(w, kOpenNameEdit, "");
}

// A typed pattern becomes the custom pair and lists the folder through it.
void UseTypedPattern(Window w, OpenDialogState& st, const std::string& typed) {
  // At most one custom pair exists: a second typed pattern overwrites entries[0], while the first
  // one is inserted there and moves the other entries down a row.
  if (st.hasCustom) {
    st.entries[0] = {typed, typed};
  } else {
    st.entries.insert(st.entries.begin(), FilterEntry{typed, typed});
    st.hasCustom = true;
  }
  // FillFilters comes first because it sets the pattern by which FillList selects files.
  FillFilters(w, st, 0);
  FillList(w, st);
  SetDlgItemText(w, kOpenNameEdit, "");
}

// The names of the field: one as typed, or several as "a" "b" "c".
std::vector<std::string> TypedNames(const std::string& typed) {
  std::vector<std::string> names;
  if (typed.find('"') == std::string::npos) {
    if (!typed.empty()) names.push_back(typed);
    return names;
  }
  // Once a quote appears, only quoted text counts: "a.dwg" "b.dwg" c gives a.dwg and b.dwg. Empty
  // pairs are skipped, and a quote without a partner ends the scan.
  size_t at = 0;
  while ((at = typed.find('"', at)) != std::string::npos) {
    const size_t end = typed.find('"', at + 1);
    if (end == std::string::npos) break;
    if (end > at + 1) names.push_back(typed.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

void SelectionChanged(Window w, OpenDialogState& st) {
  std::vector<int> selected;
  const LRESULT caret = SendDlgItemMessage(w, kOpenFileList, LB_GETCURSEL, 0, 0);
  if (st.request->allowSeveral) {
    // All rows may be selected, so the buffer gets one slot for each and is then cut to the count
    // the box returns; an error value leaves it empty.
    selected.resize(st.rows.size());
    const LRESULT n = SendDlgItemMessage(w, kOpenFileList, LB_GETSELITEMS, selected.size(),
                                         reinterpret_cast<LPARAM>(selected.data()));
    selected.resize(n > 0 ? static_cast<size_t>(n) : 0);
  } else if (caret >= 0) {
    selected.push_back(static_cast<int>(caret));
  }
  std::vector<std::string> now;
  // Folder rows may be selected but are never chosen as files.
  for (int i : selected)
    if (const std::string& row = st.rows[static_cast<size_t>(i)]; row.back() != '/') now.push_back(row);
  // The order of choosing: those kept stay where they were, the new ones come last.
  std::erase_if(st.chosen, [&](const std::string& n) { return std::find(now.begin(), now.end(), n) == now.end(); });
  // The box reports rows from top to bottom, so the click order survives only in st.chosen: after
  // b and then a, adding c reports a, b, c but leaves b, a, c.
  for (const std::string& n : now)
    if (std::find(st.chosen.begin(), st.chosen.end(), n) == st.chosen.end()) st.chosen.push_back(n);
  // With no file chosen, as when only a folder is selected, the field keeps its text.
  if (st.chosen.size() == 1) {
    SetDlgItemText(w, kOpenNameEdit, st.chosen[0]);
  } else if (st.chosen.size() > 1) {
    std::string field;
    for (const std::string& n : st.chosen) field += (field.empty() ? "\"" : " \"") + n + "\"";
    SetDlgItemText(w, kOpenNameEdit, field);
  }
  // The callback hears about the caret's row, folders included, with the folder's closing slash
  // removed. The path is cut to stay below kOpenPathChars characters.
  if (caret >= 0 && st.request->selectionChanged) {
    std::string row = st.rows[static_cast<size_t>(caret)];
    if (row.back() == '/') row.pop_back();
    std::string path = st.dir + row;
    if (path.size() >= kOpenPathChars) path.resize(kOpenPathChars - 1);
    st.request->selectionChanged(w, path);
  }
}

// Writes the results into the request and ends the dialog. The names must not be empty, since the
// first one completes fileName. The controls are read before EndDialog, while they still exist.
void Finish(Window w, OpenDialogState& st, std::string directory, std::vector<std::string> names) {
  OpenFileRequest& r = *st.request;
  r.directory = std::move(directory);
  r.fileNames = std::move(names);
  r.fileName = r.directory + r.fileNames.front();
  r.readOnly = IsDlgButtonChecked(w, kOpenReadOnlyBox) == BST_CHECKED;
  r.filterIndex = FilterIndexOf(w, st);
  r.customPattern = st.pattern;
  EndDialog(w, IDOK);
}

// Decides what OK means for the text in the name field: several files, a pattern, a folder to
// enter, or one file. The dialog stays open in every case that does not reach Finish.
void Accept(Window w, OpenDialogState& st) {
  OpenFileRequest& r = *st.request;
  const std::string typed = GetDlgItemText(w, kOpenNameEdit, kOpenPathChars);
  const std::vector<std::string> names = TypedNames(typed);
  if (names.empty()) return;
  // Several names count only when opening with multiple selection allowed; otherwise the first
  // name is used and the rest are ignored. One missing file refuses the whole set.
  if (names.size() > 1 && r.allowSeveral && !r.save) {
    for (const std::string& n : names)
      if (!Exists(st.dir + n)) {
        MessageBox(w, st.dir + n + "\nFile not found.", r.title, MB_OK | MB_ICONWARNING);
        return;
      }
    Finish(w, st, st.dir, names);
    return;
  }
  const std::string& name = names.front();
  if (name.find_first_of("*?") != std::string::npos) {
    UseTypedPattern(w, st, name);
    return;
  }
  // TypedNames returns no empty names, so the first character can be read. A name with a leading
  // slash replaces the folder on view.
  const std::string path = name[0] == '/' ? name : st.dir + name;
  // Folders are tested before existence, because Exists is true for them too and saving would
  // otherwise ask to replace the folder.
  if (IsFolder(path)) {
    Enter(w, st, path);
    return;
  }
  if (!r.save && !Exists(path)) {
    MessageBox(w, path + "\nFile not found.", r.title, MB_OK | MB_ICONWARNING);
    return;
  }
  if (r.save && Exists(path) &&
      MessageBox(w, path + " already exists.\nDo you want to replace it?", r.title, MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  // The path holds a slash in either case, as st.dir ends with one. "/work/" with "sub/a.dwg"
  // splits into "/work/sub/" and "a.dwg", so the returned directory can differ from the one on
  // view.
  const size_t slash = path.rfind('/');
  Finish(w, st, path.substr(0, slash + 1), {path.substr(slash + 1)});
}

LRESULT OpenDialogProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    auto* st = reinterpret_cast<OpenDialogState*>(lp);
    SetProp(w, kOpenStateProp, st);
    // The filters go first, since they set the pattern the list needs.
    FillFilters(w, *st, st->request->filterIndex);
    FillList(w, *st);
    SetFocus(GetDlgItem(w, kOpenNameEdit));
    // Zero tells the dialog manager that the focus has already been set and must stay where it is.
    return 0;
  }
  if (m == WM_NCDESTROY) {
    RemoveProp(w, kOpenStateProp);
    return 0;
  }
  OpenDialogState* st = StateOf(w);
  if (!st || m != WM_COMMAND) return 0;
  const int id = LowWord(wp);
  const uint16_t code = HighWord(wp);
  switch (id) {
    case IDOK:
      if (code == BN_CLICKED) Accept(w, *st);
      return 1;
    case IDCANCEL:
      if (code == BN_CLICKED) EndDialog(w, IDCANCEL);
      return 1;
    case kOpenFilterCombo:
      if (code == CBN_SELCHANGE) {
        const auto row = static_cast<int>(SendDlgItemMessage(w, kOpenFilterCombo, CB_GETCURSEL, 0, 0));
        if (row >= 0 && row < static_cast<int>(st->entries.size())) st->pattern = st->entries[static_cast<size_t>(row)].pattern;
        FillList(w, *st);
      }
      return 1;
    case kOpenFileList:
      if (code == LBN_SELCHANGE) SelectionChanged(w, *st);
      if (code == LBN_DBLCLK) {
        const LRESULT row = SendDlgItemMessage(w, kOpenFileList, LB_GETCURSEL, 0, 0);
        if (row < 0 || static_cast<size_t>(row) >= st->rows.size()) return 1;
        const std::string& name = st->rows[static_cast<size_t>(row)];
        // Enter replaces the rows that name refers to, so the path is built as a new string before
        // the call. A file goes through the IDOK command instead, taking the same route as the
        // button, and Accept then reads the name field.
        if (name.back() == '/')
          Enter(w, *st, st->dir + name);
        else
          SendMessage(w, WM_COMMAND, MakeWParam(IDOK, BN_CLICKED), 0);
      }
      return 1;
  }
  return 0;
}

}  // namespace

// Runs the dialog modally and returns true only when it ended through Finish. The state can live
// on the stack because the call returns after the dialog has ended.
bool RunFileDialog(OpenFileRequest* request) {
  if (!request) return false;
  OpenDialogState st;
  st.request = request;
  st.dir = request->initialDir.empty() ? WorkingDirectory() : request->initialDir;
  if (st.dir.back() != '/') st.dir += '/';
  st.entries = ParseFilter(request->filter);
  if (!request->customPattern.empty()) {
    const std::string& d = request->customDescription.empty() ? request->customPattern : request->customDescription;
    st.entries.insert(st.entries.begin(), FilterEntry{d, request->customPattern});
    st.hasCustom = true;
  }
  // The combo thus has at least one row, and a request without filters shows all files.
  if (st.entries.empty()) st.entries.push_back({"*", "*"});
  return DialogBoxIndirectParam(request->owner, OpenTemplate(*request), OpenDialogProc,
                                reinterpret_cast<LPARAM>(&st)) == IDOK;
}

}  // namespace platform
