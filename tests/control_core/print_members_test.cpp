// The print members as a container's script calls them, against a private cupsd: what the
// container hears of each sheet, and the printer dialog's road.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/dialogs/print_job.h"
#include "platform/automation/errors.h"
#include "platform/automation/property_bag.h"
#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/cups_server.h"
#include "tests/support/dialog_input.h"

namespace krt::control {
namespace {

// Drives the control's print members by name, as a script would, and checks what reaches the print
// job, the spooler and the container. A test embeds a control and usually opens a small line
// design, then names the KrtTest queue before it measures or prints. Results are judged in three
// places: the value or error of the call, the PrintJob held by the control's instance record, and
// the count of documents spooled on the private server. That count is taken after the printer is
// chosen and compared as a difference, so earlier jobs on the same server do not matter.
class PrintMembers : public test::WithCupsServer<ControlFixture> {
 protected:
  // The base set-up runs first; a skip here keeps the test body from running, so the tests may use
  // server_ without checking it.
  void SetUp() override {
    ControlFixture::SetUp();
    if (!server_) GTEST_SKIP() << "no private cupsd: " << reason_;
  }
  // Sends the name as a method call and hands the whole result back, error included, so a test can
  // expect a refusal as well as a value.
  static platform::InvokeResult Call(KrtcustomCtrl* c, const std::string& name, std::vector<platform::Variant> args = {}) {
    return c->InvokeByName(name, platform::DISPATCH_METHOD, args);
  }
};

TEST_F(PrintMembers, TheContainerHearsKrtPostPrintOncePerSheetWithThePictureRectangle) {
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, LineDesign("postprint.dgn"));
  ASSERT_TRUE(IsOpen(c));
  std::vector<std::array<int32_t, 5>> heard;
  // Events with another id or argument count are dropped here, so a malformed one shows up below
  // as a missing sheet. An argument that is not a by-reference long is recorded as -1.
  c->connection().Advise([&](platform::DispId dispid, std::span<platform::Variant> args) {
    if (dispid != kKrtPostPrint || args.size() != 5) return;
    std::array<int32_t, 5> v{};
    for (size_t i = 0; i < 5; ++i) v[i] = args[i].ref_i4() ? *args[i].ref_i4() : -1;
    heard.push_back(v);
  });
  EXPECT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  const size_t docs_before = server_->SpooledDocuments().size();
  // 500 mm on Letter paper 216 mm wide: two sheets cover at most 432 mm, so a third is needed
  // across.
  Put(c, "PrintWidth", platform::Variant::I2(500));
  ASSERT_FALSE(Call(c, "PrintView").error);
  const int across = Get(c, "PrintGetXPages").value.i4().value_or(0);
  const int down = Get(c, "PrintGetYPages").value.i4().value_or(0);
  EXPECT_EQ(across, 3);
  // One event for each sheet of the grid, and each sheet is a spooled document of its own, so both
  // counts grow by across times down.
  ASSERT_EQ(heard.size(), static_cast<size_t>(across * down));
  EXPECT_EQ(server_->SpooledDocuments().size(), docs_before + heard.size());
  // The names follow the order of the event's arguments: top comes before left, and bottom before
  // right.
  for (const auto& [dc, top, left, bottom, right] : heard) {
    EXPECT_NE(dc, 0) << "the sheet's context";
    // Wider than the sheet: the picture spans the Letter sheet's 2550 pixels from x 0.
    EXPECT_EQ(left, 0);
    // 2550 pixels over Letter's 8.5 inches is 300 to the inch.
    EXPECT_EQ(right, 2550);
    EXPECT_LT(top, bottom);
  }
}

// A negative side stops the print before a sheet is spooled, the width tested first.
TEST_F(PrintMembers, ANegativeSideIsRefusedAndNothingIsPrinted) {
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, LineDesign("negative.dgn"));
  ASSERT_TRUE(IsOpen(c));
  ASSERT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  const size_t docs_before = server_->SpooledDocuments().size();
  struct Case {
    int32_t width, height;
    const char* text;
  };
  // With both sides negative the width's text is expected; the height's text appears only once the
  // width is in range.
  const Case cases[] = {{-5, -5, "PrintWidth out of range"}, {-5, 10, "PrintWidth out of range"},
                        {100, -10, "PrintHeight out of range"}};
  for (const Case& k : cases) {
    // The sides go in through the saved state because putting one side through its member also
    // moves the other to keep the ratio. Load itself accepts the negative values; the refusal
    // comes from the print call.
    platform::PropertyBag sides;
    sides.Write("PrintWidth", platform::Variant::I4(k.width));
    sides.Write("PrintHeight", platform::Variant::I4(k.height));
    ASSERT_EQ(c->Load(sides), platform::S_OK);
    for (const char* member : {"PrintView", "PrintViewPortrait", "PrintViewLandScape"}) {
      const platform::InvokeResult r = Call(c, member);
      // Asserted rather than expected, because the next lines read through the error.
      ASSERT_TRUE(r.error) << member << " " << k.width << " x " << k.height;
      EXPECT_EQ(r.error->code, platform::kBadArgumentError);
      EXPECT_EQ(r.error->text, k.text);
    }
  }
  // Three cases by three members make nine refused calls, and none of them may leave a document
  // behind.
  EXPECT_EQ(server_->SpooledDocuments().size(), docs_before);
}

// The page size and a measured layout come back from the printer without a sheet printed; an
// unknown printer is refused; without a file the instance's members answer -11.
TEST_F(PrintMembers, SizesComeFromThePrinterAndNeedAFile) {
  KrtcustomCtrl* c = Embed(400, 300);
  EXPECT_EQ(Get(c, "PrintGetXPages").value.i4(), -11);
  EXPECT_EQ(Call(c, "PrintGetInfoByWidth", {platform::Variant::R8(100)}).value.r8(), -11.0);
  // This member answers 0 even without a file, so its result proves nothing; the untouched
  // PrintWidth on the next line does.
  EXPECT_EQ(Call(c, "PrintGetMaxSizeInMillimeters").value.i4(), 0);
  EXPECT_EQ(Get(c, "PrintWidth").value.i2(), 0) << "nothing changes without a file";

  Open(c, LineDesign("sizes.dgn"));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("NoSuchQueue")}).value.i4(), -129);
  ASSERT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  // The record is looked up only once a file is open. The job stays owned by the record; the test
  // just borrows the pointer.
  PrintJob* job = GetInstanceRecord(c->instance_index())->Printing.get();
  ASSERT_NE(job, nullptr);
  int page_w = 0, page_h = 0;
  job->GetMaxSize(&page_w, &page_h);
  ASSERT_GT(page_w, 0);
  // A width of 1 is put first so that reading page_w back shows the call really replaced the size.
  Put(c, "PrintWidth", platform::Variant::I2(1));
  EXPECT_EQ(Call(c, "PrintGetMaxSizeInMillimeters").value.i4(), 0);
  EXPECT_EQ(Get(c, "PrintWidth").value.i2(), page_w);
  EXPECT_EQ(Get(c, "PrintHeight").value.i2(), page_h);

  const size_t docs_before = server_->SpooledDocuments().size();
  // Exactly three page widths, so the layout must come to three sheets across. A missing result
  // becomes -1 and fails the check that follows.
  const double height = Call(c, "PrintGetInfoByWidth", {platform::Variant::R8(3 * page_w)}).value.r8().value_or(-1);
  EXPECT_GT(height, 0);
  EXPECT_EQ(Get(c, "PrintGetXPages").value.i4(), 3) << "three sheets across, measured only";
  // Feeds the height just measured back in; the width that returns must be the three page widths
  // it started from.
  const double width = Call(c, "PrintGetInfoByHeight", {platform::Variant::R8(height)}).value.r8().value_or(-1);
  EXPECT_NEAR(width, 3 * page_w, 1e-6) << "the same ratio both ways";
  EXPECT_EQ(server_->SpooledDocuments().size(), docs_before);
}

// A paper size code changes the printer's sheet and the page the instance prints on; a context the
// container gives becomes the job's printer context, and a value that is no context is ignored.
TEST_F(PrintMembers, PaperSizeAndTheContainersContextReachThePrintJob) {
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, LineDesign("paper.dgn"));
  ASSERT_TRUE(IsOpen(c));
  ASSERT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  PrintJob* job = GetInstanceRecord(c->instance_index())->Printing.get();
  ASSERT_NE(job, nullptr);
  int letter_w = 0, letter_h = 0;
  job->GetMaxSize(&letter_w, &letter_h);
  EXPECT_EQ(Call(c, "PrintSetPaperSize", {platform::Variant::I4(platform::DMPAPER_A3)}).value.i4(), 0);
  int a3_w = 0, a3_h = 0;
  // The same job is asked again: the new paper must show through the pointer taken before the
  // change.
  job->GetMaxSize(&a3_w, &a3_h);
  EXPECT_GT(a3_w, letter_w) << "A3 is 297 mm wide, Letter 216";
  EXPECT_GT(a3_h, letter_h);
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->Print.PaperSize, platform::DMPAPER_A3);

  // The answer is 0 for a bad handle as for a good one, so only currentDc, checked below, tells
  // whether a context was taken.
  EXPECT_EQ(Call(c, "PrintSetHDC", {platform::Variant::I4(12345)}).value.i4(), 0) << "no such context";
  platform::DcHandle memory = platform::CreateCompatibleDC(platform::DcHandle());
  ASSERT_TRUE(memory);
  // The member takes the context as a long, so the raw handle is narrowed to 32 bits for the call.
  const int32_t handle = static_cast<int32_t>(memory.raw());
  EXPECT_EQ(Call(c, "PrintSetHDC", {platform::Variant::I4(handle)}).value.i4(), 0);
  EXPECT_EQ(job->currentDc, memory);
  // The printer again, so that the job no longer holds the context the test deletes.
  ASSERT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  EXPECT_NE(job->currentDc, memory);
  platform::DeleteDC(memory);
}

// The job name is the print job's, at most 255 characters of it; without a file nothing is kept.
TEST_F(PrintMembers, TheJobNameGoesToThePrintJobCut) {
  KrtcustomCtrl* c = Embed(400, 300);
  // Naming a job without a file is not an error; the name is simply dropped, which the fresh job's
  // name confirms after the open.
  EXPECT_FALSE(Call(c, "PrintSetJobName", {platform::Variant::Str("no file")}).error);
  Open(c, LineDesign("jobname.dgn"));
  ASSERT_TRUE(IsOpen(c));
  PrintJob* job = GetInstanceRecord(c->instance_index())->Printing.get();
  ASSERT_NE(job, nullptr);
  EXPECT_STRNE(job->JobName(), "no file");
  ASSERT_FALSE(Call(c, "PrintSetJobName", {platform::Variant::Str("Site plan")}).error);
  EXPECT_STREQ(job->JobName(), "Site plan");
  const std::string long_name(300, 'j');
  // 300 characters go in and the first 255 must come back.
  Call(c, "PrintSetJobName", {platform::Variant::Str(long_name)});
  EXPECT_EQ(std::string(job->JobName()), long_name.substr(0, 255));
}

TEST_F(PrintMembers, PrintShowPrinterRunsTheDrawnDialogAndPrintsOnTheChosenPrinter) {
  KrtcustomCtrl* c = Embed(400, 300);
  Open(c, LineDesign("showprinter.dgn"));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Call(c, "PrintSetDefaultPrinter", {platform::Variant::Str("KrtTest")}).value.i4(), 0);
  std::string caption;
  // Installed before the call, since the dialog is worked from inside PrintShowPrinter: the
  // observer picks the other queue and presses OK, and only then is the result looked at.
  platform::SetDialogShownObserver([&](platform::Window d) {
    caption = platform::GetWindowText(d);
    ASSERT_TRUE(test::ChooseComboRow(d, platform::kPrintDialogPrinter, "KrtColor"));
    test::ClickMiddle(platform::GetDlgItem(d, platform::IDOK));
  });
  const platform::InvokeResult shown = Call(c, "PrintShowPrinter");
  // The observer refers to this test's locals, so it is removed as soon as the dialog is done.
  platform::SetDialogShownObserver(nullptr);
  ASSERT_EQ(shown.hr, platform::S_OK) << "no longer a member not built";
  EXPECT_EQ(shown.value.i4(), 0);
  EXPECT_EQ(caption, "Print");
  // The colour queue now prints under its own name.
  PrintJob* job = GetInstanceRecord(c->instance_index())->Printing.get();
  ASSERT_NE(job, nullptr);
  char name[kPrinterNameChars];
  job->GetPrinterName(name, sizeof name);
  EXPECT_STREQ(name, "KrtColor");
  // The choice is checked twice, by the name the job reports and by the set-up behind its kept
  // context, since both have to move to the new queue.
  platform::PrinterSetup setup;
  ASSERT_TRUE(platform::GetPrinterSetup(job->keptDc, &setup));
  EXPECT_EQ(setup.name, "KrtColor");
}

}  // namespace
}  // namespace krt::control
