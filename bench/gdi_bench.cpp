// The rasterizer is on the redraw road: a view redraw is many short lines and some filled
// polygons into a back buffer. These measure both on a 1600 x 1200 bitmap.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/gdi/gdi.h"

namespace {

using namespace platform;

struct BackBuffer {
  BackBuffer() {
    dc = CreateCompatibleDC(DcHandle());
    BitmapInfoHeader info;
    info.width = 1600;
    info.height = -1200;
    info.bitCount = 32;
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits);
    old = SelectObject(dc, bitmap);
  }
  ~BackBuffer() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DcHandle dc;
  BitmapHandle bitmap, old;
};

// 1,000,000 random lines up to 32 pixels long, half of them reaching past the bitmap's edges.
void BM_MillionShortLines(benchmark::State& state) {
  BackBuffer bb;
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> x(-16, 1615), y(-16, 1215), d(-32, 32);
  std::vector<Point> ends(2000000);
  for (size_t i = 0; i < ends.size(); i += 2) {
    ends[i] = Point{x(rng), y(rng)};
    ends[i + 1] = Point{ends[i].x + d(rng), ends[i].y + d(rng)};
  }
  PenHandle pen = CreatePen(PS_SOLID, 0, RgbColor(200, 30, 60));
  PenHandle oldPen = SelectObject(bb.dc, pen);
  SetROP2(bb.dc, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (size_t i = 0; i < ends.size(); i += 2) {
      MoveTo(bb.dc, ends[i].x, ends[i].y);
      LineTo(bb.dc, ends[i + 1].x, ends[i + 1].y);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
  SelectObject(bb.dc, oldPen);
  DeleteObject(pen);
}
BENCHMARK(BM_MillionShortLines)->Arg(R2_COPYPEN)->Arg(R2_XORPEN)->Unit(benchmark::kMillisecond);

// 100,000 random polygons of 3 to 8 vertices within 64 x 64 boxes, filled and outlined.
void BM_HundredThousandPolygons(benchmark::State& state) {
  BackBuffer bb;
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> x(-32, 1600), y(-32, 1200), off(0, 63), n(3, 8);
  std::vector<Point> pts;
  std::vector<int> counts(100000);
  for (int& c : counts) {
    c = n(rng);
    int bx = x(rng), by = y(rng);
    for (int k = 0; k < c; ++k) pts.push_back(Point{bx + off(rng), by + off(rng)});
  }
  BrushHandle brush = CreateSolidBrush(RgbColor(20, 120, 220));
  BrushHandle oldBrush = SelectObject(bb.dc, brush);
  if (state.range(0) == 0) SelectObject(bb.dc, PenHandle::From(GetStockObject(NULL_PEN)));
  SetPolyFillMode(bb.dc, WINDING);
  for (auto _ : state) {
    const Point* p = pts.data();
    for (int c : counts) {
      Polygon(bb.dc, p, c);
      p += c;
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  SelectObject(bb.dc, oldBrush);
  DeleteObject(brush);
}
BENCHMARK(BM_HundredThousandPolygons)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same polygons' lines drawn with a 5-pixel pen: the filled-outline path.
void BM_WideLines(benchmark::State& state) {
  BackBuffer bb;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> x(0, 1600), y(0, 1200), d(-32, 32);
  std::vector<Point> ends(200000);
  for (size_t i = 0; i < ends.size(); i += 2) {
    ends[i] = Point{x(rng), y(rng)};
    ends[i + 1] = Point{ends[i].x + d(rng), ends[i].y + d(rng)};
  }
  LogBrush lb{BS_SOLID, RgbColor(0, 0, 0), 0};
  PenHandle pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 5, lb);
  PenHandle oldPen = SelectObject(bb.dc, pen);
  for (auto _ : state) {
    for (size_t i = 0; i < ends.size(); i += 2) {
      MoveTo(bb.dc, ends[i].x, ends[i].y);
      LineTo(bb.dc, ends[i + 1].x, ends[i + 1].y);
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  SelectObject(bb.dc, oldPen);
  DeleteObject(pen);
}
BENCHMARK(BM_WideLines)->Unit(benchmark::kMillisecond);

}  // namespace
