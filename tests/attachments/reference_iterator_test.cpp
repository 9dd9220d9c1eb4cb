/*
 * Exercises ReferenceFileIterator, the object that selects one attachment of a master design and
 * reads or changes it. A test writes a master to disk, opens it into slot_, selects an attachment
 * by its zero-based index and then calls the iterator. Results are checked on two sides: the
 * attachment in memory, through the iterator's getters, and the words of the design file, read
 * again after the call. The two can differ on purpose, since some calls change memory only and a
 * refused write still leaves its change in memory.
 */
#include "engine/attachments/reference_iterator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/undo_journal.h"
#include "tests/attachments/reference_fixtures.h"

namespace krt::test {
namespace {

namespace w = reference_word;

// Word and Element read the design from disk again on each call, so they show what has been
// written and not what the iterator holds. Both need OpenWithElement to have run first, because it
// sets element_.
class ReferenceIterator : public ReferenceTest {
 protected:
  // A master whose one attachment element (logical "base", master origin (100, 200, 0))
  // names plan.dgn beside it.
  void OpenWithElement() {
    // Written before the master, so that the file already exists when opening the master runs its
    // load pass.
    WriteReference("plan.dgn", {10});
    const int32_t origin[3] = {100, 200, 0};
    DesignBuilder b;
    b.Raw(AttachmentWords("plan.dgn", "base", origin));
    ASSERT_NE(OpenMaster(&b), nullptr);
    // 0x0509 is the first word of a live attachment element. A deleted one reads 0x8509, the same
    // word with the top bit set, so this search passes over deleted elements.
    element_ = FindElement(DiskWords(), 0x0509);
    ASSERT_GT(element_, 0);
  }
  uint16_t Word(int word) const { return DiskWords()[static_cast<size_t>(element_ + word)]; }
  std::vector<uint16_t> Element() const {
    const std::vector<uint16_t> all = DiskWords();
    // The element's second word counts the words after the first two, hence the + 2: a count of
    // 649 means 651 words in all.
    return {all.begin() + element_, all.begin() + element_ + all[static_cast<size_t>(element_) + 1] + 2};
  }
  // Position of the first attachment element, in words. It is not updated when a rewrite moves the
  // element, so Word(0) then reads the deleted one left behind.
  int element_ = 0;
};

TEST_F(ReferenceIterator, WithoutASelectionEveryOperationGivesMinusOneAndChangesNothing) {
  OpenWithElement();
  ReferenceFileIterator it(slot_);
  EXPECT_EQ(it.GetCount(), 1);
  // With one attachment the only valid index is 0. The failed Select leaves nothing selected,
  // which the rest of the test relies on.
  EXPECT_EQ(it.Select(1), kRefNothingSelected);
  EXPECT_EQ(it.attachment(), nullptr);
  const std::vector<uint16_t> before = DiskWords();
  const Point3d p[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  std::vector<Point3d> points;
  std::string text;
  // Level 3 is well inside the bound on purpose: a level out of range gives the same code as a
  // missing selection and would hide the reason for the refusal.
  const std::vector<std::pair<const char*, std::function<int()>>> operations = {
      {"SetOnOff", [&] { return it.SetOnOff(0); }},
      {"SetLocateOnOff", [&] { return it.SetLocateOnOff(0); }},
      {"SetLevelOnOff", [&] { return it.SetLevelOnOff(3, 0); }},
      {"SetLevels", [&] { return it.SetLevels("1"); }},
      {"GetLevels", [&] { return it.GetLevels(&text); }},
      {"GetLevelOnOff", [&] { return it.GetLevelOnOff(3); }},
      {"GetOnOffStatus", [&] { return it.GetOnOffStatus(); }},
      {"GetErrorText", [&] { return it.GetErrorText(&text); }},
      {"GetClipBoundary", [&] { return it.GetClipBoundary(&points); }},
      {"GetClipMaskCount", [&] { return it.GetClipMaskCount(); }},
      {"GetClipMask", [&] { return it.GetClipMask(&points, 0); }},
      {"AddClipMask", [&] { return it.AddClipMask(p, 3); }},
      {"DeleteClipMask", [&] { return it.DeleteClipMask(0); }},
      {"SetClipBoundary", [&] { return it.SetClipBoundary(p, 3); }},
      {"Scale", [&] { return it.Scale(p[1], 2); }},
      {"Move", [&] { return it.Move(p[0], p[1]); }},
      {"Fit", [&] { return it.Fit(); }},
      {"Redraw", [&] { return it.Redraw(); }},
      {"Reload", [&] { return it.Reload(); }},
      {"Detach", [&] { return it.Detach(nullptr, nullptr); }},
      {"SaveAttachment", [&] { return it.SaveAttachment(); }},
  };
  for (const auto& [name, run] : operations) EXPECT_EQ(run(), kRefNothingSelected) << name;
  EXPECT_EQ(DiskWords(), before);
  EXPECT_EQ(it.GetCount(), 1);
  // GetFileName stands outside the table because it answers 0 with an empty text here, not the
  // missing-selection code.
  EXPECT_EQ(it.GetFileName(&text), 0);
  EXPECT_EQ(text, "");
  // RewriteAttachment itself names the missing selection as a refused write.
  EXPECT_EQ(it.RewriteAttachment(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0), kRefWriteRefused);
}

TEST_F(ReferenceIterator, LevelsAreBoundedAndSetLevelsReadsEachPieceUpToItsFirstNonDigit) {
  OpenWithElement();
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  // The setter takes a level that the getter cannot report: 70 is accepted, yet reading it gives
  // -1. Level 73 is refused with the missing-selection code although an attachment is selected.
  EXPECT_EQ(it.SetLevelOnOff(70, 1), 0) << "accepted up to the level bound";
  EXPECT_EQ(it.GetLevelOnOff(70), -1);
  EXPECT_EQ(it.SetLevelOnOff(73, 1), kRefNothingSelected);
  {
    // Switched on before the second iterator is made and off again after its last call, so the
    // calls on the first iterator further down run under the ordinary bound.
    host_.SetRunsInPlugin(true);
    ReferenceFileIterator plugin(slot_);
    ASSERT_EQ(plugin.Select(0), 0);
    EXPECT_EQ(plugin.SetLevelOnOff(64, 1), kRefNothingSelected) << "the plug-in takes levels 0-63";
    EXPECT_EQ(plugin.SetLevelOnOff(63, 1), 0);
    host_.SetRunsInPlugin(false);
  }
  // Taken after the setters above, so that only SetLevels lies between the two readings of the
  // file.
  const std::vector<uint16_t> before = DiskWords();
  // The list replaces the levels that were on before. The piece "10-12" is read up to the dash and
  // gives level 10 alone; 11 and 12 stay off.
  ASSERT_EQ(it.SetLevels("1,3,10-12"), 0);
  std::string levels;
  ASSERT_EQ(it.GetLevels(&levels), 0);
  EXPECT_EQ(levels, "1,3,10");
  EXPECT_EQ(DiskWords(), before) << "memory only";
  // A setter writes the level mask: level n is bit n - 1 of the first mask.
  ASSERT_EQ(it.SetLevelOnOff(2, 1), 0);
  // Levels 1, 2, 3 and 10 give 0x0207. Only level 2 was set by this call; the others come from
  // SetLevels, whose change reaches the disk with the first setter that writes.
  EXPECT_EQ(Word(w::kLevelMasks), (1 << 0) | (1 << 1) | (1 << 2) | (1 << 9));
  EXPECT_EQ(Word(w::kLevelMasks + 4), 0xFFFF) << "the other views' masks stay";
}

TEST_F(ReferenceIterator, FileNamesAreRefusedWhereTheyDoNotFitLogicalNamesAreCut) {
  OpenWithElement();
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  const std::vector<uint16_t> before = Element();
  // Comparing the whole element also shows that the logical name and description passed along with
  // the refused name were not written.
  EXPECT_EQ(it.RewriteAttachment(std::string(65, 'p').c_str(), "L", "about", nullptr, nullptr, nullptr, 0, 0, 0, 0),
            kRefWriteRefused);
  EXPECT_EQ(Element(), before) << "a name of 65 characters is not cut into the element";
  const std::string path(64, 'p');
  const std::string logical(30, 'L');
  ASSERT_EQ(it.RewriteAttachment(path.c_str(), logical.c_str(), "about", nullptr, nullptr, nullptr, 0, 0, 0, 0), 0);
  const std::vector<uint16_t> e = Element();
  EXPECT_EQ(e[w::kStoredNameLength], 64);
  // Two characters share a word, so 64 of them fill words 0 to 31 and this is the last one. The 22
  // characters kept of the logical name end in word 10 in the same way.
  EXPECT_EQ(e[w::kStoredName + 31], 'p' | 'p' << 8);
  EXPECT_EQ(e[w::kLogicalLength], 22);
  EXPECT_EQ(e[w::kLogical + 10], 'L' | 'L' << 8);
  EXPECT_EQ(e[w::kDescriptionLength], 5);
  std::string text;
  it.GetLogical(&text);
  EXPECT_EQ(text, std::string(22, 'L'));
  EXPECT_EQ(it.GetFileName(&text), 0);
  EXPECT_EQ(text, path);
  // Found with small letters though capitals are stored: the lookup ignores case, but it needs the
  // name as it was cut.
  EXPECT_EQ(it.FindByLogical(std::string(22, 'l')), 0);
}

TEST_F(ReferenceIterator, MasksAddUpToTheTableAndALongerBoundaryTakesANewElement) {
  OpenWithElement();
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  ASSERT_EQ(it.attachment()->ClipVertexCount, 5);
  std::vector<Point3d> points;
  // x grows by one from point to point, so a dropped or shifted vertex shows when the mask is read
  // back.
  for (int i = 0; i < 97; ++i) points.push_back({100.0 + i, 200.0 + (i % 2) * 7, 0});
  // A mask costs its points plus one break vertex. With the 5 of the boundary, 97 points would
  // need 103 vertices and are refused, while 95 need 101 and fit.
  EXPECT_EQ(it.AddClipMask(points.data(), 97), kRefTooManyVertices);
  EXPECT_EQ(it.AddClipMask(points.data(), 0), kRefNoMaskPoints);
  EXPECT_EQ(it.attachment()->ClipVertexCount, 5);

  const int undo = GetUndoCount();
  ASSERT_EQ(it.AddClipMask(points.data(), 95), 0);
  EXPECT_EQ(it.attachment()->ClipVertexCount, 101);
  EXPECT_EQ(it.GetClipMaskCount(), 1);
  std::vector<Point3d> back;
  ASSERT_EQ(it.GetClipMask(&back, 0), 0);
  ASSERT_EQ(back.size(), 95u);
  for (size_t i = 0; i < back.size(); ++i) {
    // Exact comparison works because the coordinates are whole numbers, which the element's
    // integers hold without loss.
    EXPECT_EQ(back[i].x, points[i].x) << i;
    EXPECT_EQ(back[i].y, points[i].y) << i;
  }
  EXPECT_EQ(it.GetClipMask(&back, 1), kRefBadMaskIndex);

  // The old element is deleted, the new one holds all 101 vertices: one undo record.
  EXPECT_EQ(GetUndoCount(), undo + 1);
  const std::vector<uint16_t> all = DiskWords();
  EXPECT_EQ(all[static_cast<size_t>(element_)], 0x8509);
  const int moved = FindElement(all, 0x0509);
  ASSERT_GT(moved, element_);
  // 245 words are counted before the vertices and each vertex takes four, two for x and two for y:
  // 245 + 404 = 649.
  EXPECT_EQ(all[static_cast<size_t>(moved) + 1], 245 + 4 * 101);
  EXPECT_EQ(all[static_cast<size_t>(moved) + w::kVertexCount], 101);
  // Vertices 0 to 4 are the boundary, so vertex 5 is the break that separates it from the mask.
  // Both its coordinates carry the marker.
  EXPECT_EQ(GetElementLong(all.data() + moved, w::kVertices + 4 * 5), kClipBreakMarker);
  EXPECT_EQ(GetElementLong(all.data() + moved, w::kVertices + 4 * 5 + 2), kClipBreakMarker);
  EXPECT_EQ(all[static_cast<size_t>(moved) + 245 + 4 * 101 + 2], 0xFFFF) << "nothing written past it";
  // Undone, the file holds the old element alone again.
  UndoLastChange(slot_);
  EXPECT_EQ(Word(0), 0x0509);
  EXPECT_EQ(FindElement(DiskWords(), 0x0509, element_ + 1), -1);
  RedoLastChange(slot_);
  EXPECT_EQ(Word(0), 0x8509);

  // Opening the file again proves that the mask can be rebuilt from the element and was not just
  // kept in memory.
  ASSERT_NE(Reopen(kFileModeReadWrite), nullptr);
  ReferenceFileIterator again(slot_);
  ASSERT_EQ(again.Select(0), 0);
  EXPECT_EQ(again.attachment()->ClipVertexCount, 101);
  EXPECT_EQ(again.attachment()->ElementPosition, moved);
  ASSERT_EQ(again.GetClipMask(&back, 0), 0);
  EXPECT_EQ(back.size(), 95u);
  // Deleting the mask fits the element in place.
  EXPECT_EQ(again.DeleteClipMask(1), kRefBadMaskIndex);
  ASSERT_EQ(again.DeleteClipMask(0), 0);
  EXPECT_EQ(again.GetClipMaskCount(), 0);
  EXPECT_EQ(FindElement(DiskWords(), 0x0509), moved);
  EXPECT_EQ(Word(0) , 0x8509);
  // The break goes with the mask: 101 - 95 - 1 = 5.
  EXPECT_EQ(DiskWords()[static_cast<size_t>(moved) + w::kVertexCount], 5);
}

TEST_F(ReferenceIterator, ScaleAndMoveRewriteTheMasterOrigin) {
  OpenWithElement();
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  // Scaling about the master origin itself leaves the origin where it is and changes only the
  // scale.
  ASSERT_EQ(it.Scale({100, 200, 0}, 2), 0);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin), 100);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin + 2), 200);
  EXPECT_EQ(GetElementDouble(Element().data(), w::kScale), 2.0);
  // The second argument is the new scale, not a factor. Going from 2 to 1 halves the distance to
  // the fixed point (0, 0), so (100, 200) becomes (50, 100).
  ASSERT_EQ(it.Scale({0, 0, 0}, 1), 0);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin), 50);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin + 2), 100);
  // The stored origin is in whole units and the fraction is dropped: 50 + 10.7 gives 60, and 100 -
  // 5 gives 95.
  ASSERT_EQ(it.Move({0, 0, 0}, {10.7, -5, 0}), 0);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin), 60);
  EXPECT_EQ(GetElementLong(Element().data(), w::kMasterOrigin + 2), 95);
}

TEST_F(ReferenceIterator, RewriteIsRefusedOnAReadOnlyMasterAndForAnElementElsewhere) {
  OpenWithElement();
  {
    // Kept in a block of its own so that this iterator is gone before the master is reopened
    // below.
    ReferenceFileIterator it(slot_);
    ASSERT_EQ(it.Select(0), 0);
    FileBlock elsewhere;
    it.attachment()->ElementFile = &elsewhere;
    EXPECT_EQ(it.RewriteAttachment(nullptr, "x", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0), kRefElementElsewhere);
    // Put back to null so that the next call gets as far as the write check, and so that no
    // pointer to the local block is left in the attachment.
    it.attachment()->ElementFile = nullptr;
    record_->DisableWrite = 1;
    EXPECT_EQ(it.RewriteAttachment(nullptr, "x", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0), kRefWriteRefused);
    record_->DisableWrite = 0;
  }
  const std::vector<uint16_t> before = DiskWords();
  ASSERT_NE(Reopen(kFileModeReadOnly), nullptr);
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.RewriteAttachment(nullptr, "x", nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0), kRefWriteRefused);
  EXPECT_EQ(it.SetOnOff(0), kRefWriteRefused);
  EXPECT_EQ(it.GetOnOffStatus(), 0) << "memory changes all the same";
  EXPECT_EQ(DiskWords(), before);
}

TEST_F(ReferenceIterator, SessionReferencesAreFoundAndDetached) {
  WriteReference("plan.dgn", {10});
  WriteReference("other.dgn", {20});
  ASSERT_NE(OpenMaster(), nullptr);
  // Attached from text to a master without elements, so these references live in memory only.
  // Their order of attachment gives the indexes 0 and 1.
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=plan.dgn,LOGICAL=one,DESCRIPTION=the plan", 0), 0);
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=other.dgn,LOGICAL=two", 0), 0);
  ReferenceFileIterator it(slot_);
  EXPECT_EQ(it.GetCount(), 2);
  EXPECT_EQ(it.FindByLogical("TWO"), 1);
  EXPECT_EQ(it.FindByName("OTHER.dgn"), 1);
  EXPECT_EQ(it.FindByName("none.dgn"), -1);
  ASSERT_EQ(it.Select(0), 0);
  std::string text;
  EXPECT_EQ(it.GetDescription(&text), 0);
  EXPECT_EQ(text, "the plan");
  EXPECT_EQ(it.GetFoundStatus(), 1);
  EXPECT_EQ(it.GetNoClipFlag(), 1);
  EXPECT_EQ(it.SetOnOff(0), 0) << "no element: the change stays in memory";
  int32_t position = -1;
  FileBlock* file = nullptr;
  ASSERT_EQ(it.Detach(&position, &file), 0);
  EXPECT_EQ(position, 0);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(it.GetCount(), 1);
  // Selected anew after the detach: the remaining reference has moved down from index 1 to index
  // 0.
  ASSERT_EQ(it.Select(0), 0);
  EXPECT_EQ(it.GetLogical(&text), 0);
  EXPECT_EQ(text, "two");
}

}  // namespace
}  // namespace krt::test
