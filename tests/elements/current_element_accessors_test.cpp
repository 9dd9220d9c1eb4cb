// The current element's content for the host: B-spline headers and components, coordinates,
// texts and their enter-data fields, the raw words, text replacement and hatching's checks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/not_built.h"
#include "engine/geometry/bspline_renderer.h"
#include "engine/geometry/point_list.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_services.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/text_builders.h"
#include "engine/core/instance_table.h"
#include "engine/core/file_settings.h"
#include "engine/tools/tool_state.h"
#include "tests/elements/current_element_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

// Each helper builds an element in memory, appends it to the 2D design opened here and returns its
// file position, which the tests hand to Current() to make that element current. The file and the
// instance's settings are shared inside a test, so a changed setting affects what is created or
// done after it.
class CurrentElementAccessors : public test::CurrentElementTest {
 protected:
  void SetUp() override {
    test::CurrentElementTest::SetUp();
    ASSERT_TRUE(OpenDesign(false, "accessors.dgn"));
  }
  // A 2D element of the type whose body holds the points as longs after an optional count.
  int Points(int type, const std::vector<std::array<int32_t, 2>>& points, bool counted) {
    ElementSpec s;
    s.type = type;
    // Type 3 goes without a count because a line has exactly two points; types 4 and 6 need the
    // count word ahead of the coordinates.
    if (counted) s.body.push_back(static_cast<uint16_t>(points.size()));
    for (const auto& p : points) {
      // The body's size before growing is the new point's offset. Each point adds four words, two
      // per long, so after a count word the first point starts at word 1 and the second at 5.
      size_t at = s.body.size();
      s.body.resize(at + 4);
      DesignBuilder::PutLong(s.body, at, p[0]);
      DesignBuilder::PutLong(s.body, at + 2, p[1]);
    }
    return AppendSpec(s);
  }
  // A cubic B-spline curve of five poles: its header and one pole element.
  int Curve() {
    // The two elements are laid out in a builder first, because the header must state its pole
    // element's length. The pair is then appended in one piece, so the pole directly follows its
    // header. The poles are (0,0), (10,10), (20,0), (30,10) and (40,0); no knot or weight element
    // is written.
    DesignBuilder b(false);
    ElementSpec pole;
    pole.type = element_type::kBsplinePole;
    // Marks the pole element as a component of the header before it.
    pole.complex = true;
    pole.body.push_back(5);
    for (int i = 0; i < 5; ++i) {
      size_t at = pole.body.size();
      pole.body.resize(at + 4);
      DesignBuilder::PutLong(pole.body, at, 10 * i);
      DesignBuilder::PutLong(pole.body, at + 2, i % 2 ? 10 : 0);
    }
    ElementSpec header;
    header.type = element_type::kBsplineCurve;
    header.body.assign(11, 0);
    // The pole body is one count word plus 5 x 4 coordinate words, 21 in all; with the 18 words
    // ahead of a body that makes 39.
    header.body[1] = static_cast<uint16_t>(18 + pole.body.size());  // the pole's words
    header.body[2] = 0x0002;                                        // order 4
    header.body[3] = 5;
    int at = b.Element(header);
    b.Element(pole);
    return AppendWords(b, at, b.Size());
  }
  // EXPECT_EQ stands here, and in the other helpers that return a value, because a fatal ASSERT
  // can only be used in a function returning void.
  int Text(const char* text) {
    ElementChain chain;
    ElementAttributes a = Active();
    EXPECT_EQ(CreateTextElement(kInstance, 0, {20, 20, 0}, &a, text, &chain), 0);
    return Append(chain);
  }
  std::string Extract(int position, int join, int size = 4096) {
    std::vector<char> out(static_cast<size_t>(size));
    EXPECT_EQ(Current(position)->ExtractText(out.data(), size, join), 0);
    return out.data();
  }
};

// The return value is the number of doubles filled: 8 for a curve, 16 for a surface. Poles come
// back as x, y, z triples, so five poles give 15 values and the second pole starts at index 3.
TEST_F(CurrentElementAccessors, CurveHeaderInfoAndPoles) {
  CurrentElement* c = Current(Curve());
  double d[16] = {};
  EXPECT_EQ(c->NurbsGetInfo(d), 8);
  EXPECT_EQ(d[0], 4);
  EXPECT_EQ(d[6], 5);
  std::vector<double> poles;
  EXPECT_EQ(c->NurbsGetPoles(&poles, 0), 15);
  EXPECT_EQ(poles[3], 10);
  EXPECT_EQ(poles[4], 10);
  // An index past the last pole element yields 0 values, not an error. Asking the collector below
  // for a component type the curve lacks does give an error code.
  EXPECT_EQ(c->NurbsGetPoles(&poles, 1), 0) << "no second pole element";
  std::vector<double> knots;
  int c1 = 0, c2 = 0;
  EXPECT_EQ(c->CollectBsplineComponents(&knots, nullptr, &c1, &c2, element_type::kBsplineKnot, 0),
            kNoBsplineComponent);

  CurrentElement* line = Current(Points(3, {{0, 0}, {10, 0}}, false));
  EXPECT_EQ(line->NurbsGetInfo(d), kTypeNotHandled);
  EXPECT_EQ(line->NurbsGetPoles(&poles, 0), kTypeNotHandled);
  // With nothing bound the result is a different code from that of a bound element of the wrong
  // type.
  CurrentElement none(kInstance);
  EXPECT_EQ(none.NurbsGetInfo(d), kNoValidCurrentElement);
}

// Slots 0 to 8 describe the first direction and 9 to 14 repeat the layout for the second. The
// figures agree with each other: 21 poles less order 3 leave 18 interior knots, and 5 less 3 leave
// 2.
TEST_F(CurrentElementAccessors, RealSurfaceHeaders) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp4.dgn");
  FileBlock* file = test::OpenRealDesign(path);
  ASSERT_NE(file, nullptr);
  CurrentElement s(kInstance);
  ASSERT_EQ(s.SetFromFilePosition(file, 45347, nullptr), 0);
  double d[16] = {};
  ASSERT_EQ(s.NurbsGetInfo(d), 16);
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[9], 3);
  EXPECT_EQ(d[6], 21);
  EXPECT_EQ(d[12], 5);
  EXPECT_EQ(d[7], 18);
  EXPECT_EQ(d[13], 2);
  EXPECT_EQ(d[8], 5);
  EXPECT_EQ(d[14], 21);
  EXPECT_EQ(d[15], 0);
  std::vector<double> values;
  // One call returns one row: 21 poles x 3 coordinates make 63 values, with one weight per pole.
  // The rows are numbered 0 to 4, so row 5 gives nothing.
  EXPECT_EQ(s.NurbsGetPoles(&values, 0), 63);
  EXPECT_EQ(s.NurbsGetWeights(&values, 0), 21);
  EXPECT_EQ(s.NurbsGetPoles(&values, 5), 0);
  EXPECT_EQ(s.NurbsGetKnots(&values), 18);
  EXPECT_EQ(s.NurbsGetKnotsSecond(&values), 2);
  int c1 = 0, c2 = 0;
  EXPECT_EQ(s.CollectBsplineComponents(&values, nullptr, &c1, &c2, element_type::kBsplineBoundary,
                                       0),
            kNoBsplineComponent);

  // This surface has a boundary, which d[15] counts. Its values are parameters on the surface,
  // hence the check against 0 to 1 and not against design coordinates.
  ASSERT_EQ(s.SetFromFilePosition(file, 44972, nullptr), 0);
  ASSERT_EQ(s.NurbsGetInfo(d), 16);
  EXPECT_EQ(d[15], 1);
  EXPECT_EQ(s.NurbsGetBoundary(&values, 0), 132);
  for (double v : values) EXPECT_TRUE(v >= 0 && v <= 1) << v;
}

TEST_F(CurrentElementAccessors, CoordinatesOfLinesAndCurves) {
  const Point3d* points = nullptr;
  CurrentElement* c = Current(Points(3, {{0, 0}, {10, 0}}, false));
  // The second argument is a step for curves. Lines and line strings return their stored vertices
  // whatever it says: 2 here and 5 below.
  EXPECT_EQ(c->GetCoordinates(&points, 4), 2);
  EXPECT_EQ(points[1].x, 10);
  c = Current(Points(4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}}, true));
  EXPECT_EQ(c->GetCoordinates(&points, 4), 5);
  EXPECT_EQ(points[4].y, 5);

  c = Current(Curve());
  EXPECT_EQ(c->GetCoordinates(&points, -1), kBsplineStepOutOfRange);
  // Five poles: step 0 is a quarter of the range, and so is step 4 (inverted).
  for (double step : {0.0, 4.0}) {
    // Four steps of a quarter visit u = 0, 0.25, 0.5, 0.75 and 1, which makes five points, both
    // ends included.
    ASSERT_EQ(c->GetCoordinates(&points, step), 5) << step;
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0);
    EXPECT_DOUBLE_EQ(points[4].x, 40) << "the clamped curve ends on its last pole";
    EXPECT_DOUBLE_EQ(points[4].y, 0);
    // The order-4 curve over the poles at x = 10 i, evaluated at u = 0.5.
    EXPECT_DOUBLE_EQ(points[2].x, 20);
  }
  // A step below 1 is taken as a fraction of the range: ten steps and the start point make 11.
  ASSERT_EQ(c->GetCoordinates(&points, 0.1), 11);

  // The same curve loaded for queries, and stroked as the walk over its components meets it.
  ASSERT_EQ(c->PrepareBspline(), 0);
  // PrepareBspline leaves the curve in a renderer held by the engine state, not in the current
  // element, so the test looks for it there.
  const BsplineRenderer* renderer = Engine().geometry.element_bspline.get();
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(renderer->Held(), nullptr);
  EXPECT_EQ(renderer->Held()->UPoles, 5);
  PointList list;
  EXPECT_EQ(c->StrokeAllComponents(&list), 0) << "the curve is not counted";
  // 81 points are 80 spans, so index 80 is the curve's end and must meet the last pole at x = 40.
  ASSERT_EQ(list.count(), 81);
  EXPECT_DOUBLE_EQ(list[80].x, 40);
  EXPECT_EQ(Current(Points(3, {{0, 0}, {10, 0}}, false))->PrepareBspline(), kTypeNotHandled);
}

// The join argument decides whether a line break goes between the node's texts; without it they
// run together.
TEST_F(CurrentElementAccessors, TextsOfANodeAreJoinedOnRequest) {
  ElementChain chain;
  ElementAttributes a = Active();
  const char* lines[] = {"ONE", "TWO", "THREE"};
  ASSERT_EQ(CreateTextNodeElement(kInstance, {10, 10, 0}, &a, lines, 3, &chain), 0);
  int node = Append(chain);
  EXPECT_EQ(Extract(node, 1), "ONE\r\nTWO\r\nTHREE");
  EXPECT_EQ(Extract(node, 0), "ONETWOTHREE");
  // A size of 5 includes the terminating zero, which leaves room for four characters.
  EXPECT_EQ(Extract(node, 0, 5), "ONET") << "the caller's buffer bounds the text";
}

TEST_F(CurrentElementAccessors, FractionCharactersExpandInTheFractionFonts) {
  // Byte 0x81 is 129, the code that expands to 1/2 in the font active at the start.
  EXPECT_EQ(Extract(Text("A\x81"), 0), "A1/2");
  EXPECT_STREQ(FractionCodeToText(131), "3/4");
  EXPECT_STREQ(FractionCodeToText(136), "1/16");
  EXPECT_STREQ(FractionCodeToText(191), "63/64");
  // The font has to change before the next text is created, since the text takes it from the
  // active attributes. In font 5 the same byte comes back unexpanded.
  Record()->Settings->ActiveFont = 5;
  EXPECT_EQ(Extract(Text("A\x81"), 0), "A\x81");
}

// A text of 20 characters with four fields: a centred one of 10 from 1, a left one of 5 from
// 11, a right one of 5 from 16 and one whose 5 characters from 18 run past the text.
class EnterData : public CurrentElementAccessors {
 protected:
  // The text is created without fields and then extended by hand. Word 29 holds the character
  // count in its low byte and the field count in its high byte. Each field is three bytes: start
  // counted from 1, length, and justification, where 0xFF is left, 0 centred and 1 right.
  int FieldText() {
    ElementChain chain;
    ElementAttributes a = Active();
    EXPECT_EQ(CreateTextElement(kInstance, 0, {20, 20, 0}, &a, "ABCDEFGHIJKLMNOPQRST", &chain), 0);
    uint16_t* e = LinkElement(&chain);
    // Word 1 counts the words after the first two, so this is the full length and the place where
    // the fields go. It must be read before word 1 grows by the 6 words that the 12 field bytes
    // fill.
    const int length = e[1] + 2;
    e[29] = static_cast<uint16_t>(20 | 4 << 8);
    const uint8_t fields[12] = {1, 10, 0, 11, 5, 0xFF, 16, 5, 1, 18, 5, 0xFF};
    std::memcpy(e + length, fields, sizeof fields);
    e[1] = static_cast<uint16_t>(e[1] + 6);
    return Append(chain);
  }
};

TEST_F(EnterData, FieldsAreReadAndFilledByTheirJustification) {
  int at = FieldText();
  CurrentElement* c = Current(at);
  EXPECT_EQ(c->EnterDataGetNumberOfFields(), 4);
  char text[64];
  EXPECT_EQ(c->EnterDataGetTextString(1, text, sizeof text), 0);
  EXPECT_STREQ(text, "ABCDEFGHIJ");
  EXPECT_EQ(c->EnterDataGetTextJustification(2), 0);
  EXPECT_EQ(c->EnterDataGetTextJustification(3), 1);
  EXPECT_EQ(c->EnterDataGetLength(2), 5);
  EXPECT_EQ(c->EnterDataGetStartPosition(3), 16);
  // Fields are numbered from 1. Field 4 is counted but cannot be selected, because 5 characters
  // from 18 would end at 22 in a text of 20.
  for (int bad : {0, 4, 5}) EXPECT_EQ(c->SelectEnterDataField(bad), kBadEnterDataField) << bad;

  ClearJournal();
  // "ABCD" in 10 places gets three blanks on each side, "xy" in 5 gets three after it, and
  // "toolong" is cut to its first five characters.
  EXPECT_EQ(c->EnterDataFill(1, "ABCD"), 0);
  EXPECT_EQ(c->EnterDataFill(2, "xy"), 0);
  EXPECT_EQ(c->EnterDataFill(3, "toolong"), 0);
  EXPECT_EQ(c->EnterDataFill(4, "zz"), kBadEnterDataField);
  std::vector<uint16_t> disk = DiskElement(at);
  // The characters start at byte 60, which is word 30, right after the count word.
  std::string chars(reinterpret_cast<const char*>(disk.data()) + 60, 20);
  EXPECT_EQ(chars, "   ABCD   xy   toolo");
  // One modify entry for each accepted fill; the refused fourth leaves none.
  EXPECT_EQ(JournalKinds(), (std::vector<int>{kUndoModify, kUndoModify, kUndoModify}));

  CurrentElement* line = Current(Points(3, {{0, 0}, {10, 0}}, false));
  EXPECT_EQ(line->EnterDataFill(1, "x"), kNotAText);
}

// Word edits collect in a buffer and reach the file together in WriteElementBuffer. An element has
// follow + 2 words, so follow + 1 is the last valid index and reading beyond it gives 0.
TEST_F(CurrentElementAccessors, ElementWordsAddUpUntilWritten) {
  int at = Points(3, {{0, 0}, {10, 0}}, false);
  CurrentElement* c = Current(at);
  const int follow = DiskElement(at)[1];
  EXPECT_EQ(c->GetElementBufWord(1), follow);
  EXPECT_EQ(c->GetTypeFromWords(), 3);
  c->SetElementBufWord(19, 7);
  c->SetElementBufWord(21, 8);
  c->SetElementBufWord(follow + 2, 9);  // past the element: refused
  EXPECT_EQ(c->GetElementBufWord(follow + 2), 0);
  EXPECT_EQ(DiskElement(at)[19], 0) << "nothing reaches the file before the write";
  EXPECT_EQ(c->WriteElementBuffer(), 0);
  std::vector<uint16_t> disk = DiskElement(at);
  EXPECT_EQ(disk[19], 7);
  EXPECT_EQ(disk[21], 8);
  EXPECT_EQ(static_cast<int>(disk.size()), follow + 2);

  // The length word may not change through the buffer: a longer element would run into what
  // follows it in the file. The write is refused and the disk keeps the old length.
  c->SetElementBufWord(1, follow + 4);
  EXPECT_EQ(c->WriteElementBuffer(), kElementLength);
  EXPECT_EQ(DiskElement(at)[1], follow);
  CurrentElement none(kInstance);
  EXPECT_EQ(none.GetElementBufWord(1), 0);
  EXPECT_EQ(none.WriteElementBuffer(), kNoValidCurrentElement);
}

// The new text is written further on in the file, the old one gets the deleted bit 0x8000, and the
// current element moves to the new position. The single undo record keeps the old position.
TEST_F(CurrentElementAccessors, TextEditReplacesTheTextWithOneUndoEntry) {
  int at = Text("OLD");
  ClearJournal();
  CurrentElement* c = Current(at);
  ASSERT_EQ(c->TextEdit("NEW"), 0);
  EXPECT_NE(DiskElement(at)[0] & 0x8000, 0) << "the old text is deleted";
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplace});
  const UndoJournal& journal = GetUndoJournal();
  EXPECT_EQ(ReadUndoRecord(journal.UndoCount - 1).OldPosition, at);
  const int moved = c->GetFilePosition();
  EXPECT_GT(moved, at);
  EXPECT_EQ(Extract(moved, 0), "NEW");

  // This access value makes the edit fail with a message to the host. It is set back to 0
  // afterwards so that the last check meets only the missing element.
  File()->Access = 2;
  host_.Clear();
  EXPECT_EQ(Current(moved)->TextEdit("X"), kTextEditReadOnly);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"File Not Open for Write"});
  File()->Access = 0;
  CurrentElement none(kInstance);
  EXPECT_EQ(none.TextEdit("X"), kTextEditNoElement);
}

TEST_F(CurrentElementAccessors, OnlyClosedElementsAreHatched) {
  EXPECT_EQ(Current(Points(3, {{0, 0}, {10, 0}}, false))->Hatch(), kTypeNotHandled);
  // The ring repeats its first point at the end. Its height of 100 at a spacing of 10 and angle 0
  // gives the ten lines expected below.
  int square = Points(6, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, true);
  InstanceRecord* r = GetInstanceRecord(kInstance);
  r->Settings->ActiveHatchSpacing = 10;
  r->Settings->ActiveHatchAngle = 0;
  ClearJournal();
  EXPECT_EQ(Current(square)->Hatch(), 0);
  // Ten lines, journalled as one group that one undo takes back.
  EXPECT_EQ(JournalKinds(), std::vector<int>(10, kUndoNewElements));
  const UndoJournal& journal = GetUndoJournal();
  for (int i = 0; i < journal.UndoCount; ++i)
    EXPECT_EQ(journal.Records[static_cast<size_t>(i)].Group, journal.Records[0].Group);
  // Ungrouped records would all hold 0 and pass the loop above, so the group itself must be
  // nonzero.
  EXPECT_NE(journal.Records[0].Group, 0);
}

}  // namespace
}  // namespace krt
