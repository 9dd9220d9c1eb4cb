// A started plug-in with a browser that records what the plug-in asks of it, a window for its
// embeds, and a check at the end that the plug-in left no window, GDI object or file behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_sink.h"
#include "platform/gdi/gdi.h"
#include "platform/plugin_api/plugin_api.h"
#include "platform/system/files.h"
#include "platform/window/window.h"
#include "plugin/plugin_calls.h"

namespace krt::test {

struct BrowserCall {
  platform::Npp npp = nullptr;
  std::string url;
  std::string target;  // "-" for none
  bool operator==(const BrowserCall&) const = default;
};

// What the recording browser was asked, and the WM_USER messages its windows got.
std::vector<BrowserCall>& BrowserCalls();
std::vector<std::pair<uint32_t, platform::LPARAM>>& WindowRequests();
platform::BrowserFunctions RecordingBrowser(uint16_t version = 9);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new embed (attributes as name, value pairs); its NPP lives as long as the test.
  platform::Npp NewEmbed(const std::vector<std::pair<std::string, std::string>>& attributes = {},
                         uint16_t mode = platform::NP_EMBED);
  platform::Window NewWindow(int width = 320, int height = 240);
  void Show(platform::Npp npp, platform::Window window);
  PluginInstance* Embed(platform::Npp npp) { return static_cast<PluginInstance*>(npp->plugin_data); }
  int InstanceOf(platform::Npp npp) { return Embed(npp)->EngineInstance; }
  // Streams the bytes in blocks; announced gives the stream its length. The number of the block
  // during which the design opened (from 1), 0 when it did not; the stream is left open unless
  // reason is given.
  int Stream(platform::Npp npp, const std::string& bytes, size_t block, bool announced,
             const char* url = "http://127.0.0.1/design.dgn", int reason = platform::NPRES_DONE);

  platform::PluginFunctions functions_;
  platform::BrowserFunctions browser_;
  std::vector<std::unique_ptr<platform::NppRecord>> npps_;
  std::vector<platform::Window> windows_;

 private:
  size_t os_handles_ = 0, gdi_objects_ = 0, windows_live_ = 0;
};

// A small design of lines made by the design builder, big enough for the probe.
std::string SmallDesign();

}  // namespace krt::test
