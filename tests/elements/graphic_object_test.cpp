// Graphic objects: creation, anchors and the tracking step, vertices, cells from a library,
// writing, and the instance's object table and tracking list.
#include <gtest/gtest.h>

#include "engine/core/engine_host.h"
#include "engine/core/file_settings.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_header.h"
#include "engine/elements/graphic_object.h"
#include "engine/elements/line_builders.h"
#include "tests/elements/current_element_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Every test gets a 2D design open on kInstance. LineObject hands back an object the test owns.
// Register moves an object into the instance's table, and from then on the test reaches it only by
// handle through Find.
class GraphicObjects : public test::CurrentElementTest {
 protected:
  void SetUp() override {
    CurrentElementTest::SetUp();
    // A fatal failure here keeps the test body from running, so no test works on an instance
    // without a design.
    ASSERT_TRUE(OpenDesign(false, "objects.dgn"));
  }
  // The check is EXPECT_EQ because gtest's fatal ASSERT macros need a function returning void. A
  // failed creation is reported and the object is returned all the same.
  std::unique_ptr<GraphicObject> LineObject(Point3d a, Point3d b) {
    auto o = std::make_unique<GraphicObject>(kInstance);
    EXPECT_EQ(o->CreateLine(a, b, nullptr), 0);
    return o;
  }
  // Ownership passes to the table whatever the outcome. A result of 0 means that the table had no
  // free slot.
  uint32_t Register(std::unique_ptr<GraphicObject> o) {
    return RegisterGraphicObject(kInstance, std::move(o));
  }
  GraphicObject* Find(uint32_t h) { return FindGraphicObject(kInstance, h); }
  // The vertices of the object's 2D line or line string.
  static std::vector<std::pair<int32_t, int32_t>> Vertices(const GraphicObject& o) {
    // An object without element words gives an empty list, so word 0 is not read from an empty
    // vector.
    std::vector<uint16_t> e = Words(*o.Element());
    std::vector<std::pair<int32_t, int32_t>> v;
    if (e.empty()) return v;
    const int type = ElementType(e[0]);
    // A line (type 3) has its coordinates from word 18 on. The other types read here hold their
    // vertex count in word 18 and start one word later.
    const size_t first = type == 3 ? 18 : 19;
    // A 2D vertex takes four words, two for x and two for y. A line stops before word 26, which
    // leaves w = 18 and w = 22, its two ends.
    for (size_t w = first; w + 3 < e.size() && (type != 3 || w < 26); w += 4)
      v.emplace_back(Long(e, static_cast<int>(w)), Long(e, static_cast<int>(w) + 2));
    // The loop runs to the end of the element and may take trailing words for vertices, so the
    // list is cut to the count in word 18.
    if (type == 4 || type == 6) v.resize(e[18]);
    return v;
  }
  using V = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(GraphicObjects, FreeVerticesMoveRigidlyAndAnchoredOnesStay) {
  // Without anchors the first vertex lands on the tracked point and the second keeps its distance
  // from it: (0,0)-(10,0) tracked to (5,7) becomes (5,7)-(15,7).
  auto free = LineObject({0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(free->GetElementType(0), 3);
  ASSERT_EQ(free->TrackToPoint({5, 7, 0}), 0);
  EXPECT_EQ(Vertices(*free), (V{{5, 7}, {15, 7}}));

  // The line is created at (3,3), but the fixed anchor names (0,0). The expected start shows that
  // tracking places the vertex at its anchor and not where it was created.
  auto band = LineObject({3, 3, 0}, {10, 0, 0});
  ASSERT_EQ(band->AnchorVertice(0, {0, 0, 0}), 0);
  ASSERT_EQ(band->AnchorVerticeToMouse(1), 0);
  ASSERT_EQ(band->TrackToPoint({10, 5, 0}), 0);
  EXPECT_EQ(Vertices(*band), (V{{0, 0}, {10, 5}}));
  EXPECT_EQ(band->Anchor(0)->Kind, 'A');
  // The line has vertices 0 and 1, so index 2 is the first one past the end. Negative indices get
  // the same refusal.
  EXPECT_EQ(band->AnchorVertice(2, {}), kObjectVertexOutOfRange);
  EXPECT_EQ(band->AnchorVerticeToMouse(-1), kObjectVertexOutOfRange);
}

TEST_F(GraphicObjects, VerticesInsertedAndDeleted) {
  auto o = LineObject({0, 0, 0}, {10, 0, 0});
  // Inserting after the last index appends. Vertex 1 is the last of the two here, so the new point
  // becomes vertex 2.
  ASSERT_EQ(o->InsertAfterVertice(1, {10, 10, 0}), 0);
  EXPECT_EQ(o->GetNumberOfVertices(), 3);
  EXPECT_EQ(o->GetElementType(0), 4) << "a line of three vertices is a line string";
  EXPECT_EQ(Vertices(*o), (V{{0, 0}, {10, 0}, {10, 10}}));
  // Inserting before index 0 moves every old vertex up by one. The new vertex comes with an anchor
  // of kind 'A', the kind AnchorVertice sets.
  ASSERT_EQ(o->InsertBeforeVertice(0, {-5, 0, 0}), 0);
  EXPECT_EQ(o->Anchor(0)->Kind, 'A');
  EXPECT_EQ(Vertices(*o), (V{{-5, 0}, {0, 0}, {10, 0}, {10, 10}}));

  // The words are kept to show that a refused deletion leaves both the vertex count and the built
  // element as they were. With four vertices, index 4 is just past the end.
  const std::vector<uint16_t> before = Words(*o->Element());
  EXPECT_EQ(o->DeleteVertice(5), kObjectVertexOutOfRange);
  EXPECT_EQ(o->DeleteVertice(4), kObjectVertexOutOfRange);
  EXPECT_EQ(o->GetNumberOfVertices(), 4);
  EXPECT_EQ(Words(*o->Element()), before);
  ASSERT_EQ(o->DeleteVertice(1), 0);
  EXPECT_EQ(Vertices(*o), (V{{-5, 0}, {10, 0}, {10, 10}}));

  // Past the reserved room of 20 the arrays grow.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(o->InsertAfterVertice(o->GetNumberOfVertices() - 1, {20.0 + i, 0, 0}), 0);
  // Three vertices plus thirty insertions make 33. The last insertion has i = 29, which puts the
  // end at x = 49.
  EXPECT_EQ(o->GetNumberOfVertices(), 33);
  EXPECT_EQ(Vertices(*o).back(), (std::pair<int32_t, int32_t>{49, 0}));
}

TEST_F(GraphicObjects, AnchorsToOtherObjectsFollowThemOnTheSameMove) {
  const uint32_t leader = Register(LineObject({0, 0, 0}, {10, 0, 0}));
  auto follower = LineObject({0, 0, 0}, {0, 0, 0});
  // The target is named by its handle, so the leader has to be registered before anything can be
  // anchored to it.
  follower->AnchorVerticeToEndPoint(0, leader);
  follower->AnchorVertice(1, {100, 100, 0});
  const uint32_t f = Register(std::move(follower));
  // The leader is listed ahead of the follower. The follower is expected at (13,4), the leader's
  // end after this very move, and not at (10,0), where that end stood before it.
  const uint32_t order[] = {leader, f};
  ASSERT_EQ(SetTrackingOrder(kInstance, 2, order), 0);
  TrackObjectsToPoint(kInstance, {3, 4, 0});
  EXPECT_EQ(Vertices(*Find(leader)), (V{{3, 4}, {13, 4}}));
  EXPECT_EQ(Vertices(*Find(f)), (V{{13, 4}, {100, 100}}));
  // Each tracked object stands in the views as an exclusive-or image until the next move.
  EXPECT_TRUE(Find(leader)->Element()->Flags & chain_flag::kShownDynamic);
  EXPECT_TRUE(Find(f)->Element()->Flags & chain_flag::kShownDynamic);

  // This object is never registered: it is tracked on its own and still finds its target by
  // handle. Vertex 1 takes the leader's begin point, (3,4) since the move above, although the
  // tracked point is (0,0).
  auto begin = LineObject({0, 0, 0}, {0, 0, 0});
  begin->AnchorVerticeToBeginPoint(1, leader);
  begin->TrackToPoint({0, 0, 0});
  EXPECT_EQ(Vertices(*begin)[1], (std::pair<int32_t, int32_t>{3, 4}));

  // Along: the nearest point of the target, then the offset towards the cursor.
  const uint32_t rail = Register(LineObject({0, 0, 0}, {100, 0, 0}));
  auto rider = LineObject({0, 0, 0}, {0, 0, 0});
  rider->AnchorVerticeAlongObject(0, rail, 5);
  rider->AnchorVertice(1, {0, 50, 0});
  EXPECT_DOUBLE_EQ(rider->GetOffsetDistance(), 5);
  // The point of the rail nearest to (50,20) is (50,0). Going 5 units from there towards the
  // cursor gives (50,5).
  rider->TrackToPoint({50, 20, 0});
  EXPECT_EQ(Vertices(*rider)[0], (std::pair<int32_t, int32_t>{50, 5}));
}

TEST_F(GraphicObjects, EndAndBeginQueries) {
  // A text has a single vertex and so no segment to take a direction from; both angles come back
  // as 0.
  auto text = std::make_unique<GraphicObject>(kInstance);
  ASSERT_EQ(text->CreateText({100, 200, 0}, "note"), 0);
  EXPECT_DOUBLE_EQ(text->GetEndAngle(), 0);
  EXPECT_DOUBLE_EQ(text->GetBeginAngle(), 0);
  // Nothing has been created in this object, so the point queries must answer with an error code
  // instead of reading a first or last vertex.
  GraphicObject empty(kInstance);
  Point3d p;
  EXPECT_EQ(empty.GetEndPoint(&p), kObjectNoVertices);
  EXPECT_EQ(empty.GetBeginPoint(&p), kObjectNoVertices);
  double direction = 0;
  EXPECT_EQ(empty.NearestPointAlong({}, &p, &direction), kObjectNoVertices);

  auto l = LineObject({0, 0, 0}, {10, 10, 0});
  // Both angles are in degrees and point outward from the line. The end looks along (0,0)-(10,10)
  // at 45, the beginning looks the opposite way, 45 + 180 = 225.
  EXPECT_DOUBLE_EQ(l->GetEndAngle(), 45);
  EXPECT_DOUBLE_EQ(l->GetBeginAngle(), 225);
  ASSERT_EQ(l->GetEndPoint(&p), 0);
  EXPECT_DOUBLE_EQ(p.x, 10);
  // The foot of the perpendicular from (10,0) on the diagonal is (5,5). The direction returned is
  // that of the line, not the one towards the given point.
  ASSERT_EQ(l->NearestPointAlong({10, 0, 0}, &p, &direction), 0);
  EXPECT_DOUBLE_EQ(p.x, 5);
  EXPECT_DOUBLE_EQ(p.y, 5);
  EXPECT_DOUBLE_EQ(direction, 45);
}

TEST_F(GraphicObjects, TheOtherCreators) {
  GraphicObject text(kInstance);
  ASSERT_EQ(text.CreateText({100, 200, 0}, "note"), 0);
  std::vector<uint16_t> t = Words(*text.Element());
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(ElementType(t[0]), 17);
  // The low three bits of word 17 hold the line style; the mask leaves weight and colour out of
  // the check.
  EXPECT_EQ(t[17] & 7, 0) << "style 0";
  EXPECT_EQ(text.GetNumberOfVertices(), 1);

  GraphicObject node(kInstance);
  // Two lines of text make three chain links: the node header and one text element for each line.
  ASSERT_EQ(node.CreateTextNode({0, 0, 0}, "one\ntwo"), 0);
  EXPECT_EQ(ElementType(Words(*node.Element())[0]), 7);
  EXPECT_EQ(node.Element()->Count, 3);

  GraphicObject block(kInstance);
  // Two opposite corners give four corners, and the first is repeated to close the shape, hence a
  // count of 5 in word 18.
  ASSERT_EQ(block.CreateBlockShape({0, 0, 0}, {20, 10, 0}, nullptr), 0);
  std::vector<uint16_t> b = Words(*block.Element());
  EXPECT_EQ(ElementType(b[0]), 6);
  EXPECT_EQ(b[18], 5);
  EXPECT_EQ(Vertices(block), (V{{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}}));

  GraphicObject chain(kInstance);
  // A complex chain starts as a lone header, so the count goes from 1 to 2 when the line is added.
  ASSERT_EQ(chain.CreateComplexChain(), 0);
  EXPECT_EQ(ElementType(Words(*chain.Element())[0]), 12);
  EXPECT_EQ(chain.Element()->Count, 1);
  EXPECT_EQ(chain.GetNumberOfVertices(), 8);
  auto part = LineObject({0, 0, 0}, {5, 0, 0});
  ASSERT_EQ(chain.AddObject(*part), 0);
  EXPECT_EQ(chain.Element()->Count, 2);

  // The line has to be in the file and be made the current element first, because
  // CreateFromCurrentElement takes no argument that says where to read.
  ElementChain line;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &line, {1, 2, 0}, {30, 40, 0}), 0);
  Current(Append(line));
  GraphicObject copy(kInstance);
  ASSERT_EQ(copy.CreateFromCurrentElement(), 0);
  EXPECT_EQ(copy.GetElementType(0), 3);
  EXPECT_EQ(Vertices(copy), (V{{1, 2}, {30, 40}}));
  // This check is fatal because the lines below index Vertices[1].
  ASSERT_EQ(copy.GetNumberOfVertices(), 2);
  EXPECT_DOUBLE_EQ(copy.Created().Origin.x, 1);
  EXPECT_DOUBLE_EQ(copy.Created().Vertices[1].y, 40);
}

TEST_F(GraphicObjects, TextsAreCutAtTheirBuffers) {
  GraphicObject text(kInstance);
  // Of 1200 characters 999 are kept. The creator's result is not looked at here, only the stored
  // length.
  text.CreateText({}, std::string(1200, 'x').c_str());
  EXPECT_EQ(text.Text().size(), 999u);
  // A two-byte character across the limit is left out whole.
  GraphicObject accented(kInstance);
  // After 998 characters only one byte is left below the limit of 999. The two-byte character does
  // not fit, and the "y" behind it must not move into the free byte, so 998 remain.
  accented.CreateText({}, (std::string(998, 'x') + "\xC3\xA9" + "y").c_str());
  EXPECT_EQ(accented.Text().size(), 998u);
  GraphicObject node(kInstance);
  node.CreateTextNode({}, std::string(8100, 'n').c_str());
  EXPECT_EQ(node.Text().size(), 7999u);
}

TEST_F(GraphicObjects, CellsComeFromTheLibrary) {
  GraphicObject none(kInstance);
  // The library name is emptied so that the refusal comes from having no library and not from a
  // failed search for the name.
  Record()->Settings->Cells->SetFileName("");
  EXPECT_EQ(none.CreateFromCellName("DOOR"), kObjectNoCellLibrary);

  // A library of two cells, "door" and "win", each of one line.
  test::DesignBuilder library;
  for (const char* name : {"door", "win"}) {
    ElementChain c;
    char n[8], d[] = "cell";
    std::snprintf(n, sizeof n, "%s", name);
    ASSERT_EQ(CreateLibraryCellHeader(kInstance, n, d, nullptr, &c), 0);
    ElementChain* link = AppendChainLink(&c);
    // The pending bit is engine-wide state that marks the line as a component. It is set just
    // around the build and put back to 0, or elements built later would be marked too.
    Engine().elements.PendingComplexBit = kComplexBit;
    ASSERT_EQ(BuildLine2d(kInstance, {0, 0, 0}, {100, 0, 0}, BufferWords(link), Active()), 0);
    Engine().elements.PendingComplexBit = 0;
    // Word 18 of the cell header grows by the whole length of the component. Word 1 counts the
    // words after the first two, hence the + 2: a line with 24 there takes 26 words.
    LinkElement(&c)[18] = static_cast<uint16_t>(LinkElement(&c)[18] + LinkElement(link)[1] + 2);
    std::vector<uint16_t> words = Words(c, 0), component = Words(c, 1);
    // The component must follow its header directly in the file, so both go out as one run of
    // words.
    words.insert(words.end(), component.begin(), component.end());
    library.Raw(words);
  }
  library.EndWord();
  Record()->Settings->Cells->SetFileName(library.WriteTo("cells.cel"));

  GraphicObject missing(kInstance);
  // Earlier host messages are dropped so that the comparison below sees just the error from this
  // lookup.
  host_.Clear();
  EXPECT_EQ(missing.CreateFromCellName("chair"), kObjectCellNotFound);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Cell not found chair"});

  // The saved point starts at (9,9,9) so that the zeros read back below can only have been put
  // there by the cell creation.
  SetSavedPoint(0, {9, 9, 9});
  GraphicObject win(kInstance);
  // The stored name is "win", so the lookup ignores case. It is also the second cell, which means
  // that the search has to step over "door" first.
  ASSERT_EQ(win.CreateFromCellName("WIN"), 0);
  std::vector<uint16_t> header = Words(*win.Element());
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(ElementType(header[0]), 2);
  EXPECT_EQ(win.Element()->Count, 2);
  EXPECT_EQ(win.GetNumberOfVertices(), 1);
  Point3d saved;
  GetSavedPoint(0, &saved);
  EXPECT_DOUBLE_EQ(saved.x, 0);
  EXPECT_DOUBLE_EQ(saved.z, 0);
  // The cell then follows the mouse with its origin.
  ASSERT_EQ(win.TrackToPoint({500, 0, 0}), 0);
  // Element 1 of the chain is the cell's line. Its first x went from 0 to 500, so the components
  // move along with the header.
  std::vector<uint16_t> moved = Words(*win.Element(), 1);
  EXPECT_EQ(Long(moved, 18), 500);
}

TEST_F(GraphicObjects, WritingAppendsAndTheObjectStays) {
  auto o = LineObject({0, 0, 0}, {10, 0, 0});
  // EndWord is where the next append goes, so the first copy has to start exactly there.
  const int end = File()->EndWord;
  ASSERT_EQ(o->Write(), 0);
  EXPECT_EQ(File()->LastAppended, end);
  ASSERT_EQ(o->Write(), 0);
  EXPECT_GT(File()->LastAppended, end) << "written again";
  // The second write leaves the first copy in place, still equal word for word to the object's
  // element.
  EXPECT_EQ(DiskElement(end), Words(*o->Element()));

  // A file that is no design must be refused before anything is written to it, which is why its
  // content is compared afterwards.
  const std::string text = test::WriteScratchFile("notes.txt", "just some text, no design");
  EXPECT_EQ(o->WriteToFile(text.c_str()), kObjectFileNotDesign);
  EXPECT_EQ(test::ReadWholeFile(text), "just some text, no design");
  const std::string absent = test::ScratchDir() + "/absent.dgn";
  EXPECT_EQ(o->WriteToFile(absent.c_str()), kObjectFileNotDesign);
  EXPECT_FALSE(std::ifstream(absent).good()) << "nothing is created";

  test::DesignBuilder other;
  other.EndWord();
  const std::string target = other.WriteTo("target.dgn");
  ASSERT_EQ(o->WriteToFile(target.c_str()), 0);
  const std::string bytes = test::ReadWholeFile(target);
  EXPECT_GT(bytes.size(), other.Bytes().size());
}

TEST_F(GraphicObjects, ThePlugInWritesOnlyIntoItsOwnDesign) {
  test::DesignBuilder other;
  other.EndWord();
  const std::string target = other.WriteTo("elsewhere.dgn");
  // The current host is copied and one flag changed, so its other settings and callbacks stay as
  // the fixture installed them.
  EngineHost host = CurrentEngineHost();
  host.runs_in_plugin = true;
  InstallEngineHost(host);
  auto o = LineObject({0, 0, 0}, {10, 0, 0});
  // The target is a valid empty design, built like the one that accepts a write in the test above.
  // The plug-in flag is what makes the difference.
  EXPECT_EQ(o->WriteToFile(target.c_str()), kObjectFileNotDesign);
  EXPECT_EQ(test::ReadWholeFile(target), other.Bytes());
  EXPECT_EQ(o->WriteToFile(path_.c_str()), 0) << "the instance's own design";
}

TEST_F(GraphicObjects, TheTableHoldsFortyAndTrackingTakesOnlyItsHandles) {
  // 0 is refused like an unknown handle, which leaves it free to mean "not registered" in the
  // result of RegisterGraphicObject.
  EXPECT_EQ(CheckGraphicObjectHandle(kInstance, 0), kObjectHandleInvalid);
  EXPECT_EQ(CheckGraphicObjectHandle(kInstance, 12345), kObjectHandleInvalid);
  std::vector<uint32_t> handles;
  for (int i = 0; i < kObjectSlots; ++i) {
    // The end point varies with i, so each object can be told from the others later: handles[2] is
    // the line (0,0)-(3,0).
    handles.push_back(Register(LineObject({0, 0, 0}, {1.0 + i, 0, 0})));
    ASSERT_NE(handles.back(), 0u) << i;
  }
  EXPECT_EQ(Register(LineObject({0, 0, 0}, {1, 1, 0})), 0u) << "the 41st is refused";
  for (uint32_t h : handles) EXPECT_EQ(CheckGraphicObjectHandle(kInstance, h), 0);
  EXPECT_EQ(CountGraphicObjects(), kObjectSlots);

  // A freed slot is taken first.
  ASSERT_EQ(DestroyGraphicObject(kInstance, handles[3]), 0);
  EXPECT_EQ(CheckGraphicObjectHandle(kInstance, handles[3]), kObjectHandleInvalid);
  const uint32_t again = Register(LineObject({0, 0, 0}, {1, 1, 0}));
  ASSERT_NE(again, 0u);
  EXPECT_EQ(Record()->ObjectHandles[3], again);
  EXPECT_EQ(Record()->ObjectCount, kObjectSlots);

  // Fifty entries are accepted without an error and cut to kTrackingSlots. Repeating one handle is
  // no reason for a refusal either.
  std::vector<uint32_t> many(50, handles[0]);
  ASSERT_EQ(SetTrackingOrder(kInstance, 50, many.data()), 0);
  EXPECT_EQ(Record()->TrackingList.size(), static_cast<size_t>(kTrackingSlots));
  // One unknown handle is enough to refuse the call, even behind a valid one.
  const uint32_t bad[] = {handles[0], 999999};
  EXPECT_EQ(SetTrackingOrder(kInstance, 2, bad), kObjectHandleInvalid);

  // A handle destroyed after it was listed is skipped by the tracking.
  const uint32_t listed[] = {handles[1], handles[2]};
  ASSERT_EQ(SetTrackingOrder(kInstance, 2, listed), 0);
  // The object is erased straight from the engine's map and not through DestroyGraphicObject, so
  // its handle stays in the tracking list with nothing behind it.
  Engine().elements.Objects.erase(handles[1]);
  TrackObjectsToPoint(kInstance, {5, 5, 0});
  EXPECT_EQ(Vertices(*Find(handles[2])), (V{{5, 5}, {8, 5}}));

  DestroyInstanceObjects(kInstance);
  EXPECT_EQ(CountGraphicObjects(), 0);
  EXPECT_EQ(Record()->ObjectCount, 0);

  // The current element lets go of an object that goes.
  const uint32_t current = Register(LineObject({0, 0, 0}, {1, 1, 0}));
  ASSERT_EQ(Find(current)->MakeCurrentElement(), 0);
  EXPECT_EQ(FileCurrentElement(Record())->GetTypeFromWords(), 3);
  ASSERT_EQ(DestroyGraphicObject(kInstance, current), 0);
  EXPECT_EQ(FileCurrentElement(Record())->CheckFor(), kNoValidCurrentElement);

  // A closed instance takes its objects along: the slot's next user finds none of them.
  const uint32_t kept = Register(LineObject({0, 0, 0}, {1, 1, 0}));
  Close();
  EXPECT_EQ(CountGraphicObjects(), 0);
  EXPECT_EQ(CheckGraphicObjectHandle(kInstance, kept), kObjectHandleInvalid);
}

}  // namespace
}  // namespace krt
