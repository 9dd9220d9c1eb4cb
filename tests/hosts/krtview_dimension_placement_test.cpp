// Dimensions placed through krtview's script on copies of real designs: what the file then holds
// and what krtview draws of it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, made before it and removed after it. Copy brings in a
// design, Run changes or queries it through a script, and Render draws it. The using lines further
// down reuse this fixture under other suite names.
class DimensionScript : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("dimension script " + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Overwriting lets a test ask for the same name again and start from an unchanged design, as the
  // loop over the angle kinds does.
  fs::path Copy(const std::string& source, const std::string& name) {
    const fs::path copy = folder_ / name;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  // krtview on the script lines, which name the design first; what it printed, "" when it failed.
  std::string Run(const fs::path& design, const std::string& lines) {
    const fs::path script = folder_ / "script.txt", out = folder_ / "script.out";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return "";
    std::fputs(("DesignFile = \"" + design.string() + "\"\n" + lines).c_str(), f);
    // The script must be closed before the command runs, or its last lines might still sit in the
    // buffer.
    std::fclose(f);
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' --script '" + script.string() + "' >'" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // A failure is recorded with EXPECT because ASSERT needs a function returning void. The caller
    // still gets whatever was printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return krt::test::ReadWholeFile(out.string());
  }
  // krtview's w x h picture of the area; empty when it failed.
  std::vector<uint8_t> Render(const fs::path& design, const std::string& area, int w, int h) {
    const fs::path png = folder_ / "render.png";
    // Each render uses the same file name. Removing the former picture keeps a failed run from
    // being judged by an old one.
    fs::remove(png);
    const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + design.string() +
                                "' --png '" + png.string() + "' --size " + std::to_string(w) + "x" +
                                std::to_string(h) + " --area " + area + " 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgb;
    // Callers index the pixels with the size they asked for, so a picture of another size is
    // treated as a failure.
    if (!krt::test::ReadPng(png.string(), &pw, &ph, &rgb) || pw != w || ph != h) return {};
    return rgb;
  }
  // Turns each key-in into a script line in the order given: xy=1,1 becomes SendKeyin "xy=1,1".
  static std::string Keyins(const std::vector<std::string>& keyins) {
    std::string lines;
    for (const std::string& k : keyins) lines += "SendKeyin \"" + k + "\"\n";
    return lines;
  }
  fs::path folder_;
};

// The words of a design and the word where its end word stands.
struct Words {
  std::vector<uint16_t> w;
  explicit Words(const fs::path& path) : w(krt::test::ReadFileWords(path.string())) {}
  // An element's second word counts the words after it, so the next element starts that count plus
  // 2 further on: a count of 96 means a step of 98. Without an end word the walk stops when fewer
  // than two words are left.
  size_t End() const {
    size_t at = 0;
    while (at + 1 < w.size() && w[at] != 0xFFFF) at += w[at + 1] + 2u;
    return at;
  }
  // The words 0xB1E0, 0xFFFF give 0xFFFFB1E0, which is -20000. The high word is widened to
  // unsigned before the shift so that its top bit may be set. The caller must make sure that at +
  // 1 is inside the file.
  int32_t LowFirst(size_t at) const {
    return static_cast<int32_t>(static_cast<uint32_t>(w[at + 1]) << 16 | w[at]);
  }
};

// Counts pixels, not bytes: a pixel that differs in all three channels adds 1. It stops at the end
// of the shorter picture, so callers compare the sizes themselves.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int n = 0;
  for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

using DimensionFillState = DimensionScript;

// A filled arrowhead's fill state ends with the arrowhead: the value text and line between the
// arrowheads look the same as beside closed ones.
TEST_F(DimensionFillState, AFilledArrowheadFillsNothingDrawnAfterIt) {
  KRT_REQUIRE_TESTDATA(source, "dgn-v7/tag.dgn");
  const fs::path design = Copy(source, "tag.dgn");
  auto dimension = [](int arrowhead, int lift) {
    const std::string y0 = std::to_string(-1563000 + lift), y1 = std::to_string(-1562900 + lift);
    return "DimTerminatorsArrowHead = " + std::to_string(arrowhead) + "\nPlace = 20\n" +
           Keyins({"xy=401000," + y0, "xy=401000," + y1, "xy=401800," + y0}) + "SendReset\n";
  };
  // The filled arrowhead is placed first, so any fill state it left behind would show in its own
  // text and line. The closed one is the reference, 500 units higher.
  const std::string lines = "DesignFileFunction = 4\nDimPlacementLocation = 0\n" + dimension(2, 0) +
                            dimension(1, 500) + "DesignFileFunction = 2\n";
  const size_t end = Words(design).End();
  Run(design, lines);
  ASSERT_GT(Words(design).End(), end) << "two dimensions written";
  // The areas are in units a thousand times smaller than the key-ins. Both run from 300 to 500
  // along the 800 between the points, which keeps the arrowheads out, and they lie 500,000 apart,
  // just as the lift of 500 does. The two pictures can therefore be compared pixel by pixel.
  const std::vector<uint8_t> filled = Render(design, "401300000,-1562960000,401500000,-1562860000", 800, 400);
  const std::vector<uint8_t> closed = Render(design, "401300000,-1562460000,401500000,-1562360000", 800, 400);
  ASSERT_FALSE(filled.empty());
  ASSERT_EQ(filled.size(), closed.size());
  int ink = 0;
  // The first pixel stands for the background. Without this count, two empty pictures would agree
  // and pass the comparison.
  for (size_t i = 0; i < filled.size(); i += 3) ink += filled[i] != filled[0] || filled[i + 1] != filled[1];
  EXPECT_GT(ink, 500) << "the value and the dimension line are drawn";
  EXPECT_LE(Differing(filled, closed), 20);
}

using AngularDimensionPlacement = DimensionScript;

// Each kind is placed with the same four points, then checked three ways: the words in the file,
// the answers of a second krtview run, and the pixels of the arc.
TEST_F(AngularDimensionPlacement, KeyinsPlaceAngleSizeAndLocation) {
  KRT_REQUIRE_TESTDATA(source, "dgn-v7/smalltest.dgn");
  struct Case {
    const char* keyin;
    uint16_t kind;
    const char* name;
  };
  for (const Case& c : {Case{"dimension angle size", 0x0506, "angle size"},
                        Case{"dimension angle location", 0x0706, "angle location"}}) {
    SCOPED_TRACE(c.keyin);
    const fs::path design = Copy(source, "angle.dgn");
    // The old end word's place is where the new element will start, so it must be taken before the
    // script runs.
    const size_t at = Words(design).End();
    Run(design, "DesignFileFunction = 4\nDimPlacementLocation = 0\n" + Keyins({c.keyin, "xy=5,1", "xy=3,1.5", "xy=1,1", "xy=1,5"}) +
                    "SendReset\nDesignFileFunction = 2\n");
    const Words after(design);
    ASSERT_GT(after.End(), at) << "one element written";
    const std::vector<uint16_t>& w = after.w;
    // The top bit of this word marks a deleted element, so an exact 33 also says that the new one
    // is not deleted.
    EXPECT_EQ(w[at] >> 8, 33);
    EXPECT_EQ(w[at + 1], 96);
    EXPECT_EQ(w[at + 23], c.kind);
    EXPECT_EQ(after.End(), at + 98u) << "one element only";
    // One keyed unit is 10,000 here. The points are stored in another order than keyed: the corner
    // 1,1 comes first, then 5,1 and 1,5. The second key-in, 3,1.5, is not among them, as it only
    // places the arc.
    const int32_t points[3][2] = {{10000, 10000}, {50000, 10000}, {10000, 50000}};
    // A point takes 10 words, with x at its start and y two words on. The third starts at 88 and
    // ends at 98, which is also the element's length.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(after.LowFirst(at + 68 + 10 * k), points[k][0]) << k;
      EXPECT_EQ(after.LowFirst(at + 70 + 10 * k), points[k][1]) << k;
    }
    // The point at 5,1 lies 40,000 from the corner, and 20,000 back from it gives the radius of
    // 20,000 that the render is checked against.
    EXPECT_EQ(after.LowFirst(at + 78 + 6), -20000) << "point 1's offset";

    // The script takes the position in bytes, while the walk counts 16-bit words.
    const std::string byte = std::to_string(2 * at);
    const std::string printed = Run(design,
                                    "DesignFileFunction = 1\nSetFileHandleCurrentElement 1\nSetFilePosCurrentElement " + byte +
                                        "\nDimGetTypeCurrentElement\nDimGetTextCurrentElement 0\n");
    EXPECT_NE(printed.find(std::string("DimGetTypeCurrentElement -> \"") + c.name + "\""), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("DimGetTextCurrentElement -> \"90"), std::string::npos) << printed;

    // 100 UORs a pixel over 0..60,000: the arc of radius 20,000 about (10,000, 10,000) has ink at
    // its ends' sides and its middle.
    const std::vector<uint8_t> rgb = Render(design, "0,0,60000,60000", 600, 600);
    ASSERT_FALSE(rgb.empty());
    // Looks at 5 by 5 pixels around the point, since a line may land on a neighbouring pixel. Rows
    // run down while y runs up: (30,000, 10,000) is column 300, row 500. The points must stay two
    // pixels inside the picture, as there is no bounds check.
    auto inked_near = [&](double x, double y) {
      const int u = static_cast<int>(std::lround(x / 100)), v = static_cast<int>(std::lround(600 - y / 100));
      for (int dv = -2; dv <= 2; ++dv)
        for (int du = -2; du <= 2; ++du) {
          const size_t i = 3 * (static_cast<size_t>(v + dv) * 600 + (u + du));
          if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return true;
        }
      return false;
    };
    // At 30 degrees the point is about (27,321, 20,000), which is column 273, row 400.
    for (double degrees : {10.0, 30.0, 60.0, 80.0}) {
      const double r = degrees * M_PI / 180;
      EXPECT_TRUE(inked_near(10000 + 20000 * std::cos(r), 10000 + 20000 * std::sin(r))) << degrees;
    }
  }

  // In automatic placement three data points build nothing.
  const fs::path design = Copy(source, "short.dgn");
  // The case above gave four points and got its element. With one fewer, even the reset must leave
  // the end word where it was.
  const size_t at = Words(design).End();
  Run(design, "DesignFileFunction = 4\nDimPlacementLocation = 0\n" + Keyins({"dimension angle size", "xy=5,1", "xy=3,1.5", "xy=1,1"}) +
                  "SendReset\nDesignFileFunction = 2\n");
  EXPECT_EQ(Words(design).End(), at);
}

}  // namespace
