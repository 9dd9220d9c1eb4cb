// The open dialog's filter with the plug-ins' extensions, and the one-file chooser as the cell
// and font dialogs use it, answered by the window layer's open-file responder.
#include "engine/dialogs/open_file_dialog.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/precision_input.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
namespace p = platform;

struct Asked {
  int calls = 0;
  p::OpenFileRequest request;
};

Asked& TheAsked() {
  static Asked asked;
  return asked;
}

// Answers every open dialog with the path, or cancels it when the path is empty.
void AnswerOpen(const std::string& path) {
  TheAsked() = Asked{};
  p::SetOpenFileResponder([path](p::OpenFileRequest* r) {
    ++TheAsked().calls;
    TheAsked().request = *r;
    if (path.empty()) return false;
    r->fileName = path;
    return true;
  });
}

class OpenFileDialogs : public test::EngineTest {
 protected:
  void TearDown() override {
    p::SetOpenFileResponder(nullptr);
    p::SetDialogShownObserver(nullptr);
    UnloadFormatPlugins();
    test::EngineTest::TearDown();
  }
  // The test plug-in ("*.abc | xyz") alone in a folder, loaded.
  void LoadTestPlugin() {
    UnloadFormatPlugins();
    const std::string dir = test::ScratchDir() + "/open-plugins";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(std::string(KRT_TEST_PLUGIN_DIR) + "/plgabc.so", dir + "/plgabc.so");
    LoadFormatPlugins(dir);
    ASSERT_EQ(GetPluginCount(), 1);
  }
};

TEST_F(OpenFileDialogs, FilterIsTheStringsPairsThenEachPluginsList) {
  UnloadFormatPlugins();
  EXPECT_EQ(AssembleOpenFilter(963), "Cell Files(*.cel)|*.cel");
  EXPECT_EQ(AssembleOpenFilter(965), "Viewable Files|*.dgn;*.dwg;*.dxf;*.tif;*.jpg;*.bmp|Design Files(*.DGN)|*.dgn|"
                                     "Autocad Files(*.DWG)|*.dwg|All Files(*.*)|*.*");
  LoadTestPlugin();
  EXPECT_EQ(AssembleOpenFilter(963), "Cell Files(*.cel)|*.cel|*.abc | xyz")
      << "the plug-in's last character is no separator";
  EXPECT_EQ(AssembleOpenFilter(99999), std::nullopt);
}

TEST_F(OpenFileDialogs, ChooserGivesThePathOrCancelAndNoDialogWithoutItsFilter) {
  const std::string library = test::ScratchDir() + "/chosen.cel";
  AnswerOpen(library);
  std::string out;
  EXPECT_EQ(ChooseFileWithPlugins(p::Window(), "Import Cell Font Library", &out, 963, "/nowhere"), kOpenChosen);
  EXPECT_EQ(out, library);
  EXPECT_EQ(TheAsked().request.title, "Import Cell Font Library");
  EXPECT_EQ(TheAsked().request.filter, "Cell Files(*.cel)|*.cel");
  EXPECT_EQ(TheAsked().request.initialDir, "/nowhere");

  AnswerOpen("");
  out = "kept";
  EXPECT_EQ(ChooseFileWithPlugins(p::Window(), "t", &out, 963, nullptr), kOpenCancelled);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(TheAsked().request.initialDir, "") << "no initial folder given";

  AnswerOpen(library);
  EXPECT_EQ(ChooseFileWithPlugins(p::Window(), "t", &out, 99999, nullptr), kOpenNoFilter);
  EXPECT_EQ(TheAsked().calls, 0) << "no dialog";
  EXPECT_EQ(out, "kept");
}

// FileAssist of the import dialog puts the chosen library into its field.
TEST_F(OpenFileDialogs, ImportFontsFileAssistFillsTheLibraryField) {
  LoadTestPlugin();
  AnswerOpen("/libraries/letters.cel");
  static std::string field;
  field.clear();
  p::SetDialogShownObserver([](p::Window d) {
    test::ClickMiddle(p::GetDlgItem(d, 217));
    field = p::GetDlgItemText(d, 102);
    test::ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  });
  EXPECT_EQ(ShowImportFontDlgBox(DialogRequest{0, &GetInstanceTable(), p::Window()}), 1);
  EXPECT_EQ(field, "/libraries/letters.cel");
  EXPECT_EQ(TheAsked().request.title, "Import Cell Font Library");
  EXPECT_EQ(TheAsked().request.filter, "Cell Files(*.cel)|*.cel|*.abc | xyz");
}

// The text beside the list, for real files: the kind as the probe finds it (a TIFF's pages as
// libtiff counts them) and the size.
TEST_F(OpenFileDialogs, FileTextNamesTheKindAndSizeOrWhyItCannotBeRead) {
  const std::string tiff = test::TestDataFile("tiff/g4-multi.tiff");
  if (!fs::exists(tiff)) GTEST_SKIP() << "the shared test data is not here";
  TIFF* t = TIFFOpen(tiff.c_str(), "r");
  ASSERT_NE(t, nullptr);
  const int pages = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  ASSERT_GT(pages, 1);
  const struct {
    const char* file;
    std::string kind;
  } cases[] = {{"tiff/g4-multi.tiff", "TIFF # of images " + std::to_string(pages)},
               {"dgn-v7/samp15.dgn", "2D"},
               {"dwg/line_r2000.dwg", "AutoCad"},
               {"bmp/bmpsuite_g_rgb24.bmp", "BMP"}};
  for (const auto& c : cases) {
    const std::string path = test::TestDataFile(c.file);
    std::string text;
    ASSERT_TRUE(DescribeFileForOpen(path, &text)) << c.file;
    EXPECT_EQ(text, c.kind + " " + std::to_string(fs::file_size(path)) + " bytes") << c.file;
  }
  // A file that begins with a cell library's header element (type 5, 23 words to follow).
  std::string head(512, '\0');
  head[1] = 5;
  head[2] = 23;
  std::string text;
  ASSERT_TRUE(DescribeFileForOpen(test::WriteScratchFile("probe.cel", head), &text));
  EXPECT_EQ(text, "2D Cell Library 512 bytes");
  // A file gone leaves the text alone; a folder cannot be read as a file.
  text = "as it was";
  EXPECT_FALSE(DescribeFileForOpen(test::ScratchDir() + "/gone.dgn", &text));
  EXPECT_EQ(text, "as it was");
  EXPECT_TRUE(DescribeFileForOpen(test::ScratchDir(), &text));
  EXPECT_EQ(text, "Is a directory");
}

}  // namespace
}  // namespace krt
