// The linkage identify tool: an identified element's linkage words sent to the container, its
// database linkage followed, or all its linkages handed to the add-on library.
#pragma once

namespace krt {

struct ToolEvent;

// StartLinkageIdentify stands with the other numbered commands (command_starts.h).
inline constexpr int kLinkageIdentifyLocateMode = 7;
inline constexpr int kLinkageIdentifyAll = -1;
inline constexpr int kLinkageRawDataCode = 1;
// Error codes the container hears.
inline constexpr int kNoLinkageOnElement = 1000;
inline constexpr int kLinkageNumberMissing = 1002;
// LoadLinkageAddon: the library could not be loaded.
inline constexpr int kAddonNotLoaded = -4;

// The accept slot of the tool: the element drawn normally again, the stored request run on it
// and the tool started again with the same request.
int LinkageIdentifyAccept(ToolEvent& event);
// The request on the instance's current element: mode kLinkageIdentifyRaw sends the raw words,
// number kLinkageIdentifyAll hands them to the add-on, any other number follows that linkage.
void RunLinkageIdentify(int instance, int mode, int number);
// The add-on library from the engine module's own directory, loaded once; 0 (also when it has
// no entry), or kAddonNotLoaded with the error shown.
int LoadLinkageAddon();

}  // namespace krt
