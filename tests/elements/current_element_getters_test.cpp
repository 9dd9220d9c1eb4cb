/*
 * Binds a current element to an element and checks what its getters return, including the codes
 * for questions its type cannot answer. Elements come from three sources: a chain in memory
 * through SetFromNode, a design file through SetFromFilePosition, and a drawing entity that has no
 * element words. The builders fill chain_, and Place writes a specification to the design opened
 * in SetUp. Several getters still write their output buffer when they return an error, so the
 * tests check the code and the buffer together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/radix50.h"
#include "engine/core/result_codes.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/text_builders.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// The chain and the current element are shared by the helpers and the tests. A chain bound with
// SetFromNode is also the one that the arc setters rewrite, so a test can bind it again to see
// what was stored.
class CurrentElementGetters : public test::BuilderTest {
 protected:
  // A file of its own beside the builders' design: a line of colour 3, weight 2, style 1, a
  // line with a tag linkage, and a cell header named "ABCD".
  void SetUp() override {
    // The base fixture comes first; the design is then opened on its record, and the current
    // element is fetched last so that it belongs to that design.
    test::BuilderTest::SetUp();
    ASSERT_TRUE(OpenDesign(false, "getters.dgn"));
    current_ = FileCurrentElement(Record());
  }
  // The centre is fixed at (50, 60), which is where the origin's x of 50 in the ellipse test comes
  // from.
  ElementAttributes Ellipse(double a, double b, double rotation) {
    ElementAttributes e = Active();
    e.PrimaryAxis = a;
    e.SecondaryAxis = b;
    e.Rotation = rotation;
    e.Origin = {50, 60, 0};
    return e;
  }
  // Equal axes make the arc circular, and the rotation is fixed at 20 degrees. The result replaces
  // what chain_ held, and the pointer returned is to that same member, so a second call changes
  // the element behind the first pointer.
  ElementChain* Arc(double start, double sweep, double radius) {
    ElementAttributes a = Ellipse(radius, radius, 20);
    a.StartAngle = start;
    a.SweepAngle = sweep;
    EXPECT_EQ(BuildArcElement(kInstance, &chain_, &a), 0);
    return &chain_;
  }
  FileBlock* File() { return Record()->AttachedFiles->File; }
  AttachedFileNode* Master() { return Record()->AttachedFiles; }
  // Appends the element to the design and binds it.
  int Place(const test::ElementSpec& spec) {
    test::DesignBuilder b;
    b.Element(spec);
    // The builder's words begin with a design's leading elements, so the ones before
    // kFirstElementWord are cut off and just the new element is loaded.
    std::vector<uint16_t> words(b.Words().begin() + kFirstElementWord, b.Words().end());
    ElementChain c;
    EXPECT_EQ(LoadElementIntoChain(words.data(), &c), 0);
    int32_t at = AppendChainToAttachedFile(kInstance, Master(), &c, 0);
    EXPECT_GT(at, 0);
    // Binding uses the position returned by the append, so the getters read the element from the
    // design and not from the local chain.
    EXPECT_EQ(current_->SetFromFilePosition(File(), at, Master()), 0);
    return at;
  }

  CurrentElement* current_ = nullptr;
  ElementChain chain_;
};

TEST_F(CurrentElementGetters, SymbologyOfALine) {
  test::ElementSpec line;
  line.colour = 3;
  line.weight = 2;
  line.style = 1;
  // Above 32767, so a getter that read the word as signed would give 40000 - 65536 = -25536.
  line.graphic_group = 40000;
  // Two bits are set, 0x8000 and 0x0100, and the solid-or-hole and lock getters each have to find
  // their own.
  line.properties = 0x8100;
  line.body.assign(8, 0);
  Place(line);
  EXPECT_EQ(current_->GetColor(), 3);
  EXPECT_EQ(current_->GetWeight(), 2);
  EXPECT_EQ(current_->GetStyle(), 1);
  EXPECT_EQ(current_->GetLevel(), 1);
  EXPECT_EQ(current_->GetGraphicGroup(), 40000);
  EXPECT_EQ(current_->GetSolidHole(), 1);
  EXPECT_EQ(current_->GetLockStatus(), 1);
  // A line has no font, which the number reports as -1; the text form succeeds and writes the same
  // value.
  EXPECT_EQ(current_->GetFont(), -1);
  char font[8];
  EXPECT_EQ(current_->GetFontText(font, sizeof font), 0);
  EXPECT_STREQ(font, "-1");
  Point3d origin{1, 1, 1};
  EXPECT_EQ(current_->GetOrigin(&origin), kNoOrigin);
  EXPECT_EQ(current_->GetRotationAngle(), kTypeNotHandled);
  EXPECT_EQ(current_->GetMajorAxis(), kTypeNotHandled);
  double m[9];
  EXPECT_EQ(current_->GetTMatrix(m), kNoSharedCellMatrix);
  char text[16];
  // The code says that there is no custom style, yet the buffer still receives the element's plain
  // style number.
  EXPECT_EQ(current_->GetStyleText(text, sizeof text), kNoCustomLineStyle);
  EXPECT_STREQ(text, "1");
  EXPECT_EQ(current_->GetCellDescription(text, sizeof text), kNoCellName);
  // The buffer held "1" from the call before, so the empty string shows that it is cleared on
  // failure.
  EXPECT_STREQ(text, "");
  EXPECT_EQ(current_->GetCellName(text, sizeof text), kNoCellName);
  EXPECT_EQ(current_->GetTagTextCount(), kNoTagFound);
  int32_t id = 0;
  EXPECT_EQ(current_->GetAssocId(&id), kNoAssocIdForType);
  EXPECT_EQ(current_->TagTextGetAssocId(&id), kNotATag);
}

TEST_F(CurrentElementGetters, EllipsesGiveAxesAndRotationArcsAllFive) {
  ElementAttributes a = Ellipse(30, 10, 45);
  ElementChain* link = AppendChainLink(&chain_);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(BuildEllipse2d(kInstance, BufferWords(link), &a), 0);
  // The builder wrote bare element words into the link, so the chain is marked as 2D in a step of
  // its own before it is bound.
  SetChainFileKind(chain_, kKindDgn2d);
  ASSERT_EQ(current_->SetFromNode(&chain_), 0);
  EXPECT_EQ(current_->GetType(), 15);
  EXPECT_NEAR(current_->GetMajorAxis(), 30, 1e-9);
  EXPECT_NEAR(current_->GetMinorAxis(), 10, 1e-9);
  EXPECT_NEAR(current_->GetRotationAngle(), 45, 1e-6);
  // The getter refuses by element type: an ellipse has no sweep to report, even though the decoded
  // attributes below hold 360.
  EXPECT_EQ(current_->GetSweepAngle(), kTypeNotHandled);
  EXPECT_EQ(current_->GetStartAngle(), kTypeNotHandled);
  EXPECT_EQ(current_->Attributes().SweepAngle, 360) << "an ellipse decodes a full sweep";
  Point3d origin;
  EXPECT_EQ(current_->GetOrigin(&origin), 0);
  EXPECT_NEAR(origin.x, 50, 1e-9);

  ASSERT_EQ(current_->SetFromNode(Arc(30, 90, 10)), 0);
  EXPECT_EQ(current_->GetType(), 16);
  EXPECT_NEAR(current_->GetStartAngle(), 30, 1e-6);
  EXPECT_NEAR(current_->GetSweepAngle(), 90, 1e-6);
  EXPECT_NEAR(current_->GetRotationAngle(), 20, 1e-6);
  EXPECT_NEAR(current_->GetMajorAxis(), 10, 1e-9);
  EXPECT_NEAR(current_->GetMinorAxis(), 10, 1e-9);
  // On a circle the radius of curvature equals the axis, so the answer is 10 for any argument.
  for (double t : {0.0, 33.0, 90.0, 271.5}) EXPECT_NEAR(current_->GetCurvatureRadius(t), 10, 1e-9);
}

TEST_F(CurrentElementGetters, ArcRotationIsSetOnlyInMemory) {
  ASSERT_EQ(current_->SetFromNode(Arc(0, 180, 25)), 0);
  ASSERT_EQ(current_->SetArcRotation(70), 0);
  // The chain holds the rebuilt arc: decoding it again gives the new rotation.
  ASSERT_EQ(current_->SetFromNode(&chain_), 0);
  EXPECT_NEAR(current_->GetRotationAngle(), 70, 1e-6);
  EXPECT_NEAR(current_->GetSweepAngle(), 180, 1e-6);
  // Changing the sweep rebuilds the arc in the chain too, which the second binding confirms by
  // decoding it afresh.
  ASSERT_EQ(current_->SetArcSweep(45), 0);
  ASSERT_EQ(current_->SetFromNode(&chain_), 0);
  EXPECT_NEAR(current_->GetSweepAngle(), 45, 1e-6);

  int32_t at = AppendChainToAttachedFile(kInstance, Master(), &chain_, 0);
  ASSERT_GT(at, 0);
  ASSERT_EQ(current_->SetFromFilePosition(File(), at, Master()), 0);
  EXPECT_EQ(current_->GetType(), 16);
  // The type is still 16, but the element is now bound to a file position, and the setter refuses
  // to change it there.
  EXPECT_EQ(current_->SetArcRotation(10), kTypeNotHandled);
}

TEST_F(CurrentElementGetters, TextRotationIsItsZAngle) {
  ElementAttributes a = Active();
  a.ZAngle = 30;
  ASSERT_EQ(CreateTextElement(kInstance, 0, {10, 20, 0}, &a, "ABC", &chain_), 0);
  ASSERT_EQ(current_->SetFromNode(&chain_), 0);
  EXPECT_EQ(current_->GetType(), 17);
  EXPECT_NEAR(current_->GetRotationAngle(), 30, 1e-6);
  // For text the general angle and the rotation angle are the same value.
  EXPECT_NEAR(current_->GetAngle(), 30, 1e-6);
  EXPECT_EQ(current_->GetFont(), 0);
  EXPECT_STREQ(current_->GetTextCharacters(), "ABC");
}

TEST_F(CurrentElementGetters, CellNamesAndDescriptions) {
  test::ElementSpec cell = test::CellHeader(0, {0, 0, 0, 10, 10, 0}, false);
  std::vector<uint16_t> name;
  // Radix-50 packs three characters into a word, so "ABCD" takes two words and the second holds
  // "D" and two blanks.
  ASSERT_EQ(EncodeRadix50("ABCD", name), 0);
  ASSERT_EQ(name.size(), 2u);
  cell.body[1] = name[0];
  cell.body[2] = name[1];
  cell.body.resize(28, 0);
  Place(cell);
  char text[32];
  ASSERT_EQ(current_->GetCellName(text, sizeof text), 0);
  EXPECT_STREQ(text, "ABCD  ") << "Radix-50 keeps the blanks";
  // This header carries a name but no description, and both lacks are reported with the same code.
  EXPECT_EQ(current_->GetCellDescription(text, sizeof text), kNoCellName);

  char cell_name[] = "LIB1";
  // The 27 characters and the terminator need 28 bytes, so the 32-byte buffer holds the
  // description whole.
  char description[] = "A LIBRARY CELL OF 27 CHARS.";
  const Point3d origin{0, 0, 0};
  ASSERT_EQ(CreateLibraryCellHeader(kInstance, cell_name, description, &origin, &chain_), 0);
  ASSERT_EQ(current_->SetFromNode(&chain_), 0);
  EXPECT_EQ(current_->GetType(), 1);
  ASSERT_EQ(current_->GetCellDescription(text, sizeof text), 0);
  EXPECT_STREQ(text, description);
  ASSERT_EQ(current_->GetCellName(text, sizeof text), 0);
  EXPECT_STREQ(text, "LIB1  ");
  // Five bytes leave room for four characters and the terminator.
  char small[5];
  ASSERT_EQ(current_->GetCellDescription(small, sizeof small), 0);
  EXPECT_STREQ(small, "A LI") << "cut to the caller's buffer, terminated";
}

TEST_F(CurrentElementGetters, TagTextsNeedATagLinkageAndAListedTag) {
  test::ElementSpec line;
  line.body.assign(8, 0);
  // The low byte of the first word counts the words after it, so 0x1003 starts a linkage of 4
  // words; the user id comes next, then the key.
  line.linkages = {0x1003, static_cast<uint16_t>(kTagSetUserId), 0x0005, 0x0001};
  Place(line);
  // No key tree lists tag elements yet, so no tag names the key.
  EXPECT_EQ(current_->GetTagTextCount(), kNoTagFound);
  // Filled beforehand so that the empty string below can come from nothing but the failed call.
  char text[16] = "stale";
  EXPECT_EQ(current_->ExtractTagText(0, text, sizeof text), kNoTagFound);
  EXPECT_STREQ(text, "");
}

TEST_F(CurrentElementGetters, RealTagElementsCountOne) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  CurrentElement tag(kInstance);
  FileBlock* file = test::OpenRealDesign(path);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(tag.SetFromFilePosition(file, 27837, nullptr), 0);
  EXPECT_EQ(tag.GetType(), 37);
  EXPECT_EQ(tag.GetTagTextCount(), 1);
  // This second object is bound to another tag through its constructor, with no call to
  // SetFromFilePosition.
  CurrentElement at(kInstance, file, 27922, nullptr);
  EXPECT_EQ(at.GetTagId(), 2) << "bound and decoded by the constructor";
  // The element interface reads a tag's ids and its value, a double, as decimal text.
  int32_t id = 0;
  ASSERT_EQ(at.GetAssocId(&id), 0);
  EXPECT_EQ(id, 10);
  // This gives the tag's own id, the same 2 as GetTagId, while GetAssocId above gives the id of a
  // different field, 10.
  ASSERT_EQ(at.TagTextGetAssocId(&id), 0);
  EXPECT_EQ(id, 2);
  char text[40] = {};
  ASSERT_EQ(at.ExtractTagText(0, text, sizeof text), 0);
  EXPECT_STREQ(text, "103000");
}

TEST_F(CurrentElementGetters, ASharedCellInstanceGivesItsOriginMatrixAndId) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp7.dgn");
  FileBlock* file = test::OpenRealDesign(path);
  ASSERT_NE(file, nullptr);
  // The file's first two instances, with the origin, scale and id their words store (the id's
  // high word first, as every element long).
  struct Instance {
    int position;
    Point3d origin;
    double scale;
    int32_t id;
  };
  // With the high word first, an id stored as the words 1 and 0 reads as 1 << 16 = 65536; the
  // opposite order would give 1.
  for (const Instance& want : {Instance{195192, {1357570, 1047634, 0}, 100, 1 << 16},
                               Instance{216692, {1200556, 1045788, 0}, 1, 2 << 16}}) {
    CurrentElement cell(kInstance);
    ASSERT_EQ(cell.SetFromFilePosition(file, want.position, nullptr), 0);
    EXPECT_EQ(cell.GetType(), 35);
    Point3d origin{};
    EXPECT_EQ(cell.GetOrigin(&origin), 0);
    EXPECT_EQ(origin.x, want.origin.x);
    EXPECT_EQ(origin.y, want.origin.y);
    EXPECT_EQ(origin.z, want.origin.z);
    double m[9] = {};
    EXPECT_EQ(cell.GetTMatrix(m), 0);
    // A turn about z at the cell's scale: both columns that long, the diagonal alike.
    EXPECT_NEAR(std::hypot(m[0], m[3]), want.scale, 1e-6);
    EXPECT_NEAR(std::hypot(m[1], m[4]), want.scale, 1e-6);
    EXPECT_DOUBLE_EQ(m[0], m[4]);
    int32_t id = -1;
    EXPECT_EQ(cell.GetAssocId(&id), 0);
    EXPECT_EQ(id, want.id);
  }
}

TEST_F(CurrentElementGetters, ADrawingsEntityHasNoWordsToRead) {
  // Declared before the current element that refers to it, so it is destroyed after it.
  FileBlock drawing;
  drawing.Kind = kKindDwg;
  CurrentElement entity(kInstance);
  EXPECT_EQ(entity.SetFromDwgEntity(&drawing, {}, nullptr, 1), 0);
  // An entity counts as a valid binding even though it has no words; the text getters below are
  // the ones that refuse it.
  EXPECT_EQ(entity.CheckFor(), 0);
  EXPECT_EQ(entity.GetFilePosition(), kDwgEntityPosition);
  EXPECT_EQ(entity.GetElementWords(), nullptr);
  EXPECT_EQ(entity.Decode(), kNoDocument) << "no document on the attached file";
  char text[16] = "stale";
  EXPECT_EQ(entity.GetCellDescription(text, sizeof text), kNoValidCurrentElement);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(entity.GetStyleText(text, sizeof text), kNoValidCurrentElement);
  uint16_t words[4];
  // The call succeeds without setting the count, so a caller has to give it a starting value.
  int count = 7;
  EXPECT_EQ(entity.GetLinkageWords(words, &count), 0);
  EXPECT_EQ(count, 7) << "left untouched";
  EXPECT_EQ(entity.GetAttribValue(text, sizeof text), 0);
}

}  // namespace
}  // namespace krt
