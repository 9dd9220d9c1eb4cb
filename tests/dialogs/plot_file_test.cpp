// HP-GL plots of a view and the "HPGL PLOTTING PARAMETERS" dialog answered through the window
// layer as a user would.
#include "engine/dialogs/plot_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace plot_file_tests {

namespace fs = std::filesystem;
namespace p = platform;
using krt::test::ClickMiddle;
using krt::test::TypeInto;

std::string Text(p::Window d, int id) { return p::GetDlgItemText(d, id); }
void Click(p::Window d, int id) { ClickMiddle(p::GetDlgItem(d, id)); }

// What the running test does in the plot dialog. It is static so that the observer set in SetUp,
// which captures nothing, can reach it.
std::function<void(p::Window)>& Hand() {
  static std::function<void(p::Window)> hand;
  return hand;
}

// Each test plots a private copy of a small design from a view of known size. PlotWith stores a
// hand, CreatePlotFile shows the dialog, the observer calls the hand on it, and the plot file is
// read back.
class PlotFile : public krt::test::EngineTest {
 protected:
  void SetUp() override {
    const std::string original = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (!fs::exists(original)) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    // The process id in the folder name keeps test runs at the same time from removing each
    // other's files.
    folder_ = fs::path(krt::test::ScratchDir()) / ("plotfile-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Mixed case on purpose: the default plot name is in lower case, which is why Plot looks for
    // smalltest.000.
    design_ = (folder_ / "SmallTest.DGN").string();
    fs::copy_file(original, design_);
    krt::test::EngineTest::SetUp();
    instance_ = krt::AllocateInstance();
    ASSERT_EQ(krt::OpenInstance(instance_, design_.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr),
              instance_);
    ASSERT_EQ(krt::PrepareActiveDesign(instance_), 0);
    record_ = krt::GetInstanceRecord(instance_);
    krt::OpenView(instance_, record_->CurrentView, 0, 0);
    krt::ViewRecord* v = View();
    ASSERT_NE(v, nullptr);
    // The rectangle and the separate width and height must agree. They are set before the fit
    // below, which works on this view.
    v->PixelRect[2] = v->PixelWidth = 800;
    v->PixelRect[3] = v->PixelHeight = 600;
    double range[6] = {1, 1, 1, -1, -1, -1};
    ASSERT_GE(krt::ComputeFileExtents(instance_, 0, range, 0, nullptr), 0);
    krt::FitViewToRange(instance_, range);
    // The static outlives a test, so a hand left by the previous one is dropped here.
    Hand() = nullptr;
    p::SetDialogShownObserver([](p::Window d) {
      // Dialogs made from another template are left alone, as is the plot dialog while no hand is
      // set.
      const p::DialogTemplate* t = p::DialogTemplateOf(d);
      if (t && t->name == "PlotDlgBox" && Hand()) Hand()(d);
    });
  }
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    // After a skip in SetUp record_ is still null; neither the instance nor the base fixture was
    // started, so neither is ended.
    if (record_) {
      krt::CloseInstance(instance_);
      krt::test::EngineTest::TearDown();
    }
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  krt::ViewRecord* View() { return record_->Views[static_cast<size_t>(record_->CurrentView)].get(); }
  std::string Plot() const { return (folder_ / "smalltest.000").string(); }
  // The plot the dialog makes once the hand has answered it.
  std::string PlotWith(std::function<void(p::Window)> hand) {
    // An earlier plot is removed first, so a file found afterwards was written by this call. An
    // empty result stands for no file.
    fs::remove(Plot());
    Hand() = std::move(hand);
    // The zero width and height are what bring up the dialog; a caller's size goes straight to the
    // plot.
    krt::CreatePlotFile(instance_, p::Window(), 0, 0, nullptr);
    Hand() = nullptr;
    return fs::exists(Plot()) ? krt::test::ReadWholeFile(Plot()) : "";
  }
  // Height over width of the view's range, whose low corner starts at index 0 and high corner at
  // index 3.
  double RangeRatio() {
    const krt::ViewRecord* v = View();
    return (v->WindowArea[4] - v->WindowArea[1]) / (v->WindowArea[3] - v->WindowArea[0]);
  }
  double UnitsPerMaster() const { return record_->Settings->UorsPerSubUnit * record_->Settings->SubUnitsPerMaster; }

  fs::path folder_;
  std::string design_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
};

TEST(PlotFileName, TheDesignsNameInLowerCaseWithThePlotExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/Plans/SmallTest.DGN", "/data/Plans/smalltest.000"},
      {"ROADS", "roads.000"},
      {"a.b/Site.Plan.dgn", "a.b/site.plan.000"},
  };
  // The rows show that the folder keeps its case, that a dot in a folder name is not taken for an
  // extension, and that just the last extension is replaced: Site.Plan.dgn becomes site.plan.000.
  for (const auto& [design, plot] : cases) EXPECT_EQ(krt::DefaultPlotFileName(design), plot) << design;
}

// The dialog opens on the largest plot inside 200 mm at the view's proportions; Create plots it
// and tells the user, and the view is as it was.
TEST_F(PlotFile, TheDialogStartsAtTheLargestPlotAndCreateWritesIt) {
  // Static so that the hand can use it without a capture, and cleared because it would keep its
  // entries if the test ran again in one process.
  static std::vector<std::string> seen;
  seen.clear();
  // The view's scale, pixel width and range are noted before plotting and compared at the end.
  const double x_scale = View()->XScale;
  const int32_t pixel_width = View()->PixelWidth;
  std::array<double, 6> area;
  std::copy(View()->WindowArea, View()->WindowArea + 6, area.begin());
  const std::string bytes = PlotWith([](p::Window d) {
    seen.push_back(p::GetWindowText(d));
    for (int id : {900, 200, 901, 902, 903, 151}) seen.push_back(Text(d, id));
    seen.push_back(p::IsWindowEnabled(p::GetDlgItem(d, 299)) ? "fence" : "no fence");
    seen.push_back(p::IsWindowVisible(p::GetDlgItem(d, 160)) ? "shown" : "hidden");
    Click(d, 10234);
  });
  // The title, six texts and two button states make nine. The check also guards the indexing below
  // if the dialog never appeared.
  ASSERT_EQ(seen.size(), 9u);
  // 200 mm is 7.874 inches, taken by the width; the height follows from the ratio, so a ratio of
  // 0.75 would give 5.906.
  const double width = 200 / 25.4, ratio = RangeRatio();
  const double range_width = View()->WindowArea[3] - View()->WindowArea[0];
  EXPECT_EQ(seen[0], "HPGL PLOTTING PARAMETERS");
  EXPECT_EQ(seen[1], Plot());
  EXPECT_EQ(seen[2], "Print Size Inches");
  EXPECT_EQ(seen[3], "7.874");
  EXPECT_EQ(seen[4], krt::FormatFixedPoint(width * ratio, 3));
  // The scale is in master units to the inch: a range 10 master units wide on 7.874 inches would
  // show 1.2700.
  EXPECT_EQ(seen[5], krt::FormatFixedPoint(range_width / (UnitsPerMaster() * width), 4));
  EXPECT_EQ(seen[6], " ");
  EXPECT_EQ(seen[7], "no fence");
  EXPECT_EQ(seen[8], "hidden");
  // PD is the HP-GL pen-down command, so its presence means that something was drawn.
  ASSERT_NE(bytes.find("PD"), std::string::npos) << bytes.substr(0, 100);
  std::vector<std::string> messages;
  for (const std::string& m : host_.Texts("message"))
    if (m.find("lot") != std::string::npos) messages.push_back(m);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "Please Wait, creating plotfile " + Plot());
  EXPECT_EQ(messages.back(), "HPGL Plot Complete");
  EXPECT_EQ(View()->XScale, x_scale);
  EXPECT_EQ(View()->PixelWidth, pixel_width);
  EXPECT_TRUE(std::equal(area.begin(), area.end(), View()->WindowArea));
  EXPECT_EQ(krt::GetOutputMode(), 0);
}

TEST_F(PlotFile, CancelWritesNoFile) {
  // Button 153 and the standard cancel id both leave the dialog without a plot, so both are tried.
  EXPECT_EQ(PlotWith([](p::Window d) { Click(d, 153); }), "");
  EXPECT_FALSE(fs::exists(Plot()));
  host_.Clear();
  EXPECT_EQ(PlotWith([](p::Window d) { Click(d, p::IDCANCEL); }), "");
  EXPECT_TRUE(host_.Texts("message").empty());
}

// A width above the page's plots at the largest size, byte for byte the plot of the untouched
// dialog; so does every later plot of that size.
TEST_F(PlotFile, AWidthAboveThePageAndTwoPlotsOfOneSizeGiveTheSameBytes) {
  const std::string largest = PlotWith([](p::Window d) { Click(d, 10234); });
  ASSERT_FALSE(largest.empty());
  EXPECT_EQ(PlotWith([](p::Window d) {
              // 20 inches is far beyond the 7.874 the page allows, so the width is brought down to
              // that.
              TypeInto(d, 901, "20");
              Click(d, 10234);
            }),
            largest);
  EXPECT_EQ(PlotWith([](p::Window d) { Click(d, 10234); }), largest);
  const std::string half = PlotWith([](p::Window d) {
    // 3.937 is half of 7.874 and fits the page, so it is used as typed.
    TypeInto(d, 901, "3.937");
    Click(d, 10234);
  });
  EXPECT_NE(half, largest) << "half the width is another plot";
}

// The options ask for centimetres: the dialog opens in them; a typed scale shows again once the
// width it gave is typed back.
TEST_F(PlotFile, InCentimetresATypedScaleShowsAgainAfterTheWidthIsEdited) {
  // Must be set before the dialog opens, since the dialog takes its starting unit from the
  // options.
  krt::Engine().dialogs.options.Metric = true;
  static std::vector<std::string> seen;
  seen.clear();
  PlotWith([](p::Window d) {
    seen.push_back(Text(d, 200));
    // The same 200 mm limit as in inches, now shown as 20.000.
    seen.push_back(Text(d, 901));
    TypeInto(d, 901, "10");
    const std::string scale = Text(d, 903);
    seen.push_back(scale);
    // Typing the scale recomputes the width. The scale was rounded to four decimals, yet the width
    // must still show as 10.000.
    TypeInto(d, 903, scale);
    seen.push_back(Text(d, 901));
    TypeInto(d, 901, "10");
    seen.push_back(Text(d, 903));
    Click(d, 153);
  });
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Print Size Centimeters");
  EXPECT_EQ(seen[1], "20.000");
  const double range_width = View()->WindowArea[3] - View()->WindowArea[0];
  EXPECT_EQ(seen[2], krt::FormatFixedPoint(range_width / (UnitsPerMaster() * 10), 4)) << "master units a centimetre";
  EXPECT_EQ(seen[3], "10.000");
  EXPECT_EQ(seen[4], seen[2]);
}

TEST_F(PlotFile, ACallersSizeNeedsNoDialogBlanksKeepTheDefaultNameAndAnEmptyRangePlotsNothing) {
  // Set directly and not through PlotWith, which passes a zero size and so asks for the dialog.
  Hand() = [](p::Window) { ADD_FAILURE() << "no dialog with a size"; };
  krt::CreatePlotFile(instance_, p::Window(), 100, 100, "   ");
  EXPECT_TRUE(fs::exists(Plot()));
  fs::remove(Plot());
  krt::ViewRecord* v = View();
  // Gives the range no width. Dividing by it would yield no scale, so the call has to stop with an
  // error before it makes a file.
  v->WindowArea[3] = v->WindowArea[0];
  host_.Clear();
  krt::CreatePlotFile(instance_, p::Window(), 100, 100, nullptr);
  EXPECT_FALSE(fs::exists(Plot()));
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Nothing to plot"});
}

TEST_F(PlotFile, ANameTypedOutsideTheAllowedFoldersWritesNothing) {
  const std::string inside = folder_.string();
  // The policy allows paths that begin with the test's own folder. The folder name is captured by
  // value, so the policy does not depend on the local string.
  host_.SetPathPolicy([inside](const std::string& path) { return path.rfind(inside, 0) == 0; });
  const fs::path outside = fs::path(krt::test::ScratchDir()) / ("plot-outside-" + std::to_string(::getpid()) + ".000");
  static std::string typed;
  typed = outside.string();
  PlotWith([](p::Window d) {
    TypeInto(d, 900, typed);
    Click(d, 10234);
  });
  EXPECT_FALSE(fs::exists(outside));
  // The refused name is not replaced by the default one: no plot appears in the allowed folder
  // either.
  EXPECT_FALSE(fs::exists(Plot()));
}

}  // namespace plot_file_tests
