// The element animations on a copy of a real design: what each tick draws in the window, how the
// nodes are kept and reused, and the animation linkage read from an element's words.
#include "engine/tools/element_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "tests/support/design_builder.h"
#include "tests/tools/tools_fixture.h"
#include "tests/tools/view_window.h"

namespace krt {
namespace {

// Window width, height and row length are all this number, so pixel index i in a picture is column
// i % 200 and row i / 200.
constexpr int kSide = 200;
using Pixels = std::vector<uint32_t>;

// The tests add animations to a list, call its Step for one tick and compare the window before and
// after. Window reads what is on show without drawing, while Render repaints first and so restarts
// the phases. A test that wants to see what a tick drew has to read with Window.
class ElementAnimation : public test::ToolsTest {
 protected:
  void TearDown() override {
    // Windows made by Show belong to this fixture, so they are destroyed here, before the base
    // fixture takes its own state down.
    for (platform::Window w : windows_) platform::DestroyWindow(w);
    ToolsTest::TearDown();
  }
  // The copy of the shared design in a 200 x 200 view around its line; false without the data.
  bool OpenSmallTest() {
    const std::string path = CopyOf(test::kSmallTest, "animation.dgn");
    if (path.empty()) return false;
    if (!Open(path, kFileModeReadOnly)) return false;
    // The first redraw's preparation opens the file's view: the test's view comes after it.
    EXPECT_EQ(PrepareActiveDesign(instance_), 0);
    CurrentElement line(instance_, File(), test::kSmallTestLine, Master());
    Point3d a{}, b{};
    EXPECT_EQ(line.GetEndPoints(&a, &b), 0);
    const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    const double half = std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) * 0.6 + 1;
    Show(cx - half, cy - half, 2 * half);
    return true;
  }
  // Takes the lower left corner and the edge length in design units. An extent of 122 gives a
  // scale of 200 / 122, about 1.64 pixels a unit.
  void Show(double x, double y, double extent) {
    ViewRecord* v = View();
    v->PixelRect[0] = v->PixelRect[1] = 0;
    v->PixelRect[2] = v->PixelRect[3] = kSide;
    v->WindowArea[0] = x;
    v->WindowArea[1] = y;
    v->WindowArea[3] = x + extent;
    v->WindowArea[4] = y + extent;
    v->XScale = v->YScale = kSide / extent;
    v->PixelWidth = v->PixelHeight = kSide;
    v->Window = test::MakeViewWindow(kSide, kSide);
    // Another call makes another window. The earlier ones stay listed for TearDown, and Window
    // reads the newest.
    windows_.push_back(v->Window);
  }
  ViewRecord* View() { return Record()->Views[static_cast<size_t>(Record()->CurrentView)].get(); }
  // Makes the list on first use, so a test may ask for it before anything is animated. A test that
  // wants to know whether the engine made the list has to look at Settings->Animations before
  // calling this.
  ElementAnimationList& List() {
    FileSettings* s = Record()->Settings;
    if (!s->Animations) s->Animations = std::make_unique<ElementAnimationList>(instance_);
    return *s->Animations;
  }
  Pixels Window() const {
    Pixels out;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) out.push_back(platform::GetWindowPixel(windows_.back(), x, y));
    return out;
  }
  Pixels Render() {
    const platform::DcHandle dc = platform::GetDC(View()->Window);
    // The full redraw is asked for before the paint, so the picture returned is a fresh one and
    // not what earlier ticks left in the window.
    RequestViewUpdate(instance_, kUpdateFullRedraw);
    const platform::Rect all{0, 0, kSide, kSide};
    PaintView(instance_, dc, all, &all);
    platform::ReleaseDC(View()->Window, dc);
    return Window();
  }
  // The indices of the pixels that differ between two pictures.
  static std::vector<size_t> Changed(const Pixels& a, const Pixels& b) {
    // Both pictures must have the same size, because b is read at each index of a.
    std::vector<size_t> out;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) out.push_back(i);
    return out;
  }
  int Add(int bits, int32_t position, const FlowParameters* flow = nullptr) {
    return List().Add(bits, File(), position, Master(), flow);
  }
  int Remove(int bits, int32_t position) { return List().Remove(bits, File(), position, Master()); }
  // Gives the first node in use for the position. When an element has two nodes, this is the one
  // nearer the head of the list. The list must exist already, since it is not made here.
  const AnimationNode* NodeOf(int32_t position) const {
    for (const AnimationNode* n = GetInstanceRecord(instance_)->Settings->Animations->First(); n;
         n = n->Next.get())
      if (n->InUse && n->Position == position) return n;
    return nullptr;
  }
  std::vector<platform::Window> windows_;
};

TEST_F(ElementAnimation, FlashAndThrobShareOneNodeUntilBothAreRemoved) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  const Pixels normal = Render();
  EXPECT_EQ(Add(animation_kind::kFlash, test::kSmallTestLine), 0);
  EXPECT_EQ(Add(animation_kind::kThrob, test::kSmallTestLine), 0);
  // Each kind is one bit, and 3 is the flash bit and the throb bit together.
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestLine), 3);
  ASSERT_NE(List().First(), nullptr);
  // The second Add found the element's node and set its bit there, so the list still holds a
  // single node.
  EXPECT_EQ(List().First()->Next, nullptr);
  EXPECT_EQ(Remove(animation_kind::kFlash, test::kSmallTestLine), 0);
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestLine), animation_kind::kThrob);
  List().Step();
  // A throb moves its phase on by two a tick, so one step from 0 gives 2.
  EXPECT_EQ(NodeOf(test::kSmallTestLine)->Phase, 2);
  EXPECT_EQ(Remove(animation_kind::kThrob, test::kSmallTestLine), 0);
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestLine), 0);
  // Removing the last kind does not unlink the node. It stays in the list marked free, and a later
  // Add can take it.
  EXPECT_EQ(List().First()->InUse, 0);
  // Freed, the line is drawn as it is: what differs is only where erasing it took others away.
  const Pixels after = Window();
  // The mask drops the top byte of the background colour, so that just the three colour bytes are
  // compared.
  for (size_t i : Changed(normal, after))
    EXPECT_EQ(after[i], Record()->BackgroundColor & 0xFFFFFF) << "pixel " << i;
  // A freed node and an element that never had one give the same answer.
  EXPECT_EQ(Remove(animation_kind::kFlash, test::kSmallTestLine), kNotAnimated);
  EXPECT_EQ(Remove(animation_kind::kFlash, test::kSmallTestShape), kNotAnimated);
}

TEST_F(ElementAnimation, FlashAlternatesTheHighlightAndTheLineUntilARepaintRestartsIt) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  const Pixels normal = Render();
  Add(animation_kind::kFlash, test::kSmallTestLine);
  // The tick finds the views of the file itself, whatever was drawn last.
  Engine().tools.FileViews.clear();
  List().Step();
  const Pixels lit = Window();
  const std::vector<size_t> changed = Changed(normal, lit);
  ASSERT_FALSE(changed.empty());
  std::set<uint32_t> colours;
  for (size_t i : changed) colours.insert(lit[i]);
  EXPECT_EQ(colours.size(), 1u) << "the whole line takes one highlight colour";
  List().Step();
  // Whole pictures are compared, so the second tick has to restore each pixel that the first one
  // changed.
  EXPECT_EQ(Window(), normal);
  List().Step();
  EXPECT_EQ(Window(), lit);
  // The repaint shows the line normally and starts the flash again from its first phase.
  EXPECT_EQ(Render(), normal);
  EXPECT_EQ(NodeOf(test::kSmallTestLine)->Phase, 0);
  // Three ticks came before the repaint: lit, plain, lit. Had the phase run on, this tick would
  // show the plain line, so a lit picture proves the restart.
  List().Step();
  EXPECT_EQ(Window(), lit);
}

TEST_F(ElementAnimation, ThrobGrowsByTwoWeightsAndBlinkErasesAndDraws) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  const Pixels normal = Render();
  Add(animation_kind::kThrob, test::kSmallTestLine);
  std::vector<int> phases;
  size_t thin = 0, thick = 0;
  for (int tick = 1; tick <= 12; ++tick) {
    List().Step();
    phases.push_back(NodeOf(test::kSmallTestLine)->Phase);
    // A tick draws with the phase it finds and then moves the phase on. Tick 1 therefore draws
    // weight 0 and leaves phase 2, and tick 6 draws weight 10 and leaves phase 12.
    if (tick == 1) thin = Changed(normal, Window()).size();
    if (tick == 6) thick = Changed(normal, Window()).size();
  }
  // Phase 20 is the last one. Tick 10 leaves 20, tick 11 goes back to 0 and tick 12 begins the
  // next round with 2.
  EXPECT_EQ(phases, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 0, 2}));
  EXPECT_GT(thick, thin) << "weight 10 covers more than weight 0";
  Remove(animation_kind::kThrob, test::kSmallTestLine);

  // A fresh picture is needed for the comparison, because taking the throb away can leave
  // background where other elements crossed the line.
  const Pixels shown = Render();
  Add(animation_kind::kBlink, test::kSmallTestLine);
  List().Step();
  const Pixels erased = Window();
  const std::vector<size_t> gone = Changed(shown, erased);
  ASSERT_FALSE(gone.empty());
  // The first tick of a blink takes the line away, so what changed must now be background, not a
  // highlight colour.
  for (size_t i : gone) EXPECT_EQ(erased[i], Record()->BackgroundColor & 0xFFFFFF) << "pixel " << i;
  List().Step();
  EXPECT_EQ(Window(), shown);
}

TEST_F(ElementAnimation, FlowRunsTenTicksAPassAndShowsOneArrowAtATime) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  const Pixels normal = Render();
  // With both parameters zero the flow takes ten steps a pass and an arrow of a twentieth of the
  // length, as the loop checks.
  const FlowParameters flow{0, 0};
  Add(animation_kind::kFlowAlong, test::kSmallTestLine, &flow);
  std::vector<double> drawn;
  double length = 0;
  for (int tick = 0; tick < 13; ++tick) {
    List().Step();
    const AnimationNode* n = NodeOf(test::kSmallTestLine);
    // The node is read through the pointer right after this, so a missing one has to end the test
    // here.
    ASSERT_NE(n, nullptr);
    length = n->Length;
    EXPECT_EQ(n->Steps, 10);
    EXPECT_DOUBLE_EQ(n->ArrowSize, length / 20);
    drawn.push_back(n->DrawnDistance);
    // Every pixel that differs from the plain picture lies at the one arrow just drawn.
    const ViewRecord* v = View();
    const double px = (n->DrawnPoint.x - v->WindowArea[0]) * v->XScale;
    // Window rows count downwards while design y grows upwards, hence the subtraction. A point on
    // the lower edge of the view lands at row 200 and one on the upper edge at row 0.
    const double py = kSide - (n->DrawnPoint.y - v->WindowArea[1]) * v->YScale;
    const double reach = n->ArrowSize * v->XScale + 2;
    // The comparison is with the plain picture, not with the tick before. The last arrow lies a
    // tenth of the length back, twice the arrow's size, so remains of it would show up as pixels
    // out of reach.
    const std::vector<size_t> arrow = Changed(normal, Window());
    EXPECT_FALSE(arrow.empty()) << "tick " << tick;
    for (size_t i : arrow) {
      const double x = static_cast<double>(i % kSide), y = static_cast<double>(i / kSide);
      EXPECT_LE(std::hypot(x - px, y - py), reach) << "tick " << tick << " pixel " << x << "," << y;
    }
  }
  // With a length of 0 the expected distances below would all be 0 as well, and the test would
  // pass without showing any movement.
  ASSERT_GT(length, 0);
  // Index 10 is the arrow at the very end, a ratio of 1.0 and still within 1.001. The next step
  // would be at 1.1, so it wraps to 0.
  for (int k = 0; k <= 10; ++k) EXPECT_NEAR(drawn[static_cast<size_t>(k)], length * k / 10, 1e-6) << k;
  // Past the end by more than 1.001 the arrow starts again at the element's start.
  EXPECT_EQ(drawn[11], 0);
  EXPECT_NEAR(drawn[12], length / 10, 1e-6);
}

TEST_F(ElementAnimation, AFreeNodeAheadIsTakenSoTheElementGetsASecondNode) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  Add(animation_kind::kFlash, test::kSmallTestShape);
  Add(animation_kind::kFlash, test::kSmallTestLine);
  // The list now holds a free node first and the line's flash node second.
  Remove(animation_kind::kFlash, test::kSmallTestShape);
  // The search for a place takes the free node at the head before it gets to the node the line
  // already has, so the throb does not join the flash.
  Add(animation_kind::kThrob, test::kSmallTestLine);
  std::vector<int> bits;
  for (const AnimationNode* n = List().First(); n; n = n->Next.get())
    if (n->InUse && n->Position == test::kSmallTestLine) bits.push_back(n->Bits);
  EXPECT_EQ(bits, (std::vector<int>{animation_kind::kThrob, animation_kind::kFlash}));
  // The lookup ends at the first node in use for the element. The result is the throb bit alone,
  // not both bits together.
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestLine), animation_kind::kThrob);
  List().ClearAll();
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestLine), 0);
}

TEST_F(ElementAnimation, AnElementThatIsGoneFreesItsNodeAndTheOthersStillStep) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  // This position lies 4000 past the end constant and stands ahead of the line in the list. The
  // step has to free this node and still go on to the next one.
  Add(animation_kind::kHighlight, test::kSmallTestEnd + 4000);
  Add(animation_kind::kHighlight, test::kSmallTestLine);
  List().Step();
  EXPECT_EQ(List().GetBits(File(), test::kSmallTestEnd + 4000), 0);
  EXPECT_EQ(NodeOf(test::kSmallTestLine)->Phase, 1);
  List().Step();
  // A highlight has two phases, so the second step brings it back to 0.
  EXPECT_EQ(NodeOf(test::kSmallTestLine)->Phase, 0);
}

// An element of 40 words whose attribute area starts at word 20.
std::vector<uint16_t> ElementWithLinkage(std::vector<uint16_t> linkage, uint16_t offset = 4) {
  // Word 1 counts the words after the first two, hence 38 for 40. The attribute area starts at 16
  // plus word 15, so an offset of 4 gives word 20 and an offset of 30 gives word 46, outside the
  // element. The linkage is put at word 20 whatever the offset says.
  std::vector<uint16_t> e(40, 0);
  e[0] = 0x0301;
  e[1] = 38;
  e[15] = offset;
  e[16] = 0x0800;
  for (size_t i = 0; i < linkage.size() && 20 + i < e.size(); ++i) e[20 + i] = linkage[i];
  return e;
}

TEST_F(ElementAnimation, TheAnimationLinkageIsFoundOrRefusedByItsWords) {
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int result;
  };
  std::vector<uint16_t> bare = ElementWithLinkage({0x1003, 32494, 5, 0});
  // The linkage words stay in place and just the attribute bit is cleared. The refusal must
  // therefore come from the bit.
  bare[16] = 0;
  // The low byte of a linkage's first word counts the words after it. 0x1003 covers four words, so
  // the animation linkage begins at word 24, and its third word, 5, holds the flash and blink
  // bits.
  std::vector<uint16_t> after_other = ElementWithLinkage({0x1003, 1234, 0, 0, 0x1003, 32494, 5, 0});
  // The low byte 0x17 is 23, so this linkage claims 24 words from word 20 on and would end at word
  // 44 of an element of 40.
  std::vector<uint16_t> past_end = ElementWithLinkage({0x1017, 32494, 5, 0});
  std::vector<uint16_t> skipped = ElementWithLinkage({0x0000, 9, 9, 9, 0x1003, 32494, 5, 0});
  const Case cases[] = {
      {"no attribute data", bare, kNoAnimationData},
      {"length byte 4", ElementWithLinkage({0x1004, 32494, 5, 0, 0}), kMalformedLinkage},
      {"no animation linkage", ElementWithLinkage({0x1003, 1234, 5, 0}), kNoAnimationLinkage},
      {"area outside the element", ElementWithLinkage({}, 30), kNoAnimationData},
      {"linkage past the element", past_end, kMalformedLinkage},
      {"flash and blink", ElementWithLinkage({0x1003, 32494, 5, 0}), 0},
      {"after another linkage", after_other, 0},
      {"after a word that is no linkage", skipped, 0},
  };
  int32_t position = 100;
  for (const Case& c : cases) {
    // Each case has a position of its own, from 200 to 900, so that the bits one case registers
    // cannot be found by the next.
    position += 100;
    EXPECT_EQ(List().AddFromLinkage(File(), c.words.data(), static_cast<int>(c.words.size()), position,
                                    Master()),
              c.result)
        << c.name;
    // A refused linkage must leave nothing in the list, which is why the bits are checked for the
    // failing cases too.
    EXPECT_EQ(List().GetBits(File(), position), c.result == 0 ? 5 : 0) << c.name;
  }
  // Fewer words present than the element claims: the linkage beyond them is not read.
  std::vector<uint16_t> cut = ElementWithLinkage({0x1003, 32494, 5, 0});
  // With 22 words present, the linkage's first word and its id at 20 and 21 can be read, but the
  // word with the animation bits at 22 cannot.
  EXPECT_EQ(List().AddFromLinkage(File(), cut.data(), 22, 5000, Master()), kMalformedLinkage);
}

TEST_F(ElementAnimation, TheLoadPassRegistersAnimationsStoredInTheFileAndEveryInstanceSteps) {
  test::DesignBuilder b;
  test::ElementSpec line;
  line.type = 3;
  line.range = {0, 0, 0, 100, 100, 0};
  line.body.assign(8, 0);
  // The body holds x and y of both ends as four longs of two words each. Words 4 and 6 are the
  // second end, which makes a line from (0, 0) to (100, 100).
  test::DesignBuilder::PutLong(line.body, 4, 100);
  test::DesignBuilder::PutLong(line.body, 6, 100);
  line.linkages = {0x1003, 32494, animation_kind::kHighlight, 0};
  const int at = b.Element(line);
  b.EndWord();
  Open(b.WriteTo("animated.dgn"), kFileModeReadOnly);
  const int first = instance_;
  // The load pass of the design's preparation reads the linkage.
  ASSERT_EQ(PrepareActiveDesign(instance_), 0);
  // Checked before List is called, because List would make the missing list itself.
  ASSERT_NE(Record()->Settings->Animations, nullptr);
  EXPECT_EQ(List().GetBits(File(), at), animation_kind::kHighlight);

  // The part above needs no shared data and has already run when the test is skipped here.
  if (!OpenSmallTest()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  Add(animation_kind::kHighlight, test::kSmallTestLine);
  // The call names no instance, so it has to reach the lists of both open designs.
  StepAnimations();
  EXPECT_EQ(NodeOf(test::kSmallTestLine)->Phase, 1);
  // Going back to the first instance makes NodeOf look in that design's list. Its phase of 1 comes
  // from the same single call.
  instance_ = first;
  EXPECT_EQ(NodeOf(at)->Phase, 1);
}

}  // namespace
}  // namespace krt
