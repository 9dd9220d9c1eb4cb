// Proxy graphics: the graphics stream an entity carries for the kinds the kit has no drawing of
// (lines, polygons, circles and arcs, meshes, shells and texts, within the stream's model
// transforms), drawn through a pen of the walk's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dwgkit/regen_geometry.h"

namespace platform::dwgkit::regen {

class GraphicsPen {
 public:
  virtual ~GraphicsPen() = default;
  // The output, for the segments of the stream's arcs.
  virtual const Sink& Output() const = 0;
  virtual void Line(const std::vector<Vec>& pts, const Xf& xf, bool closed = false) = 0;
  virtual void Fill(const std::vector<Vec>& pts, const Xf& xf) = 0;
  virtual void Infinite(Vec p, Vec d, bool ray) = 0;
  virtual void Colour(int colour) = 0;
  // One line of the kit's font's codes along the place's axes, scaled by sx and sy.
  virtual void Text(const std::vector<int>& codes, const Xf& place, double sx, double sy, double oblique) = 0;
};

class GraphicsStream {
 public:
  // own_colours: the stream's colour entries are followed (not when a highlight colours all).
  GraphicsStream(GraphicsPen& pen, int entity_colour, bool own_colours)
      : pen_(pen), entity_colour_(entity_colour), own_colours_(own_colours) {}
  // False when the stream draws nothing.
  bool Draw(const uint8_t* b, size_t n, const Xf& entity_xf);

 private:
  bool Mesh(const uint8_t* b, size_t d, size_t end, const Xf& xf);
  bool Shell(const uint8_t* b, size_t d, size_t end, const Xf& xf, bool fill);
  static bool Point(const uint8_t* b, size_t at, size_t end, std::vector<Vec>* out);
  static bool String(const uint8_t* b, size_t* at, size_t end, bool wide, std::string* out);
  bool Text(const uint8_t* b, size_t d, size_t end, const Xf& xf, size_t type);

  GraphicsPen& pen_;
  int entity_colour_;
  bool own_colours_;
};

}  // namespace platform::dwgkit::regen
