// The write layer's one gate, below every member: with outside content in charge the design
// writer's appends, rewrites and compression, file creation and the output-file helper refuse
// before any byte moves, and say what they refused; the engine's own work directory and writes
// that stay in memory are not refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/attachments/output_file.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/design_writer.h"
#include "engine/core/directories.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/system_layer.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/content_trust.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

constexpr char kRefusal[] = "Not allowed from outside content: ";

// Opens a one-line design read-write and keeps what the tests compare with: the line's own words,
// ready to be written again, the offsets of the line and of the end word, and the file's bytes.
class TrustGate : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    test::DesignBuilder b;
    line_at_ = b.Line2d(0, 0, 100, 100);
    end_ = b.EndWord();
    const auto& w = b.Words();
    line_.assign(w.begin() + line_at_, w.begin() + end_);
    path_ = b.WriteTo("gate.dgn");
    // Read before the instance opens, so opening and preparing the design must leave the file
    // unchanged too.
    bytes_ = test::ReadWholeFile(path_);
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(OpenInstance(1, path_.c_str(), kKindDgn2d, 0, kFileModeReadWrite, nullptr), 1);
    ASSERT_EQ(PrepareActiveDesign(1), 0);
    r_ = GetInstanceRecord(1);
  }
  // Counts the errors that begin with the refusal prefix, since rfind with position 0 matches only
  // at the start, then clears the host's record. Each call therefore reports only what came after
  // the last one, and other errors are dropped with it.
  size_t Refusals() {
    size_t n = 0;
    for (const std::string& t : host_.Texts("error")) n += t.rfind(kRefusal, 0) == 0;
    host_.Clear();
    return n;
  }

  std::string path_, bytes_;
  std::vector<uint16_t> line_;
  int line_at_ = 0, end_ = 0;
  InstanceRecord* r_ = nullptr;
};

TEST_F(TrustGate, TheDesignWriterRefusesEveryWriteBeforeAByteMoves) {
  AttachedFileNode* node = r_->AttachedFiles;
  FileBlock* file = node->File;
  ElementChain chain;
  ASSERT_GE(LoadElementIntoChain(line_.data(), &chain), 0);
  OutsideContentScope outside;
  struct Case {
    const char* what;
    std::function<int()> write;
    int refused;
  };
  // The writes are wrapped so that building the table runs none of them; they run in the loop, one
  // at a time, with the scope still alive. The expected code depends on the entry point.
  const std::vector<Case> cases = {
      {"append", [&] { ArmElementAppend(); return AppendElement(1, node, line_.data(), 0); }, kAppendRefused},
      {"append chain", [&] { return AppendChainToAttachedFile(1, node, &chain, 0); }, kChainNoHandle},
      {"rewrite", [&] { return RewriteElementAt(1, file, line_at_, line_.data()); }, kRewriteNoHandle},
      {"delete", [&] { return RewriteElementHead(1, line_at_, file, &chain); }, kRewriteNoHandle},
      {"rewrite chain", [&] { return RewriteElementChain(1, line_at_, node, &chain, kRewriteInPlace, 1); },
       kRewriteNoHandle},
      {"cut", [&] { return WriteEndWordAt(1, node, line_at_); }, kRewriteNoHandle},
      {"compress", [&] { return CompressDesign(1); }, kCompressCannotOpen},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.write(), k.refused) << k.what;
    // A write that passes through several members of the writer must still report once, not once
    // at each layer.
    EXPECT_EQ(Refusals(), 1u) << k.what << ": one refusal, naming the file";
    EXPECT_EQ(test::ReadWholeFile(path_), bytes_) << k.what;
  }
  EXPECT_TRUE(file->EndWord == 0 || file->EndWord == end_) << "the end stays where it was";
}

TEST_F(TrustGate, WritesThatStayInMemoryAreNotRefused) {
  // With DisableWrite set the append changes only the copy in memory, so the gate has nothing to
  // refuse and the result is the offset where the end word stood.
  r_->DisableWrite = 1;
  OutsideContentScope outside;
  ArmElementAppend();
  EXPECT_EQ(AppendElement(1, r_->AttachedFiles, line_.data(), 0), end_);
  EXPECT_EQ(Refusals(), 0u);
  EXPECT_EQ(test::ReadWholeFile(path_), bytes_);
}

TEST_F(TrustGate, CreationAndTheOutputHelperAreRefusedOutsideTheWorkDirectory) {
  const std::string target = test::ScratchDir() + "/made.out";
  const std::string kept = test::WriteScratchFile("kept.out", "old bytes");
  // No slash is added, so this lies inside the work directory only if GetWorkDirectory ends its
  // path with a separator.
  const std::string own = GetWorkDirectory() + "gate-own.tmp";
  {
    OutsideContentScope outside;
    EXPECT_EQ(CreateNewFile(target.c_str()), kInvalidHandle);
    EXPECT_EQ(CreateExclusiveFile(target.c_str()), kInvalidHandle);
    EXPECT_FALSE(fs::exists(target));
    // One refusal for each of the two creations. Reading the count also empties the list, which
    // the exact comparisons below depend on.
    EXPECT_EQ(Refusals(), 2u);

    OutputFile out;
    EXPECT_FALSE(out.Begin(kept.c_str()));
    // Commit after a refused Begin fails without a message of its own: the list below holds just
    // the one from Begin.
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(test::ReadWholeFile(kept), "old bytes");
    EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{kRefusal + std::string("writing ") + kept});
    host_.Clear();
    // The plot goes through the same helper, and its refusal says what was asked.
    EXPECT_EQ(BeginPlotOutput(kOutputPlotFile, kept.c_str()), kPlotFileNotCreated);
    EXPECT_EQ(GetOutputMode(), kOutputScreen);
    EXPECT_EQ(test::ReadWholeFile(kept), "old bytes");
    EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{kRefusal + std::string("plotting to ") + kept});
    host_.Clear();

    // The engine's own files: caches and extracted entries live there whoever asked.
    const FileHandle h = CreateNewFile(own.c_str());
    EXPECT_NE(h, kInvalidHandle);
    CloseFileHandle(h);
    EXPECT_EQ(Refusals(), 0u);
  }
  fs::remove(own);
  // The user's own work creates where it likes.
  const FileHandle h = CreateNewFile(target.c_str());
  // The scope has closed, so the same path refused above can now be created.
  EXPECT_NE(h, kInvalidHandle);
  CloseFileHandle(h);
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace krt
