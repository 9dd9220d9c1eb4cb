// The tools on a drawing's entities, driven by key-ins and data points as a script gives them:
// Move rewrites the picked entity once, in place and with its handle, Copy appends one and
// leaves the original, Rotate turns about the identify point, Delete erases the accepted one;
// each command is one journal record that one undo takes back and one redo brings again. Typed
// points locate where they say, and a fence on a drawing answers with the outline it was given. The saved drawing, read
// back by python3-ezdxf, shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/control_core/drawing_fixture.h"

namespace krt::control {
namespace {

using platform::Variant;

class DrawingToolEdits : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  }
  // The two crossing LINEs (0,0)-(100,100) and (0,100)-(100,0), open and fitted.
  void OpenCross() {
    OpenDrawing(MakeDrawing("cross.dxf",
                            "d=ezdxf.new('R2013'); m=d.modelspace()\n"
                            "m.add_line((0,0),(100,100)); m.add_line((0,100),(100,0))"));
    Put(c_, "Zoom", Variant::I2(kZoomFitAll));
  }
  // The LINEs saved now with their handles: "HANDLE x1 y1 x2 y2".
  std::vector<std::string> SavedHandlesAndLines() {
    return LinesOf(Peer("import ezdxf,sys\n"
                        "for e in ezdxf.readfile(sys.argv[1]).modelspace().query('LINE'):\n"
                        "  print('%s %g %g %g %g' % (e.dxf.handle,round(e.dxf.start.x,9),round(e.dxf.start.y,9),"
                        "round(e.dxf.end.x,9),round(e.dxf.end.y,9)))\n",
                        SavedAsDxf()));
  }
  void Undo(int16_t how) { Put(c_, "Undo", Variant::I2(how)); }

  static constexpr int16_t kZoomFitAll = 7;
};

TEST_F(DrawingToolEdits, MoveCopyAndRotateLeaveOneEntityWhereTheUserPutIt) {
  struct Case {
    const char* keyin;
    const char* second;  // the data point after the identify at (25,25)
    std::vector<std::string> lines;
  };
  const std::string a = "0 0 100 100", b = "0 100 100 0";
  const Case cases[] = {
      {"move", "125,25,0", {"100 0 200 100", b}},
      {"copy", "125,25,0", {a, b, "100 0 200 100"}},
      // The cursor straight above the identify point turns the line by 90 degrees about it.
      {"rotate", "25,125,0", {"50 0 -50 100", b}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.keyin);
    OpenCross();
    const std::vector<std::string> before = SavedHandlesAndLines();
    ASSERT_EQ(before.size(), 2u);
    const int32_t mark = Call("UndoSetMark");
    ASSERT_EQ(Call("SendKeyin", {Variant::Str(k.keyin)}), 0);
    ASSERT_EQ(Call("SendDataPoint", {Variant::Str("25,25,0")}), 0);
    ASSERT_EQ(Call("SendDataPoint", {Variant::Str(k.second)}), 0);
    EXPECT_EQ(Call("UndoSetMark"), mark + 1) << "one journal record a command";
    const std::vector<std::string> after = SavedHandlesAndLines();
    ASSERT_EQ(after.size(), k.lines.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].substr(after[i].find(' ') + 1), k.lines[i]) << i;
    // The picked entity keeps its handle; a copy takes a new one.
    EXPECT_EQ(after[0].substr(0, after[0].find(' ')), before[0].substr(0, before[0].find(' ')));
    if (after.size() == 3) EXPECT_NE(after[2].substr(0, after[2].find(' ')), before[0].substr(0, before[0].find(' ')));
    Undo(1);
    EXPECT_EQ(SavedHandlesAndLines(), before);
    Undo(2);
    EXPECT_EQ(SavedHandlesAndLines(), after);
    controls_.clear();
  }
}

TEST_F(DrawingToolEdits, DeleteErasesTheAcceptedEntityAndOneUndoRestoresIt) {
  OpenCross();
  const std::vector<std::string> before = SavedHandlesAndLines();
  ASSERT_EQ(before.size(), 2u);
  const int32_t mark = Call("UndoSetMark");
  ASSERT_EQ(Call("SendKeyin", {Variant::Str("delete")}), 0);
  // The first point identifies the line, the second accepts it.
  ASSERT_EQ(Call("SendDataPoint", {Variant::Str("25,25,0")}), 0);
  ASSERT_EQ(Call("SendDataPoint", {Variant::Str("25,25,0")}), 0);
  EXPECT_EQ(SavedHandlesAndLines(), std::vector<std::string>{before[1]});
  EXPECT_EQ(Call("UndoSetMark"), mark + 1);
  Undo(1);
  EXPECT_EQ(SavedHandlesAndLines(), before);
}

TEST_F(DrawingToolEdits, TypedPointsLocateAtTheirPointAndAFenceKeepsItsOutline) {
  OpenCross();
  const std::vector<std::string> before = SavedHandlesAndLines();
  ASSERT_EQ(Call("SendKeyin", {Variant::Str("delete")}), 0);
  ASSERT_EQ(Call("SendKeyin", {Variant::Str("xy=25,25")}), 0);
  ASSERT_EQ(Call("SendKeyin", {Variant::Str("xy=25,25")}), 0);
  EXPECT_EQ(SavedHandlesAndLines(), std::vector<std::string>{before[1]});
  // The fence's outline as given, closing point included once.
  EXPECT_EQ(Call("FenceByUors", {Values({-5, -5, 0, 20, -5, 0, 20, 20, 0, -5, 20, 0, -5, -5, 0, 0, 0}), Variant::I4(5)}),
            0);
  EXPECT_EQ(Call("FenceGetNumberofVertices"), 5);
  EXPECT_EQ(Call("FenceInOrOut", {Values({5, 5, 0, 0, 0})}), 1);
  EXPECT_EQ(Call("FenceInOrOut", {Values({55, 55, 0, 0, 0})}), -1);
}

}  // namespace
}  // namespace krt::control
