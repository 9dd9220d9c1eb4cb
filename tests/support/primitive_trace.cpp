/*
 * Records primitives as they pass and hands each on to the sink that DrawingSinkFor names, so
 * drawing goes on while a test watches. A PrimitiveTrace installs the sink as observer for its
 * lifetime and gives access to the log.
 */
#include "tests/support/primitive_trace.h"

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/primitive_sink.h"

namespace krt::test {
namespace {

// Shared by the whole program because the sink is a table of plain functions, so only one
// PrimitiveTrace may live at a time.
std::vector<TracedPrimitive> g_log;

uint32_t ColourOf(const InstanceRecord& r) { return r.CurrentRgb; }
int Width() { return Engine().display.pen_width; }

void Log(char kind, const Primitive& p) {
  TracedPrimitive t{kind, p.n, 0, 0, 0, 0, ColourOf(*p.record), Width()};
  if (p.n > 0) {
    // xy holds x and y in turn: with n = 3 the last point is xy[4], xy[5]. Without points the
    // coordinates stay 0.
    t.first_x = p.xy[0], t.first_y = p.xy[1];
    t.last_x = p.xy[2 * p.n - 2], t.last_y = p.xy[2 * p.n - 1];
  }
  g_log.push_back(t);
}

const PrimitiveSink& Next(const Primitive& p) { return DrawingSinkFor(*p.record, *p.view); }

void Fill(const Primitive& p) {
  Log('F', p);
  Next(p).fill(p);
}
void Outline(const Primitive& p) {
  Log('O', p);
  Next(p).outline(p);
}
void Polyline(const Primitive& p) {
  Log('P', p);
  Next(p).polyline(p);
}
void Segment(const SegmentPrimitive& s) {
  const PrimitiveSink& next = DrawingSinkFor(*s.record, *s.view);
  TracedPrimitive t{'S', 2, 0, 0, 0, 0, ColourOf(*s.record), Width()};
  // Pixels are logged only if the next sink uses them; otherwise the entry keeps zeros.
  if (next.segment_pixels) {
    t.first_x = s.pixels[0], t.first_y = s.pixels[1];
    t.last_x = s.pixels[2], t.last_y = s.pixels[3];
  }
  g_log.push_back(t);
  next.segment(s);
}
void Image(const ImagePrimitive& m) {
  g_log.push_back({'I', 2, m.x, m.y, m.x + m.width, m.y + m.height, ColourOf(*m.record), Width()});
  DrawingSinkFor(*m.record, *m.view).image(m);
}

// The segment's pixels are always worked out: a sink that needs none ignores them.
constexpr PrimitiveSink kTraceSink{Fill, Outline, Polyline, Segment, Image, true};

}  // namespace

std::ostream& operator<<(std::ostream& os, const TracedPrimitive& p) {
  return os << "{'" << p.kind << "', " << p.points << ", " << p.first_x << ", " << p.first_y
            << ", " << p.last_x << ", " << p.last_y << ", 0x" << std::hex << p.colour << std::dec
            << ", " << p.width << "}";
}

PrimitiveTrace::PrimitiveTrace() {
  g_log.clear();
  SetPrimitiveObserver(&kTraceSink);
}

PrimitiveTrace::~PrimitiveTrace() {
  SetPrimitiveObserver(nullptr);
  g_log.clear();
}

// This is a reference to the live log: Clear or the end of the trace empties it, so copy what must
// outlast them.
const std::vector<TracedPrimitive>& PrimitiveTrace::Log() const { return g_log; }
void PrimitiveTrace::Clear() { g_log.clear(); }

}  // namespace krt::test
