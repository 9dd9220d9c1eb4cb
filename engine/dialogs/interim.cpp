// Services of the dialogs that later work fills in.
#include "engine/core/engine_state.h"
#include "engine/core/not_built.h"
#include "engine/dialogs/options_file.h"
#include "engine/dialogs/segment_batch.h"

namespace krt {

// The collector's whole rule, kept here until the print preview that owns it is built.
void DrawSegmentBatched(int x1, int y1, int x2, int y2) {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  const platform::Point start{x1, y1}, end{x2, y2};
  if (b.Count > 0 && b.Count < kSegmentBatchPoints && b.Points[b.Count - 1] == start) {
    if (!(end == start)) b.Points[b.Count++] = end;
    return;
  }
  FlushSegmentBatch();
  b.Points[0] = start;
  b.Points[1] = end;
  b.Count = 2;
}
// Draws the batch as a move and a line, or as one polyline of all its points.
void FlushSegmentBatch() {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  if (b.Count >= 2 && b.Dc) {
    if (b.Count == 2) {
      platform::MoveTo(b.Dc, b.Points[0].x, b.Points[0].y);
      platform::LineTo(b.Dc, b.Points[1].x, b.Points[1].y);
    } else {
      platform::Polyline(b.Dc, b.Points.data(), b.Count);
    }
  }
  b.Count = 0;
}
// Points the collector at a new context.
void SetSegmentBatchDc(platform::DcHandle dc) {
  SegmentBatch& b = Engine().dialogs.segment_batch;
  b.Count = 0;
  b.Dc = dc;
}


}  // namespace krt

#include "engine/dialogs/dialog_services.h"

namespace krt {

// The line-weight dialog is not built yet: marks its road.
void DrawLineWeightPreview(platform::Window, int) { ReportNotBuilt("DrawLineWeightPreview"); }
// The redline file dialog is not built yet: marks its road and chooses nothing.
int ChooseRedlineFile(platform::Window, int, const std::string&, const std::string&, std::string* chosen) {
  if (chosen) chosen->clear();
  return NotBuiltResult("ChooseRedlineFile");
}
// The raster dialog is not built yet, so no list of it is open to refill: nothing to do.
void FillRasterFileList(int, platform::Window) {}

}  // namespace krt
