// The element-changing tools on a copy of the shared design with elements of the test's own
// added: points handed in as the host hands them, the journal's kinds, the bytes to come back to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/design_writer.h"
#include "engine/core/file_settings.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/undo_journal.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt::test {

// The shared design's line, as it lies at word 5186.
inline constexpr Point3d kDesignLineStart{25562, 57218, 0}, kDesignLineEnd{25242, 60709, 0};

class EditToolsTest : public PlacementTest {
 protected:
  bool Ready(const std::string& name, int mode = kFileModeReadWrite) {
    if (!OpenViews(name, mode)) return false;
    // The header's working units; its views give way to the test's own again.
    PrepareActiveDesign(instance_);
    for (int n = 0; n < 2; ++n) Bind(Record()->Views[static_cast<size_t>(n)].get(), n);
    CollectFileViews(instance_);
    Engine().tools.PlaceRepeatMode = 0;
    return true;
  }
  // The design's elements and the ones added so far are what the test starts from: the journal
  // is emptied and the bytes kept for the undo to come back to.
  void Settle() {
    ClearUndoJournal(instance_);
    settled_ = DiskBytes(path_);
    // Until the file is first written its end word is not looked for.
    settled_end_ = File()->EndWord > 0 ? File()->EndWord : kSmallTestEnd;
    host_.Clear();
  }
  int32_t AddLine(const Point3d& a, const Point3d& b) {
    ElementChain chain;
    EXPECT_EQ(CreateLineElement(instance_, nullptr, &chain, a, b), 0);
    return AppendChainToActiveFile(instance_, &chain, 0);
  }
  int32_t AddVertices(const std::vector<Point3d>& points, bool shape = false) {
    ElementChain chain;
    const int rc = shape ? CreateShapeElement(instance_, points.data(), static_cast<int>(points.size()), nullptr, &chain)
                         : CreateLineStringElements(instance_, nullptr, &chain, points.data(),
                                                    static_cast<int>(points.size()));
    EXPECT_EQ(rc, 0);
    return AppendChainToActiveFile(instance_, &chain, 0);
  }
  // Both views over the design area, each 100 pixels wide.
  void ShowArea(double left, double bottom, double right, double top) {
    for (auto& v : Record()->Views) {
      if (!v) continue;
      const double area[6] = {left, bottom, 0, right, top, 0};
      std::copy(area, area + 6, v->WindowArea);
      v->XScale = Canvas::kSize / (right - left);
      v->YScale = Canvas::kSize / (top - bottom);
    }
  }
  // A data point and a cursor motion at a design point, as the host hands them in.
  int Send(const Point3d& p) { return SendDataPointToTool(instance_, p); }
  void MoveTo(const Point3d& p) {
    FileSettings* s = Record()->Settings;
    s->GivenPoint = {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), static_cast<int32_t>(p.z)};
    s->GivenPointFlag = 1;
    Move(0, 0);
  }
  // The precision-input window open, its Distance box set to the text or, for null, clear.
  void DistanceField(const char* typed) {
    ShowPrecDlgBox(DialogRequest{instance_, &GetInstanceTable(), {}});
    SetPrecisionFieldChecked(kPrecDistance, typed != nullptr);
    SetPrecisionFieldText(kPrecDistance, typed ? typed : "");
  }
  static std::string DistanceText() { return PrecisionFieldText(kPrecDistance); }
  std::vector<int> JournalKinds() {
    std::vector<int> kinds;
    for (int i = 0; i < GetUndoJournal().UndoCount; ++i) kinds.push_back(ReadUndoRecord(i).Kind);
    return kinds;
  }
  bool JournalIsOneGroup() {
    const int n = GetUndoJournal().UndoCount;
    for (int i = 1; i < n; ++i)
      if (ReadUndoRecord(i).Group != ReadUndoRecord(0).Group) return false;
    return n > 0 && ReadUndoRecord(0).Group != 0;
  }
  // What the tools appended after the settled design, and the element at a word.
  std::vector<DiskElement> Appended() { return DiskElementsFrom(path_, settled_end_); }
  DiskElement At(int32_t word) {
    const std::vector<DiskElement> e = DiskElementsFrom(path_, word);
    return e.empty() ? DiskElement{} : e.front();
  }
  std::vector<std::string> Messages() { return host_.Texts("message"); }
  static void ExpectVertices(const std::vector<Point3d>& got, const std::vector<Point3d>& want,
                             double tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " vertex " << i;
      EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " vertex " << i;
    }
  }
  std::vector<uint8_t> settled_;
  int32_t settled_end_ = 0;
};

}  // namespace krt::test
