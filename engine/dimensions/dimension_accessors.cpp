// The values and texts of a decoded dimension, as the current element's dimension members ask
// for them. A V8 dimension has no element words: its answers come from the decoded fields.
#include <string>
#include <vector>

#include "engine/dimensions/dimension_elements.h"
#include "engine/tools/element_keys.h"

namespace krt {

// The answer combines format with the metric switch: format 1 gives 2 for metric and 4 otherwise,
// the other format 0 and 3.
int DimensionElement::GetPrimaryUnits() const {
  if (format == 1) return metricPrimary ? 2 : 4;
  return metricPrimary ? 0 : 3;
}

// The secondary units belong to the system the primary ones do not use, so the same stored code
// gives a different answer: code 3 is 1 beside non-metric primary units and 4 beside metric ones.
// A code without a row gives -1.
int DimensionElement::GetSecondaryUnits() const {
  const int u = secondaryUnitCode;
  if (!metricPrimary) {
    if (u == 1) return 0;
    if (u == 3) return 1;
    if (u == 7) return 2;
  } else {
    if (u == 1) return 3;
    if (u == 3) return 4;
  }
  return -1;
}

int DimensionElement::GetPrimaryAccuracy() const {
  if (IsV8()) return primaryAccuracy + 100;
  int index = 0, decimal = 0;
  // The last argument chooses the half of the accuracy word that belongs to the primary units;
  // GetSecondaryAccuracy passes the opposite. Adding 100 marks a decimal accuracy.
  DecodeAccuracy(Word(dimension_word::kAccuracy), &index, &decimal, metricPrimary == 1 ? 1 : 0);
  return index + (decimal ? 100 : 0);
}

int DimensionElement::GetSecondaryAccuracy() const {
  if (IsV8()) return secondaryAccuracy + (secondaryDecimal ? 100 : 0);
  int index = 0, decimal = 0;
  DecodeAccuracy(Word(dimension_word::kAccuracy), &index, &decimal, metricPrimary != 1 ? 1 : 0);
  return index + (decimal ? 100 : 0);
}

int DimensionElement::GetWitnessDisplay() const {
  DimensionPoint first, last;
  int display = 0;
  // DecodePoint fails when there are no points, so the answer is then 0. A single point is both
  // first and last and sets both bits or neither.
  if (DecodePoint(0, &first) && !(first.flags & dimension_point::kNoWitness)) display |= 1;
  if (DecodePoint(pointCount - 1, &last) && !(last.flags & dimension_point::kNoWitness)) display |= 2;
  return display;
}

int DimensionElement::GetWitnessLengths(std::vector<double>* out) const {
  out->clear();
  for (int i = 0; i < pointCount; ++i) {
    DimensionPoint p;
    DecodePoint(i, &p);
    out->push_back(p.offset);
  }
  return pointCount;
}

int DimensionElement::GetTextOffsets(std::vector<double>* out) const {
  GetWitnessLengths(out);
  // Point 0 starts no dimension of its own, so its offset is dropped: four points give three text
  // offsets.
  if (!out->empty()) out->erase(out->begin());
  return static_cast<int>(out->size());
}

int DimensionElement::GetVertices(std::vector<Point3d>* out) {
  out->clear();
  for (int i = 0; i < pointCount; ++i) {
    DimensionPoint p;
    DecodePoint(i, &p);
    // On failure the vertices resolved so far stay in the output, so the caller must check the
    // result before using them.
    if (ResolvePoint(&p, i) != 0) return kDimensionVertexUnresolved;
    out->push_back({p.x, p.y, 0});
  }
  return pointCount;
}

void DimensionElement::MeasureTexts(int index) {
  // The texts are cleared first, so a text that Draw does not produce reads as empty and not as
  // the one measured before. The drawing flag goes back to 0 afterwards, or later draws would only
  // measure.
  primaryText[0] = secondaryText[0] = 0;
  requestedText = index;
  measureOnly = 1;
  Draw();
  measureOnly = 0;
}

int DimensionElement::GetText(std::string* out, int index) {
  MeasureTexts(index);
  *out = primaryText;
  return 0;
}

int DimensionElement::GetSecondaryText(std::string* out, int index) {
  MeasureTexts(index);
  *out = secondaryText;
  return 0;
}

}  // namespace krt
