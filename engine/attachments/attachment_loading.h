// What the load pass asks of the attachments when it meets a reference or raster element.
#pragma once

#include <cstdint>

namespace krt {

struct InstanceRecord;
struct FileBlock;
struct AttachedFileNode;

// Attaches the reference file a reference attachment element (type 5 level 9 or type 66
// level 5) describes; number counts the attachments of the pass from 1. 0 when attached.
int AttachReferenceFile(InstanceRecord* record, const uint16_t* element, int number,
                        int32_t position, FileBlock* file);
// Attaches the raster a raster attachment element (type 90) names, or colours the raster
// attached before it from its component element; the new node, or null.
AttachedFileNode* AttachRasterFile(int instance, const uint16_t* element, int32_t position,
                                   FileBlock* file);

}  // namespace krt
