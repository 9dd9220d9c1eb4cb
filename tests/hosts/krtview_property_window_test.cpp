// krtview opens the element "Properties" window the way a user does: a right double click on
// the line of a real design (its pixel from the fitted range), a click that accepts it, then the
// window's cells printed and its picture taken. The line's level and colour are checked against
// GDAL's reading of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;  // the window the script's control shows
// The line of the small test design, in its units of resolution.
constexpr double kLineX0 = 25562, kLineY0 = 57218, kLineX1 = 25242, kLineY1 = 60709;

class KrtviewPropertyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("krtview-properties-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int Run(const std::string& args, std::string* out, std::string* err = nullptr) {
    const fs::path o = folder_ / "out", e = folder_ / "err";
    const std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                                folder_.string() + "' '" + std::string(KRTVIEW_PATH) + "' " + args + " >'" +
                                o.string() + "' 2>'" + e.string() + "'";
    const int status = std::system(command.c_str());
    *out = krt::test::ReadWholeFile(o.string());
    if (err) *err = krt::test::ReadWholeFile(e.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path folder_;
};

// What GDAL reads as the line's level and colour index.
bool PeerLineSymbology(const std::string& design, std::string* level, std::string* colour) {
  const krt::test::ProgramOutcome peer = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", design});
  if (peer.exit_code != 0) return false;
  std::stringstream lines(peer.out);
  std::string current_level, current_colour, type;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(Type \(Integer\) = (\d+))"))) type = m[1];
    if (std::regex_search(line, m, std::regex(R"(Level \(Integer\) = (\d+))"))) current_level = m[1];
    if (std::regex_search(line, m, std::regex(R"(ColorIndex \(Integer\) = (\d+))"))) current_colour = m[1];
    if (type == "3" && line.find("LINESTRING") != std::string::npos) {
      *level = current_level;
      *colour = current_colour;
      return true;
    }
  }
  return false;
}

TEST_F(KrtviewPropertyWindow, ARightDoubleClickOnTheLineShowsItsProperties) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  const fs::path design = folder_ / "smalltest.dgn";
  fs::copy_file(original, design);
  // Where the fit puts the line's midpoint.
  std::string out;
  const fs::path range = Write("range.txt", "Zoom = 7\nViewGetRange 0\nViewGetRange 1\nViewGetRange 3\nViewGetRange 4\n");
  ASSERT_EQ(Run("'" + design.string() + "' --script '" + range.string() + "'", &out), 0);
  std::vector<double> values;
  std::stringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("ViewGetRange -> ", 0) == 0) values.push_back(std::strtod(line.c_str() + 16, nullptr));
  ASSERT_EQ(values.size(), 4u) << out;
  const double mx = (kLineX0 + kLineX1) / 2, my = (kLineY0 + kLineY1) / 2;
  const int px = static_cast<int>((mx - values[0]) / (values[2] - values[0]) * kWidth);
  const int py = static_cast<int>((values[3] - my) / (values[3] - values[1]) * kHeight);

  const fs::path script = Write("s.txt", "RightButtonDoubleClickAction = 1\nZoom = 7\nwait 200\nwait 200\n");
  const fs::path steps = Write("d.txt", "view\nrdblclick " + std::to_string(px) + " " + std::to_string(py) +
                                            "\nclick " + std::to_string(px) + " " + std::to_string(py) +
                                            "\ndialog \"Properties\"\nprint 0\nshot p.png\n");
  std::string err;
  ASSERT_EQ(Run("'" + design.string() + "' --script '" + script.string() + "' --dialog '" + steps.string() + "'", &out,
                &err),
            0)
      << err;
  const char* names[] = {"Level", "Color", "Weight", "Style", "Flash", "Throb"};
  for (int row = 0; row < 6; ++row) {
    const std::string cell = "cell " + std::to_string(row) + " 0 \"" + names[row] + "\"\n";
    EXPECT_NE(out.find(cell), std::string::npos) << cell << out;
  }
  EXPECT_NE(out.find("cell 4 1 \"False\""), std::string::npos) << out;
  std::string level = "2", colour = "83";  // as the design stores them
  if (fs::exists("/usr/bin/ogrinfo")) {
    ASSERT_TRUE(PeerLineSymbology(design.string(), &level, &colour));
  }
  EXPECT_NE(out.find("cell 0 1 \"" + level + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("cell 1 1 \"" + colour + "\""), std::string::npos) << out;

  // The picture: blue label ink (0xFF0000 as a colour reference) in six row bands on grey.
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder_ / "p.png").string(), &w, &h, &rgb));
  auto pixel = [&](int x, int y) {
    const uint8_t* q = &rgb[static_cast<size_t>((y * w + x) * 3)];
    return (q[0] << 16) | (q[1] << 8) | q[2];
  };
  std::vector<bool> inked(static_cast<size_t>(h), false);
  int grey = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 3; ++x) {
      inked[static_cast<size_t>(y)] = inked[static_cast<size_t>(y)] || pixel(x, y) == 0x0000FF;
      grey += pixel(x, y) == 0xC0C0C0;
    }
  int bands = 0;
  for (int y = 0; y < h; ++y) bands += inked[static_cast<size_t>(y)] && (y == 0 || !inked[static_cast<size_t>(y - 1)]);
  EXPECT_EQ(bands, 6);
  EXPECT_GT(grey, w * h / 6) << "the grid's background";
}

}  // namespace
