// The plug-in's three entry points: the function tables they fill and check, the version rules
// of the browser's table, the engine's start and end, and what the built library exports.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_state.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_fixture.h"

namespace krt {
namespace {

namespace p = platform;
using test::RecordingBrowser;

// Both calls must fail before anything is set up, which is why no ShutdownPlugin follows here.
TEST(PluginEntryPoints, NullTablesAreRefusedAndStartNothing) {
  EXPECT_EQ(plugin::GetEntryPoints(nullptr), p::NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(plugin::InitializePlugin(nullptr), p::NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_FALSE(EngineStateExists());
}

// Each slot is compared with the address of its own function, so two entries that were swapped
// fail here even if their signatures would let them compile.
TEST(PluginEntryPoints, ThePluginTableGetsVersionNineAndItsNineEntries) {
  p::PluginFunctions f;
  ASSERT_EQ(plugin::GetEntryPoints(&f), p::NPERR_NO_ERROR);
  EXPECT_EQ(f.version, 9);
  EXPECT_EQ(f.newp, &plugin::NPP_New);
  EXPECT_EQ(f.destroy, &plugin::NPP_Destroy);
  EXPECT_EQ(f.setwindow, &plugin::NPP_SetWindow);
  EXPECT_EQ(f.newstream, &plugin::NPP_NewStream);
  EXPECT_EQ(f.destroystream, &plugin::NPP_DestroyStream);
  EXPECT_EQ(f.asfile, &plugin::NPP_StreamAsFile);
  EXPECT_EQ(f.writeready, &plugin::NPP_WriteReady);
  EXPECT_EQ(f.write, &plugin::NPP_Write);
  EXPECT_EQ(f.print, &plugin::NPP_Print);
  EXPECT_EQ(f.event, nullptr);
  // Only the browser's start installs the notification.
  EXPECT_EQ(f.urlnotify, nullptr);
}

// The version word holds the major number in its high byte and the minor in its low byte, so 8, 9
// and 21 are all major 0. Minor 8 gets no notification, while 9 and everything tried above it
// does.
TEST(PluginEntryPoints, TheBrowsersMinorVersionDecidesTheNotification) {
  struct Case {
    uint16_t version;
    bool notified;
  } const cases[] = {{8, false}, {9, true}, {21, true}};
  for (const Case& c : cases) {
    // InitializePlugin is given only the browser's table, yet f.urlnotify changes during it, so
    // the plug-in holds on to f from GetEntryPoints. f must therefore outlive the start, and a
    // fresh one each round keeps an earlier case's pointer out of the next.
    p::PluginFunctions f;
    ASSERT_EQ(plugin::GetEntryPoints(&f), p::NPERR_NO_ERROR);
    p::BrowserFunctions b = RecordingBrowser(c.version);
    ASSERT_EQ(plugin::InitializePlugin(&b), p::NPERR_NO_ERROR) << c.version;
    EXPECT_EQ(f.urlnotify != nullptr, c.notified) << c.version;
    EXPECT_EQ(f.java_class, nullptr);
    EXPECT_TRUE(EngineStateExists());
    EXPECT_EQ(plugin::ShutdownPlugin(), p::NPERR_NO_ERROR);
    EXPECT_FALSE(EngineStateExists()) << "NP_Shutdown ends the engine";
  }
}

TEST(PluginEntryPoints, ABrowserOfMajorVersionOneIsRefusedAndTheEngineNotStarted) {
  p::PluginFunctions f;
  ASSERT_EQ(plugin::GetEntryPoints(&f), p::NPERR_NO_ERROR);
  // 0x0109 is major 1, minor 9. The minor number alone would pass, so the refusal must come from
  // the major one.
  p::BrowserFunctions b = RecordingBrowser(0x0109);
  EXPECT_EQ(plugin::InitializePlugin(&b), p::NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_FALSE(EngineStateExists());
  // An embed of a browser that was refused gets nothing.
  p::NppRecord npp;
  EXPECT_NE(plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr), p::NPERR_NO_ERROR);
  EXPECT_EQ(npp.plugin_data, nullptr);
  // Shutting down after a refused start still reports success, though no engine exists to end.
  EXPECT_EQ(plugin::ShutdownPlugin(), p::NPERR_NO_ERROR);
}

TEST(PluginEntryPoints, TheStartHoldsDesignsAsMemoryCopies) {
  p::PluginFunctions f;
  plugin::GetEntryPoints(&f);
  p::BrowserFunctions b = RecordingBrowser();
  ASSERT_EQ(plugin::InitializePlugin(&b), p::NPERR_NO_ERROR);
  EXPECT_FALSE(Engine().dialogs.options.ConserveMemory);
  EXPECT_EQ(Engine().display.DoubleBufferDraw, 1);
  EXPECT_EQ(Engine().display.DoubleBufferKeep, 1);
  EXPECT_EQ(plugin::ShutdownPlugin(), p::NPERR_NO_ERROR);
}

TEST(PluginEntryPoints, ShutdownEndsAnEmbedTheBrowserLeftWithoutTouchingItsRecord) {
  p::PluginFunctions f;
  plugin::GetEntryPoints(&f);
  p::BrowserFunctions b = RecordingBrowser();
  ASSERT_EQ(plugin::InitializePlugin(&b), p::NPERR_NO_ERROR);
  p::NppRecord npp;
  ASSERT_EQ(plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr), p::NPERR_NO_ERROR);
  // Kept only as an address to compare at the end, never followed after the shutdown. The record
  // belongs to the browser, so its plugin_data must still hold the old value even though the embed
  // list is empty.
  void* embed = npp.plugin_data;
  ASSERT_NE(embed, nullptr);
  EXPECT_EQ(plugin::ShutdownPlugin(), p::NPERR_NO_ERROR);
  EXPECT_FALSE(EngineStateExists());
  EXPECT_TRUE(plugin::Plugin().embeds.empty());
  EXPECT_EQ(npp.plugin_data, embed);
}

#ifdef KRT_PLUGIN_MODULE
TEST(PluginEntryPoints, TheLibraryExportsOnlyTheThreeEntryPoints) {
  // RTLD_NOW resolves every function reference at load, so an unresolved one fails here with
  // dlerror's text. RTLD_LOCAL keeps the library's symbols out of the global lookup.
  void* library = dlopen(KRT_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {p::kNpGetEntryPoints, p::kNpInitialize, p::kNpShutdown})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The engine and the plug-in's own functions stay inside.
  for (const char* hidden : {"_ZN3krt16InitializeEngineEv", "_ZN3krt14ShutdownEngineEv",
                             "_ZN3krt6plugin14GetEntryPointsEPN8platform15PluginFunctionsE"})
    EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
  // The names are looked up in their mangled form, for example _ZN3krt16InitializeEngineEv for
  // krt::InitializeEngine(). A renamed function needs its new spelling above, because dlsym also
  // gives null for a name that exists nowhere.
  dlclose(library);
}
#endif

}  // namespace
}  // namespace krt
