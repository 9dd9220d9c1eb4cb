// Format plug-ins: shared libraries "plg*.so" in the engine's install directory that serve
// files of formats the engine does not read itself. A plug-in declares its extensions; a file
// of plug-in n has kind 50 + n and is opened, measured, panned, fitted and drawn only through
// the plug-in's entry points (format_plugin_abi.h). Loading, the table and the engine's side of
// each open plug-in file (PluginRasterFile) live here; the services the rest of the engine calls
// (LoadFormatPlugins, GetPluginInfo, ...) are declared with the raster attachments.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/attachments/format_plugin_abi.h"
#include "engine/core/system_layer.h"
#include "platform/system/modules.h"

namespace krt {

struct AttachedFileNode;
struct RasterAttachment;
struct InstanceRecord;

inline constexpr int kPluginSlots = 24;
// Display takes kinds 50-60 for plug-in files, placement and pixel conversion 50-59, and 65-67
// are Intergraph rasters: ten plug-ins are all the kinds can tell apart.
inline constexpr int kMaxLoadedPlugins = 10;
inline constexpr int kPluginExtensionBytes = 260;
inline constexpr char kPluginPattern[] = "plg*.so";

struct PluginSlot {
  platform::LoadedModule Module;
  std::string Path;
  std::string Extensions;
  PlgOpenFileProc OpenFile = nullptr;
  PlgCloseFileProc CloseFile = nullptr;
  PlgDrawFileProc DrawFile = nullptr;
  PlgGetExtentsProc GetExtents = nullptr;
  PlgPixelToWorldProc PixelToWorld = nullptr;
  PlgPanProc Pan = nullptr;
  PlgFitProc Fit = nullptr;
};

struct FormatPluginTable {
  std::array<PluginSlot, kPluginSlots> Slots;
  int Count = 0;
  bool Loaded = false;
};

// The engine's side of one open plug-in file; its constructor opens the file in the plug-in and
// its destructor closes it, so the two calls always pair.
class PluginRasterFile {
 public:
  PluginRasterFile(int instance, const char* file_name, int kind);
  ~PluginRasterFile();
  PluginRasterFile(const PluginRasterFile&) = delete;
  PluginRasterFile& operator=(const PluginRasterFile&) = delete;

  // The client rectangle from the instance's current view.
  void UpdateClientRect();
  // Orders the corners, then hands the rectangle to the plug-in.
  void Pan(const double range[6]);
  // The plug-in's whole-file rectangle, panned to and set as the current view's area.
  void Fit();
  // The view's conversion of a pixel (after the plug-in was told); 0, or -1 without a view.
  int PixelToWorld(int x, int y, double out[3], void* extra);
  // The plug-in's extents into out when the instance has a current view.
  void GetExtents(double out[6]);
  // High minus low of the plug-in's extents in x and y; 0 without the entry point.
  double GetWorldWidth();
  double GetWorldHeight();
  // Draws the node's attachment into the current view; 0.
  int Draw(AttachedFileNode* node);

  int Kind() const { return kind_; }
  const double* Extents() const { return extents_; }
  const int32_t* ClientRect() const { return client_; }

 private:
  // The loaded slot, or null when the table no longer holds it.
  const PluginSlot* Slot() const;
  void AskExtents(double out[6]) const;
  void DrawThroughSurface(const PluginSlot& slot, InstanceRecord* r, const KrtPlgRect& rect);

  int owner_ = 0;
  int slot_ = -1;
  int kind_ = 0;
  char name_[kMaxPath] = {};
  int32_t client_[4] = {};
  double extents_[6] = {};
};

// The engine's plug-in file for a kind 50-59 file, or null for another kind or no memory.
PluginRasterFile* CreatePluginRasterFile(int instance, const char* file_name, int kind);

}  // namespace krt
