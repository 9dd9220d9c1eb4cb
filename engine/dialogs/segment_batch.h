// The print preview's line collector: segments that continue one another are joined into one
// polyline before they reach the preview's device context.
#pragma once

#include <array>

#include "platform/gdi/gdi.h"

namespace krt {

inline constexpr int kSegmentBatchPoints = 498;

struct SegmentBatch {
  std::array<platform::Point, kSegmentBatchPoints> Points{};
  int Count = 0;
  platform::DcHandle Dc;  // where the joined runs are drawn
};

// Takes one device segment; a segment that does not continue the batch draws the batch first.
void DrawSegmentBatched(int x1, int y1, int x2, int y2);
// Draws what the batch still holds and empties it.
void FlushSegmentBatch();
// The context later runs are drawn into; the batch is emptied without drawing.
void SetSegmentBatchDc(platform::DcHandle dc);

}  // namespace krt
