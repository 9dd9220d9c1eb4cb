// The reference members driven by name over a copy of a 2D seed with copies of real designs as
// its references: naming a reference by position or file name, its texts, switches, attaching
// for the session or into the file, and detaching.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

class ReferenceMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    folder_ = fs::path(test::ScratchDir()) / "reference_members";
    fs::create_directories(folder_);
    site_.roots = {folder_.string()};
    c_ = Embed(200, 100);
  }

  // Copies of the real designs beside a fresh master, which is opened for writing.
  bool OpenMaster() {
    for (const char* name : {"smalltest.dgn", "out.dgn", "samp15.dgn"}) {
      const std::string real = test::TestDataFile(std::string("dgn-v7/") + name);
      if (real.empty()) return false;
      fs::copy_file(real, folder_ / name, fs::copy_options::overwrite_existing);
    }
    const std::string seed = test::TestDataFile("dgn-v7/seed_2d.dgn");
    if (seed.empty()) return false;
    master_ = (folder_ / "master.dgn").string();
    fs::copy_file(seed, master_, fs::copy_options::overwrite_existing);
    Reopen();
    return IsOpen(c_);
  }
  void Reopen() { Open(c_, master_, kVerbOpenForWrite); }
  void Close() { Put(c_, "DesignFileFunction", Variant::I2(kVerbClose)); }

  int32_t Call(const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    EXPECT_EQ(r.hr, platform::S_OK) << name;
    return r.value.i4().value_or(-9999);
  }
  std::string Text(const std::string& name, std::vector<Variant> args) {
    const platform::InvokeResult r = Get(c_, name, std::move(args));
    return r.value.str() ? r.value.str()->ToUtf8() : "<not a text>";
  }
  int32_t AttachSession(const std::string& text) {
    return Call("ReferenceFileAttachSession", {Variant::Str(text)});
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }

  KrtcustomCtrl* c_ = nullptr;
  fs::path folder_;
  std::string master_;
};

#define KRT_OPEN_MASTER() \
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent: dgn-v7/seed_2d.dgn, smalltest.dgn, out.dgn, samp15.dgn"

TEST_F(ReferenceMembers, AReferenceIsNamedByPositionOrByItsFileName) {
  KRT_OPEN_MASTER();
  const std::string before = test::ReadWholeFile(master_);
  ASSERT_EQ(AttachSession("FILE=" + Path("smalltest.dgn") + ",LOGICAL=small,DESCRIPTION=first one"), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("out.dgn") + ",LOGICAL=outer,DESCRIPTION=second one"), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  EXPECT_EQ(Call("ReferenceFileGetIndexByName", {Variant::Str("OUT.dgn")}), 2);
  EXPECT_EQ(Call("ReferenceFileGetIndexByName", {Variant::Str("samp15.dgn")}), 0);
  EXPECT_EQ(Call("ReferenceFileGetIndexByLogical", {Variant::Str("small")}), 1);
  EXPECT_EQ(Call("ReferenceFileGetIndexByLogical", {Variant::Str("none")}), 0);
  EXPECT_EQ(Text("ReferenceFileGetLogical", {Variant::I4(2)}), "outer");
  EXPECT_EQ(Text("ReferenceFileGetDescription", {Variant::I4(1)}), "first one");
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(2)})).filename(), "out.dgn");
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(3)}), "");
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(0)}), "");

  const std::vector<Variant> second = {Variant::I4(2), Variant::Str("2"), Variant::R8(2.7), Variant::Str("out.dgn"),
                                       Variant::Str("OUT.DGN"), Variant::Str(Path("out.dgn"))};
  for (const Variant& v : second) {
    ASSERT_EQ(Call("ReferenceFileOff", {v}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(2)}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(1)}), 1);
    ASSERT_EQ(Call("ReferenceFileOn", {v}), 0);
    EXPECT_EQ(Call("ReferenceFileOnOffStatus", {Variant::I4(2)}), 1);
  }
  // A leading number is a position, whatever follows it.
  for (const Variant& v : {Variant::I4(0), Variant::I4(3), Variant::Str("samp15.dgn"), Variant::Str("3rd.dgn"),
                           Variant::Str("1st.dgn")}) {
    const int32_t expected = v.str() && v.str()->ToUtf8() == "1st.dgn" ? 0 : -3;
    EXPECT_EQ(Call("ReferenceFileOn", {v}), expected);
  }

  EXPECT_EQ(Call("ReferenceFileLocateOff", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOnOffStatus", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOn", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileLocateOnOffStatus", {Variant::I4(1)}), 1);
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(70)}), -1);
  EXPECT_EQ(Call("ReferenceFileSetLevelOff", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileSetLevelOn", {Variant::I4(1), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("ReferenceFileLevelOnOffStatus", {Variant::I4(1), Variant::I4(5)}), 1);
  EXPECT_EQ(Call("ReferenceFileSetLevels", {Variant::I4(1), Variant::I4(5)}), -1);
  EXPECT_EQ(Call("ReferenceFileGetXrefType", {Variant::I4(1)}), 0);
  for (const char* name : {"ReferenceFileFit", "ReferenceFileRedraw", "ReferenceFileErase", "ReferenceFileReload"})
    EXPECT_EQ(Call(name, {Variant::I4(2)}), 0) << name;
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 2);
  Close();
  EXPECT_EQ(test::ReadWholeFile(master_), before);
}

TEST_F(ReferenceMembers, OnlyATextAttachesAndDetachingNamesTheReference) {
  KRT_OPEN_MASTER();
  EXPECT_EQ(Call("ReferenceFileAttach", {Variant::I4(1)}), -11);
  EXPECT_EQ(Call("ReferenceFileAttachSession", {Variant::R8(1)}), -11);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("smalltest.dgn")), 0);
  ASSERT_EQ(AttachSession("FILE=" + Path("samp15.dgn")), 0);
  EXPECT_EQ(Call("ReferenceFileDetachSession", {Variant::I4(3)}), -3);
  EXPECT_EQ(Call("ReferenceFileDetach", {Variant::Str("SAMP15.DGN")}), 0);
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 1);
  EXPECT_EQ(fs::path(Text("ReferenceFileGetFileName", {Variant::I4(1)})).filename(), "smalltest.dgn");
  EXPECT_EQ(Call("ReferenceFileDetachSession", {Variant::I4(1)}), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
}

TEST_F(ReferenceMembers, DetachAllDetachesEveryReference) {
  KRT_OPEN_MASTER();
  fs::copy_file(folder_ / "out.dgn", folder_ / "third.dgn", fs::copy_options::overwrite_existing);
  for (const char* name : {"smalltest.dgn", "out.dgn", "third.dgn"}) ASSERT_EQ(AttachSession(Path(name)), 0);
  ASSERT_EQ(Call("ReferenceFileGetNumberOf"), 3);
  EXPECT_EQ(Call("ReferenceFileDetachAll"), 0);
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), 0);
  EXPECT_EQ(Call("ReferenceFileOn", {Variant::I4(1)}), -3);
  EXPECT_EQ(Text("ReferenceFileGetLevels", {Variant::I4(1)}), "");
  Close();
  EXPECT_EQ(Call("ReferenceFileGetNumberOf"), -11);
  EXPECT_EQ(Text("ReferenceFileGetFileName", {Variant::I4(1)}), "");
}

TEST_F(ReferenceMembers, TheSearchPathIsStoredOnlyWhenTheScriptMayReadEachDirectory) {
  const std::string allowed = folder_.string() + ";" + (folder_ / "sub").string();
  EXPECT_EQ(Call("ReferenceFileSetPath", {Variant::Str(allowed)}), 0);
  EXPECT_EQ(Engine().dialogs.options.ReferenceSearchPath, allowed);
  EXPECT_EQ(Call("ReferenceFileSetPath", {Variant::Str(folder_.string() + ";/etc")}), -3);
  EXPECT_EQ(Engine().dialogs.options.ReferenceSearchPath, allowed);
  Engine().dialogs.options.ReferenceSearchPath.clear();
}

}  // namespace
}  // namespace krt::control
