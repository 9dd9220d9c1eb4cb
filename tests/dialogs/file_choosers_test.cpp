// The redline and create-file choosers: what they propose to the host's chooser, the filter of
// each kind, and a cancelled choice that leaves the caller's path alone.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/file_kind.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_services.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

class FileChoosers : public test::EngineTest {
 protected:
  const test::HostCall& LastSave() {
    static const test::HostCall none;
    for (auto it = host_.calls().rbegin(); it != host_.calls().rend(); ++it)
      if (it->op == "save") return *it;
    return none;
  }
};

TEST_F(FileChoosers, TheRedlineChooserProposesTheNameInTheFolderAndKeepsACancelledPath) {
  host_.QueueSavePath("/data/marks/plan.rdl");
  std::string chosen = "kept";
  EXPECT_EQ(ChooseRedlineFile(platform::Window(), 2, "/old/place/my plan.rdl", "  /data/marks ", &chosen), 0);
  EXPECT_EQ(chosen, "/data/marks/plan.rdl");
  EXPECT_EQ(LastSave().text, "myplan.rdl") << "the last component, blanks taken out";
  EXPECT_EQ(LastSave().folder, "/data/marks");
  EXPECT_EQ(LastSave().caption, "Redline Files(*.RDL)|*.rdl|");
  // Cancelled: 3, the caller's path as it was; without a folder the temporary one.
  chosen = "kept";
  EXPECT_EQ(ChooseRedlineFile(platform::Window(), 2, "plan.rdl", "", &chosen), 3);
  EXPECT_EQ(chosen, "kept");
  EXPECT_EQ(LastSave().folder, GetTempDirectory());
}

TEST_F(FileChoosers, ANewFileTakesTheFilterOfItsKind) {
  struct Case {
    int kind;
    const char* filter;
  };
  const Case cases[] = {{kKindDwg, "Autocad Files(*.DWG)|*.dwg|Dxf(*.dxf)|*.dxf|"},
                        {kKindTiff, "Tiff Files(*.TIF)|*.tif|"},
                        {kKindDgn2d, "Design Files(*.DGN)|*.dgn|"},
                        {kKindV8_3d, "Design Files(*.DGN)|*.dgn|"}};
  for (const Case& k : cases) {
    host_.QueueSavePath("/out/new.file");
    std::string path = "/in/export.tif";
    EXPECT_EQ(ChooseNewFileName(platform::Window(), k.kind, &path, ""), 0) << k.kind;
    EXPECT_EQ(path, "/out/new.file");
    EXPECT_EQ(LastSave().caption, k.filter) << k.kind;
    EXPECT_EQ(LastSave().text, "export.tif");
  }
}

}  // namespace
}  // namespace krt
