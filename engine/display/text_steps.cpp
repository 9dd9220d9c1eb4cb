/*
 * Holds the steps a text drawer combines: reading the instance's state, finding the justified
 * start, replacing an unreadably small text with one thin line, and walking a font's codes.
 * GetTextContext fills the context that the size tests and the DWG nesting read. JustifyText has
 * to run before DrawSmallText, which starts its line at params.Start. In a font walk ChooseGlyph
 * decides whether StepWithoutGlyph or AdvanceAfterGlyph moves the pen. Segments are passed to the
 * drawing code through the engine's one current segment, so each helper here overwrites it.
 */
#include "engine/display/text_steps.h"

#include <cmath>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/font_table.h"
#include "engine/display/text_codes.h"
#include "engine/elements/text_box.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/geometry/trig_tables.h"

namespace krt::text_steps {
namespace {

constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;
constexpr double kUnderlineDrop = 0.25;  // of the height
constexpr double kQuarterTurn = 90.0;
// A blank makes the advance "_" takes twice this character's.
constexpr int kBlankWidthCode = 'I';

}  // namespace

// A recording magnifies the view's scale, and a text too small to read there must be recorded
// as the one line the screen shows.
double ScreenScale(const ViewRecord& v) {
  if (Records(v) && v.Display->Factor() > 0) return v.XScale / v.Display->Factor();
  return v.XScale;
}

Rotation RotationOf(double degrees) {
  // An infinite or NaN angle gives the default rotation, sine 0 and cosine 1, so the text lies
  // flat.
  if (!std::isfinite(degrees)) return {};
  // One turn is added, not a full reduction: -30 becomes 330 and can use the tables, while -400
  // becomes -40 and is computed below.
  if (degrees < 0) degrees += 360.0;
  const double whole = std::floor(degrees);
  // The tolerance works upwards only: 45.05 is taken as 45, while 44.95 has the whole part 44 and
  // is computed. The range test keeps table lookups within 0 to 719.
  if (degrees - whole < kTableAngleTolerance && whole >= 0 && whole < 720)
    return {TableSine(whole), TableCosine(whole)};
  return {std::sin(degrees * kDegreesToRadians), std::cos(degrees * kDegreesToRadians)};
}

bool GetTextContext(int instance, TextContext* c) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return false;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  if (!v) return false;
  c->record = r;
  c->view = v;
  c->threshold = kMinimumTextPixels;
  // A reference at scale 0.5 raises the threshold from 2 to 4. A scale of zero or less leaves it
  // alone.
  if (const ReferenceAttachment* a = r->ReferenceTransform; a && a->Scale > 0)
    c->threshold /= a->Scale;
  const SharedCellTransform* entries = nullptr;
  c->nested = GetSharedCellNesting(instance, &entries) != 0;
  c->dwg = r->ActiveKind == kKindDwg;
  return true;
}

void JustifyText(int instance, const char* text, int length, TextParams* p, bool through_matrix,
                 bool keep_z) {
  Point3d start = p->Origin;
  if (p->Justification != 2) {
    Point3d unrotated[4], rotated;
    // Sizes back to the length multipliers elements store.
    ComputeTextBox(instance, p->Width * 1000 / 6, p->Height * 1000 / 6, p->Font,
                   p->Justification, text, length, unrotated, &rotated, nullptr, p->Angle);
    // The offset lies in the text's own plane, so only the matrix's first two columns take part.
    // The other branch adds an offset that ComputeTextBox has already turned by the angle.
    if (through_matrix) {
      const double dx = unrotated[0].x, dy = unrotated[0].y;
      const RotationMatrix& m = p->Matrix;
      start.x += m.at(0, 0) * dx + m.at(0, 1) * dy;
      start.y += m.at(1, 0) * dx + m.at(1, 1) * dy;
      start.z += m.at(2, 0) * dx + m.at(2, 1) * dy;
    } else {
      start.x += rotated.x;
      start.y += rotated.y;
    }
  }
  if (!through_matrix && !keep_z) start.z = 0;
  p->Start = start;
}

// The points travel through the shared current segment, whose previous ends are lost. A caller
// must set the segment again before drawing, as DrawTextSegment does.
void ApplyDwgNesting(const TextContext& c, Point3d* a, Point3d* b) {
  if (!c.dwg) return;
  CurrentSegment& s = GetCurrentSegment();
  s.Start = *a;
  s.End = *b;
  ApplyBlockNestingToSegment();
  *a = s.Start;
  *b = s.End;
}

// Below 1 the text falls under the limit IsSmallText applies: height 10 at scale 0.1 with
// threshold 2 gives 0.5. A threshold that is not positive gives 0 instead of a division by zero.
double SmallTextSize(const TextContext& c, const TextParams& p) {
  return c.threshold > 0 ? std::fabs(p.Height) * ScreenScale(*c.view) / c.threshold : 0;
}

namespace {
bool screen_texts_in_host_context = false;
}  // namespace

void SetScreenTextsInHostContext(bool on) { screen_texts_in_host_context = on; }

bool IsSmallText(const TextContext& c, const TextParams& p) {
  const int mode = GetOutputMode();
  const bool as_screen = mode == kOutputScreen || (mode == kOutputHostDc && screen_texts_in_host_context);
  // Inside a shared cell, or with text_whole set, a text keeps its strokes whatever its size.
  if (!as_screen || c.nested || Engine().display.text_whole) return false;
  return std::fabs(p.Height) * ScreenScale(*c.view) < c.threshold;
}

bool DrawSmallText(int instance, const TextContext& c, const char* text, int length,
                   const TextParams& p, const DisplayParams* display, bool along_matrix) {
  if (!IsSmallText(c, p)) return false;
  const TextCodes codes(text, length);
  int first = 0;
  while (first < codes.count && codes[first] == text_code::kBlank) ++first;
  // An empty text ends here as well, since both counts are 0. True tells the caller that the text
  // is dealt with, though nothing was drawn.
  if (first == codes.count) return true;
  // Counts codes, not bytes: a 16-bit text of 10 bytes has 4 codes, so at width 10 the line is 4 *
  // 10 * 0.7 = 28 units long.
  const double line = codes.count * p.Width * kSmallTextLineFactor;
  Point3d a = p.Start, b = p.Start;
  if (along_matrix) {
    b.x += p.Matrix.at(0, 0) * line;
    b.y += p.Matrix.at(1, 0) * line;
    b.z += p.Matrix.at(2, 0) * line;
    ApplyDwgNesting(c, &a, &b);
  } else {
    const Rotation t = RotationOf(p.Angle);
    b.x += t.cosine * line;
    b.y += t.sine * line;
  }
  DrawThinSegment(instance, c.record, display, a, b, along_matrix);
  return true;
}

void DrawTextSegment(int instance, const Point3d& a, const Point3d& b, bool three_d) {
  CurrentSegment& s = GetCurrentSegment();
  s.Start = a;
  s.End = b;
  if (three_d) {
    DrawCurrentSegment3d(instance);
  } else {
    DrawCurrentSegment(instance);
  }
}

void DrawThinSegment(int instance, InstanceRecord* r, const DisplayParams* display,
                     const Point3d& a, const Point3d& b, bool three_d) {
  DisplayState& d = Engine().display;
  // All three values are read before the pen or weight changes, because they are what gets put
  // back at the end.
  const int width = r->CurrentPenWidth, style = r->CurrentPenStyle, weight = d.current_weight;
  // Most texts are drawn with a thin plain pen already: then no pen is made twice.
  const bool repen = width != 0 || style != 0;
  // Stands in for a null display and carries only the current colour. It is declared at function
  // level because display may point to it until the last pen selection.
  DisplayParams own;
  own.ColorIndex = r->CurrentColorIndex;
  if (!display) display = &own;
  if (repen) SelectElementPen(r, display, 0, 0);
  d.current_weight = 0;
  DrawTextSegment(instance, a, b, three_d);
  d.current_weight = weight;
  if (repen) SelectElementPen(r, display, width, style);
}

int ChooseGlyph(const FontSlot& f, bool wide_text, bool star_for_missing, int* code) {
  using namespace text_code;
  // The star is written back through code, so the caller's later advance lookup uses the star's
  // width too.
  if (wide_text && !f.wideCodes) *code = kStar;
  const int c = *code;
  if (f.HasGlyph(c)) return c;
  // Here code stays as it was: "a" (97) is drawn as "A" (65), but AdvanceAfterGlyph still looks up
  // the width of 97.
  if (!wide_text && c >= 'a' && c <= 'z' && f.HasGlyph(c - 32)) return c - 32;
  if (wide_text && star_for_missing && f.HasGlyph(kStar)) return kStar;
  return -1;
}

void StepWithoutGlyph(const FontSlot& f, int code, double spacing, double text_shift, FontPen* p) {
  using namespace text_code;
  switch (code) {
    case kSavePosition: p->saved = p->pos; return;
    case kRestorePosition: p->pos = p->saved; return;
    // Shifts replace one another and do not add up; no code handled here sets the shift back to 0.
    case kShiftUp: p->shift = text_shift; return;
    case kShiftDown: p->shift = -text_shift; return;
    case kRaiseNext: p->raise = kRaiseUnits; return;
    default:
      // Only the remembered advance changes, for a following "_": with an "I" of 30 it becomes 60,
      // while the blank itself still moves by the default advance.
      if (code == kBlank && f.advanceWidths) p->last = 2.0 * f.advanceWidths[kBlankWidthCode];
      // Spacing is added even when stepping back: with a default advance of 100 and spacing 5, a
      // backspace moves by -95 and a blank by 105.
      p->pos += code == kBackspace ? spacing - f.defaultAdvance : spacing + f.defaultAdvance;
      return;
  }
}

void AdvanceAfterGlyph(const FontSlot& f, int code, int drawn, bool underscore_advance,
                       double spacing, FontPen* p) {
  // A code outside the font's table, or a font without widths, advances by the spacing alone.
  double w = code >= 0 && code < f.CodeCount() && f.advanceWidths ? f.advanceWidths[code] : 0;
  // The borrowed advance is stored again as the last one, so each "_" in a run gets the same
  // width.
  if (underscore_advance && drawn == text_code::kUnderscore) w = p->last;
  p->last = w;
  p->pos += w + spacing;
}

// Needs p.End, so it can run only after the characters have been walked. Both ends move a quarter
// turn clockwise from the text's direction: at angle 0 and height 40 the line lies 10 units below.
void DrawUnderline(int instance, InstanceRecord* r, const TextParams& p,
                   const DisplayParams* display, bool three_d, double z) {
  const double drop = p.Height * kUnderlineDrop;
  Point3d a, b;
  PolarPoint2d(p.Start, &a, p.Angle - kQuarterTurn, drop);
  PolarPoint2d(p.End, &b, p.Angle - kQuarterTurn, drop);
  if (three_d) a.z = b.z = z;
  DrawThinSegment(instance, r, display, a, b, three_d);
}

}  // namespace krt::text_steps
