// Look-ups of the instance's attached references and rasters by their number.
#pragma once

namespace krt {

struct AttachedFileNode;

inline constexpr int kLookupReferences = 0;
inline constexpr int kLookupRasters = 1;

// The n-th (1-based) node of the instance holding a reference (mode 0) or a raster (mode 1);
// null when there is none.
AttachedFileNode* GetAttachedFileNode(int instance, int number, int mode);

}  // namespace krt
