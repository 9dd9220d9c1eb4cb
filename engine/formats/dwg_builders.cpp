// The element builders' DWG form: each kind of element the engine builds becomes a kit entity in
// a carrier node (dwg_entities.h), not yet part of the drawing; and the blocks of a drawing:
// selected by name, inserted, placed, previewed and stepped through.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/file_kind.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/text_strings.h"
#include "engine/display/truetype_text.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/elements_state.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/data_points.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/regenerator.h"

namespace krt {

namespace dk = platform::dwgkit;

namespace {

// Used to turn the text rotation, held in degrees, into radians for sine and cosine.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;
// The child control of the dialog that DrawBlockPreview paints in; it must match the dialog's
// resource.
constexpr int kBlockPreviewControl = 12345;
constexpr double kBlockPreviewZoom = 1.6;
// The most bytes SelectBlock reads from a name, so a buffer without a terminator is not read past
// this length.
constexpr size_t kMaxBlockName = 512;

DwgPoint P(const Point3d& p) { return {p.x, p.y, p.z}; }

template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  // One byte is kept back for the terminator, so a text longer than the field is cut to N - 1
  // bytes and the field still ends in a zero.
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The kit's starting values for an entity of the type.
void KitDefaults(int type, DwgEntityHeader* h, DwgEntityRecord* r) {
  *h = DwgEntityHeader{};
  // Header and record are cleared first, so a field that neither the switch nor the builder sets
  // is zero. The cases below are those where zero would be wrong, such as a scale that would
  // shrink an insert to nothing.
  h->type = static_cast<int16_t>(type);
  *r = DwgEntityRecord{};
  switch (type) {
    case dk::kTypeText:
      r->text.width_factor = 1.0;
      break;
    case dk::kTypeInsert:
      r->insert.scale_x = r->insert.scale_y = r->insert.scale_z = 1.0;
      r->insert.columns = r->insert.rows = 1;
      break;
    case dk::kTypeMText:
      r->mtext.direction = {1, 0, 0};
      r->mtext.attachment = 1;
      break;
    case dk::kTypeEllipse:
      r->ellipse.ratio = 1.0;
      r->ellipse.end = kTwoPi;
      break;
    default:
      break;
  }
}

// An angle as the carriers hold it: in degrees, as the drawing's groups give it, brought into
// [0, 360).
double KitAngle(double degrees) {
  // An arc that starts at 350 and sweeps 20 ends at 370, which is brought back to 10.
  NormalizeAngle360(&degrees);
  return degrees;
}

// The common steps of every builder around what fills the record (fill gets header and record
// with the kit's defaults, the symbology and the space set, and may make a data stream).
template <typename Fill>
int DwgBuildEntity(DwgDocument& doc, int type, const ElementAttributes* given, ElementChain* node, Fill fill) {
  // Without a node or a buffer the build ends here with 0, before any flag is set; kCarriesEntity
  // on the node is what shows that an entity was packed.
  if (!node) return 0;
  doc.PrepareEntityNode(node);
  if (!node->Buffer.Bytes) return 0;
  ElementAttributes active;
  // The active attributes are fetched only when the caller gave none, and the reference then binds
  // to the local copy, which lives until the function ends.
  if (!given) GetActiveElementAttributes(doc.instance_record, &active);
  const ElementAttributes& a = given ? *given : active;
  // A rebuilt node gives back the lists its previous entity owned.
  ReleaseEntityStreams(doc, node);
  // Word 0 holds the type and word 1 the mark by which a node is known as a drawing carrier. They
  // are written after the old streams are released, so the release still sees the previous entity.
  uint16_t* w = BufferWords(node);
  w[0] = static_cast<uint16_t>(type);
  w[1] = kDwgCarrierMark;
  node->Count = 1;
  DwgEntityHeader h;
  DwgEntityRecord r;
  KitDefaults(type, &h, &r);
  // An insert takes only its layer from the attributes, and an unknown layer leaves the default
  // handle 0. Other entities get the whole symbology.
  if (type == dk::kTypeInsert) {
    KitHandle layer = 0;
    if (doc.GetLayerHandle(a.Level, &layer) == 0) h.layer = layer;
  } else {
    doc.SetEntitySymbology(&h, a);
  }
  if (!doc.model_shown) h.flags |= kEntityInPaperSpace;
  // The fill runs before the flags and the packing, because it may set h.data_stream, which
  // decides on kOwnsObject and has to be in the packed header.
  fill(a, h, r);
  node->EntityFlags |= entity_flag::kCarriesEntity;
  if (h.data_stream) node->EntityFlags |= entity_flag::kOwnsObject;
  doc.OpenEntitySpace(-1);
  // Packing comes last: header and record are locals, and a change made to them after this call
  // would be lost.
  PackEntity(node, h, r);
  return 0;
}

// A list into a new stream of the document, its id in the header.
template <typename WriteItems>
void MakeStream(DwgDocument& doc, DwgEntityHeader& h, WriteItems write) {
  h.data_stream = doc.NewStream();
  // If the stream cannot be had, the id goes back to 0, so the node is not marked as owning a
  // stream that does not exist. The entity is still built, without its list.
  dk::DataStream* s = doc.Stream(h.data_stream);
  if (!s) {
    h.data_stream = 0;
    return;
  }
  write(*s);
  // The items are written and flushed before the header is packed, so the id in the node refers to
  // a finished stream.
  s->Flush();
}

// Three doubles every time, also for flat entities, whose callers pass 0 for z. The streams hold
// no separators, so a reader depends on this fixed size.
void WritePoint(dk::DataStream& s, const Point3d& p) {
  s.WriteDouble(p.x);
  s.WriteDouble(p.y);
  s.WriteDouble(p.z);
}

}  // namespace

int DwgDocument::MakeLineEntity(const Point3d& start, const Point3d& end, const ElementAttributes* attributes,
                                ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeLine, attributes, node,
                        [&](const ElementAttributes&, DwgEntityHeader&, DwgEntityRecord& r) {
                          r.line = {P(start), P(end)};
                        });
}

// Centre, radius and angles all come from the attributes. The end angle is start plus sweep, each
// brought into range by itself, so an arc across 0 degrees has an end smaller than its start.
int DwgDocument::MakeArcEntity(const ElementAttributes* attributes, ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeArc, attributes, node,
                        [](const ElementAttributes& a, DwgEntityHeader&, DwgEntityRecord& r) {
                          r.arc.centre = P(a.Origin);
                          r.arc.radius = a.PrimaryAxis;
                          r.arc.start_angle = KitAngle(a.StartAngle);
                          r.arc.end_angle = KitAngle(a.StartAngle + a.SweepAngle);
                        });
}

int DwgDocument::MakeCircleEntity(const ElementAttributes* attributes, ElementChain* node) {
  // Axes that differ by more than 2^-52 make an ellipse: 5 and 5 stay a circle, 5 and 4 do not.
  // The limit is absolute and does not grow with the size of the circle.
  if (attributes && std::fabs(attributes->PrimaryAxis - attributes->SecondaryAxis) > 0x1p-52)
    return MakeEllipseEntity(*attributes, node);
  Point3d centre, p[2];
  double radius = 0;
  if (attributes) {
    centre = attributes->Origin;
    radius = attributes->PrimaryAxis;
  } else {
    // Without attributes the tool's data points give the circle: the first is the centre and the
    // second lies on the curve. Points (0, 0) and (3, 4) give a radius of 5; with fewer than two
    // points it stays 0.
    int count = 0;
    GetDataPoints(p, &count, 2);
    centre = p[0];
    if (count >= 2) radius = Distance3d(p[0], p[1]);
  }
  return DwgBuildEntity(*this, dk::kTypeCircle, attributes, node,
                        [&](const ElementAttributes&, DwgEntityHeader&, DwgEntityRecord& r) {
                          r.circle = {P(centre), radius};
                        });
}

// The major axis is the first column of the matrix times the primary axis, so its length holds the
// size and its direction the rotation. Axes of 10 and 4 give a ratio of 0.4; a primary axis of 0
// takes ratio 1 to avoid the division.
int DwgDocument::MakeEllipseEntity(const ElementAttributes& attributes, ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeEllipse, &attributes, node,
                        [](const ElementAttributes& a, DwgEntityHeader&, DwgEntityRecord& r) {
                          const RotationMatrix& m = a.Matrix;
                          r.ellipse.centre = P(a.Origin);
                          r.ellipse.major_axis = {a.PrimaryAxis * m.at(0, 0), a.PrimaryAxis * m.at(1, 0),
                                                  a.PrimaryAxis * m.at(2, 0)};
                          r.ellipse.ratio = a.PrimaryAxis != 0 ? a.SecondaryAxis / a.PrimaryAxis : 1.0;
                          r.ellipse.start = 0;
                          r.ellipse.end = kTwoPi;
                        });
}

// Spreads one polyline over a chain: the head holds the POLYLINE, then one link per vertex and one
// for the SEQEND. Null points or a count below 1 leave the chain as it was.
int DwgDocument::MakePolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes,
                                    ElementChain* head) {
  if (!head || !points || count < 1) return 0;
  ElementAttributes active;
  if (!attributes) GetActiveElementAttributes(instance_record, &active);
  // The attributes are settled once here and passed on, so the head and its vertices use the same
  // layer.
  const ElementAttributes& a = attributes ? *attributes : active;
  DwgBuildEntity(*this, dk::kTypePolyline, &a, head, [](const ElementAttributes&, DwgEntityHeader&, DwgEntityRecord&) {});
  // An unknown layer leaves handle 0 for all the links, and the build goes on.
  KitHandle layer = 0;
  GetLayerHandle(a.Level, &layer);
  const uint32_t space_flag = model_shown ? 0 : kEntityInPaperSpace;
  // The vertices and the SEQEND follow in links of their own, made where the chain has none.
  ElementChain* link = head;
  // The loop runs once more than there are points, and the extra turn makes the SEQEND. Links from
  // an earlier build are used again, so a shorter polyline may leave unused links behind the
  // counted ones.
  for (int i = 0; i <= count; ++i) {
    if (!link->Next) {
      link->Next = new (std::nothrow) ElementChain();
      if (!link->Next) break;
    }
    link = link->Next;
    PrepareEntityNode(link);
    if (!link->Buffer.Bytes) break;
    // A reused link may still own the lists of its old entity, so they are released before its
    // words and flags are overwritten.
    ReleaseEntityStreams(*this, link);
    const int type = i < count ? dk::kTypeVertex : dk::kTypeSeqend;
    DwgEntityHeader h;
    DwgEntityRecord r;
    KitDefaults(type, &h, &r);
    h.layer = layer;
    h.flags = static_cast<uint8_t>(space_flag);
    if (i < count) r.vertex.point = P(points[i]);
    uint16_t* w = BufferWords(link);
    w[0] = static_cast<uint16_t>(type);
    w[1] = kDwgCarrierMark;
    // Set outright, not added as in DwgBuildEntity: a vertex or SEQEND has no stream, so a
    // kOwnsObject left from earlier use must go.
    link->EntityFlags = entity_flag::kCarriesEntity;
    PackEntity(link, h, r);
    // The count grows only after a link is packed, so a break for lack of memory leaves it
    // covering filled links only. Three points end at i = 3 with a count of 5: head, three
    // vertices and SEQEND.
    head->Count = i + 2;
  }
  return 0;
}

int DwgDocument::MakeClosedPolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes,
                                          ElementChain* node) {
  if (!points || count < 1) return 0;
  // The caller's points are const, so the closing point goes into a copy. It is appended without a
  // look at the last point, and a triangle given as 3 points becomes a polyline of 4.
  std::vector<Point3d> closed(points, points + count);
  closed.push_back(points[0]);
  return MakePolylineEntity(closed.data(), count + 1, attributes, node);
}

int DwgDocument::MakeRectangleEntity(const Point3d& c1, const Point3d& c2, const ElementAttributes* attributes,
                                     ElementChain* node) {
  // Sides run along x and y, with the first corner repeated to close the outline: (0, 0) and (4,
  // 3) give (0, 0), (4, 0), (4, 3), (0, 3), (0, 0). The first side keeps the z of c1 and the
  // opposite one that of c2.
  const Point3d p[5] = {{c1.x, c1.y, c1.z}, {c2.x, c1.y, c1.z}, {c2.x, c2.y, c2.z}, {c1.x, c2.y, c2.z}, {c1.x, c1.y, c1.z}};
  return MakePolylineEntity(p, 5, attributes, node);
}

namespace {

int BuildLwPolyline(DwgDocument& doc, const Point3d* points, int count, int flags, const ElementAttributes* attributes,
                    ElementChain* node) {
  // LWPOLYLINE has no fixed type constant here: the document's remembered code is used first, then
  // the drawing's table is asked by name, and without a drawing the type is 0.
  return DwgBuildEntity(doc, doc.polyline_type ? doc.polyline_type : doc.drawing ? doc.drawing->TypeCode("LWPOLYLINE") : 0,
                        attributes, node, [&](const ElementAttributes&, DwgEntityHeader& h, DwgEntityRecord& r) {
                          r.lwpolyline = {flags, count, 0, 0};
                          // Per vertex x, y, start and end width and bulge, as the reader's
                          // carriers hold them.
                          MakeStream(doc, h, [&](dk::DataStream& s) {
                            // Each vertex is six doubles and one integer, and the record's count
                            // says how many follow. A value added or dropped here would shift
                            // everything read after it.
                            for (int i = 0; i < count; ++i) {
                              WritePoint(s, {points[i].x, points[i].y, 0});
                              s.WriteDouble(0);
                              s.WriteDouble(0);
                              s.WriteDouble(0);
                              s.WriteInt(0);
                            }
                          });
                        });
}

}  // namespace

// A count of 0 passes and builds a polyline with an empty list; only a negative count or null
// points end early, with the node untouched.
int DwgDocument::MakeLwPolylineEntity(const Point3d* points, int count, const ElementAttributes* attributes,
                                      ElementChain* node) {
  if (!points || count < 0) return 0;
  return BuildLwPolyline(*this, points, count, 0, attributes, node);
}

int DwgDocument::MakeLwShapeEntity(const Point3d* points, int count, const ElementAttributes* attributes,
                                   ElementChain* node) {
  if (!points || count < 0) return 0;
  // A closing point equal to the first is dropped, so a square given as 5 points is stored as 4
  // vertices. The test is exact, on all three coordinates, and a single point is kept. The flags
  // value, 512 here and 0 for the open form, is what tells the two apart.
  if (count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y &&
      points[count - 1].z == points[0].z)
    --count;
  return BuildLwPolyline(*this, points, count, 512, attributes, node);
}

int DwgDocument::MakeSplineEntity(const Point3d* points, int count, const ElementAttributes& attributes,
                                  ElementChain* node) {
  if (!points || count < 0) return 0;
  return DwgBuildEntity(*this, dk::kTypeSpline, &attributes, node,
                        [&](const ElementAttributes&, DwgEntityHeader& h, DwgEntityRecord& r) {
                          // The last field is the number of points, and the stream holds exactly
                          // that many, three doubles each: 4 points make 12 doubles. The two must
                          // change together.
                          r.spline = {8, 3, 0, 0, 0, count};
                          MakeStream(*this, h, [&](dk::DataStream& s) {
                            for (int i = 0; i < count; ++i) WritePoint(s, points[i]);
                          });
                        });
}

namespace {

// The name of the style record of the handle; "" when none has it.
std::string StyleName(const DwgDocument& doc, KitHandle handle) {
  // UINT32_MAX is the answer for a handle without a record, so it has to be ruled out before it
  // serves as an index.
  uint32_t r = doc.RecordOfHandle(handle);
  if (!doc.drawing || r == UINT32_MAX) return "";
  return std::string(dk::RecordView(*doc.drawing, doc.drawing->records[r]).Text(2));
}

// The text style for the attributes' font: the "gulim" one when the font is a TrueType face.
std::string GulimStyleFor(const DwgDocument& doc, const ElementAttributes& a) {
  // The tests run from left to right: the style is looked up only when a font map exists and the
  // font is mapped. Any failure gives an empty name, which leaves the entity's style field empty.
  const TrueTypeFontMap* map = Engine().display.fonts.get();
  KitHandle style = 0;
  if (map && map->IsUnmapped(a.Font) == 0 && doc.FindGulimStyle(&style) == 0) return StyleName(doc, style);
  return "";
}

// Justification comes from the instance's settings and not from the attributes given to a builder.
// An instance without settings counts as 0.
int ActiveJustification(const DwgDocument& doc) {
  const InstanceRecord* r = doc.instance_record;
  return r && r->Settings ? r->Settings->ActiveJustification : 0;
}

// The insertion point the kit's font puts the text at for its alignment point; false when the
// font measures nothing, so the caller keeps the given point.
bool JustifyText(DwgTextRecord& t) {
  // With both alignments at 0 the text starts at its alignment point, so no measuring is needed
  // and the font cannot make this case fail.
  if (t.horizontal == 0 && t.vertical == 0) {
    t.insert = t.align;
    return true;
  }
  const double width = dk::KitTextWidth(t.text, t.height, t.width_factor);
  // Written as a negated comparison so that a NaN width is refused along with zero and negative
  // ones.
  if (!(width > 0)) return false;
  double dx = 0, dy = 0;
  // The shift is first worked out as if the text were not rotated: half the width back for 1, all
  // of it for 2, half of width and height for 4. Other values leave the point where it is.
  switch (t.horizontal) {
    case 1: dx = -width / 2; break;
    case 2: dx = -width; break;
    case 4: dx = -width / 2, dy = -t.height / 2; break;
    default: break;
  }
  // The shift is turned with the text. A centred text 10 wide at 90 degrees has dx = -5, which
  // becomes 5 down in y and nothing in x.
  const double c = std::cos(t.rotation / kDegreesPerRadian), s = std::sin(t.rotation / kDegreesPerRadian);
  t.insert = {t.align.x + dx * c - dy * s, t.align.y + dx * s + dy * c, t.align.z};
  return true;
}

}  // namespace

int DwgDocument::MakeTextEntity(const ElementAttributes& attributes, const Point3d& point, const char* text,
                                ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeText, &attributes, node,
                        [&](const ElementAttributes& a, DwgEntityHeader&, DwgEntityRecord& r) {
                          DwgTextRecord& t = r.text;
                          // The escape is bounded by the record's own field, and a null text is
                          // built as an empty one.
                          EscapeDoubleByteText(text ? text : "", t.text, static_cast<int>(sizeof t.text));
                          t.height = a.TextHeight;
                          t.rotation = a.ZAngle;
                          t.width_factor = 1.0;
                          t.oblique = 0;
                          t.horizontal = DgnJustificationToTextAlignment(ActiveJustification(*this));
                          t.vertical = 0;
                          std::string style = GulimStyleFor(*this, a);
                          // An active text style replaces the one found for the font, but only if
                          // a font name is set as well; either one alone changes nothing.
                          if (!active_font_name.empty() && active_text_style != 0) style = StyleName(*this, active_text_style);
                          Put(t.style, style);
                          // Set before the alignment is tried, so the text has a position even
                          // when JustifyText cannot measure it.
                          t.insert = P(point);
                          t.align = {point.x, point.y, 0};
                          if (!JustifyText(t)) t.insert = P(point);
                        });
}

int DwgDocument::MakeMTextEntity(const Point3d& origin, const ElementAttributes& attributes,
                                 const std::vector<std::string>& lines, ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeMText, &attributes, node,
                        [&](const ElementAttributes& a, DwgEntityHeader&, DwgEntityRecord& r) {
                          DwgMTextRecord& m = r.mtext;
                          m.attachment = DgnJustificationToAttachment(ActiveJustification(*this));
                          Put(m.style, GulimStyleFor(*this, a));
                          m.insert = P(origin);
                          // A direction in the attributes is taken as it stands. Otherwise it is
                          // the first column of a rotation by ZAngle alone, at unit scale.
                          if (a.DirectionGiven == 1) {
                            m.direction = P(a.Direction);
                          } else {
                            RotationMatrix rm;
                            const double scales[3] = {1, 1, 1}, angles[3] = {0, 0, a.ZAngle};
                            ComposeRotationScaleMatrix(&rm, scales, angles);
                            m.direction = {rm.at(0, 0), rm.at(1, 0), rm.at(2, 0)};
                          }
                          m.height = a.TextHeight;
                          m.width = 0;
                          // The rotation stays 0 because the direction vector already carries the
                          // angle.
                          m.rotation = 0;
                          std::string contents;
                          // Lines are joined with the MTEXT paragraph code, set before each line
                          // but the first: "A" and "B" become A\PB. Put then cuts the joined text
                          // to the field.
                          for (size_t i = 0; i < lines.size(); ++i) contents += (i ? "\\P" : "") + lines[i];
                          Put(m.text, contents);
                        });
}

int DwgDocument::MakeInsertEntity(const Point3d& origin, const ElementAttributes* attributes, ElementChain* node) {
  return DwgBuildEntity(*this, dk::kTypeInsert, attributes, node,
                        [&](const ElementAttributes& a, DwgEntityHeader&, DwgEntityRecord& r) {
                          DwgInsertRecord& i = r.insert;
                          // The insert refers to its block by name, taken from the current
                          // selection and not checked here. Callers run LoadSelectedBlock first to
                          // be sure that the drawing has such a block.
                          Put(i.block, selected_block_name);
                          i.insert = P(origin);
                          // Scale and rotation come from the attributes, so a caller that wants
                          // the block at its drawn size must set the scales to 1, as the preview
                          // does.
                          i.scale_x = a.XScale, i.scale_y = a.YScale, i.scale_z = a.ZScale;
                          i.rotation = a.ZAngle;
                          i.columns = i.rows = 1;
                          i.column_spacing = i.row_spacing = 0;
                          i.has_attributes = 0;
                        });
}

// A solid fill of the boundary: one path of line edges between its points in turn, no source
// objects, one seed point at the origin. The stream holds the path as the carriers hold hatch
// paths: flags, closed, polyline vertex count (none), edge count, then per edge its type, both
// ends, radius, angles, direction and control-point count.
int DwgDocument::MakeSolidHatch(const PointList& boundary, const ElementAttributes* attributes, ElementChain* link) {
  // HATCH, like LWPOLYLINE, takes its type code from the document or from the drawing's table.
  return DwgBuildEntity(*this, hatch_type ? hatch_type : drawing ? drawing->TypeCode("HATCH") : 0, attributes, link,
                        [&](const ElementAttributes&, DwgEntityHeader& h, DwgEntityRecord& r) {
                          DwgHatchRecord& f = r.hatch;
                          Put(f.pattern, "SOLID");
                          f.solid = 1;
                          f.associative = 1;
                          f.path_count = 1;
                          f.seed_count = 1;
                          f.seed = {0, 0, 0};
                          // Edges join neighbouring points and none is added from the last to the
                          // first, so a closed boundary has to repeat its first point: a square of
                          // 5 points gives 4 edges. The maximum keeps an empty list from giving
                          // -1.
                          const int edges = std::max(boundary.count() - 1, 0);
                          MakeStream(*this, h, [&](dk::DataStream& s) {
                            s.WriteInt(1);  // an external path
                            s.WriteInt(1);
                            s.WriteInt(0);
                            s.WriteInt(edges);
                            for (int i = 0; i < edges; ++i) {
                              s.WriteInt(1);
                              // Each edge stores both of its ends, so inner points are written
                              // twice. The z values are set to 0, which keeps the path flat.
                              WritePoint(s, {boundary[i].x, boundary[i].y, 0});
                              WritePoint(s, {boundary[i + 1].x, boundary[i + 1].y, 0});
                              for (int k = 0; k < 3; ++k) s.WriteDouble(0);
                              s.WriteInt(1);
                              s.WriteInt(0);
                            }
                          });
                        });
}

// ---- Blocks ------------------------------------------------------------------------------------

int DwgDocument::SelectBlock(const char* name) {
  // A null name selects the empty string, which LoadSelectedBlock refuses. The name is stored
  // before the lookup, so it stays selected even when the drawing has no such block.
  selected_block_name.assign(name ? name : "", name ? ::strnlen(name, kMaxBlockName) : 0);
  return LoadSelectedBlock();
}

// The name is the real selection and the handle is derived from it, so the methods that use the
// block call this again each time and notice when the block is no longer found.
int DwgDocument::LoadSelectedBlock() {
  const dk::Block* b = drawing ? drawing->FindBlock(selected_block_name) : nullptr;
  if (!b || selected_block_name.empty()) return kDwgNoSelectedBlock;
  // A block without a begin record has no handle to give and gets 0; the selection still succeeds.
  selected_block_handle = b->begin != UINT32_MAX ? drawing->records[b->begin].handle : 0;
  return 0;
}

int DwgDocument::GetInsertBlockName(char* text, int size) const {
  // The size includes the terminator: with a size of 4, DOOR comes back as DOO. A null buffer or a
  // size below 1 writes nothing, and the answer is 0 either way.
  if (text && size > 0) {
    size_t n = std::min(selected_block_name.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, selected_block_name.data(), n);
    text[n] = '\0';
  }
  return 0;
}

int DwgDocument::GetComponentHandles(uint8_t (*handles)[8], int capacity) {
  // The old listing is dropped before the lookup, so after a failed one ReadComponent cannot serve
  // entities of the block listed earlier.
  component_list = nullptr;
  component_handles.clear();
  const dk::Block* b = drawing ? drawing->FindBlock(selected_block_name) : nullptr;
  // No such block: nothing is listed, so the caller reads no handle that is not there.
  if (!b) return 0;
  // This points into the drawing's block and is no copy, so it holds only while that block stays
  // in place; list again after the blocks change.
  component_list = &b->entities;
  // The smallest of the block's size, the caller's capacity and the fixed maximum. The handles are
  // also kept in the document, because DwgSelectNestedEntity picks from them by index.
  const int n = std::min<int>(static_cast<int>(b->entities.size()), std::min(capacity, kDwgMaxComponents));
  for (int i = 0; i < n; ++i) {
    KitHandle h = drawing->records[b->entities[static_cast<size_t>(i)]].handle;
    component_handles.push_back(h);
    if (handles) DwgHandleToBytes(h, handles[i]);
  }
  return n;
}

// Needs a listing by GetComponentHandles first. It searches the whole block, so a handle beyond
// the listed ones is found as well.
int DwgDocument::ReadComponent(KitHandle handle) {
  if (!drawing || !component_list) return kDwgCannotReadComponent;
  for (uint32_t r : *component_list)
    if (drawing->records[r].handle == handle) {
      // The entity is loaded into the document's scratch chain, where the next read replaces it.
      // The current handle changes only after the load succeeds, so a failed load leaves it as it
      // was.
      if (LoadEntityCarrier(*this, r, &scratch) != 0) return kDwgCannotReadComponent;
      current_handle = handle;
      DecodeEntity(&scratch);
      return 0;
    }
  return kDwgCannotReadComponent;
}

// Inserts with the active scales and angle. The node is the instance's shared working chain, so it
// must be appended and drawn before anything else uses that chain.
int DwgDocument::PlaceBlock(const Point3d& origin) {
  if (int rc = LoadSelectedBlock(); rc != 0) return rc;
  ElementAttributes a;
  GetActiveElementAttributes(instance_record, &a);
  ElementChain* node = ScratchChain(scratch_chain::kWorking);
  MakeInsertEntity(origin, &a, node);
  AppendChainToActiveFile(instance, node, 1);
  DrawElementNormal(node);
  return 0;
}

int DwgDocument::DrawBlockPreview(platform::Window dialog) {
  if (int rc = LoadSelectedBlock(); rc != 0) return rc;
  ElementAttributes a;
  GetActiveElementAttributes(instance_record, &a);
  // The active scales and angles are overridden, so the preview shows the block as it was drawn,
  // whatever the user has set for placing.
  a.XScale = a.YScale = a.ZScale = 1.0;
  a.XAngle = a.YAngle = a.ZAngle = 0;
  ElementChain* node = ScratchChain(scratch_chain::kWorking);
  MakeInsertEntity({0, 0, 0}, &a, node);
  // The drawing is fitted on a view of its own (DrawNodeInDC) and the instance's view is
  // borrowed and given back by DisplayInDC, so nothing of the instance needs keeping here.
  // A preview that could not be drawn says so rather than answering 0 over an empty control.
  CurrentElement* element = FileCurrentElement(instance_record);
  if (!element) return kNoValidCurrentElement;
  // The current element takes the insert from the working chain before it is displayed, so
  // DisplayInDC shows this node and not the element that was current before.
  element->SetFromNode(node);
  platform::Window control = platform::GetDlgItem(dialog, kBlockPreviewControl);
  platform::Rect rect;
  platform::GetClientRect(control, &rect);
  // The device context has to be given back, so the result is kept in rc and no return may stand
  // between GetDC and ReleaseDC.
  platform::DcHandle dc = platform::GetDC(control);
  const int rc = element->DisplayInDC(dc, rect, kBlockPreviewZoom);
  platform::ReleaseDC(control, dc);
  return rc;
}

// ---- The engine's roads into the builders ------------------------------------------------------

int MakeDocumentElement(int instance, int file_kind, DocumentElement what, const Point3d* points, int count,
                        const ElementAttributes& attributes, const char* text, ElementChain* chain) {
  if (file_kind == kKindV8_2d || file_kind == kKindV8_3d)
    return MakeV8DocumentElement(instance, file_kind, what, points, count, attributes, chain);
  // Everything that is not V8 goes to the instance's master drawing. Without one the chain is
  // emptied, so the caller does not use an older element by mistake.
  DwgDocument* doc = MasterDrawing(instance);
  if (!doc || !doc->drawing || !chain) {
    if (chain) chain->Count = 0;
    return kNoDocument;
  }
  // Texts are placed at the first point, or at the attributes' origin when the caller has no
  // points.
  const Point3d origin = points && count > 0 ? points[0] : attributes.Origin;
  switch (what) {
    case DocumentElement::kLine:
      // Leaving the switch by break is the way to refuse: the code after it empties the chain and
      // reports too few points.
      if (!points || count < 2) break;
      return doc->MakeLineEntity(points[0], points[1], &attributes, chain);
    case DocumentElement::kLineString: return doc->MakeLwPolylineEntity(points, count, &attributes, chain);
    case DocumentElement::kShape: return doc->MakeLwShapeEntity(points, count, &attributes, chain);
    case DocumentElement::kClosedPolyline: return doc->MakeClosedPolylineEntity(points, count, &attributes, chain);
    case DocumentElement::kRectangle:
    case DocumentElement::kBlock:
      if (!points || count < 2) break;
      return doc->MakeRectangleEntity(points[0], points[1], &attributes, chain);
    case DocumentElement::kCurve: return doc->MakeSplineEntity(points, count, attributes, chain);
    case DocumentElement::kCircle: return doc->MakeCircleEntity(&attributes, chain);
    case DocumentElement::kArc: return doc->MakeArcEntity(&attributes, chain);
    case DocumentElement::kEllipse: return doc->MakeEllipseEntity(attributes, chain);
    case DocumentElement::kText: return doc->MakeTextEntity(attributes, origin, text, chain);
    case DocumentElement::kTextNode: {
      // The node's lines arrive one to a line of the text.
      std::vector<std::string> lines;
      std::string_view all = text ? text : "";
      // Splits at each newline and keeps empty lines: "A\nB\n" gives A, B and an empty third line,
      // and an empty text gives one empty line, so the list is never empty.
      for (size_t at = 0;;) {
        size_t nl = all.find('\n', at);
        lines.emplace_back(all.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
      }
      return doc->MakeMTextEntity(origin, attributes, lines, chain);
    }
  }
  chain->Count = 0;
  return kTooFewPoints;
}

int DwgListNestedEntities(DwgDocument* document, uint8_t (*handles)[8], int capacity) {
  return document ? document->GetComponentHandles(handles, capacity) : kNoDocument;
}

// The index refers to the last listing made with DwgListNestedEntities. Without one the handle
// list is empty, and any index is refused.
int DwgSelectNestedEntity(DwgDocument* document, int index) {
  if (!document) return kNoDocument;
  if (index < 0 || static_cast<size_t>(index) >= document->component_handles.size()) return kDwgCannotReadComponent;
  return document->ReadComponent(document->component_handles[static_cast<size_t>(index)]);
}

int DwgGetBlockName(DwgDocument* document, char* out, int size) {
  if (!document) {
    // The buffer is made an empty string on failure too, so a caller that ignores the code does
    // not show old contents.
    if (out && size > 0) out[0] = 0;
    return kNoDocument;
  }
  return document->GetInsertBlockName(out, size);
}

int DwgSelectBlock(DwgDocument* document, const char* name) {
  return document ? document->SelectBlock(name) : kDwgNoSelectedBlock;
}

int DwgLoadSelectedBlock(DwgDocument* document) {
  return document ? document->LoadSelectedBlock() : kDwgNoSelectedBlock;
}

// Builds the insert into the caller's chain without adding it to the file or drawing it, unlike
// PlaceBlock. On each refusal the chain is emptied so that nothing stale is placed.
int DwgBuildSelectedBlockInsert(DwgDocument* document, const Point3d& at, const ElementAttributes& attributes,
                                ElementChain* chain) {
  if (!document) {
    if (chain) chain->Count = 0;
    return kDwgNoSelectedBlock;
  }
  if (int rc = document->LoadSelectedBlock(); rc != 0) {
    if (chain) chain->Count = 0;
    return rc;
  }
  return document->MakeInsertEntity(at, &attributes, chain);
}

// The one call that selects nothing itself: a block has to be selected before, or the code for no
// selected block comes back.
int DwgInsertSelectedBlockAt(DwgDocument* document, const Point3d& at) {
  return document ? document->PlaceBlock(at) : kDwgNoSelectedBlock;
}

}  // namespace krt
