// The options file read into the user options and written back in its fixed order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/options_file.h"
#include "platform/system/files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Every test goes through the engine's own options object: Read fills it from a scratch file,
// Value looks into its list of SET names, and the writing tests hand the same object to
// WriteOptionsFile, which writes to whatever OptionsFilePath holds at that moment.
class OptionsFile : public test::EngineTest {
 protected:
  // The reference is to the engine's single options object, so a second Read overwrites what the
  // first one returned. OptionsFilePath is left pointing at morvane.ctr; a test that writes
  // elsewhere must change it first.
  UserOptions& Read(const std::string& text) {
    UserOptions& o = Engine().dialogs.options;
    o.OptionsFilePath = test::WriteScratchFile("morvane.ctr", text);
    EXPECT_EQ(ReadOptionsFile(0, o), 0);
    return o;
  }
  // The "(none)" result keeps a name that was not found apart from a name found with an empty
  // value.
  static std::string Value(const UserOptions& o, const char* name) {
    std::string value;
    return FindNameValue(o.NameList, name, &value, 0) == 1 ? value : "(none)";
  }
};

TEST_F(OptionsFile, AnEmptyFileGivesTheDefaults) {
  const UserOptions& o = Read("");
  EXPECT_TRUE(o.BitmapDisplay && o.PartialUpdate && o.RedlineSameDirectory && o.RedlineSameLevel && o.ScrollBars &&
              o.FirstOpen && o.FlyByHints && o.CoordinateReadout && o.AskRedline && o.Ctl3d && o.InvertRaster &&
              o.RasterWhiteBack && o.RedlineReadTcb && o.Monochrome && o.PrintWhiteAsBlack);
  EXPECT_FALSE(o.ConserveMemory || o.FullScreen || o.DgnScreen || o.ReferenceFileDefault || o.RasterFileDefault ||
               o.RasterNoHardcode || o.SeedFileDefault || o.RedlineUseView || o.Metric);
  EXPECT_EQ(o.UndoCount, "64");
  EXPECT_EQ(o.RedlineLevel, "");
  EXPECT_EQ(o.ViewToOpen, "");
  EXPECT_EQ(o.HighlightColor, 0xFFFFFFu);
  // The sampled weights follow half the index, rounded down: 0 gives 0, 3 gives 1 and 31 gives 15.
  // The print widths below equal the index instead.
  EXPECT_EQ(o.WeightPixels[0], 0);
  EXPECT_EQ(o.WeightPixels[3], 1);
  EXPECT_EQ(o.WeightPixels[31], 15);
  EXPECT_EQ(o.PrintPixels[31], 31);
  EXPECT_EQ(o.PlotWidthByColor[0], -1);
  EXPECT_EQ(o.PlotWidthByColor[255], -1);
}

TEST_F(OptionsFile, LinesByTheirKeys) {
  // Each row is a whole options file with a check on the result. The colour rows show the packing,
  // first number in the lowest byte: for 257,-1,3x,9 the value 257 keeps its low byte 01, -1
  // becomes FF, 3x is read as 3 and the fourth number is dropped, giving 0x03FF01.
  const struct {
    const char* text;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    bool (*check)(const UserOptions&);
    const char* what;
  } cases[] = {
      {"BITMAP=NO\nPARTIALUPDATE=NO\nCONSERVEMEMORY=YES\n",
       [](const UserOptions& o) { return o.BitmapDisplay && o.PartialUpdate && !o.ConserveMemory; }, "forced"},
      {"monochrome=maybe\n", [](const UserOptions& o) { return o.Monochrome; }, "monochrome"},
      {"MONOCHROME=no\n", [](const UserOptions& o) { return !o.Monochrome; }, "monochrome no"},
      {"Scrollbars=no\n", [](const UserOptions& o) { return !o.ScrollBars; }, "scroll bars"},
      {"METRIC=yes\nFULLSCREEN=Yes\nFIRSTOPEN=NO\n",
       [](const UserOptions& o) { return o.Metric && o.FullScreen && !o.FirstOpen; }, "yes and no"},
      {"FULLSCREEN=1\nCTL3D=0\n", [](const UserOptions& o) { return !o.FullScreen && o.Ctl3d; }, "only YES and NO"},
      {"HIGHLIGHTCOLOR=255 0 0\n", [](const UserOptions& o) { return o.HighlightColor == 0xFF; }, "blanks"},
      {"HIGHLIGHTCOLOR=255,0,0\n", [](const UserOptions& o) { return o.HighlightColor == 0xFF; }, "commas"},
      {"HIGHLIGHTCOLOR=1 2\n", [](const UserOptions& o) { return o.HighlightColor == 0x0201; }, "short"},
      {"HIGHLIGHTCOLOR=257,-1,3x,9\n", [](const UserOptions& o) { return o.HighlightColor == 0x03FF01; }, "low bytes"},
      {"WEIGHTPIXELS=1,2,3\n",
       [](const UserOptions& o) {
         // A short list replaces the leading entries and leaves the rest at their defaults, so
         // index 3 is still 1 and index 31 still 15.
         return o.WeightPixels[0] == 1 && o.WeightPixels[2] == 3 && o.WeightPixels[3] == 1 && o.WeightPixels[31] == 15;
       },
       "weights"},
      {"A=B=C=D\nREDLINELEV=1=2=3\n", [](const UserOptions& o) { return o.RedlineLevel.empty(); }, "four fields"},
      {"REDLINELEV=12345678\n", [](const UserOptions& o) { return o.RedlineLevel == "12345"; }, "cut"},
      {"UNDONUM\n", [](const UserOptions& o) { return o.UndoCount.empty(); }, "no equals"},
      {"  \tVIEWTOOPEN = Plan \t\r\n", [](const UserOptions& o) { return o.ViewToOpen == "Plan"; }, "trimmed"},
      {"x\nab\n", [](const UserOptions& o) { return o.UndoCount == "64"; }, "short lines"},
  };
  // All rows share one options object, so this also needs every read to start from the defaults:
  // the UNDONUM row leaves UndoCount empty, yet the last row, which has no usable line, must find
  // "64" again.
  for (const auto& c : cases) EXPECT_TRUE(c.check(Read(c.text))) << c.what;

  const std::string long_path(2500, 'p');
  // The first line has 12 + 2500 = 2512 characters, 513 more than are read. That tail must not
  // spoil the SEEDFILEPATH line after it.
  const UserOptions& o = Read("REFFILEPATH=" + long_path + "\nSEEDFILEPATH=" + long_path + "\n");
  // A line is read up to 1999 characters, key included.
  EXPECT_EQ(o.ReferenceSearchPath, std::string(1999 - 12, 'p'));
  // This field has a smaller limit of its own, 259 characters, well below what the line limit
  // would let through.
  EXPECT_EQ(o.SeedFilePath, std::string(259, 'p'));
}

TEST_F(OptionsFile, SetLinesDefineNamesAndTheFirstWins) {
  // The four lines cover blanks round the equals sign, a repeated name, an empty value and a
  // lower-case keyword with a lower-case name.
  const UserOptions& o = Read("SET TEMPDIR = c:\\temp\nSET TEMPDIR=d:\\other\nSET EMPTY=\nset lib=/l\n");
  EXPECT_EQ(Value(o, "TEMPDIR"), "c:\\temp");
  // A SET line without a value defines no name at all; an empty value would have come back as ""
  // here.
  EXPECT_EQ(Value(o, "EMPTY"), "(none)");
  EXPECT_EQ(Value(o, "LIB"), "/l");
  // Reading again starts from no names.
  EXPECT_EQ(Value(Read("SET OTHER=1\n"), "TEMPDIR"), "(none)");
}

TEST_F(OptionsFile, WrittenInTheFixedOrderAndReadBack) {
  // The input is in another order than the output and names few keys, so the expected text shows
  // both the fixed order and that keys left at their defaults are written too.
  UserOptions& o = Read(
      "HIGHLIGHTCOLOR=255,0,0\nWEIGHTPIXELS=1,2,3\nCONSERVEMEMORY=YES\nREDLINELEV=7\nVIEWTOOPEN=Plan\n"
      "SET TEMPDIR=c:\\temp\nMETRIC=YES\nREFFILEPATH=/a;/b\n");
  o.ConserveMemory = true;  // written as YES only while set
  WriteOptionsFile(o);
  const std::string written = test::ReadWholeFile(o.OptionsFilePath);
  // The colour was read with commas and is written with blanks. The weights are the three that
  // were read followed by the defaults from index 3 on, and the SET names come last.
  const std::string expected =
      "BITMAP=YES\nPARTIALUPDATE=YES\nCONSERVEMEMORY=YES\nREFFILEDEFAULT=NO\nREFFILEPATH=/a;/b\n"
      "RASFILEDEFAULT=NO\nRASTERFILEPATH=\nRASNOHARDCODE=NO\nSEEDFILEDEFAULT=NO\nSEEDFILEPATH=\n"
      "REDLINEREADTCB=YES\nREDLINEUSEVIEW=NO\nREDLINESAMEDIR=YES\nSCROLLBARS=YES\nMONOCHROME=YES\nMETRIC=YES\n"
      "INVERTRASTER=YES\nRASDEFWHITEBACK=YES\nREDLINESAMELEV=YES\nREDLINELEV=7\nREDLINEPATH=\nINITIALDIR=\n"
      "FIRSTOPEN=YES\nHIGHLIGHTCOLOR=255 0 0\nVIEWTOOPEN=Plan\nASKRED=YES\nCTL3D=YES\nFLYBYHINTS=YES\n"
      "COORREADOUT=YES\nUNDONUM=64\nFULLSCREEN=NO\nDGNSCREEN=NO\n"
      "WEIGHTPIXELS=1,2,3,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11,12,12,13,13,14,14,15,15\n"
      "PRINTPIXELS=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
      "SET TEMPDIR=c:\\temp\n";
  EXPECT_EQ(written, expected);

  // Read back, every keyed field is as it was; CONSERVEMEMORY comes back 0.
  o.OptionsFilePath = test::WriteScratchFile("again.ctr", written);
  ASSERT_EQ(ReadOptionsFile(0, o), 0);
  EXPECT_FALSE(o.ConserveMemory);
  // The flag has to be set again by hand, since the reader cleared it and the second text could
  // not equal the first otherwise.
  o.ConserveMemory = true;
  WriteOptionsFile(o);
  EXPECT_EQ(test::ReadWholeFile(o.OptionsFilePath), expected);
}

// A fault at every file call of the write, one at a time, until none fires: each failed write
// says so and leaves the old file whole; the first that succeeds leaves the new file whole.
TEST_F(OptionsFile, AFileThatCannotBeWrittenSaysSoAndStaysWhole) {
  // The options hold level 3 while the file on disk holds level 9, so the level found afterwards
  // tells whether the old or the new file is there.
  UserOptions& o = Read("REDLINELEV=3\n");
  const std::string path = test::WriteScratchFile("kept.ctr", "REDLINELEV=9\n");
  o.OptionsFilePath = path;
  for (platform::FaultKind kind : {platform::FaultKind::kOpen, platform::FaultKind::kWrite,
                                   platform::FaultKind::kClose, platform::FaultKind::kRename}) {
    // n is the number of the call that fails. It grows until the write makes fewer than n calls of
    // this kind, which is the round without an error that ends the loop.
    for (int n = 1;; ++n) {
      // Stops the test if the write keeps failing however large n gets.
      ASSERT_LT(n, 50);
      test::WriteScratchFile("kept.ctr", "REDLINELEV=9\n");
      host_.Clear();
      platform::FailNthCall(kind, n);
      WriteOptionsFile(o);
      const bool fired = !host_.Texts("error").empty();
      // In the last round the fault is still pending, so it must be cleared before the test reads
      // the file back through its own file calls.
      platform::ClearInjectedFaults();
      const std::string now = test::ReadWholeFile(path);
      if (!fired) {
        EXPECT_NE(now.find("REDLINELEV=3\n"), std::string::npos) << n;
        EXPECT_TRUE(host_.Texts("error").empty()) << n;
        break;
      }
      // A failed write leaves the former content byte for byte, neither emptied nor half replaced.
      EXPECT_EQ(now, "REDLINELEV=9\n") << static_cast<int>(kind) << " at " << n;
      EXPECT_EQ(host_.Texts("error").back(), "Cannot write " + path);
    }
  }
  // No temporary is left beside it.
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    // The folder may hold scratch files of other tests, so just the names containing "kept.ctr"
    // count: the file itself passes, while something like kept.ctr.tmp would fail.
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "kept.ctr" || name.find("kept.ctr") == std::string::npos) << name;
  }
}

}  // namespace
}  // namespace krt
