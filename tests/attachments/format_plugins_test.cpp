// Format plug-ins: the test plug-ins built in the tree (tests/attachments/plugin), copied into a
// scratch module directory, loaded by the engine, asked to measure, pan and draw; the calls they
// log are read back from the loaded library.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/format_plugins.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "tests/attachments/raster_attach_support.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

namespace fs = std::filesystem;

// What a loaded test plug-in logged since it was loaded or cleared.
std::string PluginLog(const std::string& path, bool clear = false) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return "<not loaded>";
  auto log = reinterpret_cast<const char* (*)()>(::dlsym(module, "TestPluginLog"));
  auto reset = reinterpret_cast<void (*)()>(::dlsym(module, "TestPluginClearLog"));
  std::string text = log ? log() : "";
  if (clear && reset) reset();
  ::dlclose(module);
  return text;
}

class FormatPlugins : public RasterViewTest {
 protected:
  void SetUp() override {
    RasterViewTest::SetUp();
    modules_ = ScratchDir() + "/modules-" + testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(modules_);
    fs::create_directories(modules_);
    // The engine loaded its own directory at start-up: these tests load a directory of theirs.
    UnloadFormatPlugins();
  }
  void TearDown() override {
    if (view_) view_->Dc = {};
    surface_dc_release();
    RasterViewTest::TearDown();
  }
  // Copies a built variant ("abc", "nodraw", "nolist", "unterminated") in under a name.
  std::string Install(const std::string& variant, const std::string& name) {
    const std::string to = modules_ + "/" + name;
    fs::copy_file(std::string(KRT_TEST_PLUGIN_DIR) + "/plg" + variant + ".so", to);
    return to;
  }
  std::string DataFile(const std::string& name) {
    return WriteScratchFile(name, std::string(1024, '\x5A'));
  }
  // A white 64 x 64 view showing design x 20..84, y 10..74 at one pixel per unit.
  void Frame() {
    dc_ = platform::CreateCompatibleDC({});
    bitmap_ = platform::CreateBitmap(64, 64, 1, 32);
    old_ = platform::SelectObject(dc_, bitmap_);
    platform::PatBlt(dc_, 0, 0, 64, 64, platform::WHITENESS);
    view_->WindowArea[0] = 20;
    view_->WindowArea[1] = 10;
    view_->WindowArea[3] = 84;
    view_->WindowArea[4] = 74;
    view_->XScale = view_->YScale = 1;
    view_->PixelWidth = view_->PixelHeight = 64;
    view_->Dc = dc_;
  }
  void surface_dc_release() {
    if (!dc_) return;
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(bitmap_);
    platform::DeleteDC(dc_);
    dc_ = {};
  }
  // Attaches the plug-in file at design (0, 0), one unit a pixel.
  RasterAttachment* Attach(const std::string& path) {
    EXPECT_EQ(AttachRasterFromString(slot_, ("FILE=" + path + ",XY=0 0,WIDTH=300").c_str(), 0, nullptr, 0), 0);
    RasterAttachment* a = nullptr;
    for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next)
      if (!n->Deleted && n->Raster) a = n->Raster;
    if (!a) return nullptr;
    a->Origin[0] = a->Origin[1] = a->Origin[2] = 0;
    a->PixelScale[0] = a->PixelScale[1] = 1;
    return a;
  }

  std::string modules_;
  platform::DcHandle dc_;
  platform::BitmapHandle bitmap_, old_;
};

constexpr platform::ColorRef kRed = platform::RgbColor(255, 0, 0);
constexpr platform::ColorRef kGrey = platform::RgbColor(128, 128, 128);

TEST_F(FormatPlugins, WithoutPluginsTheTableIsEmptyAndNoKindIsAPlugin) {
  LoadFormatPlugins(modules_);
  EXPECT_EQ(GetPluginCount(), 0);
  std::string path, extensions;
  for (int n : {-1, 0, 1}) EXPECT_EQ(GetPluginInfo(n, &path, &extensions), -1);
  FileTypeInfo info;
  const int kind = ProbeFileType(slot_, DataFile("t.ABC").c_str(), &info);
  EXPECT_TRUE(kind < kKindPluginFirst || kind > kKindPluginLast) << kind;
}

TEST_F(FormatPlugins, PluginFileProbesAsKind50WithItsExtentsAndClosesAgain) {
  const std::string plugin = Install("abc", "plgabc.so");
  LoadFormatPlugins(modules_);
  ASSERT_EQ(GetPluginCount(), 1);
  std::string path, extensions;
  ASSERT_EQ(GetPluginInfo(0, &path, &extensions), 0);
  EXPECT_EQ(fs::path(path), fs::canonical(plugin));
  EXPECT_EQ(extensions, "*.abc | xyz");
  EXPECT_EQ(GetPluginInfo(-1, &path, &extensions), -1);
  EXPECT_EQ(GetPluginInfo(1, &path, &extensions), -1);

  const struct {
    const char* name;
    int kind;
  } cases[] = {{"t.ABC", kKindPluginFirst}, {"u.xyz", kKindPluginFirst}, {"v.abcd", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginLog(path, true);
    FileTypeInfo info;
    const int kind = ProbeFileType(slot_, DataFile(c.name).c_str(), &info);
    if (c.kind == 0) {
      EXPECT_NE(kind, kKindPluginFirst);
      EXPECT_EQ(PluginLog(path), "");
      continue;
    }
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(info.sub_kind, c.kind);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 150);
    EXPECT_EQ(info.byte_size, 1024);
    const std::string s = std::to_string(slot_);
    EXPECT_EQ(PluginLog(path), "open " + s + " " + c.name + "\nclose " + s + " " + c.name + "\n");
  }
}

TEST_F(FormatPlugins, LibrariesThatAreNoPluginsAreSkippedAndTheRestLoad) {
  Install("nolist", "plga.so");
  Install("unterminated", "plgb.so");
  WriteScratchFile(fs::path(modules_ + "/plgc.so").lexically_relative(ScratchDir()).string(), "not a library");
  Install("abc", "plgd.so");
  Install("abc", "other.so");  // not a plug-in name
  testing::internal::CaptureStderr();
  LoadFormatPlugins(modules_);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(GetPluginCount(), 1);
  std::string path;
  ASSERT_EQ(GetPluginInfo(0, &path, nullptr), 0);
  EXPECT_EQ(fs::path(path).filename(), "plgd.so");
  EXPECT_NE(log.find("plgb.so"), std::string::npos) << log;
  // The library that does not load shows the system's text, captioned "error".
  std::vector<HostCall> boxes;
  for (const HostCall& c : host_.calls())
    if (c.op == "box") boxes.push_back(c);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_NE(boxes[0].text.find("plgc.so"), std::string::npos) << boxes[0].text;
  // A second load keeps the table as it is.
  LoadFormatPlugins(modules_);
  EXPECT_EQ(GetPluginCount(), 1);
}

TEST_F(FormatPlugins, OnlyTenPluginsAreLoadedAndTheEleventhIsNamed) {
  for (int i = 0; i <= 10; ++i) Install("abc", "plg" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".so");
  testing::internal::CaptureStderr();
  LoadFormatPlugins(modules_);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetPluginCount(), 10);
  std::string path;
  ASSERT_EQ(GetPluginInfo(9, &path, nullptr), 0);
  EXPECT_EQ(fs::path(path).filename(), "plg09.so");
  EXPECT_NE(log.find("plg10.so"), std::string::npos) << log;
  FileTypeInfo info;
  EXPECT_EQ(ProbeFileType(slot_, DataFile("w.abc").c_str(), &info), kKindPluginFirst);
}

TEST_F(FormatPlugins, AttachedFileIsPannedToItsVisibleRectangleAndPainted) {
  const std::string plugin = Install("abc", "plgabc.so");
  LoadFormatPlugins(modules_);
  const std::string file = DataFile("t.abc");
  Frame();
  RasterAttachment* a = Attach(file);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->Kind, kKindPluginFirst);
  const std::string path = fs::canonical(plugin).string();
  PluginLog(path, true);
  EXPECT_EQ(DrawRasterAttachment(a, record_), 0);
  // The view cuts 20 pixels off the left and 10 off the bottom of the 300 x 150 picture; the
  // world starts at (100, 200).
  const std::string s = std::to_string(slot_);
  EXPECT_EQ(PluginLog(path), "open " + s + " t.abc\npan " + s + " 120 210 184 274\ndraw 0 0 64 64\n");
  EXPECT_EQ(platform::GetPixel(dc_, 10, 10), kRed);
  EXPECT_EQ(platform::GetPixel(dc_, 61, 61), kRed);
  EXPECT_EQ(platform::GetPixel(dc_, 1, 1), kGrey);
  EXPECT_EQ(platform::GetPixel(dc_, 62, 40), kGrey);

  // Closing the instance frees the node's file object, which closes the file in the plug-in.
  PluginLog(path, true);
  view_->Dc = {};
  CloseInstance(slot_);
  view_ = nullptr;  // the view went with the instance
  EXPECT_EQ(PluginLog(path), "close " + s + " t.abc\n");
}

TEST_F(FormatPlugins, WithoutPlgDrawFileTheRectangleStaysGrey) {
  const std::string plugin = Install("nodraw", "plgnodraw.so");
  LoadFormatPlugins(modules_);
  Frame();
  RasterAttachment* a = Attach(DataFile("g.xyz"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(DrawRasterAttachment(a, record_), 0);
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 9) ASSERT_EQ(platform::GetPixel(dc_, x, y), kGrey) << x << "," << y;
  const std::string log = PluginLog(fs::canonical(plugin).string());
  EXPECT_NE(log.find("pan "), std::string::npos) << log;
}

TEST_F(FormatPlugins, UpdatesOffDrawNothingAndFileObjectsOutliveNoTable) {
  const std::string plugin = Install("abc", "plgabc.so");
  LoadFormatPlugins(modules_);
  Frame();
  RasterAttachment* a = Attach(DataFile("t.abc"));
  ASSERT_NE(a, nullptr);
  record_->UpdatesDisabled = 1;
  EXPECT_EQ(DrawRasterAttachment(a, record_), 0);
  record_->UpdatesDisabled = 0;
  EXPECT_EQ(platform::GetPixel(dc_, 10, 10), platform::RgbColor(255, 255, 255));
  // Unloaded first, the file object has no library left to call when it goes.
  UnloadFormatPlugins();
  EXPECT_EQ(PluginLog(fs::canonical(plugin).string()), "<not loaded>");
  EXPECT_EQ(DrawRasterAttachment(a, record_), 0);
}

// Opened alone, the file is measured by the plug-in, fitted to the plug-in's rectangle, told
// every new view range, and its pixels convert by the view whatever the plug-in answers.
TEST_F(FormatPlugins, FileOpenedAloneIsMeasuredFittedAndPannedByThePlugin) {
  const std::string path = fs::canonical(Install("abc", "plgabc.so")).string();
  LoadFormatPlugins(modules_);
  const std::string file = DataFile("alone.abc");
  const int i = AllocateInstance();
  ASSERT_GT(i, 0);
  PluginLog(path, true);
  ASSERT_EQ(OpenInstance(i, file.c_str(), kKindPluginFirst, 0, kFileModeReadOnly, nullptr), i);
  InstanceRecord* r = GetInstanceRecord(i);
  AttachedFileNode* master = r->AttachedFiles;
  ASSERT_NE(master, nullptr);
  ASSERT_NE(master->PluginFile, nullptr);
  ASSERT_NE(master->Raster, nullptr);
  EXPECT_EQ(master->Raster->Width, 300);
  EXPECT_EQ(master->Raster->Height, 150);
  EXPECT_EQ(master->Raster->Origin[0], 100);
  EXPECT_EQ(master->Raster->Origin[1], 200);
  const std::string s = std::to_string(i);
  EXPECT_EQ(PluginLog(path).rfind("open " + s + " alone.abc\n", 0), 0u) << PluginLog(path);

  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = 300;
  v->PixelRect[3] = 150;
  PluginLog(path, true);
  ToolEvent e{};
  e.Instance = i;
  StartFitView(e);
  EXPECT_EQ(PluginLog(path, true).rfind("pan " + s + " 100 200 400 350\n", 0), 0u);
  EXPECT_DOUBLE_EQ(v->WindowArea[0], 100);
  EXPECT_DOUBLE_EQ(v->WindowArea[4], 350);
  // Fitted, the whole file fills the window and the plug-in is asked for all of it.
  dc_ = platform::CreateCompatibleDC({});
  bitmap_ = platform::CreateBitmap(300, 150, 1, 32);
  old_ = platform::SelectObject(dc_, bitmap_);
  v->Dc = dc_;
  EXPECT_EQ(DrawRasterAttachment(master->Raster, r), 0);
  v->Dc = {};
  EXPECT_EQ(PluginLog(path, true), "pan " + s + " 100 200 400 350\ndraw 0 0 300 150\n");
  EXPECT_EQ(platform::GetPixel(dc_, 150, 75), kRed);

  const Point3d corners[2] = {{150, 250, 0}, {130, 210, 0}};
  ShowRangeInView(i, corners, 0);
  // The plug-in is told the range as the view took it in: ordered and widened to the window.
  char want[128];
  std::snprintf(want, sizeof want, "pan %d %g %g %g %g\n", i, v->WindowArea[0], v->WindowArea[1],
                v->WindowArea[3], v->WindowArea[4]);
  EXPECT_EQ(PluginLog(path, true), want);
  EXPECT_DOUBLE_EQ(v->WindowArea[0], 130);
  EXPECT_DOUBLE_EQ(v->WindowArea[4], 250);

  double x = 0, y = 0, z = 1;
  ConvertScreenToWorld(i, 0, 0, &x, &y, &z);
  EXPECT_DOUBLE_EQ(x, v->WindowArea[0]);
  EXPECT_DOUBLE_EQ(y, v->WindowArea[4]);
  EXPECT_EQ(z, 0);

  // A resized window gives the file the view's new client rectangle.
  platform::WindowClass c;
  c.className = "krt-test-plugin-view";
  c.proc = platform::DefWindowProc;
  platform::RegisterWindowClass(c);
  platform::Window window = platform::CreateWindowEx(0, c.className, "", 0, 0, 0, 200, 100, platform::Window(), platform::Menu());
  HandleWindowResize(i, window);
  const int32_t* client = master->PluginFile->ClientRect();
  EXPECT_EQ(std::vector<int32_t>(client, client + 4), (std::vector<int32_t>{0, 0, 200, 100}));
  platform::DestroyWindow(window);
  platform::UnregisterWindowClass(c.className);

  CloseInstance(i);
  EXPECT_NE(PluginLog(path).find("close " + s + " alone.abc\n"), std::string::npos);
}

}  // namespace
}  // namespace krt::test
