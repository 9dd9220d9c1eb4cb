// The current-element members on a drawing's entity do what they answer: a move adds its offset,
// a rotation and a scale turn and grow about their point, a copy adds an entity and leaves the
// original current; the saved drawing, read back by python3-ezdxf, shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "platform/automation/variant.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/child_process.h"

namespace krt::control {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Each test has Python with ezdxf write a small drawing, opens it for writing in an embedded
// control and edits entities or tables through members called by name. It then saves as DXF and
// compares what ezdxf reads back, so a return value of 0 alone does not pass a test. The entity
// tests depend on a fixed order: start the scan, step to an entity to make it current, then edit
// it. The fixture's control pointer is shared by the helpers and has to be set by an open before
// any of them is called. This check looks for the interpreter first and runs it only if it is
// there.
bool HaveEzdxf() {
  return fs::exists("/usr/bin/python3") &&
         test::RunProgram("/usr/bin/python3", {"-c", "import ezdxf"}).exit_code == 0;
}

Variant Values(const std::vector<double>& v) {
  Variant a = Variant::Array(*platform::SafeArray::Create1D(platform::VT_R8, 0, static_cast<uint32_t>(v.size()), 0));
  for (size_t i = 0; i < v.size(); ++i) a.array()->PutR8(i, v[i]);
  return a;
}

// Both suites use this fixture. The skip sits in SetUp so that no test body runs without the
// program that writes and reads its drawings.
class DrawingEditsKeepFields : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {scratch_};
    if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  }
  // A drawing of one LINE (0,0)-(10,0), opened for writing with the line current.
  void OpenLine() {
    // The path reaches Python as an argument of its own, sys.argv[1], so the space in the name
    // needs no quoting.
    const std::string path = scratch_ + "/one line.dxf";
    const test::ProgramOutcome made = test::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import ezdxf,sys\nd=ezdxf.new('R2000')\n"
                             "d.modelspace().add_line((0,0),(10,0))\nd.saveas(sys.argv[1])\n",
                             path});
    // The ASSERT macros return from the function they stand in, so this helper has to stay void.
    // SavedLines returns a value and therefore uses EXPECT.
    ASSERT_EQ(made.exit_code, 0) << made.err;
    c_ = Embed(400, 300);
    Open(c_, path, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
    // The scan has to be started before it can step. The first step makes the drawing's only
    // entity current, which the edit members work on.
    ASSERT_EQ(Call("LocateInitScan"), 0);
    ASSERT_EQ(Call("LocateNextElement"), 0);
  }
  // A result that is no 32-bit integer becomes -99999, which matches none of the expected codes,
  // so the comparison fails instead of passing by accident.
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  // The LINEs of the drawing saved now, "x1 y1 x2 y2" each, in drawing order.
  std::vector<std::string> SavedLines() {
    // Each call saves over the same file, so a test can call this again after a further edit and
    // see the state at that moment.
    const std::string out = scratch_ + "/saved.dxf";
    EXPECT_EQ(Call("FileSaveAsDxf", {Variant::Str(out), Variant::I4(0)}), 0);
    // Rounding to nine decimals removes the residue of trigonometry: 10 times the cosine of 90
    // degrees comes out near 6e-16, which %g would print instead of 0.
    const test::ProgramOutcome peer = test::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import ezdxf,sys\n"
         "for e in ezdxf.readfile(sys.argv[1]).modelspace().query('LINE'):\n"
         "  print('%g %g %g %g' % (round(e.dxf.start.x,9),round(e.dxf.start.y,9),round(e.dxf.end.x,9),round(e.dxf.end.y,9)))\n",
         out});
    EXPECT_EQ(peer.exit_code, 0) << peer.err;
    std::vector<std::string> lines;
    size_t at = 0;
    // Only text ended by a newline counts as a line. Python's print ends each one, so none is lost
    // and no empty last entry appears.
    for (size_t nl; (nl = peer.out.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(peer.out.substr(at, nl - at));
    return lines;
  }
  // Gives null when the control has no instance record, so callers check the result before reading
  // a setting.
  FileSettings* Settings() {
    InstanceRecord* r = GetInstanceRecord(c_->instance_index());
    return r ? r->Settings : nullptr;
  }

  KrtcustomCtrl* c_ = nullptr;
};

TEST_F(DrawingEditsKeepFields, CurrentElementMembersDoWhatTheyAnswer) {
  struct Case {
    const char* member;
    std::vector<double> first, second;  // the second a number when it has one value
    std::vector<std::string> lines;
  };
  // All cases start from (0,0)-(10,0) with the origin as first point. The move adds 100 - 0 to
  // both x values, the rotation takes (10,0) to (0,10), the scale takes it to (20,0), and the copy
  // follows the original with y raised by 20.
  const Case cases[] = {
      {"MoveCurrentElement", {0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {"100 0 110 0"}},
      {"RotateCurrentElement", {0, 0, 0, 0, 0}, {90}, {"0 0 0 10"}},
      {"ScaleCurrentElement", {0, 0, 0, 0, 0}, {2, 2, 2, 0, 0}, {"0 0 20 0"}},
      {"CopyCurrentElement", {0, 0, 0, 0, 0}, {0, 20, 0, 0, 0}, {"0 0 10 0", "0 20 10 20"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.member);
    OpenLine();
    // The rotation's single value goes in as a plain number, the other members' second argument as
    // an array.
    const Variant second = k.second.size() == 1 ? Variant::R8(k.second[0]) : Values(k.second);
    EXPECT_EQ(Call(k.member, {Values(k.first), second}), 0);
    EXPECT_EQ(SavedLines(), k.lines);
    // The active angle and scales are left as they were.
    ASSERT_NE(Settings(), nullptr);
    EXPECT_EQ(Settings()->ActiveAngle, 0);
    EXPECT_EQ(Settings()->ActiveXScale, 1);
    if (std::string(k.member) == "CopyCurrentElement") {
      // The original is still the current element: a second move takes it, not the copy.
      EXPECT_EQ(Call("MoveCurrentElement", {Values({0, 0, 0, 0, 0}), Values({0, -5, 0, 0, 0})}), 0);
      // Had the copy become current, the move by -5 would have given 0 15 10 15 for the second
      // line and left the first alone.
      EXPECT_EQ(SavedLines(), (std::vector<std::string>{"0 -5 10 -5", "0 20 10 20"}));
    }
    // The case's control is dropped before the next round writes the same path again. c_ must not
    // be used until OpenLine has set it anew.
    controls_.clear();
  }
}

}  // namespace
}  // namespace krt::control

namespace krt::control {
namespace {

TEST_F(DrawingEditsKeepFields, AnEditChangesOnlyWhatItNames) {
  const std::string path = scratch_ + "/fields.dxf";
  // Each entity carries fields the later edits do not name. The MTEXT's 3002 characters exceed the
  // 250 that one DXF text group holds, so its content is spread over several groups and has to be
  // joined again without loss.
  const test::ProgramOutcome made = test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\nd=ezdxf.new('R2013',setup=True); m=d.modelspace()\n"
       "l=m.add_line((0,0),(10,0),dxfattribs={'linetype':'DASHED2','ltscale':2.5})\n"
       "l.dxf.true_color=706590; l.dxf.transparency=33554559\n"
       "m.add_text('back',dxfattribs={'insert':(0,20),'height':2,'text_generation_flag':2})\n"
       "m.add_mtext('x'*3002,dxfattribs={'insert':(0,40),'rotation':30,'char_height':1})\n"
       "d.saveas(sys.argv[1])\n",
       path});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  c_ = Embed(400, 300);
  Open(c_, path, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c_));
  ASSERT_EQ(Call("LocateInitScan"), 0);
  // The scan follows the order in which the entities were added: LINE, then TEXT, then MTEXT.
  // Another entity put between them would shift every edit below.
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Call("ChangeColorCurrentElement", {Variant::I4(5)}), 0);
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Call("MoveCurrentElement", {Values({0, 0, 0, 0, 0}), Values({100, 0, 0, 0, 0})}), 0);
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Call("ChangeColorCurrentElement", {Variant::I4(5)}), 0);
  const std::string out = scratch_ + "/saved.dxf";
  ASSERT_EQ(Call("FileSaveAsDxf", {Variant::Str(out), Variant::I4(0)}), 0);
  const test::ProgramOutcome peer = test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\nm=ezdxf.readfile(sys.argv[1]).modelspace()\n"
       "l=m.query('LINE')[0]\n"
       "print('LINE', l.dxf.color, l.dxf.linetype, l.dxf.ltscale, l.dxf.hasattr('true_color'), l.dxf.transparency)\n"
       "t=m.query('TEXT')[0]\n"
       "print('TEXT', t.dxf.insert.x, t.dxf.insert.y, t.dxf.text_generation_flag)\n"
       "x=m.query('MTEXT')[0]\n"
       "print('MTEXT', x.dxf.color, len(x.text), x.dxf.rotation)\n",
       out});
  ASSERT_EQ(peer.exit_code, 0) << peer.err;
  // The true colour has to go when an index colour is set, because a reader prefers it and would
  // not show colour 5. Line type, scale and transparency stay. The newline in the pattern makes
  // the last number match to its end.
  EXPECT_NE(peer.out.find("LINE 5 DASHED2 2.5 False 33554559\n"), std::string::npos) << peer.out;
  // The insertion point moves from (0,20) to (100,20), while the generation flag stays 2.
  EXPECT_NE(peer.out.find("TEXT 100.0 20.0 2\n"), std::string::npos) << peer.out;
  EXPECT_NE(peer.out.find("MTEXT 5 3002 30.0\n"), std::string::npos) << peer.out;
}

// Gives the table test a suite name of its own with the same setup and helpers.
class DrawingTableEntries : public DrawingEditsKeepFields {};

TEST_F(DrawingTableEntries, NewStylesAndLayersLeaveTheDrawingUnambiguous) {
  const std::string path = scratch_ + "/tables.dxf";
  const test::ProgramOutcome made = test::RunProgram(
      "/usr/bin/python3", {"-c",
                           "import ezdxf,sys\nd=ezdxf.new('R2013')\n"
                           "d.styles.get('Standard').dxf.font='txt'\n"
                           "d.modelspace().add_line((0,0),(10,0))\nd.saveas(sys.argv[1])\n",
                           path});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  c_ = Embed(400, 300);
  Open(c_, path, kVerbOpenForWrite);
  ASSERT_TRUE(IsOpen(c_));
  // Setting the active font is enough to add a text style for a font the drawing lacks; no text is
  // placed here.
  for (const char* font : {"arial.ttf", "romans.shx", "simplex.shx"})
    Put(c_, "ActiveFontName", Variant::Str(font));
  // 300 lies beyond the colour index range, and the second name holds characters a DXF table name
  // may not contain. Each gets its own code. The first refused call uses the same name as the
  // accepted one, which then succeeds with colour 3.
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=walls,COLOR=300")}), -165);
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=a<b>|c,COLOR=1")}), -163);
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=walls,COLOR=3")}), 0);
  const std::string out = scratch_ + "/saved.dxf";
  ASSERT_EQ(Call("FileSaveAsDxf", {Variant::Str(out), Variant::I4(0)}), 0);
  // Every style and layer is printed with whether its owner handle is that of its table's head,
  // and ezdxf's audit counts what it finds wrong in the whole drawing.
  const test::ProgramOutcome peer = test::RunProgram(
      "/usr/bin/python3",
      {"-c",
       "import ezdxf,sys\nd=ezdxf.readfile(sys.argv[1])\n"
       "for s in d.styles: print('STYLE', s.dxf.name, s.dxf.font, s.dxf.owner == d.styles.head.dxf.handle)\n"
       "for l in d.layers: print('LAYER', l.dxf.name, l.dxf.color, l.dxf.linetype, l.dxf.owner == d.layers.head.dxf.handle)\n"
       "print('AUDIT', len(d.audit().errors))\n",
       out});
  ASSERT_EQ(peer.exit_code, 0) << peer.err;
  const std::string& t = peer.out;
  // A style name already taken gets a number, hence Standard1 beside Standard and A1 beside A. The
  // layer keyed in as walls is saved as WALLS.
  for (const char* line : {"STYLE Standard txt True\n", "STYLE Standard1 arial.ttf True\n", "STYLE A romans.shx True\n",
                           "STYLE A1 simplex.shx True\n", "LAYER WALLS 3 Continuous True\n", "AUDIT 0\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << " in\n" << t;
  EXPECT_EQ(t.find("LAYER a<b>"), std::string::npos) << t;
}

}  // namespace
}  // namespace krt::control
