// krtview's pictures of real R2000 drawings against GDAL's reading of their line work: krtview
// shows the square round the peer's lines and arcs, which lie on krtview's ink within 2 pixels,
// and krtview's ink on them, both for 90% or more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct P {
  double x, y;
};
using Polyline = std::vector<P>;

std::vector<P> Coordinates(const std::string& wkt) {
  std::vector<P> out;
  size_t open = wkt.find('('), close = wkt.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return out;
  std::stringstream s(wkt.substr(open + 1, close - open - 1));
  for (std::string vertex; std::getline(s, vertex, ',');) {
    std::stringstream v(vertex);
    P p{};
    if (v >> p.x >> p.y) out.push_back(p);
  }
  return out;
}

// The arc through a, b and c in 64 steps; a straight segment when they are in line.
void AddArc(const P& a, const P& b, const P& c, Polyline* out) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (std::fabs(d) < 1e-12) {
    out->push_back(a);
    out->push_back(c);
    return;
  }
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  const P m{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
            (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
  const double r = std::hypot(a.x - m.x, a.y - m.y);
  auto angle = [&](const P& p) { return std::atan2(p.y - m.y, p.x - m.x); };
  auto ccw = [](double from, double to) {
    double s = to - from;
    while (s < 0) s += 2 * M_PI;
    return s;
  };
  const double t0 = angle(a);
  double sweep = ccw(t0, angle(c));
  // Counter-clockwise when b lies on the way, else clockwise.
  if (ccw(t0, angle(b)) > sweep) sweep -= 2 * M_PI;
  if (std::fabs(sweep) < 1e-12) sweep = 2 * M_PI;
  for (int i = 0; i <= 64; ++i) {
    const double t = t0 + sweep * i / 64;
    out->push_back({m.x + r * std::cos(t), m.y + r * std::sin(t)});
  }
}

// The peer's lines and arcs of the drawing, as polylines.
std::vector<Polyline> PeerLines(const std::string& drawing) {
  const krt::test::ProgramOutcome o = krt::test::RunProgram(
      "/usr/bin/ogr2ogr", {"-f", "CSV", "-lco", "GEOMETRY=AS_WKT", "/vsistdout/", drawing});
  EXPECT_EQ(o.exit_code, 0) << "gdal-bin's ogr2ogr is needed: " << o.err;
  std::vector<Polyline> lines;
  std::stringstream s(o.out);
  for (std::string row; std::getline(s, row);) {
    if (row.empty() || row[0] != '"') continue;
    const std::string wkt = row.substr(1, row.find('"', 1) - 1);
    std::vector<P> c = Coordinates(wkt);
    Polyline line;
    if (wkt.rfind("LINESTRING", 0) == 0) {
      line = c;
    } else if (wkt.rfind("CIRCULARSTRING", 0) == 0) {
      for (size_t i = 0; i + 2 < c.size(); i += 2) AddArc(c[i], c[i + 1], c[i + 2], &line);
    }
    if (line.size() >= 2) lines.push_back(line);
  }
  return lines;
}

struct Agreement {
  double peer_on_ink = 0, ink_on_peer = 0;
};

Agreement Compare(const std::string& drawing, const fs::path& png) {
  const int kSide = 400, kReach = 2;
  const std::vector<Polyline> lines = PeerLines(drawing);
  if (lines.empty()) {
    ADD_FAILURE() << "no line work in " << drawing;
    return {};
  }
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (const Polyline& l : lines)
    for (const P& p : l) lo_x = std::min(lo_x, p.x), lo_y = std::min(lo_y, p.y), hi_x = std::max(hi_x, p.x), hi_y = std::max(hi_y, p.y);
  // A square area round the peer's line work with a margin, shown by krtview's --area, so both
  // pictures share one mapping whatever else the drawing holds.
  const double half = std::max({hi_x - lo_x, hi_y - lo_y, 1e-9}) * 0.55;
  const double mx = (lo_x + hi_x) / 2, my = (lo_y + hi_y) / 2;
  char area[200];
  std::snprintf(area, sizeof area, "%.12g,%.12g,%.12g,%.12g", mx - half, my - half, mx + half, my + half);
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + png.parent_path().string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' '" + drawing + "' --png '" + png.string() +
                              "' --size 400x400 --area " + area + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << drawing;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!krt::test::ReadPng(png.string(), &w, &h, &rgb) || w != kSide || h != kSide) {
    ADD_FAILURE() << "no picture of " << drawing;
    return {};
  }
  std::vector<uint8_t> ink(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < ink.size(); ++i)
    ink[i] = rgb[3 * i] != rgb[0] || rgb[3 * i + 1] != rgb[1] || rgb[3 * i + 2] != rgb[2];
  const double scale = kSide / (2 * half);
  auto pixel = [&](const P& p) { return P{kSide / 2.0 + (p.x - mx) * scale, kSide / 2.0 - (p.y - my) * scale}; };
  auto near_ink = [&](int x, int y) {
    for (int dy = -kReach; dy <= kReach; ++dy)
      for (int dx = -kReach; dx <= kReach; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < w && v < h && ink[static_cast<size_t>(v) * w + u]) return true;
      }
    return false;
  };
  std::vector<uint8_t> peer(ink.size());
  int samples = 0, on = 0;
  for (const Polyline& l : lines)
    for (size_t i = 0; i + 1 < l.size(); ++i) {
      const P a = pixel(l[i]), b = pixel(l[i + 1]);
      const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) * 2));
      for (int k = 0; k <= steps; ++k) {
        const int x = static_cast<int>(std::lround(a.x + (b.x - a.x) * k / steps));
        const int y = static_cast<int>(std::lround(a.y + (b.y - a.y) * k / steps));
        ++samples;
        on += near_ink(x, y);
        for (int dy = -kReach; dy <= kReach; ++dy)
          for (int dx = -kReach; dx <= kReach; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < w && v < h) peer[static_cast<size_t>(v) * w + u] = 1;
          }
      }
    }
  int inked = 0, covered = 0;
  for (size_t i = 0; i < ink.size(); ++i) {
    inked += ink[i];
    covered += ink[i] && peer[i];
  }
  return {static_cast<double>(on) / samples, static_cast<double>(covered) / inked};
}

TEST(KrtviewDwgGdal, LineWorkAgreesWithThePeerWithinTwoPixels) {
  const fs::path folder = fs::temp_directory_path() / ("krtview-dwggdal-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Both ways for the files whose every drawn entity the peer gives as line work; the peer's
  // lines on krtview's ink for those that also hold texts, hatches and kinds the peer leaves out.
  // (2000_entities-2d/-3d are not compared: the peer turns their ARC from 350 degrees where the
  // twin DXF and our reader say 270.)
  const struct {
    const char* name;
    bool both_ways;
  } files[] = {{"line_r2000.dwg", true}, {"ellipse_r2000.dwg", true}, {"triple_circles_r2000.dwg", true},
               {"example_2000.dwg", false}, {"sample_2000.dwg", false}};
  for (const auto& f : files) {
    const std::string drawing = krt::test::TestDataFile(std::string("dwg/") + f.name);
    if (drawing.empty()) GTEST_SKIP() << "shared test data absent: " << f.name;
    const Agreement a = Compare(drawing, folder / (std::string(f.name) + ".png"));
    EXPECT_GE(a.peer_on_ink, 0.9) << f.name;
    if (f.both_ways) EXPECT_GE(a.ink_on_peer, 0.9) << f.name;
  }
  fs::remove_all(folder);
}

}  // namespace
