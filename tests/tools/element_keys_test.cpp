// The association-key tree, the keys a design's elements carry and the points association
// records name on other elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/element_vertices.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/element_keys.h"
#include "tests/support/design_builder.h"
#include "tests/tools/tools_fixture.h"

namespace krt {
namespace {

// The black height below the node, or -1 where a rule of the tree is broken.
int CheckedBlackHeight(const ElementKeyTree& tree, int index, int64_t low, int64_t high) {
  // An absent child counts as one black node. A black leaf therefore gives 2 and a red leaf gives
  // 1.
  if (index == -1) return 1;
  const ElementKeyNode* n = tree.GetNode(index);
  // The bounds narrow on the way down, so a key is held against all the nodes above it and not
  // just its parent. They have 64 bits so that the largest 32-bit key still lies strictly below
  // the upper one.
  if (!n || n->Key <= low || n->Key >= high) return -1;
  const bool red = n->Colour == kKeyNodeRed;
  for (int child : {n->Left, n->Right})
    if (red && child != -1 && tree.GetNode(child)->Colour == kKeyNodeRed) return -1;
  const int left = CheckedBlackHeight(tree, n->Left, low, n->Key);
  const int right = CheckedBlackHeight(tree, n->Right, n->Key, high);
  // A broken right side gives -1, which differs from a left side that is not negative, so one
  // comparison covers both.
  if (left < 0 || left != right) return -1;
  return left + (red ? 0 : 1);
}

// Opening is public because a function outside the class calls it through a pointer. The tree
// tests need no design, while the later tests prepare one and look up its elements by key.
class ElementKeys : public test::ToolsTest {
 public:
  void OpenDesign(const std::string& path) {
    Open(path, kFileModeReadOnly);
    ASSERT_EQ(PrepareActiveDesign(instance_), 0);
  }

 protected:
  // Every element of the master from the header on, until the end word.
  std::vector<std::pair<int32_t, std::vector<uint16_t>>> Elements() {
    std::vector<std::pair<int32_t, std::vector<uint16_t>>> out;
    for (int32_t at = 0;;) {
      int status = 0;
      ElementView e = LoadElementView(at, File(), &status);
      // The walk needs two words at least, since the second one holds the length that leads to the
      // next element. 0xFFFF is the end word.
      if (!e || e[0] == 0xFFFF || e.length < 2) break;
      // The words are copied, so the list does not depend on a view staying valid while the next
      // element is loaded.
      out.emplace_back(at, std::vector<uint16_t>(e.words, e.words + e.length));
      at += ElementLength(e.words);
    }
    return out;
  }
};

TEST_F(ElementKeys, ShuffledKeysAreAllFoundAndTheTreeKeepsItsRules) {
  std::vector<int32_t> keys(10000);
  // Negative keys too: the head's key 0 must not steer them left of the root.
  std::iota(keys.begin(), keys.end(), -4999);
  keys.erase(std::find(keys.begin(), keys.end(), 0));
  // Fills the place of the removed 0, so the count is 10000 again, and puts the largest 32-bit key
  // into the tree.
  keys.push_back(2147483647);
  // The seed is fixed, so a failure can be repeated with the same order.
  std::mt19937 random(69);
  std::shuffle(keys.begin(), keys.end(), random);
  ElementKeyTree tree;
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(tree.Insert(keys[i], static_cast<int32_t>(i) * 10, 0, 0), 0);
  EXPECT_EQ(tree.Count(), 10000);
  for (size_t i = 0; i < keys.size(); ++i) {
    const ElementKeyNode* n = tree.Find(keys[i]);
    ASSERT_NE(n, nullptr) << keys[i];
    EXPECT_EQ(n->Position, static_cast<int32_t>(i) * 10);
    // Nodes are numbered in insertion order.
    EXPECT_EQ(tree.FindIndex(keys[i]), static_cast<int>(i) + 1);
  }
  // The tree hangs on the right link of the head, for negative keys as well as positive ones.
  const int root = tree.GetNode(0)->Right;
  ASSERT_GT(root, 0);
  EXPECT_EQ(tree.GetNode(root)->Colour, kKeyNodeBlack);
  EXPECT_GT(CheckedBlackHeight(tree, root, INT64_MIN, INT64_MAX), 0)
      << "a red node has a red child, or two paths differ in black nodes";
  // 5001 and -5000 lie just outside the run of keys, one above it and one below.
  EXPECT_EQ(tree.FindIndex(5001), kKeyNotFound);
  EXPECT_EQ(tree.Find(-5000), nullptr);
}

TEST_F(ElementKeys, ASecondInsertKeepsTheNodeAndTakesTheNewValues) {
  ElementKeyTree tree;
  EXPECT_EQ(tree.Insert(77, 100, 0, 0), 0);
  EXPECT_EQ(tree.Insert(77, 200, kTagKeyMarker, 5), 0);
  EXPECT_EQ(tree.Count(), 1);
  const ElementKeyNode* n = tree.Find(77);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Position, 200);
  EXPECT_EQ(n->Marker, kTagKeyMarker);
  EXPECT_EQ(n->TargetKey, 5);
  // Entering a key that is present gives back the index of its node, here the first one after the
  // head.
  EXPECT_EQ(tree.InsertKey(77), 1);
}

TEST_F(ElementKeys, TheArrayGrowsAtThe128thInsertionAndKeepsEveryIndex) {
  ElementKeyTree tree;
  // The head takes one of the 128 places, so 127 keys fill the array and the next one makes it
  // double.
  EXPECT_EQ(tree.Capacity(), 128);
  for (int32_t k = 1; k <= 127; ++k) tree.InsertKey(k * 7919);
  EXPECT_EQ(tree.Capacity(), 128) << "the 127th node still fits";
  EXPECT_EQ(tree.InsertKey(128 * 7919), 128);
  EXPECT_EQ(tree.Capacity(), 256);
  // Indices handed out before the array grew must still lead to the same keys, because nodes link
  // to each other by index.
  for (int32_t k = 1; k <= 128; ++k) EXPECT_EQ(tree.FindIndex(k * 7919), k);
  // The limit is the number of nodes in use. 129 is refused although the array now has room for
  // 256.
  EXPECT_EQ(tree.GetNode(129), nullptr);
  EXPECT_NE(tree.GetNode(128), nullptr);
}

TEST_F(ElementKeys, KeyZeroIsNeverEnteredOrFound) {
  ElementKeyTree tree;
  EXPECT_EQ(tree.InsertKey(0), kKeyNotFound);
  EXPECT_EQ(tree.Insert(0, 5, 0, 0), kKeyNotFound);
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.FindIndex(0), kKeyNotFound) << "the head's key is no element's";
  // Position 10 is an ordinary one, so the key 0 alone is the reason that nothing is entered.
  FileBlock file;
  InsertElementKey(&file, 10, 0);
  EXPECT_EQ(FileKeyTree(&file), nullptr) << "no tree is made for a key that is not entered";
}

// ---- Keys of elements ---------------------------------------------------------------------------

std::vector<uint16_t> AssociationLinkage(int32_t key) {
  // The key is stored low word first. It is made unsigned before the shift, so -3 gives the words
  // 0xFFFD and 0xFFFF.
  return {0x1003, kAssociationLinkageId, static_cast<uint16_t>(key & 0xFFFF),
          static_cast<uint16_t>(static_cast<uint32_t>(key) >> 16)};
}

std::vector<uint16_t> LineWords(const std::vector<uint16_t>& linkages) {
  test::DesignBuilder b;
  test::ElementSpec s;
  s.type = element_type::kLine;
  s.body.assign(8, 0);
  s.linkages = linkages;
  const int at = b.Element(s);
  // Gives the words of this one element, cut out of the builder's design at the place where it was
  // added.
  return {b.Words().begin() + at, b.Words().end()};
}

TEST_F(ElementKeys, IndexElementKeyReadsEachCarrierAndStopsAtBadLinkages) {
  // An element type with its key at fixed words, low word first.
  auto fixed = [](int type, int words, int key_word, int32_t key) {
    std::vector<uint16_t> e(static_cast<size_t>(words), 0);
    // The type stands in the high byte of word 0, and word 1 counts the words after the first two.
    e[0] = static_cast<uint16_t>(type << 8 | 1);
    e[1] = static_cast<uint16_t>(words - 2);
    e[static_cast<size_t>(key_word)] = static_cast<uint16_t>(key & 0xFFFF);
    e[static_cast<size_t>(key_word) + 1] = static_cast<uint16_t>(key >> 16);
    return e;
  };
  std::vector<uint16_t> tag = fixed(element_type::kTag, 40, 18, 0x00030001);
  // A tag names its target in words 22 and 23, low word first, so this one points at key 9.
  tag[22] = 9, tag[23] = 0;
  const std::vector<uint16_t> plain_then_key = [] {
    std::vector<uint16_t> l = {0x0000, 32047, 1, 1};  // no user-data bit: skipped whole
    std::vector<uint16_t> k = AssociationLinkage(0x20001);
    l.insert(l.end(), k.begin(), k.end());
    return LineWords(l);
  }();
  std::vector<uint16_t> long_linkage = LineWords({0x1007, 1, 0, 0, 0, 0, 0, 0});
  std::vector<uint16_t> k = AssociationLinkage(44);
  // The key linkage is added by hand, so the length has to be set again. 18 header words, 8 of
  // body, 8 of the first linkage and 4 of the key make 38, and word 1 becomes 36.
  long_linkage.insert(long_linkage.end(), k.begin(), k.end());
  long_linkage[1] = static_cast<uint16_t>(long_linkage.size() - 2);
  // The first word claims eight words where four follow the body. The id is the right one, but the
  // linkage reaches past the element and so its key 45 must not be entered.
  std::vector<uint16_t> past_end = LineWords({0x1007, kAssociationLinkageId, 45, 0});
  past_end[1] = static_cast<uint16_t>(past_end.size() - 2);
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int count;  // words present; 0 for all
    int32_t key;
    int32_t marker, target;
  };
  // Several keys have a high word other than 0, so reading the halves in the wrong order would
  // give another key. The multi-line cut at 53 words still has the low half of its key at word 52
  // but not the high half. The line cut at 27 words ends right after the linkage's first word at
  // 26.
  const std::vector<Case> cases = {
      {"multi-line", fixed(element_type::kMultiLine, 60, 52, 0x12345), 0, 0x12345, 0, 0},
      {"shared cell", fixed(element_type::kSharedCell, 90, 80, 0x7FFF0001), 0, 0x7FFF0001, 0, 0},
      {"tag", tag, 0, 0x00030001, kTagKeyMarker, 9},
      {"linkage", LineWords(AssociationLinkage(-3)), 0, -3, 0, 0},
      {"after a plain linkage", plain_then_key, 0, 0x20001, 0, 0},
      {"after an eight-word linkage", long_linkage, 0, 44, 0, 0},
      {"a linkage of five words ends the walk", LineWords({0x1004, kAssociationLinkageId, 46, 0, 0}),
       0, 0, 0, 0},
      {"a linkage past the element ends the walk", past_end, 0, 0, 0, 0},
      {"a multi-line cut before its key", fixed(element_type::kMultiLine, 60, 52, 5), 53, 0, 0, 0},
      {"the key linkage cut off", LineWords(AssociationLinkage(47)), 27, 0, 0, 0},
      {"no linkage bit", fixed(element_type::kLine, 30, 20, 48), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBlock file;
    const int count = c.count ? c.count : static_cast<int>(c.words.size());
    IndexElementKey(&file, c.words.data(), count, 1234);
    const ElementKeyTree* tree = FileKeyTree(&file);
    // Where no key is expected, having no tree and having an empty one are both right.
    if (c.key == 0) {
      EXPECT_TRUE(!tree || tree->Count() == 0);
      continue;
    }
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Count(), 1);
    const ElementKeyNode* n = tree->Find(c.key);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Position, 1234);
    EXPECT_EQ(n->Marker, c.marker);
    EXPECT_EQ(n->TargetKey, c.target);
  }
}

// ---- The tags of a real design ------------------------------------------------------------------


TEST_F(ElementKeys, EveryTagOfTheTagDesignFindsItsTarget) {
  const std::string path = CopyOf("dgn-v7/tag.dgn", "tag.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/tag.dgn";
  Open(path, kFileModeReadOnly);
  ASSERT_EQ(PrepareActiveDesign(instance_), 0);
  const auto elements = Elements();
  // A map by position, so that the place a key leads to can be checked against an element the walk
  // really met.
  std::map<int32_t, std::vector<uint16_t>> by_position(elements.begin(), elements.end());
  int tags = 0;
  std::map<int, int> target_types;
  std::map<int32_t, std::vector<int32_t>> tags_of;
  for (const auto& [at, e] : elements) {
    if (IsDeletedElement(e[0]) || ElementType(e[0]) != element_type::kTag) continue;
    ++tags;
    // The target is read from words 22 and 23, so the tag must be at least 24 words long.
    ASSERT_GT(e.size(), 23u);
    const int32_t target = GetElementLongLowFirst(e.data(), 22);
    tags_of[target].push_back(at);
    ElementLocation found;
    ASSERT_EQ(FindElementByKey(instance_, Master(), &found, target), 0) << "tag at " << at;
    EXPECT_EQ(found.File, File());
    // A position that is not the start of a walked element makes the lookup throw, which fails the
    // test.
    const std::vector<uint16_t>& t = by_position.at(found.Position);
    EXPECT_FALSE(IsDeletedElement(t[0]));
    ++target_types[ElementType(t[0])];
  }
  EXPECT_EQ(tags, 138);
  // The two counts add up to the 138 tags above, so each tag is accounted for by the type of its
  // target.
  EXPECT_EQ(target_types, (std::map<int, int>{{element_type::kLine, 137}, {element_type::kTextNode, 1}}));

  std::vector<TagElementRef> listed;
  ASSERT_EQ(FindTagElementsByTarget(instance_, Master(), &listed, 2), 0);
  std::vector<int32_t> positions;
  for (const TagElementRef& r : listed) {
    EXPECT_EQ(r.File, File());
    EXPECT_EQ(r.Node, Master());
    positions.push_back(r.Position);
  }
  // The walk collected the tags in file order, so their positions ascend. The listing may come in
  // another order and is sorted before the comparison.
  std::sort(positions.begin(), positions.end());
  EXPECT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions, tags_of[2]) << "the tag entered last is listed too";
  EXPECT_EQ(FindTagElementsByTarget(instance_, Master(), &listed, 0x7FFFFFF0), kNoTagsForKey);
  // The list still held the three tags of the call before, so a failed search has to empty it.
  EXPECT_TRUE(listed.empty());
  EXPECT_EQ(FindTagElementsByTarget(instance_, nullptr, &listed, 2), kKeyNotFound);
}

// ---- Association points on a built design -------------------------------------------------------

constexpr int32_t kStringKey = 11, kFirstLineKey = 21, kSecondLineKey = 22, kArcKey = 31,
                  kFourLineKey = 41;

test::ElementSpec LineString(const std::vector<std::array<int32_t, 2>>& points, int32_t key) {
  test::ElementSpec s;
  s.type = element_type::kLineString;
  // One word for the number of vertices, then four words a vertex: x as a long at 1 + 4i and y at
  // 3 + 4i. Five vertices take 21 words.
  s.body.assign(1 + 4 * points.size(), 0);
  s.body[0] = static_cast<uint16_t>(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    test::DesignBuilder::PutLong(s.body, 1 + 4 * i, points[i][0]);
    test::DesignBuilder::PutLong(s.body, 3 + 4 * i, points[i][1]);
  }
  s.linkages = AssociationLinkage(key);
  return s;
}

test::ElementSpec Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t key) {
  test::ElementSpec s = LineString({{x1, y1}, {x2, y2}}, key);
  s.type = element_type::kLine;
  // A line has the same coordinates as a line string of two vertices but no count in front, so the
  // first word is dropped and eight of the nine remain.
  s.body.erase(s.body.begin());
  return s;
}

// A full circle as an arc of radius 100 about (1000, 1000).
test::ElementSpec Arc(int32_t key) {
  test::ElementSpec s;
  s.type = element_type::kArc;
  // The values are written at their word numbers in the whole element, and the body is then cut
  // out from word 18 on. The numbers here can so be compared directly with those of an element
  // read from a file.
  std::vector<uint16_t> e(40, 0);
  // Angles count 360000 to the degree, so the full circle is 129600000, which fits a long.
  SetElementLong(e.data(), 20, 360 * 360000);
  SetElementDouble(e.data(), 22, 100);
  SetElementDouble(e.data(), 26, 100);
  SetElementDouble(e.data(), 32, 1000);
  SetElementDouble(e.data(), 36, 1000);
  s.body.assign(e.begin() + 18, e.end());
  s.linkages = AssociationLinkage(key);
  return s;
}

// The association fixtures: a five-vertex line string, two lines that meet outside both, a
// circle as an arc and a four-vertex line string, each with its key linkage.
void OpenAssociationDesign(ElementKeys* t) {
    test::DesignBuilder b;
    // Some segments differ in direction, and the vertices in their coordinates, so a wrong vertex
    // or segment shows in the resolved point.
    b.Element(LineString({{0, 0}, {100, 0}, {100, 100}, {200, 100}, {200, 200}}, kStringKey));
    // y = x and y = 300 - x, both short of (150, 150) where they meet.
    b.Element(Line(0, 0, 100, 100, kFirstLineKey));
    b.Element(Line(300, 0, 400, -100, kSecondLineKey));
    b.Element(Arc(kArcKey));
    b.Element(LineString({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, kFourLineKey));
    b.EndWord();
    t->OpenDesign(b.WriteTo("associations.dgn"));
}

TEST_F(ElementKeys, EachAssociationKindResolvesToItsPoint) {
  OpenAssociationDesign(this);
  // A value that no case resolves to. If it is still there after a call, the point was not
  // written.
  constexpr Point3d kLeft{-7, -7, -7};
  struct Case {
    const char* name;
    AssociationRecord record;
    int result;
    Point3d point;
  };
  // In the first case the low word names vertex 2 and the high word one part of the four in the
  // kind, so from (100, 100) towards (200, 100) the point is (125, 100). Kinds 0x05 and 0x06 take
  // the value as a share of 2^31: 1073741824 is half of segment 1, giving (100, 50), and 536870912
  // is a quarter of the circle.
  const Case cases[] = {
      {"key point 1 of 4 past vertex 2", {kStringKey, 0x00010002, 0x01000004}, 0, {125, 100, 0}},
      {"key point with divisor 0: the vertex", {kStringKey, 0x00010002, 0x01000000}, 0, {100, 100, 0}},
      {"vertex 1 plus all of its segment", {kStringKey, 2147483647, 0x06000001}, 0, {100, 100, 0}},
      {"vertex 1 plus half", {kStringKey, 1073741824, 0x06000001}, 0, {100, 50, 0}},
      {"plain vertex 3", {kStringKey, 3, 0}, 0, {200, 100, 0}},
      {"high word counts from 1", {kStringKey, 0x00020001, 0}, 0, {100, 100, 0}},
      {"an index past the vertices gives vertex 0", {kStringKey, 7, 0}, 0, {0, 0, 0}},
      {"a negative index gives vertex 0", {kStringKey, 0xFFFF, 0}, 0, {0, 0, 0}},
      {"an index equal to the count leaves the point", {kStringKey, 5, 0}, 0, kLeft},
      {"key point on four vertices", {kFourLineKey, 0x00010002, 0x01000004}, 0, {22.5, 0, 0}},
      {"intersection outside both lines", {kFirstLineKey, kSecondLineKey, 0x02000000}, 0, {150, 150, 0}},
      {"intersection with a missing second key: the first line's vertex",
       {kFirstLineKey, 99, 0x02000000}, 0, {0, 0, 0}},
      {"arc centre", {kArcKey, 0, 0x03000001}, 0, {1000, 1000, 0}},
      {"arc start", {kArcKey, 0, 0x03000002}, 0, {1100, 1000, 0}},
      {"arc at 90 degrees", {kArcKey, 90 * 360000, 0}, 0, {1000, 1100, 0}},
      {"arc value 0: the centre", {kArcKey, 0, 0}, 0, {1000, 1000, 0}},
      {"arc parameter of a quarter", {kArcKey, 536870912, 0x05000000}, 0, {1000, 1100, 0}},
      {"absent key", {999, 0, 0}, kAssociationNotResolved, kLeft},
      {"key 0", {0, 0, 0}, kAssociationNotResolved, kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, so that no point is carried over from the one before.
    Point3d p = kLeft;
    ElementLocation last;
    EXPECT_EQ(ResolveAssociationPoint(instance_, Master(), &p, &last, c.record), c.result);
    // The share 2147483647 falls just short of 2^31. On a segment 100 long that is less than 1e-7,
    // within the tolerance.
    EXPECT_NEAR(p.x, c.point.x, 1e-6);
    EXPECT_NEAR(p.y, c.point.y, 1e-6);
    if (c.result == 0) EXPECT_EQ(last.File, File());
  }
  // Without a file there is no tree to look in.
  Point3d p = kLeft;
  EXPECT_EQ(ResolveAssociationPoint(instance_, nullptr, &p, nullptr, {kStringKey, 3, 0}),
            kAssociationNotResolved);
  // A failed call leaves the caller's point as it was.
  EXPECT_EQ(p.x, kLeft.x);
}

TEST_F(ElementKeys, TheAssociationRecordIsReadLowWordFirst) {
  // Each pair is a low word and a high word: 2 and 1 make 0x00010002, 0xFFFF and 0x7FFF make
  // 2147483647, and 4 and 0x0100 make 0x01000004. The halves differ in each pair, so a swap would
  // show.
  const uint16_t words[6] = {0x0002, 0x0001, 0xFFFF, 0x7FFF, 0x0004, 0x0100};
  const AssociationRecord r = ReadAssociationRecord(words);
  EXPECT_EQ(r.TargetKey, 0x00010002);
  EXPECT_EQ(r.Value, 2147483647);
  EXPECT_EQ(r.Kind, 0x01000004);
}

TEST_F(ElementKeys, ReadElementVerticesGivesTheTypeAndTheStroke) {
  OpenAssociationDesign(this);
  PointList points;
  int type = 0;
  ElementLocation string;
  ASSERT_EQ(FindElementByKey(instance_, Master(), &string, kStringKey), 0);
  ASSERT_EQ(ReadElementVertices(instance_, string.Position, File(), &type, &points), 0);
  EXPECT_EQ(type, element_type::kLineString);
  ASSERT_EQ(points.count(), 5);
  // Vertex 3 has different x and y, so mixed-up coordinates would be noticed.
  EXPECT_EQ(points[3].x, 200);
  EXPECT_EQ(points[3].y, 100);
  // The position is still good here, so the failure comes from the missing file.
  EXPECT_NE(ReadElementVertices(instance_, string.Position, nullptr, &type, &points), 0);
}

}  // namespace
}  // namespace krt
