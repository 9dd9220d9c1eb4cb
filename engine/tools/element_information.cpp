// The element information services: the linkage decoder, the property and class texts, the walk
// over an element's components, the review of an element, its tag texts, the global-origin
// getter and the drawing's layout switch.
#include "engine/formats/dwg_document.h"
#include "engine/tools/element_information.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/message_format.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/property_grid.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/elements/selection_set.h"
#include "engine/tools/element_animation.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

// ---- Linkages ------------------------------------------------------------------------------

int DecodeLinkage(const uint16_t* words, int count, int n, LinkageInfo* information) {
  *information = LinkageInfo{};
  int offset = 0, length = 0;
  // Asking for a linkage past the last one ends here with the record still in its cleared state,
  // so a caller can count linkages by raising n until kNoSuchLinkage comes back.
  if (FindLinkage(words, count, n, 0, &offset, &length, nullptr) != n) return kNoSuchLinkage;
  // FindLinkage only gives linkages that lie wholly inside the block.
  const uint16_t* w = words + offset;
  // Joins two words, low word first: 2 and 1 give 2 + 65536 * 1 = 65538. The unsigned factor keeps
  // a high word of 0x8000 or more from overflowing a signed int; such a pair comes out negative.
  auto pair = [w](int low) { return static_cast<int32_t>(w[low] + 65536u * w[low + 1]); };
  information->Length = static_cast<int16_t>(length);
  // Too short to hold words 1 to 3. The result is a failure although Length is already filled in,
  // so callers must test the return value and not the fields.
  if (length < 4) return kNoSuchLinkage;
  information->Id = static_cast<int16_t>(w[1]);
  // Words 2 and 3 are stored here whatever the linkage's id is, so LineStyle means something only
  // once the caller has checked Id.
  information->LineStyle = pair(2);
  if (length == 4) {
    // Only the low 24 bits count in a four-word linkage. Words 0x0005 and 0x1201 join to
    // 0x12010005, and the mask leaves 0x010005, which is 65541. LineStyle keeps all 32 bits.
    information->Occurrence = information->Mslink = pair(2) & 0xFFFFFF;
    information->Entity = static_cast<int16_t>(w[1]);
    return 0;
  }
  // The fields below reach up to word 5, so a linkage of five to seven words is refused, with
  // Length, Id and LineStyle already set.
  if (length < 8) return kNoSuchLinkage;
  // Id 32 has its mslink in words 2 and 3 and its entity in word 4. Every other id has the entity
  // in word 3 and the mslink in words 4 and 5.
  if (w[1] == 32) {
    information->Mslink = pair(2);
    information->Entity = static_cast<int16_t>(w[4]);
  } else {
    information->Mslink = pair(4);
    information->Entity = static_cast<int16_t>(w[3]);
  }
  if (w[1] == kTagSetUserId) information->AssociationId = pair(2);
  if (w[1] == kFillColourUserId) information->FillColour = static_cast<int16_t>(w[4]);
  return 0;
}

// ---- Property and class texts ----------------------------------------------------------------

namespace {
// The second index is the bit's value: column 0 is the text for a clear bit, column 1 for a set
// one. The row order is the index that callers pass.
constexpr const char* kPropertyTexts[8][2] = {
    {"Solid", "Hole"},
    {"Snappable", "Nonsnappable"},
    {"Planar", "Nonplanar"},
    {"View dependent", "View independent"},
    {"No attribute data", "Attribute data"},
    {"Not Modified", "Modified"},
    {"Not New", "New"},
    {"Unlocked", "Locked"},
};
// "Constuction" is the text the system has always shown.
constexpr const char* kClassTexts[] = {"Primary",      "Pattern component", "Constuction",
                                       "Dimensioning", "Primary rule",      "Linear patterned",
                                       "Construction Rule"};
}  // namespace

// An index outside 0 to 7 leaves the caller's text as it was, so a string used again keeps its old
// content.
void GetElementPropertyText(int index, int bit, std::string* text) {
  if (index < 0 || index >= 8) return;
  *text = kPropertyTexts[index][bit ? 1 : 0];
}

void GetElementClassText(int index, std::string* text) {
  if (index < 0 || index >= static_cast<int>(std::size(kClassTexts))) return;
  *text = kClassTexts[index];
}

// ---- Components ----------------------------------------------------------------------------

int GetComponentPositions(int32_t position, int* count, std::vector<int32_t>* positions,
                          FileBlock* file) {
  *count = 0;
  // The list is optional: a null pointer asks for the count alone. It is emptied even when the
  // call then fails for want of a file.
  if (positions) positions->clear();
  if (!file) return kNoFileBlock;
  bool first_is_component = false;
  for (int32_t at = position;;) {
    int status = 0;
    ElementView e = LoadElementView(at, file, &status);
    // Failing to load the next element is the normal end once something has been counted. Only a
    // bad element length is passed on as an error regardless of the count.
    if (!e) return status == kElementLength ? kElementLength : (*count ? 0 : kNothingCounted);
    // A deleted element ends the walk and is not skipped, so components lying after it are not
    // counted.
    if (IsDeletedElement(e[0]) || e.length < 2) break;  // the end word too
    if (*count == 0) {
      // The starting element decides how far the walk goes. If it is itself a component, it is
      // counted alone. Otherwise it counts as the first, and the components directly behind it
      // follow until an element that is not one: a header with three components gives 4.
      first_is_component = IsComplexComponent(e[0]);
    } else if (!IsComplexComponent(e[0])) {
      break;
    }
    // The stored count leaves out the element's first two words, hence the limit less 2. Stopping
    // here leaves count and positions holding the elements gathered before this one.
    if (static_cast<int16_t>(e[element_word::kWordsToFollow]) > kMaxElementWords - 2)
      return kElementLength;
    if (positions) positions->push_back(at);
    ++*count;
    if (first_is_component) break;
    at += ElementLength(e.words);
  }
  return *count ? 0 : kNothingCounted;
}

// ---- Global origin and layouts ---------------------------------------------------------------

namespace {
constexpr double kPlaneCentre = 2147483648.0;
}  // namespace

// Shifts the stored origin by 2^31 on each axis: a stored -2147483648 gives 0, and a stored 0
// gives 2147483648. The sum is made in double, as it would not fit in 32 signed bits. On failure
// the point is not written.
int GetGlobalOriginOffset(int instance, Point3d* point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return kNoInstanceRecord;
  const auto& o = r->Settings->GlobalOrigin;
  *point = {o[0] + kPlaneCentre, o[1] + kPlaneCentre, o[2] + kPlaneCentre};
  return 0;
}

// An instance without a DWG document is not treated as an error: nothing is switched and the
// result is 0.
int SelectDwgLayout(int layout, int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->AttachedFiles || !r->AttachedFiles->Dwg) return 0;
  return r->AttachedFiles->Dwg->SelectLayout(layout);
}

// ---- Review ----------------------------------------------------------------------------------

namespace {

ToolState& Tools() { return Engine().tools; }

// The zero fill and the limit of one less than the field size keep the field terminated; longer
// text is cut off.
void CopyText(std::array<char, kReviewTextChars>* field, const std::string& text) {
  field->fill(0);
  std::memcpy(field->data(), text.data(), std::min(text.size(), field->size() - 1));
}

std::string FieldText(const std::array<char, kReviewTextChars>& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

// The element "Properties" window shows the table; one already open shows it afresh.
void ShowReviewInPropertyWindow(int instance, platform::Window view) {
  // This has to be read before the window is shown, because afterwards a grid exists in either
  // case and a new window could not be told from an old one.
  const bool was_open = PropertyWindowGrid() != nullptr;
  platform::Window shown;
  ShowPropertyWindow(DialogRequest{instance, &GetInstanceTable(), view}, &shown);
  PropWindow* grid = PropertyWindowGrid();
  if (was_open && grid) grid->FillFromReviewSettings(GetInstanceRecord(instance));
}

int ReportLocatedElement(ToolEvent& event);

}  // namespace

int StartReviewElement(ToolEvent& event) {
  // The accept goes in before the identify runs, so that the identified element's next data
  // point reaches it.
  InstanceRecord* r = StartIdentifyCommand(event, kKeepLocateCommand, kReviewLocateMode,
                                           ReportLocatedElement, kStrIdentifyElement);
  if (!r) return 0;
  r->ToolStatus.Slots.ElementFound = ShowReviewForElement;
  return StartIdentifyElement(event);
}

// Runs from the ElementFound slot. It fills the instance's review table from the current element
// and leaves it there, because ApplyReviewSetting later reads the edited values back from the same
// table.
int ShowReviewForElement(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  if (!e || !r->Settings) return 0;
  if (!r->Review) r->Review = std::make_unique<ReviewTable>();
  ReviewTable& t = *r->Review;
  e->Decode();
  t.Level = static_cast<int16_t>(e->GetLevel());
  t.Colour = static_cast<int16_t>(e->GetColor());
  t.Weight = static_cast<int16_t>(e->GetWeight());
  t.Style = static_cast<int16_t>(e->GetStyle());
  const ElementAnimationList* animations = r->Settings->Animations.get();
  // Animations are looked up by file and position. An element without any gives 0, so both rows
  // below read "False".
  const int bits = animations ? animations->GetBits(e->GetFileBlock(), e->GetFilePosition()) : 0;
  // These names are also the keys by which ApplyReviewSetting picks the change to make, so
  // renaming a row here means changing the comparison there. The first four rows are numbers, the
  // last two true or false.
  static constexpr const char* kNames[kReviewRows] = {"Level", "Color", "Weight",
                                                      "Style", "Flash", "Throb"};
  const int numbers[4] = {t.Level, t.Colour, t.Weight, t.Style};
  for (int i = 0; i < kReviewRows; ++i) {
    CopyText(&t.Names[static_cast<size_t>(i)], kNames[i]);
    t.Kinds[static_cast<size_t>(i)] = i < 4 ? kReviewRowNumber : kReviewRowTrueFalse;
  }
  for (int i = 0; i < 4; ++i) CopyText(&t.Values[static_cast<size_t>(i)], std::to_string(numbers[i]));
  CopyText(&t.Values[4], bits & animation_kind::kFlash ? "True" : "False");
  CopyText(&t.Values[5], bits & animation_kind::kThrob ? "True" : "False");
  t.RowCount = kReviewRows;
  t.ScreenX = event.X;
  t.ScreenY = event.Y;
  ShowReviewInPropertyWindow(instance, platform::Window(event.Window));
  return 0;
}

int ApplyReviewSetting(int instance, int row, int) {
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  // The row is checked against the table's own count and the array size, so nothing is read before
  // the table has been filled or beyond its end.
  if (!e || !r->Review || row < 0 || row >= std::min(r->Review->RowCount, kReviewRows)) return 0;
  const std::string name = FieldText(r->Review->Names[static_cast<size_t>(row)]);
  const std::string value = FieldText(r->Review->Values[static_cast<size_t>(row)]);
  // Only a capital T at the start switches an animation on, matching the "True" written by
  // ShowReviewForElement; "true" counts as off.
  const int on = !value.empty() && value[0] == 'T' ? 1 : 0;
  // Parsing stops at the first character that is no digit: "12x" gives 12, and text without a
  // number gives 0. The Flash and Throb rows ignore the result.
  const int number = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  if (name == "Flash") e->AnimateFlash(on);
  else if (name == "Throb") e->AnimateThrob(on);
  else if (name == "Level") e->ChangeLevel(number);
  else if (name == "Color") e->ChangeColor(number);
  else if (name == "Weight") e->ChangeWeight(number);
  else if (name == "Style") e->ChangeStyle(number);
  return 0;
}

// ---- Locate and report, the Select Tool --------------------------------------------------------

namespace {

// The accept of the locate-and-report and select commands: the located element to the host.
int ReportLocatedElement(ToolEvent& event) {
  const int instance = event.Instance;
  // Puts the identify step back on the data point first, so that the next click looks for another
  // element even when nothing is reported below.
  InstanceRecord* r = ResumeIdentify(event);
  if (!r || !r->Settings) return 0;
  const LocatedElementRef& l = r->Settings->LocatedElement;
  if (!l.File) return 0;
  // Must come before the report is filled: x, y and z are taken from the cursor point that this
  // call sets from the event's pixel. The casts drop any fraction.
  SetCursorPointFromPixel(r, event.X, event.Y);
  LocatedElementReport report;
  report.instance = instance;
  report.accept = 1;
  report.x = static_cast<int32_t>(r->CursorPoint[0]);
  report.y = static_cast<int32_t>(r->CursorPoint[1]);
  report.z = static_cast<int32_t>(r->CursorPoint[2]);
  report.file_name = l.File->Name;
  // File number 0 stands for an element that was not located through an attached file.
  report.file_number = static_cast<int16_t>(l.Node ? l.Node->Number : 0);
  report.file_position = l.ElementPosition;
  HostElementLocated(report);
  return 0;
}

// Finding an element empties the selection set and starts the tool afresh, which also puts this
// handler back into its slot for the next element.
int SelectFound(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (r && r->Selection) r->Selection->RemoveAll();
  return StartSelectTool(event);
}

}  // namespace

// Common start of the identify tools: a data point runs the identify step, and accept receives the
// element. Callers that need the ElementFound, ElementNotFound or Restart slots must fill them on
// the returned record after this call. Null means that the instance has no record.
InstanceRecord* StartIdentifyCommand(ToolEvent& event, int command, int mode, ToolHandler accept,
                                     int prompt) {
  const int instance = event.Instance;
  ResetTool(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return nullptr;
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  if (command != kKeepLocateCommand) r->CurrentCommand = command;
  // A negative mode stands for the instance's own edit locate mode.
  SetAllLocateTypes(instance, mode < 0 ? r->EditLocateMode : mode);
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Reset = nullptr;
  r->ToolStatus.Slots.Accept = accept;
  HostShowPrompt(instance, LoadResourceString(prompt));
  return r;
}

InstanceRecord* ResumeIdentify(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return nullptr;
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  UnhighlightCurrentElement(event.Instance);
  return r;
}

int StartReportElement(ToolEvent& event) {
  StartIdentifyCommand(event, kReportLocateCommand, kAnalyzeLocateMode, ReportLocatedElement,
                       kStrIdentifyElement);
  return 0;
}

int StartSelectTool(ToolEvent& event) {
  InstanceRecord* r = StartIdentifyCommand(event, kSelectLocateCommand, kEditLocateMode,
                                           ReportLocatedElement, kStrSelectElement);
  if (!r) return 0;
  // With the tool itself in the not-found and restart slots, a miss or a restart leads back to the
  // same prompt and the Select Tool stays active.
  r->ToolStatus.Slots.ElementFound = SelectFound;
  r->ToolStatus.Slots.ElementNotFound = StartSelectTool;
  r->ToolStatus.Slots.Restart = StartSelectTool;
  return 0;
}

// ---- Display Tag Text ------------------------------------------------------------------------

namespace {

int AcceptTagText(ToolEvent& event) {
  const int instance = event.Instance;
  if (!ResumeIdentify(event)) return 0;
  platform::Window& open = ModelessSlotWindow(kSlotTagText);
  // The slot can still hold the handle of a window that is gone, so the handle alone does not
  // prove that the dialog is open. An open dialog is only filled again, without a second
  // command-done message.
  if (open && platform::IsWindow(open)) {
    FillTagTextDialog(0, Tools().IdentifyEvent.Instance);
    return 0;
  }
  // Opening the dialog asks the host to fill it; a host that does not answer the request
  // leaves it to be filled here.
  ShowTagTextDlgBox(DialogRequest{instance, &GetInstanceTable(), platform::Window(event.Window)}, nullptr);
  FillTagTextDialog(0, instance);
  HostCommandDone(instance, kStrDisplayTagText, "");
  return 0;
}

}  // namespace

void StartDisplayTagText(ToolEvent& event) {
  InstanceRecord* r = StartIdentifyCommand(event, kKeepLocateCommand, kAnalyzeLocateMode, AcceptTagText,
                                           kStrIdentifyElement);
  if (r) HostShowCommand(event.Instance, LoadResourceString(kStrDisplayTagText));
}

int FillTagTextDialog(int, int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  const platform::Window dialog = r->DialogWindow;
  // The instance's dialog window may be a different dialog, so the tag list must be present in it
  // before anything is written.
  if (!dialog || !platform::IsWindow(dialog) || !platform::GetDlgItem(dialog, kTagTextList)) return 0;
  platform::SendDlgItemMessage(dialog, kTagTextList, platform::LB_RESETCONTENT, 0, 0);
  // Set before the element is examined, so that each early return below leaves an empty list under
  // a fitting caption.
  platform::SetDlgItemText(dialog, kTagTextCaption, "No tag text found");
  CurrentElement* e = FileCurrentElement(r);
  if (!e || e->CheckValid() != 0) return 0;
  const int n = e->GetTagTextCount();
  if (n <= 0) return 0;
  platform::SetDlgItemText(dialog, kTagTextCaption, FormatString("num tag text = %d", n));
  for (int i = 0; i < n; ++i) {
    char text[kTagTextDialogChars + 1] = {};
    // A tag whose text cannot be extracted is passed over, so the list can have fewer rows than
    // the caption says: with 3 tags and one failure it shows 2.
    if (e->ExtractTagText(i, text, sizeof text) < 0) continue;
    // The length is bounded by the buffer, so the row does not depend on the extracted text being
    // terminated.
    const std::string row(text, strnlen(text, kTagTextDialogChars));
    platform::SendDlgItemMessage(dialog, kTagTextList, platform::LB_ADDSTRING, 0,
                                 reinterpret_cast<platform::LPARAM>(row.c_str()));
  }
  return 0;
}

}  // namespace krt
