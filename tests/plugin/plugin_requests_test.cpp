// The engine's requests to the plug-in window: the animation timer, references and rasters,
// views, the dialogs' services, URLs opened in frames and the redline file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/stream_store.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/view_geometry.h"
#include "engine/geometry/standard_views.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/redline_names.h"
#include "plugin/plugin_requests.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_window_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;
using test::BrowserCall;
using test::BrowserCalls;
using test::WindowRequests;

constexpr uint32_t Request(uint32_t offset) { return p::WM_USER + offset; }

// The WM_TIMER messages of timer 1 due on the window while the clock runs on in small steps.
int TimerTicks(p::Window window, uint64_t span_ms) {
  int ticks = 0;
  for (uint64_t t = 0; t < span_ms; t += 50) {
    clock_ms += 50;
    p::Message m;
    while (p::PeekMessage(&m, window, p::WM_TIMER, p::WM_TIMER, p::PM_REMOVE))
      if (m.wParam == plugin::kAnimationTimer) ++ticks;
  }
  return ticks;
}

bool ReachedPreviousProcedure(uint32_t message) {
  for (const auto& [m, l] : WindowRequests())
    if (m == message) return true;
  return false;
}

TEST_F(PluginWindow, TimerRequestsStartAndStopTimerOne) {
  // The design's open already started the timer; the stop ends it.
  p::SendMessage(window_, Request(0x05), 0, instance_);
  EXPECT_EQ(TimerTicks(window_, 1000), 0);
  p::SendMessage(window_, Request(0x04), 0, instance_);
  EXPECT_EQ(TimerTicks(window_, 1000), 3) << "300 ms a tick";
  p::SendMessage(window_, Request(0x05), 0, instance_);
  EXPECT_EQ(TimerTicks(window_, 1000), 0);
  // Both go on to the page's own procedure as well.
  EXPECT_TRUE(ReachedPreviousProcedure(Request(0x04)));
  EXPECT_TRUE(ReachedPreviousProcedure(Request(0x05)));
}

TEST_F(PluginWindow, RequestsAnswerWithTheirCodes) {
  struct Case {
    uint32_t offset;
    p::WPARAM w;
    bool about_instance;  // lParam is the embed's instance, else 0
    p::LRESULT result;
    const char* not_built;  // the service whose road is marked, "" for none
    bool passed_on;
  };
  const Case cases[] = {
      // Open a file name and the DWG dialog's request are the page's.
      {0x00, 0, false, 0, "", true},
      {0x5B, 0, false, 0, "", true},
      // A detach of a reference that is not there still answers 0.
      {0x26, 1, true, 0, "", false},
      {0x27, 1, true, 0, "", false},
      {0x28, 0, true, kReferenceCannotRead, "", false},
      {0x29, 0, true, 0, "", false},
      {0x2C, 0, true, 0, "", false},
      // No options dialog is open: the default instance names no window to draw the sample in.
      {0x37, 0, false, 0, "", false},
      // The cell dialog's requests without a library or a dialog list nothing and answer 0.
      {0x3C, 0, true, 0, "", false},
      {0x3D, 0, true, 0, "", false},
      {0x3E, 0, true, 0, "", false},
      // Scale a raster the instance does not have: nothing starts, the answer stays 0.
      {0x3F, 1, true, 0, "", false},
      {0x42, 0, true, kActiveRasterCannotOpen, "", false},
      {0x43, 2, true, 0, "", false},
      {0x45, 1, true, 0, "", false},
      {0x46, 1, true, 0, "", false},
      {0x48, 0, false, 0, "", false},
      {0x49, 0, true, kActiveRasterCannotOpen, "", false},
      {0x4A, 0, true, kRasterBadIndex, "", false},
      {0x4B, 0, true, kRasterBadIndex, "", false},
      {0x4C, 1, true, 0, "", false},
      {0x5A, 1, true, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "WM_USER+0x" << std::hex << c.offset);
    WindowRequests().clear();
    ClearNotBuilt();
    const p::LPARAM l = c.about_instance ? instance_ : 0;
    EXPECT_EQ(p::SendMessage(window_, Request(c.offset), c.w, l), c.result);
    EXPECT_EQ(NotBuiltService(), c.not_built);
    EXPECT_EQ(ReachedPreviousProcedure(Request(c.offset)), c.passed_on);
  }
}

TEST_F(PluginWindow, RequestsAboutAnInstanceWithoutRecordDoNothing) {
  for (uint32_t offset : {0x26u, 0x2Bu, 0x2Cu, 0x3Cu, 0x3Fu, 0x45u, 0x4Cu, 0x5Au}) {
    ClearNotBuilt();
    EXPECT_EQ(p::SendMessage(window_, Request(offset), 1, 77), 0) << offset;
    EXPECT_EQ(NotBuiltService(), "") << offset;
  }
  for (uint32_t offset : {0x28u, 0x42u, 0x49u, 0x4Au, 0x4Bu})
    EXPECT_EQ(p::SendMessage(window_, Request(offset), 0, 77), kNoInstance) << offset;
}

TEST_F(PluginWindow, ReferenceRequestsAttachAndDetach) {
  test::DesignBuilder reference;
  reference.Line2d(0, 0, 1000, 1000);
  reference.EndWord();
  const std::string path = reference.WriteTo("plugin-reference.dgn");
  InstanceRecord* r = GetInstanceRecord(instance_);
  r->RequestedReference = path;
  r->RequestedLogical = "REF1";
  r->RequestedDescription = "first";
  ASSERT_EQ(p::SendMessage(window_, Request(0x28), 0, instance_), kReferenceAttached);
  const std::shared_ptr<ReferenceAttachment>& last = GetInstanceRecord(instance_)->LastReference;
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->LogicalName, "REF1");
  ASSERT_NE(GetAttachedFileNode(instance_, 1, kLookupReferences), nullptr);

  // A failed attach leaves the last attached reference as it was.
  const std::shared_ptr<ReferenceAttachment> kept = last;
  GetInstanceRecord(instance_)->RequestedReference = test::ScratchDir() + "/no-such-reference.dgn";
  EXPECT_EQ(p::SendMessage(window_, Request(0x28), 0, instance_), kReferenceCannotRead);
  EXPECT_EQ(GetInstanceRecord(instance_)->LastReference, kept);

  EXPECT_EQ(p::SendMessage(window_, Request(0x26), 1, instance_), 0);
  EXPECT_EQ(GetAttachedFileNode(instance_, 1, kLookupReferences), nullptr);
}

// The page's raster opens only inside the access policy: for a streamed design, the engine's
// work directory, where the plug-in keeps what it received.
TEST_F(PluginWindow, RasterRequestsAttachAndDetach) {
  KRT_REQUIRE_TESTDATA(bmp, "bmp/bmpsuite_g_pal8.bmp");
  InstanceRecord* r = GetInstanceRecord(instance_);
  std::snprintf(r->ActiveRaster.FileName, sizeof r->ActiveRaster.FileName, "%s", bmp.c_str());
  EXPECT_EQ(p::SendMessage(window_, Request(0x49), 0, instance_), kActiveRasterAttachFailed);
  EXPECT_EQ(RasterFileIterator(instance_).GetCount(), 0) << "a file outside the roots is not attached";

  const std::string inside = GetWorkDirectory() + "plugin-raster-request.bmp";
  {
    std::FILE* f = std::fopen(inside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = test::ReadWholeFile(bmp);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  std::snprintf(r->ActiveRaster.FileName, sizeof r->ActiveRaster.FileName, "%s", inside.c_str());
  EXPECT_EQ(p::SendMessage(window_, Request(0x49), 0, instance_), 0);
  EXPECT_EQ(RasterFileIterator(instance_).GetCount(), 1);
  EXPECT_EQ(p::SendMessage(window_, Request(0x4A), 1, instance_), kRasterBadIndex);
  EXPECT_EQ(p::SendMessage(window_, Request(0x4A), 0, instance_), 0);
  EXPECT_EQ(RasterFileIterator(instance_).GetCount(), 0);
  std::remove(inside.c_str());
}

TEST_F(PluginWindow, ReferenceFromThePackageServerIsRequestedByUrl) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  r->RequestsReferences = 1;
  r->RequestedReference = "http://127.0.0.1/refs/a.dgn";
  BrowserCalls().clear();
  p::SendMessage(window_, Request(0x28), 0, instance_);
  EXPECT_EQ(BrowserCalls(), (std::vector<BrowserCall>{{npp_, "http://127.0.0.1/design.dgn?refattach", "-"}}));
  EXPECT_EQ(Embed(npp_)->PluginFields[plugin::kUrlRequestPending], 1);
}

double ViewAngle(int instance, int view) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const int32_t current = r->CurrentView;
  r->CurrentView = view;
  const double angle = GetViewRotationAngle(instance);
  r->CurrentView = current;
  return angle;
}

TEST_F(PluginWindow, ViewRotationOfAThreeDimensionalDesignRecomputesTheStandardView) {
  test::DesignBuilder design(true);
  for (int i = 0; i < 60; ++i) design.Line3d({i * 100, 0, 0}, {i * 100 + 50, 5000, 10});
  design.EndWord();
  p::Npp npp = NewEmbed();
  p::Window window = NewWindow();
  Show(npp, window);
  ASSERT_GT(Stream(npp, design.Bytes(), 1 << 20, true), 0);
  const int instance = InstanceOf(npp);
  InstanceRecord* r = GetInstanceRecord(instance);
  ASSERT_EQ(r->MasterKind, kKindDgn3d);
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  const double angle = ViewAngle(instance, 0);
  v->StandardViewKind = 77;
  ClearNotBuilt();
  EXPECT_EQ(p::SendMessage(window, Request(0x2C), 0, instance), 0);
  EXPECT_EQ(v->StandardViewKind, GetStandardViewName(v->Rotation, nullptr));
  EXPECT_NE(v->StandardViewKind, 77);
  EXPECT_EQ(NotBuiltService(), "");
  EXPECT_EQ(ViewAngle(instance, 0), angle) << "a 3D design is not turned";
}

TEST_F(PluginWindow, ViewRotationOfATwoDimensionalDesignTurnsViewZeroToTheDialogsAngle) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  ASSERT_EQ(r->MasterKind, kKindDgn2d);
  // The design's second view opened into slot 1 and made current.
  const int other = 1;
  r->CurrentView = other;
  ASSERT_EQ(OpenView(instance_, 2, 0, 0), 0);
  ASSERT_NE(r->Views[other], nullptr);
  const double other_angle = ViewAngle(instance_, other);
  // Turned to the angle, not by it: the second request leaves the view where the first left it.
  for (double angle : {30.0, 30.0, 0.0}) {
    r->ViewAngle2d = angle;
    EXPECT_EQ(p::SendMessage(window_, Request(0x2C), 0, instance_), 0);
    EXPECT_NEAR(ViewAngle(instance_, 0), angle, 1e-9);
  }
  r->ViewAngle2d = 45;
  p::SendMessage(window_, Request(0x2C), 0, instance_);
  EXPECT_NEAR(ViewAngle(instance_, 0), 45, 1e-9);
  EXPECT_NEAR(ViewAngle(instance_, other), other_angle, 1e-9) << "the current view stays as it was";
  EXPECT_EQ(r->CurrentView, other);
}

TEST_F(PluginWindow, SettingsChangedReplaysTheLastMotion) {
  Run(32900, 0);
  Send(p::WM_MOUSEMOVE, 40, 50);
  Hits().clear();
  EXPECT_EQ(p::SendMessage(window_, Request(0x32), 0, 0), 0);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{'m', 40, 50}}));
  GetToolHandlerSlots(instance_)->Motion = nullptr;
  EXPECT_EQ(p::SendMessage(window_, Request(0x32), 0, 0), 0);
  EXPECT_EQ(Hits().size(), 1u);
}

TEST_F(PluginWindow, ErrorTextRequestShowsTheText) {
  p::SendMessage(window_, Request(0x47), 0, reinterpret_cast<p::LPARAM>("no fence defined"));
  EXPECT_STREQ(GetInstanceRecord(instance_)->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data(), "no fence defined");
  EXPECT_EQ(p::SendMessage(window_, Request(0x47), 0, 0), 0);
}

TEST_F(PluginWindow, UrlRequestOpensTheUrlInTheChosenFrame) {
  const std::string url = "http://127.0.0.1/next.dgn";
  auto open = [&](intptr_t frame, const std::string& address) {
    BrowserCalls().clear();
    EXPECT_EQ(p::SendMessage(window_, Request(0x4F), static_cast<p::WPARAM>(frame),
                             reinterpret_cast<p::LPARAM>(address.c_str())),
              0);
    return BrowserCalls();
  };
  // Without a package -1 has no frame to go to.
  EXPECT_TRUE(open(-1, url).empty());
  const char* frames[] = {"_blank", "_self", "_parent", "_top"};
  for (int f = 0; f < 4; ++f) EXPECT_EQ(open(f, url), (std::vector<BrowserCall>{{npp_, url, frames[f]}}));
  EXPECT_TRUE(open(4, url).empty());
  // Only addresses without a scheme or with http or https reach the browser.
  EXPECT_TRUE(open(0, "javascript:alert(1)").empty());
  EXPECT_TRUE(open(1, "file:///etc/passwd").empty());
  EXPECT_STREQ(GetInstanceRecord(instance_)->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data(), "URL refused");
  EXPECT_EQ(open(3, "sheets/b.dgn"), (std::vector<BrowserCall>{{npp_, "sheets/b.dgn", "_top"}}));

  // A package names its frame; one that names none opens in the page.
  PluginInstance* embed = Embed(npp_);
  PackageHeader header;
  std::memcpy(header.Magic.data(), "Quil", 4);
  std::snprintf(header.LinkTarget, sizeof header.LinkTarget, "%s", "plans");
  EncodePackageHeader(header, embed->HeaderCopy.data());
  embed->IsPackage = 1;
  EXPECT_EQ(open(-1, url), (std::vector<BrowserCall>{{npp_, url, "plans"}}));
  header.LinkTarget[0] = 0;
  EncodePackageHeader(header, embed->HeaderCopy.data());
  EXPECT_EQ(open(-1, url), (std::vector<BrowserCall>{{npp_, url, "_self"}}));
  embed->IsPackage = 0;
}

TEST(RedlineNames, BaseNameIsThePlainLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1/plans/plan.dgn", "plan"},
      {"http://host/a/plan.dgn?rev=1.2#top", "plan"},
      {"http://host/a/b.dgn#x/y.dgn", "b"},
      {"C:\\plans\\floor.v1.dgn", "floorv1"},
      {"..", ""},
      {"http://host/plans/..", ""},
      {"?only=query", ""},
      {"", ""},
      {"http://host/" + std::string(80, 'a') + ".dgn", std::string(kRedlineBaseNameChars, 'a')},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(RedlineBaseName(name), base) << name;
}

TEST(RedlineNames, APackageFolderStaysInsideItsRoot) {
  struct Case {
    const char* what;
    std::string root;  // QUILLAREDLINEPATH, "" when not set
    std::string package_directory;
    std::string expected;
  };
  const Case cases[] = {
      {"inside the variable's folder", "/data/red", "marks", "/data/red/marks/plan.rdl"},
      {"inside the temporary folder", "", " marks/site ", "/scratch/w/marks/site/plan.rdl"},
      {"an absolute folder: the default", "/data/red", "/etc", "/scratch/w/plan.rdl"},
      {"a folder climbing out: the default", "/data/red", "a/../../x", "/scratch/w/plan.rdl"},
      {"a drive letter: the default", "", "d:\\x", "/scratch/w/plan.rdl"},
  };
  for (const Case& c : cases) {
    RedlineNameSources s;
    s.design_name = "plan.dgn";
    s.temp_directory = "/scratch/w";
    s.environment_directory = c.root;
    s.package_root = c.root;
    s.from_package = true;
    s.package_directory = c.package_directory;
    EXPECT_EQ(ChooseRedlineName(s).name, c.expected) << c.what;
  }
  RedlineNameSources none;
  none.design_name = "http://host/..";
  none.temp_directory = "/scratch/w";
  EXPECT_EQ(ChooseRedlineName(none).name, "") << "no usable name, no file";
}

// A temporary directory of the test's own while it runs, without QUILLAREDLINEPATH.
class RedlineTemp {
 public:
  RedlineTemp() {
    static int round = 0;
    relative_ = "redline-" + std::to_string(++round);
    path_ = test::ScratchDir() + "/" + relative_;
    EXPECT_EQ(::mkdir(path_.c_str(), 0700), 0);
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
    if (const char* q = std::getenv("QUILLAREDLINEPATH")) old_redline_path_ = q;
    ::setenv("TMPDIR", path_.c_str(), 1);
    ::unsetenv("QUILLAREDLINEPATH");
  }
  ~RedlineTemp() {
    if (old_tmpdir_.empty()) ::unsetenv("TMPDIR"); else ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    if (!old_redline_path_.empty()) ::setenv("QUILLAREDLINEPATH", old_redline_path_.c_str(), 1);
  }
  const std::string& path() const { return path_; }
  // Writes a file into the directory; its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    return test::WriteScratchFile(relative_ + "/" + name, bytes);
  }

 private:
  std::string relative_, path_, old_tmpdir_, old_redline_path_;
};

// Confirms every box, keeping what each asked.
std::vector<std::string>& ConfirmBoxes() {
  static std::vector<std::string> asked;
  asked.clear();
  p::SetMessageBoxResponder([](const p::MessageBoxRequest& box) {
    asked.push_back(box.caption + ": " + box.text);
    return p::IDOK;
  });
  return asked;
}

bool Exists(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

// The plug-in runs a page's work: it may not create the redline file, and says so before asking
// the user to create one.
TEST_F(PluginWindow, RedlineFileOfAStreamedDesignIsNotCreated) {
  RedlineTemp temp;
  Engine().dialogs.options.RedlineSameDirectory = true;
  p::Npp npp = NewEmbed();
  p::Window window = NewWindow();
  Show(npp, window);
  ASSERT_GT(Stream(npp, test::SmallDesign(), 1 << 20, true, "http://127.0.0.1/site/plan.dgn"), 0);
  const int instance = InstanceOf(npp);
  const std::string expected = temp.path() + "/plan.rdl";
  WindowRequests().clear();
  const std::vector<std::string>& asked = ConfirmBoxes();
  p::SendMessage(window, Request(0x51), 1052, 0);
  EXPECT_TRUE(asked.empty());
  InstanceRecord* r = GetInstanceRecord(instance);
  EXPECT_EQ(r->EditLocateMode, 2);
  EXPECT_STREQ(r->RedlineFileName, "");
  EXPECT_EQ(r->RedlineOpen, 0);
  EXPECT_FALSE(Exists(expected));
  EXPECT_EQ(std::string(r->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data()),
            "Not allowed from outside content: creating " + expected);
  EXPECT_TRUE(ReachedPreviousProcedure(Request(0x51)));

  // A close with none open changes nothing and still reaches the page.
  p::SendMessage(window, Request(0x52), 8882, 0);
  r = GetInstanceRecord(instance);
  EXPECT_EQ(r->RedlineOpen, 0);
  EXPECT_STREQ(r->RedlineFileName, "");
  EXPECT_TRUE(ReachedPreviousProcedure(Request(0x52)));
  p::SetMessageBoxResponder(nullptr);
}

TEST_F(PluginWindow, RedlineOpenThatFailsLeavesTheFlagClearAndFollowsNoLink) {
  RedlineTemp temp;
  Engine().dialogs.options.RedlineSameDirectory = true;
  // The embed's design came from .../plan.dgn?user=1#view: someone put a link where its redline
  // file would be created.
  InstanceRecord* design = GetInstanceRecord(instance_);
  std::snprintf(design->SourceUrl, sizeof design->SourceUrl, "%s", "http://127.0.0.1/plan.dgn?user=1#view");
  const std::string target = temp.Write("elsewhere.dgn", test::SmallDesign());
  const std::string link = temp.path() + "/plan.rdl";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::vector<std::string>& asked = ConfirmBoxes();
  p::SendMessage(window_, Request(0x51), 1052, 0);
  EXPECT_TRUE(asked.empty());
  InstanceRecord* r = GetInstanceRecord(instance_);
  EXPECT_EQ(r->RedlineOpen, 0);
  EXPECT_STREQ(r->RedlineFileName, "");
  EXPECT_EQ(test::ReadWholeFile(target), test::SmallDesign());
  EXPECT_STREQ(r->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data(), "Cannot Open Redline File");
  ::unlink(link.c_str());
  // Without the link the same request would create plan.rdl there, which the page may not.
  p::SendMessage(window_, Request(0x51), 1052, 0);
  EXPECT_TRUE(asked.empty());
  r = GetInstanceRecord(instance_);
  EXPECT_EQ(r->RedlineOpen, 0);
  EXPECT_STREQ(r->RedlineFileName, "");
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(std::string(r->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data()),
            "Not allowed from outside content: creating " + link);
  p::SetMessageBoxResponder(nullptr);
  ::unlink(target.c_str());
}

}  // namespace
}  // namespace krt
