// The text edit dialog of the text tool and the import font dialog.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/open_file_dialog.h"
#include "engine/dialogs/precision_input.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/dialogs/unit_dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kTextEdit = 101, kTextOk = 10234;
// EM_GETLINE takes the size of its buffer from the buffer's first word, so this is a 16-bit value
// and EditLines copies exactly two bytes of it.
constexpr uint16_t kLineRoom = kTextDialogLineChars;

constexpr int kLibraryEdit = 102, kNumberEdit = 103, kFontList = 104, kConvert = 105, kFilled = 106, kSymbol = 107,
              kFileAssist = 217, kResultText = 1044;
constexpr size_t kLibraryChars = 259, kNumberChars = 255;
constexpr int kCellFilterId = 963;

struct FontDialogState {
  int instance = kDefaultInstance;
  p::Window view;
};

// WM_INITDIALOG fills this state and Convert reads it on a later message. It has to outlive a
// single call of the dialog procedure, and a new opening overwrites it.
FontDialogState& FontState() {
  static FontDialogState state;
  return state;
}

std::vector<std::string> EditLines(p::Window dialog) {
  std::vector<std::string> lines;
  const auto count = p::SendDlgItemMessage(dialog, kTextEdit, p::EM_GETLINECOUNT, 0, 0);
  for (p::LRESULT i = 0; i < count; ++i) {
    // The buffer is rebuilt for each line, because EM_GETLINE overwrites the size word with text.
    // It has 258 bytes for at most 256 characters.
    char buffer[kTextDialogLineChars + 2] = {};
    std::memcpy(buffer, &kLineRoom, sizeof kLineRoom);
    const auto n = p::SendDlgItemMessage(dialog, kTextEdit, p::EM_GETLINE, static_cast<p::WPARAM>(i),
                                         reinterpret_cast<p::LPARAM>(buffer));
    // EM_GETLINE adds no terminating zero, so the returned count sets the length. The clamp turns
    // a negative count into an empty line and stops a large one at 256.
    std::string line(buffer, static_cast<size_t>(std::clamp<p::LRESULT>(n, 0, kTextDialogLineChars)));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// The control's window the instance's current view is drawn in, which serves engine requests.
p::Window CurrentViewWindow(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // An unknown instance or a view index outside 0 to kViewsPerInstance - 1 gives an empty window,
  // and so does a view slot that holds nothing.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return p::Window();
  const auto& view = r->Views[static_cast<size_t>(r->CurrentView)];
  return view ? view->Window : p::Window();
}

void FillFontList(p::Window dialog) {
  // Convert calls this again while the dialog is open, so the old rows must go first or each font
  // would be listed twice.
  p::SendDlgItemMessage(dialog, kFontList, p::LB_RESETCONTENT, 0, 0);
  for (const std::string& name : ListInstalledFonts())
    p::SendDlgItemMessage(dialog, kFontList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(name.c_str()));
}

// snprintf cuts text that is too long and still writes the terminating zero, so the field can be
// read as a C string afterwards.
void CopyField(std::array<char, kDialogTextChars>& field, const std::string& text) {
  std::snprintf(field.data(), field.size(), "%s", text.c_str());
}

// The fields go to the default instance, which the font compiler reads; its answer comes back
// in the library field.
void Convert(p::Window dialog) {
  InstanceRecord* fields = GetInstanceRecord(kDefaultInstance);
  if (!fields) return;
  CopyField(fields->DialogTexts[0], p::GetDlgItemText(dialog, kLibraryEdit, kLibraryChars));
  CopyField(fields->DialogTexts[1], p::GetDlgItemText(dialog, kNumberEdit, kNumberChars));
  fields->DialogWords[0] = p::IsDlgButtonChecked(dialog, kFilled) == p::BST_CHECKED ? 1 : 0;
  fields->DialogWords[1] = p::IsDlgButtonChecked(dialog, kSymbol) == p::BST_CHECKED ? 1 : 0;
  const FontDialogState& st = FontState();
  // SendMessage returns once the view window has handled the request. The four fields must
  // therefore be set before it, and the answer can be read right after it.
  p::SendMessage(st.view, kMsgCompileFonts, 0, st.instance);
  p::SetDlgItemText(dialog, kResultText, fields->DialogTexts[0].data());
  FillFontList(dialog);
}

// Any result other than kOpenChosen leaves the library edit with the text it had.
void FileAssist(p::Window dialog) {
  std::string chosen;
  if (ChooseFileWithPlugins(dialog, "Import Cell Font Library", &chosen, kCellFilterId, nullptr) == kOpenChosen)
    p::SetDlgItemText(dialog, kLibraryEdit, chosen);
}

}  // namespace

// An empty line becomes one blank, except a last empty line, which is dropped. So "a", "", "b", ""
// gives "a", a blank and "b" with two line feeds between them, while a single empty line gives an
// empty text. Text beyond kEditedTextChars is cut off.
std::string JoinEditedLines(const std::vector<std::string>& lines) {
  std::string text;
  bool first = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    if (lines[i].empty() && last) continue;
    if (!first) text += '\n';
    text += lines[i].empty() ? std::string(" ") : lines[i];
    first = false;
  }
  if (text.size() > kEditedTextChars) text.resize(kEditedTextChars);
  return text;
}

// The record's Text fills the edit at the start and is replaced on OK alone. Cancel ends with
// kTextDialogCancelled, which ShowTextEditDialog checks for.
p::LRESULT TextEditDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM) {
  TextDialogRecord& d = Engine().dialogs.text_dialog;
  switch (message) {
    case p::WM_INITDIALOG:
      p::SetDlgItemText(dialog, kTextEdit, d.Text);
      p::SetFocus(p::GetDlgItem(dialog, kTextEdit));
      TranslateDialogTexts(dialog);
      return 0;  // the focus is placed
    case p::WM_PAINT:
      p::SetFocus(p::GetDlgItem(dialog, kTextEdit));
      return 0;  // painted as every dialog is
    case p::WM_COMMAND: {
      const int id = p::LowWord(wParam);
      if (id == kTextOk) {
        d.Text = JoinEditedLines(EditLines(dialog));
        p::EndDialog(dialog, 0);
        return 1;
      }
      if (id == p::IDCANCEL) {
        p::EndDialog(dialog, kTextDialogCancelled);
        return 1;
      }
      return 0;
    }
  }
  return 0;
}

std::vector<std::string> ListInstalledFonts() {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  const std::string dir = GetModuleDirectory();
  if (dir.empty()) return names;
  std::error_code ec;
  // The error_code forms report failures without throwing. A folder that cannot be opened gives an
  // empty list, and an error on the way ends the loop with the names found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!p::MatchesFilePattern(name, "font*.fon")) continue;
    // A file nobody may write is a read-only one, whoever runs the dialog.
    struct stat info;
    if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // One write bit of the three is enough: mode 0644 is listed, 0444 is skipped.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) continue;
    names.push_back(name);
  }
  // Directory iteration has no fixed order, so sorting keeps the list the same from one filling to
  // the next.
  std::sort(names.begin(), names.end());
  return names;
}

// The instance and its view window are taken once at WM_INITDIALOG, and Convert keeps using them
// even if the current view changes later. Converting leaves the dialog open; IDCANCEL ends it.
p::LRESULT ImportFontDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  FontDialogState& st = FontState();
  switch (message) {
    case p::WM_INITDIALOG: {
      const auto* request = reinterpret_cast<const DialogRequest*>(lParam);
      st.instance = request ? request->Instance : kDefaultInstance;
      st.view = CurrentViewWindow(st.instance);
      FillFontList(dialog);
      TranslateDialogTexts(dialog);
      return 1;
    }
    case p::WM_COMMAND:
      switch (p::LowWord(wParam)) {
        case kFileAssist: FileAssist(dialog); return 1;
        case kConvert: Convert(dialog); return 1;
        case p::IDCANCEL: p::EndDialog(dialog, 1); return 1;
        default: return 0;
      }
  }
  return 0;
}

}  // namespace krt
