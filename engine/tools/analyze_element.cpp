// Analyze: an identified element's header, class, properties, range, type-specific values,
// points and linkages, shown in the analyze dialog or sent to the container as data lines.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/text_strings.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/text_decode.h"
#include "engine/tools/element_information.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/tool_state.h"
#include "platform/dialogs/dialogs.h"

namespace krt {
namespace {

// Holds two separate targets, InDialog and ToHost, so stepping through components in the dialog
// does not move the container's position. LinesAvailable guards the container's next and previous
// command.
AnalyzeState& Analyze() { return Engine().tools.Analyze; }

// One text pair for each of bits 15 down to 8 of the properties word.
constexpr int kPropertyTextCount = 8;
constexpr int kClassTextCount = 7;
// Attribute linkages are listed up to this many words.
constexpr int kMaxListedLinkageWords = 767;
// Characters of a text element's string the decoder gives at most, and of its 16-bit form.
constexpr int kTextChars = 256;
constexpr int kWideTextChars = 512;

// Where the items of one analysis go: the analyze dialog's controls and list, or data lines to
// the host.
struct AnalyzeOutput {
  int instance = 0;
  platform::Window dialog;  // none: to the container

  // The empty window is the sole mark of the container as destination, so the code that fills a
  // dialog must keep a valid window here.
  bool ToHost() const { return !dialog; }
  void Line(const std::string& text) const { AddAnalyzeLine(instance, dialog, ToHost() ? 1 : 0, text); }
  // An item the container gets as its text and the dialog shows in its control.
  void Item(const std::string& text, int control, const std::string& control_text) const {
    // The container gets a labelled text because it has no controls to tell the items apart, while
    // a control may show the bare value: "Level = 5" against "5".
    if (ToHost()) SendAnalyzeText(instance, text);
    else platform::SetDlgItemText(dialog, control, control_text);
  }
  void Item(const std::string& text, int control) const { Item(text, control, text); }
  // A combo of the dialog: its items and the selected one; the container gets that one's text.
  void Combo(int control, const std::vector<std::string>& items, int selected, const std::string& text) const {
    // The container is sent the chosen text alone; the other choices matter just to someone
    // looking at the combo.
    if (ToHost()) {
      SendAnalyzeText(instance, text);
      return;
    }
    // Emptied first because stepping to another component fills the same combo again. AddComboItem
    // selects every row it adds, so the wanted selection has to be set after the loop.
    platform::SendDlgItemMessage(dialog, control, platform::CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) AddComboItem(control, item);
    platform::SendDlgItemMessage(dialog, control, platform::CB_SETCURSEL, static_cast<platform::WPARAM>(selected), 0);
  }
  // The item appended and selected.
  void AddComboItem(int control, const std::string& item) const {
    // CB_ADDSTRING returns the row where the string landed, which in a sorted combo need not be
    // the last one; that row is then selected.
    const auto row = platform::SendDlgItemMessage(dialog, control, platform::CB_ADDSTRING, 0,
                                                  reinterpret_cast<platform::LPARAM>(item.c_str()));
    platform::SendDlgItemMessage(dialog, control, platform::CB_SETCURSEL, static_cast<platform::WPARAM>(row), 0);
  }
  // Has no container branch, so callers test ToHost() first.
  void Enable(int control, bool on) const { platform::EnableWindow(platform::GetDlgItem(dialog, control), on); }
};

std::string Number(long value) { return FormatString("%ld", value); }

// The three rows of a rotation and its angles, as the 3D steps list them.
void MatrixLines(const AnalyzeOutput& out, const RotationMatrix& m) {
  // Rows are printed in the matrix's own order, followed by one line with the angles derived from
  // it.
  for (int row = 0; row < 3; ++row)
    out.Line(FormatString("%f , %f , %f", m.at(row, 0), m.at(row, 1), m.at(row, 2)));
  double ax = 0, ay = 0, az = 0;
  GetRotationAngles(m, &ax, &ay, &az);
  out.Line(FormatString("xangle %f , yangle %f , zangle %f", ax, ay, az));
}

// Drawing entities: their vertices, space, attribute texts, layer and line type.
void DrawingLines(const AnalyzeOutput& out, CurrentElement* e) {
  // The values come from the current element's getters and not from element words, so without a
  // current element there is nothing to list.
  if (!e) return;
  // The list is borrowed, and PointLines fills the same shared list 0. Its points are therefore
  // printed at once and not kept.
  PointList* list = SharedPointList(0);
  int type = 0, count = 0;
  if (list && e->GetPoints(0, &type, list, &count, 0) == 0)
    for (int i = 0; i < list->count(); ++i)
      out.Line(FormatString("%f , %f , %f", (*list)[i].x, (*list)[i].y, (*list)[i].z));
  // FillAnalyzeInformation returns for a drawing before it fills the class combo with class texts,
  // so the dialog shows the space there. The container is not sent this item.
  if (!out.ToHost()) out.AddComboItem(analyze_control::kClass, e->IsPaperSpace() ? "PaperSpace" : "ModelSpace");
  char text[kDwgAttributeTextBytes] = {};
  // Types 15 and 16 both have a tag and a prompt; a value is read for type 15 alone.
  if (e->GetType() == 15 || e->GetType() == 16) {
    e->GetAttribTag(text, sizeof text);
    out.Line(FormatString("Tag=%s", text));
    e->GetAttribPrompt(text, sizeof text);
    out.Line(FormatString("Prompt=%s", text));
    if (e->GetType() == 15) {
      e->GetAttribValue(text, sizeof text);
      out.Line(FormatString("Value=%s", text));
    }
  }
  // The one buffer serves all these texts in turn, so each must be sent before the next getter
  // overwrites it.
  e->GetLevelName(text, sizeof text);
  out.Line(std::string("Layer ") + text);
  e->GetStyleName(text, sizeof text);
  out.Line(std::string("Linetype ") + text);
}

// ReadCellPlacement decodes the placement by file kind. A 3D file yields three scales and three
// angles; any other kind prints the flat form with one angle and two scales.
void CellLines(const AnalyzeOutput& out, ElementView e, int kind) {
  ElementAttributes a;
  ReadCellPlacement(kind, e, &a);
  out.Line(FormatString("Cellname = %s", std::string(AttributeName(a.CellName)).c_str()));
  // The cast cuts the fraction off toward zero: 12.9 is listed as 12 and -12.9 as -12.
  const long x = static_cast<long>(a.Origin.x), y = static_cast<long>(a.Origin.y);
  if (kind != kKindDgn3d) {
    out.Line(FormatString("x-origin = %ld y-origin = %ld", x, y));
    out.Line(FormatString("angle = %f scalex = %f scaley = %f", a.ZAngle, a.XScale, a.YScale));
    return;
  }
  out.Line(FormatString("x-origin = %ld y-origin = %ld z-origin %ld", x, y,
                        static_cast<long>(a.Origin.z)));
  out.Line(FormatString("scalex = %f scaley = %f scalez = %f", a.XScale, a.YScale, a.ZScale));
  out.Line(FormatString("anglex = %f angley = %f anglez = %f", a.XAngle, a.YAngle, a.ZAngle));
}

void ConicLines(const AnalyzeOutput& out, ElementView e, int kind) {
  ElementAttributes a;
  const bool arc = e.Type() == element_type::kArc;
  // The two decoders fill the same record, which lets the lines below serve both types. An element
  // that cannot be decoded adds no lines, and the rest of the analysis goes on.
  if ((arc ? DecodeArc(e, kind, &a) : DecodeEllipse(e, kind, &a)) != 0) return;
  if (arc) out.Line(FormatString("start angle %f sweep angle %f", a.StartAngle, a.SweepAngle));
  out.Line(FormatString("major axis %f minor axis %f", a.PrimaryAxis, a.SecondaryAxis));
  // A flat conic is turned by one angle, a 3D one by a full matrix, hence the different endings.
  if (kind != kKindDgn3d) {
    out.Line(FormatString("x origin %f y origin %f", a.Origin.x, a.Origin.y));
    out.Line(FormatString("rotation angle %f", a.Rotation));
    return;
  }
  out.Line(FormatString("x origin %f", a.Origin.x));
  out.Line(FormatString("y origin %f", a.Origin.y));
  out.Line(FormatString("z origin %f", a.Origin.z));
  MatrixLines(out, a.Matrix);
}

// The string of a text element as the analysis shows it: a 16-bit text converted.
void TextStringLines(const AnalyzeOutput& out, const char* characters, int count) {
  // The count is that of the characters the caller can vouch for, not necessarily the one the
  // element claims. It must be tested before the first byte is looked at.
  out.Line(FormatString("Numchars = %d", count));
  const auto* bytes = reinterpret_cast<const uint8_t*>(characters);
  if (count <= 0) {
    out.Line("NO CHARACTERS PRESENT");
  } else if (bytes[0] == 0xFF) {
    // A first byte of 0xFF marks the string as 16-bit text, which has to be decoded before it can
    // be printed.
    char decoded[kWideTextChars + 1] = {};
    const int n = DecodeWideText(bytes, count, decoded, kWideTextChars);
    // The first character is put together low byte first: bytes 0xFF 0xFE give 255 + 254 * 256 =
    // 65279. With a single byte there is no high half, and 255 is shown.
    const int first = count >= 2 ? bytes[0] | bytes[1] << 8 : bytes[0];
    // A negative decoder result is raised to 0, since the cast to size_t would otherwise turn it
    // into an enormous length.
    out.Line(FormatString("firstwidechar = %d textstring = %s", first,
                          std::string(decoded, static_cast<size_t>(std::max(n, 0))).c_str()));
  } else {
    // The string is built from pointer and count, so it needs no terminator when the text fills
    // the whole buffer.
    out.Line(FormatString("firstchar = %d textstring = %s", bytes[0],
                          std::string(characters, static_cast<size_t>(count)).c_str()));
  }
}

// Text nodes and text elements go through different decoders but fill the same locals, so font,
// origin, size and angle are printed once at the end for both. A failed decode leaves without
// those lines.
void TextLines(const AnalyzeOutput& out, ElementView e, int kind) {
  const int dimension = kind == kKindDgn3d ? 3 : 2;
  int justification = 0, font = 0;
  double length = 0, height = 0, angles[3] = {};
  Point3d origin;
  RotationMatrix matrix;
  if (e.Type() == element_type::kTextNode) {
    int strings = 0, node = 0, used = 0, most = 0;
    double spacing = 0;
    if (DecodeTextNode(dimension, e, &strings, &node, &used, &most, &justification, &font,
                       &spacing, &length, &height, angles, &origin, &matrix) != 0)
      return;
    out.Line(FormatString("Number of text strings = %d", strings));
    out.Line(FormatString("textnode spacing = %ld", static_cast<long>(spacing)));
    out.Line(FormatString("textnode number = %ld", static_cast<long>(node)));
  } else {
    int count = 0, fields = 0;
    char characters[kTextChars] = {};
    if (DecodeTextElement(out.instance, dimension, e, &justification, &font, &count, &fields,
                          &length, &height, angles, &origin, characters, &matrix) != 0)
      return;
    // The decoder writes at most its buffer's characters, whatever count the element claims.
    TextStringLines(out, characters, std::min<int>(count, static_cast<int>(strnlen(characters, kTextChars))));
  }
  out.Line(FormatString("font = %d justification = %d", font, justification));
  if (dimension == 2)
    out.Line(FormatString("xorg = %f, yorg = %f", origin.x, origin.y));
  else
    out.Line(FormatString("xorg = %f, yorg = %f zorg = %f", origin.x, origin.y, origin.z));
  out.Line(FormatString("length = %ld, height = %ld", static_cast<long>(length), static_cast<long>(height)));
  // The third angle, about z, is the one that applies in a flat file; a 3D file gets the full
  // matrix as well.
  out.Line(FormatString("angle = %f", angles[2]));
  if (dimension == 3) MatrixLines(out, matrix);
}

// Lists the points of the current element, not of the word view, so the caller must have selected
// the right component beforehand. Coordinates are cut to whole units, unlike the %f form used for
// drawings.
void PointLines(const AnalyzeOutput& out, CurrentElement* e, int kind) {
  PointList* list = SharedPointList(0);
  int type = 0, count = 0;
  if (!e || !list || e->GetPoints(0, &type, list, &count, 0) != 0) return;
  for (int i = 0; i < list->count(); ++i) {
    const Point3d& p = (*list)[i];
    if (kind == kKindDgn3d)
      out.Line(FormatString("%ld,%ld,%ld", static_cast<long>(p.x), static_cast<long>(p.y), static_cast<long>(p.z)));
    else
      out.Line(FormatString("%ld,%ld", static_cast<long>(p.x), static_cast<long>(p.y)));
  }
}

// The linkage words in rows of four, with their bytes as characters; only words inside the
// element are read.
void LinkageLines(const AnalyzeOutput& out, ElementView e) {
  // The checks run in this order because ElementLength and ElementLinkageArea get a bare pointer
  // and cannot see where the view ends: first the view must reach past the properties word, then
  // the length the element claims must fit into it.
  const uint16_t* area = nullptr;
  int area_length = 0;
  if (e.length <= element_word::kProperties || ElementLength(e.words) > e.length ||
      !ElementLinkageArea(e.words, &area, &area_length))
    return;
  // Both the count of linkages and the rows cover this shortened area: an area of 1000 words is
  // reported and listed as 767.
  const int words = std::min(area_length, kMaxListedLinkageWords);
  if (words <= 0) return;
  out.Line(FormatString("Attribute linkage size %d Total # of linkages %d", words,
                        CountLinkages(area, words, 0, nullptr, nullptr)));
  // The last row may be short: 6 words give a row of four at 0 and a row of two at 4.
  for (int at = 0; at < words; at += 4) {
    std::string hex, chars;
    for (int k = at; k < std::min(at + 4, words); ++k) {
      hex += FormatString(k == at ? "%04x" : " %04x", area[k]);
      // Low byte first, as the bytes lie in the file: word 0x4142 shows as "BA". Codes below 32 or
      // above 127 become blanks, so every word keeps its two character places.
      for (int b : {area[k] & 0xFF, area[k] >> 8}) chars += b < 32 || b > 127 ? ' ' : static_cast<char>(b);
    }
    out.Line(hex + " .... " + chars);
  }
}

// A word of the element's header, 0 where the element ends before it.
uint16_t HeaderWord(ElementView e, int word) { return word < e.length ? e[word] : 0; }

}  // namespace

// Sends one component's items in a fixed order, which is the order the container receives them in.
// Header fields and type-specific values are decoded from the given words; a drawing's values and
// the vertices come from the instance's current element, so both must describe the same component.
// The index counts from 0, and position is in 16-bit words.
void FillAnalyzeInformation(int instance, platform::Window dialog, int to_host, FileBlock* file,
                            ElementView element, int index, int count, int32_t position) {
  // A nonzero to_host overrides a dialog that was passed along. An empty dialog also leads to the
  // container, whatever to_host says.
  const AnalyzeOutput out{instance, to_host ? platform::Window() : dialog};
  if (!out.ToHost() && !dialog) return;
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* current = r ? FileCurrentElement(r) : nullptr;
  // The element's own file decides, as it may differ in kind from the master file. The master's
  // kind is the fallback, and 2D the last resort.
  const int kind = file ? file->Kind : (r ? r->MasterKind : kKindDgn2d);
  const bool drawing = kind == kKindDwg;
  // Word 0 is read unconditionally for the level further down, so a design file element needs at
  // least one word. A drawing's entity is read through its getters and may come with an empty
  // view.
  if (!drawing && element.length < 1) return;
  // 1. The component buttons.
  if (!out.ToHost()) {
    // With 3 components, index 0 disables Previous and index 2 disables Next, since 2 + 1 equals
    // the count. A single component disables both.
    out.Enable(kAnalyzePreviousButton, index != 0);
    out.Enable(kAnalyzeNextButton, index + 1 != count);
  }
  // 2-5. Type, name, level and symbology.
  int type = 0, level = 0, colour = 0, weight = 0, style = 0;
  if (drawing) {
    if (!current) return;
    type = current->GetType(), level = current->GetLevel(), colour = current->GetColor();
    weight = current->GetWeight(), style = current->GetStyle();
  } else {
    type = element.Type();
    level = ElementLevel(element[0]);
    // An element that ends before its symbology word is decoded from 0 instead of from memory
    // behind it.
    DecodeSymbology(HeaderWord(element, element_word::kSymbology), &colour, &weight, &style);
  }
  // Shown counting from 1: index 0 of 3 reads "1 of 3".
  out.Item(FormatString("Type %d %d of %d", type, index + 1, count), analyze_control::kTypeAndComponent);
  std::string name;
  int has_vertices = 0;
  GetElementTypeName(instance, kind, type, &name, &has_vertices);
  out.Item(name, analyze_control::kTypeName);
  out.Item(FormatString("Level = %d", level), analyze_control::kLevel, std::to_string(level));
  out.Item(FormatString("Color = %d Weight = %d Style = %d", colour, weight, style),
           analyze_control::kColour, std::to_string(colour));
  // The container already got weight and style in the colour line; the dialog has a control for
  // each.
  if (!out.ToHost()) {
    platform::SetDlgItemText(dialog, analyze_control::kWeight, std::to_string(weight));
    platform::SetDlgItemText(dialog, analyze_control::kStyle, std::to_string(style));
  }
  // 6. A drawing's entity ends here.
  if (drawing) {
    // The remaining steps interpret design file words, which a drawing's entity does not have.
    DrawingLines(out, current);
    return;
  }
  // 7. Where the element lies.
  const int words_to_follow = HeaderWord(element, element_word::kWordsToFollow);
  out.Item(FormatString("Wrds Foll=%d", words_to_follow), analyze_control::kWordsToFollow);
  // Two bytes to a word: position 300 is byte 600. The sector and word below are derived from the
  // same position.
  out.Item(FormatString("Pos=[byte %ld]", 2L * position), analyze_control::kBytePosition);
  const BlockAndWord at = PositionToBlockAndWord(position);
  out.Item(FormatString("Sec %d Wrd %d", at.block, at.word), analyze_control::kSectorAndWord);
  const int group = HeaderWord(element, element_word::kGraphicGroup);
  out.Item(FormatString("Graphic Group = %d", group), analyze_control::kGraphicGroup, std::to_string(group));
  // 8-9. Class and properties.
  const uint16_t properties = HeaderWord(element, element_word::kProperties);
  std::vector<std::string> texts;
  for (int i = 0; i < kClassTextCount; ++i) GetElementClassText(i, &texts.emplace_back());
  std::string text;
  // The class is the low three bits of the properties word. For 0x8003 the class is 3, and of the
  // eight property bits just bit 15, the first one listed, is set.
  GetElementClassText(properties & 7, &text);
  out.Combo(analyze_control::kClass, texts, properties & 7, text);
  for (int i = 0; i < kPropertyTextCount; ++i) {
    // Counts down from the top bit: i = 0 reads bit 15 and i = 7 reads bit 8.
    const int bit = (properties >> (15 - i)) & 1;
    std::vector<std::string> both(2);
    GetElementPropertyText(i, 0, &both[0]);
    GetElementPropertyText(i, 1, &both[1]);
    // The dialog offers the texts for both states with the current one selected; the container
    // gets the current one. The control numbers must run on from kFirstProperty in the order of
    // the bits.
    out.Combo(analyze_control::kFirstProperty + i, both, bit, both[static_cast<size_t>(bit)]);
  }
  // 10. The range.
  static constexpr const char* kRangeNames[6] = {"Xlow", "Ylow", "Zlow", "Xhigh", "Yhigh", "Zhigh"};
  for (int i = 0; i < 6; ++i) {
    // Every range value takes two words, so Xhigh (i = 3) starts 6 words after kRange. Both words
    // must lie inside the element, otherwise the value is listed as 0.
    const int word = element_word::kRange + 2 * i;
    const long value = word + 1 < element.length ? static_cast<long>(GetElementRangeValue(element.words, word)) : 0;
    out.Item(FormatString("%s = %ld", kRangeNames[i], value), analyze_control::kFirstRange + i,
             Number(value));
  }
  // The steps from here on append to the list, so it has to be emptied before them, or the lines
  // of the previous component would stay above the new ones.
  if (!out.ToHost()) platform::SendDlgItemMessage(dialog, analyze_control::kLines, platform::LB_RESETCONTENT, 0, 0);
  // 11-14. What the element's type holds.
  if (type == element_type::kCellHeader || type == element_type::kTextNode ||
      type == element_type::kChainHeader || type == element_type::kComplexShape)
    out.Line(FormatString("Words in description = %d", HeaderWord(element, element_word::kFirstBodyWord)));
  if (type == element_type::kCellHeader) CellLines(out, element, kind);
  if (type == element_type::kEllipse || type == element_type::kArc) ConicLines(out, element, kind);
  // TextLines and the helpers before it send nothing when decoding fails, so a damaged body still
  // leaves the header items and the linkages listed.
  if (type == element_type::kTextNode || type == element_type::kText) TextLines(out, element, kind);
  // 15. The points.
  if (has_vertices && type != element_type::kEllipse && type != element_type::kArc)
    PointLines(out, current, kind);
  // 16. The linkages.
  LinkageLines(out, element);
}

// ---- The analyze steps -------------------------------------------------------------------------

namespace {

// The current element's words, copied: the later reads of the analysis may move a read window.
std::vector<uint16_t> CurrentWords(CurrentElement* e) {
  // An in-memory chain hands out its words directly, and their length comes from the words
  // themselves; otherwise they are loaded by file position. Either way an empty vector means there
  // is nothing to read.
  if (e->InMemoryChain()) {
    const uint16_t* w = e->GetElementWords();
    if (!w) return {};
    const ElementView v = ViewOfWords(w);
    return {v.words, v.words + v.length};
  }
  const ElementView v = LoadElementView(e->GetFilePosition(), e->GetFileBlock());
  if (!v || v.length < 2) return {};
  return {v.words, v.words + v.length};
}

// The analyze target's component made current and analyzed.
void FillComponent(const AnalyzeTarget& t, platform::Window dialog) {
  // Carries out one display of a target, for the dialog and the container alike.
  InstanceRecord* r = GetInstanceRecord(t.Instance);
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  if (!e) return;
  // Must precede CurrentWords, which reads whatever component is selected. A count of 0 means the
  // element has no components to choose from, and the selection is left alone.
  if (t.Count > 0) e->SelectComponent(t.Index);
  const std::vector<uint16_t> words = CurrentWords(e);
  // An empty copy becomes a null view of length 0, which FillAnalyzeInformation accepts for a
  // drawing and otherwise ignores.
  const ElementView view{words.empty() ? nullptr : words.data(), static_cast<int>(words.size())};
  // The count is raised to at least 1 so that an element without components reads "1 of 1" and has
  // both step buttons disabled.
  FillAnalyzeInformation(t.Instance, dialog, dialog ? 0 : 1, e->GetFileBlock(), view, t.Index,
                         std::max(t.Count, 1), e->GetFilePosition());
}

// The next or previous component, staying within the element.
void StepTarget(AnalyzeTarget* t, bool next) {
  // Stops at the ends instead of wrapping: with 3 components, next at index 2 stays at 2. With a
  // count of 0 the inner max keeps the index at 0 instead of -1.
  t->Index = next ? std::min(t->Index + 1, std::max(t->Count - 1, 0)) : std::max(t->Index - 1, 0);
}

}  // namespace

// Mode 0 starts over with the located element, 1 goes to the next component and any other mode to
// the previous one. Stepping uses the instance remembered in the target and ignores the argument.
int StepAnalyzeComponent(int mode, int instance) {
  AnalyzeState& a = Analyze();
  AnalyzeTarget& t = a.InDialog;
  if (mode == 0) {
    InstanceRecord* r = GetInstanceRecord(instance);
    CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
    FileBlock* located = r && r->Settings ? r->Settings->LocatedElement.File : nullptr;
    if (!located || !e) return kNoLocatedFile;
    // Set before the components are counted, so after kNoComponents the target already names the
    // new element, with count 0, and not the one analyzed earlier.
    t = AnalyzeTarget{instance, located, 0, 0};
    const int count = e->GetComponentCount();
    if (count <= 0) {
      e->SelectComponent(0);
      return kNoComponents;
    }
    t.Count = count;
  } else {
    // No file in the target means that mode 0 has not yet set one up, so there is nothing to step
    // through.
    if (!t.File) return kNoLocatedFile;
    StepTarget(&t, mode == 1);
  }
  const InstanceRecord* r = GetInstanceRecord(t.Instance);
  // Looked up from the target's instance, not the argument. Without a record or a dialog window
  // the empty window sends the items to the container.
  FillComponent(t, r ? r->DialogWindow : platform::Window());
  return 0;
}

// Start takes the current element and shows its first component; step moves within the target kept
// from then. Start returns 1 whether or not there was an element, a step returns 0.
int AnalyzeToHostStep(int instance, int message, int button) {
  AnalyzeTarget& t = Analyze().ToHost;
  if (message == kAnalyzeStart) {
    InstanceRecord* r = GetInstanceRecord(instance);
    CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
    // Leaves before the target is touched, so a failed start keeps the earlier one.
    if (!e || e->CheckFor() != 0) return 1;
    t = AnalyzeTarget{instance, e->GetFileBlock(), std::max(e->GetComponentCount(), 0), 0};
    FillComponent(t, platform::Window());
    return 1;
  }
  // An instance of 0 in the target means no analysis has been started for the container.
  if (message != kAnalyzeStep || !t.Instance) return 0;
  if (button != kAnalyzeNextButton && button != kAnalyzePreviousButton) return 0;
  StepTarget(&t, button == kAnalyzeNextButton);
  FillComponent(t, platform::Window());
  return 0;
}

// The text must be the whole word in any mix of case: "Next" works, while "next " with a blank is
// refused, as nothing is trimmed.
int AnalyzeNextOrPrevious(int instance, const std::string& text) {
  if (!Analyze().LinesAvailable) return kNoAnalyzedElement;
  std::string word = text;
  // The unsigned char parameter matters: toupper is undefined for negative values, which a plain
  // char above 127 can become.
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  if (word != "NEXT" && word != "PREVIOUS") return kBadAnalyzeDirection;
  // The step follows the instance stored in the target, while completion is reported to the
  // instance that asked. It is reported after the lines have been sent.
  AnalyzeToHostStep(instance, kAnalyzeStep, word == "NEXT" ? kAnalyzeNextButton : kAnalyzePreviousButton);
  HostCommandDone(instance, kAnalyzeDataCode, "");
  return 0;
}

// Unlike a start through AnalyzeToHostStep, this begins at the component already selected, and
// later next and previous commands continue from there. It does not report a finished command
// itself.
int AnalyzeCurrentToHost(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  if (!e || e->CheckFor() != 0) return 1;
  AnalyzeTarget& t = Analyze().ToHost;
  t = AnalyzeTarget{instance, e->GetFileBlock(), std::max(e->GetComponentCount(), 0),
                    e->GetSelectedComponent()};
  FillComponent(t, platform::Window());
  // From here on AnalyzeNextOrPrevious accepts its command; the early return above leaves the flag
  // as it was.
  Analyze().LinesAvailable = 1;
  return 1;
}

// ---- The analyze commands ----------------------------------------------------------------------

namespace {

// Runs as the accept step of the identify command. Nothing is analyzed until ResumeIdentify
// returns true.
int AcceptAnalyzeInDialog(ToolEvent& event) {
  const int instance = event.Instance;
  if (!ResumeIdentify(event)) return 0;
  // With the dialog already open, the newly identified element is shown in it instead of opening
  // another. The instance comes from the stored identify event.
  if (ModelessSlotWindow(kSlotAnalyze)) return StepAnalyzeComponent(0, Engine().tools.IdentifyEvent.Instance);
  // The dialog asks its host for the first fill as it opens; a dialog without a host window
  // is filled here.
  InstanceRecord* r = GetInstanceRecord(instance);
  const DialogRequest request{instance, &GetInstanceTable(), r ? r->ViewWindow : platform::Window()};
  ShowAnalyzeDlgBox(request, nullptr);
  if (request.Parent) return 0;
  return StepAnalyzeComponent(0, instance);
}

// Sends the first component and then allows next and previous commands, in that order, so that the
// flag follows a target that has been set up.
int AcceptAnalyzeToHost(ToolEvent& event) {
  const int instance = event.Instance;
  // Another data point identifies the next element to analyze.
  if (!ResumeIdentify(event)) return 0;
  AnalyzeToHostStep(instance, kAnalyzeStart, 0);
  Analyze().LinesAvailable = 1;
  HostCommandDone(instance, kAnalyzeDataCode, "");
  return 0;
}

}  // namespace

void StartAnalyzeElement(ToolEvent& event) {
  // Cleared at the start so that the container cannot step through an earlier element while a new
  // one is being identified.
  Analyze().LinesAvailable = 0;
  if (StartIdentifyCommand(event, kAnalyzeLocateCommand, kAnalyzeLocateMode, AcceptAnalyzeInDialog,
                           kStrIdentifyElement))
    HostShowCommand(event.Instance, LoadResourceString(kStrAnalyzeCommand));
}

// Same identify prompt as StartAnalyzeElement but with its own locate command and accept step. No
// command name is shown, and 0 is returned whether or not identifying could start.
int StartAnalyzeToHost(ToolEvent& event) {
  Analyze().LinesAvailable = 0;
  StartIdentifyCommand(event, kAnalyzeToHostLocateCommand, kAnalyzeLocateMode, AcceptAnalyzeToHost,
                       kStrIdentifyElement);
  return 0;
}

}  // namespace krt
