// The three exports of libnpmorvane.so; everything else inside the library stays hidden.
#include "plugin/plugin_calls.h"

extern "C" {

platform::NpError NP_GetEntryPoints(platform::PluginFunctions* functions) {
  return krt::plugin::GetEntryPoints(functions);
}

platform::NpError NP_Initialize(platform::BrowserFunctions* functions) {
  return krt::plugin::InitializePlugin(functions);
}

platform::NpError NP_Shutdown() { return krt::plugin::ShutdownPlugin(); }

}  // extern "C"
