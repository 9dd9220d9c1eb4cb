// Elements drawn with a line style of a loaded resource file: line codes stroked along each
// segment or along the whole path, point symbols placed on their strokes, and compound styles
// that draw several of them side by side.
#include "engine/display/resource_line_styles.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/element_display.h"
#include "engine/display/line_style_manager.h"
#include "engine/display/resource_file.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/byte_codecs.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/distance_along.h"

namespace krt {
namespace {

// Record layouts (little-endian, doubles IEEE).
constexpr size_t kStrokeCountAt = 204, kFirstStrokeAt = 208, kStrokeBytes = 48;
// These offsets count from the start of one stroke's 48 bytes, where its length stands at 0. The
// end width of stroke 2 is therefore at 208 + 2 * 48 + 16 = 320 in the record.
constexpr size_t kStrokeStartWidthAt = 8, kStrokeEndWidthAt = 16, kStrokeFlagsAt = 44;
constexpr size_t kPointCodeIdAt = 156, kPointCountAt = 164, kFirstSymbolAt = 168;
// Unlike the offsets above, which count from the start of the record, these count from the start
// of one symbol entry.
constexpr size_t kSymbolIdAt = 4, kPlacementAt = 8, kSymbolXAt = 16, kSymbolYAt = 24;
constexpr size_t kCompoundCountAt = 172, kFirstCompoundAt = 176;
// Both count from the start of one compound entry, whose type stands at 0.
constexpr size_t kCompoundIdAt = 4, kCompoundOffsetAt = 24;
constexpr size_t kOwnScaleAt = 216, kSymbolByteCountAt = 324, kSymbolElementsAt = 328;
constexpr uint32_t kKeepFlagBit = 1u << 30;

// After this many strokes on one segment (or path) the pass over the strokes is the last.
constexpr int kMaxStrokes = 10000;
// Compared with squared lengths, so segments shorter than 0.001 are passed over before their
// length is used as a divisor.
constexpr double kMinSquaredLength = 1e-6;

double SquaredLength(const Point3d& a, const Point3d& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// The z of p is dropped, so strokes and symbol positions built with this lie at z 0.
Point3d Along(const Point3d& p, const Point3d& u, double d) {
  return {p.x + u.x * d, p.y + u.y * d, 0};
}

// (x, y) turned by the angle in degrees.
Point3d Turned(double x, double y, double degrees) {
  const double r = degrees / kDegreesPerRadian;
  return {x * std::cos(r) - y * std::sin(r), x * std::sin(r) + y * std::cos(r), 0};
}

// One drawable part of a style: a line code, or a line point with its code, at its offset.
struct StylePart {
  uint32_t Type = 0;
  // Unscaled; DrawResourceStyle multiplies it by scale_ when it builds the parallel.
  double Offset = 0;
  LineCodeRecord Code;
  // Filled only for a line point. Its line code goes into Code, so the pass length can be checked
  // the same way for each type.
  LinePointRecord Point;
};

// Type 0 needs no record: it becomes a single dash without width. A compound style named inside a
// compound matches no case and is refused, so reading never recurses.
int ReadPart(const ResourceFile& file, uint32_t type, int32_t id, double offset, StylePart* part) {
  part->Type = type;
  part->Offset = offset;
  if (type == 0) {
    part->Code.Strokes = {{kBuiltInSolidLength, 0, 0, stroke_flag::kDash}};
    return 0;
  }
  if (type == rsc::kLineCode) return ReadLineCodeRecord(file, id, &part->Code);
  if (type == rsc::kLinePoint) return ReadLinePointRecord(file, id, &part->Point, &part->Code);
  return kStyleBadRecord;
}

}  // namespace

// ---- Records.

double PassLength(const LineCodeRecord& code) {
  // The sum is in the record's own units, gaps included. Callers multiply it by scale_ to get the
  // distance one pass covers on the element.
  double sum = 0;
  for (const LineCodeStroke& s : code.Strokes) sum += s.Length;
  return sum;
}

// The count and each number are checked while reading. After a failure *out may already hold some
// of the strokes, so a caller must not use it.
int ReadLineCodeRecord(const ResourceFile& file, int32_t id, LineCodeRecord* out) {
  std::vector<uint8_t> bytes(rsc::kLineCodeBytes, 0);
  if (file.ReadLineCode(id, bytes.data()) < 0) return kStyleBadRecord;
  ByteSpan r{bytes.data(), bytes.size()};
  const int32_t n = r.I32(kStrokeCountAt);
  // The count sets how far the loop below indexes into a buffer of fixed size, so it has to be
  // bounded first.
  if (n < 1 || n > kMaxLineCodeStrokes) return kStyleBadRecord;
  out->Strokes.clear();
  for (int32_t m = 0; m < n; ++m) {
    const size_t at = kFirstStrokeAt + kStrokeBytes * static_cast<size_t>(m);
    LineCodeStroke s{r.F64(at), r.F64(at + kStrokeStartWidthAt), r.F64(at + kStrokeEndWidthAt),
                     r.I32(at + kStrokeFlagsAt)};
    // A NaN length would make a comparison such as t + length >= L false, and the walk along a
    // segment would not see its end.
    if (!std::isfinite(s.Length) || !std::isfinite(s.StartWidth) || !std::isfinite(s.EndWidth))
      return kStyleBadRecord;
    out->Strokes.push_back(s);
  }
  return 0;
}

int ReadPointSymbolRecord(const ResourceFile& file, int32_t id, PointSymbolRecord* out) {
  std::vector<uint8_t> bytes(rsc::kPointSymbolBytes, 0);
  size_t copied = 0;
  if (file.ReadPointSymbol(id, bytes.data(), &copied) < 0) return kStyleBadRecord;
  // The span covers only the bytes copied for this symbol, not the whole buffer, so the Has check
  // below refuses a byte count that runs past the data.
  ByteSpan r{bytes.data(), copied};
  const int32_t count = r.I32(kSymbolByteCountAt);
  if (count < 0 || count > kMaxPointSymbolBytes || !r.Has(kSymbolElementsAt, static_cast<size_t>(count)))
    return kStyleBadRecord;
  out->OwnScale = r.F64(kOwnScaleAt);
  // A symbol of no size of its own would scale without bound.
  if (!(out->OwnScale > 0) || !std::isfinite(out->OwnScale)) return kStyleBadRecord;
  out->Bytes = count;
  out->Words.assign(static_cast<size_t>(count) / 2, 0);
  // Words are put together from the bytes one at a time through the span instead of casting the
  // buffer to 16-bit values.
  for (size_t k = 0; k < out->Words.size(); ++k) out->Words[k] = r.U16(kSymbolElementsAt + 2 * k);
  // Every element must lie inside the byte count.
  ElementChain check;
  // A symbol of zero bytes is accepted without this check; PlaceSymbol later returns at once for
  // it. The chain read here serves only as a test and is thrown away.
  if (!out->Words.empty() && ReadElementsFromBuffer(out->Words.data(), count, &check) != 0)
    return kStyleBadRecord;
  return 0;
}

// One call fills two results: the symbols with their placement, and the line code whose strokes
// they sit on. An error in the code or in one symbol fails the whole record.
int ReadLinePointRecord(const ResourceFile& file, int32_t id, LinePointRecord* out,
                        LineCodeRecord* code) {
  std::vector<uint8_t> bytes(rsc::kLinePointBytes, 0);
  if (file.ReadLinePoint(id, bytes.data()) < 0) return kStyleBadRecord;
  ByteSpan r{bytes.data(), bytes.size()};
  out->LineCodeId = r.I32(kPointCodeIdAt);
  const int32_t n = r.I32(kPointCountAt);
  if (n < 1 || n > rsc::kLinePointMaxEntries) return kStyleBadRecord;
  if (int rc = ReadLineCodeRecord(file, out->LineCodeId, code); rc != 0) return rc;
  out->Entries.clear();
  for (int32_t j = 0; j < n; ++j) {
    const size_t at = kFirstSymbolAt + rsc::kLinePointEntry * static_cast<size_t>(j);
    const uint32_t placement = r.U32(at + kPlacementAt);
    SymbolEntry e;
    // The placement word packs three values: the stroke number in bits 0 to 15, the justification
    // in bits 16 and 17, and the keep flag in bit 30. For example, 0x40010002 gives stroke 2,
    // justification 1 and the flag set.
    e.Stroke = static_cast<int32_t>(placement & 0xFFFF);
    e.Justification = static_cast<int32_t>((placement >> 16) & 3);
    e.KeepFlag = (placement & kKeepFlagBit) != 0;
    e.XOffset = r.F64(at + kSymbolXAt);
    e.YOffset = r.F64(at + kSymbolYAt);
    if (!std::isfinite(e.XOffset) || !std::isfinite(e.YOffset)) return kStyleBadRecord;
    // Each entry holds its own copy of the symbol's words, so drawing needs no further reads from
    // the file.
    if (int rc = ReadPointSymbolRecord(file, r.I32(at + kSymbolIdAt), &e.Symbol); rc != 0) return rc;
    out->Entries.push_back(std::move(e));
  }
  return 0;
}

int ReadCompoundStyleRecord(const ResourceFile& file, int32_t id, CompoundStyleRecord* out) {
  std::vector<uint8_t> bytes(rsc::kCompoundStyleBytes, 0);
  if (file.ReadCompoundStyle(id, bytes.data()) < 0) return kStyleBadRecord;
  ByteSpan r{bytes.data(), bytes.size()};
  const int32_t n = r.I32(kCompoundCountAt);
  if (n < 1 || n > rsc::kCompoundStyleMaxEntries) return kStyleBadRecord;
  out->Entries.clear();
  for (int32_t j = 0; j < n; ++j) {
    const size_t at = kFirstCompoundAt + rsc::kCompoundStyleEntry * static_cast<size_t>(j);
    // The type is taken as it stands; ReadPart refuses one it does not know when the part itself
    // is read.
    CompoundEntry e{r.U32(at), r.I32(at + kCompoundIdAt), r.F64(at + kCompoundOffsetAt)};
    if (!std::isfinite(e.Offset)) return kStyleBadRecord;
    out->Entries.push_back(e);
  }
  return 0;
}

// ---- Drawing.

int LineStyleManager::DrawResourceStyle(const Point3d* points, int count, int name_position,
                                        ResourceFile* file, const DisplayParams& params) {
  // Set before the style is looked up, so they change even when the call fails. PlaceSymbol passes
  // params_ on when it draws.
  resource_ = file;
  params_ = params;
  uint32_t type = 0;
  int32_t id = 0;
  if (!file || ResourceFile::GetLineStyleNameEntry(name_position, &type, &id) != 0)
    return kStyleBadRecord;
  // Every record is read and checked before anything is drawn, so that a bad one draws the
  // whole element plainly rather than part of it styled.
  std::vector<StylePart> parts;
  if (type == rsc::kCompoundStyle) {
    CompoundStyleRecord compound;
    if (int rc = ReadCompoundStyleRecord(*file, id, &compound); rc != 0) return rc;
    // The parts keep the order of the compound's entries, which is also the order they are drawn
    // in.
    parts.resize(compound.Entries.size());
    for (size_t j = 0; j < parts.size(); ++j) {
      const CompoundEntry& e = compound.Entries[j];
      if (int rc = ReadPart(*file, e.Type, e.Id, e.Offset, &parts[j]); rc != 0) return rc;
    }
  } else {
    parts.resize(1);
    // Type 0, the built-in solid line, is accepted as an entry of a compound but not as a style by
    // itself.
    if (type != rsc::kLineCode && type != rsc::kLinePoint) return kStyleBadRecord;
    if (int rc = ReadPart(*file, type, id, 0, &parts[0]); rc != 0) return rc;
  }
  // A stroke pass that scales to nothing never moves on along the element.
  for (const StylePart& p : parts)
    if (!(PassLength(p.Code) * scale_ > 0)) return kStyleNotRepeatable;
  // Tested after the records, so a bad style is reported even for an element without points.
  if (!points || count < 1) return 0;
  TakePoints(points, count);
  const bool compound = type == rsc::kCompoundStyle;
  const bool curve = IsCurve();
  for (const StylePart& p : parts) {
    if (p.Offset == 0) {
      // On the element itself, whatever parallel an earlier entry drew along.
      std::copy_n(untouched_.begin(), point_count_, points_.begin());
    } else if (p.Type != rsc::kLinePoint) {
      // Each parallel starts from untouched_, so offsets do not add up from part to part. With
      // offset 2 and scale 3 the distance passed is -6. If no parallel can be made, only this part
      // is left out and the others are still drawn.
      if (OffsetPolyline2d(untouched_.data(), point_count_, points_.data(), -(p.Offset * scale_)) != 0)
        continue;
    }
    if (p.Type == rsc::kLinePoint) {
      if (curve) {
        PlacePointSymbolsAlongCurve(p.Code, p.Point);
      } else if (PlacePointSymbols(p.Code, p.Point) == kSymbolSegmentShort && compound) {
        // In a compound, a segment too short for the symbols sends the part to the walk along the
        // whole path, where distances run on across vertices.
        PlacePointSymbolsAlongCurve(p.Code, p.Point);
      }
    } else if (curve) {
      StrokeLineCodeAlongCurve(p.Code);
    } else {
      StrokeLineCode(p.Code);
    }
  }
  return 0;
}

// Each stroke becomes a temporary element with the level and colour of the element being drawn: a
// shape when filled, a line for two points, otherwise a line string. For a shape, callers repeat
// the first point at the end to close it.
void LineStyleManager::DrawResourceLine(const Point3d* points, int count, bool filled) {
  ElementAttributes a{};
  a.Level = element_.Level;
  a.Colour = element_.Colour;
  a.Fill = filled ? 1 : 0;
  DrawTemporary(a, [&](GraphicObject& o, const ElementAttributes& attributes) {
    if (filled) return o.CreateShape(points, count, &attributes);
    if (count == 2) return o.CreateLine(points[0], points[1], &attributes);
    return o.CreateLineString(points, count, &attributes);
  });
}

// u must be a unit vector, since t and length are distances along it from start. Both are already
// scaled, while the widths in s are not.
void LineStyleManager::DrawStroke(const Point3d& start, const Point3d& u, double t, double length,
                                  const LineCodeStroke& s) {
  const Point3d a = Along(start, u, t), b = Along(start, u, t + length);
  const bool l = s.Flags & stroke_flag::kLeftWidth, r = s.Flags & stroke_flag::kRightWidth;
  // A width flag without any width would give a shape of no area, so such a stroke is drawn as a
  // line.
  if (!(l || r) || (s.StartWidth == 0 && s.EndWidth == 0)) {
    const Point3d line[2] = {a, b};
    DrawResourceLine(line, 2, false);
    return;
  }
  // Each side that carries width gets half of it: +90 degrees on the left, -90 on the right.
  const Point3d left{-u.y, u.x, 0};
  // With StartWidth 4 and scale 2 each flagged side gets 4 at the start. With only the left flag
  // set, the right edge runs on the line itself and the stroke is 4 wide rather than 8.
  const double ls = l ? s.StartWidth * scale_ / 2 : 0, le = l ? s.EndWidth * scale_ / 2 : 0;
  const double rs = r ? s.StartWidth * scale_ / 2 : 0, re = r ? s.EndWidth * scale_ / 2 : 0;
  // The order goes out along the left edge, back along the right one and ends on the first point,
  // so the outline is closed and does not cross itself.
  const Point3d outline[5] = {Along(a, left, ls), Along(b, left, le), Along(b, left, -re),
                              Along(a, left, -rs), Along(a, left, ls)};
  DrawResourceLine(outline, 5, true);
}

// Each segment is stroked by itself. On a segment of 10, a dash of 3 and a gap of 2 at scale 1
// give dashes from 0 to 3 and from 5 to 8; the second gap reaches 10 and ends the segment.
int LineStyleManager::StrokeLineCode(const LineCodeRecord& code) {
  const auto& strokes = code.Strokes;
  if (strokes.empty()) return 0;
  const Point3d* p = points_.data();
  for (int k = 0; k + 1 < point_count_; ++k) {
    if (SquaredLength(p[k], p[k + 1]) < kMinSquaredLength) continue;
    const double L = Distance2d(p[k], p[k + 1]);
    const Point3d u{(p[k + 1].x - p[k].x) / L, (p[k + 1].y - p[k].y) / L, 0};
    // A code of one stroke that would repeat more than four times is drawn in one piece. With a
    // stroke of 1, a segment of 5 becomes one line, while a segment of 4 still gets four strokes.
    const bool solid = strokes.size() == 1 && L / (strokes[0].Length * scale_) > 4;
    // The dash phase restarts at every vertex.
    double t = 0;
    int drawn = 0;
    for (bool last_pass = false, segment_done = false; !last_pass && !segment_done;) {
      for (const LineCodeStroke& s : strokes) {
        double length = solid ? L : s.Length * scale_;
        if (t + length >= L) {
          // The stroke that reaches the vertex is cut there, so nothing is drawn past the segment.
          // Its end width is not adjusted and applies at the cut.
          length = L - t;
          segment_done = true;
        }
        // A gap draws nothing but still moves t on below.
        if (s.Flags & stroke_flag::kDash) DrawStroke(p[k], u, t, length, s);
        t += length;
        if (segment_done) break;
        if (++drawn > kMaxStrokes) last_pass = true;
      }
    }
  }
  return 0;
}

// Distances run over the whole path, so a stroke can bend round vertices. On (0,0), (10,0),
// (10,10) with strokes of 8, the second one is the polyline (8,0), (10,0), (10,6), and the third
// is cut to the last 4.
int LineStyleManager::StrokeLineCodeAlongCurve(const LineCodeRecord& code) {
  const auto& strokes = code.Strokes;
  if (strokes.empty() || point_count_ < 1) return 0;
  const Point3d* p = points_.data();
  const int n = point_count_;
  const double T = PolylineLength2d(p, n);
  const bool solid = strokes.size() == 1 && T / (strokes[0].Length * scale_) > 4;
  double t = 0;
  Point3d from = p[0];
  int from_segment = 0;
  std::vector<Point3d> polyline;
  for (int drawn = 0; t < T && drawn <= kMaxStrokes;) {
    for (const LineCodeStroke& s : strokes) {
      // The solid case splits the path into equal steps, one per point, instead of drawing it in
      // one piece: 5 points on a path of 100 give strokes of 20. A width thus runs from start to
      // end value within each step.
      double length = solid ? T / n : s.Length * scale_;
      Point3d to;
      int segment = 0;
      if (t + length >= T) {
        length = T - t;
        // The last stroke takes the path's end point itself, so rounding in the summed distances
        // cannot leave it short or send the lookup past the end.
        to = p[n - 1];
        segment = std::max(n - 2, 0);
      } else if ((segment = FindPointAtDistance2d(p, n, t + length, &to)) < 0) {
        return 0;
      }
      polyline.assign(1, from);
      // Adds the vertices passed since the previous stroke's end. When both ends lie on the same
      // segment the loop adds none.
      for (int v = from_segment + 1; v <= segment; ++v) polyline.push_back(p[v]);
      polyline.push_back(to);
      if (s.Flags & stroke_flag::kDash) {
        const bool l = s.Flags & stroke_flag::kLeftWidth, r = s.Flags & stroke_flag::kRightWidth;
        if (!(l || r) || (s.StartWidth == 0 && s.EndWidth == 0)) {
          DrawResourceLine(polyline.data(), static_cast<int>(polyline.size()), false);
        } else {
          // Resampled at as many equal steps as the stroke has points, the width running from
          // its start to its end value.
          const int k = static_cast<int>(polyline.size());
          const double along = PolylineLength2d(polyline.data(), k);
          std::vector<Point3d> outline(static_cast<size_t>(2 * k + 1));
          for (int j = 0; j < k; ++j) {
            // f runs from 0 to 1 over the stroke. With three points and widths from 2 to 4, the
            // middle one has f 0.5 and width 3, so 1.5 times scale_ to each flagged side.
            const double f = k > 1 ? double(j) / (k - 1) : 0;
            Point3d at;
            double angle = 0;
            FindPointAtDistance2d(polyline.data(), k, along * f, &at, &angle);
            const double half = (s.StartWidth + (s.EndWidth - s.StartWidth) * f) * scale_ / 2;
            const Point3d normal = Turned(1, 0, angle + 90);
            outline[static_cast<size_t>(j)] = Along(at, normal, l ? half : 0);
            // The right side is filled from the back, so the outline runs out on the left and
            // returns on the right. With k = 3 the left takes places 0, 1, 2, the right 5, 4, 3,
            // and place 6 closes it.
            outline[static_cast<size_t>(2 * k - 1 - j)] = Along(at, normal, r ? -half : 0);
          }
          outline[static_cast<size_t>(2 * k)] = outline[0];
          DrawResourceLine(outline.data(), 2 * k + 1, true);
        }
      }
      t += length;
      // Carried on after gaps too; otherwise the next dash would start where the last drawn one
      // ended.
      from = to;
      from_segment = segment;
      // This leaves only the inner loop. The outer condition then fails on the same t or drawn,
      // which ends the walk.
      if (t >= T || ++drawn > kMaxStrokes) break;
    }
  }
  return 0;
}

// The angle is in degrees. The symbol's elements are read into the chain again for each placement,
// because the chain that is transformed is the one that gets drawn.
void LineStyleManager::PlaceSymbol(const LinePointRecord& point, int entry, const Point3d& at,
                                   double angle) {
  const SymbolEntry& e = point.Entries[static_cast<size_t>(entry)];
  if (e.Symbol.Words.empty()) return;
  // One chain is allocated at the first symbol and reused for the later ones.
  if (!symbol_chain_) symbol_chain_ = std::make_unique<ElementChain>();
  ElementChain* chain = symbol_chain_.get();
  if (ReadElementsFromBuffer(e.Symbol.Words.data(), e.Symbol.Bytes, chain) != 0 || chain->Count < 1)
    return;
  // Request bits that came with the stored elements are cleared, so that only the one chosen below
  // can apply.
  chain->Flags = static_cast<uint16_t>(chain->Flags & ~chain_flag::kRequestMask);
  // Dividing by the symbol's own scale brings it to the style's: scale_ 2 with an own scale of 0.5
  // enlarges it 4 times. The record reader has made sure the divisor is above zero.
  const double k = scale_ / e.Symbol.OwnScale;
  const double scales[3] = {k, k, k}, angles[3] = {0, 0, angle};
  RotationMatrix m;
  ComposeRotationScaleMatrix(&m, scales, angles);
  Transform t;
  InitTransform(&t);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.matrix[r][c] = m.at(r, c);
  // The translation sits in the fourth row of the transform.
  t.matrix[3][0] = at.x;
  t.matrix[3][1] = at.y;
  if (!e.KeepFlag) chain->Flags |= chain_flag::kActiveSymbology;
  if (TransformElementChain(instance_, kKindDgn2d, chain, t, &element_) != 0) return;
  // The symbol's words are 2D elements, whatever the file's own kind.
  InstanceRecord* r = GetInstanceRecord(instance_);
  if (!r) return;
  const int32_t kind = r->MasterKind;
  // The kind belongs to the shared instance record, so it is changed only around the draw call. A
  // return added in between would leave the instance with the wrong kind.
  r->MasterKind = kKindDgn2d;
  DrawElementInCurrentView(instance_, chain, &params_);
  r->MasterKind = kind;
}

int LineStyleManager::PlacePointSymbols(const LineCodeRecord& code, const LinePointRecord& point) {
  const auto& strokes = code.Strokes;
  if (strokes.empty() || point.Entries.empty()) return 0;
  const Point3d* p = points_.data();
  repeat_ = strokes[0].Length * scale_;
  for (int k = 0; k + 1 < point_count_; ++k) {
    const double L = Distance2d(p[k], p[k + 1]);
    // This ends the whole method, not just the segment. The caller uses the result to choose the
    // walk along the path for a compound.
    if (L < repeat_) return kSymbolSegmentShort;
    if (SquaredLength(p[k], p[k + 1]) < kMinSquaredLength) continue;
    const double a = VectorAngleDegrees(p[k].x, p[k].y, p[k + 1].x, p[k + 1].y);
    const Point3d u{(p[k + 1].x - p[k].x) / L, (p[k + 1].y - p[k].y) / L, 0};
    double t = 0;
    int handled = 0;
    for (bool last = false, done = false; !last && !done;) {
      size_t entry = 0;  // every pass starts with the first entry
      for (size_t m = 0; m < strokes.size(); ++m) {
        const double s = strokes[m].Length * scale_;
        repeat_ = s;
        // A stroke that would reach the segment's end gets no symbol, whereas StrokeLineCode would
        // cut it. With strokes of 4 and 1 on a segment of 10, a symbol on stroke 0 is placed at 0
        // and 5 only.
        if (t + s >= L) {
          done = true;
          break;
        }
        const SymbolEntry& e = point.Entries[entry];
        const bool middle = e.Justification == kSymbolAtMiddle;
        // Only the current entry is compared, and it moves on once placed. Entries must therefore
        // stand in ascending stroke order, with at most one symbol per stroke in a pass.
        if (e.Stroke == static_cast<int32_t>(m)) {
          // The offsets are relative to the segment: x runs along it and y to its left. On a
          // segment at 90 degrees an offset of (1, 0) becomes (0, 1).
          const Point3d offset = Turned(e.XOffset * scale_, e.YOffset * scale_, a);
          const Point3d base = Along(p[k], u, middle ? t + s / 2 : t);
          PlaceSymbol(point, static_cast<int>(entry), {base.x + offset.x, base.y + offset.y, 0}, a);
          entry = (entry + 1) % point.Entries.size();
        }
        t += s;
        if ((middle ? t + s / 2 : t) >= L || ++handled > kMaxStrokes) last = true;
      }
    }
  }
  return 0;
}

// Works like PlacePointSymbols, but t counts along the whole path, so the pattern does not restart
// at vertices and short segments are no obstacle.
int LineStyleManager::PlacePointSymbolsAlongCurve(const LineCodeRecord& code,
                                                  const LinePointRecord& point) {
  const auto& strokes = code.Strokes;
  if (strokes.empty() || point.Entries.empty() || point_count_ < 1) return 0;
  const Point3d* p = points_.data();
  const int n = point_count_;
  const double T = PolylineLength2d(p, n);
  double t = 0;
  int handled = 0;
  for (bool last = false, done = false; !last && !done;) {
    size_t entry = 0;
    for (size_t m = 0; m < strokes.size(); ++m) {
      const double s = strokes[m].Length * scale_;
      repeat_ = s;
      // Here too, a stroke that would reach the end of the path carries no symbol.
      if (t + s >= T) {
        done = true;
        break;
      }
      const SymbolEntry& e = point.Entries[entry];
      const bool middle = e.Justification == kSymbolAtMiddle;
      if (e.Stroke == static_cast<int32_t>(m)) {
        Point3d at, ahead;
        double angle = 0;
        FindPointAtDistance2d(p, n, middle ? t + s / 2 : t, &at);
        // Only the angle is used from this lookup. It is taken at the stroke's middle even for a
        // symbol placed at the stroke's start, so the symbol follows the direction of the stroke
        // it belongs to.
        FindPointAtDistance2d(p, n, t + s / 2, &ahead, &angle);
        const Point3d offset = Turned(e.XOffset * scale_, e.YOffset * scale_, angle);
        PlaceSymbol(point, static_cast<int>(entry), {at.x + offset.x, at.y + offset.y, 0}, angle);
        entry = (entry + 1) % point.Entries.size();
      }
      t += s;
      if ((middle ? t + s / 2 : t) >= T || ++handled > kMaxStrokes) last = true;
    }
  }
  return 0;
}

}  // namespace krt
