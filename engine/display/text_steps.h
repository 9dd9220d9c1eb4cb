// The steps the text drawers share: the rotation of an angle, the justified start, the line a
// text too small to read becomes, weight-0 lines and the underline.
#pragma once

#include "engine/display/text_drawing.h"

namespace krt {

struct FontSlot;
struct InstanceRecord;
struct ViewRecord;

namespace text_steps {

inline constexpr double kMinimumTextPixels = 2.0;
inline constexpr double kSmallTextLineFactor = 0.7;
inline constexpr double kFontUnitsPerCell = 127.0;
// Code 5 lifts the next character by this many units of a 127-unit cell.
inline constexpr int kRaiseUnits = 16;
// Within this much above a whole degree an angle takes the one-degree tables.
inline constexpr double kTableAngleTolerance = 0.1;

struct Rotation {
  double sine = 0, cosine = 1;
};
// A negative angle gets 360 added; close above a whole degree the tables serve.
Rotation RotationOf(double degrees);

// Pixels per design unit of the view on the screen, also while it records.
double ScreenScale(const ViewRecord& view);

// What every drawer reads of the instance before it draws.
struct TextContext {
  InstanceRecord* record = nullptr;
  ViewRecord* view = nullptr;
  double threshold = kMinimumTextPixels;  // divided by the scale of the reference being drawn
  bool nested = false;                    // inside a shared cell
  bool dwg = false;                       // the file being drawn is a DWG document
};
// False when the instance or its current view is missing.
bool GetTextContext(int instance, TextContext* context);

// Start = origin, moved by the justification's offset unless it is 2: the rotated offset added
// (through_matrix false, z of the start 0 unless keep_z), or the unrotated one through the
// matrix.
void JustifyText(int instance, const char* text, int length, TextParams* params,
                 bool through_matrix, bool keep_z);

// True when the text is too small to read on the screen (never while its strokes are drawn
// whole); its size is its height on the screen over the smallest readable one.
bool IsSmallText(const TextContext& context, const TextParams& params);
// While on, a host's context is drawn as the window shows the view (the plug-in's embedded
// print): a text too small to read there is its one line, as in the window.
void SetScreenTextsInHostContext(bool on);
double SmallTextSize(const TextContext& context, const TextParams& params);
// True when the text is too small to read on the screen and was replaced by one weight-0 line
// from the start (or by nothing, for blanks only); the end is then left alone. along_matrix
// takes the matrix's first column as the direction and draws a 3D segment.
bool DrawSmallText(int instance, const TextContext& context, const char* text, int length,
                   const TextParams& params, const DisplayParams* display, bool along_matrix);

// One segment with the pen as it is, a 3D segment with three_d.
void DrawTextSegment(int instance, const Point3d& a, const Point3d& b, bool three_d);
// One segment with a pen of weight 0, the element's pen put back after it.
void DrawThinSegment(int instance, InstanceRecord* record, const DisplayParams* display,
                     const Point3d& a, const Point3d& b, bool three_d);

// The line height / 4 below the text from start to end; z of both ends for 3D segments.
void DrawUnderline(int instance, InstanceRecord* record, const TextParams& params,
                   const DisplayParams* display, bool three_d, double z);

// The pen of a font walk in font units: position along the text, the saved position, the last
// advance, and the shift and raise of the characters' y.
struct FontPen {
  double pos = 0, saved = 0, last = 0, shift = 0, raise = 0;
};
// The glyph a code is drawn with, -1 for none: its own, an upper-case one for a missing
// lower-case letter of a byte text, or with star_for_missing "*" for a 16-bit code. A 16-bit code
// of a 256-code font becomes "*" (code is rewritten).
int ChooseGlyph(const FontSlot& f, bool wide_text, bool star_for_missing, int* code);
// A code without a glyph: a control code, or a blank or other code that only advances.
void StepWithoutGlyph(const FontSlot& f, int code, double spacing, double text_shift, FontPen* pen);
// The advance after a drawn glyph.
void AdvanceAfterGlyph(const FontSlot& f, int code, int drawn, bool underscore_advance,
                       double spacing, FontPen* pen);

// The current segment carried through the DWG block nesting when context.dwg says so.
void ApplyDwgNesting(const TextContext& context, Point3d* a, Point3d* b);

}  // namespace text_steps
}  // namespace krt
