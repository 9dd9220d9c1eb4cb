/*
 * Builds small designs with shared cell definitions and instances of them, and checks how these
 * are listed, read, drawn, measured, moved, located and written. An instance refers to its
 * definition by name, and the definition's geometry is the run of component elements that follows
 * it. Opening a design through the fixture runs the preparation pass, which fills the definition
 * list that lookups search. Drawing pushes each instance's transform on a stack kept in the
 * settings, and several tests check that its depth is back at 0 afterwards. The last two tests
 * read a real design file and compare results with its stored ranges and with painted pixels.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/view_switches.h"
#include "engine/core/design_preparation.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_hit.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/design_viewing.h"
#include "engine/display/device_points.h"
#include "engine/display/display_state.h"
#include "engine/display/paint_view.h"
#include "engine/display/element_renderer.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_transforms.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "tests/display/render_fixture.h"
#include "tests/support/test_files.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

// The body begins at word 18, so the helpers write element word n at index n - 18. With the 18
// header words an instance is 90 words long.
constexpr int kInstanceBodyWords = 72;  // words 18-89

// Packs up to six characters into three words, the first character in the low byte: "TREE" becomes
// 0x5254, 0x4545, 0. Longer names are cut, and a name of six has no terminator. The body must
// already have its full length.
void PutName(std::vector<uint16_t>& body, const char* name) {
  uint8_t bytes[6] = {};
  for (int i = 0; i < 6 && name[i]; ++i) bytes[i] = static_cast<uint8_t>(name[i]);
  for (int i = 0; i < 3; ++i)
    body[82 - 18 + i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// Carries just the name and properties. The geometry comes from the elements added after it with
// their complex flag set.
ElementSpec Definition(const char* name, uint16_t properties = 0x4200) {
  ElementSpec s;
  s.type = 34;
  s.properties = properties;
  s.body.assign(kInstanceBodyWords, 0);
  PutName(s.body, name);
  return s;
}

// The origin low word first and the transform's nine VAX doubles; a 2D file reads the 2x2
// from the first four.
ElementSpec Instance(const char* name, std::array<int32_t, 3> origin,
                     std::array<double, 9> m = {1, 0, 0, 1, 0, 0, 0, 0, 0}, uint16_t flags = 0,
                     int colour = 0) {
  ElementSpec s;
  s.type = 35;
  s.colour = colour;
  // The stored range is a square of 10 units from the origin, whatever the transform is. The move
  // tests rely on that size.
  s.range = {origin[0], origin[1], 0, origin[0] + 10, origin[1] + 10, 0};
  s.body.assign(kInstanceBodyWords, 0);
  s.body[0] = flags;
  // Each double takes four words, so the nine entries start at words 38, 42 and so on to 70 and
  // end just before the origin at word 74.
  for (int i = 0; i < 9; ++i) SetElementDouble(s.body.data(), 38 - 18 + 4 * i, m[i]);
  for (int i = 0; i < 3; ++i) {
    // Going through an unsigned value keeps the two's complement bits: -2 is stored as 0xFFFE and
    // then 0xFFFF.
    const auto v = static_cast<uint32_t>(origin[i]);
    s.body[74 - 18 + 2 * i] = static_cast<uint16_t>(v & 0xFFFF);
    s.body[75 - 18 + 2 * i] = static_cast<uint16_t>(v >> 16);
  }
  PutName(s.body, name);
  return s;
}

ElementSpec ComponentLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ElementSpec s = test::HorizontalLine(x1, x2, y1);
  s.complex = true;
  // HorizontalLine has put y1 at both ends. Body index 6 is word 24, the y of the end point, and
  // overwriting it gives the slope.
  DesignBuilder::PutLong(s.body, 6, y2);
  // The range needs its low corner first, also for a line that runs to the left or downward.
  s.range = {std::min(x1, x2), std::min(y1, y2), 0, std::max(x1, x2), std::max(y1, y2), 0};
  return s;
}

class SharedCells : public test::RenderTest {
 protected:
  void OpenDesign(const DesignBuilder& b) {
    ASSERT_NE(Open(b, "cells.dgn"), nullptr);
    // Stops this helper only; the test that called it would go on.
    ASSERT_NE(record_->Settings, nullptr);
    // The load pass lists the definitions.
    ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
    record_->CurrentView = 0;
    view_ = record_->Views[0].get();
    ShowUnitWindow(view_);
    // Colour 0 becomes black, which the symbology test reads back from a component of colour 0.
    record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
  }
  FileBlock* File() const { return Master()->File; }
  SharedCellDefinitionList& Definitions() const { return *record_->Settings->SharedCells; }
  const uint16_t* ElementAt(int position) const { return ReadElementAtWord(position, File()); }
  // The number of instances being drawn at this moment. A value other than 0 after a drawing would
  // mean that a level was entered and not left.
  int Depth() const { return record_->Settings->SharedCellStack.Depth; }

  // Draws one element directly, without a scan of the file. The default flags are exactly "the
  // element's colour", the case in which an instance may replace the symbology of its components.
  DisplayParams DrawAt(int position, uint32_t flags = display_flag::kOwnColor) {
    DisplayParams params;
    params.Flags = flags;
    record_->Renderer->DrawElement(ElementAt(position), &params, kKindDgn2d, nullptr);
    return params;
  }
  // A design of the definition "BAR", one line (0,0)-(10,0), and one instance of it; gives the
  // instance's position.
  int OpenBarDesign(std::array<int32_t, 3> origin,
                    std::array<double, 9> m = {1, 0, 0, 1, 0, 0, 0, 0, 0}) {
    DesignBuilder b;
    b.Element(Definition("BAR"));
    b.Element(ComponentLine(0, 0, 10, 0));
    // Element returns the word position of what it added, the number that ElementAt and the
    // drawing calls take.
    const int at = b.Element(Instance("BAR", origin, m));
    b.EndWord();
    OpenDesign(b);
    return at;
  }
  std::set<int> InkedRows() const {
    std::set<int> rows;
    for (const auto& [x, y] : canvas_.Inked()) rows.insert(y);
    return rows;
  }
};

// ---- The definition list ------------------------------------------------------------------

TEST_F(SharedCells, DefinitionsAreFoundByNameIgnoringCaseFirstOneFirstAndPerFile) {
  DesignBuilder b;
  const int lower = b.Element(Definition("box"));
  b.Element(ComponentLine(0, 0, 10, 0));
  const int upper = b.Element(Definition("BOX"));
  b.Element(ComponentLine(0, 5, 10, 5));
  b.Element(Definition("BOX"));  // the same name and file again: not a second node
  b.EndWord();
  OpenDesign(b);

  SharedCellDefinitionList& list = Definitions();
  std::vector<std::pair<std::string, int>> nodes;
  // The head is a node without a definition, so the walk starts at the one after it.
  for (const SharedCellDefinitionNode* n = list.Head()->Next; n; n = n->Next)
    nodes.emplace_back(n->Name, n->Position);
  // Entering a definition tells "box" from "BOX", so both get a node. A lookup ignores case and
  // therefore returns the one listed first, whichever spelling is asked for.
  EXPECT_EQ(nodes, (std::vector<std::pair<std::string, int>>{{"box", lower}, {"BOX", upper}}));
  // Nodes from the preparation pass have 1 here, while those entered through AddFromMemory have 0.
  EXPECT_EQ(list.Head()->Next->Relative, 1);

  SharedCellElement cell(kInstance);
  for (const char* name : {"BOX", "box", "Box"}) {
    EXPECT_EQ(cell.FindDefinition(name), 0) << name;
    EXPECT_EQ(cell.CurrentDefinition()->Position, lower) << name;
  }
  // The whole name must match: neither a longer name nor a mere beginning of one is enough.
  EXPECT_EQ(cell.FindDefinition("BOXES"), kSharedCellNotFound);
  EXPECT_EQ(cell.FindDefinition("BO"), kSharedCellNotFound);
  EXPECT_EQ(list.Find("BOX", nullptr), nullptr);  // another file's

  list.InvalidateFile(File());
  EXPECT_EQ(cell.FindDefinition("BOX"), kSharedCellNotFound);
  // An invalid node no longer stops the same definition from entering again.
  list.Add(upper, ElementAt(upper), File());
  EXPECT_EQ(cell.FindDefinition("box"), 0);
  EXPECT_EQ(cell.CurrentDefinition()->Position, upper);

  list.Clear();
  EXPECT_EQ(list.Head(), nullptr);
  // Clear drops the head node too, and a lookup must still answer "not found" with no list at all.
  EXPECT_EQ(cell.FindDefinition("BOX"), kSharedCellNotFound);
}

TEST_F(SharedCells, NewerFormatPathsWithoutTheirDesignReadNothingAndDrawNothing) {
  DesignBuilder b;
  b.EndWord();
  OpenDesign(b);
  SharedCellElement cell(kInstance);
  // Emptied first, so that the empty name checked below shows that none of the calls in between
  // reported a service as not built.
  ClearNotBuilt();
  const uint8_t record[300] = {};
  EXPECT_EQ(cell.LoadInstanceFromMemory(nullptr, 0, File(), nullptr), kElementLength);
  EXPECT_EQ(cell.LoadInstanceFromMemory(record, sizeof record, File(), nullptr), kElementLength);
  // A failed load also leaves the cell marked invalid.
  EXPECT_TRUE(cell.Invalid());
  EXPECT_EQ(cell.DrawDefinitionV8(record_, 0, nullptr, File(), kWalkDraw), 0);
  EXPECT_EQ(NotBuiltService(), "");
  EXPECT_TRUE(Definitions().Empty());
}

TEST_F(SharedCells, V8DefinitionRecordsEnterByTheirNameField) {
  DesignBuilder b;
  b.EndWord();
  OpenDesign(b);
  SharedCellDefinitionList& list = Definitions();
  // The record ends right after the name field, and the bytes before it are filled with 0xEE, so a
  // right result can come only from the name.
  std::vector<uint8_t> record(kV8DefinitionNameByte + kSharedCellNameChars, 0xEE);
  std::memcpy(&record[kV8DefinitionNameByte], "Tree\0\0", kSharedCellNameChars);
  EXPECT_EQ(list.AddFromMemory(400, record.data(), record.size(), File()), 0);
  // A repeated name returns 0 like a new one but adds no node: the position found below is still
  // 400, and no second node follows.
  EXPECT_EQ(list.AddFromMemory(900, record.data(), record.size(), File()), 0);  // listed already
  // One byte short, so the name field is incomplete. The record is refused for its length and
  // "BUSH" does not enter the list.
  std::vector<uint8_t> short_record(record.begin(), record.end() - 1);
  std::memcpy(&short_record[kV8DefinitionNameByte], "BUSH\0", kSharedCellNameChars - 1);
  EXPECT_EQ(list.AddFromMemory(1400, short_record.data(), short_record.size(), File()), kElementLength);
  EXPECT_EQ(list.AddFromMemory(1400, nullptr, 0, File()), kElementLength);

  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.FindDefinition("TREE"), 0);
  EXPECT_EQ(cell.CurrentDefinition()->Position, 400);
  EXPECT_EQ(cell.CurrentDefinition()->Relative, 0);
  EXPECT_EQ(cell.CurrentDefinition()->Next, nullptr);
  EXPECT_EQ(cell.FindDefinition("BUSH"), kSharedCellNotFound);
}

// ---- Reading an instance --------------------------------------------------------------------

TEST_F(SharedCells, InstanceFieldsComeFromTheirWordsWithTheOriginLowWordFirst) {
  DesignBuilder b;
  b.EndWord();
  OpenDesign(b);
  // The five 9s lie after the 2x2 and must not appear in the transform read from a 2D file.
  ElementSpec spec = Instance("TREE", {0x00012345, -2, 7}, {0.5, -2, 3, 4, 9, 9, 9, 9, 9}, 0x1, 3);
  spec.weight = 2;
  spec.body[80 - 18] = 0x0001;  // association id, high word first like other longs
  spec.body[81 - 18] = 0x0002;
  // This builder just lays out the words and is not written to a file. The instance is read from
  // the copy in e, while the open design supplies the 2D file block.
  DesignBuilder w;
  const int at = w.Element(spec);
  std::vector<uint16_t> e(w.Words().begin() + at, w.Words().end());
  // Checks the input before the reader is tested: 0x12345 must lie as 0x2345 followed by 1.
  ASSERT_EQ(e[74], 0x2345);
  ASSERT_EQ(e[75], 0x0001);

  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstance(File(), e.data()), 0);
  double origin[3], m[9];
  cell.GetOrigin(origin);
  cell.GetTransform(m);
  EXPECT_EQ(origin[0], 0x00012345);
  EXPECT_EQ(origin[1], -2);
  EXPECT_EQ(origin[2], 7);
  // The 2D file takes the 2x2 and makes the rest the identity's.
  EXPECT_EQ(std::vector<double>(m, m + 9), (std::vector<double>{0.5, -2, 0, 3, 4, 0, 0, 0, 1}));
  EXPECT_EQ(cell.GetAssocId(), 0x00010002);
  EXPECT_STREQ(cell.Name(), "TREE");
  EXPECT_FALSE(cell.Invalid());
  // A fresh range is inside out, with the largest 32-bit value as its low side and the smallest as
  // its high side, so the first point added sets both.
  EXPECT_EQ(cell.Range()[0], 2147483647.0);
  EXPECT_EQ(cell.Range()[3], -2147483648.0);
}

TEST_F(SharedCells, UnusableTransformsAndShortElementsDrawNothing) {
  DesignBuilder b;
  b.Element(Definition("BOX"));
  b.Element(ComponentLine(0, 0, 10, 0));
  const int huge_first = b.Element(Instance("BOX", {10, 50}, {3e9, 0, 0, 1}));
  const int huge_second = b.Element(Instance("BOX", {10, 50}, {1, -3e9, 0, 1}));
  const int huge_third = b.Element(Instance("BOX", {10, 60}, {1, 0, 3e9, 1}));
  ElementSpec short_one = Instance("BOX", {10, 70});
  short_one.body.resize(66);  // 84 words: the name's last word is missing
  const int short_at = b.Element(short_one);
  b.EndWord();
  OpenDesign(b);

  SharedCellElement cell(kInstance);
  // Loading returns 0 even when the transform cannot be used, so a caller must ask Invalid as well
  // as check the result.
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(huge_first)), 0);
  EXPECT_TRUE(cell.Invalid());
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(huge_second)), 0);
  EXPECT_TRUE(cell.Invalid());
  EXPECT_EQ(cell.LoadInstance(File(), ElementAt(short_at)), kElementLength);
  EXPECT_TRUE(cell.Invalid());
  // huge_third is left out of the list because it passes the check, as shown below.
  for (int at : {huge_first, huge_second, short_at}) DrawAt(at);
  EXPECT_TRUE(canvas_.Inked().empty());
  // Only the first two entries are checked.
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(huge_third)), 0);
  EXPECT_FALSE(cell.Invalid());
}

// ---- Drawing -------------------------------------------------------------------------------

struct DrawCase {
  const char* what;
  std::array<int32_t, 3> origin;
  std::array<double, 9> matrix;
  std::vector<std::pair<int, int>> pixels;  // the first and last pixel of the line
  // The number of pixels inked. The end pixel is left out, so a line of 10 units counts 10.
  size_t count;
};

TEST_F(SharedCells, ComponentsDrawThroughTheInstanceTransformAndOrigin) {
  // For the quarter turn, (10, 0) becomes (0, 10), and the line runs from (50, 40) up to (50, 50).
  // In canvas rows that is 60 down to 51, as row 50 would be the undrawn end pixel.
  const DrawCase cases[] = {
      {"identity", {20, 30, 0}, {1, 0, 0, 1}, {{20, 70}, {29, 70}}, 10},
      {"scaled twice", {20, 30, 0}, {2, 0, 0, 2}, {{20, 70}, {39, 70}}, 20},
      {"turned a quarter", {50, 40, 0}, {0, -1, 1, 0}, {{50, 60}, {50, 51}}, 10},
      {"mirrored", {50, 40, 0}, {-1, 0, 0, 1}, {{50, 60}, {41, 60}}, 10},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int at = OpenBarDesign(c.origin, c.matrix);
    canvas_.Clear();
    DrawAt(at);
    const std::vector<test::Pixel> inked = canvas_.Inked();
    ASSERT_EQ(inked.size(), c.count);
    std::set<test::Pixel> set(inked.begin(), inked.end());
    for (const auto& p : c.pixels) EXPECT_TRUE(set.count(p)) << p.first << "," << p.second;
    EXPECT_EQ(Depth(), 0);
    // The next case opens its own design, so this one has to be closed first.
    Close();
  }
}

// A circle is drawn in full while nested: the screen's small-curve shortcut measures it without
// the instance's scale and would draw a circle of one unit, scaled ten times, as one segment.
TEST_F(SharedCells, CirclesInsideAnInstanceAreCarriedThroughItsTransform) {
  DesignBuilder b;
  b.Element(Definition("RING"));
  ElementSpec circle;
  circle.type = 15;
  circle.complex = true;
  circle.range = {-1, -1, 0, 1, 1, 0};
  circle.body.assign(18, 0);  // words 18-35: axes, rotation, centre (0, 0)
  // Both axes are 1 unit long. The instance scales by 10 and moves the centre to (30, 40), which
  // is canvas row 60, so the ink should lie on a ring of radius 10.
  SetElementDouble(circle.body.data(), 0, 1);
  SetElementDouble(circle.body.data(), 4, 1);
  b.Element(circle);
  const int at = b.Element(Instance("RING", {30, 40, 0}, {10, 0, 0, 10}));
  b.EndWord();
  OpenDesign(b);
  DrawAt(at);
  const std::vector<test::Pixel> inked = canvas_.Inked();
  ASSERT_GT(inked.size(), 40u);
  int low_x = 100, high_x = 0;
  for (const auto& [x, y] : inked) {
    // The slack of 1.5 takes up the rounding to pixels and the straight strokes that stand in for
    // the curve.
    EXPECT_NEAR(std::hypot(x - 30, y - 60), 10, 1.5) << x << "," << y;
    low_x = std::min(low_x, x);
    high_x = std::max(high_x, x);
  }
  EXPECT_EQ(low_x, 20);
  EXPECT_EQ(high_x, 40);
}

TEST_F(SharedCells, TheScanDrawsInstancesAndNotTheDefinitionsThemselves) {
  DesignBuilder b;
  ElementSpec definition = Definition("BAR");
  definition.range = {0, 50, 0, 10, 50, 0};  // inside the view window
  b.Element(definition);
  b.Element(ComponentLine(0, 50, 10, 50));
  b.Element(Instance("BAR", {20, -20, 0}));
  b.Element(Instance("bar", {20, 10, 0}));
  b.EndWord();
  OpenDesign(b);
  Scan();
  // The instances move the line from y = 50 to 30 and 60, rows 70 and 40. Row 50 is missing, so
  // the definition was not drawn in its own place, although its range would let it through.
  EXPECT_EQ(InkedRows(), (std::set<int>{40, 70}));
  EXPECT_EQ(canvas_.Row(40).size(), 10u);
  // Once the file is detached its definitions are gone for its instances.
  Definitions().InvalidateFile(File());
  canvas_.Clear();
  Scan();
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(SharedCells, InstanceSymbologyReplacesTheComponentsOnlyForPlainDrawing) {
  DesignBuilder b;
  b.Element(Definition("BAR"));
  ElementSpec line = ComponentLine(0, 0, 10, 0);
  line.colour = 0;
  b.Element(line);
  // Both instances have colour 3. The flag 0x1 is what makes this one red, while the other leaves
  // its component in colour 0.
  const int own = b.Element(Instance("BAR", {20, 30, 0}, {1, 0, 0, 1}, 0x1, 3));
  const int plain = b.Element(Instance("BAR", {20, 50, 0}, {1, 0, 0, 1}, 0x0, 3));
  b.EndWord();
  OpenDesign(b);
  record_->Settings->ColorTables[kDrawingColors][3] = {255, 0, 0};
  DrawAt(own);
  DrawAt(plain);
  EXPECT_EQ(canvas_.At(25, 70), platform::RgbColor(255, 0, 0));
  EXPECT_EQ(canvas_.At(25, 50), platform::RgbColor(0, 0, 0));
  // Params other than exactly "the element's colour" are the caller's: an RGB highlight stays.
  canvas_.Clear();
  DisplayParams params;
  params.Flags = display_flag::kUseRgb;
  params.Rgb = platform::RgbColor(0, 0, 255);
  record_->Renderer->DrawElement(ElementAt(own), &params, kKindDgn2d, nullptr);
  EXPECT_EQ(canvas_.At(25, 70), platform::RgbColor(0, 0, 255));
}

// Definition i holds a line at y = 2 + 4i and an instance of definition i + 1.
DesignBuilder NestedChain(int levels) {
  DesignBuilder b;
  for (int i = 0; i < levels; ++i) {
    // Zero-based names, so the deepest of 21 levels is "N20", which fits in the six characters of
    // a name.
    const std::string name = "N" + std::to_string(i);
    b.Element(Definition(name.c_str()));
    b.Element(ComponentLine(0, 2 + 4 * i, 10, 2 + 4 * i));
    // The last definition holds just its line, so the chain ends there. The caller still has to
    // add the outermost instance and the end word.
    if (i + 1 < levels) {
      ElementSpec inner = Instance(("N" + std::to_string(i + 1)).c_str(), {0, 0, 0});
      // The flag makes the instance a component of the definition before it. Without it, the
      // definition would end at this element.
      inner.complex = true;
      b.Element(inner);
    }
  }
  return b;
}

TEST_F(SharedCells, TwentyOneNestedLevelsDrawTheirFirstTwenty) {
  DesignBuilder b = NestedChain(21);
  const int top = b.Element(Instance("N0", {10, 0, 0}));
  b.EndWord();
  OpenDesign(b);
  DrawAt(top);
  std::set<int> expected;
  // Level i draws at y = 2 + 4i: the first is row 98 and the twentieth row 22. The twenty-first
  // would be row 18 and must stay empty.
  for (int i = 0; i < 20; ++i) expected.insert(100 - (2 + 4 * i));
  EXPECT_EQ(InkedRows(), expected);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(SharedCells, ADefinitionHoldingItselfIsNotEnteredAgain) {
  DesignBuilder b;
  b.Element(Definition("LOOP"));
  b.Element(ComponentLine(0, 10, 10, 10));
  for (int i = 0; i < 2; ++i) {
    ElementSpec self = Instance("LOOP", {0, 5 * (i + 1), 0});
    self.complex = true;
    b.Element(self);
  }
  const int top = b.Element(Instance("LOOP", {10, 0, 0}));
  b.EndWord();
  OpenDesign(b);
  DrawAt(top);
  // Row 90 is the line at y = 10 drawn once. Had the inner instances been entered, their offsets
  // of 5 and 10 would have added rows 85 and 80.
  EXPECT_EQ(InkedRows(), (std::set<int>{90}));
  EXPECT_EQ(Depth(), 0);
}

TEST_F(SharedCells, DefinitionWalksStopWithTheirResults) {
  DesignBuilder b;
  const int ends_at_next = b.Element(Definition("A"));
  b.Element(ComponentLine(0, 0, 10, 0));
  b.Line2d(0, 0, 10, 0);  // the second top-level element
  const int ends_at_deleted = b.Element(Definition("B"));
  ElementSpec gone = ComponentLine(0, 0, 10, 0);
  gone.deleted = true;
  b.Element(gone);
  const int bad_length = b.Element(Definition("C"));
  ElementSpec overlong = ComponentLine(0, 0, 10, 0);
  overlong.words_to_follow = 767;
  b.Element(overlong);
  b.Line2d(0, 0, 10, 0);
  const int header_first = b.Line2d(0, 0, 10, 0);  // not a header type: drawn, then ended
  b.Line2d(0, 0, 10, 0);
  const int ends_at_end_word = b.Element(Definition("D"));
  b.Element(ComponentLine(0, 0, 10, 0));
  const int end = b.EndWord();
  OpenDesign(b);

  SharedCellElement cell(kInstance);
  DisplayParams params;
  params.Flags = display_flag::kOwnColor;
  struct Case {
    const char* what;
    int position;
    int result;
  };
  // Each stop has its own result. A deleted component is not skipped: it ends the walk with the
  // same result as the end word, while an element without the complex flag gives kDefinitionEnded.
  const Case cases[] = {
      {"next top-level element", ends_at_next, kDefinitionEnded},
      {"deleted component", ends_at_deleted, kDefinitionEndMarker},
      {"words to follow 767", bad_length, kDefinitionBadLength},
      {"a first element of no header type", header_first, kDefinitionEnded},
      {"end word", ends_at_end_word, kDefinitionEndMarker},
      {"at the end word", end, kDefinitionEndMarker},
      {"past the file", end + 1000, kNoElementAtPosition},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cell.DrawDefinition(record_, c.position, &params, File(), kWalkDraw), c.result)
        << c.what;
}

TEST_F(SharedCells, AComponentRunningPastItsFileIsNeverRead) {
  DesignBuilder b;
  b.Element(Definition("CUT"));
  ElementSpec cut = ComponentLine(0, 0, 10, 0);
  // Unlike 767 in the test above, 400 is not refused as a length. The walk stops because the
  // element would reach beyond the file.
  cut.words_to_follow = 400;  // past the end of the file, which has no end word
  b.Element(cut);
  OpenDesign(b);
  SharedCellElement cell(kInstance);
  DisplayParams params;
  params.Flags = display_flag::kOwnColor;
  EXPECT_EQ(cell.DrawDefinition(record_, kFirstElementWord, &params, File(), kWalkDraw),
            kNoElementAtPosition);
  EXPECT_TRUE(canvas_.Inked().empty());
}

TEST_F(SharedCells, PointBuffersPassThroughTheNestingOnce) {
  DesignBuilder b;
  b.EndWord();
  OpenDesign(b);
  SharedCellNesting& n = record_->Settings->SharedCellStack;
  // The stack is filled by hand here, as if two instances were being drawn, and lower indexes are
  // the outer levels.
  n.Depth = 2;
  n.Transforms[0].Origin[0] = 20;  // outer: moved right by 20
  n.Transforms[1].Origin[1] = 10;  // inner: moved up by 10
  PointList points;
  points.AppendXY(0, 40);
  points.AppendXY(10, 40);
  DrawPointBuffer(kInstance, points, 0);
  // Nothing else takes these two levels off again.
  n.Depth = 0;
  // The points at y = 40 move up by 10 to row 50 and right by 20. If the nesting were applied
  // twice, they would land at x = 40 on row 40.
  EXPECT_EQ(canvas_.Row(50), (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
  EXPECT_EQ(canvas_.Inked().size(), 10u);
}

// ---- Range, move, rotate ---------------------------------------------------------------------

TEST_F(SharedCells, RangeCarriesEveryPointThroughEveryLevel) {
  DesignBuilder b;
  b.Element(Definition("IN"));
  b.Element(ComponentLine(0, 0, 10, 0));
  b.Element(Definition("OUT"));
  b.Element(ComponentLine(0, 0, 0, 4));
  // IN's line lies at y = 0, so the scale of 3 in y has no effect on the expected range.
  ElementSpec inner = Instance("IN", {100, 0, 0}, {1, 0, 0, 3});
  inner.complex = true;
  b.Element(inner);
  const int outer = b.Element(Instance("OUT", {1000, 2000, 0}, {0, -2, 2, 0}));
  b.EndWord();
  OpenDesign(b);
  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(outer)), 0);
  cell.ComputeRange();
  // OUT's own line: (0,0)-(0,4) -> (1000,2000)-(992,2000); IN's through (100,0) and then OUT:
  // (100,0)-(110,0) -> (1000,2200)-(1000,2220).
  const std::vector<double> range(cell.Range(), cell.Range() + 6);
  EXPECT_EQ(range, (std::vector<double>{992, 2000, 0, 1000, 2220, 0}));
  EXPECT_EQ(Depth(), 0);

  SharedCellElement missing(kInstance);
  DesignBuilder w;
  const int at = w.Element(Instance("NONE", {0, 0, 0}));
  std::vector<uint16_t> e(w.Words().begin() + at, w.Words().end());
  ASSERT_EQ(missing.LoadInstance(File(), e.data()), 0);
  missing.ComputeRange();
  // Without a definition no point is added, and the range keeps the inside-out values it had after
  // loading.
  EXPECT_EQ(missing.Range()[0], 2147483647.0);
}

// Copies the element's full length, so a test can change the words without touching those of the
// open design.
std::vector<uint16_t> CopyOf(const uint16_t* e) { return {e, e + ElementLength(e)}; }

TEST_F(SharedCells, MovingA2dInstanceRewritesItsOriginAndRange) {
  const int at = OpenBarDesign({20, 30, 0});
  std::vector<uint16_t> e = CopyOf(ElementAt(at));
  SharedCellElement cell(kInstance);
  // The cell keeps working on these words: MoveBy and SetOrigin write into e. The vector must
  // therefore stay alive and keep its size while the cell is in use.
  ASSERT_EQ(cell.LoadInstance(File(), e.data()), 0);
  const double by[3] = {0x10000, -40, 0};
  cell.MoveBy(by);
  // 20 + 0x10000 carries into the high word and gives 20, 1. In y, 30 - 40 = -10 is stored as
  // 0xFFF6, 0xFFFF.
  EXPECT_EQ(std::vector<uint16_t>(e.begin() + 74, e.begin() + 80),
            (std::vector<uint16_t>{20, 1, 0xFFF6, 0xFFFF, 0, 0}));
  double range[6];
  DecodeRangeBlock(range, e.data());
  EXPECT_EQ(range[0], 0x10000 + 20);
  EXPECT_EQ(range[1], -10);
  EXPECT_EQ(range[3], 0x10000 + 30);
  EXPECT_EQ(range[4], -10);
  // z from 0 to 4,294,967,295, as the range words store it.
  EXPECT_EQ(GetElementRangeValue(e.data(), 6), 0);
  // All 32 bits set are 4,294,967,295 unsigned and read as -1 here.
  EXPECT_EQ(GetElementRangeValue(e.data(), 12), -1);

  const double to[3] = {5, 6, 0};
  cell.SetOrigin(to);
  // A second cell reads the words again, so the test sees what was stored and not just what the
  // first cell remembers.
  SharedCellElement again(kInstance);
  ASSERT_EQ(again.LoadInstance(File(), e.data()), 0);
  double origin[3];
  again.GetOrigin(origin);
  EXPECT_EQ(origin[0], 5);
  EXPECT_EQ(origin[1], 6);
}

TEST_F(SharedCells, RotatingTurnsThe2x2In2dFiles) {
  const int at = OpenBarDesign({20, 30, 0}, {2, 0, 0, 1});
  std::vector<uint16_t> e = CopyOf(ElementAt(at));
  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstance(File(), e.data()), 0);
  cell.Rotate(90);
  // [2 0; 0 1] x Rz(90) = [0 -2; 1 0].
  const double expected[4] = {0, -2, 1, 0};
  // The cosine of 90 degrees does not come out as an exact 0, so these four are compared with a
  // tolerance and the untouched entries below exactly.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(GetElementDouble(e.data(), 38 + 4 * i), expected[i], 1e-12) << i;
  for (int i = 4; i < 9; ++i) EXPECT_EQ(GetElementDouble(e.data(), 38 + 4 * i), 0) << i;
}

TEST_F(SharedCells, RotatingA3dInstanceLeavesItsTransformAsItIs) {
  DesignBuilder w;
  const int at = w.Element(Instance("BAR", {20, 30, 40}, {0.5, 0, 0.25, 0, 1, 0, -0.25, 0, 2}));
  std::vector<uint16_t> e(w.Words().begin() + at, w.Words().end());
  const std::vector<uint16_t> before = e;
  // A file block with nothing but its kind set is enough for loading, and the kind decides that
  // all nine entries are read instead of the 2x2.
  FileBlock three_d;
  three_d.Kind = kKindDgn3d;
  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstance(&three_d, e.data()), 0);
  double m[9];
  cell.GetTransform(m);
  EXPECT_EQ(std::vector<double>(m, m + 9),
            (std::vector<double>{0.5, 0, 0.25, 0, 1, 0, -0.25, 0, 2}));
  cell.Rotate(90);
  EXPECT_EQ(e, before);
}

TEST_F(SharedCells, MovingAnElementChainMovesTheInstanceOrigin) {
  const int at = OpenBarDesign({20, 30, 0});
  // TransformElement2d is given a buffer with one word in front of the element, which therefore
  // begins at index 1.
  std::vector<uint16_t> buffer(1, 0);
  const std::vector<uint16_t> e = CopyOf(ElementAt(at));
  buffer.insert(buffer.end(), e.begin(), e.end());
  Transform t;
  for (int i = 0; i < 3; ++i) t.matrix[i][i] = 1;
  // The translation sits in the fourth row of the matrix, and the rest is the identity.
  t.matrix[3][0] = 7;
  t.matrix[3][1] = -3;
  t.scales[0] = t.scales[1] = t.scales[2] = 1;
  TransformElement2d(kInstance, buffer.data(), t);
  SharedCellElement moved(kInstance);
  ASSERT_EQ(moved.LoadInstance(File(), buffer.data() + 1), 0);
  double origin[3];
  moved.GetOrigin(origin);
  EXPECT_EQ(origin[0], 27);
  EXPECT_EQ(origin[1], 27);
  double range[6];
  DecodeRangeBlock(range, buffer.data() + 1);
  // The whole range moves with the origin: x from 20 to 30 becomes 27 to 37.
  EXPECT_EQ(range[0], 27);
  EXPECT_EQ(range[3], 37);
}

// ---- Locate --------------------------------------------------------------------------------

TEST_F(SharedCells, LocateHitsAComponentThroughTheTransform) {
  DesignBuilder b;
  b.Element(Definition("BAR"));
  b.Element(ComponentLine(0, 0, 10, 0));
  const int second = b.Element(ComponentLine(0, 0, 0, 10));
  const int at = b.Element(Instance("BAR", {50, 50, 0}, {0, -1, 1, 0}));
  const int orphan = b.Element(Instance("NONE", {50, 50, 0}));
  b.EndWord();
  OpenDesign(b);
  SharedCellElement cell(kInstance);
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(at)), 0);
  PointList points;
  LocatedElementRef located;
  int hits = 1;
  // The second component, (0,0)-(0,10), turned a quarter: (50,50)-(40,50).
  EXPECT_EQ(cell.LocateInDefinition(record_, &located, &points, 35, {45, 50.5, 0}, 2.0, &hits,
                                    Master()),
            0);
  EXPECT_EQ(located.ElementPosition, second);
  // The count is passed by address, so it is set again before the next call.
  hits = 1;
  // A miss is the walk's end: the instance after the definition.
  EXPECT_EQ(cell.LocateInDefinition(record_, &located, &points, 35, {80, 80, 0}, 2.0, &hits,
                                    Master()),
            kDefinitionEnded);
  // An instance without a definition loads normally. It is the search that fails, with
  // kElementMissed.
  ASSERT_EQ(cell.LoadInstance(File(), ElementAt(orphan)), 0);
  EXPECT_EQ(cell.LocateInDefinition(record_, &located, &points, 35, {45, 50, 0}, 2.0, &hits,
                                    Master()),
            kElementMissed);
  EXPECT_EQ(Depth(), 0);
}

// ---- Builders ------------------------------------------------------------------------------

TEST_F(SharedCells, BuildersWriteTheDefinitionAndInstanceLayouts) {
  ElementChain chain;
  ElementChain* head = AppendChainLink(&chain);
  ASSERT_NE(head, nullptr);
  chain.Count = 1;
  uint16_t* e = LinkElement(&chain);
  // Each word gets a value that tells its own index, so a word that was kept can be told from one
  // that was written.
  for (int i = 0; i < 90; ++i) e[i] = static_cast<uint16_t>(0x1000 + i);
  e[0] = 0x0101;  // a library cell header
  e[1] = 70;
  ASSERT_EQ(BuildSharedCellDefinition("tree", {5, 6, 0}, &chain), 0);
  // Type 34 is 0x22 in the high byte, and the level 1 of the old header stays in the low one.
  EXPECT_EQ(e[0], 0x2201);
  // The element grows from 72 to 90 words: 90 - 2 = 88 words to follow.
  EXPECT_EQ(e[1], 88);
  EXPECT_EQ(e[2], 0x1002);  // the range stays
  EXPECT_EQ(e[14], 0);
  EXPECT_EQ(e[15], 74);
  EXPECT_EQ(e[16], 0x4200);
  EXPECT_EQ(e[17], 0);
  EXPECT_EQ(e[18], 0x1012 + 55);
  EXPECT_EQ(e[21], 1);
  EXPECT_EQ(e[22], 0x1016);  // the level mask stays
  EXPECT_EQ(std::vector<uint16_t>(e + 26, e + 30), (std::vector<uint16_t>{0xF020, 0xFFFE, 0xB500, 0xFFFF}));
  EXPECT_EQ(e[34], 0x5600);
  // 0x4080 is the first word of 1.0 as a VAX double. Words 38 and 50 hold the first and fourth
  // entries, the diagonal of a 2x2 identity.
  EXPECT_EQ(e[38], 0x4080);
  EXPECT_EQ(e[50], 0x4080);
  EXPECT_EQ(e[42], 0);
  // The name given as "tree" is stored in capitals.
  EXPECT_EQ(std::vector<uint16_t>(e + 82, e + 86), (std::vector<uint16_t>{0x5254, 0x4545, 0, 0}));

  ElementAttributes a;
  a.Level = 5;
  a.Colour = 3;
  a.XScale = 2;
  a.YScale = 3;
  a.ZAngle = 90;
  // Builds on the same chain, so the instance overwrites the definition just checked.
  ASSERT_EQ(BuildSharedCellInstance(kInstance, "tree", {10.9, -20.9, 0}, &chain, a), 0);
  EXPECT_EQ(chain.Count, 1);
  EXPECT_EQ(e[0], 0x2305);
  EXPECT_EQ(e[1], 88);
  EXPECT_EQ(e[15], 74);
  EXPECT_EQ(e[16], 0x200);
  EXPECT_EQ(e[17], 3 << 8);
  EXPECT_EQ(e[18], 1);
  EXPECT_EQ(std::vector<uint16_t>(e + 19, e + 26), (std::vector<uint16_t>{0, 0, 1, 0x10, 0, 0, 0}));
  EXPECT_EQ(e[34], 0x5600);
  // [cos a sx, -sin a sy; sin a sx, cos a sy] with a = 90: the cosines below 1e-15 become 0.
  const double m[4] = {0, -3, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetElementDouble(e, 38 + 4 * i), m[i]) << i;
  // Fractions are cut toward zero: 10.9 gives 10 and -20.9 gives -20, stored as 0xFFEC, 0xFFFF.
  EXPECT_EQ(std::vector<uint16_t>(e + 74, e + 80), (std::vector<uint16_t>{10, 0, 0xFFEC, 0xFFFF, 0, 0}));
  EXPECT_EQ(std::vector<uint16_t>(e + 82, e + 90), (std::vector<uint16_t>{0x5254, 0x4545, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SharedCells, PlacingAskableOnlyOfAWritableDesignWithACellLibrary) {
  DesignBuilder b;
  b.EndWord();
  path_ = b.WriteTo("place.dgn");
  ASSERT_EQ(AllocateInstance(), kInstance);
  // Opened without the fixture's helper, because the mode matters here: the same file is tried
  // read-only and then writable.
  ASSERT_EQ(OpenInstance(kInstance, path_.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
            kInstance);
  EXPECT_EQ(PlaceSharedCell(kInstance, {0, 0, 0}, 0), kPlaceNotAllowed);
  CloseInstance(kInstance);

  ASSERT_EQ(OpenInstance(kInstance, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr),
            kInstance);
  record_ = GetInstanceRecord(kInstance);
  ASSERT_NE(record_->Settings, nullptr);
  // A design may have no cell library object, in which case there is no name to reset.
  if (record_->Settings->Cells) record_->Settings->Cells->SetFileName("");
  EXPECT_EQ(PlaceSharedCell(kInstance, {0, 0, 0}, 0), kPlaceNoCellLibrary);
}

// ---- The real file -------------------------------------------------------------------------

TEST_F(SharedCells, EveryInstanceOfTheRealFileFindsItsDefinitionAndMeasuresAtItsStoredRange) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp7.dgn");
  ASSERT_EQ(AllocateInstance(), kInstance);
  ASSERT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn3d, 0, kFileModeReadOnly, nullptr),
            kInstance);
  record_ = GetInstanceRecord(kInstance);
  ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
  FileBlock* file = record_->AttachedFiles->File;
  int definitions = 0;
  for (const SharedCellDefinitionNode* n = record_->Settings->SharedCells->Head()->Next; n;
       n = n->Next)
    ++definitions;
  EXPECT_EQ(definitions, 16);

  int instances = 0, found = 0, inside = 0;
  // Steps from element to element by their lengths until a read fails or the end word is met. The
  // step itself is at the bottom of the loop.
  for (int pos = kFirstElementWord;;) {
    const uint16_t* e = ReadElementAtWord(pos, file);
    if (!e || e[0] == kEndWord) break;
    if (ElementType(e[0]) == element_type::kSharedCell) {
      ++instances;
      SharedCellElement cell(kInstance);
      ASSERT_EQ(cell.LoadInstance(file, e), 0);
      if (cell.FindDefinition(cell.Name()) == 0) ++found;
      cell.ComputeRange();
      double stored[6];
      DecodeRangeBlock(stored, e);
      const double* r = cell.Range();
      // The stored range is whole units around the exact curves, ours around their strokes; a
      // text's far side depends on its font: the low corner and the centre are held to it.
      bool within = true;
      // Only x and y are compared; the z range is not looked at.
      for (int i = 0; i < 2; ++i) {
        const double centre = (r[i] + r[i + 3]) / 2;
        within = within && std::fabs(r[i] - stored[i]) <= 3 && centre >= stored[i] &&
                 centre <= stored[i + 3];
      }
      inside += within;
      // Reports each instance that is off and goes on, so one run shows them all.
      if (!within)
        ADD_FAILURE() << cell.Name() << " at " << pos << ": " << r[0] << " " << r[1] << " " << r[3]
                      << " " << r[4] << " stored " << stored[0] << " " << stored[1] << " "
                      << stored[3] << " " << stored[4];
    }
    pos += ElementLength(e);
  }
  EXPECT_EQ(instances, 485);
  EXPECT_EQ(found, 485);
  EXPECT_EQ(inside, 485);
}

// The real file drawn as the viewer draws an area of it, once as it is and once from a copy whose
// instances are deleted: what the instances add lies in their stored ranges, and along the
// lines of their definitions carried through each instance's transform and origin.
class SharedCellPicture : public test::EngineTest {
 protected:
  static constexpr int kWidth = 1000, kHeight = 1000;
  // Low x, low y, high x, high y. The area is 100,000 units wide over 1,000 pixels, so one pixel
  // covers 100 units.
  static constexpr double kArea[4] = {1150000, 1000000, 1250000, 1100000};

  // Returns the pixels row by row from the top, pixel (x, y) at index y * kWidth + x. If the
  // design cannot be prepared the result is empty, and the caller checks for that.
  std::vector<platform::ColorRef> Paint(const std::string& path) {
    std::vector<platform::ColorRef> pixels;
    const int instance = AllocateInstance();
    // An ASSERT would not compile here, as it returns without a value.
    EXPECT_EQ(OpenInstance(instance, path.c_str(), kKindDgn3d, 0, kFileModeReadOnly, nullptr),
              instance);
    if (PrepareActiveDesign(instance) != 0) return pixels;
    platform::BitmapHandle surface = platform::CreateBitmap(kWidth, kHeight, 1, 32);
    platform::DcHandle dc = platform::CreateDeviceContext(surface, {});
    FitDesignToWindow(instance, kWidth, kHeight, kArea);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    PaintView(instance, dc, {0, 0, kWidth, kHeight}, nullptr);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(platform::GetPixel(dc, x, y));
    FreeBackBuffer(instance);
    // The device context draws on the bitmap, so it is deleted before it.
    platform::DeleteDC(dc);
    platform::DeleteObject(surface);
    CloseInstance(instance);
    return pixels;
  }
  static double PixelX(double x) { return (x - kArea[0]) * kWidth / (kArea[2] - kArea[0]); }
  // Turns the axis over: the low y of the area is the bottom edge, 1000, and the high y is row 0.
  static double PixelY(double y) {
    return kHeight - (y - kArea[1]) * kHeight / (kArea[3] - kArea[1]);
  }
};

TEST_F(SharedCellPicture, InstancesAddTheirDefinitionsLinesInsideTheirRanges) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp7.dgn");
  std::string bytes = test::ReadWholeFile(path);
  std::vector<uint16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  struct Placed {
    double range[4];  // pixels: left, top, right, bottom
    std::string name;
    double origin[3], m[9];
  };
  std::vector<Placed> placed;
  std::vector<uint16_t> without = words;
  for (size_t p = kFirstElementWord; p + 1 < words.size() && words[p] != kEndWord;
       p += ElementLength(&words[p])) {
    if (ElementType(words[p]) != element_type::kSharedCell) continue;
    // The top bit marks an element as deleted. The words keep their places, so both files have the
    // same layout.
    without[p] |= 0x8000;
    double r[6];
    DecodeRangeBlock(r, &words[p]);
    SharedCellElement cell(0);
    FileBlock three_d;
    three_d.Kind = kKindDgn3d;
    ASSERT_EQ(cell.LoadInstance(&three_d, &words[p]), 0);
    // The high y gives the top edge because pixel rows grow downward. One pixel is added on each
    // side for rounding.
    Placed i{{PixelX(r[0]) - 1, PixelY(r[4]) - 1, PixelX(r[3]) + 1, PixelY(r[1]) + 1}, cell.Name()};
    cell.GetOrigin(i.origin);
    cell.GetTransform(i.m);
    placed.push_back(i);
  }
  // Starts from the original bytes, so a last odd byte, which the word array cannot hold, is kept.
  std::string copy(bytes);
  std::memcpy(copy.data(), without.data(), without.size() * 2);
  const std::string without_path = test::WriteScratchFile("samp7_without_instances.dgn", copy);

  const std::vector<platform::ColorRef> with = Paint(path), plain = Paint(without_path);
  ASSERT_EQ(with.size(), plain.size());
  ASSERT_FALSE(with.empty());
  // Looks at the pixel and its eight neighbours, so a line drawn one pixel beside the computed
  // place still counts. Neighbours outside the picture are skipped.
  auto changed = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= kWidth || yy >= kHeight) continue;
        const size_t at = static_cast<size_t>(yy) * kWidth + xx;
        if (with[at] != plain[at]) return true;
      }
    return false;
  };
  int changes = 0, inside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (with[static_cast<size_t>(y) * kWidth + x] == plain[static_cast<size_t>(y) * kWidth + x])
        continue;
      ++changes;
      for (const Placed& i : placed)
        if (x >= i.range[0] && x <= i.range[2] && y >= i.range[1] && y <= i.range[3]) {
          ++inside;
          // Ranges may overlap, and a changed pixel must count once.
          break;
        }
    }
  // Without this floor, two equal pictures would pass the check on shares below, as 0 is at least
  // 95 percent of 0.
  EXPECT_GT(changes, 1000);
  EXPECT_GE(inside, changes * 95 / 100);

  // The definitions' lines and line strings, as the file stores them.
  std::map<std::string, std::vector<std::array<Point3d, 2>>> lines;
  // The loop has no step of its own. The inner walk over the components ends on the next top-level
  // element, which may be another definition, and a further step would pass over it.
  for (size_t p = kFirstElementWord; p + 1 < words.size() && words[p] != kEndWord;) {
    if (ElementType(words[p]) != element_type::kSharedCellDefinition) {
      p += ElementLength(&words[p]);
      continue;
    }
    // The seventh byte stays 0 and ends a name that uses all six characters.
    char name[7] = {};
    std::memcpy(name, &words[p + 82], 6);
    auto& segments = lines[name];
    for (p += ElementLength(&words[p]); IsComplexComponent(words[p]); p += ElementLength(&words[p])) {
      const uint16_t* e = &words[p];
      // Reads a 3D point as three longs of two words each, starting at word w.
      auto at = [&](int w) {
        return Point3d{double(GetElementLong(e, w)), double(GetElementLong(e, w + 2)),
                       double(GetElementLong(e, w + 4))};
      };
      if (ElementType(e[0]) == element_type::kLine) segments.push_back({at(18), at(24)});
      if (ElementType(e[0]) == element_type::kLineString)
        for (int v = 0; v + 1 < e[18]; ++v) segments.push_back({at(19 + 6 * v), at(25 + 6 * v)});
    }
  }
  int long_lines = 0, shown = 0;
  for (const Placed& i : placed) {
    std::string key = i.name;
    // Instances may spell the name in another case than the definition, so the key is put in
    // capitals. The cast keeps characters above 127 from reaching toupper as negative values.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& segment : lines[key]) {
      double px[2][2];
      for (int k = 0; k < 2; ++k) {
        const Point3d& q = segment[k];
        // Matrix rows times the point, plus the origin, and then to pixels. The third row gives z,
        // which the picture does not need.
        px[k][0] = PixelX(i.m[0] * q.x + i.m[1] * q.y + i.m[2] * q.z + i.origin[0]);
        px[k][1] = PixelY(i.m[3] * q.x + i.m[4] * q.y + i.m[5] * q.z + i.origin[1]);
      }
      const double length = std::hypot(px[1][0] - px[0][0], px[1][1] - px[0][1]);
      bool on_picture = true;
      for (const auto& p : px)
        on_picture = on_picture && p[0] >= 0 && p[1] >= 0 && p[0] < kWidth && p[1] < kHeight;
      // Leaves out lines under 6 pixels, where a few samples would decide, and lines with an end
      // outside the picture.
      if (length < 6 || !on_picture) continue;
      ++long_lines;
      const int steps = static_cast<int>(length);
      int hit = 0;
      // Takes about one sample per pixel with both ends included, so there are steps + 1 of them.
      for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps;
        hit += changed(static_cast<int>(px[0][0] + (px[1][0] - px[0][0]) * t),
                       static_cast<int>(px[0][1] + (px[1][1] - px[0][1]) * t));
      }
      // A line counts as shown when at least four fifths of its samples changed: with 9 steps, 8
      // of the 10 samples.
      shown += hit * 5 >= (steps + 1) * 4;
    }
  }
  // As with the changed pixels, a minimum number keeps the share below from passing on an empty
  // set.
  EXPECT_GT(long_lines, 100);
  EXPECT_GE(shown, long_lines * 85 / 100);
}

}  // namespace
}  // namespace krt
