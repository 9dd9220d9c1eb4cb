// Where the build put the programs and modules the suites run, and where the sources lie.
//
// The paths name the clone's folder, so they come from one small unit compiled with them
// (paths/build_paths.cpp): were they definitions on every test file, no object of a fresh clone in
// another folder would be found in the compiler cache. The build gives this header to every test
// file, so the suites keep naming the paths as before.
#pragma once

namespace krt::test::build {

const char* KrtviewProgram();
const char* KrtbrowserProgram();
const char* KitdumpProgram();
const char* PluginModule();
const char* BrowserTestPlugin();
const char* ControlModule();
const char* SourceDir();
const char* DwgkitTestDir();
const char* FuzzDir();
const char* TestPluginDir();
const char* TestAddon();
const char* QuillaExtProgram();

}  // namespace krt::test::build

#define KRTVIEW_PATH (::krt::test::build::KrtviewProgram())
#define KRTBROWSER_PATH (::krt::test::build::KrtbrowserProgram())
#define KITDUMP_PATH (::krt::test::build::KitdumpProgram())
#define KRT_PLUGIN_MODULE (::krt::test::build::PluginModule())
#define KRT_BROWSER_TEST_PLUGIN (::krt::test::build::BrowserTestPlugin())
#define KRT_CONTROL_MODULE (::krt::test::build::ControlModule())
#define KRT_SOURCE_DIR (::krt::test::build::SourceDir())
#define KRT_DWGKIT_TEST_DIR (::krt::test::build::DwgkitTestDir())
#define KRT_FUZZ_DIR (::krt::test::build::FuzzDir())
#define KRT_TEST_PLUGIN_DIR (::krt::test::build::TestPluginDir())
#define KRT_TEST_ADDON (::krt::test::build::TestAddon())
#define QUILLA_EXT_PROGRAM (::krt::test::build::QuillaExtProgram())
