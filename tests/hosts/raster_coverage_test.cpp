// krtview --png over each raster of the shared data, at the raster's own size so that it draws
// pixel for pixel: every file another reader decodes shows that reader's pixels (GDAL, else
// ImageMagick) within 2 levels a channel; every file that cannot be decoded is refused with
// "cannot show FILE: <reason>", exit 1 and no picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Capture(const std::string& command, int* status) {
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

// GDAL's pixels through its PNM writer: a palette expanded to RGB, a grey band spread to three;
// `bands` picks bands ("-b 4" for an alpha band alone).
bool GdalPixels(const std::string& path, Picture* p, const std::string& bands = "") {
  const fs::path out = fs::path(krt::test::ScratchDir()) / (fs::path(path).filename().string() + ".pnm");
  std::string command = "gdal_translate -q -of PNM " + bands + " -expand rgb " + Quoted(path) + " " +
                        Quoted(out.string()) + " >/dev/null 2>&1 || gdal_translate -q -of PNM " + bands + " " +
                        Quoted(path) + " " + Quoted(out.string()) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  const std::string bytes = krt::test::ReadWholeFile(out.string());
  char magic[3] = {};
  int w = 0, h = 0, most = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "%2s %d %d %d%n", magic, &w, &h, &most, &used) != 4 || most != 255) return false;
  const int channels = std::string(magic) == "P6" ? 3 : std::string(magic) == "P5" ? 1 : 0;
  const size_t start = static_cast<size_t>(used) + 1;
  if (!channels || bytes.size() < start + static_cast<size_t>(w) * h * channels) return false;
  p->w = w, p->h = h;
  p->rgb.resize(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
    for (size_t c = 0; c < 3; ++c)
      p->rgb[3 * i + c] = static_cast<uint8_t>(bytes[start + i * channels + (channels == 3 ? c : 0)]);
  return true;
}

// GDAL's colour bands laid over white by its fourth band.
bool GdalPixelsOverWhite(const std::string& path, Picture* p) {
  Picture alpha;
  if (!GdalPixels(path, p, "-b 1 -b 2 -b 3") || !GdalPixels(path, &alpha, "-b 4") || alpha.rgb.size() != p->rgb.size())
    return false;
  for (size_t i = 0; i < p->rgb.size(); ++i)
    p->rgb[i] = static_cast<uint8_t>((p->rgb[i] * alpha.rgb[i] + 255 * (255 - alpha.rgb[i]) + 127) / 255);
  return true;
}

// ImageMagick's pixels, laid over white where the picture has alpha; `oriented` turns and
// mirrors them by the TIFF orientation first (GDAL leaves them in the order stored).
bool MagickPixels(const std::string& path, Picture* p, bool oriented = false) {
  int status = 0;
  const std::string turn = oriented ? " -auto-orient" : "";
  const std::string size =
      Capture("convert " + Quoted(path + "[0]") + turn + " -format '%w %h' info: 2>/dev/null", &status);
  if (status != 0 || std::sscanf(size.c_str(), "%d %d", &p->w, &p->h) != 2) return false;
  const std::string rgb = Capture("convert " + Quoted(path + "[0]") + turn +
                                      " -background white -flatten -depth 8 rgb:- 2>/dev/null", &status);
  if (status != 0 || rgb.size() != static_cast<size_t>(p->w) * p->h * 3) return false;
  p->rgb.assign(rgb.begin(), rgb.end());
  return true;
}

struct KrtviewRun {
  int status = -1;
  std::string err;
  fs::path png;
};

KrtviewRun Krtview(const std::string& path, int w, int h) {
  KrtviewRun r;
  r.png = fs::path(krt::test::ScratchDir()) / (fs::path(path).filename().string() + ".krt.png");
  fs::remove(r.png);
  const fs::path err = r.png.string() + ".err";
  const std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 " + Quoted(KRTVIEW_PATH) + " " + Quoted(path) +
                              " --png " + Quoted(r.png.string()) + " --size " + std::to_string(w) + "x" +
                              std::to_string(h) + " >/dev/null 2>" + Quoted(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = krt::test::ReadWholeFile(err.string());
  return r;
}

enum class Peer { kGdal, kGdalAlpha, kMagick, kMagickOriented, kGdalOriented };

// GDAL's pixels in the order stored, turned as a TIFF orientation of 5 to 8 says: the stored
// rows are the picture's columns, from its left (5, 8) or right (6, 7) edge, each running down
// from the top (5, 6) or up from the bottom (7, 8).
bool GdalPixelsOriented(const std::string& path, int orientation, Picture* p) {
  Picture stored;
  if (orientation < 5 || orientation > 8 || !GdalPixels(path, &stored)) return false;
  p->w = stored.h, p->h = stored.w;
  p->rgb.assign(stored.rgb.size(), 0);
  for (int row = 0; row < stored.h; ++row)
    for (int column = 0; column < stored.w; ++column) {
      const int x = orientation == 5 || orientation == 8 ? row : p->w - 1 - row;
      const int y = orientation == 5 || orientation == 6 ? column : p->h - 1 - column;
      for (int c = 0; c < 3; ++c)
        p->rgb[3 * (static_cast<size_t>(y) * p->w + x) + c] = stored.rgb[3 * (static_cast<size_t>(row) * stored.w + column) + c];
    }
  return true;
}

struct DrawnCase {
  const char* file;
  Peer peer;
  int orientation = 0;  // of a TIFF page the peer turns by hand
};

// krtview draws the raster at the peer's size, each channel within 2 levels of the peer's.
void ExpectDrawsThePeersPixels(const std::string& path, const Picture& peer) {
  const KrtviewRun run = Krtview(path, peer.w, peer.h);
  ASSERT_EQ(run.status, 0) << run.err;
  Picture drawn;
  ASSERT_TRUE(krt::test::ReadPng(run.png.string(), &drawn.w, &drawn.h, &drawn.rgb));
  ASSERT_EQ(drawn.w, peer.w);
  ASSERT_EQ(drawn.h, peer.h);
  int wrong = 0, first = -1;
  for (size_t i = 0; i < peer.rgb.size(); ++i)
    if (std::abs(int{drawn.rgb[i]} - int{peer.rgb[i]}) > 2 && wrong++ == 0) first = static_cast<int>(i / 3);
  EXPECT_EQ(wrong, 0) << "first differing pixel at " << first % peer.w << "," << first / peer.w;
}

class RasterCoverage : public testing::TestWithParam<DrawnCase> {};

TEST_P(RasterCoverage, DrawsThePeersPixels) {
  KRT_REQUIRE_TESTDATA(path, GetParam().file);
  Picture peer;
  const Peer with = GetParam().peer;
  ASSERT_TRUE(with == Peer::kGdal           ? GdalPixels(path, &peer)
              : with == Peer::kGdalAlpha    ? GdalPixelsOverWhite(path, &peer)
              : with == Peer::kGdalOriented ? GdalPixelsOriented(path, GetParam().orientation, &peer)
                                         : MagickPixels(path, &peer, with == Peer::kMagickOriented))
      << "the peer cannot read " << path;
  ExpectDrawsThePeersPixels(path, peer);
}

// Each file with the peer that decodes it as its format's own test pictures show: GDAL takes
// rgb32bf's masks and rletopdown's rows otherwise, ImageMagick decodes the JPEG inside the RGBA
// TIFF to other levels.
const DrawnCase kDrawn[] = {
    {"bmp/gdal_byte_rle8.bmp", Peer::kGdal},
    {"bmp/bmpsuite_g_pal8rle.bmp", Peer::kGdal},
    {"bmp/bmpsuite_b_rletopdown.bmp", Peer::kMagick},
    {"bmp/bmpsuite_g_pal4rle.bmp", Peer::kMagick},
    {"bmp/bmpsuite_g_rgb16-565.bmp", Peer::kGdal},
    {"bmp/bmpsuite_g_rgb32bf.bmp", Peer::kMagick},
    {"bmp/bmpsuite_q_pal8os2v2-16.bmp", Peer::kMagick},
    {"bmp/bmpsuite_g_pal8v5.bmp", Peer::kMagick},
    {"bmp/bmpsuite_g_pal8.bmp", Peer::kGdal},
    {"bmp/bmpsuite_g_rgb24.bmp", Peer::kGdal},
    {"pcx/odd_stride.pcx", Peer::kMagick},
    {"tiff/slim_g4.tif", Peer::kGdal},
    {"tiff/stefan_full_rgba_jpeg_contig.tif", Peer::kGdalAlpha},
    // Orientation 8 stores the picture's columns as lines, bottom to top: drawn turned, 590 by 88.
    {"tiff/g4_orientation_8.tif", Peer::kMagickOriented},
    // ImageMagick turns 5 and 7 to other sizes: GDAL's stored rows are turned here instead.
    {"tiff/g4_orientation_5.tif", Peer::kGdalOriented, 5},
    {"tiff/g4_orientation_6.tif", Peer::kGdalOriented, 6},
    {"tiff/g4_orientation_7.tif", Peer::kGdalOriented, 7},
};

INSTANTIATE_TEST_SUITE_P(SharedRasters, RasterCoverage, testing::ValuesIn(kDrawn),
                         [](const testing::TestParamInfo<DrawnCase>& info) {
                           std::string name = fs::path(info.param.file).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Layouts no shared file holds, written by one program and read back by another: Pillow's
// three-plane 24-bit PCX against ImageMagick, ImageMagick's 32-bit BMP of a v5 header with its
// alpha against Pillow, each laid over white as the viewer lays it over the view.
bool PillowPixels(const std::string& path, Picture* p) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "back = Image.new('RGBA', im.size, (255, 255, 255, 255))\n"
      "out = Image.alpha_composite(back, im).convert('RGB')\n"
      "sys.stdout.write('%d %d\\n' % out.size)\n"
      "sys.stdout.flush()\n"
      "sys.stdout.buffer.write(out.tobytes())\n";
  const fs::path py = fs::path(krt::test::ScratchDir()) / "pillow_pixels.py";
  if (FILE* f = std::fopen(py.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  // Debian's Pillow belongs to the system interpreter, which another on PATH may hide.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    int status = 0;
    const std::string out = Capture(std::string(python) + " " + Quoted(py.string()) + " " + Quoted(path) + " 2>/dev/null", &status);
    const size_t line = out.find('\n');
    if (status != 0 || line == std::string::npos || std::sscanf(out.c_str(), "%d %d", &p->w, &p->h) != 2) continue;
    if (out.size() - line - 1 != static_cast<size_t>(p->w) * p->h * 3) continue;
    p->rgb.assign(out.begin() + static_cast<std::ptrdiff_t>(line) + 1, out.end());
    return true;
  }
  return false;
}

TEST(RasterCoverageWritten, LayoutsOtherWritersMakeDrawTheReadersPixels) {
  struct Case {
    const char* source;
    const char* written;
    bool pillow_writes;  // else ImageMagick writes and Pillow reads
    int header_byte, header_value;  // what makes the written file the layout named
  };
  const Case cases[] = {
      {"tiff/rgbsmall.tif", "rgb24.pcx", true, 65, 3},                          // three planes of 8 bits
      {"tiff/stefan_full_rgba_jpeg_contig.tif", "rgba32v5.bmp", false, 14, 124},  // a v5 header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    KRT_REQUIRE_TESTDATA(source, c.source);
    const fs::path written = fs::path(krt::test::ScratchDir()) / c.written;
    fs::remove(written);
    const std::string write =
        c.pillow_writes
            ? "for p in /usr/bin/python3 python3; do $p -c \"import sys; from PIL import Image; "
              "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" " + Quoted(source) + " " +
                  Quoted(written.string()) + " 2>/dev/null && break; done"
            : "convert " + Quoted(source) + " -alpha on " + Quoted("BMP:" + written.string()) + " 2>/dev/null";
    if (std::system(write.c_str()) != 0 || !fs::exists(written)) GTEST_SKIP() << "the writer is not installed";
    const std::string bytes = krt::test::ReadWholeFile(written.string());
    ASSERT_GT(bytes.size(), 128u);
    ASSERT_EQ(static_cast<uint8_t>(bytes[static_cast<size_t>(c.header_byte)]), c.header_value) << "another layout";
    Picture peer;
    ASSERT_TRUE(c.pillow_writes ? MagickPixels(written.string(), &peer) : PillowPixels(written.string(), &peer));
    ExpectDrawsThePeersPixels(written.string(), peer);
  }
}

// Files whose pixels this viewer cannot decode: said with the reader's reason, nothing written.
TEST(RasterCoverageRefused, UndecodableRastersAreSaidAndExitOne) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"bmp/bmpsuite_b_badbitcount.bmp", "30000 bits per pixel"},
      {"bmp/bmpsuite_b_badheadersize.bmp", "header of 66 bytes"},
      {"bmp/bmpsuite_b_reallybig.bmp", "too large"},
      {"bmp/bmpsuite_q_rgb24jpeg.bmp", "JPEG"},
      {"jpeg/12bit_rose_extract.jpg", "precision 12"},
      {"tiff/empty1bit.tif", "strip 0 holds no bytes"},
      // Its header's words to follow are a design file's 766: a raster all the same.
      {"intergraph/uint32.cot", "data type 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KRT_REQUIRE_TESTDATA(path, c.file);
    const KrtviewRun run = Krtview(path, 64, 64);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("krtview: cannot show " + path + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(run.png));
  }
}

// Tiles of JPEG data carry only their scans: no reader here besides ours decodes them, so the
// pictures are checked for what they must be. The grey one is grey with the full range of an
// aerial photograph, the colour one is coloured; both fill the whole window.
TEST(RasterCoverageJpegTiles, GreyAndColourTilesDrawTheirPictures) {
  struct Case {
    const char* file;
    bool colour;
  };
  for (const Case& c : {Case{"intergraph/frmt30.cot", false}, Case{"intergraph/frmt31.cot", true}}) {
    SCOPED_TRACE(c.file);
    KRT_REQUIRE_TESTDATA(path, c.file);
    const KrtviewRun run = Krtview(path, 200, 150);
    ASSERT_EQ(run.status, 0) << run.err;
    Picture p;
    ASSERT_TRUE(krt::test::ReadPng(run.png.string(), &p.w, &p.h, &p.rgb));
    ASSERT_EQ(p.w, 200);
    ASSERT_EQ(p.h, 150);
    int coloured = 0, lowest = 255, highest = 0;
    std::vector<int> levels(256, 0);
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
      const int r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
      coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
      lowest = std::min(lowest, g), highest = std::max(highest, g);
      ++levels[static_cast<size_t>(g)];
    }
    const int pixels = p.w * p.h;
    if (c.colour) EXPECT_GT(coloured, pixels / 4);
    else EXPECT_EQ(coloured, 0);
    EXPECT_LT(lowest, 40);
    EXPECT_GT(highest, 200);
    // No level holds a tenth of the picture: no tile was left as a flat background.
    EXPECT_LT(*std::max_element(levels.begin(), levels.end()), pixels / 10);
  }
}

// A header without the quality packet leaves the tiles' tables unknown: refused, not guessed.
TEST(RasterCoverageJpegTiles, TilesWithoutTheirQualityAreRefused) {
  KRT_REQUIRE_TESTDATA(path, "intergraph/frmt30.cot");
  std::string bytes = krt::test::ReadWholeFile(path);
  ASSERT_GT(bytes.size(), 1040u);
  bytes[1024] = bytes[1025] = 0;  // the packet list ends before the JPEG packet
  const fs::path copy = fs::path(krt::test::ScratchDir()) / "frmt30-no-quality.cot";
  {
    FILE* f = std::fopen(copy.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const KrtviewRun run = Krtview(copy.string(), 64, 64);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("no quality packet"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(run.png));
  fs::remove(copy);
}

}  // namespace
