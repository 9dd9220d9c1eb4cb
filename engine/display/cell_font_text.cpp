// Texts in cell fonts: each character is a cell of the font's library, placed, scaled and turned
// as a placed cell and drawn through the instance's renderer.
#include <cmath>

#include "engine/core/cell_placement.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/element_renderer.h"
#include "engine/display/font_table.h"
#include "engine/display/text_codes.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_steps.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

using namespace text_steps;
using namespace text_code;

constexpr int kActiveSymbologyOnly = 2;  // InstantiateLibraryCell's level mode: levels kept
constexpr int kNoViewFrame = 0;

// The cell, already in the chain, placed and drawn.
void DrawCharacterCell(int instance, InstanceRecord* r, int dimension, ElementChain* chain,
                       const Point3d& at, const ElementAttributes& a, int symbol_font,
                       DisplayParams* display) {
  // Held in a local because the placing call takes the angle by address.
  const double angle = a.ZAngle;
  const int mode = symbol_font ? kKeepCellLevels : kActiveSymbologyOnly;
  // Declared outside the 3D branch because `placed` still points to it when the elements are
  // drawn; the intermediate copy can go once it is converted.
  ElementChain converted;
  ElementChain* placed = chain;
  if (dimension == 3) {
    ElementChain copy;
    if (CopyElementChain(&copy, chain) != 0) return;
    if (ConvertElementChainTo3D(instance, &copy, &converted) != 0) return;
    placed = &converted;
  }
  InstantiateLibraryCell(instance, placed, at, &angle, mode, a, kNoViewFrame);
  if (!r->Renderer) return;
  const int kind = dimension == 3 ? kKindDgn3d : kKindDgn2d;
  ElementChain* link = placed;
  // Stops at the chain's count or its last link, whichever comes first, and passes over links
  // without an element.
  for (int i = 0; i < placed->Count && link; ++i, link = link->Next)
    if (const uint16_t* e = LinkElement(link)) r->Renderer->DrawElement(e, display, kind, placed);
}

}  // namespace

// Keeps a pen in font units and multiplies it by `sx` to get design units. Each code becomes a
// glyph, its cell is read from the font's library, and `DrawCharacterCell` places it.
void DrawCellFontText(int instance, int dimension, const char* text, int count, TextParams* p,
                      DisplayParams* display) {
  TextContext c;
  if (!p || !text || count <= 0 || !GetTextContext(instance, &c)) return;
  const Rotation turn = RotationOf(p->Angle);
  JustifyText(instance, text, count, p, false, false);
  FontSlot f;
  LoadFont(instance, &f, p->Font);
  // A zero width must leave here, since `sx` divides the spacing and the height below.
  if (p->Width == 0 || !f.cellLibrary || !f.glyphOffsets || !f.advanceWidths) return;
  const double sx = p->Width / kFontUnitsPerCell, sy = p->Height / kFontUnitsPerCell;
  // Whole font units, the fraction dropped: with `sx` 2, a spacing of 7 becomes 3, or 6 design
  // units.
  const double spacing = std::trunc(p->Spacing / sx);
  FontPen pen;
  const double cell_height = std::trunc(p->Height / sx);
  if (p->Vertical) pen.pos = cell_height;
  pen.last = f.defaultAdvance;

  // Colour, weight and angles are shared by the whole text; the loop sets only the x and y scales.
  ElementAttributes a;
  a.ZScale = 1;
  a.Colour = c.record->CurrentColorIndex;
  a.Weight = Engine().display.current_weight;
  if (dimension == 3) {
    // Angles are read from a copy whose columns are brought to length 1: (0, 2, 0) becomes (0, 1,
    // 0). A column of length 0 stays as it is, which avoids a division by zero.
    RotationMatrix unit = p->Matrix;
    double lengths[3];
    GetMatrixAxisScales(p->Matrix, lengths);
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3 && lengths[col] != 0; ++row) unit.at(row, col) /= lengths[col];
    GetRotationAngles(unit, &a.XAngle, &a.YAngle, &a.ZAngle);
  } else {
    a.ZAngle = p->Angle;
  }

  // A 16-bit text's count was taken from its bytes; these are all there are.
  const bool wide = static_cast<uint8_t>(text[0]) == kWideTextMark;
  const TextCodes codes(text, wide ? 2 * count + 2 : count);
  ElementChain chain;
  for (int i = 0; i < codes.count; ++i) {
    int code = codes[i];
    // May change `code`; the pen steps below use the changed value.
    const int drawn = ChooseGlyph(f, codes.wide, false, &code);
    if (drawn < 0) {
      // The pen moves on without drawing. `i` still counts this code, so 2D vertical text leaves a
      // cell height empty here.
      StepWithoutGlyph(f, code, spacing, 0, &pen);
      continue;
    }
    // A cell that cannot be read is left out, but the pen still advances past it.
    if (f.cellLibrary->ReadCell(f.glyphOffsets[drawn], &chain) == 0) {
      // Scales the cell alone, not the pen: with `sx` 2 and a scale of 0.5, `XScale` is 1 while
      // pen positions still multiply by 2.
      const double s = f.characterScales ? f.characterScales[drawn] : 1.0;
      a.XScale = sx * s;
      a.YScale = sy * s;
      Point3d at;
      if (dimension == 3) {
        const RotationMatrix& m = p->Matrix;
        const double u = pen.pos * sx;
        at = {p->Origin.x + m.at(0, 0) * u, p->Origin.y + m.at(1, 0) * u,
              p->Origin.z + m.at(2, 0) * u};
      } else if (p->Vertical) {
        // Each character one cell height below the one before it.
        PolarPoint2d(p->Origin, &at, p->Angle - 90.0, cell_height * sx * i);
      } else {
        PolarPoint2d(p->Origin, &at, p->Angle, pen.pos * sx);
      }
      DrawCharacterCell(instance, c.record, dimension, &chain, at, a, f.symbolFont, display);
    }
    AdvanceAfterGlyph(f, code, drawn, p->underscoreAdvance != 0, spacing, &pen);
  }
  const double along = pen.pos * sx;
  // Set before the underline, which is handed the same parameters.
  p->End = {p->Start.x + turn.cosine * along, p->Start.y + turn.sine * along, 0};
  if (p->Underline) DrawUnderline(instance, c.record, *p, display, false, 0);
}

}  // namespace krt
