// Entities built for a drawing: each builder's record with exact values, the links of a
// polyline, the streams a rebuilt node gives back, texts and their justification, the blocks of
// a real drawing, and built entities written into the drawing read back by the peer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_state.h"
#include "engine/display/truetype_text.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/dwg_edit.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/data_points.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dwgkit/drawing_views.h"
#include "platform/dwgkit/dxf_reader.h"
#include "platform/dwgkit/dxf_writer.h"
#include "platform/window/window.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/cell_library.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;
using test::Dxf;
using test::Groups;
using test::operator+;

// Ellipse parameters are checked in radians, unlike arc angles, so a full ellipse runs from 0 to
// this value.
constexpr double kTwoPi = 6.283185307179586;

// An R2000 drawing with the layers "0" and "Walls" (level 1) and the style "Gulim" beside
// "Standard".
std::string Drawing() {
  // Handles are hexadecimal. The seed 200 lies above every handle written here, so entities added
  // later cannot collide with these, and the layer Walls is the 0x51 the tests look for. The
  // entities section is empty, which lets the first built entity be found at the front of the
  // model space.
  return Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {9, "$HANDSEED"}, {5, "200"},
                    {0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                    {0, "LAYER"}, {5, "50"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}, {2, "0"}, {70, "0"}, {62, "7"}, {6, "Continuous"},
                    {0, "LAYER"}, {5, "51"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbLayerTableRecord"}, {2, "Walls"}, {70, "0"}, {62, "3"}, {6, "Continuous"},
                    {0, "ENDTAB"}, {0, "TABLE"}, {2, "STYLE"},
                    {0, "STYLE"}, {5, "60"}, {2, "Standard"}, {70, "0"}, {3, "txt"},
                    {0, "STYLE"}, {5, "61"}, {2, "Gulim"}, {70, "0"}, {3, "GULIM.TTC"}, {0, "ENDTAB"},
                    {0, "TABLE"}, {2, "BLOCK_RECORD"}, {0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"},
                    {0, "BLOCK_RECORD"}, {5, "1B"}, {2, "*Paper_Space"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "BLOCKS"},
                    {0, "BLOCK"}, {5, "20"}, {330, "1F"}, {8, "0"}, {2, "*Model_Space"}, {70, "0"}, {0, "ENDBLK"}, {5, "21"}, {8, "0"},
                    {0, "BLOCK"}, {5, "1C"}, {330, "1B"}, {8, "0"}, {2, "*Paper_Space"}, {70, "0"}, {0, "ENDBLK"}, {5, "1D"}, {8, "0"},
                    {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}});
}

// A link's common header and its type-specific record, unpacked together so that one call gives a
// test both.
struct Carried {
  DwgEntityHeader h;
  DwgEntityRecord r;
};
// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed
// unpack the caller therefore goes on with whatever was filled in.
Carried Unpack(const ElementChain* link) {
  Carried c;
  EXPECT_EQ(UnpackEntity(link, &c.h, &c.r), 0);
  return c;
}
// The first 16 bits of the link's raw buffer, read without the unpacker, so that the type stored
// there can be compared with the type in the unpacked header.
int Word0(const ElementChain* link) { return reinterpret_cast<const uint16_t*>(link->Buffer.Bytes.get())[0]; }

class DwgBuilders : public test::DwgDocumentTest {
 protected:
  // Without a file name the small drawing above is written out and loaded. The document is kept in
  // doc_ for TearDown as well as returned, and it may be null, which the tests check first.
  DwgDocument* Open(const std::string& file = "") {
    doc_ = Loaded(file.empty() ? test::WriteScratchFile("builders.dxf", Drawing()) : file);
    return doc_;
  }
  // Level 1 is the layer Walls. Weight 3 is chosen to differ from the line weight it becomes, and
  // the unit scales leave an insert at its own size.
  ElementAttributes Attributes() const {
    ElementAttributes a;
    a.Level = 1;
    a.Colour = 3;
    a.Weight = 3;
    a.XScale = a.YScale = a.ZScale = 1;
    return a;
  }
  // Streams go back first, because finding them means walking the links that the two assignments
  // below destroy. The base class comes last so that the document is still there to take the
  // streams.
  void TearDown() override {
    // The chains free their links; the document gives back the streams they own.
    if (doc_)
      for (ElementChain* c : {&chain_, &other_})
        for (ElementChain* l = c; l; l = l->Next) ReleaseEntityStreams(*doc_, l);
    chain_ = ElementChain();
    other_ = ElementChain();
    test::DwgDocumentTest::TearDown();
  }
  // Null makes TearDown leave the chains' streams alone; a test that has already returned them
  // sets it so.
  DwgDocument* doc_ = nullptr;
  ElementChain chain_, other_;
};

TEST_F(DwgBuilders, CirclesEllipsesAndArcs) {
  DwgDocument* d = Open();
  ASSERT_NE(d, nullptr);
  ElementAttributes a = Attributes();
  a.Origin = {1, 2, 0};
  // Exactly equal axes make a circle. The comparison has no tolerance, as the next case shows.
  a.PrimaryAxis = a.SecondaryAxis = 5;
  ASSERT_EQ(d->MakeCircleEntity(&a, &chain_), 0);
  Carried c = Unpack(&chain_);
  EXPECT_EQ(Word0(&chain_), dk::kTypeCircle);
  EXPECT_EQ(c.h.type, dk::kTypeCircle);
  EXPECT_EQ(c.r.circle.radius, 5);
  EXPECT_EQ(c.r.circle.centre.y, 2);
  // The symbology of the attributes: colour, weight 3 as line weight 9, the level's layer.
  EXPECT_EQ(c.h.colour, 3);
  EXPECT_EQ(c.h.line_weight, 9);
  EXPECT_EQ(c.h.layer, 0x51u);
  EXPECT_EQ(chain_.Count, 1);

  // Axes 1e-12 apart: an ellipse along the matrix's first column.
  a.SecondaryAxis = 5 + 1e-12;
  // The values stand row by row, so the first column is (0, 1, 0) and the major axis of length 5
  // comes out as (0, 5, 0).
  a.Matrix = RotationMatrix{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
  ASSERT_EQ(d->MakeCircleEntity(&a, &chain_), 0);
  c = Unpack(&chain_);
  EXPECT_EQ(c.h.type, dk::kTypeEllipse);
  EXPECT_EQ(c.r.ellipse.major_axis.x, 0);
  EXPECT_EQ(c.r.ellipse.major_axis.y, 5);
  // The ratio is secondary over primary and is kept as it is, although here it lies slightly above
  // 1.
  EXPECT_EQ(c.r.ellipse.ratio, (5 + 1e-12) / 5);
  EXPECT_EQ(c.r.ellipse.start, 0);
  EXPECT_EQ(c.r.ellipse.end, kTwoPi);

  // Without attributes: the tool's first two data points give centre and radius.
  ClearDataPoints();
  // The points lie 3 and 4 apart in x and y, so the radius is 5. Older data points are cleared
  // first because the builder takes the first two.
  AddDataPoint(1, {10, 10, 0});
  AddDataPoint(1, {13, 14, 0});
  ASSERT_EQ(d->MakeCircleEntity(nullptr, &chain_), 0);
  c = Unpack(&chain_);
  EXPECT_EQ(c.h.type, dk::kTypeCircle);
  EXPECT_EQ(c.r.circle.centre.x, 10);
  EXPECT_EQ(c.r.circle.radius, 5);

  // Angles in degrees, as the drawing's arcs hold them, brought into [0, 360).
  a.StartAngle = -30;
  a.SweepAngle = 60;
  a.PrimaryAxis = 4;
  ASSERT_EQ(d->MakeArcEntity(&a, &chain_), 0);
  c = Unpack(&chain_);
  EXPECT_EQ(c.h.type, dk::kTypeArc);
  EXPECT_EQ(c.r.arc.start_angle, 330);
  EXPECT_EQ(c.r.arc.end_angle, 30);
  EXPECT_EQ(c.r.arc.radius, 4);
}

TEST_F(DwgBuilders, PolylinesShapesAndSplines) {
  DwgDocument* d = Open();
  ASSERT_NE(d, nullptr);
  ElementAttributes a = Attributes();
  // The last point repeats the first. Given all four, the shape drops the repeated one; given the
  // first three, it has nothing to drop. Both end with three vertices.
  const Point3d square[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}};
  struct Case {
    int count;
    int vertices;
  } shapes[] = {{4, 3}, {3, 3}};
  for (const Case& s : shapes) {
    ASSERT_EQ(d->MakeLwShapeEntity(square, s.count, &a, &chain_), 0);
    Carried c = Unpack(&chain_);
    EXPECT_EQ(d->IsLightweightPolylineType(c.h.type), 1);
    EXPECT_EQ(c.r.lwpolyline.vertex_count, s.vertices);
    // The value 512 marks the polyline as closed, which is why the repeated point is not needed.
    // The open polyline below has 0.
    EXPECT_EQ(c.r.lwpolyline.flags, 512);
  }
  const Point3d distinct[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  // With four different points nothing is dropped, so the last vertex goes only when it equals the
  // first.
  ASSERT_EQ(d->MakeLwShapeEntity(distinct, 4, &a, &chain_), 0);
  Carried lw = Unpack(&chain_);
  EXPECT_EQ(lw.r.lwpolyline.vertex_count, 4);
  ASSERT_EQ(d->MakeLwPolylineEntity(distinct, 4, &a, &chain_), 0);
  lw = Unpack(&chain_);
  EXPECT_EQ(lw.r.lwpolyline.flags, 0);
  // The vertices stand in the node's own stream, which the decoder reads back.
  ASSERT_NE(lw.h.data_stream, 0);
  EXPECT_TRUE(chain_.EntityFlags & entity_flag::kOwnsObject);
  // Decoding puts the points into the document, and GetEntityPoints then copies them out. It is
  // given no buffer size, so the vector has room for the largest count.
  d->DecodeEntity(&chain_);
  std::vector<Point3d> p(kDwgMaxPoints);
  ASSERT_EQ(d->GetEntityPoints(p.data()), 4);
  EXPECT_EQ(p[2].x, 4);
  EXPECT_EQ(p[3].y, 4);

  // A rebuilt node frees the stream it owned first.
  const int32_t old_stream = lw.h.data_stream;
  ASSERT_EQ(d->MakeSplineEntity(distinct, 4, a, &chain_), 0);
  // The freed number may be handed out again at once. Either the old stream is gone, or the number
  // now belongs to the spline.
  EXPECT_EQ(d->Stream(old_stream) == nullptr || Unpack(&chain_).h.data_stream == old_stream, true);
  Carried sp = Unpack(&chain_);
  EXPECT_EQ(sp.h.type, dk::kTypeSpline);
  EXPECT_EQ(sp.r.spline.degree, 3);
  EXPECT_EQ(sp.r.spline.flags, 8);
  // The spline is held by the points it passes through: four fit points, with no knots, control
  // points or weights.
  EXPECT_EQ(sp.r.spline.fit_count, 4);
  EXPECT_EQ(sp.r.spline.knot_count + sp.r.spline.control_count + sp.r.spline.weight_count, 0);
  size_t live = 0;
  // Five builds have gone into the same chain by now. A freed number gives null, so a count of one
  // proves that every rebuild returned the stream before it.
  for (int32_t id = 1; id <= static_cast<int32_t>(d->StreamCount()); ++id) live += d->Stream(id) != nullptr;
  EXPECT_EQ(live, 1u);

  // A POLYLINE: its head, a VERTEX per point on the level's layer, the SEQEND.
  const Point3d three[3] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
  ASSERT_EQ(d->MakePolylineEntity(three, 3, &a, &chain_), 0);
  EXPECT_EQ(chain_.Count, 5);
  const int kinds[5] = {dk::kTypePolyline, dk::kTypeVertex, dk::kTypeVertex, dk::kTypeVertex, dk::kTypeSeqend};
  const ElementChain* l = &chain_;
  for (int i = 0; i < 5; ++i, l = l->Next) {
    ASSERT_NE(l, nullptr);
    Carried c = Unpack(l);
    EXPECT_EQ(c.h.type, kinds[i]) << i;
    // The head is left out of this check; the vertices and the SEQEND must carry the level's layer
    // too.
    if (i > 0) EXPECT_EQ(c.h.layer, 0x51u) << i;
    if (c.h.type == dk::kTypeVertex) EXPECT_EQ(c.r.vertex.point.x, three[i - 1].x);
  }
  ASSERT_EQ(d->MakeRectangleEntity({0, 0, 0}, {3, 2, 0}, &a, &other_), 0);
  // Two corners give a head, five vertices and a SEQEND. The fifth vertex repeats the first
  // corner, so the outline closes by its points. Links count from 0 with the head, so link 3 is
  // the far corner and link 5 the repeated one.
  EXPECT_EQ(other_.Count, 7);
  EXPECT_EQ(Unpack(ChainLink(&other_, 3)).r.vertex.point.y, 2);
  EXPECT_EQ(Unpack(ChainLink(&other_, 5)).r.vertex.point.x, 0);
  EXPECT_EQ(Unpack(ChainLink(&other_, 5)).r.vertex.point.y, 0);
}

TEST_F(DwgBuilders, TextsTakeTheJustificationAndStyle) {
  DwgDocument* d = Open();
  ASSERT_NE(d, nullptr);
  ElementAttributes a = Attributes();
  a.TextHeight = 2.5;
  a.ZAngle = 30;
  ASSERT_EQ(d->MakeTextEntity(a, {1, 2, 0}, "ab\xB1\xA2", &chain_), 0);
  Carried c = Unpack(&chain_);
  EXPECT_EQ(c.h.type, dk::kTypeText);
  // Plain characters pass through. The two-byte character becomes an escape whose hex digits are
  // its second byte and then its first, so B1 A2 reads A2B1.
  EXPECT_STREQ(c.r.text.text, "ab\\U+A2B1");
  EXPECT_EQ(c.r.text.height, 2.5);
  EXPECT_EQ(c.r.text.rotation, 30);
  EXPECT_EQ(c.r.text.width_factor, 1.0);
  EXPECT_EQ(c.r.text.oblique, 0);
  EXPECT_EQ(c.r.text.insert.x, 1);
  EXPECT_EQ(c.r.text.horizontal, 0);

  // The active justification gives the alignment; the point is the alignment point.
  struct Case {
    // Centre columns give alignment 1 and right columns 2, while the exact centre, 7, has a value
    // of its own, 4. Left columns stay at 0.
    int justification, alignment;
  } cases[] = {{0, 0}, {6, 1}, {8, 1}, {7, 4}, {12, 2}, {13, 2}, {14, 2}, {2, 0}};
  for (const Case& k : cases) {
    // The builder reads the justification from the instance's settings, not from the attributes
    // passed in, so it is set there and put back to 0 after the loop.
    record_->Settings->ActiveJustification = k.justification;
    ASSERT_EQ(d->MakeTextEntity(a, {7, 8, 0}, "WIDE", &chain_), 0);
    c = Unpack(&chain_);
    EXPECT_EQ(c.r.text.horizontal, k.alignment) << k.justification;
    EXPECT_EQ(c.r.text.align.x, 7);
    EXPECT_EQ(c.r.text.align.y, 8);
  }
  record_->Settings->ActiveJustification = 0;

  // A text longer than the field is cut at a whole character.
  std::string long_text(2046, 'x');
  long_text += "\xB1\xA2";
  ASSERT_EQ(d->MakeTextEntity(a, {0, 0, 0}, long_text.c_str(), &chain_), 0);
  c = Unpack(&chain_);
  EXPECT_EQ(std::string(c.r.text.text), std::string(2046, 'x'));

  // The text node's lines joined, its attachment and direction.
  struct Node {
    // Justification j stands for column j / 6 and row j % 6, and the attachment is row * 3 +
    // column + 1. For 13 that is column 2 and row 1, giving 3 + 2 + 1 = 6.
    int justification, attachment;
  } nodes[] = {{0, 1}, {1, 4}, {2, 7}, {6, 2}, {7, 5}, {8, 8}, {12, 3}, {13, 6}, {14, 9}};
  a.ZAngle = 90;
  for (const Node& n : nodes) {
    record_->Settings->ActiveJustification = n.justification;
    ASSERT_EQ(d->MakeMTextEntity({3, 4, 0}, a, {"one", "two", "three"}, &chain_), 0);
    c = Unpack(&chain_);
    EXPECT_EQ(c.r.mtext.attachment, n.attachment) << n.justification;
  }
  EXPECT_EQ(c.h.type, dk::kTypeMText);
  EXPECT_STREQ(c.r.mtext.text, "one\\Ptwo\\Pthree");
  // The cosine of 90 degrees is not exactly zero in floating point, so x is allowed a tiny error,
  // while y is compared exactly.
  EXPECT_NEAR(c.r.mtext.direction.x, 0, 1e-15);
  EXPECT_EQ(c.r.mtext.direction.y, 1);
  EXPECT_EQ(c.r.mtext.height, 2.5);
  // A direction given outright wins over the angle, which is still 90 here and would give (0, 1).
  a.DirectionGiven = 1;
  a.Direction = {0.6, 0.8, 0};
  ASSERT_EQ(d->MakeMTextEntity({3, 4, 0}, a, {"x"}, &chain_), 0);
  EXPECT_EQ(Unpack(&chain_).r.mtext.direction.x, 0.6);
}

TEST_F(DwgBuilders, TextStyleFollowsTheTrueTypeMapAndTheActiveStyle) {
  DwgDocument* d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Engine().display.fonts);
  ElementAttributes a = Attributes();
  a.Font = 7;
  // Builds a text and a text node from the same attributes and returns both style names, so each
  // step below shows how the two kinds differ. It reads the attributes by reference and so sees
  // later changes of font.
  auto styles = [&] {
    EXPECT_EQ(d->MakeTextEntity(a, {1, 2, 0}, "A", &chain_), 0);
    EXPECT_EQ(d->MakeMTextEntity({1, 2, 0}, a, {"A"}, &other_), 0);
    return std::make_pair(std::string(Unpack(&chain_).r.text.style), std::string(Unpack(&other_).r.mtext.style));
  };
  using Styles = std::pair<std::string, std::string>;
  EXPECT_EQ(styles(), Styles("", "")) << "a vector font takes no TrueType style";
  // Mapping font 7 makes it a TrueType font. The style then comes from the drawing's style table,
  // not from the mapped face name, which no style here bears.
  ASSERT_EQ(Engine().display.fonts->SetMapping(7, "DejaVu Sans", platform::LogFont{}, 1.0), 0);
  EXPECT_EQ(styles(), Styles("Gulim", "Gulim")) << "the first style whose file names gulim";
  // An active style wins for texts only; a text node keeps the TrueType one.
  ASSERT_EQ(d->SelectTextStyle("TXT", ""), 0);
  EXPECT_EQ(styles(), Styles("Standard", "Gulim"));
  // Font 8 has no mapping, so the node loses its style, while the text keeps the active one.
  a.Font = 8;
  EXPECT_EQ(styles(), Styles("Standard", "")) << "the active style whatever the font";
}

TEST_F(DwgBuilders, BlocksSelectedInsertedAndSteppedThrough) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_block-insert-order.dxf");
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->SelectBlock("NO_SUCH"), kDwgNoSelectedBlock);
  // With no block selected, placing and building refuse with the same code and listing gives zero
  // handles. The chain must also stay empty, so that a caller cannot take a half-built insert for
  // a real one.
  EXPECT_EQ(d->PlaceBlock({0, 0, 0}), kDwgNoSelectedBlock);
  uint8_t handles[kDwgMaxComponents][8];
  EXPECT_EQ(d->GetComponentHandles(handles, kDwgMaxComponents), 0);
  EXPECT_EQ(DwgBuildSelectedBlockInsert(d, {0, 0, 0}, Attributes(), &chain_), kDwgNoSelectedBlock);
  EXPECT_EQ(chain_.Count, 0);

  // Block names match whatever their case: this spelling and the upper-case one used further down
  // both select the block.
  ASSERT_EQ(d->SelectBlock("block3"), 0);
  char name[64];
  ASSERT_EQ(d->GetInsertBlockName(name, sizeof name), 0);
  EXPECT_STREQ(name, "block3");
  ElementAttributes a = Attributes();
  a.ZAngle = 90;
  // Three different scales show up any mix-up between the axes.
  a.XScale = 2, a.YScale = 3, a.ZScale = 4;
  ASSERT_EQ(d->MakeInsertEntity({5, 6, 0}, &a, &chain_), 0);
  Carried c = Unpack(&chain_);
  EXPECT_EQ(c.h.type, dk::kTypeInsert);
  EXPECT_EQ(c.r.insert.rotation, 90);
  EXPECT_EQ(c.r.insert.scale_x, 2);
  EXPECT_EQ(c.r.insert.scale_z, 4);
  EXPECT_EQ(c.r.insert.insert.x, 5);
  // A plain insert is a grid of one, so the column count is 1 and not 0.
  EXPECT_EQ(c.r.insert.columns, 1);
  EXPECT_EQ(c.r.insert.has_attributes, 0);

  // The block's entities in drawing order, each read and decoded; a handle not among them -137.
  const dk::Block* block = d->drawing->FindBlock("BLOCK3");
  ASSERT_NE(block, nullptr);
  const int n = d->GetComponentHandles(handles, kDwgMaxComponents);
  ASSERT_EQ(n, static_cast<int>(block->entities.size()));
  ASSERT_EQ(n, 3);
  for (int i = 0; i < n; ++i) {
    KitHandle h = 0;
    // A handle comes as eight bytes with the most significant first. Shifting by eight for each
    // byte puts it together: a final 01 2A gives 0x12A.
    for (int k = 0; k < 8; ++k) h = h << 8 | handles[i][k];
    EXPECT_EQ(h, d->drawing->records[block->entities[static_cast<size_t>(i)]].handle);
    EXPECT_EQ(d->ReadComponent(h), 0);
    // The same entity is reached in two ways, by its handle above and by its index in the block
    // here.
    EXPECT_EQ(DwgSelectNestedEntity(d, i), 0);
  }
  EXPECT_EQ(d->ReadComponent(0xFFFFFF), kDwgCannotReadComponent);
  // Indexes run from 0 to n - 1, so n is the first one that must fail.
  EXPECT_EQ(DwgSelectNestedEntity(d, n), kDwgCannotReadComponent);
  // An INSERT decoded names its block as the selected one, as the Part's decoder does.
  ASSERT_EQ(d->SelectBlock("BLOCK3"), 0);
  // The block has three entities but the limit is 2, so the array given is never overrun.
  // Selecting again beforehand matters because the steps above may have changed the selected
  // block.
  EXPECT_EQ(d->GetComponentHandles(handles, 2), 2);
}

// What the block preview may touch of the instance and its drawing, to compare before and after.
struct PreviewState {
  std::vector<std::vector<uint8_t>> views;  // each view's state bytes and its own fields
  int32_t output_mode, offset_x, offset_y, off_screen, current_view, updates_disabled;
  double line_style_scale;
  std::array<double, 6> design_range, rotated_range;
  DwgViewBlock drawing_view;
  // Compares values exactly, without tolerance: the preview has to put the saved numbers back, not
  // work out near ones.
  bool operator==(const PreviewState& o) const {
    return views == o.views && output_mode == o.output_mode && offset_x == o.offset_x && offset_y == o.offset_y &&
           off_screen == o.off_screen && current_view == o.current_view && updates_disabled == o.updates_disabled &&
           line_style_scale == o.line_style_scale && design_range == o.design_range &&
           rotated_range == o.rotated_range && std::memcmp(&drawing_view, &o.drawing_view, sizeof drawing_view) == 0;
  }
};
PreviewState CapturePreviewState(const InstanceRecord& r, const DwgDocument& d) {
  PreviewState s{};
  for (const auto& v : r.Views) {
    std::vector<uint8_t> bytes;
    // A slot without a view adds an empty byte list, so the others keep their positions and a view
    // that appears or vanishes shows up as a difference.
    if (v) {
      // Appends the raw bytes of one field, which lets fields of different types be compared as a
      // single list.
      auto add = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
      };
      add(&v->State(), sizeof(ViewState));
      add(v->PreviousRange, sizeof v->PreviousRange);
      add(v->PixelSizes, sizeof v->PixelSizes);
      add(v->FullPixelRect, sizeof v->FullPixelRect);
      add(&v->DisplayListMode, sizeof v->DisplayListMode);
      add(&v->DisplayListState, sizeof v->DisplayListState);
      add(&v->FixedContext, sizeof v->FixedContext);
      // Device contexts are compared by their handles, so a view left pointing at the preview's
      // own context would be noticed.
      add(&v->Dc, sizeof v->Dc);
      add(&v->BackBufferContext, sizeof v->BackBufferContext);
    }
    s.views.push_back(std::move(bytes));
  }
  s.output_mode = r.OutputMode, s.offset_x = r.PlotOffsetX, s.offset_y = r.PlotOffsetY;
  s.off_screen = r.OffScreen, s.current_view = r.CurrentView, s.updates_disabled = r.UpdatesDisabled;
  s.line_style_scale = r.LineStyleScaleFactor;
  s.design_range = r.DesignRange, s.rotated_range = r.RotatedRange;
  s.drawing_view = d.view;
  return s;
}

// A dialog with the block preview control, as the block dialog has it.
platform::Window MakeBlockPreviewDialog() {
  // The number 12345 is the control identifier by which the preview test finds the frame.
  return test::MakeTestDialog("BlockDlgBox", "Blocks",
                              {test::DialogControl(platform::kStaticClass, platform::SS_BLACKFRAME, 12345, 100, 5, 95, 80)});
}

// The pixels inside the control's client rectangle, its frame left out.
std::vector<platform::ColorRef> ClientPixels(platform::Window control) {
  platform::Rect client{};
  std::vector<platform::ColorRef> pixels;
  // Without a client rectangle the list stays empty. The test asserts that it is not, since two
  // empty lists would compare equal and prove nothing.
  if (!platform::GetClientRect(control, &client)) return pixels;
  platform::DcHandle dc = platform::GetDC(control);
  // Three pixels on every side are left out, so the control's black frame cannot be counted as
  // part of the drawn block.
  for (int y = client.top + 3; y < client.bottom - 3; ++y)
    for (int x = client.left + 3; x < client.right - 3; ++x) pixels.push_back(platform::GetPixel(dc, x, y));
  platform::ReleaseDC(control, dc);
  return pixels;
}

TEST_F(DwgBuilders, BlockPreviewDrawsIntoTheControlAndLeavesTheInstanceAsItWas) {
  KRT_REQUIRE_TESTDATA(path, "dxf/gdal_block-insert-order.dxf");
  DwgDocument* d = Open(path);
  ASSERT_NE(d, nullptr);
  platform::Window dialog = MakeBlockPreviewDialog();
  ASSERT_TRUE(dialog);
  platform::Window control = platform::GetDlgItem(dialog, 12345);
  ASSERT_TRUE(control);
  // The drawing's view is somewhere of its own, away from where the preview fits the block.
  const double area[6] = {-1000, -700, 0, 3000, 2300, 0};
  ASSERT_EQ(d->ShowRange(area, 0), 0);

  // Captured after the drawing's view has been moved and before the first preview. Both the
  // refused and the successful preview are compared with this one state.
  const PreviewState before = CapturePreviewState(*record_, *d);
  EXPECT_EQ(d->SelectBlock("NO_SUCH"), kDwgNoSelectedBlock);
  const std::vector<platform::ColorRef> untouched = ClientPixels(control);
  ASSERT_FALSE(untouched.empty());
  // The failed selection leaves no block, so the preview must refuse before it paints anything,
  // its background included.
  EXPECT_EQ(d->DrawBlockPreview(dialog), kDwgNoSelectedBlock);
  EXPECT_EQ(ClientPixels(control), untouched) << "nothing drawn without a block";
  EXPECT_TRUE(CapturePreviewState(*record_, *d) == before);

  ASSERT_EQ(d->SelectBlock("block3"), 0);
  ASSERT_EQ(d->DrawBlockPreview(dialog), 0);
  const std::vector<platform::ColorRef> drawn = ClientPixels(control);
  int inked = 0;
  // Counts the pixels that differ from the instance's background. Asking for more than 20 shows
  // that something was drawn without tying the test to exact line positions.
  for (platform::ColorRef c : drawn) inked += c != record_->BackgroundColor;
  EXPECT_GT(inked, 20) << "the block drawn inside the control";
  EXPECT_TRUE(CapturePreviewState(*record_, *d) == before);
  platform::DestroyWindow(dialog);
}

// What python3-ezdxf reads of each model-space entity: kind, layer, colour and its geometry.
constexpr const char* kPeerScript = R"(
import sys
try:
    import ezdxf
except ImportError:
    sys.exit(2)
doc = ezdxf.readfile(sys.argv[1])
for e in doc.modelspace():
    t = e.dxftype()
    g = ""
    if t == "LINE": g = "%g %g %g %g" % (e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y)
    elif t == "CIRCLE": g = "%g %g %g" % (e.dxf.center.x, e.dxf.center.y, e.dxf.radius)
    elif t == "ARC": g = "%g %g %g %g %g" % (e.dxf.center.x, e.dxf.center.y, e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle)
    elif t == "LWPOLYLINE": g = "%d %d" % (len(e), e.closed)
    elif t == "POLYLINE": g = "%d %d" % (len(e.vertices), e.is_closed)
    elif t in ("TEXT", "MTEXT"): g = e.dxf.text if t == "TEXT" else e.text
    elif t == "INSERT": g = "%s %g" % (e.dxf.name, e.dxf.rotation)
    elif t == "ELLIPSE": g = "%g" % e.dxf.ratio
    elif t == "SPLINE": g = "%d" % len(e.fit_points)
    print("%s|%s|%d|%s" % (t, e.dxf.layer, e.dxf.color, g))
)";

// Builds the same entities into an R2000 and an R12 drawing, writes each as DXF and has an
// independent reader list them. The expected lines stand in the order of the additions, so the
// order in the model space is checked along with the values.
TEST_F(DwgBuilders, BuiltEntitiesReadBackInThePeer) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 absent";
  // This R12 drawing has no handles, no seed and no blocks section, so the loader has to supply
  // what the additions need.
  const std::string r12 = test::WriteScratchFile(
      "builders_r12.dxf",
      Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"}, {0, "ENDSEC"},
                 {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "0"}, {70, "0"},
                 {62, "7"}, {6, "CONTINUOUS"}, {0, "LAYER"}, {2, "Walls"}, {70, "0"}, {62, "3"}, {6, "CONTINUOUS"},
                 {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}));
  // These three entities read back alike from both versions; what differs stands in each version's
  // own list.
  const std::vector<std::string> common = {"LINE|Walls|3|0 0 100 50", "CIRCLE|Walls|3|1 2 5", "ARC|Walls|3|1 2 5 0 90"};
  struct Version {
    std::string file;
    std::vector<std::string> rest;
  } versions[] = {
      {test::WriteScratchFile("builders.dxf", Drawing()),
       {"LWPOLYLINE|Walls|3|3 1", "POLYLINE|Walls|3|3 0", "TEXT|Walls|3|Room", "ELLIPSE|Walls|3|0.5",
        "SPLINE|Walls|3|4", "MTEXT|Walls|3|one\\Ptwo"}},
      // R12 has no lightweight form: the shape is a closed POLYLINE.
      {r12, {"POLYLINE|Walls|3|3 1", "POLYLINE|Walls|3|3 0", "TEXT|Walls|3|Room"}},
  };
  for (const Version& v : versions) {
    const int index = AllocateInstance();
    ASSERT_GT(index, 0);
    // Opened read-only: the entities go into the drawing in memory, and the result is written to a
    // separate scratch file.
    ASSERT_EQ(OpenInstance(index, v.file.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), index);
    DwgDocument* d = GetInstanceRecord(index)->AttachedFiles->Dwg;
    ASSERT_EQ(d->Prepare(), 0);
    ASSERT_EQ(d->Load(), 0);
    // Set at once, so that TearDown still returns the chain's streams if a later assertion ends
    // the test early.
    doc_ = d;
    ElementAttributes a = Attributes();
    a.Origin = {1, 2, 0};
    a.PrimaryAxis = a.SecondaryAxis = 5;
    a.StartAngle = 0;
    a.SweepAngle = 90;
    a.TextHeight = 2;
    const Point3d pts[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 0, 0}};
    // Read before the first addition, because adding entities uses up handles from here on.
    const dk::KitHandle seed = d->drawing->handle_seed;
    // Runs one builder on the shared chain and copies the outcome into the drawing. UINT32_MAX is
    // the answer for an entity that could not be added.
    auto add = [&](auto build) {
      build();
      EXPECT_NE(AddEntityToDrawing(*d, &chain_), UINT32_MAX);
    };
    add([&] { d->MakeLineEntity({0, 0, 0}, {100, 50, 0}, &a, &chain_); });
    add([&] { d->MakeCircleEntity(&a, &chain_); });
    add([&] { d->MakeArcEntity(&a, &chain_); });
    // The fourth point repeats the first, so the peer should report three vertices and a closed
    // shape. The polyline after it takes three points and stays open.
    add([&] { d->MakeLwShapeEntity(pts, 4, &a, &chain_); });
    add([&] { d->MakePolylineEntity(pts, 3, &a, &chain_); });
    add([&] { d->MakeTextEntity(a, {1, 1, 0}, "Room", &chain_); });
    // Ellipses, splines and multi-line texts came with R13, so the R12 run leaves them out and its
    // expected list is shorter.
    if (d->drawing->version >= dk::kVersionR13) {
      ElementAttributes e = a;
      // A secondary axis of 2.5 against a primary one of 5 gives the ratio 0.5 the peer prints.
      e.SecondaryAxis = 2.5;
      add([&] { d->MakeEllipseEntity(e, &chain_); });
      add([&] { d->MakeSplineEntity(pts, 4, a, &chain_); });
      add([&] { d->MakeMTextEntity({0, 9, 0}, a, {"one", "two"}, &chain_); });
    }
    // New handles from the seed on.
    EXPECT_EQ(d->drawing->records[d->drawing->ModelSpace()->entities.front()].handle, seed);
    std::string bytes;
    dk::KitStatus s;
    ASSERT_TRUE(dk::WriteDxf(*d->drawing, dk::kDxfAscii, &bytes, &s));
    const std::string out = test::WriteScratchFile("builders_peer.dxf", bytes);
    test::ProgramOutcome peer = test::RunProgram("/usr/bin/python3", {"-c", kPeerScript, out});
    // The script ends with 2 when its import fails, which skips the test. Any other nonzero code
    // is a real failure, reported with the peer's error output.
    if (peer.exit_code == 2) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    std::vector<std::string> lines;
    std::istringstream in(peer.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> want = common;
    want.insert(want.end(), v.rest.begin(), v.rest.end());
    EXPECT_EQ(lines, want) << v.file;
    // The streams belong to this document, and the next round builds into the same chain for
    // another one, so they are returned here.
    for (ElementChain* l = &chain_; l; l = l->Next) ReleaseEntityStreams(*d, l);
  }
  // The loop has already returned the streams; with null here TearDown does not return them again.
  doc_ = nullptr;
}

}  // namespace
}  // namespace krt
