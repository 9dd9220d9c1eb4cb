/*
 * Checks how attribute linkages are read from an element, rewritten in a design, and copied to the
 * active linkage. The free functions are tried on word arrays built in memory, and the methods on
 * a current element bound in an open file. Rewriting linkages can change an element's length, so
 * the tests follow the old position, the new one at the end of the design and the undo record
 * between them. Refused writes are checked by the file's words, the position and the journal
 * staying as they were. Real designs cover elements whose layout the small fixtures do not have.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element_linkages.h"
#include "engine/geometry/field_codecs.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// A line of 26 words, then the linkages given.
std::vector<uint16_t> LineWith(const std::vector<std::vector<uint16_t>>& linkages) {
  // Zero-filled and much longer than the line, which leaves room for the linkages to be appended
  // in place.
  std::vector<uint16_t> e(800, 0);
  e[0] = 3 << 8 | 1;
  // Counts the words after the first two, so the line is 24 + 2 = 26 words long.
  e[1] = 24;
  // The distance from word 16 to the linkages: 16 + 10 = 26, directly behind the line's own words.
  e[15] = 10;
  for (const auto& l : linkages)
    EXPECT_EQ(AppendElementLinkage(e.data(), static_cast<int>(l.size()), l.data()), 0);
  return e;
}

using test::StyleLinkage;

// A read-write design: a line with two linkages of 4 words, the complex chain fixture after it.
class CurrentElementLinkages : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    AllocateUndoJournal("64");
    test::DesignBuilder b;
    test::ElementSpec s;
    s.body.assign(8, 0);
    // Two linkages of 4 words; the low byte 3 counts the words after the first, and the second
    // word is the id.
    s.linkages = {0x1003, 1111, 1, 2, 0x1003, 2222, 3, 4};
    line_ = b.Element(s);
    test::ElementSpec chain;
    chain.type = 12;
    // Counts the words of the whole chain after its first 19. The header has 20 words and the
    // component 26, so this is 27 before the header's linkages are added. The second value is the
    // number of components.
    chain.body = {static_cast<uint16_t>(20 + 26 - 19), 1};
    // The four zero words form the prefix that a complex chain keeps in front of its linkages.
    chain.linkages = {0, 0, 0, 0, 0x1003, 3333, 5, 6};
    // The header's 8 attribute words belong to the chain as well, which makes the count 28 + 26 -
    // 19 = 35.
    chain.body[0] = static_cast<uint16_t>(chain.body[0] + 8);
    chain_ = b.Element(chain);
    // The component has to follow its header directly, because the chain is found by the words
    // that come after the header.
    b.Element(test::ComponentLine2d(0, 0, 9, 9));
    end_ = b.EndWord();
    path_ = b.WriteTo("linkages.dgn");
  }
  // Opens the design as instance 1 and binds the line. The mode decides whether the linkage writes
  // are accepted.
  CurrentElement* Open(int mode) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, mode, nullptr), 1);
    CurrentElement* c = FileCurrentElement(GetInstanceRecord(1));
    c->SetFromFilePosition(File(), line_, Master());
    return c;
  }
  AttachedFileNode* Master() { return GetInstanceRecord(1)->AttachedFiles; }
  FileBlock* File() { return Master()->File; }
  std::vector<uint16_t> Linkages(CurrentElement* c) {
    std::vector<uint16_t> w(kMaxAttributeLinkageWords);
    // A failed read may leave this at -1, which the max below turns into an empty list instead of
    // a huge size.
    int n = -1;
    EXPECT_EQ(c->GetLinkageWords(w.data(), &n), 0);
    w.resize(static_cast<size_t>(std::max(n, 0)));
    return w;
  }
  // Word positions in the design as written; end_ is where a moved element will begin.
  int line_ = 0, chain_ = 0, end_ = 0;
  std::string path_;
};

TEST_F(CurrentElementLinkages, LineStyleLinkageValuesFollowTheirFlags) {
  LineStyleLinkage s;
  // The doubles are stored without gaps for values that are not flagged. Flags 0x09 announce two,
  // the scale and the dash scale, so the gap scale stays 0. The id 70000 does not fit in 16 bits
  // and shows that two words are read.
  std::vector<uint16_t> e = LineWith({StyleLinkage(70000, 0x09, {2.5, 0.75})});
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.StyleId, 70000);
  EXPECT_EQ(s.Scale, 2.5);
  EXPECT_EQ(s.DashScale, 0.75);
  EXPECT_EQ(s.GapScale, 0);

  // Not the element's first linkage, and only the end width.
  const std::vector<uint16_t> fill = {0x1007, kFillColourUserId, 0x0002, 0x0000, 5, 0, 0, 0};
  // Flag 0x40 alone makes the first stored double the end width. Without a flag of its own the
  // scale falls back to 1, not 0.
  e = LineWith({fill, StyleLinkage(-3, 0x40, {1.25})});
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.StyleId, -3);
  EXPECT_EQ(s.Scale, 1.0);
  EXPECT_EQ(s.EndWidth, 1.25);
  EXPECT_EQ(s.StartWidth, 0);

  e = LineWith({});
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleNoAttributeData);
  // With no linkages at all the structure is left zeroed; the fallback scale of 1 applies just
  // when a line style is found.
  EXPECT_EQ(s.Scale, 0);
  e = LineWith({fill});
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleAbsent);
  // A user-data linkage whose length is not a multiple of 4.
  e[26] = 0x1005;
  EXPECT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleMalformed);
}

TEST_F(CurrentElementLinkages, LineStyleReadStaysInsideTheElement) {
  // The linkage claims 64 words but the element ends after 16 of them.
  std::vector<uint16_t> e = LineWith({StyleLinkage(9, 0x79, {1, 2})});
  // The low byte 0x3F is 63, so the linkage claims 64 words.
  e[26] = 0x103F;
  SetElementDouble(e.data(), e[1] + 2, 7.0);  // beyond the element: never read
  LineStyleLinkage s;
  ASSERT_EQ(ReadLineStyleLinkage(e.data(), &s), kLineStyleFound);
  EXPECT_EQ(s.Scale, 1);
  EXPECT_EQ(s.DashScale, 2);
  EXPECT_EQ(s.GapScale, 0);
}

TEST_F(CurrentElementLinkages, RealKnotWithoutLinkagesIsNotReadPast) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/knot_oob.dgn");
  std::string bytes = test::ReadWholeFile(path);
  // The knot starts at word 768 and its length is in the next word, so 770 words are needed before
  // that length can be read.
  ASSERT_GE(bytes.size(), 2u * 770);
  std::vector<uint16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  const uint16_t* knot = words.data() + 768;
  ASSERT_LE(768u + knot[1] + 2, words.size());
  // Copied to exactly its own length, so a read beyond the element would also leave the vector and
  // not land in the next element of the file.
  std::vector<uint16_t> element(knot, knot + knot[1] + 2);
  LineStyleLinkage s;
  EXPECT_EQ(ReadLineStyleLinkage(element.data(), &s), kLineStyleNoAttributeData);
}

TEST_F(CurrentElementLinkages, RemovingTheLinkagesOfOneId) {
  // Linkages of 4, 8 and 4 words, with the id to be removed on both sides of the one that stays.
  std::vector<uint16_t> words = {0x1003, 32494, 1, 0, 0x1007, 65, 2, 0, 9, 0, 0, 0,
                                 0x1003, 32494, 1, 0};
  int count = static_cast<int>(words.size());
  std::vector<uint16_t> before = words;
  EXPECT_EQ(RemoveLinkagesWithId(words.data(), &count, 31225), kNoLinkageOfId);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(words, before);
  // Both matches go in one call: 16 - 4 - 4 leaves 8 words, and the middle linkage moves to the
  // front.
  ASSERT_EQ(RemoveLinkagesWithId(words.data(), &count, 32494), 0);
  ASSERT_EQ(count, 8);
  EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 8),
            std::vector<uint16_t>(before.begin() + 4, before.begin() + 12));
}


TEST_F(CurrentElementLinkages, AppendingMovesTheElementToTheEnd) {
  CurrentElement* c = Open(kFileModeReadWrite);
  ASSERT_EQ(Linkages(c).size(), 8u);
  const uint16_t more[4] = {0x1003, 4444, 7, 8};
  // With a last argument of 1 the new linkage joins those already there. The element grows from 26
  // + 8 = 34 words to 38 and no longer fits its old place.
  ASSERT_EQ(c->WriteLinkages(more, 4, 1), 0);
  EXPECT_TRUE(IsDeletedElement(ReadElementAtWord(line_, File())[0])) << "the old one deleted";
  EXPECT_EQ(c->GetFilePosition(), end_) << "the located element follows the new one";
  const uint16_t* e = ReadElementAtWord(end_, File());
  ASSERT_NE(e, nullptr);
  // The design's end marker has to be written again directly behind the new element.
  EXPECT_EQ(ReadElementAtWord(end_ + ElementLength(e), File())[0], kEndWord);
  std::vector<uint16_t> words = Linkages(c);
  EXPECT_EQ(words, (std::vector<uint16_t>{0x1003, 1111, 1, 2, 0x1003, 2222, 3, 4, 0x1003, 4444,
                                          7, 8}));
  // Deleting the old element and adding the new one make a single journal record, so one undo
  // covers both.
  ASSERT_EQ(GetUndoJournal().UndoCount, 1);
  const UndoRecordData u = ReadUndoRecord(0);
  EXPECT_EQ(u.Kind, 3);
  EXPECT_EQ(u.OldPosition, line_);
  EXPECT_EQ(u.NewPosition, end_);
  ASSERT_FALSE(u.OldImage.Empty() || u.NewImage.Empty());
  EXPECT_FALSE(IsDeletedElement(u.OldImage.Words[0])) << "the old image";
  EXPECT_EQ(u.NewImage.Words[1], e[1]);
}

TEST_F(CurrentElementLinkages, RefusedWritesLeaveTheFileAsItWas) {
  CurrentElement* c = Open(kFileModeReadWrite);
  // A full copy of the design's words, so that a partly made change would show up in the
  // comparison at the end.
  std::vector<uint16_t> before(File()->MemoryWords().begin(), File()->MemoryWords().end());
  // The length in the first word agrees with the count of 6, so the refusal comes from the
  // multiple-of-4 rule alone.
  const uint16_t six[6] = {0x1005, 1, 0, 0, 0, 0};
  EXPECT_EQ(c->WriteLinkages(six, 6, 0), kLinkageNotMultipleOf4);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Linkage Must be Multiple of 4"});
  // More words than an element can hold.
  std::vector<uint16_t> huge(760, 0);
  // Fills the buffer with 190 well-formed linkages of 4 words, which leaves the total size as the
  // sole reason to refuse.
  for (size_t i = 0; i < huge.size(); i += 4) huge[i] = 0x1003;
  EXPECT_EQ(c->WriteLinkages(huge.data(), static_cast<int>(huge.size()), 0), kNoSuchComponent);
  std::vector<uint16_t> after(File()->MemoryWords().begin(), File()->MemoryWords().end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(c->GetFilePosition(), line_);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
}

TEST_F(CurrentElementLinkages, AReadOnlyFileIsNotWritten) {
  CurrentElement* c = Open(kFileModeReadOnly);
  const uint16_t four[4] = {0x1003, 1, 0, 0};
  EXPECT_EQ(c->WriteLinkages(four, 4, 1), kLinkageFileReadOnly);
  // Removing is refused like writing, and it sends the host its own message, so two are expected.
  EXPECT_EQ(c->RemoveLinkages(), kLinkageFileReadOnly);
  EXPECT_EQ(host_.Texts("error"),
            (std::vector<std::string>{"File Not Open for Write", "File Not Open for Write"}));
  EXPECT_EQ(c->GetFilePosition(), line_);
}

TEST_F(CurrentElementLinkages, RemovingKeepsAComplexChainsPrefix) {
  CurrentElement* c = Open(kFileModeReadWrite);
  c->SetFromFilePosition(File(), chain_, Master());
  ASSERT_EQ(Linkages(c).size(), 8u);
  ASSERT_EQ(c->RemoveLinkages(), 0);
  EXPECT_EQ(c->GetType(), 12);
  // Linkage 3333 is gone, but the four prefix words stay, so a complex header does not end up with
  // an empty attribute area.
  EXPECT_EQ(Linkages(c), (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(c->GetComponentCount(), 2) << "the component moved with its header";
  // The line's position is still good: rewriting the chain put it at the end and did not shift the
  // elements before it.
  c->SetFromFilePosition(File(), line_, Master());
  ASSERT_EQ(c->RemoveLinkages(), 0);
  EXPECT_TRUE(Linkages(c).empty());
}

TEST_F(CurrentElementLinkages, TheFlashLinkageIsAppendedOnceAndRemoved) {
  CurrentElement* c = Open(kFileModeReadWrite);
  const std::vector<uint16_t> flash = {0x1003, 32494, 1, 0};
  ASSERT_EQ(c->SetFlashLinkage(1), 0);
  // The second call succeeds without adding anything: 8 words plus one flash linkage make 12, not
  // 16.
  ASSERT_EQ(c->SetFlashLinkage(1), 0);
  std::vector<uint16_t> words = Linkages(c);
  ASSERT_EQ(words.size(), 12u);
  EXPECT_EQ(std::vector<uint16_t>(words.begin() + 8, words.end()), flash);
  ASSERT_EQ(c->SetFlashLinkage(0), 0);
  EXPECT_EQ(Linkages(c).size(), 8u);
  // The element was rewritten last, so it ends where the design ends and starts its own length
  // before that.
  EXPECT_EQ(c->GetFilePosition(), File()->EndWord - ElementLength(c->GetElementWords()));
}

TEST_F(CurrentElementLinkages, AllLinkagesOfAComplexElement) {
  CurrentElement* c = Open(kFileModeReadOnly);
  c->SetFromFilePosition(File(), chain_, Master());
  std::vector<uint16_t> all;
  ASSERT_EQ(c->GetAllLinkageWords(&all), 0);
  // The component has no linkages, so the list is the header's 8 words, prefix included.
  EXPECT_EQ(all, (std::vector<uint16_t>{0, 0, 0, 0, 0x1003, 3333, 5, 6}));
  EXPECT_EQ(c->GetSelectedComponent(), 1) << "the last component stays selected";
  // Once cleared, the element is bound to nothing and the same getter returns an error instead of
  // words.
  c->Clear();
  uint16_t w[4];
  int n = 0;
  EXPECT_EQ(c->GetLinkageWords(w, &n), kNoValidCurrentElement);
}

TEST_F(CurrentElementLinkages, RealTextLinkagesBecomeTheActiveLinkage) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn3d, 0, kFileModeReadOnly, nullptr), 1);
  // The copy takes its words from the current element, so it fails until one has been bound.
  EXPECT_EQ(CopyCurrentElementLinkages(1), kNoValidCurrentElement);
  CurrentElement* c = FileCurrentElement(GetInstanceRecord(1));
  ASSERT_EQ(c->SetFromFilePosition(File(), 1187, Master()), 0);
  const uint16_t* e = c->GetElementWords();
  ASSERT_EQ(CopyCurrentElementLinkages(1), 0);
  const ActiveLinkageBuffer& active = Engine().elements.ActiveLinkage;
  ASSERT_EQ(active.Count, 12);
  // The linkages start at word 16 plus the offset in word 15, and the active linkage has to hold
  // the same 12 words in order.
  EXPECT_TRUE(std::equal(active.Words.begin(), active.Words.begin() + 12, e + 16 + e[15]));
}

TEST_F(CurrentElementLinkages, ARealKnotHasNoLinkageWords) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/knot_oob.dgn");
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), 1);
  CurrentElement* c = FileCurrentElement(GetInstanceRecord(1));
  // The same knot that the in-memory test copies from word 768, reached here through the open
  // file.
  ASSERT_EQ(c->SetFromFilePosition(File(), 768, Master()), 0);
  EXPECT_EQ(c->GetType(), 26);
  EXPECT_TRUE(Linkages(c).empty());
  // The decoded attributes agree with the getter, so the two ways of asking for linkages cannot
  // differ for this element.
  EXPECT_EQ(c->Attributes().LinkageWordCount, 0);
  LineStyleLinkage s;
  EXPECT_EQ(ReadLineStyleLinkage(c->GetElementWords(), &s), kLineStyleNoAttributeData);
  char text[16];
  EXPECT_EQ(c->GetStyleText(text, sizeof text), kNoCustomLineStyle);
}

}  // namespace
}  // namespace krt
