// The browser plug-in: its three entry points, the functions the browser calls for each embed,
// the window procedure it puts on the embed's window and its requests to the browser.
#pragma once

#include <cstdint>
#include <string>

#include "platform/plugin_api/plugin_api.h"
#include "platform/window/window.h"

namespace krt::plugin {

using platform::Npp;
using platform::NpError;

// The bodies of NP_GetEntryPoints, NP_Initialize and NP_Shutdown.
NpError GetEntryPoints(platform::PluginFunctions* functions);
NpError InitializePlugin(platform::BrowserFunctions* functions);
NpError ShutdownPlugin();

NpError NPP_Initialize();
void NPP_Shutdown();
NpError NPP_New(const char* mime_type, Npp instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], platform::NpSavedData* saved);
NpError NPP_Destroy(Npp instance, platform::NpSavedData** saved);
NpError NPP_SetWindow(Npp instance, platform::NpWindow* window);
NpError NPP_NewStream(Npp instance, const char* type, platform::NpStream* stream, bool seekable,
                      uint16_t* stream_type);
int32_t NPP_WriteReady(Npp instance, platform::NpStream* stream);
int32_t NPP_Write(Npp instance, platform::NpStream* stream, int32_t offset, int32_t length, void* buffer);
NpError NPP_DestroyStream(Npp instance, platform::NpStream* stream, platform::NpReason reason);
void NPP_StreamAsFile(Npp instance, platform::NpStream* stream, const char* file_name);
void NPP_Print(Npp instance, platform::NpPrint* print);
void NPP_URLNotify(Npp instance, const char* url, platform::NpReason reason, void* notify_data);
void* NPP_GetJavaClass();

// Installed on the embed's window by PluginInstance::AttachWindow.
platform::LRESULT PluginWindowProc(platform::Window window, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
// A left-button data point at the position in lParam: records the press, then the data-point slot.
void PluginDataPoint(int instance, platform::Window window, platform::WPARAM wParam, platform::LPARAM lParam);
// A reset from the mouse at the position in lParam, when the command has a reset slot.
void PluginResetPoint(int instance, platform::Window window, platform::WPARAM wParam, platform::LPARAM lParam);

// Invalidates the window that got the last message, erasing its background.
void InvalidatePluginWindow();
// The about box's dialog procedure: OK and Cancel end it with 1.
platform::LRESULT PluginAboutDialogProc(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);

// The plug-in's bodies of the engine's host operations.
void InstallPluginHost();
// Marks the embed as waiting for an answer and asks the browser for the URL with no target: the
// answer comes back as a new stream to the same embed.
int PluginRequestUrl(int instance, const std::string& url);
// NPN_GetURL for the instance's embed (target empty: none). A URL with a scheme other than http
// or https is refused with the status error "URL refused"; without a browser or an embed the
// request is dropped (1).
NpError RequestBrowserUrl(int instance, const std::string& url, const std::string& target);
// Whether a page may hand the URL to the browser: no scheme, or http or https.
bool IsAllowedBrowserUrl(const std::string& url);

}  // namespace krt::plugin
