// The print command's "Print Size" dialog answered through the window layer as a user would: its
// passes (preview, printer set-up, print), its sizes in inches and centimetres, and the defaults
// it keeps in the registry. The printers are a private cupsd's queue and the built-in PDF file.
#include "engine/dialogs/print_size_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/registry_key.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/print_job.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/print/print.h"
#include "tests/support/cups_server.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace print_size_dialog_tests {

namespace fs = std::filesystem;
namespace p = platform;
using krt::test::ClickMiddle;
using krt::test::TypeInto;

// What the user does with each dialog as it shows, by template name, in order.
using Hand = std::function<void(p::Window)>;
// The script of the running test: the front entry is the next dialog expected and what to do with
// it. It is a function's static so that the observer, which captures nothing, reaches the same
// queue as the test.
std::deque<std::pair<std::string, Hand>>& Hands() {
  static std::deque<std::pair<std::string, Hand>> hands;
  return hands;
}
// Template names of the dialogs in the order they showed, including those no hand was waiting for.
std::vector<std::string>& Shown() {
  static std::vector<std::string> shown;
  return shown;
}

std::string Text(p::Window d, int id) { return p::GetDlgItemText(d, id); }
bool Checked(p::Window d, int id) { return p::IsDlgButtonChecked(d, id) == p::BST_CHECKED; }
void Click(p::Window d, int id) { ClickMiddle(p::GetDlgItem(d, id)); }

// Runs the print command against a private cupsd with a configuration folder of its own. A test
// queues its hands with Then, calls RunPrintDialog, and checks what the hands noted once the
// command has returned.
class PrintSizeDialog : public krt::test::WithCupsServer<krt::test::EngineTest> {
 protected:
  // Both skips come before folder_ is set and the base set-up runs. TearDown goes by the same
  // marks: a null record_ and an empty folder_ mean there is nothing to undo.
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
    design_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (!fs::exists(design_)) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
    // The process number keeps test processes running side by side out of each other's folders;
    // remove_all clears what an earlier process of the same number left.
    folder_ = fs::path(krt::test::ScratchDir()) / ("printsize-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "config");
    ::setenv("KRT_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    // Comes after KRT_CONFIG_HOME is set, so that the engine starts on the empty test
    // configuration and not on the user's.
    krt::test::EngineTest::SetUp();
    instance_ = krt::AllocateInstance();
    ASSERT_EQ(krt::OpenInstance(instance_, design_.c_str(), krt::kKindDgn2d, 0, krt::kFileModeReadOnly, nullptr),
              instance_);
    ASSERT_EQ(krt::PrepareActiveDesign(instance_), 0);
    record_ = krt::GetInstanceRecord(instance_);
    krt::OpenView(instance_, record_->CurrentView, 0, 0);
    krt::ViewRecord* view = View();
    ASSERT_NE(view, nullptr);
    view->PixelRect[2] = view->PixelWidth = 800;
    view->PixelRect[3] = view->PixelHeight = 600;
    double range[6] = {1, 1, 1, -1, -1, -1};
    ASSERT_GE(krt::ComputeFileExtents(instance_, 0, range, 0, nullptr), 0);
    krt::FitViewToRange(instance_, range);
    job_ = record_->Printing.get();
    ASSERT_NE(job_, nullptr);
    Hands().clear();
    Shown().clear();
    p::SetDialogShownObserver([](p::Window d) {
      const p::DialogTemplate* t = p::DialogTemplateOf(d);
      const std::string name = t ? t->name : "";
      Shown().push_back(name);
      if (Hands().empty() || Hands().front().first != name) return;  // left open: cancelled
      // The hand is copied and taken off the queue before it runs. Its click may bring up the next
      // dialog before it returns, and the observer must then find the next entry in front.
      const Hand hand = Hands().front().second;
      Hands().pop_front();
      hand(d);
    });
  }
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    if (record_) {
      krt::CloseInstance(instance_);
      krt::test::EngineTest::TearDown();
    }
    ::unsetenv("KRT_CONFIG_HOME");
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  krt::ViewRecord* View() { return record_->Views[static_cast<size_t>(record_->CurrentView)].get(); }
  // The order of the calls is the order in which the dialogs must show. A dialog of another name
  // takes nothing from the queue, so a wrong order leaves entries behind and Hands() is not empty
  // at the end.
  void Then(const std::string& name, Hand hand) { Hands().emplace_back(name, std::move(hand)); }
  void Store(const std::string& key, const std::map<std::string, std::string>& values) {
    krt::RegistryKey k(krt::kRegistryCurrentUser, key);
    for (const auto& [name, text] : values) k.SetString(name, text);
  }
  // Answers "(none)" for a missing value, which keeps it apart from one stored as an empty text.
  std::string Stored(const std::string& key, const std::string& name) {
    krt::RegistryKey k(krt::kRegistryCurrentUser, key);
    std::string text;
    return k.GetString(name, text) ? text : "(none)";
  }

  // What the command must put back: the view, its drawing target, the instance's switches and its
  // print settings.
  struct Seen {
    std::array<double, 6> area{};
    double x_scale = 0, y_scale = 0;
    int32_t width = 0, height = 0;
    uint32_t dc = 0, flags = 0;
    int32_t offscreen = 0, no_list = 0, output_mode = 0;
    double print_width = 0, print_height = 0, page_width = 0;
    int32_t metric = 0, orientation = 0;
    std::string label;
    // Compares every member in turn, the doubles exactly: the command must put the old values
    // back, not work them out again. A new member is compared without a change here, but Look has
    // to fill it.
    bool operator==(const Seen&) const = default;
  };
  Seen Look() {
    krt::ViewRecord* v = View();
    Seen s;
    std::copy(v->WindowArea, v->WindowArea + 6, s.area.begin());
    s.x_scale = v->XScale;
    s.y_scale = v->YScale;
    s.width = v->PixelWidth;
    s.height = v->PixelHeight;
    s.dc = v->Dc.raw();
    s.flags = v->Flags1;
    s.offscreen = record_->OffScreen;
    s.no_list = record_->NoDisplayList;
    s.output_mode = krt::GetOutputMode();
    s.print_width = record_->Print.Width;
    s.print_height = record_->Print.Height;
    s.page_width = record_->Print.PageWidth;
    s.metric = record_->Print.Metric;
    s.orientation = record_->Print.Orientation;
    s.label = record_->Print.Label;
    return s;
  }

  std::string design_;
  fs::path folder_;
  int instance_ = 0;
  krt::InstanceRecord* record_ = nullptr;
  krt::PrintJob* job_ = nullptr;
};

// Preview, then the dialog again with the same entries; Print Setup, then sizes for the new
// printer; Print, then the sheet spooled and everything as it was.
TEST_F(PrintSizeDialog, EveryPassOfTheCommandAndTheInstanceAsBeforeAfterThePrint) {
  // Taken as a starting count, so that documents spooled earlier do not matter.
  const size_t docs_before = server_->SpooledDocuments().size();
  const Seen before = Look();
  static std::vector<std::string> seen;
  seen.clear();
  // Notes ten values before it types or clicks anything, so seen[0] to seen[9] are the dialog as
  // it opened. The second pass adds three and the third four, which makes the 17 checked below.
  Then("KRTPRINTEX", [](p::Window d) {
    for (int id : {99, 150, 200, 901, 902, 903, 1037, 1003}) seen.push_back(Text(d, id));
    seen.push_back(Checked(d, 1035) ? "portrait" : "landscape");
    seen.push_back(p::IsWindowEnabled(p::GetDlgItem(d, 299)) ? "fence" : "no fence");
    TypeInto(d, 904, "Sheet A");
    Click(d, 1001);
  });
  Then("PrintPreviewDlgBox", [](p::Window d) { Click(d, p::IDCANCEL); });
  Then("KRTPRINTEX", [](p::Window d) {
    for (int id : {901, 902, 904}) seen.push_back(Text(d, id));
    Click(d, 1002);
  });
  Then("Print", [](p::Window d) {
    EXPECT_TRUE(krt::test::ChooseComboRow(d, p::kPrintDialogPrinter, "KrtTest"));
    Click(d, p::IDOK);
  });
  Then("KRTPRINTEX", [](p::Window d) {
    for (int id : {99, 150, 901, 902}) seen.push_back(Text(d, id));
    Click(d, 1000);
  });
  job_->RunPrintDialog();
  EXPECT_TRUE(Hands().empty()) << "every dialog showed";
  EXPECT_EQ(Shown(), (std::vector<std::string>{"KRTPRINTEX", "PrintPreviewDlgBox", "KRTPRINTEX", "Print", "KRTPRINTEX"}));
  ASSERT_EQ(seen.size(), 17u);
  // The first pass: the default printer (the PDF printer's A4, 210 x 297 mm); the view is wider
  // than the sheet, so the picture is the sheet's width and its height follows the view's 3:4.
  const double width_in = 210 / 25.4;
  EXPECT_EQ(seen[0], p::kPdfFilePrinter);
  EXPECT_EQ(seen[1], "Portrait Mode Maximum   8.27    11.69 Inches");
  EXPECT_EQ(seen[2], "Print Size Inches");
  // 210 mm is about 8.268 inches, and three quarters of that about 6.201.
  EXPECT_EQ(seen[3], krt::FormatFixedPoint(width_in, 4));
  EXPECT_EQ(seen[4], krt::FormatFixedPoint(width_in * 0.75, 4));
  const krt::FileSettings& s = *record_->Settings;
  // XScale is pixels per design unit, so the 800 pixels of the view divided by it give the width
  // shown in design units.
  const double range_width = 800 / View()->XScale;
  // Design units per master unit bring the range to master units, and the paper width then gives
  // master units per inch. A view 100 master units wide on 8.27 inches has a scale of about 12.1.
  EXPECT_EQ(seen[5], krt::FormatFixedPoint(range_width / (s.UorsPerSubUnit * s.SubUnitsPerMaster * width_in), 4));
  // The unit names are fixed arrays that may be full without a terminating zero, so strnlen bounds
  // the read.
  const std::string master(s.MasterUnitName, strnlen(s.MasterUnitName, sizeof s.MasterUnitName));
  const std::string sub(s.SubUnitName, strnlen(s.SubUnitName, sizeof s.SubUnitName));
  EXPECT_EQ(seen[6], master + ":" + sub + " / inch");
  EXPECT_EQ(seen[7], " ") << "one sheet";
  EXPECT_EQ(seen[8], "portrait");
  EXPECT_EQ(seen[9], "no fence");
  // After the preview: the same entries.
  EXPECT_EQ(seen[10], seen[3]);
  EXPECT_EQ(seen[11], seen[4]);
  EXPECT_EQ(seen[12], "Sheet A");
  // After the set-up: the queue's Letter, 216 mm wide.
  EXPECT_EQ(seen[13], "KrtTest");
  // rfind from position 0 is a test of the beginning; the maximum height after it is left open.
  EXPECT_EQ(seen[14].rfind("Portrait Mode Maximum   8.50    ", 0), 0u) << seen[14];
  EXPECT_EQ(seen[15], krt::FormatFixedPoint(216 / 25.4, 4));
  EXPECT_EQ(server_->SpooledDocuments().size(), docs_before + 1) << "one sheet printed on the queue";
  EXPECT_EQ(Look(), before);
}

TEST_F(PrintSizeDialog, CancelAfterAPreviewLeavesTheInstanceAsBeforeAndPrintsNothing) {
  const size_t docs_before = server_->SpooledDocuments().size();
  const Seen before = Look();
  // The typed width has to survive the preview pass, while the instance itself must show none of
  // it after the cancel. The text comes back as "3.0000" because the second pass fills the field
  // from the number kept.
  Then("KRTPRINTEX", [](p::Window d) {
    TypeInto(d, 901, "3");
    Click(d, 1001);
  });
  Then("PrintPreviewDlgBox", [](p::Window d) { Click(d, p::IDCANCEL); });
  Then("KRTPRINTEX", [](p::Window d) {
    EXPECT_EQ(Text(d, 901), "3.0000");
    Click(d, 153);
  });
  job_->RunPrintDialog();
  EXPECT_TRUE(Hands().empty());
  EXPECT_EQ(Look(), before);
  EXPECT_EQ(server_->SpooledDocuments().size(), docs_before);
}

// The stored printer is gone: the name shows empty and the print goes to this command's default
// printer, the PDF file; the entries go to the registry.
TEST_F(PrintSizeDialog, AStoredPrinterThatIsGoneLeavesTheNameEmptyAndPrintsOnTheKeptPrinter) {
  // The first value is in capitals on purpose: it is read whatever the case, and the print writes
  // it back as "yes".
  Store(krt::kPrintDefaultsKey, {{"PrintSetAsDefault", "YES"}, {"PrintDevice", "NoSuchQueue"},
                                 {"PrintMonoChrome", "yes"}, {"PrintWhiteAsBlack", "no"}, {"PrintLandScape", "no"}});
  Store(krt::kPrintInfoKey, {{"PrintInfo", "1 0 0"}});
  const std::string pdf = (folder_ / "sheet.pdf").string();
  // Answers the question for a file name that the PDF printer puts when the sheet is printed.
  host_.QueueSavePath(pdf);
  static std::vector<std::string> seen;
  seen.clear();
  Then("KRTPRINTEX", [](p::Window d) {
    seen.push_back(Text(d, 99));
    for (int id : {1110, 152, 160, 1006, 1007}) seen.push_back(Checked(d, id) ? "on" : "off");
    // A new orientation reloads the boxes from the printer and the stored sheet options.
    Click(d, 1036);
    // The first 14 characters are exactly "Landscape Mode"; the sizes after them are not checked
    // here.
    seen.push_back(Text(d, 150).substr(0, 14));
    Click(d, 1007);
    Click(d, 1000);
  });
  job_->RunPrintDialog();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "on", "on", "off", "on", "off", "Landscape Mode"}));
  EXPECT_TRUE(fs::exists(pdf)) << "printed on the PDF printer this command started with";
  EXPECT_EQ(Stored(krt::kPrintDefaultsKey, "PrintSetAsDefault"), "yes");
  // The empty name shown has replaced "NoSuchQueue" in the registry. A value that was missing
  // altogether would read "(none)".
  EXPECT_EQ(Stored(krt::kPrintDefaultsKey, "PrintDevice"), "");
  EXPECT_EQ(Stored(krt::kPrintDefaultsKey, "PrintMonoChrome"), "yes");
  EXPECT_EQ(Stored(krt::kPrintDefaultsKey, "PrintLandScape"), "yes");
  EXPECT_EQ(Stored(krt::kPrintInfoKey, "PrintInfo"), "1 1 1");
  // The same choices are also taken over into the options the engine holds in memory.
  const krt::UserOptions& options = krt::Engine().dialogs.options;
  EXPECT_TRUE(options.Monochrome);
  EXPECT_TRUE(options.PrintCutLines);
  EXPECT_TRUE(options.PrintPageNumbers);
  EXPECT_TRUE(options.PrintLandscape);
}

TEST_F(PrintSizeDialog, WithTheServersOptionsTheDefaultsAreNeitherReadNorOffered) {
  // Stored values that would show if they were read: the name field would then say KrtTest instead
  // of the PDF printer.
  Store(krt::kPrintDefaultsKey, {{"PrintSetAsDefault", "yes"}, {"PrintDevice", "KrtTest"}});
  krt::Engine().dialogs.options_at_server = true;
  static std::vector<std::string> seen;
  seen.clear();
  Then("KRTPRINTEX", [](p::Window d) {
    seen.push_back(Text(d, 1110));
    seen.push_back(p::IsWindowEnabled(p::GetDlgItem(d, 1110)) ? "enabled" : "disabled");
    seen.push_back(Text(d, 99));
    Click(d, 153);
  });
  job_->RunPrintDialog();
  EXPECT_EQ(seen, (std::vector<std::string>{"Server override", "disabled", p::kPdfFilePrinter}));
}

// Centimetres and back give the same entries; a scale of 0 or below counts as 1; zero sizes are
// invalid and the sheet counts follow the 0.001 rule.
TEST_F(PrintSizeDialog, SizesInBothUnitsScalesAndSheetCounts) {
  static std::vector<std::string> seen;
  seen.clear();
  Then("KRTPRINTEX", [](p::Window d) {
    TypeInto(d, 901, "20");
    // Held back in a local and added to `seen` after the four centimetre texts, so the inch
    // entries are seen[4] to seen[9]. The width is still the typed "20" here; it becomes "20.0000"
    // once the units are switched there and back, 20 x 2.54 = 50.8 centimetres in between.
    const std::vector<std::string> inches = {Text(d, 901), Text(d, 902), Text(d, 903), Text(d, 1003), Text(d, 1004),
                                             Text(d, 1005)};
    Click(d, 298);
    seen.push_back(Text(d, 200));
    seen.push_back(Text(d, 901));
    // The last five characters leave out the unit names, which depend on the design.
    seen.push_back(Text(d, 1037).substr(Text(d, 1037).size() - 5));
    seen.push_back(Text(d, 150));
    Click(d, 298);
    const std::vector<std::string> back = {Text(d, 901), Text(d, 902), Text(d, 903), Text(d, 1003), Text(d, 1004),
                                           Text(d, 1005)};
    EXPECT_EQ(back[0], "20.0000") << "as typed, 20";
    EXPECT_EQ(back[1], inches[1]);
    EXPECT_EQ(back[2], inches[2]);
    for (const std::string& t : inches) seen.push_back(t);
    // Both entries are replaced by a scale of 1, so the two widths noted must be equal.
    for (const char* scale : {"0", "-2"}) {
      TypeInto(d, 903, scale);
      seen.push_back(Text(d, 901));
    }
    TypeInto(d, 901, "0");
    seen.push_back(Text(d, 1003));
    TypeInto(d, 902, "0");
    seen.push_back(Text(d, 1004));
    Click(d, 153);
  });
  job_->RunPrintDialog();
  ASSERT_EQ(seen.size(), 14u);
  EXPECT_EQ(seen[0], "Print Size Centimeters");
  EXPECT_EQ(seen[1], "50.8000");
  EXPECT_EQ(seen[2], " / cm");
  EXPECT_EQ(seen[3], "Portrait Mode Maximum   21.00    29.70 Centimeters");
  // 20 inches wide and 15 high on A4 (8.27 x 11.69 in): 3 sheets across, 2 down.
  EXPECT_EQ(seen[4], "20") << "as typed";
  EXPECT_EQ(seen[5], "15.0000");
  EXPECT_EQ(seen[7], "X Pages = 3");
  // 20 / 8.27 = 2.42 and 15 / 11.69 = 1.28, each rounded up, give 3 x 2 = 6.
  EXPECT_EQ(seen[8], "Y Pages = 2");
  EXPECT_EQ(seen[9], "Total Pages = 6");
  // Scale 1 (one master unit an inch): the width is the range in master units.
  const krt::FileSettings& s = *record_->Settings;
  const double one = 800 / View()->XScale / (s.UorsPerSubUnit * s.SubUnitsPerMaster);
  EXPECT_EQ(seen[10], krt::FormatFixedPoint(one, 4));
  EXPECT_EQ(seen[11], krt::FormatFixedPoint(one, 4));
  EXPECT_EQ(seen[12], "Invalid Width");
  EXPECT_EQ(seen[13], "Invalid Height");
}

TEST_F(PrintSizeDialog, PageCountsByTheThousandthRule) {
  static std::vector<std::vector<std::string>> seen;
  seen.clear();
  Then("KRTPRINTEX", [](p::Window d) {
    // An excess below 0.001 inch opens no further sheet: 8.0009 on 8 stays one, 8.002 makes two,
    // 16.0 is exactly two and 16.0011 makes three. The limit is on the length and not on the
    // quotient, since 16.0011 / 8 is only 0.00014 above 2.
    const struct {
      double w, pw, h, ph;
    } cases[] = {{8.0, 8.0, 5, 10}, {8.0009, 8.0, 5, 10}, {8.002, 8.0, 5, 10}, {16.0, 8.0, 10, 10},
                 {16.0011, 8.0, 25, 10}, {0, 8.0, -1, 10}};
    for (const auto& c : cases) {
      // Called directly on the open dialog, since it writes its result into the three page fields.
      krt::ShowPageCounts(d, c.w, c.pw, c.h, c.ph);
      seen.push_back({Text(d, 1003), Text(d, 1004), Text(d, 1005)});
    }
    Click(d, 153);
  });
  job_->RunPrintDialog();
  // An axis with one sheet shows a single blank, and the total is blank as well when there is one
  // sheet or a size is invalid.
  const std::vector<std::vector<std::string>> expected = {
      {" ", " ", " "},
      {" ", " ", " "},
      {"X Pages = 2", " ", "Total Pages = 2"},
      {"X Pages = 2", " ", "Total Pages = 2"},
      {"X Pages = 3", "Y Pages = 3", "Total Pages = 9"},
      {"Invalid Width", "Invalid Height", " "}};
  EXPECT_EQ(seen, expected);
}

}  // namespace print_size_dialog_tests
