/*
 * Turns a compiled shape file into numbered definitions, and one definition into polylines.
 * ReadShapeFile picks one of three layouts by the signature, checks lengths before reading, and
 * hands over its result once the whole of it has passed. StrokeShape then runs a Pen over a
 * definition's bytes. The pen's position, scale, up or down state, position stack and step count
 * carry over into subshapes and back. Finish must follow Run, as it stores the last open line and
 * the end position.
 */
#include "platform/dwgkit/shape_font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace platform::dwgkit {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The signature line ends within this many bytes.
constexpr size_t kSignatureLimit = 128;
// Subshapes nested deeper, pushed positions past this and bytes walked past this are damage.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxStack = 16, kMaxSteps = 1 << 16;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// One definition's bytes: its name up to the zero, then its geometry.
bool Definition(const uint8_t* b, size_t n, std::pair<std::string, std::string>* out) {
  // With no zero in the n bytes, which includes n of 0, the name has no end and the reader refuses
  // the file. The bytes 'A', 0, 5, 0 give the name A and the geometry 5, 0.
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(b, 0, n));
  if (!zero) return false;
  out->first.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(zero - b));
  out->second.assign(reinterpret_cast<const char*>(zero + 1), n - static_cast<size_t>(zero + 1 - b));
  return true;
}

class Pen {
 public:
  Pen(const ShapeFile& f, const ShapeFile* extra, ShapeStrokes* out) : f_(f), extra_(extra), out_(out) {}

  // Carries out one definition. A command with its operands cut off ends it, and the strokes made
  // so far stay. Returning ends this nesting level; the calling definition goes on after its
  // subshape command.
  void Run(const std::string& bytes, int depth) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    auto byte = [&](uint8_t* v) {
      if (i >= n) return false;
      *v = b[i++];
      return true;
    };
    auto sbyte = [&](double* v) {
      uint8_t u = 0;
      if (!byte(&u)) return false;
      *v = static_cast<int8_t>(u);
      return true;
    };
    bool skip = false;  // the vertical-only flag: the next command is for vertical text
    while (i < n) {
      // The count is shared by all nesting levels, so shapes that call others many times over
      // cannot multiply the work. Once it is passed, each outer loop also returns at its next
      // command.
      if (++steps_ > kMaxSteps) return;
      // A skipped command still reads its operands below, or they would be taken for commands;
      // draw holds back its effect.
      const bool draw = !skip;
      skip = false;
      const uint8_t c = b[i++];
      // The high four bits are a length, the low four a direction, counter-clockwise from the
      // right. Slanted directions are not of unit length: 0x32 is 3 times (1, 1), a move of (3, 3)
      // at scale 1.
      if (c > 0x0F) {
        static const double kDir[16][2] = {{1, 0},  {1, 0.5},   {1, 1},   {0.5, 1}, {0, 1},  {-0.5, 1},
                                           {-1, 1}, {-1, 0.5},  {-1, 0},  {-1, -0.5}, {-1, -1}, {-0.5, -1},
                                           {0, -1}, {0.5, -1},  {1, -1},  {1, -0.5}};
        const double len = (c >> 4) * scale_;
        if (draw) Move(kDir[c & 15][0] * len, kDir[c & 15][1] * len);
        continue;
      }
      switch (c) {
        case 0: return;
        case 1: if (draw) down_ = true, Start(); break;
        case 2: if (draw) down_ = false; break;
        case 3:
        case 4: {
          uint8_t k = 0;
          if (!byte(&k)) return;
          // Scales multiply up and outlast the subshape that sets them: 3 2 and then 4 3 leave 1.5
          // times the earlier scale. A zero factor is passed over, as it would divide by zero or
          // flatten what follows.
          if (draw && k != 0) scale_ = c == 3 ? scale_ / k : scale_ * k;
          break;
        }
        case 5:
          if (draw && stack_.size() < kMaxStack) stack_.push_back({x_, y_});
          break;
        case 6:
          // Start opens a fresh line at the restored position, or the next move would be joined to
          // the point before the jump.
          if (draw && !stack_.empty()) {
            x_ = stack_.back().first, y_ = stack_.back().second;
            stack_.pop_back();
            Start();
          }
          break;
        case 7: {
          uint32_t number = 0;
          uint8_t u = 0;
          // Subshape numbers take one byte in a shapes file and two in the others, high byte
          // first, unlike the low-first numbers in the file's tables.
          if (f_.kind == ShapeFile::kShapes) {
            if (!byte(&u)) return;
            number = u;
          } else {
            uint8_t lo = 0;
            if (!byte(&u)) return;
            if (f_.kind == ShapeFile::kBigfont && u == 0) {
              // A big font's extended subshape: the code, then the origin and size it fills.
              uint8_t hi = 0, skip4 = 0;
              if (!byte(&hi) || !byte(&lo)) return;
              for (int k = 0; k < 4; ++k)
                if (!byte(&skip4)) return;
              number = static_cast<uint32_t>(hi) << 8 | lo;
            } else {
              if (!byte(&lo)) return;
              number = static_cast<uint32_t>(u) << 8 | lo;
            }
          }
          if (draw && depth < kMaxDepth) Subshape(number, depth);
          break;
        }
        case 8:
        case 9: {
          for (;;) {
            double dx = 0, dy = 0;
            if (!sbyte(&dx) || !sbyte(&dy)) return;
            if (c == 9 && dx == 0 && dy == 0) break;
            if (draw) Move(dx * scale_, dy * scale_);
            if (c == 8) break;
          }
          break;
        }
        case 10: {
          uint8_t r = 0, oct = 0;
          if (!byte(&r) || !byte(&oct)) return;
          if (draw) OctantArc(r * scale_, oct, 0, 0);
          break;
        }
        case 11: {
          uint8_t start = 0, end = 0, rh = 0, rl = 0, oct = 0;
          if (!byte(&start) || !byte(&end) || !byte(&rh) || !byte(&rl) || !byte(&oct)) return;
          if (draw) OctantArc((rh * 256 + rl) * scale_, oct, start, end);
          break;
        }
        case 12:
        case 13: {
          for (;;) {
            double dx = 0, dy = 0, bulge = 0;
            if (!sbyte(&dx) || !sbyte(&dy)) return;
            // The closing 0, 0 pair has no bulge byte after it, so this test comes before the
            // bulge is read.
            if (c == 13 && dx == 0 && dy == 0) break;
            if (!sbyte(&bulge)) return;
            if (draw) Bulge(dx * scale_, dy * scale_, bulge / 127.0);
            if (c == 12) break;
          }
          break;
        }
        case 14: skip = !vertical_; break;
        default: break;
      }
    }
  }

  void Finish() {
    Flush();
    out_->advance_x = x_, out_->advance_y = y_;
  }

 private:
  void Start() {
    Flush();
    if (down_) line_ = {{x_, y_}};
  }
  void Flush() {
    if (line_.size() > 1) out_->lines.push_back(line_);
    line_.clear();
  }
  void To(double x, double y) {
    if (down_) {
      // The pen begins down with no line open, so the first move adds its own starting point.
      if (line_.empty()) line_.push_back({x_, y_});
      line_.push_back({x, y});
    }
    x_ = x, y_ = y;
  }
  void Move(double dx, double dy) {
    // Code 2 lifts the pen without closing the line; the next move closes it here, which keeps the
    // strokes on both sides of a gap apart.
    if (!down_) Flush();
    To(x_ + dx, y_ + dy);
  }
  void Arc(double cx, double cy, double r, double a0, double sweep) {
    // Steps are at most 11.25 degrees, so a full circle takes 32. The pen must already stand at
    // angle a0, as that point is not added here.
    const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 16))), 1, 64);
    for (int k = 1; k <= steps; ++k) {
      const double a = a0 + sweep * k / steps;
      To(cx + r * std::cos(a), cy + r * std::sin(a));
    }
  }
  // An arc through whole octants (bit 7 clockwise, bits 4..6 the first octant, 0..2 how many,
  // 0 all eight), or with the fractional arc's offsets into its first and last octants.
  void OctantArc(double r, uint8_t oct, int start_offset, int end_offset) {
    if (!(r > 0)) return;
    const double dir = (oct & 0x80) ? -1 : 1;
    const int first = (oct >> 4) & 7, count = (oct & 7) == 0 ? 8 : oct & 7;
    const double octant = kPi / 4;
    const double a0 = first * octant + dir * start_offset * octant / 256;
    // With oct 0x12, start 128 and end 64, the first octant is 1 and the count 2. The arc starts
    // at 45 + 22.5 = 67.5 degrees; the sweep is 90 - 22.5, less 45 - 11.25, which is 33.75, so it
    // ends at 101.25.
    double sweep = dir * count * octant - dir * start_offset * octant / 256;
    if (end_offset != 0) sweep -= dir * (octant - end_offset * octant / 256);
    const double cx = x_ - r * std::cos(a0), cy = y_ - r * std::sin(a0);
    if (!down_) Flush();
    Arc(cx, cy, r, a0, sweep);
  }
  void Bulge(double dx, double dy, double bulge) {
    if (!down_) Flush();
    const double chord = std::hypot(dx, dy);
    if (bulge == 0 || chord == 0) {
      To(x_ + dx, y_ + dy);
      return;
    }
    // The bulge is the tangent of a quarter of the arc's angle. For dx 2, dy 0 and bulge 1, theta
    // is 180 degrees, r is 1 and d is 0: the centre lies at (1, 0) from the start and the arc dips
    // through (1, -1).
    const double theta = 4 * std::atan(bulge), r = chord / (2 * std::sin(theta / 2));
    const double mx = x_ + dx / 2, my = y_ + dy / 2, nx = -dy / chord, ny = dx / chord;
    const double d = r * std::cos(theta / 2);
    const double cx = mx + nx * d, cy = my + ny * d;
    const double ex = x_ + dx, ey = y_ + dy;
    // A negative bulge makes theta and r negative, which puts the centre on the other side of the
    // chord; Arc needs the radius as a plain size.
    Arc(cx, cy, std::fabs(r), std::atan2(y_ - cy, x_ - cx), theta);
    // The exact end replaces the computed one, so rounding does not pile up over a chain of arcs.
    x_ = ex, y_ = ey;
    if (down_ && !line_.empty()) line_.back() = {ex, ey};
  }
  // Looks in the file itself before extra; a number found in neither draws nothing. The end test
  // must use the map that was searched, as iterators of different maps cannot be compared.
  void Subshape(uint32_t number, int depth) {
    const ShapeFile* from = &f_;
    auto it = f_.shapes.find(number);
    if (it == f_.shapes.end() && extra_) {
      from = extra_;
      it = extra_->shapes.find(number);
    }
    if (it == from->shapes.end()) return;
    Run(it->second.second, depth + 1);
  }

  const ShapeFile& f_;
  const ShapeFile* extra_;
  ShapeStrokes* out_;
  double x_ = 0, y_ = 0, scale_ = 1;
  bool down_ = true, vertical_ = false;
  std::vector<std::pair<double, double>> stack_, line_;
  size_t steps_ = 0;
};

}  // namespace

// Goes through the map in rising order, so the lowest number wins when a name occurs twice. Number
// 0 is left out because it is the answer for no match.
uint32_t ShapeFile::Find(std::string_view name) const {
  auto same = [&](const std::string& s) {
    return s.size() == name.size() && std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
  };
  for (const auto& [number, def] : shapes)
    if (number != 0 && same(def.first)) return number;
  return 0;
}

bool ShapeFile::IsLeadByte(uint8_t b) const {
  for (auto [lo, hi] : ranges)
    if (b >= lo && b <= hi) return true;
  return false;
}

// Clears out first and fills it at the very end, so a false return leaves an empty file and not a
// half-read one.
bool ReadShapeFile(const uint8_t* data, size_t size, ShapeFile* out) {
  *out = ShapeFile();
  if (!data) return false;
  const size_t limit = std::min(size, kSignatureLimit);
  size_t at = 0;
  while (at + 3 <= limit && !(data[at] == '\r' && data[at + 1] == '\n' && data[at + 2] == 0x1A)) ++at;
  if (at + 3 > limit) return false;
  const std::string_view signature(reinterpret_cast<const char*>(data), at);
  const uint8_t* b = data;
  size_t p = at + 3;
  // Asked before p moves on, which keeps p at or below size and so size - p from wrapping.
  auto need = [&](size_t bytes) { return bytes <= size - p; };
  ShapeFile f;
  if (EndsWith(signature, "shapes 1.0") || EndsWith(signature, "shapes 1.1")) {
    f.kind = ShapeFile::kShapes;
    if (!need(6)) return false;
    const size_t count = U16(b + p + 4);
    p += 6;
    if (!need(count * 4)) return false;
    std::vector<std::pair<uint16_t, uint16_t>> index;
    for (size_t k = 0; k < count; ++k) index.emplace_back(U16(b + p + 4 * k), U16(b + p + 4 * k + 2));
    p += count * 4;
    for (auto [number, length] : index) {
      if (!need(length)) return false;
      std::pair<std::string, std::string> def;
      if (!Definition(b + p, length, &def)) return false;
      f.shapes[number] = std::move(def);
      p += length;
    }
  } else if (EndsWith(signature, "unifont 1.0")) {
    f.kind = ShapeFile::kUnifont;
    if (!need(6)) return false;
    const uint32_t count = U32(b + p);
    const size_t info = U16(b + p + 4);
    p += 6;
    if (!need(info)) return false;
    std::pair<std::string, std::string> def;
    if (!Definition(b + p, info, &def) || def.second.size() < 2) return false;
    f.above = static_cast<uint8_t>(def.second[0]);
    f.below = static_cast<uint8_t>(def.second[1]);
    if (def.second.size() >= 3) f.vertical = def.second[2] == 2;
    p += info;
    // The count takes in the font data before the shapes.
    for (uint32_t k = 1; k < count; ++k) {
      if (!need(4)) return false;
      const uint16_t number = U16(b + p), length = U16(b + p + 2);
      p += 4;
      if (!need(length)) return false;
      if (!Definition(b + p, length, &def)) return false;
      f.shapes[number] = std::move(def);
      p += length;
    }
  } else if (EndsWith(signature, "bigfont 1.0")) {
    f.kind = ShapeFile::kBigfont;
    if (!need(6)) return false;
    const size_t count = U16(b + p + 2), ranges = U16(b + p + 4);
    p += 6;
    if (!need(ranges * 4)) return false;
    for (size_t k = 0; k < ranges; ++k) f.ranges.emplace_back(U16(b + p + 4 * k), U16(b + p + 4 * k + 2));
    p += ranges * 4;
    if (!need(count * 8)) return false;
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* e = b + p + 8 * k;
      const uint16_t code = U16(e), length = U16(e + 2);
      const uint32_t offset = U32(e + 4);
      if (code == 0 && length == 0) continue;
      // Offsets count from the start of the file, not from p. Testing offset first keeps size -
      // offset from wrapping.
      if (offset > size || length > size - offset) return false;
      std::pair<std::string, std::string> def;
      if (!Definition(b + offset, length, &def)) return false;
      f.shapes[code] = std::move(def);
    }
  } else {
    return false;
  }
  // A font's shape 0 holds its height above and below the baseline and its modes.
  auto zero = f.shapes.find(0);
  // A unifont has these from its font data already, and a shape 0 of its own must not replace
  // them.
  if (f.kind != ShapeFile::kUnifont && zero != f.shapes.end() && zero->second.second.size() >= 2) {
    f.above = static_cast<uint8_t>(zero->second.second[0]);
    f.below = static_cast<uint8_t>(zero->second.second[1]);
    if (zero->second.second.size() >= 3) f.vertical = zero->second.second[2] == 2;
  }
  *out = std::move(f);
  return true;
}

ShapeStrokes StrokeShape(const ShapeFile& file, uint32_t number, const ShapeFile* extra) {
  ShapeStrokes out;
  auto it = file.shapes.find(number);
  if (it == file.shapes.end() || number == 0) return out;
  Pen pen(file, extra, &out);
  pen.Run(it->second.second, 0);
  pen.Finish();
  return out;
}

}  // namespace platform::dwgkit
