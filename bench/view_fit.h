// The instance's current view as a window of that size, fitted to the design's extents.
#pragma once

#include <string>

#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_services.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"

namespace krt::bench {

inline void FitViewToExtents(int instance, int width, int height) {
  krt::InstanceRecord* r = krt::GetInstanceRecord(instance);
  krt::ViewRecord* view = r->Views[r->CurrentView].get();
  view->PixelRect[2] = width;
  view->PixelRect[3] = height;
  double range[6];
  krt::ComputeFileExtents(instance, 0, range, 0, nullptr);
  krt::FitViewToRange(instance, range);
}

// The 2D design opened read-only into a new instance, prepared, and its view fitted in a window
// of that size; 0 when it did not open.
inline int OpenFittedDesign(const std::string& path, int width, int height) {
  const int instance = krt::AllocateInstance();
  if (krt::OpenInstance(instance, path.c_str(), krt::kKindDgn2d, -1, krt::kFileModeReadOnly, nullptr) !=
          instance ||
      krt::PrepareActiveDesign(instance) != 0)
    return 0;
  FitViewToExtents(instance, width, height);
  return instance;
}

}  // namespace krt::bench
