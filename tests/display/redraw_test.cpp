#include "engine/display/redraw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/geometry/field_codecs.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace redraw_tests {

using namespace krt;

class Redraw : public krt::test::EngineTest {
 protected:
  int OpenDesign() {
    krt::test::DesignBuilder b;
    b.Line2d(0, 0, 1000, 1000);
    b.EndWord();
    std::string path = b.WriteTo("redraw.dgn");
    int instance = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
              instance);
    return instance;
  }
  // Nodes after the master: references carry their slot numbers, rasters none.
  AttachedFileNode* AddReference(InstanceRecord* r, const char* name, int slot) {
    AttachedFileNode* n = AddAttachedFileNode(kKindDgn2d, r, name, kFileModeReadOnly);
    n->Reference = new ReferenceAttachment;
    n->Reference->SlotNumber = slot;
    return n;
  }
  AttachedFileNode* AddRaster(InstanceRecord* r, const char* name) {
    AttachedFileNode* n = AddAttachedFileNode(kKindTiff, r, name, kFileModeReadOnly);
    n->Raster = new RasterAttachment;
    return n;
  }
  std::vector<std::string> DrawOrder(InstanceRecord* r) {
    std::vector<std::string> names;
    for (AttachedFileNode* n : SortFilesForRedraw(r)) names.push_back(n == r->AttachedFiles ? "master" : n->Name);
    return names;
  }
};

TEST_F(Redraw, RastersLieBeneathTheMasterAndReferencesOnTop) {
  InstanceRecord* r = GetInstanceRecord(OpenDesign());
  AddReference(r, "r1", 1);
  AttachedFileNode* ra = AddRaster(r, "ra");
  AddReference(r, "r2", 2);
  AddRaster(r, "rb");
  AttachedFileNode* gone = AddRaster(r, "gone");
  gone->Deleted = 1;

  EXPECT_EQ(DrawOrder(r), (std::vector<std::string>{"ra", "rb", "master", "r1", "r2"}));
  EXPECT_EQ(ra->UpdateSequence, kFirstRasterKey);
  EXPECT_EQ(r->RasterNodeCount, 2);
  // Sequence numbers count the deleted node too.
  EXPECT_EQ(gone->Number, 5);
}

TEST_F(Redraw, DisplayOrderTableReordersBySlot) {
  struct Case {
    std::vector<uint8_t> table;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {{2, 1, 0}, {"ra", "r2", "r1", "master"}},
      // Slot 2 is not in the table: that reference keeps its default key.
      {{1, 0}, {"ra", "r1", "master", "r2"}},
      // A slot met again later does not move its nodes.
      {{0, 2, 0, 1}, {"ra", "master", "r2", "r1"}},
  };
  InstanceRecord* r = GetInstanceRecord(OpenDesign());
  AddReference(r, "r1", 1);
  AddReference(r, "r2", 2);
  AddRaster(r, "ra");
  for (const Case& c : cases) {
    r->UpdateSequence.fill(0);
    for (size_t i = 0; i < c.table.size(); ++i) r->UpdateSequence[i] = c.table[i];
    r->UpdateSequenceRead = 1;
    EXPECT_EQ(DrawOrder(r), c.order);
  }
}

TEST_F(Redraw, KeysTheHostGaveAreKept) {
  InstanceRecord* r = GetInstanceRecord(OpenDesign());
  AttachedFileNode* ref = AddReference(r, "r1", 1);
  AttachedFileNode* raster = AddRaster(r, "ra");
  r->AttachedFiles->UpdateSequence = 5;
  ref->UpdateSequence = -7;
  raster->UpdateSequence = 9;
  r->UpdateSequenceChanged = 1;
  EXPECT_EQ(DrawOrder(r), (std::vector<std::string>{"r1", "master", "ra"}));
}

TEST_F(Redraw, SlotDrawMarksItsFilesAndTheRasters) {
  InstanceRecord* r = GetInstanceRecord(OpenDesign());
  AttachedFileNode* r1 = AddReference(r, "r1", 1);
  AttachedFileNode* r2 = AddReference(r, "r2", 2);
  AttachedFileNode* ra = AddRaster(r, "ra");
  EXPECT_EQ(DrawFilesOfSlot(r, 2), 0);
  EXPECT_EQ(r1->Drawn, 0);
  EXPECT_EQ(r2->Drawn, 1);
  EXPECT_EQ(ra->Drawn, 1);
  EXPECT_EQ(r->AttachedFiles->Drawn, 0);
}

TEST_F(Redraw, NoFileGivesMinusThree) {
  int instance = AllocateInstance();
  EXPECT_EQ(UpdateView(instance, nullptr), kRedrawNoFile);
  EXPECT_TRUE(host_.Texts("done").empty());
}

TEST_F(Redraw, EachUpdateTellsTheHostAndPrintingRecordsNothing) {
  int instance = OpenDesign();
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  SetOutputMode(2);
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  SetOutputMode(0);
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = r->Views[r->CurrentView].get();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Display, nullptr);
  EXPECT_EQ(view->DisplayListState, 0);

  int done = 0;
  for (const auto& call : host_.calls()) {
    if (call.op != "done") continue;
    ++done;
    EXPECT_EQ(call.code, kUpdateCompleteCode);
    EXPECT_EQ(call.text, "update complete");
  }
  EXPECT_EQ(done, 2);
}

}  // namespace redraw_tests

namespace redraw_tests {

// Paints the whole design of a real file into a small headless picture.
class RedrawRealFile : public krt::test::EngineTest {
 protected:
  static constexpr int kW = 320, kH = 240;
  void SetUp() override {
    krt::test::EngineTest::SetUp();
    surface_ = platform::CreateBitmap(kW, kH, 1, 32);
    dc_ = platform::CreateDeviceContext(surface_, {});
  }
  void TearDown() override {
    platform::DeleteDC(dc_);
    platform::DeleteObject(surface_);
    krt::test::EngineTest::TearDown();
  }
  // The instance, painted; 0 when the file did not open.
  int Paint(const std::string& path) {
    FileTypeInfo info;
    int kind = ProbeFileType(0, path.c_str(), &info);
    int instance = AllocateInstance();
    if (!IsDgnKind(kind) ||
        OpenInstance(instance, path.c_str(), kind, -1, kFileModeReadOnly, nullptr) != instance)
      return 0;
    if (PrepareActiveDesign(instance) != 0) return 0;
    ViewRecord* view = View(instance);
    view->PixelRect[2] = kW;
    view->PixelRect[3] = kH;
    double range[6];
    if (ComputeFileExtents(instance, 0, range, 0, nullptr) >= 0 && range[0] <= range[3])
      FitViewToRange(instance, range);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    krt::PaintView(instance, dc_, platform::Rect{0, 0, kW, kH}, nullptr);
    return instance;
  }
  ViewRecord* View(int instance) {
    InstanceRecord* r = GetInstanceRecord(instance);
    return r->Views[r->CurrentView].get();
  }
  platform::BitmapHandle surface_;
  platform::DcHandle dc_;
};

TEST_F(RedrawRealFile, EveryDesignFilePaints) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  for (const char* name : {"canada", "knot_oob", "out", "samp15", "samp27", "samp4", "samp7",
                           "seed3d_omni", "seed_2d", "seed_3d", "smalltest", "tag", "x"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(Paint(dir + "/" + name + ".dgn"), 0);
    CloseAllInstances();
  }
}

// The first line of a 2D file on a shown level lands where its stored end points project.
TEST_F(RedrawRealFile, LinesLandWhereTheirCoordinatesProject) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  for (const char* name : {"smalltest"}) {
    SCOPED_TRACE(name);
    int instance = Paint(dir + "/" + name + ".dgn");
    ASSERT_NE(instance, 0);
    InstanceRecord* r = GetInstanceRecord(instance);
    const ViewRecord* view = View(instance);
    char file_name[kMaxPath];
    std::snprintf(file_name, sizeof file_name, "%s", r->AttachedFiles->Name);
    FileBlock* block = nullptr;
    ASSERT_LE(OpenFileAndGetRecord(instance, file_name, kFileModeReadOnly, 0, 1, &block), kOpenNew);
    int status = 0, position = kFirstElementWord;
    const uint16_t* line = nullptr;
    while (const uint16_t* e = ReadElementAtWord(position, block, &status)) {
      if (status == kReadEndWord) break;
      if (!IsDeletedElement(e[0]) && ElementType(e[0]) == 3 && !(e[0] & 0x0800) && e[1] + 2 >= 26 &&
          r->LevelDisplay[ElementLevel(e[0])]) {
        line = e;
        break;
      }
      position += e[1] + 2;
    }
    ASSERT_NE(line, nullptr) << "no line in the file";
    auto pixel = [&](int word) {
      double x = GetElementLong(line, word), y = GetElementLong(line, word + 2);
      return platform::Point{static_cast<int32_t>((x - view->WindowArea[0]) * view->XScale),
                             static_cast<int32_t>(view->PixelHeight -
                                                  (y - view->WindowArea[1]) * view->YScale)};
    };
    platform::Point a = pixel(18), b = pixel(22);
    platform::Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    platform::ColorRef bg = r->BackgroundColor & 0xFFFFFF;
    bool drawn = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        platform::ColorRef c = platform::GetPixel(dc_, mid.x + dx, mid.y + dy);
        if (c != platform::CLR_INVALID && c != bg) drawn = true;
      }
    EXPECT_TRUE(drawn) << "nothing drawn near pixel " << mid.x << ", " << mid.y;
    CloseAllInstances();
  }
}

}  // namespace redraw_tests
