// The recording of a view's picture, as the line output feeds it.
#pragma once

#include <cstdint>
#include <vector>

namespace krt {

struct ViewRecord;

class DisplayList {
 public:
  // One recorded pen move (a move to, or a line to) in pixels.
  struct PenStep {
    bool draw = false;
    int32_t x = 0, y = 0;
  };

  // Record a pixel segment: a move to its start and a line to its end.
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  const std::vector<PenStep>& Steps() const { return steps_; }
  // A filled polygon and the outline of a filled polygon, n points as x, y pairs.
  void RecordFilledPolygon(const int32_t* xy, int n);
  void RecordPolygonOutline(const int32_t* xy, int n);
  // Put the recorded window scale into the view, and the recording scale back.
  void ApplyRecordedScale(ViewRecord* view);
  void ApplyRecordingScale(ViewRecord* view);
  // Asks the next replay to take its scale afresh.
  void MarkDirty();
  // Empties the recording (item count 0).
  void Clear();
  // Records the pen the next items draw with.
  void RecordPen(uint32_t color, int width, int style);
  // 1: points drawn over a recorded picture go through the projection it was recorded with.
  void SetUseRecordedProjection(int on);

  int32_t ReferenceScale = 1;  // 1 = the next replay takes its scale as the reference

  // While set, design points reach pixels through this mapping, not through the view's
  // scales: pixel = (design - origin) x scale, truncated toward zero.
  int32_t PanZoomMapping = 0;
  double MapOriginX = 0, MapOriginY = 0;
  double MapXScale = 1, MapYScale = 1;

 private:
  std::vector<PenStep> steps_;
};

}  // namespace krt
