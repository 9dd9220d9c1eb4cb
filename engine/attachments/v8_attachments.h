// What the V8 reader hands to the attachments: the rasters and references a V8 design's
// control stream names.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

struct AttachedFileNode;
struct FileBlock;

// The placement fields of a V8 reference record, in the record's order.
struct V8ReferencePlacement {
  RotationMatrix Rotation;
  double Scale = 1.0;
  Point3d First;   // the reference's own point
  Point3d Second;  // where it lands in the master
  double Value = 0;
  uint16_t Word360 = 0, Word366 = 0;
  std::vector<uint8_t> Block;  // the record's bytes from 368 on
  uint32_t Word44 = 0;
};

// Attaches a V8 design's reference (logical name kept to 22 characters, description to 42);
// the node, an existing one of the same file and logical name, or null when the file cannot be
// found (it says so).
AttachedFileNode* AttachV8Reference(int instance, const char* file_name, const char* logical,
                                    const char* description, const V8ReferencePlacement& placement,
                                    FileBlock* file);

// Attaches a raster a drawing or V8 design names, over the rectangle from the origin to origin
// plus width and height (copied to rectangle when given); the two names are not kept. A V8
// design's records give no more than that: the rest stays 0 (not inverted, the rectangle's
// width fixing the pixel size, nothing written). The node, or null when there is no name; a
// raster that cannot be found or opened stays listed, unplaced, and says so.
AttachedFileNode* AttachRasterImage(int instance, const char* file_name, const char* description,
                                    const char* logical, const Point3d& origin, double width,
                                    double height, double* rectangle = nullptr, int invert = 0,
                                    int mode = 0, int write = 0, const uint8_t* package_data = nullptr,
                                    uint32_t package_size = 0, const double* matrix16 = nullptr);

}  // namespace krt
