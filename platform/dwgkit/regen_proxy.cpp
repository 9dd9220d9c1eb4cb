#include "platform/dwgkit/regen_proxy.h"

#include <cstring>

#include "platform/dwgkit/regen_text.h"

namespace platform::dwgkit::regen {

namespace {

using kittext::Get32;
using kittext::KitFont;
using kittext::StrokeFont;
using kittext::TextCodes;

// Model transforms a graphics stream may push before popping them: deeper nesting is damage.
constexpr size_t kMaxPushedTransforms = 64;

}  // namespace

// The graphics stream: its size and entry count, then entries of a size (bytes, its own 8
// included) and a type each, little-endian, points as three doubles. Entries of other types
// are passed over by their size; one that overruns the stream ends it.
bool GraphicsStream::Draw(const uint8_t* b, size_t n, const Xf& entity_xf) {
  auto u32 = [&](size_t at) { return Get32(b, n, at); };
  if (n < 8) return false;
  const uint32_t count = u32(4);
  bool drew = false, fill = false;
  // The model transforms pushed by the stream, each applied within the ones before it.
  Xf xf = entity_xf;
  std::vector<Xf> pushed;
  size_t p = 8;
  for (uint32_t i = 0; i < count && p + 8 <= n; ++i) {
    const size_t size = u32(p), type = u32(p + 4);
    if (size < 8 || size > n - p) break;
    const size_t d = p + 8, end = p + size;
    bool ok = true;
    auto real = [&](size_t at) {
      double x = 0;
      if (at + 8 > end) ok = false;
      else std::memcpy(&x, b + at, 8);
      if (!std::isfinite(x)) ok = false;
      return x;
    };
    auto point = [&](size_t at) { return Vec{real(at), real(at + 8), real(at + 16)}; };
    std::vector<Vec> pts;
    switch (type) {
      case 2: {  // circle: centre, radius, normal
        const Vec c = point(d), nrm = point(d + 32);
        const double r = real(d + 24);
        if (!ok || !(r > 0)) break;
        const Xf o = Ocs(nrm);
        ArcPoints(pen_.Output(), c, o.ax, o.ay, r, r, 0, 2 * kPi, &pts);
        pen_.Line(pts, xf, true);
        drew = true;
        break;
      }
      case 4: {  // arc: centre, radius, normal, start direction, sweep (radians)
        const Vec c = point(d), nrm = Unit(point(d + 32)), start = Unit(point(d + 56));
        const double r = real(d + 24), sweep = std::clamp(real(d + 80), -2 * kPi, 2 * kPi);
        if (!ok || !(r > 0) || Length(nrm) == 0 || Length(start) == 0) break;
        ArcPoints(pen_.Output(), c, start, Cross(nrm, start), r, r, 0, sweep, &pts);
        pen_.Line(pts, xf);
        drew = true;
        break;
      }
      case 3:    // circle through three points
      case 5: {  // arc through three points
        const Vec a = point(d), m = point(d + 24), e = point(d + 48);
        const Vec ab = m - a, ac = e - a, nrm = Cross(ab, ac);
        const double q = 2 * Dot(nrm, nrm);
        if (!ok) break;
        if (!(q > 0)) {
          pen_.Line({a, e}, xf);
          drew = true;
          break;
        }
        const Vec c = a + (Cross(Cross(ab, ac), ab) * Dot(ac, ac) + Cross(ac, Cross(ab, ac)) * Dot(ab, ab)) * (1 / q);
        const Vec u = Unit(a - c), w = Cross(Unit(nrm), u);
        const double r = Length(a - c);
        double sweep = 2 * kPi;
        if (type == 5) {
          sweep = std::atan2(Dot(e - c, w), Dot(e - c, u));
          if (sweep <= 0) sweep += 2 * kPi;
        }
        ArcPoints(pen_.Output(), c, u, w, r, r, 0, sweep, &pts);
        pen_.Line(pts, xf, type == 3);
        drew = true;
        break;
      }
      case 6:    // polyline
      case 7:    // polygon, filled
      case 32: {  // polyline with a normal after its points
        const size_t count_points = u32(d);
        if (d + 4 > end || count_points > (end - d - 4) / 24) break;
        for (size_t k = 0; k < count_points && ok; ++k) pts.push_back(point(d + 4 + 24 * k));
        if (!ok || pts.empty()) break;
        if (type == 7 && pts.size() >= 3) pen_.Fill(pts, xf);
        else pen_.Line(pts, xf);
        drew = true;
        break;
      }
      case 12:    // xline through two points
      case 13: {  // ray from the first through the second
        const Vec a = point(d), e = point(d + 24);
        if (!ok || Length(e - a) == 0) break;
        pen_.Infinite(xf.Apply(a), xf.ApplyDir(e - a), type == 13);
        drew = true;
        break;
      }
      case 14: {  // the colour of what follows; by block or by layer is the entity's own
        const int c = static_cast<int32_t>(u32(d));
        if (own_colours_) pen_.Colour(c > 0 && c < 256 ? c : entity_colour_);
        break;
      }
      case 22: {  // a colour as its method byte and value: an index (0xC3) or by layer/block
        const uint32_t c = u32(d);
        const int method = static_cast<int>(c >> 24), index = static_cast<int>(c & 0xFF);
        if (!own_colours_ || d + 4 > end) break;
        if (method == 0xC3 && index > 0 && index < 256) pen_.Colour(index);
        else if (method == 0xC0 || method == 0xC1) pen_.Colour(entity_colour_);
        break;
      }
      case 20:  // fill on or off for the shells and meshes that follow
        if (d + 4 <= end) fill = u32(d) != 0;
        break;
      case 8:  // mesh: rows x columns points, row by row
        drew |= Mesh(b, d, end, xf);
        break;
      case 9:  // shell: points, then faces naming them
        drew |= Shell(b, d, end, xf, fill);
        break;
      case 10: case 11: case 36: case 38:  // text, its two forms in bytes and in UTF-16
        drew |= Text(b, d, end, xf, type);
        break;
      case 29: {  // push a model transform: 4 x 4, row by row, translation in the last column
        double m[16];
        for (int k = 0; k < 16; ++k) m[k] = real(d + 8 * static_cast<size_t>(k));
        if (!ok || pushed.size() >= kMaxPushedTransforms) break;
        Xf t;
        t.ax = {m[0], m[4], m[8]};
        t.ay = {m[1], m[5], m[9]};
        t.az = {m[2], m[6], m[10]};
        t.o = {m[3], m[7], m[11]};
        pushed.push_back(xf);
        xf = xf.Then(t);
        break;
      }
      case 30:  // a push whose form is not this reader's: kept so that its pop finds it
        if (pushed.size() < kMaxPushedTransforms) pushed.push_back(xf);
        break;
      case 31:  // pop the last pushed transform
        if (!pushed.empty()) {
          xf = pushed.back();
          pushed.pop_back();
        }
        break;
      default:
        break;
    }
    p += size;
  }
  if (own_colours_) pen_.Colour(entity_colour_);
  return drew;
}

// The graphics stream's mesh entry: rows and columns, then as many points; what follows them
// (edge and face traits) is not drawn. The count is held against the entry's bytes first.
bool GraphicsStream::Mesh(const uint8_t* b, size_t d, size_t end, const Xf& xf) {
  if (d + 8 > end) return false;
  const uint64_t rows = Get32(b, end, d), columns = Get32(b, end, d + 4);
  if (rows == 0 || columns == 0 || rows * columns > (end - d - 8) / 24) return false;
  std::vector<Vec> grid;
  grid.reserve(static_cast<size_t>(rows * columns));
  for (uint64_t k = 0; k < rows * columns; ++k)
    if (!Point(b, d + 8 + 24 * k, end, &grid)) return false;
  const size_t nc = static_cast<size_t>(columns);
  std::vector<Vec> line;
  for (size_t i = 0; i < rows; ++i) pen_.Line(std::vector<Vec>(grid.begin() + i * nc, grid.begin() + (i + 1) * nc), xf);
  for (size_t j = 0; j < nc && rows > 1; ++j) {
    line.clear();
    for (size_t i = 0; i < rows; ++i) line.push_back(grid[i * nc + j]);
    pen_.Line(line, xf);
  }
  return true;
}

// The shell entry: a point count and the points, a count of the face list's numbers, then per
// face its vertex count (negative for a hole) and its point numbers. Every count is held against
// the bytes left before anything is kept; a face naming a point that is not there is passed over.
bool GraphicsStream::Shell(const uint8_t* b, size_t d, size_t end, const Xf& xf, bool fill) {
  if (d + 4 > end) return false;
  const uint32_t points = Get32(b, end, d);
  size_t at = d + 4;
  if (points > (end - at) / 24) return false;
  std::vector<Vec> pts;
  pts.reserve(points);
  for (uint32_t k = 0; k < points; ++k, at += 24)
    if (!Point(b, at, end, &pts)) return false;
  if (at + 4 > end) return false;
  const uint32_t entries = Get32(b, end, at);
  at += 4;
  if (entries > (end - at) / 4) return false;
  const size_t list_end = at + size_t{entries} * 4;
  bool drew = false;
  std::vector<Vec> face;
  while (at + 4 <= list_end) {
    const int32_t stated = static_cast<int32_t>(Get32(b, end, at));
    at += 4;
    const uint32_t n = stated < 0 ? 0u - static_cast<uint32_t>(stated) : static_cast<uint32_t>(stated);
    if (n > (list_end - at) / 4) break;
    face.clear();
    bool whole = true;
    for (uint32_t k = 0; k < n; ++k, at += 4) {
      const uint32_t i = Get32(b, end, at);
      if (i < pts.size()) face.push_back(pts[i]);
      else whole = false;
    }
    if (!whole || face.size() < 2) continue;
    if (fill && stated > 0 && face.size() >= 3) pen_.Fill(face, xf);
    else pen_.Line(face, xf, face.size() > 2);
    drew = true;
  }
  return drew;
}

bool GraphicsStream::Point(const uint8_t* b, size_t at, size_t end, std::vector<Vec>* out) {
  if (at + 24 > end) return false;
  double c[3];
  std::memcpy(c, b + at, 24);
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return false;
  out->push_back({c[0], c[1], c[2]});
  return true;
}

// A zero-ended string padded to four bytes, in the drawing's code page (or UTF-16 when wide);
// its letters past the font's range are shown as the font's missing glyph. False when its end is
// not within the entry.
bool GraphicsStream::String(const uint8_t* b, size_t* at, size_t end, bool wide, std::string* out) {
  const size_t unit = wide ? 2 : 1;
  for (size_t i = *at; i + unit <= end; i += unit) {
    const unsigned c = wide ? (b[i] | b[i + 1] << 8) : b[i];
    if (c == 0) {
      *at = std::min(end, (i + unit + 3) & ~size_t{3});
      return true;
    }
    out->push_back(static_cast<char>(wide && c >= 0x80 ? 0x80 : c));
  }
  return false;
}

// The text entries. 10 and 36: start point, normal, direction, then height, width factor and
// oblique angle (radians), then the string. 11 and 38: the three vectors and the string, its
// length and a raw flag, height, width factor, oblique angle and tracking, then the backwards
// and upside-down flags among five.
bool GraphicsStream::Text(const uint8_t* b, size_t d, size_t end, const Xf& xf, size_t type) {
  std::vector<Vec> v;
  for (int k = 0; k < 3; ++k)
    if (!Point(b, d + 24 * static_cast<size_t>(k), end, &v)) return false;
  size_t at = d + 72;
  auto real = [&](double* x) {
    if (at + 8 > end) return false;
    std::memcpy(x, b + at, 8);
    at += 8;
    return std::isfinite(*x);
  };
  const bool wide = type == 36 || type == 38, second = type == 11 || type == 38;
  double height = 0, width = 1, oblique = 0, tracking = 0;
  std::string text;
  bool raw = false, backwards = false, upside_down = false;
  if (!second) {
    if (!real(&height) || !real(&width) || !real(&oblique) || !String(b, &at, end, wide, &text)) return false;
  } else {
    if (!String(b, &at, end, wide, &text) || at + 8 > end) return false;
    const int32_t length = static_cast<int32_t>(Get32(b, end, at));
    raw = Get32(b, end, at + 4) != 0;
    at += 8;
    if (length >= 0 && static_cast<size_t>(length) < text.size()) text.resize(static_cast<size_t>(length));
    if (!real(&height) || !real(&width) || !real(&oblique) || !real(&tracking) || at + 8 > end) return false;
    backwards = Get32(b, end, at) != 0;
    upside_down = Get32(b, end, at + 4) != 0;
  }
  const StrokeFont& f = KitFont();
  if (f.glyphs.empty() || !(height > 0) || text.empty()) return false;
  std::vector<int> codes;
  if (raw) {
    for (char c : text) codes.push_back(static_cast<unsigned char>(c));
  } else {
    codes = TextCodes(text);
  }
  const Vec normal = Length(v[1]) > 0 ? Unit(v[1]) : Vec{0, 0, 1};
  Xf place;
  place.ax = Length(v[2]) > 0 ? Unit(v[2]) : Ocs(normal).ax;
  place.ay = Unit(Cross(normal, place.ax));
  place.az = normal;
  place.o = v[0];
  const double unit = height / f.units;
  const double sx = unit * (width > 0 ? width : 1) * (backwards ? -1 : 1), sy = unit * (upside_down ? -1 : 1);
  pen_.Text(codes, xf.Then(place), sx, sy, std::tan(std::clamp(oblique, -1.4, 1.4)));
  return true;
}

}  // namespace platform::dwgkit::regen
