/*
 * Turns a record's groups into typed field structs on demand, leaving the drawing unchanged.
 * Single fields come through RecordView's Find, with a default standing in for a missing group;
 * repeated ones, such as vertices, knots and hatch paths, are gathered in one ordered pass where a
 * group belongs to the item last begun. Polyline vertices and attributes come from the child
 * records that follow their owner, and extended data has a walk of its own. The views hand out
 * texts as stored, and TextToUtf8 converts them.
 */
#include "platform/dwgkit/drawing_views.h"

#include <charconv>

#include "platform/dwgkit/code_page.h"

namespace platform::dwgkit {

// The walk of ForEachOwn, ending at the group found: every field a decoder reads comes through
// here, most of them near the record's start.
const Group* RecordView::Find(int code, int nth) const {
  int seen = 0, depth = 0;
  for (uint32_t i = 1; i < r_.count; ++i) {
    const Group& g = d_.GroupOf(r_, i);
    if (g.code == 101 || g.code >= 1000) break;
    if (g.code == 102) {
      const std::string_view t = d_.Bytes(g);
      // A 102 text starting with '{' opens a bracketed list and another 102 closes it. Skipping
      // what lies between keeps a 330 in a reactor list from being taken for the record's own 330.
      if (!t.empty() && t[0] == '{') ++depth;
      else if (depth > 0) --depth;
      continue;
    }
    // The order of the tests matters: seen goes up only for a matching code outside brackets, so
    // nth 0 is the first match and nth 1 the second.
    if (depth == 0 && g.code == code && seen++ == nth) return &g;
  }
  return nullptr;
}

// An integer group is widened; a text group gives the fallback, as a missing one does.
double RecordView::Real(int code, double fallback) const {
  const Group* g = Find(code);
  if (!g) return fallback;
  if (g->type == GroupType::kReal) return g->real;
  if (g->type == GroupType::kInteger) return static_cast<double>(g->integer);
  return fallback;
}

// A real is not cut to an integer but gives the fallback.
int64_t RecordView::Integer(int code, int64_t fallback) const {
  const Group* g = Find(code);
  return g && g->type == GroupType::kInteger ? g->integer : fallback;
}

std::string_view RecordView::Text(int code, std::string_view fallback) const {
  const Group* g = Find(code);
  return g && g->type == GroupType::kText ? d_.Bytes(*g) : fallback;
}

// The y and z codes lie 10 and 20 above the x code, so 11 reads 11, 21 and 31. A missing
// coordinate is 0.
Point3 RecordView::Point(int code) const {
  return {Real(code), Real(code + 10), Real(code + 20)};
}

namespace {

std::string Str(std::string_view s) { return std::string(s); }

// Lists of points in a record: each x group starts a point, its y and z fill it.
void AddCoordinate(std::vector<Point3>& points, const Group& g, int x_code) {
  if (g.type != GroupType::kReal) return;
  // With x_code 10, the groups 10 = 1, 20 = 2, 10 = 3 give (1, 2, 0) and (3, 0, 0). A y or z
  // before the first x has no point to fill and is dropped.
  if (g.code == x_code) points.push_back({g.real, 0, 0});
  else if (!points.empty() && g.code == x_code + 10) points.back().y = g.real;
  else if (!points.empty() && g.code == x_code + 20) points.back().z = g.real;
}

double R(const Group& g) {
  return g.type == GroupType::kReal ? g.real : g.type == GroupType::kInteger ? static_cast<double>(g.integer) : 0;
}
int I(const Group& g) { return g.type == GroupType::kInteger ? static_cast<int>(g.integer) : 0; }

}  // namespace

LineFields ViewLine(const RecordView& v) { return {v.Point(10), v.Point(11)}; }
CircleFields ViewCircle(const RecordView& v) { return {v.Point(10), v.Real(40)}; }
ArcFields ViewArc(const RecordView& v) { return {v.Point(10), v.Real(40), v.Real(50), v.Real(51)}; }
EllipseFields ViewEllipse(const RecordView& v) {
  // The defaults describe a whole ellipse: parameters from 0 to 2 pi, with a ratio of 1.
  return {v.Point(10), v.Point(11), v.Real(40, 1), v.Real(41), v.Real(42, 6.283185307179586)};
}

TextFields ViewText(const RecordView& v) {
  TextFields t;
  t.insert = v.Point(10);
  t.align = v.Point(11);
  t.height = v.Real(40);
  t.rotation = v.Real(50);
  t.width_factor = v.Real(41, 1);
  t.oblique = v.Real(51);
  t.horizontal = static_cast<int>(v.Integer(72));
  // TEXT holds its vertical alignment in 73. In attributes 73 is the field length, and the
  // alignment is in 74.
  t.vertical = static_cast<int>(v.Integer(v.Kind() == "TEXT" ? 73 : 74));
  t.flags = static_cast<int>(v.Integer(70));
  std::string_view text = v.Text(1);
  // The limit counts stored bytes, before any conversion to UTF-8.
  t.text = Str(text.substr(0, std::min(text.size(), kMaxTextBytes)));
  t.style = Str(v.Text(7, "STANDARD"));
  t.tag = Str(v.Text(2));
  t.prompt = Str(v.Text(3));
  return t;
}

InsertFields ViewInsert(const RecordView& v) {
  InsertFields f;
  f.block = Str(v.Text(2));
  f.insert = v.Point(10);
  // A missing scale has to mean 1, as 0 would collapse the block. In the same way an insertion
  // without 70 and 71 is one column by one row.
  f.scale_x = v.Real(41, 1);
  f.scale_y = v.Real(42, 1);
  f.scale_z = v.Real(43, 1);
  f.rotation = v.Real(50);
  f.columns = static_cast<int>(v.Integer(70, 1));
  f.rows = static_cast<int>(v.Integer(71, 1));
  f.column_spacing = v.Real(44);
  f.row_spacing = v.Real(45);
  f.has_attributes = v.Integer(66) == 1;
  return f;
}

BlockFields ViewBlock(const RecordView& v) {
  // The name is taken from group 3, which repeats it, when the record has no 2.
  return {Str(v.Text(2, v.Text(3))), Str(v.Text(1)), v.Point(10), static_cast<int>(v.Integer(70))};
}

VertexFields ViewVertex(const RecordView& v) {
  return {v.Point(10), v.Real(40), v.Real(41), v.Real(42), static_cast<int>(v.Integer(70))};
}

// The owner must be a valid index into records; it is not checked. The child count is, so a count
// that is too large stops at the last record.
PolylineFields ViewPolyline(const Drawing& d, uint32_t owner) {
  const Record& r = d.records[owner];
  RecordView v(d, r);
  PolylineFields p;
  p.flags = static_cast<int>(v.Integer(70));
  p.elevation = v.Point(10).z;
  for (uint32_t i = 1; i <= r.children && owner + i < d.records.size(); ++i) {
    const Record& c = d.records[owner + i];
    // The children include the closing SEQEND, so vertices are picked by type and not by position.
    if (c.type == kTypeVertex) p.vertices.push_back(ViewVertex(RecordView(d, c)));
  }
  return p;
}

// The same walk as ViewPolyline, keeping the ATTRIB children. ViewText serves for them because
// they share its codes, apart from the vertical alignment it tells apart by kind.
std::vector<TextFields> ViewAttributes(const Drawing& d, uint32_t owner) {
  std::vector<TextFields> out;
  const Record& r = d.records[owner];
  for (uint32_t i = 1; i <= r.children && owner + i < d.records.size(); ++i) {
    const Record& c = d.records[owner + i];
    if (c.type == kTypeAttrib) out.push_back(ViewText(RecordView(d, c)));
  }
  return out;
}

LwPolylineFields ViewLwPolyline(const RecordView& v) {
  LwPolylineFields f;
  f.flags = static_cast<int>(v.Integer(70));
  // Read ahead of the walk because every vertex takes it as its z.
  f.elevation = v.Real(38);
  f.constant_width = v.Real(43);
  // The stated vertex count (90) is not trusted: the vertices are the 10/20 pairs present.
  v.ForEachOwn([&](const Group& g) {
    if (g.code == 10) f.vertices.push_back({{R(g), 0, f.elevation}});
    else if (f.vertices.empty()) return;
    else if (g.code == 20) f.vertices.back().point.y = R(g);
    else if (g.code == 40) f.vertices.back().start_width = R(g);
    else if (g.code == 41) f.vertices.back().end_width = R(g);
    else if (g.code == 42) f.vertices.back().bulge = R(g);
  });
  return f;
}

SplineFields ViewSpline(const RecordView& v) {
  SplineFields f;
  f.flags = static_cast<int>(v.Integer(70));
  f.degree = static_cast<int>(v.Integer(71));
  v.ForEachOwn([&](const Group& g) {
    if (g.code == 40) f.knots.push_back(R(g));
    else if (g.code == 41) f.weights.push_back(R(g));
    else {
      // The families 10, 20, 30 and 11, 21, 31 share no code, so at most one of these two calls
      // acts on a group.
      AddCoordinate(f.control_points, g, 10);
      AddCoordinate(f.fit_points, g, 11);
    }
  });
  return f;
}

MTextFields ViewMText(const RecordView& v) {
  MTextFields f;
  f.insert = v.Point(10);
  f.direction = v.Point(11);
  f.height = v.Real(40);
  f.width = v.Real(41);
  f.rotation = v.Real(50);
  f.attachment = static_cast<int>(v.Integer(71, 1));
  f.style = Str(v.Text(7, "STANDARD"));
  // The contents: every 3 chunk in order, then the 1 that ends them.
  std::string last;
  v.ForEachOwn([&](const Group& g) {
    if (g.code == 3) f.text.append(v.drawing().Bytes(g));
    else if (g.code == 1) last = Str(v.drawing().Bytes(g));
  });
  // The 1 group is held back until the walk is over, so 3 "abc", 3 "def" and 1 "g" give "abcdefg"
  // wherever the 1 stands. With no 3 groups, the 1 is the whole text.
  f.text += last;
  return f;
}

DimensionFields ViewDimension(const RecordView& v) {
  return {Str(v.Text(2)), Str(v.Text(1)), v.Point(10), v.Point(11),
          static_cast<int>(v.Integer(70))};
}

ViewportFields ViewViewport(const RecordView& v) {
  return {v.Point(10), v.Real(40), v.Real(41), static_cast<int>(v.Integer(68)),
          static_cast<int>(v.Integer(69))};
}

MLineFields ViewMLine(const RecordView& v) {
  MLineFields f;
  f.style = Str(v.Text(2));
  f.scale = v.Real(40, 1);
  f.justification = static_cast<int>(v.Integer(70));
  f.flags = static_cast<int>(v.Integer(71));
  f.start = v.Point(10);
  // The vertices are the 11 points; the 10 point is the start and is read above.
  v.ForEachOwn([&](const Group& g) { AddCoordinate(f.vertices, g, 11); });
  return f;
}

HatchFields ViewHatch(const RecordView& v) {
  HatchFields f;
  f.pattern = Str(v.Text(2));
  f.solid = v.Integer(70) == 1;
  // Paths follow 91; each starts at its 92 flags. Edges start at their 72 type within an edge
  // path; a polyline path's vertices at their 10. The counts (91, 93, 96) are not trusted.
  bool in_paths = false, polyline = false, in_seeds = false, lines_done = false;
  v.ForEachOwn([&](const Group& g) {
    // Groups before the 91 are ignored, or the 10 and 20 of the hatch's elevation point would be
    // read as path data.
    if (g.code == 91) {
      in_paths = true;
      return;
    }
    if (!in_paths) return;
    // Once the paths are over, 92, 72 and 10 start nothing more, so seed points cannot turn into
    // vertices.
    if (in_seeds) {
      // The pattern's line families, each starting at its 53 angle.
      if (g.code == 75) f.style = I(g);
      else if (g.code == 98) lines_done = true;
      else if (lines_done) return;
      else if (g.code == 53) f.lines.push_back({R(g), {}, {}, {}});
      else if (f.lines.empty()) return;
      else if (g.code == 43) f.lines.back().base.x = R(g);
      else if (g.code == 44) f.lines.back().base.y = R(g);
      else if (g.code == 45) f.lines.back().offset.x = R(g);
      else if (g.code == 46) f.lines.back().offset.y = R(g);
      else if (g.code == 49) f.lines.back().dashes.push_back(R(g));
      return;
    }
    if (g.code == 75 || g.code == 76 || g.code == 98) {
      in_seeds = true;  // the pattern and seed groups after the paths
      if (g.code == 75) f.style = I(g);
      return;
    }
    if (g.code == 92) {
      f.paths.push_back({});
      f.paths.back().flags = I(g);
      // The bit of value 2 marks a polyline path: flags 7 (4 + 2 + 1) have it, flags 1 do not. The
      // answer holds until the next 92.
      polyline = (I(g) & 2) != 0;
      return;
    }
    if (f.paths.empty()) return;
    // Taken anew for each group, since adding a path may move the others.
    HatchPath& path = f.paths.back();
    // Has to come before the test for 72: in a polyline path that code says whether bulges are
    // present, in an edge path it starts an edge.
    if (polyline) {
      if (g.code == 73) path.closed = I(g) != 0;
      else if (g.code == 10) path.polyline.push_back({{R(g), 0, 0}});
      else if (path.polyline.empty()) return;
      else if (g.code == 20) path.polyline.back().point.y = R(g);
      else if (g.code == 42) path.polyline.back().bulge = R(g);
      return;
    }
    if (g.code == 72) {
      path.edges.push_back({});
      path.edges.back().type = I(g);
      return;
    }
    if (path.edges.empty()) return;
    HatchEdge& e = path.edges.back();
    // Type 4 is a spline edge, handled apart because codes change their meaning: 40 repeats once
    // for each knot here, but is a single radius in the switch below.
    if (e.type == 4) {
      if (g.code == 10 || g.code == 20) AddCoordinate(e.control_points, g, 10);
      else if (g.code == 11 || g.code == 21) AddCoordinate(e.fit_points, g, 11);
      else if (g.code == 94) e.degree = I(g);
      else if (g.code == 40) e.knots.push_back(R(g));
      else if (g.code == 42) e.weights.push_back(R(g));
      return;
    }
    // An arc edge with 72 = 2, 10 = 1, 20 = 2, 40 = 5, 50 = 0, 51 = 90 gives a = (1, 2), radius 5,
    // start 0 and end 90. A line edge sets just a and b.
    switch (g.code) {
      case 10: e.a.x = R(g); break;
      case 20: e.a.y = R(g); break;
      case 11: e.b.x = R(g); break;
      case 21: e.b.y = R(g); break;
      case 40: e.radius = R(g); break;
      case 50: e.start = R(g); break;
      case 51: e.end = R(g); break;
      case 73: e.counter_clockwise = I(g) != 0; break;
      default: break;
    }
  });
  return f;
}

ImageFields ViewImage(const RecordView& v) {
  ImageFields f;
  f.insert = v.Point(10);
  f.u = v.Point(11);
  f.v = v.Point(12);
  // 13 and 23 are the image's width and height, so they are read as two numbers and not through
  // Point.
  f.width = v.Real(13);
  f.height = v.Real(23);
  f.flags = static_cast<int>(v.Integer(70));
  // The result is ignored on purpose of the default: a missing or unreadable handle leaves
  // definition as the struct set it.
  ParseHandle(v.Text(340), &f.definition);
  return f;
}

LayoutFields ViewLayout(const RecordView& v) {
  LayoutFields f;
  // Its plot settings come first and have a name (1) and flags (70) of their own: the layout's
  // fields are those of its own subclass, the block record the 330 there.
  bool in_layout = false;
  v.ForEachOwn([&](const Group& g) {
    // Each 100 group decides anew, so a further subclass after the layout's own ends the reading
    // of its fields.
    if (g.code == 100) in_layout = v.drawing().Bytes(g) == "AcDbLayout";
    else if (!in_layout) return;
    else if (g.code == 1) f.name = Str(v.drawing().Bytes(g));
    else if (g.code == 70) f.flags = I(g);
    else if (g.code == 71) f.tab_order = I(g);
    else if (g.code == 330) ParseHandle(v.drawing().Bytes(g), &f.block_record);
  });
  return f;
}

LayerFields ViewLayer(const RecordView& v) {
  // The color keeps its sign, because a negative number marks a layer that is off.
  return {Str(v.Text(2)), Str(v.Text(6, "CONTINUOUS")), static_cast<int>(v.Integer(62, 7)),
          static_cast<int>(v.Integer(70))};
}

std::vector<DictionaryEntry> ViewDictionary(const RecordView& v) {
  std::vector<DictionaryEntry> out;
  v.ForEachOwn([&](const Group& g) {
    // An entry begins with handle 0 and keeps it when no readable 350 or 360 follows. A 3 "A" and
    // then a 350 "1F" give "A" with handle 31.
    if (g.code == 3) out.push_back({Str(v.drawing().Bytes(g)), 0});
    else if ((g.code == 350 || g.code == 360) && !out.empty())
      ParseHandle(v.drawing().Bytes(g), &out.back().handle);
  });
  return out;
}

// Goes over the record's groups directly, because the walk over own groups ends before the first
// code of 1000 or more.
std::vector<ExtendedData> ViewExtendedData(const Drawing& d, const Record& r) {
  std::vector<ExtendedData> out;
  for (uint32_t i = 1; i < r.count; ++i) {
    const Group& g = d.GroupOf(r, i);
    // The start is an index into Drawing::groups, not into the record: with r.first 100 and the
    // 1001 at i = 5, it is 106. Two extended groups after that make the count 2, up to the next
    // 1001.
    if (g.code == 1001) out.push_back({Str(d.Bytes(g)), r.first + i + 1, 0});
    else if (!out.empty() && g.code >= 1000 && g.code <= 1071) ++out.back().count;
  }
  return out;
}

namespace {

// Each byte after the first carries six bits: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string TextToUtf8(const Drawing& d, std::string_view bytes) {
  // From AC1021 on texts are UTF-8, and a "\U+" in them is the text itself.
  if (d.acadver.size() == 6 && d.acadver >= "AC1021") return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // Plain bytes not yet written: read in the drawing's own page, or by the Western table where
  // that is the page or the system has no converter for it.
  const bool western = d.code_page.empty() || d.code_page == "ANSI_1252";
  // Start of the plain bytes not yet written. They are held back and converted in one piece, since
  // a character of the page may take more than one byte.
  size_t run = 0;
  auto plain = [&](size_t end) {
    std::string_view s = bytes.substr(run, end - run);
    run = end;
    if (s.empty()) return;
    std::string converted;
    // Converts into a string of its own, so a failed attempt leaves nothing in out before the
    // Western table takes over.
    if (!western && CodePageToUtf8(d.code_page, s, &converted)) {
      out += converted;
      return;
    }
    for (char ch : s) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (c < 0x80) out.push_back(ch);
      else AppendUtf8(out, WesternCodePoint(c));
    }
  };
  // An escape takes 7 bytes, i to i + 6. Adding to i, not subtracting from the size, keeps texts
  // shorter than that from wrapping.
  for (size_t i = 0; i + 6 < bytes.size(); ++i) {
    if (bytes[i] != '\\' || (bytes[i + 1] != 'U' && bytes[i + 1] != 'u') || bytes[i + 2] != '+') continue;
    uint32_t cp = 0;
    auto r = std::from_chars(bytes.data() + i + 3, bytes.data() + i + 7, cp, 16);
    // All four characters must be hex digits; otherwise the backslash and what follows stay plain
    // text.
    if (r.ec != std::errc() || r.ptr != bytes.data() + i + 7) continue;
    // What stands before the escape has to be written first to keep the order.
    plain(i);
    AppendUtf8(out, cp);
    // Moves to the escape's last digit, as the loop adds the seventh step; run then starts right
    // behind it.
    i += 6;
    run = i + 1;
  }
  // Writes the rest. In "a\U+00B0b" the escape at 1 first flushes "a", then adds C2 B0 and sets
  // run to 8, and this call writes the final "b".
  plain(bytes.size());
  return out;
}

}  // namespace platform::dwgkit
