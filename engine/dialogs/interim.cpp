// Services of the dialogs that later work fills in.
#include "engine/core/engine_state.h"
#include "engine/core/not_built.h"
#include "engine/dialogs/options_file.h"
#include "engine/dialogs/print_job.h"
#include "engine/dialogs/segment_batch.h"

namespace krt {

// Remembers its instance only: nothing prints yet.
PrintJob::PrintJob(int instance) : instance_(instance) {}
// The version this engine is built against: the dialogs are part of the same library.
int GetDialogModuleVersion() { return kExpectedDialogModuleVersion; }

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

#include "engine/dialogs/dialog_launchers.h"

namespace krt {

namespace {

platform::Window NotBuiltDialog(const char* launcher) {
  ReportNotBuilt(launcher);
  return platform::Window();
}

}  // namespace

// None of the dialogs a container opens by number is built yet: each marks its road and opens
// nothing.
platform::Window ShowCellDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowCellDlgBox"); }
// No area-fill dialog yet: nothing is shown, and the fill tools use the settings as they stand.
platform::Window ShowAreaFillDlgBox(const DialogRequest&) { return platform::Window(); }
// The open-file dialog is not built yet: marks its road, and no file is chosen.
int ShowCustomOpenDlgBox(const DialogRequest&) { return NotBuiltResult("ShowCustomOpenDlgBox"); }
platform::Window ShowColorPaletteDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowColorPaletteDlgBox");
}
platform::Window ShowElementTypesDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowElementTypesDlgBox");
}
platform::Window ShowGridDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowGridDlgBox"); }
platform::Window ShowHatchDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowHatchDlgBox"); }
platform::Window ShowLevelsDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowLevelsDlgBox"); }
platform::Window ShowLevelsUsedDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowLevelsUsedDlgBox"); }
platform::Window ShowReferenceDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowReferenceDlgBox"); }
platform::Window ShowSavedViewDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowSavedViewDlgBox"); }
platform::Window ShowSettingDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowSettingDlgBox"); }
platform::Window ShowOptionsDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowOptionsDlgBox"); }
platform::Window ShowViewAttributesDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowViewAttributesDlgBox");
}
platform::Window ShowWorkDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowWorkDlgBox"); }
platform::Window ShowRasterDisplayDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowRasterDisplayDlgBox");
}
platform::Window ShowFenceDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowFenceDlgBox"); }
platform::Window ShowCoordinateReadoutDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowCoordinateReadoutDlgBox");
}
platform::Window ShowImportFontDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowImportFontDlgBox"); }
platform::Window ShowLinkSearchDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowLinkSearchDlgBox"); }
platform::Window ShowTextSearchDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowTextSearchDlgBox"); }
platform::Window ShowViewRotDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowViewRotDlgBox"); }
platform::Window ShowLayerManagerDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowLayerManagerDlgBox");
}
platform::Window ShowDimensionSettingsDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowDimensionSettingsDlgBox");
}
platform::Window ShowKeyinDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowKeyinDlgBox"); }
platform::Window ShowImageSelectDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowImageSelectDlgBox");
}
platform::Window ShowTiffCreateDialog(const DialogRequest&) { return NotBuiltDialog("ShowTiffCreateDialog"); }
platform::Window ShowLocksDlgBox(const DialogRequest&) { return NotBuiltDialog("ShowLocksDlgBox"); }
platform::Window ShowStreamDigitizeDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowStreamDigitizeDlgBox");
}
platform::Window ShowAboutPluginsDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowAboutPluginsDlgBox");
}
platform::Window ShowLayOutManagerDlgBox(const DialogRequest&) {
  return NotBuiltDialog("ShowLayOutManagerDlgBox");
}

}  // namespace krt
