// DrawText2D and DrawText3D: the common preamble, and the glyph strokes of .fon fonts.
#include <cmath>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/display/device_points.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/font_table.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/text_codes.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_steps.h"
#include "engine/display/view_record.h"
#include "engine/geometry/line_output.h"

namespace krt {
namespace {

using namespace text_steps;

bool IsMarker(int16_t v) {
  return v == fon::kStartMarker || v == fon::kEndOfStroke || v == fon::kFillMarker;
}
// Position codes count downward from kPositionCodeBase, so the base is the upper bound of the
// range and the last code the lower one.
bool IsPositionCode(int16_t v) {
  return v <= fon::kPositionCodeBase && v >= fon::kPositionCodeBase - fon::kLastPositionCode;
}

// Where glyph points in font units land in design coordinates.
struct GlyphFrame {
  const TextParams* p;
  bool three_d;
  Rotation turn, slant;
  bool slanted;
  double sx, sy;
  // DrawFonGlyphs moves this pen between glyphs, so the same frame places successive glyphs. Its
  // fields are in font units and enter Map before the scaling.
  FontPen pen;

  Point3d Map(double x, double y) const {
    // The slant is a shear that leaves y alone: with cosine 0.866 and sine 0.5 the point (0, 100)
    // goes to x = 50, while points on the baseline only shrink in x.
    if (slanted) x = x * slant.cosine + y * slant.sine;
    double u, v;
    if (p->Vertical) {
      u = x;
      v = pen.shift + y + pen.raise - pen.pos;
    } else {
      u = x + pen.pos;
      v = pen.shift + y + pen.raise;
    }
    u *= sx;
    v *= sy;
    // Scaling has to come before the turn, because sx and sy belong to the text's own axes. In 3D
    // the first two matrix columns carry the glyph plane and the turn is not used.
    const Point3d& s = p->Start;
    if (three_d) {
      const RotationMatrix& m = p->Matrix;
      return {s.x + m.at(0, 0) * u + m.at(0, 1) * v, s.y + m.at(1, 0) * u + m.at(1, 1) * v,
              s.z + m.at(2, 0) * u + m.at(2, 1) * v};
    }
    return {s.x + u * turn.cosine - v * turn.sine, s.y + u * turn.sine + v * turn.cosine, 0};
  }
};

// Glyph segments to the screen: joined into polylines through the device point list, or one by
// one inside shared cells until a fill marker asks for polygons.
class StrokeOutput {
 public:
  // The context is kept by reference, so it must outlive this object.
  StrokeOutput(int instance, const TextContext& c, bool three_d, DisplayParams* display)
      : instance_(instance), c_(c), three_d_(three_d), per_segment_(c.nested), display_(display) {}

  void Segment(Point3d a, Point3d b) {
    // The nesting is applied to the by-value copies before the comparison with last_, so both
    // sides of that test are nested points.
    ApplyDwgNesting(c_, &a, &b);
    last_z_ = b.z;
    if (per_segment_) {
      DrawTextSegment(instance_, a, b, three_d_);
      return;
    }
    // An exact comparison is enough: DrawGlyph maps the shared end point twice with the same pen
    // and gets the same doubles. The segments (0,0)-(10,0) and (10,0)-(10,5) thus become one
    // polyline of three points.
    if (!(open_ && a.x == last_.x && a.y == last_.y && a.z == last_.z)) {
      Flush();
      Add(a);
      open_ = true;
    }
    Add(b);
    last_ = b;
  }

  // The stroke after the marker is a polygon: the one still open is not.
  void BeginFill() {
    // The open polyline must go out before the flag is set, or it would be drawn as a polygon
    // itself. per_segment_ is not set back, so the rest of the text goes through polylines as
    // well.
    Flush();
    Engine().display.fill_flag = 1;
    fill_pending_ = true;
    per_segment_ = false;
  }

  void Flush() {
    // With nothing open, a pending fill stays pending and waits for the next polyline that really
    // has points.
    if (!open_) return;
    open_ = false;
    // The waiting 2D points have to reach the device list before it is flushed, or the tail of the
    // stroke would be missing.
    AddPending();
    FlushDevicePoints(instance_, Engine().display.current_weight, 0, display_);
    if (fill_pending_) {
      Engine().display.fill_flag = 0;
      fill_pending_ = false;
    }
  }

  double LastZ() const { return last_z_; }

 private:
  static constexpr int kPendingPoints = 64;

  // 2D points wait for the stroke's end and go to the device points at once.
  void Add(const Point3d& p) {
    if (three_d_) {
      // AddDevicePoint3D is given only the record, so the point is handed over in the current
      // segment's Start.
      GetCurrentSegment().Start = p;
      AddDevicePoint3D(c_.record);
      return;
    }
    // A full buffer is passed on without ending the polyline: 65 points go over as 64 and then 1,
    // followed by a single flush.
    if (pending_ == kPendingPoints) AddPending();
    points_[pending_++] = p;
  }
  void AddPending() {
    if (pending_ > 0) AddDevicePoints2D(c_.record, points_, pending_);
    pending_ = 0;
  }

  int instance_;
  const TextContext& c_;
  bool three_d_;
  bool per_segment_;
  DisplayParams* display_;
  bool open_ = false;
  bool fill_pending_ = false;
  Point3d last_;
  double last_z_ = 0;
  Point3d points_[kPendingPoints];
  int pending_ = 0;
};

// Whether `need` coordinates follow from i before the next marker and the data's end.
bool CoordinatesAhead(const int16_t* v, int i, int n, int need) {
  // With n = 10 and i = 7, a need of 4 fails because it would reach 11, while a need of 2 ends at
  // 9 and fits.
  if (i + need > n) return false;
  for (int k = 0; k < need; ++k)
    if (IsMarker(v[i + k])) return false;
  return true;
}

// The glyph's strokes from its offset up to the next start marker or the data's end.
void DrawGlyph(const FontSlot& f, int offset, const GlyphFrame& frame, StrokeOutput& out) {
  const int16_t* v = f.glyphData;
  const int n = f.glyphValueCount;
  int i = offset;
  while (i < n && IsPositionCode(v[i])) ++i;
  bool goes_on = false;
  double px = 0, py = 0;
  while (i < n) {
    const int16_t value = v[i];
    if (value == fon::kStartMarker) break;
    // A marker only makes the next segment read a fresh start point. The polyline is not closed by
    // an end of stroke, so a stroke that starts where the last one ended is joined to it.
    if (value == fon::kFillMarker || value == fon::kEndOfStroke) {
      if (value == fon::kFillMarker) out.BeginFill();
      goes_on = false;
      ++i;
      continue;
    }
    // The first segment of a stroke takes four values and later ones two: 0 0 10 0 10 5 gives
    // (0,0)-(10,0) and then (10,0)-(10,5). If the check fails, v[i] is known to be no marker, so
    // the skip below moves on by at least one value and the loop cannot stall.
    if (!CoordinatesAhead(v, i, n, goes_on ? 2 : 4)) {
      // A stroke cut short: what is left of it up to the next marker is no segment.
      while (i < n && !IsMarker(v[i])) ++i;
      goes_on = false;
      continue;
    }
    if (!goes_on) {
      px = v[i];
      py = v[i + 1];
      i += 2;
    }
    const double x2 = v[i], y2 = v[i + 1];
    i += 2;
    out.Segment(frame.Map(px, py), frame.Map(x2, y2));
    px = x2;
    py = y2;
    goes_on = true;
  }
  out.Flush();
}

void DrawFonGlyphs(int instance, const TextContext& c, const FontSlot& f, const char* text,
                   int length, TextParams* p, DisplayParams* display, bool three_d) {
  // Width must not be zero because lengths are divided by sx below.
  if (p->Width == 0 || !f.glyphOffsets || !f.advanceWidths || !f.glyphData) return;
  GlyphFrame frame{p, three_d, RotationOf(p->Angle), RotationOf(p->Slant), p->Slant != 0,
                   p->Width / kFontUnitsPerCell, p->Height / kFontUnitsPerCell, FontPen{}};
  const double sx = frame.sx;
  FontPen& pen = frame.pen;
  if (p->Vertical) pen.pos = std::trunc(p->Height / sx);
  pen.last = f.defaultAdvance;
  // Spacing becomes whole font units: 10 design units at sx = 0.3 are 33.3 and count as 33.
  const double spacing = std::trunc(p->Spacing / sx);
  const double text_shift = c.record->TextShift;

  DisplayState& d = Engine().display;
  // Ordinary strokes must not be filled, so the caller's flag is put aside and returned after the
  // last flush, which may itself clear the flag.
  const int32_t fill_flag = d.fill_flag;
  d.fill_flag = 0;
  StrokeOutput out(instance, c, three_d, display);
  const TextCodes codes(text, length);
  for (int i = 0; i < codes.count; ++i) {
    int code = codes[i];
    // DrawText2D shows a 16-bit code without a glyph as "*"; DrawText3D does not.
    const int drawn = ChooseGlyph(f, codes.wide, !three_d, &code);
    if (drawn < 0) {
      StepWithoutGlyph(f, code, spacing, text_shift, &pen);
      continue;
    }
    DrawGlyph(f, f.glyphOffsets[drawn], frame, out);
    // A raise serves one drawn glyph. Codes without a glyph skip this reset.
    pen.raise = 0;
    AdvanceAfterGlyph(f, code, drawn, p->underscoreAdvance != 0, spacing, &pen);
  }
  out.Flush();
  d.fill_flag = fill_flag;

  // The pen's travel goes back to design units along the baseline: 200 font units at sx = 0.5 are
  // 100, which at a quarter turn puts End 100 above Start.
  const double along = pen.pos * sx;
  if (three_d) {
    const RotationMatrix& m = p->Matrix;
    p->End = {p->Start.x + m.at(0, 0) * along, p->Start.y + m.at(1, 0) * along, 0};
  } else {
    p->End = {p->Start.x + frame.turn.cosine * along, p->Start.y + frame.turn.sine * along, 0};
  }
  if (p->Underline) DrawUnderline(instance, c.record, *p, display, three_d, out.LastZ());
}

void DrawTextStrokes(int instance, int dimension, const TextContext& c, const char* text,
                     int length, TextParams* p, DisplayParams* display);

void DrawText(int instance, int dimension, const char* text, int length, TextParams* p,
              DisplayParams* display) {
  TextContext c;
  if (!p || !GetTextContext(instance, &c)) return;
  const bool three_d = dimension == 3;
  // Only a font that the map does not call unmapped leaves here, before justification. Without a
  // map the text goes on to the paths below.
  if (const TrueTypeFontMap* map = Engine().display.fonts.get(); map && map->IsUnmapped(p->Font) == 0) {
    DrawTrueTypeText(instance, dimension, text, length, *p);
    return;
  }
  // Done once ahead of the branches, so that both forms of a recorded choice work from the same
  // justified params.
  JustifyText(instance, text, length, p, three_d, false);
  // A recording keeps a small text whole, so that a replay at a larger scale shows it read.
  if (DisplayList* list = c.view && Records(*c.view) ? c.view->Display : nullptr;
      list && !Engine().display.text_whole && IsSmallText(c, *p)) {
    // The order matters: the small form is recorded first, the split separates it from the full
    // strokes, and the same handle closes the choice. While text_whole is set, a DrawText reached
    // from inside starts no choice of its own.
    const int32_t choice = list->BeginTextChoice(static_cast<float>(SmallTextSize(c, *p)));
    DrawSmallText(instance, c, text, length, *p, display, three_d);
    list->SplitTextChoice(choice);
    {
      const ScopedField<int32_t> whole(Engine().display.text_whole, 1);
      DrawTextStrokes(instance, dimension, c, text, length, p, display);
    }
    list->EndTextChoice(choice);
    return;
  }
  if (DrawSmallText(instance, c, text, length, *p, display, three_d)) return;
  DrawTextStrokes(instance, dimension, c, text, length, p, display);
}

void DrawTextStrokes(int instance, int dimension, const TextContext& c, const char* text,
                     int length, TextParams* p, DisplayParams* display) {
  const bool three_d = dimension == 3;
  FontSlot f;
  LoadFont(instance, &f, p->Font);
  if (f.state != kSlotLoaded) return;  // not even font 0 is defined
  if (f.resourceFont) {
    DrawResourceFontText(instance, text, length, p, display);
    return;
  }
  if (f.cellLibrary) {
    // The cell font gets the number of codes, which for 16-bit codes differs from the length in
    // chars.
    DrawCellFontText(instance, dimension, text, TextCodes(text, length).count, p, display);
    return;
  }
  DrawFonGlyphs(instance, c, f, text, length, p, display, three_d);
}

}  // namespace

// params is written as well as read: the glyph path leaves the end of the text in params->End.
void DrawText2D(int instance, const char* text, int length, TextParams* params,
                DisplayParams* display) {
  DrawText(instance, 2, text, length, params, display);
}

void DrawText3D(int instance, const char* text, int length, TextParams* params,
                DisplayParams* display) {
  DrawText(instance, 3, text, length, params, display);
}

}  // namespace krt
