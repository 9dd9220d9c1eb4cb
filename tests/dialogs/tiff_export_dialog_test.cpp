// The "Tiff Create" dialog answered through the window layer as a user would: the width it
// refuses, the file chooser it asks, the progress bar while the writer runs, and the TIFF read
// back with libtiff against the engine's own bitmap of the view.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/dib_toolkit.h"
#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/registry_key.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/view_bitmap.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace tiff_export_dialog_tests {

namespace fs = std::filesystem;
namespace p = platform;
using krt::test::ClickMiddle;
using krt::test::TypeInto;

// The first test seeds ExportDir under this key before the dialog runs and reads it back
// afterwards.
constexpr char kCommonKey[] = "SOFTWARE\\Morvane Works\\Common";

std::string Text(p::Window d, int id) { return p::GetDlgItemText(d, id); }
void Click(p::Window d, int id) { ClickMiddle(p::GetDlgItem(d, id)); }

// What the progress bar heard while the writer ran, and whether it showed then.
struct Progress {
  std::vector<int> positions;
  bool shown_throughout = true;
  p::WindowProc previous = nullptr;
};
// Held in a function because the window procedure and the captureless observers cannot carry a
// pointer to it. SetUp assigns a fresh Progress, so positions of an earlier test do not leak in.
Progress& Seen() {
  static Progress progress;
  return progress;
}
// Stands in front of the bar's own procedure: it notes position messages and passes each message
// on, so the bar works as before. Seen().previous has to hold the replaced procedure before a
// message arrives, since it is called without a check.
p::LRESULT ProgressSpy(p::Window w, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  if (message == p::PBM_SETPOS) {
    Seen().positions.push_back(static_cast<int>(wParam));
    if (!p::IsWindowVisible(w)) Seen().shown_throughout = false;
  }
  return Seen().previous(w, message, wParam, lParam);
}

class TiffExportDialog : public krt::test::EngineTest {
 protected:
  // The skip comes before anything is created, which leaves folder_ empty and record_ null for
  // TearDown to test. KRT_CONFIG_HOME is set ahead of the base SetUp so that whatever starts there
  // already finds the scratch folder.
  void SetUp() override {
    const std::string original = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (!fs::exists(original)) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    // The process id keeps test processes running side by side out of each other's folder.
    folder_ = fs::path(krt::test::ScratchDir()) / ("tiffexport-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "config");
    fs::create_directories(folder_ / "exports");
    ::setenv("KRT_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    krt::test::EngineTest::SetUp();
    instance_ = krt::AllocateInstance();
    ASSERT_EQ(krt::OpenInstance(instance_, original.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr),
              instance_);
    ASSERT_EQ(krt::PrepareActiveDesign(instance_), 0);
    record_ = krt::GetInstanceRecord(instance_);
    krt::OpenView(instance_, record_->CurrentView, 0, 0);
    krt::ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(v, nullptr);
    // A 400 by 300 window fixes the 4:3 shape from which the export height follows: 800 * 300 /
    // 400 = 600.
    v->PixelRect[2] = v->PixelWidth = 400;
    v->PixelRect[3] = v->PixelHeight = 300;
    // The first three values lie above the last three, so the range starts inverted and the
    // extents have to replace it before the view is fitted.
    double range[6] = {1, 1, 1, -1, -1, -1};
    ASSERT_GE(krt::ComputeFileExtents(instance_, 0, range, 0, nullptr), 0);
    krt::FitViewToRange(instance_, range);
    Seen() = Progress{};
  }
  // The observer is global and goes first, so no later dialog runs a lambda of this test. A null
  // record_ covers the skipped case, where the base SetUp never ran and its TearDown must not run
  // either.
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    if (record_) {
      krt::CloseInstance(instance_);
      krt::test::EngineTest::TearDown();
    }
    ::unsetenv("KRT_CONFIG_HOME");
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  krt::DialogRequest Request() const { return krt::DialogRequest{instance_, &krt::GetInstanceTable(), p::Window()}; }

  fs::path folder_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
};

TEST_F(TiffExportDialog, AWidthOfZeroIsRefusedThenCreateWritesAGroup4TiffAndStaysOpen) {
  {
    // The block ends the key object's life before the dialog opens the registry for itself.
    krt::RegistryKey common(krt::kRegistryCurrentUser, kCommonKey);
    common.SetString("ExportDir", (folder_ / "exports").string());
  }
  const std::string tif = (folder_ / "exports" / "view.tif").string();
  host_.QueueSavePath(std::nullopt);  // the first chooser is cancelled
  host_.QueueSavePath(tif);
  // Static because the observer captures nothing; cleared because a static outlives one run of the
  // test in the same process.
  static std::vector<std::string> seen;
  seen.clear();
  // Create (1095) is clicked three times but two choosers are counted below: the width 0 is
  // refused before a path is asked for. The second click meets the cancelled chooser and leaves
  // the status 1097 empty, and the third gets the path and writes.
  p::SetDialogShownObserver([](p::Window d) {
    seen.push_back(p::GetWindowText(d));
    const p::Window bar = p::GetDlgItem(d, 1096);
    seen.push_back(p::IsWindowVisible(bar) ? "bar shown" : "bar hidden");
    Seen().previous = p::SetWindowProc(bar, ProgressSpy);
    TypeInto(d, 1000, "0");
    Click(d, 1095);
    seen.push_back(p::IsWindow(d) ? "open" : "closed");
    TypeInto(d, 1000, "800");
    Click(d, 1095);
    seen.push_back(Text(d, 1097).empty() ? "(empty)" : Text(d, 1097));
    Click(d, 1095);
    seen.push_back(Text(d, 1097));
    seen.push_back(p::IsWindowVisible(bar) ? "bar shown" : "bar hidden");
    // The original procedure returns before Cancel takes the dialog down, so the bar's last
    // messages bypass the spy.
    p::SetWindowProc(bar, Seen().previous);
    Click(d, p::IDCANCEL);
  });
  EXPECT_EQ(krt::ShowTiffCreateDialog(Request()), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"Tiff Create", "bar hidden", "open", "(empty)", "Complete", "bar hidden"}));
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"invalid width"});
  // Both choosers: the TIFF filter, no name, the stored export folder.
  std::vector<const krt::test::HostCall*> saves;
  for (const krt::test::HostCall& call : host_.calls())
    if (call.op == "save") saves.push_back(&call);
  ASSERT_EQ(saves.size(), 2u);
  for (const krt::test::HostCall* call : saves) {
    EXPECT_EQ(call->caption, "Tiff Files(*.TIF)|*.tif|");
    EXPECT_EQ(call->text, "");
    EXPECT_EQ(call->folder, (folder_ / "exports").string());
  }
  ASSERT_FALSE(Seen().positions.empty());
  EXPECT_EQ(Seen().positions.front(), 0);
  EXPECT_EQ(Seen().positions.back(), 100);
  // Sorted order allows a position to be reported twice but not a step backwards.
  EXPECT_TRUE(std::is_sorted(Seen().positions.begin(), Seen().positions.end()));
  EXPECT_TRUE(Seen().shown_throughout) << "the bar shows while the writer reports";
  EXPECT_FALSE(record_->ProgressWindow) << "the link lasts only while the writer runs";
  {
    krt::RegistryKey common(krt::kRegistryCurrentUser, kCommonKey);
    std::string folder;
    ASSERT_TRUE(common.GetString("ExportDir", folder));
    // The seeded value had no trailing slash, so the slash shows that the dialog stored the folder
    // again after the export.
    EXPECT_EQ(folder, (folder_ / "exports").string() + "/") << "the file's folder";
  }

  // libtiff reads it: group 4, 800 wide, the window's 4:3, the same pixels as the engine's bitmap.
  TIFF* t = TIFFOpen(tif.c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(width, 800u);
  EXPECT_EQ(height, 600u);
  const krt::PackedDib dib = krt::RenderViewToBitmap(instance_, 800, 0);
  ASSERT_FALSE(dib.empty());
  // DIB rows are padded to 32 bits: (800 + 31) / 32 = 25 words, times 4 = 100 bytes a row, with no
  // padding left over at this width.
  const size_t stride = (800 + 31) / 32 * 4, offset = krt::DibPixelOffset(dib);
  ASSERT_GE(dib.size(), offset + stride * 600);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  size_t differ = 0, ink = 0;
  for (uint32_t y = 0; y < std::min(height, 600u); ++y) {
    ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
    // The bitmap is stored bottom row first and the TIFF top row first, so TIFF row 0 is compared
    // with bitmap row 599.
    const uint8_t* bits = dib.data() + offset + (599 - y) * stride;
    for (size_t i = 0; i < 100; ++i) {
      // The XOR leaves a 1 for each pixel that differs, so the count is in pixels and both images
      // must also use the same bit for ink.
      differ += static_cast<size_t>(__builtin_popcount(row[i] ^ bits[i]));
      ink += static_cast<size_t>(__builtin_popcount(row[i]));
    }
  }
  TIFFClose(t);
  // Two blank images would also agree, so a minimum of set pixels shows that the drawing really
  // was rendered.
  EXPECT_GT(ink, 1000u);
  EXPECT_EQ(differ, 0u);
}

TEST_F(TiffExportDialog, APathOutsideTheAllowedFoldersIsRefusedAndNothingIsWritten) {
  const std::string inside = (folder_ / "exports").string();
  // A path is allowed when it begins with the exports folder. The chosen view.tif lies one level
  // above it and fails that test.
  host_.SetPathPolicy([inside](const std::string& path) { return path.rfind(inside, 0) == 0; });
  const std::string outside = (folder_ / "view.tif").string();
  host_.QueueSavePath(outside);
  static std::string status;
  p::SetDialogShownObserver([](p::Window d) {
    TypeInto(d, 1000, "200");
    Click(d, 1095);
    status = Text(d, 1097);
    Click(d, p::IDCANCEL);
  });
  krt::ShowTiffCreateDialog(Request());
  // An export that went through would have left "Complete" here, as in the test above.
  EXPECT_EQ(status, "");
  EXPECT_FALSE(fs::exists(outside));
}

}  // namespace tiff_export_dialog_tests
