// One-pass colour mapping of decoded JPEG rows to palette indices: a fixed cube of equally
// spaced levels per component with Floyd-Steinberg error diffusion, rows taken in alternating
// directions. The cube, the levels, the breakpoints and the error arithmetic are those of
// libjpeg's own one-pass quantiser, so the indices and the palette are the ones it gives; the
// components of a pixel are diffused together in one sweep, where the library sweeps each
// component's row on its own, which is what makes a large picture cheap to map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krt {

class CubeQuantizer {
 public:
  // components: 1 (grey) or 3 (red, green, blue in that order). colours: the most the palette
  // may hold. False when the cube cannot be made (fewer than 2 levels a component).
  bool Begin(int components, int colours, int32_t width);
  int Colours() const { return colours_; }
  // The value of the component of palette entry i.
  uint8_t MapValue(int component, int i) const { return map_[component][static_cast<size_t>(i)]; }
  // Maps one row of width pixels of interleaved components; the next row runs the other way.
  void MapRow(const uint8_t* in, uint8_t* out);

 private:
  template <int N>
  void Sweep(const uint8_t* in, uint8_t* out, bool backwards);

  int components_ = 0;
  int colours_ = 0;
  int32_t width_ = 0;
  bool odd_row_ = false;
  std::vector<uint8_t> map_[3];
  // For each component and each value + error from -256 to 511: the error left after the
  // value is clamped and mapped to its level, seven sixteenths of it (owed to the next pixel
  // of the row), and the component's share of the index. One table for all components, so
  // that the sweep holds one pointer.
  struct Cell {
    int16_t left;
    int16_t ahead;
    uint8_t code;
    uint8_t unused[3];
  };
  std::vector<Cell> cells_;
  // Sixteenths of error each pixel of the current row receives from the row above, and the
  // errors the row leaves (a zero column at each end); components interleaved.
  std::vector<int32_t> incoming_;
  std::vector<int32_t> left_;
};

}  // namespace krt
