// Services of the attachments that later work fills in.
#include "engine/attachments/file_probe.h"

namespace krt {

// The BMP, JPEG, TIFF and PCX readers are not there yet: their sizes stay 0.
int ProbeRasterDetails(int, const char*, const uint8_t*, int32_t, FileTypeInfo*) { return -1; }

}  // namespace krt
