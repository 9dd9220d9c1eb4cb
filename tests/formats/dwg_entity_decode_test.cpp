// A drawing's entities decoded into attributes and points, read into element chains with what
// belongs to them, walked by the Locate scan and offered to the fence pass: generated drawings
// with exact values, and the real R2000 sample against its DXF twin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/locate_pass.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/locate_criteria.h"
#include "engine/elements/selection_set.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/tool_engine.h"
#include "platform/dwgkit/drawing.h"
#include "platform/dwgkit/drawing_edit.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;
using test::Dxf;
using test::Groups;
using test::operator+;

constexpr double kPi = 3.14159265358979323846;

// An R2000 drawing whose model space holds the entities, with layers "0" and "Walls".
std::string Drawing(const Groups& entities) {
  // The handles given here are asserted elsewhere: the symbology test expects layer "Walls" as
  // 0x51 and linetype DASHED as 0x60. Renumbering a table entry means changing that test too.
  return Dxf(Groups{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"},
                    {0, "LAYER"}, {5, "50"}, {2, "0"}, {62, "7"},
                    {0, "LAYER"}, {5, "51"}, {2, "Walls"}, {62, "3"}, {0, "ENDTAB"},
                    {0, "TABLE"}, {2, "LTYPE"}, {0, "LTYPE"}, {5, "60"}, {2, "DASHED"}, {0, "ENDTAB"},
                    {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}} +
             entities + Groups{{0, "ENDSEC"}, {0, "EOF"}});
}

// Makes vertices that zigzag between x 0 and x 10 and climb 10 in y with every second one: four
// vertices give (0,0), (10,0), (0,10), (10,10). The elevation 2.5 in group 38 must come back as
// the z of each decoded point.
Groups LwPolyline(const char* handle, int closed, int vertices) {
  Groups g = {{0, "LWPOLYLINE"}, {5, handle}, {8, "Walls"}, {90, std::to_string(vertices)},
              {70, std::to_string(closed)}, {38, "2.5"}};
  // The division is an integer one, so vertices 2 and 3 share y 10, and vertex 100 lands on (0,
  // 500), the last point the truncation check looks at.
  for (int i = 0; i < vertices; ++i)
    g = g + Groups{{10, std::to_string(i % 2 ? 10 : 0)}, {20, std::to_string(i / 2 * 10)}};
  return g;
}

// The entities are looked up by handle in most tests, but the scan test also relies on their
// order. VERTEX, ATTRIB and SEQEND records follow the POLYLINE or INSERT that owns them, and the
// scan is expected to pass over them. An entity added here changes the expected list of kinds
// there.
const Groups kEntities = Groups{
    {0, "LINE"}, {5, "A1"}, {8, "Walls"}, {6, "DASHED"}, {62, "1"}, {10, "1"}, {20, "2"}, {30, "3"},
    {11, "4"}, {21, "5"}, {31, "6"},
    {0, "CIRCLE"}, {5, "A2"}, {8, "0"}, {10, "5"}, {20, "5"}, {40, "2"},
    {0, "ARC"}, {5, "A3"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "10"}, {50, "350"}, {51, "10"},
    {0, "TEXT"}, {5, "A4"}, {8, "0"}, {10, "10"}, {20, "10"}, {40, "2"}, {41, "0.5"}, {1, "ABCD"},
    {0, "ELLIPSE"}, {5, "A5"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "0"}, {21, "4"}, {40, "0.5"},
    {41, "0"}, {42, "3.14159265358979323846"},
    {0, "MTEXT"}, {5, "A6"}, {8, "0"}, {10, "7"}, {20, "8"}, {40, "3"}, {71, "5"}, {11, "0"}, {21, "1"},
    {1, "two\\Plines"}} +
    LwPolyline("A7", 1, 4) + LwPolyline("A8", 0, 150) +
    Groups{{0, "POLYLINE"}, {5, "A9"}, {8, "0"}, {66, "1"}, {70, "0"},
           {0, "VERTEX"}, {5, "AA"}, {8, "0"}, {10, "0"}, {20, "0"},
           {0, "VERTEX"}, {5, "AB"}, {8, "0"}, {10, "3"}, {20, "0"},
           {0, "VERTEX"}, {5, "AC"}, {8, "0"}, {10, "3"}, {20, "4"},
           {0, "SEQEND"}, {5, "AD"}, {8, "0"},
           {0, "INSERT"}, {5, "B0"}, {8, "0"}, {66, "1"}, {2, "DOOR"}, {10, "1"}, {20, "1"},
           {0, "ATTRIB"}, {5, "B1"}, {8, "0"}, {10, "1"}, {20, "1"}, {40, "1"}, {1, "oak"}, {2, "WOOD"}, {70, "0"},
           {0, "ATTRIB"}, {5, "B2"}, {8, "0"}, {10, "1"}, {20, "2"}, {40, "1"}, {1, "2m"}, {2, "HEIGHT"}, {70, "0"},
           {0, "SEQEND"}, {5, "B3"}, {8, "0"},
           {0, "ATTDEF"}, {5, "B4"}, {8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, "pine"}, {2, "WOOD"},
           {3, "Which wood?"}, {70, "0"}};

// Each test loads its own drawing through LoadInto or Generated, picks an entity by handle or by
// scan, and then reads it with Points and Attributes, which work on whatever entity is current at
// that moment.
class DwgEntityDecode : public test::DwgDocumentTest {
 protected:
  // The drawing opened into a new instance, prepared and loaded.
  DwgDocument* LoadInto(const std::string& path) {
    // The helper returns a value, so it can use only the non-fatal EXPECT checks. A failed open
    // therefore ends in a null pointer, and that is why callers assert the result before they use
    // it.
    int index = AllocateInstance();
    EXPECT_GT(index, 0);
    EXPECT_EQ(OpenInstance(index, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), index);
    InstanceRecord* r = GetInstanceRecord(index);
    if (!r || !r->AttachedFiles || !r->AttachedFiles->Dwg) return nullptr;
    // The view gets a 400 by 300 pixel rectangle before Prepare runs. The locate test passes the
    // same size to SetScreenSize.
    if (ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get())
      v->PixelRect[2] = 400, v->PixelRect[3] = 300;
    DwgDocument* d = r->AttachedFiles->Dwg;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    return d;
  }
  // Called without arguments it loads kEntities; tests that need exact counts or positions pass
  // their own entities. The scratch file has the same name on every call.
  DwgDocument* Generated(const Groups& entities = kEntities) {
    return LoadInto(test::WriteScratchFile("decode.dxf", Drawing(entities)));
  }
  // GetEntityPoints gets a bare pointer and no capacity, so the buffer is first made kDwgMaxPoints
  // long and then cut to the count returned.
  static std::vector<Point3d> Points(const DwgDocument& d) {
    std::vector<Point3d> p(kDwgMaxPoints);
    p.resize(static_cast<size_t>(d.GetEntityPoints(p.data())));
    return p;
  }
  static ElementAttributes Attributes(const DwgDocument& d) {
    ElementAttributes a;
    d.GetAttributes(&a);
    return a;
  }
};

// Leaving z out still checks it, against 0, so flat entities are also proved to lie in the plane.
// The default tolerance of 1e-9 suits computed coordinates; values read from rounded text need a
// wider one.
void ExpectNear(const Point3d& p, double x, double y, double z = 0, double eps = 1e-9) {
  EXPECT_NEAR(p.x, x, eps);
  EXPECT_NEAR(p.y, y, eps);
  EXPECT_NEAR(p.z, z, eps);
}

TEST_F(DwgEntityDecode, CurvesAreSampledEveryFourDegrees) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  // The circle: 0, 4, ..., 356 and 360 degrees, the last point on the first.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA2), 0);
  std::vector<Point3d> p = Points(*d);
  // 360 / 4 makes 90 steps, and the closing point brings the count to 91.
  ASSERT_EQ(p.size(), 91u);
  // Centre (5, 5) and radius 2 put the point at angle 0 on (7, 5).
  ExpectNear(p.front(), 7, 5);
  ExpectNear(p.back(), p.front().x, p.front().y);
  // Index 45 is 45 * 4 = 180 degrees, the point opposite the start.
  ExpectNear(p[45], 3, 5);
  ElementAttributes a = Attributes(*d);
  EXPECT_EQ(a.Type, dk::kTypeCircle);
  // A circle reports a full sweep and its radius as both axes, so it has the same attributes as an
  // ellipse.
  EXPECT_EQ(a.SweepAngle, 360);
  EXPECT_EQ(a.PrimaryAxis, 2);
  EXPECT_EQ(a.SecondaryAxis, 2);
  // The arc from 350 to 10 degrees: sweep 20 from the rotation.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA3), 0);
  p = Points(*d);
  a = Attributes(*d);
  // The end angle is smaller than the start angle, so the sweep has to wrap: 10 - 350 + 360 = 20.
  EXPECT_EQ(a.SweepAngle, 20);
  EXPECT_EQ(a.Rotation, 350);
  // The start of the arc is carried by the rotation; the start angle stays 0, as counting 350 in
  // both would turn the arc twice.
  EXPECT_EQ(a.StartAngle, 0);
  // A sweep of 20 degrees has five steps of 4, hence six points.
  ASSERT_EQ(p.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    // The angle runs on past 360 for the last points: i = 5 gives 370 degrees, which is the arc's
    // end at 10.
    const double t = (350 + 4.0 * i) * kPi / 180;
    ExpectNear(p[static_cast<size_t>(i)], 10 * std::cos(t), 10 * std::sin(t));
  }
  // The half ellipse along y: axis 4 and 2, rotation 90, parameters 0 to 180 degrees.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA5), 0);
  p = Points(*d);
  a = Attributes(*d);
  // The major axis is the vector (0, 4): its length gives 4, its direction the rotation of 90, and
  // the ratio 0.5 makes the minor axis 2. Being computed, these values are compared with a
  // tolerance.
  EXPECT_NEAR(a.PrimaryAxis, 4, 1e-12);
  EXPECT_NEAR(a.SecondaryAxis, 2, 1e-12);
  EXPECT_NEAR(a.Rotation, 90, 1e-12);
  EXPECT_NEAR(a.SweepAngle, 180, 1e-9);
  // 180 / 4 = 45 steps and one point more.
  ASSERT_EQ(p.size(), 46u);
  ExpectNear(p.front(), 0, 4);
  ExpectNear(p.back(), 0, -4);
  // Index 46 / 2 - 1 = 22 stands for the parameter 22 * 4 = 88 degrees. Before rotation the point
  // is (4 cos 88, 2 sin 88); turning it by 90 degrees gives (-2 sin 88, 4 cos 88).
  ExpectNear(p[p.size() / 2 - 1], -2 * std::sin(88 * kPi / 180), 4 * std::cos(88 * kPi / 180));
}

TEST_F(DwgEntityDecode, LinesTextsAndPolylinesGiveTheirPoints) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->SetCurrentFromHandle(0xA1), 0);
  std::vector<Point3d> p = Points(*d);
  ASSERT_EQ(p.size(), 2u);
  ExpectNear(p[0], 1, 2, 3);
  ExpectNear(p[1], 4, 5, 6);
  ElementAttributes a = Attributes(*d);
  EXPECT_EQ(a.Type, dk::kTypeLine);
  EXPECT_EQ(a.Colour, 1);
  // The level is compared with a lookup by name, so the test does not depend on how layers are
  // numbered.
  EXPECT_EQ(a.LevelIndex, d->FindLayerByName("Walls"));
  EXPECT_STREQ(a.LevelName.data(), "Walls");
  EXPECT_STREQ(a.LineStyleName.data(), "DASHED");
  Point3d ends[2];
  EXPECT_EQ(d->GetEntityEndPoints(ends), 2);
  ExpectNear(ends[1], 4, 5, 6);

  // A TEXT of 4 characters, height 2, width factor 0.5 at (10, 10): its closed box.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA4), 0);
  p = Points(*d);
  a = Attributes(*d);
  EXPECT_EQ(a.TextHeight, 2);
  // The character width is the height times the width factor, 2 * 0.5 = 1. Four characters make a
  // box 4 wide and 2 high, from x 10 to 14 and y 10 to 12.
  EXPECT_EQ(a.TextWidth, 1);
  const double box[5][2] = {{10, 10}, {14, 10}, {14, 12}, {10, 12}, {10, 10}};
  ASSERT_EQ(p.size(), 5u);
  for (int i = 0; i < 5; ++i) ExpectNear(p[static_cast<size_t>(i)], box[i][0], box[i][1]);
  EXPECT_EQ(d->GetElementTypeOfEntity(a.Type), 17);

  // MTEXT: its insertion point, the attachment and the direction.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA6), 0);
  p = Points(*d);
  a = Attributes(*d);
  ASSERT_EQ(p.size(), 1u);
  ExpectNear(p[0], 7, 8);
  EXPECT_EQ(a.MultiLineText, 1);
  EXPECT_EQ(a.TextAlignment, 5);
  EXPECT_EQ(a.TextHeight, 3);
  ExpectNear(a.MultiLineDirection, 0, 1);

  // A closed LWPOLYLINE of 4 vertices: 4 points, a fifth equal to the first in the list, and
  // it stands for a shape.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA7), 0);
  p = Points(*d);
  ASSERT_EQ(p.size(), 4u);
  // Vertex 3 has x 10 because 3 is odd and y 10 because 3 / 2 * 10 is 10 in integers; z is the
  // polyline's elevation.
  ExpectNear(p[3], 10, 10, 2.5);
  EXPECT_EQ(d->IsDecodedPolylineClosed(), 1);
  // The answer depends on the entity decoded last as well as on the type passed in: closed A7
  // gives 6 here, while open A8, also a lightweight polyline, gives 4 below. Ask before moving to
  // another entity.
  EXPECT_EQ(d->GetElementTypeOfEntity(d->GetEntityType()), 6);
  PointList list;
  d->GetEntityPointList(&list);
  // The raw point array holds the four stored vertices, while the point list repeats the first one
  // at the end of a closed polyline. Code that switches from one to the other must allow for the
  // extra point.
  ASSERT_EQ(list.count(), 5);
  ExpectNear(list[4], 0, 0, 2.5);
  double range[6];
  d->GetEntityRange(range);
  // The range holds the three minima and then the three maxima, so index 3 is the largest x and
  // index 4 the largest y.
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[3], 10);
  EXPECT_EQ(range[4], 10);

  // More than 101 vertices keep the first 101.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA8), 0);
  p = Points(*d);
  ASSERT_EQ(p.size(), 101u);
  // Index 100 is even, so x is 0, and y is 100 / 2 * 10 = 500. This shows that the points kept are
  // the first ones, not a sample of all 150.
  ExpectNear(p[100], 0, 500, 2.5);
  EXPECT_EQ(d->GetElementTypeOfEntity(d->GetEntityType()), 4);

  // The POLYLINE read on its own takes its vertices' points.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA9), 0);
  p = Points(*d);
  ASSERT_EQ(p.size(), 3u);
  ExpectNear(p[2], 3, 4);
  // A handle the drawing does not have.
  EXPECT_EQ(d->SetCurrentFromHandle(0xFFF), -1);
}

TEST_F(DwgEntityDecode, AttributeTextsAndTheInsertsBlock) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  // Group 1 has two meanings: in the ATTDEF it is the default value, in the ATTRIB below it is the
  // value. Each selection refills the texts, so they are read before the next handle is chosen.
  ASSERT_EQ(d->SetCurrentFromHandle(0xB4), 0);
  EXPECT_STREQ(d->AttributeTexts().Prompt.data(), "Which wood?");
  EXPECT_STREQ(d->AttributeTexts().Tag.data(), "WOOD");
  EXPECT_STREQ(d->AttributeTexts().DefaultValue.data(), "pine");
  ASSERT_EQ(d->SetCurrentFromHandle(0xB2), 0);
  EXPECT_STREQ(d->AttributeTexts().Tag.data(), "HEIGHT");
  EXPECT_STREQ(d->AttributeTexts().Value.data(), "2m");
  ASSERT_EQ(d->SetCurrentFromHandle(0xB0), 0);
  // The name comes from the INSERT's own group 2, since the generated drawing defines no block
  // DOOR.
  EXPECT_EQ(d->selected_block_name, "DOOR");
}

TEST_F(DwgEntityDecode, ChainsCarryVerticesAndAttributesUpToTheirSeqend) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  ElementChain chain;
  struct Case {
    KitHandle handle;
    std::vector<int> kinds;
  };
  // The cases run from the longest chain to the shortest and reuse one chain object, so links left
  // over from an earlier read would show up in the count.
  const Case cases[] = {
      {0xA9, {dk::kTypePolyline, dk::kTypeVertex, dk::kTypeVertex, dk::kTypeVertex, dk::kTypeSeqend}},
      // Moving or deleting a block takes its attributes along.
      {0xB0, {dk::kTypeInsert, dk::kTypeAttrib, dk::kTypeAttrib, dk::kTypeSeqend}},
      {0xA1, {dk::kTypeLine}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(d->ReadEntityNodesAt(c.handle, &chain), 0);
    // The head of the chain is itself an entity and is counted: a lone LINE has Count 1, and the
    // INSERT with two attributes and its SEQEND has 4.
    ASSERT_EQ(chain.Count, static_cast<int>(c.kinds.size())) << std::hex << c.handle;
    const ElementChain* link = &chain;
    for (int kind : c.kinds) {
      ASSERT_NE(link, nullptr);
      // The first word of each link is the entity kind, which is how a chain can be told apart
      // without unpacking it.
      EXPECT_EQ(BufferWords(link)[0], kind);
      EXPECT_TRUE(IsDwgCarrier(link));
      EXPECT_EQ(ChainFileKind(*link), kKindDwg);
      link = link->Next;
    }
  }
  // Decoding the chain gives the polyline's points from its vertex links.
  ASSERT_EQ(d->ReadEntityNodesAt(0xA9, &chain), 0);
  PointList list;
  d->GetChainPoints(&chain, &list);
  // Five links give three points: the POLYLINE header and the SEQEND add none.
  ASSERT_EQ(list.count(), 3);
  ExpectNear(list[1], 3, 0);
  // The current entity is not moved by a read at another handle.
  ASSERT_EQ(d->SetCurrentFromHandle(0xA1), 0);
  ASSERT_EQ(d->ReadEntityNodesAt(0xA2, &chain), 0);
  EXPECT_EQ(d->current_handle, 0xA1u);
  // Through the element layer, by reference.
  ElementRef ref;
  // File, node and handle name the entity. The position is the same constant for any drawing
  // entity, so a reference without its handle bytes would not say which one is meant.
  ref.File = d->file_block;
  ref.Node = d->node;
  ref.Position = kDwgEntityPosition;
  DwgHandleToBytes(0xB0, ref.Handle.data());
  ASSERT_EQ(ReadElementChainAt(ref, &chain), 0);
  EXPECT_EQ(chain.Count, 4);
  // In the space the drawing does not show, a read gives an empty chain.
  d->entity_space = 1;
  // A1 exists, but in model space. This is no error: the read returns 0, and only the count shows
  // that nothing came back.
  EXPECT_EQ(d->ReadEntityNodesAt(0xA1, &chain), 0);
  EXPECT_EQ(chain.Count, 0);
  // Model space is restored so that the next failure comes from the unknown handle and not from
  // the space.
  d->entity_space = 0;
  // A handle the drawing does not have: nothing is read, and the read says so.
  EXPECT_EQ(d->ReadEntityNodesAt(0xFFF, &chain), kNoElementAtPosition);
  EXPECT_EQ(chain.Count, 0);
  FreeElementChain(&chain);
}

// A scan is set up in a fixed order: space or criteria first, then InitScan, then ScanNext until
// it stops returning 0. The state is 0 while a scan is ready and -1 after a failed start or at the
// end.
TEST_F(DwgEntityDecode, ScanWalksTheSpaceByTheCriteria) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  d->SetSpace(2);
  EXPECT_EQ(d->InitScan(), kDwgNoSpaceBlock);
  EXPECT_EQ(d->GetScanState(), -1);
  d->SetSpace(0);
  ASSERT_EQ(d->InitScan(), 0);
  EXPECT_EQ(d->GetScanState(), 0);
  std::vector<int> kinds;
  while (d->ScanNext() == 0) kinds.push_back(d->GetScanEntityType());
  EXPECT_EQ(d->GetScanState(), -1);
  // Asking again after the end is allowed and goes on answering -1; it does not start over.
  EXPECT_EQ(d->ScanNext(), -1);
  // The type number of lightweight polylines is taken from the document, as it is not one of the
  // fixed kinds used for the other entities.
  const int lw = d->polyline_type;
  // Seventeen entities with handles A1 to B4 are not all listed: vertices, attributes and sequence
  // ends are reached through their owner, while an ATTDEF stands on its own.
  EXPECT_EQ(kinds, (std::vector<int>{dk::kTypeLine, dk::kTypeCircle, dk::kTypeArc, dk::kTypeText,
                                     dk::kTypeEllipse, dk::kTypeMText, lw, lw, dk::kTypePolyline,
                                     dk::kTypeInsert, dk::kTypeAttdef}));
  // The current element follows the scan.
  ParseLocateCriteria(1, "TYPE=1,3");
  ASSERT_EQ(d->InitScan(), 0);
  kinds.clear();
  while (d->ScanNext() == 0) {
    kinds.push_back(d->GetScanEntityType());
    CurrentElement* e = FileCurrentElement(GetInstanceRecord(1));
    ASSERT_NE(e, nullptr);
    // Every entity reports this one position, so the position cannot tell two entities apart; the
    // handle does that.
    EXPECT_EQ(e->GetFilePosition(), kDwgEntityPosition);
  }
  EXPECT_EQ(kinds, (std::vector<int>{dk::kTypeLine, dk::kTypeCircle}));
  // Lightweight polylines stand in the criteria as type 127.
  ParseLocateCriteria(1, "TYPE=127");
  ASSERT_EQ(d->InitScan(), 0);
  kinds.clear();
  while (d->ScanNext() == 0) kinds.push_back(d->GetScanEntityType());
  EXPECT_EQ(kinds, (std::vector<int>{lw, lw}));
  // PAPERSPACE in the criteria moves the scan to the paper space, empty here.
  ParseLocateCriteria(1, "PAPERSPACE");
  // Parsing the criteria already switches the space, before any scan is started, and the switch
  // lasts until the criteria name the other space.
  EXPECT_EQ(d->space, 1);
  ASSERT_EQ(d->InitScan(), 0);
  EXPECT_EQ(d->ScanNext(), -1);
  ParseLocateCriteria(1, "MODELSPACE");
  EXPECT_EQ(d->space, 0);
}

TEST_F(DwgEntityDecode, CurrentElementTakesItsPointsFromTheDecoder) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->InitScan(), 0);
  ASSERT_EQ(d->ScanNext(), 0);  // the LINE
  CurrentElement* e = FileCurrentElement(GetInstanceRecord(1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetVertexCount(), 2);
  Point3d first, last;
  ASSERT_EQ(e->GetEndPoints(&first, &last), 0);
  ExpectNear(first, 1, 2, 3);
  ExpectNear(last, 4, 5, 6);
  double range[6];
  ASSERT_EQ(e->GetRange(range), 0);
  EXPECT_EQ(range[0], 1);
  EXPECT_EQ(range[5], 6);
  ASSERT_EQ(d->ScanNext(), 0);  // the CIRCLE
  const Point3d* vertices = nullptr;
  // The element was fetched while the LINE was current and is used here without fetching it again.
  // It follows the scan, so it now answers with the circle's 91 samples.
  EXPECT_EQ(e->GetVertices(&vertices, 0), 91);
  ASSERT_NE(vertices, nullptr);
  ExpectNear(vertices[0], 7, 5);
}

TEST_F(DwgEntityDecode, SelectionSetTellsEntitiesApartByHandle) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  SelectionSet set(1);
  ASSERT_EQ(d->InitScan(), 0);
  ASSERT_EQ(d->ScanNext(), 0);
  ASSERT_EQ(set.AddCurrentElement(), 0);
  ASSERT_EQ(d->ScanNext(), 0);
  // The LINE is already in the set and has the same element position as the CIRCLE. A search that
  // looked at positions alone would wrongly find index 0 here.
  EXPECT_EQ(set.Find(), -1);
  ASSERT_EQ(set.AddCurrentElement(), 0);
  EXPECT_EQ(set.Find(), 1);
  EXPECT_EQ(set.GetCount(), 2);
  KitHandle h = 0;
  ASSERT_EQ(GetEntityHandle(set.GetNode(0), &h), 0);
  EXPECT_EQ(h, 0xA1u);
  // Reloaded nodes are read by their own handles, not by the drawing's current entity.
  EXPECT_EQ(set.ReloadNode(0), 0);
  ASSERT_EQ(GetEntityHandle(set.GetNode(0), &h), 0);
  EXPECT_EQ(h, 0xA1u);
  EXPECT_EQ(set.RemoveCurrentElement(), 0);
  // Removal clears the Selected mark of the node; the node itself can still be reached at index 1.
  EXPECT_EQ(set.GetNode(1)->Selected, 0);
  set.FreeAll();
}

TEST_F(DwgEntityDecode, FenceTakesEveryEntityInsideButNoErasedOne) {
  // 700 short lines inside the fence, one of them erased, and one line outside.
  Groups lines;
  // The lines fill a grid of 50 columns and 700 / 50 = 14 rows, so they span x 0 to 49.5 and y 0
  // to 13. Handles run from 100 to 3BB in hex, clear of the layers' handles and of 900.
  for (int i = 0; i < 700; ++i) {
    char h[8];
    std::snprintf(h, sizeof h, "%X", 0x100 + i);
    lines = lines + Groups{{0, "LINE"}, {5, h}, {8, "0"}, {10, std::to_string(i % 50)},
                           {20, std::to_string(i / 50)}, {11, std::to_string(i % 50 + 0.5)},
                           {21, std::to_string(i / 50)}};
  }
  lines = lines + Groups{{0, "LINE"}, {5, "900"}, {8, "0"}, {10, "200"}, {20, "200"}, {11, "210"}, {21, "200"}};
  DwgDocument* d = Generated(lines);
  ASSERT_NE(d, nullptr);
  uint32_t erased = dk::FindRecordByHandle(*d->drawing, 0x105);
  ASSERT_NE(erased, UINT32_MAX);
  // Handle 105 is the line at i = 5, well inside the fence, so its absence from the result can
  // only come from this flag. The record itself stays in the drawing.
  d->drawing->records[erased].flags |= dk::kPurged;
  // The fence as the block fence tool leaves it: a shape in the instance's fence chain.
  ElementChain* fence = builder::FenceChain(1);
  ASSERT_NE(fence, nullptr);
  // Resetting the count drops any earlier fence, so the shape appended next is the only link.
  fence->Count = 0;
  ElementChain* link = AppendChainLink(fence);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(BuildFenceBlock2d(1, {-1, -1, 0}, {60, 20, 0}, BufferWords(link)), 0);
  // The lock mode must be set before the fence operation, which takes no mode of its own: its only
  // argument is the node.
  GetInstanceRecord(1)->Settings->FenceLock = kFenceInside;
  ASSERT_EQ(d->ApplyFenceOperation(d->node), 0);
  // 700 lines inside less the erased one leave 699; the line at (200, 200) lies beyond the corner
  // (60, 20).
  EXPECT_EQ(d->fence_selected.size(), 699u);
  EXPECT_EQ(std::count(d->fence_selected.begin(), d->fence_selected.end(), 0x105u), 0);
  EXPECT_EQ(std::count(d->fence_selected.begin(), d->fence_selected.end(), 0x900u), 0);
  // The erased entity's carrier says so.
  ElementChain chain;
  ASSERT_EQ(LoadEntityCarrier(*d, erased, &chain), 0);
  DwgEntityHeader header;
  ASSERT_EQ(UnpackEntity(&chain, &header, nullptr), 0);
  EXPECT_EQ(header.flags & kEntityErased, kEntityErased);
  FreeElementChain(&chain);
}

TEST_F(DwgEntityDecode, LocateMaskIsMirroredIntoTheDrawing) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  // Lists the indexes of the flags that are on, in rising order, so a failed comparison names the
  // kinds that differ.
  auto on = [&] {
    std::vector<int> flags;
    for (int i = 0; i < kDwgLocateFlags; ++i)
      if (d->locate_flags[static_cast<size_t>(i)]) flags.push_back(i);
    return flags;
  };
  ClearLocateTypes(1);
  EXPECT_TRUE(on().empty());
  SetLocateType(1, 3);
  SetLocateType(1, 17);  // texts have no kinds of their own here
  EXPECT_EQ(on(), (std::vector<int>{1, 21}));
  // Single types add up: the earlier flags stay, and type 4 brings 19 and the lightweight polyline
  // flag. SetTextLocateTypes below replaces the whole mask instead.
  SetLocateType(1, 4);
  EXPECT_EQ(on(), (std::vector<int>{1, 19, 21, kDwgLwPolylineFlag}));
  SetTextLocateTypes(1);
  EXPECT_EQ(on(), (std::vector<int>{dk::kTypeText, dk::kTypeMText}));
  SetAllLocateTypes(1, 7);
  EXPECT_EQ(on().size(), static_cast<size_t>(kDwgLocateFlags));
}

TEST_F(DwgEntityDecode, LineEndsAndSymbologyGoIntoTheCarrier) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  ElementChain chain;
  ASSERT_EQ(d->ReadEntityNodesAt(0xA1, &chain), 0);
  // The last argument picks the end to move: 1 changes the end point and leaves the start at x 1.
  // The result is read back from the chain, which is what the call edits.
  ASSERT_EQ(d->SetLineEndPoint(&chain, {9, 9, 9}, 1), 0);
  DwgEntityHeader h;
  DwgEntityRecord r;
  ASSERT_EQ(UnpackEntity(&chain, &h, &r), 0);
  EXPECT_EQ(r.line.end.x, 9);
  EXPECT_EQ(r.line.start.x, 1);
  // Other kinds stay as they are.
  ASSERT_EQ(d->ReadEntityNodesAt(0xA2, &chain), 0);
  DwgEntityRecord before;
  ASSERT_EQ(UnpackEntity(&chain, nullptr, &before), 0);
  // A circle has no line end, and the call reports success all the same; only the byte comparison
  // below shows that the record was left alone.
  EXPECT_EQ(d->SetLineEndPoint(&chain, {9, 9, 9}, 0), 0);
  ASSERT_EQ(UnpackEntity(&chain, nullptr, &r), 0);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);

  ElementAttributes a;
  a.Colour = 5;
  a.Weight = 3;
  a.Level = d->FindLayerByName("Walls");
  DwgEntityHeader made;
  // A layer handle that no table entry has, so the change to 0x51 can only come from the
  // attributes.
  made.layer = 0x77;
  ASSERT_EQ(d->SetEntitySymbology(&made, a), 0);
  EXPECT_EQ(made.colour, 5);
  // The header does not store the weight as given: 3 becomes line weight 9.
  EXPECT_EQ(made.line_weight, 9);
  EXPECT_EQ(made.layer, 0x51u);
  EXPECT_EQ(made.linetype, 0u);  // no active linetype
  // The name is matched without regard to case, since the table holds DASHED.
  ASSERT_EQ(d->SetActiveLinetype("dashed"), 0);
  a.Level = 99;  // no such layer: the header keeps the one it had
  ASSERT_EQ(d->SetEntitySymbology(&made, a), 0);
  EXPECT_EQ(made.linetype, 0x60u);
  EXPECT_EQ(made.layer, 0x51u);
  FreeElementChain(&chain);
}

TEST_F(DwgEntityDecode, LocatedEntityBecomesTheCurrentElement) {
  DwgDocument* d = Generated(Groups{{0, "LINE"}, {5, "C1"}, {8, "0"}, {10, "0"}, {20, "0"}, {11, "100"}, {21, "0"},
                                    {0, "LINE"}, {5, "C2"}, {8, "0"}, {10, "0"}, {20, "50"}, {11, "100"}, {21, "50"}});
  ASSERT_NE(d, nullptr);
  // Size, fit and conversion depend on each other in this order: the screen point is only right
  // once the view has been fitted to the final size.
  ASSERT_EQ(d->SetScreenSize(0, 0, 400, 300), 0);
  ASSERT_EQ(d->Fit(), 0);
  double x = 0, y = 0;
  ASSERT_EQ(d->DrawingToScreen({50, 50, 0}, &x, &y), 0);
  d->EnableAllLocateTypes();
  FileSettings* s = GetInstanceRecord(1)->Settings;
  s->DwgLocate.pass = 0;
  // The point (50, 50) lies on line C2, and C1 runs 50 units below it, so the order of the
  // entities cannot decide the result.
  ASSERT_EQ(d->LocateInDrawing(static_cast<int>(x), static_cast<int>(y), {50, 50, 0}, 1, d->node), 0);
  EXPECT_EQ(d->found_handle, 0xC2u);
  EXPECT_EQ(s->LocatedElement.ElementPosition, kDwgEntityPosition);
  EXPECT_EQ(s->LocatedElement.Type, dk::kTypeLine);
  EXPECT_EQ(s->LocatedElement.File, d->file_block);
  CurrentElement* e = FileCurrentElement(GetInstanceRecord(1));
  ASSERT_NE(e, nullptr);
  DwgHandle handle, expected;
  e->GetDwgHandle(&handle);
  DwgHandleToBytes(0xC2, expected.data());
  EXPECT_EQ(handle, expected);
  Point3d first, last;
  ASSERT_EQ(e->GetEndPoints(&first, &last), 0);
  ExpectNear(first, 0, 50);
  ExpectNear(last, 100, 50);
  // The engine's nearest-element locate reaches the drawing the same way.
  ClearCurrentElement(1);
  s->DwgLocate.pass = 0;
  ASSERT_EQ(d->DrawingToScreen({50, 0, 0}, &x, &y), 0);
  ASSERT_EQ(LocateNearestElement(1, 1, static_cast<int>(x), static_cast<int>(y), 0), kLocateFound);
  EXPECT_EQ(d->found_handle, 0xC1u);
  // In fence mode the fence pass walks the drawing and nothing is found.
  EXPECT_EQ(LocateNearestElement(1, 1, 0, 0, 1), kLocateEnded);
}

TEST_F(DwgEntityDecode, PaletteChangeMakesTheViewPensAnew) {
  DwgDocument* d = Generated();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(CurrentDwgDocument(), d);
  const platform::PenHandle before = d->pens.slots[1].pen;
  // The call names no document, so it works on the current one; the assertion above makes sure
  // that this is the drawing under test.
  ASSERT_EQ(DwgDocument::SetPaletteEntry(1, 0x123456), 0);
  EXPECT_EQ(d->pens.next, kDwgFirstSharedPen);
  // The slots are rebuilt in step with the palette: slot i holds colour i at width 0, each with a
  // pen and a brush.
  for (int i = 0; i < kDwgPenSlots; ++i) {
    const DwgPenSlot& slot = d->pens.slots[static_cast<size_t>(i)];
    EXPECT_TRUE(slot.pen) << i;
    EXPECT_TRUE(slot.brush) << i;
    EXPECT_EQ(slot.colour, i);
    EXPECT_EQ(slot.width, 0);
  }
  EXPECT_NE(d->pens.slots[1].pen, before);
  // The palette ends at index 255.
  EXPECT_EQ(DwgDocument::SetPaletteEntry(256, 0), kDwgPaletteIndexBad);
  // Colour 1 is set back to red, because the setter belongs to no single document and a changed
  // entry could show up in later drawings.
  DwgDocument::SetPaletteEntry(1, 0xFF0000);
  d->ReleasePens();
}

// The real R2000 file against its DXF twin: the same entities in order, decoded alike.
TEST_F(DwgEntityDecode, SampleDecodesLikeItsTwin) {
  KRT_REQUIRE_TESTDATA(dwg, "dwg/sample_2000.dwg");
  KRT_REQUIRE_TESTDATA(dxf, "dxf/libredwg_sample_2000.dxf");
  struct Decoded {
    int kind = 0, colour = 0;
    std::string layer;
    std::vector<Point3d> points;
  };
  auto walk = [&](DwgDocument* d) {
    std::vector<Decoded> out;
    d->SetSpace(0);
    EXPECT_EQ(d->InitScan(), 0);
    while (d->ScanNext() == 0) {
      ElementAttributes a = Attributes(*d);
      // Lightweight polylines can have different type numbers in the two files, so both are mapped
      // to -1 before the kinds are compared.
      int kind = d->IsLightweightPolylineType(a.Type) ? -1 : a.Type;
      // Everything is copied out here, because the next ScanNext moves the current entity on. The
      // two lists can then be compared after both walks are over.
      out.push_back({kind, a.Colour, a.LevelName.data(), Points(*d)});
    }
    return out;
  };
  DwgDocument* binary = LoadInto(dwg);
  ASSERT_NE(binary, nullptr);
  std::vector<Decoded> a = walk(binary);
  DwgDocument* twin = LoadInto(dxf);
  ASSERT_NE(twin, nullptr);
  std::vector<Decoded> b = walk(twin);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind) << i;
    EXPECT_EQ(a[i].colour, b[i].colour) << i;
    EXPECT_EQ(a[i].layer, b[i].layer) << i;
    ASSERT_EQ(a[i].points.size(), b[i].points.size()) << i;
    // The coordinates are compared at ExpectNear's default 1e-9, so the binary and the text file
    // must agree almost to the last digit.
    for (size_t j = 0; j < a[i].points.size(); ++j)
      ExpectNear(a[i].points[j], b[i].points[j].x, b[i].points[j].y, b[i].points[j].z);
  }
  // The twin's facts: the circle on "Tavolo 1" centred at (199.6813, 24.6958) with radius 20.
  auto circle = std::find_if(a.begin(), a.end(), [](const Decoded& e) { return e.kind == dk::kTypeCircle; });
  ASSERT_NE(circle, a.end());
  EXPECT_EQ(circle->layer, "Tavolo 1");
  // The first sample of a circle is at angle 0, so it is the centre plus the radius in x:
  // 219.6813. The tolerance of 1e-4 matches the four decimals quoted.
  EXPECT_NEAR(circle->points[0].x, 199.6813 + 20, 1e-4);
  EXPECT_NEAR(circle->points[0].y, 24.6958, 1e-4);
  auto lw = std::find_if(a.begin(), a.end(), [](const Decoded& e) { return e.kind == -1; });
  ASSERT_NE(lw, a.end());
  EXPECT_EQ(lw->points.size(), 4u);
}

}  // namespace
}  // namespace krt
