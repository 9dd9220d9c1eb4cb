/*
 * Checks element chains, the linked lists that hold an element and its components in memory.
 * Chains are read from a file or a word block, copied, extended, dropped and edited by vertex, and
 * the results are compared with the raw element words. Test designs are built in memory and mostly
 * written to a file that is opened in instance 1. The last case walks whole designs, using the end
 * of each chain to find the next element. A chain variable can be reused for successive reads,
 * since each read sets Count afresh.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace chain_tests {

using Chain = krt::ElementChain;

using test::ChainDesign;
using test::DesignBuilder;
using test::ElementSpec;

// A path longer than the buffer is cut short. The record pointer starts null, so a call that fills
// nothing hands null to the caller.
FileBlock* OpenDesign(const std::string& path, int keep) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  EXPECT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, keep, &r), kOpenNew);
  return r;
}

// Word 1 counts the words that follow the first two, so the full length is that value plus 2: a 2D
// line stores 24 and takes 26.
std::vector<uint16_t> Words(const Chain& c, int link) {
  const uint16_t* e = LinkElement(ChainLink(&c, link));
  return {e, e + e[1] + 2};
}

// Keep 1 reads through the memory copy, keep 0 through the read window.
class ElementChainRead : public test::EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(ElementChainRead, ReadsEachElementWithItsComponentRun) {
  ChainDesign d = test::MakeChainDesign();
  FileBlock* r = OpenDesign(d.builder.WriteTo("chains.dgn"), GetParam());
  ASSERT_NE(r, nullptr);
  Chain c;

  ASSERT_EQ(ReadElementChain(r, d.line, &c), 0);
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(ChainFileKind(c), kKindDgn2d);
  EXPECT_EQ(c.File, r);

  ASSERT_EQ(ReadElementChain(r, d.complex_chain, &c), 0);
  EXPECT_EQ(c.Count, ChainDesign::kComplexChainElements);
  // The type reported is that of the complex header, not of the line component read last.
  EXPECT_EQ(GetLastReadElementType(), 12);
  const std::vector<uint16_t>& all = d.builder.Words();
  // Link 0 is the header, so link 3 is the third component, a 26-word line that ends where the
  // cell begins.
  EXPECT_EQ(Words(c, 3), std::vector<uint16_t>(all.begin() + d.cell - 26, all.begin() + d.cell));

  // The nested cell's components belong to the same run; it ends at the deleted element.
  ASSERT_EQ(ReadElementChain(r, d.cell, &c), 0);
  EXPECT_EQ(c.Count, ChainDesign::kCellElements);
  EXPECT_EQ(ElementType(LinkElement(ChainLink(&c, 2))[0]), 2);

  // A nested header addressed directly reads with the components that follow it.
  ASSERT_EQ(ReadElementChain(r, d.nested_cell, &c), 0);
  EXPECT_EQ(c.Count, 4);

  // The preset count shows that it is reset. A deleted element and the end word both give an empty
  // chain with result 0, whereas a position beyond the end word is an error.
  for (int at : {d.deleted, d.end}) {
    c.Count = 99;
    EXPECT_EQ(ReadElementChain(r, at, &c), 0);
    EXPECT_EQ(c.Count, 0);
  }
  EXPECT_EQ(ReadElementChain(r, d.end + 1, &c), kNoElementAtPosition);
  EXPECT_EQ(ReadElementChain(nullptr, d.line, &c), kNoElementAtPosition);
}

INSTANTIATE_TEST_SUITE_P(ElementChain, ElementChainRead, ::testing::Values(1, 0));

// The fixture takes the name of the chain type, so the cases use the alias Chain for the type.
class ElementChain : public test::EngineTest {};

TEST_F(ElementChain, WordsToFollowOutsideTheLimitIsABadLength) {
  DesignBuilder b;
  ElementSpec bad;
  bad.type = 4;
  // This claims 769 words in all. With the padding below, the file is long enough, so the refusal
  // comes from the element length limit.
  bad.words_to_follow = 767;
  int at = b.Element(bad);
  b.Raw(std::vector<uint16_t>(800, 0));  // the element would fit in the file
  b.EndWord();
  FileBlock* r = OpenDesign(b.WriteTo("long.dgn"), 1);
  ASSERT_NE(r, nullptr);
  Chain c;
  EXPECT_EQ(ReadElementChain(r, at, &c), kElementLength);
  EXPECT_EQ(c.Count, 0);
}

TEST_F(ElementChain, ShortReadAfterLongKeepsTheLinksOutsideTheChain) {
  ChainDesign d = test::MakeChainDesign();
  FileBlock* r = OpenDesign(d.builder.WriteTo("reuse.dgn"), 1);
  Chain c;
  ASSERT_EQ(ReadElementChain(r, d.cell, &c), 0);
  // ChainLink reaches links beyond Count, which lets the case see that the shorter read keeps the
  // allocated links. Code that walks a chain must therefore stop at Count and not at the last
  // link.
  const Chain* fifth = ChainLink(&c, 5);
  ASSERT_EQ(ReadElementChain(r, d.line, &c), 0);
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(ChainLink(&c, 5), fifth);  // allocated once, reused on the next long read
  ASSERT_EQ(ReadElementChain(r, d.cell, &c), 0);
  EXPECT_EQ(ChainLink(&c, 5), fifth);
  FreeElementChain(&c);
  EXPECT_EQ(c.Next, nullptr);
  EXPECT_EQ(c.Buffer.Bytes, nullptr);
  EXPECT_EQ(c.Count, 0);
}

TEST_F(ElementChain, SimpleElementIsReadAloneBeforeComponents) {
  DesignBuilder b;
  int line = b.Line2d(0, 0, 1, 1);
  b.Element(test::ComponentLine2d(1, 1, 2, 2));
  b.EndWord();
  FileBlock* r = OpenDesign(b.WriteTo("stray.dgn"), 1);
  Chain c;
  // The component after the line does not join it, because a run is gathered only behind a complex
  // header.
  ASSERT_EQ(ReadElementChain(r, line, &c), 0);
  EXPECT_EQ(c.Count, 1);
}

TEST_F(ElementChain, ReadsEveryElementOfABlockAndRefusesOneRunningPastIt) {
  ChainDesign d = test::MakeChainDesign();
  const std::vector<uint16_t>& all = d.builder.Words();
  const uint16_t* block = all.data() + d.line;
  int32_t bytes = 2 * (d.deleted - d.line);
  Chain c;
  ASSERT_EQ(ReadElementsFromBuffer(block, bytes, &c), 0);
  // The block is cut off at the deleted element, so it holds the single line, the complex chain
  // and the cell, all gathered into one chain.
  EXPECT_EQ(c.Count, 1 + ChainDesign::kComplexChainElements + ChainDesign::kCellElements);
  EXPECT_EQ(ChainFileKind(c), kKindDgn2d);
  EXPECT_EQ(c.File, nullptr);

  // The block ends inside the last element, inside its words to follow, or with half a word
  // after the element before it (which is not an element at all).
  int32_t last = 2 * (d.deleted - d.line - 26);
  struct Case {
    int32_t cut;
    int result;
  };
  // The last element is a 26-word line. The first cut removes its final word, the second leaves
  // only its first word so that its length cannot be read, and the third leaves one stray byte,
  // which is ignored.
  for (Case k : {Case{bytes - 2, kRanPastBlock}, Case{last + 2, kRanPastBlock}, Case{last + 1, 0}}) {
    SCOPED_TRACE(k.cut);
    // Rounding up gives the odd byte count a whole word behind it, while the vector still holds
    // nothing beyond the cut.
    std::vector<uint16_t> copy(block, block + (k.cut + 1) / 2);
    EXPECT_EQ(ReadElementsFromBuffer(copy.data(), k.cut, &c), k.result);
    // Elements read before the cut stay in the chain even when the call fails. That is one fewer
    // than the full block gives.
    EXPECT_EQ(c.Count, ChainDesign::kComplexChainElements + ChainDesign::kCellElements);
  }
  std::vector<uint16_t> ended(block, block + d.complex_chain - d.line);
  // The end word stops the reading without an error and adds no link.
  ended.push_back(0xFFFF);
  EXPECT_EQ(ReadElementsFromBuffer(ended.data(), 2 * static_cast<int32_t>(ended.size()), &c), 0);
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(ReadElementsFromBuffer(nullptr, 10, &c), kNoElementAtPosition);
}

TEST_F(ElementChain, CopyTakesEachPayloadByItsRecordedSizeAndNoOwnedObject) {
  Chain source;
  Chain* head = AppendChainLink(&source);
  ASSERT_NE(head, nullptr);
  // A drawing's entity in a buffer larger than an element buffer, owning a library object.
  head->Buffer.Bytes = std::make_unique<uint8_t[]>(4000);
  head->Buffer.Capacity = 4000;
  std::memset(head->Buffer.Bytes.get(), 0x5A, 4000);
  head->EntityFlags = entity_flag::kCarriesEntity | entity_flag::kOwnsObject;
  SetChainFileKind(source, kKindDwg);
  Chain* second = AppendChainLink(&source);
  ASSERT_NE(second, nullptr);
  LinkElement(second)[0] = 0x0301;
  // This request flag belongs to the source. The target has to keep its own flag and not pick this
  // one up.
  source.Flags |= chain_flag::kActiveLevel;

  Chain target;
  target.Flags = chain_flag::kNoOffset;
  ASSERT_EQ(CopyElementChain(&target, &source), 0);
  EXPECT_EQ(target.Count, 2);
  EXPECT_EQ(ChainFileKind(target), kKindDwg);
  EXPECT_EQ(target.Flags & chain_flag::kRequestMask, chain_flag::kNoOffset);
  ASSERT_GE(target.Buffer.Capacity, 4000);
  EXPECT_NE(target.Buffer.Bytes.get(), head->Buffer.Bytes.get());
  EXPECT_EQ(std::memcmp(target.Buffer.Bytes.get(), head->Buffer.Bytes.get(), 4000), 0);
  // Only the carries flag is copied. If the copy also claimed the object, two chains would own it
  // and both would release it.
  EXPECT_EQ(target.EntityFlags, entity_flag::kCarriesEntity);
  EXPECT_EQ(LinkElement(ChainLink(&target, 1))[0], 0x0301);

  // The copy is independent: freeing the source leaves it whole.
  FreeElementChain(&source);
  // The last byte is checked because a copy limited to the normal element buffer size would not
  // reach it.
  EXPECT_EQ(target.Buffer.Bytes[3999], 0x5A);
}

TEST_F(ElementChain, AppendComponentsCountsOnlyForComplexChainsAndShapes) {
  ChainDesign d = test::MakeChainDesign();
  FileBlock* r = OpenDesign(d.builder.WriteTo("append.dgn"), 1);
  Chain line;
  ASSERT_EQ(ReadElementChain(r, d.line, &line), 0);  // 0..100 both ways
  struct Case {
    int type;
    int count_added;
  };
  // Type 14 is a complex shape, whose word 19 counts its components, so two appended lines raise
  // it from 2 to 4. Type 2 is a cell, where that word must stay at 2.
  for (Case k : {Case{14, 1}, Case{2, 0}}) {
    SCOPED_TRACE(k.type);
    Chain complex;
    Chain* h = AppendChainLink(&complex);
    // This pointer is read again after both appends, so they must not move the head link's buffer.
    uint16_t* e = LinkElement(h);
    std::vector<uint16_t> header(20, 0);
    header[0] = EncodeHeaderWord(k.type, 0, 3);
    header[1] = 18;
    // The low corner is (50,50) and the high corner (60,200). Joined with a line spanning 0 to 100
    // both ways, the lows drop to 0 and the high x rises to 100, while the high y keeps 200.
    const double range[6] = {50, 50, 0, 60, 200, 0};
    std::memcpy(e, header.data(), 40);
    ASSERT_EQ(SetElementRange(e, range), 0);
    e[18] = 10;
    e[19] = 2;
    ASSERT_EQ(AppendComponents(&complex, &line), 0);
    ASSERT_EQ(AppendComponents(&complex, &line), 0);
    EXPECT_EQ(complex.Count, 3);
    EXPECT_EQ(e[19], 2 + 2 * k.count_added);
    // Word 18 grows by the 26 words of each line for both types, from 10 to 62.
    EXPECT_EQ(e[18], 10 + 2 * 26);
    double got[6];
    DecodeRangeBlock(got, e);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(got[3], 100);
    EXPECT_EQ(got[4], 200);
    const uint16_t* component = LinkElement(ChainLink(&complex, 2));
    EXPECT_EQ(component[0], 0x0381);  // line on level 1, complex bit set
    // The complex bit goes on the copy only. The source line must stay a plain element, as the
    // same chain is appended twice.
    EXPECT_EQ(LinkElement(&line)[0], 0x0301);
  }
}

TEST_F(ElementChain, DropMarksEveryHeaderDeletedAndFreesTheComponents) {
  ChainDesign d = test::MakeChainDesign();
  FileBlock* r = OpenDesign(d.builder.WriteTo("drop.dgn"), 1);
  Chain c;
  ASSERT_EQ(ReadElementChain(r, d.cell, &c), 0);
  ASSERT_EQ(DropComplexChain(&c), 0);
  for (int i = 0; i < c.Count; ++i) {
    uint16_t h = LinkElement(ChainLink(&c, i))[0];
    // Links 0 and 2 are the cell header and the nested cell header. The other links lose their
    // complex bit and so become elements in their own right.
    bool header = i == 0 || i == 2;
    EXPECT_EQ(IsDeletedElement(h), header) << i;
    EXPECT_EQ(IsComplexComponent(h), i == 2) << i;  // the nested header keeps its bit
  }
}

TEST_F(ElementChain, SetVertexTakesOnlyIndexesTheElementHas) {
  DesignBuilder b;
  b.Line2d(1, 2, 3, 4);
  ElementSpec string;
  string.type = 4;
  string.body.assign(1 + 3 * 4, 0);
  string.body[0] = 3;
  b.Element(string);
  std::vector<uint16_t> words = b.Words();
  // The first added element starts at word 768 of the design, and the 26-word line puts the line
  // string right behind it.
  uint16_t* line = words.data() + 768;
  uint16_t* ls = line + 26;
  struct Case {
    uint16_t* element;
    int vertex;
    int word;  // -1: unchanged
  };
  // Vertices count from 0 here. A line stores vertex v at word 18 + 4v, and a line string at 19 +
  // 4v because of its count word, so its vertex 2 is at word 27. An index outside the element
  // returns 0 and writes nothing.
  for (Case k : {Case{line, 0, 18}, Case{line, 1, 22}, Case{line, 2, -1}, Case{ls, 0, 19},
                 Case{ls, 2, 27}, Case{ls, 3, -1}, Case{ls, -1, -1}}) {
    SCOPED_TRACE(k.vertex);
    std::vector<uint16_t> before = words;
    ASSERT_EQ(SetVertex2d(k.element, {-1.5, 7.9, 0}, k.vertex), 0);
    if (k.word < 0) {
      EXPECT_EQ(words, before);
    } else {
      // Coordinates are truncated towards zero: -1.5 becomes -1 and 7.9 becomes 7.
      EXPECT_EQ(GetElementLong(k.element, k.word), -1);
      EXPECT_EQ(GetElementLong(k.element, k.word + 2), 7);
    }
    // Restores the words in place with a copy of the same size, since the cases hold pointers into
    // this vector.
    words = before;
  }
  EXPECT_EQ(SetVertex2d(line, Point3d{std::nan(""), 0, 0}, 0), kInvalidNumber);
}

TEST_F(ElementChain, SetChainVertexRecomputesTheRange) {
  DesignBuilder b;
  int at = b.Line2d(0, 0, 10, 10);
  b.EndWord();
  FileBlock* r = OpenDesign(b.WriteTo("vertex.dgn"), 1);
  Chain c;
  ASSERT_EQ(ReadElementChain(r, at, &c), 0);
  c.Flags |= chain_flag::kActiveSymbology;
  // The second point moves from (10,10) to (-20,30) while the first stays at (0,0). The range must
  // shrink as well as grow: its high x falls from 10 to 0.
  ASSERT_EQ(SetChainVertex(1, {-20, 30, 0}, 1, &c), 0);
  double range[6];
  DecodeRangeBlock(range, LinkElement(&c));
  EXPECT_EQ(range[0], -20);
  EXPECT_EQ(range[3], 0);
  EXPECT_EQ(range[4], 30);
  // The edit replaces the request flags instead of adding to them, so the active symbology request
  // set above is gone.
  EXPECT_EQ(c.Flags & 0xFFF, chain_flag::kApplyAngle | chain_flag::kVertexEdit);
  // The drawing's entities are edited by their document: a chain of none is refused.
  SetChainFileKind(c, kKindDwg);
  EXPECT_EQ(SetChainVertex(1, {0, 0, 0}, 0, &c), kNoDocument);
  SetChainFileKind(c, 12);
  EXPECT_EQ(SetChainVertex(1, {0, 0, 0}, 0, &c), kFileKindNotHandled);
}

// Every top-level element of a real design reads into a chain whose run ends where the next
// top-level element begins, and whose complex header spans exactly that run.
void WalkDesign(const std::string& path, int* chains, int* complex) {
  FileBlock* r = OpenDesign(path, 1);
  ASSERT_NE(r, nullptr);
  Chain c;
  // The walk starts at word 0, so the elements at the head of the file are read in the same way as
  // the drawing.
  int position = 0;
  while (true) {
    int status = 0;
    const uint16_t* e = ReadElementAtWord(position, r, &status);
    ASSERT_NE(e, nullptr) << "position " << position << " status " << status;
    if (e[0] == kEndWord) break;
    if (IsDeletedElement(e[0])) {
      // Deleting a complex header widens its length to cover its components, so this one step
      // passes the whole deleted group.
      position += e[1] + 2;
      continue;
    }
    ASSERT_EQ(ReadElementChain(r, position, &c), 0) << position;
    ASSERT_GE(c.Count, 1);
    int words = 0;
    for (int i = 0; i < c.Count; ++i) words += LinkElement(ChainLink(&c, i))[1] + 2;
    const uint16_t* head = LinkElement(&c);
    int type = ElementType(head[0]);
    if (c.Count > 1 && (type == 2 || type == 12 || type == 14)) {
      // Word 18 excludes itself and the words before it, 19 in all, so adding 19 gives the length
      // of header and components.
      EXPECT_EQ(words, head[18] + 19) << "complex element at " << position;
      ++*complex;
    }
    int next = position + words;
    const uint16_t* after = ReadElementAtWord(next, r, &status);
    ASSERT_NE(after, nullptr) << next;
    EXPECT_TRUE(after[0] == kEndWord || IsDeletedElement(after[0]) ||
                !IsComplexComponent(after[0]))
        << "run of " << position << " ends inside components at " << next;
    ++*chains;
    // The next position comes from the summed element lengths, so one wrong length would put the
    // walk out of step with the file.
    position = next;
  }
}

TEST_F(ElementChain, RealDesignsReadIntoWholeChains) {
  for (const char* name : {"dgn-v7/samp7.dgn", "dgn-v7/samp15.dgn"}) {
    SCOPED_TRACE(name);
    KRT_REQUIRE_TESTDATA(path, name);
    int chains = 0, complex = 0;
    WalkDesign(path, &chains, &complex);
    // The minimum counts make a walk fail if it meets the end word too early or finds hardly any
    // complex elements.
    EXPECT_GT(chains, 100);
    EXPECT_GT(complex, 10);
  }
}

}  // namespace chain_tests
}  // namespace krt
