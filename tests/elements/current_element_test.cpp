/*
 * Checks the object that holds a file's current element: there is one per file, it starts empty,
 * and it is filled from a word position. The cases write small 2D designs, open them read-only in
 * instance 1 and reach the object through the instance record. They also show that closing a file
 * frees its object for the next file opened.
 */
#include "engine/elements/current_element.h"

#include <gtest/gtest.h>

#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/elements_state.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

class CurrentElementTest : public test::EngineTest {};

TEST_F(CurrentElementTest, DeletedElementOrEndWordLeavesTheElementEmpty) {
  test::DesignBuilder b;
  int line = b.Line2d(0, 0, 10, 0);
  test::ElementSpec gone;
  gone.deleted = true;
  gone.body.assign(8, 0);
  int deleted = b.Element(gone);
  int end = b.EndWord();
  std::string path = b.WriteTo("current.dgn");
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), 1);
  InstanceRecord* r = GetInstanceRecord(1);
  CurrentElement* current = FileCurrentElement(r);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(FileCurrentElement(r), current) << "one per file";
  EXPECT_EQ(current->CheckFor(), kNoValidCurrentElement);
  FileBlock* file = r->AttachedFiles->File;
  current->SetFromFilePosition(file, line, r->AttachedFiles);
  EXPECT_EQ(current->CheckFor(), 0);
  EXPECT_EQ(current->GetFilePosition(), line);
  // A valid line was set just before, so the first pass shows that a failed set clears the old
  // element instead of keeping it. The end word gives the same result code as a deleted element.
  for (int at : {deleted, end}) {
    EXPECT_EQ(current->SetFromFilePosition(file, at, r->AttachedFiles), kDeletedElement);
    EXPECT_EQ(current->CheckFor(), kNoValidCurrentElement) << "word " << at;
  }
}

TEST_F(CurrentElementTest, ReleasedSettingsHandTheirElementToTheNextFile) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 0);
  b.EndWord();
  std::string first = b.WriteTo("first.dgn"), second = b.WriteTo("second.dgn");
  ASSERT_EQ(AllocateInstance(), 1);
  // Opening the first path again checks that a file seen before gets no entry of its own either.
  for (const std::string& path : {first, second, first}) {
    ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), 1);
    ASSERT_NE(FileCurrentElement(GetInstanceRecord(1)), nullptr);
    CloseInstance(1);
  }
  // Three opens and closes in turn leave one entry; a new one for each open would make three.
  EXPECT_EQ(Engine().elements.FileElements.size(), 1u);
}

}  // namespace
}  // namespace krt
