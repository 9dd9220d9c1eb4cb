#include <gtest/gtest.h>

#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class CurrentElementCore : public test::EngineTest {
 protected:
  CurrentElement* Open(const std::string& path, int kind) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 1);
    return FileCurrentElement(GetInstanceRecord(1));
  }
  AttachedFileNode* Master() { return GetInstanceRecord(1)->AttachedFiles; }
};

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
  for (int at : {3748, 55468}) {
    EXPECT_EQ(c->SetFromFilePosition(file, at, Master()), kDeletedElement) << at;
    EXPECT_EQ(c->CheckFor(), kNoValidCurrentElement) << at;
  }
  c->SetFromFilePosition(file, 1536, Master());
  ASSERT_EQ(c->CheckFor(), 0);
  host_.Clear();
  EXPECT_EQ(c->CheckValid(), 0);
  EXPECT_TRUE(host_.Texts("error").empty());
  EXPECT_EQ(c->GetFileByteOffset(), 3072);
  EXPECT_EQ(file->EndWord, 0) << "the file was not scanned yet";
  EXPECT_EQ(c->GetEndOfFileOffset(), 110936);
}

TEST_F(CurrentElementCore, OnlyComplexChainsAndShapesKeepALinkagePrefix) {
  test::ChainDesign d = test::MakeChainDesign();
  CurrentElement* c = Open(d.builder.WriteTo("prefix.dgn"), kKindDgn2d);
  ASSERT_NE(c, nullptr);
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

}  // namespace
}  // namespace krt
