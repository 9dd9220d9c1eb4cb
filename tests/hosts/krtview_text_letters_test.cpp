// krtview's pictures of letters beyond ASCII against the peer's (python3-ezdxf's drawing add-on,
// whose TrueType letters our fallback face is held to by the IoU of ink grown 3 px), and of a
// SHAPE drawn from the shape file beside its drawing where the test computes its strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/drawing_pictures.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace krt::test::pictures;

const std::string kScript = std::string(KRT_SOURCE_DIR) + "/tests/hosts/drawing_cases.py";

struct Pictures {
  Picture ours, peer;
  std::string skip;  // why the peer could not draw
};

std::string Area(const double frame[4]) {
  char v[4][32];
  for (int i = 0; i < 4; ++i) std::snprintf(v[i], sizeof v[i], "%.9g", frame[i]);
  return std::string(v[0]) + "," + v[1] + "," + v[2] + "," + v[3];
}

// krtview's picture of the drawing into png.
Picture Ours(const fs::path& drawing, const fs::path& png, const double frame[4]) {
  const krt::test::ProgramOutcome drawn = krt::test::RunProgram(
      KRTVIEW_PATH, {drawing.string(), "--png", png.string(), "--size", "800x600", "--area", Area(frame)},
      png.parent_path().string());
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  return Load(png, frame);
}

// krtview's picture of the drawing and the peer's of the DXF (written first when a case is
// named, else read as it is) on the same frame.
Pictures Draw(const fs::path& drawing, const fs::path& dxf, const std::string& case_name, const double frame[4]) {
  Pictures p;
  const fs::path folder = dxf.parent_path();
  const std::string stem = dxf.stem().string();
  const fs::path peer_png = folder / (stem + " peer.png"), our_png = folder / (stem + ".png");
  std::vector<std::string> args = {kScript, case_name.empty() ? "--draw" : case_name, dxf.string(), peer_png.string()};
  std::string area = Area(frame);
  for (size_t at = 0, next; at <= area.size(); at = next + 1) {
    next = area.find(',', at);
    if (next == std::string::npos) next = area.size();
    args.push_back(area.substr(at, next - at));
  }
  const krt::test::ProgramOutcome made = krt::test::RunProgram("/usr/bin/python3", args);
  if (made.exit_code == 2 || made.exit_code < 0) {
    p.skip = "python3-ezdxf and python3-matplotlib are needed: " + made.out;
    return p;
  }
  EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  p.ours = Ours(drawing, our_png, frame);
  p.peer = Load(peer_png, frame);
  EXPECT_TRUE(p.ours.ok && p.peer.ok) << stem;
  return p;
}

fs::path Folder(const std::string& name) {
  const fs::path folder = fs::path(krt::test::ScratchDir()) / ("text letters " + name);
  fs::create_directories(folder);
  return folder;
}

// The IoU of the pictures' ink inside a band of drawing y (whole frame width), grown by r.
double BandIou(const Picture& a, const Picture& b, double y0, double y1, int r) {
  Picture ca = a, cb = b;
  double px = 0, top = 0, bottom = 0;
  a.Pixel(0, y1, &px, &top);
  a.Pixel(0, y0, &px, &bottom);
  for (int y = 0; y < kH; ++y)
    if (y < top || y > bottom)
      for (int x = 0; x < kW; ++x) ca.ink[static_cast<size_t>(y) * kW + x] = cb.ink[static_cast<size_t>(y) * kW + x] = 0;
  return Iou(ca, cb, r);
}

TEST(KitTextFallback, CyrillicGreekAndAccentedLettersLookAsThePeerDrawsThem) {
  const double frame[4] = {-10, 20, 90, 95};
  const fs::path dxf = Folder("r2018") / "letters.dxf";
  Pictures p = Draw(dxf, dxf, "text_letters", frame);
  if (!p.skip.empty()) GTEST_SKIP() << p.skip;
  ASSERT_TRUE(p.ours.ok && p.peer.ok);
  const double cyrillic = BandIou(p.ours, p.peer, 57, 67, 3), others = BandIou(p.ours, p.peer, 37, 47, 3);
  std::printf("Cyrillic line IoU %.3f, accented and Greek line IoU %.3f\n", cyrillic, others);
  EXPECT_GE(cyrillic, 0.6);
  EXPECT_GE(others, 0.6);
}

TEST(KitTextFallback, RealFilesLettersLookAsThePeerDrawsThem) {
  // An R2000 drawing's TEXT in code page 1251, against the peer's picture of the DXF kitdump
  // saves of it (the peer reads no DWG).
  const std::string dwg = krt::test::TestDataFile("dwg/text_mtext_attdef_r2000.dwg");
  if (!fs::exists(dwg)) GTEST_SKIP() << "the shared test data is not beside the project";
  const fs::path folder = Folder("real files");
  const fs::path saved = folder / "r2000 saved.dxf";
  const krt::test::ProgramOutcome dumped = krt::test::RunProgram(KITDUMP_PATH, {"--save-dxf", saved.string(), dwg});
  ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
  const double cyrillic[4] = {0.5, 1.2, 3.3, 3.3};
  Pictures p = Draw(dwg, saved, "", cyrillic);
  if (!p.skip.empty()) GTEST_SKIP() << p.skip;
  ASSERT_TRUE(p.ours.ok && p.peer.ok);
  const double iou = Iou(p.ours, p.peer, 3);
  std::printf("code page 1251 TEXT IoU %.3f\n", iou);
  EXPECT_GE(iou, 0.6);

  // The R12 sample's "ABC", Western bytes and \U+ codes draw as the same TEXT in UTF-8 does,
  // written anew by the peer as R2018 (the peer does not read the sample back).
  const std::string r12 = krt::test::TestDataFile("dxf/ezdxf_ASCII_R12.dxf");
  const double ascii[4] = {9.8, 11.2, 12.6, 13.3};
  const fs::path anew = folder / "r12 anew.dxf";
  p = Draw(r12, anew, "text_ascii_r12", ascii);
  const Picture utf8 = Ours(anew, folder / "r12 anew ours.png", ascii);
  ASSERT_TRUE(p.ours.ok && utf8.ok);
  const double same = Iou(p.ours, utf8, 1);
  std::printf("R12 Western and \\U+ TEXT against its UTF-8 copy IoU %.3f\n", same);
  EXPECT_GE(same, 0.95);
}

// A 4 x 4 square as shape 1, "SQUARE".
std::string SquareShapeFile() {
  std::string out = "made by the test: shapes 1.0\r\n\x1A";
  auto word = [&](uint16_t w) {
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  };
  const std::string name = "SQUARE", bytes("\x40\x44\x48\x4C\x00", 5);
  word(1), word(1), word(1), word(1), word(static_cast<uint16_t>(name.size() + 1 + bytes.size()));
  return out + name + '\0' + bytes;
}

TEST(KitShapeFonts, KrtviewDrawsASquareShapeFromTheFileBesideTheDrawing) {
  const double frame[4] = {0, 0, 100, 75};
  const fs::path folder = Folder("shape");
  krt::test::WriteScratchFile((folder.filename() / "square.shx").string(), SquareShapeFile());
  const fs::path dxf = folder / "square.dxf";
  Pictures p = Draw(dxf, dxf, "shape_square", frame);
  if (!p.skip.empty()) GTEST_SKIP() << p.skip;
  ASSERT_TRUE(p.ours.ok);
  // The square of side 40 at (30, 10) turned 30 degrees: ink along each side, none inside.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const double corners[5][2] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  auto inked_near = [&](double x, double y) {
    double px = 0, py = 0;
    p.ours.Pixel(30 + x * c - y * s, 10 + x * s + y * c, &px, &py);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int u = static_cast<int>(px) + dx, v = static_cast<int>(py) + dy;
        if (u >= 0 && v >= 0 && u < kW && v < kH && p.ours.ink[static_cast<size_t>(v) * kW + u]) return true;
      }
    return false;
  };
  int on = 0, along = 0;
  for (int side = 0; side < 4; ++side)
    for (int k = 0; k <= 20; ++k, ++along) {
      const double t = k / 20.0;
      on += inked_near(corners[side][0] + (corners[side + 1][0] - corners[side][0]) * t,
                       corners[side][1] + (corners[side + 1][1] - corners[side][1]) * t);
    }
  EXPECT_EQ(on, along) << "every point of the square's sides is drawn";
  EXPECT_EQ(p.ours.InkIn(32, 32, 42, 42, 0), 0) << "nothing inside the square";
}

}  // namespace
