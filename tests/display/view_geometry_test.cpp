/*
 * Checks how a view's window is placed over a design and how points and ranges pass between
 * pixels, design and rotated view. The fixture writes a small design, opens it on instance 1 and
 * gives the current view a pixel rectangle, because the geometry calls need that rectangle before
 * they can set an area. The tests then call the engine by instance number and read the results
 * straight from the shared view record. Views come either from header words built here or from
 * saved-view elements. The last test opens real design files and compares them with a separate
 * reading of their header bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/radix50.h"
#include "engine/display/view_frame.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/standard_views.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Open requires the allocator to hand out this number, so a test that opens more than one design
// must close the earlier one first.
constexpr int kInstance = 1;

// View numbers start at 1, so view 1 sits at the base word itself. ViewInfoWord(9) is the word
// just past view 8, which ReadStoredViews uses as the end of the table.
int ViewInfoWord(int n) { return kHeaderViewInfoWord + kViewInfoWords * (n - 1); }

// A stored rotation: the identity, as design files hold an unrotated view. A 2D design keeps
// only m00, m01, m10 and m11, in its first four doubles.
void PutIdentityRotation(test::DesignBuilder& b, int n, bool three_d = false) {
  // Nine doubles of four 16-bit words each make the 36 words.
  uint16_t words[36] = {};
  for (int i = 0; i < 9; ++i) {
    // In 3D the ones fall at indexes 0, 4 and 8 of the nine values. In 2D the four values are
    // packed together, so m11 is at index 3 and the ones are at 0 and 3.
    const bool diagonal = three_d ? i % 4 == 0 : i == 0 || i == 3;
    SetElementDouble(words, 4 * i, diagonal ? 1.0 : 0.0);
  }
  // The matrix starts 17 words into a view's block, directly after the origin at word 5 and the
  // delta at word 11, three two-word longs each.
  for (int i = 0; i < 36; ++i) b.HeaderWord(ViewInfoWord(n) + 17 + i, words[i]);
}

// A saved-view element (type 5, level 3) of a 2D design named `name` whose view spans
// origin + delta.
void AddSavedView(test::DesignBuilder& b, const char* name, std::array<int32_t, 3> origin,
                  std::array<int32_t, 3> delta) {
  // The view block inside the element has the layout of a header view: origin at 5, delta at 11,
  // rotation at 17. The body array starts at word 18 of the element, so offsets counted from the
  // element's start are lowered by 18.
  test::ElementSpec s;
  s.type = 5;
  s.level = 3;
  s.body.assign(73, 0);
  const size_t info = kSavedViewInfoWord - 18;
  for (size_t i = 0; i < 3; ++i) {
    test::DesignBuilder::PutLong(s.body, info + 5 + 2 * i, origin[i]);
    test::DesignBuilder::PutLong(s.body, info + 11 + 2 * i, delta[i]);
  }
  uint16_t rotation[36] = {};
  for (int i = 0; i < 9; ++i) SetElementDouble(rotation, 4 * i, i == 0 || i == 3 ? 1.0 : 0.0);
  for (size_t i = 0; i < 36; ++i) s.body[info + 17 + i] = rotation[i];
  std::vector<uint16_t> text;
  EncodeRadix50(name, text);
  // The name has the last two words of the 73-word body. Radix-50 packs three characters to a
  // word, so a name longer than six characters is cut.
  for (size_t i = 0; i < text.size() && i < 2; ++i) s.body[71 + i] = text[i];
  b.Element(s);
}

// Fixture holding one open design with direct access to its record, so that tests can set pixel
// sizes and matrices by hand and then call the engine.
class ViewGeometry : public test::EngineTest {
 protected:
  // Opens a design on instance 1 with a window of the given pixels.
  void Open(test::DesignBuilder& b, int kind, int width = 400, int height = 300) {
    b.EndWord();
    ASSERT_EQ(AllocateInstance(), kInstance);
    // The design needs its end word before WriteTo saves it, and the instance must be allocated
    // before a file can be opened on it.
    ASSERT_EQ(OpenInstance(kInstance, b.WriteTo("geometry.dgn").c_str(), kind, 1, 0, nullptr),
              kInstance);
    record_ = GetInstanceRecord(kInstance);
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    ASSERT_NE(view_, nullptr);
    // The rectangle holds left, top, right and bottom. With the first two at zero, the last two
    // are the width and height.
    view_->PixelRect[0] = view_->PixelRect[1] = 0;
    view_->PixelRect[2] = width;
    view_->PixelRect[3] = height;
  }
  void Open2d(int width = 400, int height = 300) {
    test::DesignBuilder b;
    PutIdentityRotation(b, 1);
    Open(b, kKindDgn2d, width, height);
  }

  // Both pointers are borrowed: the view belongs to its slot in the record. Open sets them again
  // each time, and they must not be used once the instance is closed.
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

// A 1000 by 1000 range in a 400 by 300 window needs a width of 1000 * 4 / 3, about 1333.3, for its
// height. Mode 0 grows the high side. Mode 1 holds the high y and lowers the low one, to about
// -333.3.
TEST_F(ViewGeometry, AreaWidensTheShortSideToTheWindowsAspect) {
  struct Case {
    const char* what;
    int width, height, mode;
    std::array<double, 6> range;
    std::array<double, 4> window;  // low x, low y, high x, high y
  } cases[] = {
      {"wide window widens x", 400, 300, 0, {0, 0, 0, 1000, 1000, 0}, {0, 0, 1000 * 4.0 / 3, 1000}},
      {"tall window widens y", 300, 400, 0, {0, 0, 0, 1000, 1000, 0}, {0, 0, 1000, 1000 * 4.0 / 3}},
      {"mode 1 keeps the top", 300, 400, 1, {0, 0, 0, 1000, 1000, 0},
       {0, 1000 - 1000 * 4.0 / 3, 1000, 1000}},
      {"wide range widens y", 400, 300, 0, {0, 0, 0, 4000, 1000, 0}, {0, 0, 4000, 3000}},
      {"corners come in any order", 400, 300, 0, {1000, 1000, 0, 0, 0, 0},
       {0, 0, 1000 * 4.0 / 3, 1000}},
      // The widened high x lies 253 past the largest design value: both highs give it back.
      {"held at the design limit", 400, 300, 0, {2147479900, 0, 0, 2147480900, 3000, 0},
       {2147479900, 0, 2147483647, 2747}},
  };
  Open2d();
  for (const Case& c : cases) {
    view_->PixelRect[2] = c.width;
    view_->PixelRect[3] = c.height;
    double range[6];
    // SetViewArea writes the widened area back into its argument, so each case passes a copy and
    // keeps its table row unchanged.
    std::copy(c.range.begin(), c.range.end(), range);
    ASSERT_EQ(SetViewArea(kInstance, range, c.mode), 0) << c.what;
    EXPECT_NEAR(view_->WindowArea[0], c.window[0], 1e-6) << c.what;
    EXPECT_NEAR(view_->WindowArea[1], c.window[1], 1e-6) << c.what;
    EXPECT_NEAR(view_->WindowArea[3], c.window[2], 1e-6) << c.what;
    EXPECT_NEAR(view_->WindowArea[4], c.window[3], 1e-6) << c.what;
    EXPECT_NEAR(range[3], c.window[2], 1e-6) << c.what << ": written back";
    EXPECT_EQ(view_->AreaSet, 1);
    EXPECT_EQ(view_->PixelWidth, c.width);
    // The scale is pixels per design unit over the final window. In the limit case that is 400 /
    // 3747, the width after the high x was pulled back, not 400 / 4000.
    EXPECT_NEAR(view_->XScale, c.width / (c.window[2] - c.window[0]), 1e-9) << c.what;
  }
}

// The window is 400 pixels wide and 0 high, so it has no aspect to fit. The refusal must come
// before anything is stored: the marker 77 and the caller's range both survive, and pixels still
// cannot be mapped because no area was set.
TEST_F(ViewGeometry, AWindowWithoutAreaChangesNothing) {
  Open2d(400, 0);
  double range[6] = {0, 0, 0, 10, 10, 0};
  view_->WindowArea[3] = 77;
  EXPECT_EQ(SetViewArea(kInstance, range, 0), kViewWindowEmpty);
  EXPECT_EQ(view_->WindowArea[3], 77);
  EXPECT_EQ(range[3], 10);
  EXPECT_EQ(ViewPixelToDesign(record_, 1, 1), kViewNotPlaced);
}

TEST_F(ViewGeometry, PixelsMapToTheWindowWithRowsRunningDown) {
  Open2d();
  // The range is 400 by 300, the same as the window, so nothing is widened and one pixel is one
  // design unit.
  double range[6] = {100, 200, 0, 500, 500, 0};
  ASSERT_EQ(SetViewArea(kInstance, range, 0), 0);
  // The nines are markers. They prove that all three coordinates are written, z being set to 0 in
  // a 2D design.
  record_->CursorPoint = {9, 9, 9};
  // Pixel rows count downwards while design y counts upwards, so row 300 is the low y of 200 and
  // row 0 is the high y of 500.
  ASSERT_EQ(ViewPixelToDesign(record_, 0, 300), 0);
  EXPECT_DOUBLE_EQ(record_->CursorPoint[0], 100);
  EXPECT_DOUBLE_EQ(record_->CursorPoint[1], 200);
  EXPECT_DOUBLE_EQ(record_->CursorPoint[2], 0);
  ASSERT_EQ(ViewPixelToDesign(record_, 400, 0), 0);
  EXPECT_DOUBLE_EQ(record_->CursorPoint[0], 500);
  EXPECT_DOUBLE_EQ(record_->CursorPoint[1], 500);
}

TEST_F(ViewGeometry, RotatingThereAndBackRestoresTheIdentity) {
  Open2d();
  double range[6] = {0, 0, 0, 400, 300, 0};
  ASSERT_EQ(SetViewArea(kInstance, range, 0), 0);
  ASSERT_EQ(RotateViewByAngle(kInstance, 30), 0);
  EXPECT_NEAR(GetViewRotationAngle(kInstance), 30, 1e-9);
  // The divisor is the number of degrees in a radian. The matrix stores the cosine of the angle at
  // index 0 and its sine at index 3.
  EXPECT_NEAR(view_->Rotation.m[0], std::cos(30 / 57.29577951308232), 1e-12);
  // A non-zero kind is what makes ApplyViewRotation use the matrix, so turning the view has to set
  // it too.
  EXPECT_NE(view_->StandardViewKind, 0);
  ASSERT_EQ(RotateViewByAngle(kInstance, -30), 0);
  const RotationMatrix identity;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(view_->Rotation.m[i], identity.m[i], 1e-12) << i;
  // The window turned about its middle and back: it is where it was.
  EXPECT_NEAR(view_->WindowArea[0], 0, 1e-6);
  EXPECT_NEAR(view_->WindowArea[4], 300, 1e-6);
  // Any angle is taken modulo a turn.
  ASSERT_EQ(RotateViewByAngle(kInstance, 720 + 45), 0);
  EXPECT_NEAR(GetViewRotationAngle(kInstance), 45, 1e-9);
}

// The methods on ViewRecord must work on the object they are called on, whereas the calls by
// instance number go to the current view. View 6 is turned while another view stays current, and
// that one must keep its matrix.
TEST_F(ViewGeometry, AViewRotatesItselfNotTheCurrentView) {
  Open2d();
  double range[6] = {0, 0, 0, 400, 300, 0};
  ASSERT_EQ(SetViewArea(kInstance, range, 0), 0);
  record_->Views[6] = std::make_unique<ViewRecord>(kInstance, 6);
  ViewRecord* other = record_->Views[6].get();
  const int32_t current = record_->CurrentView;
  other->RotateToAngle(90);
  // Adding the angles would give 150 degrees, whose sine is 0.5. The sine of 60, about 0.866,
  // shows that the second call replaced the first.
  other->RotateToAngle(60);  // to, not by
  EXPECT_EQ(record_->CurrentView, current);
  EXPECT_NEAR(other->Rotation.m[3], std::sin(60 / 57.29577951308232), 1e-12);
  EXPECT_EQ(view_->Rotation.m[3], 0);
  other->RotateByAngle(-60);
  EXPECT_NEAR(other->Rotation.m[0], 1, 1e-12);
}

// The plane rotation is for 2D designs. The refusal must leave the matrix exactly as it was, hence
// the comparison without tolerance.
TEST_F(ViewGeometry, ThreeDimensionalDesignsRefuseThePlaneRotation) {
  test::DesignBuilder b(true);
  PutIdentityRotation(b, 1, true);
  Open(b, kKindDgn3d);
  const RotationMatrix before = view_->Rotation;
  EXPECT_EQ(RotateViewByAngle(kInstance, 30), kViewRotationRefused);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(view_->Rotation.m[i], before.m[i]);
}

TEST_F(ViewGeometry, PlaneRotationTurnsAboutTheViewRangesLowCorner) {
  Open2d();
  view_->ViewRange[0] = 100;
  view_->ViewRange[1] = 100;
  // Rows come first, so view x is -y and view y is x. The point (110, 100) is offset (10, 0) from
  // the low corner (100, 100), turns to (0, 10) and lands on (100, 110).
  view_->Rotation = RotationMatrix{{0, -1, 0, 1, 0, 0, 0, 0, 1}};  // 90 degrees
  view_->StandardViewKind = kViewRotated2d;
  Point3d p = {110, 100, 5};
  ApplyViewRotation(record_, &p);
  EXPECT_NEAR(p.x, 100, 1e-12);
  EXPECT_NEAR(p.y, 110, 1e-12);
  // The plane rotation flattens z to 0, and undoing it brings back x and y but not the 5.
  EXPECT_EQ(p.z, 0);
  UndoViewRotation(record_, &p);
  EXPECT_NEAR(p.x, 110, 1e-12);
  EXPECT_NEAR(p.y, 100, 1e-12);

  // The kind decides whether the matrix is applied at all. The matrix still holds 90 degrees, yet
  // the point passes through with its z intact.
  view_->StandardViewKind = 0;  // no rotation applied
  Point3d q = {110, 100, 5};
  ApplyViewRotation(record_, &q);
  EXPECT_EQ(q.x, 110);
  EXPECT_EQ(q.z, 5);
}

TEST_F(ViewGeometry, ARotatedViewFitsTheRangesOwnDepth) {
  test::DesignBuilder b(true);
  PutIdentityRotation(b, 1, true);
  Open(b, kKindDgn3d);
  // A front view: the design's z runs up the window.
  view_->Rotation = RotationMatrix{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
  view_->StandardViewKind = kViewFront;
  const double range[6] = {0, 0, 0, 10, 5, 100};
  FitRangeInView(kInstance, range);
  EXPECT_NEAR(view_->WindowArea[4] - view_->WindowArea[1], 100, 1e-9);
  EXPECT_NEAR(view_->WindowArea[3] - view_->WindowArea[0], 100 * 4.0 / 3, 1e-9);
}

// Bit 0x80 of a view's flags marks it on. The first row marks views 3 and 5, so 3 wins. The second
// marks none and falls back to 1.
TEST_F(ViewGeometry, DefaultViewIsTheFirstMarkedOnOrElseViewOne) {
  struct Case {
    uint16_t flags[8];
    int expected;
  } cases[] = {
      {{0, 0, 0x80, 0, 0x80, 0, 0, 0}, 3},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    test::DesignBuilder b;
    for (int n = 1; n <= 8; ++n) {
      // Each view starts at x = 10 * n, so the low x read later tells which view was opened: 30
      // means view 3.
      b.View(n, c.flags[n - 1], {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {10 * n, 0, 0}, {100, 100, 0});
      PutIdentityRotation(b, n);
    }
    Open(b, kKindDgn2d);
    EXPECT_EQ(FindFirstDisplayedView(kInstance), c.expected);
    // View number -1 asks for the default view instead of naming one.
    ASSERT_EQ(OpenView(kInstance, -1, 0, 0), 0);
    EXPECT_EQ(view_->ViewRange[0], 10 * c.expected);
    char title[kViewTitleChars];
    std::snprintf(title, sizeof title, "View %d ", c.expected);
    EXPECT_STREQ(view_->Title, title);
    // Closing frees instance 1, which Open expects to be given again in the next round.
    CloseInstance(kInstance);
  }
}

TEST_F(ViewGeometry, OpeningFailsForAMissingInstanceOrFile) {
  EXPECT_EQ(OpenView(42, -1, 0, 0), kViewNoInstance);
  Open2d();
  // No second file is named, so there is none to open.
  EXPECT_EQ(OpenView(kInstance, 1, 0, 1), kViewFileNotOpened);
}

TEST_F(ViewGeometry, SavedViewsAttachByTrimmedNameWithoutCase) {
  test::DesignBuilder b;
  PutIdentityRotation(b, 1);
  // A view of another name comes first, so attaching whichever view is listed first would fail the
  // range check.
  AddSavedView(b, "OTHER", {0, 0, 0}, {50, 50, 0});
  AddSavedView(b, "MAIN", {1000, 2000, 0}, {300, -100, 0});
  Open(b, kKindDgn2d);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);  // its scan lists the saved views

  ASSERT_EQ(AttachSavedView(kInstance, " main\t"), 0);
  // The saved view keeps the signs of its deltas.
  const double expected[6] = {1000, 2000, 0, 1300, 1900, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(view_->ViewRange[i], expected[i]) << i;
  EXPECT_TRUE(host_.calls().empty() || host_.calls().back().op != "report");

  // Earlier calls are dropped, so the report checked below can only come from the failed attach.
  host_.Clear();
  EXPECT_EQ(AttachSavedView(kInstance, " nowhere "), kSavedViewNotFound);
  ASSERT_FALSE(host_.calls().empty());
  EXPECT_EQ(host_.calls().back().op, "report");
  EXPECT_EQ(host_.calls().back().code, kErrorCodeNoSuchSavedView);
  // The message carries the name already trimmed of its outer spaces.
  EXPECT_EQ(host_.calls().back().text, "no such saved view nowhere to attach");
}

TEST_F(ViewGeometry, TheElementIndexSeesARangeAndCornersOnlyOnceTheViewIsPlaced) {
  test::DesignBuilder b;
  b.View(1, 0x80, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {400, 300, 0});
  PutIdentityRotation(b, 1);
  Open(b, kKindDgn2d);
  double range[6];
  Point3d corners[4];
  // Zeroing both arrays puts the view in an unplaced state, whatever opening the instance left in
  // them. Both getters must then report failure.
  std::fill(std::begin(view_->ViewRange), std::end(view_->ViewRange), 0.0);
  std::fill(std::begin(view_->WindowArea), std::end(view_->WindowArea), 0.0);
  EXPECT_NE(GetViewStoredRange(kInstance, range), 0);
  EXPECT_NE(GetViewWindowCorners(kInstance, corners), 0);

  // The stored view is 400 by 300, the same as the window, so it is placed without widening and
  // the corners fall on round numbers.
  ASSERT_EQ(OpenView(kInstance, -1, 0, 0), 0);
  ASSERT_EQ(GetViewStoredRange(kInstance, range), 0);
  EXPECT_EQ(range[3], 400);
  ASSERT_EQ(GetViewWindowCorners(kInstance, corners), 0);
  // Pixels (0, 0), (w, h), (w, 0), (0, h): top left, bottom right, top right, bottom left.
  const double expected[4][2] = {{0, 300}, {400, 0}, {400, 300}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].x, expected[i][0], 1e-9) << i;
    EXPECT_NEAR(corners[i].y, expected[i][1], 1e-9) << i;
  }
}

TEST_F(ViewGeometry, RangeTransformsGoThroughTheRotationAndBack) {
  Open2d();
  view_->Rotation = RotationMatrix{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
  const double box[6] = {0, 0, 0, 10, 20, 30};
  double view_range[6], design_range[6];
  ViewRangeOfBox(kInstance, box, view_range);
  // With view x = -y and view y = x, the y extent 0..20 becomes x -20..0 and the x extent 0..10
  // becomes y. The ends must be sorted again after turning, since negation swaps low and high.
  const double turned[6] = {-20, 0, 0, 0, 10, 30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(view_range[i], turned[i]) << i;
  DesignRangeOfViewBox(kInstance, view_range, design_range);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(design_range[i], box[i]) << i;

  const double rectangle[4] = {0, 0, 10, 20};
  double flat[6];
  ViewRangeOfRectangle(kInstance, rectangle, flat);
  EXPECT_EQ(flat[0], -20);
  EXPECT_EQ(flat[4], 10);
  // The flat range came from a rectangle without depth. Widening it by the box, whose z runs to
  // 30, must raise the high z.
  WidenRangeByViewBox(kInstance, box, flat);
  EXPECT_EQ(flat[5], 30);
}

// The header's views as the file stores them, read here on their own.
struct StoredView {
  bool on = false;
  int32_t origin[3] = {}, delta[3] = {};
};

// Decodes the header without the engine's own codecs, so a mistake in those cannot hide in the
// comparison. It returns false, leaving the views untouched, when the bytes cannot hold a header
// with eight views.
bool ReadStoredViews(const std::string& bytes, StoredView views[8]) {
  auto word = [&](size_t i) {
    // Words are stored low byte first. The bytes go through uint8_t because a signed char of 0x80
    // or more would otherwise spread its sign over the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                 static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  };
  auto long_at = [&](size_t i) {
    // Longs are stored high word first, though each word is low byte first: the bytes 01 00 00 00
    // mean 65536, not 1.
    return static_cast<int32_t>(static_cast<uint32_t>(word(i)) << 16 | word(i + 1));
  };
  if (bytes.size() < 4) return false;
  // Word 1 counts the words that follow it, so the header's full length is that count plus 2. Both
  // the header and the file must reach that far before the views are read.
  const size_t words = word(1) + 2u;
  if (words < static_cast<size_t>(ViewInfoWord(9)) || bytes.size() < 2 * words) return false;
  for (int n = 1; n <= 8; ++n) {
    const size_t base = static_cast<size_t>(ViewInfoWord(n));
    views[n - 1].on = (word(base) & 0x80) != 0;
    for (size_t i = 0; i < 3; ++i) {
      views[n - 1].origin[i] = long_at(base + 5 + 2 * i);
      views[n - 1].delta[i] = long_at(base + 11 + 2 * i);
    }
  }
  return true;
}

TEST_F(ViewGeometry, RealDesignsOpenOnTheirFirstViewMarkedOn) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const std::string bytes = test::ReadWholeFile(entry.path().string());
    StoredView stored[8];
    if (!ReadStoredViews(bytes, stored)) continue;
    FileTypeInfo info;
    const int kind = ProbeFileType(0, entry.path().string().c_str(), &info);
    if (!IsDgnKind(kind)) continue;
    int expected = 1;
    // Counting down leaves the lowest marked view in expected, or 1 when none is marked.
    for (int n = 8; n >= 1; --n)
      if (stored[n - 1].on) expected = n;

    const std::string copy = test::WriteScratchFile("real-" + name, bytes);
    const int slot = AllocateInstance();
    ASSERT_GT(slot, 0);
    ASSERT_EQ(OpenInstance(slot, copy.c_str(), kind, 1, 0, nullptr), slot) << name;
    InstanceRecord* r = GetInstanceRecord(slot);
    ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
    ASSERT_NE(v, nullptr) << name;
    // The pixel rectangle must be set before OpenView, since an area cannot be set on an empty
    // window.
    v->PixelRect[2] = 400;
    v->PixelRect[3] = 300;
    ASSERT_EQ(OpenView(slot, -1, 0, 0), 0) << name;

    const StoredView& s = stored[expected - 1];
    for (int i = 0; i < 3; ++i) {
      // Only the x delta of a header view is taken by its size. The y and z deltas keep their
      // signs, so a high value there may lie below the origin.
      const double delta = i == 0 ? std::fabs(static_cast<double>(s.delta[0])) : s.delta[i];
      EXPECT_EQ(v->ViewRange[i], s.origin[i]) << name << " axis " << i;
      EXPECT_EQ(v->ViewRange[i + 3], s.origin[i] + delta) << name << " axis " << i;
    }
    char title[kViewTitleChars];
    std::snprintf(title, sizeof title, "View %d ", expected);
    EXPECT_STREQ(v->Title, title) << name;
    EXPECT_EQ(v->AreaSet, 1) << name;
    CloseInstance(slot);
    ++opened;
  }
  // Files that do not decode or are not designs are skipped, so without this check a folder of
  // such files would pass having tested nothing.
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace krt
