// The font lookup a drawing's regeneration asks: a stored name is outside input, so only its
// base name is taken, beside the drawing (without regard to case) and then in the font folder;
// a file anywhere else is never handed out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/formats/dwg_document.h"
#include "tests/formats/dwg_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

class KitShapeFonts : public test::DwgDocumentTest {
 protected:
  void TearDown() override {
    if (had_fontpath_) setenv("FONTPATH", fontpath_.c_str(), 1);
    else unsetenv("FONTPATH");
    test::DwgDocumentTest::TearDown();
  }
  std::string Lookup(DwgDocument& d, const char* stored) {
    char out[4096];
    DwgFontLookup(d, stored, out, sizeof out);
    return out;
  }
  bool had_fontpath_ = std::getenv("FONTPATH") != nullptr;
  std::string fontpath_ = had_fontpath_ ? std::getenv("FONTPATH") : "";
};

TEST_F(KitShapeFonts, TheLookupTakesTheBaseNameBesideTheDrawingThenInTheFontFolder) {
  const fs::path root = fs::path(test::ScratchDir()) / "font lookup";
  for (const char* folder : {"drawing", "fonts", "elsewhere"}) fs::create_directories(root / folder);
  test::WriteScratchFile("font lookup/drawing/Beside.SHX", "x");
  test::WriteScratchFile("font lookup/fonts/folder.shx", "x");
  test::WriteScratchFile("font lookup/fonts/beside.shx", "x");
  test::WriteScratchFile("font lookup/elsewhere/secret.shx", "x");
  test::WriteScratchFile("font lookup/drawing/plan.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  setenv("FONTPATH", (root / "fonts").string().c_str(), 1);
  DwgDocument* d = Loaded((root / "drawing" / "plan.dxf").string());
  ASSERT_NE(d, nullptr);
  const fs::path beside = fs::canonical(root / "drawing" / "Beside.SHX");
  const fs::path folder = fs::canonical(root / "fonts" / "folder.shx");
  struct Case {
    std::string stored;
    fs::path want;  // empty: nothing handed out
  };
  const Case cases[] = {
      {"beside.shx", beside},                        // beside first, its spelling on disk
      {"C:\\acad\\fonts\\BESIDE.shx", beside},       // directories dropped
      {"folder.shx", folder},                        // then the font folder
      {"../elsewhere/secret.shx", {}},               // climbing out is its base name only
      {(root / "elsewhere" / "secret.shx").string(), {}},
      {"..", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string got = Lookup(*d, c.stored.c_str());
    if (c.want.empty()) EXPECT_EQ(got, "");
    else EXPECT_EQ(fs::canonical(got), c.want);
  }
}

}  // namespace
}  // namespace krt
