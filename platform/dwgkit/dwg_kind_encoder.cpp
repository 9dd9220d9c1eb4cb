// The entity kinds whose data has more than a handful of fields, in the form of the version
// written: dimensions, shapes, viewports, splines, leaders, tolerances, multi-lines, OLE frames,
// hatches, modeler entities and images.
#include "platform/dwgkit/dwg_entity_encoder.h"

namespace platform::dwgkit::dwg_encoding {

// Encodes the fields peculiar to one entity kind, picked by its type number. Data bits go to b and
// handles to h, so the two streams advance independently. Neither carries field names: a value is
// found by its position, so the order of the writes is the format, and an absent group still
// writes a default. KindData handles the kinds inline or hands them on, as it does with hatches to
// Hatch, which walks the groups with a cursor because their codes repeat. On false, why names the
// cause and b may already hold part of the record.
bool Encoder::KindData(int type, const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b,
                       DwgBitWriter* h, std::string* why) {
  switch (type) {
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: {
      const int flags = static_cast<int>(f.Int(70));
      b->BD3(extrusion);
      const DwgPoint middle = f.Point(11);
      b->RD2(middle.x, middle.y);
      b->BD(middle.z);
      // Bit 0 is the inverse of flag 128 and bit 1 is a copy of flag 32. A 70 of 32 gives 3, and a
      // 70 of 160 (128 + 32) gives 2.
      b->RC(static_cast<uint8_t>((flags & 128 ? 0 : 1) | (flags & 32 ? 2 : 0)));
      b->TV(f.Text(1));
      // DXF angles are in degrees and the format's are in radians, so 90 goes out as about 1.5708.
      // The same factor is applied to the other angles below.
      b->BD(f.Real(53) * kRadians);
      b->BD(f.Real(51) * kRadians);
      // The reader gives the block's scale as 41..43 after the spacing and measurement.
      const std::vector<double> g41 = Reals(r, 41), g42 = Reals(r, 42);
      DwgPoint scale{1, 1, 1};
      double spacing = g41.empty() ? 1 : g41.front(), measurement = g42.empty() ? 0 : g42.front();
      // A 43 shows that the block's scale is present, so the last 41 and 42 belong to it. The
      // first ones are spacing and measurement only when there are two. With 43 present, 41s of
      // 1.5 and 2 give spacing 1.5 and x scale 2, while a lone 41 of 2 gives spacing 1 and x scale
      // 2.
      if (f.Find(43)) {
        scale = {g41.empty() ? 1 : g41.back(), g42.empty() ? 1 : g42.back(), f.Real(43, 1)};
        spacing = g41.size() >= 2 ? g41.front() : 1;
        measurement = g42.size() >= 2 ? g42.front() : 0;
      }
      b->BD3(scale);
      b->BD(f.Real(54) * kRadians);
      if (!R13()) {
        b->BS(static_cast<int16_t>(f.Int(71, 5)));
        b->BS(static_cast<int16_t>(f.Int(72, 0)));
        b->BD(spacing);
        b->BD(measurement);
      }
      const DwgPoint clone = f.Point(12);
      b->RD2(clone.x, clone.y);
      switch (type) {
        case 20:
          b->BD3(f.Point(10));
          b->BD3(f.Point(13));
          b->BD3(f.Point(14));
          b->RC(flags & 64 ? 1 : 0);
          break;
        case 21: case 22:
          b->BD3(f.Point(13));
          b->BD3(f.Point(14));
          b->BD3(f.Point(10));
          b->BD(f.Real(52) * kRadians);
          // Types 21 and 22 share their layout up to here; the 50 angle exists only for type 21,
          // and writing it for 22 would shift whatever follows in b.
          if (type == 21) b->BD(f.Real(50) * kRadians);
          break;
        case 23:
          for (int code : {10, 13, 14, 15}) b->BD3(f.Point(code));
          break;
        case 24: {
          const DwgPoint arc = f.Point(16);
          b->RD2(arc.x, arc.y);
          for (int code : {13, 14, 15, 10}) b->BD3(f.Point(code));
          break;
        }
        default:
          // Types 25 and 26 hold the same two points in opposite order: 10 then 15 for 25, 15 then
          // 10 for 26.
          b->BD3(f.Point(type == 25 ? 10 : 15));
          b->BD3(f.Point(type == 25 ? 15 : 10));
          b->BD(f.Real(40));
          break;
      }
      h->H(5, Dimstyle(f));
      // A dimension without a block name still writes a zero handle, which keeps the slot filled.
      h->H(5, f.Text(2).empty() ? 0 : Named("BLOCK_RECORD", Upper(f.Text(2))));
      return true;
    }
    case 33: {
      // A shape is stored by its number in its file; a name that gives no number cannot go out.
      std::string_view name = f.Text(2);
      // The last '#' parts the style from the number: "ES#131" gives style ES and number 131. With
      // "#131" or plain "131" the style comes from group 7 instead.
      const size_t hash = name.rfind('#');
      std::string_view number = hash == std::string_view::npos ? name : name.substr(hash + 1);
      // The order of these tests matters: std::stoi runs only on one to five digits, so it can
      // neither throw nor overflow. 32767 is the largest value that the signed 16-bit field below
      // holds, so 40000 is refused.
      if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string_view::npos ||
          std::stoi(std::string(number)) > 32767) {
        *why = "SHAPE named " + std::string(name);
        return false;
      }
      b->BD3(f.Point(10));
      b->BD(f.Real(40, 1));
      b->BD(f.Real(50) * kRadians);
      b->BD(f.Real(41, 1));
      b->BD(f.Real(51) * kRadians);
      b->BD(f.Real(39));
      b->BS(static_cast<int16_t>(std::stoi(std::string(number))));
      b->BD3(extrusion);
      std::string style = Upper(hash == std::string_view::npos || hash == 0 ? f.Text(7) : name.substr(0, hash));
      h->H(5, style.empty() ? 0 : Named("STYLE", style));
      return true;
    }
    case 34: {
      const DwgPoint centre = f.Point(10);
      b->BD3(centre);
      b->BD(f.Real(40));
      b->BD(f.Real(41));
      if (R13()) {
        // A viewport of AC1014 and before is its centre and size; its view is its entity header's.
        h->H(5, 0);
        return true;
      }
      b->BD3(f.Point(17));
      b->BD3(f.Point(16, {0, 0, 1}));
      b->BD(f.Real(51) * kRadians);
      // Without its own view height or view centre, the viewport falls back to its size in 41 and
      // its centre in 10.
      b->BD(f.Real(45, f.Real(41)));
      b->BD(f.Real(42, 50));
      b->BD(f.Real(43));
      b->BD(f.Real(44));
      b->BD(f.Real(50) * kRadians);
      const DwgPoint view = f.Point(12, centre), snap_base = f.Point(13), snap = f.Point(14, {1, 1, 0}),
                     grid = f.Point(15, {1, 1, 0});
      b->RD2(view.x, view.y);
      b->RD2(snap_base.x, snap_base.y);
      b->RD2(snap.x, snap.y);
      b->RD2(grid.x, grid.y);
      b->BS(static_cast<int16_t>(f.Int(72, 1000)));
      // The handles are gathered before anything is written about them, because their count goes
      // into b while they go into h. One that does not parse is left out of both, so the count
      // stays equal to the handles that follow.
      std::vector<uint64_t> frozen;
      for (const Group* g : Own(r)) {
        KitHandle x = 0;
        if (g->code == 341 && ParseHandle(d_.Bytes(*g), &x)) frozen.push_back(x);
      }
      b->BL(static_cast<int32_t>(frozen.size()));
      b->BL(static_cast<int32_t>(f.Int(90)));
      b->TV(f.Text(1));
      b->RC(static_cast<uint8_t>(f.Int(281)));
      b->B(f.Int(74) != 0);
      b->B(f.Int(71) != 0);
      b->BD3(f.Point(110));
      b->BD3(f.Point(111, {1, 0, 0}));
      b->BD3(f.Point(112, {0, 1, 0}));
      b->BD(f.Real(146));
      b->BS(static_cast<int16_t>(f.Int(79)));
      for (uint64_t x : frozen) h->H(5, x);
      for (int k = 0; k < 4; ++k) h->H(5, 0);  // clip boundary, viewport entity header, UCSs
      return true;
    }
    // A HELIX is first turned into a spline record by HelixSpline, so both kinds go through the
    // same encoder.
    case 36: return SplineData(d_.KindName(r) == "HELIX" ? HelixSpline(r) : r, b);
    case 45: {
      const std::vector<DwgPoint> points = Points(r, 10);
      b->B(false);
      b->BS(static_cast<int16_t>(f.Int(73, 3)));
      b->BS(static_cast<int16_t>(f.Int(72)));
      b->BL(static_cast<int32_t>(points.size()));
      for (const DwgPoint& p : points) b->BD3(p);
      // The last vertex is written a second time after the list; a leader with no vertices writes
      // a default point here.
      b->BD3(points.empty() ? DwgPoint{} : points.back());
      b->BD3(extrusion);
      b->BD3(f.Point(211, {1, 0, 0}));
      b->BD3(f.Point(213));
      // This point depends on the version number itself, whereas the fields around it depend on
      // R13(); the two tests are not interchangeable.
      if (f_.version >= kVersionR14) b->BD3(f.Point(212));
      if (R13()) b->BD(0);  // the dimension gap
      b->BD(f.Real(40));
      b->BD(f.Real(41));
      b->B(f.Int(74) != 0);
      b->B(f.Int(71, 1) != 0);
      // No group supplies these fields, so zeros hold their places: eight under R13() and three
      // otherwise. Dropping one would move each later bit of the record.
      if (R13()) {
        b->BS(0);
        b->BD(0);
        b->B(false);
        b->B(false);
        b->BS(0);
        b->BS(0);
        b->B(false);
        b->B(false);
      } else {
        b->BS(0);
        b->B(false);
        b->B(false);
      }
      h->H(5, HexOf(f, 340));
      h->H(5, Dimstyle(f));
      return true;
    }
    case 46:
      if (R13()) {
        b->BS(0);
        b->BD(f.Real(40));
        b->BD(f.Real(41));
      }
      b->BD3(f.Point(10));
      b->BD3(f.Point(11, {1, 0, 0}));
      b->BD3(extrusion);
      b->TV(f.Text(1));
      h->H(5, Dimstyle(f));
      return true;
    case 47: {
      // Vertices from their 11 on: position, direction, miter, then per line its two lists.
      struct Vertex { DwgPoint at, direction, miter; std::vector<std::vector<double>> lists; };
      std::vector<Vertex> vertices;
      // Points at the list now being filled. It is set again at each 74 or 75, since adding a list
      // can move the vertex's earlier ones in memory.
      std::vector<double>* list = nullptr;
      int list_code = 0;
      for (const Group* g : Own(r)) {
        const double v = Value(*g);
        if (g->code == 11) vertices.push_back({{v, 0, 0}, {}, {}, {}});
        // Groups ahead of the first 11 belong to the multi-line as a whole and are read through f
        // further down.
        if (vertices.empty()) continue;
        Vertex& x = vertices.back();
        switch (g->code) {
          case 21: x.at.y = v; break;
          case 31: x.at.z = v; break;
          case 12: x.direction.x = v; break;
          case 22: x.direction.y = v; break;
          case 32: x.direction.z = v; break;
          case 13: x.miter.x = v; break;
          case 23: x.miter.y = v; break;
          case 33: x.miter.z = v; break;
          case 74: case 75:
            x.lists.emplace_back();
            list = &x.lists.back();
            // A 74 announces values in 41 and a 75 values in 42. A value whose code does not match
            // the open list is dropped.
            list_code = g->code == 74 ? 41 : 42;
            break;
          case 41: case 42:
            if (list && g->code == list_code) list->push_back(v);
            break;
          default: break;
        }
      }
      // Cut to a byte here so that the loop below writes exactly as many lists as the line count
      // in the record promises.
      const int lines = static_cast<uint8_t>(f.Int(73));
      if (vertices.size() > 0xFFFF) {
        *why = "MLINE of more vertices than the format counts";
        return false;
      }
      b->BD(f.Real(40, 1));
      b->RC(static_cast<uint8_t>(f.Int(70)));
      b->BD3(f.Point(10));
      b->BD3(extrusion);
      b->BS(static_cast<int16_t>(f.Int(71)));
      b->RC(static_cast<uint8_t>(lines));
      b->BS(static_cast<int16_t>(vertices.size()));
      for (const Vertex& x : vertices) {
        b->BD3(x.at);
        b->BD3(x.direction);
        b->BD3(x.miter);
        // Each line has two lists, so a 73 of 2 means four per vertex. Lists the vertex lacks go
        // out with a count of zero, and those beyond the four are not written.
        for (size_t l = 0; l < static_cast<size_t>(lines) * 2; ++l) {
          const std::vector<double> none;
          const std::vector<double>& values = l < x.lists.size() ? x.lists[l] : none;
          b->BS(static_cast<int16_t>(values.size()));
          for (double v : values) b->BD(v);
        }
      }
      // A style handle wins; the name in group 2 is looked up only when the handle is zero.
      uint64_t style = HexOf(f, 340);
      if (!style) style = ObjectNamed("MLINESTYLE", Upper(f.Text(2)));
      h->H(5, style);
      return true;
    }
    case 74: {
      // The bytes are collected first because their length goes out ahead of them.
      const std::string data = Chunks(r);
      b->BS(static_cast<int16_t>(f.Int(71, 2)));
      if (!R13()) b->BS(static_cast<int16_t>(f.Int(72)));
      b->BL(static_cast<int32_t>(data.size()));
      for (char c : data) b->RC(static_cast<uint8_t>(c));
      if (!R13()) b->RC(static_cast<uint8_t>(f.Int(73)));
      return true;
    }
    case 78: return Hatch(r, f, extrusion, b, h, why);
    case 37: case 38: case 39: {
      // The modeler text in the format's first form: its lines (a 1 and the 3s continuing it),
      // each closed by a newline, in blocks of at most 4096 bytes, a block of none at the end.
      const std::string text = ModelerText(r);
      b->B(false);  // not empty
      b->B(true);
      b->BS(1);
      // A text of 10000 bytes makes blocks of 4096, 4096 and 1808. An empty text makes none,
      // leaving just the closing zero.
      for (size_t at = 0; at < text.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, text.size() - at);
        b->BL(static_cast<int32_t>(n));
        for (size_t k = 0; k < n; ++k) b->RC(static_cast<uint8_t>(text[at + k]));
      }
      b->BL(0);
      b->B(false);  // no wireframe
      b->B(true);
      return true;
    }
    default: {  // IMAGE, WIPEOUT
      const std::vector<DwgPoint> clip = Points(r, 14);
      const int clip_type = static_cast<int>(f.Int(71, 1));
      b->BL(static_cast<int32_t>(f.Int(90)));
      b->BD3(f.Point(10));
      b->BD3(f.Point(11));
      b->BD3(f.Point(12));
      const DwgPoint size = f.Point(13);
      b->RD2(size.x, size.y);
      b->BS(static_cast<int16_t>(f.Int(70)));
      b->B(f.Int(280) != 0);
      b->RC(static_cast<uint8_t>(f.Int(281, 50)));
      b->RC(static_cast<uint8_t>(f.Int(282, 50)));
      b->RC(static_cast<uint8_t>(f.Int(283)));
      b->BS(static_cast<int16_t>(clip_type));
      // Type 1 is two corners with no count, a missing corner going out as 0,0. Other types write
      // a count and then all their points.
      if (clip_type == 1) {
        for (size_t i = 0; i < 2; ++i) b->RD2(i < clip.size() ? clip[i].x : 0, i < clip.size() ? clip[i].y : 0);
      } else {
        b->BL(static_cast<int32_t>(clip.size()));
        for (const DwgPoint& p : clip) b->RD2(p.x, p.y);
      }
      h->H(5, HexOf(f, 340));
      uint64_t reactor = 0;
      bool in_dictionary = false;
      for (const Group* g : Own(r)) {
        // A 102 both opens and closes a group, so any 102 other than the dictionary's opening
        // clears the flag. That keeps the dictionary's own 360 from being taken for the handle
        // wanted here; of several others, the last one stays.
        if (g->code == 102) in_dictionary = d_.Bytes(*g) == "{ACAD_XDICTIONARY";
        KitHandle x = 0;
        if (g->code == 360 && !in_dictionary && ParseHandle(d_.Bytes(*g), &x)) reactor = x;
      }
      // Written even when none was found, as zero.
      h->H(3, reactor);
      return true;
    }
  }
}

// A hatch: its paths from the 91 group on, as the file orders them, then its pattern and seeds.
bool Encoder::Hatch(const Record& r, const Fields& f, const DwgPoint& extrusion, DwgBitWriter* b, DwgBitWriter* h,
                    std::string* why) {
  // The position i is shared by the lambdas below: each reads at it and moves it on, so the order
  // of their calls must follow the order of the groups in the record.
  const std::vector<const Group*> g = Own(r);
  size_t i = 0;
  while (i < g.size() && g[i]->code != 91) ++i;
  auto peek = [&](int code) { return i < g.size() && g[i]->code == code; };
  // Moves on only when the next group has the code asked for. An optional group that is absent
  // yields its fallback and leaves the next group for the following call.
  auto take = [&](int code, double fallback = 0) { return peek(code) ? Value(*g[i++]) : fallback; };
  auto point = [&](int code) {
    DwgPoint p;
    p.x = take(code);
    p.y = take(code + 10);
    return p;
  };
  const int solid = static_cast<int>(f.Int(70));
  // Path points hold only x and y; the height of the hatch's plane is this z.
  b->BD(f.Point(10).z);
  b->BD3(extrusion);
  b->TV(f.Text(2));
  b->B(solid != 0);
  b->B(f.Int(71) != 0);
  // Every count stands for groups the record holds: a count past them is no hatch this writes.
  bool counts_fit = true;
  // A negative count, a NaN or one above the number of groups clears counts_fit, and from then on
  // each count returns 0. In a record of 50 groups a 93 of 1000 therefore loops zero times, and a
  // later counts_fit test rejects the hatch.
  auto count = [&](int code) {
    const double v = take(code);
    if (!(v >= 0 && v <= static_cast<double>(g.size()))) counts_fit = false;
    return counts_fit ? static_cast<int>(v) : 0;
  };
  const int paths = count(91);
  b->BL(paths);
  std::vector<uint64_t> sources;
  std::vector<size_t> source_counts;
  bool derived = false;
  auto bad = [&]() {
    *why = "HATCH whose paths do not read";
    return false;
  };
  for (int p = 0; p < paths; ++p) {
    if (!peek(92)) return bad();
    const int flags = static_cast<int>(take(92));
    // One path with flag 4 is enough for the extra real after the pattern, so this gathers over
    // all the paths.
    derived |= (flags & 4) != 0;
    b->BL(flags);
    // Flag 2 marks a path made of a single polyline; without it the path is a list of edges, each
    // starting with its type in 72.
    if (flags & 2) {
      const bool bulges = take(72) != 0, closed = take(73) != 0;
      const int n = count(93);
      b->B(bulges);
      b->B(closed);
      b->BL(n);
      for (int k = 0; k < n; ++k) {
        if (!peek(10)) return bad();
        const DwgPoint v = point(10);
        b->RD2(v.x, v.y);
        // The bulge is consumed even when the path says it has none; left in place, it would stop
        // the next vertex's check for a 10.
        if (bulges) b->BD(take(42));
        else take(42);
      }
    } else {
      const int n = count(93);
      b->BL(n);
      for (int k = 0; k < n; ++k) {
        if (!peek(72)) return bad();
        const int edge = static_cast<int>(take(72));
        b->RC(static_cast<uint8_t>(edge));
        switch (edge) {
          case 1: {
            const DwgPoint s = point(10), e = point(11);
            b->RD2(s.x, s.y);
            b->RD2(e.x, e.y);
            break;
          }
          case 2: {
            const DwgPoint c = point(10);
            b->RD2(c.x, c.y);
            b->BD(take(40));
            b->BD(take(50) * kRadians);
            b->BD(take(51) * kRadians);
            b->B(take(73, 1) != 0);
            break;
          }
          case 3: {
            const DwgPoint c = point(10), e = point(11);
            b->RD2(c.x, c.y);
            b->RD2(e.x, e.y);
            b->BD(take(40));
            b->BD(take(50) * kRadians);
            b->BD(take(51) * kRadians);
            b->B(take(73, 1) != 0);
            break;
          }
          case 4: {
            b->BL(static_cast<int32_t>(take(94, 3)));
            const bool rational = take(73) != 0;
            b->B(rational);
            b->B(take(74) != 0);
            // Both counts precede both lists, so they are read together before the first knot.
            const int knots = count(95), points = count(96);
            b->BL(knots);
            b->BL(points);
            for (int q = 0; q < knots; ++q) b->BD(take(40));
            for (int q = 0; q < points; ++q) {
              const DwgPoint c = point(10);
              b->RD2(c.x, c.y);
              if (rational) b->BD(take(42, 1));
            }
            // Later files add fit data to a spline edge; the format here has none.
            if (peek(97) && i + 1 < g.size() && g[i + 1]->code == 11) {
              for (int q = count(97); q > 0; --q) point(11);
              point(12);
              point(13);
            }
            break;
          }
          default: return bad();
        }
      }
    }
    // This count goes out with the path, but the handles it promises may come much later, so the
    // counts are kept for the comparison at the end.
    const int sources_here = count(97);
    if (!counts_fit) return bad();
    b->BL(sources_here);
    source_counts.push_back(static_cast<size_t>(sources_here));
    for (; peek(330); ++i) {
      KitHandle x = 0;
      if (ParseHandle(d_.Bytes(*g[i]), &x)) sources.push_back(x);
    }
  }
  // The reader puts every path's boundary objects after the seeds: they follow the 98 points.
  b->BS(static_cast<int16_t>(f.Int(75)));
  b->BS(static_cast<int16_t>(f.Int(76, 1)));
  // A solid fill has no pattern, so none of these fields are written for it.
  if (!solid) {
    b->BD(f.Real(52) * kRadians);
    b->BD(f.Real(41, 1));
    b->B(f.Int(77) != 0);
    while (i < g.size() && g[i]->code != 78) ++i;
    // If no 78 was found, i is at the end and this gives zero pattern lines.
    const int lines = count(78);
    b->BS(static_cast<int16_t>(lines));
    for (int l = 0; l < lines; ++l) {
      b->BD(take(53) * kRadians);
      b->BD(take(43));
      b->BD(take(44));
      b->BD(take(45));
      b->BD(take(46));
      const int dashes = count(79);
      if (!counts_fit) return bad();
      b->BS(static_cast<int16_t>(dashes));
      for (int k = 0; k < dashes; ++k) b->BD(take(49));
    }
  }
  if (derived) b->BD(f.Real(47));
  // The search for the seeds starts again from the front, since where i stands depends on whether
  // a pattern was read. Without a 98, i ends up past the last group and no seeds are written.
  size_t seeds_at = 0;
  while (seeds_at < g.size() && g[seeds_at]->code != 98) ++seeds_at;
  i = seeds_at;
  const int seeds = count(98);
  if (!counts_fit) return bad();
  b->BL(seeds);
  for (int k = 0; k < seeds; ++k) {
    const DwgPoint s = point(10);
    b->RD2(s.x, s.y);
  }
  // Picks up the boundary handles placed after the seeds, adding to those found directly behind
  // their paths.
  for (; i < g.size(); ++i) {
    KitHandle x = 0;
    if (g[i]->code == 330 && ParseHandle(d_.Bytes(*g[i]), &x)) sources.push_back(x);
  }
  size_t total = 0;
  for (size_t c : source_counts) total += c;
  // Handles carry no mark of their path and are shared out by the counts alone: counts of 2 and 1
  // need exactly three. One missing or unparsable handle would give later paths the wrong objects,
  // so the hatch is refused before anything goes into h.
  if (total != sources.size()) {
    *why = "HATCH whose boundary objects do not match their counts";
    return false;
  }
  for (uint64_t x : sources) h->H(4, x);
  return true;
}

}  // namespace platform::dwgkit::dwg_encoding
