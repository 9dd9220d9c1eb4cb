// The raster dialogs worked headless as a user works them: the list of attachments and what it
// asks of the control window, the raster options and their angle, and the image choice of a
// three-page TIFF.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/dialogs/raster_dialogs.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;

// Drives the raster dialogs through clicks and messages and checks both what they show and what
// they send. The fixture opens a one-line design, creates a window of its own and names it in the
// instance record and in the DialogRequest, so the dialogs' requests arrive in ControlProc. That
// procedure copies the message and the texts of the exchange area into a log, which the tests read
// back in order. The log and g_instance are shared by the window procedure and the fixture, so
// SetUp has to set both before a dialog opens.
struct Sent {
  uint32_t message;
  p::WPARAM wParam;
  p::LPARAM lParam;
  // The first three characters of DialogTexts[0], read as small numbers and not as text. They are
  // copied on arrival because a later request can write the same area again.
  std::array<char, 3> bytes;
  std::string name;
};
// The window procedure is a plain function and cannot reach the fixture, so the log is a
// function-local static. It outlives a single test, which is why SetUp clears it.
std::vector<Sent>& Heard() {
  static std::vector<Sent> log;
  return log;
}
// Tells ControlProc whose exchange area to read. It must name an open instance before the first
// request arrives, since the procedure reads through that record at once.
int g_instance = 0;
p::LRESULT ControlProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  // Both ends belong to the range: scale arrives as WM_USER + 0x3F and detach as WM_USER + 0x4B.
  // Other messages take the default path and leave no entry, so a test can count entries exactly.
  if (m >= p::WM_USER + 0x3F && m <= p::WM_USER + 0x4B) {
    const InstanceRecord* r = GetInstanceRecord(g_instance);
    Heard().push_back({m, wp, lp, {r->DialogTexts[0][0], r->DialogTexts[0][1], r->DialogTexts[0][2]},
                       r->DialogTexts[1].data()});
    return 0;
  }
  return p::DefWindowProc(w, m, wp, lp);
}

// A 1-bit page of w x h in G4, as many pages as asked.
std::string WriteG4Tiff(const std::string& name, int pages) {
  const std::string path = test::ScratchDir() + "/" + name;
  TIFF* t = TIFFOpen(path.c_str(), "w");
  for (int page = 0; page < pages; ++page) {
    const uint32_t w = 64, h = 32;
    // libtiff starts a fresh directory after TIFFWriteDirectory, so the tags are set again for
    // each page, and before its first scanline, because the strip layout and the codec depend on
    // them.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Group 4 codes bilevel data only, hence the one bit and one sample per pixel.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, page, pages);
    // 64 pixels at 1 bit make 8 bytes a row. The fill differs by page: 0x00 for page 0, 0x11 for
    // page 1 and 0x22 for page 2. With MINISWHITE the first page is all white.
    std::vector<uint8_t> row(w / 8, static_cast<uint8_t>(page * 0x11));
    for (uint32_t y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return path;
}

class RasterDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    Heard().clear();
    p::WindowClass c;
    c.className = "krt.rastercontrol";
    c.proc = ControlProc;
    p::RegisterWindowClass(c);
    control_ = p::CreateWindowEx(0, "krt.rastercontrol", "control", p::WS_OVERLAPPED, 0, 0, 500, 400, p::Window(),
                                 p::Menu());
    test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    const std::string file = b.WriteTo("rasters.dgn");
    instance_ = g_instance = AllocateInstance();
    // OpenInstance hands back the instance number on success. A failed ASSERT in SetUp keeps the
    // test body from running, yet TearDown still runs.
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    Record().ViewWindow = control_;
  }
  void TearDown() override {
    // The dialogs go first, while the instance they were opened for and the window they send to
    // still exist; the base class comes last, mirroring SetUp.
    DestroyModelessDialogs();
    CloseInstance(instance_);
    p::DestroyWindow(control_);
    test::EngineTest::TearDown();
  }
  InstanceRecord& Record() { return *GetInstanceRecord(instance_); }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), control_}; }
  // An ASSERT here leaves only this helper and not the calling test, which goes on with the
  // failure recorded.
  void Attach(const std::string& name) {
    ASSERT_EQ(AttachRasterFromString(instance_, ("FILE=" + name).c_str(), 0, nullptr, 0), 0) << name;
  }
  // ASSERT needs a function that returns void, so this one uses EXPECT and the callers check the
  // window they get back.
  p::Window OpenList() {
    p::Window d;
    EXPECT_EQ(ShowRasterDisplayDlgBox(Request(), &d), 0);
    return d;
  }
  std::vector<std::string> Rows(p::Window d) {
    std::vector<std::string> rows;
    const auto n = p::SendDlgItemMessage(d, kRasterList, p::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is given no buffer size, so the array must be longer than the longest row with
      // its end mark. Clearing it on each pass keeps an earlier row's text out of the result.
      char text[600] = {};
      p::SendDlgItemMessage(d, kRasterList, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
      rows.push_back(text);
    }
    return rows;
  }
  bool Enabled(p::Window d, int id) { return p::IsWindowEnabled(p::GetDlgItem(d, id)); }

  p::Window control_;
  int instance_ = 0;
};

// Edit rights are granted here, so Detach is off for want of a row and not of rights; Attach,
// which needs no row, stays on.
TEST_F(RasterDialogs, WithoutRastersTheListSaysSoAndScaleAndDetachAreOff) {
  Record().AttachmentWriteEnabled = 1;  // editor
  const p::Window d = OpenList();
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "Raster Files");
  EXPECT_EQ(p::GetDlgItemText(d, kRasterCount), "No Raster files attached");
  EXPECT_TRUE(Rows(d).empty());
  EXPECT_FALSE(Enabled(d, kRasterScale));
  EXPECT_FALSE(Enabled(d, kRasterDetach));
  EXPECT_TRUE(Enabled(d, kRasterAttach));
  EXPECT_EQ(Record().DialogWindow, d) << "an attach done later refills this list";
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRasterDefinePlacement), p::BST_CHECKED);
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRasterAllowShear), p::BST_UNCHECKED);
  test::ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(d));
  // Closing has to clear both ways of finding the dialog, the modeless slot and the record's
  // DialogWindow, or a later refill would address a destroyed window.
  EXPECT_FALSE(ModelessSlotWindow(kSlotRasterDisplay));
  EXPECT_FALSE(Record().DialogWindow);
}

// Five requests are expected in the order they are triggered: attach for the session, attach,
// scale, detach for the session, detach. The click on Allow Shear only changes a box and adds no
// entry.
TEST_F(RasterDialogs, TheListAsksTheControlWindowWithTheExchangeArea) {
  const std::string a = WriteG4Tiff("one.tif", 1), b = WriteG4Tiff("two.tif", 1);
  Attach(a);
  Attach(b);
  Record().AttachmentWriteEnabled = 0;  // a viewer
  const p::Window d = OpenList();
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetDlgItemText(d, kRasterCount), "2 Raster Files");
  const std::vector<std::string> rows = Rows(d);
  ASSERT_EQ(rows.size(), 2u);
  // The files were attached with their directory, so the check looks for the file name and the
  // three blanks after it wherever they stand in the row.
  EXPECT_NE(rows[0].find("one.tif   "), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("two.tif   "), std::string::npos) << rows[1];
  EXPECT_EQ(p::SendDlgItemMessage(d, kRasterList, p::LB_GETHORIZONTALEXTENT, 0, 0), kRasterListExtent);
  EXPECT_FALSE(Enabled(d, kRasterAttach)) << "not in edit mode";
  EXPECT_FALSE(Enabled(d, kRasterDetach));
  EXPECT_TRUE(Enabled(d, kRasterAttachSession));
  EXPECT_TRUE(Enabled(d, kRasterScale));

  p::SetDlgItemText(d, kRasterFileName, "new.tif");
  test::ClickMiddle(p::GetDlgItem(d, kRasterAllowShear));
  test::ClickMiddle(p::GetDlgItem(d, kRasterAttachSession));
  // Attach is disabled for a viewer and would not react to a click, so the command goes straight
  // to the dialog; Detach is reached the same way below.
  p::SendMessage(d, p::WM_COMMAND, kRasterAttach, 0);
  test::ClickMiddle(p::GetDlgItem(d, kRasterScale));
  test::ClickMiddle(p::GetDlgItem(d, kRasterDetachSession));
  p::SendMessage(d, p::WM_COMMAND, kRasterDetach, 0);
  ASSERT_EQ(Heard().size(), 5u);
  const Sent& session = Heard()[0];
  EXPECT_EQ(session.message, p::WM_USER + 0x49);
  EXPECT_EQ(session.lParam, instance_);
  EXPECT_EQ(session.bytes[0], 1) << "allow shear";
  EXPECT_EQ(session.bytes[1], 1) << "define placement";
  // One character holds only the low 8 bits of the button's id: an id of 300 would arrive as 44.
  // The cast to uint8_t is needed because char may be signed and would compare as a negative
  // number.
  EXPECT_EQ(static_cast<uint8_t>(session.bytes[2]), kRasterAttachSession & 0xFF);
  EXPECT_EQ(session.name, "new.tif");
  EXPECT_EQ(Heard()[1].message, p::WM_USER + 0x42);
  EXPECT_EQ(static_cast<uint8_t>(Heard()[1].bytes[2]), kRasterAttach & 0xFF);
  EXPECT_EQ(Heard()[2].message, p::WM_USER + 0x3F);
  EXPECT_EQ(Heard()[2].wParam, 1u) << "row 0 + 1";
  EXPECT_EQ(Heard()[3].message, p::WM_USER + 0x4A);
  // The same selected row is numbered differently by request: scale sends row 0 as 1, while the
  // session detach sends 0.
  EXPECT_EQ(Heard()[3].wParam, 0u);
  EXPECT_EQ(Heard()[4].message, p::WM_USER + 0x4B);
}

TEST_F(RasterDialogs, ASelectionChangeStoresTheBoxesIntoTheRasterLeft) {
  Attach(WriteG4Tiff("one.tif", 1));
  Attach(WriteG4Tiff("two.tif", 1));
  const p::Window d = OpenList();
  ASSERT_TRUE(d);
  // Reads the flags stored with the attachments, independent of the check boxes, so the test can
  // tell a changed box from a stored value.
  RasterFileIterator it(instance_);
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRasterDisplay), p::BST_CHECKED);
  test::ClickMiddle(p::GetDlgItem(d, kRasterDisplay));
  test::ClickMiddle(p::GetDlgItem(d, kRasterInvert));
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.GetOnOff(), 1) << "nothing stored yet";
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(p::GetDlgItem(d, kRasterList), 1, &row));
  // The row is clicked because, as in Win32, LB_SETCURSEL would move the selection without
  // notifying the dialog.
  test::ClickAt(p::GetDlgItem(d, kRasterList), row.left + 4, (row.top + row.bottom) / 2);
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.GetOnOff(), 0) << "the raster left took the boxes";
  EXPECT_EQ(it.GetInvert(), 1);
  ASSERT_EQ(it.Select(1), 0);
  EXPECT_EQ(it.GetOnOff(), 1);
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRasterDisplay), p::BST_CHECKED) << "the new one's flags show";
  // The iterator still stands on raster 1 from the Select above, so the box is compared with the
  // flag of the raster now shown.
  EXPECT_EQ(p::IsDlgButtonChecked(d, kRasterInvert), it.GetInvert() ? p::BST_CHECKED : p::BST_UNCHECKED);
  // A double click only shows: the boxes changed and the row double-clicked store nothing.
  test::ClickMiddle(p::GetDlgItem(d, kRasterDisplay));
  // The low word carries the control's id and the high word the notification code, as WM_COMMAND
  // packs them.
  p::SendMessage(d, p::WM_COMMAND, static_cast<p::WPARAM>(kRasterList | (p::LBN_DBLCLK << 16)), 0);
  ASSERT_EQ(it.Select(1), 0);
  EXPECT_EQ(it.GetOnOff(), 1);
  // Refill on 222 only.
  const int before = static_cast<int>(Rows(d).size());
  Attach(WriteG4Tiff("three.tif", 1));
  p::SendMessage(d, kMsgRasterRefresh, 221, 0);
  EXPECT_EQ(static_cast<int>(Rows(d).size()), before);
  p::SendMessage(d, kMsgRasterRefresh, kRasterRefill, 0);
  EXPECT_EQ(Rows(d).size(), 3u);
  EXPECT_EQ(p::GetDlgItemText(d, kRasterCount), "3 Raster Files");
  // The attach's own refill names no dialog: the open list is found through the instance.
  Attach(WriteG4Tiff("four.tif", 1));
  FillRasterFileList(instance_, p::Window());
  EXPECT_EQ(Rows(d).size(), 4u);
}

// Both limits are accepted. Text above 360, below 0, empty or not a number gives 0, so a result of
// 0 does not tell a typed zero from a refused entry.
TEST_F(RasterDialogs, RasterOptionsTakeTheAngleOnlyFrom0To360) {
  struct Case {
    const char* text;
    double angle;
  };
  const Case cases[] = {{"45", 45},   {"0", 0},      {"360", 360},      {"360.5", 0},
                        {"-1", 0},    {"abc", 0},    {"", 0},           {"12.25", 12.25},
                        // Only 14 characters are read: "90.00000000000" of the longer text,
                        // "100.0000000009" of the next.
                        {"90.0000000000099", 90}, {"100.000000000999", 100.0000000009}, {"12345678901234567", 0}};
  p::Window d;
  ASSERT_EQ(ShowRasterRotDlgBox(Request(), &d), 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "Raster Options");
  EXPECT_FALSE(Enabled(d, kRotateAngle));
  EXPECT_TRUE(Enabled(d, kRotate90));
  test::ClickMiddle(p::GetDlgItem(d, kRotateByAngle));
  EXPECT_TRUE(Enabled(d, kRotateAngle));
  EXPECT_FALSE(Enabled(d, kRotate90)) << "Rotate By Angle rules Rotate 90 out";
  for (const Case& c : cases) {
    p::SetDlgItemText(d, kRotateAngle, c.text);
    // No case expects 7, so a value left at 7 shows that Apply stored nothing. Without it, a case
    // expecting 0 could pass on the 0 left by the case before.
    Record().RasterRotateAngle = 7;
    test::ClickMiddle(p::GetDlgItem(d, kRasterOptionsApply));
    EXPECT_DOUBLE_EQ(Record().RasterRotateAngle, c.angle) << c.text;
    // Called directly, the function gets the whole text, so the two long angles keep the digits
    // that the edit cuts. Comparing with std::string compares the characters; two char pointers
    // would compare addresses.
    EXPECT_DOUBLE_EQ(RasterAngleOfText(c.text), c.text == std::string("90.0000000000099")   ? 90.0000000000099
                                        : c.text == std::string("100.000000000999") ? 100.000000000999
                                                                                     : c.angle)
        << c.text;
  }
  EXPECT_EQ(GetDisplayOption(instance_, 4), 1) << "option 4 from Rotate By Angle";
  test::ClickMiddle(p::GetDlgItem(d, kMirrorVertical));
  test::ClickMiddle(p::GetDlgItem(d, kRasterOptionsApply));
  EXPECT_EQ(GetDisplayOption(instance_, 2), 1);
  EXPECT_TRUE(p::IsWindow(d)) << "Apply leaves it open";
  test::ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  EXPECT_FALSE(p::IsWindow(d));
  EXPECT_FALSE(ModelessSlotWindow(kSlotRasterRotation));
}

TEST_F(RasterDialogs, ImageSelectListsThreePagesAndStoresTheRowFrom0) {
  const std::string path = WriteG4Tiff("pages.tif", 3);
  // A second instance beside the fixture's design. TearDown closes only instance_, so this test
  // has to close its own at the end.
  const int tiff = AllocateInstance();
  ASSERT_EQ(OpenInstance(tiff, path.c_str(), kKindTiff, 0, kFileModeReadOnly, nullptr), tiff);
  InstanceRecord* r = GetInstanceRecord(tiff);
  ASSERT_NE(r->AttachedFiles, nullptr);
  ASSERT_NE(r->AttachedFiles->Raster, nullptr);
  // The open may already have read the header; it is read here only while no images are counted.
  if (r->AttachedFiles->Raster->ImageCount == 0) ASSERT_EQ(OpenRasterHeader(tiff, r->AttachedFiles), 0);
  p::Window d;
  ASSERT_EQ(ShowImageSelectDlgBox(DialogRequest{tiff, &GetInstanceTable(), control_}, &d), 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(p::GetWindowText(d), "Image Select");
  EXPECT_EQ(p::GetDlgItemText(d, kImageCount), "3 # of images");
  std::vector<std::string> rows;
  for (int i = 0; i < 3; ++i) {
    char text[32] = {};
    p::SendDlgItemMessage(d, kImageList, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
    rows.push_back(text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"image 1", "image 2", "image 3"}));
  // The loop above asks for exactly three rows, so the count is what rules out a fourth.
  EXPECT_EQ(p::SendDlgItemMessage(d, kImageList, p::LB_GETCOUNT, 0, 0), 3);
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(p::GetDlgItem(d, kImageList), 1, &row));
  test::ClickAt(p::GetDlgItem(d, kImageList), row.left + 4, (row.top + row.bottom) / 2);
  test::ClickMiddle(p::GetDlgItem(d, kImageAttach));
  EXPECT_EQ(r->AttachedFiles->Raster->ImageNumber, 1) << "row 2 is image 1, stored from 0";
  EXPECT_TRUE(p::IsWindow(d));
  // A second launch while the dialog is up answers 1 instead of 0, and the caller may pass null
  // when it does not want the window.
  EXPECT_EQ(ShowImageSelectDlgBox(DialogRequest{tiff, &GetInstanceTable(), control_}, nullptr), 1);
  test::ClickMiddle(p::GetDlgItem(d, p::IDCANCEL));
  EXPECT_FALSE(ModelessSlotWindow(kSlotImageSelect));
  CloseInstance(tiff);
}

}  // namespace
}  // namespace krt
