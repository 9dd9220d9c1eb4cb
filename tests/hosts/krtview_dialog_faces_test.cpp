// Shots of real dialogs taken by krtview's --dialog steps on copies of real files: the Layer
// Manager's face, the block preview, radio marks and the first focus of a dialog whose first
// edit is disabled, each read from the picture's pixels.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Pixels of the shot, with (x, y) the top left corner. The tests treat a box as half open: x + w
// and y + h are the first column and row past it.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// TakeShot fills this and the tests only read it. rgb holds three bytes a pixel, row after row
// from the top, so pixel (2, 1) of a picture 10 wide starts at byte (1 * 10 + 2) * 3 = 36. items
// maps a control's id to its place in the same picture.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::map<int, Box> items;
  // An exact match with no tolerance. Neither this nor At checks bounds, so callers must keep x
  // below w and y below h.
  bool Is(int x, int y, int r, int g, int b) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
  }
  // Packs the pixel as 0xRRGGBB, which makes a colour usable as a map key: 192, 192, 192 becomes
  // 0xC0C0C0.
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2];
  }
};

// krtview on a copy of the file opens dialog `number`, runs the steps, then takes the shot.
bool TakeShot(const std::string& relative, int number, const std::string& name, const std::string& steps, Shot* shot,
              std::string* why) {
  const std::string source = krt::test::TestDataFile(relative);
  // The tests compare this text word for word to tell a skip from a failure, so a change here must
  // be made in each of them too.
  if (source.empty()) {
    *why = "shared test data absent";
    return false;
  }
  // The name has a space in it, so the command below needs its quotes. The process id keeps test
  // processes running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("krtview faces " + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string file = fs::path(relative).filename().string();
  fs::copy_file(source, folder / file, fs::copy_options::overwrite_existing);
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // on disk before krtview starts.
  std::ofstream(folder / "s.txt") << "KrtDialogs = " << number << "\n";
  // The steps go between the dialog's name and the shot, so the picture shows their effect. A
  // non-empty steps string must end with its own newline, or the shot step would run into its last
  // line.
  std::ofstream(folder / "d.txt") << "dialog \"" << name << "\"\n" << steps << "shot f.png\n";
  // After the cd, the script, the steps, the picture and both output files are plain names inside
  // the folder.
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() +
                              "' '" + std::string(KRTVIEW_PATH) + "' '" + file +
                              "' --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  const std::string out = krt::test::ReadWholeFile((folder / "out").string());
  // The order matters: the exit status means something only after a normal exit, and the picture
  // is read only when krtview reported success.
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            krt::test::ReadPng((folder / "f.png").string(), &shot->w, &shot->h, &shot->rgb);
  if (!ok) *why = out + krt::test::ReadWholeFile((folder / "err").string());
  // Only lines of the form item, id, class and four numbers are kept. A line such as: item 101 0
  // "No Plugins Loaded" has the right first word, but reading x fails on the quoted text, so it is
  // passed over.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string word, cls;
    int id = 0;
    Box b;
    if (f >> word >> id >> cls >> b.x >> b.y >> b.w >> b.h && word == "item") shot->items[id] = b;
  }
  // Everything needed has been read into shot and why by now, so the folder goes on success and on
  // failure alike.
  fs::remove_all(folder);
  return ok;
}

TEST(DialogFaces, TheLayerManagerPaintsItsFaceAroundTheGrid) {
  Shot s;
  std::string why;
  if (!TakeShot("dwg/example_2000.dwg", 29, "Layer Manager", "", &s, &why)) {
    if (why == "shared test data absent") GTEST_SKIP() << why;
    FAIL() << why;
  }
  ASSERT_TRUE(s.items.count(1031)) << "the grid";
  int off_face = 0, checked = 0;
  // The client area below the caption, inside the frame, where no control lies.
  for (int y = 19; y < s.h - 1; ++y)
    for (int x = 1; x < s.w - 1; ++x) {
      bool on_control = false;
      // A linear search through the controls for each pixel. One pixel inside several boxes is
      // still left out just once.
      for (const auto& [id, b] : s.items)
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) on_control = true;
      if (on_control) continue;
      ++checked;
      if (!s.Is(x, y, 192, 192, 192)) ++off_face;
    }
  // Without this floor, controls covering the whole client area would leave no pixel to check and
  // the zero below would prove nothing.
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(off_face, 0);
}

TEST(DialogFaces, TheBlockPreviewShowsTheSelectedBlock) {
  Shot s;
  std::string why;
  if (!TakeShot("dwg/example_2000.dwg", 2, "Blocks", "select 102 0\n", &s, &why)) {
    if (why == "shared test data absent") GTEST_SKIP() << why;
    FAIL() << why;
  }
  ASSERT_TRUE(s.items.count(12345)) << "the preview";
  const Box b = s.items[12345];
  std::map<uint32_t, int> colours;
  int total = 0;
  // The outermost ring of pixels is left out, so a border alone cannot pass for drawing. total is
  // counted in the inner loop's header and so equals the number of pixels sampled.
  for (int y = b.y + 1; y < b.y + b.h - 1; ++y)
    for (int x = b.x + 1; x < b.x + b.w - 1; ++x, ++total) ++colours[s.At(x, y)];
  int commonest = 0;
  // The commonest colour is taken as the background, whatever it is. With 5,000 pixels it must
  // stay below 4,950. In a small preview the second check is the stricter: of 1,000 pixels the
  // first asks for 11 others, the second for 30.
  for (const auto& [c, n] : colours) commonest = std::max(commonest, n);
  EXPECT_LT(commonest, total * 99 / 100) << "one flat colour";
  EXPECT_GE(total - commonest, 30) << "pixels of drawing";
}

// The mark of a check box or radio button: 13 pixels square at the control's left, centred.
struct Mark {
  int left, top;
};
// A control 20 high puts the mark (20 - 13) / 2 = 3 pixels below its top. One lower than 13 would
// give a negative offset, which max turns into 0.
Mark MarkOf(const Box& b) { return {b.x, b.y + std::max(0, (b.h - 13) / 2)}; }

// Roundness is read from the corners: a round mark leaves the four corners of its 13 pixel square
// in the face colour. The state is read from the centre, offset 6 of 0 to 12, black for a dot and
// white for none. A missing id ends this helper only, and the calling test goes on.
void ExpectRadio(const Shot& s, int id, bool checked) {
  ASSERT_TRUE(s.items.count(id)) << id;
  const Mark m = MarkOf(s.items.at(id));
  for (const auto& [dx, dy] : {std::pair{0, 0}, {12, 0}, {0, 12}, {12, 12}})
    EXPECT_TRUE(s.Is(m.left + dx, m.top + dy, 192, 192, 192)) << id << " corner " << dx << "," << dy;
  if (checked)
    EXPECT_TRUE(s.Is(m.left + 6, m.top + 6, 0, 0, 0)) << id << " has its dot";
  else
    EXPECT_TRUE(s.Is(m.left + 6, m.top + 6, 255, 255, 255)) << id << " is empty";
}

TEST(DialogFaces, RadioButtonsAreRoundAndCheckBoxesSquare) {
  Shot fence;
  std::string why;
  if (!TakeShot("dgn-v7/smalltest.dgn", 19, "Fence Operations", "", &fence, &why)) {
    if (why == "shared test data absent") GTEST_SKIP() << why;
    FAIL() << why;
  }
  ExpectRadio(fence, 10240, true);
  ExpectRadio(fence, 10241, false);
  ExpectRadio(fence, 20001, true);
  ExpectRadio(fence, 20005, false);

  Shot print;
  // The same design was found for the first shot, so a failure here is a real one and there is no
  // skip.
  ASSERT_TRUE(TakeShot("dgn-v7/smalltest.dgn", 11, "Print Size", "", &print, &why)) << why;
  ExpectRadio(print, 1035, true);
  ExpectRadio(print, 1036, false);
  ASSERT_TRUE(print.items.count(160));
  const Mark box = MarkOf(print.items[160]);
  // The corner that must show the face colour on a radio button must not do so here, because a
  // square mark has its edge there.
  EXPECT_FALSE(print.Is(box.left, box.top, 192, 192, 192)) << "a check box keeps its square";
}

TEST(DialogFaces, ADisabledEditTakesNoCaret) {
  Shot s;
  std::string why;
  if (!TakeShot("dgn-v7/smalltest.dgn", 25, "View Rotation", "", &s, &why)) {
    if (why == "shared test data absent") GTEST_SKIP() << why;
    FAIL() << why;
  }
  // A caret is a column of ink down the field's inside (within its three-pixel sunk edge); the
  // focus, and so the caret, is in the first enabled field, the z-axis.
  auto inked_columns = [&s](int id) {
    const Box b = s.items.at(id);
    int columns = 0;
    for (int x = b.x + 3; x < b.x + b.w - 3; ++x) {
      int ink = 0;
      for (int y = b.y + 3; y < b.y + b.h - 3; ++y) ink += s.Is(x, y, 0, 0, 0) ? 1 : 0;
      // The rows scanned number h - 6, so a column may miss two of them and still count. In a
      // field 20 high, 14 rows are read and 12 must be black.
      if (ink >= b.h - 8) ++columns;
    }
    return columns;
  };
  // The lambda looks ids up with at(), which throws on a missing one, so both fields are checked
  // first.
  ASSERT_TRUE(s.items.count(101) && s.items.count(103));
  EXPECT_EQ(inked_columns(101), 0);
  EXPECT_EQ(inked_columns(103), 1);
}

}  // namespace
