/*
 * Runs a real engine instance for the reference tests: it writes small designs to disk, opens one
 * as the master and draws its current view on a canvas in memory. OpenMaster writes the file and
 * leaves the opening to Reopen, which sets slot_ and record_ for the other methods. ShowWindow
 * then ties the canvas to the view, and Draw returns the inked pixels.
 */
#include "tests/attachments/reference_fixtures.h"

#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/redraw.h"
#include "engine/display/view_record.h"
#include "engine/display/element_display.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/test_files.h"

namespace krt::test {

void ReferenceTest::SetUp() {
  EngineTest::SetUp();
  AllocateUndoJournal("64");
}

void ReferenceTest::TearDown() {
  if (record_) {
    // The views hold the device context of canvas_, so it is taken out of them before the engine
    // is torn down.
    for (auto& v : record_->Views)
      if (v) v->Dc = {};
    ReleaseViewPen(record_->Index);
  }
  EngineTest::TearDown();
}

InstanceRecord* ReferenceTest::OpenMaster(DesignBuilder* builder, const std::string& name) {
  DesignBuilder plain;
  DesignBuilder& b = builder ? *builder : plain;
  // The end word goes into the caller's builder too, so nothing more may be added to it
  // afterwards.
  b.EndWord();
  master_path_ = b.WriteTo(name);
  return Reopen(kFileModeReadWrite);
}

// Closes the current instance first, so record_, node pointers and iterators from before the call
// must not be used again. Failures here are not fatal; callers assert the returned record.
InstanceRecord* ReferenceTest::Reopen(int mode) {
  if (record_) {
    for (auto& v : record_->Views)
      if (v) v->Dc = {};
    ReleaseViewPen(record_->Index);
    CloseInstance(slot_);
    record_ = nullptr;
  }
  slot_ = AllocateInstance();
  EXPECT_GT(slot_, 0);
  EXPECT_EQ(OpenInstance(slot_, master_path_.c_str(), kKindDgn2d, 0, mode, nullptr), slot_);
  EXPECT_EQ(PrepareActiveDesign(slot_), 0);
  record_ = GetInstanceRecord(slot_);
  return record_;
}

std::string ReferenceTest::WriteReference(const std::string& name, const std::vector<int32_t>& ys) {
  DesignBuilder b;
  for (int32_t y : ys) b.Line2d(0, y, 99, y);
  b.EndWord();
  return b.WriteTo(name);
}

std::vector<uint16_t> ReferenceTest::DiskWords() const { return ReadFileWords(master_path_); }

std::vector<uint16_t> ReferenceTest::AttachmentWords(const std::string& spec, const std::string& logical,
                                                     const int32_t* master_origin,
                                                     const RotationMatrix& matrix) {
  // Sized for five vertices, which is what the builder writes when it is given no polygon: the
  // closed whole plane.
  std::vector<uint16_t> e(reference_word::kElementWords);
  const uint16_t levels[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  BuildReferenceAttachmentElement(e.data(), spec, logical, "", nullptr, levels, nullptr, 0, 1, matrix,
                                  kKindDgn2d, master_origin);
  return e;
}

// Steps by the length word plus 2, so a length of 265 moves on 267 words. The walk starts at 0
// even when from is larger, to stay on element boundaries. The match is tested before the end,
// which lets a search for 0xFFFF find the end word; otherwise the result is -1.
int ReferenceTest::FindElement(const std::vector<uint16_t>& words, uint16_t word0, int from) {
  // The design header and its fixed blocks first, then element by element.
  for (size_t at = 0; at < words.size();) {
    if (static_cast<int>(at) >= from && words[at] == word0) return static_cast<int>(at);
    if (words[at] == 0xFFFF || at + 1 >= words.size()) return -1;
    at += words[at + 1] + 2u;
  }
  return -1;
}

void ReferenceTest::ShowWindow(double x0, double y0, double scale) {
  ViewRecord* v = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
  // Leaves only this method on failure; the calling test goes on.
  ASSERT_NE(v, nullptr);
  v->State() = ViewState{};
  v->WindowArea[0] = x0;
  v->WindowArea[1] = y0;
  // The extent in design units: at scale 2 the canvas shows half as many units as it has pixels.
  v->WindowArea[3] = v->WindowArea[4] = Canvas::kSize / scale;
  v->PixelWidth = v->PixelHeight = Canvas::kSize;
  v->XScale = v->YScale = scale;
  v->Dc = canvas_.dc();
  // Colour 0 draws black on the white canvas, whichever file's table is in force.
  if (record_->Settings) {
    record_->Settings->ColorTables[kMasterColors][0] = {0, 0, 0};
    record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
  }
}

std::vector<Pixel> ReferenceTest::Draw() {
  // Clearing first means the result holds the ink of this update alone.
  canvas_.Clear();
  record_->NoDisplayList = 1;
  RequestViewUpdate(slot_, kUpdateFullRedraw);
  EXPECT_LE(UpdateView(slot_, nullptr), kOpenNew);
  RequestViewUpdate(slot_, kUpdateNone);
  record_->NoDisplayList = 0;
  return canvas_.Inked();
}

}  // namespace krt::test
