// Area fills, external references and database linkages of drawings: the solid hatch of a closed
// entity, external-reference blocks drawn through the lookup and detached again, and the
// engine's linkage words in extended data beside other applications' table names and MSLINKs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "platform/dwgkit/data_stream.h"
#include "platform/dwgkit/drawing_edit.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/canvas.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;
using test::Dxf;
using test::Groups;
using test::operator+;

std::string ScratchPath(const std::string& name) { return test::ScratchDir() + "/" + name; }

// What the peer prints of the file; exit 2 when python3-ezdxf is absent.
test::ProgramOutcome Peer(const std::string& body, const std::string& file) {
  // Exit code 2 is kept for a missing module, so callers can skip the test in that case and still
  // fail on any other error. With -c the file arrives as sys.argv[1], which is the name the script
  // bodies use.
  const std::string script = "import sys\ntry:\n    import ezdxf\nexcept ImportError:\n    sys.exit(2)\n" + body;
  return test::RunProgram("/usr/bin/python3", {"-c", script, file});
}

// Leaves the TABLES section open on purpose, so that a caller can add tables before closing it.
// The viewport is centred on (50, 50) and 100 high, so in a 100 x 100 window one unit is one
// pixel, and drawing y maps to row 100 - y.
Groups Header(const char* handseed = "400") {
  return {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$HANDSEED"}, {5, handseed},
          {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"},
          {0, "TABLE"}, {2, "VPORT"}, {0, "VPORT"}, {2, "*ACTIVE"}, {12, "50"}, {22, "50"}, {40, "100"}, {41, "1"},
          {0, "ENDTAB"},
          {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {5, "50"}, {2, "0"}, {70, "0"}, {62, "7"},
          {0, "LAYER"}, {5, "51"}, {2, "Walls"}, {70, "0"}, {62, "3"}, {0, "ENDTAB"}};
}

// Extra tables have to come before the first ENDSEC, which closes the section that Header left
// open.
std::string Drawing(const Groups& entities, const Groups& tables = {}) {
  return Dxf(Header() + tables + Groups{{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}} + entities +
             Groups{{0, "ENDSEC"}, {0, "EOF"}});
}

// The subclass markers in group 100 belong to the R2000 form that the header declares. Colour 1 is
// drawn red, which the pixel checks rely on.
Groups Line(const char* handle, double x1, double y1, double x2, double y2, int colour = 1) {
  return {{0, "LINE"}, {5, handle}, {100, "AcDbEntity"}, {8, "0"}, {62, std::to_string(colour)}, {100, "AcDbLine"}, {10, std::to_string(x1)},
          {20, std::to_string(y1)}, {11, std::to_string(x2)}, {21, std::to_string(y2)}};
}

// A square from (10, 10) to (90, 90) with only its four corners stored; the closing side comes
// from the flag in group 70.
const Groups kSquare = {{0, "LWPOLYLINE"}, {5, "A1"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbPolyline"}, {90, "4"}, {70, "1"},
                        {10, "10"}, {20, "10"}, {10, "90"}, {20, "10"}, {10, "90"}, {20, "90"}, {10, "10"}, {20, "90"}};

// Unlike a read-only fixture, this one opens its drawings for writing, since fills, references and
// linkages all change them. It keeps the record and view of instance 1 for the helpers that draw.
class DwgFillsXrefs : public test::DwgDocumentTest {
 protected:
  // The drawing as instance 1's master, open for writing, its view a w x h window.
  DwgDocument* Open(const std::string& path, int w = 100, int h = 100) {
    // The index must be 1, because the record is fetched by that number below and the tests pass 1
    // to the reference functions.
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadWrite, nullptr), 1);
    record_ = GetInstanceRecord(1);
    if (!record_ || !record_->AttachedFiles || !record_->AttachedFiles->Dwg) return nullptr;
    DwgDocument* d = record_->AttachedFiles->Dwg;
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    // The rectangle and the separate pixel sizes are set together, before the screen size is
    // refreshed from the view at the end.
    view_->PixelRect[2] = view_->PixelWidth = w;
    view_->PixelRect[3] = view_->PixelHeight = h;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    EXPECT_EQ(d->RefreshScreenSize(), 0);
    return d;
  }
  // The device context belongs to canvas_, so the view lets go of it first. This has to happen
  // before the base class tears down, while the view still exists.
  void TearDown() override {
    if (view_) view_->Dc = {};
    test::DwgDocumentTest::TearDown();
  }
  // The drawing drawn straight into the canvas, without the view's recording.
  void Draw(DwgDocument* d) {
    canvas_.Clear();
    view_->Dc = canvas_.dc();
    view_->Display = nullptr;
    // Asks for a full regeneration, so that each Draw shows the drawing as it is now and not the
    // picture from an earlier call.
    d->regenerate_next = 1;
    ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  }
  dk::RecordView View(DwgDocument* d, KitHandle handle) const {
    return dk::RecordView(*d->drawing, d->drawing->records[d->RecordOfHandle(handle)]);
  }
  // The extended-data groups of the entity as code and text (binary groups in hex).
  std::vector<std::pair<int, std::string>> Xdata(DwgDocument* d, KitHandle handle) const {
    std::vector<std::pair<int, std::string>> out;
    const dk::Record& r = d->drawing->records[d->RecordOfHandle(handle)];
    for (const dk::ExtendedData& x : dk::ViewExtendedData(*d->drawing, r)) {
      // The application name is kept apart from its groups, so it is put in front as a 1001 pair;
      // the list then reads in the order of a DXF file.
      out.emplace_back(1001, x.application);
      for (uint32_t i = 0; i < x.count; ++i) {
        const dk::Group& g = d->drawing->groups[x.first + i];
        std::string v(d->drawing->Bytes(g));
        if (g.type == dk::GroupType::kBinary) {
          std::string hex;
          char b[3];
          // Going through unsigned char keeps bytes above 7F from being sign-extended, so EF
          // prints as two digits. The buffer holds those two and the terminator.
          for (unsigned char c : v) std::snprintf(b, sizeof b, "%02X", c), hex += b;
          v = hex;
        }
        out.emplace_back(g.code, v);
      }
    }
    return out;
  }
  ViewRecord* view_ = nullptr;
  test::Canvas canvas_;
};

// ---- Area fill ---------------------------------------------------------------------------------

TEST_F(DwgFillsXrefs, AreaFillOfAClosedLightweightPolylineAddsASolidHatch) {
  const std::string path = test::WriteScratchFile("fill.dxf", Drawing(kSquare));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  // The fill takes its colour and layer from the active settings, not from the square, which lies
  // on layer "0". Both are set before the call so that the difference shows.
  record_->Settings->ActiveColor = 5;
  record_->Settings->ActiveLevel = d->FindLayerByName("Walls");
  d->current_handle = 0xA1;
  const size_t before = d->drawing->ModelSpace()->entities.size();
  ASSERT_EQ(d->AreaFillCurrentEntity(), 0);
  ASSERT_EQ(d->drawing->ModelSpace()->entities.size(), before + 1);
  // New entities go to the end of model space, so the hatch is the last one.
  const dk::Record& r = d->drawing->records[d->drawing->ModelSpace()->entities.back()];
  const dk::RecordView v(*d->drawing, r);
  EXPECT_EQ(v.Kind(), "HATCH");
  EXPECT_EQ(v.Colour(), 5);
  EXPECT_EQ(v.Layer(), "Walls");
  // In a HATCH, group 70 marks a solid fill, 71 an associative one, 97 counts the source boundary
  // objects and 98 the seed points. The peer's output below repeats these figures.
  EXPECT_EQ(v.Integer(70), 1);
  EXPECT_EQ(v.Integer(71), 1);
  EXPECT_EQ(v.Integer(97), 0);
  EXPECT_EQ(v.Integer(98), 1);
  const dk::HatchFields f = dk::ViewHatch(v);
  EXPECT_EQ(f.pattern, "SOLID");
  EXPECT_TRUE(f.solid);
  ASSERT_EQ(f.paths.size(), 1u);
  // The closing point is the fifth boundary point: four line edges round the square.
  ASSERT_EQ(f.paths[0].edges.size(), 4u);
  // The first corner is repeated as the fifth value, so edge i can be checked as running from i to
  // i + 1, with edge 3 going from (10, 90) back to (10, 10).
  const double xs[5] = {10, 90, 90, 10, 10}, ys[5] = {10, 10, 90, 90, 10};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.paths[0].edges[i].type, 1);
    EXPECT_EQ(f.paths[0].edges[i].a.x, xs[i]);
    EXPECT_EQ(f.paths[0].edges[i].a.y, ys[i]);
    EXPECT_EQ(f.paths[0].edges[i].b.x, xs[i + 1]);
    EXPECT_EQ(f.paths[0].edges[i].b.y, ys[i + 1]);
  }
  EXPECT_EQ(d->modified, 1);
  // Drawn filled: the middle of the square is in colour 5.
  Draw(d);
  const uint32_t c5 = DwgPaletteEntry(5);
  // A palette entry holds red in its high byte, then green, then blue, and is taken apart to match
  // the canvas colour.
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(c5 >> 16, (c5 >> 8) & 0xFF, c5 & 0xFF));

  // Saved as DXF, the peer reads the hatch as this drawing holds it.
  const std::string out = ScratchPath("filled.dxf");
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  const test::ProgramOutcome p = Peer(
      "d=ezdxf.readfile(sys.argv[1])\n"
      "h=[e for e in d.modelspace() if e.dxftype()=='HATCH'][0]\n"
      "p=h.paths[0]\n"
      "print(h.dxf.pattern_name,h.dxf.solid_fill,h.dxf.color,h.dxf.layer,len(h.paths),len(p.edges),len(h.seeds),"
      "len(p.source_boundary_objects))",
      out);
  // The skip comes last, so the checks made without the peer still count on a machine that lacks
  // it.
  if (p.exit_code == 2) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  EXPECT_EQ(p.exit_code, 0) << p.err;
  // In order: pattern, solid flag, colour, layer, one path, four edges, one seed point and no
  // source objects.
  EXPECT_EQ(p.out, "SOLID 1 5 Walls 1 4 1 0\n");
}

TEST_F(DwgFillsXrefs, AreaFillOfADrawingOpenForReadingIsRefusedAndAddsNothing) {
  DwgDocument* d = Loaded(test::WriteScratchFile("read.dxf", Drawing(kSquare)));
  ASSERT_NE(d, nullptr);
  d->current_handle = 0xA1;
  const size_t records = d->drawing->records.size();
  EXPECT_EQ(d->AreaFillCurrentEntity(), kDwgWriteRefused);
  // The refusal has to come before any record is made, or the drawing would keep a hatch that
  // nothing points to.
  EXPECT_EQ(d->drawing->records.size(), records);
  EXPECT_EQ(d->modified, 0);
  d->current_handle = 0x777;
  // The drawing is still read-only, yet a missing entity gives the other error: the entity is read
  // before the right to write is looked at.
  EXPECT_EQ(d->AreaFillCurrentEntity(), kDwgEntityUnreadable);
}

TEST_F(DwgFillsXrefs, SolidHatchWithoutAttributesTakesTheActiveOnes) {
  DwgDocument* d = Open(test::WriteScratchFile("hatch.dxf", Drawing(kSquare)));
  ASSERT_NE(d, nullptr);
  record_->Settings->ActiveColor = 2;
  PointList boundary;
  // The triangle's first point is given again at the end, because MakeSolidHatch receives a plain
  // point list with no closed flag.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {4, 0}, {4, 3}, {0, 0}})
    boundary.AppendXY(x, y);
  ElementChain link;
  ASSERT_EQ(d->MakeSolidHatch(boundary, nullptr, &link), 0);
  DwgEntityHeader h;
  DwgEntityRecord r;
  ASSERT_EQ(UnpackEntity(&link, &h, &r), 0);
  // The second word of the link marks it as a carrier of a drawing entity. The hatch is only built
  // here; it is not added to the drawing.
  EXPECT_EQ(BufferWords(&link)[1], kDwgCarrierMark);
  EXPECT_EQ(h.type, d->hatch_type);
  EXPECT_EQ(h.colour, 2);
  EXPECT_STREQ(r.hatch.pattern, "SOLID");
  EXPECT_EQ(r.hatch.solid, 1);
  EXPECT_EQ(r.hatch.path_count, 1);
  EXPECT_EQ(r.hatch.seed_count, 1);
  // The streams that the link refers to are held by the document, so they are released through it.
  ReleaseEntityStreams(*d, &link);
}

// ---- External references -----------------------------------------------------------------------

TEST_F(DwgFillsXrefs, AttachedXrefIsABlockAndAnInsertionDrawnThroughTheLookup) {
  const std::string roads = test::WriteScratchFile("roads.dxf", Drawing(Line("B1", 0, 0, 40, 0, 1)));
  const std::string master = test::WriteScratchFile("master.dxf", Drawing(Line("A1", 10, 90, 90, 90, 3)));
  DwgDocument* d = Open(master);
  ASSERT_NE(d, nullptr);
  DwgXrefPlacement place;
  // With this placement the reference's line from x 0 to 40 is stretched by 1.5 and moved by 20,
  // so it runs from 20 + 0 to 20 + 60 = 80 at y 30.
  place.origin = {20, 30, 0};
  place.scale_x = 1.5, place.scale_y = 1, place.scale_z = 1;
  place.rotation = 0;
  place.overlay = 1;
  ASSERT_EQ(d->AttachXref(roads.c_str(), place), 0);
  // The block name is made from the file name, without its extension and in capitals.
  const dk::Block* b = d->drawing->FindBlock("ROADS");
  ASSERT_NE(b, nullptr);
  const dk::BlockFields bf = dk::ViewBlock(dk::RecordView(*d->drawing, d->drawing->records[b->begin]));
  EXPECT_EQ(bf.xref_path, roads);
  // Bit 4 marks an external reference and bit 8 an overlay, so both must be set for a placement
  // that asks for an overlay.
  EXPECT_EQ(bf.flags & 12, 12);
  EXPECT_EQ(d->modified, 1);
  const dk::RecordView insert(*d->drawing, d->drawing->records[d->drawing->ModelSpace()->entities.back()]);
  const dk::InsertFields f = dk::ViewInsert(insert);
  EXPECT_EQ(f.block, "ROADS");
  EXPECT_EQ(f.insert.x, 20);
  EXPECT_EQ(f.insert.y, 30);
  EXPECT_EQ(f.scale_x, 1.5);
  EXPECT_EQ(f.columns, 1);
  EXPECT_EQ(f.rows, 1);

  // Drawn: the reference's line from (20, 30) to (80, 30) in its red, read once.
  Draw(d);
  // Drawing y 30 is row 100 - 30 = 70, and x 50 lies between the ends at 20 and 80.
  EXPECT_EQ(canvas_.At(50, 70), platform::RgbColor(255, 0, 0));
  // Column 10 lies left of the start at 20: had the origin been ignored, the line would not begin
  // there.
  EXPECT_EQ(canvas_.At(10, 70), test::Canvas::kWhite);
  EXPECT_EQ(d->Xrefs()->Reads(), 1u);
  Draw(d);
  // The second drawing uses the reference already in memory, so the number of reads stays 1.
  EXPECT_EQ(d->Xrefs()->Reads(), 1u);
  // The lookup gave the reference an attachment; switched off, it draws nothing.
  AttachedFileNode* node = FindPackagedFileNode(1, roads.c_str(), nullptr);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->Reference, nullptr);
  // The block handle ties the attachment to its block in the drawing, and the type repeats the
  // overlay choice made in the placement.
  EXPECT_EQ(node->Reference->XrefBlockHandle, dk::BlockRecordOf(*d->drawing, "ROADS"));
  EXPECT_EQ(node->Reference->XrefType, 1);
  node->Reference->DisplayFlag = 0;
  Draw(d);
  EXPECT_EQ(canvas_.At(50, 70), test::Canvas::kWhite);
  EXPECT_NE(canvas_.At(50, 10), test::Canvas::kWhite);  // the master's own line stays

  // Detached through the reference list: the block and its insertion leave the drawing, and a
  // DXF save has neither.
  ReferenceFileIterator references(1);
  int index = -1;
  // The position in the reference list is searched for, not assumed. A node is looked at only
  // after its Select succeeded, since node() answers for the selected entry.
  for (int i = 0; i < references.GetCount(); ++i)
    if (references.Select(i) == 0 && references.node() == node) index = i;
  ASSERT_GE(index, 0);
  // The loop ends with the last entry selected, and Detach works on the selection, so the wanted
  // one is selected again first.
  ASSERT_EQ(references.Select(index), 0);
  ASSERT_EQ(references.Detach(nullptr, nullptr), 0);
  EXPECT_EQ(d->drawing->FindBlock("ROADS"), nullptr);
  EXPECT_EQ(dk::BlockRecordOf(*d->drawing, "ROADS"), 0u);
  const std::string out = ScratchPath("detached.dxf");
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  const std::string text = test::ReadWholeFile(out);
  EXPECT_EQ(text.find("ROADS"), std::string::npos);
}

TEST_F(DwgFillsXrefs, AttachingADrawingToADrawingMasterMakesAnXref) {
  const std::string roads = test::WriteScratchFile("roads.dxf", Drawing(Line("B1", 0, 0, 40, 0, 1)));
  DwgDocument* d = Open(test::WriteScratchFile("master.dxf", Drawing(Line("A1", 10, 90, 90, 90, 3))));
  ASSERT_NE(d, nullptr);
  // Only the bare file name is given, yet the block must store the full path; the name is resolved
  // before the block is made.
  ASSERT_EQ(AttachReferenceFile(record_, "roads.dxf", nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
  const dk::Block* b = d->drawing->FindBlock("ROADS");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dk::ViewBlock(dk::RecordView(*d->drawing, d->drawing->records[b->begin])).xref_path, roads);
  const dk::InsertFields f = dk::ViewInsert(
      dk::RecordView(*d->drawing, d->drawing->records[d->drawing->ModelSpace()->entities.back()]));
  EXPECT_EQ(f.block, "ROADS");
  // No placement was passed, so the insertion falls back to a scale of 1 on each axis.
  EXPECT_EQ(f.scale_x, 1.0);
  EXPECT_EQ(f.scale_z, 1.0);
}

TEST_F(DwgFillsXrefs, RefusedAttachChangesNothingElse) {
  const std::string roads = test::WriteScratchFile("roads.dxf", Drawing(Line("B1", 0, 0, 40, 0, 1)));
  DwgDocument* d = Open(test::WriteScratchFile("master.dxf", Drawing(Line("A1", 10, 90, 90, 90, 3))));
  ASSERT_NE(d, nullptr);
  DwgXrefPlacement place;
  ASSERT_EQ(d->AttachXref(roads.c_str(), place), 0);
  // All four tables are counted, because a refusal made halfway could leave groups or a block
  // behind even when no entity was added.
  const size_t records = d->drawing->records.size(), groups = d->drawing->groups.size(),
               blocks = d->drawing->blocks.size(), entities = d->drawing->ModelSpace()->entities.size();
  // A second block of that name, and an empty name, are refused.
  EXPECT_EQ(d->AttachXref("/elsewhere/Roads.DWG", place), kDwgXrefRefused);
  EXPECT_EQ(d->AttachXref("", place), kDwgXrefRefused);
  EXPECT_EQ(d->drawing->records.size(), records);
  EXPECT_EQ(d->drawing->groups.size(), groups);
  EXPECT_EQ(d->drawing->blocks.size(), blocks);
  EXPECT_EQ(d->drawing->ModelSpace()->entities.size(), entities);
  // The handle belongs to no block, so no insertion can be made for it.
  EXPECT_EQ(d->MakeXrefInsert(0x7777, place, 0), kDwgXrefRefused);
}

TEST_F(DwgFillsXrefs, AReferenceThatRefersToItselfStopsAtDepthEight) {
  // loop.dxf attaches itself (an attachment, not an overlay): each level draws its line once more.
  const std::string dir = ScratchPath("loop");
  // The path is settled before the text is built, since the drawing has to name its own file in
  // group 1 of the block.
  std::filesystem::create_directories(dir);
  const std::string loop = dir + "/loop.dxf";
  const Groups block_record = {{0, "TABLE"}, {2, "BLOCK_RECORD"}, {0, "BLOCK_RECORD"}, {5, "60"}, {2, "LOOP"}, {0, "ENDTAB"}};
  const std::string text =
      Dxf(Header() + block_record +
          Groups{{0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "LOOP"}, {70, "4"},
                 {10, "0"}, {20, "0"}, {30, "0"}, {3, "LOOP"}, {1, loop}, {0, "ENDBLK"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "ENTITIES"}} +
          Line("B1", 0, 0, 1, 0, 1) +
          Groups{{0, "INSERT"}, {5, "B2"}, {8, "0"}, {2, "LOOP"}, {10, "0"}, {20, "2"}, {30, "0"},
                 {0, "ENDSEC"}, {0, "EOF"}});
  FILE* f = std::fopen(loop.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  DwgDocument* d = Open(loop);
  ASSERT_NE(d, nullptr);
  double range[6];
  // Clears the known mark so that the extents are worked out from the entities and the reference,
  // not taken from an earlier result.
  d->extents_known = 0;
  ASSERT_EQ(d->Extents(range), 0);
  // The master's line at y 0, then eight levels of reference 2 apart.
  EXPECT_DOUBLE_EQ(range[4], 16);
  // All levels show the same file, so one read serves them all.
  EXPECT_EQ(d->Xrefs()->Reads(), 1u);
}

TEST_F(DwgFillsXrefs, RealDrawingAsTheXrefOfAGeneratedMaster) {
  KRT_REQUIRE_TESTDATA(sample, "dwg/sample_2000.dwg");
  const std::string dir = ScratchPath("real");
  std::filesystem::create_directories(dir);
  // The sample is copied next to the master, because the attachment below gives no folder.
  std::filesystem::copy_file(sample, dir + "/sample_2000.dwg", std::filesystem::copy_options::overwrite_existing);
  const std::string master = dir + "/master.dxf";
  {
    const std::string text = Drawing(Line("A1", 0, 0, 1, 0, 3));
    FILE* f = std::fopen(master.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  DwgDocument* d = Open(master, 100, 100);
  ASSERT_NE(d, nullptr);
  DwgXrefPlacement place;
  // Stored by its bare name: the lookup finds it beside the master.
  ASSERT_EQ(d->AttachXref("sample_2000.dwg", place), 0);
  ASSERT_NE(d->drawing->FindBlock("SAMPLE_2000"), nullptr);
  // The master's extents take in the reference's, as the peer reads the reference alone.
  dk::Drawing alone;
  dk::KitStatus st;
  ASSERT_TRUE(dk::ReadDrawingFile(sample.c_str(), &alone, &st));
  double own[6], with[6];
  // The expected box is worked out from the file read on its own, without the document or the
  // lookup.
  ASSERT_TRUE(dk::KitSpaceExtents(alone, 0, own));
  d->extents_known = 0;
  ASSERT_EQ(d->Extents(with), 0);
  // These are inequalities and not equalities, since the master's own line from (0, 0) to (1, 0)
  // also counts towards its extents.
  EXPECT_LE(with[0], own[0]);
  EXPECT_GE(with[3], own[3]);
  EXPECT_GE(with[4], own[4]);
  ASSERT_EQ(d->Fit(), 0);
  Draw(d);
  EXPECT_GT(canvas_.Inked().size(), 50u);
  EXPECT_EQ(d->Xrefs()->Reads(), 1u);
}

// ---- Linkages ----------------------------------------------------------------------------------

const Groups kParcel = {{0, "LINE"}, {5, "C1"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbLine"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
                        {1001, "GISLINK"}, {1000, "PARCELS"}, {1004, "D2040000"}};

TEST_F(DwgFillsXrefs, LinkagesAreWrittenAppendedAndExtracted) {
  // The parcel line carries another application's data: a table name and four bytes. D2 04 00 00
  // read with the low byte first is 0x04D2 = 1234, the MSLINK expected further down.
  const std::string path = test::WriteScratchFile("links.dxf", Drawing(kSquare + kParcel + Line("C2", 0, 0, 5, 5)));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  // Starts at 1 so that the reset to 0 on failure can be seen.
  KitHandle app = 1;
  EXPECT_EQ(d->FindAppId(&app), kDwgNoApplication);
  EXPECT_EQ(app, 0u);

  d->current_handle = 0xA1;
  const uint16_t four[4] = {0x1001, 0x0002, 0xBEEF, 0x0304};
  // The last argument chooses between replacing the engine's words (0) and appending to them (1).
  // The first write also registers the application, which the lookup after it now finds.
  ASSERT_EQ(d->WriteLinkages(four, 4, 0), 0);
  ASSERT_EQ(d->FindAppId(&app), 0);
  EXPECT_NE(app, 0u);
  using X = std::vector<std::pair<int, std::string>>;
  // Words are stored low byte first, so 0x1001 becomes 01 10 and 0xBEEF becomes EF BE. The group
  // sits between braces under the application's name.
  EXPECT_EQ(Xdata(d, 0xA1), (X{{1001, "Morvane Works"}, {1002, "{"}, {1004, "01100200EFBE0403"}, {1002, "}"}}));
  // Two more words go after the four in one group of 12 bytes.
  const uint16_t two[2] = {0x0506, 0x0708};
  // Appending rebuilds the single binary group, 4 + 2 words = 12 bytes, and adds no second group
  // beside it.
  ASSERT_EQ(d->WriteLinkages(two, 2, 1), 0);
  EXPECT_EQ(Xdata(d, 0xA1),
            (X{{1001, "Morvane Works"}, {1002, "{"}, {1004, "01100200EFBE040306050807"}, {1002, "}"}}));
  // The geometry stays as it was.
  EXPECT_EQ(dk::ViewLwPolyline(View(d, 0xA1)).vertices.size(), 4u);

  ASSERT_EQ(d->ExtractLinkages(), 0);
  uint16_t words[kActiveLinkageWords];
  int count = 0;
  GetActiveLinkage(words, &count);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(words[0], 0x1001);
  EXPECT_EQ(words[5], 0x0708);
  EXPECT_EQ(d->GetForeignLinkageCount(), 0);

  // No extended data: -15 and the active linkage emptied; an entity that is not there: -2.
  d->current_handle = 0xC2;
  EXPECT_EQ(d->ExtractLinkages(), kDwgNoExtendedData);
  // A failed extraction must not leave the six words of the previous entity active, or they could
  // be taken for this one's.
  EXPECT_EQ(GetActiveLinkageCount(), 0);
  d->current_handle = 0x9999;
  EXPECT_EQ(d->ExtractLinkages(), kDwgEntityUnreadable);
  EXPECT_EQ(d->WriteLinkages(four, 4, 0), kDwgEntityUnreadable);

  // Another program's table and MSLINK, kept when the engine's words are added.
  d->current_handle = 0xC1;
  // The entity has extended data but none of the engine's. That still counts as success, and the
  // other program's link is collected.
  ASSERT_EQ(d->ExtractLinkages(), 0);
  ASSERT_EQ(d->GetForeignLinkageCount(), 1);
  DwgLinkageRecord link;
  ASSERT_EQ(d->GetForeignLinkage(0, &link), 0);
  EXPECT_STREQ(link.table, "PARCELS");
  EXPECT_EQ(link.mslink, 1234);
  EXPECT_EQ(d->GetForeignLinkage(1, &link), kDwgNoForeignLinkage);
  EXPECT_EQ(d->GetForeignLinkage(-1, &link), kDwgNoForeignLinkage);
  // A bad index also clears the record, so the 1234 from the call before does not linger.
  EXPECT_EQ(link.mslink, 0);
  ASSERT_EQ(d->WriteLinkages(four, 4, 0), 0);
  // The entity carried in a chain holds both in its extended-data stream, read the same way.
  ElementChain carried;
  ASSERT_EQ(LoadEntityCarrier(*d, d->RecordOfHandle(0xC1), &carried), 0);
  DwgEntityHeader h;
  ASSERT_EQ(UnpackEntity(&carried, &h, nullptr), 0);
  std::vector<uint16_t> read;
  // Reading from a stream refills the list of foreign linkages too, which is why the count is
  // checked again afterwards.
  ASSERT_EQ(d->ReadLinkages(d->Stream(h.xdata_stream), &read), 0);
  EXPECT_EQ(read, (std::vector<uint16_t>(four, four + 4)));
  ASSERT_EQ(d->GetForeignLinkageCount(), 1);
  ASSERT_EQ(d->GetForeignLinkage(0, &link), 0);
  EXPECT_EQ(link.mslink, 1234);
  // The streams are released before the chain is freed, as the carrier's header is what names
  // them.
  ReleaseEntityStreams(*d, &carried);
  FreeElementChain(&carried);
  const X parcel = Xdata(d, 0xC1);
  // Three groups of GISLINK (name, table, bytes) stay in front, and four of the engine follow:
  // name, brace, words, brace.
  ASSERT_EQ(parcel.size(), 7u);
  EXPECT_EQ(parcel[0], (std::pair<int, std::string>{1001, "GISLINK"}));
  EXPECT_EQ(parcel[2].second, "D2040000");
  EXPECT_EQ(parcel[3].second, "Morvane Works");
}

TEST_F(DwgFillsXrefs, ADrawingThatCannotRegisterTheApplicationStillTakesTheWords) {
  // Before R11 a drawing has no registered applications: the entry is refused, the words are
  // stored all the same.
  const std::string text = Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1006"}, {0, "ENDSEC"},
                                      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "A1"}, {8, "0"}, {10, "0"},
                                      {20, "0"}, {11, "1"}, {21, "1"}, {0, "ENDSEC"}, {0, "EOF"}});
  DwgDocument* d = Open(test::WriteScratchFile("r10.dxf", text));
  ASSERT_NE(d, nullptr);
  KitHandle app = 7;
  EXPECT_EQ(d->AddAppId(&app), kDwgApplicationRefused);
  EXPECT_EQ(app, 0u);
  d->current_handle = 0xA1;
  const uint16_t four[4] = {1, 2, 3, 4};
  ASSERT_EQ(d->WriteLinkages(four, 4, 0), 0);
  // There is still no registered entry after the write, so the extraction below has to find the
  // words by the name stored with the entity.
  EXPECT_EQ(d->FindAppId(&app), kDwgNoApplication);
  ASSERT_EQ(d->ExtractLinkages(), 0);
  EXPECT_EQ(GetActiveLinkageCount(), 4);
}

TEST_F(DwgFillsXrefs, LongLinkagesGoInGroupsOf127BytesAndAreBoundedByTheEntitysExtendedData) {
  const std::string path = test::WriteScratchFile("long.dxf", Drawing(kSquare));
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  d->current_handle = 0xA1;
  std::vector<uint16_t> many(100);
  // Gives 100 different words, the last being 99 * 257 = 25443, which fits in 16 bits.
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint16_t>(i * 257);
  ASSERT_EQ(d->WriteLinkages(many.data(), 100, 0), 0);
  const auto x = Xdata(d, 0xA1);
  ASSERT_EQ(x.size(), 5u);
  // The 200 bytes split into 127 and 73. As 127 is odd, word 63 has one byte in each group, so
  // reading must join the groups before it forms words.
  EXPECT_EQ(x[2].second.size(), 254u);  // 127 bytes in hex
  EXPECT_EQ(x[3].second.size(), 146u);  // the other 73
  ASSERT_EQ(d->ExtractLinkages(), 0);
  uint16_t words[kActiveLinkageWords];
  int count = 0;
  GetActiveLinkage(words, &count);
  ASSERT_EQ(count, 100);
  EXPECT_EQ(words[99], static_cast<uint16_t>(99 * 257));
  // Past the 16 KB an entity holds nothing is written.
  std::vector<uint16_t> huge(8200, 1);
  const uint32_t first = d->drawing->records[d->RecordOfHandle(0xA1)].first;
  EXPECT_EQ(d->WriteLinkages(huge.data(), 8200, 0), kDwgExtendedDataFull);
  // The record still starts at the same group, so the refusal came before the entity was
  // rewritten.
  EXPECT_EQ(d->drawing->records[d->RecordOfHandle(0xA1)].first, first);

  // Saved as DXF, the peer reads the engine's groups with the words' bytes.
  const uint16_t four[4] = {0x1001, 0x0002, 0xBEEF, 0x0304};
  // Written with 0, the four words replace the hundred from before, and the peer must see a single
  // binary group.
  ASSERT_EQ(d->WriteLinkages(four, 4, 0), 0);
  const std::string out = ScratchPath("linked.dxf");
  ASSERT_EQ(d->SaveAs(2, out.c_str()), 0);
  const test::ProgramOutcome p = Peer(
      "d=ezdxf.readfile(sys.argv[1])\ne=d.entitydb['A1']\n"
      "print(d.appids.has_entry('Morvane Works'))\n"
      "for c,v in e.get_xdata('Morvane Works'): print(c, v.hex().upper() if isinstance(v,bytes) else v)",
      out);
  if (p.exit_code == 2) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  EXPECT_EQ(p.exit_code, 0) << p.err;
  // The first line shows that the application was registered by the write itself; a reader expects
  // that entry for any extended data.
  EXPECT_EQ(p.out, "True\n1002 {\n1004 01100200EFBE0403\n1002 }\n");
}

}  // namespace
}  // namespace krt
