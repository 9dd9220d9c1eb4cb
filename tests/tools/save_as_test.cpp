// Save As (command 12340) copies a package's files out to the paths the host's save dialog
// returns, through a temporary that replaces a path only once whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/registry_key.h"
#include "engine/core/result_codes.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/menu_commands.h"
#include "platform/system/files.h"
#include "tests/support/package_writer.h"
#include "tests/tools/command_fixture.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Expected for design files and also for kinds that have no filter of their own. The label comes
// before the bar and the pattern after it.
constexpr char kDesignFilter[] = "Design Files(*.DGN)|*.dgn";

// Each test works in a folder named after the process, so test processes running side by side do
// not share files. The folder holds both the saved files and the configuration.
class SaveAs : public test::CommandTest {
 protected:
  void SetUp() override {
    folder_ = fs::path(test::ScratchDir()) / ("saveas-" + std::to_string(::getpid()));
    // Files left by an earlier run would upset the tests that check what exists or count the
    // folder's entries.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "config");
    ::setenv("KRT_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // The base fixture starts after the config home is set, so whatever it reads or stores there
    // stays inside this folder. TearDown goes the other way round: the base finishes before the
    // folder is removed.
    CommandTest::SetUp();
  }
  void TearDown() override {
    CommandTest::TearDown();
    ::unsetenv("KRT_CONFIG_HOME");
    fs::remove_all(folder_);
  }
  // A package allowed to be saved: the design first, then one entry of each further kind.
  void AttachPackage() {
    test::PackageWriter w;
    w.Add(2, "SMALLTEST.DGN", "smalltest.dgn", "design bytes");
    // These kinds are put in so that the tests can show they are not offered for saving.
    for (int kind : {13, 14, 15, 16, 20}) w.Add(kind, "MACHINERY", "", "not the user's");
    w.Add(200, "ROADS REF.DGN", "roads ref.dgn", "reference bytes");
    w.Add(23, "FONT.RSC", "font.rsc", "resource bytes");
    std::string bytes = w.Bytes();
    // The first file is offered under the last part of this path, not under its entry's name: "MY
    // PLAN.DGN" becomes "MYPLAN.DGN". The 20 characters are copied without a closing zero.
    std::memcpy(bytes.data() + 324, "C:\\PLANS\\MY PLAN.DGN", 20);
    test::PackageWriter::PutLe32(bytes, 1188, 1);
    auto* store = new StreamStore();
    ASSERT_EQ(store->LoadPackageFile(test::WriteScratchFile("save.pkg", bytes).c_str()), 0);
    // The record holds its store by a plain pointer, so the old one is deleted here and the record
    // takes over the new one. Loading comes first: if it fails, the record still has its old
    // store.
    delete Record()->Streams;
    Record()->Streams = store;
  }
  std::string Out(const std::string& name) { return (folder_ / name).string(); }
  // Returns whole calls, since the tests also need the caption and the folder, which Texts leaves
  // out.
  std::vector<test::HostCall> Calls(const std::string& op) {
    std::vector<test::HostCall> out;
    for (const test::HostCall& c : host_.calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  fs::path folder_;
};

TEST_F(SaveAs, TheEntriesGoWhereTheDialogSaysAndTheFolderIsRemembered) {
  if (!OpenDesign("saveas.dgn")) GTEST_SKIP() << "shared test data absent";
  AttachPackage();
  host_.QueueSavePath(Out("plan.dgn"));
  host_.QueueSavePath(std::nullopt);  // the reference is not wanted
  host_.QueueSavePath(Out("font.rsc"));
  // Cancel on a later file skips just that file; the resource after it is still saved and the
  // result is still 0.
  EXPECT_EQ(SaveFileAs(instance_), 0);
  EXPECT_EQ(test::ReadWholeFile(Out("plan.dgn")), "design bytes");
  EXPECT_FALSE(fs::exists(Out("ref.dgn")));
  EXPECT_EQ(test::ReadWholeFile(Out("font.rsc")), "resource bytes");

  // Only the design, the reference and the resource are offered, each under its own name
  // without blanks, with the filter of the design's kind, in the temporary directory first.
  const std::vector<test::HostCall> asked = Calls("save");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, "MYPLAN.DGN");
  EXPECT_EQ(asked[1].text, "ROADSREF.DGN");
  EXPECT_EQ(asked[2].text, "FONT.RSC");
  for (const test::HostCall& c : asked) {
    EXPECT_EQ(c.caption, kDesignFilter);
    // This holds for the third dialog too, although the first file had already been saved
    // elsewhere: the remembered folder serves the next Save As, not the rest of this one.
    EXPECT_EQ(c.folder, GetTempDirectory());
  }
  RegistryKey common(kRegistryCurrentUser, "SOFTWARE\\Morvane Works\\Common");
  std::string stored;
  ASSERT_EQ(common.GetString("SaveAsDir", stored), 1);
  EXPECT_EQ(stored, folder_.string());

  host_.Clear();
  // No path is queued here, which the host's dialog answers as Cancel.
  EXPECT_EQ(SaveFileAs(instance_), kSaveAsCancelled);
  ASSERT_EQ(Calls("save").size(), 1u) << "Cancel on the first file ends it";
  EXPECT_EQ(Calls("save")[0].folder, folder_.string());
}

TEST_F(SaveAs, APlainReceivedFileIsItsOneEntry) {
  if (!OpenDesign("saveas-plain.dgn")) GTEST_SKIP() << "shared test data absent";
  auto* store = new StreamStore();
  const std::string bytes = "a plain design";
  // The announced size equals the bytes appended, so one call completes the file.
  ASSERT_EQ(store->BeginReceive("http://host/plans/site plan.dgn", static_cast<int32_t>(bytes.size())), 0);
  ASSERT_EQ(store->AppendData(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  delete Record()->Streams;
  Record()->Streams = store;
  host_.QueueSavePath(Out("site.dgn"));
  EXPECT_EQ(SaveFileAs(instance_), 0) << "a plain file needs no permission of a package";
  EXPECT_EQ(test::ReadWholeFile(Out("site.dgn")), bytes);
  // The name is the last part of the address with its blanks removed; its case is kept.
  EXPECT_EQ(host_.Texts("save"), std::vector<std::string>{"siteplan.dgn"});
}

TEST_F(SaveAs, TheFilterFollowsTheFileKind) {
  if (!OpenDesign("saveas-kinds.dgn")) GTEST_SKIP() << "shared test data absent";
  AttachPackage();
  // Kept so that the record has its true kind again when the fixture closes the design.
  const int kind = Record()->MasterKind;
  struct Case {
    int kind;
    const char* filter;
  };
  // Drawings offer two patterns in one filter, DWG and DXF. Kinds 3 and 12 fall back to the design
  // filter.
  for (const Case& c : {Case{4, "Autocad Files(*.DWG)|*.dwg|Dxf(*.dxf)|*.dxf"},
                        Case{5, "Cit Files(*.CIT)|*.cit"}, Case{6, "Bmp Files(*.BMP)|*.bmp"},
                        Case{7, "Rle Files(*.RLE)|*.rle"}, Case{8, "Jpeg Files(*.JPG)|*.jpg"},
                        Case{9, "Tiff Files(*.TIF)|*.tif"}, Case{10, "Pcx Files(*.PCX)|*.pcx"},
                        Case{65, "Tg4 Files(*.TG4)|*.tg4"}, Case{66, "Cot Files(*.COT)|*.cot"},
                        Case{3, kDesignFilter}, Case{12, kDesignFilter}}) {
    Record()->MasterKind = c.kind;
    host_.Clear();
    EXPECT_EQ(SaveFileAs(instance_), kSaveAsCancelled);
    ASSERT_FALSE(Calls("save").empty());
    EXPECT_EQ(Calls("save")[0].caption, c.filter) << c.kind;
  }
  Record()->MasterKind = kind;
}

TEST_F(SaveAs, AFailedWriteLeavesTheTargetWholeAndNoTemporary) {
  if (!OpenDesign("saveas-fail.dgn")) GTEST_SKIP() << "shared test data absent";
  AttachPackage();
  const std::string target = Out("plan.dgn");
  {
    FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("the user's own plan", f);
    std::fclose(f);
  }
  // Writing, closing and renaming are the three steps at which a save can still fail, and each
  // must leave the same result behind.
  for (platform::FaultKind kind : {platform::FaultKind::kWrite, platform::FaultKind::kClose,
                                   platform::FaultKind::kRename}) {
    host_.Clear();
    host_.QueueSavePath(target);
    // The first call of the kind once the temporary exists fails, whatever the registry did before.
    bool fired = false;
    platform::InstallFaultHook([&](platform::FaultKind k) {
      // Once fired, the hook lets every later call through, so the clean-up after the failure is
      // not disturbed.
      if (k != kind || fired) return 0;
      for (const auto& e : fs::directory_iterator(folder_))
        if (e.path().filename().string().rfind(".plan.dgn.krt", 0) == 0) fired = true;
      // The temporary lies in the target's own folder, under a hidden name made from the target's.
      // Until it exists, calls of this kind pass.
      return fired ? EIO : 0;
    });
    EXPECT_EQ(SaveFileAs(instance_), kShortWrite);
    EXPECT_TRUE(fired);
    platform::ClearInjectedFaults();
    EXPECT_EQ(test::ReadWholeFile(target), "the user's own plan");
    // The error names the path the user chose, not the temporary.
    EXPECT_EQ(LastError(), std::string(kSaveAsNotWrittenText) + target);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++files;
    // A temporary left behind would make three. The iterator does not go into subfolders, so files
    // in the config folder do not count.
    EXPECT_EQ(files, 2u) << "only the config folder and the target";
  }
  host_.QueueSavePath(target);
  EXPECT_EQ(SaveFileAs(instance_), 0);
  EXPECT_EQ(test::ReadWholeFile(target), "design bytes") << "a whole write replaces it";
}

TEST_F(SaveAs, TheAccessPolicyDecidesWhereTheFilesMayGo) {
  if (!OpenDesign("saveas-policy.dgn")) GTEST_SKIP() << "shared test data absent";
  AttachPackage();
  const std::string inside = Out("plan.dgn"), outside = Out("elsewhere.dgn");
  // The policy admits exactly one path, so a refusal can come from nothing but the name chosen in
  // the dialog.
  host_.SetPathPolicy([&](const std::string& path) { return path == inside; });
  host_.QueueSavePath(outside);
  EXPECT_EQ(SaveFileAs(instance_), kRefusedFromOutside);
  EXPECT_FALSE(fs::exists(outside));
  // The policy was asked once, about the chosen path itself, and the refusal ended the command
  // before anything was written there.
  ASSERT_EQ(Calls("path").size(), 1u);
  EXPECT_EQ(Calls("path")[0].text, outside);
  host_.QueueSavePath(inside);
  EXPECT_EQ(SaveFileAs(instance_), 0);
  EXPECT_TRUE(fs::exists(inside));

  // Without a policy of the host's, outside content may name no path at all.
  host_.SetPathPolicy(nullptr);
  // With the policy gone, the origin of the content decides: the path is refused without the host
  // being asked, and the error text names it.
  HostServesOutsideContent();
  host_.Clear();
  host_.QueueSavePath(outside);
  EXPECT_EQ(SaveFileAs(instance_), kRefusedFromOutside);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(LastError(), std::string(kRefusedFromOutsideText) + outside);
}

}  // namespace
}  // namespace krt
