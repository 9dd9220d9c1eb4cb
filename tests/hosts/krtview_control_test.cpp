// krtview as a container of the control: the member listing against the interface's tables, and
// scripts that call members by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

struct Finished {
  int exit_code = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

class KrtviewControl : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("krtview-control-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs krtview headless with its output in files, so that a long listing cannot block it.
  Finished Krtview(const std::string& args, const std::string& environment = "") {
    const fs::path out = folder_ / "out", err = folder_ / "err";
    const std::string command = "env -u DISPLAY " + environment + " KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' " + args + " >'" + out.string() +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Finished r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  std::string Script(const std::string& text) {
    const fs::path path = folder_ / "calls.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path folder_;
};

TEST_F(KrtviewControl, TheMemberListingMatchesTheInterfaceTables) {
  const Finished r = Krtview("--members");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> got = Lines(r.out);
  const std::vector<std::string> expected =
      Lines(ReadFile(fs::path(KRT_SOURCE_DIR) / "tests/hosts/members.expected"));
  ASSERT_EQ(got.size(), expected.size());
  size_t members = 0, events = 0;
  std::set<std::string> built;
  for (size_t i = 0; i < got.size(); ++i) {
    // Everything but the last column, which says whether the member's road is built.
    const size_t last = got[i].rfind('\t');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(got[i].substr(0, last), expected[i]) << "line " << i + 1;
    const std::string state = got[i].substr(last + 1);
    EXPECT_TRUE(state == "built" || state == "not built") << got[i];
    std::stringstream fields(got[i]);
    std::string dispid, name, kind;
    std::getline(fields, dispid, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, kind, '\t');
    if (kind == "event") ++events;
    else if (kind != "alias") ++members;
    if (state == "built") built.insert(name);
  }
  EXPECT_EQ(members, 623u);
  EXPECT_EQ(events, 21u);
  for (const char* name : {"AboutBox", "BackColor", "hWnd", "IsFileOpen", "GetDoubleArrayElement",
                           "GetDoubleArrayElementCount", "Zoom", "ScrollLine", "DesignFile",
                           "DesignFileFunction", "ViewNum", "VirtualEraseBuffer", "KrtError", "KrtPrompt",
                           "KrtMouseMove", "KrtMouseOver", "KrtOnChar", "MouseOverTimeToBorn", "ViewRotateByAngle",
                           "DisplayDC", "Place", "KrtDialogs", "UndoToMark", "Fence",
                           "LinkageGetSizeOfCurrent", "LinkageGetUDLStyleCurrent"})
    EXPECT_EQ(built.count(name), 1u) << name;
  EXPECT_EQ(built.count("HpglCreatePlotFile"), 1u);
  EXPECT_EQ(built.count("PrintLabelFont"), 1u);
}

TEST_F(KrtviewControl, AScriptCallsMembersByName) {
  const std::string script = Script(
      "# a fresh control\n"
      "IsFileOpen\n"
      "GetDoubleArrayElement 0\n"
      "Zoom = 4\n"
      "Zoom\n"
      "ScrollPage = 40\n"
      "ScrollPage\n"
      "PrintLabel = \"Sheet \\\"A\\\"\\t1\"\n"
      "PrintLabel\n"
      "ZoomByUors \"1000,2000\"\n"
      "ReferenceFileGetClipBoundary 1 [1.5,2,3]\n"
      "FitZoomFactor = 2.5\n"
      "FitZoomFactor\n"
      "PrintLabelFont\n"
      "PrintLabelFont.Bold = 0\n"
      "PrintLabelFont.size = 9\n"
      "PrintLabelFont.Bold\n"
      "PrintLabelFont.Shadow\n"
      "PrintLabelFont\n"
      "wait 5\n"
      "NoSuchMember ~\n");
  const Finished r = Krtview("--script '" + script + "' --events");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "IsFileOpen -> 0\n"
            "GetDoubleArrayElement -> -142\n"
            "Zoom -> (nothing)\n"
            "Zoom -> 0\n"
            "ScrollPage -> (nothing)\n"
            "ScrollPage -> 40\n"
            "PrintLabel -> (nothing)\n"
            "PrintLabel -> \"Sheet \\\"A\\\"\\t1\"\n"
            "ZoomByUors -> -11\n"
            "ReferenceFileGetClipBoundary -> -11\n"
            "[1.5,2,3]\n"
            "FitZoomFactor -> (nothing)\n"
            "FitZoomFactor -> 2.5\n"
            "PrintLabelFont -> (font \"MS Sans Serif,12,700,0,0,0,0\")\n"
            "PrintLabelFont.Bold -> (nothing)\n"
            "PrintLabelFont.size -> (nothing)\n"
            "PrintLabelFont.Bold -> False\n"
            "PrintLabelFont.Shadow !! 0x80020006 \"Unknown name\"\n"
            "PrintLabelFont -> (font \"MS Sans Serif,9,400,0,0,0,0\")\n"
            "NoSuchMember !! 0x80020006 \"Unknown name\"\n");
}

TEST_F(KrtviewControl, ThePointStringNodeSizeIsTheProcesssEvenWithoutAFile) {
  const std::string script = Script("SetPointStringNodeSize 0\nSetPointStringNodeSize 5\nSetPointStringNodeSize 3\n");
  const Finished r = Krtview("--script '" + script + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "SetPointStringNodeSize -> 3\n"
            "SetPointStringNodeSize -> 0\n"
            "SetPointStringNodeSize -> 5\n");
}

TEST_F(KrtviewControl, ALineThatDoesNotParseStopsTheScriptBeforeAnyCall) {
  const struct {
    const char* text;
    int line;
  } cases[] = {
      {"IsFileOpen\nZoom = \n", 2},
      {"PrintLabel = \"open\n", 1},
      {"ViewPan 1 2 three\n", 1},
      {"# fine\n\nColorTable [1,\"a\"]\n", 3},
      {"wait soon\n", 1},
      {"Zoom = 1 2\n", 1},
      {"PrintLabelFont. = 1\n", 1},
      {"PrintLabelFont.Bold 1\n", 1},
  };
  for (const auto& c : cases) {
    const std::string script = Script(c.text);
    const Finished r = Krtview("--script '" + script + "'");
    EXPECT_EQ(r.exit_code, 2) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_NE(r.err.find(script + ":" + std::to_string(c.line) + ":"), std::string::npos) << r.err;
  }
}

// A working-unit text of a real design goes to UORs and, read out as master, sub and positional
// units, comes back as it was typed.
TEST_F(KrtviewControl, AWorkingUnitTextComesBackFromItsUors) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  const Finished to = Krtview("'" + samp15 + "' --script '" + Script("ConvertWorkingUnitsToUors \"1:0:0\"\n") + "'");
  ASSERT_EQ(to.exit_code, 0) << to.err;
  // The opening of the named file comes first.
  const std::string prefix = "ConvertWorkingUnitsToUors -> ";
  const size_t at = to.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << to.out;
  const size_t from = at + prefix.size();
  const std::string uors = to.out.substr(from, to.out.find('\n', from) - from);
  EXPECT_GT(std::stod(uors), 0);
  const Finished back = Krtview("'" + samp15 + "' --script '" +
                                Script("ReadOutCoordinateFormat = 2\nReadOutCoordinateFormat\nConvertUorsToWorkingUnits " +
                                       uors + "\n") + "'");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  const std::string expected =
      "ReadOutCoordinateFormat -> (nothing)\n"
      "ReadOutCoordinateFormat -> 2\n"
      "ConvertUorsToWorkingUnits -> \"1:0:0\"\n";
  ASSERT_GE(back.out.size(), expected.size()) << back.out;
  EXPECT_EQ(back.out.substr(back.out.size() - expected.size()), expected);
}

// A V8 design reads out in its own units: metres and millimetres, ten UORs a millimetre.
TEST_F(KrtviewControl, AV8DesignReadsOutInItsOwnUnits) {
  KRT_REQUIRE_TESTDATA(v8, "dgn-v8/test_dgnv8.dgn");
  const Finished r = Krtview("'" + v8 + "' --script '" +
                             Script("WorkMasterUnitsName\nWorkSubUnitsName\nReadOutCoordinateFormat = 2\n"
                                    "ConvertUorsToWorkingUnits 12345\n") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string expected =
      "WorkMasterUnitsName -> \"m\"\n"
      "WorkSubUnitsName -> \"mm\"\n"
      "ReadOutCoordinateFormat -> (nothing)\n"
      "ConvertUorsToWorkingUnits -> \"1:234:5\"\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out << r.err;
}

// Every shared design file is described by its first byte and its size, once its folder is
// granted; without the grant the script is refused the file.
TEST_F(KrtviewControl, FileInformationOfEverySharedDesign) {
  KRT_REQUIRE_TESTDATA(designs, "dgn-v7");
  std::string text, expected;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(designs)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string bytes = ReadFile(file);
    ASSERT_FALSE(bytes.empty()) << file;
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    ASSERT_TRUE(first == 0x08 || first == 0xC8) << file;
    text += "GetFileInfo \"" + file.string() + "\" [\"\",\"\"]\n";
    expected += "GetFileInfo -> 5\n[\"" + std::string(first == 0xC8 ? "3D" : "2D") + "\",\"" +
                std::to_string(bytes.size()) + "\"]\n";
  }
  const std::string script = Script(text);
  const Finished granted = Krtview("--script '" + script + "' --allow '" + designs + "'");
  ASSERT_EQ(granted.exit_code, 0) << granted.err;
  EXPECT_EQ(granted.out, expected);

  const std::string one = Script("GetFileInfo \"" + files[0].string() + "\" [\"\"]\n");
  const Finished refused = Krtview("--script '" + one + "' --events");
  EXPECT_EQ(refused.out, "event KrtError 333 \"Access denied: " + files[0].string() + "\"\nGetFileInfo -> -39\n[\"\"]\n");
}

// A container's script switches the levels of a real design and reads them back.
TEST_F(KrtviewControl, SetLevelsReadsBackTheLevelsSwitchedOn) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  const std::string script = Script("SetLevels \"1-3,7\"\nGetLevelString\n");
  const Finished r = Krtview("'" + design + "' --script '" + script + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The design's own open comes first.
  EXPECT_EQ(r.out,
            "DesignFile -> (nothing)\nDesignFileFunction -> (nothing)\n"
            "SetLevels -> 0\nGetLevelString -> \"1,2,3,7\"\n");
}

// A container reads a tagged design's tag sets, its dimension settings and its first dimension
// by name, as the control answers them to any script.
TEST_F(KrtviewControl, TagSetsAndTheFirstDimensionOfATaggedDesign) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/tag.dgn");
  const std::string script = Script(
      "TagSetGetNumberOf\nTagSetGetName 0\nTagGetNumberOf 0\nTagGetName 0 2\nTagGetPrompt 0 0\n"
      "TagGetDefaultValue 0 0\nTagGetNumberOf 1\nTagGetName 0 3\n"
      "DimPrimaryAccuracy\nDimPrimaryAccuracy = 15\nDimPrimaryAccuracy\n"
      "SetFileHandleCurrentElement 1\nSetFilePosCurrentElement 89430\n"
      "DimGetTypeCurrentElement\nDimGetNumberOfCurrentElement\nDimGetTextHeightCurrentElement\n"
      "DimGetTermWidthCurrentElement\nDimGetPrimaryAccCurrentElement\nDimGetWitnessDispCurrentElement\n"
      "DimGetVerticesCurrentElement [0]\nDimGetTextCurrentElement 0\n"
      // The tag at word 27,922; the set index given is not read.
      "SetFilePosCurrentElement 55844\nTagSetGetNameCurrentElement 5\nTagSetGetNameCurrentElement 0\n"
      // The line at the start of the file is no dimension.
      "SetFilePosCurrentElement 0\nDimGetNumberOfCurrentElement\nDimGetTextCurrentElement 0\n");
  const Finished r = Krtview("'" + design + "' --script '" + script + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> expected = {
      "DesignFile -> (nothing)", "DesignFileFunction -> (nothing)",
      "TagSetGetNumberOf -> 1", "TagSetGetName -> \"parcel\"", "TagGetNumberOf -> 3",
      "TagGetName -> \"lot number\"", "TagGetPrompt -> \"Owner?\"", "TagGetDefaultValue -> \"Ning Shao\"",
      "TagGetNumberOf -> -151", "TagGetName -> \"\"",
      "DimPrimaryAccuracy -> 2", "DimPrimaryAccuracy -> (nothing)", "DimPrimaryAccuracy -> 2",
      "SetFileHandleCurrentElement -> 0", "SetFilePosCurrentElement -> -2",
      "DimGetTypeCurrentElement -> \"linear\"", "DimGetNumberOfCurrentElement -> 1",
      "DimGetTextHeightCurrentElement -> 6000", "DimGetTermWidthCurrentElement -> 6000",
      "DimGetPrimaryAccCurrentElement -> 102", "DimGetWitnessDispCurrentElement -> 3",
      "DimGetVerticesCurrentElement -> 6", "[400947658,-1563648141,0,401897235,-1563648141,0,0,0]",
      "DimGetTextCurrentElement -> \"949.58\"",
      "SetFilePosCurrentElement -> 89430", "TagSetGetNameCurrentElement -> \"parcel\"",
      "TagSetGetNameCurrentElement -> \"parcel\"",
      "SetFilePosCurrentElement -> 55844", "DimGetNumberOfCurrentElement -> -5", "DimGetTextCurrentElement -> \"\""};
  EXPECT_EQ(Lines(r.out), expected);
}

// krtview downloads a URL the control is given and the control opens the copy; an answer that is
// no file gives the control's "Cannot download file" and nothing open.
TEST_F(KrtviewControl, AUrlDesignIsDownloadedAndOpened) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  fs::create_directories(folder_ / "served");
  fs::copy_file(design, folder_ / "served/samp15.dgn");
  krt::test::HttpServer server((folder_ / "served").string());
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/cut.dgn", krt::test::HttpServer::Answer::kCutShort);
  fs::copy_file(design, folder_ / "served/cut.dgn");
  for (const char* path : {"/samp15.dgn", "/absent.dgn", "/cut.dgn"}) {
    const bool whole = std::string(path) == "/samp15.dgn";
    const std::string script =
        Script("DesignFile = \"" + server.Url(path) + "\"\nDesignFileFunction = 1\nIsFileOpen\n");
    const Finished r = Krtview("--script '" + script + "'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(whole ? "IsFileOpen -> 1" : "IsFileOpen -> 0"), std::string::npos) << path << r.out;
    EXPECT_EQ(r.err.find("Cannot download file") != std::string::npos, !whole) << path << r.err;
  }
}

TEST_F(KrtviewControl, ADrawingsLayersThroughTheScript) {
  const std::string drawing = krt::test::TestDataFile("dxf/libredwg_sample_2000.dxf");
  if (drawing.empty()) GTEST_SKIP() << "shared test data absent";
  const std::string script = Script(
      "LayerGetNumberOf\nLayerCreateNew \"NAME=walls,COLOR=3\"\nLayerGetNumberOf\n"
      "LayerCreateNew \"NAME=walls,COLOR=3\"\n");
  const Finished r = Krtview("'" + drawing + "' --script '" + script + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Three layers, as ezdxf counts them: "0", "Tavolo 1" and "Defpoints".
  EXPECT_EQ(r.out,
            "DesignFile -> (nothing)\n"
            "DesignFileFunction -> (nothing)\n"
            "LayerGetNumberOf -> 3\n"
            "LayerCreateNew -> 0\n"
            "LayerGetNumberOf -> 4\n"
            "LayerCreateNew -> -167\n");
}

// Pixels of the picture that differ from its top-left corner (the background).
int InkedPixels(const std::string& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!krt::test::ReadPng(png, &w, &h, &rgb) || rgb.size() < 3) return -1;
  int inked = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) ++inked;
  return inked;
}

// Every shared drawing: the three the kit refuses end with the cannot-show message and leave no
// picture; every other one is drawn, with ink where it has line work.
TEST_F(KrtviewControl, EverySharedDrawingIsDrawnOrRefusedWithItsReason) {
  const std::string dir = krt::test::TestDataFile("dxf");
  if (dir.empty()) GTEST_SKIP() << "shared test data absent";
  const std::set<std::string> refused = {"gdal_clusterfuzz-testcase-minimized-dxf_fuzzer-5400376672124928.dxf",
                                         "gdal_insert-too-many-errors.dxf", "libredwg_r1.4_entities.dxf"};
  // Drawings without line work: no entity in model space, points only (as ogrinfo reads them:
  // a pixel each), or texts only.
  const std::set<std::string> no_line_work = {"ezdxf_Minimal_DXF_AC1006.dxf", "ezdxf_Minimal_DXF_AC1009.dxf",
                                              "gdal_header_extended.dxf", "ezdxf_small_r14.dxf",
                                              "gdal_entities_only.dxf", "gdal_insert-recursive-pair.dxf",
                                              "gdal_text.dxf", "gdal_text-fancy.dxf", "ezdxf_text_alignments.dxf",
                                              "ezdxf_caret_encoding.dxf", "ezdxf_dxf_unicode.dxf"};
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const fs::path png = folder_ / (name + ".png");
    const Finished r = Krtview("'" + entry.path().string() + "' --png '" + png.string() + "'");
    if (refused.count(name)) {
      EXPECT_EQ(r.exit_code, 1) << name;
      EXPECT_NE(r.err.find("cannot show"), std::string::npos) << name << r.err;
      EXPECT_FALSE(fs::exists(png)) << name;
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    const int inked = InkedPixels(png.string());
    if (no_line_work.count(name)) EXPECT_GE(inked, 0) << name;
    else EXPECT_GT(inked, 20) << name;
  }
}

// The drawings of the releases before R13 are drawn, each with its line work; the one holding
// only blocks has nothing in model space to draw.
TEST_F(KrtviewControl, EveryPreR13DrawingIsDrawn) {
  const char* const names[] = {"r1.4_entities.dwg", "r2.10_entities.dwg", "r2.10_block.dwg",
                               "r2.6_entities.dwg", "r2.6_dim.dwg", "r9_entities.dwg", "r10_entities.dwg",
                               "r11_entities-2d.dwg", "r11_entities-3d.dwg", "r11_ACEB10.dwg"};
  for (const char* name : names) {
    const std::string path = krt::test::TestDataFile(std::string("dwg/") + name);
    if (path.empty()) GTEST_SKIP() << "shared test data absent";
    const fs::path png = folder_ / (std::string(name) + ".png");
    const Finished r = Krtview("'" + path + "' --png '" + png.string() + "'");
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    if (std::string(name) != "r2.10_block.dwg") EXPECT_GT(InkedPixels(png.string()), 200) << name;
  }
}

// Every R13, R14 and R2000 drawing is drawn; each kind the regenerator cannot draw is named once.
TEST_F(KrtviewControl, EveryR13ToR2000DrawingIsDrawnNamingWhatItCannotDraw) {
  const char* const names[] = {"example_r13.dwg", "example_r14.dwg", "r14_v.dwg", "example_2000.dwg",
                               "sample_2000.dwg", "text_mtext_attdef_r2000.dwg", "2000_entities-2d.dwg",
                               "2000_entities-3d.dwg", "ellipse_r2000.dwg", "line_r2000.dwg",
                               "point2d_r2000.dwg", "triple_circles_r2000.dwg"};
  for (const char* name : names) {
    const std::string path = krt::test::TestDataFile(std::string("dwg/") + name);
    if (path.empty()) GTEST_SKIP() << "shared test data absent";
    const fs::path png = folder_ / (std::string(name) + ".png");
    const Finished r = Krtview("'" + path + "' --png '" + png.string() + "' --size 400x300");
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    // The point drawing holds one point: one pixel.
    EXPECT_GE(InkedPixels(png.string()), std::string(name) == "point2d_r2000.dwg" ? 1 : 50) << name;
    std::set<std::string> named;
    std::stringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" entities are not drawn");
      if (at == std::string::npos) continue;
      const std::string kind = line.substr(0, at).substr(line.rfind(' ', at - 1) + 1);
      EXPECT_TRUE(named.insert(kind).second) << name << ": " << kind << " named twice";
    }
    if (std::string(name) == "example_2000.dwg") {
      // Kinds drawn from their proxy graphics are not among them.
      for (const char* drawn : {"ARC_DIMENSION", "ACAD_TABLE", "MULTILEADER", "WIPEOUT"})
        EXPECT_EQ(named.count(drawn), 0u) << drawn;
    }
  }
}

// A peer's picture of a drawing's line work: GDAL burns its geometries into a grey image of the
// same area and size (row 0 at the top, as krtview's). Empty when the peer is missing or fails.
std::vector<uint8_t> PeerBurn(const std::string& drawing, const double area[4], int side, const fs::path& folder) {
  const fs::path tif = folder / "peer.tif", pgm = folder / "peer.pgm";
  char extent[256];
  std::snprintf(extent, sizeof extent, "-te %.9g %.9g %.9g %.9g -ts %d %d", area[0], area[1], area[2], area[3], side,
                side);
  const std::string burn = "gdal_rasterize -q -burn 255 -ot Byte -init 0 -l entities " + std::string(extent) + " '" +
                           drawing + "' '" + tif.string() + "' >/dev/null 2>&1";
  const std::string grey = "gdal_translate -q -of PNM '" + tif.string() + "' '" + pgm.string() + "' >/dev/null 2>&1";
  if (std::system(burn.c_str()) != 0 || std::system(grey.c_str()) != 0) return {};
  const std::string bytes = ReadFile(pgm);
  // "P5\n<w> <h>\n255\n" then the pixels.
  std::istringstream header(bytes);
  std::string magic;
  int w = 0, h = 0, max = 0;
  header >> magic >> w >> h >> max;
  if (magic != "P5" || w != side || h != side) return {};
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  if (bytes.size() < start + static_cast<size_t>(side) * side) return {};
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(start),
                              bytes.begin() + static_cast<long>(start) + static_cast<long>(side) * side);
}

// The extent GDAL reads for the drawing's entities; false without the peer.
bool PeerExtent(const std::string& drawing, double e[4]) {
  FILE* p = ::popen(("ogrinfo -ro -so -al '" + drawing + "' 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, p))
    if (std::sscanf(line, "Extent: (%lf, %lf) - (%lf, %lf)", &e[0], &e[1], &e[2], &e[3]) == 4) found = true;
  ::pclose(p);
  return found;
}

// The share of the inked pixels of `a` with an inked pixel of `b` at most 2 pixels away.
double ShareNear(const std::vector<bool>& a, const std::vector<bool>& b, int side) {
  int inked = 0, near = 0;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      if (!a[static_cast<size_t>(y * side + x)]) continue;
      ++inked;
      bool hit = false;
      for (int dy = -2; dy <= 2 && !hit; ++dy)
        for (int dx = -2; dx <= 2 && !hit; ++dx) {
          const int u = x + dx, v = y + dy;
          hit = u >= 0 && v >= 0 && u < side && v < side && b[static_cast<size_t>(v * side + u)];
        }
      near += hit ? 1 : 0;
    }
  return inked ? static_cast<double>(near) / inked : 0.0;
}

// Line work drawn on the same area as GDAL burns it: nine pixels in ten of either picture lie
// within 2 pixels of the other's ink (OCS, extrusion -1, splines, inserts, polylines, solids).
TEST_F(KrtviewControl, LineWorkLiesWhereTheGdalPeerBurnsIt) {
  const std::string dir = krt::test::TestDataFile("dxf");
  if (dir.empty()) GTEST_SKIP() << "shared test data absent";
  if (std::system("command -v gdal_rasterize >/dev/null 2>&1 && command -v ogrinfo >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GDAL's tools absent";
  const char* files[] = {"gdal_LWPOLYLINE-OCS.dxf",  "gdal_ellipse_z_extrusion_minus_1.dxf",
                         "gdal_spline_qcad.dxf",     "gdal_block-insert-order.dxf",
                         "gdal_polyline_smooth.dxf", "gdal_circle.dxf",
                         "gdal_solid.dxf",           "libredwg_r11_entities-2d.dxf"};
  const int side = 400;
  for (const char* name : files) {
    const std::string path = dir + "/" + name;
    double e[4];
    ASSERT_TRUE(PeerExtent(path, e)) << name;
    // A square area around the extent with a margin, so no aspect rule widens either picture.
    const double half = std::max(e[2] - e[0], e[3] - e[1]) * 0.55, cx = (e[0] + e[2]) / 2, cy = (e[1] + e[3]) / 2;
    const double area[4] = {cx - half, cy - half, cx + half, cy + half};
    const std::vector<uint8_t> peer = PeerBurn(path, area, side, folder_);
    ASSERT_EQ(peer.size(), static_cast<size_t>(side * side)) << name;
    char args[256];
    std::snprintf(args, sizeof args, " --size %dx%d --area %.9g,%.9g,%.9g,%.9g", side, side, area[0], area[1],
                  area[2], area[3]);
    const fs::path png = folder_ / (std::string(name) + ".png");
    const Finished r = Krtview("'" + path + "' --png '" + png.string() + "'" + args);
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(krt::test::ReadPng(png.string(), &w, &h, &rgb)) << name;
    ASSERT_EQ(w, side);
    ASSERT_EQ(h, side);
    std::vector<bool> ours(static_cast<size_t>(side * side)), theirs(static_cast<size_t>(side * side));
    for (size_t i = 0; i < ours.size(); ++i) {
      ours[i] = rgb[3 * i] != rgb[0] || rgb[3 * i + 1] != rgb[1] || rgb[3 * i + 2] != rgb[2];
      theirs[i] = peer[i] != 0;
    }
    EXPECT_GE(ShareNear(theirs, ours, side), 0.9) << name << ": GDAL's line pixels near krtview's";
    EXPECT_GE(ShareNear(ours, theirs, side), 0.9) << name << ": krtview's ink near GDAL's lines";
  }
}

// A server that announces a file and then sends nothing more: the download ends by the
// low-speed limit (shortened here, so the check does not wait a minute) with the control's
// "Cannot download file", and nothing is opened.
TEST_F(KrtviewControl, AStalledDownloadEndsWithCannotDownloadFile) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  fs::create_directories(folder_ / "served");
  fs::copy_file(design, folder_ / "served/stall.dgn");
  krt::test::HttpServer server((folder_ / "served").string());
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/stall.dgn", krt::test::HttpServer::Answer::kStall);
  const std::string url = server.Url("/stall.dgn");
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Finished scripted = Krtview(
      "--script '" + Script("DesignFile = \"" + url + "\"\nDesignFileFunction = 1\nIsFileOpen\n") + "'",
      "KRTVIEW_STALL_SECONDS=2");
  EXPECT_EQ(scripted.exit_code, 0) << scripted.err;
  EXPECT_NE(scripted.out.find("IsFileOpen -> 0"), std::string::npos) << scripted.out;
  EXPECT_NE(scripted.err.find("Cannot download file"), std::string::npos) << scripted.err;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "the stall held krtview";
}

}  // namespace
