// Opening files from the control: the verbs of DesignFileFunction, URLs, refused kinds, the
// in-memory work file, packages and the page's SRC.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "platform/automation/property_bag.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/support/package_writer.h"

namespace krt::control {
namespace {

using platform::Variant;

class ControlOpen : public ControlFixture {
 protected:
  // Collects the texts of the control's kKrtError events in log order and checks that each carries
  // the number 333. The log grows until it is cleared, so a test comparing the whole list must
  // clear it before a new attempt.
  std::vector<std::string> ErrorTexts(KrtcustomCtrl* c) {
    std::vector<std::string> out;
    for (const FiredEvent& e : EventsOf(c, kKrtError)) {
      EXPECT_EQ(e.number, 333);
      out.push_back(e.text);
    }
    return out;
  }
};

// After 10 and -1 the property still reads kVerbOpen, the file stays open and the modified flag
// stays clear. The flag is reset first, because one left over from opening the file would prove
// nothing.
TEST_F(ControlOpen, AVerbOutsideTheTableOnlyRearmsTheScrollReset) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("verbs.dgn"));
  ASSERT_TRUE(IsOpen(c));
  c->SetModifiedFlag(false);
  for (int16_t verb : {int16_t{10}, int16_t{-1}}) {
    Put(c, "DesignFileFunction", Variant::I2(verb));
    EXPECT_EQ(Get(c, "DesignFileFunction").value.i2(), kVerbOpen) << verb;
    EXPECT_FALSE(c->IsModified()) << verb;
    EXPECT_TRUE(IsOpen(c)) << verb;
  }
}

TEST_F(ControlOpen, AUrlGoesToTheDownloadServiceAsGiven) {
  KrtcustomCtrl* c = Embed();
  for (const char* url : {"HTTP://Example.test/Plan.DGN", "https://example.test/b.dgn"}) {
    Open(c, url);
    EXPECT_FALSE(IsOpen(c));
  }
  EXPECT_EQ(site_.downloads, (std::vector<std::string>{"HTTP://Example.test/Plan.DGN", "https://example.test/b.dgn"}));
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Cannot download file", "Cannot download file"}));
  EXPECT_EQ(c->cache_file_name(), "Not Found");
  EXPECT_EQ(ErrorTexts(c), (std::vector<std::string>{"Cannot Open File", "Cannot Open File"}));
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->LastError, -1);

  // A download that arrives opens the local copy, which then draws its own status bar.
  site_.cached = LineDesign("downloaded.dgn");
  // Once the site has a copy to return, DesignFile reads back as the local path and not as the URL
  // that was put.
  Open(c, "http://example.test/c.dgn");
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(Get(c, "DesignFile").value.str()->ToUtf8(), *site_.cached);
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->OwnsStatusBar, 1);
}

TEST_F(ControlOpen, AFileThatCannotBeOpenedKeepsTheSlotAndSaysSo) {
  KrtcustomCtrl* c = Embed();
  const int slot = c->instance_index();
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  // Cutting six bytes takes three 16-bit words off the end, so the element that starts at word
  // 768, byte 1536, claims more words than the file still holds.
  std::string truncated = b.Bytes();
  truncated.resize(truncated.size() - 6);
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {(std::filesystem::path(test::ScratchDir()) / "absent.dgn").string(), ""},
      {test::WriteScratchFile("cut.dgn", truncated), "corrupt element at word 768: it runs past the end of the file"},
      {test::WriteScratchFile("words.txt", std::string(4000, 'x')), ""},
  };
  // An empty reason limits the case to the return code and the slot. The log is cleared because
  // ErrorTexts is compared as a whole list.
  for (const Case& k : cases) {
    EventsOf(c).clear();
    EXPECT_EQ(c->OpenDesignFile(k.path, kFileModeReadOnly, 2, 0), kOpenRefused) << k.path;
    EXPECT_EQ(c->instance_index(), slot);
    EXPECT_FALSE(IsOpen(c));
    if (!k.reason.empty()) EXPECT_EQ(ErrorTexts(c), std::vector<std::string>{k.reason});
  }
  EXPECT_EQ(c->OpenDesignFile("", kFileModeReadOnly, 2, 0), kOpenEmptyName);
  // The verb says Cannot Open File last, and the next good name opens in the same slot.
  EventsOf(c).clear();
  Open(c, cases[0].path);
  ASSERT_FALSE(ErrorTexts(c).empty());
  EXPECT_EQ(ErrorTexts(c).back(), "Cannot Open File");
  Open(c, LineDesign("good.dgn"));
  EXPECT_TRUE(IsOpen(c));
  EXPECT_EQ(c->instance_index(), slot);
}

TEST_F(ControlOpen, AKindSevenFileIsRefused) {
  KRT_REQUIRE_TESTDATA(path, "intergraph/frmt09.cot");
  KrtcustomCtrl* c = Embed();
  Open(c, path);
  EXPECT_FALSE(IsOpen(c));
  // Why first: run-length rasters are drawn as attachments only.
  EXPECT_EQ(ErrorTexts(c), (std::vector<std::string>{
                               "an Intergraph run-length raster (data type 9) is drawn only as an attachment",
                               "Cannot Open File"}));
}

TEST_F(ControlOpen, TheVirtualFileIsABlankDesignInMemory) {
  KrtcustomCtrl* c = Embed();
  const auto before = std::filesystem::directory_iterator(std::filesystem::current_path());
  // A directory iterator can be walked only once, so the count after opening builds a new one.
  size_t files_before = 0;
  for (const auto& e : before) files_before += e.is_regular_file();
  Put(c, "DesignFileFunction", Variant::I2(kVerbOpenVirtual));
  ASSERT_TRUE(IsOpen(c));
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  EXPECT_EQ(std::string(r->MasterFileName), "***===***" + std::to_string(c->instance_index()));
  EXPECT_EQ(r->MemoryDesign, 1);
  FileBlock* work = r->AttachedFiles->File;
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->EndWord, 1024);
  size_t files_after = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
    files_after += e.is_regular_file();
  EXPECT_EQ(files_after, files_before) << "nothing is written to disk";

  // Moving the end to word 2000 stands for a design that has grown. Merely reading
  // VirtualEraseBuffer empties it: the read returns 0, puts the end back at word 1024, which is
  // byte 2048, and leaves the 0xFFFF mark there.
  work->EndWord = 2000;
  EXPECT_EQ(Get(c, "VirtualEraseBuffer").value.i4(), 0);
  EXPECT_EQ(work->EndWord, 1024);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(work->Copy())[1024], 0xFFFF);
}

TEST_F(ControlOpen, DesignFileAloneOpensOnlyInDesignMode) {
  KrtcustomCtrl* c = Embed();
  const std::string path = LineDesign("modes.dgn");
  Put(c, "DesignFile", Variant::Str(path));
  EXPECT_FALSE(IsOpen(c)) << "run mode";
  Put(c, "DesignFileFunction", Variant::I2(kVerbOpen));
  EXPECT_TRUE(IsOpen(c));
  // The same name again does nothing, not even marking the control modified.
  c->SetModifiedFlag(false);
  Put(c, "DesignFile", Variant::Str(path));
  EXPECT_FALSE(c->IsModified());

  KrtcustomCtrl* designed = Embed();
  site_.user_mode = false;
  Put(designed, "DesignFileFunction", Variant::I2(kVerbOpen));
  Put(designed, "DesignFile", Variant::Str(LineDesign("design-mode.dgn")));
  EXPECT_TRUE(IsOpen(designed));
}

TEST_F(ControlOpen, LoadDrawsOnceBeforeAnyPaint) {
  KrtcustomCtrl* c = Embed();
  Open(c, LineDesign("load.dgn"), kVerbLoad);
  ASSERT_TRUE(IsOpen(c));
  // The log is read before the test asks for any paint, so a draw put off until the first paint
  // would show here as an empty list.
  const std::vector<FiredEvent> done = EventsOf(c, kKrtCommandDone);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].number, 8000) << "the verb drew the file; nothing has painted the window yet";
}

// The verb asks for writing, yet the package opens read-only, so the mode has to be taken from the
// record and not inferred from the verb.
TEST_F(ControlOpen, APackageOpensReadOnlyWithItsStreamStore) {
  const std::string design = LineDesign("inside.dgn");
  const std::string package =
      test::PackageWriter().AddFile(2, "inside.dgn", design).ServerVersion(7).WriteTo("plan.pkg");
  KrtcustomCtrl* c = Embed();
  Open(c, package, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c));
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  EXPECT_NE(r->Streams, nullptr);
  EXPECT_EQ(r->OpenMode, kFileModeReadOnly);
  EXPECT_EQ(r->PackageServerVersion, 7);
  Put(c, "Zoom", Variant::I2(7));
  const platform::ColorRef background = Pixel(c, 0, 0);
  size_t drawn = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) drawn += platform::GetWindowPixel(c->window(), x, y) != background;
  EXPECT_GT(drawn, 50u) << "the packaged line is drawn";
}

TEST_F(ControlOpen, ASourceNamingALocalFileOpensItWithItsOwnStatusBar) {
  site_.cached = LineDesign("source.dgn");
  // The control is built by hand because its properties must come from the page's bag through
  // Load. Even a local path passes through the download service, which is why it appears in
  // site_.downloads.
  auto control = std::make_unique<KrtcustomCtrl>(&lock_);
  control->SetClientSite(&site_);
  platform::PropertyBag page;
  page.Write("SRC", Variant::Str(*site_.cached));
  ASSERT_EQ(control->Load(page), platform::S_OK);
  EXPECT_EQ(site_.downloads, std::vector<std::string>{*site_.cached});
  EXPECT_TRUE(IsOpen(control.get()));
  EXPECT_EQ(GetInstanceRecord(control->instance_index())->OwnsStatusBar, 1);
  // The handover to the fixture comes last: the move leaves the local pointer null, so no check on
  // it can follow.
  controls_.push_back(std::move(control));
}

}  // namespace
}  // namespace krt::control
