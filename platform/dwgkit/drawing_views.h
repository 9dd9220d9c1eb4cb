// Typed views over a drawing's tagged records: the fields callers read, taken from the record's
// own groups (those before an embedded object or extended data, outside 102 control groups).
// Lists inside a record come from the groups actually present, whatever counts the record states.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dwgkit/drawing.h"

namespace platform::dwgkit {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// TEXT contents longer than this are cut in the view; the record keeps them whole.
inline constexpr size_t kMaxTextBytes = 2047;

class RecordView {
 public:
  RecordView(const Drawing& d, const Record& r) : d_(d), r_(r) {}
  // The nth own group of the code; null when there is none.
  const Group* Find(int code, int nth = 0) const;
  double Real(int code, double fallback = 0) const;
  int64_t Integer(int code, int64_t fallback = 0) const;
  std::string_view Text(int code, std::string_view fallback = "") const;
  // Codes c, c + 10, c + 20.
  Point3 Point(int code) const;
  std::string_view Kind() const { return d_.KindName(r_); }
  std::string_view Layer() const { return Text(8, "0"); }
  int Colour() const { return static_cast<int>(Integer(62, 256)); }
  // Calls f(group) for every own group in order.
  template <typename F>
  void ForEachOwn(F f) const {
    int depth = 0;
    for (uint32_t i = 1; i < r_.count; ++i) {
      const Group& g = d_.GroupOf(r_, i);
      if (g.code == 101 || g.code >= 1000) break;
      if (g.code == 102) {
        std::string_view t = d_.Bytes(g);
        if (!t.empty() && t[0] == '{') ++depth;
        else if (depth > 0) --depth;
        continue;
      }
      if (depth == 0) f(g);
    }
  }
  const Drawing& drawing() const { return d_; }
  const Record& record() const { return r_; }

 private:
  const Drawing& d_;
  const Record& r_;
};

struct LineFields { Point3 start, end; };
struct CircleFields { Point3 center; double radius = 0; };
struct ArcFields { Point3 center; double radius = 0, start_angle = 0, end_angle = 0; };
struct EllipseFields { Point3 center, major_axis; double ratio = 1, start = 0, end = 0; };
// TEXT, ATTRIB and ATTDEF.
struct TextFields {
  Point3 insert, align;
  double height = 0, rotation = 0, width_factor = 1, oblique = 0;
  int horizontal = 0, vertical = 0, flags = 0;
  std::string text, style, tag, prompt;
};
struct InsertFields {
  std::string block;
  Point3 insert;
  double scale_x = 1, scale_y = 1, scale_z = 1, rotation = 0, column_spacing = 0, row_spacing = 0;
  int columns = 1, rows = 1;
  bool has_attributes = false;
};
struct BlockFields { std::string name, xref_path; Point3 base; int flags = 0; };
struct VertexFields { Point3 point; double start_width = 0, end_width = 0, bulge = 0; int flags = 0; };
struct PolylineFields { int flags = 0; double elevation = 0; std::vector<VertexFields> vertices; };
struct LwPolylineFields {
  int flags = 0;
  double elevation = 0, constant_width = 0;
  std::vector<VertexFields> vertices;
};
struct SplineFields {
  int flags = 0, degree = 0;
  std::vector<double> knots, weights;
  std::vector<Point3> control_points, fit_points;
};
struct MTextFields {
  Point3 insert, direction;
  double height = 0, width = 0, rotation = 0;
  int attachment = 1;
  std::string text, style;
};
struct DimensionFields { std::string block, text; Point3 definition, text_middle; int type = 0; };
struct ViewportFields { Point3 center; double width = 0, height = 0; int status = 0, id = 0; };
struct MLineFields {
  std::string style;
  double scale = 1;
  int justification = 0, flags = 0;
  Point3 start;
  std::vector<Point3> vertices;
};
struct HatchEdge {
  int type = 0;  // 1 line, 2 arc, 3 ellipse, 4 spline
  Point3 a, b;   // line ends; arc or ellipse centre and major axis end
  double radius = 0, start = 0, end = 0;
  bool counter_clockwise = true;
  std::vector<Point3> control_points;
  // A spline edge's degree, knots, weights and fit points.
  int degree = 3;
  std::vector<double> knots, weights;
  std::vector<Point3> fit_points;
};
struct HatchPath {
  int flags = 0;
  bool closed = false;
  std::vector<VertexFields> polyline;  // a polyline path
  std::vector<HatchEdge> edges;        // an edge path
};
// One line family of a hatch pattern, as stored: already turned by the pattern's angle and
// scaled by its scale.
struct HatchPatternLine {
  double angle = 0;  // degrees
  Point3 base, offset;
  std::vector<double> dashes;  // drawn when positive, a gap when negative, a dot when 0
};
struct HatchFields {
  std::string pattern;
  bool solid = false;
  int style = 0;  // 0 odd parity, 1 outermost, 2 ignore islands
  std::vector<HatchPath> paths;
  std::vector<HatchPatternLine> lines;
};
struct ImageFields { Point3 insert, u, v; double width = 0, height = 0; KitHandle definition = 0; int flags = 0; };
struct LayoutFields { std::string name; int flags = 0, tab_order = 0; KitHandle block_record = 0; };
struct LayerFields { std::string name, linetype; int colour = 7, flags = 0; };
struct DictionaryEntry { std::string name; KitHandle handle = 0; };

LineFields ViewLine(const RecordView& v);
CircleFields ViewCircle(const RecordView& v);
ArcFields ViewArc(const RecordView& v);
EllipseFields ViewEllipse(const RecordView& v);
TextFields ViewText(const RecordView& v);
InsertFields ViewInsert(const RecordView& v);
BlockFields ViewBlock(const RecordView& v);
VertexFields ViewVertex(const RecordView& v);
// A POLYLINE with its VERTEX children, index the owner's record.
PolylineFields ViewPolyline(const Drawing& d, uint32_t owner);
// The ATTRIB children of an INSERT.
std::vector<TextFields> ViewAttributes(const Drawing& d, uint32_t owner);
LwPolylineFields ViewLwPolyline(const RecordView& v);
SplineFields ViewSpline(const RecordView& v);
MTextFields ViewMText(const RecordView& v);
DimensionFields ViewDimension(const RecordView& v);
ViewportFields ViewViewport(const RecordView& v);
MLineFields ViewMLine(const RecordView& v);
HatchFields ViewHatch(const RecordView& v);
ImageFields ViewImage(const RecordView& v);
LayoutFields ViewLayout(const RecordView& v);
LayerFields ViewLayer(const RecordView& v);
std::vector<DictionaryEntry> ViewDictionary(const RecordView& v);

// Extended data of one application: its 1001 group and the 1000..1071 groups after it.
struct ExtendedData {
  std::string application;
  uint32_t first = 0;  // in Drawing::groups
  uint32_t count = 0;
};
std::vector<ExtendedData> ViewExtendedData(const Drawing& d, const Record& r);

// A text of the drawing as UTF-8. Before AC1021 its bytes are in the drawing's code page (read
// by the Western table, whatever page the drawing names) with "\U+XXXX" escapes for the rest;
// from AC1021 on they are UTF-8 already.
std::string TextToUtf8(const Drawing& d, std::string_view bytes);

}  // namespace platform::dwgkit
