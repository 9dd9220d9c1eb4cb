// krtview's script places a line in a copy of a real R2000 DXF drawing opened for editing,
// exports the drawing as DXF and as DWG (the version question answered yes) and closes it: the
// peers read the line in both exports and in the copy, which the close saved in its own form. An
// R14 drawing is saved on close in its version; a kind an R12 drawing lacks is refused when placed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/kit_errors.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The peer's model space of a DXF file: one line a entity, "KIND" or "LINE x1 y1 x2 y2".
std::string PeerModelSpace(const std::string& path) {
  const krt::test::ProgramOutcome peer = krt::test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\n"
       "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n"
       "  t=e.dxftype()\n"
       "  print(t if t!='LINE' else 'LINE %g %g %g %g' % (e.dxf.start.x,e.dxf.start.y,e.dxf.end.x,e.dxf.end.y))\n",
       path});
  EXPECT_EQ(peer.exit_code, 0) << peer.err;
  return peer.out;
}

// GDAL's CAD driver on a DWG file: one line a feature, its geometry.
std::vector<std::string> OgrGeometries(const std::string& path) {
  const krt::test::ProgramOutcome peer = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", path});
  EXPECT_EQ(peer.exit_code, 0) << peer.err;
  std::vector<std::string> out;
  std::istringstream lines(peer.out);
  bool feature = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("OGRFeature(", 0) == 0) feature = true;
    else if (feature && line.rfind("  ", 0) == 0 && line.find(" (") != std::string::npos && line.find("=") == std::string::npos)
      out.push_back(line.substr(2)), feature = false;
  }
  return out;
}

bool HaveEzdxf() {
  return fs::exists("/usr/bin/python3") &&
         krt::test::RunProgram("/usr/bin/python3", {"-c", "import ezdxf"}).exit_code == 0;
}

TEST(KrtviewDwgSave, PlacedLineIsInTheExportAndInTheCopySavedOnClose) {
  KRT_REQUIRE_TESTDATA(source, "dxf/libredwg_sample_2000.dxf");
  // Each peer checks what it reads where scripts/setup installed it.
  const bool ezdxf = HaveEzdxf(), ogrinfo = fs::exists("/usr/bin/ogrinfo");
  if (!ezdxf && !ogrinfo) GTEST_SKIP() << "python3-ezdxf and gdal-bin absent (scripts/setup installs them)";
  const fs::path folder = fs::temp_directory_path() / ("krtview-dwgsave-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy = folder / "copy.dxf", exported = folder / "exported.dxf", as_dwg = folder / "exported.dwg";
  fs::copy_file(source, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  const std::string before = ezdxf ? PeerModelSpace(copy.string()) : "";
  // A drawing's points are three numbers each; the interface reads three past a point's first.
  const std::string script = "DesignFile = \"" + copy.string() + "\"\nDesignFileFunction = 4\n" +
                             "PlaceLineByUors [0,0,0,100,50,0,0,0]\n" + "FileSaveAsDxf \"" + exported.string() +
                             "\" 0\n" + "FileSaveAsDwg \"" + as_dwg.string() + "\" 0\nDesignFileFunction = 2\n";
  const fs::path script_path = folder / "calls.txt";
  std::ofstream(script_path, std::ios::binary) << script;
  const fs::path out = folder / "out", err = folder / "err";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() +
                              "' '" + std::string(KRTVIEW_PATH) + "' --answer yes --script '" + script_path.string() + "' >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  const std::string printed = krt::test::ReadWholeFile(out.string());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile(err.string());
  EXPECT_NE(printed.find("PlaceLineByUors -> 0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("FileSaveAsDxf -> 0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("FileSaveAsDwg -> 0\n"), std::string::npos) << printed;
  // Six entities before, seven after, the placed line last.
  const std::string want = before + "LINE 0 0 100 50\n";
  if (ezdxf) {
    EXPECT_EQ(PeerModelSpace(exported.string()), want);
    EXPECT_EQ(PeerModelSpace(copy.string()), want);
  }
  // The DWG: the seven features, the placed line last.
  if (ogrinfo) {
    const std::vector<std::string> features = OgrGeometries(as_dwg.string());
    EXPECT_EQ(features.size(), 7u);
    EXPECT_EQ(std::count(features.begin(), features.end(), "LINESTRING Z (0 0 0,100 50 0)"), 1) << printed;
  }
  fs::remove_all(folder);
}

// What krtview prints for a script run on a copy of a shared drawing, in a folder of its own.
struct ScriptRun {
  std::string printed;
  fs::path copy;
};
ScriptRun RunOnCopy(const fs::path& folder, const std::string& source, const std::string& name, const std::string& calls) {
  ScriptRun run;
  run.copy = folder / name;
  fs::copy_file(source, run.copy, fs::copy_options::overwrite_existing);
  fs::permissions(run.copy, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path script_path = folder / "calls.txt", out = folder / "out", err = folder / "err";
  std::ofstream(script_path, std::ios::binary) << "DesignFile = \"" + run.copy.string() + "\"\nDesignFileFunction = 4\n" + calls +
                                                      "DesignFileFunction = 2\n";
  const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' --script '" + script_path.string() + "' >'" + out.string() +
                              "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << krt::test::ReadWholeFile(err.string());
  run.printed = krt::test::ReadWholeFile(out.string());
  return run;
}

// The kit's model-space kinds of a saved file, in order.
std::vector<std::string> KitModelKinds(const fs::path& path) {
  platform::dwgkit::Drawing d;
  platform::dwgkit::KitStatus status;
  std::vector<std::string> out;
  EXPECT_TRUE(platform::dwgkit::ReadDrawingFile(path.c_str(), &d, &status)) << platform::dwgkit::KitErrorText(status);
  if (const platform::dwgkit::Block* model = d.ModelSpace())
    for (uint32_t r : model->entities) out.emplace_back(d.KindName(d.records[r]));
  return out;
}

// A line placed in a copy of an R14 drawing and the drawing closed: the close writes it over in
// AC1014, with no error, the line after the drawing's own entities. An ellipse placed in a copy of
// an R12 DXF is refused (-8, nothing reported done) and the file is left as it was.
TEST(KrtviewDwgSave, EachDrawingIsSavedOnCloseInItsOwnVersion) {
  KRT_REQUIRE_TESTDATA(r14, "dwg/r14_v.dwg");
  KRT_REQUIRE_TESTDATA(r12, "dxf/libredwg_r11_entities-2d.dxf");
  const fs::path folder = fs::temp_directory_path() / ("krtview-ownversion-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::string> before = KitModelKinds(r14);
  const ScriptRun line = RunOnCopy(folder, r14, "r14.dwg", "PlaceLineByUors [0,0,0,100,50,0,0,0]\n");
  EXPECT_NE(line.printed.find("PlaceLineByUors -> 0\n"), std::string::npos) << line.printed;
  EXPECT_EQ(line.printed.find("event KrtError"), std::string::npos) << line.printed;
  EXPECT_EQ(krt::test::ReadWholeFile(line.copy.string()).substr(0, 6), "AC1014");
  std::vector<std::string> want = before;
  want.push_back("LINE");
  EXPECT_EQ(KitModelKinds(line.copy), want);
  EXPECT_EQ(want.size(), 18u);

  const std::string r12_bytes = krt::test::ReadWholeFile(r12);
  // Three points, each read as three numbers past its first.
  const ScriptRun ellipse = RunOnCopy(folder, r12, "r12.dxf", "PlaceEllipseByUors [0,0,0,10,0,0,0,5,0,0,0]\n");
  EXPECT_NE(ellipse.printed.find("PlaceEllipseByUors -> -8\n"), std::string::npos) << ellipse.printed;
  EXPECT_EQ(ellipse.printed.find("KrtCommandDone"), std::string::npos) << ellipse.printed;
  EXPECT_EQ(krt::test::ReadWholeFile(ellipse.copy.string()), r12_bytes);
  fs::remove_all(folder);
}

}  // namespace
