// Services of the attachments that later work fills in.
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_drawers.h"

namespace krt {

// Plug-in loading is not there yet, so no plug-in file can be drawn: nothing to draw.
int DrawPluginFile(RasterAttachment*, InstanceRecord*) { return kRasterNothingToDraw; }

// Plug-in loading is not there yet: no plug-in is loaded.
void LoadFormatPlugins(const std::string&) {}
// Nothing was loaded.
void UnloadFormatPlugins() {}
// No plug-in is loaded, so the table is empty.
int GetPluginCount() { return 0; }
// The table is empty: every n is outside it.
int GetPluginInfo(int, std::string*, std::string*) { return -1; }
// No plug-in can open the file: no extents.
int GetPluginRasterSize(int, const char*, int, int32_t*, int32_t*) { return -1; }
// No format plug-in is loaded yet, so no plug-in file object exists to free.
void FreePluginRasterFile(PluginRasterFile*) {}

}  // namespace krt
