// Where a finished primitive goes. Every draw asks SinkFor once for the instance and view it
// draws in, and hands each primitive to that sink: the plot writer, the secondary output
// object, the view's display-list recording, or the view's contexts. No other code decides
// between them.
#pragma once

#include <cstdint>

#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_types.h"
#include "platform/gdi/gdi.h"

namespace krt {

struct InstanceRecord;

// A polyline or polygon of the device point list.
struct Primitive {
  InstanceRecord* record;
  ViewRecord* view;
  int instance;
  const int32_t* xy;  // n points as x, y pairs
  int n;
  int weight;
  int style;
  const DisplayParams* params;
};

// One segment of the line output: its ends in view coordinates and, for a sink that takes
// pixels, the same ends in pixels (x1, y1, x2, y2).
struct SegmentPrimitive {
  InstanceRecord* record;
  ViewRecord* view;
  int instance;
  Point3d start, end;
  const int32_t* pixels;
};

// A picture stretched onto the rectangle (x, y, width, height) from its source_width x
// source_height pixels, laid out as `header` says.
struct ImagePrimitive {
  InstanceRecord* record;
  ViewRecord* view;
  int x, y, width, height;
  int source_width, source_height;
  const void* bits;
  const platform::BitmapInfoHeader* header;
};

// The inside of a filled primitive, the outline of a filled primitive in its own colour, a
// primitive that is not filled, one line-output segment, and one picture. A sink without fill
// takes filled primitives as polylines. `segment_pixels` says whether the segment slot needs
// the segment's pixels worked out first. `dot` takes a grid dot, its pixels final (rounded
// and offset by the grid's own rule); a sink without it lets the drawing sink take the dot.
struct PrimitiveSink {
  void (*fill)(const Primitive&);
  void (*outline)(const Primitive&);
  void (*polyline)(const Primitive&);
  void (*segment)(const SegmentPrimitive&);
  void (*image)(const ImagePrimitive&);
  bool segment_pixels;
  void (*dot)(const SegmentPrimitive&) = nullptr;
};

// The view is recording its display list: its points go to the recording instead of a context.
// While the list replays itself onto the screen, what it draws goes to the view.
inline bool Records(const ViewRecord& v) {
  return v.Display && v.DisplayListState == 1 && !v.Display->Replaying();
}

// The sink of a draw in this instance and view: the observer when one is set (tests), else the
// drawing sink.
const PrimitiveSink& SinkFor(const InstanceRecord& record, const ViewRecord& view);
// The sink the output mode and the view choose, without the observer.
const PrimitiveSink& DrawingSinkFor(const InstanceRecord& record, const ViewRecord& view);
// An observer sees every primitive before it passes it on (DrawingSinkFor); null removes it.
void SetPrimitiveObserver(const PrimitiveSink* observer);
// True when a polyline in this instance and view would go, as it is, onto the view's context and
// its second target: no observer, plot, secondary output or recording in between. A replay may
// then hand many of them to the context at once.
bool PolylinesGoStraightToView(const InstanceRecord& record, const ViewRecord& view);

}  // namespace krt
