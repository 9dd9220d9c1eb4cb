// The no-fill linkage, the view rectangle kept with a window or a caller's rectangle, the
// widening of list-box texts and the help file's path.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/element_chain.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

// The tests that need an open design call Open first, which fills instance_ and v_. The linkage
// and text tests skip it, so they must not call Rect or FullRect, which dereference v_.
class DisplaySmallOps : public test::EngineTest {
 protected:
  // The ASSERT macros return only from this function, so after a failed open the calling test
  // still runs on, possibly with v_ null.
  void Open(int mode) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 0);
    b.EndWord();
    instance_ = AllocateInstance();
    ASSERT_GT(instance_, 0);
    ASSERT_EQ(OpenInstance(instance_, b.WriteTo("small-ops.dgn").c_str(), kKindDgn2d, 0, mode,
                           nullptr),
              instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    v_ = r->Views[static_cast<size_t>(r->CurrentView)].get();
    ASSERT_NE(v_, nullptr);
  }
  // Returns a copy, so one comparison covers all four edges in the order left, top, right, bottom.
  std::array<int32_t, 4> Rect() const {
    return {v_->PixelRect[0], v_->PixelRect[1], v_->PixelRect[2], v_->PixelRect[3]};
  }
  std::array<int32_t, 4> FullRect() const {
    return {v_->FullPixelRect[0], v_->FullPixelRect[1], v_->FullPixelRect[2], v_->FullPixelRect[3]};
  }

  int instance_ = 0;
  // Borrowed from the instance record, which owns the view; it is valid only while that record
  // keeps it.
  ViewRecord* v_ = nullptr;
};

TEST_F(DisplaySmallOps, FillLinkageWordsAndTheNoFillAppend) {
  uint16_t words[8] = {};
  int count = 0;
  // The last argument lands in word 4, and count advances from 0 by the eight words written.
  BuildFillLinkage(words, &count, 5);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 8),
            (std::vector<uint16_t>{0x1007, 0x0041, 0x0802, 1, 5, 0, 0, 0}));
  EXPECT_EQ(count, 8);

  // A bare shape of 30 words, no attribute data yet.
  std::vector<uint16_t> e(kElementBufferWords, 0);
  e[0] = 6 << 8;
  // 28 words to follow plus the first two make 30, and word 15 agrees: 16 + 14 = 30, the index
  // where the linkage must start.
  e[1] = 28;
  e[15] = 14;
  e[16] = 0x0200;
  ASSERT_EQ(AddNoFillLinkage(e.data()), 0);
  EXPECT_EQ(e[1], 36) << "words to follow grow by 8";
  EXPECT_EQ(e[16], 0x0A00) << "bit 11 of word 16 marks the attribute data";
  EXPECT_EQ(std::vector<uint16_t>(e.begin() + 30, e.begin() + 38),
            (std::vector<uint16_t>{0x1007, 0x0041, 0x0802, 1, 0xFFFF, 0, 0, 0}));

  // No room left: the element stays as it was.
  std::vector<uint16_t> full(kElementBufferWords, 0);
  full[0] = 6 << 8;
  // 762 + 2 = 764 words, again matching 16 + 748; the linkage would bring the element to 772.
  full[1] = 762;
  full[15] = 748;
  // The whole buffer is compared, so a partial write past the element's end would show up too.
  const std::vector<uint16_t> before = full;
  EXPECT_NE(AddNoFillLinkage(full.data()), 0);
  EXPECT_EQ(full, before);
}

TEST_F(DisplaySmallOps, ViewRectangleFollowsACallersRectanglesAndItsWindow) {
  Open(kFileModeReadOnly);
  SetViewWindowRectangle(instance_, 0, 0, 400, 300, 1);
  // The first rectangle gives only the corner and the second only the size: 30 + (205 - 5) = 230
  // and 40 + (106 - 6) = 140. The 999s must have no effect.
  SetViewRectFromRects(instance_, {30, 40, 999, 999}, {5, 6, 205, 106});
  EXPECT_EQ(Rect(), (std::array<int32_t, 4>{30, 40, 230, 140}));
  EXPECT_EQ(FullRect(), (std::array<int32_t, 4>{0, 0, 400, 300})) << "not as the full rectangle";

  platform::Window w = test::MakeViewWindow(320, 200);
  ASSERT_TRUE(w);
  platform::Rect screen, client;
  ASSERT_TRUE(platform::GetWindowRect(w, &screen));
  ASSERT_TRUE(platform::GetClientRect(w, &client));
  SyncViewRectWithWindow(instance_, w);
  // The corner comes from the window's screen rectangle but the size from its client area. Unlike
  // the call with rectangles, this one sets the full rectangle as well.
  const std::array<int32_t, 4> want = {screen.left, screen.top, screen.left + client.right - client.left,
                                       screen.top + client.bottom - client.top};
  EXPECT_EQ(Rect(), want);
  EXPECT_EQ(FullRect(), want);

  // Instance 0 is never moved, and a window that is gone changes nothing.
  InstanceRecord* zero = GetInstanceRecord(0);
  // Instance 0 may have no record; the two calls below are made either way, and only the
  // comparison depends on it.
  ViewRecord* v0 = zero ? zero->Views[static_cast<size_t>(zero->CurrentView)].get() : nullptr;
  const std::array<int32_t, 4> zero_before =
      v0 ? std::array<int32_t, 4>{v0->PixelRect[0], v0->PixelRect[1], v0->PixelRect[2], v0->PixelRect[3]}
         : std::array<int32_t, 4>{};
  SetViewRectFromRects(0, {1, 2, 3, 4}, {0, 0, 50, 50});
  SyncViewRectWithWindow(0, w);
  if (v0) {
    EXPECT_EQ((std::array<int32_t, 4>{v0->PixelRect[0], v0->PixelRect[1], v0->PixelRect[2],
                                      v0->PixelRect[3]}),
              zero_before);
  }
  platform::DestroyWindow(w);
  SyncViewRectWithWindow(instance_, w);
  EXPECT_EQ(Rect(), want);
}

TEST_F(DisplaySmallOps, TextsAreWidenedWithBlanksThenOneMore) {
  platform::Window w = test::MakeViewWindow(200, 100);
  ASSERT_TRUE(w);
  // Measured as a difference, so the test does not depend on the font's actual widths.
  const int blank = GetTextPixelWidth(w, "ab ") - GetTextPixelWidth(w, "ab");
  ASSERT_GT(blank, 0);
  std::string text = "ab";
  // Three blanks reach the target width, and the closing one makes four.
  PadTextToWidth(w, text, GetTextPixelWidth(w, "ab   "));
  EXPECT_EQ(text, "ab    ");
  // Already wide enough, or wider: exactly one blank.
  for (int width : {GetTextPixelWidth(w, "ab"), 1, 0}) {
    text = "ab";
    PadTextToWidth(w, text, width);
    EXPECT_EQ(text, "ab ") << width;
  }
  platform::DestroyWindow(w);
  text = "ab";
  // With the window gone the text measures 0, so a width of 500 could never be reached by adding
  // blanks; the padding must still end.
  PadTextToWidth(w, text, 500);
  EXPECT_EQ(text, "ab ") << "without a context only the closing blank";
  EXPECT_EQ(GetTextPixelWidth(w, "ab"), 0);
}

TEST_F(DisplaySmallOps, HelpFileFollowsTheOpenModeAndTheDirectoryLength) {
  Open(kFileModeReadOnly);
  const std::string dir = GetModuleDirectory();
  EXPECT_EQ(GetHelpFilePath(instance_), HelpFilePathIn(dir, true));
  EXPECT_EQ(HelpFilePathIn("/opt/krt/", true), "/opt/krt/vuvevar.hlp");
  EXPECT_EQ(HelpFilePathIn("/opt/krt/", false), "/opt/krt/krtedit.hlp");
  // The name is appended without a separator, so the directory has to bring its own. At 241
  // characters the path comes to 241 + 11 = 252; from 242 on, "?" takes the name's place.
  for (size_t length : {241u, 242u, 300u}) {
    const std::string d(length, 'd');
    EXPECT_EQ(HelpFilePathIn(d, false), d + (length < 242 ? "krtedit.hlp" : "?")) << length;
  }
}

TEST_F(DisplaySmallOps, AWritableFileGetsTheEditingHelp) {
  // The design is the same as in the read-only test, so only the open mode can account for the
  // different help file.
  Open(kFileModeReadWrite);
  EXPECT_EQ(GetHelpFilePath(instance_), HelpFilePathIn(GetModuleDirectory(), false));
}

}  // namespace
}  // namespace krt
