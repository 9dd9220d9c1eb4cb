// Elements built for V8 designs: the record header, line strings and shapes with their chain
// marking and the buffer's bound, blocks, arcs by radius in 2D and 3D, and placement through the
// engine on a copy of the V8 sample, which must come out of the run byte for byte as it went in.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/core/engine_state.h"
#include "engine/display/display_list.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/tool_state.h"
#include "tests/formats/v8_element_fixtures.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

// The record a chain's head holds, after the buffer's nesting word.
V8Record HeadRecord(const ElementChain& chain) {
  // Two bytes of nesting word come before the record, and the probe covers all the rest because
  // the record's length is not known yet.
  const uint8_t* b = chain.Buffer.Bytes.get() + 2;
  V8Record probe{b, static_cast<size_t>(chain.Buffer.Capacity - 2), 0};
  // The length at offset 4 counts 16-bit words, so 80 means 160 bytes. It is held to the buffer's
  // size, so a wrong length cannot lead reads beyond it. The result only points into the chain's
  // buffer and changes when the chain is built again.
  return V8Record{b, std::min<size_t>(probe.U32(4) * 2u, probe.size), 0};
}

using Xyz = std::array<double, 3>;

// Reads the count at offset 104 and the points from 112 on, 16 bytes each in 2D and 24 in 3D; a 2D
// point gets z 0. It fits line strings and shapes only, since an arc or a plain line has other
// data at those places.
std::vector<Xyz> Vertices(const V8Record& r, bool three_d) {
  std::vector<Xyz> out;
  const size_t stride = three_d ? 24 : 16;
  for (uint32_t i = 0; i < r.U32(104); ++i) {
    const size_t at = 112 + stride * i;
    out.push_back({r.F64(at), r.F64(at + 8), three_d ? r.F64(at + 16) : 0});
  }
  return out;
}

class V8Builders : public test::V8ElementTest {
 protected:
  // Opens a design without records on the first call and returns the same file afterwards, so a
  // test may call it at any point. The reference lasts as long as the instance stays open.
  V8File& Design() {
    if (!record_) {
      EXPECT_TRUE(OpenRecords({}));
    }
    return *record_->AttachedFiles->V8;
  }
  // Three different values, so that fields stored in each other's place are noticed.
  ElementAttributes Symbology() const {
    ElementAttributes a;
    a.Style = 3;
    a.Weight = 5;
    a.Colour = 7;
    return a;
  }
};

TEST_F(V8Builders, TheHeaderHoldsTheBuiltValuesAndATruncatedRange) {
  // Filled with a non-zero byte, so that whatever FillHeader fails to clear stays visible. 136
  // bytes are the 68 words expected at offsets 4 and 8.
  std::vector<uint8_t> b(136, 0xAB);
  const ElementAttributes a = Symbology();
  // A line from (10.7, -3.2) to (-1.9, 4.0): low (-1.9, -3.2, 0), extent (12.6, 7.2, 0).
  const double range[6] = {-1.9, -3.2, 0, 10.7, 4.0, 0};
  V8File::FillHeader(b.data(), b.size(), &a, range);
  const V8Record r{b.data(), b.size(), 0};
  EXPECT_EQ(r.Flags(), 0x1100);
  EXPECT_EQ(r.U32(4), 68u);
  EXPECT_EQ(r.U32(8), 68u);
  EXPECT_EQ(r.U32(12), 1u);
  EXPECT_EQ(r.I64(16), 92);
  EXPECT_EQ(r.F64(24), 1024680751585.0);
  EXPECT_EQ(r.U32(36), 0x80000000u);
  EXPECT_EQ(r.Properties(), 512);
  EXPECT_EQ(r.I32(44), 3);
  EXPECT_EQ(r.I32(48), 5);
  EXPECT_EQ(r.I32(52), 7);
  // The range is stored as a low corner and an extent, not as two corners. Both are cut towards
  // zero: -1.9 becomes -1 and -3.2 becomes -3, where rounding down would give -2 and -4, and the
  // extent 12.6 becomes 12.
  const int64_t low[3] = {r.I64(56), r.I64(64), r.I64(72)};
  const int64_t extent[3] = {r.I64(80), r.I64(88), r.I64(96)};
  EXPECT_EQ(std::vector<int64_t>(low, low + 3), (std::vector<int64_t>{-1, -3, 0}));
  EXPECT_EQ(std::vector<int64_t>(extent, extent + 3), (std::vector<int64_t>{12, 7, 0}));
  EXPECT_EQ(b[135], 0) << "the whole length is cleared";

  // Without attributes or range those fields stay clear.
  V8File::FillHeader(b.data(), b.size(), nullptr, nullptr);
  // The buffer still held the first call's colour and range, so zeros here prove that each call
  // clears before it fills.
  EXPECT_EQ(r.I32(52), 0);
  EXPECT_EQ(r.I64(80), 0);
}

TEST_F(V8Builders, LineStringsAndShapesFillTheirRecordAndMarkTheChain) {
  V8File& v8 = Design();
  ElementChain chain;
  chain.Flags = 0x0123;  // request bits, which the marking keeps
  const Point3d p3[3] = {{0, 0, 5}, {10, 0, 6}, {10, 10, 7}};
  ASSERT_EQ(v8.MakeLineString2d(p3, 3, Symbology(), &chain), 0);
  V8Record r = HeadRecord(chain);
  // 112 bytes before the points and 3 * 16 for them make 160, or 80 words.
  EXPECT_EQ(r.size, 160u);
  EXPECT_EQ(r.U32(4), 80u);
  EXPECT_EQ(r.U32(8), 80u);
  EXPECT_EQ(r.Type(), 4);
  EXPECT_EQ(r.U32(104), 3u);
  EXPECT_EQ(r.U32(108), 0u);
  // The y of the third point: two points of 16 bytes past 112, then 8 for its x.
  EXPECT_EQ(r.F64(112 + 16 * 2 + 8), 10);
  // The file kind sits above bit 12 and the request bits below it, so marking must replace the
  // upper part only.
  EXPECT_EQ(chain.Flags, (kKindV8_2d << 12) | 0x0123);
  EXPECT_EQ(chain.V8, &v8);
  EXPECT_EQ(chain.Count, 1);
  EXPECT_EQ(r.I64(72), 0) << "a 2D record's range has no z";

  // The same chain is built again without being cleared, so each builder must replace the previous
  // record and the kind marked with it.
  ASSERT_EQ(v8.MakeLineString3d(p3, 3, Symbology(), &chain), 0);
  r = HeadRecord(chain);
  EXPECT_EQ(r.size, 112u + 24 * 3);
  EXPECT_EQ(ChainFileKind(chain), kKindV8_3d);
  const std::vector<Xyz> kept = Vertices(r, true);
  ASSERT_EQ(kept.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kept[i][2], p3[i].z);
  // The z values run from 5 to 7, which gives a low of 5 and an extent of 2.
  EXPECT_EQ(r.I64(72), 5);
  EXPECT_EQ(r.I64(96), 2);

  // A shape of 4 points is stored closed with 5; one of 2 points stays open.
  Point3d square[5] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  // The count passed leaves out the closing point, which the builder adds by repeating the first.
  ASSERT_EQ(v8.MakeShape2d(square, 4, Symbology(), &chain), 0);
  r = HeadRecord(chain);
  EXPECT_EQ(r.Type(), 6);
  std::vector<Xyz> closed = Vertices(r, false);
  ASSERT_EQ(closed.size(), 5u);
  EXPECT_EQ(closed[4], closed[0]);
  Point3d pair[3] = {{0, 0, 0}, {10, 0, 0}};
  ASSERT_EQ(v8.MakeShape3d(pair, 2, Symbology(), &chain), 0);
  EXPECT_EQ(Vertices(HeadRecord(chain), true).size(), 2u);
}

TEST_F(V8Builders, ARecordPastTheChainsBufferIsRefusedAndTheChainStaysAsItWas) {
  V8File& v8 = Design();
  // One point more than a 2D record can take: 112 + 169 * 16 is 2816 bytes, while the 2800 that
  // fit hold 168. In 3D, 112 points fill the 2800 and 113 would need 2824.
  std::vector<Point3d> points(169);
  for (size_t i = 0; i < points.size(); ++i) points[i] = {static_cast<double>(i), 1, 2};
  ElementChain chain;
  ASSERT_EQ(v8.MakeLineString2d(points.data(), 3, Symbology(), &chain), 0);
  // The whole buffer is copied, not just the record, so that a builder which writes some points
  // before refusing is caught.
  const std::vector<uint8_t> before(chain.Buffer.Bytes.get(), chain.Buffer.Bytes.get() + chain.Buffer.Capacity);
  chain.Flags = 0x0042;  // as if another file's chain had been there since
  // With the file pointer and the flags altered, a refusal that had already marked the chain would
  // show as well.
  chain.V8 = nullptr;
  struct Case {
    bool three_d;
    int count;
  };
  for (const Case c : {Case{false, 169}, Case{true, 113}}) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(c.three_d ? v8.MakeLineString3d(points.data(), c.count, Symbology(), &chain)
                        : v8.MakeLineString2d(points.data(), c.count, Symbology(), &chain),
              kV8NoMemory);
    EXPECT_EQ(chain.Flags, 0x0042);
    EXPECT_EQ(chain.V8, nullptr);
    EXPECT_EQ(std::memcmp(before.data(), chain.Buffer.Bytes.get(), before.size()), 0);
  }
  // The largest that fit fill the buffer exactly.
  ASSERT_EQ(v8.MakeLineString2d(points.data(), 168, Symbology(), &chain), 0);
  EXPECT_EQ(HeadRecord(chain).size, 2800u);
  ASSERT_EQ(v8.MakeLineString3d(points.data(), 112, Symbology(), &chain), 0);
  EXPECT_EQ(HeadRecord(chain).size, 2800u);
  // The points' x is their index, so 111 shows that the 112th and last point arrived.
  EXPECT_EQ(Vertices(HeadRecord(chain), true).back()[0], 111);
}

TEST_F(V8Builders, ABlockIsAClosedLineStringOfItsCorners) {
  V8File& v8 = Design();
  ElementChain chain;
  const Point3d corners[2] = {{0, 0, 0}, {10, 5, 0}};
  // Two opposite corners are given; the other two are worked out from them.
  ASSERT_EQ(v8.MakeBlock2d(corners, nullptr, &chain), 0);
  const V8Record r = HeadRecord(chain);
  // Although closed, the block is a line string of type 4, not a shape of type 6; code that looks
  // for shapes by type will not find it.
  EXPECT_EQ(r.Type(), 4);
  const std::vector<Xyz> expected = {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, 0, 0}};
  EXPECT_EQ(Vertices(r, false), expected);
  // In 3D the same points keep their z, as a 3D line string.
  ElementChain space;
  const Point3d raised[2] = {{0, 0, 2}, {10, 5, 7}};
  ASSERT_EQ(v8.MakeBlock3d(raised, nullptr, &space), 0);
  const V8Record s = HeadRecord(space);
  EXPECT_EQ(s.Type(), 4);
  EXPECT_EQ(s.size, 112u + 5 * 24);
  // The corners at the first y take the first z and those at the second y the second: (10, 0) gets
  // 2 and (0, 5) gets 7, which tilts the block about its x side.
  const std::vector<Xyz> expected3d = {{0, 0, 2}, {10, 0, 2}, {10, 5, 7}, {0, 5, 7}, {0, 0, 2}};
  EXPECT_EQ(Vertices(s, true), expected3d);
}

TEST_F(V8Builders, PlaneArcsByRadiusSweepCounterClockwiseFromTheStartDirection) {
  V8File& v8 = Design();
  struct Case {
    Point3d start, centre, end;
    double radius, rotation, sweep;
  };
  // The rotation is the direction from centre to start, and the sweep goes on from there to the
  // end's direction. In the last row the start lies at 90 degrees and the end at 180, so the sweep
  // is 90. In the third the end is off the circle but at the same 45 degrees, so the sweep is 0:
  // only its direction counts.
  const Case cases[] = {
      {{10, 0, 0}, {0, 0, 0}, {0, 10, 0}, 10, 0, 90},
      // The end direction below the start direction: 360 minus the difference.
      {{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, 10, 90, 270},
      {{5, 5, 0}, {0, 0, 0}, {20, 20, 0}, std::hypot(5.0, 5.0), 45, 0},
      {{100, 200, 0}, {100, 100, 0}, {0, 100, 0}, 100, 90, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    std::vector<uint8_t> b(160);
    ElementAttributes a = Symbology();
    ASSERT_EQ(v8.MakeArcByRadius2d(c.start, c.centre, c.end, b.data(), b.size(), &a), 0);
    // The builder also hands its results back through the attributes, in degrees, while the record
    // below holds radians.
    EXPECT_NEAR(a.PrimaryAxis, c.radius, 1e-9);
    EXPECT_EQ(a.SecondaryAxis, a.PrimaryAxis);
    EXPECT_NEAR(a.Rotation, c.rotation, 1e-9);
    EXPECT_NEAR(a.SweepAngle, c.sweep, 1e-9);
    // The start angle stays 0 because the rotation already carries the start direction.
    EXPECT_EQ(a.StartAngle, 0);
    const V8Record r{b.data(), b.size(), 0};
    EXPECT_EQ(r.Type(), 16);
    EXPECT_EQ(r.U32(4), 80u);
    EXPECT_NEAR(r.F64(112), c.sweep / 57.29577951308232, 1e-12);
    EXPECT_NEAR(r.F64(136), c.rotation / 57.29577951308232, 1e-12);
    EXPECT_EQ(r.F64(144), c.centre.x);
    EXPECT_EQ(r.F64(152), c.centre.y);
    // The range is the full circle's box.
    EXPECT_EQ(r.I64(56), static_cast<int64_t>(c.centre.x - c.radius));
    // The extent is the diameter cut to a whole number, whatever the sweep: with a radius of about
    // 7.07 it is 14.
    EXPECT_EQ(r.I64(80), static_cast<int64_t>(2 * c.radius));
  }
  // A centre on the start point has no directions: nothing is built.
  std::vector<uint8_t> b(160, 0xEE);
  ElementAttributes a;
  EXPECT_EQ(v8.MakeArcByRadius2d({3, 3, 0}, {3, 3, 0}, {9, 9, 0}, b.data(), b.size(), &a), kV8NoMemory);
  EXPECT_EQ(b[0], 0xEE);
  // One byte short of the 160 an arc record takes. The code returned is the same as for a start on
  // the centre, so a caller cannot tell the two apart by it.
  EXPECT_EQ(v8.MakeArcByRadius2d({10, 0, 0}, {0, 0, 0}, {0, 10, 0}, b.data(), 159, &a), kV8NoMemory);
}

TEST_F(V8Builders, SpaceArcsMoveTheirEndOntoTheCircleAndStoreTheFrame) {
  V8File& v8 = Design();
  std::vector<uint8_t> b(192);
  ElementAttributes a = Symbology();
  // The end (0, 30, 5) lies three radii out: it is moved onto the circle.
  ASSERT_EQ(v8.MakeArcByRadius3d({10, 0, 5}, {0, 0, 5}, {0, 30, 5}, b.data(), b.size(), &a), 0);
  // The start point alone sets the radius; the end gives only a direction.
  EXPECT_EQ(a.PrimaryAxis, 10);
  // Only the limits are checked, since the angle is measured within the arc's own frame and not
  // from the world's x axis.
  EXPECT_GE(a.StartAngle, 0);
  EXPECT_LT(a.StartAngle, 360);
  EXPECT_NEAR(a.SweepAngle, 90, 1e-9);
  const V8Record r{b.data(), b.size(), 0};
  EXPECT_EQ(r.U32(4), 96u);
  // The arc's plane is stored as a quaternion of four doubles from offset 136; the centre follows,
  // with x at 168 and z at 184.
  double q[4];
  MatrixToQuaternion(a.Matrix, q);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.F64(136 + 8 * i), q[i]);
  EXPECT_EQ(r.F64(168), 0);
  EXPECT_EQ(r.F64(184), 5);

  // Stroked back through the reader, the arc runs from the start to the moved end, on the circle.
  ElementChain chain;
  // The attributes filled by MakeArcByRadius3d are enough to build the record again, this time
  // into a chain, with the last argument choosing 3D.
  ASSERT_EQ(v8.MakeArcIntoChain(a, &chain, true), 0);
  EXPECT_EQ(ChainFileKind(chain), kKindV8_3d);
  ASSERT_EQ(v8.DecodeElement(&chain), 0);
  PointList list;
  v8.StrokeArc3d(HeadRecord(chain), &list);
  ASSERT_GT(list.count(), 2);
  const Point3d first = list[0], last = list[list.count() - 1];
  EXPECT_NEAR(first.x, 10, 1e-6);
  EXPECT_NEAR(first.y, 0, 1e-6);
  EXPECT_NEAR(last.x, 0, 1e-6);
  EXPECT_NEAR(last.y, 10, 1e-6);
  const V8Record placed = HeadRecord(chain);
  for (int i = 0; i < list.count(); ++i) {
    const Point3d p = list[i];
    EXPECT_NEAR(std::hypot(p.x, p.y), 10, 1e-6);
    EXPECT_NEAR(p.z, 5, 1e-6);
    // Inside the record's range.
    EXPECT_GE(p.x, static_cast<double>(placed.I64(56)) - 1e-9);
    // The stored low and extent have both lost their fractions, so the upper limit is given one
    // unit of slack.
    EXPECT_LE(p.y, static_cast<double>(placed.I64(64) + placed.I64(88)) + 1);
  }
  // The end on the centre gives no circle.
  EXPECT_EQ(v8.MakeArcByRadius3d({10, 0, 0}, {0, 0, 0}, {0, 0, 0}, b.data(), b.size(), &a), kV8NoMemory);
}

TEST_F(V8Builders, GraphicObjectsOfAV8DesignBuildThroughItsFile) {
  V8File& v8 = Design();
  GraphicObject object(kInstance);
  // Exactly four points, without the closing one; the fifth in the record comes from the build.
  const Point3d square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  ASSERT_EQ(object.CreateShape(square, 4, nullptr), 0);
  // A reference to the object's one element, not a copy: once CreateLine has run, it shows the
  // line.
  const ElementChain& shape = *object.Element();
  EXPECT_EQ(shape.V8, &v8);
  EXPECT_EQ(HeadRecord(shape).Type(), 6);
  EXPECT_EQ(Vertices(HeadRecord(shape), false).size(), 5u);
  ASSERT_EQ(object.CreateLine(square[0], square[2], nullptr), 0);
  EXPECT_EQ(HeadRecord(*object.Element()).Type(), 3);

  // The order here is centre, start, end, whereas the file's own arc builder takes start, centre,
  // end. Swapped, the start would lie at 180 degrees from the centre and the rotation below would
  // not be 0.
  ASSERT_EQ(object.CreateArcByRadius({0, 0, 0}, {10, 0, 0}, {0, 10, 0}), 0);
  // CopyAttributes gives the values of the element decoded last, so the decode has to come first.
  ASSERT_EQ(v8.DecodeElement(object.Element()), 0);
  ElementAttributes a;
  v8.CopyAttributes(&a);
  EXPECT_EQ(a.Type, 16);
  EXPECT_NEAR(a.SweepAngle, 90, 1e-9);
  EXPECT_NEAR(a.PrimaryAxis, 10, 1e-9);
  EXPECT_NEAR(a.Rotation, 0, 1e-9);
  // A centre on the start point builds nothing.
  EXPECT_EQ(object.CreateArcByRadius({10, 0, 0}, {10, 0, 0}, {0, 10, 0}), kV8NoMemory);
  // A failed build leaves the element empty instead of keeping the arc made before it.
  EXPECT_EQ(object.Element()->Count, 0);
}

// Placement through the engine's members on a copy of the sample.
class V8Placement : public test::V8ElementTest {};

std::string FileBytes(const std::string& path) { return test::ReadWholeFile(path); }

TEST_F(V8Placement, PlacedElementsAreDrawnAndDecodedAndTheFileIsNeverWritten) {
  KRT_REQUIRE_TESTDATA(sample, "dgn-v8/test_dgnv8.dgn");
  const std::string original = FileBytes(sample);
  const std::string path = test::WriteScratchFile("placed_v8.dgn", original);
  // Opened for writing, so that placing is allowed at all.
  ASSERT_TRUE(OpenDesign(path, kFileModeReadWrite));
  V8File& v8 = *record_->AttachedFiles->V8;
  // The file's own extent and record count, taken before anything is placed; the kept records are
  // told apart by lying beyond them.
  const size_t own = v8.Graphics().Used, own_records = Offsets(v8).size();
  view_->Display = new DisplayList(kInstance);
  view_->Display->BeginRecording(view_, false);
  view_->DisplayListState = 1;

  // The tools leave what they placed in this shared element, so the reference shows the newest one
  // after each step.
  ElementChain& placed = Engine().tools.ToolElementA;
  struct Case {
    const char* name;
    int type;
    int vertices;
  };
  const Point3d line[2] = {{10, 10, 0}, {60, 40, 0}};
  const Point3d string[3] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
  // By edge: from (60, 50) through (50, 60) to (40, 50), the upper half of a circle of 10.
  const Point3d arc[3] = {{60, 50, 0}, {50, 60, 0}, {40, 50, 0}};
  for (int step = 0; step < 4; ++step) {
    view_->Dc = canvas_.dc();  // a drawing gives the view's context back when it is done
    // Made anew in each step, so an element that is not drawn cannot pass on the primitives of the
    // one before.
    test::PrimitiveTrace trace;
    int rc = -1, type = 0;
    size_t vertices = 0;
    switch (step) {
      case 0: rc = PlaceLineByPoints(kInstance, line[0], line[1]), type = 3, vertices = 2; break;
      case 1: rc = PlaceLinestringByPoints(kInstance, 3, string), type = 4, vertices = 3; break;
      // The block comes back as a line string of five vertices, its first corner repeated at the
      // end.
      case 2: rc = PlaceBlockShapeByPoints(kInstance, {20, 20, 0}, {80, 70, 0}), type = 4, vertices = 5; break;
      case 3: rc = PlaceArcByPoints(kInstance, arc), type = 16; break;
    }
    SCOPED_TRACE(step);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(placed.V8, &v8);
    EXPECT_EQ(ChainFileKind(placed), kKindV8_2d);
    EXPECT_FALSE(trace.Log().empty()) << "the placed element is drawn";
    // Kept after the file's own records, its drawing is marked with the place it is kept at
    // (each keeping clears what the view recorded).
    const std::vector<int32_t> at = Offsets(v8);
    ASSERT_EQ(at.size(), own_records + static_cast<size_t>(step) + 1);
    EXPECT_GE(static_cast<size_t>(at.back()), own);
    EXPECT_EQ(MarkedOffsets(*view_->Display), std::vector<int32_t>{at.back()});
    ASSERT_EQ(v8.DecodeElement(&placed), 0);
    ElementAttributes a;
    v8.CopyAttributes(&a);
    EXPECT_EQ(a.Type, type);
    EXPECT_EQ(a.Level, 1);
    PointList list;
    v8.GetVertices(&list, &placed);
    // Left at 0 for the arc, whose stroked points are not counted here.
    if (vertices) {
      EXPECT_EQ(static_cast<size_t>(list.count()), vertices);
    }
    if (type == 16) {
      EXPECT_NEAR(a.PrimaryAxis, 10, 1e-9);
      EXPECT_NEAR(a.Origin.x, 50, 1e-9);
      // The sign depends on the direction in which the arc is swept, so only its size is compared.
      EXPECT_NEAR(std::fabs(a.SweepAngle), 180, 1e-6);
    }
  }
  view_->DisplayListState = 2;
  view_->Display->EndRecording(view_);

  // A chain of no V8 file is not kept; nothing reaches the file either way.
  ElementChain other;
  // Success is returned although nothing is kept, so the record count, not the result, shows that
  // the empty chain was passed over.
  EXPECT_EQ(v8.AppendChain(&other), 0);
  EXPECT_EQ(Offsets(v8).size(), own_records + 4);
  EXPECT_EQ(AppendChainToAttachedFile(kInstance, record_->AttachedFiles, &placed, 1), 0);
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  // The instance is closed, so the fixture must not go on using its record.
  record_ = nullptr;
  // Compared only after closing, so that a write put off until then would be seen too. The plain
  // comparison keeps a failure from printing the whole binary file.
  EXPECT_TRUE(FileBytes(path) == original) << "the V8 file changed";
}

TEST_F(V8Placement, InA3dDesignPlacedRecordsKeepTheirZAndABlockIsA3dLineString) {
  test::V8DesignContents design;
  // Makes the design three-dimensional although the line in it is a 2D record; placing must follow
  // the design, not the records already there.
  design.dimension = 1;
  design.graphics = {{"$1", test::FrameRecords({test::Line2d(0, 0, 1, 1).Bytes()})}};
  const std::string original = test::WriteV8Design(design);
  const std::string path = test::WriteScratchFile("placed_v8_3d.dgn", original);
  ASSERT_TRUE(OpenDesign(path, kFileModeReadWrite, kKindV8_3d));
  V8File& v8 = *record_->AttachedFiles->V8;
  ASSERT_EQ(v8.Kind(), kKindV8_3d);
  ElementChain& placed = Engine().tools.ToolElementA;
  const Point3d line[2] = {{10, 10, 5}, {60, 40, 7}};
  const Point3d string[3] = {{10, 10, 1}, {50, 10, 2}, {50, 50, 3}};
  const Point3d arc[3] = {{60, 50, 4}, {50, 60, 4}, {40, 50, 4}};
  struct Case {
    int type;
    size_t bytes;
    std::vector<Xyz> vertices;  // of lines and line strings
  };
  // A 3D line takes 152 bytes, 8 fewer than the 112 + 2 * 24 of a two-point line string, as it
  // carries no vertex count. The arc's vertices are left empty because its points are tested
  // against the circle instead.
  const Case cases[] = {{3, 152, {{10, 10, 5}, {60, 40, 7}}},
                        {4, 112 + 3 * 24, {{10, 10, 1}, {50, 10, 2}, {50, 50, 3}}},
                        {16, 192, {}}};
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    view_->Dc = canvas_.dc();
    test::PrimitiveTrace trace;
    int rc = -1;
    switch (step) {
      case 0: rc = PlaceLineByPoints(kInstance, line[0], line[1]); break;
      case 1: rc = PlaceLinestringByPoints(kInstance, 3, string); break;
      case 2: rc = PlaceArcByPoints(kInstance, arc); break;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ChainFileKind(placed), kKindV8_3d);
    EXPECT_FALSE(trace.Log().empty()) << "the placed element is drawn";
    const V8Record r = HeadRecord(placed);
    const Case& c = cases[step];
    EXPECT_EQ(r.Type(), c.type);
    EXPECT_EQ(r.size, c.bytes);
    PointList list;
    ASSERT_EQ(v8.DecodeElement(&placed), 0);
    v8.GetVertices(&list, &placed);
    std::vector<Xyz> got;
    for (int i = 0; i < list.count(); ++i) got.push_back({list[i].x, list[i].y, list[i].z});
    if (c.type != 16) {
      EXPECT_EQ(got, c.vertices);
      continue;
    }
    ElementAttributes a;
    v8.CopyAttributes(&a);
    EXPECT_NEAR(a.PrimaryAxis, 10, 1e-9);
    EXPECT_NEAR(a.Origin.z, 4, 1e-9);
    EXPECT_NEAR(std::fabs(a.SweepAngle), 180, 1e-6);
    ASSERT_GT(got.size(), 2u);
    double top = 0;
    for (const Xyz& p : got) {
      EXPECT_NEAR(std::hypot(p[0] - 50, p[1] - 50), 10, 1e-6);
      EXPECT_NEAR(p[2], 4, 1e-9);
      // A sweep of 180 in size would fit the lower half just as well, so the side is settled by
      // the points themselves.
      EXPECT_GT(p[1], 50 - 1e-6) << "the arc runs through the middle point, not below";
      top = std::max(top, p[1]);
    }
    // On a radius of 10, a point 2 degrees from the top lies 10 * (1 - cos 2°), about 0.006, below
    // it, which is within the 0.01 allowed.
    EXPECT_NEAR(top, 60, 0.01) << "its 4-degree steps pass within 2 degrees of the top";
  }
  // A block is built as the 3D line string of its corners, drawn and made current.
  view_->Dc = canvas_.dc();
  test::PrimitiveTrace trace;
  EXPECT_EQ(PlaceBlockShapeByPoints(kInstance, {20, 20, 3}, {80, 70, 3}), 0);
  EXPECT_FALSE(trace.Log().empty());
  const V8Record block = HeadRecord(placed);
  EXPECT_EQ(block.Type(), 4);
  EXPECT_EQ(block.size, 232u);
  CurrentElement* current = FileCurrentElement(record_);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->GetType(), 4);
  // The current element must point to the place where the record was kept; this position is what
  // ties it to the block just placed.
  EXPECT_EQ(current->GetFilePosition(), static_cast<int32_t>(v8.KeptAt()));

  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  record_ = nullptr;
  EXPECT_TRUE(FileBytes(path) == original) << "the V8 file changed";
}

TEST_F(V8Placement, KindsWithoutAV8RecordAreRefusedAsNotBuilt) {
  test::V8DesignContents design;
  design.graphics = {{"$1", test::FrameRecords({test::Line2d(0, 0, 1, 1).Bytes()})}};
  const std::string original = test::WriteV8Design(design);
  const std::string path = test::WriteScratchFile("placed_v8_kinds.dgn", original);
  ASSERT_TRUE(OpenDesign(path, kFileModeReadWrite));
  const Point3d three[3] = {{10, 10, 0}, {50, 10, 0}, {50, 50, 0}};
  // In the order of the switch below, since the step number picks both the call and the service
  // name expected of it.
  const char* const services[4] = {"V8 circle record", "V8 curve record", "V8 text record", "V8 text node record"};
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(services[step]);
    // Forgets the service named in the step before, so that a placement which reports nothing
    // cannot pass with an old name.
    ClearNotBuilt();
    view_->Dc = canvas_.dc();
    test::PrimitiveTrace trace;
    // Starts as success, so the refusal has to come from the call.
    int rc = 0;
    switch (step) {
      case 0: rc = PlaceCircleByPoints(kInstance, three[0], three[1]); break;
      case 1: rc = PlaceCurveByPoints(kInstance, 3, three); break;
      case 2: rc = PlaceTextByPoint(kInstance, three[0], "AB"); break;
      case 3: rc = PlaceTextNodeByPoint(kInstance, three[0], "AB"); break;
    }
    EXPECT_EQ(rc, kServiceNotBuilt);
    EXPECT_EQ(NotBuiltService(), services[step]);
    EXPECT_TRUE(trace.Log().empty());
    EXPECT_EQ(Engine().tools.ToolElementA.Count, 0) << "no words of another format are left for the V8 drawer";
  }
  // The last refusal is wiped, so that it does not carry over into tests that run later.
  ClearNotBuilt();
  ReleaseViewPen(kInstance);
  CloseInstance(kInstance);
  record_ = nullptr;
  EXPECT_TRUE(FileBytes(path) == original) << "the V8 file changed";
}

}  // namespace
}  // namespace krt
