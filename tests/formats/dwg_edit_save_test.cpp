// A drawing's entities changed, transformed, erased and appended through their chains, each
// written into the drawing; the drawing saved in its own form only when it changed and may be
// written, and exported as DXF.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_edit.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/undo_journal.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;
using test::Dxf;
using test::Groups;
using test::operator+;

std::string Drawing(const Groups& entities, const char* version = "AC1015") {
  return Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}, {9, "$HANDSEED"}, {5, "300"},
                    {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                    {0, "LAYER"}, {5, "50"}, {2, "0"}, {70, "0"}, {62, "7"},
                    {0, "LAYER"}, {5, "51"}, {2, "Walls"}, {70, "0"}, {62, "3"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "ENTITIES"}} +
             entities + Groups{{0, "ENDSEC"}, {0, "EOF"}});
}

const Groups kEntities = {
    {0, "LINE"}, {5, "A1"}, {8, "0"}, {10, "1"}, {20, "0"}, {30, "0"}, {11, "2"}, {21, "0"}, {31, "0"},
    {0, "TEXT"}, {5, "A2"}, {8, "0"}, {10, "5"}, {20, "5"}, {40, "2"}, {41, "1.5"}, {50, "30"}, {1, "Door"},
    {0, "ARC"}, {5, "A3"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "10"}, {50, "350"}, {51, "20"},
    {0, "CIRCLE"}, {5, "A4"}, {8, "0"}, {10, "3"}, {20, "4"}, {40, "2"},
    {0, "LWPOLYLINE"}, {5, "A5"}, {8, "0"}, {90, "2"}, {70, "0"}, {10, "1"}, {20, "0"}, {42, "0.5"},
    {10, "3"}, {20, "0"},
    {0, "DIMENSION"}, {5, "A6"}, {8, "0"}, {2, "*D1"}, {10, "1"}, {20, "1"}, {70, "0"}};

class DwgEditSave : public test::DwgDocumentTest {
 protected:
  DwgDocument* Open(const std::string& path, int mode = kFileModeReadWrite) {
    int index = AllocateInstance();
    EXPECT_GT(index, 0);
    EXPECT_EQ(OpenInstance(index, path.c_str(), kKindDwg, 0, mode, nullptr), index);
    record_ = GetInstanceRecord(index);
    if (!record_ || !record_->AttachedFiles || !record_->AttachedFiles->Dwg) return nullptr;
    if (ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get())
      v->PixelRect[2] = 400, v->PixelRect[3] = 300;
    DwgDocument* d = record_->AttachedFiles->Dwg;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    doc_ = d;
    return d;
  }
  // The entity of the handle read into the chain.
  ElementChain* Read(KitHandle handle, ElementChain* chain = nullptr) {
    chain = chain ? chain : &chain_;
    EXPECT_EQ(doc_->ReadEntityNodesAt(handle, chain), 0);
    chain->Node = record_->AttachedFiles;
    return chain;
  }
  dk::RecordView View(KitHandle handle) const {
    return dk::RecordView(*doc_->drawing, doc_->drawing->records[doc_->RecordOfHandle(handle)]);
  }
  void TearDown() override {
    if (doc_)
      for (ElementChain* l = &chain_; l; l = l->Next) ReleaseEntityStreams(*doc_, l);
    chain_ = ElementChain();
    test::DwgDocumentTest::TearDown();
  }
  DwgDocument* doc_ = nullptr;
  ElementChain chain_;
};

TEST_F(DwgEditSave, ChangesWriteEachEntityBack) {
  DwgDocument* d = Open(test::WriteScratchFile("edit.dxf", Drawing(kEntities)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ChangeEntities(11, 5, nullptr, Read(0xA1)), 0);
  EXPECT_EQ(d->modified, 0);

  ASSERT_EQ(d->ChangeEntities(3, 3, nullptr, Read(0xA1)), 0);
  EXPECT_EQ(View(0xA1).Integer(370), 9);
  ASSERT_EQ(d->ChangeEntities(2, 201, nullptr, Read(0xA1)), 0);
  EXPECT_EQ(View(0xA1).Colour(), 201);
  EXPECT_EQ(d->modified, 1);
  // The line keeps its place and handle; its geometry is as it was.
  dk::LineFields line = dk::ViewLine(View(0xA1));
  EXPECT_EQ(line.start.x, 1);
  EXPECT_EQ(line.end.x, 2);

  // A text's height keeps its character width; its width sets the factor.
  ASSERT_EQ(d->ChangeEntities(8, 4, nullptr, Read(0xA2)), 0);
  EXPECT_EQ(View(0xA2).Real(40), 4);
  EXPECT_EQ(View(0xA2).Real(41), 0.75);
  ASSERT_EQ(d->ChangeEntities(7, 2, nullptr, Read(0xA2)), 0);
  EXPECT_EQ(View(0xA2).Real(41), 0.5);

  // An angle is added to texts and arcs; points stay, other kinds stay, the active settings too.
  record_->Settings->ActiveAngle = 12;
  ASSERT_EQ(d->ChangeEntities(10, 45, nullptr, Read(0xA2)), 0);
  EXPECT_EQ(View(0xA2).Real(50), 75);
  EXPECT_EQ(View(0xA2).Point(10).x, 5);
  ASSERT_EQ(d->ChangeEntities(10, 20, nullptr, Read(0xA3)), 0);
  EXPECT_EQ(View(0xA3).Real(50), 10);
  EXPECT_EQ(View(0xA3).Real(51), 40);
  ASSERT_EQ(d->ChangeEntities(10, 20, nullptr, Read(0xA4)), 0);
  EXPECT_EQ(View(0xA4).Point(10).x, 3);
  EXPECT_EQ(record_->Settings->ActiveAngle, 12);
  EXPECT_EQ(record_->Settings->ActiveXScale, 1.0);

  // A layer by name: none of that name changes nothing.
  const uint32_t groups = View(0xA1).record().first;
  ElementChain* shown = Read(0xA1);
  shown->Flags |= chain_flag::kShownDynamic;
  EXPECT_EQ(d->ChangeEntities(22, 0, "Roof", shown), kDwgLayerNotFound);
  EXPECT_EQ(View(0xA1).record().first, groups);
  // Nor is it taken off the views it stands in.
  EXPECT_TRUE(shown->Flags & chain_flag::kShownDynamic);
  ASSERT_EQ(d->ChangeEntities(22, 0, " walls ", Read(0xA1)), 0);
  EXPECT_EQ(View(0xA1).Layer(), "Walls");
}

TEST_F(DwgEditSave, TransformsByKind) {
  DwgDocument* d = Open(test::WriteScratchFile("edit.dxf", Drawing(kEntities)));
  ASSERT_NE(d, nullptr);
  FileSettings* s = record_->Settings;
  const double zero[3] = {0, 0, 0};
  auto turned = [&](KitHandle h, double angle, double scale) {
    ElementChain* c = Read(h);
    c->Flags = kTransformRotateScale;
    s->ActiveAngle = angle;
    s->ActiveXScale = s->ActiveYScale = s->ActiveZScale = scale;
    EXPECT_EQ(d->TransformEntities(c, zero, zero), 0);
    // The active transform is spent.
    EXPECT_EQ(s->ActiveAngle, 0);
    EXPECT_EQ(s->ActiveXScale, 1);
    DwgEntityHeader hd;
    DwgEntityRecord r;
    EXPECT_EQ(UnpackEntity(c, &hd, &r), 0);
    return r;
  };
  DwgEntityRecord r = turned(0xA1, 180, 1);
  EXPECT_NEAR(r.line.start.x, -1, 1e-15);
  EXPECT_NEAR(r.line.end.x, -2, 1e-15);
  EXPECT_NEAR(r.line.end.y, 0, 1e-15);
  r = turned(0xA4, 90, 2);
  EXPECT_NEAR(r.circle.centre.x, -8, 1e-12);
  EXPECT_NEAR(r.circle.centre.y, 6, 1e-12);
  EXPECT_EQ(r.circle.radius, 4);
  r = turned(0xA3, 20, 1);
  EXPECT_EQ(r.arc.start_angle, 10);
  EXPECT_EQ(r.arc.end_angle, 40);
  r = turned(0xA2, 350, 2);
  EXPECT_EQ(r.text.rotation, 20);
  EXPECT_EQ(r.text.height, 4);
  // A dimension (kind 23) is left as it is.
  r = turned(0xA6, 90, 2);
  EXPECT_EQ(r.dimension.definition.x, 1);

  // A moved lightweight polyline: its stream rebuilt, the bulge kept.
  ElementChain* c = Read(0xA5);
  c->Flags = 0;
  const double offset[3] = {10, 20, 0};
  ASSERT_EQ(d->TransformEntities(c, offset, zero), 0);
  ASSERT_EQ(d->WriteEntities(record_->AttachedFiles, c, 0), 0);
  dk::LwPolylineFields lw = dk::ViewLwPolyline(View(0xA5));
  ASSERT_EQ(lw.vertices.size(), 2u);
  EXPECT_EQ(lw.vertices[0].point.x, 11);
  EXPECT_EQ(lw.vertices[1].point.y, 20);
  EXPECT_EQ(lw.vertices[0].bulge, 0.5);

  // The symbology flags: the active colour (0x01 and 0x40), the active level's layer (0x20).
  for (uint16_t flag : {kTransformActiveColour, kTransformActiveColourToo}) {
    c = Read(0xA1);
    c->Flags = flag;
    s->ActiveColor = 5;
    s->ActiveLevel = 1;
    ASSERT_EQ(d->TransformEntities(c, zero, zero), 0);
    DwgEntityHeader h;
    UnpackEntity(c, &h, nullptr);
    EXPECT_EQ(h.colour, 5);
    EXPECT_EQ(h.layer, 0x50u);
  }
  c = Read(0xA1);
  c->Flags = kTransformActiveLevel;
  ASSERT_EQ(d->TransformEntities(c, zero, zero), 0);
  DwgEntityHeader h;
  UnpackEntity(c, &h, nullptr);
  EXPECT_EQ(h.layer, 0x51u);
}

TEST_F(DwgEditSave, EraseRestoreAndAppend) {
  const std::string path = test::WriteScratchFile("edit.dxf", Drawing(kEntities));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  ElementChain empty;
  EXPECT_EQ(d->EraseEntities(&empty), kDwgEraseRefused);
  EXPECT_EQ(d->UnEraseEntities(&empty), kDwgEraseRefused);
  ASSERT_EQ(d->EraseEntities(Read(0xA4)), 0);
  EXPECT_TRUE(View(0xA4).record().flags & dk::kPurged);
  // Erased, it is not scanned.
  auto scanned = [&] {
    std::vector<KitHandle> out;
    EXPECT_EQ(d->SetSpace(0), 0);
    EXPECT_EQ(d->InitScan(), 0);
    while (d->ScanNext() >= 0) out.push_back(d->current_handle);
    return out;
  };
  EXPECT_EQ(scanned(), (std::vector<KitHandle>{0xA1, 0xA2, 0xA3, 0xA5, 0xA6}));
  ASSERT_EQ(d->UnEraseEntities(Read(0xA4)), 0);
  EXPECT_FALSE(View(0xA4).record().flags & dk::kPurged);
  EXPECT_EQ(scanned().size(), 6u);
  // Nor drawn: the arc's end at 350 degrees reaches lowest while it stands.
  double range[6];
  ASSERT_TRUE(dk::KitSpaceExtents(*d->drawing, 0, range));
  EXPECT_LT(range[1], -1.7);
  ASSERT_EQ(d->EraseEntities(Read(0xA3)), 0);
  ASSERT_TRUE(dk::KitSpaceExtents(*d->drawing, 0, range));
  EXPECT_GT(range[1], -1.0);
  ASSERT_EQ(d->UnEraseEntities(Read(0xA3)), 0);

  // Appended: a handle from the seed, which advances, and the node carries it.
  const KitHandle seed = d->drawing->handle_seed;
  ASSERT_EQ(d->MakeLineEntity({0, 0, 0}, {100, 50, 0}, nullptr, &chain_), 0);
  ASSERT_EQ(d->AppendEntitiesToView(record_->AttachedFiles, &chain_), 0);
  KitHandle given = 0;
  ASSERT_EQ(GetEntityHandle(&chain_, &given), 0);
  EXPECT_EQ(given, seed);
  EXPECT_EQ(d->drawing->handle_seed, seed + 1);
  EXPECT_EQ(d->current_handle, given);
  EXPECT_EQ(d->drawing->records[d->drawing->ModelSpace()->entities.back()].handle, given);
  EXPECT_EQ(dk::ViewLine(View(given)).end.y, 50);

  // Erased, the entity is not saved; saving writes the file, its new line in it.
  ASSERT_EQ(d->EraseEntities(Read(0xA4)), 0);
  ASSERT_EQ(d->Save(), 0);
  EXPECT_EQ(d->modified, 0);
  dk::Drawing back;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &back, &st));
  std::vector<std::string> kinds;
  for (uint32_t r : back.ModelSpace()->entities) kinds.emplace_back(back.KindName(back.records[r]));
  EXPECT_EQ(kinds, (std::vector<std::string>{"LINE", "TEXT", "ARC", "LWPOLYLINE", "DIMENSION", "LINE"}));
  KitHandle seed_back = 0;
  ASSERT_TRUE(dk::ParseHandle(dk::HeaderText(back, "$HANDSEED"), &seed_back));
  EXPECT_EQ(seed_back, given + 1);
}

TEST_F(DwgEditSave, SaveWritesOnlyAChangedDrawingThatMayBeWritten) {
  const std::string path = test::WriteScratchFile("save.dxf", Drawing(kEntities));
  const std::string bytes = test::ReadWholeFile(path);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  // Unchanged: the file keeps its bytes and time.
  ASSERT_EQ(d->Save(), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(test::ReadWholeFile(path), bytes);

  // Export: type 3 and no path write nothing; type 2 a DXF the kit reads back.
  const std::string out = test::ScratchDir() + "/saved_as.dxf";
  std::filesystem::remove(out);
  EXPECT_EQ(d->SaveAs(3, out.c_str()), kDwgCannotSave);
  EXPECT_FALSE(std::filesystem::exists(out));
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  dk::Drawing back;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(out.c_str(), &back, &st));
  EXPECT_EQ(back.ModelSpace()->entities.size(), 6u);
  EXPECT_EQ(d->modified, 0);

  // Read-only: a change is never written over the file.
  const std::string ro = test::WriteScratchFile("readonly.dxf", Drawing(kEntities));
  DwgDocument* r = Open(ro, kFileModeReadOnly);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->ChangeEntities(2, 1, nullptr, Read(0xA1)), 0);
  EXPECT_EQ(r->modified, 1);
  ASSERT_EQ(r->Save(), 0);
  EXPECT_EQ(test::ReadWholeFile(ro), Drawing(kEntities));
}

// A drawing of a release before R13 is never written over in its own form: Save says so and
// leaves the file; Save As DXF writes it as R12 and Save As DWG as AC1015, with its entities.
TEST_F(DwgEditSave, PreR13DrawingIsNeverWrittenOverButSavedAsDxfOrDwg) {
  KRT_REQUIRE_TESTDATA(src, "dwg/r11_entities-2d.dwg");
  const std::string bytes = test::ReadWholeFile(src);
  const std::string path = test::WriteScratchFile("old.dwg", bytes);
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->drawing->version, dk::kVersionR12);
  const KitHandle first = d->drawing->records[d->drawing->ModelSpace()->entities[1]].handle;  // a LINE
  ASSERT_EQ(d->EraseEntities(Read(first)), 0);
  EXPECT_EQ(d->modified, 1);
  ASSERT_EQ(d->Save(), 0);
  ASSERT_FALSE(host_.Texts("error").empty());
  EXPECT_EQ(host_.Texts("error").back(), "This drawing version cannot be written; use Save As");
  EXPECT_EQ(test::ReadWholeFile(path), bytes);
  EXPECT_EQ(d->modified, 1);

  const std::string out = test::ScratchDir() + "/old_as.dxf";
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  dk::Drawing back;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(out.c_str(), &back, &st)) << dk::KitErrorText(st);
  EXPECT_EQ(back.acadver, "AC1009");
  EXPECT_EQ(back.ModelSpace()->entities.size(), d->drawing->ModelSpace()->entities.size() - 1) << "less the erased one";

  // Save As DWG, once the user says yes, writes it as AC1015 with its entities but the erased one.
  const std::string dwg = test::ScratchDir() + "/old_as.dwg";
  std::filesystem::remove(dwg);
  host_.QueueAnswer(kAnswerYes);
  ASSERT_EQ(d->SaveAs(1, dwg.c_str()), 0) << host_.Texts("error").back();
  dk::Drawing as_dwg;
  ASSERT_TRUE(dk::ReadDrawingFile(dwg.c_str(), &as_dwg, &st)) << dk::KitErrorText(st);
  EXPECT_EQ(as_dwg.acadver, "AC1015");
  std::vector<std::string> kinds, want;
  for (uint32_t r : as_dwg.ModelSpace()->entities) kinds.emplace_back(as_dwg.KindName(as_dwg.records[r]));
  for (uint32_t r : d->drawing->ModelSpace()->entities)
    if (!(d->drawing->records[r].flags & dk::kPurged)) want.emplace_back(d->drawing->KindName(d->drawing->records[r]));
  EXPECT_EQ(kinds, want);

  // Kinds the record writer builds none of (a point, a dimension, an attribute definition, a
  // shape) are erased like any other: flagged, and left out of what is saved.
  for (uint32_t r : std::vector<uint32_t>(d->drawing->ModelSpace()->entities)) {
    const std::string_view kind = d->drawing->KindName(d->drawing->records[r]);
    if (kind == "ATTDEF" || kind == "DIMENSION" || kind == "SHAPE" || kind == "POINT") {
      ASSERT_EQ(d->EraseEntities(Read(d->drawing->records[r].handle)), 0) << kind;
      EXPECT_TRUE(d->drawing->records[r].flags & dk::kPurged) << kind;
    }
  }
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  ASSERT_TRUE(dk::ReadDrawingFile(out.c_str(), &back, &st)) << dk::KitErrorText(st);
  size_t left = 0;
  for (uint32_t r : back.ModelSpace()->entities) {
    const std::string_view kind = back.KindName(back.records[r]);
    EXPECT_TRUE(kind != "ATTDEF" && kind != "DIMENSION" && kind != "SHAPE" && kind != "POINT") << kind;
    ++left;
  }
  EXPECT_GT(left, 5u);
  EXPECT_EQ(test::ReadWholeFile(path), bytes) << "the drawing's own file is never written";
}

TEST_F(DwgEditSave, Ac1015DrawingsSaveAsDwgAndOthersOnlyWhenAskedAndWritable) {
  KRT_REQUIRE_TESTDATA(src, "dwg/sample_2000.dwg");
  const std::string path = test::WriteScratchFile("edit_2000.dwg", test::ReadWholeFile(src));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->ChangeEntities(2, 5, nullptr, Read(0x8D)), 0);
  ASSERT_EQ(d->EraseEntities(Read(0x91)), 0);
  ASSERT_EQ(d->MakeLineEntity({0, 0, 0}, {100, 50, 0}, nullptr, &chain_), 0);
  ASSERT_EQ(d->AppendEntitiesToView(record_->AttachedFiles, &chain_), 0);
  KitHandle line = 0;
  ASSERT_EQ(GetEntityHandle(&chain_, &line), 0);
  // Its own file, as DWG: the change, the erasure and the new line in it.
  ASSERT_EQ(d->Save(), 0);
  EXPECT_EQ(d->modified, 0);
  EXPECT_TRUE(Boxes().empty());
  const std::string saved = test::ReadWholeFile(path);
  ASSERT_EQ(saved.compare(0, 6, "AC1015"), 0);
  dk::Drawing back;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &back, &st)) << dk::KitErrorText(st);
  EXPECT_EQ(back.kind, dk::kKindDwg);
  std::vector<KitHandle> handles;
  for (uint32_t r : back.ModelSpace()->entities) handles.push_back(back.records[r].handle);
  EXPECT_EQ(handles, (std::vector<KitHandle>{0x8D, 0x8E, 0x8F, 0x90, 0x92, line}));
  EXPECT_EQ(dk::RecordView(back, back.records[back.ModelSpace()->entities[0]]).Colour(), 5);
  dk::LineFields l = dk::ViewLine(dk::RecordView(back, back.records[back.ModelSpace()->entities.back()]));
  EXPECT_EQ(l.end.x, 100);
  EXPECT_EQ(l.end.y, 50);
  // GDAL's CAD driver reads it with the line and without the erased one.
  if (std::filesystem::exists("/usr/bin/ogrinfo")) {
    const std::string peer = test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-q", path}).out;
    EXPECT_NE(peer.find("LINESTRING Z (0 0 0,100 50 0)"), std::string::npos) << peer;
    size_t features = 0;
    for (size_t at = peer.find("OGRFeature("); at != std::string::npos; at = peer.find("OGRFeature(", at + 1)) ++features;
    EXPECT_EQ(features, 6u) << peer;
  }
  // Save As DWG of the same drawing: the same drawing again, without a question.
  const std::string out = test::ScratchDir() + "/saved_as.dwg";
  std::filesystem::remove(out);
  ASSERT_EQ(d->SaveAs(1, out.c_str()), 0);
  EXPECT_TRUE(Boxes().empty());
  dk::Drawing exported;
  ASSERT_TRUE(dk::ReadDrawingFile(out.c_str(), &exported, &st));
  EXPECT_EQ(exported.ModelSpace()->entities.size(), 6u);

  // A DXF drawing later than AC1015: asked first; No writes nothing, Yes writes it from its model;
  // a kind the writer cannot encode (a shape known by its name only) is refused aloud and writes
  // nothing. An AC1015 DXF goes out in its version without a question.
  const std::string dxf = test::WriteScratchFile("edit_2004.dxf", Drawing(kEntities, "AC1018"));
  DwgDocument* x = Open(dxf);
  ASSERT_NE(x, nullptr);
  std::filesystem::remove(out);
  host_.Clear();
  host_.QueueAnswer(kAnswerNo);
  EXPECT_EQ(x->SaveAs(1, out.c_str()), kDwgCannotSave);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "This drawing will be written as an AC1015 (2000) drawing. Continue?");
  EXPECT_FALSE(std::filesystem::exists(out));
  host_.QueueAnswer(kAnswerYes);
  ASSERT_EQ(x->SaveAs(1, out.c_str()), 0);
  ASSERT_TRUE(dk::ReadDrawingFile(out.c_str(), &exported, &st));
  EXPECT_EQ(exported.kind, dk::kKindDwg);
  std::vector<std::string> kinds;
  for (uint32_t r : exported.ModelSpace()->entities) kinds.emplace_back(exported.KindName(exported.records[r]));
  EXPECT_EQ(kinds, (std::vector<std::string>{"LINE", "TEXT", "ARC", "CIRCLE", "LWPOLYLINE", "DIMENSION"}));
  const Groups shape = kEntities + Groups{{0, "SHAPE"}, {5, "A7"}, {8, "0"}, {10, "1"}, {20, "1"}, {40, "1"}, {2, "BOX"}};
  DwgDocument* y = Open(test::WriteScratchFile("shape_2000.dxf", Drawing(shape)));
  ASSERT_NE(y, nullptr);
  std::filesystem::remove(out);
  host_.Clear();
  EXPECT_EQ(y->SaveAs(1, out.c_str()), kDwgCannotSave);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(host_.Texts("error").back(), "Cannot write as DWG: SHAPE named BOX A7");
}

// Saved after an edit, a drawing's $EXTMIN and $EXTMAX are model space's extents as its entities
// then stand: they take in a line appended far out, and shrink again when it is erased.
TEST_F(DwgEditSave, SavedExtentsAreThoseOfTheEditedDrawing) {
  KRT_REQUIRE_TESTDATA(src, "dwg/sample_2000.dwg");
  const std::string path = test::WriteScratchFile("extents_2000.dwg", test::ReadWholeFile(src));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  auto saved_extents = [&] {
    dk::Drawing back;
    dk::KitStatus st;
    EXPECT_TRUE(dk::ReadDrawingFile(path.c_str(), &back, &st)) << dk::KitErrorText(st);
    std::vector<double> out;
    for (const char* name : {"$EXTMIN", "$EXTMAX"})
      if (const dk::HeaderVariable* v = back.FindHeader(name))
        for (uint32_t i = 0; i < v->count; ++i) out.push_back(back.groups[v->first + i].real);
    double range[6];
    EXPECT_TRUE(dk::KitSpaceExtents(back, dk::kRegenModel, range));
    EXPECT_EQ(out, std::vector<double>(range, range + 6));
    return out;
  };
  ASSERT_EQ(d->MakeLineEntity({-500, -400, 0}, {3000, 2000, 0}, nullptr, &chain_), 0);
  ASSERT_EQ(d->AppendEntitiesToView(record_->AttachedFiles, &chain_), 0);
  KitHandle line = 0;
  ASSERT_EQ(GetEntityHandle(&chain_, &line), 0);
  ASSERT_EQ(d->Save(), 0);
  const std::vector<double> grown = saved_extents();
  ASSERT_EQ(grown.size(), 6u);
  EXPECT_EQ(grown[0], -500);
  EXPECT_EQ(grown[1], -400);
  EXPECT_EQ(grown[3], 3000);
  EXPECT_EQ(grown[4], 2000);
  ASSERT_EQ(d->EraseEntities(Read(line)), 0);
  ASSERT_EQ(d->Save(), 0);
  const std::vector<double> shrunk = saved_extents();
  ASSERT_EQ(shrunk.size(), 6u);
  EXPECT_GT(shrunk[0], -500);
  EXPECT_LT(shrunk[3], 3000);
}

// Every entity the drawing holds unerased: handle, kind and its groups' values, its children
// with it.
std::vector<std::string> LiveRecords(const dk::Drawing& d) {
  std::vector<std::string> out;
  for (const dk::Record& r : d.records) {
    if (r.flags & dk::kPurged) continue;
    std::string line = std::to_string(r.handle);
    for (uint32_t i = 0; i < r.count; ++i) {
      const dk::Group& g = d.groups[r.first + i];
      line += " " + std::to_string(g.code) + "=";
      if (g.type == dk::GroupType::kReal) line += std::to_string(g.real);
      else if (g.type == dk::GroupType::kInteger) line += std::to_string(g.integer);
      else line += std::string(d.Bytes(g));
    }
    out.push_back(line);
  }
  return out;
}

// Each edit of a drawing, a change, a transform, an erase and an append, undone gives the
// drawing's records back as they were before it and redone as they were after it; undone to the
// start and saved, the file holds what it held.
TEST_F(DwgEditSave, EachEditIsUndoneAndRedone) {
  AllocateUndoJournal("64");
  const std::string path = test::WriteScratchFile("undo.dxf", Drawing(kEntities));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  const int instance = d->instance;
  std::vector<std::vector<std::string>> states{LiveRecords(*d->drawing)};
  auto edited = [&](int rc) {
    EXPECT_EQ(rc, 0);
    states.push_back(LiveRecords(*d->drawing));
    EXPECT_NE(states.back(), states[states.size() - 2]) << "the edit changed nothing";
  };
  edited(d->ChangeEntities(2, 201, nullptr, Read(0xA1)));
  const double offset[3] = {10, 20, 0}, zero[3] = {0, 0, 0};
  ElementChain* moved = Read(0xA5);
  moved->Flags = 0;
  ASSERT_EQ(TransformDwgEntities(moved, offset, zero), 0);
  edited(d->WriteEntities(moved->Node, moved, 1));
  EXPECT_EQ(dk::ViewLwPolyline(View(0xA5)).vertices[0].point.x, 11);
  edited(d->EraseEntities(Read(0xA4)));
  ASSERT_EQ(d->MakeLineEntity({0, 0, 0}, {100, 50, 0}, nullptr, &chain_), 0);
  edited(d->AppendEntitiesToView(record_->AttachedFiles, &chain_));
  ASSERT_EQ(GetUndoCount(), 4);
  // One record each, of the kind of its edit.
  std::vector<int> kinds;
  for (int i = 0; i < 4; ++i) kinds.push_back(ReadUndoRecord(i).Kind);
  EXPECT_EQ(kinds, (std::vector<int>{kUndoModify, kUndoModify, kUndoDelete, kUndoNewElements}));
  auto scanned = [&] {
    std::vector<KitHandle> out;
    EXPECT_EQ(d->SetSpace(0), 0);
    EXPECT_EQ(d->InitScan(), 0);
    while (d->ScanNext() >= 0) out.push_back(d->current_handle);
    return out;
  };
  const std::vector<KitHandle> at_end = scanned();
  // Back step by step, then forward again, then back to the start.
  for (size_t i = states.size() - 1; i > 0; --i) {
    UndoLastChange(instance);
    EXPECT_EQ(LiveRecords(*d->drawing), states[i - 1]) << "undo of edit " << i;
  }
  EXPECT_EQ(scanned(), (std::vector<KitHandle>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
  EXPECT_EQ(dk::ViewLwPolyline(View(0xA5)).vertices[0].point.x, 1);
  EXPECT_EQ(View(0xA1).Colour(), 256);
  for (size_t i = 1; i < states.size(); ++i) {
    RedoLastChange(instance);
    EXPECT_EQ(LiveRecords(*d->drawing), states[i]) << "redo of edit " << i;
  }
  EXPECT_EQ(scanned(), at_end);
  EXPECT_EQ(dk::ViewLwPolyline(View(0xA5)).vertices[0].point.x, 11);
  ASSERT_EQ(UndoBackToCount(instance, 0), 0);
  EXPECT_EQ(LiveRecords(*d->drawing), states[0]);
  // A new edit after the undos ends the redos; saved, the file has the drawing as it is now.
  edited(d->ChangeEntities(2, 3, nullptr, Read(0xA2)));
  RedoLastChange(instance);
  EXPECT_EQ(LiveRecords(*d->drawing), states.back());
  ASSERT_EQ(d->Save(), 0);
  dk::Drawing back;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &back, &st));
  std::vector<KitHandle> handles;
  for (uint32_t r : back.ModelSpace()->entities) handles.push_back(back.records[r].handle);
  EXPECT_EQ(handles, (std::vector<KitHandle>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
  EXPECT_EQ(dk::RecordView(back, back.records[back.ModelSpace()->entities[1]]).Colour(), 3);
  EXPECT_EQ(dk::RecordView(back, back.records[back.ModelSpace()->entities[0]]).Colour(), 256);
}

TEST_F(DwgEditSave, PlacedBlockEntersTheDrawing) {
  KRT_REQUIRE_TESTDATA(src, "dxf/gdal_block-insert-order.dxf");
  const std::string path = test::WriteScratchFile("blocks.dxf", test::ReadWholeFile(src));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  const size_t before = d->drawing->ModelSpace()->entities.size();
  ASSERT_EQ(d->SelectBlock("BLOCK1"), 0);
  ASSERT_EQ(d->PlaceBlock({7, 8, 0}), 0);
  const dk::Block* ms = d->drawing->ModelSpace();
  ASSERT_EQ(ms->entities.size(), before + 1);
  dk::RecordView v(*d->drawing, d->drawing->records[ms->entities.back()]);
  EXPECT_EQ(v.Kind(), "INSERT");
  EXPECT_EQ(dk::ViewInsert(v).block, "BLOCK1");
  EXPECT_EQ(dk::ViewInsert(v).insert.x, 7);
  // The scan walks it with the others.
  ASSERT_EQ(d->SetSpace(0), 0);
  ASSERT_EQ(d->InitScan(), 0);
  int found = 0;
  while (d->ScanNext() >= 0) ++found;
  EXPECT_EQ(found, static_cast<int>(before + 1));
}

// A drawing saved in its own version, on its own file and by Save As alike.
class DrawingSavedInOwnVersion : public DwgEditSave {};

// An R13 or R14 drawing edited and saved keeps its version: the line placed, an entity erased
// and one recoloured are in the file, which the kit reads whole (every CRC and sentinel
// checked); Save As DWG writes the same drawing without a question.
TEST_F(DrawingSavedInOwnVersion, R13AndR14DrawingsAreWrittenOverInTheirVersion) {
  for (const char* file : {"dwg/r14_v.dwg", "dwg/example_r13.dwg", "dwg/example_r14.dwg"}) {
    KRT_REQUIRE_TESTDATA(src, file);
    const std::string original = test::ReadWholeFile(src);
    const std::string path = test::WriteScratchFile("own_" + std::filesystem::path(file).filename().string(), original);
    DwgDocument* d = Open(path);
    ASSERT_NE(d, nullptr) << file;
    const dk::Block& model = *d->drawing->ModelSpace();
    const size_t before = model.entities.size();
    // A line recoloured (a kind the record writer builds), the first other entity erased.
    size_t line_at = 0;
    while (line_at < before && d->drawing->KindName(d->drawing->records[model.entities[line_at]]) != "LINE") ++line_at;
    ASSERT_LT(line_at, before) << file;
    const KitHandle recoloured = d->drawing->records[model.entities[line_at]].handle;
    const KitHandle erased = d->drawing->records[model.entities[line_at == 0 ? 1 : 0]].handle;
    ASSERT_EQ(d->ChangeEntities(2, 5, nullptr, Read(recoloured)), 0) << file;
    ASSERT_EQ(d->EraseEntities(Read(erased)), 0) << file;
    ASSERT_EQ(d->MakeLineEntity({0, 0, 0}, {100, 50, 0}, nullptr, &chain_), 0);
    ASSERT_EQ(d->AppendEntitiesToView(record_->AttachedFiles, &chain_), 0);
    KitHandle line = 0;
    ASSERT_EQ(GetEntityHandle(&chain_, &line), 0);
    host_.Clear();
    ASSERT_EQ(d->Save(), 0);
    EXPECT_TRUE(host_.Texts("error").empty()) << file << ": " << host_.Texts("error").back();
    EXPECT_EQ(d->modified, 0) << file;
    const std::string saved = test::ReadWholeFile(path);
    EXPECT_EQ(saved.substr(0, 6), original.substr(0, 6)) << file;
    dk::Drawing back;
    dk::KitStatus st;
    ASSERT_TRUE(dk::ReadDrawingFile(path.c_str(), &back, &st)) << file << ": " << dk::KitErrorText(st);
    EXPECT_TRUE(back.damage.empty()) << file << ": " << back.damage.front();
    ASSERT_EQ(back.ModelSpace()->entities.size(), before) << file << ": one erased, one placed";
    EXPECT_EQ(dk::FindRecordByHandle(back, erased), UINT32_MAX) << file;
    EXPECT_EQ(dk::RecordView(back, back.records[dk::FindRecordByHandle(back, recoloured)]).Colour(), 5) << file;
    const dk::Record& last = back.records[back.ModelSpace()->entities.back()];
    EXPECT_EQ(last.handle, line) << file;
    dk::LineFields l = dk::ViewLine(dk::RecordView(back, last));
    EXPECT_EQ(l.end.x, 100);
    EXPECT_EQ(l.end.y, 50);
    // Save As DWG: the drawing in its version again, asked nothing.
    const std::string out = test::ScratchDir() + "/own_version_as.dwg";
    std::filesystem::remove(out);
    ASSERT_EQ(d->SaveAs(1, out.c_str()), 0) << file << ": " << (host_.Texts("error").empty() ? "" : host_.Texts("error").back());
    EXPECT_TRUE(Boxes().empty()) << file;
    EXPECT_TRUE(test::ReadWholeFile(out) == saved) << file;
    std::filesystem::remove(out);
    for (ElementChain* link = &chain_; link; link = link->Next) ReleaseEntityStreams(*doc_, link);
    chain_ = ElementChain();
  }
}

// A kind the drawing's version cannot hold is refused when placed, in a DXF and a DWG drawing
// alike: the placement answers that nothing was written, says which kind and version, and the
// drawing is as it was.
TEST_F(DrawingSavedInOwnVersion, KindsTheVersionLacksAreRefusedWhenPlaced) {
  struct Case {
    const char* file;
    const char* said;
  } cases[] = {{"dxf/libredwg_r11_entities-2d.dxf", "ELLIPSE cannot be held by an AC1009 drawing"},
               {"dwg/r11_entities-2d.dwg", "ELLIPSE cannot be held by an AC1009 drawing"}};
  for (const Case& c : cases) {
    KRT_REQUIRE_TESTDATA(src, c.file);
    const std::string name = std::string("lacks") + (std::string(c.file).find(".dxf") != std::string::npos ? ".dxf" : ".dwg");
    const std::string path = test::WriteScratchFile(name, test::ReadWholeFile(src));
    DwgDocument* d = Open(path);
    ASSERT_NE(d, nullptr) << c.file;
    const size_t records = d->drawing->records.size(), before = d->drawing->ModelSpace()->entities.size();
    host_.Clear();
    const Point3d points[3] = {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}};
    EXPECT_EQ(PlaceEllipseByPoints(record_->Index, points), kPlacementNotWritten) << c.file;
    ASSERT_FALSE(host_.Texts("error").empty()) << c.file;
    EXPECT_EQ(host_.Texts("error").back(), c.said) << c.file;
    EXPECT_EQ(d->drawing->records.size(), records) << c.file;
    EXPECT_EQ(d->drawing->ModelSpace()->entities.size(), before) << c.file;
    EXPECT_EQ(d->modified, 0) << c.file;
  }
}

}  // namespace
}  // namespace krt
