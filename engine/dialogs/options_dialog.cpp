// The user options dialog. It always starts from the options file; the weight tables, the
// environment variables and the highlight colour change as they are edited (Cancel keeps them in
// memory), everything else only on OK, which writes the file.
#include "engine/dialogs/options_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/options_file.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

// StorePixels passes this plus one, which leaves room for the terminator. AddVariable does the
// same with kPairChars.
constexpr int kPixelsChars = 63;   // read from edit 352
constexpr int kPairChars = 63;     // each of the name and the value an ADD reads
constexpr int kExtentMargin = 10;  // pixels beyond the widest line's text

// The controls of a page: its group box first, then the ids moved and shown with it.
struct PageGroup {
  // Both ends belong to the group, so every id from first to last is shown, hidden and moved with
  // the page.
  int first, last;
};
// Page n's group; pages 7 and 10 share the weights' group.
constexpr PageGroup kPageGroups[kOptionsPages] = {
    {2070, 2072}, {2000, 2007}, {2030, 2035}, {2040, 2045}, {2060, 2068}, {2050, 2052},
    {2010, 2012}, {349, 353},   {346, 348},   {2020, 2027}, {349, 353},   {160, 162}};
// The redline level's label lies outside its group's ids; it moves and shows with the group.
constexpr int kRedlinePage = 4, kRedlineLevelLabel = 345;
// The id lies inside the weights' group 349 to 353, so the sample shows and hides with the weight
// pages.
constexpr int kSampleBox = 350;  // owner-drawn: it asks the dialog for its picture

// A check box and the option behind it. The member pointer lets one loop fill the boxes in
// Initialise and another read them back in StoreAndWrite.
struct CheckField {
  int id;
  bool UserOptions::*flag;
};
// A plain on/off option needs just a line here to be loaded and stored. Boxes that also affect
// other controls need a case in Command as well.
constexpr CheckField kChecks[] = {
    {2071, &UserOptions::Ctl3d},
    {2072, &UserOptions::ScrollBars},
    {2031, &UserOptions::ConserveMemory},
    {2032, &UserOptions::BitmapDisplay},
    {2033, &UserOptions::PartialUpdate},
    {2034, &UserOptions::FlyByHints},
    {2035, &UserOptions::CoordinateReadout},
    {2041, &UserOptions::InvertRaster},
    {2042, &UserOptions::RasterWhiteBack},
    {2043, &UserOptions::RasterFileDefault},
    {2044, &UserOptions::RasterNoHardcode},
    {2061, &UserOptions::RedlineSameDirectory},
    {2064, &UserOptions::RedlineSameLevel},
    {2066, &UserOptions::RedlineReadTcb},
    {2067, &UserOptions::RedlineUseView},
    {2068, &UserOptions::AskRedline},
    {2052, &UserOptions::ReferenceFileDefault},
    {2011, &UserOptions::SeedFileDefault},
    {2021, &UserOptions::FirstOpen},
    {2024, &UserOptions::FullScreen},
    {2027, &UserOptions::DgnScreen},
    {161, &UserOptions::Metric},
    {162, &UserOptions::Monochrome},
};

struct EditField {
  int id;
  std::string UserOptions::*text;
  size_t limit;  // the most characters OK keeps
};
// These are all kept as text, even the level and the undo count, so nothing here checks that a
// number was typed.
constexpr EditField kEdits[] = {
    {2062, &UserOptions::RedlinePath, 258},         {2045, &UserOptions::RasterFilePath, 258},
    {2012, &UserOptions::SeedFilePath, 258},        {2025, &UserOptions::InitialDirectory, 258},
    {2051, &UserOptions::ReferenceSearchPath, 1999}, {2065, &UserOptions::RedlineLevel, 5},
    {2022, &UserOptions::ViewToOpen, 15},           {347, &UserOptions::UndoCount, 7},
};

// A box that enables one control while it is checked.
struct Dependent {
  int box, control;
};
// Initialise applies every pair once, and Command applies the pair of the box that was clicked. A
// new pair therefore also needs its box id among the cases in Command.
constexpr Dependent kDependents[] = {{2032, 2033}, {2052, 2051}, {2043, 2045}, {2011, 2012}};

constexpr int kInvertRaster = 2041, kWhiteBackground = 2042;
constexpr int kAdd = 2004, kDelete = 2005, kNameEdit = 2002, kValueEdit = 2003;
constexpr int kUseRedlineParameters = 2066, kUseRedlineView = 2067;

// The open dialog's words (one at a time).
struct OptionsDialogState {
  int instance = 0;
  p::Window parent;
  // Neither pointer is owned. The record may be null, while options is set by Initialise and used
  // by the handlers without a check, so WM_INITDIALOG has to come first.
  InstanceRecord* record = nullptr;
  UserOptions* options = nullptr;
  int page = 0;
  int weight = 0;
  int last_selection = -1;
};

OptionsDialogState& State() {
  static OptionsDialogState state;
  return state;
}

// Only the checked state counts, so a box in an indeterminate state reads as off.
bool Checked(p::Window dialog, int id) { return p::IsDlgButtonChecked(dialog, id) == p::BST_CHECKED; }
void Enable(p::Window dialog, int id, bool on) { p::EnableWindow(p::GetDlgItem(dialog, id), on); }
p::LRESULT ToList(p::Window dialog, int id, uint32_t message, p::WPARAM w = 0, p::LPARAM l = 0) {
  return p::SendDlgItemMessage(dialog, id, message, w, l);
}
// Negative when no row is selected. The callers test for that before they use the row as an index.
int Selection(p::Window dialog, int id) { return static_cast<int>(ToList(dialog, id, p::LB_GETCURSEL)); }

// The length message gives a negative value for a row that does not exist, and the text is then
// empty. The buffer is one longer than the text for the terminator the list writes, and is cut
// back afterwards.
std::string ListText(p::Window dialog, int id, int row) {
  const p::LRESULT length = ToList(dialog, id, p::LB_GETTEXTLEN, static_cast<p::WPARAM>(row));
  if (length < 0) return "";
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ToList(dialog, id, p::LB_GETTEXT, static_cast<p::WPARAM>(row), reinterpret_cast<p::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// Returns a reference into the options, so a write through it changes them at once. Any page but
// the printer's gives the screen table, so callers check IsWeightPage first.
std::array<int32_t, 32>& TableOf(UserOptions& o, int page) {
  return page == kPagePrinterWeights ? o.PrintPixels : o.WeightPixels;
}
bool IsWeightPage(int page) { return page == kPageScreenWeights || page == kPagePrinterWeights; }

// The leading digits of a text as a decimal number (a sign allowed), 0 when there are none.
int LeadingInteger(const std::string& text) { return std::atoi(text.c_str()); }

// The row number is later taken as the weight itself, so the list must keep the order in which the
// lines are added. Refilling drops the selection, which is why the caller names the row to select.
void FillWeightList(p::Window dialog, const std::array<int32_t, 32>& table, int select) {
  ToList(dialog, kWeightList, p::LB_RESETCONTENT);
  for (int w = 0; w < 32; ++w) {
    // The longest line is a two-digit weight, four blanks and an 11-character number: 17
    // characters and the terminator, well within 32.
    char line[32];
    std::snprintf(line, sizeof line, "%d    %d", w, table[static_cast<size_t>(w)]);
    ToList(dialog, kWeightList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(line));
  }
  ToList(dialog, kWeightList, p::LB_SETCURSEL, static_cast<p::WPARAM>(select));
}

void ShowPageGroup(p::Window dialog, int page, int show) {
  const PageGroup& g = kPageGroups[page];
  ShowDlgItemRange(dialog, g.first, g.last, show);
  if (page == kRedlinePage) ShowDlgItemRange(dialog, kRedlineLevelLabel, kRedlineLevelLabel, show);
}

void HideAllGroups(p::Window dialog) {
  for (int page = 0; page < kOptionsPages; ++page) ShowPageGroup(dialog, page, 0);
}

void MoveGroupsOntoArea(p::Window dialog) {
  bool weights_moved = false;
  for (int page = 0; page < kOptionsPages; ++page) {
    const PageGroup& g = kPageGroups[page];
    // Both weight pages name the same controls, so the range is moved for the first of them and
    // skipped for the second.
    if (IsWeightPage(page)) {
      if (weights_moved) continue;
      weights_moved = true;
    }
    // The label moves by its group's offset, taken before the group box moves.
    if (page == kRedlinePage)
      OffsetDlgItemRange(dialog, kRedlineLevelLabel, kRedlineLevelLabel, g.first, kOptionsArea);
    OffsetDlgItemRange(dialog, g.first, g.last, g.first, kOptionsArea);
  }
}

// Shows the selected row's pixels and sample, and does nothing without a selection. Clicks in the
// list, painting and the sample box's draw request all come through here.
void SelectedWeightPreview(p::Window dialog) {
  OptionsDialogState& st = State();
  const int row = Selection(dialog, kWeightList);
  if (row < 0) return;
  st.weight = row;
  ShowWeightPreview(st.record, dialog, row, st.options, st.page);
}

void Initialise(p::Window dialog, const DialogRequest* request) {
  OptionsDialogState& st = State();
  // The state is static and outlives the dialog, so it is reset to keep the last opening's page
  // and record out of this one.
  st = OptionsDialogState{};
  if (request) {
    st.instance = request->Instance;
    st.parent = request->Parent;
  }
  st.record = GetInstanceRecord(st.instance);
  // An instance with its own options edits those. Otherwise the dialog works on the engine's
  // shared set, also when the instance has no record.
  st.options = st.record && st.record->Options ? st.record->Options : &Engine().dialogs.options;
  UserOptions& o = *st.options;
  ReadOptionsFile(st.instance, o);

  for (const CheckField& c : kChecks) p::CheckDlgButton(dialog, c.id, o.*c.flag ? p::BST_CHECKED : p::BST_UNCHECKED);
  for (const EditField& e : kEdits) p::SetDlgItemText(dialog, e.id, o.*e.text);
  // The enabling reads the boxes, so it must follow the loop that checks them.
  for (const Dependent& d : kDependents) Enable(dialog, d.control, Checked(dialog, d.box));
  EnableViewOptionControls(dialog);
  EnableRedlineOptionControls(dialog);

  FillEnvironmentVariableList(dialog, &o);
  ToList(dialog, kEnvironmentList, p::LB_SETCURSEL, 0);

  // Row, page number and string id run in step: page 4 takes its text from kFirstCategoryString +
  // 4, and ChangePage uses the selected row directly as the page. A sorted list would break this.
  for (int page = 0; page < kOptionsPages; ++page) {
    std::string text = ResourceText(kFirstCategoryString + page);
    TranslateText(text);
    ToList(dialog, kOptionsCategoryList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(text.c_str()));
  }
  ToList(dialog, kOptionsCategoryList, p::LB_SETCURSEL, 0);

  // Every group is hidden before it is moved onto the common area, and only then is page 0 shown,
  // so the groups never appear on top of each other.
  HideAllGroups(dialog);
  MoveGroupsOntoArea(dialog);
  ShowPageGroup(dialog, 0, 1);

  FillWeightList(dialog, o.WeightPixels, 0);
  st.weight = 0;
  st.page = 0;
  TranslateDialogTexts(dialog);
}

// The old group is hidden before the new one shows, as all share one area. The weight list serves
// both weight pages, so it is refilled from the new page's table and starts again at weight 0.
void ChangePage(p::Window dialog) {
  OptionsDialogState& st = State();
  const int page = Selection(dialog, kOptionsCategoryList);
  if (page < 0 || page >= kOptionsPages) return;
  HideAllGroups(dialog);
  st.page = page;
  st.last_selection = page;
  if (IsWeightPage(page)) {
    FillWeightList(dialog, TableOf(*st.options, page), 0);
    st.weight = 0;
  }
  ShowPageGroup(dialog, page, 1);
}

// Enter on a weight page: the typed pixels become the weight's at once; the dialog stays.
void StorePixels(p::Window dialog) {
  OptionsDialogState& st = State();
  if (!IsWeightPage(st.page)) return;
  const int row = Selection(dialog, kWeightList);
  if (row < 0) return;
  std::array<int32_t, 32>& table = TableOf(*st.options, st.page);
  // "12px" stores 12 and "abc" stores 0. The preview below writes the stored number back into the
  // edit, so the user sees what was taken.
  table[static_cast<size_t>(row)] = LeadingInteger(p::GetDlgItemText(dialog, kWeightPixelsEdit, kPixelsChars + 1));
  st.weight = row;
  ShowWeightPreview(st.record, dialog, row, st.options, st.page);
  FillWeightList(dialog, table, row);
}

void AddVariable(p::Window dialog) {
  UserOptions& o = *State().options;
  const std::string name = p::GetDlgItemText(dialog, kNameEdit, kPairChars + 1);
  const std::string value = p::GetDlgItemText(dialog, kValueEdit, kPairChars + 1);
  // Unless the pair was added, the list and both edits stay as they are, so the user can correct
  // the entry.
  if (AddNameValuePair(&o.NameList, name, value, false) != kPairAdded) return;
  FillEnvironmentVariableList(dialog, &o);
  ToList(dialog, kEnvironmentList, p::LB_SETCURSEL, 0);
}

void DeleteVariable(p::Window dialog) {
  UserOptions& o = *State().options;
  const int row = Selection(dialog, kEnvironmentList);
  if (row < 0) return;
  // The variable is found by the name in the line's text, not by the row number, because nodes
  // with a blank name have no row and the two counts can differ.
  RemoveEnvironmentVariable(&o, ListText(dialog, kEnvironmentList, row).c_str());
  FillEnvironmentVariableList(dialog, &o);
  // The row above the deleted one is selected: deleting row 5 selects row 4, and deleting row 0 or
  // 1 selects row 0.
  ToList(dialog, kEnvironmentList, p::LB_SETCURSEL, static_cast<p::WPARAM>(row >= 2 ? row - 1 : 0));
}

void ShowSelectedVariable(p::Window dialog) {
  const int row = Selection(dialog, kEnvironmentList);
  if (row < 0) return;
  const std::string line = ListText(dialog, kEnvironmentList, row);
  // Splits at the first '=', so "A = b=c" gives the name "A" and the value "b=c". The blanks the
  // list puts around the sign are trimmed off.
  const size_t at = line.find('=');
  std::string name = line.substr(0, at), value = at == std::string::npos ? "" : line.substr(at + 1);
  TrimBlanks(name);
  TrimBlanks(value);
  p::SetDlgItemText(dialog, kNameEdit, name);
  p::SetDlgItemText(dialog, kValueEdit, value);
}

void ChooseHighlightColour(p::Window dialog) {
  p::ChooseColorRequest request;
  request.owner = dialog;
  request.color = p::RgbColor(0, 0, 0);
  request.custom.fill(p::RgbColor(255, 255, 255));
  // The mask keeps the three colour bytes and clears the top one. Leaving the chooser without a
  // choice keeps the old colour.
  if (p::ChooseColor(&request)) State().options->HighlightColor = request.color & 0x00FFFFFF;
}

void StoreAndWrite(p::Window dialog) {
  UserOptions& o = *State().options;
  for (const CheckField& c : kChecks) o.*c.flag = Checked(dialog, c.id);
  // Longer text is cut without a message: with the limit of 5 for the redline level, "123456" is
  // kept as "12345".
  for (const EditField& e : kEdits) o.*e.text = p::GetDlgItemText(dialog, e.id).substr(0, e.limit);
  // The dialog writes only the file its record names.
  if (!o.OptionsFilePath.empty()) WriteOptionsFile(o);
  DisplayState& display = Engine().display;
  // The display keeps its own copies of the bitmap option, so they are set here after the boxes
  // have been read, whether or not a file was written.
  display.DoubleBufferDraw = o.BitmapDisplay ? 1 : 0;
  display.DoubleBufferKeep = o.BitmapDisplay ? 1 : 0;
}

void Close(p::Window dialog) {
  OptionsDialogState& st = State();
  // ShowWeightPreview puts this dialog into both records, so both are cleared here. A record that
  // meanwhile names another dialog is left alone.
  for (InstanceRecord* r : {st.record, GetInstanceTable()[kDefaultInstance].get()})
    if (r && r->ActiveDialogWindow == dialog) r->ActiveDialogWindow = p::Window();
  p::EndDialog(dialog, p::IDOK);
}

int Command(p::Window dialog, int id, int code) {
  switch (id) {
    // Enter arrives as IDOK and only stores the typed pixels. The button that saves and closes has
    // its own id, kOptionsOk.
    case p::IDOK: StorePixels(dialog); return 1;
    case kWeightList:
      if (code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) SelectedWeightPreview(dialog);
      return 1;
    case kOptionsCategoryList:
      if (code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) ChangePage(dialog);
      return 1;
    case 2061:
    case 2064: EnableRedlineOptionControls(dialog); return 1;
    case 2021: EnableViewOptionControls(dialog); return 1;
    // Either box leads to the same test, so clearing the inversion while the white background is
    // on checks it again at once.
    case kInvertRaster:
    case kWhiteBackground:
      // A white background needs inverted raster colours.
      if (Checked(dialog, kWhiteBackground) && !Checked(dialog, kInvertRaster))
        p::CheckDlgButton(dialog, kInvertRaster, p::BST_CHECKED);
      return 1;
    case kOptionsHighlight: ChooseHighlightColour(dialog); return 1;
    case 2032:
    case 2052:
    case 2043:
    case 2011:
      for (const Dependent& d : kDependents)
        if (d.box == id) Enable(dialog, d.control, Checked(dialog, d.box));
      return 1;
    case kAdd: AddVariable(dialog); return 1;
    case kDelete: DeleteVariable(dialog); return 1;
    case kEnvironmentList:
      if (code == p::LBN_SELCHANGE || code == p::LBN_DBLCLK) ShowSelectedVariable(dialog);
      return 1;
    case kUseRedlineParameters:
      if (Checked(dialog, kUseRedlineParameters)) {
        Enable(dialog, kUseRedlineView, true);
      } else {
        Enable(dialog, kUseRedlineView, false);
        // The view box is cleared as well as disabled, because OK reads its state even while it is
        // disabled and would otherwise store it as on.
        p::CheckDlgButton(dialog, kUseRedlineView, p::BST_UNCHECKED);
      }
      return 1;
    case kOptionsOk:
      // Storing reads the controls, so it comes before the dialog is ended.
      StoreAndWrite(dialog);
      Close(dialog);
      return 1;
    case p::IDCANCEL: Close(dialog); return 1;
    default: return 0;
  }
}

void Paint(p::Window dialog) {
  p::PaintStruct ps;
  if (const p::DcHandle dc = p::BeginPaint(dialog, &ps)) {
    p::Rect client;
    p::GetClientRect(dialog, &client);
    const p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
    p::FillRect(dc, client, face);
    p::DeleteObject(face);
    p::EndPaint(dialog, ps);
  }
  // The sample is asked for after painting has ended, so the background fill cannot cover it.
  SelectedWeightPreview(dialog);
}

}  // namespace

// Puts the weight's pixels into the edit and has a view window draw the sample. Without an
// instance the edit and the default record are still updated, but no sample is drawn.
void ShowWeightPreview(InstanceRecord* instance, p::Window dialog, int weight, UserOptions* options, int page) {
  if (!options || weight < 0 || weight > 31) return;
  const size_t w = static_cast<size_t>(weight);
  const int pixels = page == kPagePrinterWeights ? options->PrintPixels[w] : options->WeightPixels[w];
  p::SetDlgItemText(dialog, kWeightPixelsEdit, std::to_string(pixels));
  InstanceRecord* first = GetInstanceTable()[kDefaultInstance].get();
  // The message below carries only the instance's index, so the weight and the dialog are put into
  // the records before it is sent.
  for (InstanceRecord* r : {instance, first}) {
    if (!r) continue;
    r->PreviewWeight = weight;
    r->ActiveDialogWindow = dialog;
  }
  if (!instance) return;
  // For a printer weight the screen entry is replaced while the sample is drawn. With 2 on screen
  // and 5 in print, the entry holds 5 during the message and 2 again after it. SendMessage returns
  // only once the message is handled, so the restore cannot come too early; a posted message would
  // break this.
  const int32_t screen = options->WeightPixels[w];
  if (page == kPagePrinterWeights) options->WeightPixels[w] = options->PrintPixels[w];
  p::Window view_window;
  // The current view's window is preferred. With no valid current view, or a view without a
  // window, the instance's own window takes the message.
  if (instance->CurrentView >= 0 && instance->CurrentView < kViewsPerInstance)
    if (const ViewRecord* v = instance->Views[static_cast<size_t>(instance->CurrentView)].get()) view_window = v->Window;
  if (!view_window) view_window = instance->ViewWindow;
  if (view_window) p::SendMessage(view_window, kMsgDrawWeightSample, 0, instance->Index);
  options->WeightPixels[w] = screen;
}

// These boxes work the other way round from kDependents: a checked box disables its controls, so
// they need their own function. The level's label follows its edit.
void EnableRedlineOptionControls(p::Window dialog) {
  const bool path = !Checked(dialog, 2061), level = !Checked(dialog, 2064);
  Enable(dialog, 2062, path);
  Enable(dialog, 2063, path);
  Enable(dialog, 2065, level);
  Enable(dialog, kRedlineLevelLabel, level);
}

void EnableViewOptionControls(p::Window dialog) {
  const bool on = !Checked(dialog, 2021);
  Enable(dialog, 2022, on);
  Enable(dialog, 2023, on);
}

void FillEnvironmentVariableList(p::Window dialog, UserOptions* options) {
  // Emptied before the null check, so a call without options leaves an empty list and not the old
  // lines.
  ToList(dialog, kEnvironmentList, p::LB_RESETCONTENT);
  if (!options) return;
  const p::Window list = p::GetDlgItem(dialog, kEnvironmentList);
  p::Rect client{};
  if (list) p::GetClientRect(list, &client);
  const p::DcHandle dc = list ? p::GetDC(list) : p::DcHandle();
  p::FontHandle font;
  p::FontHandle previous;
  if (dc) {
    // A freshly obtained device context has the default font, so the list's own font is selected
    // to measure the lines as the list draws them.
    font = p::FontHandle(static_cast<uint32_t>(p::SendMessage(list, p::WM_GETFONT, 0, 0)));
    if (font) previous = p::SelectObject(dc, font);
  }
  for (const NameValueNode* n = options->NameList; n; n = n->Next) {
    // Removal only blanks a node's name, so a blank name means a deleted variable.
    if (n->Name.empty()) continue;
    const std::string line = n->Name + " = " + n->Value;
    ToList(dialog, kEnvironmentList, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>(line.c_str()));
    p::Size size{};
    if (dc && p::GetTextExtentPoint(dc, line, &size) && size.cx > client.right)
      ToList(dialog, kEnvironmentList, p::LB_SETHORIZONTALEXTENT, static_cast<p::WPARAM>(size.cx + kExtentMargin));
  }
  if (dc) {
    if (font) p::SelectObject(dc, previous);
    p::ReleaseDC(list, dc);
  }
}

// Takes a whole list line such as "PATH = x" or just the name. The comparison ignores case, and
// only the first match is blanked. The node stays linked, so pointers to it remain valid.
void RemoveEnvironmentVariable(UserOptions* options, const char* line) {
  if (!options || !line) return;
  std::string name(line);
  const size_t at = name.find('=');
  if (at != std::string::npos) name.resize(at);
  TrimBlanks(name);
  for (NameValueNode* n = options->NameList; n; n = n->Next) {
    if (!n->Name.empty() && ::strcasecmp(n->Name.c_str(), name.c_str()) == 0) {
      n->Name.clear();
      return;
    }
  }
}

void ClearEnvironmentVariableNames(UserOptions* options) {
  if (!options) return;
  for (NameValueNode* n = options->NameList; n; n = n->Next) n->Name.clear();
}

// Numbers may be separated by commas, blanks or tabs, and empty pieces are skipped: "3, 5" gives 3
// and 5 with a count of 2. A piece without leading digits counts as 0, and whatever lies beyond
// capacity is ignored.
void ParseIntegerList(std::string_view text, int32_t* values, int* count, int capacity) {
  *count = 0;
  size_t at = 0;
  while (at < text.size() && *count < capacity) {
    const size_t end = text.find_first_of(", \t", at);
    const std::string piece(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (!piece.empty()) values[(*count)++] = static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
}

// Returns 1 for a message handled here and 0 to leave it to the default handling. Pages without
// weights leave painting to the default, as they have no sample to draw.
p::LRESULT OptionsDialog(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_INITDIALOG:
      Initialise(dialog, reinterpret_cast<const DialogRequest*>(lParam));
      return 1;
    case p::WM_COMMAND: return Command(dialog, p::LowWord(wParam), p::HighWord(wParam));
    case p::WM_PAINT:
      if (!IsWeightPage(State().page)) return 0;
      Paint(dialog);
      return 1;
    case p::WM_DRAWITEM:
      if (static_cast<int>(wParam) != kSampleBox) return 0;
      if (IsWeightPage(State().page)) SelectedWeightPreview(dialog);
      return 1;
    default: return 0;
  }
}

}  // namespace krt
