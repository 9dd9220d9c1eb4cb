#include "platform/dwgkit/regenerator.h"

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_host.h"
#include "platform/dwgkit/regen_curves.h"
#include "platform/dwgkit/regen_fill.h"
#include "platform/dwgkit/regen_fonts.h"
#include "platform/dwgkit/regen_geometry.h"
#include "platform/dwgkit/regen_letters.h"
#include "platform/dwgkit/regen_mline.h"
#include "platform/dwgkit/regen_mtext.h"
#include "platform/dwgkit/regen_proxy.h"
#include "platform/dwgkit/regen_shapes.h"
#include "platform/dwgkit/regen_text.h"
#include "platform/dwgkit/regenerator_viewports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace platform::dwgkit {

namespace {

using kittext::CodesWidth;
using kittext::Get16;
using kittext::Get32;
using kittext::KitFont;
using kittext::StrokeFont;
using kittext::TextCodes;
using namespace regen;

const KitCallbacks* g_callbacks = nullptr;

struct LayerState {
  int colour = 7;
  bool off = false, frozen = false;
  int line_weight = -3;
  std::string linetype = "CONTINUOUS";
};

// A text a complex linetype sets into its pattern at the end of one dash: moved by (dx, dy)
// along and across the path, turned by rotation degrees from the path's direction (or from the
// drawing's x axis when absolute), `scale` high in drawing units before the linetype's scale.
struct DashText {
  std::string text;
  uint32_t shape = 0;    // a shape's number in its style's file, in place of a text
  KitHandle style = 0;
  double scale = 1, rotation = 0, dx = 0, dy = 0;
  bool absolute = false;
};

// A linetype's dash list: drawn when positive, a gap when negative, a dot when 0; texts by the
// index of the dash they start with.
struct DashPattern {
  std::vector<double> dashes;
  std::vector<std::pair<size_t, DashText>> texts;
  double period = 0;
};

struct BlockContext {
  Xf xf;
  int colour = 7;           // BYBLOCK resolves to this
  int line_weight = -3;
  std::string linetype = "CONTINUOUS";  // BYBLOCK resolves to this
  int depth = 0;
  std::vector<uint32_t> open;  // blocks being inserted, outermost first
  bool layer_off = false;      // the insert's layer is off: its entities on layer 0 hide
};

class Walker {
 public:
  Walker(const Drawing& d, Sink& sink, RegenStats* stats, int force_colour, XrefCache* xrefs = nullptr,
         int xref_depth = 0)
      : d_(d), s_(sink), stats_(stats), force_colour_(force_colour), xrefs_(xrefs), xref_depth_(xref_depth),
        fonts_(d, [this](std::string_view what) { NotDrawn(what); }) {
    if (const Table* t = d.FindTable("LAYER")) {
      for (uint32_t r : t->entries) {
        if (r >= d.records.size()) continue;
        LayerFields f = ViewLayer(RecordView(d, d.records[r]));
        LayerState st;
        st.off = f.colour < 0;
        st.colour = std::abs(f.colour);
        st.frozen = (f.flags & 1) != 0;
        st.line_weight = static_cast<int>(RecordView(d, d.records[r]).Integer(370, -3));
        if (!f.linetype.empty()) st.linetype = Upper(f.linetype);
        layers_.emplace(Upper(f.name), st);
      }
    }
    if (const Table* t = d.FindTable("LTYPE")) {
      for (uint32_t r : t->entries) {
        if (r >= d.records.size()) continue;
        RecordView lt(d, d.records[r]);
        DashPattern p;
        // A dash's element groups follow its 49: 74 the kind (2 a text, 4 a shape, 1 an absolute
        // rotation), then the shape's number (75), its style (340), scale, rotation, offsets and
        // text.
        DashText text;
        int element = 0;
        auto end_element = [&] {
          if ((element & 2) && !text.text.empty() && !p.dashes.empty())
            p.texts.emplace_back(p.dashes.size() - 1, text);
          else if ((element & 4) && text.shape != 0 && text.style != 0 && !p.dashes.empty())
            p.texts.emplace_back(p.dashes.size() - 1, text);
          text = DashText();
          element = 0;
        };
        lt.ForEachOwn([&](const Group& g) {
          switch (g.code) {
            case 49: end_element(); p.dashes.push_back(g.real); break;
            case 74: element = static_cast<int>(g.integer); text.absolute = (element & 1) != 0; break;
            case 46: if (g.real > 0 && std::isfinite(g.real)) text.scale = g.real; break;
            case 50: if (std::isfinite(g.real)) text.rotation = g.real; break;
            case 44: if (std::isfinite(g.real)) text.dx = g.real; break;
            case 45: if (std::isfinite(g.real)) text.dy = g.real; break;
            case 9: text.text = std::string(d.Bytes(g)); break;
            case 75: if (g.type == GroupType::kInteger && g.integer > 0) text.shape = static_cast<uint32_t>(g.integer); break;
            case 340: ParseHandle(d.Bytes(g), &text.style); break;
            default: break;
          }
        });
        end_element();
        for (double dash : p.dashes) p.period += std::fabs(dash);
        if (!(p.period > 0) || !std::isfinite(p.period)) continue;  // drawn solid
        linetypes_.emplace(Upper(lt.Text(2)), std::move(p));
      }
    }
    linetype_scale_ = HeaderReal(d, "$LTSCALE", 1);
    if (!(linetype_scale_ > 0) || !std::isfinite(linetype_scale_)) linetype_scale_ = 1;
  }

  bool aborted = false;

  void Space(const Block* b, int paper) {
    if (!b) return;
    BlockContext ctx;
    paper_ = paper;
    for (uint32_t r : b->entities) {
      if (aborted) return;
      Entity(r, ctx);
    }
  }

  // A space's entities through the context of the insertion that shows them.
  void SpaceIn(const Block* b, const BlockContext& ctx, int paper) {
    if (!b) return;
    paper_ = paper;
    for (uint32_t r : b->entities) {
      if (aborted) return;
      Entity(r, ctx);
    }
  }

  // Entities on these layers are not drawn (a viewport's frozen layers).
  void Freeze(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      auto it = layers_.find(Upper(n));
      if (it != layers_.end()) it->second.frozen = true;
    }
  }

  void One(uint32_t r, int paper) {
    BlockContext ctx;
    paper_ = paper;
    Entity(r, ctx);
  }

 private:
  const LayerState* Layer(std::string_view name) {
    auto it = layers_.find(Upper(name));
    return it == layers_.end() ? nullptr : &it->second;
  }

  void NotDrawn(std::string_view kind) {
    if (!stats_) return;
    for (auto& [name, count] : stats_->not_drawn)
      if (name == kind) {
        ++count;
        return;
      }
    stats_->not_drawn.emplace_back(std::string(kind), 1);
  }

  void Entity(uint32_t index, const BlockContext& ctx) {
    if (index >= d_.records.size()) return;
    const Record& r = d_.records[index];
    if (r.flags & kPurged) return;  // erased
    RecordView v(d_, r);
    if (v.Integer(60, 0) == 1) return;  // invisible
    const LayerState* layer = Layer(v.Layer());
    // Entities on layer 0 inside a block take the insert's layer: hidden when that is off (a
    // frozen one never gets here). An insert on an off layer still shows its block's entities
    // on layers of their own.
    const bool inherits = ctx.depth > 0 && v.Layer() == "0";
    if (!inherits && layer && layer->frozen) return;
    const bool off = inherits ? ctx.layer_off : layer && layer->off;
    if (off && v.Kind() != "INSERT") return;
    if (++counted_ % kAbortPollEntities == 0 && s_.Abort()) {
      aborted = true;
      if (stats_) stats_->aborted = 1;
      return;
    }
    KitEntityHeader h;
    h.type = r.type;
    h.handle = r.handle;
    h.paper = paper_;
    h.record = &r;
    int c = v.Colour();
    if (c == 256) c = layer ? layer->colour : 7;
    else if (c == 0) c = ctx.colour;
    if (c < 0) return;  // an entity colour below zero: its layer's off state
    if (c > 255) c = 7;
    if (ctx.depth > 0 && v.Layer() == "0" && v.Colour() == 256) c = ctx.colour;
    h.colour = force_colour_ >= 0 ? force_colour_ : c;
    int lw = static_cast<int>(v.Integer(370, -1));
    if (lw == -1) lw = layer ? layer->line_weight : -3;
    else if (lw == -2) lw = ctx.line_weight;
    h.line_weight = lw;
    if (stats_) ++stats_->entities;
    std::string linetype = Upper(v.Text(6, "BYLAYER"));
    if (linetype == "BYLAYER") linetype = layer ? layer->linetype : "CONTINUOUS";
    else if (linetype == "BYBLOCK") linetype = ctx.linetype;
    if (ctx.depth > 0 && v.Layer() == "0" && Upper(v.Text(6, "BYLAYER")) == "BYLAYER") linetype = ctx.linetype;

    const std::string_view kind = v.Kind();
    if (kind == "VIEWPORT") {
      ViewportFields f = ViewViewport(v);
      if (!paper_ || f.id == 1 || f.width <= 0) return;
      h.line_weight = 25;
    }
    s_.Marker(h);
    s_.Header(h);
    s_.Colour(h.colour);
    // Curves and lines take their linetype's dashes; texts, fills and blocks' own entities
    // theirs.
    const bool dashed_kind = kind == "LINE" || kind == "CIRCLE" || kind == "ARC" || kind == "ELLIPSE" ||
                             kind == "LWPOLYLINE" || kind == "POLYLINE" || kind == "SPLINE";
    auto it = dashed_kind ? linetypes_.find(linetype) : linetypes_.end();
    dash_ = it == linetypes_.end() ? nullptr : &it->second;
    const double own = v.Real(48, 1);
    dash_scale_ = linetype_scale_ * (own > 0 && std::isfinite(own) ? own : 1);
    current_colour_ = h.colour;
    if (kind == "INSERT" || kind == "DIMENSION") {
      BlockContext inner = ctx;
      inner.linetype = linetype;
      inner.layer_off = off;
      Draw(index, v, h, inner, kind);
    } else {
      Draw(index, v, h, ctx, kind);
    }
    dash_ = nullptr;
  }

  void Line(const std::vector<Vec>& pts, const Xf& xf, bool closed = false) {
    if (dash_ && pts.size() > 1) {
      DashedLine(pts, xf, closed);
      return;
    }
    std::vector<Vec> w;
    w.reserve(pts.size());
    for (const Vec& p : pts) w.push_back(xf.Apply(p));
    s_.Polyline(w, closed);
  }
  // The path cut into the linetype's dashes, the pattern running on across its corners. Dashes
  // under two pixels long, or too many of them, give the path's ink unbroken.
  void DashedLine(const std::vector<Vec>& pts, const Xf& xf, bool closed) {
    const DashPattern& p = *dash_;
    dash_ = nullptr;
    std::vector<Vec> path = pts;
    if (closed) path.push_back(pts.front());
    double length = 0;
    for (size_t i = 1; i < path.size(); ++i) length += Length(path[i] - path[i - 1]);
    const double period = p.period * dash_scale_;
    const double pixels = s_.PixelsPerUnit() * std::max(Length(xf.ax), Length(xf.ay));
    constexpr double kMaxDashes = 20000;
    // Extents (no pixels) take the path whole.
    if (!(period > 0) || !std::isfinite(length) || !(pixels > 0) || period * pixels < 2 ||
        length / period * static_cast<double>(p.dashes.size()) > kMaxDashes) {
      Line(pts, xf, closed);
      dash_ = &p;
      return;
    }
    size_t seg = 1;
    double seg_start = 0;  // distance along the path where segment seg begins
    auto at = [&](double t) {
      while (seg + 1 < path.size() && seg_start + Length(path[seg] - path[seg - 1]) < t) {
        seg_start += Length(path[seg] - path[seg - 1]);
        ++seg;
      }
      const double len = Length(path[seg] - path[seg - 1]);
      const double u = len > 0 ? std::clamp((t - seg_start) / len, 0.0, 1.0) : 0;
      return path[seg - 1] + (path[seg] - path[seg - 1]) * u;
    };
    double t = 0;
    for (size_t k = 0; t < length; k = (k + 1) % p.dashes.size()) {
      const double len = std::fabs(p.dashes[k]) * dash_scale_;
      const double end = std::min(t + len, length);
      if (p.dashes[k] == 0) {
        Line({at(t)}, xf);
      } else if (p.dashes[k] > 0) {
        // The dash with the path's corners inside it.
        std::vector<Vec> piece{at(t)};
        double walked = seg_start;
        for (size_t i = seg; i < path.size(); ++i) {
          walked += Length(path[i] - path[i - 1]);
          if (walked >= end) break;
          piece.push_back(path[i]);
        }
        piece.push_back(at(end));
        Line(piece, xf);
      }
      // A text stands at the end of the dash its groups follow (where the next one begins); the
      // walk along the path only goes forward, so it comes after the dash.
      for (const auto& [dash, text] : p.texts) {
        if (dash != k || t + len > length) continue;
        const Vec start = at(t + len), along = Unit(path[seg] - path[seg - 1]);
        DashedText(text, start, along, xf);
      }
      t += len;
    }
    dash_ = &p;
  }

  // A linetype's text or shape at a dash's start on the path, whose direction there is `along`.
  void DashedText(const DashText& text, Vec start, Vec along, const Xf& xf) {
    if (text.shape != 0) {
      DashedShape(text, start, along, xf);
      return;
    }
    const Record* style = ByHandle(text.style);
    const kittext::StyleFonts fonts = fonts_.TextStyle(style ? RecordView(d_, *style).Text(2) : std::string_view());
    const std::vector<int> codes = TextCodes(text.text, fonts_.Decoding(fonts));
    if (codes.empty() || Length(along) == 0) return;
    const double height = text.scale * dash_scale_;
    const double turn = text.rotation * kPi / 180 + (text.absolute ? 0 : std::atan2(along.y, along.x));
    const Vec across{-along.y, along.x, 0};
    Xf place;
    const double c = std::cos(turn), sn = std::sin(turn);
    place.ax = {c, sn, 0};
    place.ay = {-sn, c, 0};
    place.o = start + along * (text.dx * dash_scale_) + across * (text.dy * dash_scale_);
    Letters(codes, fonts, xf.Then(place), height, height, 0);
  }

  // A linetype's shape: from its style's shape file, a vector of length 1 its scale long; the
  // dash stays plain when the file is not found.
  void DashedShape(const DashText& text, Vec start, Vec along, const Xf& xf) {
    const Record* style = ByHandle(text.style);
    if (!style || Length(along) == 0) return;
    const ShapeFile* file = fonts_.ShapeFileNamed(RecordView(d_, *style).Text(3));
    if (!file) return;
    const double size = text.scale * dash_scale_;
    const double turn = text.rotation * kPi / 180 + (text.absolute ? 0 : std::atan2(along.y, along.x));
    const Vec across{-along.y, along.x, 0};
    Xf place;
    const double c = std::cos(turn), sn = std::sin(turn);
    place.ax = {c * size, sn * size, 0};
    place.ay = {-sn * size, c * size, 0};
    place.o = start + along * (text.dx * dash_scale_) + across * (text.dy * dash_scale_);
    const Xf at = xf.Then(place);
    for (const auto& line : StrokeShape(*file, text.shape).lines) {
      std::vector<Vec> pts;
      for (auto [x, y] : line) pts.push_back({x, y, 0});
      Line(pts, at);
    }
  }

  void Fill(const std::vector<Vec>& pts, const Xf& xf) {
    std::vector<Vec> w;
    w.reserve(pts.size());
    for (const Vec& p : pts) w.push_back(xf.Apply(p));
    // A closed outline's repeated first point is no corner of the polygon.
    if (w.size() > 3 && Length(w.back() - w.front()) == 0) w.pop_back();
    s_.Fill(w);
  }

  void Draw(uint32_t index, const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx,
            std::string_view kind) {
    const Xf& xf = ctx.xf;
    if (kind == "LINE") {
      LineFields f = ViewLine(v);
      Line({V(f.start), V(f.end)}, xf);
    } else if (kind == "POINT") {
      Line({V(v.Point(10))}, xf);
    } else if (kind == "CIRCLE" || kind == "ARC") {
      const Xf o = xf.Then(Ocs(Extrusion(v)));
      ArcFields f;
      if (kind == "CIRCLE") {
        CircleFields c = ViewCircle(v);
        f.center = c.center, f.radius = c.radius, f.start_angle = 0, f.end_angle = 360;
      } else {
        f = ViewArc(v);
        f.end_angle = Ahead(f.start_angle, f.end_angle, 360);
      }
      std::vector<Vec> pts;
      ArcPoints(s_, V(f.center), {1, 0, 0}, {0, 1, 0}, f.radius, f.radius, f.start_angle * kPi / 180,
                f.end_angle * kPi / 180, &pts);
      Line(pts, o, kind == "CIRCLE");
    } else if (kind == "ELLIPSE") {
      EllipseFields f = ViewEllipse(v);
      Vec major = V(f.major_axis);
      Vec minor = Cross(Unit(Extrusion(v)), major) * f.ratio;
      double a1 = f.end;
      a1 = Ahead(f.start, a1, 2 * kPi);
      // The axes carry the lengths: the points are the unit circle's on them.
      std::vector<Vec> pts;
      int n = s_.Segments(Length(major), a1 - f.start);
      for (int i = 0; i <= n; ++i) {
        double a = f.start + (a1 - f.start) * i / n;
        pts.push_back(V(f.center) + major * std::cos(a) + minor * std::sin(a));
      }
      Line(pts, xf);
    } else if (kind == "LWPOLYLINE") {
      LwPolylineFields f = ViewLwPolyline(v);
      const bool closed = (f.flags & 1) != 0;
      std::vector<VertexFields> vs = f.vertices;
      if (f.constant_width > 0)
        for (VertexFields& vx : vs) vx.start_width = vx.end_width = f.constant_width;
      PolylinePath(vs, closed, f.elevation, xf.Then(Ocs(Extrusion(v))));
    } else if (kind == "POLYLINE") {
      DrawPolyline(index, v, xf);
    } else if (kind == "SPLINE") {
      const Point3 t0 = v.Point(12), t1 = v.Point(13);
      Line(SplinePoints(s_, ViewSpline(v), v.Find(12) ? &t0 : nullptr, v.Find(13) ? &t1 : nullptr), xf);
    } else if (kind == "SOLID" || kind == "TRACE" || kind == "3DFACE") {
      Vec p[4] = {V(v.Point(10)), V(v.Point(11)), V(v.Point(12)), V(v.Point(13))};
      if (!v.Find(13)) p[3] = p[2];
      if (kind == "3DFACE") {
        const int hidden = static_cast<int>(v.Integer(70, 0));
        for (int e = 0; e < 4; ++e)
          if (!(hidden & (1 << e))) Line({p[e], p[(e + 1) % 4]}, xf);
        return;
      }
      const Xf o = xf.Then(Ocs(Extrusion(v)));
      std::vector<Vec> q = {p[0], p[1], p[3], p[2]};
      if (Length(p[3] - p[2]) == 0) q.pop_back();
      Fill(q, o);
    } else if (kind == "INSERT") {
      DrawInsert(index, v, h, ctx);
    } else if (kind == "DIMENSION") {
      // The block is drawn through the dimension's insertion point (12, in its plane), the
      // origin when it has none.
      DimensionFields f = ViewDimension(v);
      BlockContext inner = ctx;
      inner.colour = h.colour;
      inner.line_weight = h.line_weight;
      Xf at;
      at.o = Ocs(Extrusion(v)).ApplyDir(V(v.Point(12)));
      inner.xf = ctx.xf.Then(at);
      DrawBlock(f.block, inner);
    } else if (kind == "HATCH") {
      DrawHatch(v, xf.Then(Ocs(Extrusion(v))));
    } else if (kind == "LEADER") {
      DrawLeader(v, h, ctx);
    } else if (kind == "MLINE") {
      DrawMLine(v, h, ctx);
    } else if (kind == "RAY" || kind == "XLINE") {
      Vec p = xf.Apply(V(v.Point(10))), dir = xf.ApplyDir(V(v.Point(11)));
      s_.Infinite(p, dir, kind == "RAY");
    } else if (kind == "VIEWPORT") {
      ViewportFields f = ViewViewport(v);
      const Vec c = V(f.center);
      const double w = f.width / 2, hh = f.height / 2;
      Line({c + Vec{-w, -hh, 0}, c + Vec{w, -hh, 0}, c + Vec{w, hh, 0}, c + Vec{-w, hh, 0}}, xf, true);
    } else if (kind == "TEXT") {
      DrawText(ViewText(v), v, xf, false);
    } else if (kind == "MTEXT") {
      DrawMText(index, v, xf);
    } else if (kind == "SHAPE") {
      if (!DrawShape(v, xf)) NotDrawn(kind);
    } else if (kind == "OLE2FRAME") {
      // The frame's corners: upper left and lower right.
      s_.Picture(xf.Apply(V(v.Point(10))), xf.Apply(V(v.Point(11))), BinaryChunks(v));
    } else if (kind == "ATTDEF" && ctx.depth == 0) {
      // Outside a block a definition shows its tag; inside one it is a template.
      TextFields t = ViewText(v);
      t.text = t.tag;
      DrawText(t, v, xf, false);
    } else if (kind == "ATTRIB" || kind == "ATTDEF" || kind == "IMAGE" || kind == "SEQEND" ||
               kind == "VERTEX") {
      // Pictures are attached rasters; attributes and the polyline's children draw with their
      // owners.
    } else if (!DrawProxyGraphics(v, h, xf)) {
      NotDrawn(kind);
    }
  }

  // The proxy graphics an entity carries (its 160 or 92 byte count, then the 310 chunks, as
  // bytes or as hex text): drawn for a kind the kit has no drawing of. False when it has none
  // or draws nothing of them.
  bool DrawProxyGraphics(const RecordView& v, const KitEntityHeader& h, const Xf& xf) {
    std::string bytes;
    bool collecting = false, done = false;
    int64_t stated = 0;
    v.ForEachOwn([&](const Group& g) {
      if (done) return;
      if (!collecting) {
        collecting = (g.code == 160 || g.code == 92) && g.type == GroupType::kInteger;
        stated = g.integer;
        return;
      }
      if (g.code != 310) {
        done = !bytes.empty();
        collecting = (g.code == 160 || g.code == 92) && g.type == GroupType::kInteger;
        if (collecting) stated = g.integer;
        if (!done) bytes.clear();
        return;
      }
      v.drawing().AppendBinary(g, &bytes);
    });
    // No more than the stated count: what follows is none of the graphics.
    if (stated >= 0 && static_cast<uint64_t>(stated) < bytes.size()) bytes.resize(static_cast<size_t>(stated));
    StreamPen pen(*this);
    return GraphicsStream(pen, h.colour, force_colour_ < 0)
        .Draw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), xf);
  }

  // What a graphics stream draws goes through the walk's own lines, fills and texts.
  struct StreamPen : GraphicsPen {
    explicit StreamPen(Walker& w) : w(w) {}
    const Sink& Output() const override { return w.s_; }
    void Line(const std::vector<Vec>& pts, const Xf& xf, bool closed) override { w.Line(pts, xf, closed); }
    void Fill(const std::vector<Vec>& pts, const Xf& xf) override { w.Fill(pts, xf); }
    void Infinite(Vec p, Vec d, bool ray) override { w.s_.Infinite(p, d, ray); }
    void Colour(int c) override { w.s_.Colour(c); }
    void Text(const std::vector<int>& codes, const Xf& place, double sx, double sy, double oblique) override {
      w.StrokeLine(codes, place, sx, sy, oblique);
    }
    Walker& w;
  };

  // One line of text in the kit's stroke font: the codes from the origin along the axes x
  // (advance) and y (up), in font units scaled by s.
  void StrokeLine(const std::vector<int>& codes, const Xf& place, double sx, double sy, double oblique) {
    const StrokeFont& f = KitFont();
    if (f.units > 0) Letters(codes, {}, place, sx * f.units, sy * f.units, oblique);
  }

  // One line of text in a style's fonts, in text heights scaled by s.
  void Letters(const std::vector<int>& codes, const kittext::StyleFonts& fonts, const Xf& place, double sx,
               double sy, double oblique, double tracking = 1) {
    std::vector<Vec> pts;
    kittext::DrawLetters(codes, fonts, [&](const std::vector<std::pair<double, double>>& line) {
      pts.clear();
      for (auto [x, y] : line) pts.push_back({(x + y * oblique) * sx, y * sy, 0});
      Line(pts, place);
    }, tracking);
  }

  // A TEXT, ATTRIB or ATTDEF: mirrored by its generation flags (71: 2 backward, 4 upside down);
  // an attribute's own flags (70) only hide it when invisible.
  void DrawText(const TextFields& t, const RecordView& v, const Xf& outer, bool attribute) {
    if (!(t.height > 0)) return;
    if (attribute && (t.flags & 1)) return;  // an invisible attribute
    const kittext::StyleFonts fonts = fonts_.TextStyle(t.style);
    const std::vector<int> codes = TextCodes(t.text, fonts_.Decoding(fonts));
    if (codes.empty()) return;
    double sx = t.height * (t.width_factor > 0 ? t.width_factor : 1), sy = t.height;
    const double width = kittext::LettersWidth(codes, fonts) * sx;
    Vec origin = V(t.insert);
    double rotation = t.rotation * kPi / 180;
    const int h = t.horizontal, vert = t.vertical;
    if (h == 3 || h == 5) {
      // Aligned and fit: between the two points, the first the start.
      const Vec a = V(t.insert), b = V(t.align);
      const double span = std::hypot(b.x - a.x, b.y - a.y);
      if (span > 0 && width > 0) {
        rotation = std::atan2(b.y - a.y, b.x - a.x);
        const double k = span / width;
        sx *= k;
        if (h == 3) sy *= k;
      }
    }
    double dx = 0, dy = 0;
    const double w = (h == 3 || h == 5) ? 0 : width;
    if (h == 1 || h == 4) dx = -w / 2;
    else if (h == 2) dx = -w;
    if (h == 4) dy = -t.height / 2;
    else if (vert == 1) dy = t.height * 36 / 96;  // the descenders' depth
    else if (vert == 2) dy = -t.height / 2;
    else if (vert == 3) dy = -t.height;
    if ((h != 0 && h != 3 && h != 5) || vert != 0) origin = V(t.align);
    const int64_t generation = v.Integer(71, 0);
    if (generation & 2) sx = -sx, dx = -dx;  // mirrored in x
    if (generation & 4) sy = -sy, dy = -dy;  // upside down
    Xf place;
    const double c = std::cos(rotation), sn = std::sin(rotation);
    place.ax = {c, sn, 0};
    place.ay = {-sn, c, 0};
    place.o = origin + place.ax * dx + place.ay * dy;
    const Xf at = outer.Then(Ocs(Extrusion(v))).Then(place);
    Letters(codes, fonts, at, sx, sy, std::tan(t.oblique * kPi / 180));
  }

  // An MTEXT laid out in its box. Its insertion point and direction (11) are world points; a
  // rotation (50) without a direction turns the x axis of its extrusion's plane.
  void DrawMText(uint32_t index, const RecordView& v, const Xf& xf) {
    MTextFields m = ViewMText(v);
    if (!(m.height > 0)) return;
    kittext::MTextFrame frame;
    frame.height = m.height;
    frame.width = m.width;
    frame.spacing_factor = v.Real(44, 1);
    frame.spacing_style = static_cast<int>(v.Integer(73, 1));
    frame.attachment = m.attachment;
    MTextColumns(index, &frame);
    const Vec n = Unit(Extrusion(v));
    Vec xdir = Unit(V(m.direction));
    if (!(v.Find(11) && Length(xdir) > 0)) {
      // Without a direction or a rotation the text runs along the world's x axis (in its plane).
      const Vec world = Vec{1, 0, 0} - n * n.x;
      const double r = m.rotation * kPi / 180;
      xdir = !v.Find(50) && Length(world) > 1e-9 ? Unit(world) : Ocs(n).ApplyDir({std::cos(r), std::sin(r), 0});
    }
    Xf box;
    box.ax = xdir;
    box.ay = Cross(n, xdir);
    box.az = n;
    box.o = V(m.insert);
    const Xf place = xf.Then(box);
    const int own = force_colour_ >= 0 ? force_colour_ : current_colour_;
    // The style's fonts, and those its switches name, each found once an MTEXT.
    const kittext::StyleFonts style = fonts_.TextStyle(v.Text(7));
    std::map<std::pair<std::string, bool>, kittext::StyleFonts> switched;
    auto fonts_of = [&](const std::string& font, bool file) -> const kittext::StyleFonts& {
      auto it = switched.find({font, file});
      if (it == switched.end()) it = switched.emplace(std::make_pair(font, file), fonts_.Switched(font, file, style)).first;
      return it->second;
    };
    kittext::MTextFonts fonts;
    fonts.advance = [&](int code, const std::string& font, bool file) {
      return kittext::LetterAdvance(code, fonts_of(font, file));
    };
    fonts.codes = [&](std::string_view text, const std::string& font, bool file) {
      return TextCodes(text, fonts_.Decoding(fonts_of(font, file)));
    };
    for (const kittext::MTextRun& run : kittext::LayoutMText(m.text, frame, fonts)) {
      const int colour = force_colour_ >= 0 || run.colour < 0 ? own : run.colour;
      if (colour != own) s_.Colour(colour);
      Xf at = place;
      at.o = place.Apply({run.x, run.y, 0});
      Letters(run.codes, fonts_of(run.font, run.font_file), at, run.height * run.width_factor, run.height,
              std::tan(run.oblique), run.tracking);
      // Under, over and through lines across the run.
      const double rules[3] = {-0.2, 1.2, 0.5};
      const bool on[3] = {run.underline, run.overline, run.strike};
      for (int k = 0; k < 3; ++k)
        if (on[k]) Line({{0, rules[k] * run.height, 0}, {run.width, rules[k] * run.height, 0}}, at);
      if (colour != own) s_.Colour(own);
    }
  }

  // An MTEXT's columns: the groups 75 (kind), 76 (count), 48 (width), 49 (gutter) and 50 (a
  // column's height) after the kind, or the embedded object's 71, 72, 44, 45 and 41 after its
  // 101; the defined height (46) otherwise.
  void MTextColumns(uint32_t index, kittext::MTextFrame* frame) {
    const Record& r = d_.records[index];
    bool columns = false, embedded = false;
    double defined = 0;
    for (uint32_t i = 1; i < r.count; ++i) {
      const Group& g = d_.GroupOf(r, i);
      if (g.code >= 1000) break;
      if (g.code == 101) {
        if (embedded) break;
        embedded = true;
        continue;
      }
      const double real = g.type == GroupType::kReal ? g.real : 0;
      const int integer = g.type == GroupType::kInteger ? static_cast<int>(g.integer) : 0;
      if (!embedded) {
        if (g.code == 46) defined = real;
        else if (g.code == 75) columns = true, frame->column_type = integer;
        else if (!columns) continue;
        else if (g.code == 48) frame->column_width = real;
        else if (g.code == 49) frame->gutter = real;
        else if (g.code == 50 && frame->column_height == 0) frame->column_height = real;
      } else {
        if (g.code == 71) frame->column_type = integer;
        else if (g.code == 44) frame->column_width = real;
        else if (g.code == 45) frame->gutter = real;
        else if (g.code == 41 && frame->column_height == 0) frame->column_height = real;
      }
    }
    if (frame->column_height <= 0) frame->column_height = defined;
  }

  // The record of a handle; null when none is.
  const Record* ByHandle(KitHandle handle) {
    if (handle == 0) return nullptr;
    if (handles_.empty())
      for (uint32_t i = 0; i < d_.records.size(); ++i)
        if (!(d_.records[i].flags & kPurged)) handles_.emplace(d_.records[i].handle, i);
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &d_.records[it->second];
  }

  // A multi-line's elements in their style's colours: by layer the entity's own, by block the
  // insert's. The style is the one its handle (340) names, else the one of its name.
  void DrawMLine(const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx) {
    KitHandle handle = 0;
    ParseHandle(v.Text(340), &handle);
    const Record* style = ByHandle(handle);
    if (style && RecordView(d_, *style).Kind() != "MLINESTYLE") style = nullptr;
    if (!style) {
      const std::string name = Upper(v.Text(2, "STANDARD"));
      for (const Record& r : d_.records) {
        if (r.flags & kPurged) continue;
        RecordView sv(d_, r);
        if (sv.Kind() == "MLINESTYLE" && Upper(sv.Text(2)) == name) {
          style = &r;
          break;
        }
      }
    }
    const RecordView sv = style ? RecordView(d_, *style) : v;
    const Xf xf = ctx.xf;
    int pen = h.colour;
    for (const MLinePiece& piece : MLinePieces(v, style ? &sv : nullptr)) {
      int c = piece.colour == 256 ? h.colour : piece.colour == 0 ? ctx.colour : piece.colour;
      if (force_colour_ >= 0 || c < 1 || c > 255) c = h.colour;
      if (c != pen) s_.Colour(pen = c);
      std::vector<Vec> pts;
      for (const Point3& p : piece.points) pts.push_back(V(p));
      Line(pts, xf);
    }
    if (pen != h.colour) s_.Colour(h.colour);
  }

  // A SHAPE: its number (DWG) or name (DXF) in its style's shape file, else in every shape file
  // the drawing's styles name; a vector of length 1 is its size long. False when not found.
  bool DrawShape(const RecordView& v, const Xf& xf) {
    const std::string name(v.Text(2));
    uint32_t number = 0;
    std::string digits = !name.empty() && name[0] == '#' ? name.substr(1) : name;
    const bool numbered = !digits.empty() && digits.size() < 6 &&
                          digits.find_first_not_of("0123456789") == std::string::npos;
    if (numbered) number = static_cast<uint32_t>(std::stoul(digits));
    for (const ShapeFile* f : fonts_.ShapeStyles(v.Text(7))) {
      const uint32_t n = numbered ? number : f->Find(name);
      if (n == 0 || !f->shapes.count(n)) continue;
      const double size = v.Real(40, 1), width = v.Real(41, 1);
      const double sx = size * (width > 0 ? width : 1), sy = size;
      const double r = v.Real(50) * kPi / 180, oblique = std::tan(std::clamp(v.Real(51) * kPi / 180, -1.4, 1.4));
      Xf place;
      place.ax = {std::cos(r), std::sin(r), 0};
      place.ay = {-std::sin(r), std::cos(r), 0};
      place.o = V(v.Point(10));
      const Xf at = xf.Then(Ocs(Extrusion(v))).Then(place);
      for (const auto& line : StrokeShape(*f, n).lines) {
        std::vector<Vec> pts;
        for (auto [x, y] : line) pts.push_back({(x + y * oblique) * sx, y * sy, 0});
        Line(pts, at);
      }
      return true;
    }
    return false;
  }

  // A dimension style's entry by name; null when the drawing has none of that name.
  const Record* DimStyle(std::string_view name) const {
    const Table* t = d_.FindTable("DIMSTYLE");
    if (!t) return nullptr;
    const std::string wanted = Upper(name.empty() ? "STANDARD" : name);
    for (uint32_t r : t->entries)
      if (r < d_.records.size() && Upper(RecordView(d_, d_.records[r]).Text(2)) == wanted) return &d_.records[r];
    return nullptr;
  }

  // A LEADER: its vertices as lines (or, path type 1, the spline through them whose ends follow
  // the first and last segments), the hook line to a text annotation, and the arrowhead of its
  // dimension style at the first vertex.
  void DrawLeader(const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx) {
    std::vector<Vec> pts;
    v.ForEachOwn([&](const Group& g) {
      if (g.type != GroupType::kReal) return;
      if (g.code == 10) pts.push_back({g.real, 0, 0});
      else if (!pts.empty() && g.code == 20) pts.back().y = g.real;
      else if (!pts.empty() && g.code == 30) pts.back().z = g.real;
    });
    if (pts.size() < 2) {
      Line(pts, ctx.xf);
      return;
    }
    const Record* style = DimStyle(v.Text(3));
    auto style_real = [&](int code, double fallback) {
      const double x = style ? RecordView(d_, *style).Real(code, fallback) : fallback;
      return std::isfinite(x) ? x : fallback;
    };
    double scale = style_real(40, 1);
    if (!(scale > 0)) scale = 1;
    const double size = style_real(41, 0.18) * scale;
    // The hook line: along the horizontal direction (211; backwards when 74 says so), as long as
    // the gap and the text's width, when the annotation is a text placed above the line.
    if (v.Integer(73, 3) == 0 && v.Integer(75, 0) == 1 && style_real(77, 0) != 0 && v.Real(41) > 0) {
      Vec dir = v.Find(211) ? V(v.Point(211)) : Vec{1, 0, 0};
      if (v.Integer(74, 0) == 1) dir = dir * -1;
      pts.push_back(pts.back() + Unit(dir) * (style_real(147, 0.09) * scale + v.Real(41)));
    }
    if (v.Integer(72, 0) == 1 && pts.size() >= 2) {
      std::vector<Point3> fit;
      for (const Vec& p : pts) fit.push_back({p.x, p.y, p.z});
      const Vec a = pts[1] - pts[0], b = pts.back() - pts[pts.size() - 2];
      const Point3 t0{a.x, a.y, a.z}, t1{b.x, b.y, b.z};
      SplineFields f;
      f.fit_points = fit;
      Line(SplinePoints(s_, f, &t0, &t1), ctx.xf);
    } else {
      Line(pts, ctx.xf);
    }
    if (v.Integer(71, 1) == 0 || !(size > 0)) return;
    const Vec along = Unit(pts[1] - pts[0]);
    if (Length(along) == 0) return;
    // The style's leader arrow block (DIMLDRBLK), drawn pointing back along the first segment at
    // the arrow size; else the closed filled arrow.
    KitHandle arrow = 0;
    if (style) ParseHandle(RecordView(d_, *style).Text(341), &arrow);
    if (const Record* record = ByHandle(arrow)) {
      {
        const Record& r = *record;
        BlockContext inner = ctx;
        inner.colour = h.colour;
        inner.line_weight = h.line_weight;
        Xf place;
        place.ax = along * -size;
        place.ay = Vec{along.y, -along.x, 0} * size;
        place.az = {0, 0, size};
        place.o = pts[0];
        inner.xf = ctx.xf.Then(place);
        if (DrawBlock(std::string(RecordView(d_, r).Text(2)), inner)) return;
      }
    }
    const Vec across{-along.y, along.x, 0};
    Fill({pts[0], pts[0] + along * size + across * (size / 6), pts[0] + along * size - across * (size / 6)}, ctx.xf);
  }

  void DrawPolyline(uint32_t index, const RecordView& v, const Xf& xf) {
    PolylineFields f = ViewPolyline(d_, index);
    const bool closed = (f.flags & 1) != 0;
    if (f.flags & 64) {
      // A polyface mesh: positions first, then faces naming them (negative: an invisible edge).
      std::vector<Vec> positions;
      std::vector<const VertexFields*> faces;
      for (const VertexFields& vx : f.vertices) {
        if ((vx.flags & 128) && (vx.flags & 64)) positions.push_back(V(vx.point));
        else if (vx.flags & 128) faces.push_back(&vx);
      }
      const Record& r = d_.records[index];
      // Face indexes are in the vertices' own 71..74 groups.
      for (uint32_t k = 1; k <= r.children && index + k < d_.records.size(); ++k) {
        RecordView c(d_, d_.records[index + k]);
        if (c.Kind() != "VERTEX") continue;
        const int flags = static_cast<int>(c.Integer(70));
        if (!((flags & 128) && !(flags & 64))) continue;
        int ids[4] = {static_cast<int>(c.Integer(71)), static_cast<int>(c.Integer(72)),
                      static_cast<int>(c.Integer(73)), static_cast<int>(c.Integer(74))};
        int n = 0;
        while (n < 4 && ids[n] != 0) ++n;
        for (int e = 0; e < n; ++e) {
          int a = ids[e], b = ids[(e + 1) % n];
          if (a < 0) continue;
          const size_t ia = static_cast<size_t>(std::abs(a) - 1), ib = static_cast<size_t>(std::abs(b) - 1);
          if (ia < positions.size() && ib < positions.size()) Line({positions[ia], positions[ib]}, xf);
        }
      }
      return;
    }
    if (f.flags & 16) {
      // A polygon mesh of m x n vertices, closed in m (flag 1) and n (flag 32).
      const int m = static_cast<int>(v.Integer(71)), n = static_cast<int>(v.Integer(72));
      if (m <= 0 || n <= 0 || static_cast<size_t>(m) * static_cast<size_t>(n) > f.vertices.size()) return;
      auto at = [&](int i, int j) { return V(f.vertices[static_cast<size_t>(i * n + j)].point); };
      for (int i = 0; i < m; ++i) {
        std::vector<Vec> row;
        for (int j = 0; j < n; ++j) row.push_back(at(i, j));
        Line(row, xf, (f.flags & 32) != 0);
      }
      for (int j = 0; j < n; ++j) {
        std::vector<Vec> col;
        for (int i = 0; i < m; ++i) col.push_back(at(i, j));
        Line(col, xf, closed);
      }
      return;
    }
    if (f.flags & 8) {
      std::vector<Vec> pts;
      for (const VertexFields& vx : f.vertices) pts.push_back(V(vx.point));
      Line(pts, xf, closed);
      return;
    }
    std::vector<VertexFields> plain;
    for (const VertexFields& vx : f.vertices)
      if (!(vx.flags & 16)) plain.push_back(vx);  // spline frame control points are not drawn
    // A vertex without widths of its own takes the polyline's defaults.
    const double start = v.Real(40), end = v.Real(41);
    for (VertexFields& vx : plain)
      if (vx.start_width == 0 && vx.end_width == 0) vx.start_width = start, vx.end_width = end;
    PolylinePath(plain, closed, f.elevation, xf.Then(Ocs(Extrusion(v))));
  }

  // A 2D polyline: its wide segments filled as bands from their start to their end width, the
  // others as lines.
  void PolylinePath(const std::vector<VertexFields>& vs, bool closed, double z, const Xf& xf) {
    bool wide = false;
    for (const VertexFields& vx : vs) wide |= vx.start_width > 0 || vx.end_width > 0;
    if (!wide || vs.size() < 2) {
      Line(BulgedPath(s_, vs, closed, z), xf);
      return;
    }
    const size_t n = vs.size();
    std::vector<Vec> thin;
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
      const VertexFields& a = vs[i];
      const VertexFields& b = vs[(i + 1) % n];
      std::vector<Vec> pts{{a.point.x, a.point.y, z}};
      BulgePoints(s_, pts[0], {b.point.x, b.point.y, z}, a.bulge, &pts);
      const double w0 = std::max(0.0, a.start_width), w1 = std::max(0.0, a.end_width);
      if (!(w0 > 0 || w1 > 0) || !std::isfinite(w0) || !std::isfinite(w1)) {
        if (!thin.empty() && Length(thin.back() - pts.front()) == 0) thin.pop_back();
        thin.insert(thin.end(), pts.begin(), pts.end());
        continue;
      }
      if (thin.size() > 1) Line(thin, xf);
      thin.clear();
      double total = 0;
      for (size_t j = 1; j < pts.size(); ++j) total += Length(pts[j] - pts[j - 1]);
      double walked = 0;
      for (size_t j = 1; j < pts.size(); ++j) {
        const Vec d = pts[j] - pts[j - 1];
        const double len = Length(d);
        if (len == 0) continue;
        const Vec across = Vec{-d.y / len, d.x / len, 0} * 0.5;
        const double ha = total > 0 ? w0 + (w1 - w0) * walked / total : w0;
        walked += len;
        const double hb = total > 0 ? w0 + (w1 - w0) * walked / total : w1;
        Fill({pts[j - 1] + across * ha, pts[j] + across * hb, pts[j] - across * hb, pts[j - 1] - across * ha}, xf);
      }
    }
    if (thin.size() > 1) Line(thin, xf);
  }

  bool DrawBlock(const std::string& name, BlockContext& ctx) {
    const Block* b = d_.FindBlock(name);
    if (!b) return false;
    const uint32_t bi = static_cast<uint32_t>(b - d_.blocks.data());
    if (std::find(ctx.open.begin(), ctx.open.end(), bi) != ctx.open.end()) return false;  // refers to itself
    if (ctx.depth >= kMaxBlockDepth) {
      if (stats_) ++stats_->depth_cut;
      return false;
    }
    if (b->begin < d_.records.size()) {
      BlockFields bf = ViewBlock(RecordView(d_, d_.records[b->begin]));
      if (bf.flags & 4) return DrawXref(*b, bf, ctx);
    }
    KitEntityHeader begin;
    begin.type = kTypeBlock;
    begin.paper = paper_;
    s_.Marker(begin);
    ctx.open.push_back(bi);
    ++ctx.depth;
    for (uint32_t r : b->entities) {
      if (aborted) break;
      Entity(r, ctx);
    }
    --ctx.depth;
    ctx.open.pop_back();
    KitEntityHeader end;
    end.type = kTypeEndBlock;
    end.paper = paper_;
    s_.Marker(end);
    s_.Colour(ctx.colour);
    return true;
  }

  // An external reference: the host's lookup names the file (empty: switched off), the cache
  // reads it once, and its model space is drawn through the insertion like a block's entities.
  bool DrawXref(const Block& b, const BlockFields& bf, BlockContext& ctx) {
    const KitCallbacks* cb = g_callbacks;
    if (!xrefs_ || !cb || !cb->xref_lookup) return false;
    // An overlay shows in the drawing that overlays it, not in drawings that refer to that one.
    if (xref_depth_ > 0 && (bf.flags & 8)) return false;
    if (xref_depth_ >= kMaxXrefDepth) {
      if (stats_) ++stats_->depth_cut;
      return false;
    }
    char path[4096] = {};
    cb->xref_lookup(cb->user, bf.xref_path.c_str(), path, static_cast<int>(sizeof path));
    path[sizeof path - 1] = '\0';
    if (!path[0]) return false;
    const Drawing* x = xrefs_->Get(path);
    if (!x) {
      NotDrawn("XREF " + b.name);
      return false;
    }
    KitEntityHeader begin;
    begin.type = kTypeBlock;
    begin.paper = paper_;
    s_.Marker(begin);
    Walker inner(*x, s_, stats_, force_colour_, xrefs_, xref_depth_ + 1);
    inner.counted_ = counted_;
    BlockContext c = ctx;
    c.open.clear();
    ++c.depth;
    inner.SpaceIn(x->ModelSpace(), c, paper_);
    counted_ = inner.counted_;
    if (inner.aborted) aborted = true;
    KitEntityHeader end;
    end.type = kTypeEndBlock;
    end.paper = paper_;
    s_.Marker(end);
    s_.Colour(ctx.colour);
    if (stats_) ++stats_->xrefs_drawn;
    return true;
  }

  // The bytes of an entity's 310 groups (as bytes, or as the hex text of an ASCII file).
  std::string BinaryChunks(const RecordView& v) {
    std::string bytes;
    v.ForEachOwn([&](const Group& g) {
      if (g.code == 310) v.drawing().AppendBinary(g, &bytes);
    });
    return bytes;
  }

  // An array's cells in pixels: the first cell's block base, the steps a column and a row take,
  // and how far (in pixels) a copy of the block reaches from its base. False when the block
  // draws nothing.
  bool ArrayPixels(const InsertFields& f, const Block* b, const Xf& ocs, Vec base, double p00[2], double dc[2],
                   double dr[2], double* reach) {
    const uint32_t bi = static_cast<uint32_t>(b - d_.blocks.data());
    auto it = block_extents_.find(bi);
    if (it == block_extents_.end()) {
      std::array<double, 6> r{};
      const bool any = KitBlockExtents(d_, *b, r.data());
      it = block_extents_.emplace(bi, any ? r : std::array<double, 6>{1, 1, 1, 0, 0, 0}).first;
    }
    const std::array<double, 6>& e = it->second;
    if (e[0] > e[3]) return false;
    const double a = f.rotation * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    Xf local;
    local.ax = {ca * f.scale_x, sa * f.scale_x, 0};
    local.ay = {-sa * f.scale_y, ca * f.scale_y, 0};
    local.az = {0, 0, f.scale_z};
    local.o = V(f.insert) - local.ApplyDir(base);
    const Xf cell = ocs.Then(local);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    s_.PixelOf(cell.Apply(base), &x0, &y0);
    p00[0] = x0, p00[1] = y0;
    s_.PixelOf(ocs.Apply(V(f.insert) + Vec{ca * f.column_spacing, sa * f.column_spacing, 0}), &x1, &y1);
    dc[0] = x1 - x0, dc[1] = y1 - y0;
    s_.PixelOf(ocs.Apply(V(f.insert) + Vec{-sa * f.row_spacing, ca * f.row_spacing, 0}), &x1, &y1);
    dr[0] = x1 - x0, dr[1] = y1 - y0;
    *reach = 0;
    for (int k = 0; k < 8; ++k) {
      const Vec corner{e[(k & 1) ? 3 : 0], e[(k & 2) ? 4 : 1], e[(k & 4) ? 5 : 2]};
      s_.PixelOf(cell.Apply(corner), &x1, &y1);
      *reach = std::max(*reach, std::hypot(x1 - x0, y1 - y0));
    }
    *reach += 2;
    return std::isfinite(*reach) && std::isfinite(p00[0]) && std::isfinite(p00[1]);
  }

  void DrawInsert(uint32_t index, const RecordView& v, const KitEntityHeader& h, const BlockContext& ctx) {
    InsertFields f = ViewInsert(v);
    const Block* b = d_.FindBlock(f.block);
    if (!b) return;
    Vec base;
    if (b->begin < d_.records.size()) base = V(ViewBlock(RecordView(d_, d_.records[b->begin])).base);
    const Xf ocs = ctx.xf.Then(Ocs(Extrusion(v)));
    const double a = f.rotation * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    const int cols = std::clamp(f.columns, 1, 10000), rows = std::clamp(f.rows, 1, 10000);
    // An array's copies closer than a pixel are drawn at every k-th, the last included, so that
    // at most one falls on a pixel; extents take the corner cells alone, which hold the others
    // between them.
    const double pixels = s_.PixelsPerUnit();
    auto stride = [&](double spacing, Vec axis, int count) {
      if (count <= 1) return 1;
      if (!(pixels > 0)) return count - 1;
      const double apart = std::fabs(spacing) * pixels * Length(ocs.ApplyDir(axis));
      if (!(apart < 1)) return 1;
      return apart > 0 ? static_cast<int>(std::min<double>(count - 1, std::ceil(1 / apart))) : count - 1;
    };
    const int col_step = stride(f.column_spacing, {ca, sa, 0}, cols);
    const int row_step = stride(f.row_spacing, {-sa, ca, 0}, rows);
    auto next = [](int at, int step, int count) { return at + 1 < count && at + step >= count ? count - 1 : at + step; };
    // Only the copies whose block can reach the output are walked: the cells' pixels run on in
    // steps along the columns and rows, and the block's extents give how far a copy reaches.
    double p00[2] = {}, dc[2] = {}, dr[2] = {}, reach = 0, area[4] = {};
    const bool cull = (cols > 1 || rows > 1) && pixels > 0 && ArrayPixels(f, b, ocs, base, p00, dc, dr, &reach);
    if (cull) s_.PixelArea(area);
    // The columns of a row whose copies may show, [first, last]; empty when none.
    auto visible = [&](int row, int* first, int* last) {
      double lo = 0, hi = cols - 1;
      for (int a = 0; a < 2; ++a) {
        const double at = p00[a] + row * dr[a], min = area[a] - reach, max = area[a + 2] + reach;
        if (dc[a] == 0) {
          if (at < min || at > max) return false;
          continue;
        }
        double c0 = (min - at) / dc[a], c1 = (max - at) / dc[a];
        if (c0 > c1) std::swap(c0, c1);
        lo = std::max(lo, c0), hi = std::min(hi, c1);
      }
      if (!(lo <= hi)) return false;
      *first = static_cast<int>(std::ceil(lo)), *last = static_cast<int>(std::floor(hi));
      return *first <= *last;
    };
    for (int row = 0; row < rows && !aborted; row = next(row, row_step, rows)) {
      int first = 0, last = cols - 1;
      if (cull && !visible(row, &first, &last)) continue;
      // The stride's own columns from the first that shows, and the last column when it shows.
      first = first % col_step == 0 || first == cols - 1 ? first : std::min(cols - 1, (first / col_step + 1) * col_step);
      for (int col = first; col <= last && !aborted; col = next(col, col_step, cols)) {
        // Block point q: rotate(scale(q - base)) + insert + rotate(col, row offset).
        const double ox = col * f.column_spacing, oy = row * f.row_spacing;
        Xf local;
        local.ax = {ca * f.scale_x, sa * f.scale_x, 0};
        local.ay = {-sa * f.scale_y, ca * f.scale_y, 0};
        local.az = {0, 0, f.scale_z};
        Vec offset{ca * ox - sa * oy, sa * ox + ca * oy, 0};
        local.o = V(f.insert) + offset - local.ApplyDir(base);
        BlockContext inner = ctx;
        inner.xf = ocs.Then(local);
        inner.colour = h.colour;
        inner.line_weight = h.line_weight;
        DrawBlock(f.block, inner);
      }
    }
    if (f.has_attributes && !aborted) {
      for (uint32_t k = 1; k <= d_.records[index].children && index + k < d_.records.size(); ++k) {
        const Record& child = d_.records[index + k];
        RecordView a(d_, child);
        if (a.Kind() != "ATTRIB") continue;
        const LayerState* layer = Layer(a.Layer());
        if (layer && (layer->off || layer->frozen)) continue;
        int c = a.Colour();
        if (c == 256) c = layer ? layer->colour : 7;
        else if (c == 0) c = h.colour;
        s_.Colour(force_colour_ >= 0 ? force_colour_ : c);
        DrawText(ViewText(a), a, ctx.xf, true);
      }
      s_.Colour(h.colour);
    }
  }

  void DrawHatch(const RecordView& v, const Xf& xf) {
    HatchFields f = ViewHatch(v);
    const double z = v.Point(10).z;
    std::vector<std::vector<Vec>> loops;
    for (const HatchPath& path : f.paths) {
      if (!path.polyline.empty()) {
        loops.push_back(BulgedPath(s_, path.polyline, true, z));
        continue;
      }
      std::vector<Vec> pts;
      for (const HatchEdge& e : path.edges) {
        std::vector<Vec> piece;
        if (e.type == 1) {
          piece = {{e.a.x, e.a.y, z}, {e.b.x, e.b.y, z}};
        } else if (e.type == 2 || e.type == 3) {
          double a0 = e.start * kPi / 180, a1 = e.end * kPi / 180;
          a1 = Ahead(a0, a1, 2 * kPi);
          if (!e.counter_clockwise) {
            a0 = -e.start * kPi / 180, a1 = -e.end * kPi / 180;
            a1 = -Ahead(-a0, -a1, 2 * kPi);
          }
          Vec c{e.a.x, e.a.y, z};
          if (e.type == 2) {
            ArcPoints(s_, c, {1, 0, 0}, {0, 1, 0}, e.radius, e.radius, a0, a1, &piece);
          } else {
            Vec major{e.b.x, e.b.y, 0};
            Vec minor = Cross({0, 0, 1}, major) * e.radius;
            int n = s_.Segments(Length(major), a1 - a0);
            for (int i = 0; i <= n; ++i) {
              double t = a0 + (a1 - a0) * i / n;
              piece.push_back(c + major * std::cos(t) + minor * std::sin(t));
            }
          }
        } else if (e.type == 4) {
          SplineFields sf;
          sf.degree = e.degree;
          sf.knots = e.knots;
          sf.weights = e.weights;
          sf.control_points = e.control_points;
          sf.fit_points = e.fit_points;
          for (const Vec& p : SplinePoints(s_, sf)) piece.push_back({p.x, p.y, z});
        }
        for (const Vec& p : piece)
          if (pts.empty() || Length(pts.back() - p) > 0) pts.push_back(p);
      }
      if (!pts.empty()) loops.push_back(std::move(pts));
    }
    if (!f.solid) {
      DrawHatchPattern(f, loops, z, xf);
      return;
    }
    // The region the style means, cut into hole-free pieces: nested loops alternate (0), only
    // the outermost band fills (1), or the outer loop alone (2).
    if (f.style == 2) loops = {loops[OuterLoop(f, loops)]};
    std::vector<FillLoop> region;
    for (const std::vector<Vec>& loop : loops) {
      region.emplace_back();
      for (const Vec& p : loop) region.back().push_back({p.x, p.y});
    }
    for (const auto& piece : FillTrapezoids(region, f.style == 1 ? FillRule::kOutermost : FillRule::kOddParity)) {
      std::vector<Vec> q;
      for (const FillPoint& p : piece)
        if (q.empty() || Length(q.back() - Vec{p.x, p.y, z}) > 0) q.push_back({p.x, p.y, z});
      if (q.size() > 3 && Length(q.back() - q.front()) == 0) q.pop_back();
      if (q.size() >= 3) Fill(q, xf);
    }
  }

  // The loop flagged external (the first when none is).
  static size_t OuterLoop(const HatchFields& f, const std::vector<std::vector<Vec>>& loops) {
    for (size_t i = 0; i < f.paths.size() && i < loops.size(); ++i)
      if (f.paths[i].flags & 1) return i;
    return 0;
  }

  // The pattern's line families cut by the boundary loops: a point is inside where a ray from it
  // crosses the loops an odd number of times, so islands stay clear; "ignore islands" (style 2)
  // uses the outermost loop only.
  void DrawHatchPattern(const HatchFields& f, std::vector<std::vector<Vec>> loops, double z,
                        const Xf& xf) {
    if (f.style == 2 && loops.size() > 1) loops = {loops[OuterLoop(f, loops)]};
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const std::vector<Vec>& loop : loops)
      for (const Vec& p : loop) {
        lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
      }
    if (!(lo[0] <= hi[0]) || !(lo[1] <= hi[1])) return;
    // Pixels per hatch unit, so that lines and dashes closer than a pixel are not drawn one by
    // one: their ink is the same.
    const double scale = s_.PixelsPerUnit() * std::max(Length(xf.ax), Length(xf.ay));
    constexpr int kMaxLines = 4096, kMaxDashes = 4096;
    // Line-by-edge tests the whole hatch may take: a pattern of many families over a long
    // boundary stops there rather than hold the display.
    int64_t budget = 50'000'000;
    size_t edges = 0;
    for (const std::vector<Vec>& loop : loops) edges += loop.size();
    std::vector<double> cuts;
    for (const HatchPatternLine& pl : f.lines) {
      const double a = pl.angle * kPi / 180;
      const Vec d{std::cos(a), std::sin(a), 0}, n{-d.y, d.x, 0};
      const Vec base{pl.base.x, pl.base.y, 0}, offset{pl.offset.x, pl.offset.y, 0};
      const double spacing = Dot(offset, n), shift = Dot(offset, d);
      if (!std::isfinite(spacing) || !std::isfinite(shift) || std::fabs(spacing) < 1e-12) continue;
      double smin = 1e300, smax = -1e300;
      for (double cx : {lo[0], hi[0]})
        for (double cy : {lo[1], hi[1]}) {
          const double sv = Dot(Vec{cx, cy, 0} - base, n) / spacing;
          smin = std::min(smin, sv), smax = std::max(smax, sv);
        }
      const double first = std::floor(smin), last = std::ceil(smax);
      const double count = last - first + 1;
      if (!std::isfinite(first) || !std::isfinite(last) || !(count < 1e15)) continue;
      // Too many lines to tell apart: every step-th of them still inks the area.
      const double step = count > kMaxLines ? std::ceil(count / kMaxLines) : 1;
      const int64_t lines = static_cast<int64_t>(std::floor((last - first) / step)) + 1;
      double period = 0;
      for (double dash : pl.dashes) period += std::fabs(dash);
      const bool dashed = period > 0 && std::isfinite(period);
      for (int64_t i = 0; i < lines; ++i) {
        budget -= static_cast<int64_t>(edges) + 1;
        if (budget < 0) return;
        if ((i & 255) == 255 && s_.Abort()) {
          aborted = true;
          if (stats_) stats_->aborted = 1;
          return;
        }
        const Vec origin = base + offset * (first + static_cast<double>(i) * step);
        cuts.clear();
        for (const std::vector<Vec>& loop : loops) {
          for (size_t i = 0; i < loop.size(); ++i) {
            const Vec p = loop[i], q = loop[(i + 1) % loop.size()];
            const double sp = Dot(p - origin, n), sq = Dot(q - origin, n);
            // Half-open at each end, so a vertex on the line counts once.
            if ((sp > 0) == (sq > 0)) continue;
            const double t = sp / (sp - sq);
            cuts.push_back(Dot(p + (q - p) * t - origin, d));
          }
        }
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); i += 2)
          DashSpan(origin, d, cuts[i], cuts[i + 1], pl.dashes, dashed ? period : 0, scale, kMaxDashes,
                   z, xf);
      }
    }
  }

  // The part [t0, t1] of the line origin + t d drawn with the dash list from t = 0 on.
  void DashSpan(Vec origin, Vec d, double t0, double t1, const std::vector<double>& dashes,
                double period, double scale, int max_dashes, double z, const Xf& xf) {
    const Vec lift{0, 0, z};
    if (!(t1 > t0)) return;
    if (period <= 0 || (scale > 0 && period * scale < 2) || (t1 - t0) / period > max_dashes) {
      Line({origin + d * t0 + lift, origin + d * t1 + lift}, xf);
      return;
    }
    double t = std::floor(t0 / period) * period;
    // Far from the origin the steps may round to nothing: the count ends the walk then.
    for (int64_t left = int64_t{max_dashes + 2} * static_cast<int64_t>(dashes.size()); t < t1 && left > 0;) {
      for (double dash : dashes) {
        --left;
        const double len = std::fabs(dash);
        const double a = std::max(t, t0), b = std::min(t + len, t1);
        if (dash >= 0 && a <= b && (dash > 0 ? a < b : t >= t0))
          Line({origin + d * a + lift, origin + d * (dash > 0 ? b : a) + lift}, xf);
        t += len;
        if (t >= t1) break;
      }
    }
  }

  const Drawing& d_;
  Sink& s_;
  RegenStats* stats_;
  int force_colour_;
  XrefCache* xrefs_;
  int xref_depth_;
  int paper_ = 0;
  int counted_ = 0;
  std::unordered_map<std::string, LayerState> layers_;
  std::unordered_map<std::string, DashPattern> linetypes_;
  double linetype_scale_ = 1;
  const DashPattern* dash_ = nullptr;  // the entity in work's dashes; null: drawn solid
  int current_colour_ = 7;             // the entity in work's resolved colour
  std::unordered_map<KitHandle, uint32_t> handles_;  // records by handle, made when first asked
  std::unordered_map<uint32_t, std::array<double, 6>> block_extents_;  // by block, for arrays
  double dash_scale_ = 1;
  kittext::DrawingFonts fonts_;
};

}  // namespace

void RegisterKitCallbacks(const KitCallbacks* callbacks) { g_callbacks = callbacks; }
const KitCallbacks* RegisteredKitCallbacks() { return g_callbacks; }

bool KitDrawingToPixel(const KitViewBlock& view, const KitRect& rect, const Point3& p, double* x, double* y) {
  if (!(view.width > 0) || !(view.height > 0)) return false;
  Vec right, up;
  ViewAxes(view, &right, &up);
  const Vec d = V(p) - Vec{view.target[0], view.target[1], view.target[2]};
  const double w = rect.right - rect.left, h = rect.bottom - rect.top;
  *x = rect.left + w / 2 + (Dot(d, right) - view.centre[0]) * w / view.width;
  *y = h / 2 + (Dot(d, up) - view.centre[1]) * h / view.height;
  return true;
}

Point3 KitPixelToDrawing(const KitViewBlock& view, const KitRect& rect, double x, double y) {
  Vec right, up;
  ViewAxes(view, &right, &up);
  const double w = rect.right - rect.left, h = rect.bottom - rect.top;
  const double u = w > 0 ? (x - rect.left - w / 2) * view.width / w + view.centre[0] : view.centre[0];
  const double t = h > 0 ? (y - h / 2) * view.height / h + view.centre[1] : view.centre[1];
  const Vec p = Vec{view.target[0], view.target[1], view.target[2]} + right * u + up * t;
  return {p.x, p.y, p.z};
}

void KitPanView(KitViewBlock* view, double dx, double dy) {
  view->centre[0] += dx;
  view->centre[1] += dy;
  view->target[3] = 1.0;
}

namespace {

// The model through each viewport of the paper space. What a viewport shows counts as the
// viewport in a locate: the paper layout's own entities are what its picture offers.
void ShowViewports(const Drawing& d, const KitViewBlock& view, const KitRect& rect, const RegenRequest& request,
                   const KitCallbacks& cb, RegenStats* stats) {
  for (PaperViewport& vp : PaperViewports(d, view, rect)) {
    const Record& r = d.records[vp.record];
    if (cb.block_marker) {
      KitEntityHeader h;
      h.type = r.type;
      h.handle = r.handle;
      h.colour = 7;
      h.paper = 1;
      h.record = &r;
      cb.block_marker(cb.user, h);
    }
    PixelSink sink(vp.model_view, rect, cb, request.curve_factor);
    sink.ShowThrough(std::move(vp.outline));
    XrefCache own;
    Walker walker(d, sink, stats, request.force_colour, request.xrefs ? request.xrefs : &own);
    walker.Freeze(vp.frozen);
    walker.Space(d.ModelSpace(), 0);
    if (walker.aborted) return;
  }
}

}  // namespace

int Regenerate(const Drawing& d, const KitViewBlock& view, const KitRect& rect, const RegenRequest& request,
               RegenStats* stats) {
  const KitCallbacks* cb = g_callbacks;
  if (!cb || !(view.width > 0) || !(view.height > 0) || rect.right <= rect.left || rect.bottom <= rect.top)
    return -1;
  PixelSink sink(view, rect, *cb, request.curve_factor);
  XrefCache own;
  Walker walker(d, sink, stats, request.force_colour, request.xrefs ? request.xrefs : &own);
  if (request.what == kRegenRecord) {
    if (request.record < d.records.size())
      walker.One(request.record, (d.records[request.record].flags & kPaperSpace) ? 1 : 0);
  } else if (request.what == kRegenBlock) {
    walker.Space(request.block, 0);
  } else if (request.what == kRegenPaper) {
    walker.Space(d.PaperSpace(), 1);
    if (!walker.aborted) ShowViewports(d, view, rect, request, *cb, stats);
  } else {
    walker.Space(d.ModelSpace(), 0);
  }
  return 0;
}

namespace {

bool ExtentsOf(const Drawing& d, const Block* b, int paper, double range[6], XrefCache* xrefs = nullptr) {
  ExtentsSink sink;
  XrefCache own;
  Walker walker(d, sink, nullptr, -1, xrefs ? xrefs : &own);
  walker.Space(b, paper);
  if (!sink.any) return false;
  for (int i = 0; i < 3; ++i) {
    range[i] = sink.lo[i];
    range[i + 3] = sink.hi[i];
  }
  return true;
}

}  // namespace

bool KitSpaceExtents(const Drawing& d, int space, double range[6], XrefCache* xrefs) {
  const bool paper = space == kRegenPaper;
  return ExtentsOf(d, paper ? d.PaperSpace() : d.ModelSpace(), paper ? 1 : 0, range, xrefs);
}

const Drawing* XrefCache::Get(const std::string& path) {
  auto it = drawings_.find(path);
  if (it != drawings_.end()) return it->second.get();
  ++reads_;
  auto d = std::make_unique<Drawing>();
  KitStatus status;
  if (!ReadDrawingFile(path.c_str(), d.get(), &status)) d.reset();
  return (drawings_[path] = std::move(d)).get();
}

bool KitBlockExtents(const Drawing& d, const Block& block, double range[6]) { return ExtentsOf(d, &block, 0, range); }

double KitTextWidth(std::string_view text, double height, double width_factor) {
  const StrokeFont& f = KitFont();
  if (f.glyphs.empty()) return 0;
  return CodesWidth(f, TextCodes(text)) * height / f.units * (width_factor > 0 ? width_factor : 1);
}

}  // namespace platform::dwgkit
