/* What passes between the engine and a format plug-in, a shared library "plg*.so" in the
 * engine's install directory. A plug-in exports these entry points with C linkage, links
 * nothing of the engine and never sees a handle of it: PlgDrawFile paints into a plain 32-bit
 * surface that the engine fills from the view before the call and copies back after it.
 * Every entry point but PlgFileExtensions may be missing; the step that needs it is skipped. */
#ifndef KRT_FORMAT_PLUGIN_ABI_H
#define KRT_FORMAT_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixels 0x00RRGGBB, rows top first, stride in bytes. Pixel (x, y) of the view is
 * pixels[y * stride / 4 + x]; the surface reaches from (0, 0) to (width, height). */
typedef struct KrtPlgSurface {
  uint32_t* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
} KrtPlgSurface;

/* View pixels; right and bottom are outside the rectangle. */
typedef struct KrtPlgRect {
  int32_t left, top, right, bottom;
} KrtPlgRect;

/* Rectangles of six doubles are low x, y, z, then high x, y, z, in the plug-in's world. */

/* Fills the buffer (size bytes, 260) with the served extensions, "|"-separated ("*.abc | xyz"),
 * terminated within the buffer. */
typedef void (*PlgFileExtensionsProc)(char* buffer, int32_t size);
typedef void (*PlgOpenFileProc)(int32_t instance, const char* file_name);
typedef void (*PlgCloseFileProc)(int32_t instance, const char* file_name);
/* Paints the area of the last PlgPan into the rectangle of the surface. */
typedef void (*PlgDrawFileProc)(KrtPlgSurface* surface, const KrtPlgRect* rectangle);
typedef void (*PlgGetExtentsProc)(int32_t instance, double* extents);
typedef void (*PlgPixelToWorldProc)(int32_t instance, int32_t x, int32_t y, double* world, void* extra);
typedef void (*PlgPanProc)(int32_t instance, const double* range);
typedef void (*PlgFitProc)(int32_t instance, double* range);

#ifdef __cplusplus
}
#endif

#endif
