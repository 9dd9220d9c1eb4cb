// What the load pass asks of the attachments when it meets a reference or raster element.
#pragma once

#include <cstdint>

#include "engine/attachments/reference_attach.h"

namespace krt {

struct InstanceRecord;
struct FileBlock;
struct AttachedFileNode;

// Attaches the raster a raster attachment element (type 90) names, or colours the raster
// attached before it from its component element; the new node, or null.
AttachedFileNode* AttachRasterFile(int instance, const uint16_t* element, int32_t position,
                                   FileBlock* file);

}  // namespace krt
