// Texts in font numbers mapped to TrueType faces: measured on the screen through the device point
// path, drawn with a font of the face fitted to that size and direction.
#include "engine/display/truetype_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/display/device_points.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/display_state.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/text_codes.h"
#include "engine/display/text_drawing.h"
#include "engine/display/text_steps.h"
#include "engine/display/text_strings.h"
#include "engine/elements/directions.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/trig_tables.h"

namespace krt {

// ---- The font map -------------------------------------------------------------------------

TrueTypeFontMap::TrueTypeFontMap() = default;

// Null means only that the number is out of range. A number in range that was never mapped still
// returns its entry with the default values, so a non-null result does not prove a mapping.
const TrueTypeFontMap::Entry* TrueTypeFontMap::Find(int font) const {
  if (font < 0 || font >= kTrueTypeMapEntries) return nullptr;
  return &entries_[static_cast<size_t>(font)];
}

int TrueTypeFontMap::SetMapping(int font, const char* face, const platform::LogFont& description,
                                double scale) {
  if (font < 0 || font >= kTrueTypeMapEntries) return -1;
  Entry& e = entries_[static_cast<size_t>(font)];
  // Clearing the array first and copying at most 63 characters leaves the name terminated even
  // when it is cut. A null face leaves it empty.
  std::memset(e.face, 0, sizeof e.face);
  if (face) std::strncpy(e.face, face, sizeof e.face - 1);
  e.description = description;
  e.scale = scale;
  // The entry stores its own number as the mapped sign. The default of -1 can't equal a number in
  // range, which is what IsUnmapped relies on.
  e.mapped = font;
  return 0;
}

int TrueTypeFontMap::GetFaceName(int font, char* face) const {
  const Entry* e = Find(font);
  // All 64 bytes are written whatever the length of the name, so the caller's buffer must have
  // that size. The empty entry is a temporary that lives until the copy is done.
  if (face) std::memcpy(face, e ? e->face : Entry{}.face, kTrueTypeFaceChars);
  return 0;
}

int TrueTypeFontMap::GetLogFont(int font, platform::LogFont* description) const {
  const Entry* e = Find(font);
  if (description) *description = e ? e->description : platform::LogFont{};
  return 0;
}

double TrueTypeFontMap::GetScale(int font) const {
  const Entry* e = Find(font);
  return e ? e->scale : 0.0;
}

int TrueTypeFontMap::IsUnmapped(int font) const {
  const Entry* e = Find(font);
  return e && e->mapped == font ? 0 : -1;
}

// ---- Kept fonts ---------------------------------------------------------------------------

bool TrueTypeFontCache::Key::operator==(const Key& other) const {
  // The description is compared byte by byte, including whatever follows the end of its face name.
  // A difference there costs a newly created font but can't return a wrong one. The aspect has to
  // be exactly equal.
  return std::memcmp(&request, &other.request, sizeof request) == 0 && aspect == other.aspect;
}

// The returned pointer leads into a slot, so it holds only until Keep reuses that slot or Clear
// empties it.
const TrueTypeFontCache::Font* TrueTypeFontCache::Find(const Key& key) {
  for (Slot& s : slots_) {
    if (s.font.handle && s.key == key) {
      // A hit renews the slot's stamp, so Keep gives up the font that has gone unused the longest,
      // not the one created first.
      s.used = ++clock_;
      return &s.font;
    }
  }
  return nullptr;
}

const TrueTypeFontCache::Font* TrueTypeFontCache::Keep(const Key& key, Font font) {
  Slot* oldest = &slots_[0];
  for (Slot& s : slots_) {
    // An empty slot is taken before any kept font is given up; otherwise the smallest stamp
    // decides.
    if (!s.font.handle) {
      oldest = &s;
      break;
    }
    if (s.used < oldest->used) oldest = &s;
  }
  // The cache owns its handles and deletes them here, so a kept font must not stay selected in a
  // device context. FittedFont and DrawOnto both select the previous font again for this reason.
  if (oldest->font.handle) platform::DeleteObject(oldest->font.handle);
  oldest->key = key;
  oldest->font = std::move(font);
  oldest->used = ++clock_;
  return &oldest->font;
}

void TrueTypeFontCache::Clear() {
  for (Slot& s : slots_) {
    if (s.font.handle) platform::DeleteObject(s.font.handle);
    // Resetting the slot drops the deleted handle, so that a later Clear, such as the one in the
    // destructor, does not delete it twice. The reported faces are kept.
    s = Slot{};
  }
}

// ---- Drawing ------------------------------------------------------------------------------

namespace {

using namespace text_steps;

constexpr double kRightAngle = 90.0;
constexpr double kFullTurn = 360.0;
constexpr double kEscapementUnits = 10.0;  // tenths of a degree
constexpr double kSquareTolerance = 0.01;
// The exclusive-or bitmap reaches this far past the text's cell on every side, in cell heights,
// so that overhanging glyph parts are drawn as they would be on the whole client area.
constexpr double kInkMargin = 0.5;

// The fraction of a degree is dropped, not rounded: 89.9 gives 89 and 450.9 gives 90. An angle
// that is not finite counts as 0.
double WholeDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  degrees = std::fmod(degrees, kFullTurn);
  NormalizeAngle360(&degrees);
  return std::floor(degrees);
}

// The design point as pixels of the current view (window pixels also while the view records);
// `flip` measures y upwards.
bool Pixel(int instance, const Point3d& point, int flip, double out[2]) {
  // Coordinates that are not finite count as a failed projection, so MeasureOnScreen never turns
  // them into whole pixels.
  return ProjectDesignPoint(instance, point, out, flip, 1) == kPointProjected &&
         std::isfinite(out[0]) && std::isfinite(out[1]);
}

struct ScreenText {
  double height = 0;     // pixels
  int escapement = 0;    // tenths of a degree
  platform::Point position;
};

// The size and direction come from three projected points: the origin, one text width along the
// baseline and one text height up from it. The view's scale and rotation are thus already in the
// result. If a point can't be projected, false is returned and s is left unchanged.
bool MeasureOnScreen(int instance, int dimension, const TextParams& p, ScreenText* s) {
  Point3d p1 = p.Origin, p2 = p.Origin;
  if (dimension == 3) {
    // Column 0 of the matrix is the direction of the baseline and column 1 the upward direction of
    // the characters.
    const RotationMatrix& m = p.Matrix;
    p1 = {p.Origin.x + p.Width * m.at(0, 0), p.Origin.y + p.Width * m.at(1, 0), p.Origin.z + p.Width * m.at(2, 0)};
    p2 = {p.Origin.x + p.Height * m.at(0, 1), p.Origin.y + p.Height * m.at(1, 1), p.Origin.z + p.Height * m.at(2, 1)};
  } else {
    const double d = WholeDegrees(p.Angle);
    const double c = TableCosine(d), sn = TableSine(d);
    p1 = {p.Origin.x + p.Width * c, p.Origin.y + p.Width * sn, p.Origin.z};
    // The height runs at a right angle to the baseline: at 90 degrees with width 2 and height 3,
    // p1 lies 2 above the origin and p2 lies 3 to its left.
    p2 = {p.Origin.x - p.Height * sn, p.Origin.y + p.Height * c, p.Origin.z};
  }
  // The first three points are measured with y upwards because an escapement counts
  // counterclockwise; the fourth has y downwards, as the drawing calls expect it.
  double a[2], b[2], c[2], at[2];
  if (!Pixel(instance, p.Origin, 1, a) || !Pixel(instance, p1, 1, b) || !Pixel(instance, p2, 1, c) ||
      !Pixel(instance, p.Origin, 0, at))
    return false;
  s->height = CoordinateDistance2d(a[0], a[1], c[0], c[1]);
  // Tenths of a degree are cut, not rounded: 44.96 degrees gives 449.
  s->escapement = TruncateTowardZero(kEscapementUnits * VectorAngleDegrees(a[0], a[1], b[0], b[1]));
  s->position = {TruncateTowardZero(at[0]), TruncateTowardZero(at[1])};
  return true;
}

// The font of the mapped description at the text's height, fitted so that the face's ascent is
// that height, then widened to the text's proportion: at most three creations, none when the same
// face, size and direction came last time.
const TrueTypeFontCache::Font* FittedFont(platform::DcHandle dc, const platform::LogFont& mapped,
                                          const ScreenText& s, double aspect) {
  TrueTypeFontCache& cache = Engine().display.truetype_fonts;
  TrueTypeFontCache::Key key{mapped, aspect};
  key.request.escapement = key.request.orientation = s.escapement;
  // Heights that truncate to the same whole pixel, such as 12.3 and 12.9, have the same key and
  // share one kept font.
  key.request.height = TruncateTowardZero(s.height);
  // Width 0 asks for the natural width of the face. The wanted width is known only after
  // measuring, so the key carries the aspect instead.
  key.request.width = 0;
  if (const TrueTypeFontCache::Font* kept = cache.Find(key)) return kept;

  platform::SetMapMode(dc, platform::MM_TEXT);
  auto create = [&](const platform::LogFont& lf) {
    ++cache.creations;
    return platform::CreateFontIndirect(lf);
  };
  platform::LogFont lf = key.request;
  platform::FontHandle font = create(lf);
  const platform::FontHandle previous = platform::SelectObject(dc, font);
  platform::OutlineTextMetrics otm;
  if (platform::GetOutlineTextMetrics(dc, &otm) && otm.ascent > 0) {
    // The first font shows how much of the requested height the face gives to its ascent. If 20
    // pixels yield an ascent of 16, the request becomes 20 * 20 / 16 = 25, whose ascent is about
    // 20.
    const double fitted = s.height * (s.height / otm.ascent);
    // A font must not be deleted while it is selected, so the previous one goes back into the
    // context before each deletion.
    platform::SelectObject(dc, previous);
    platform::DeleteObject(font);
    // A height of 0 would ask for the default size, so a tiny text still requests one pixel.
    lf.height = std::max(1, TruncateTowardZero(fitted));
    font = create(lf);
    platform::SelectObject(dc, font);
  }
  platform::TextMetrics tm;
  // The fitted font is still selected here, so the average width belongs to the final height. An
  // aspect within 0.01 of 1 keeps the natural width and saves a creation.
  if (std::fabs(aspect - 1) > kSquareTolerance && platform::GetTextMetrics(dc, &tm)) {
    platform::SelectObject(dc, previous);
    platform::DeleteObject(font);
    // With an average width of 9 and an aspect of 0.5 the request is 4.5, rounded up to 5.
    // Rounding up also keeps a small positive width from becoming 0, which would mean the natural
    // width again.
    lf.width = static_cast<int32_t>(std::ceil(tm.aveCharWidth * aspect));
    font = create(lf);
    platform::SelectObject(dc, font);
  }
  // The face name is asked of the context, so it has to be read before the previous font is
  // selected again.
  TrueTypeFontCache::Font made{font, platform::GetTextFace(dc).substr(0, kTrueTypeFaceChars - 1)};
  platform::SelectObject(dc, previous);
  return cache.Keep(key, std::move(made));
}

// A face the system lacks is drawn with what fontconfig matched: said once for each face.
void ReportSubstitution(int instance, const char* requested, const std::string& drawn) {
  // Names that differ only in case are the same face. This test comes before FirstReport, so only
  // faces that were really replaced are entered as reported.
  if (drawn.empty() || strcasecmp(requested, drawn.c_str()) == 0) return;
  if (!Engine().display.truetype_fonts.FirstReport(requested)) return;
  char text[2 * kTrueTypeFaceChars + 256];
  // The resource string is used as the format and must take two strings, the requested face first
  // and the drawn one second. A longer message is cut to the buffer.
  std::snprintf(text, sizeof text, LoadResourceString(kStrTrueTypeSubstituted), requested, drawn.c_str());
  HostShowMessage(instance, text);
}

// What one text call draws: the codes after the prefix of a 16-bit text, or the bytes.
struct TextRun {
  std::string bytes;
  std::u16string wide;
  bool is_wide = false;
  // DrawOnto makes one advance for each of these when the text is spaced, so the count has to
  // cover the characters of the string it passes.
  int count = 0;
};

TextRun RunOf(const char* text, int length) {
  TextRun run;
  const TextCodes codes(text, length);
  run.is_wide = codes.wide;
  run.count = codes.count;
  if (codes.wide) {
    run.wide.reserve(static_cast<size_t>(codes.count));
    for (int i = 0; i < codes.count; ++i) run.wide.push_back(static_cast<char16_t>(codes[i]));
  } else if (text && length > 0) {
    run.bytes.assign(text, static_cast<size_t>(length));
  }
  return run;
}

// The multibyte characters of a 16-bit text, one string each, as vertical text draws them.
std::vector<std::string> MultibyteCharacters(const char* text, int length, const TextRun& run) {
  std::vector<std::string> out;
  if (!run.is_wide) {
    // In a text without the 16-bit form each byte is drawn by itself, even one that could be a
    // lead byte.
    for (char ch : run.bytes) out.emplace_back(1, ch);
    return out;
  }
  // The decoded text is never longer than the field, so the extra byte always leaves room for the
  // terminator; a negative length still gives a buffer of one byte.
  std::string decoded(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int n = DecodeWideText(reinterpret_cast<const uint8_t*>(text), length, decoded.data(),
                               static_cast<int>(decoded.size()));
  for (int i = 0; i < n;) {
    // A lead byte that ends the text has no partner and is drawn as a single character.
    const int size = IsDoubleByteLead(static_cast<uint8_t>(decoded[static_cast<size_t>(i)])) && i + 1 < n ? 2 : 1;
    out.push_back(decoded.substr(static_cast<size_t>(i), static_cast<size_t>(size)));
    i += size;
  }
  return out;
}

void PlainText(platform::DcHandle dc, platform::Point at, const TextRun& run) {
  if (run.is_wide) {
    platform::TextOut(dc, at.x, at.y, run.wide);
  } else {
    platform::TextOut(dc, at.x, at.y, run.bytes);
  }
}

// The text's cell turned by the escapement, widened by the margin, in the client area: where an
// exclusive-or draw can leave ink.
platform::Rect InkBounds(platform::DcHandle dc, const ViewRecord& v, platform::Point at, const TextRun& run,
                         int escapement) {
  platform::TextMetrics tm;
  platform::Size extent{};
  // The measurements use the font selected in dc, so the text's font must already be selected
  // there.
  platform::GetTextMetrics(dc, &tm);
  if (run.is_wide) {
    platform::GetTextExtentPoint(dc, run.wide, &extent);
  } else {
    platform::GetTextExtentPoint(dc, run.bytes, &extent);
  }
  // A cell 20 pixels high gives a margin of 11: half the height plus one pixel for rounding.
  const double margin = kInkMargin * tm.height + 1;
  const double along[2] = {-margin, extent.cx + margin};
  const double across[2] = {-(tm.ascent + margin), tm.descent + margin};  // down from the baseline
  const double radians = escapement / kEscapementUnits * 3.14159265358979323846 / 180.0;
  // The sine is negated because pixel rows count downwards. An escapement of 900 gives the
  // direction (0, -1), up the screen, and the distance down from the baseline then points to the
  // right.
  const double ux = std::cos(radians), uy = -std::sin(radians);
  double left = at.x, right = at.x, top = at.y, bottom = at.y;
  for (double a : along) {
    for (double d : across) {
      const double x = at.x + a * ux - d * uy, y = at.y + a * uy + d * ux;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // std::clamp needs an upper bound no lower than the lower one, so negative view sizes are taken
  // as 0. The rectangle is then empty and ExclusiveOrText draws nothing.
  const double width = v.PixelWidth > 0 ? v.PixelWidth : 0, height = v.PixelHeight > 0 ? v.PixelHeight : 0;
  return {static_cast<int>(std::floor(std::clamp(left, 0.0, width))),
          static_cast<int>(std::floor(std::clamp(top, 0.0, height))),
          static_cast<int>(std::ceil(std::clamp(right, 0.0, width))),
          static_cast<int>(std::ceil(std::clamp(bottom, 0.0, height)))};
}

// Drawn into a black bitmap of the text's own extent and inverted onto the view, so that drawing
// the same text twice takes it away again.
void ExclusiveOrText(platform::DcHandle dc, const ViewRecord& v, platform::Point at, const TextRun& run,
                     int escapement) {
  const platform::Rect box = InkBounds(dc, v, at, run, escapement);
  const int width = box.right - box.left, height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return;
  const platform::DcHandle memory = platform::CreateCompatibleDC(dc);
  if (!memory) return;
  // The bitmap is made compatible with dc, not with the memory context, because a new memory
  // context holds a monochrome bitmap and would yield one without colour.
  const platform::BitmapHandle bitmap = platform::CreateCompatibleBitmap(dc, width, height);
  if (!bitmap) {
    platform::DeleteDC(memory);
    return;
  }
  const platform::BitmapHandle old_bitmap = platform::SelectObject(memory, bitmap);
  const platform::BrushHandle black = platform::CreateSolidBrush(platform::RgbColor(0, 0, 0));
  const platform::BrushHandle old_brush = platform::SelectObject(memory, black);
  // Black leaves a pixel unchanged under exclusive-or, so clearing the bitmap confines the change
  // to what the text itself paints.
  platform::PatBlt(memory, 0, 0, width, height, platform::PATCOPY);
  platform::SelectObject(memory, old_brush);
  platform::DeleteObject(black);

  // A new memory context has default attributes, so the font, colours and background mode set by
  // DrawOnto are carried over from dc.
  const platform::FontHandle font = platform::FontHandle::From(platform::GetCurrentObject(dc, platform::GdiKind::kFont));
  const platform::FontHandle old_font = platform::SelectObject(memory, font);
  platform::SetMapMode(memory, platform::MM_TEXT);
  platform::SetTextAlign(memory, platform::TA_BASELINE | platform::TA_LEFT);
  platform::SetTextColor(memory, platform::GetTextColor(dc));
  platform::SetBkColor(memory, platform::GetBkColor(dc));
  platform::SetBkMode(memory, platform::GetBkMode(dc));
  // The text moves by the corner of the box: with x 120 and a left edge of 109 it is drawn at 11
  // in the bitmap, and the copy below brings it back to 120.
  PlainText(memory, {at.x - box.left, at.y - box.top}, run);
  platform::BitBlt(dc, box.left, box.top, width, height, memory, 0, 0, platform::SRCINVERT);

  // The old objects are selected again first, since the bitmap can't be deleted while selected and
  // the font still belongs to the cache.
  platform::SelectObject(memory, old_font);
  platform::SelectObject(memory, old_bitmap);
  platform::DeleteObject(bitmap);
  platform::DeleteDC(memory);
}

struct TextStyle {
  platform::ColorRef text = 0, background = 0;
  bool opaque = false;
};

void DrawOnto(platform::DcHandle dc, const ViewRecord& v, const TrueTypeFontCache::Font& font,
              const TextStyle& style, const ScreenText& s, const TextParams& p, const char* text, int length,
              const TextRun& run, double scale) {
  platform::SetMapMode(dc, platform::MM_TEXT);
  const platform::FontHandle previous = platform::SelectObject(dc, font.handle);
  const uint32_t old_align = platform::SetTextAlign(dc, platform::TA_BASELINE | platform::TA_LEFT);
  const int old_mode = platform::SetBkMode(dc, style.opaque ? platform::OPAQUE : platform::TRANSPARENT);
  const platform::ColorRef old_background = platform::SetBkColor(dc, style.background);
  const platform::ColorRef old_text = platform::SetTextColor(dc, style.text);

  platform::Point at = s.position;
  if (p.Vertical) {
    // Vertical text advances a quarter turn from its angle. With y downwards, an angle of 0
    // becomes 90 with cosine 0 and sine 1, so the characters go down the screen.
    const double a = WholeDegrees(WholeDegrees(p.Angle) + kRightAngle);
    const double c = TableCosine(a), sn = TableSine(a);
    // With width 2, spacing 0.5 and scale 4, the first character stands 8 pixels from the origin
    // and the next ones at 18 and 28.
    const double step = (p.Width + p.Spacing) * scale, first = p.Width * scale;
    at.x += TruncateTowardZero(first * c);
    at.y += TruncateTowardZero(first * sn);
    for (const std::string& character : MultibyteCharacters(text, length, run)) {
      platform::TextOut(dc, at.x, at.y, character);
      at.x += TruncateTowardZero(step * c);
      at.y += TruncateTowardZero(step * sn);
    }
  } else if (p.Spacing != 0 && run.count > 0) {
    // The spacing is truncated before the width is added: spacing 0.5 and width 1.1 at scale 2.5
    // give 1 + 2.75, so 3 pixels, where a single truncation would give 4. This one advance
    // replaces the font's own widths for each character.
    const int advance = TruncateTowardZero(TruncateTowardZero(p.Spacing * scale) + p.Width * scale);
    const std::vector<int> advances(static_cast<size_t>(run.count), advance);
    if (run.is_wide) {
      platform::ExtTextOut(dc, at.x, at.y, platform::ETO_CLIPPED, nullptr, run.wide, advances.data());
    } else {
      platform::ExtTextOut(dc, at.x, at.y, platform::ETO_CLIPPED, nullptr, run.bytes, advances.data());
    }
  } else if (platform::GetROP2(dc) == platform::R2_XORPEN) {
    // The raster operation set by SetROP2 applies to pens and brushes, not to text, so the
    // inversion has to go through a bitmap.
    ExclusiveOrText(dc, v, at, run, s.escapement);
  } else {
    PlainText(dc, at, run);
  }

  platform::SetTextColor(dc, old_text);
  platform::SetBkColor(dc, old_background);
  platform::SetBkMode(dc, old_mode);
  platform::SetTextAlign(dc, old_align);
  // Taking the font out of the context lets the cache delete it later.
  platform::SelectObject(dc, previous);
}

}  // namespace

// Small texts are tried first, then the text is measured, a font is fitted and kept, and the same
// result is drawn on one or two targets. The recording is given up only after the checks that can
// still end the call.
void DrawTrueTypeText(int instance, int dimension, const char* text, int length, const TextParams& params) {
  const TrueTypeFontMap* map = Engine().display.fonts.get();
  TextContext c;
  if (!map || map->IsUnmapped(params.Font) != 0 || !GetTextContext(instance, &c)) return;
  ViewRecord& v = *c.view;
  // The small-text line starts at the origin: this drawer does not justify.
  TextParams at_origin = params;
  at_origin.Start = params.Origin;
  if (Records(v) && IsSmallText(c, at_origin)) v.Display->NoteSmallFaceText(SmallTextSize(c, at_origin));
  // A text handled here returns before the recording is abandoned, so it does not cost the view
  // its display list.
  if (DrawSmallText(instance, c, text, length, at_origin, nullptr, false)) return;

  ScreenText s;
  // A font of no height would be the face's default size.
  if (!MeasureOnScreen(instance, dimension, params, &s) || !(s.height >= 1) || !v.Dc) return;
  // The offset is added after measuring, so it moves the text without changing its height or
  // direction.
  if (GetOutputMode() & kOutputOffsetBit) {
    s.position.x += c.record->PlotOffsetX;
    s.position.y += c.record->PlotOffsetY;
  }
  platform::LogFont mapped;
  map->GetLogFont(params.Font, &mapped);
  char face[kTrueTypeFaceChars];
  map->GetFaceName(params.Font, face);
  // A face name in the description itself takes precedence; the name given to SetMapping only
  // fills an empty one.
  if (!mapped.faceName[0]) std::strncpy(mapped.faceName, face, sizeof mapped.faceName - 1);

  // A height of 0 would divide by zero, so the proportion is then taken as square.
  const double aspect = params.Height != 0 ? params.Width / params.Height : 1.0;
  const TrueTypeFontCache::Font* font = FittedFont(v.Dc, mapped, s, aspect);
  if (!font || !font->handle) return;
  ReportSubstitution(instance, mapped.faceName, font->face);

  TextStyle style;
  style.text = c.record->CurrentRgb & 0x00FFFFFF;
  if (params.Background && c.record->Settings) {
    const auto& entry =
        c.record->Settings->ColorTables[kDrawingColors][static_cast<size_t>(std::clamp(params.BackgroundColour, 0, 255))];
    style.background = platform::RgbColor(entry[0], entry[1], entry[2]);
    style.opaque = true;
  }
  // The display list keeps no text of a face: a picture recorded with one could never be
  // replayed whole, so this view's recording ends and the instance's views draw directly from now
  // on, as for a file with raster elements. What the recording has not shown yet comes first.
  if (Records(v)) {
    v.Display->ReplayPending();
    v.Display->AbandonRecording();
    c.record->NoDisplayList = 1;
  }
  const TextRun run = RunOf(text, length);
  const double scale = ScreenScale(v);
  DrawOnto(v.Dc, v, *font, style, s, params, text, length, run, scale);
  // When both targets are the same context a second pass is skipped, since in exclusive-or mode it
  // would take the text away again.
  if (v.SecondTarget && v.SecondTarget != v.Dc)
    DrawOnto(v.SecondTarget, v, *font, style, s, params, text, length, run, scale);
}

}  // namespace krt
