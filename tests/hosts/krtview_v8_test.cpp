// krtview --png of the V8 sample against the reference listing that a V8-capable peer made of
// it: the listing's lines (curves and polygon boundaries as line strings, points and texts left
// out) and the drawn pixels lie on each other within two pixels.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fstream>

#include "tests/hosts/ink_compare.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using Point = std::array<double, 2>;
using Polyline = std::vector<Point>;

// The listing's geometry column: WKT of line strings, polygons, circular strings and their
// compounds, in master units.
class WktReader {
 public:
  // Keeps its own copy of the text, so a reader may outlive the string it was made from.
  explicit WktReader(const std::string& text) : text_(text) {}

  // Every polyline of the geometry; points and point sets give none.
  std::vector<Polyline> Lines() {
    // The position is never rewound, so one reader gives its geometry once. Empty text gives an
    // empty list.
    std::vector<Polyline> out;
    Geometry(&out);
    return out;
  }

 private:
  // The cast to unsigned char matters because isspace is undefined for a negative char, such as a
  // byte of UTF-8 text.
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Consumes the character only when it matches. On false only blanks have been passed, so a
  // caller can go on to try another reading at the same place.
  bool Take(char c) {
    Skip();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  // Gives an empty string when the next character is no letter, which is what lets Geometry ask
  // for an optional word.
  std::string Word() {
    Skip();
    std::string w;
    while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) w += text_[at_++];
    return w;
  }
  // Reads comma-separated points and stops in front of the closing parenthesis, which the caller
  // takes. At least one point must be there, since std::stod throws on text that is no number.
  Polyline Points() {
    Polyline p;
    do {
      Skip();
      size_t used = 0;
      // stod passes leading blanks itself and counts them in used, so adding used puts the
      // position just behind the number.
      const double x = std::stod(text_.substr(at_), &used);
      at_ += used;
      const double y = std::stod(text_.substr(at_), &used);
      at_ += used;
      Skip();
      // A z value is read past.
      if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')') {
        std::stod(text_.substr(at_), &used);
        at_ += used;
      }
      p.push_back({x, y});
    } while (Take(','));
    return p;
  }
  // The arc through three points, as 40 chords.
  static Polyline Arc(const Point& a, const Point& b, const Point& c) {
    const double d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
    // Points on one line have no circle through them and d, the divisor below, is then zero, so
    // the arc becomes its straight chord.
    if (std::fabs(d) < 1e-12) return {a, c};
    const double aa = a[0] * a[0] + a[1] * a[1], bb = b[0] * b[0] + b[1] * b[1], cc = c[0] * c[0] + c[1] * c[1];
    // The circle's centre, equally far from all three points. For (1, 0), (0, 1), (-1, 0), d is 4
    // and both sums are 0, which gives centre (0, 0) and radius 1.
    const double ux = (aa * (b[1] - c[1]) + bb * (c[1] - a[1]) + cc * (a[1] - b[1])) / d;
    const double uy = (aa * (c[0] - b[0]) + bb * (a[0] - c[0]) + cc * (b[0] - a[0])) / d;
    const double r = std::hypot(a[0] - ux, a[1] - uy);
    auto angle = [&](const Point& p) { return std::atan2(p[1] - uy, p[0] - ux); };
    // Brings an angle into 0 up to 2 pi. The inner fmod keeps the sign, so -pi/2 needs the added
    // turn to become 3 pi/2.
    auto turn = [](double t) { return std::fmod(std::fmod(t, 2 * M_PI) + 2 * M_PI, 2 * M_PI); };
    const double a0 = angle(a), to_b = turn(angle(b) - a0), to_c = turn(angle(c) - a0);
    // The arc must pass through b. If b comes before c counterclockwise, the sweep is to_c,
    // otherwise it runs clockwise. With a at 0, b at 270 and c at 180 degrees the sweep is 180 -
    // 360 = -180.
    double sweep = to_b <= to_c ? to_c : to_c - 2 * M_PI;
    if (to_c < 1e-9) sweep = 2 * M_PI;  // a whole circle back to its start
    Polyline p;
    // Both ends are included, so 40 chords make 41 points.
    for (int k = 0; k <= 40; ++k) p.push_back({ux + r * std::cos(a0 + sweep * k / 40), uy + r * std::sin(a0 + sweep * k / 40)});
    return p;
  }
  // Reads one tagged geometry and calls itself for tagged members, appending everything to the
  // same list. The character behind the first parenthesis decides: a number starts a plain point
  // list, a letter or another parenthesis starts a collection.
  void Geometry(std::vector<Polyline>* out) {
    const std::string name = Word();
    Word();  // the dimension word Z, when there is one
    // The second Word also swallows the EMPTY of "LINESTRING EMPTY", so no parenthesis follows and
    // nothing is added.
    if (!Take('(')) return;
    Skip();
    const bool collection = at_ < text_.size() && (text_[at_] == '(' || std::isalpha(static_cast<unsigned char>(text_[at_])));
    if (!collection) {
      Polyline points = Points();
      if (name == "CIRCULARSTRING") {
        Polyline arc;
        // Neighbouring arcs share a point, hence the step of two: five points give the arcs 0-1-2
        // and 2-3-4. The shared point is stored twice, which only makes a segment of no length.
        for (size_t i = 0; i + 2 < points.size(); i += 2) {
          const Polyline part = Arc(points[i], points[i + 1], points[i + 2]);
          arc.insert(arc.end(), part.begin(), part.end());
        }
        points = arc;
      }
      if (name != "POINT" && name != "MULTIPOINT") out->push_back(points);
      Take(')');
      return;
    }
    do {
      Skip();
      // A bare parenthesis is an untagged member, such as a polygon's ring or a straight part of a
      // compound curve. A tagged member goes through Geometry, so arcs inside a compound are still
      // bent.
      if (Take('(')) {
        Polyline points = Points();
        if (name != "MULTIPOINT") out->push_back(points);
        Take(')');
      } else {
        Geometry(out);
      }
    } while (Take(','));
    Take(')');
  }

  std::string text_;
  size_t at_ = 0;
};

// The first field of each CSV row, its quotes undone.
std::vector<std::string> FirstFields(const std::string& csv) {
  std::vector<std::string> out;
  // With no newline at all, npos + 1 wraps to 0 and reading starts at the beginning.
  size_t at = csv.find('\n') + 1;  // past the header
  while (at < csv.size()) {
    std::string field;
    // Only a quoted field is collected. A row that starts without a quote gives an empty string,
    // from which WktReader makes no lines.
    if (csv[at] == '"') {
      ++at;
      while (at < csv.size()) {
        // A doubled quote stands for one quote in the field, so it has to be tested before the
        // single quote that ends it.
        if (csv[at] == '"' && at + 1 < csv.size() && csv[at + 1] == '"') field += '"', at += 2;
        else if (csv[at] == '"') break;
        else field += csv[at++];
      }
    }
    out.push_back(field);
    at = csv.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return out;
}

TEST(KrtviewV8, TheSamplesPictureFollowsItsReferenceListing) {
  const std::string design = krt::test::TestDataFile("dgn-v8/test_dgnv8.dgn");
  const std::string listing = krt::test::TestDataFile("dgn-v8/test_dgnv8_ref.csv");
  // An empty path means the data file is not there, which skips the test instead of failing it.
  if (design.empty() || listing.empty()) GTEST_SKIP() << "shared test data absent: dgn-v8";
  const fs::path png = fs::path(krt::test::ScratchDir()) / "krtview_v8.png";
  // A picture left by an earlier run must not be mistaken for the result of this one.
  fs::remove(png);
  // DISPLAY is unset so that the run needs no X server. The sanitizer options give their findings
  // exit codes of their own, 86 and 87, which the check for 0 below turns into failures.
  const std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                              std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png.string() +
                              "' --area -30000,-30000,70000,70000 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(png.string(), &w, &h, &rgb));
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);

  // The area's height fills the window: 768 pixels for 100,000 UORs, ten master units.
  const double scale = 768.0 / 10.0;
  // The area starts at x = -3 and its top is y = 7, with rows counted downwards. Master point (0,
  // 0) lands on (230.4, 537.6).
  auto pixel = [&](const Point& p) { return Point{(p[0] + 3) * scale, (7 - p[1]) * scale}; };
  std::vector<uint8_t> listed(static_cast<size_t>(w) * h), drawn(static_cast<size_t>(w) * h);
  // Points outside the picture are dropped, so the listing may reach beyond the area.
  auto put = [&](std::vector<uint8_t>& on, double x, double y) {
    const int u = static_cast<int>(x), v = static_cast<int>(y);
    if (u >= 0 && v >= 0 && u < w && v < h) on[static_cast<size_t>(v) * w + u] = 1;
  };
  for (const std::string& wkt : FirstFields(krt::test::ReadWholeFile(listing))) {
    for (const Polyline& line : WktReader(wkt).Lines()) {
      if (line.size() == 1) put(listed, pixel(line[0])[0], pixel(line[0])[1]);
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Point a = pixel(line[i]), b = pixel(line[i + 1]);
        // At least one step per pixel of the longer axis leaves no gaps: (10, 10) to (20, 13)
        // takes 11 steps. The added 1 also keeps n from being zero, by which the loop divides.
        const int n = static_cast<int>(std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1]))) + 1;
        for (int k = 0; k <= n; ++k) put(listed, a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n);
      }
    }
  }
  // The listing's BRUSH polygon, the shape (0, 0), (0, 1), (1, 1), is filled: its inside is listed.
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      // The pixel's centre taken back to master units, the inverse of pixel(). The condition y >=
      // x keeps the half of the unit square above its diagonal.
      const double x = (u + 0.5) / scale - 3, y = 7 - (v + 0.5) / scale;
      if (x >= 0 && x <= 1 && y >= x && y <= 1) put(listed, u, v);
    }
  // The top left pixel serves as the background colour, so nothing may be drawn there.
  for (size_t i = 0; i < drawn.size(); ++i)
    drawn[i] = rgb[3 * i] != rgb[0] || rgb[3 * i + 1] != rgb[1] || rgb[3 * i + 2] != rgb[2];

  // The texts' boxes: "myTéxt" 1 master unit high at -45 degrees and the single letters, all
  // from (0, 1), with a margin.
  struct Box {
    Point origin;
    // Degrees counterclockwise, and master units along the baseline.
    double angle, length;
  };
  const Box texts[] = {{{0, 1}, -45, 6}, {{0, 1}, 0, 1}};
  auto in_text = [&](int u, int v) {
    const double x = u / scale - 3, y = 7 - v / scale;
    for (const Box& t : texts) {
      const double c = std::cos(t.angle * M_PI / 180), s = std::sin(t.angle * M_PI / 180);
      // Turns the offset from the origin into the text's own axes. For the -45 degree text the
      // point (1, 0) is 1.41 along and 0 up, so it lies on the baseline.
      const double along = (x - t.origin[0]) * c + (y - t.origin[1]) * s;
      const double up = -(x - t.origin[0]) * s + (y - t.origin[1]) * c;
      if (along >= -0.3 && along <= t.length + 0.3 && up >= -0.5 && up <= 1.3) return true;
    }
    return false;
  };
  // Searches the 5 by 5 square around the pixel, cut off at the picture's edges.
  auto near = [&](const std::vector<uint8_t>& on, int u, int v) {
    for (int dv = -2; dv <= 2; ++dv)
      for (int du = -2; du <= 2; ++du) {
        const int x = u + du, y = v + dv;
        if (x >= 0 && y >= 0 && x < w && y < h && on[static_cast<size_t>(y) * w + x]) return true;
      }
    return false;
  };
  int listed_count = 0, listed_met = 0, drawn_count = 0, drawn_met = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const size_t i = static_cast<size_t>(v) * w + u;
      // Both directions count: listed pixels without drawing are missing elements, drawn pixels
      // without listing are stray ones. Text ink is left out of the second because the listing's
      // lines do not hold it.
      if (listed[i]) ++listed_count, listed_met += near(drawn, u, v);
      if (drawn[i] && !in_text(u, v)) ++drawn_count, drawn_met += near(listed, u, v);
    }
  // Without these minimums two blank pictures would pass, as 0 met of 0 satisfies both ratios.
  ASSERT_GT(listed_count, 1000);
  ASSERT_GT(drawn_count, 1000);
  EXPECT_GE(listed_met, 0.90 * listed_count) << listed_met << " of " << listed_count;
  EXPECT_GE(drawn_met, 0.85 * drawn_count) << drawn_met << " of " << drawn_count;
}

// The exit code stays -1 unless the program ended by itself, and ink stays as constructed when no
// picture was asked for or it could not be read.
struct Finished {
  int exit_code = -1;
  std::string out, err;
  krt::test::Ink ink;
};

// The arguments go to the shell as they are, so callers quote their paths. Each call overwrites
// out and err in the folder, which is why both are read back before returning.
Finished Krtview(const fs::path& folder, const std::string& args, const std::string& png_name = "") {
  const fs::path out = folder / "out", err = folder / "err", png = folder / png_name;
  std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" + std::string(KRTVIEW_PATH) +
                        "' " + args;
  if (!png_name.empty()) command += " --png '" + png.string() + "' --size 400x300";
  command += " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  Finished r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = krt::test::ReadWholeFile(out.string());
  r.err = krt::test::ReadWholeFile(err.string());
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!png_name.empty() && krt::test::ReadPng(png.string(), &w, &h, &rgb)) r.ink = krt::test::InkOf(w, h, rgb);
  return r;
}

// An empty older-format design with the V8 sample as its session reference shows the sample's
// elements; alone it shows nothing.
TEST(KrtviewV8, AV8ReferenceOfAnEmptyDesignIsDrawn) {
  const std::string seed = krt::test::TestDataFile("dgn-v7/seed_2d.dgn");
  const std::string v8 = krt::test::TestDataFile("dgn-v8/test_dgnv8.dgn");
  if (seed.empty() || v8.empty()) GTEST_SKIP() << "shared test data absent";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "v8_reference";
  fs::create_directories(folder);
  const fs::path master = folder / "seed_2d.dgn";
  fs::copy_file(seed, master, fs::copy_options::overwrite_existing);
  fs::copy_file(v8, folder / "test_dgnv8.dgn", fs::copy_options::overwrite_existing);
  // The run without the reference is the control: it must show no ink, so that ink in the second
  // run can only come from the reference.
  const Finished alone = Krtview(folder, "'" + master.string() + "'", "alone.png");
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(krt::test::Count(alone.ink), 0);
  const Finished both = Krtview(folder, "'" + master.string() + "' --reference 'FILE=" + (folder / "test_dgnv8.dgn").string() + "'",
                           "with_v8.png");
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_GT(krt::test::Count(both.ink), 500) << both.err;
  // The master is a copy of the seed, so comparing the two shows that attaching wrote nothing into
  // it.
  EXPECT_EQ(krt::test::ReadWholeFile(master.string()), krt::test::ReadWholeFile(seed)) << "attached for the session only";
}

// Placing in a V8 design answers 0 and the file stays byte for byte as it was.
TEST(KrtviewV8, PlacingInAV8DesignLeavesTheFileAsItWas) {
  const std::string v8 = krt::test::TestDataFile("dgn-v8/test_dgnv8.dgn");
  if (v8.empty()) GTEST_SKIP() << "shared test data absent: dgn-v8";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "v8_placement";
  fs::create_directories(folder);
  const fs::path copy = folder / "test_dgnv8.dgn";
  fs::copy_file(v8, copy, fs::copy_options::overwrite_existing);
  const fs::path script = folder / "calls.txt";
  // Opened for writing, so that placing is allowed at all.
  std::ofstream(script, std::ios::binary) << "DesignFile = \"" << copy.string() << "\"\nDesignFileFunction = 4\n"
                                          << "PlaceLineByUors \"1000, 2000, 3000, 4000\"\n"
                                             "PlaceLineStringByUors \"1000, 1000, 5000, 1000, 5000, 5000\" 3\n"
                                             "PlaceBlockShapeByUors \"0, 0, 5000, 5000\"\n"
                                             "PlaceArcByUors \"6000, 5000, 5000, 6000, 4000, 5000\"\n";
  // No picture name is given, so the run is judged by its printed results and the file alone.
  const Finished r = Krtview(folder, "--script '" + script.string() + "' --allow '" + folder.string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* member : {"PlaceLineByUors", "PlaceLineStringByUors", "PlaceBlockShapeByUors", "PlaceArcByUors"})
    EXPECT_NE(r.out.find(std::string(member) + " -> 0\n"), std::string::npos) << member << r.out << r.err;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
  EXPECT_TRUE(krt::test::ReadWholeFile(copy.string()) == krt::test::ReadWholeFile(v8)) << "the V8 file changed";
}

}  // namespace
