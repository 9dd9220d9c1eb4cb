/*
 * Turns what a V8 design names into attachments. A reference's names and placement are repacked
 * into a ReferenceValues, with the strings cut to length and both origins reduced to 32-bit whole
 * units, and handed to AttachReferenceFromV8; a raster goes on with its arguments as given once
 * the instance number has become a record.
 */
#include "engine/attachments/v8_attachments.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_attachment.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"

namespace krt {

namespace {

// Clamps before the cast, because converting a double outside the int32_t range is undefined: 3e9
// gives 2147483647, -2.9 gives -2, NaN and the infinities give 0.
int32_t Whole(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

}  // namespace

AttachedFileNode* AttachV8Reference(int instance, const char* file_name, const char* logical,
                                    const char* description, const V8ReferencePlacement& p,
                                    FileBlock* file) {
  if (!file_name || !*file_name) return nullptr;
  ReferenceValues v;
  v.name = file_name;
  // A null string counts as empty, since std::string cannot be built from a null pointer.
  v.logical = std::string(logical ? logical : "").substr(0, kLogicalNameChars);
  v.description = std::string(description ? description : "").substr(0, kDescriptionChars);
  v.matrix = p.Rotation;
  // A scale the record does not give (or cannot give) leaves the reference at full size.
  v.scale = std::isfinite(p.Scale) && p.Scale > 0 ? p.Scale : 1.0;
  v.reference_origin[0] = Whole(p.First.x);
  v.reference_origin[1] = Whole(p.First.y);
  v.reference_origin[2] = Whole(p.First.z);
  v.master_origin[0] = Whole(p.Second.x);
  v.master_origin[1] = Whole(p.Second.y);
  v.master_origin[2] = Whole(p.Second.z);
  v.file = file;
  v.kind_hint = kKindV8_2d;
  return AttachReferenceFromV8(instance, v, nullptr, 0);
}

AttachedFileNode* AttachRasterImage(int instance, const char* file_name, const char* /*description*/,
                                    const char* /*logical*/, const Point3d& origin, double width, double height,
                                    double* rectangle, int invert, int mode, int write,
                                    const uint8_t* package_data, uint32_t package_size, const double* matrix16) {
  // The record as first argument selects the other overload, so this is no recursion.
  return AttachRasterImage(GetInstanceRecord(instance), file_name, origin, width, height, rectangle, invert, mode,
                           write, package_data, package_size, matrix16);
}

}  // namespace krt
