/*
 * Gives tests the paths of built programs, modules and source folders, each fixed at compile time
 * by a KRT_BUILT_ macro.
 */
#include "tests/support/build_paths.h"

namespace krt::test::build {

const char* KrtviewProgram() { return KRT_BUILT_KRTVIEW; }
const char* KrtbrowserProgram() { return KRT_BUILT_KRTBROWSER; }
const char* KitdumpProgram() { return KRT_BUILT_KITDUMP; }
const char* PluginModule() { return KRT_BUILT_PLUGIN_MODULE; }
const char* BrowserTestPlugin() { return KRT_BUILT_BROWSER_TEST_PLUGIN; }
const char* ControlModule() { return KRT_BUILT_CONTROL_MODULE; }
const char* SourceDir() { return KRT_BUILT_SOURCE_DIR; }
// The path is joined by the compiler from adjacent literals, so the macro must expand to a string
// literal, not to a pointer or an expression.
const char* DwgkitTestDir() { return KRT_BUILT_SOURCE_DIR "/tests/dwgkit"; }
const char* FuzzDir() { return KRT_BUILT_SOURCE_DIR "/tests/fuzz"; }
const char* TestPluginDir() { return KRT_BUILT_TESTS_DIR "/test_plugins"; }
const char* TestAddon() { return KRT_BUILT_TESTS_DIR "/test_addon/krtaddon.so"; }
const char* QuillaExtProgram() { return KRT_BUILT_QUILLA_EXT; }

}  // namespace krt::test::build
