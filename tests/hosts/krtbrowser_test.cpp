// The browser stand-in with the built plug-in: a design served on loopback (with and without
// Content-Length) opens at its last block, the print shows the frame and black ink on white, the
// page shows what the print shows above its status strip, an options file that asks to conserve
// memory changes nothing, and bad arguments are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/support/child_process.h"
#include "tests/support/http_server.h"
#include "tests/support/package_writer.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using Outcome = krt::test::ProgramOutcome;

constexpr int kStrip = 20;  // the status strip's height

Outcome RunBrowser(const std::vector<std::string>& args) { return krt::test::RunProgram(KRTBROWSER_PATH, args); }

struct Ink {
  int frame = 0, black = 0, white = 0, other = 0;
};

// Counts the page's pixels: the frame's at the page's edges, the rest inside.
Ink ReadPrint(const std::string& png, int* w, int* h) {
  std::vector<uint8_t> rgb;
  Ink ink;
  if (!krt::test::ReadPng(png, w, h, &rgb)) return ink;
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x) {
      const uint8_t* p = &rgb[static_cast<size_t>((y * *w + x) * 3)];
      const bool edge = x == 0 || y == 0 || x == *w - 1 || y == *h - 1;
      if (edge) {
        ink.frame += p[0] == 244 && p[1] == 128 && p[2] == 128;
      } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        ++ink.black;
      } else if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        ++ink.white;
      } else {
        ++ink.other;
      }
    }
  return ink;
}

class BrowserStandIn : public ::testing::TestWithParam<krt::test::HttpServer::Answer> {};

TEST_P(BrowserStandIn, PrintsSamp15ServedOnLoopback) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  krt::test::HttpServer server(fs::path(samp15).parent_path().string());
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/samp15.dgn", GetParam());
  const std::string print = krt::test::ScratchDir() + "/print" + std::to_string(static_cast<int>(GetParam())) + ".png";
  const Outcome o = RunBrowser({"--plugin", KRT_PLUGIN_MODULE, "--block", "4096", "--size", "800x600", "--print",
                                print, server.Url("/samp15.dgn")});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_NE(o.out.find("design opened at block 88 of 88\n"), std::string::npos) << o.out;
  int w = 0, h = 0;
  const Ink ink = ReadPrint(print, &w, &h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  EXPECT_EQ(ink.frame, 2 * 800 + 2 * 598) << "the whole frame";
  EXPECT_GT(ink.black, 1000) << "the elements print black";
  EXPECT_GT(ink.white, ink.black) << "the paper stays white";
  EXPECT_EQ(ink.other, 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLength, BrowserStandIn,
                         ::testing::Values(krt::test::HttpServer::Answer::kFile,
                                           krt::test::HttpServer::Answer::kNoLength));

// Intersection over union of two masks of one size.
double InkIoU(const krt::test::Ink& a, const krt::test::Ink& b) {
  int both = 0, either = 0;
  for (size_t i = 0; i < a.on.size() && i < b.on.size(); ++i) {
    both += a.on[i] && b.on[i];
    either += a.on[i] || b.on[i];
  }
  return either ? static_cast<double>(both) / either : 0;
}

TEST(BrowserStandInPage, PageShowsWhatThePrintShowsAboveTheStatusStrip) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  krt::test::HttpServer server(fs::path(samp15).parent_path().string());
  ASSERT_TRUE(server.Running());
  const std::string page = krt::test::ScratchDir() + "/page.png", print = krt::test::ScratchDir() + "/page-print.png";
  const Outcome o = RunBrowser({"--plugin", KRT_PLUGIN_MODULE, "--size", "800x600", "--png", page, "--print", print,
                                server.Url("/samp15.dgn")});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  int pw = 0, ph = 0, w = 0, h = 0;
  std::vector<uint8_t> page_rgb, print_rgb;
  ASSERT_TRUE(krt::test::ReadPng(page, &pw, &ph, &page_rgb));
  ASSERT_TRUE(krt::test::ReadPng(print, &w, &h, &print_rgb));
  ASSERT_GT(pw, kStrip);
  ASSERT_GT(ph, kStrip);
  const krt::test::Ink page_ink = krt::test::InkOf(pw, ph, page_rgb);
  // The print draws the view scaled from the page's client width to the printed width, one pixel
  // inside the frame; its ink is black.
  const double scale = static_cast<double>(w - 1) / pw;
  const int above = ph - kStrip;
  krt::test::Ink view{pw, above, {}}, printed{pw, above, {}};
  view.on.assign(static_cast<size_t>(pw) * above, 0);
  printed.on = view.on;
  for (int y = 0; y < above; ++y)
    for (int x = 0; x < pw; ++x) {
      const size_t at = static_cast<size_t>(y) * pw + x;
      view.on[at] = page_ink.on[at];
      const int px = static_cast<int>(x * scale + 0.5), py = static_cast<int>(y * scale + 0.5);
      if (px <= 0 || py <= 0 || px >= w - 1 || py >= h - 1) continue;
      const uint8_t* c = &print_rgb[static_cast<size_t>((py * w + px) * 3)];
      printed.on[at] = c[0] == 0 && c[1] == 0 && c[2] == 0;
    }
  EXPECT_GT(krt::test::Count(view), 1000) << "the page shows the design";
  // Both frame the design alike: the ink's bounds agree within two pixels on every side, so a
  // page fitted to the whole window, or shifted by the strip, shows here.
  const auto bounds = [](const krt::test::Ink& ink) {
    std::array<int, 4> b{ink.w, ink.h, -1, -1};
    for (int y = 0; y < ink.h; ++y)
      for (int x = 0; x < ink.w; ++x)
        if (ink.on[static_cast<size_t>(y) * ink.w + x])
          b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
  };
  const std::array<int, 4> page_bounds = bounds(view), print_bounds = bounds(printed);
  for (int side = 0; side < 4; ++side)
    EXPECT_NEAR(page_bounds[static_cast<size_t>(side)], print_bounds[static_cast<size_t>(side)], 2) << "side " << side;
  // The print draws a text under its smallest readable size as the page does, as one line;
  // lines fall a pixel or two apart with the print's own scale. Nearly all the page's ink lies
  // within a pixel of the print's, and with two pixels of tolerance most of either lies on the
  // other.
  const krt::test::Ink near_view = krt::test::Dilated(krt::test::Dilated(view));
  EXPECT_GE(InkIoU(near_view, krt::test::Dilated(krt::test::Dilated(printed))), 0.9);
  EXPECT_LE(krt::test::MatchInk(printed, view).beyond, krt::test::Count(view) / 100);
  // The strip: the same rows of the view's width along the bottom, none of them the view's
  // background.
  int strip_background = 0;
  for (int y = above; y < ph; ++y)
    for (int x = 0; x < pw; ++x) strip_background += !page_ink.on[static_cast<size_t>(y) * pw + x];
  EXPECT_LT(strip_background, pw * kStrip / 10) << "a status strip along the bottom";
}

TEST(BrowserStandInOptions, ConserveMemoryInTheOptionsFileChangesNothing) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  // The plug-in reads the options file beside itself: a copy of it goes into a folder of its own.
  const std::string folder = krt::test::ScratchDir() + "/conserve";
  fs::create_directories(folder);
  const std::string library = folder + "/libnpmorvane.so";
  fs::copy_file(KRT_PLUGIN_MODULE, library, fs::copy_options::overwrite_existing);
  krt::test::WriteScratchFile("conserve/morvane.ctr", "CONSERVEMEMORY=YES\n");
  const std::string print = folder + "/print.png";
  const Outcome o = RunBrowser({"--plugin", library, "--block", "4096", "--size", "400x300", "--print", print, samp15});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_NE(o.out.find("design opened at block 88 of 88\n"), std::string::npos) << o.out;
  int w = 0, h = 0;
  EXPECT_GT(ReadPrint(print, &w, &h).black, 200);
}

TEST(BrowserStandInOptions, BadArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } const cases[] = {
      {{"x.dgn"}, "--plugin LIB is required"},
      {{"--plugin", "p.so"}, "SOURCE is required"},
      {{"--plugin", "p.so", "--block", "0", "x.dgn"}, "--block needs a positive number"},
      {{"--plugin", "p.so", "--size", "800", "x.dgn"}, "--size needs WIDTHxHEIGHT"},
      {{"--plugin", "p.so", "--attr", "novalue", "x.dgn"}, "--attr needs NAME=VALUE"},
      {{"--plugin", "p.so", "--what", "x.dgn"}, "unknown option --what"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunBrowser(c.args);
    EXPECT_EQ(o.exit_code, 2) << c.message;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), std::string("krtbrowser: ") + c.message);
  }
  const Outcome missing = RunBrowser({"--plugin", KRT_PLUGIN_MODULE, "/nonexistent/x.dgn"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot read /nonexistent/x.dgn"), std::string::npos) << missing.err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(BrowserStandInCalls, StreamsInBlocksAndAnswersRequestsWithoutTarget) {
  const std::string folder = krt::test::ScratchDir() + "/calls";
  fs::create_directories(folder);
  krt::test::WriteScratchFile("calls/page.dgn", "abcdefgh");
  krt::test::WriteScratchFile("calls/answer.txt", "hello");
  const std::string page = fs::canonical(folder + "/page.dgn").string();
  const std::string base = "file://" + fs::canonical(folder).string() + "/";
  const Outcome o = RunBrowser({"--plugin", KRT_BROWSER_TEST_PLUGIN, "--block", "4", "--size", "64x48", "--attr",
                                "autostart=true", page});
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // The plug-in takes 3 bytes at a time; the request with a target is only told.
  const std::vector<std::string> expected = {
      "plugin initialize 9",
      "plugin new image/x-dgn 1 src=" + page + " autostart=true",
      "plugin window 64x48",
      "geturl answer.txt?refattach -",
      "geturl http://example.test/page.html _blank",
      "plugin stream " + base + "page.dgn 8",
      "plugin write 0 3",
      "plugin write 3 3",
      "plugin write 6 2",
      "plugin end " + base + "page.dgn 0",
      "plugin stream " + base + "answer.txt 5",
      "plugin write 0 3",
      "plugin write 3 2",
      "plugin end " + base + "answer.txt 0",
      "plugin destroy",
      "plugin shutdown"};
  EXPECT_EQ(Lines(o.out), expected) << o.out;
}

TEST(BrowserStandInCalls, AStreamWithoutContentLengthHasNoEnd) {
  const std::string folder = krt::test::ScratchDir() + "/nolength";
  fs::create_directories(folder);
  krt::test::WriteScratchFile("nolength/page.dgn", "abcdefgh");
  krt::test::HttpServer server(folder);
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/page.dgn", krt::test::HttpServer::Answer::kNoLength);
  const Outcome o = RunBrowser({"--plugin", KRT_BROWSER_TEST_PLUGIN, server.Url("/page.dgn")});
  const std::vector<std::string> lines = Lines(o.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plugin stream " + server.Url("/page.dgn") + " 0"), lines.end())
      << o.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plugin end " + server.Url("/page.dgn") + " 0"), lines.end())
      << o.out;
}

// The stream announces the length the server gave: a body that falls short never looks whole and
// ends with a network error.
TEST(BrowserStandInCalls, ABodyCutShortAnnouncesItsWholeLengthAndFails) {
  const std::string folder = krt::test::ScratchDir() + "/cutshort";
  fs::create_directories(folder);
  krt::test::WriteScratchFile("cutshort/page.dgn", std::string(1000, 'a'));
  krt::test::HttpServer server(folder);
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/page.dgn", krt::test::HttpServer::Answer::kCutShort);
  const Outcome o = RunBrowser({"--plugin", KRT_BROWSER_TEST_PLUGIN, server.Url("/page.dgn")});
  const std::vector<std::string> lines = Lines(o.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plugin stream " + server.Url("/page.dgn") + " 1000"), lines.end())
      << o.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "plugin end " + server.Url("/page.dgn") + " 1"), lines.end())
      << o.out;
}

// A design whose body stops short of the length its answer announced never opens: the window
// says "Download failed" in ink rather than stay white.
TEST(BrowserStandInPage, ADesignCutShortShowsThatTheDownloadFailed) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  const std::string folder = krt::test::ScratchDir() + "/cutshort-design";
  fs::create_directories(folder);
  krt::test::WriteScratchFile("cutshort-design/samp15.dgn", krt::test::ReadWholeFile(samp15));
  krt::test::HttpServer server(folder);
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/samp15.dgn", krt::test::HttpServer::Answer::kCutShort);
  const std::string page = folder + "/page.png";
  const Outcome o = RunBrowser({"--plugin", KRT_PLUGIN_MODULE, "--size", "400x300", "--png", page,
                                server.Url("/samp15.dgn")});
  ASSERT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.out.find("design opened"), std::string::npos) << o.out;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(page, &w, &h, &rgb));
  const int ink = krt::test::Count(krt::test::InkOf(w, h, rgb));
  EXPECT_GT(ink, 20) << "the window shows the failure";
  EXPECT_LT(ink, w * h / 10) << "a line of text, no design";
}

// A package's view parameters change what the page shows: only level 63, which holds nothing of
// the design, leaves the view without its ink.
TEST(BrowserStandInPage, APackagesViewParametersApplyToThePage) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  auto ink = [&](const std::string& parameters) {
    krt::test::PackageWriter w;
    w.Add(2, "SAMP15.DGN", "samp15.dgn", krt::test::ReadWholeFile(samp15));
    std::string bytes = w.Bytes();
    std::copy(parameters.begin(), parameters.end(), bytes.begin() + 844);
    const std::string package = krt::test::WriteScratchFile("parameters.pkg", bytes);
    const std::string page = krt::test::ScratchDir() + "/parameters.png";
    const Outcome o = RunBrowser({"--plugin", KRT_PLUGIN_MODULE, "--size", "400x300", "--png", page, package});
    EXPECT_EQ(o.exit_code, 0) << o.err;
    int w2 = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(krt::test::ReadPng(page, &w2, &h, &rgb));
    krt::test::Ink all = krt::test::InkOf(w2, h, rgb);
    // Above the status strip only.
    all.on.resize(static_cast<size_t>(w2) * static_cast<size_t>(h - kStrip));
    return krt::test::Count(all);
  };
  const int plain = ink(""), levelled = ink("levels=63");
  EXPECT_GT(plain, 500) << "the design shows";
  EXPECT_LT(levelled, plain / 10) << "only level 63 is on";
}

}  // namespace
