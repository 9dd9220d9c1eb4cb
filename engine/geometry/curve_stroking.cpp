#include "engine/geometry/curve_stroking.h"

#include <array>
#include <cmath>

#include "engine/core/dgn_format.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"

namespace krt {
namespace {

constexpr int kCountWord = 18;
constexpr int kFirstVertexWord = 19;

// How a stroker writes its samples and which samples count as the same point.
enum class Output { kIntXY, kIntXYZ, kDoubleXYZ };

struct CurveInput {
  int count = 0;
  int dimensions = 2;
  // The coordinates the differences are taken from, and the base point of each span.
  std::array<std::array<double, 3>, kMaxCurveVertices> coordinate{};
  std::array<std::array<double, 3>, kMaxCurveVertices> base{};
};

using Slopes = std::array<double, 3>;

struct Chord {
  double length = 1;
  Slopes slope{};
};

Chord ChordOf(const CurveInput& in, int j) {
  Chord c;
  double sum = 0;
  for (int d = 0; d < in.dimensions; ++d) {
    double diff = in.coordinate[j + 1][d] - in.coordinate[j][d];
    sum += diff * diff;
  }
  c.length = std::sqrt(sum);
  if (c.length == 0) c.length = 1;
  for (int d = 0; d < in.dimensions; ++d)
    c.slope[d] = (in.coordinate[j + 1][d] - in.coordinate[j][d]) / c.length;
  return c;
}

// The Akima tangent at vertex i from the slopes of chords i-2 .. i+1; the fallback when both
// weights are 0 is the caller's.
double AkimaTangent(double m_before2, double m_before, double m_at, double m_after,
                    double fallback) {
  double w1 = std::fabs(m_after - m_at);
  double w2 = std::fabs(m_before - m_before2);
  if (w1 + w2 == 0) return fallback;
  return (w1 * m_before + w2 * m_at) / (w1 + w2);
}

// Eleven samples a span when its length is well above the step's margin.
constexpr int kMaxSpanSamples = 64;

class SampleWriter {
 public:
  SampleWriter(Output output, PointList* points) : output_(output), points_(points) {}

  void Put(const double v[3]) {
    if (output_ == Output::kDoubleXYZ) {
      const std::array<double, 3> p = {v[0], v[1], v[2]};
      if (has_previous_ && p == previous_exact_) return;
      previous_exact_ = p;
      has_previous_ = true;
      points_->AppendXYZ(v[0], v[1], v[2]);
      return;
    }
    std::array<int32_t, 3> p = {Truncate(v[0]), Truncate(v[1]),
                                output_ == Output::kIntXYZ ? Truncate(v[2]) : 0};
    if (has_previous_ && p == previous_) return;
    previous_ = p;
    has_previous_ = true;
    if (output_ == Output::kIntXYZ)
      points_->AppendIntXYZ(p[0], p[1], p[2]);
    else
      points_->AppendIntXY(p[0], p[1]);
  }

 private:
  static int32_t Truncate(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(v);
    if (t >= 2147483647.0) return 2147483647;
    if (t <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(t);
  }

  Output output_;
  PointList* points_;
  bool has_previous_ = false;
  std::array<int32_t, 3> previous_{};
  std::array<double, 3> previous_exact_{};
};

void Interpolate(const CurveInput& in, Output output, PointList* points) {
  const int n = in.count;
  if (n < 6 || n > kMaxCurveVertices || !points) return;
  const int dims = in.dimensions;
  // chords[j] for j = k-2 .. k+2 around the span k, shifted as the spans advance.
  std::array<Chord, kMaxCurveVertices> chords{};
  for (int j = 0; j <= 3; ++j) chords[j] = ChordOf(in, j);
  Slopes start{};
  for (int d = 0; d < dims; ++d) {
    const double m0 = chords[0].slope[d], m1 = chords[1].slope[d], m2 = chords[2].slope[d],
                 m3 = chords[3].slope[d];
    start[d] = AkimaTangent(m0, m1, m2, m3, (m2 + m3) / 2);
  }
  SampleWriter writer(output, points);
  for (int k = 2; k <= n - 4; ++k) {
    chords[k + 2] = ChordOf(in, k + 2);
    Slopes end{};
    for (int d = 0; d < dims; ++d) {
      const double mb2 = chords[k - 1].slope[d], mb = chords[k].slope[d],
                   ma = chords[k + 1].slope[d], ma2 = chords[k + 2].slope[d];
      end[d] = AkimaTangent(mb2, mb, ma, ma2, (mb + ma) / 2);
    }
    const double D = chords[k].length;
    double c2[3] = {}, c3[3] = {};
    for (int d = 0; d < dims; ++d) {
      double slope = (in.coordinate[k + 1][d] - in.coordinate[k][d]) / D;
      c2[d] = (3 * slope - 2 * start[d] - end[d]) / D;
      c3[d] = (start[d] + end[d] - 2 * slope) / (D * D);
    }
    const double step = D / 10 - 0.0003;
    // A span of the newer files' doubles may be endless or barely longer than the margin: it
    // takes at most a bounded number of samples instead of stepping without end.
    int samples = 0;
    for (double u = 0; u <= D && samples < kMaxSpanSamples; u += step, ++samples) {
      double v[3] = {0, 0, 0};
      for (int d = 0; d < dims; ++d)
        v[d] = ((c3[d] * u + c2[d]) * u + start[d]) * u + in.base[k][d];
      writer.Put(v);
      // A span too short for a positive step samples its start only.
      if (step <= 0) break;
    }
    start = end;
  }
}

// The vertices of a curve element, or a count of 0 when the element cannot hold them.
void ReadElementVertices(ElementView element, int dimensions, CurveInput* in) {
  in->count = 0;
  in->dimensions = dimensions;
  if (!element) return;
  const uint16_t* e = element.words;
  int words = element.length;
  if (words <= kCountWord) return;
  int count = static_cast<int16_t>(e[kCountWord]);
  int per_vertex = 2 * dimensions;
  if (count < 1 || count > kMaxCurveVertices || kFirstVertexWord + count * per_vertex > words)
    return;
  for (int i = 0; i < count; ++i)
    for (int d = 0; d < dimensions; ++d) {
      double v = GetElementLong(e, kFirstVertexWord + i * per_vertex + 2 * d);
      in->coordinate[i][d] = v;
      in->base[i][d] = v;
    }
  in->count = count;
}

}  // namespace

void StrokeCurve2d(ElementView element, PointList* points) {
  CurveInput in;
  ReadElementVertices(element, 2, &in);
  Interpolate(in, Output::kIntXY, points);
}

void StrokeCurve3d(ElementView element, PointList* points) {
  CurveInput in;
  ReadElementVertices(element, 3, &in);
  Interpolate(in, Output::kIntXYZ, points);
}

void StrokeV8Curve2d(const double (*vertices)[2], int count, PointList* points) {
  if (!vertices || count < 1 || count > kMaxCurveVertices) return;
  CurveInput in;
  in.dimensions = 2;
  in.count = count;
  for (int i = 0; i < count; ++i)
    for (int d = 0; d < 2; ++d) {
      // Differences from the truncated coordinates; each span starts at the exact point.
      double v = std::isfinite(vertices[i][d]) ? std::trunc(vertices[i][d]) : 0;
      in.coordinate[i][d] = v;
      in.base[i][d] = std::isfinite(vertices[i][d]) ? vertices[i][d] : 0;
    }
  Interpolate(in, Output::kIntXY, points);
}

void StrokeV8Curve3d(const Point3d* vertices, int count, PointList* points) {
  if (!vertices || count < 1 || count > kMaxCurveVertices) return;
  CurveInput in;
  in.dimensions = 3;
  in.count = count;
  for (int i = 0; i < count; ++i) {
    const double p[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
    for (int d = 0; d < 3; ++d) {
      if (!std::isfinite(p[d])) return;
      in.coordinate[i][d] = in.base[i][d] = p[d];
    }
  }
  Interpolate(in, Output::kDoubleXYZ, points);
}

}  // namespace krt
