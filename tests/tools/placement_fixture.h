// Placement tools on a copy of the shared design, drawn in two bound views.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/canvas.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/tools_fixture.h"

namespace krt::test {

// A placement tool run through its clicks with repeat mode 0.
struct PlacementCase {
  const char* name;
  ToolHandler start;
  std::vector<std::string> prompts;
  int pending_id, pending_kind, done;
  std::vector<std::pair<int, int>> clicks;
  bool reset_finishes = false;
};

// The shared design, read-write, in two views of 100 x 100 pixels over (25000, 57000) to
// (29000, 61000): each draws into a window canvas and keeps a back buffer canvas.
class PlacementTest : public ToolsTest {
 protected:
  bool OpenViews(const std::string& name, int mode = kFileModeReadWrite) {
    path_ = CopyOf(kSmallTest, name);
    if (path_.empty()) return false;
    AllocateUndoJournal("64");
    InstanceRecord* r = Open(path_, mode);
    if (!r) return false;
    r->BackgroundColor = Canvas::kWhite;
    r->Settings->ColorTables[kDrawingColors][r->Settings->ActiveColor] = {0, 0, 0};
    r->CurrentView = 0;
    if (!r->Views[1]) r->Views[1] = std::make_unique<ViewRecord>(instance_, 1);
    for (int n = 0; n < 2; ++n) Bind(r->Views[static_cast<size_t>(n)].get(), n);
    CollectFileViews(instance_);
    event_.Instance = instance_;
    return true;
  }
  void TearDown() override {
    if (InstanceRecord* r = GetInstanceRecord(instance_))
      for (auto& v : r->Views) {
        ReleasePenOfView(v.get());
        if (v) v->BackBufferContext = {};
      }
    ToolsTest::TearDown();
  }
  void Bind(ViewRecord* v, int n) {
    v->State() = ViewState{};
    const double area[6] = {25000, 57000, 0, 29000, 61000, 0};
    std::copy(area, area + 6, v->WindowArea);
    v->PixelRect[0] = v->PixelRect[1] = 0;
    v->PixelRect[2] = v->PixelRect[3] = Canvas::kSize;
    v->PixelWidth = v->PixelHeight = Canvas::kSize;
    v->XScale = v->YScale = Canvas::kSize / 4000.0;
    v->Dc = windows_[n].dc();
    v->BackBufferContext = backs_[n].dc();
    v->FixedContext = 1;
  }
  // Both views over an area of the design where it holds nothing, (200000, 200000) to (204000,
  // 204000): a pixel is 40 units there too.
  static constexpr double kEmptyLeft = 200000, kEmptyTop = 204000;
  void ShowEmptyArea() {
    for (auto& v : Record()->Views) {
      if (!v) continue;
      const double area[6] = {kEmptyLeft, kEmptyTop - 4000, 0, kEmptyLeft + 4000, kEmptyTop, 0};
      std::copy(area, area + 6, v->WindowArea);
    }
  }
  // The copy open in both views over the empty area, the host's calls so far forgotten.
  bool OpenOverEmptyArea(const std::string& name, int mode = kFileModeReadWrite) {
    if (!OpenViews(name, mode)) return false;
    ShowEmptyArea();
    host_.Clear();
    return true;
  }
  // The identify cycle's two data points: identify at the pixel, then accept there.
  void IdentifyAndAccept(int x, int y) {
    Click(x, y);
    Click(x, y);
  }
  // The element at the word of the master, as if the identify cycle had found it.
  void LocateInMaster(int32_t word) {
    LocatedElementRef& l = Record()->Settings->LocatedElement;
    l.File = File();
    l.ElementPosition = word;
    l.Node = Master();
  }
  // The design point under a pixel of the empty area.
  static Point3d EmptyAt(int x, int y) { return {kEmptyLeft + 40.0 * x, kEmptyTop - 40.0 * y, 0}; }
  int Click(int x, int y) {
    event_.X = event_.LocateX = x;
    event_.Y = event_.LocateY = y;
    return CallToolHandler(instance_, ToolSlot::DataPoint, event_);
  }
  void Move(int x, int y) {
    event_.X = x;
    event_.Y = y;
    CallToolHandler(instance_, ToolSlot::Motion, event_);
  }
  // A reset from the right button.
  int Reset() {
    event_.Button = kButtonReset;
    const int rc = CallToolHandler(instance_, ToolSlot::Reset, event_);
    event_.Button = kButtonDataPoint;
    return rc;
  }
  ToolHandlerSlots& Slots() { return Record()->ToolStatus.Slots; }
  std::vector<std::string> Prompts() { return host_.Texts("prompt"); }
  // What the copy holds on disk after the shared design's own elements.
  std::vector<DiskElement> Written() { return DiskElementsFrom(path_, kSmallTestEnd); }
  // The tool has started with its command name and pending command, waiting for a point.
  void ExpectStarted(const char* name, int pending_id, int pending_kind) {
    EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{name});
    EXPECT_EQ(Record()->Pending.Id, pending_id);
    EXPECT_EQ(Record()->Pending.Kind, pending_kind);
    EXPECT_EQ(Record()->Pending.Mode, 0);
    EXPECT_EQ(Record()->ToolCursor, kCursorPlacement);
  }
  std::vector<int> DoneCodes() {
    std::vector<int> codes;
    for (const auto& c : host_.calls())
      if (c.op == "done") codes.push_back(c.code);
    return codes;
  }
  // Opens a copy named `file` and runs the case: it prompts, reports its done code once, keeps
  // one undo step, ends (repeat mode 0) and draws in the second view too. False when the
  // shared design is absent.
  bool RunPlacementPattern(const PlacementCase& t, const std::string& file) {
    if (!OpenViews(file)) return false;
    Engine().tools.PlaceRepeatMode = 0;
    host_.Clear();
    EXPECT_EQ(t.start(event_), 0);
    ExpectStarted(t.name, t.pending_id, t.pending_kind);
    for (const auto& [x, y] : t.clicks) {
      Move(x, y);
      Click(x, y);
    }
    if (t.reset_finishes) Reset();
    EXPECT_EQ(Prompts(), t.prompts);
    EXPECT_EQ(DoneCodes(), std::vector<int>{t.done});
    EXPECT_EQ(GetUndoJournal().UndoCount, 1);
    EXPECT_EQ(Slots().DataPoint, nullptr) << "repeat mode 0 ends the tool";
    EXPECT_FALSE(windows_[1].Inked().empty()) << "drawn in the second view too";
    return true;
  }
  std::string path_;
  ToolEvent event_;
  Canvas windows_[2], backs_[2];
};

}  // namespace krt::test
