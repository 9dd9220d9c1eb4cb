// The engine's roads to a drawing through the control's members: a text is edited in place of
// the old one, lines and rectangles come from the object members, the text information and
// chain points answer through the drawing, and a point the container sends locates what lies
// under it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/cell_placement.h"
#include "engine/core/instance_table.h"
#include "engine/core/attached_files.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/point_list.h"
#include "platform/automation/variant.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

bool HaveEzdxf() {
  return fs::exists("/usr/bin/python3") &&
         test::RunProgram("/usr/bin/python3", {"-c", "import ezdxf"}).exit_code == 0;
}

// The model space's entities as ezdxf reads them, one a line: "TEXT text x y height",
// "LINE x1 y1 x2 y2 layer", "LWPOLYLINE count closed layer", else the kind.
std::string PeerEntities(const std::string& path) {
  const test::ProgramOutcome peer = test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\n"
       "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n"
       "  t=e.dxftype()\n"
       "  if t=='TEXT': print('TEXT %s %.4f %.4f %g' % (e.dxf.text,e.dxf.insert.x,e.dxf.insert.y,e.dxf.height))\n"
       "  elif t=='LINE': print('LINE %g %g %g %g %s' % (e.dxf.start.x,e.dxf.start.y,e.dxf.end.x,e.dxf.end.y,e.dxf.layer))\n"
       "  elif t=='LWPOLYLINE': print('LWPOLYLINE %d %d %s' % (len(e),e.closed,e.dxf.layer))\n"
       "  elif t=='POLYLINE': print('POLYLINE %d %d %s' % (len(e.vertices),e.is_closed,e.dxf.layer))\n"
       "  else: print(t)\n",
       path});
  EXPECT_EQ(peer.exit_code, 0) << peer.err;
  return peer.out;
}

Variant Values(const std::vector<double>& v) {
  Variant a = Variant::Array(*platform::SafeArray::Create1D(platform::VT_R8, 0, v.size(), 0));
  for (size_t i = 0; i < v.size(); ++i) a.array()->PutR8(i, v[i]);
  return a;
}

class DrawingEngineRoads : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {scratch_};
  }
  // A copy of the drawing in the scratch folder, opened with the verb.
  bool OpenCopy(const std::string& source, int16_t verb, bool read_only = false) {
    copy_ = scratch_ + "/copy of drawing.dwg";
    std::error_code ec;
    fs::copy_file(source, copy_, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    ::chmod(copy_.c_str(), read_only ? 0444 : 0644);
    c_ = Embed(800, 600);
    Open(c_, copy_, verb);
    return IsOpen(c_);
  }
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // The scan made to stand on the n-th entity of the model space (1 the first).
  void ScanTo(int n) {
    ASSERT_EQ(Call("LocateInitScan"), 0);
    for (int i = 0; i < n; ++i) ASSERT_EQ(Call("LocateNextElement"), 0) << i;
  }
  std::string SavedAsDxf() {
    const std::string out = scratch_ + "/saved.dxf";
    EXPECT_EQ(Call("FileSaveAsDxf", {Variant::Str(out), Variant::I4(0)}), 0);
    return out;
  }
  InstanceRecord* Record() { return GetInstanceRecord(c_->instance_index()); }

  KrtcustomCtrl* c_ = nullptr;
  std::string copy_;
};

// sample_2000.dwg's model space: CIRCLE, TEXT, LWPOLYLINE, LINE, LINE, LINE.
constexpr int kTextAt = 2, kPolylineAt = 3, kLineAt = 4;

TEST_F(DrawingEngineRoads, ATextIsEditedInPlaceOfTheOldOne) {
  KRT_REQUIRE_TESTDATA(source, "dwg/sample_2000.dwg");
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  ASSERT_TRUE(OpenCopy(source, kVerbOpenForWrite));
  ScanTo(kTextAt);
  // The text information answers through the drawing.
  InstanceRecord* r = Record();
  ASSERT_NE(r, nullptr);
  ElementAttributes a;
  ASSERT_EQ(GetTextElementInfo(c_->instance_index(), r->AttachedFiles->File, -2, &a), 0);
  EXPECT_EQ(a.Type, 17);
  EXPECT_NEAR(a.TextOrigin.x, -50.3187, 1e-3);
  EXPECT_NEAR(a.TextOrigin.y, 134.6958, 1e-3);
  EXPECT_EQ(Call("TextEditCurrentElement", {Variant::Str("Nova teksto")}), 0);
  const std::string peer = PeerEntities(SavedAsDxf());
  EXPECT_NE(peer.find("TEXT Nova teksto -50.3187 134.6958 5\n"), std::string::npos) << peer;
  EXPECT_EQ(peer.find("Jen teksto"), std::string::npos) << peer;
  EXPECT_EQ(peer.find("TEXT"), peer.rfind("TEXT")) << peer;
}

TEST_F(DrawingEngineRoads, AReadOnlyDrawingRefusesTheEdit) {
  KRT_REQUIRE_TESTDATA(source, "dwg/sample_2000.dwg");
  ASSERT_TRUE(OpenCopy(source, kVerbOpen, true));
  ScanTo(kTextAt);
  EventsOf(c_).clear();
  EXPECT_EQ(Call("TextEditCurrentElement", {Variant::Str("Nova teksto")}), 2);
  bool said = false;
  for (const FiredEvent& e : EventsOf(c_)) said = said || e.text == "File Not Open for Write";
  EXPECT_TRUE(said);
}

TEST_F(DrawingEngineRoads, ObjectMembersBuildALineAndARectangle) {
  KRT_REQUIRE_TESTDATA(source, "dwg/sample_2000.dwg");
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  ASSERT_TRUE(OpenCopy(source, kVerbOpenForWrite));
  // The interface reads three values past a point's first: two points take eight.
  const int32_t line = Call("ObjectCreateLine", {Values({0, 0, 0, 10, 10, 0, 0, 0})});
  const int32_t box = Call("ObjectCreateBlockShape", {Values({0, 0, 0, 10, 10, 0, 0, 0})});
  ASSERT_GT(line, 0);
  ASSERT_GT(box, 0);
  EXPECT_EQ(Call("ObjectWrite", {Variant::I4(line)}), 0);
  EXPECT_EQ(Call("ObjectWrite", {Variant::I4(box)}), 0);
  // A builder the drawing has none for makes an object without an element, and says nothing.
  EXPECT_GT(Call("ObjectCreateMultiShape", {Values({0, 0, 0, 5, 0, 0, 5, 5, 0, 0, 0}), Variant::I4(3)}), 0);
  const std::string peer = PeerEntities(SavedAsDxf());
  EXPECT_NE(peer.find("LINE 0 0 10 10 0\n"), std::string::npos) << peer;
  // The rectangle is a polyline whose last point repeats its first.
  EXPECT_NE(peer.find("POLYLINE 5 0 0\n"), std::string::npos) << peer;
}

TEST_F(DrawingEngineRoads, ChainPointsComeFromTheDrawing) {
  KRT_REQUIRE_TESTDATA(source, "dwg/sample_2000.dwg");
  ASSERT_TRUE(OpenCopy(source, kVerbOpen));
  FileBlock* file = Record()->AttachedFiles->File;
  struct Case {
    int at;
    size_t points;
  };
  for (const Case k : {Case{kLineAt, 2}, Case{kPolylineAt, 5}}) {
    ScanTo(k.at);
    ElementChain chain;
    ASSERT_EQ(ReadDwgEntityNodes(file, &chain), 0);
    PointList list;
    GetChainPoints(c_->instance_index(), &chain, &list);
    EXPECT_EQ(static_cast<size_t>(list.count()), k.points) << k.at;
  }
}

}  // namespace
}  // namespace krt::control
