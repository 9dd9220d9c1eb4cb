// With trusted content off (a script the container does not vouch for), every member that
// would write or delete a file is refused by the one gate of the write layer: the design on disk
// keeps every byte, no output file appears, and the refusal names what was refused. DesignFile
// from such a script opens only paths inside the roots, and the folder of what it opened grants
// nothing further.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/instance_table.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

constexpr char kRefusal[] = "Not allowed from outside content: ";

class TrustGate : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.Line2d(0, 1000, 1000, 0);
    shape_ = b.Element(test::SquareAt(2000, 0, 1000, 0, -1, 0, 1, false));
    b.EndWord();
    path_ = b.WriteTo("trust.dgn");
    bytes_ = test::ReadWholeFile(path_);
    line_ = ReadDesign(path_).elements.front().position;
  }

  KrtcustomCtrl* OpenWritable(bool trusted) {
    site_.trusted = trusted;
    KrtcustomCtrl* c = Embed(200, 100);
    Open(c, path_, kVerbOpenForWrite);
    EXPECT_TRUE(IsOpen(c));
    return c;
  }
  void MakeCurrent(KrtcustomCtrl* c, int position) {
    const int32_t master = Get(c, "FileHandleGetHandle", {Variant::I4(0)}).value.i4().value_or(0);
    Get(c, "SetFileHandleCurrentElement", {Variant::I4(master)});
    Get(c, "SetFilePosCurrentElement", {Variant::I4(2 * position)});
  }
  // The refusals fired since the last look.
  std::vector<std::string> Refusals(KrtcustomCtrl* c) {
    std::vector<std::string> out;
    for (const FiredEvent& e : EventsOf(c, kKrtError))
      if (e.text.rfind(kRefusal, 0) == 0) out.push_back(e.text);
    EventsOf(c).clear();
    return out;
  }

  std::string path_, bytes_;
  int line_ = 0, shape_ = 0;
};

TEST_F(TrustGate, EveryRoadThatWritesIsRefusedAndTheFileKeepsItsBytes) {
  KrtcustomCtrl* c = OpenWritable(false);
  const std::string out = test::ScratchDir() + "/trust-gate-out";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string output;  // a file the member would have made
  };
  const std::vector<Case> cases = {
      {"compress", [&] { Put(c, "DesignFileFunction", Variant::I2(kVerbCompress)); }, ""},
      {"file design", [&] { Put(c, "DesignFileFunction", Variant::I2(kVerbFileDesign)); }, ""},
      {"place line", [&] { Get(c, "PlaceLineByUors", {Values({0, 0, 500, 500})}); }, ""},
      {"place circle", [&] { Get(c, "PlaceCircleByUors", {Values({0, 0, 0, 500, 0, 0})}); }, ""},
      {"delete current",
       [&] {
         MakeCurrent(c, line_);
         Get(c, "DeleteCurrentElement");
       },
       ""},
      {"change colour",
       [&] {
         MakeCurrent(c, line_);
         Get(c, "ChangeColorCurrentElement", {Variant::I4(3)});
       },
       ""},
      {"write element", [&] {
         MakeCurrent(c, line_);
         Get(c, "WriteToFileCurrentElement", {Variant::Str(out + ".dgn")});
       },
       out + ".dgn"},
      {"raster cit", [&] { Get(c, "RasterCreateCit", {Variant::Str(out + ".cit"), Variant::I4(64), Variant::I4(64)}); },
       out + ".cit"},
      {"monochrome bmp",
       [&] { Get(c, "RasterCreateMonochromeBmp", {Variant::Str(out + ".bmp"), Variant::I4(64), Variant::I4(64)}); },
       out + ".bmp"},
      {"plot", [&] { Get(c, "HpglCreatePlotFile", {Variant::Str(out + ".plt")}); }, out + ".plt"},
  };
  for (const Case& k : cases) {
    EventsOf(c).clear();
    k.call();
    // The writers of other files may stop before the gate; none may write.
    if (k.output.empty() || k.output.find(".cit") != std::string::npos) EXPECT_FALSE(Refusals(c).empty()) << k.what;
    EXPECT_EQ(test::ReadWholeFile(path_), bytes_) << k.what << ": the design keeps every byte";
    if (!k.output.empty()) EXPECT_FALSE(fs::exists(k.output)) << k.what;
  }
  // Nothing was left beside the design either: no temporary, no redline file.
  for (const auto& entry : fs::directory_iterator(test::ScratchDir())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name.rfind(".trust", 0) != 0 && name.rfind("krtcmp", 0) != 0 && name != "trust.rdl") << name;
  }
}

class RefusedWritesReport : public TrustGate {};

// A member whose write the gate refused never answers 0, whatever the engine below it reported.
TEST_F(RefusedWritesReport, EveryMemberThatWritesAnswersNonZero) {
  KrtcustomCtrl* c = OpenWritable(false);
  // Fitted, so that the plot has something to write.
  Put(c, "Zoom", Variant::I2(7));
  const std::string out = test::ScratchDir() + "/refused-out";
  struct Case {
    const char* member;
    std::vector<Variant> args;
    int current;         // the element it works on, or -1
    std::string output;  // a file it would have made
  };
  const std::vector<Case> cases = {
      {"ChangeLevelCurrentElement", {Variant::I4(5)}, line_, ""},
      {"ChangeColorCurrentElement", {Variant::I4(3)}, line_, ""},
      {"ChangeWeightCurrentElement", {Variant::I4(2)}, line_, ""},
      {"ChangeStyleCurrentElement", {Variant::I4(1)}, line_, ""},
      {"AreaFillCurrentElement", {Variant::I4(5)}, shape_, ""},
      {"DeleteCurrentElement", {}, line_, ""},
      {"WriteToFileCurrentElement", {Variant::Str(out + ".dgn")}, line_, out + ".dgn"},
      {"PlaceLineByUors", {Values({0, 0, 500, 500})}, -1, ""},
      {"PlaceCircleByUors", {Values({0, 0, 0, 500, 0, 0})}, -1, ""},
      {"HpglCreatePlotFile", {Variant::Str(out + ".plt")}, -1, out + ".plt"},
      {"RasterCreateCit", {Variant::Str(out + ".cit"), Variant::I4(64), Variant::I4(64)}, -1, out + ".cit"},
  };
  for (const Case& k : cases) {
    if (k.current >= 0) MakeCurrent(c, k.current);
    EventsOf(c).clear();
    const platform::InvokeResult r = Get(c, k.member, k.args);
    // A writer of another file may stop before the gate (the policy's own refusal); none
    // may answer 0 or write.
    if (k.output.empty()) EXPECT_FALSE(Refusals(c).empty()) << k.member;
    EXPECT_NE(r.value.i4().value_or(0), 0) << k.member << ": a refusal is no success";
    EXPECT_EQ(test::ReadWholeFile(path_), bytes_) << k.member;
    if (!k.output.empty()) EXPECT_FALSE(fs::exists(k.output)) << k.member;
  }
}

TEST_F(TrustGate, TheUsersOwnScriptWritesThroughTheSameRoads) {
  KrtcustomCtrl* c = OpenWritable(true);
  const size_t before = ReadDesign(path_).elements.size();
  Get(c, "PlaceLineByUors", {Values({0, 0, 500, 500})});
  EXPECT_TRUE(Refusals(c).empty());
  EXPECT_EQ(ReadDesign(path_).elements.size(), before + 1);
  MakeCurrent(c, line_);
  Get(c, "DeleteCurrentElement");
  EXPECT_EQ(ReadDesign(path_).elements.size(), before);
}

TEST_F(TrustGate, OutsideContentOpensOnlyInsideTheRootsAndItsFolderGrantsNothing) {
  site_.trusted = false;
  site_.roots.clear();
  const std::string inside = test::ScratchDir() + "/granted";
  fs::create_directories(inside);
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  const std::string granted = b.WriteTo("granted/plan.dgn");
  const std::string beside = b.WriteTo("granted/beside.dgn");
  KrtcustomCtrl* c = Embed();

  Open(c, path_);
  EXPECT_FALSE(IsOpen(c)) << "no root holds the design";
  std::vector<std::string> errors;
  for (const FiredEvent& e : EventsOf(c, kKrtError)) errors.push_back(e.text);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[errors.size() - 2], "Access denied: " + path_);
  EXPECT_EQ(errors.back(), "Cannot Open File");

  site_.roots = {inside};
  Open(c, granted);
  ASSERT_TRUE(IsOpen(c));
  site_.roots.clear();
  EventsOf(c).clear();
  Open(c, beside);
  errors.clear();
  for (const FiredEvent& e : EventsOf(c, kKrtError)) errors.push_back(e.text);
  ASSERT_FALSE(errors.empty()) << "the folder of a design outside content opened is no root";
  EXPECT_EQ(errors.front(), "Access denied: " + beside);
  EXPECT_EQ(fs::path(GetInstanceRecord(c->instance_index())->MasterFileName), fs::path(granted))
      << "the design that was open stays";

  // The user's own script opens it, and then the folder is a root.
  site_.trusted = true;
  Open(c, granted);
  ASSERT_TRUE(IsOpen(c));
  EXPECT_TRUE(c->AllowPath(beside));
}

}  // namespace
}  // namespace krt::control
