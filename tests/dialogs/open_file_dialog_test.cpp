// The open dialog's filter with the plug-ins' extensions, the one-file chooser as the cell and
// font dialogs use it, and the viewer's own "Open File" dialog with what it remembers in the
// registry: answered by the window layer's open-file responder, or the drawn dialog itself
// clicked through the window layer's input.
#include "engine/dialogs/open_file_dialog.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/precision_input.h"
#include "engine/core/instance_table.h"
#include "engine/core/registry_key.h"
#include "engine/formats/v8_file.h"
#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry_store.h"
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

// The files the receiver heard, in order, with their wParam.
std::vector<std::pair<std::string, p::WPARAM>>& Received() {
  static std::vector<std::pair<std::string, p::WPARAM>> heard;
  return heard;
}

p::LRESULT ReceiverProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m == kMsgOpenChosenFile) {
    Received().emplace_back(reinterpret_cast<const char*>(lp), wp);
    return 0;
  }
  return p::DefWindowProc(w, m, wp, lp);
}

class OpenFileDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    config_ = test::ScratchDir() + "/open-config";
    fs::remove_all(config_);
    fs::create_directories(config_);
    ::setenv("KRT_CONFIG_HOME", config_.c_str(), 1);
    p::WindowClass c;
    c.className = "krt.openreceiver";
    c.proc = ReceiverProc;
    p::RegisterWindowClass(c);
    receiver_ = p::CreateWindowEx(0, "krt.openreceiver", "receiver", p::WS_OVERLAPPED, 0, 0, 640, 480, p::Window(),
                                  p::Menu());
    Received().clear();
  }
  void TearDown() override {
    p::SetOpenFileResponder(nullptr);
    p::SetDialogShownObserver(nullptr);
    if (p::IsWindow(receiver_)) p::DestroyWindow(receiver_);
    ::unsetenv("KRT_CONFIG_HOME");
    UnloadFormatPlugins();
    test::EngineTest::TearDown();
  }
  // A value under the dialog's key; "(none)" when the key or the value is missing.
  static std::string Stored(const char* name) {
    p::RegistryKeyHandle* key = nullptr;
    if (p::OpenRegistryKey(p::RegistryRoot::kCurrentUser, kOpenRegistryKey, &key) != p::kRegistryOk) return "(none)";
    uint32_t type = 0;
    std::string data;
    const int32_t result = p::QueryRegistryValue(key, name, 4096, &type, &data);
    p::CloseRegistryKey(key);
    if (result != p::kRegistryOk) return "(none)";
    while (!data.empty() && data.back() == '\0') data.pop_back();
    return data;
  }
  // A scratch folder holding the real files the dialog lists.
  std::string RealFilesFolder() {
    const std::string dir = test::ScratchDir() + "/open-real/";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"tiff/g4-multi.tiff", "dgn-v7/samp15.dgn", "dwg/line_r2000.dwg",
                          "bmp/bmpsuite_g_rgb24.bmp", "dgn-v8/test_dgnv8.dgn"}) {
      const std::string from = test::TestDataFile(f);
      if (!fs::exists(from)) return "";
      fs::copy_file(from, dir + fs::path(f).filename().string());
    }
    return dir;
  }
  std::string config_;
  p::Window receiver_;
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

// Which entry and folder the dialog starts with, and what it keeps: first use, a DWG file chosen
// with the AutoCAD entry, a saved pattern no entry has, Cancel and a filter that is not there.
TEST_F(OpenFileDialogs, RemembersTheLastEntryAndFolderPerUser) {
  UnloadFormatPlugins();
  const std::string folder = test::ScratchDir() + "/open-dwg/";
  fs::create_directories(folder);
  std::vector<p::OpenFileRequest> asked;
  std::function<void(p::OpenFileRequest*)> answer;
  p::SetOpenFileResponder([&](p::OpenFileRequest* r) {
    asked.push_back(*r);
    if (!answer) return false;
    answer(r);
    return true;
  });

  answer = [&](p::OpenFileRequest* r) {
    r->fileName = folder + "plan.dwg";
    r->filterIndex = 3;
    r->customPattern = "*.dwg";
  };
  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 1, 965, "/designs"), kOpenChosen);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filterIndex, 1) << "first use: the first entry";
  EXPECT_EQ(asked[0].initialDir, "/designs") << "first use: the caller's folder";
  EXPECT_EQ(asked[0].customDescription, "Custom");
  EXPECT_EQ(asked[0].customPattern, "");
  EXPECT_TRUE(asked[0].allowSeveral);
  EXPECT_EQ(asked[0].extra.name, "OPENEXTRAINFO");
  ASSERT_NE(asked[0].extra.Find(kOpenInfoText), nullptr);
  ASSERT_NE(asked[0].extra.Find(kOpenPreviewBox), nullptr);
  EXPECT_EQ(Stored(kOpenExtensionValue), "Custom\n*.dwg");
  EXPECT_EQ(Stored(kOpenInitialDirValue), folder);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0], std::make_pair(folder + "plan.dwg", p::WPARAM{0}));

  // The next dialog starts on that entry ("|*.dwg" is the third entry's pattern) and folder.
  answer = nullptr;
  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 1, 965, "/designs"), kOpenCancelled);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].filterIndex, 3);
  EXPECT_EQ(asked[1].initialDir, folder);
  EXPECT_EQ(asked[1].customPattern, "*.dwg");
  EXPECT_EQ(Stored(kOpenExtensionValue), "Custom\n*.dwg") << "Cancel writes nothing";

  // A pattern that matches no entry: the custom pair, read twice, in lower case.
  {
    RegistryKey key(kRegistryCurrentUser, kOpenRegistryKey);
    key.SetString(kOpenExtensionValue, "Mine\n*.ZZZ");
  }
  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 0, 965, nullptr), kOpenCancelled);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].filterIndex, 0);
  EXPECT_EQ(asked[2].customDescription, "*.zzz");
  EXPECT_EQ(asked[2].customPattern, "*.zzz");
  EXPECT_FALSE(asked[2].allowSeveral);

  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 1, 99999, nullptr), kOpenNoFilter);
  EXPECT_EQ(asked.size(), 3u) << "no dialog without its filter";
  EXPECT_EQ(Received().size(), 1u);
}

// The drawn dialog clicked as a user would: three files Ctrl+clicked with the read-only box
// checked reach the receiver in click order, each as the folder, "/" and the name, and leave the
// remembered folder alone; the text beside the list names the file under the cursor.
TEST_F(OpenFileDialogs, SeveralFilesReachTheReceiverInClickOrder) {
  const std::string dir = RealFilesFolder();
  if (dir.empty()) GTEST_SKIP() << "the shared test data is not here";
  {
    RegistryKey key(kRegistryCurrentUser, kOpenRegistryKey);
    key.SetString(kOpenInitialDirValue, dir);
  }
  struct Seen {
    std::vector<std::string> rows, filters, info;
    std::string field, caption;
  };
  static Seen seen;
  seen = Seen{};
  p::SetDialogShownObserver([](p::Window d) {
    seen.caption = p::GetWindowText(d);
    seen.filters = test::ComboRows(d, p::kOpenFilterCombo);
    // The first entry's patterns leave the .tiff out; all files list it.
    test::ChooseComboRow(d, p::kOpenFilterCombo, "All Files(*.*)");
    const p::Window list = p::GetDlgItem(d, p::kOpenFileList);
    const auto n = p::SendMessage(list, p::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      char text[300] = {};
      p::SendMessage(list, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
      seen.rows.push_back(text);
    }
    auto click = [&](const char* name, bool ctrl) {
      const auto at = std::find(seen.rows.begin(), seen.rows.end(), name);
      if (at == seen.rows.end()) return;
      p::Rect row;
      p::GetControlRowRect(list, static_cast<int>(at - seen.rows.begin()), &row);
      if (ctrl) p::InjectKey(p::VK_CONTROL, true);
      test::ClickAt(list, row.left + 4, (row.top + row.bottom) / 2);
      if (ctrl) p::InjectKey(p::VK_CONTROL, false);
      seen.info.push_back(p::GetDlgItemText(d, kOpenInfoText));
    };
    click("samp15.dgn", false);
    click("g4-multi.tiff", true);
    click("line_r2000.dwg", true);
    seen.field = p::GetDlgItemText(d, p::kOpenNameEdit);
    test::ClickMiddle(p::GetDlgItem(d, p::kOpenReadOnlyBox));
    test::ClickMiddle(p::GetDlgItem(d, p::IDOK));
  });
  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 1, 965, "/elsewhere"), kOpenChosen);
  EXPECT_EQ(seen.caption, "Open File");
  const std::vector<std::string> entries = {"Viewable Files", "Design Files(*.DGN)", "Autocad Files(*.DWG)",
                                            "All Files(*.*)"};
  EXPECT_EQ(seen.filters, entries) << "no custom pair before a pattern was saved";
  EXPECT_EQ(Stored(kOpenExtensionValue), "Custom\n*.*") << "the pattern of the entry in use";
  ASSERT_EQ(seen.info.size(), 3u);
  EXPECT_EQ(seen.info[0], "2D " + std::to_string(fs::file_size(dir + "samp15.dgn")) + " bytes");
  EXPECT_EQ(seen.info[1].rfind("TIFF # of images ", 0), 0u) << seen.info[1];
  EXPECT_EQ(seen.info[2], "AutoCad " + std::to_string(fs::file_size(dir + "line_r2000.dwg")) + " bytes");
  EXPECT_EQ(seen.field, "\"samp15.dgn\" \"g4-multi.tiff\" \"line_r2000.dwg\"");
  const std::vector<std::pair<std::string, p::WPARAM>> expected = {
      {dir + "samp15.dgn", kOpenAsReadOnly}, {dir + "g4-multi.tiff", kOpenAsReadOnly},
      {dir + "line_r2000.dwg", kOpenAsReadOnly}};
  EXPECT_EQ(Received(), expected);
  EXPECT_EQ(Stored(kOpenInitialDirValue), dir) << "several files leave the folder as it was";
}

// A V8 design under the cursor: its kind by the opened file and its preview over the box; the
// text stays when the file has gone; a path longer than 128 characters is probed whole.
TEST_F(OpenFileDialogs, HookShowsTheV8PreviewAndProbesALongPathWhole) {
  const std::string dir = RealFilesFolder();
  if (dir.empty()) GTEST_SKIP() << "the shared test data is not here";
  const std::string deep = dir + std::string(150, 'd') + "/";
  fs::create_directories(deep);
  fs::copy_file(dir + "samp15.dgn", deep + "long.dgn");
  {
    RegistryKey key(kRegistryCurrentUser, kOpenRegistryKey);
    key.SetString(kOpenExtensionValue, "Mine\n*.ZZZ");
  }
  static std::string v8_text, gone_text, long_text, custom_row, typed_row;
  static p::LRESULT custom_sel = -1, typed_rows = -1;
  static int painted = 0;
  v8_text = gone_text = long_text = custom_row = "";
  custom_sel = typed_rows = -1;
  typed_row.clear();
  painted = 0;
  struct Paths {
    std::string v8, gone, deep;
  };
  static Paths paths;
  paths = {dir + "test_dgnv8.dgn", dir + "gone.dgn", deep + "long.dgn"};
  p::SetDialogShownObserver([](p::Window d) {
    custom_row = test::ComboRows(d, p::kOpenFilterCombo).front();
    custom_sel = p::SendDlgItemMessage(d, p::kOpenFilterCombo, p::CB_GETCURSEL, 0, 0);
    OpenFileInfoHook(d, paths.v8);
    v8_text = p::GetDlgItemText(d, kOpenInfoText);
    // The preview's pixels differ from the button face over the box.
    p::Point origin;
    const p::BitmapHandle picture = p::CaptureDialogPicture(d, &origin);
    const p::Window box = p::GetDlgItem(d, kOpenPreviewBox);
    p::Point at{0, 0};
    p::ClientToScreen(box, &at);
    p::Point dialog_at{0, 0};
    p::ClientToScreen(d, &dialog_at);
    p::Rect r;
    p::GetClientRect(box, &r);
    p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
    const p::BitmapHandle old = p::SelectObject(dc, picture);
    for (int y = 0; y < r.bottom; y += 2)
      for (int x = 0; x < r.right; x += 2)
        painted += p::GetPixel(dc, origin.x + at.x - dialog_at.x + x, origin.y + at.y - dialog_at.y + y) !=
                   p::GetSysColor(p::COLOR_BTNFACE);
    p::SelectObject(dc, old);
    p::DeleteDC(dc);
    p::DeleteObject(picture);
    OpenFileInfoHook(d, paths.gone);
    gone_text = p::GetDlgItemText(d, kOpenInfoText);
    OpenFileInfoHook(d, paths.deep);
    long_text = p::GetDlgItemText(d, kOpenInfoText);
    // A pattern typed into the name field becomes the custom pair and lists through it.
    p::SetDlgItemText(d, p::kOpenNameEdit, "*.TIFF");
    test::ClickMiddle(p::GetDlgItem(d, p::IDOK));
    typed_row = test::ComboRows(d, p::kOpenFilterCombo).front();
    typed_rows = p::SendDlgItemMessage(d, p::kOpenFileList, p::LB_GETCOUNT, 0, 0);
  });
  EXPECT_EQ(RunCustomOpenDialog(p::Window(), receiver_, "Open File", 1, 965, dir.c_str()), kOpenCancelled);
  EXPECT_EQ(custom_row, "*.zzz") << "the custom pair leads the list";
  EXPECT_EQ(custom_sel, 0);
  EXPECT_EQ(v8_text, "V8 2d " + std::to_string(fs::file_size(paths.v8)) + " bytes");
  EXPECT_GT(painted, 100) << "the preview picture over the box";
  EXPECT_EQ(gone_text, v8_text) << "a vanished file leaves the text";
  EXPECT_GT(paths.deep.size(), 128u);
  EXPECT_EQ(typed_row, "*.TIFF");
  EXPECT_EQ(typed_rows, 2) << "the deep folder and g4-multi.tiff";
  EXPECT_EQ(long_text, "2D " + std::to_string(fs::file_size(paths.deep)) + " bytes");
  EXPECT_EQ(Stored(kOpenInitialDirValue), "(none)") << "Cancel writes nothing";
  EXPECT_EQ(Stored(kOpenExtensionValue), "Mine\n*.ZZZ");
}

// The open command's road: the parameters from instance 0's exchange area, the files to that
// instance's window.
TEST_F(OpenFileDialogs, LauncherTakesItsParametersFromTheExchangeArea) {
  InstanceRecord* zero = GetInstanceRecord(kDefaultInstance);
  ASSERT_NE(zero, nullptr);
  std::snprintf(zero->DialogTexts[0].data(), zero->DialogTexts[0].size(), "%s", "Open File");
  std::snprintf(zero->DialogTexts[2].data(), zero->DialogTexts[2].size(), "%s", "/from/options");
  zero->DialogWords = {1, 965, 0};
  zero->ViewWindow = receiver_;
  p::OpenFileRequest asked;
  p::SetOpenFileResponder([&](p::OpenFileRequest* r) {
    asked = *r;
    r->fileName = "/from/options/a.dgn";
    return true;
  });
  EXPECT_EQ(ShowCustomOpenDlgBox(DialogRequest{kDefaultInstance, &GetInstanceTable(), p::Window()}), kOpenChosen);
  EXPECT_EQ(asked.title, "Open File");
  EXPECT_EQ(asked.initialDir, "/from/options");
  EXPECT_TRUE(asked.allowSeveral);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].first, "/from/options/a.dgn");
  EXPECT_STREQ(zero->DialogTexts[1].data(), "/from/options/a.dgn") << "the open command's chosen name";
  zero->ViewWindow = p::Window();
}

}  // namespace
}  // namespace krt
