// The stream sink: a design file or a server package that reaches an instance in blocks (the
// browser's stream of an embed, or a URL download) is collected in the instance's stream store
// and, once complete, opened as its document; the host window is told, the menus are built,
// the start-up macro's OnLoad runs and the URL parameters are applied.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/lzss.h"
#include "platform/window/window.h"

namespace krt {

class StreamStore;

// The message the receiver's window gets once the document is open (lParam the instance).
inline constexpr uint32_t kDocumentOpenedMessage = platform::WM_USER + 4;
inline constexpr int kReceivedOpenMode = 2;
inline constexpr char kMismatchText[] = "Client/Server Software mismatch";
inline constexpr char kMismatchCaption[] = "Requires Quilla Version 60 or greater";
inline constexpr uint16_t kMismatchWord0 = 0x423E;
inline constexpr uint16_t kMismatchWord1 = 0x002A;
inline constexpr int kMismatchRecordSize = 88;
// Where the first entry's name lies in a package, and how many characters it has.
inline constexpr int32_t kFirstEntryNameOffset = 1840;
inline constexpr int32_t kFirstEntryNameChars = 255;
// Where the header says the options were set at the server.
inline constexpr int32_t kOptionsAtServerOffset = 1260;

// Results of OpenReceivedDesign.
inline constexpr int kReceivedNoName = -1;
inline constexpr int kReceivedKindRefused = -1;
inline constexpr int kReceivedEmptyName = -2;

// One receiver: a plug-in embed, or one URL download.
class PluginInstance {
 public:
  // autostart and loop are not kept. The instance's StreamArriving becomes 1.
  PluginInstance(int autostart, int loop, int16_t mode, void* browser_instance, int engine_instance);
  // Lets go of the store it filled (also from the instance record) and of the window's
  // subclassing.
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Puts proc on the window in place of its own, which is kept, and names this object in the
  // window's property "this ptr".
  void AttachWindow(platform::Window window, platform::WindowProc proc);
  platform::WindowProc GetPreviousWindowProc() const { return PreviousProc; }
  platform::Window GetWindow() const { return Window; }

  platform::WindowProc PreviousProc = nullptr;
  int16_t Mode = 0;
  platform::Window Window;
  void* BrowserInstance = nullptr;
  int32_t StreamState = 0;
  int32_t EngineInstance = 0;
  int32_t DocumentOpened = 0;
  // Set when the design opens: the first paint that knows the window fits the design to it.
  int32_t FitPending = 0;
  int32_t PluginFlag = 0;
  int32_t IsPackage = 0;
  int32_t Download = 0;
  std::array<uint8_t, 1816> HeaderCopy{};
  StreamStore* Store = nullptr;
  // The store is the instance's (its Streams) from here on.
  bool StoreInstalled = false;
  LzssCodec Codec;
  std::array<int32_t, 3> PluginFields{};
};

// Consumes one block; always the block's length.
int32_t ReceiveDesignStream(PluginInstance* receiver, int32_t total, const char* url, int32_t offset,
                            int32_t length, const void* data);
// 0, -1 without a name or for a kind it does not open, -2 for an empty name.
int OpenReceivedDesign(int instance, const char* name, int kind, int open_mode, platform::Window window,
                       StreamStore* store);
// Fills the one process-wide mismatch record.
const uint8_t* MakeMismatchRecord(int32_t number);

}  // namespace krt
