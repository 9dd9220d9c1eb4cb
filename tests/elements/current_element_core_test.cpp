/*
 * Tests how the current element is bound to a place in a file or to a chain in memory, and what
 * can then be read from it. A test opens a design as instance 1, binds by word position and checks
 * the decoded values; binding, selecting a component and restoring a slot each decode anew. The
 * file's attachment node and block come from the instance record, so Open has to run before Master
 * or Clear. Real designs supply known positions, built ones supply exact lengths, and the last
 * test covers how the element writer moves the current element.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class CurrentElementCore : public test::EngineTest {
 protected:
  // Returns the current element belonging to instance 1. Both expectations insist on that number,
  // so a test calls this once and allocates further instances itself. The journal is set up first
  // because the writing test records undo entries.
  CurrentElement* Open(const std::string& path, int kind, int mode = kFileModeReadOnly) {
    AllocateUndoJournal("64");
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kind, 0, mode, nullptr), 1);
    return FileCurrentElement(GetInstanceRecord(1));
  }
  AttachedFileNode* Master() { return GetInstanceRecord(1)->AttachedFiles; }
  void Clear() { FileCurrentElement(GetInstanceRecord(1))->Clear(); }
};

// CheckFor and CheckValid return the same code, but only CheckValid reports the error to the host.
// With nothing bound the getters answer with null, an error code or -1.
TEST_F(CurrentElementCore, ValidityAndFilePositionsOfARealDesign) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  CurrentElement* c = Open(path, kKindDgn2d);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->CheckFor(), kNoValidCurrentElement);
  EXPECT_EQ(c->CheckValid(), kNoValidCurrentElement);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"No Valid Current Element"});
  EXPECT_EQ(c->GetElementWords(), nullptr);
  EXPECT_EQ(c->GetTypeFromWords(), kNoValidCurrentElement);
  EXPECT_EQ(c->GetEndOfFileOffset(), -1);

  FileBlock* file = Master()->File;
  // A refused position leaves nothing bound. Word 55468 is the end of the design, since 55468 x 2
  // is the byte offset 110936 expected below, and it gets the same code as a deleted element.
  for (int at : {3748, 55468}) {
    EXPECT_EQ(c->SetFromFilePosition(file, at, Master()), kDeletedElement) << at;
    EXPECT_EQ(c->CheckFor(), kNoValidCurrentElement) << at;
  }
  c->SetFromFilePosition(file, 1536, Master());
  ASSERT_EQ(c->CheckFor(), 0);
  host_.Clear();
  EXPECT_EQ(c->CheckValid(), 0);
  EXPECT_TRUE(host_.Texts("error").empty());
  // Positions count 16-bit words, so word 1536 is byte 3072.
  EXPECT_EQ(c->GetFileByteOffset(), 3072);
  EXPECT_EQ(file->EndWord, 0) << "the file was not scanned yet";
  // The end is found although the file block holds no end position yet.
  EXPECT_EQ(c->GetEndOfFileOffset(), 110936);
}

TEST_F(CurrentElementCore, OnlyComplexChainsAndShapesKeepALinkagePrefix) {
  test::ChainDesign d = test::MakeChainDesign();
  CurrentElement* c = Open(d.builder.WriteTo("prefix.dgn"), kKindDgn2d);
  ASSERT_NE(c, nullptr);
  // The 7s and the -1 show that the call really writes: four zero words for the complex chain, and
  // a count of 0 for the line.
  uint16_t words[4] = {7, 7, 7, 7};
  int count = -1;
  c->SetFromFilePosition(Master()->File, d.complex_chain, Master());
  EXPECT_EQ(c->GetTypeFromWords(), 12);
  ASSERT_EQ(c->GetRequiredLinkagePrefix(words, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(words[0] | words[1] | words[2] | words[3], 0);
  c->SetFromFilePosition(Master()->File, d.line, Master());
  EXPECT_EQ(c->GetTypeFromWords(), 3);
  ASSERT_EQ(c->GetRequiredLinkagePrefix(words, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(CurrentElementCore, RealTagsAndTextsDecodeFromTheirWords) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  CurrentElement* c = Open(path, kKindDgn2d);
  ASSERT_NE(c, nullptr);
  struct Tag {
    int at, set, id;
  };
  for (Tag t : {Tag{27837, 1, 1}, Tag{27922, 1, 2}}) {
    ASSERT_EQ(c->SetFromFilePosition(Master()->File, t.at, Master()), 0) << t.at;
    EXPECT_EQ(c->GetType(), 37);
    EXPECT_EQ(c->GetTagSetId(), t.set) << t.at;
    EXPECT_EQ(c->GetTagId(), t.id) << t.at;
    // A font of -1 means the type has none; it is not an error code for a bad binding.
    EXPECT_EQ(c->GetFont(), -1) << "only texts and text nodes have a font";
  }
}

TEST_F(CurrentElementCore, TextFontAndJustificationComeFromTheElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  CurrentElement* c = Open(path, kKindDgn3d);
  ASSERT_EQ(c->SetFromFilePosition(Master()->File, 1187, Master()), 0);
  const uint16_t* e = c->GetElementWords();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(c->GetType(), 17);
  // Word 18 of this 3D text packs the font into its low byte and the justification into its high
  // byte.
  EXPECT_EQ(c->GetFont(), e[18] & 0xFF);
  EXPECT_EQ(c->GetJustification(), e[18] >> 8);
  EXPECT_STREQ(c->GetTextCharacters(), "This is a test string");
  EXPECT_EQ(c->GetCharacterCount(), 21);
  Point3d origin;
  EXPECT_EQ(c->GetOrigin(&origin), 0);
}

TEST_F(CurrentElementCore, ComponentsOfTheChainFixture) {
  test::ChainDesign d = test::MakeChainDesign();
  CurrentElement* c = Open(d.builder.WriteTo("components.dgn"), kKindDgn2d);
  FileBlock* file = Master()->File;
  c->SetFromFilePosition(file, d.line, Master());
  EXPECT_EQ(c->GetComponentCount(), 1);
  const int second = d.complex_chain + 20 + 26;
  c->SetFromFilePosition(file, second, Master());
  EXPECT_EQ(c->GetComponentCount(), 1) << "a component addressed directly counts alone";

  c->SetFromFilePosition(file, d.complex_chain, Master());
  EXPECT_EQ(c->GetComponentCount(), test::ChainDesign::kComplexChainElements);
  // Four elements give indices 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(c->SelectComponent(4), kComponentOutOfRange);
  EXPECT_EQ(c->SelectComponent(-1), kComponentOutOfRange);
  ASSERT_EQ(c->SelectComponent(2), 0);
  EXPECT_EQ(c->GetFilePosition(), second);
  EXPECT_EQ(c->GetSelectedComponent(), 2);
  EXPECT_EQ(c->GetType(), 3) << "the decode describes the component";
  // Selecting moves the position and the decode to the component but keeps the complex element as
  // its frame. That differs from binding the same position directly, which counted 1 above.
  EXPECT_EQ(c->GetComponentCount(), 4) << "the count stays with the complex element";

  Clear();
  EXPECT_EQ(c->SelectComponent(0), kNoValidCurrentElement);
}

// Walks the file from word 0, moving on by each element's own length until the end word. Deleted
// elements and components of other elements are skipped, so the total of 133 covers top-level text
// nodes.
TEST_F(CurrentElementCore, EveryTextNodeOfARealFileCountsItsTexts) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  CurrentElement* c = Open(path, kKindDgn2d);
  FileBlock* file = Master()->File;
  int nodes = 0;
  for (int at = 0;;) {
    ElementView e = LoadElementView(at, file);
    ASSERT_TRUE(e) << at;
    if (e[0] == kEndWord) break;
    if (!IsDeletedElement(e[0]) && e.Type() == 7 && !IsComplexComponent(e[0])) {
      ++nodes;
      // Word 19 of the node holds its number of texts; the node itself adds one to the component
      // count.
      uint16_t texts = e[19];
      ASSERT_EQ(c->SetFromFilePosition(file, at, Master()), 0);
      EXPECT_EQ(c->GetComponentCount(), 1 + texts) << at;
    }
    at += ElementLength(e.words);
  }
  EXPECT_EQ(nodes, 133);
}

TEST_F(CurrentElementCore, AComplexElementLongerThanTheCapacityCountsToIt) {
  test::DesignBuilder b;
  test::ElementSpec chain;
  chain.type = 12;
  // The second body word lands in word 19, the number of components. Header and lines make 2301
  // elements, more than the table holds, and the count stops at the capacity without an error.
  chain.body = {0, 2300};
  int header = b.Element(chain);
  for (int i = 0; i < 2300; ++i) b.Element(test::ComponentLine2d(i, 0, i + 1, 0));
  b.EndWord();
  CurrentElement* c = Open(b.WriteTo("long.dgn"), kKindDgn2d);
  c->SetFromFilePosition(Master()->File, header, Master());
  EXPECT_EQ(c->GetComponentCount(), kComponentCapacity);
  ASSERT_EQ(c->SelectComponent(kComponentCapacity - 1), 0);
  // Component k starts at header + 20 + 26 x (k - 1), because component 0 is the header. The last
  // index is capacity - 1, hence the capacity - 2 here.
  EXPECT_EQ(c->GetFilePosition(), header + 20 + 26 * (kComponentCapacity - 2));
}

// Two elements with different colours show which one is decoded. A restore brings back the
// position, decodes the element again and sets the engine's current file node.
TEST_F(CurrentElementCore, SlotsKeepAnElementWhileAnotherIsCurrent) {
  test::DesignBuilder b;
  int red = b.Element([] {
    test::ElementSpec s;
    s.colour = 4;
    s.body.assign(8, 0);
    return s;
  }());
  int blue = b.Line2d(0, 0, 5, 5);
  b.EndWord();
  CurrentElement* c = Open(b.WriteTo("slots.dgn"), kKindDgn2d);
  EXPECT_EQ(c->SaveToSlot(0), kNoValidCurrentElement) << "nothing bound";
  c->SetFromFilePosition(Master()->File, red, Master());
  ASSERT_EQ(c->SaveToSlot(3), 0);
  c->SetFromFilePosition(Master()->File, blue, Master());
  EXPECT_EQ(c->GetColor(), 0);
  ASSERT_EQ(c->RestoreFromSlot(3), 0);
  EXPECT_EQ(c->GetFilePosition(), red);
  EXPECT_EQ(c->GetColor(), 4) << "decoded again";
  EXPECT_EQ(Engine().elements.CurrentFileNode, Master());

  // A current element can also be built from a reference, apart from the instance's own one. It
  // decodes at once and gives the same colour.
  CurrentElement by_ref(1, ElementRef{Master()->File, Master(), red, {}});
  EXPECT_EQ(by_ref.GetColor(), 4);
  CurrentElement closed(1, nullptr, red, Master());
  EXPECT_EQ(closed.CheckFor(), kNoValidCurrentElement) << "no open file block: nothing bound";
}

// A file handle must belong to the current element's own instance. A refused handle returns -1 and
// leaves the node and block as they were.
TEST_F(CurrentElementCore, FileHandleOfAnotherInstanceIsRefused) {
  test::DesignBuilder b;
  int line = b.Line2d(0, 0, 5, 5);
  b.EndWord();
  std::string first = b.WriteTo("one.dgn"), second = b.WriteTo("two.dgn");
  CurrentElement* c = Open(first, kKindDgn2d);
  ASSERT_EQ(AllocateInstance(), 2);
  ASSERT_EQ(OpenInstance(2, second.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), 2);
  AttachedFileNode* other = GetInstanceRecord(2)->AttachedFiles;
  c->SetFromFilePosition(Master()->File, line, Master());
  EXPECT_EQ(c->SetFileHandle(other), -1);
  EXPECT_EQ(c->GetFileHandle(), Master());
  EXPECT_EQ(c->GetFileBlock(), Master()->File);
  EXPECT_EQ(c->SetFileHandle(Master()), 0);
  char name[kMaxPath];
  ASSERT_EQ(c->GetFileName(name, sizeof name), 0);
  EXPECT_NE(std::string(name).find("one.dgn"), std::string::npos);
  EXPECT_EQ(c->IsReference(), 0);
  c->Clear();
  // The file name depends on the binding, so it fails once the element is cleared.
  EXPECT_EQ(c->GetFileName(name, sizeof name), -1);
}

TEST_F(CurrentElementCore, InMemoryChainsAndCopiesCarryTheirFileKind) {
  test::ChainDesign d = test::MakeChainDesign(true);
  std::string path = d.builder.WriteTo("memory3d.dgn");
  CurrentElement* c = Open(path, kKindDgn3d);
  ElementChain chain;
  ASSERT_EQ(ReadElementChainAt({Master()->File, Master(), d.complex_chain, {}}, &chain), 0);
  EXPECT_EQ(chain.Count, 4);
  EXPECT_EQ(chain.Node, Master());
  // The file is 3D and the chain is marked 2D on purpose, so the check below can tell which of the
  // two supplied the kind.
  SetChainFileKind(chain, kKindDgn2d);
  c->SetFromFilePosition(Master()->File, d.line, Master());
  ASSERT_EQ(c->GetFileKind(), kKindDgn3d);
  ASSERT_EQ(c->SetFromNode(&chain), 0);
  EXPECT_EQ(c->GetFileKind(), kKindDgn2d) << "from bits 12-15 of the head, not the old file";
  const uint16_t flag[4] = {0x1003, 32494, 1, 0};
  EXPECT_EQ(c->WriteLinkages(flag, 4, 0), kNoFileBlock) << "no file takes an in-memory element";
  EXPECT_EQ(c->CheckFor(), 0);
  // A chain in memory has no place in the file, which -1 expresses. The failed linkage write
  // before this leaves the chain bound, and its components can still be selected.
  EXPECT_EQ(c->GetFilePosition(), -1);
  EXPECT_EQ(c->GetType(), 12);
  EXPECT_EQ(c->GetComponentCount(), 4);
  ASSERT_EQ(c->SelectComponent(3), 0);
  EXPECT_EQ(c->GetType(), 3);

  c->SetFromFilePosition(Master()->File, d.line, Master());
  ElementChain copy;
  // The copy takes along the word position and the file's 3D kind, so it can be decoded later
  // without the file's help.
  ASSERT_EQ(c->CopyToNode(&copy), 0);
  EXPECT_EQ(copy.WordPosition, d.line);
  EXPECT_EQ(ChainFileKind(copy), kKindDgn3d);
  EXPECT_EQ(copy.Count, 1);
}

TEST_F(CurrentElementCore, TheWriterReselectsWhatItRewrote) {
  test::ChainDesign d = test::MakeChainDesign();
  CurrentElement* c = Open(d.builder.WriteTo("reselect.dgn"), kKindDgn2d, kFileModeReadWrite);
  FileBlock* file = Master()->File;
  ElementChain chain;
  ASSERT_EQ(ReadElementChain(file, d.line, &chain), 0);
  // Colour is the high byte of word 17; this assignment also clears the low byte.
  LinkElement(&chain)[17] = 7 << 8;  // colour 7
  // Another element is made current first, so that a move to the rewritten line can be noticed.
  c->SetFromFilePosition(file, d.complex_chain, Master());
  ASSERT_EQ(RewriteElementChain(1, d.line, Master(), &chain, kRewriteWithUndo, 1), 0);
  EXPECT_EQ(c->GetFilePosition(), d.complex_chain) << "no_current keeps the element";
  // The last argument alone differs from the call above: 0 lets the writer make the rewritten
  // element current. The length has not changed, so it is still at d.line.
  ASSERT_EQ(RewriteElementChain(1, d.line, Master(), &chain, kRewriteWithUndo, 0), 0);
  EXPECT_EQ(c->GetFilePosition(), d.line);
  EXPECT_EQ(c->GetColor(), 7) << "decoded at once";
  // Both rewrites asked for undo, so each adds at least one record.
  ASSERT_GE(GetUndoJournal().UndoCount, 2);
  EXPECT_EQ(GetUndoJournal().Records[static_cast<size_t>(GetUndoJournal().UndoCount - 1)].Kind, 2);
}

}  // namespace
}  // namespace krt
