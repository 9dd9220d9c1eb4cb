#include "engine/formats/dwg_text.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/elements/current_element.h"
#include "engine/formats/dwg_entities.h"
#include "platform/dwgkit/code_page.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regenerator.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

// The first n bytes of a text, never ending inside a character.
std::string_view Cut(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

template <size_t N>
void Put(std::array<char, N>& slot, std::string_view text) {
  std::string_view t = Cut(text, N - 1);
  std::memcpy(slot.data(), t.data(), t.size());
  slot[t.size()] = 0;
}

// The engine's text as the drawing stores it: in its code page before AC1021.
std::string ToDrawingText(const dk::Drawing& d, std::string_view text) {
  if (d.acadver.size() == 6 && d.acadver >= "AC1021") return std::string(text);
  std::string out;
  if (dk::Utf8ToCodePage(d.code_page.empty() ? "ANSI_1252" : d.code_page, text, &out)) return out;
  return std::string(text);
}

// The carried entity's text, whole from the drawing's record when the node names one of its
// records, else as far as the carrier's field holds it.
std::string CarriedText(const dk::Drawing* d, const DwgEntityHeader& h, const DwgEntityRecord& r) {
  if (d && h.record < d->records.size() && d->records[h.record].handle == h.handle) {
    dk::RecordView v(*d, d->records[h.record]);
    return dk::TextToUtf8(*d, h.type == dk::kTypeMText ? dk::ViewMText(v).text : dk::ViewText(v).text);
  }
  const char* field = h.type == dk::kTypeMText ? r.mtext.text : r.text.text;
  const size_t size = h.type == dk::kTypeMText ? sizeof r.mtext.text : sizeof r.text.text;
  std::string bytes(field, strnlen(field, size));
  return d ? dk::TextToUtf8(*d, bytes) : bytes;
}

enum class Field { kPrompt, kTag, kDefaultValue, kValue };

// The insertion point an ATTDEF takes for a new tag: justified texts hang from their alignment
// point, so the start moves with the text's width, measured in the kit's own font.
void JustifyForText(dk::Drawing& d, uint32_t record, std::string_view stored) {
  dk::TextFields t = dk::ViewText(dk::RecordView(d, d.records[record]));
  const int h = t.horizontal, v = t.vertical;
  if (h == 3 || h == 5 || (h == 0 && v == 0)) return;  // aligned, fit and left keep their start
  const double w = dk::KitTextWidth(stored, t.height, t.width_factor);
  double dx = 0, dy = 0;
  if (h == 1 || h == 4) dx = -w / 2;
  else if (h == 2) dx = -w;
  if (h == 4) dy = -t.height / 2;
  else if (v == 1) dy = t.height * 36 / 96;
  else if (v == 2) dy = -t.height / 2;
  else if (v == 3) dy = -t.height;
  const double a = t.rotation * 3.14159265358979323846 / 180;
  dk::SetRecordReal(d, record, 10, t.align.x + dx * std::cos(a) - dy * std::sin(a));
  dk::SetRecordReal(d, record, 20, t.align.y + dx * std::sin(a) + dy * std::cos(a));
}

int SetAttributeField(DwgDocument& doc, Field field, const char* text) {
  if (!doc.drawing) return kDwgNoCurrentEntity;
  dk::Drawing& d = *doc.drawing;
  const uint32_t record = dk::FindRecordByHandle(d, doc.current_handle);
  if (record == UINT32_MAX) return kDwgNoCurrentEntity;
  const int type = d.records[record].type;
  switch (field) {
    case Field::kValue:
      if (type != dk::kTypeAttrib) return kDwgNotAnAttribute;
      break;
    case Field::kTag:
      if (type != dk::kTypeAttrib && type != dk::kTypeAttdef) return kDwgNotAnAttributeOrDefinition;
      break;
    default:
      if (type != dk::kTypeAttdef) return kDwgNotAnAttributeDefinition;
      break;
  }
  const size_t limit = field == Field::kValue ? kDwgAttributeValueChars : kDwgAttributeTextChars;
  const std::string stored = ToDrawingText(d, Cut(text ? text : "", limit));
  if (field == Field::kTag && type == dk::kTypeAttdef) JustifyForText(d, record, stored);
  // An ATTDEF shows its tag, holds its prompt in 3 and its default value in 1; an ATTRIB its
  // value in 1.
  const int code = field == Field::kPrompt ? 3 : field == Field::kTag ? 2 : 1;
  dk::SetRecordText(d, record, code, stored);
  doc.modified = 1;
  return 0;
}

}  // namespace

int DwgDocument::GetEntityText(const ElementChain* node, char* text, int size, int mode) const {
  if (text && size > 0) text[0] = 0;
  DwgEntityHeader h;
  DwgEntityRecord r;
  if (!IsDwgCarrier(node) || UnpackEntity(node, &h, &r) != 0) return kDwgNotAText;
  if (h.type != dk::kTypeText && h.type != dk::kTypeMText) return kDwgNotAText;
  if (!text || size <= 0) return 0;
  const std::string whole = CarriedText(drawing.get(), h, r);
  const std::string_view t = Cut(whole, static_cast<size_t>(size) - 1);
  std::memcpy(text, t.data(), t.size());
  text[t.size()] = 0;
  // "\P" rewritten in place, inside what was copied.
  const bool mtext = h.type == dk::kTypeMText;
  size_t out = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (text[i] == '\\' && i + 1 < t.size() && text[i + 1] == 'P' && (mode == kDwgTextCrLf || mtext)) {
      if (mode == kDwgTextCrLf) text[out++] = '\r';
      text[out++] = '\n';
      ++i;
      continue;
    }
    text[out++] = text[i];
  }
  text[out] = 0;
  return 0;
}

int DwgDocument::SetAttribPrompt(const char* text) { return SetAttributeField(*this, Field::kPrompt, text); }
int DwgDocument::SetAttribTag(const char* text) { return SetAttributeField(*this, Field::kTag, text); }
int DwgDocument::SetAttribDefValue(const char* text) {
  return SetAttributeField(*this, Field::kDefaultValue, text);
}
int DwgDocument::SetAttribValue(const char* text) { return SetAttributeField(*this, Field::kValue, text); }

void DecodeAttributeTexts(const DwgDocument& document, uint32_t record, DwgAttributeTexts* texts) {
  if (!texts || !document.drawing || record >= document.drawing->records.size()) return;
  const dk::Drawing& d = *document.drawing;
  const dk::Record& r = d.records[record];
  if (r.type != dk::kTypeAttdef && r.type != dk::kTypeAttrib) return;
  dk::RecordView v(d, r);
  const std::string tag = dk::TextToUtf8(d, v.Text(2));
  const std::string text = dk::TextToUtf8(d, v.Text(1));
  Put(texts->Tag, tag);
  if (r.type == dk::kTypeAttdef) {
    Put(texts->Prompt, dk::TextToUtf8(d, v.Text(3)));
    Put(texts->DefaultValue, text);
  } else {
    Put(texts->Value, text);
  }
}

}  // namespace krt
