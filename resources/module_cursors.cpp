// The module's own cursors: the placement, delete, identify and dynamics cursors of the tools and
// the dynamic pan and zoom cursors. Each is drawn as black strokes with a white rim so that it
// shows on any view background.
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "resources/module_resources.h"

namespace krt {

namespace {

constexpr int kSize = 32;

class CursorCanvas {
 public:
  void Set(int x, int y) {
    if (x >= 0 && x < kSize && y >= 0 && y < kSize) ink_[y][x] = true;
  }
  void Line(int x0, int y0, int x1, int y1) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
      Set(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  void Box(int left, int top, int right, int bottom) {
    Line(left, top, right, top);
    Line(right, top, right, bottom);
    Line(right, bottom, left, bottom);
    Line(left, bottom, left, top);
  }
  void Circle(int cx, int cy, int r) {
    for (int x = 0, y = r, d = 3 - 2 * r; x <= y; ++x) {
      for (auto [px, py] : {std::pair{x, y}, {y, x}, {-x, y}, {-y, x}, {x, -y}, {y, -x}, {-x, -y}, {-y, -x}})
        Set(cx + px, cy + py);
      if (d > 0) d += 4 * (x - y--) + 10;
      else d += 4 * x + 6;
    }
  }
  // Ink is black; the transparent pixels next to it become the white rim.
  void Into(CursorResource* out) const {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        bool rim = false;
        for (int ny = y - 1; ny <= y + 1; ++ny)
          for (int nx = x - 1; nx <= x + 1; ++nx)
            if (nx >= 0 && nx < kSize && ny >= 0 && ny < kSize && ink_[ny][nx]) rim = true;
        int byte = y * 4 + x / 8, bit = 0x80 >> (x % 8);
        if (ink_[y][x]) continue;  // AND 0, XOR 0: black
        if (rim) out->xorPlane[byte] |= bit;  // AND 0, XOR 1: white
        else out->andPlane[byte] |= bit;  // transparent
      }
  }

 private:
  bool ink_[kSize][kSize] = {};
};

CursorResource Make(uint32_t id, int hotX, int hotY, void (*draw)(CursorCanvas&)) {
  CursorResource r{};
  r.id = id;
  r.hotX = hotX;
  r.hotY = hotY;
  CursorCanvas canvas;
  draw(canvas);
  canvas.Into(&r);
  return r;
}

void Arrowhead(CursorCanvas& c, int tipX, int tipY, int dx, int dy) {
  // Two strokes back from the tip, at right angles to each other.
  c.Line(tipX, tipY, tipX - 3 * dx + 3 * dy, tipY - 3 * dy + 3 * dx);
  c.Line(tipX, tipY, tipX - 3 * dx - 3 * dy, tipY - 3 * dy - 3 * dx);
}

const std::vector<CursorResource>& Cursors() {
  static const std::vector<CursorResource> cursors = {
      // Placement: a full cross hair.
      Make(2, 15, 15, [](CursorCanvas& c) {
        c.Line(1, 15, 29, 15);
        c.Line(15, 1, 15, 29);
      }),
      // Delete: a cross hair with a struck-out box at its centre.
      Make(4, 15, 15, [](CursorCanvas& c) {
        c.Line(1, 15, 29, 15);
        c.Line(15, 1, 15, 29);
        c.Box(11, 11, 19, 19);
        c.Line(11, 11, 19, 19);
        c.Line(19, 11, 11, 19);
      }),
      // Identify: a cross hair broken by the locate box.
      Make(0x21, 15, 15, [](CursorCanvas& c) {
        c.Line(1, 15, 10, 15);
        c.Line(20, 15, 29, 15);
        c.Line(15, 1, 15, 10);
        c.Line(15, 20, 15, 29);
        c.Box(11, 11, 19, 19);
      }),
      // Dynamics: a short cross hair with a dot at the point being dragged.
      Make(0x22, 15, 15, [](CursorCanvas& c) {
        c.Line(5, 15, 12, 15);
        c.Line(18, 15, 25, 15);
        c.Line(15, 5, 15, 12);
        c.Line(15, 18, 15, 25);
        c.Set(15, 15);
      }),
      // Dynamic pan: arrows in the four directions.
      Make(1976, 15, 15, [](CursorCanvas& c) {
        c.Line(3, 15, 27, 15);
        c.Line(15, 3, 15, 27);
        Arrowhead(c, 27, 15, 1, 0);
        Arrowhead(c, 3, 15, -1, 0);
        Arrowhead(c, 15, 3, 0, -1);
        Arrowhead(c, 15, 27, 0, 1);
      }),
      // Dynamic zoom: a magnifier, the hot spot at the centre of its glass.
      Make(1977, 11, 11, [](CursorCanvas& c) {
        c.Circle(11, 11, 8);
        c.Line(8, 11, 14, 11);
        c.Line(11, 8, 11, 14);
        for (int i = 0; i < 2; ++i) c.Line(17 + i, 17, 28 + i, 28);
      }),
  };
  return cursors;
}

}  // namespace

const CursorResource* FindCursorResource(uint32_t id) {
  for (const CursorResource& r : Cursors())
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace krt
