// krtview answering the engine's dialogs from --dialog steps: the plug-in list read back and a
// picture of the box as a user sees it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so the searches
// in the tests then fail with a message instead of an exception.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KrtviewDialogSteps, AboutPluginsPrintsItsListAndTakesAShot) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  // An empty path does not exist either, so this covers both a lookup that found nothing and a
  // path with no file behind it.
  if (!fs::exists(design)) GTEST_SKIP() << "the shared test data is not here";
  const fs::path folder = fs::temp_directory_path() / ("krtview-dialogs-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "s.txt") << "KrtDialogs = 37\n";
  // The list is printed and the shot taken before Enter is sent, while the box is still as it
  // opened.
  std::ofstream(folder / "d.txt") << "dialog \"About Plugins\"\nprint 101\nshot about.png\nkey Enter\n";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) +
                              "' '" + design + "' --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  // ASSERT for a normal exit, since the exit code below has no meaning after a signal. The code
  // itself is only an EXPECT, so the output is still examined when it is not 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "err");
  const std::string out = ReadText(folder / "out");
  // The printed row gives the control's id, the row number and the quoted text. Matching through
  // the newline means that nothing may follow the text.
  EXPECT_NE(out.find("item 101 0 \"No Plugins Loaded\"\n"), std::string::npos) << out;
  // The list's place in the picture, from the shot's own item line.
  const size_t at = out.find("item 101 ListBox ");
  ASSERT_NE(at, std::string::npos) << out;
  // 17 is the length of the searched text with its closing space, so the stream starts at the x
  // value.
  std::istringstream fields(out.substr(at + 17));
  int x = 0, y = 0, w = 0, h = 0;
  fields >> x >> y >> w >> h;
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder / "about.png").string(), &pw, &ph, &rgb));
  // The three bytes are added as ints, so the sum does not wrap at 255. Grey 99 gives 297 and is
  // dark; grey 100 gives 300 and is not.
  auto dark = [&](int px, int py) {
    const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(pw) + static_cast<size_t>(px)) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] < 300;
  };
  auto white = [&](int px, int py) {
    const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(pw) + static_cast<size_t>(px)) * 3;
    return rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
  };
  int white_pixels = 0, ink = 0;
  // Three pixels are left out on each side to keep the list's edge out of both counts.
  for (int py = y + 3; py < y + h - 3; ++py)
    for (int px = x + 3; px < x + w - 3; ++px) {
      white_pixels += white(px, py);
      ink += dark(px, py);
    }
  // The area is worked out over the same inset as the loop. For a list of 106 by 56 that is 100 *
  // 50 = 5,000 pixels, of which more than 4,500 must be pure white. The rest leaves room for the
  // text.
  EXPECT_GT(white_pixels, (w - 6) * (h - 6) * 9 / 10) << "the list's client area is white";
  EXPECT_GT(ink, 20) << "with the text's ink";
  // The caption bar above the client area carries the title.
  int caption_light = 0;
  // The rows stop at 17, or sooner if the list starts higher. Only the left half is searched, and
  // a pixel counts when all three of its channels are above 200.
  for (int py = 2; py < y - 2 && py < 18; ++py)
    for (int px = 4; px < pw / 2; ++px) {
      const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(pw) + static_cast<size_t>(px)) * 3;
      caption_light += rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] > 200;
    }
  EXPECT_GT(caption_light, 10);
  fs::remove_all(folder);
}

// The palette inverted and taken: the background becomes the complement of the colour cell 255
// showed before the inversion.
TEST(KrtviewDialogSteps, ThePaletteInvertedSetsTheBackgroundToCell255sComplement) {
  const std::string design = krt::test::TestDataFile("dgn-v7/samp15.dgn");
  if (!fs::exists(design)) GTEST_SKIP() << "the shared test data is not here";
  const fs::path folder = fs::temp_directory_path() / ("krtview-palette-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The same pixel is asked for on both sides of the dialog, so the output carries the background
  // before and after in that order.
  std::ofstream(folder / "s.txt") << "GetPixelColor 2 2\nKrtDialogs = 3\nGetPixelColor 2 2\n";
  // The shot must come before the clicks: the expected value is worked out from the colour that
  // cell 255 had while the palette was not yet inverted.
  std::ofstream(folder / "d.txt") << "dialog \"Color Palette\"\nshot pal.png\nclick 679\nclick 1\n";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(KRTVIEW_PATH) +
                              "' '" + design + "' --script s.txt --dialog d.txt >out 2>err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(folder / "err");
  const std::string out = ReadText(folder / "out");
  std::vector<long> colours;
  // Collects the answers in the order printed. The number starts 17 characters on, just past the
  // searched text, and strtol stops at the first character that is not a digit.
  for (size_t at = out.find("GetPixelColor -> "); at != std::string::npos; at = out.find("GetPixelColor -> ", at + 1))
    colours.push_back(std::strtol(out.c_str() + at + 17, nullptr, 10));
  // Exactly two answers, because they are used by position below: 0 is before the dialog and 1
  // after it.
  ASSERT_EQ(colours.size(), 2u) << out;
  // Cell 255 is the grid's bottom-right cell, from the shot's item line of the placeholder.
  const size_t at = out.find("item 2313 Static ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream fields(out.substr(at + 17));
  int x = 0, y = 0, w = 0, h = 0;
  fields >> x >> y >> w >> h;
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng((folder / "pal.png").string(), &pw, &ph, &rgb));
  // The grid is 16 cells each way, so the last cell starts at 15/16 of the width and its middle
  // lies half a cell, w / 32, further on. For a width of 320 that is 300 + 10 = 310 pixels from
  // the left.
  const int cx = x + w * 15 / 16 + w / 32, cy = y + h * 15 / 16 + h / 32;
  // The point comes from krtview's printed text, so it is held against the picture's size before
  // it is used as an index.
  ASSERT_LT(cx, pw);
  ASSERT_LT(cy, ph);
  const size_t i = (static_cast<size_t>(cy) * static_cast<size_t>(pw) + static_cast<size_t>(cx)) * 3;
  // GetPixelColor answers 0x00BBGGRR.
  const long complement = (255 - rgb[i]) | ((255 - rgb[i + 1]) << 8) | ((255 - rgb[i + 2]) << 16);
  // A cell of red 10, green 20, blue 30 has the complement 245, 235, 225, which in this byte order
  // is 0x00E1EBF5.
  EXPECT_EQ(colours[1], complement) << out;
  // The background must also have moved, so a design that already showed the complement would not
  // pass by doing nothing.
  EXPECT_NE(colours[1], colours[0]);
  fs::remove_all(folder);
}

}  // namespace
