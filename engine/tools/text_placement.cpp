/*
 * Places single texts and text nodes that follow the cursor, and replaces the text of an
 * identified element. The lines to place sit in the shared tool state: a start method fills them
 * from its argument or a dialog and installs a motion handler, and each motion rebuilds the
 * dynamic element from them until a data point writes it. The motion handler in the slot also
 * tells the data point whether a text or a node is wanted. Editing identifies an element first,
 * passes its text through a dialog, replaces the element and then waits for the next one.
 */
#include "engine/tools/text_placement.h"

#include <climits>
#include <string>
#include <vector>

#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/display/element_display.h"
#include "engine/display/text_strings.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/text_builders.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/text_services.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr int kEditTextChars = 512;

ToolState& Tools() { return Engine().tools; }

// Runs a text dialog for the tools' lines: their count, or kTextDialogCancelled.
int AskForLines(const ToolEvent& event, int (*dialog)(const DialogRequest&)) {
  const DialogRequest request{event.Instance, &GetInstanceTable(), platform::Window(event.Window)};
  const int count = dialog(request);
  // Starting at 1 puts FollowCursor into its quiet phase; this happens after a cancelled dialog
  // too.
  Tools().TextDialogRedrawCounter = 1;
  if (count == kTextDialogCancelled) return count;
  std::vector<std::string>& lines = Tools().ToolTextLines;
  lines = Engine().dialogs.text_dialog.Lines;
  // SplitTextIntoLines cuts a text given as an argument to the same length, so lines from both
  // sources keep one limit.
  for (std::string& line : lines) CutTextLine(&line);
  return count;
}

// The first line as a text, or every line as a node, at the point.
int BuildPlacedText(int instance, bool node, const Point3d& at, const ElementAttributes* attributes,
                    ElementChain* chain) {
  const std::vector<std::string>& lines = Tools().ToolTextLines;
  // With no line there is nothing to build; ReplaceEditedText tests for this nonzero result and
  // goes back to the old element.
  if (lines.empty()) return kTooFewPoints;
  if (!node) return CreateTextElement(instance, 0, at, attributes, lines[0].c_str(), chain);
  // The pointers refer to the strings in ToolTextLines, which must not change until the node is
  // built.
  std::vector<const char*> texts;
  for (const std::string& line : lines) texts.push_back(line.c_str());
  return CreateTextNodeElement(instance, at, attributes, texts.data(), static_cast<int>(texts.size()), chain);
}

// Reads the choice back from the motion slot. Only TextDynamics means a single text, so an empty
// slot, another handler or a missing instance counts as a node.
bool PlacesNode(int instance) {
  const ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  return !slots || slots->Motion != TextDynamics;
}

// Hides the old image, rebuilds the text at the new point and shows it again. Drawing in XOR
// erases by drawing the same image twice, so the hide must come before the chain is rebuilt.
int FollowCursor(ToolEvent& event, bool node) {
  const int instance = event.Instance;
  ToolState& tools = Tools();
  ElementChain& text = tools.ToolElementA;
  const bool quiet = tools.TextDialogRedrawCounter != 0;
  if (!quiet) HideDynamicElement(&text);
  // Emptying the points first makes point 0 the one this motion adds.
  ClearDataPoints();
  ApplyPointKeepTentative(instance, event.X, event.Y);
  Point3d at;
  if (GetDataPoint(&at, 0) == 0) BuildPlacedText(instance, node, at, nullptr, &text);
  if (!quiet && text.Count > 0) ShowDynamicElement(&text);
  // Right after a dialog the view is still being repainted under it: the first motions only
  // build, and drawing in XOR starts once they are over.
  if (quiet && ++tools.TextDialogRedrawCounter > kTextDialogQuietMotions) {
    // The dialog leaves the counter at 1, so the first three motions raise it to 2, 3 and 4, and
    // the fourth makes it 5, which is over the limit of 4 and ends the phase.
    tools.TextDialogRedrawCounter = 0;
    // This chain was built but never drawn. The next motion begins by hiding it, and in XOR hiding
    // what is not on the screen would draw it.
    text.Count = 0;
  }
  // The data point and arrow key slots are set here and not in the start methods, so they are in
  // place once a first motion has run.
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) {
    slots->DataPoint = TextDataPoint;
    slots->Motion = node ? TextNodeDynamics : TextDynamics;
    slots->ArrowKeys = ApplyTextKeyScaleRotation;
  }
  return 0;
}

}  // namespace

int StartPlaceText(ToolEvent& event, const std::string& text) {
  const int instance = event.Instance;
  int result = 0;
  if (!text.empty()) SplitTextIntoLines(&Tools().ToolTextLines, text);
  else result = AskForLines(event, ShowTextDialog);
  if (result == kTextDialogCancelled) return ResetTool(instance), 0;
  InstallDefaultToolHandlers(event);
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  if (!slots || Tools().ToolTextLines.empty()) return ResetTool(instance), 0;
  // A text passed in leaves result at 0, so only its first line is placed even when it has
  // several; a dialog count of 2 or more selects the node.
  slots->Motion = result < 2 ? TextDynamics : TextNodeDynamics;
  SetPendingCommand(instance, kPendingSinglePoint, kPlaceTextCommand, 0);
  return 0;
}

int StartPlaceTextNode(ToolEvent& event, const std::string& text) {
  const int instance = event.Instance;
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Motion = nullptr;
  ResetTool(instance);
  HideDynamicElement(&Tools().ToolElementA);
  int result = 0;
  if (!text.empty()) SplitTextIntoLines(&Tools().ToolTextLines, text);
  else result = AskForLines(event, ShowTextNodeDialog);
  if (result == kTextDialogCancelled) return ResetTool(instance), 0;
  // Fetched after the dialog and not before it, so an instance that is gone by then gives null.
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  if (!slots) return 0;
  slots->Motion = nullptr;
  InstallDefaultToolHandlers(event);
  if ((slots = GetToolHandlerSlots(instance)) == nullptr) return 0;
  slots->Motion = TextNodeDynamics;
  SetPendingCommand(instance, kPendingSinglePoint, kPlaceTextCommand, 0);
  // Runs one motion at once, which also installs the data point and arrow key handlers. After a
  // dialog it counts as the first of the quiet motions.
  return TextNodeDynamics(event);
}

// These two must stay separate functions, because PlacesNode compares the motion slot with the
// address of TextDynamics.
int TextDynamics(ToolEvent& event) { return FollowCursor(event, false); }
int TextNodeDynamics(ToolEvent& event) { return FollowCursor(event, true); }

int TextDataPoint(ToolEvent& event) {
  const int instance = event.Instance;
  // Read before ResetTool empties the slots; after that PlacesNode would answer node for a single
  // text too.
  const bool node = PlacesNode(instance);
  ElementChain& text = Tools().ToolElementA;
  ClearDataPoints();
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  HideDynamicElement(&text);
  // The element is built afresh into the chain the writer hands over, not taken from the dynamic
  // one.
  const bool written = WriteToolElement(instance, [node](int i, ElementChain* chain) {
    Point3d at;
    if (GetDataPoint(&at, 0) != 0) return kTooFewPoints;
    return BuildPlacedText(i, node, at, nullptr, chain);
  });
  // In repeat mode the start method runs again without a text, so the dialog asks for the next
  // one.
  if (event.OneShot) ResetTool(instance);
  else if (!Tools().PlaceRepeatMode) ResetTool(instance);
  else if (node) StartPlaceTextNode(event);
  else StartPlaceText(event);
  // A text the file did not take is neither drawn nor reported.
  if (written) HostCommandDone(instance, node ? kPlaceTextNodeDone : kPlaceTextDone, "");
  return 0;
}

int ApplyTextKeyScaleRotation(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return 0;
  std::array<double, 4>& pending = s->ArrowTransform;
  const double width = s->ActiveWidth * pending[0];
  const double height = s->ActiveHeight * pending[1];
  if (r->ActiveKind == kKindDwg) {
    if (width > 0) s->ActiveWidth = width;
    if (height > 0) s->ActiveHeight = height;
  } else {
    // The scaled and rounded size has to fit a 32-bit integer, which holds up to about 12.88
    // million units.
    auto fits = [](double size) { return size * kTextSizeFieldFactor + 0.5 <= static_cast<double>(INT_MAX); };
    // If either size does not fit, both stay as they are, so the proportion of width to height is
    // kept.
    if (fits(width) && fits(height)) {
      s->ActiveWidth = width;
      s->ActiveHeight = height;
    }
    // Shrinking 10 by 0.9 gives 9, which is raised to 10 again.
    if (s->ActiveWidth <= kMinimumArrowTextSize) s->ActiveWidth = kMinimumArrowTextSize;
    if (s->ActiveHeight <= kMinimumArrowTextSize) s->ActiveHeight = kMinimumArrowTextSize;
  }
  s->ActiveAngle += pending[3];
  // One turn is enough for steps of 5 degrees from an angle within the circle: 358 + 5 = 363
  // becomes 3, and 2 - 5 = -3 becomes 357.
  if (s->ActiveAngle >= 360) s->ActiveAngle -= 360;
  else if (s->ActiveAngle < 0) s->ActiveAngle += 360;
  // Back to neutral values, so that the same step is not applied twice.
  pending = {1.0, 1.0, 1.0, 0.0};
  PostTextSettingsRefresh();
  return CallToolHandler(event.Instance, ToolSlot::Motion, event);
}

// ---- Edit Text -------------------------------------------------------------------------------

namespace {

// Fonts whose fraction texts are stored as their stacked characters.
bool StacksFractions(int font) { return font < 4 || font == 23 || font == 30 || font == 31; }

// The edited text replaces the old element by one kind-3 record: the new element goes in
// before the old one is deleted, so a write the file refuses loses nothing.
int ReplaceEditedText(ToolEvent& event, const LocatedElementRef& located, ElementAttributes& attributes,
                      int type) {
  const int instance = event.Instance;
  ToolState& tools = Tools();
  ElementChain& text = tools.ToolElementA;
  ElementChain& old_image = tools.ToolElementB;
  // The new text is built in the chain that holds the old one, so the old image is copied out
  // first.
  if (CopyElementChain(&old_image, &text) != 0) return StartEditText(event);
  HideDynamicElement(&text);
  text.Flags &= static_cast<uint16_t>(~(chain_flag::kActiveSymbology | chain_flag::kApplyAngle | chain_flag::kNoOffset));
  ClearDataPoints();
  AddDataPoint(instance, attributes.TextOrigin);
  const bool node = type == element_type::kTextNode;
  if (BuildPlacedText(instance, node, attributes.TextOrigin, &attributes, &text) != 0) {
    // EditTextAccept has already erased the old text from the views, so it must be drawn again
    // when nothing replaces it.
    DrawElementNormal(&old_image);
    return StartEditText(event);
  }
  // The new text goes into the edited text's own file, which must be the write file: a text of
  // a reference, or of the design while redlining, stays as it is.
  ArmElementAppend();
  if (ReplaceToolElement(instance, located.File, located.ElementPosition, located.Node, &old_image, &text) != 0) {
    DrawElementNormal(&old_image);
    return StartEditText(event);
  }
  DrawElementNormal(&text);
  // The text now stands in the views as a normal element. StartEditText resets the tool, which
  // hides this chain, so it is emptied first.
  text.Count = 0;
  return StartEditText(event);
}

}  // namespace

int StartEditText(ToolEvent& event) {
  const int instance = event.Instance;
  // The reset empties the slots, so the handlers below can only be installed after it.
  ResetTool(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  r->CurrentCommand = kEditTextLocateCommand;
  SetAllLocateTypes(instance, r->EditLocateMode);
  SetTextLocateTypes(instance);
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Reset = nullptr;
  // Once an element is identified this handler moves into the data point slot, so the next data
  // point accepts the element.
  r->ToolStatus.Slots.Accept = EditTextAccept;
  ShowToolPrompt(instance, kStrIdentifyElement);
  return 0;
}

int EditTextAccept(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return 0;
  // A copy, because clearing the current element overwrites the reference in the settings.
  const LocatedElementRef located = r->Settings->LocatedElement;
  ElementAttributes attributes;
  ElementChain& text = Tools().ToolElementA;
  CurrentElement* current = FileCurrentElement(r);
  if (!located.File || GetTextElementInfo(instance, located.File, located.ElementPosition, &attributes) != 0 ||
      ReadElementChain(located.File, located.ElementPosition, &text) != 0 || !current ||
      current->SetFromFilePosition(located.File, located.ElementPosition, located.Node) != 0)
    return StartEditText(event);
  char buffer[kEditTextChars] = {};
  current->ExtractText(buffer, kEditTextChars, 1);
  TextDialogRecord& dialog = Engine().dialogs.text_dialog;
  dialog.Text = buffer;
  const DialogRequest request{instance, &GetInstanceTable(), platform::Window(event.Window)};
  if (ShowTextEditDialog(request) == kTextDialogCancelled) return StartEditText(event);
  // Only an element of the file being written can be replaced; nothing is erased before that.
  if (int refused = PrepareRedlineWriteFor(instance, located.File); refused != 0) {
    StartEditText(event);
    return refused;
  }
  EraseElementInViews(&text);
  // SplitTextIntoLines drops line feeds only; a carriage return would stay at the end of each
  // line.
  std::string edited = ReplaceAllSubstrings(dialog.Text, "\r\n", "\n");
  // Encoded before the split, so the line limit counts the characters as they are stored.
  if (StacksFractions(attributes.Font)) EncodeStackedFractions(edited);
  SplitTextIntoLines(&Tools().ToolTextLines, edited);
  int type = ElementType(LinkElement(&text)[0]);
  // A text that grew to several lines becomes a node, while a node stays one even with a single
  // line left.
  if (type == element_type::kText && Tools().ToolTextLines.size() > 1) type = element_type::kTextNode;
  return ReplaceEditedText(event, located, attributes, type);
}

}  // namespace krt
