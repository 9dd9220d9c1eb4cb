// Drawings drawn: the callbacks' pens and pixels, locate by drawing, the display's failures and
// screen size, and the view operations on the drawing's view block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_list.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/dwgkit/regenerator.h"
#include "tests/support/canvas.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace dk = platform::dwgkit;

std::string LineGroups(double x1, double y1, double x2, double y2, int colour = 256) {
  return "0\nLINE\n8\n0\n62\n" + std::to_string(colour) + "\n10\n" + std::to_string(x1) + "\n20\n" +
         std::to_string(y1) + "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// A drawing of the entities with a 100 x 100 active view around (50, 50).
std::string Drawing(const std::string& entities, const std::string& tables = "") {
  return "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nVPORT\n0\nVPORT\n2\n*ACTIVE\n12\n50\n22\n50\n40\n100\n41\n1\n"
         "0\nENDTAB\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n0\n70\n0\n62\n7\n0\nENDTAB\n" +
         tables + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

class DwgDisplayTest : public test::EngineTest {
 protected:
  void TearDown() override {
    if (view_) view_->Dc = {};
    test::EngineTest::TearDown();
  }
  // The drawing as instance 1's master, loaded, its view a w x h window.
  DwgDocument* Loaded(const std::string& text, int w = 100, int h = 100) {
    const std::string path = test::WriteScratchFile("drawn.dxf", text);
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
    record_ = GetInstanceRecord(1);
    if (!record_ || !record_->AttachedFiles || !record_->AttachedFiles->Dwg) return nullptr;
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    view_->PixelRect[2] = view_->PixelWidth = w;
    view_->PixelRect[3] = view_->PixelHeight = h;
    DwgDocument* d = record_->AttachedFiles->Dwg;
    EXPECT_EQ(d->Prepare(), 0);
    EXPECT_EQ(d->Load(), 0);
    EXPECT_EQ(d->RefreshScreenSize(), 0);
    return d;
  }
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
  test::Canvas canvas_;
};

using DwgDisplay = DwgDisplayTest;
using DwgViewOps = DwgDisplayTest;

TEST_F(DwgDisplay, ADirectDrawingInksTheLinesInTheirPaletteColours) {
  DwgDocument* d = Loaded(Drawing(LineGroups(10, 50, 90, 50, 1) + LineGroups(30, 30, 30, 30, 40)));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  // y = 50 up is row 50 down; the palette's 1 is red, and a zero-length line sets one pixel in
  // colour 40's own colour, above the eight fixed pens.
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(255, 0, 0));
  const uint32_t c40 = DwgPaletteEntry(40);
  EXPECT_EQ(canvas_.At(30, 70), platform::RgbColor(c40 >> 16, (c40 >> 8) & 0xFF, c40 & 0xFF));
  EXPECT_FALSE(canvas_.IsInked(50, 20));
  EXPECT_EQ(d->regenerations, 1);
}

// Printed, a drawing takes the page's pens: moved by the print offsets, its palette colour grey
// in a monochrome print, as wide as a plot width set for the colour, a fill in the pen's colour.
TEST_F(DwgDisplay, PrintOutputMovesByTheOffsetsAndTakesThePagesPens) {
  const std::string solid = "0\nSOLID\n8\n0\n62\n3\n10\n70\n20\n70\n11\n90\n21\n70\n12\n70\n22\n90\n13\n90\n23\n90\n";
  DwgDocument* d = Loaded(Drawing(LineGroups(10, 50, 50, 50, 1) + LineGroups(20, 20, 20, 20, 5) + solid));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  record_->PlotOffsetX = 5;
  record_->PlotOffsetY = 3;
  UserOptions& options = Engine().dialogs.options;
  const int kept_width = options.PlotWidthByColor[1];
  const int kept_mode = GetOutputMode();
  options.PlotWidthByColor[1] = 4;
  SetOutputMode(kOutputPrint);
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  // The line from (10, 50) is at row 50 + 3, from x 15, 4 pixels wide; the point at (25, 83).
  EXPECT_EQ(canvas_.At(30, 53), platform::RgbColor(255, 0, 0));
  EXPECT_FALSE(canvas_.IsInked(8, 53)) << "moved right by 5";
  int rows = 0;
  for (int y = 45; y < 62; ++y) rows += canvas_.IsInked(30, y);
  EXPECT_GE(rows, 4) << "the plot width of colour 1";
  const uint32_t c5 = DwgPaletteEntry(5);
  EXPECT_EQ(canvas_.At(25, 83), platform::RgbColor(c5 >> 16, (c5 >> 8) & 0xFF, c5 & 0xFF));
  EXPECT_EQ(canvas_.At(85, 23), platform::RgbColor(0, 255, 0)) << "the solid filled in its pen's colour";

  // A monochrome print draws each colour as its grey.
  canvas_.Clear();
  record_->GreyPrint = 1;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  const int grey = static_cast<int>(0.3 * 255);
  EXPECT_EQ(canvas_.At(30, 53), platform::RgbColor(grey, grey, grey));
  record_->GreyPrint = 0;
  SetOutputMode(kept_mode);
  options.PlotWidthByColor[1] = kept_width;
  record_->PlotOffsetX = record_->PlotOffsetY = 0;
}

TEST_F(DwgDisplay, TextsAreStrokedWithTheKitsFontAtTheirAlignment) {
  // "HI" 20 units high: left at (10, 10), and centred on (50, 80) (72 = 1 with its 11 point).
  const std::string left = "0\nTEXT\n8\n0\n62\n1\n10\n10\n20\n10\n40\n20\n1\nHI\n";
  const std::string centred = "0\nTEXT\n8\n0\n62\n1\n10\n0\n20\n0\n11\n50\n21\n80\n40\n20\n1\nHI\n72\n1\n";
  DwgDocument* d = Loaded(Drawing(left + centred));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  int low_x = 100, high_x = -1, top = 100, bottom = -1, centred_low = 100, centred_high = -1;
  for (auto [x, y] : canvas_.Inked()) {
    if (y > 50) {  // the left text, rows 70..90
      low_x = std::min(low_x, x), high_x = std::max(high_x, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    } else {
      centred_low = std::min(centred_low, x), centred_high = std::max(centred_high, x);
    }
  }
  EXPECT_EQ(low_x, 10);
  EXPECT_GT(high_x, 20);
  EXPECT_EQ(bottom, 90);
  EXPECT_NEAR(top, 70, 1);  // a line leaves out its last pixel
  EXPECT_NEAR((centred_low + centred_high) / 2.0, 50, 1.0);
}

// A proxy entity whose graphics stream holds the entries given as their bytes (type, then body).
std::string ProxyWithGraphics(const std::vector<std::pair<uint32_t, std::string>>& entries) {
  auto put = [](std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string body;
  for (const auto& [type, bytes] : entries) {
    put(&body, static_cast<uint32_t>(bytes.size() + 8));
    put(&body, type);
    body += bytes;
  }
  std::string all;
  put(&all, static_cast<uint32_t>(body.size() + 8));
  put(&all, static_cast<uint32_t>(entries.size()));
  all += body;
  std::string out = "0\nACAD_PROXY_ENTITY\n8\n0\n62\n1\n90\n499\n91\n500\n92\n" + std::to_string(all.size()) + "\n";
  for (size_t k = 0; k < all.size(); k += 127) {
    out += "310\n";
    char hex[3];
    for (size_t i = k; i < std::min(all.size(), k + 127); ++i) {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(all[i]));
      out += hex;
    }
    out += "\n";
  }
  return out + "93\n0\n";
}

std::string Reals(std::initializer_list<double> values) {
  std::string s;
  for (double r : values) s.append(reinterpret_cast<const char*>(&r), 8);
  return s;
}

TEST_F(DwgDisplay, ProxyTextsStrokeAsTheTextEntityTheyStandFor) {
  auto inked = [&](const std::string& entities) {
    canvas_.Clear();
    DwgDocument* d = Loaded(Drawing(entities));
    EXPECT_NE(d, nullptr);
    if (d) {
      view_->Dc = canvas_.dc();
      view_->Display = nullptr;
      EXPECT_EQ(d->Display(record_->AttachedFiles), 0);
      view_->Dc = {};
    }
    auto out = canvas_.Inked();
    CloseInstance(1);
    view_ = nullptr;
    return out;
  };
  // "HI" 20 units high from (10, 10) turned 30 degrees, as a TEXT and as the stream's two text forms.
  const auto text = inked("0\nTEXT\n8\n0\n62\n1\n10\n10\n20\n10\n40\n20\n50\n30\n1\nHI\n");
  ASSERT_GT(text.size(), 20u);
  const double c = std::sqrt(3.0) / 2, s = 0.5;  // 30 degrees
  const std::string vectors = Reals({10, 10, 0, 0, 0, 1, 2 * c, 2 * s, 0});
  const std::string hi("HI\0\0", 4);
  EXPECT_EQ(inked(ProxyWithGraphics({{10, vectors + Reals({20, 1, 0}) + hi}})), text) << "entry 10";
  std::string second = vectors + hi;
  second += std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8) + Reals({20, 1, 0, 1}) + std::string(20, '\0');
  second += std::string(8, '\0');  // no font file names
  EXPECT_EQ(inked(ProxyWithGraphics({{11, second}})), text) << "entry 11";
  const std::string wide("H\0I\0\0\0\0\0", 8);
  EXPECT_EQ(inked(ProxyWithGraphics({{36, vectors + Reals({20, 1, 0}) + wide}})), text) << "entry 36";
  // A string whose end is not within its entry draws nothing.
  EXPECT_TRUE(inked(ProxyWithGraphics({{10, vectors + Reals({20, 1, 0}) + "HI"}})).empty());
}

// Formatting codes and caret codes that change no size stroke exactly as the plain text they
// stand for (heights, widths and stacks are laid out, as the drawing fidelity suite checks):
// each formatted text at x = 2 inks what its plain twin inks at x = 52.
TEST_F(DwgDisplay, MTextCodesStrokeAsThePlainTextTheyStandFor) {
  const struct {
    const char* formatted;
    const char* plain;
  } cases[] = {
      {"a^Ib", "a b"},              // a caret tab
      {"a^ b", "a^b"},              // the caret itself
      {"a^Jb", "ab"},               // another control code draws nothing
      {"{\\C1;ab}", "ab"},          // a code with a value, and braces
      {"x\\~y", "x y"},             // a hard space
      {"a\xC6" "b", "a\\U+00C6b"},   // a code page's letter, as the letter its code names
      {"a\\M+5A6C1b", "a\\U+03B1b"},  // a multibyte code likewise
  };
  std::string entities;
  int y = 96;
  for (const auto& c : cases) {
    for (const auto& [x, text] : {std::pair{2, c.formatted}, std::pair{52, c.plain}})
      entities += "0\nMTEXT\n8\n0\n62\n1\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) +
                  "\n40\n6\n71\n1\n1\n" + text + "\n";
    y -= 13;
  }
  DwgDocument* d = Loaded(Drawing(entities));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  std::vector<std::vector<int>> left(100), right(100);  // inked columns of each row
  for (auto [px, py] : canvas_.Inked()) {
    if (py >= 100 || px >= 100) continue;
    if (px < 50) left[static_cast<size_t>(py)].push_back(px);
    else right[static_cast<size_t>(py)].push_back(px - 50);
  }
  int inked_rows = 0;
  for (size_t row = 0; row < 100; ++row) {
    EXPECT_EQ(left[row], right[row]) << "row " << row << ", case " << (static_cast<int>(row) - 4) / 13;
    inked_rows += right[row].empty() ? 0 : 1;
  }
  EXPECT_GT(inked_rows, 20);
}

// The drawing's %% signs have glyphs of their own, not the fractions of the font's upper half:
// 20 units high on the baseline at row 40, the degree ring stays in the upper half, the
// plus-minus has its bar at the foot and the diameter's slash reaches below the baseline.
TEST_F(DwgDisplay, DegreePlusMinusAndDiameterSignsHaveTheirShapes) {
  std::string entities;
  for (const auto& [x, code] : {std::pair{5, "%%d"}, std::pair{35, "%%p"}, std::pair{65, "%%c"}})
    entities += "0\nTEXT\n8\n0\n62\n1\n10\n" + std::to_string(x) + "\n20\n60\n40\n20\n1\n" + code + "\n";
  DwgDocument* d = Loaded(Drawing(entities));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  int low[3] = {100, 100, 100}, high[3] = {-1, -1, -1};
  for (auto [px, py] : canvas_.Inked()) {
    const int k = px < 30 ? 0 : px < 60 ? 1 : 2;
    low[k] = std::min(low[k], py), high[k] = std::max(high[k], py);
  }
  EXPECT_GE(low[0], 20);
  EXPECT_LE(high[0], 30) << "the degree ring in the upper half";
  EXPECT_GE(high[1], 38) << "the plus-minus bar at the foot";
  EXPECT_LE(high[1], 40);
  EXPECT_GT(high[2], 40) << "the diameter's slash below the baseline";
}

// "%%nnn" draws the character of that number: the signs at 127-129, letters as themselves.
TEST_F(DwgDisplay, NumberedCharacterCodesDrawTheirCharacters) {
  // One row a case, 20 units apart: the plain form at x 5, the numbered one at x 55.
  const std::pair<const char*, const char*> cases[] = {
      {"%%d", "%%127"}, {"%%p", "%%128"}, {"%%c", "%%129"}, {"A", "%%065"}, {"Z9", "%%0909"}};
  std::string entities;
  for (int k = 0; k < 5; ++k)
    for (const auto& [x, code] : {std::pair{5, cases[k].first}, std::pair{55, cases[k].second}})
      entities += "0\nTEXT\n8\n0\n62\n1\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(82 - 20 * k) +
                  "\n40\n12\n1\n" + code + "\n";
  DwgDocument* d = Loaded(Drawing(entities));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  std::set<std::pair<int, int>> left[5], right[5];
  for (auto [px, py] : canvas_.Inked()) {
    const int k = std::clamp((py - 3) / 20, 0, 4);
    (px < 50 ? left[k] : right[k]).insert({px, py});
  }
  for (int k = 0; k < 5; ++k) {
    std::set<std::pair<int, int>> moved;
    for (auto [px, py] : right[k]) moved.insert({px - 50, py});
    EXPECT_FALSE(left[k].empty()) << cases[k].first;
    EXPECT_EQ(left[k], moved) << cases[k].first << " against " << cases[k].second;
  }
}

// A complex linetype's text stands at the end of the dash it follows, moved along and across the
// path and turned with it, unless its rotation is absolute (74 bit 1).
TEST_F(DwgDisplay, LinetypeTextsStandInTheirGapsAndTurnWithThePath) {
  // 10 on, 20 off; "A" 4 high at the dash's end, 2 along and 2 below (right of a path going up).
  auto pipe = [](const char* name, int kind) {
    return std::string("0\nLTYPE\n2\n") + name + "\n70\n0\n73\n2\n40\n30\n49\n10\n74\n" + std::to_string(kind) +
           "\n75\n0\n46\n4\n50\n0\n44\n2\n45\n-2\n9\nA\n49\n-20\n74\n0\n";
  };
  const std::string tables = "0\nTABLE\n2\nLTYPE\n" + pipe("PIPE", 2) + pipe("FIXED", 3) + "0\nENDTAB\n";
  auto line = [](int x0, int y0, int x1, int y1, const char* linetype) {
    return "0\nLINE\n8\n0\n62\n1\n6\n" + std::string(linetype) + "\n10\n" + std::to_string(x0) + "\n20\n" +
           std::to_string(y0) + "\n11\n" + std::to_string(x1) + "\n21\n" + std::to_string(y1) + "\n";
  };
  // Along x at y 10 (row 90); up x 50 from y 30; up x 85 from y 30 with the fixed rotation.
  DwgDocument* d = Loaded(Drawing(line(0, 10, 90, 10, "PIPE") + line(50, 30, 50, 100, "PIPE") +
                                  line(85, 30, 85, 100, "FIXED"), tables));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  struct Box {
    int x0 = 1000, y0 = 1000, x1 = -1000, y1 = -1000;
    void Add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
  };
  std::map<int, Box> along, up, fixed;  // by the text's slot of 30 along its path
  for (auto [px, py] : canvas_.Inked()) {
    const int x = px, y = 100 - py;
    if (y < 20 && y != 10) along[x / 30].Add(x, y);
    else if (y >= 30 && x < 70 && x != 50) up[(y - 30) / 30].Add(x, y);
    else if (y >= 30 && x >= 70 && x != 85) fixed[(y - 30) / 30].Add(x, y);
  }
  ASSERT_EQ(along.size(), 3u) << "after the dashes at 0, 30 and 60";
  for (const auto& [slot, b] : along) {
    EXPECT_GE(b.x0, 30 * slot + 11) << slot;
    EXPECT_LE(b.x1, 30 * slot + 31) << "inside its gap";
    EXPECT_GE(b.y0, 7);
    EXPECT_LE(b.y1, 13) << "4 high from 2 below the line";
    EXPECT_GE(b.y1 - b.y0, 3);
  }
  ASSERT_FALSE(up.empty());
  EXPECT_GE(up[0].x0, 47) << "turned: its height across the path, from 2 right of it leftwards";
  EXPECT_LE(up[0].x1, 53);
  EXPECT_GE(up[0].y0, 41);
  EXPECT_GE(up[0].y1 - up[0].y0, 3) << "its width along the path";
  ASSERT_FALSE(fixed.empty());
  EXPECT_LE(fixed[0].y1 - fixed[0].y0, 5) << "not turned: 4 high in y";
  EXPECT_GE(fixed[0].x1 - fixed[0].x0, 2);
}

TEST_F(DwgDisplay, SharedPensAreReusedInTurnAndHeavyFixedColoursStayThin) {
  DwgDocument* d = Loaded(Drawing(""));
  ASSERT_NE(d, nullptr);
  view_->Dc = canvas_.dc();
  view_->Display = nullptr;
  d->pen_width = 2;
  for (int c = 16; c < 24; ++c) d->SelectPenByColour(c);
  EXPECT_EQ(d->pens.slots[8].colour, 16);
  d->SelectPenByColour(24);  // the ninth takes the first's slot
  EXPECT_EQ(d->pens.selected, 8);
  EXPECT_EQ(d->pens.slots[8].colour, 24);
  d->SelectPenByColour(17);  // still made for 17 at this width
  EXPECT_EQ(d->pens.selected, 9);
  d->pen_width = 9;
  d->SelectPenByColour(3);
  EXPECT_EQ(d->pens.selected, 3);
  EXPECT_EQ(d->pens.slots[3].width, 0);
  d->ReleasePens();
}

TEST_F(DwgDisplay, LocateHitsWithinFivePixelsAndTheNextPassFindsTheNext) {
  // Two lines under the point (50, 50): rows 50 and 46 of the window.
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 50, 100, 50) + LineGroups(0, 54, 100, 54)));
  ASSERT_NE(d, nullptr);
  d->EnableAllLocateTypes();
  record_->Settings->DwgLocate.pass = 0;
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  const KitHandle first = d->found_handle;
  EXPECT_EQ(d->entity_space, 0);
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  EXPECT_NE(d->found_handle, first);
  EXPECT_EQ(d->hit_count, 2);

  // A segment 4.909 pixels away hits, one 5.0 away does not.
  d->locate_point = {50, 50};
  d->hit_count = 0;
  d->pen_position = {0, 38};
  d->TestLocateSegment(71, 48);
  EXPECT_EQ(d->hit_count, 1);
  d->pen_position = {0, 45};
  d->TestLocateSegment(100, 45);
  EXPECT_EQ(d->hit_count, 1);
  EXPECT_EQ(DwgHitTestSegment(d, 0, 38, 71, 48), 0);
  EXPECT_EQ(DwgHitTestSegment(d, 0, 45, 100, 45), -1);
}

TEST_F(DwgDisplay, FailuresAndTheScreenSize) {
  // A document whose file is no drawing: "Bad Dwg File", the last error kept, -124.
  const std::string path = test::WriteScratchFile("broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n");
  ASSERT_EQ(AllocateInstance(), 1);
  OpenInstance(1, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr);
  InstanceRecord* r = GetInstanceRecord(1);
  ASSERT_TRUE(r && r->AttachedFiles && r->AttachedFiles->Dwg);
  DwgDocument* broken = r->AttachedFiles->Dwg;
  EXPECT_EQ(broken->SetScreenSize(0, 0, 10, 10), -1);
  Point3d p{1, 1, 1};
  EXPECT_EQ(broken->ScreenToDrawing(1, 1, &p), -1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(broken->Display(r->AttachedFiles), kDwgNoDrawingToLocate);
  EXPECT_EQ(host_.Texts("error").back(), "Bad Dwg File");
  EXPECT_NE(r->LastError, 0);
}

TEST_F(DwgDisplay, AWideWindowWidensTheViewAndPixelsMapBothWays) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 1, 1)), 800, 400);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->view.width, 200);
  EXPECT_EQ(d->view.height, 100);
  double x = 0, y = 0;
  ASSERT_EQ(d->DrawingToScreen({50, 50, 0}, &x, &y), 0);
  EXPECT_DOUBLE_EQ(x, 400);
  EXPECT_DOUBLE_EQ(y, 200);
  ASSERT_EQ(d->DrawingToScreen({75, 25, 0}, &x, &y), 0);
  EXPECT_DOUBLE_EQ(x, 500);  // 4 pixels a unit
  EXPECT_DOUBLE_EQ(y, 300);  // y from the top
  Point3d p;
  ASSERT_EQ(d->ScreenToDrawing(500, 300, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 75);
  EXPECT_DOUBLE_EQ(p.y, 25);
}

TEST_F(DwgViewOps, PixelBoxesCentreAndZoomAsTheWholeNumbersSay) {
  DwgViewBlock b;
  b.width = b.height = 200;
  const int p1[2] = {101, 50}, p2[2] = {102, 50};
  CentreOnPixelBox(p1, p2, 200, 200, &b);
  EXPECT_DOUBLE_EQ(b.centre.x, 1.0);  // mx = 101, one pixel of a unit each
  EXPECT_DOUBLE_EQ(b.centre.y, -50.0);
  DwgViewBlock z;
  z.width = z.height = 100;
  const int a[2] = {0, 0}, c[2] = {40, 20};
  ZoomToPixelBox(a, c, 100, 100, &z);
  EXPECT_DOUBLE_EQ(z.width, 40);
  EXPECT_DOUBLE_EQ(z.height, 40);
}

TEST_F(DwgViewOps, FitShowsTheExtentsAndTheRecordedPictureStaysWhileInside) {
  DwgDocument* d = Loaded(Drawing(LineGroups(1000, 2000, 1100, 2050)), 200, 100);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(FitDwgDocument(d), 0);
  double range[6];
  ASSERT_EQ(GetDwgViewRange(d, range), 0);
  EXPECT_NEAR((range[0] + range[3]) / 2, 1050, 1e-9);
  EXPECT_NEAR((range[1] + range[4]) / 2, 2025, 1e-9);
  EXPECT_GE(range[3] - range[0], 100);
  EXPECT_NEAR((range[3] - range[0]) / (range[4] - range[1]), 2.0, 1e-9);

  // The picture was recorded with this view; a window inside keeps it, 1/50 of it does not.
  d->saved_view = d->replay_view = d->view;
  const double inside[6] = {1040, 2020, 0, 1060, 2030, 0};
  ASSERT_EQ(SetDwgViewRange(d, inside, 0), 0);
  EXPECT_EQ(d->UpdateDisplayListValidity(), 0);
  const double w = d->saved_view.width / 50;
  const double tiny[6] = {1050, 2025, 0, 1050 + w, 2025 + w / 2, 0};
  ASSERT_EQ(SetDwgViewRange(d, tiny, 0), 0);
  EXPECT_EQ(d->UpdateDisplayListValidity(), 1);
}

// A range within one pixel of a fit that shows a large drawing: whole pixels would move it by
// up to 5,000 units.
TEST_F(DwgViewOps, ARangeSmallerThanAPixelOfTheViewIsShownWhereAsked) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 1e6, 1e6)), 200, 100);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(FitDwgDocument(d), 0);
  const double small[6] = {1234.5, 2345.5, 0, 1254.5, 2350.5, 0};
  ASSERT_EQ(SetDwgViewRange(d, small, 0), 0);
  double range[6];
  ASSERT_EQ(GetDwgViewRange(d, range), 0);
  EXPECT_NEAR((range[0] + range[3]) / 2, 1244.5, 1e-6);
  EXPECT_NEAR((range[1] + range[4]) / 2, 2348, 1e-6);
  EXPECT_NEAR(range[3] - range[0], 20, 1e-6);
  EXPECT_NEAR(range[4] - range[1], 10, 1e-6);
}

TEST_F(DwgViewOps, AReplayOfAnUnchangedViewMapsTheRecordingBack) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 1, 1)), 100, 100);
  ASSERT_NE(d, nullptr);
  d->saved_view = d->view;
  d->saved_window_rect = {0, 0, 3200, 3200};
  double sx = 0, sy = 0, ox = 0, oy = 0;
  ASSERT_EQ(DwgReplayTransform(d, 100, 100, &sx, &sy, &ox, &oy), 0);
  EXPECT_DOUBLE_EQ(sx, 1.0 / 32);
  EXPECT_DOUBLE_EQ(sy, 1.0 / 32);
  EXPECT_NEAR(ox, 0, 1e-9);
  EXPECT_NEAR(oy, 0, 1e-9);
  // A pan of 10 pixels right moves the view over the drawing: the picture goes left.
  ASSERT_EQ(PanDwgView(d, 10, 0), 0);
  ASSERT_EQ(DwgReplayTransform(d, 100, 100, &sx, &sy, &ox, &oy), 0);
  EXPECT_NEAR(ox, -10, 1e-9);
}

TEST_F(DwgDisplay, TheFoundEntityIsHighlightedAloneAndItsColourKeptApart) {
  // A red line at row 50 and a blue one at row 20; the locate finds the red one.
  DwgDocument* d = Loaded(Drawing(LineGroups(10, 50, 90, 50, 1) + LineGroups(10, 80, 90, 80, 5)));
  ASSERT_NE(d, nullptr);
  d->EnableAllLocateTypes();
  record_->Settings->DwgLocate.pass = 0;
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  // The canvas is a context the host holds: a highlight neither takes nor gives back a window's.
  view_->Dc = canvas_.dc();
  view_->FixedContext = 1;
  view_->Display = nullptr;
  DisplayParams green;
  green.Flags = display_flag::kUseRgb;
  green.Rgb = platform::RgbColor(0, 255, 0);
  ASSERT_EQ(d->HighlightEntities(&green, 1), 0);
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(0, 255, 0));
  EXPECT_FALSE(canvas_.IsInked(50, 20));  // the other entity is not drawn
  EXPECT_EQ(d->draw_mode, kDwgDrawNormal);

  // A highlight within 70 of the entity's own colour is the mean of that colour and the
  // background; unhighlighting draws the entity in its own colour.
  const auto& own = record_->Settings->ColorTables[kDrawingColors][1];
  DisplayParams near = green;
  near.Rgb = platform::RgbColor(static_cast<uint8_t>(own[0] - 10), own[1], static_cast<uint8_t>(own[2] + 10));
  ASSERT_EQ(d->HighlightEntities(&near, 1), 0);
  const uint32_t bg = record_->BackgroundColor;
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(static_cast<uint8_t>((own[0] + platform::RedOf(bg)) / 2),
                                                    static_cast<uint8_t>((own[1] + platform::GreenOf(bg)) / 2),
                                                    static_cast<uint8_t>((own[2] + platform::BlueOf(bg)) / 2)));
  DisplayParams plain;
  plain.Flags = display_flag::kOwnColor;
  ASSERT_EQ(d->HighlightEntities(&plain, 0), 0);
  EXPECT_EQ(canvas_.At(50, 50), platform::RgbColor(255, 0, 0));
}

TEST_F(DwgDisplay, AnEntitysRangeIsFoundInTheRecordingAndAnErasedOneIsMarked) {
  DwgDocument* d = Loaded(Drawing(LineGroups(10, 50, 90, 50, 1) + LineGroups(10, 80, 90, 80, 5)));
  ASSERT_NE(d, nullptr);
  d->EnableAllLocateTypes();
  record_->Settings->DwgLocate.pass = 0;
  ASSERT_EQ(d->LocateInDrawing(50, 50, {}, 0, record_->AttachedFiles), 0);
  view_->Dc = canvas_.dc();
  delete view_->Display;
  view_->Display = new DisplayList(1);
  DisplayList& list = *view_->Display;
  list.BeginRecording(view_, true);
  view_->SetDisplayListMode(display_list_mode::kRecord);
  ASSERT_EQ(d->Display(record_->AttachedFiles), 0);
  list.EndRecording(view_);
  int32_t range[2] = {-1, -1};
  ASSERT_EQ(d->FindEntityRange(range, 0), 0);
  ASSERT_LT(range[0], range[1]);
  ASSERT_LE(range[1], list.Count());
  const std::vector<int32_t> items = list.Items();
  EXPECT_EQ(items[static_cast<size_t>(range[0])], display_op::kDwgMark);
  EXPECT_EQ(static_cast<uint32_t>(items[static_cast<size_t>(range[0]) + 2]), d->found_handle & 0xFFFFFFFFu);
  // The range ends at the next entity's mark (the blue line's), or the list's end.
  EXPECT_TRUE(range[1] == list.Count() || items[static_cast<size_t>(range[1])] == display_op::kDwgMark);
  const int32_t colour = items[static_cast<size_t>(range[0]) + 8];
  ASSERT_EQ(d->MarkEntityErased(), 0);
  EXPECT_EQ(std::vector<int32_t>(list.Items())[static_cast<size_t>(range[0]) + 8], colour - 512);
  d->found_handle = 0xDEAD;
  EXPECT_EQ(d->FindEntityRange(range, 0), -1);
  view_->SetDisplayListMode(display_list_mode::kDrawToDevice);
}

TEST_F(DwgViewOps, NamedViewsAreCountedNamedAndAppliedKeepingTheAspect) {
  const std::string views =
      "0\nTABLE\n2\nVIEW\n0\nVIEW\n2\nNORTH\n70\n0\n40\n20\n41\n20\n10\n0\n20\n0\n11\n0\n21\n0\n31\n1\n"
      "12\n10\n22\n10\n32\n0\n50\n0\n0\nVIEW\n2\nDETAIL\n70\n0\n40\n10\n41\n30\n10\n5\n20\n-5\n11\n0\n21\n0\n"
      "31\n0\n12\n70\n22\n30\n32\n0\n50\n0\n0\nENDTAB\n";
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 100, 100), views), 200, 100);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetViewCount(), 2);
  char name[64] = {};
  ASSERT_EQ(d->GetViewName(1, name, sizeof name), 0);
  EXPECT_STREQ(name, "DETAIL");
  EXPECT_EQ(d->GetViewName(2, name, sizeof name), kDwgNoSuchView);
  EXPECT_EQ(d->ApplyView(2), kDwgNoSuchView);
  const double aspect = d->view.width / d->view.height;
  ASSERT_EQ(d->ApplyView(1), 0);
  EXPECT_DOUBLE_EQ(d->view.height, 10);
  EXPECT_DOUBLE_EQ(d->view.width / d->view.height, aspect);
  // A zero direction is a plan view; the stored centre is the target's offset in the view.
  EXPECT_EQ(d->view.direction.z, 1);
  double range[6];
  ASSERT_EQ(GetDwgViewRange(d, range), 0);
  EXPECT_DOUBLE_EQ((range[0] + range[3]) / 2, 75);
  EXPECT_DOUBLE_EQ((range[1] + range[4]) / 2, 25);
  EXPECT_EQ(d->regenerate_next, 1);
}

TEST_F(DwgViewOps, SavedStatesComeBackAndAPlacementSharingXLeavesTheView) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 100, 100)), 200, 100);
  ASSERT_NE(d, nullptr);
  const DwgViewBlock before = d->view;
  ASSERT_EQ(d->SaveViewState(), 0);
  ASSERT_EQ(d->SavePageViewState(), 0);
  const double inside[6] = {10, 10, 0, 30, 20, 0};
  ASSERT_EQ(d->ShowRange(inside, 0), 0);
  ASSERT_NE(d->view.width, before.width);
  ASSERT_EQ(d->RestoreViewState(), 0);
  EXPECT_DOUBLE_EQ(d->view.width, before.width);
  EXPECT_DOUBLE_EQ(d->view.centre.x, before.centre.x);
  int32_t rect[4];
  ASSERT_EQ(d->GetWindowRect(rect), 0);
  EXPECT_EQ(rect[2], 200);
  EXPECT_EQ(rect[3], 100);
  ASSERT_EQ(d->ShowRange(inside, 0), 0);
  ASSERT_EQ(d->RestorePageViewState(), 0);
  EXPECT_DOUBLE_EQ(d->view.height, before.height);

  const Point3d same_x[4] = {{5, 0, 0}, {5, 10, 0}, {0, 0, 0}, {10, 10, 0}};
  EXPECT_EQ(d->ZoomToRange(same_x), 1);
  EXPECT_DOUBLE_EQ(d->view.width, before.width);
  EXPECT_EQ(d->SyncView(), 0);
}

// Reload keeps the screen's aspect by widening or heightening the view, and wants a file.
TEST_F(DwgViewOps, ReloadFitsTheViewToTheScreensAspect) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 100, 100)), 200, 100);
  ASSERT_NE(d, nullptr);
  d->view.width = d->view.height = 50;  // taller than the screen: the width grows
  ASSERT_EQ(d->Reload(), 0);
  EXPECT_DOUBLE_EQ(d->view.width, 100);
  EXPECT_DOUBLE_EQ(d->view.height, 50);
  d->view.width = 300;  // wider: the height grows
  ASSERT_EQ(d->Reload(), 0);
  EXPECT_DOUBLE_EQ(d->view.height, 150);
  const std::string name = d->file_name;
  d->file_name.clear();
  EXPECT_EQ(d->Reload(), kDwgCannotOpen);
  d->file_name = name;
}

TEST_F(DwgViewOps, ModeOnePutsTheRangesTopLeftCornerAtTheWindowsTopLeft) {
  DwgDocument* d = Loaded(Drawing(LineGroups(0, 0, 100, 100)), 100, 100);
  ASSERT_NE(d, nullptr);
  const double range[6] = {20, 30, 0, 60, 70, 0};
  ASSERT_EQ(d->ShowRange(range, 1), 0);
  Point3d p;
  ASSERT_EQ(d->ScreenToDrawing(0, 0, &p), 0);
  EXPECT_NEAR(p.x, 20, 1e-9);
  EXPECT_NEAR(p.y, 70, 1e-9);
}

}  // namespace
}  // namespace krt
