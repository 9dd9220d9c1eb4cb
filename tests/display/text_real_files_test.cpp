// Texts of real design files land where their elements say: each file is painted as it is and
// as a copy whose texts are blanks, and the pixels that differ must lie in the texts' ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/view_switches.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/device_points.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/redraw.h"
#include "engine/display/view_geometry.h"
#include "engine/elements/element_header.h"
#include "engine/geometry/field_codecs.h"
#include "platform/gdi/gdi.h"
#include "tests/support/canvas.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

constexpr int kW = 640, kH = 480;
constexpr int kTextType = 17;
constexpr int kSharedCellDefinitionType = 34;
constexpr uint16_t kComplexBit = 0x80;

struct TextBox {
  int level;
  int first_word;  // of the element
  bool three_d;
  double height;   // design units
};

bool IsText(const uint16_t* e) { return !IsDeletedElement(e[0]) && ElementType(e[0]) == kTextType; }

// Every text element of the file (components too), each with its characters' place.
std::vector<TextBox> FindTexts(const std::vector<uint16_t>& words, bool three_d) {
  std::vector<TextBox> texts;
  bool in_definition = false;
  for (size_t at = kFirstElementWord; at + 2 <= words.size() && words[at] != kEndWord;) {
    const uint16_t* e = &words[at];
    const size_t length = size_t{e[1]} + 2;
    if (at + length > words.size()) break;
    const int minimum = three_d ? 38 : 30;
    // A shared cell's definition is drawn where its instances place it, not where it is stored.
    if (!(e[0] & kComplexBit)) in_definition = ElementType(e[0]) == kSharedCellDefinitionType;
    if (IsText(e) && !in_definition && static_cast<int>(length) > minimum)
      texts.push_back({ElementLevel(e[0]), static_cast<int>(at), three_d,
                       GetElementLong(e, 21) * 0.006});
    at += length;
  }
  return texts;
}

// The same words with every text's characters blanks.
std::vector<uint16_t> BlankTexts(std::vector<uint16_t> words, const std::vector<TextBox>& texts) {
  for (const TextBox& t : texts) {
    uint16_t* e = &words[static_cast<size_t>(t.first_word)];
    const int count_word = t.three_d ? 37 : 29, first = t.three_d ? 38 : 30;
    const int stored = (e[1] + 2 - first) * 2;
    const int count = std::min<int>(e[count_word] & 0xFF, stored);
    auto* bytes = reinterpret_cast<uint8_t*>(e + first);
    for (int i = 0; i < count; ++i) bytes[i] = ' ';
  }
  return words;
}

class PaintedDesign : public test::EngineTest {
 protected:
  // The file painted in its first open view, fitted to its extents or showing the area (low x,
  // y, high x, y) when one is given; the instance, 0 on failure.
  int Paint(const std::string& path, std::vector<platform::ColorRef>* pixels, const double* area = nullptr) {
    FileTypeInfo info;
    const int kind = ProbeFileType(0, path.c_str(), &info);
    const int instance = AllocateInstance();
    if (!IsDgnKind(kind) ||
        OpenInstance(instance, path.c_str(), kind, -1, kFileModeReadOnly, nullptr) != instance ||
        PrepareActiveDesign(instance) != 0)
      return 0;
    ViewRecord* view = View(instance);
    view->PixelRect[2] = view->PixelWidth = kW;
    view->PixelRect[3] = view->PixelHeight = kH;
    double range[6] = {1, 1, 1, -1, -1, -1};
    const int fit = kind == kKindDgn3d ? 1 : 0;
    if (ComputeFileExtents(instance, fit, range, 0, nullptr) >= 0 && !fit && range[0] <= range[3])
      FitViewToRange(instance, range);
    if (area) {
      double shown[6] = {area[0], area[1], view->WindowArea[2], area[2], area[3], view->WindowArea[5]};
      SetViewArea(instance, shown, 0);
    }
    RequestViewUpdate(instance, kUpdateFullRedraw);
    test::OffscreenPicture picture(kW, kH);
    PaintView(instance, picture.dc(), platform::Rect{0, 0, kW, kH}, nullptr);
    *pixels = picture.Pixels();
    return instance;
  }
  ViewRecord* View(int instance) {
    InstanceRecord* r = GetInstanceRecord(instance);
    return r->Views[static_cast<size_t>(r->CurrentView)].get();
  }
};

struct PixelBox {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// What a picture of one file and its blank copy shows of the texts.
struct TextPixels {
  int changed = 0, inside = 0;  // pixels that differ, and those within a text's box
  int readable = 0, seen = 0;   // texts 4 px or taller on the picture, and those that changed it
};

class TextRealFiles : public PaintedDesign {
 protected:
  // Paints the original and the copy with the same view; the texts' boxes come from the first.
  TextPixels Compare(const std::string& path, const std::string& copy, const std::vector<uint16_t>& words,
                     const std::vector<TextBox>& texts, bool three_d, const double* area) {
    TextPixels out;
    std::vector<platform::ColorRef> drawn, without;
    const int first = Paint(path, &drawn, area);
    EXPECT_NE(first, 0);
    if (!first) return out;
    // The boxes in the first picture's view: the stored range, grown by a third of the text's
    // height and 2 pixels.
    const ViewRecord* view = View(first);
    const InstanceRecord* r = GetInstanceRecord(first);
    std::vector<PixelBox> boxes;
    std::vector<double> heights;
    std::vector<bool> on_screen;
    for (const TextBox& t : texts) {
      if (!r->LevelDisplay[static_cast<size_t>(t.level)]) continue;
      const uint16_t* e = &words[static_cast<size_t>(t.first_word)];
      double range[6];
      for (int i = 0; i < 6; ++i) range[i] = GetElementRangeValue(e, element_word::kRange + 2 * i);
      PixelBox box;
      for (int corner = 0; corner < 8; ++corner) {
        const Point3d p{range[corner & 1 ? 3 : 0], range[corner & 2 ? 4 : 1],
                        three_d ? range[corner & 4 ? 5 : 2] : 0};
        double xy[2] = {};
        ProjectDesignPoint(first, p, xy, 0, 0);
        box.x0 = std::min(box.x0, xy[0]), box.x1 = std::max(box.x1, xy[0]);
        box.y0 = std::min(box.y0, xy[1]), box.y1 = std::max(box.y1, xy[1]);
      }
      const double height = std::fabs(t.height) * view->XScale;
      const double grow = height / 3 + 2;
      on_screen.push_back(box.x0 >= 0 && box.y0 >= 0 && box.x1 < kW && box.y1 < kH);
      box.x0 -= grow, box.y0 -= grow, box.x1 += grow, box.y1 += grow;
      boxes.push_back(box);
      heights.push_back(height);
    }
    CloseAllInstances();
    EXPECT_NE(Paint(copy, &without, area), 0);
    CloseAllInstances();
    if (without.size() != drawn.size()) return out;

    std::vector<int> touched(boxes.size(), 0);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (drawn[size_t{kW} * y + x] == without[size_t{kW} * y + x]) continue;
        ++out.changed;
        bool in = false;
        for (size_t i = 0; i < boxes.size(); ++i) {
          if (!boxes[i].Contains(x, y)) continue;
          in = true;
          touched[i] = 1;
        }
        out.inside += in;
      }
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (heights[i] < 4 || !on_screen[i]) continue;
      ++out.readable;
      out.seen += touched[i];
    }
    return out;
  }
};

TEST_F(TextRealFiles, TextPixelsLieInTheTextsRanges) {
  KRT_REQUIRE_TESTDATA(dir, "dgn-v7");
  // Each file whole, and an area of it where its texts are large enough to read.
  struct Case {
    const char* name;
    std::vector<double> area;
  };
  const std::vector<Case> cases = {
      {"smalltest", {}}, {"samp15", {}}, {"samp27", {}}, {"tag", {}}, {"samp7", {}},
      {"samp15", {-1950265000, -2000750000, -1950205000, -2000705000}},
      {"samp7", {1205000, 1010000, 1240000, 1036000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".dgn";
    const std::vector<uint16_t> words = test::ReadFileWords(path);
    ASSERT_GT(words.size(), size_t{kFirstElementWord});
    FileTypeInfo info;
    const bool three_d = ProbeFileType(0, path.c_str(), &info) == kKindDgn3d;
    const std::vector<TextBox> texts = FindTexts(words, three_d);
    const std::vector<uint16_t> blank = BlankTexts(words, texts);
    const std::string copy = test::WriteScratchFile(
        std::string("blank-") + c.name + ".dgn",
        std::string(reinterpret_cast<const char*>(blank.data()), blank.size() * 2));
    const TextPixels t = Compare(path, copy, words, texts, three_d, c.area.empty() ? nullptr : c.area.data());
    RecordProperty(std::string(c.name) + (c.area.empty() ? "" : "_area") + "_texts",
                   std::to_string(t.seen) + "/" + std::to_string(t.readable) + " drawn, " +
                       std::to_string(t.inside) + "/" + std::to_string(t.changed) + " pixels inside");
    ASSERT_GT(t.changed, 0) << "the texts changed no pixel";
    EXPECT_GE(t.inside, 0.9 * t.changed) << t.inside << " of " << t.changed << " changed pixels in the texts";
    EXPECT_GE(t.seen, 0.9 * t.readable) << t.seen << " of " << t.readable << " texts 4 px or taller drawn";
  }
  std::map<std::string, int> messages;
  for (const std::string& m : host_.Texts("message"))
    if (m.rfind("cannot open Fontfile", 0) == 0) EXPECT_EQ(++messages[m], 1) << m;
}

}  // namespace
}  // namespace krt
