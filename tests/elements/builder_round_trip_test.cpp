/*
 * Builds lines, line strings, shapes, a curve, arcs, an ellipse and texts in a new design, once in
 * 2D and once in 3D, and checks that they survive the way to disk. Append records the words of
 * each chain before writing it and keeps the records in file order. The test then closes the
 * instance, reopens the file and compares word for word through the engine's own reader. After
 * that it lists the same file with ogrinfo and matches the listing against the records in one
 * forward pass, so elements have to be appended through Append for both checks to see them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/file_block.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "tests/elements/builder_fixture.h"

namespace krt {
namespace {

// One element or chain appended, with what a reader of the file must find.
struct Built {
  std::string name;
  // Word position of the chain's first element, as the append returned it; the read-back starts
  // there.
  int32_t position = 0;
  std::vector<std::vector<uint16_t>> links;  // words of every element of the chain
  // Left empty where the points are not compared; the vertex check is then skipped.
  std::vector<std::array<int32_t, 3>> vertices;  // exact coordinates, for lines and shapes
  std::string text;
};

// One feature as ogrinfo lists it.
struct Feature {
  // -1 means that the listing had no such line, which keeps a missing field apart from a stored 0.
  int type = -1, level = -1, colour = -1, weight = -1, style = -1;
  std::string text;
  std::vector<std::array<double, 3>> points;
};

// Turns a line such as "  Level (Integer) = 1" into 1. The key must stand at the very start of the
// line; any other line gives -1, which the caller takes as no value.
int IntegerField(const std::string& line, const char* name) {
  std::string key = std::string("  ") + name + " (Integer) = ";
  return line.rfind(key, 0) == 0 ? std::stoi(line.substr(key.size())) : -1;
}

// Takes the text between the last "(" and the first ")", so the doubled brackets of a polygon with
// one ring need no case of their own. "LINESTRING (0 0,1000 -2)" gives the points (0, 0, 0) and
// (1000, -2, 0). Text without brackets gives an empty list.
std::vector<std::array<double, 3>> Coordinates(std::string geometry, bool three_d) {
  std::vector<std::array<double, 3>> out;
  size_t open = geometry.find_last_of('(');
  size_t close = geometry.find(')');
  if (open == std::string::npos || close == std::string::npos) return out;
  std::stringstream list(geometry.substr(open + 1, close - open - 1));
  std::string point;
  while (std::getline(list, point, ',')) {
    std::stringstream xyz(point);
    std::array<double, 3> p{};
    xyz >> p[0] >> p[1];
    // In 2D the third value keeps the 0 of the initialised array.
    if (three_d) xyz >> p[2];
    out.push_back(p);
  }
  return out;
}

// The features of the file as ogrinfo reads them; false when ogrinfo is not there.
bool ReadWithOgr(const std::string& path, bool three_d, std::vector<Feature>* features) {
  std::string command = "ogrinfo -ro -al -q '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string output;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  // A non-zero exit status, from a missing program or a file it cannot open, makes the whole
  // reading fail whatever was printed before.
  if (pclose(pipe) != 0) return false;
  std::stringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // This line starts a new record; the lines after it belong to that record until the next one
    // starts.
    if (line.rfind("OGRFeature(", 0) == 0) {
      features->emplace_back();
      continue;
    }
    // Lines ahead of the first feature have no record to go to, and back() needs a non-empty
    // vector.
    if (features->empty()) continue;
    Feature& f = features->back();
    for (auto [name, field] : {std::pair{"Type", &f.type}, std::pair{"Level", &f.level},
                               std::pair{"ColorIndex", &f.colour}, std::pair{"Weight", &f.weight},
                               std::pair{"Style", &f.style}}) {
      int v = IntegerField(line, name);
      // A line matches at most one of the five keys. The others return -1 here and must not
      // overwrite values read from earlier lines.
      if (v >= 0) *field = v;
    }
    const std::string text_key = "  Text (String) = ";
    if (line.rfind(text_key, 0) == 0) f.text = line.substr(text_key.size());
    if (line.rfind("  LINESTRING", 0) == 0 || line.rfind("  POLYGON", 0) == 0 ||
        line.rfind("  POINT", 0) == 0)
      f.points = Coordinates(line, three_d);
  }
  return true;
}

// Asked separately from the reading, so that a missing program skips the check while a program
// that is there but fails to read the file is a test failure.
bool HasOgrinfo() { return std::system("command -v ogrinfo >/dev/null 2>&1") == 0; }

// The parameter is true for a 3D design and false for a 2D one.
class BuilderRoundTrip : public test::BuilderTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Records the chain and writes it to the active file. A failed ASSERT leaves just this helper:
  // the test carries on, with the chain missing from built_.
  void Append(const std::string& name, ElementChain& chain, std::vector<Point3d> vertices = {},
              std::string text = {}) {
    SCOPED_TRACE(name);
    ASSERT_GE(chain.Count, 1);
    Built b;
    b.name = name;
    // Copied before the append, so the file is later compared with what the builder made, whatever
    // the writer does to the chain's buffers.
    for (int n = 0; n < chain.Count; ++n) b.links.push_back(Words(chain, n));
    for (const Point3d& p : vertices)
      b.vertices.push_back({static_cast<int32_t>(p.x), static_cast<int32_t>(p.y),
                            static_cast<int32_t>(p.z)});
    b.text = std::move(text);
    b.position = AppendChainToActiveFile(kInstance, &chain, 0);
    ASSERT_GT(b.position, 0);
    built_.push_back(std::move(b));
  }
  std::vector<Built> built_;
};

TEST_P(BuilderRoundTrip, EveryBuilderReachesTheFileAndReadsBack) {
  const bool three_d = GetParam();
  ASSERT_TRUE(OpenDesign(three_d, three_d ? "round3d.dgn" : "round2d.dgn"));
  const double z = three_d ? 40 : 0;
  ElementChain chain;

  // Fractions are cut towards zero when stored: 1000.9 becomes 1000 and -2.5 becomes -2, where
  // flooring would give -3.
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &chain, {0, 0, z}, {1000.9, -2.5, z}), 0);
  Append("line", chain, {{0, 0, z}, {1000, -2, z}});
  std::vector<Point3d> string_points = {{10, 10, z}, {200, 40, z}, {350, -60, z}};
  ASSERT_EQ(CreateLineStringElements(kInstance, nullptr, &chain, string_points.data(), 3), 0);
  Append("line string", chain, string_points);
  std::vector<Point3d> many;
  // A line string holds at most 101 vertices, so 150 points need more than one element.
  for (int i = 0; i < 150; ++i) many.push_back({i * 7.0, (i % 5) * 11.0, z});
  ASSERT_EQ(CreateLineStringElements(kInstance, nullptr, &chain, many.data(), 150), 0);
  Append("split line strings", chain);
  std::vector<Point3d> shape_points = {{0, 0, z}, {500, 0, z}, {250, 400, z}};
  ASSERT_EQ(CreateShapeElement(kInstance, shape_points.data(), 3, nullptr, &chain), 0);
  // The builder gets three corners and closes the shape itself; the expected list therefore
  // repeats the first corner as a fourth vertex.
  shape_points.push_back(shape_points[0]);
  Append("shape", chain, shape_points);
  Points({{-100, -100, z}, {100, 50, z}});
  ASSERT_EQ(CreateBlockFromDataPoints(kInstance, &chain), 0);
  // A 3D block lies in the view's plane through the design origin.
  Append("block", chain, {{-100, -100, 0}, {100, -100, 0}, {100, 50, 0}, {-100, 50, 0}, {-100, -100, 0}});
  const Point3d curve[5] = {{0, 0, z}, {100, 50, z}, {200, 0, z}, {300, 60, z}, {400, 10, z}};
  ASSERT_EQ(CreateCurveElement(kInstance, nullptr, &chain, curve, 5), 0);
  Append("curve", chain);
  Points({{1000, 1000, z}, {1060, 1080, z}});
  ASSERT_EQ(CreateCircleElement(kInstance, nullptr, &chain), 0);
  Append("circle", chain);
  ElementChain line1, line2;
  // Points clears the earlier data points first, so those of the circle do not count towards the
  // arc.
  Points({{0, 0, z}, {10, 10, z}, {20, 0, z}});
  ASSERT_EQ(CreateArcFromDataPoints(kInstance, kByEdge, &chain, &line1, &line2), 0);
  Append("arc by edge", chain);
  Points({{110, 0, z}, {100, 0, z}, {100, 5, z}});
  ASSERT_EQ(CreateArcFromDataPoints(kInstance, kByCentre, &chain, &line1, &line2), 0);
  Append("arc by centre", chain);
  Points({{-300, 0, z}, {-100, 0, z}, {-200, 50, z}});
  ASSERT_EQ(CreateEllipseFromDataPoints(kInstance, nullptr, kByEdge, &chain, &line1, &line2), 0);
  Append("ellipse", chain);
  ASSERT_EQ(CreateTextElement(kInstance, 0, {5, 6, z}, nullptr, "ROUND TRIP", &chain), 0);
  Append("text", chain, {}, "ROUND TRIP");
  const char* lines[] = {"FIRST", "SECOND"};
  Points({{50, 60, z}});
  ASSERT_EQ(CreateTextNodeElement(kInstance, {50, 60, z}, nullptr, lines, 2, &chain), 0);
  Append("text node", chain);

  // Read back from disk in a fresh instance.
  CloseInstance(kInstance);
  // Record() and the calls below use kInstance, so the slot just closed has to be the one handed
  // out again.
  ASSERT_EQ(AllocateInstance(), kInstance);
  ASSERT_EQ(OpenInstance(kInstance, path_.c_str(), three_d ? kKindDgn3d : kKindDgn2d, 0,
                         kFileModeReadOnly, nullptr),
            kInstance);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
  FileBlock* file = Record()->AttachedFiles->File;
  for (const Built& b : built_) {
    SCOPED_TRACE(b.name);
    int32_t position = b.position;
    // A text node is a header with components, which one ReadElementChain call returns together.
    // The split line strings are independent elements and are read one at a time.
    bool complex = (b.links[0][0] >> 8) == element_type::kTextNode;
    for (size_t n = 0; n < b.links.size(); ++n) {
      ElementChain read;
      ASSERT_GE(ReadElementChain(file, position, &read), 0);
      if (complex) {
        ASSERT_EQ(read.Count, static_cast<int>(b.links.size()));
        for (int i = 0; i < read.Count; ++i) EXPECT_EQ(Words(read, i), b.links[static_cast<size_t>(i)]);
        break;
      }
      EXPECT_EQ(Words(read), b.links[n]) << "element " << n;
      // Words holds the whole element, its first two words included, so its size is the distance
      // to the next element.
      position += static_cast<int32_t>(b.links[n].size());
    }
  }

  if (!HasOgrinfo()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed: the check by a reader of "
                                     "its own is skipped";
  std::vector<Feature> features;
  ASSERT_TRUE(ReadWithOgr(path_, three_d, &features));
  // Moves forward only. Features of other types are passed over until the type fits, which relies
  // on ogrinfo listing the elements in file order.
  size_t at = 0;
  for (const Built& b : built_) {
    SCOPED_TRACE(b.name);
    for (const std::vector<uint16_t>& e : b.links) {
      const int type = (e[0] >> 8) & 0x7F;
      // The reader lists a text node's texts, not the node itself.
      if (type == element_type::kTextNode) continue;
      while (at < features.size() && features[at].type != type) ++at;
      ASSERT_LT(at, features.size()) << "type " << type << " not listed";
      const Feature& f = features[at++];
      EXPECT_EQ(f.level, e[0] & 0x3F);
      // Word 17 packs colour in the high byte, weight in bits 3 to 7 and style in bits 0 to 2:
      // colour 3, weight 2 and style 1 make 0x0311.
      EXPECT_EQ(f.colour, e[17] >> 8);
      EXPECT_EQ(f.weight, (e[17] >> 3) & 0x1F);
      EXPECT_EQ(f.style, e[17] & 7);
      if (!b.text.empty() && type == element_type::kText) EXPECT_EQ(f.text, b.text);
    }
    if (b.vertices.empty()) continue;
    // The last feature matched is this chain's own, because vertices are given just for chains of
    // one element.
    const Feature& f = features[at - 1];
    ASSERT_EQ(f.points.size(), b.vertices.size());
    for (size_t i = 0; i < f.points.size(); ++i) {
      // Exact comparison works because the design has one unit of resolution per master unit, so
      // the listed coordinates are whole numbers.
      EXPECT_EQ(f.points[i][0], b.vertices[i][0]) << "vertex " << i;
      EXPECT_EQ(f.points[i][1], b.vertices[i][1]) << "vertex " << i;
      if (three_d) EXPECT_EQ(f.points[i][2], b.vertices[i][2]) << "vertex " << i;
    }
  }
}

// Names the two runs TwoD and ThreeD in the test output.
INSTANTIATE_TEST_SUITE_P(Designs, BuilderRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThreeD" : "TwoD"; });

}  // namespace
}  // namespace krt
