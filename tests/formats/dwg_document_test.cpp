// Drawings as documents of an instance: opened and loaded from the real sample files and from
// small generated drawings, their entities carried in element chains, their tables and palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/formats/kit_host_services.h"
#include "engine/tools/dialog_requests.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/system/files.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;

using test::Dxf;
using test::Groups;
using test::operator+;
using test::R2000;
using test::kViewport;
using test::DwgDocumentTest;

// ---- Open and load -----------------------------------------------------------------------------

using DwgDocumentLoad = DwgDocumentTest;

// OpenInInstance stops before Prepare, so the values checked here come from construction alone.
// The scan state and the layout index start at -1 because 0 is already a usable layout index.
TEST_F(DwgDocumentLoad, ConstructionGivesTheProxyAndItsDefaults) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = OpenInInstance(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->colour_index, 7);
  EXPECT_EQ(d->wanted_hit, 1);
  EXPECT_EQ(d->initial_width_copy, 1.0);
  EXPECT_EQ(d->scan_state, -1);
  EXPECT_EQ(d->layout_index, -1);
  EXPECT_EQ(d->node_size, 2800);
  ASSERT_NE(d->file_block, nullptr);
  EXPECT_EQ(d->file_block->Handle, kNullDeviceHandle);
  EXPECT_EQ(d->file_block->Kind, kKindDwg);
  // The block and the document point at each other. Carriers loaded later name this same block in
  // their File field, which is how a chain leads back to its drawing.
  EXPECT_EQ(d->file_block->Dwg, d);
  EXPECT_EQ(d->drawing, nullptr);  // nothing is read before Prepare
}

TEST_F(DwgDocumentLoad, SampleHeaderBecomesTheActiveSettings) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->drawing, nullptr);
  FileSettings& s = *record_->Settings;
  // The current layer is held as an index into the layer table, not as a handle, and ActiveLevel
  // receives the same index.
  EXPECT_EQ(d->current_layer, d->FindLayerByName("0"));
  EXPECT_EQ(s.ActiveLevel, d->current_layer);
  // Colour 256 means "by layer" in DXF. The active colour is therefore resolved through the
  // current layer to 7 instead of being stored as 256, and the by-layer flag records where it came
  // from.
  EXPECT_EQ(d->current_colour, 256);
  EXPECT_EQ(s.DwgColorByLayer, 1);
  EXPECT_EQ(s.DwgColorByBlock, 0);
  EXPECT_EQ(s.ActiveColor, 7);  // layer 0's
  // The drawing units as ezdxf reads them.
  EXPECT_EQ(s.LinearUnitsMode, 2);
  EXPECT_EQ(s.LinearUnitsPrecision, 4);
  EXPECT_EQ(s.DwgAngularUnitsMode, 0);
  EXPECT_EQ(s.DwgAngularUnitsPrecision, 0);
  EXPECT_EQ(s.DwgAngleDirection, 0);
  EXPECT_EQ(s.ActiveAxisStartAngle, 0);
  EXPECT_EQ(s.ActiveAxisIncrementAngle, 90);
  EXPECT_EQ(s.ActiveStreamDelta, 1.0);
  EXPECT_EQ(s.StreamSettings[0], 2.0);
  EXPECT_EQ(s.SubUnitsPerMaster, 1.0);
  EXPECT_EQ(s.UorsPerSubUnit, 1.0);
  EXPECT_EQ(s.ActiveXScale, 1.0);
  EXPECT_EQ(d->model_shown, 1);
  EXPECT_EQ(d->entity_space, 0);
  EXPECT_EQ(record_->BackgroundColor, 0u);
  // A second load changes nothing and reads nothing again.
  const dk::Drawing* before = d->drawing.get();
  // The sample has three layers, so no index from its header can be 5. If the second Load applied
  // the header again, this value would be overwritten and the check below would fail.
  s.ActiveLevel = 5;
  EXPECT_EQ(d->Load(), kDwgAlreadyLoaded);
  EXPECT_EQ(d->drawing.get(), before);
  EXPECT_EQ(s.ActiveLevel, 5);
}

TEST_F(DwgDocumentLoad, ReferenceKeepsTheActiveSettingsButTakesTheUnits) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  ASSERT_NE(OpenInInstance(path), nullptr);
  FileSettings& s = *record_->Settings;
  // Each value differs from what the sample's header would give: level 9 is past its three layers,
  // colour 3 is not 7, and precision 0 is not 4. Whatever stands after the load shows who wrote
  // it.
  s.ActiveLevel = 9, s.ActiveColor = 3, s.ActiveWeight = 2, s.ActiveHeight = 77;
  s.LinearUnitsPrecision = 0;
  // The reference is a separate document on the same instance, so it writes to the same settings
  // record. The document opened first is never loaded, which leaves this Load as the only one that
  // could have changed the settings.
  DwgDocument reference(1, path.c_str(), kDwgReference, kFileModeReadOnly, nullptr);
  ASSERT_EQ(reference.Prepare(), 0);
  ASSERT_EQ(reference.Load(), 0);
  EXPECT_EQ(s.ActiveLevel, 9);
  EXPECT_EQ(s.ActiveColor, 3);
  EXPECT_EQ(s.ActiveWeight, 2);
  EXPECT_EQ(s.ActiveHeight, 77);
  // An ordinary load of this sample sets the flag to 1. Here it stays 0 because a reference skips
  // the header's colour as well as its level.
  EXPECT_EQ(s.DwgColorByLayer, 0);
  EXPECT_EQ(s.LinearUnitsPrecision, 4);
}

TEST_F(DwgDocumentLoad, KitStartsOnceAndRefusedFilesSayWhy) {
  KRT_REQUIRE_TESTDATA(good, "dxf/libredwg_sample_2000.dxf");
  KRT_REQUIRE_TESTDATA(bad, "dxf/gdal_insert-too-many-errors.dxf");
  DwgDocument* first = Loaded(good);
  ASSERT_NE(first, nullptr);
  // The counters live in the engine state, not in a document, so they add up over all instances.
  // Comparing them before and after the second drawing shows whether anything was started twice.
  KitServicesState& k = Engine().core.kit;
  EXPECT_EQ(k.kit_starts, 1);
  EXPECT_EQ(k.callback_registrations, 1);
  EXPECT_TRUE(dk::KitStarted());
  // A second instance's drawing neither starts the kit nor registers again.
  int second = AllocateInstance();
  ASSERT_NE(second, 1);
  // OpenInstance answers with the instance number when it succeeds. A damaged drawing still opens
  // at this stage, since its contents are first read by Prepare.
  ASSERT_EQ(OpenInstance(second, bad.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), second);
  DwgDocument* refused = GetInstanceRecord(second)->AttachedFiles->Dwg;
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->Prepare(), kDwgCannotOpen);
  EXPECT_EQ(refused->drawing, nullptr);
  EXPECT_EQ(k.kit_starts, 1);
  EXPECT_EQ(k.callback_registrations, 1);
  // Boxes put up by earlier steps are dropped, so the list read below holds just those of this
  // Load.
  host_.Clear();
  EXPECT_EQ(refused->Load(), kDwgCannotOpen);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Error opening file " + bad);
  // rfind with position 0 tests for a prefix: the second box has to begin with the kit's error
  // number, and its wording after that is checked separately. The box text is streamed so that a
  // failure shows what was really displayed.
  EXPECT_EQ(boxes[1].rfind("error is 4: ", 0), 0u) << boxes[1];
  EXPECT_NE(boxes[1].find("damaged at line"), std::string::npos) << boxes[1];
  // Messages stay silent under DisablePopUpErrorMessages.
  host_.Clear();
  // The switch silences the boxes only. Load must still return the same error code, because
  // callers rely on it to learn of the failure.
  Engine().core.disable_popup_errors = 1;
  EXPECT_EQ(refused->Load(), kDwgCannotOpen);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DwgDocumentLoad, PrepareGives33ForANameTheFileListCannotOpen) {
  std::string path = test::WriteScratchFile("gone.dxf", "0\nEOF\n");
  DwgDocument* d = OpenInInstance(path);
  ASSERT_NE(d, nullptr);
  // The file exists while the instance opens it and is removed afterwards, and the name is then
  // pointed at a path that was never written. Prepare has to report this differently from a file
  // that opens but holds a damaged drawing, which gives kDwgCannotOpen.
  std::remove(path.c_str());
  d->file_name = path + ".missing";
  EXPECT_EQ(d->Prepare(), kDwgFileNotInList);
  EXPECT_EQ(d->drawing, nullptr);
}

TEST_F(DwgDocumentLoad, ViewFromTheActiveViewportOrTheWindow) {
  // No VPORT: the window's size in pixels, kept to its aspect.
  std::string bare = test::WriteScratchFile("bare.dxf", Dxf({{0, "SECTION"}, {2, "ENTITIES"},
      {0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}, {0, "ENDSEC"}, {0, "EOF"}}));
  DwgDocument* d = Loaded(bare, 400, 300);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->view.width, 400);
  EXPECT_EQ(d->view.height, 300);
  EXPECT_EQ(d->initial_view_width, 400);
  // Construction leaves this copy at 1.0, so 400 shows that the load replaced it with the width of
  // the starting view.
  EXPECT_EQ(d->initial_width_copy, 400);
}

TEST_F(DwgDocumentLoad, SquareWindowDoublesTheHeightOfAWideView) {
  std::string wide = test::WriteScratchFile("wide.dxf", Dxf({{0, "SECTION"}, {2, "TABLES"},
      {0, "TABLE"}, {2, "VPORT"}, {0, "VPORT"}, {2, "*ACTIVE"}, {12, "10"}, {22, "20"},
      {40, "50"}, {41, "2"}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  // The viewport's height of 50 and aspect of 2 give a width of 100. A 200 by 200 window has
  // aspect 1, so the width is kept and the height grows from 50 to 100 around the same centre. The
  // initial sizes keep the viewport's own 100 by 50.
  DwgDocument* d = Loaded(wide, 200, 200);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->initial_view_width, 100);
  EXPECT_EQ(d->initial_view_height, 50);
  EXPECT_EQ(d->view.width, 100);
  EXPECT_EQ(d->view.height, 100);
  EXPECT_EQ(d->view.centre.x, 10);
  EXPECT_EQ(d->view.centre.y, 20);
}

TEST_F(DwgDocumentLoad, LayoutsWithViewportsAndTheModelSlot) {
  KRT_REQUIRE_TESTDATA(sample, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(sample);
  ASSERT_NE(d, nullptr);
  // Layout1 and Layout2 hold no viewport: no paper layout, so no list at all.
  EXPECT_EQ(d->BuildLayoutList(), 0);
  char name[64];
  EXPECT_EQ(d->GetLayoutName(0, name, sizeof name), kDwgBadLayoutIndex);

  std::string path = test::WriteScratchFile("layouts.dxf",
      R2000({{"*Model_Space", {}}, {"*Paper_Space", kViewport}, {"*Paper_Space0", kViewport},
             {"*Paper_Space1", {}}},
            {{"Layout1", 1}, {"MODEL", 0}, {"Layout2", 2}, {"Empty", 3}}));
  int second = AllocateInstance();
  ASSERT_NE(second, 1);
  ASSERT_EQ(OpenInstance(second, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), second);
  DwgDocument* l = GetInstanceRecord(second)->AttachedFiles->Dwg;
  ASSERT_EQ(l->Prepare(), 0);
  ASSERT_EQ(l->Load(), 0);
  // Four layouts are written and three are listed. The model layout counts without needing a
  // viewport, while a paper layout is listed only if its block holds one, so "Empty" drops out.
  // MODEL stands second in the file but takes slot 0.
  ASSERT_EQ(l->BuildLayoutList(), 3);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(l->GetLayoutName(i, name, sizeof name), 0);
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"MODEL", "Layout1", "Layout2"}));
  // With three entries the valid indexes are 0 to 2, so -1 and 3 test the first value outside each
  // end.
  EXPECT_EQ(l->GetLayoutName(-1, name, sizeof name), kDwgBadLayoutIndex);
  EXPECT_EQ(l->GetLayoutName(3, name, sizeof name), kDwgBadLayoutIndex);
  EXPECT_EQ(l->SelectLayout(3), kDwgBadLayoutIndex);
  // Selecting clears the view's recorded picture; the dialog action does the same by instance.
  ViewRecord* v = GetInstanceRecord(second)->Views[static_cast<size_t>(GetInstanceRecord(second)->CurrentView)].get();
  // The flag is set by hand, since a picture that was never valid would make the check for its
  // clearing pass for nothing.
  v->PictureValid = 1;
  // The first argument is the layout's index and the second the instance. Index 2 is Layout2, the
  // last entry of the list built above, so BuildLayoutList has to run before this call.
  EXPECT_EQ(RunDwgDialogAction(2, second), 0);
  EXPECT_EQ(l->layout_index, 2);
  EXPECT_EQ(l->layout_handle, 0x102u);
  EXPECT_EQ(v->PictureValid, 0);
  // A design instance has no drawing: nothing happens.
  EXPECT_EQ(RunDwgDialogAction(1, 7), 0);
}

TEST_F(DwgDocumentLoad, ImagesAttachTheirDefinitionsRaster) {
  KRT_REQUIRE_TESTDATA(tif, "tiff/byte.tif");
  std::string path = test::WriteScratchFile("image.dxf",
      R2000({{"*Model_Space", {}}, {"*Paper_Space", {}}}, {},
            {{0, "IMAGEDEF"}, {5, "300"}, {1, tif}, {10, "20"}, {20, "20"}},
            {{0, "IMAGE"}, {5, "301"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"},
             {12, "0"}, {22, "1"}, {13, "20"}, {23, "20"}, {340, "300"}}));
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
  record_ = GetInstanceRecord(1);
  // The count is taken between opening and Prepare, because Prepare attaches the rasters. That is
  // why this test opens the instance itself instead of using Loaded. The image refers to its
  // definition by handle 300, and the definition names the file.
  int before = GetAttachedFileCount(1);
  ASSERT_EQ(record_->AttachedFiles->Dwg->Prepare(), 0);
  ASSERT_EQ(GetAttachedFileCount(1), before + 1);
  AttachedFileNode* raster = nullptr;
  // The instance's drawing and its rasters share one linked list, so the raster is picked out by
  // its Raster field. Exactly one file was added, so at most one node is expected to match.
  for (AttachedFileNode* n = record_->AttachedFiles; n; n = n->Next)
    if (n->Raster) raster = n;
  ASSERT_NE(raster, nullptr);
  EXPECT_NE(std::string(raster->Name).find("byte.tif"), std::string::npos);
}

TEST_F(DwgDocumentLoad, BinaryDrawingOpensLikeItsTwin) {
  // The twin's facts: layers "0", "Tavolo 1" and "Defpoints", "0" current, six model entities.
  KRT_REQUIRE_TESTDATA(path, "dwg/sample_2000.dwg");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->drawing, nullptr);
  EXPECT_EQ(d->GetLayerCount(), 3);
  EXPECT_EQ(d->current_layer, d->FindLayerByName("0"));
  EXPECT_NE(d->FindLayerByName("Tavolo 1"), -1);
  // OpenEntitySpace(0) keeps the entity_space field as it stands, so the field is set to 0, model
  // space, before the call.
  d->entity_space = 0;
  ASSERT_EQ(d->OpenEntitySpace(0), 0);
  EXPECT_EQ(d->entity_list->size(), 6u);
}

TEST_F(DwgDocumentLoad, ProbeTakesShortDrawingsAndSignatures) {
  KRT_REQUIRE_TESTDATA(minimal, "dxf/ezdxf_Minimal_DXF_AC1009.dxf");
  EXPECT_EQ(ProbeFileType(0, minimal.c_str(), nullptr), kKindDwg);
  KRT_REQUIRE_TESTDATA(signature, "dwg/AC1018_signature.dwg");
  EXPECT_EQ(ProbeFileType(0, signature.c_str(), nullptr), kKindDwg);
  // The .bin extension says nothing about drawings, so the leading characters must decide. Both
  // the AC1 and the AC2 forms of the old signatures are taken, while a short text without a
  // signature stays unknown.
  EXPECT_EQ(ProbeFileType(0, test::WriteScratchFile("old.bin", "AC1.50xxxx").c_str(), nullptr), kKindDwg);
  EXPECT_EQ(ProbeFileType(0, test::WriteScratchFile("r2.bin", "AC2.10xxxx").c_str(), nullptr), kKindDwg);
  EXPECT_EQ(ProbeFileType(0, test::WriteScratchFile("tiny.txt", "hello").c_str(), nullptr), kKindUnknown);
  // The minimal drawing opens as an empty drawing; the signature alone is refused by version.
  DwgDocument* d = Loaded(minimal);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->drawing, nullptr);
  int second = AllocateInstance();
  ASSERT_NE(second, 1);
  ASSERT_EQ(OpenInstance(second, signature.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), second);
  DwgDocument* refused = GetInstanceRecord(second)->AttachedFiles->Dwg;
  ASSERT_NE(refused, nullptr);
  // Probing only names the kind of a file and does not promise that it can be read. The same
  // signature file that the probe accepted is refused here, and the kit's last error tells that
  // the version was the reason.
  EXPECT_EQ(refused->Prepare(), kDwgCannotOpen);
  EXPECT_EQ(platform::dwgkit::KitLastError().error, platform::dwgkit::kKitVersionNotSupported);
}

TEST_F(DwgDocumentLoad, EmptyDrawingIsWrittenFromTheSeed) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  std::string seed = test::ScratchDir() + "/seed.dwg";
  // An empty name and a path through a folder that does not exist both give -1.
  EXPECT_EQ(d->CreateEmptyDrawing(""), -1);
  EXPECT_EQ(d->CreateEmptyDrawing((test::ScratchDir() + "/no such folder/seed.dwg").c_str()), -1);
  ASSERT_EQ(d->CreateEmptyDrawing(seed.c_str()), 0);
  dk::Drawing written;
  dk::KitStatus status;
  // The file is read back into a fresh drawing through the kit, so the checks below see what
  // reached the disk and not what the document holds in memory.
  ASSERT_TRUE(dk::ReadDrawingFile(seed.c_str(), &written, &status)) << dk::KitErrorText(status);
  EXPECT_EQ(written.kind, dk::kKindDwg);
  EXPECT_EQ(written.acadver, "AC1015");
  ASSERT_NE(written.ModelSpace(), nullptr);
  // The loaded sample has six entities in model space. An empty list here shows that the new
  // drawing is built from the seed and not copied from the open document.
  EXPECT_TRUE(written.ModelSpace()->entities.empty());
  EXPECT_NE(written.FindTable("LAYER"), nullptr);
  // What the seed holds once written.
  dk::Drawing s;
  dk::MakeSeedDrawing(&s, dk::kVersionR2000);
  for (const char* t : {"LAYER", "LTYPE", "STYLE", "BLOCK_RECORD", "APPID"}) EXPECT_NE(s.FindTable(t), nullptr) << t;
  EXPECT_NE(s.FindBlock("*MODEL_SPACE"), nullptr);
  EXPECT_NE(s.FindBlock("*PAPER_SPACE"), nullptr);
  std::vector<std::string> linetypes;
  // Table entries are indexes into the drawing's records, and group 2 of a table record is its
  // name. The expected list also fixes the order in which the seed creates its linetypes.
  for (uint32_t r : s.FindTable("LTYPE")->entries) linetypes.emplace_back(dk::RecordView(s, s.records[r]).Text(2));
  EXPECT_EQ(linetypes, (std::vector<std::string>{"ByBlock", "ByLayer", "Continuous"}));
}

// ---- Carriers ----------------------------------------------------------------------------------

using DwgEntityCarrier = DwgDocumentTest;

// One entity of every kind the carriers name, in model space.
const Groups kEveryKind = {
    {0, "LINE"}, {5, "A1"}, {8, "WALLS"}, {62, "3"}, {370, "35"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"},
    {1001, "APP"}, {1000, "note"}, {1070, "7"},
    {0, "CIRCLE"}, {5, "A2"}, {8, "0"}, {10, "5"}, {20, "6"}, {40, "2.5"},
    {0, "ARC"}, {5, "A3"}, {8, "0"}, {10, "1"}, {20, "1"}, {40, "3"}, {50, "10"}, {51, "80"},
    {0, "ELLIPSE"}, {5, "A4"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {40, "0.5"}, {41, "0"}, {42, "6.283185307"},
    {0, "TEXT"}, {5, "A5"}, {8, "0"}, {10, "2"}, {20, "3"}, {40, "1.5"}, {1, "hello"}, {7, "Standard"}, {72, "1"},
    {0, "MTEXT"}, {5, "A6"}, {8, "0"}, {10, "4"}, {20, "5"}, {40, "2"}, {1, "multi"}, {71, "5"},
    {0, "POLYLINE"}, {5, "A7"}, {8, "0"}, {66, "1"}, {70, "1"},
    {0, "VERTEX"}, {5, "A8"}, {8, "0"}, {10, "0"}, {20, "0"}, {0, "VERTEX"}, {5, "A9"}, {8, "0"}, {10, "9"}, {20, "0"},
    {0, "SEQEND"}, {5, "AA"}, {8, "0"},
    {0, "LWPOLYLINE"}, {5, "AB"}, {8, "0"}, {90, "3"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"}, {42, "0.5"}, {10, "1"}, {20, "1"},
    {0, "SPLINE"}, {5, "AC"}, {8, "0"}, {70, "8"}, {71, "3"}, {72, "8"}, {73, "4"},
    {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"},
    {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {10, "2"}, {20, "0"}, {10, "3"}, {20, "1"},
    {0, "INSERT"}, {5, "AD"}, {8, "0"}, {2, "DOOR"}, {10, "7"}, {20, "8"}, {41, "2"}, {50, "90"},
    {0, "DIMENSION"}, {5, "AE"}, {8, "0"}, {2, "*D1"}, {10, "1"}, {20, "1"}, {11, "2"}, {21, "2"}, {70, "1"}, {1, "<>"},
    {0, "HATCH"}, {5, "AF"}, {8, "0"}, {2, "SOLID"}, {70, "1"}, {91, "1"}, {92, "1"}, {93, "1"},
    {72, "1"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "0"},
    {0, "MLINE"}, {5, "B0"}, {8, "0"}, {2, "STANDARD"}, {40, "1"}, {70, "0"}, {10, "0"}, {20, "0"},
    {11, "0"}, {21, "0"}, {11, "4"}, {21, "0"},
};

// Each entity of model space is loaded into a chain, unpacked into a header and a record, and
// packed again for a byte comparison. Only then are fields checked by kind against the groups in
// kEveryKind, so a failure tells a packing fault from a wrongly read value.
TEST_F(DwgEntityCarrier, EveryKindRoundTripsThroughItsCarrier) {
  std::string path = test::WriteScratchFile("kinds.dxf",
      Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {5, "50"}, {2, "0"}, {62, "7"},
                 {0, "LAYER"}, {5, "51"}, {2, "Walls"}, {62, "3"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "ENTITIES"}} + kEveryKind + Groups{{0, "ENDSEC"}, {0, "EOF"}}));
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->OpenEntitySpace(-1), 0);
  const dk::Drawing& dr = *d->drawing;
  // The two VERTEX records and the SEQEND belong to their POLYLINE and are not listed on their
  // own, which leaves 13 entries.
  ASSERT_EQ(d->entity_list->size(), 13u);
  std::vector<std::string> kinds;
  for (uint32_t e : *d->entity_list) {
    ElementChain chain;
    ASSERT_EQ(LoadEntityCarrier(*d, e, &chain), 0) << dr.KindName(dr.records[e]);
    const dk::Record& rec = dr.records[e];
    kinds.emplace_back(dr.KindName(rec));
    const uint16_t* w = BufferWords(&chain);
    EXPECT_EQ(w[0], static_cast<uint16_t>(rec.type));
    EXPECT_EQ(w[1], 0xFFFF);
    EXPECT_TRUE(IsDwgCarrier(&chain));
    EXPECT_EQ(ChainFileKind(chain), kKindDwg);
    EXPECT_EQ(chain.File, d->file_block);
    KitHandle handle = 0;
    ASSERT_EQ(GetEntityHandle(&chain, &handle), 0);
    EXPECT_EQ(handle, rec.handle);
    DwgEntityHeader h;
    DwgEntityRecord r;
    ASSERT_EQ(UnpackEntity(&chain, &h, &r), 0);
    EXPECT_EQ(h.type, rec.type);
    // Packing what was unpacked gives the same bytes.
    ElementChain copy;
    // PackEntity writes into the buffer of an existing link, so the empty chain is given one
    // first.
    ASSERT_NE(AppendChainLink(&copy), nullptr);
    ASSERT_EQ(PackEntity(&copy, h, r), 0);
    // The comparison covers bytes 4 to 2795. The first four bytes are the two words already
    // checked above.
    EXPECT_EQ(std::memcmp(copy.Buffer.Bytes.get() + 4, chain.Buffer.Bytes.get() + 4, 2792), 0);
    dk::RecordView v(dr, rec);
    std::string_view kind = v.Kind();
    if (kind == "LINE") {
      EXPECT_EQ(h.colour, 3);
      EXPECT_EQ(h.line_weight, 35);
      // The entity names its layer "WALLS" and the table spells it "Walls" with handle 51 in
      // hexadecimal. The lookup therefore ignores case, and the header stores the layer's handle,
      // not its name or index.
      EXPECT_EQ(h.layer, 0x51u);
      EXPECT_EQ(r.line.end.y, 4);
      // Stream number 0 means that the entity has no such stream. The line carries extended data,
      // so a real number is needed before the stream is fetched and read.
      ASSERT_NE(h.xdata_stream, 0);
      dk::DataStream* x = d->Stream(h.xdata_stream);
      int32_t code = 0, length = 0;
      // Each item begins with its group code, followed by its length. The && keeps the two reads
      // in that order. The first item is the application name "APP", hence 1001 and a length of 3
      // with no terminator counted.
      ASSERT_TRUE(x->ReadInt(&code) && x->ReadInt(&length));
      EXPECT_EQ(code, 1001);
      EXPECT_EQ(length, 3);
    } else if (kind == "CIRCLE") {
      EXPECT_EQ(r.circle.radius, 2.5);
    } else if (kind == "ARC") {
      EXPECT_EQ(r.arc.end_angle, 80);
    } else if (kind == "ELLIPSE") {
      EXPECT_EQ(r.ellipse.ratio, 0.5);
    } else if (kind == "TEXT") {
      EXPECT_STREQ(r.text.text, "hello");
      EXPECT_STREQ(r.text.style, "Standard");
      EXPECT_EQ(r.text.horizontal, 1);
    } else if (kind == "MTEXT") {
      EXPECT_STREQ(r.mtext.text, "multi");
      EXPECT_EQ(r.mtext.attachment, 5);
    } else if (kind == "POLYLINE") {
      EXPECT_EQ(chain.Count, 4);  // POLYLINE, two VERTEX, SEQEND
      EXPECT_EQ(r.polyline.vertex_count, 2);
      DwgEntityRecord vr;
      // Link 0 is the POLYLINE itself, so link 2 is its second VERTEX, the one at x = 9, and link
      // 3 is the SEQEND. The header is not wanted here, and UnpackEntity accepts null for it.
      ASSERT_EQ(UnpackEntity(ChainLink(&chain, 2), nullptr, &vr), 0);
      EXPECT_EQ(vr.vertex.point.x, 9);
      EXPECT_EQ(BufferWords(ChainLink(&chain, 3))[0], dk::kTypeSeqend);
    } else if (kind == "LWPOLYLINE") {
      // This kind has no fixed type number. The drawing assigns one, and the document keeps it in
      // polyline_type, so code must compare against that field instead of a constant.
      EXPECT_EQ(rec.type, d->polyline_type);
      EXPECT_EQ(r.lwpolyline.vertex_count, 3);
      dk::DataStream* s = d->Stream(h.data_stream);
      ASSERT_NE(s, nullptr);
      // Each vertex takes six 8-byte values and one 4-byte value, 52 bytes, so three vertices make
      // 156. The vertices stay in a stream of the document, and the carrier holds just its number.
      EXPECT_EQ(s->Size(), 3u * (6 * 8 + 4));
      EXPECT_TRUE(chain.EntityFlags & entity_flag::kOwnsObject);
    } else if (kind == "SPLINE") {
      EXPECT_EQ(r.spline.degree, 3);
      EXPECT_EQ(r.spline.knot_count, 8);
      EXPECT_EQ(r.spline.control_count, 4);
      // Eight knots of 8 bytes and four control points of 24 bytes share one stream: 64 + 96 = 160
      // bytes.
      EXPECT_EQ(d->Stream(h.data_stream)->Size(), 8u * 8 + 4u * 24);
    } else if (kind == "INSERT") {
      // The drawing has no block called DOOR. The carrier takes the name from the entity as text,
      // so an insert loads even when its block cannot be found.
      EXPECT_STREQ(r.insert.block, "DOOR");
      EXPECT_EQ(r.insert.scale_x, 2);
      EXPECT_EQ(r.insert.rotation, 90);
    } else if (kind == "DIMENSION") {
      EXPECT_STREQ(r.dimension.block, "*D1");
    } else if (kind == "HATCH") {
      EXPECT_EQ(r.hatch.solid, 1);
      EXPECT_EQ(r.hatch.path_count, 1);
    } else if (kind == "MLINE") {
      EXPECT_EQ(r.mline.vertex_count, 2);
    }
    ReleaseEntityStreams(*d, &chain);
    // The header was unpacked before the release, so it still knows the stream's number. Kinds
    // without a data stream carry 0 and pass at once; for the others the number must no longer
    // lead to a stream.
    EXPECT_EQ(h.data_stream == 0 || d->Stream(h.data_stream) == nullptr, true);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"LINE", "CIRCLE", "ARC", "ELLIPSE", "TEXT", "MTEXT",
                                             "POLYLINE", "LWPOLYLINE", "SPLINE", "INSERT",
                                             "DIMENSION", "HATCH", "MLINE"}));
}

TEST_F(DwgEntityCarrier, CopiedCarrierNamesItsStreamWithoutOwningIt) {
  std::string path = test::WriteScratchFile("lw.dxf", Dxf({{0, "SECTION"}, {2, "ENTITIES"},
      {0, "LWPOLYLINE"}, {8, "0"}, {90, "2"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},
      {0, "ENDSEC"}, {0, "EOF"}}));
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->OpenEntitySpace(-1), 0);
  ElementChain original, copy;
  ASSERT_EQ(LoadEntityCarrier(*d, d->entity_list->at(0), &original), 0);
  ASSERT_EQ(CopyElementChain(&copy, &original), 0);
  EXPECT_TRUE(original.EntityFlags & entity_flag::kOwnsObject);
  // Both chains name the same stream, but only the one that loaded it keeps the owner flag. If the
  // copy kept the flag too, the stream would be released twice.
  EXPECT_FALSE(copy.EntityFlags & entity_flag::kOwnsObject);
  DwgEntityHeader a, b;
  UnpackEntity(&original, &a, nullptr);
  UnpackEntity(&copy, &b, nullptr);
  EXPECT_EQ(a.data_stream, b.data_stream);
  // Releasing the copy leaves the stream; releasing the owner frees it once.
  ReleaseEntityStreams(*d, &copy);
  EXPECT_NE(d->Stream(a.data_stream), nullptr);
  ReleaseEntityStreams(*d, &original);
  EXPECT_EQ(d->Stream(a.data_stream), nullptr);
  // A second release by the owner must do nothing, since the stream is already gone. Freeing the
  // chains below is a separate step from releasing their streams.
  ReleaseEntityStreams(*d, &original);
  FreeElementChain(&copy);
  FreeElementChain(&original);
  // A stream still held when the document goes is freed with it (the sanitizers watch).
  ElementChain kept;
  ASSERT_EQ(LoadEntityCarrier(*d, d->entity_list->at(0), &kept), 0);
}

TEST_F(DwgEntityCarrier, TypeMapLocateFlagsAndSpaces) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  struct Case { int code, dgn; } cases[] = {
      {1, 3}, {3, 15}, {5, 15}, {6, 11}, {7, 17}, {8, 16}, {19, 4}, {28, 7}, {14, 0}, {15, 0}, {16, 0},
      {17, 0}, {20, 0}, {2, 0}, {4, 0}, {9, 0}, {13, 0}, {21, 0}, {27, 0}, {29, 0}, {31, 0}, {0, 0}, {18, 0}};
  // The table pairs an entity's type code with a DGN element type, and 0 is the answer for codes
  // that have none.
  for (const Case& c : cases) EXPECT_EQ(d->GetElementTypeOfEntity(c.code), c.dgn) << c.code;
  ASSERT_GE(d->polyline_type, 32);
  // The type of a polyline depends on decoded_closed, the state left by the last one decoded:
  // closed gives DGN type 6, a shape, and open gives type 4, a line string. A caller must decode
  // the entity before asking for its type.
  d->decoded_closed = 1;
  EXPECT_EQ(d->GetElementTypeOfEntity(d->polyline_type), 6);
  d->decoded_closed = 0;
  EXPECT_EQ(d->GetElementTypeOfEntity(d->polyline_type), 4);
  EXPECT_EQ(d->GetElementTypeOfEntity(d->polyline_type + 1), 0);
  EXPECT_EQ(DwgGetElementTypeOfEntity(d, 1), 3);
  // Code 18 is a drawing's own code only when the drawing says so.
  d->polyline_type = 18;
  // The table above gave 0 for code 18 while polyline_type held a larger number. Now 18 is the
  // polyline's own code, and with decoded_closed still 0 the answer is 4.
  EXPECT_EQ(d->GetElementTypeOfEntity(18), 4);

  auto on = [&] {
    std::vector<int> out;
    for (int i = 0; i < kDwgLocateFlags; ++i)
      if (d->locate_flags[static_cast<size_t>(i)]) out.push_back(i);
    return out;
  };
  // The argument is a DGN type, while the flags are numbered by entity code, so one type can
  // switch on several flags. Calls add to what is already on, and type 17 leaves the set
  // unchanged.
  d->EnableLocateType(3);
  EXPECT_EQ(on(), (std::vector<int>{1, 21}));
  d->EnableLocateType(17);
  EXPECT_EQ(on(), (std::vector<int>{1, 21}));
  // Without this reset, flags 1 and 21 would still be on and mix with those of type 4.
  d->DisableAllLocateTypes();
  d->EnableLocateType(4);
  EXPECT_EQ(on(), (std::vector<int>{19, 500}));
  d->EnableAllLocateTypes();
  EXPECT_EQ(on().size(), 600u);

  // -1 takes the space shown and says so; any other value keeps the field.
  d->model_shown = 0;
  d->entity_space = 0;
  EXPECT_EQ(d->OpenEntitySpace(-1), 0);
  EXPECT_EQ(d->entity_space, 1);
  EXPECT_EQ(d->entity_list, &d->drawing->PaperSpace()->entities);
  d->model_shown = 1;
  // The model is shown again, but entity_space still holds 1 from the call before, so the paper
  // list stays open. Only -1 looks at model_shown, and the next call then goes back to model
  // space.
  EXPECT_EQ(d->OpenEntitySpace(0), 0);
  EXPECT_EQ(d->entity_list, &d->drawing->PaperSpace()->entities);
  EXPECT_EQ(d->OpenEntitySpace(-1), 0);
  EXPECT_EQ(d->entity_space, 0);
  EXPECT_EQ(d->entity_list->size(), 6u);
  // Taking the drawing out gives a document without one. Moving the pointer leaves the drawing
  // itself in place, so entity_list still points at valid entities until the drawing is put back.
  std::unique_ptr<dk::Drawing> kept = std::move(d->drawing);
  EXPECT_EQ(d->OpenEntitySpace(-1), kDwgNoSpaceBlock);

  // Locate counts its passes, and has nothing to search without a drawing.
  record_->Settings->DwgLocate.pass = 0;
  // The missing drawing is noticed before anything is counted, so wanted_hit stays at 1. With the
  // drawing back, the same call finds nothing and returns -1, yet it counts as a pass and raises
  // wanted_hit to 2.
  EXPECT_EQ(d->LocateInDrawing(5, 5, Point3d{}, 1, nullptr), kDwgNoDrawingToLocate);
  EXPECT_EQ(d->wanted_hit, 1);
  d->drawing = std::move(kept);
  EXPECT_EQ(d->LocateInDrawing(5, 5, Point3d{}, 1, nullptr), -1);
  EXPECT_EQ(d->wanted_hit, 2);
  EXPECT_EQ(d->locate_point[0], 5);
}

TEST_F(DwgEntityCarrier, WeightAndJustificationMaps) {
  EXPECT_EQ(DgnWeightToLineWeight(3), 9);
  EXPECT_EQ(LineWeightToDgnWeight(9), 2);
  // DGN weights 0 and 9 both give 25, so the forward map cannot be undone for every value. Weight
  // 27 is the last one with an entry, and 28 falls outside and gives 0.
  EXPECT_EQ(DgnWeightToLineWeight(0), 25);
  EXPECT_EQ(DgnWeightToLineWeight(9), 25);
  EXPECT_EQ(DgnWeightToLineWeight(1), 0);
  EXPECT_EQ(DgnWeightToLineWeight(27), 211);
  EXPECT_EQ(DgnWeightToLineWeight(28), 0);
  // A negative weight names no width of its own (-1 is "by layer" in DXF), and 7 is not a standard
  // line weight. Both fall back to DGN weight 0, as does 0 itself.
  EXPECT_EQ(LineWeightToDgnWeight(-1), 0);
  EXPECT_EQ(LineWeightToDgnWeight(0), 0);
  EXPECT_EQ(LineWeightToDgnWeight(7), 0);
  // Every line weight a drawing may hold maps to a DGN weight that maps back to it.
  KRT_REQUIRE_TESTDATA(path, "dxf/ezdxf_valid_lineweights.dxf");
  dk::Drawing d;
  dk::KitStatus s;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &d, &s));
  int seen = 0;
  for (uint32_t e : d.ModelSpace()->entities) {
    int lw = static_cast<int>(dk::RecordView(d, d.records[e]).Integer(370, -1));
    // Entities without group 370 read as -1 and are skipped together with the other values that
    // have no positive width. A line weight of 0 is skipped too, because 0 is also the answer for
    // "no match".
    if (lw <= 0) continue;
    ++seen;
    int dgn = LineWeightToDgnWeight(lw);
    EXPECT_GT(dgn, 0) << lw;
    // The building map runs one DGN weight behind the display's: DGN 3 -> 9 -> DGN 2.
    EXPECT_EQ(DgnWeightToLineWeight(dgn + 1), lw) << lw;
  }
  // This guards against an empty pass: if the file yielded no weights, the loop would check
  // nothing and the test would still succeed.
  EXPECT_GE(seen, 20);

  // Attachments run from 1 to 9, so 0 marks a justification without a match, as for 3 and 15.
  // Alignment has no such marker, since 0 is also left. The centre value 7 gives alignment 4,
  // "middle", where its neighbours 6 and 8 give 1.
  struct J { int dgn, align, attach; } js[] = {{0, 0, 1}, {1, 0, 4}, {2, 0, 7}, {6, 1, 2}, {7, 4, 5},
                                               {8, 1, 8}, {12, 2, 3}, {13, 2, 6}, {14, 2, 9}, {3, 0, 0}, {15, 0, 0}};
  for (const J& j : js) {
    EXPECT_EQ(DgnJustificationToTextAlignment(j.dgn), j.align) << j.dgn;
    EXPECT_EQ(DgnJustificationToAttachment(j.dgn), j.attach) << j.dgn;
  }
}

// ---- Tables and palette ------------------------------------------------------------------------

using DwgLayersPalette = DwgDocumentTest;

TEST_F(DwgLayersPalette, LayerDefinitionsAsTheCallersWriteThem) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  int count = d->GetLayerCount();
  EXPECT_EQ(count, 3);  // as ezdxf counts them
  EXPECT_EQ(d->AddLayerFromDefinition("NAME=walls,COLOR=3"), 0);
  // With a space in front of COLOR the item has no effect. The layer is still added, and the check
  // below finds its colour to be 0.
  EXPECT_EQ(d->AddLayerFromDefinition("NAME=doors, COLOR=3"), 0);
  EXPECT_EQ(d->GetLayerCount(), count + 2);
  DwgLayerInfo info;
  ASSERT_EQ(d->GetLayer(d->FindLayerByName("walls"), &info), 0);
  EXPECT_STREQ(info.name, "WALLS");
  EXPECT_EQ(info.colour, 3);
  EXPECT_EQ(info.on, 1);
  // New names are stored in upper case, while the lookup ignores case and drops blanks and tabs
  // around the name.
  ASSERT_EQ(d->GetLayer(d->FindLayerByName(" DOORS\t"), &info), 0);
  EXPECT_EQ(info.colour, 0);
  struct Bad { const char* text; int rc; } bad[] = {
      {"NAME=walls", kDwgLayerExists}, {"NAME", kDwgBadLayerName}, {"NAME=a=b", kDwgBadLayerName},
      {"NAME=x,COLOR", kDwgBadColourItem}, {"NAME=x,LINEWEIGHT", kDwgBadLineWeightItem},
      {"NAME=x,LINETYPE", kDwgBadLinetypeItem}, {"NAME=x,ON,OFF,ON,OFF,ON,OFF", kDwgBadLayerName}};
  // "NAME=walls" is refused because WALLS was added above. The others fail on a missing or doubled
  // equals sign or on too many items. The unchanged count below shows that none of them left a
  // half-made layer behind.
  for (const Bad& b : bad) EXPECT_EQ(d->AddLayerFromDefinition(b.text), b.rc) << b.text;
  EXPECT_EQ(d->GetLayerCount(), count + 2);
  // The flags and the linetype take effect on the new layer.
  ASSERT_EQ(d->AddLayerFromDefinition("NAME=hidden,COLOR=5,LINETYPE=continuous,OFF,FREEZE,LOCKED"), 0);
  ASSERT_EQ(d->GetLayer(d->FindLayerByName("HIDDEN"), &info), 0);
  EXPECT_EQ(info.on, 0);
  // A layer that is off keeps its colour as a negative number, so colour 5 reads as -5. Code that
  // wants the colour itself must take the absolute value.
  EXPECT_EQ(info.colour, -5);
  EXPECT_EQ(info.frozen, 1);
  EXPECT_EQ(info.locked, 1);
  EXPECT_STREQ(info.linetype, "Continuous");
  EXPECT_EQ(d->modified, 1);
  // Switching a layer on clears its other states.
  ASSERT_EQ(d->SetLayerOnOff(d->FindLayerByName("HIDDEN"), 1), 0);
  ASSERT_EQ(d->GetLayer(d->FindLayerByName("HIDDEN"), &info), 0);
  EXPECT_EQ(info.on, 1);
  EXPECT_EQ(info.colour, 5);
  EXPECT_EQ(info.frozen, 0);
  EXPECT_EQ(info.locked, 0);
  EXPECT_EQ(d->GetLayer(-1, &info), kDwgLayerIndexBad);
  EXPECT_EQ(d->GetLayer(d->GetLayerCount(), &info), kDwgLayerIndexBad);
  EXPECT_EQ(d->SetActiveLayer("tavolo 1"), 0);
  // ActiveLevel takes the index of the layer found, so setting the layer by name also moves the
  // active level of the instance.
  EXPECT_EQ(record_->Settings->ActiveLevel, d->FindLayerByName("Tavolo 1"));
  EXPECT_EQ(d->SetActiveLayer("nowhere"), kDwgLayerNotFound);
}

TEST_F(DwgLayersPalette, LayerStatesAsThePeerReadsThem) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_frozen-off.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  struct Want { const char* name; int on, frozen, locked, colour; } want[] = {
      {"0", 1, 0, 0, 7}, {"ONTHAW", 1, 0, 0, 7}, {"ONFREEZE", 1, 1, 0, 7},
      {"OFFTHAW", 0, 0, 0, -7}, {"OFFFREEZE", 0, 1, 0, -7}, {"Defpoints", 1, 0, 0, 7}};
  // The count is asserted because the loop below uses the layer index to pick a row of the table,
  // which has six.
  ASSERT_EQ(d->GetLayerCount(), 6);
  for (int i = 0; i < 6; ++i) {
    DwgLayerInfo info;
    ASSERT_EQ(d->GetLayer(i, &info), 0);
    EXPECT_STREQ(info.name, want[i].name);
    // Off and frozen are independent: off shows as a negative colour and frozen as a flag of its
    // own, so OFFFREEZE carries both and ONFREEZE keeps a positive 7.
    EXPECT_EQ(info.on, want[i].on) << want[i].name;
    EXPECT_EQ(info.frozen, want[i].frozen) << want[i].name;
    EXPECT_EQ(info.locked, want[i].locked) << want[i].name;
    EXPECT_EQ(info.colour, want[i].colour) << want[i].name;
  }
}

TEST_F(DwgLayersPalette, PurgedEntriesCountButAreNotFound) {
  std::string path = test::WriteScratchFile("purged.dxf", Dxf({{0, "SECTION"}, {2, "TABLES"},
      {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "0"}, {62, "7"}, {0, "LAYER"}, {2, "A"}, {62, "1"},
      {0, "LAYER"}, {2, "a"}, {62, "2"}, {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "EOF"}}));
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  // The names "A" and "a" are the same to the table, and an entry without a layer stays in the
  // count. A loop up to GetLayerCount must therefore expect kDwgLayerNotFound in the middle, as
  // index 2 gives here.
  EXPECT_EQ(d->GetLayerCount(), 4);
  KitHandle h = 0;
  EXPECT_EQ(d->GetLayerHandle(2, &h), kDwgLayerNotFound);
  EXPECT_EQ(d->GetLayerHandle(1, &h), 0);
  EXPECT_EQ(d->FindLayerByHandle(h), 1);
  EXPECT_EQ(d->FindLayerByName("A"), 1);
}

TEST_F(DwgLayersPalette, LinetypesAndTextStyles) {
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SetActiveLinetype("continuous"), 0);
  EXPECT_STREQ(record_->Settings->ActiveLineStyleName, "Continuous");
  EXPECT_NE(d->active_linetype, 0u);
  EXPECT_EQ(d->SetActiveLinetype("dashdotdot"), kDwgLinetypeNotFound);
  // A name that is not found clears the active linetype, both the handle and the name in the
  // settings, instead of keeping "Continuous" from the call before.
  EXPECT_EQ(d->active_linetype, 0u);
  EXPECT_STREQ(record_->Settings->ActiveLineStyleName, "");
  EXPECT_EQ(d->GetLinetypeHandle(-1, nullptr), kDwgLinetypeIndexBad);

  auto style_names = [&] {
    std::vector<std::string> out;
    for (uint32_t r : d->drawing->FindTable("STYLE")->entries)
      out.emplace_back(dk::RecordView(*d->drawing, d->drawing->records[r]).Text(2));
    return out;
  };
  size_t styles = style_names().size();
  // A font is made active through a text style. When no style uses the font one is added at the
  // end of the table, and otherwise the existing style is taken, with font names compared without
  // regard to case.
  EXPECT_EQ(d->SetActiveFont("romans.shx"), 0);
  EXPECT_EQ(style_names().size(), styles + 1);
  EXPECT_EQ(style_names().back(), "A");
  char font[256];
  d->GetActiveFontName(font, sizeof font);
  EXPECT_STREQ(font, "romans.shx");
  KitHandle a = d->active_text_style;
  // The same font again finds the style without adding one.
  EXPECT_EQ(d->SetActiveFont("ROMANS.SHX"), 0);
  EXPECT_EQ(d->active_text_style, a);
  EXPECT_EQ(style_names().size(), styles + 1);
  // A comma separates the main font from the big font, and both go into one style.
  EXPECT_EQ(d->SetActiveFont("arial.ttf,bigfont.shx"), 0);
  // Named after the font, made unique: the drawing already has a "Standard".
  EXPECT_EQ(style_names().back(), "Standard1");
  // New styles go to the end of the table, so the last entry is the one just added. Group 4 is its
  // big font and group 42 its last used height.
  dk::RecordView added(*d->drawing, d->drawing->records[d->drawing->FindTable("STYLE")->entries.back()]);
  EXPECT_EQ(added.Text(4), "bigfont.shx");
  EXPECT_EQ(added.Integer(70), 64);
  EXPECT_EQ(added.Real(42), 2.5);
  EXPECT_EQ(d->big_font_name, "bigfont.shx");
  // No style uses the font yet, so the search gives -1. Once SetActiveFont has added one, the
  // search returns 0 and hands back the same handle that became active.
  EXPECT_EQ(d->FindGulimStyle(nullptr), -1);
  EXPECT_EQ(d->SetActiveFont("gulim.ttc"), 0);
  EXPECT_EQ(d->FindGulimStyle(&a), 0);
  EXPECT_EQ(a, d->active_text_style);
}

TEST_F(DwgLayersPalette, PaletteFillsBothColourTables) {
  struct P { int index; uint32_t rgb; } cases[] = {{0, 0x000000}, {1, 0xFF0000}, {7, 0xFFFFFF}, {8, 0x989898},
                                                   {21, 0xFF9F80}, {250, 0x545454}, {255, 0xFFFFFF}};
  KRT_REQUIRE_TESTDATA(path, "dxf/libredwg_sample_2000.dxf");
  DwgDocument* d = Loaded(path);
  ASSERT_NE(d, nullptr);
  const FileSettings& s = *record_->Settings;
  for (const P& p : cases) {
    EXPECT_EQ(DwgPaletteEntry(p.index), p.rgb) << p.index;
    for (int table : {kDrawingColors, kMasterColors}) {
      const auto& rgb = s.ColorTables[static_cast<size_t>(table)][static_cast<size_t>(p.index)];
      // The table holds red, green and blue as separate bytes, which are joined again for
      // comparison. For index 21 the bytes FF, 9F and 80 give 0xFF9F80.
      EXPECT_EQ(uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2], p.rgb) << p.index;
    }
  }
  EXPECT_EQ(record_->BackgroundColor, 0u);
  EXPECT_EQ(DwgDocument::SetPaletteEntry(256, 0x123456), kDwgPaletteIndexBad);
  EXPECT_EQ(DwgDocument::SetPaletteEntry(-1, 0x123456), kDwgPaletteIndexBad);
  // The setter is static and the getter takes no document, so the palette is shared by all
  // drawings and a change here is not confined to one of them. Valid indexes are 0 to 255.
  EXPECT_EQ(DwgDocument::SetPaletteEntry(3, 0x123456), 0);
  EXPECT_EQ(DwgPaletteEntry(3), 0x123456u);
  // InitPalette writes the standard colours again, so the edited entry 3 returns to 0x00FF00.
  d->InitPalette();
  EXPECT_EQ(DwgPaletteEntry(3), 0x00FF00u);
  EXPECT_EQ(Engine().core.kit.colour_map[200], 200);
}

}  // namespace
}  // namespace krt
