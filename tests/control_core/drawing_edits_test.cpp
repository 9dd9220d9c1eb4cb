// The current-element members on a drawing's entity do what they answer: a move adds its offset,
// a rotation and a scale turn and grow about their point, a copy adds an entity and leaves the
// original current; the saved drawing, read back by python3-ezdxf, shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "tests/control_core/drawing_fixture.h"

namespace krt::control {
namespace {

using platform::Variant;

class DrawingEditsKeepFields : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  }
  // A drawing of one LINE (0,0)-(10,0), opened for writing with the line current.
  void OpenLine() {
    OpenDrawing(MakeDrawing("one line.dxf", "d=ezdxf.new('R2000')\nd.modelspace().add_line((0,0),(10,0))"));
    ASSERT_EQ(Call("LocateInitScan"), 0);
    ASSERT_EQ(Call("LocateNextElement"), 0);
  }
  FileSettings* Settings() {
    InstanceRecord* r = Record();
    return r ? r->Settings : nullptr;
  }
};

TEST_F(DrawingEditsKeepFields, CurrentElementMembersDoWhatTheyAnswer) {
  struct Case {
    const char* member;
    std::vector<double> first, second;  // the second a number when it has one value
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"MoveCurrentElement", {0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {"100 0 110 0"}},
      {"RotateCurrentElement", {0, 0, 0, 0, 0}, {90}, {"0 0 0 10"}},
      {"ScaleCurrentElement", {0, 0, 0, 0, 0}, {2, 2, 2, 0, 0}, {"0 0 20 0"}},
      {"CopyCurrentElement", {0, 0, 0, 0, 0}, {0, 20, 0, 0, 0}, {"0 0 10 0", "0 20 10 20"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.member);
    OpenLine();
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
      EXPECT_EQ(SavedLines(), (std::vector<std::string>{"0 -5 10 -5", "0 20 10 20"}));
    }
    controls_.clear();
  }
}

}  // namespace
}  // namespace krt::control

namespace krt::control {
namespace {

TEST_F(DrawingEditsKeepFields, AnEditChangesOnlyWhatItNames) {
  const std::string path = scratch_ + "/fields.dxf";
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
  EXPECT_NE(peer.out.find("LINE 5 DASHED2 2.5 False 33554559\n"), std::string::npos) << peer.out;
  EXPECT_NE(peer.out.find("TEXT 100.0 20.0 2\n"), std::string::npos) << peer.out;
  EXPECT_NE(peer.out.find("MTEXT 5 3002 30.0\n"), std::string::npos) << peer.out;
}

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
  for (const char* font : {"arial.ttf", "romans.shx", "simplex.shx"})
    Put(c_, "ActiveFontName", Variant::Str(font));
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=walls,COLOR=300")}), -165);
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=a<b>|c,COLOR=1")}), -163);
  EXPECT_EQ(Call("LayerCreateNew", {Variant::Str("NAME=walls,COLOR=3")}), 0);
  const std::string out = scratch_ + "/saved.dxf";
  ASSERT_EQ(Call("FileSaveAsDxf", {Variant::Str(out), Variant::I4(0)}), 0);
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
  for (const char* line : {"STYLE Standard txt True\n", "STYLE Standard1 arial.ttf True\n", "STYLE A romans.shx True\n",
                           "STYLE A1 simplex.shx True\n", "LAYER WALLS 3 Continuous True\n", "AUDIT 0\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << " in\n" << t;
  EXPECT_EQ(t.find("LAYER a<b>"), std::string::npos) << t;
}

}  // namespace
}  // namespace krt::control

namespace krt::control {
namespace {

// One entity of each kind the table edits, in this order, with the fields an edit must keep.
constexpr const char* kEveryKind =
    "d.layers.add('L2'); m=d.modelspace()\n"
    "l=m.add_line((0,0),(10,0),dxfattribs={'linetype':'DASHED2','ltscale':2.5})\n"
    "l.dxf.true_color=706590; l.dxf.transparency=33554559\n"
    "m.add_text('back',dxfattribs={'insert':(0,20),'height':2,'rotation':10,'text_generation_flag':2})\n"
    "m.add_mtext('x'*3002,dxfattribs={'insert':(0,40),'rotation':30,'char_height':1})\n"
    "b=d.blocks.new('B'); b.add_attdef('TAG1',(1,0)); b.add_attdef('TAG2',(1,2)); b.add_circle((0,0),1)\n"
    "m.add_blockref('B',(20,0)).add_auto_attribs({'TAG1':'value one','TAG2':'two'})\n"
    "h=m.add_hatch(color=1); h.paths.add_polyline_path([(0,0),(10,0),(10,10),(0,10)])\n"
    "h.set_pattern_fill('ANSI31',scale=1)\n"
    "m.add_point((5,5))\n"
    "m.add_lwpolyline([(0,0,0.5,0.5,0.3),(10,0,0,0,0),(10,10,0,0,0)],format='xyseb')\n"
    "m.add_open_spline([(0,0),(5,10),(10,0),(15,5)])";
constexpr int kKinds = 8;

// Reads the drawing saved before the edits and the one after: every entity keeps, in order,
// each group the edit does not name, and the named ones take the values listed for the edit.
// Prints what differs; nothing when all holds.
constexpr const char* kCheckEdit = R"(import ezdxf,sys,math
before,after,edit=sys.argv[1:4]
def tags(path):
  lines=[x.strip() for x in open(path,encoding='utf8',errors='replace').read().split('\n')]
  pairs=list(zip(lines[0::2],lines[1::2])); out={}; cur=None; on=False
  for c,v in pairs:
    if c=='2' and v=='ENTITIES': on=True; continue
    if on and c=='0' and v=='ENDSEC': break
    if on:
      if c=='0': cur=[(c,v)]; out.setdefault('order',[]).append(cur)
      else: cur.append((c,v))
      if c=='5' and cur: out[v]=cur
  return out
named={'colour':{'62','420','430'},'weight':{'370'},'layer':{'8'}}.get(edit,
  {'10','20','11','21','12','22','13','23','43','44','45','46','50','51','52','53','40','41','42','49'})
b,a=tags(before),tags(after)
for e in b['order']:
  h=dict(e[1:])['5']
  if h not in a: print('lost',e[0][1],h); continue
  kb=[t for t in e if t[0] not in named]; ka=[t for t in a[h] if t[0] not in named]
  if kb!=ka: print('changed',e[0][1],h,[t for t in kb if t not in ka][:4],[t for t in ka if t not in kb][:4])
m=ezdxf.readfile(after).modelspace()
q=lambda k:m.query(k)[0]
xy=lambda v:(v[0],v[1])
lf=lambda l:(l.dxf.linetype,l.dxf.ltscale,l.dxf.get('transparency'))
def near(what,got,want):
  got=tuple(got) if hasattr(got,'__iter__') else (got,)
  want=want if isinstance(want,tuple) else (want,)
  if any(abs(x-y)>1e-9 for x,y in zip(got,want)): print(what,got,'want',want)
ins=q('INSERT'); att=list(ins.attribs)[0]; hv=[xy(v) for v in q('HATCH').paths[0].vertices]
pl=list(q('LWPOLYLINE').get_points('xy')); cp=list(q('SPLINE').control_points)
if edit=='colour':
  for e in m:
    if e.dxf.color!=5 or e.dxf.hasattr('true_color'): print('colour',e.dxftype(),e.dxf.color)
  if lf(q('LINE'))!=lf(ezdxf.readfile(before).modelspace().query('LINE')[0]): print('line fields',lf(q('LINE')))
  near('text flag',q('TEXT').dxf.text_generation_flag,2); near('mtext',(len(q('MTEXT').text),q('MTEXT').get_rotation()),(3002,30))
if edit=='weight':
  for e in m: near('weight '+e.dxftype(),e.dxf.lineweight,9)
if edit=='layer':
  for e in m:
    if e.dxf.layer!='L2': print('layer',e.dxftype(),e.dxf.layer)
if edit=='move':
  near('line',(*xy(q('LINE').dxf.start),*xy(q('LINE').dxf.end)),(100,0,110,0)); near('text',xy(q('TEXT').dxf.insert),(100,20))
  near('mtext',xy(q('MTEXT').dxf.insert),(100,40)); near('insert',xy(ins.dxf.insert),(120,0)); near('attrib',xy(att.dxf.insert),(121,0))
  near('hatch',hv[0],(100,0)); near('point',xy(q('POINT').dxf.location),(105,5)); near('lwpolyline',pl[1],(110,0))
  near('spline',xy(cp[1]),(105,10))
if edit=='rotate':
  near('line',xy(q('LINE').dxf.end),(0,10)); near('text',(*xy(q('TEXT').dxf.insert),q('TEXT').dxf.rotation),(-20,0,100))
  near('mtext',(*xy(q('MTEXT').dxf.insert),q('MTEXT').get_rotation()),(-40,0,120))
  near('insert',(*xy(ins.dxf.insert),ins.dxf.rotation),(0,20,90)); near('attrib',(*xy(att.dxf.insert),att.dxf.rotation),(0,21,90))
  near('hatch',(*hv[1],q('HATCH').dxf.pattern_angle),(0,10,90)); near('point',xy(q('POINT').dxf.location),(-5,5))
  near('lwpolyline',pl[1],(0,10)); near('spline',xy(cp[1]),(-10,5))
if edit=='scale':
  near('line',xy(q('LINE').dxf.end),(20,0)); near('text',(q('TEXT').dxf.insert[1],q('TEXT').dxf.height),(40,4))
  near('mtext',q('MTEXT').dxf.char_height,2); near('insert',(ins.dxf.insert[0],ins.dxf.xscale,ins.dxf.yscale),(40,2,2))
  near('attrib',(att.dxf.insert[0],att.dxf.height),(42,5)); near('hatch',(*hv[2],q('HATCH').dxf.pattern_scale),(20,20,2))
  near('point',xy(q('POINT').dxf.location),(10,10)); near('lwpolyline',pl[2],(20,20)); near('spline',xy(cp[3]),(30,10))
)";

TEST_F(DrawingEditsKeepFields, EachEditOfEachKindChangesOnlyWhatItNames) {
  struct Edit {
    const char* name;
    const char* member;
    std::vector<Variant> args;
  };
  const Variant origin = Values({0, 0, 0, 0, 0});
  const Edit edits[] = {
      {"colour", "ChangeColorCurrentElement", {Variant::I4(5)}},
      {"weight", "ChangeWeightCurrentElement", {Variant::I4(3)}},
      {"layer", "ChangeLayerCurrentElement", {Variant::Str("L2")}},
      {"move", "MoveCurrentElement", {origin, Values({100, 0, 0, 0, 0})}},
      {"rotate", "RotateCurrentElement", {origin, Variant::R8(90)}},
      {"scale", "ScaleCurrentElement", {origin, Values({2, 2, 2, 0, 0})}},
  };
  // The AC1015 drawing is the one Save As makes of the R2000 drawing.
  const std::string r2000 = MakeDrawing("kinds 2000.dxf", std::string("d=ezdxf.new('R2000',setup=True)\n") + kEveryKind);
  const std::string r2013 = MakeDrawing("kinds 2013.dxf", std::string("d=ezdxf.new('R2013',setup=True)\n") + kEveryKind);
  const std::string dwg = scratch_ + "/kinds.dwg";
  OpenDrawing(r2000);
  platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&) { return platform::IDYES; });
  ASSERT_EQ(Call("FileSaveAsDwg", {Variant::Str(dwg), Variant::I4(0)}), 0);
  controls_.clear();
  for (const std::string& drawing : {r2000, r2013, dwg}) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(drawing + " " + e.name);
      // A copy each time: the control saves its edits to the drawing as it goes.
      const std::string copy = scratch_ + "/edited" + drawing.substr(drawing.rfind('.'));
      std::filesystem::copy_file(drawing, copy, std::filesystem::copy_options::overwrite_existing);
      OpenDrawing(copy);
      const std::string before = SavedAsDxf("before.dxf");
      ASSERT_EQ(Call("LocateInitScan"), 0);
      for (int i = 0; i < kKinds; ++i) {
        ASSERT_EQ(Call("LocateNextElement"), 0) << i;
        std::vector<Variant> args = e.args;
        EXPECT_EQ(Call(e.member, args), 0) << i;
      }
      const std::string after = SavedAsDxf("after.dxf");
      const test::ProgramOutcome peer = test::RunProgram("/usr/bin/python3", {"-c", kCheckEdit, before, after, e.name});
      EXPECT_EQ(peer.exit_code, 0) << peer.err;
      EXPECT_EQ(peer.out.find_first_not_of('\n'), std::string::npos) << peer.out;
      controls_.clear();
    }
  }
}

TEST_F(DrawingEditsKeepFields, WhatCannotBeMovedFaithfullyIsRefused) {
  const std::string path = MakeDrawing("dimension.dxf",
                                       "d=ezdxf.new('R2013',setup=True); m=d.modelspace()\n"
                                       "m.add_linear_dim(base=(0,5),p1=(0,0),p2=(10,0)).render()");
  OpenDrawing(path);
  const std::string before = SavedAsDxf("before.dxf");
  ASSERT_EQ(Call("LocateInitScan"), 0);
  ASSERT_EQ(Call("LocateNextElement"), 0);
  EXPECT_EQ(Call("MoveCurrentElement", {Values({0, 0, 0, 0, 0}), Values({100, 0, 0, 0, 0})}), -5);
  EXPECT_EQ(test::ReadWholeFile(SavedAsDxf("after.dxf")), test::ReadWholeFile(before));
  // A colour is no move: it changes the dimension like any other entity.
  EXPECT_EQ(Call("ChangeColorCurrentElement", {Variant::I4(5)}), 0);
  EXPECT_NE(test::ReadWholeFile(SavedAsDxf("after.dxf")), test::ReadWholeFile(before));
}

}  // namespace
}  // namespace krt::control
