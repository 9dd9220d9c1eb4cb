/*
 * Tests the redraw of a view, from the order of the attached files to the pixels that result. The
 * first fixture hangs file nodes on a small design and checks drawing order, return codes and host
 * messages. The second opens, sizes, fits and paints a file into a 320 x 240 surface, in that
 * order, because the fit needs the view's pixel size and the paint needs the fitted view. The
 * third builds on that painting to look at settings a redraw changes for one file and puts back,
 * at erasing, a package's notice and the extents.
 */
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
#include "engine/core/stream_store.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/geometry/field_codecs.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"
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
    // Nodes are numbered in the order they are added, so the order of these calls in a test
    // matters. The attachment made here is handed to the node; the tests do not delete it.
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
  // Sorting also writes to the record: it sets the nodes' keys and numbers and the raster count,
  // which tests read after calling this. The master is listed under a fixed name because its own
  // is the path of a scratch file.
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
  // Marked before the sort, which then has to leave the node out of the order.
  gone->Deleted = 1;

  EXPECT_EQ(DrawOrder(r), (std::vector<std::string>{"ra", "rb", "master", "r1", "r2"}));
  // Rasters get their keys upwards from this value in the order they were attached, which is why
  // ra comes before rb.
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
  // An entry is a slot number, with 0 for the master, and the position in the table gives the
  // drawing order. So {2, 1, 0} draws r2, then r1, then the master. The raster has no slot and
  // stays beneath them in each case.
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
    // Wipes the previous case. The zeros left behind the new entries name slot 0 again, which has
    // no effect, since each table already holds a 0 and a slot met again does not move.
    r->UpdateSequence.fill(0);
    for (size_t i = 0; i < c.table.size(); ++i) r->UpdateSequence[i] = c.table[i];
    // Marks the table as present, standing in for one that was read from the design.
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
  // Tells the sort to go by the keys set above instead of giving out its own. They are sorted
  // upwards, -7, 5, 9, so here even a raster can lie on top of the master.
  r->UpdateSequenceChanged = 1;
  EXPECT_EQ(DrawOrder(r), (std::vector<std::string>{"r1", "master", "ra"}));
}

TEST_F(Redraw, SlotDrawMarksItsFilesAndTheRasters) {
  InstanceRecord* r = GetInstanceRecord(OpenDesign());
  AttachedFileNode* r1 = AddReference(r, "r1", 1);
  AttachedFileNode* r2 = AddReference(r, "r2", 2);
  AttachedFileNode* ra = AddRaster(r, "ra");
  // Slot 2 selects r2 alone among the references. Rasters have no slot and are drawn along with
  // it, while the master, being slot 0, is left for its own turn.
  EXPECT_EQ(DrawFilesOfSlot(r, 2), 0);
  EXPECT_EQ(r1->Drawn, 0);
  EXPECT_EQ(r2->Drawn, 1);
  EXPECT_EQ(ra->Drawn, 1);
  EXPECT_EQ(r->AttachedFiles->Drawn, 0);
}

TEST_F(Redraw, NoFileGivesMinusThree) {
  // The instance is allocated but no file is opened in it, so the redraw gives up before it
  // reports anything to the host.
  int instance = AllocateInstance();
  EXPECT_EQ(UpdateView(instance, nullptr), kRedrawNoFile);
  EXPECT_TRUE(host_.Texts("done").empty());
}

TEST_F(Redraw, EachUpdateTellsTheHostAndPrintingRecordsNothing) {
  int instance = OpenDesign();
  // The redraw returns a file-opening code, and results up to kOpenNew are taken as success.
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  SetOutputMode(2);
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  // Back to the screen before the state is read, and for the third update below.
  SetOutputMode(0);
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = r->Views[r->CurrentView].get();
  ASSERT_NE(view, nullptr);
  // The screen recorded the picture; printing drew directly and left it as it was.
  ASSERT_NE(view->Display, nullptr);
  EXPECT_EQ(view->PictureValid, 1);
  EXPECT_EQ(view->DisplayListState, 0);
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  // The valid picture from the first update is now in use again, which shows as a change of this
  // state from 0 to 2.
  EXPECT_EQ(view->DisplayListState, 2);

  int done = 0;
  for (const auto& call : host_.calls()) {
    if (call.op != "done") continue;
    ++done;
    EXPECT_EQ(call.code, kUpdateCompleteCode);
    EXPECT_EQ(call.text, "update complete");
  }
  // One message per update, the printed one included.
  EXPECT_EQ(done, 3);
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
    // The fixture's own drawing objects are released before the engine is shut down, the context
    // ahead of its bitmap.
    platform::DeleteDC(dc_);
    platform::DeleteObject(surface_);
    krt::test::EngineTest::TearDown();
  }
  // The instance, painted; 0 when the file did not open.
  int Paint(const std::string& path) {
    FileTypeInfo info;
    // The file's content decides between 2D and 3D, and the kind is needed again below to choose
    // how the view is fitted.
    int kind = ProbeFileType(0, path.c_str(), &info);
    int instance = AllocateInstance();
    if (!IsDgnKind(kind) ||
        OpenInstance(instance, path.c_str(), kind, -1, kFileModeReadOnly, nullptr) != instance)
      return 0;
    // Has to succeed before the view is looked up on the next line, since no view is opened
    // explicitly here. On an early return painted_ keeps its former value.
    if (PrepareActiveDesign(instance) != 0) return 0;
    ViewRecord* view = View(instance);
    // Rectangle and size are both set and must agree. They come before the fit, because the scale
    // depends on how many pixels the design has to fill.
    view->PixelRect[2] = kW;
    view->PixelRect[3] = kH;
    view->PixelWidth = kW;
    view->PixelHeight = kH;
    // Left empty, so that a file giving no extents is not fitted to whatever the stack held; a 3D
    // view is fitted by the engine, to the range as its rotation shows it.
    double range[6] = {1, 1, 1, -1, -1, -1};
    const int fit = kind == kKindDgn3d ? 1 : 0;
    // The range holds the three lows, then the three highs. If the file gives no extents, the
    // starting 1 and -1 remain, range[0] <= range[3] fails and the view is left as it is. In 3D
    // the call above has already fitted the view.
    if (ComputeFileExtents(instance, fit, range, 0, nullptr) >= 0 && !fit && range[0] <= range[3])
      FitViewToRange(instance, range);
    RequestViewUpdate(instance, kUpdateFullRedraw);
    painted_ = krt::PaintView(instance, dc_, platform::Rect{0, 0, kW, kH}, nullptr);
    return instance;
  }
  // Pixels of the picture other than the background.
  int Ink(int instance) const {
    // The mask drops the top byte on both sides, so that only red, green and blue are compared.
    // The colour comes from the instance, so the count has to be taken before it is closed.
    platform::ColorRef bg = GetInstanceRecord(instance)->BackgroundColor & 0xFFFFFF;
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((platform::GetPixel(dc_, x, y) & 0xFFFFFF) != bg) ++n;
    return n;
  }
  // Result of the last PaintView; -1 until a paint has been reached, so that it cannot be mistaken
  // for the 0 of success.
  int painted_ = -1;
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
    int instance = Paint(dir + "/" + name + ".dgn");
    ASSERT_NE(instance, 0);
    EXPECT_EQ(painted_, 0);
    // The empty seeds hold nothing to draw; knot_oob.dgn holds only a lone B-spline knot, which
    // draws nothing. canada.dgn's elements all lie on level 0, which counts toward the extents.
    const std::string n = name;
    // The first test asks for names beginning with "seed_". That takes in seed_2d and seed_3d but
    // not seed3d_omni, which therefore has to show some ink.
    bool nothing = n.rfind("seed_", 0) == 0 || n == "knot_oob";
    if (!nothing) {
      EXPECT_GT(Ink(instance), 0);
    }
    // The surface is shared by the files of the loop, so the next full redraw has to cover this
    // picture with its own background.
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
    // Positions count 16-bit words. An element's second word gives the number of words after the
    // first two, so the next one begins e[1] + 2 further on.
    while (const uint16_t* e = ReadElementAtWord(position, block, &status)) {
      if (status == kReadEndWord) break;
      // The end points take up words 18 to 25, four values of two words each, hence the minimum of
      // 26 words. A line on a hidden level would not be painted and cannot serve for the check.
      if (!IsDeletedElement(e[0]) && ElementType(e[0]) == 3 && !(e[0] & 0x0800) && e[1] + 2 >= 26 &&
          r->LevelDisplay[ElementLevel(e[0])]) {
        line = e;
        break;
      }
      position += e[1] + 2;
    }
    ASSERT_NE(line, nullptr) << "no line in the file";
    // The same mapping as the view's: subtract the window's low corner, then scale. Rows count
    // downwards while design y counts upwards, so y is taken from the pixel height.
    auto pixel = [&](int word) {
      double x = GetElementLong(line, word), y = GetElementLong(line, word + 2);
      return platform::Point{static_cast<int32_t>((x - view->WindowArea[0]) * view->XScale),
                             static_cast<int32_t>(view->PixelHeight -
                                                  (y - view->WindowArea[1]) * view->YScale)};
    };
    platform::Point a = pixel(18), b = pixel(22);
    // The middle is tested rather than an end, which could lie right on the border of the picture.
    // The 3 x 3 pixels around it allow for a rounding difference of one.
    platform::Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    platform::ColorRef bg = r->BackgroundColor & 0xFFFFFF;
    bool drawn = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        platform::ColorRef c = platform::GetPixel(dc_, mid.x + dx, mid.y + dy);
        // GetPixel gives CLR_INVALID outside the surface. That value differs from the background
        // too and would otherwise pass for ink.
        if (c != platform::CLR_INVALID && c != bg) drawn = true;
      }
    EXPECT_TRUE(drawn) << "nothing drawn near pixel " << mid.x << ", " << mid.y;
    CloseAllInstances();
  }
}

}  // namespace redraw_tests

namespace redraw_tests {

// The steps of a redraw around the drawing itself, on a real picture.
class RedrawSteps : public RedrawRealFile {
 protected:
  // A 2D design of one line on level 1, written under the name.
  std::string LineDesign(const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    krt::test::DesignBuilder b;
    b.Line2d(x1, y1, x2, y2);
    b.EndWord();
    return b.WriteTo(name);
  }
};

TEST_F(RedrawSteps, ARotated3DViewFittedToOutDgnShowsEveryElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  int instance = AllocateInstance();
  // The kind is passed directly, without probing, so that the file goes through the 3D path.
  ASSERT_EQ(OpenInstance(instance, path.c_str(), kKindDgn3d, -1, kFileModeReadOnly, nullptr), instance);
  ASSERT_EQ(PrepareActiveDesign(instance), 0);
  ViewRecord* view = View(instance);
  view->PixelRect[2] = view->PixelWidth = kW;
  view->PixelRect[3] = view->PixelHeight = kH;
  double range[6];
  // With 1 as second argument the call fits the view itself, so the range is not used afterwards.
  // It has to come before the paint and the window test below.
  ASSERT_GE(ComputeFileExtents(instance, 1, range, 0, nullptr), 0);
  RequestViewUpdate(instance, kUpdateFullRedraw);
  ASSERT_EQ(krt::PaintView(instance, dc_, platform::Rect{0, 0, kW, kH}, nullptr), 0);

  // Its line, line string, arc and ellipse each pass the view's window: none is culled.
  InstanceRecord* r = GetInstanceRecord(instance);
  ElementIndex* index = r->AttachedFiles->PositionIndex;
  ASSERT_NE(index, nullptr);
  index->ComputeWindowBox();  // and back to the first entry, as a scan starts
  FileBlock* f = r->AttachedFiles->File;
  int tested = 0, status = 0;
  // The entries are tested in file order, matching the index that was set back to its first entry
  // above. The loop also passes over elements that are not tested.
  for (int p = kFirstElementWord; const uint16_t* e = ReadElementAtWord(p, f, &status); p += e[1] + 2) {
    if (status == kReadEndWord) break;
    int type = ElementType(e[0]);
    // Components belong to a complex element and are not counted on their own. The four types are
    // line, line string, ellipse and arc, and the file has one of each outside complex elements.
    if (IsComplexComponent(e[0]) || !(type == 3 || type == 4 || type == 15 || type == 16)) continue;
    ++tested;
    EXPECT_EQ(index->TestEntryInWindow(p), kIndexPasses) << "type " << type << " at word " << p;
  }
  EXPECT_EQ(tested, 4);
  // A single line from corner to corner of 320 x 240 colours about 320 pixels, so more than 500
  // takes several elements spread over the picture.
  EXPECT_GT(Ink(instance), 500) << "lines across the picture, not one curve";
}

TEST_F(RedrawSteps, EachNodeDrawsInItsOwnLevelSymbologyAndColoursAndTheFilesComeBack) {
  int instance = Paint(LineDesign("master.dgn", 0, 0, 1000, 1000));
  ASSERT_NE(instance, 0);
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings& s = *r->Settings;
  // The file's own table and the reference's get different values, so that the entry found later
  // in LevelSymbology tells whose table was put in force.
  s.FileLevelSymbology[0] = 0x1111;
  s.FileLevelSymbologySwitches = 1;
  AttachedFileNode* node = AddAttachedFileNode(kKindDgn2d, r, LineDesign("ref.dgn", 0, 0, 10, 10).c_str(),
                                               kFileModeReadOnly);
  node->Reference = new ReferenceAttachment;
  node->Reference->DisplayFlag = 1;
  node->Reference->LevelDisplay.fill(1);
  node->Reference->LevelSymbology[0] = 0x2222;
  node->Reference->LevelSymbologySwitches = 6;
  // Reference display has to be on as well as the node's own flag; with it off the file would not
  // be opened and none of the checks below could hold.
  r->ReferenceOptions[1] = 1;

  // Drawing one node does not put the settings back afterwards, so they can still be read here.
  // The next draw sets up its own, and UpdateView restores them at its end.
  DrawAttachedFile(node, r, kDrawFile);
  EXPECT_EQ(s.LevelSymbology[0], 0x2222) << "the reference's own table while it is drawn";
  EXPECT_EQ(s.LevelSymbologySwitches, 6);
  ASSERT_NE(node->File, nullptr);
  EXPECT_EQ(node->File->ReferenceFile, 1);
  EXPECT_EQ(r->AttachedFiles->File->ReferenceFile, 0);

  s.AlternateColorTable[3] = {1, 2, 3};
  // With the switch on, a draw takes its colours from the alternate table, so entry 3 has to turn
  // up in the drawing colours.
  s.UseAlternateColors = 1;
  DrawAttachedFile(r->AttachedFiles, r, kDrawFile);
  EXPECT_EQ(s.LevelSymbology[0], 0x1111) << "the next node starts from the file's own";
  EXPECT_EQ(s.ColorTables[kDrawingColors][3], s.AlternateColorTable[3]);

  s.UseAlternateColors = 0;
  s.LocateMarkerShown = 1;
  // A whole redraw goes through the master and the reference and has to end with the file's own
  // symbology and the master's colours in force, not with those of the node drawn last.
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  EXPECT_EQ(s.LevelSymbology[0], 0x1111);
  EXPECT_EQ(s.LevelSymbologySwitches, 1);
  EXPECT_EQ(s.ColorTables[kDrawingColors], s.ColorTables[kMasterColors]);
  EXPECT_EQ(s.LocateMarkerShown, 0) << "the redraw paints over the marker";
  CloseAllInstances();
}

TEST_F(RedrawSteps, AReferenceIsNotOpenedWithReferenceDisplayOffAndErasingDrawsTheBackground) {
  int instance = Paint(LineDesign("erase.dgn", 0, 0, 1000, 1000));
  ASSERT_NE(instance, 0);
  InstanceRecord* r = GetInstanceRecord(instance);
  AttachedFileNode* node = AddAttachedFileNode(kKindDgn2d, r, LineDesign("hidden.dgn", 0, 0, 10, 10).c_str(),
                                               kFileModeReadOnly);
  node->Reference = new ReferenceAttachment;
  node->Reference->DisplayFlag = 1;
  // The node's own flag is on, so it is this switch alone that keeps the file from being opened.
  // The call still returns 0, as skipping a file is no error.
  r->ReferenceOptions[1] = 0;
  EXPECT_EQ(DrawAttachedFile(node, r, kDrawFile), 0);
  EXPECT_EQ(node->File, nullptr) << "reference display off: the file is not even opened";

  int drawn = Ink(instance);
  // Makes sure there is something to erase; otherwise the zero expected at the end would prove
  // nothing.
  ASSERT_GT(drawn, 0);
  ViewRecord* view = View(instance);
  // DrawAttachedFile is called without PaintView around it, so the context it draws on has to be
  // set by hand.
  view->Dc = dc_;
  EXPECT_EQ(DrawAttachedFile(r->AttachedFiles, r, kEraseFile), 0);
  EXPECT_EQ(Ink(instance), 0) << "the line is drawn again in the background colour";
  CloseAllInstances();
}

TEST_F(RedrawSteps, APackagesNoticeIsWrittenAtTheTopLeft) {
  std::string design = LineDesign("noticed.dgn", 5000, 5000, 5001, 5001);
  std::string bytes = krt::test::PackageWriter().AddFile(kKindDgn2d, "noticed.dgn", design).Bytes();
  krt::test::PackageWriter::PutLe32(bytes, 1296, 1);
  // Six characters replace six, so the length and everything behind them stay in place. Both
  // changes are made in the finished bytes before they are written; that they took effect is
  // checked through ShowNotice after loading.
  bytes.replace(1304, 6, std::string("NOTICE", 6));
  std::string package = krt::test::WriteScratchFile("noticed.pkg", bytes);
  int instance = Paint(design);
  ASSERT_NE(instance, 0);
  InstanceRecord* r = GetInstanceRecord(instance);
  // Attached after the design was opened and painted from its own file, so the package contributes
  // its notice and not the drawing.
  r->Streams = new StreamStore(instance);
  ASSERT_EQ(r->Streams->LoadPackageFile(package.c_str()), 0);
  ASSERT_TRUE(r->Streams->GetHeader()->ShowNotice);
  ViewRecord* view = View(instance);
  view->Dc = dc_;
  // Blackens the surface so that white pixels counted below can only come from the redraw that
  // follows.
  platform::BrushHandle black = platform::CreateSolidBrush(platform::RgbColor(0, 0, 0));
  platform::FillRect(dc_, platform::Rect{0, 0, kW, kH}, black);
  platform::DeleteObject(black);
  EXPECT_LE(UpdateView(instance, nullptr), kOpenNew);
  int white = 0;
  // Looks at 68 x 20 pixels from (12, 20) on. The threshold of 20 asks for more than a few stray
  // pixels without depending on the exact shape of the letters.
  for (int y = 20; y < 40; ++y)
    for (int x = 12; x < 80; ++x)
      if ((platform::GetPixel(dc_, x, y) & 0xFFFFFF) == 0xFFFFFF) ++white;
  EXPECT_GT(white, 20) << "the text, in white, right and below of (12, 20)";
  CloseAllInstances();
}

TEST_F(RedrawSteps, ExtentsTakeInShownRastersAndCountNothingWithoutFiles) {
  int instance = Paint(LineDesign("extents.dgn", 0, 0, 100, 100));
  ASSERT_NE(instance, 0);
  InstanceRecord* r = GetInstanceRecord(instance);
  double range[6] = {};
  // The file is still open from the paint, hence kOpenReused rather than kOpenNew. The line ends
  // at x = 100, which is the high x in range[3].
  ASSERT_EQ(ComputeFileExtents(instance, 0, range, 0, nullptr), kOpenReused);
  EXPECT_EQ(range[3], 100);

  struct Case {
    int kind;
    double y_low, y_high;
  };
  // 40 x 30 pixels of 2 x 3 units from (500, 600): TIFF hangs down from its origin.
  for (const Case& c : {Case{7, 0, 690}, Case{9, 0, 600}}) {
    SCOPED_TRACE(c.kind);
    // The master's name is borrowed for the node; size and position come from the attachment's
    // fields set below.
    AttachedFileNode* raster = AddAttachedFileNode(kKindTiff, r, r->AttachedFiles->Name, kFileModeReadOnly);
    raster->Raster = new RasterAttachment;
    raster->Raster->Kind = c.kind;
    raster->Raster->Width = 40;
    raster->Raster->Height = 30;
    raster->Raster->Origin[0] = 500;
    raster->Raster->Origin[1] = 600;
    raster->Raster->PixelScale[0] = 2;
    raster->Raster->PixelScale[1] = 3;
    r->DisplayOptions[7] = 1;
    // With a node as the last argument that node alone is measured: the low x is 500, although the
    // design's line begins at 0.
    ASSERT_GE(ComputeFileExtents(instance, 0, range, 0, raster), 0);
    EXPECT_EQ(range[0], 500);
    EXPECT_EQ(range[3], 580);
    // 40 pixels of 2 units reach from 500 to 580 in x. In y, 30 pixels of 3 units make 90: kind 9
    // goes down from 600 to 510, kind 7 up from 600 to 690.
    EXPECT_EQ(range[4], c.kind == 9 ? 600 : 690);
    EXPECT_EQ(range[1], c.kind == 9 ? 510 : 600);
    r->DisplayOptions[7] = 0;
    // A marker no measurement here would give, so that finding it again shows the range was not
    // touched.
    range[0] = -1;
    EXPECT_EQ(ComputeFileExtents(instance, 0, range, 0, raster), 0) << "raster display off: nothing";
    EXPECT_EQ(range[0], -1) << "and the range is not written";
    // Takes this raster out of the record's live files before the next pass adds its own.
    raster->Deleted = 1;
  }
  CloseAllInstances();
}

}  // namespace redraw_tests
