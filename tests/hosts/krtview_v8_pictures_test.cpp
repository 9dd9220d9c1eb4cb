// Pictures krtview draws of the V8 sample and copies of it: a saved isometric view in one frame
// against the listing projected through that view, and the sample's shared-cell instance drawn
// where it says, alone, as a reference and located.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/formats/v8_file.h"
#include "tests/formats/v8_sample_copies.h"
#include "tests/hosts/ink_compare.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"
#include "tests/support/v8_design_writer.h"

namespace {

namespace fs = std::filesystem;
using Point = std::array<double, 2>;

// The ink stays empty when no picture was asked for or the PNG could not be read, so a test that
// indexes or scales by it has to check its size first.
struct ViewerRun {
  int exit_code = -1;
  std::string out, err;
  krt::test::Ink ink;
};

// The args go into the shell command as they are, so callers quote their own paths. An empty
// png_name means no picture and an empty script means no calls file. The out and err files are
// overwritten by each run in the same folder, which is why their text is read into the result
// before returning.
ViewerRun Krtview(const fs::path& folder, const std::string& args, const std::string& png_name,
            const std::string& script = "") {
  const fs::path out = folder / "out", err = folder / "err", png = folder / png_name, calls = folder / "calls.txt";
  // The configuration home is the test's own folder and DISPLAY is unset, so neither the user's
  // settings nor a running display takes part.
  std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" + std::string(KRTVIEW_PATH) + "' " + args;
  if (!png_name.empty()) command += " --png '" + png.string() + "'";
  if (!script.empty()) {
    std::ofstream(calls, std::ios::binary) << script;
    command += " --script '" + calls.string() + "'";
  }
  command += " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  ViewerRun r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = krt::test::ReadWholeFile(out.string());
  r.err = krt::test::ReadWholeFile(err.string());
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!png_name.empty() && krt::test::ReadPng(png.string(), &w, &h, &rgb)) r.ink = krt::test::InkOf(w, h, rgb);
  return r;
}

fs::path Folder(const std::string& name) {
  const fs::path folder = fs::path(krt::test::ScratchDir()) / name;
  fs::create_directories(folder);
  return folder;
}

// Looks through a square of 2 * reach + 1 pixels a side. For (10.7, 20.2) and a reach of 2 that is
// columns 8 to 12 and rows 18 to 22. floor, unlike a cast, sends -0.5 to -1 and not to 0, and
// pixels beyond the picture are passed over, so a point outside it may be asked for.
bool InkNear(const krt::test::Ink& ink, double x, double y, int reach = 2) {
  const int u = static_cast<int>(std::floor(x)), v = static_cast<int>(std::floor(y));
  for (int dv = -reach; dv <= reach; ++dv)
    for (int du = -reach; du <= reach; ++du) {
      const int a = u + du, b = v + dv;
      if (a >= 0 && b >= 0 && a < ink.w && b < ink.h && ink.on[static_cast<size_t>(b) * ink.w + a]) return true;
    }
  return false;
}

// The listing's rows: the type column and the geometry's points in master units (z dropped).
struct Row {
  int type = 0;
  std::vector<std::vector<Point>> lines;
};

// Reads rows such as "LINESTRING (0 0,1 2)","4" into type 4 with the points (0, 0) and (1, 2). The
// heading line is dropped first, and rows that do not begin with a quote or hold another geometry
// are left out.
std::vector<Row> ListingLines(const std::string& csv) {
  std::vector<Row> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != '"') continue;
    const size_t close = line.find('"', 1);
    const std::string wkt = line.substr(1, close - 1);
    Row row;
    // Two past the closing quote skips that quote and the comma, so the search lands on the
    // opening quote of the type column. atoi then stops at the closing one.
    const size_t type_at = line.find('"', close + 2);
    row.type = std::atoi(line.c_str() + type_at + 1);
    if (wkt.rfind("LINESTRING", 0) != 0) continue;
    std::vector<Point> points;
    std::istringstream values(wkt.substr(wkt.find('(') + 1));
    // Only two numbers are taken from each tuple, which drops a z if there is one. The last tuple
    // still carries its closing parenthesis, where reading y simply ends.
    for (std::string tuple; std::getline(values, tuple, ',');) {
      std::istringstream t(tuple);
      double x = 0, y = 0;
      if (t >> x >> y) points.push_back({x, y});
    }
    row.lines.push_back(points);
    rows.push_back(row);
  }
  return rows;
}

class V8ViewPictures : public ::testing::TestWithParam<int> {};

// Every record of a saved iso view goes through the projection lines take: the listing's
// B-spline curves (type 27) and its other line work, turned by the view's rotation with z 0,
// lie on the drawn ink.
TEST_P(V8ViewPictures, ASavedIsoViewDrawsEveryRecordInOneFrame) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  KRT_REQUIRE_TESTDATA(listing, "dgn-v8/test_dgnv8_ref.csv");
  const int view = GetParam();
  // Both views can run in one process, so the engine is set up only if an earlier test has not
  // done it already.
  if (!krt::EngineStateExists()) krt::InitializeEngine();
  krt::RotationMatrix rotation;
  {
    krt::V8File v8(0, sample.c_str(), nullptr, 0);
    // The parameter counts views from 1 as --view does, while the vector counts from 0. This check
    // keeps the index below in range.
    ASSERT_GE(v8.Views().size(), static_cast<size_t>(view));
    rotation = v8.Views()[static_cast<size_t>(view) - 1].Rotation;
  }
  // The listing is in master units and the rotation and --area work in units 10,000 times finer.
  // With z 0 the third column of the rotation adds nothing, and the third row would give only
  // depth, which the picture does not show.
  auto turned = [&](const Point& p) {
    const double x = p[0] * 10000, y = p[1] * 10000;
    return Point{rotation.at(0, 0) * x + rotation.at(0, 1) * y, rotation.at(1, 0) * x + rotation.at(1, 1) * y};
  };
  const std::vector<Row> rows = ListingLines(krt::test::ReadWholeFile(listing));
  // The bounds start inside out, so the first point sets all four of them.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Row& r : rows)
    for (const auto& l : r.lines)
      for (const Point& p : l) {
        const Point q = turned(p);
        x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
      }
  // A tenth of the longer side is added all round, so that lines on the edge of the range stay
  // within the picture with room for the search in InkNear.
  const double pad = 0.1 * std::max(x1 - x0, y1 - y0);
  x0 -= pad, y0 -= pad, x1 += pad, y1 += pad;
  // The height follows the area's proportions, so a pixel covers the same distance both ways. An
  // area twice as wide as high gives 800 by 400.
  const int w = 800, h = static_cast<int>(std::lround(800 * (y1 - y0) / (x1 - x0)));
  const fs::path folder = Folder("v8_view_" + std::to_string(view));
  std::ostringstream args;
  // The stream's default of six digits would write 1234567 as 1.23457e+06, and krtview would draw
  // a slightly different area from the one pixel() assumes.
  args.precision(12);
  args << "'" << sample << "' --view " << view << " --area " << x0 << "," << y0 << "," << x1 << "," << y1
       << " --size " << w << "x" << h;
  const ViewerRun r = Krtview(folder, args.str(), "view.png");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.ink.w, w);
  // Rows count from the top, so y is measured down from y1. The corner (x0, y1) becomes pixel (0,
  // 0).
  auto pixel = [&](const Point& q) { return Point{(q[0] - x0) / (x1 - x0) * w, (y1 - q[1]) / (y1 - y0) * h}; };
  int curves = 0, curves_met = 0, others = 0, others_met = 0;
  for (const Row& row : rows)
    for (const auto& l : row.lines)
      for (size_t i = 0; i + 1 < l.size(); ++i) {
        const Point a = pixel(turned(l[i])), b = pixel(turned(l[i + 1]));
        // Sample points end up less than a pixel apart along the longer direction. A segment of
        // 7.5 by 3.2 pixels gives n = 8 and nine samples. The added 1 also keeps a segment of no
        // length from dividing by zero.
        const int n = static_cast<int>(std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1]))) + 1;
        for (int k = 0; k <= n; ++k) {
          const bool met = InkNear(r.ink, a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n);
          // The curves are counted apart from the rest, since the listing's points for them are
          // held to a looser share below, 95 percent against 99.
          if (row.type == 27) ++curves, curves_met += met;
          else ++others, others_met += met;
        }
      }
  // Without these floors a listing that yielded no lines would pass, as 0 is at least 0.95 of 0.
  ASSERT_GT(curves, 100);
  ASSERT_GT(others, 100);
  EXPECT_GE(curves_met, 0.95 * curves) << curves_met << " of " << curves;
  EXPECT_GE(others_met, 0.99 * others) << others_met << " of " << others;
}

INSTANTIATE_TEST_SUITE_P(IsoViews, V8ViewPictures, ::testing::Values(6, 2));

// The sample's shared-cell instance alone in a copy's graphics stream.
std::string InstanceOnly(const std::string& sample, const std::string& name,
                         const std::string& definition_name = "Named definition") {
  const std::map<std::string, std::string> streams = krt::test::SampleStreams(sample);
  const std::string graphics = streams.at(krt::test::kSampleGraphics);
  const std::string records = krt::test::Inflate(graphics.substr(16));
  // The instance's record is the 308 bytes at 10,232 of the inflated records. An empty string is
  // this helper's sign of failure, and callers assert on it.
  if (records.size() < 10232 + 308) return "";
  const std::string instance = records.substr(10232, 308);
  // The stream's first 16 bytes are kept as they are and only the rest is compressed anew. The
  // instance becomes the first record, at offset 0.
  std::map<std::string, std::string> replaced{
      {krt::test::kSampleGraphics, graphics.substr(0, 16) + krt::test::Deflate(instance)}};
  if (definition_name != "Named definition") {
    // The definition's own name linkage, at its place in the name table, renamed.
    const std::string names = streams.at(krt::test::kSampleNames);
    std::string table = krt::test::Inflate(names.substr(16));
    // The table holds names as 16-bit characters, so the search and the replacement work on their
    // bytes: 16 characters make 32 bytes.
    std::u16string from = u"Named definition";
    std::u16string to(definition_name.begin(), definition_name.end());
    const std::string wide_from(reinterpret_cast<const char*>(from.data()), 2 * from.size());
    const std::string wide_to(reinterpret_cast<const char*>(to.data()), 2 * to.size());
    // The name can occur elsewhere in the table, so only an occurrence starting from 12,328 and at
    // most 308 bytes further is accepted. The new name must be as long as the old one, or
    // everything behind it would shift; "Other definition" has the same 16 characters.
    const size_t at = table.find(wide_from, 12328);
    if (at == std::string::npos || at > 12328 + 308 || wide_to.size() != wide_from.size()) return "";
    table.replace(at, wide_from.size(), wide_to);
    replaced[krt::test::kSampleNames] = names.substr(0, 16) + krt::test::Deflate(table);
  }
  return krt::test::SampleCopy(sample, name, replaced);
}

// How much of a circle of radius 10,000 about (0, 10,000) has ink within 2 px, and how much of
// the ink lies within 2 px of it, under --area -20000,-10000,20000,30000 --size 400x400.
struct CircleMatch {
  // The two shares catch opposite errors: the first falls when part of the circle is not drawn,
  // the second when something else is drawn besides it.
  double circle = 0, ink = 0;
};
CircleMatch MatchCircle(const krt::test::Ink& ink) {
  CircleMatch m;
  // The area is 40,000 units over 400 pixels, so 100 units to a pixel. The centre (0, 10,000) lies
  // 20,000 units from the left and from the top edge, which gives (200, 200), and the radius of
  // 10,000 gives 100.
  const double cx = 200, cy = 200, radius = 100;
  int met = 0;
  // The circumference is about 628 pixels, so 2,000 steps are roughly a third of a pixel apart and
  // leave no pixel of it untested.
  const int steps = 2000;
  for (int k = 0; k < steps; ++k) {
    const double t = 2 * M_PI * k / steps;
    met += InkNear(ink, cx + radius * std::cos(t), cy + radius * std::sin(t));
  }
  m.circle = static_cast<double>(met) / steps;
  int on = 0, near = 0;
  for (int y = 0; y < ink.h; ++y)
    for (int x = 0; x < ink.w; ++x) {
      if (!ink.on[static_cast<size_t>(y) * ink.w + x]) continue;
      ++on;
      // The distance is taken from the pixel's centre. Pixel (300, 200) has its centre at (300.5,
      // 200.5), about 100.5 from the circle's centre, and so counts as near.
      near += std::fabs(std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius) <= 2.5;
    }
  // A picture without ink gives 0 here, so it fails the floor and does not divide by zero.
  m.ink = on ? static_cast<double>(near) / on : 0;
  return m;
}

// Begins with a space because it is joined directly to the closing quote of a path. MatchCircle's
// fixed pixel numbers hold only for this area and size.
constexpr char kCircleArea[] = " --area -20000,-10000,20000,30000 --size 400x400";

TEST(V8SharedCells, TheInstanceAloneDrawsItsDefinitionsCircleWhereItSays) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const fs::path folder = Folder("v8_shared_cell");
  const std::string copy = InstanceOnly(sample, "v8_shared_cell/instance.dgn");
  ASSERT_FALSE(copy.empty());
  const ViewerRun r = Krtview(folder, "'" + copy + "'" + kCircleArea, "instance.png");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const CircleMatch m = MatchCircle(r.ink);
  EXPECT_GE(m.circle, 0.9) << r.err;
  EXPECT_GE(m.ink, 0.9) << r.err;
  EXPECT_EQ(r.err.find("not built"), std::string::npos) << r.err;

  // The sample's own circle record at 2,984 meets the same check whole.
  const std::string records = krt::test::Inflate(krt::test::SampleStreams(sample).at(krt::test::kSampleGraphics).substr(16));
  // Here the 16 bytes before the compressed records are zeros and not the sample's own. The one
  // record kept is the 148 bytes at 2,984.
  const std::string circle = krt::test::SampleCopy(
      sample, "v8_shared_cell/circle.dgn",
      {{krt::test::kSampleGraphics, std::string(16, '\0') + krt::test::Deflate(records.substr(2984, 148))}});
  const ViewerRun own = Krtview(folder, "'" + circle + "'" + kCircleArea, "circle.png");
  ASSERT_EQ(own.exit_code, 0) << own.err;
  const CircleMatch c = MatchCircle(own.ink);
  // A share cannot exceed 1, so this asks for every sample of the circle to be met and every inked
  // pixel to lie near it.
  EXPECT_GE(c.circle, 1.0);
  EXPECT_GE(c.ink, 1.0);

  // A definition of another name leaves the instance without one: nothing, and nothing said.
  const std::string other = InstanceOnly(sample, "v8_shared_cell/other.dgn", "Other definition");
  ASSERT_FALSE(other.empty());
  const ViewerRun none = Krtview(folder, "'" + other + "'" + kCircleArea, "other.png");
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_EQ(krt::test::Count(none.ink), 0);
  EXPECT_TRUE(none.err.empty()) << none.err;

  // The whole sample says nothing of shared cells not built.
  const ViewerRun whole = Krtview(folder, "'" + sample + "'", "whole.png");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.err.find("SharedCellElement"), std::string::npos) << whole.err;
}

TEST(V8SharedCells, AsAReferenceItsDefinitionIsTheReferencesAndTheInstanceLocates) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  const fs::path folder = Folder("v8_shared_cell_reference");
  const std::string copy = InstanceOnly(sample, "v8_shared_cell_reference/instance.dgn");
  ASSERT_FALSE(copy.empty());
  // An ordinary V7 seed is the master here, so the V8 copy is open only as a reference and its
  // definition has to be found there.
  fs::copy_file(seed, folder / "seed_2d.dgn", fs::copy_options::overwrite_existing);
  const ViewerRun r = Krtview(folder, "'" + (folder / "seed_2d.dgn").string() + "' --reference 'FILE=" + copy + "'" + kCircleArea,
                        "reference.png");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const CircleMatch m = MatchCircle(r.ink);
  EXPECT_GE(m.circle, 0.9) << r.err;
  EXPECT_GE(m.ink, 0.9) << r.err;

  // The point (10,000, 10,000) is the circle's rightmost one, 10,000 units from its centre at (0,
  // 10,000). The locate must give the instance of type 35 and not the circle inside the
  // definition. Its position is 0 because it is the only record in the copy.
  const ViewerRun located = Krtview(folder, "'" + copy + "'", "",
                              "LocateElement\nSendDataPoint \"10000,10000,0\"\n"
                              "GetElementTypeCurrentElement\nGetFilePosCurrentElement\n");
  ASSERT_EQ(located.exit_code, 0) << located.err;
  EXPECT_NE(located.out.find("GetElementTypeCurrentElement -> \"35\"\n"), std::string::npos) << located.out;
  EXPECT_NE(located.out.find("GetFilePosCurrentElement -> 0\n"), std::string::npos) << located.out;
}

}  // namespace
