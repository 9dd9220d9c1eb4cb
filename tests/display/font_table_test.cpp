#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/scoped_field.h"
#include "engine/display/display_codes.h"
#include "engine/display/font_table.h"
#include "engine/display/stand_in_fonts.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_metrics.h"
#include "platform/system/files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::FonFile;

constexpr int kInstance = 0;

const FontSlot& Slot(int n) { return Engine().display.font_table.slots[static_cast<size_t>(n)]; }

// A 256-code font: A, B, C and * with glyphs, codes 1 and 2 without.
FonFile NarrowFont() {
  return FonFile(3)
      .Glyph('A', 100, 80, {-10007, 0, 0, 50, 127, 100, 0, -9998})
      .Glyph('B', 60, 50)
      .Glyph('C', 70, 40)
      .Glyph('*', 30, 20);
}

class FontTable : public test::EngineTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<test::FontFolder>(
        std::string("fonts-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = folder_->Path();
    test::EngineTest::SetUp();
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    folder_.reset();
  }
  void WriteFont(const std::string& name, const std::string& bytes) { folder_->Write(name, bytes); }
  std::vector<std::string> Messages() const { return host_.Texts("message"); }

  std::string dir_;

 private:
  std::unique_ptr<test::FontFolder> folder_;
};

TEST_F(FontTable, TheFirstRequestLoadsTheBuiltInFontAndTellsTheHostOnce) {
  FontSlot record;
  EXPECT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  ASSERT_NE(record.resourceFont, nullptr);
  EXPECT_EQ(record.resourceFont, Slot(0).resourceFont);
  EXPECT_EQ(record.state, kSlotLoaded);
  EXPECT_EQ(host_.Texts("settings").size(), 1u);
  ASSERT_EQ(GetResourceFileCount(), 1);
  EXPECT_EQ(GetResourceFile(0)->Path(), "default");
  // Font 0 only: the blank to the tilde, the 63 stacked fractions and the Latin-1 letters.
  const ResourceFont* f = GetResourceFile(0)->FindEntry(0);
  ASSERT_EQ(f, record.resourceFont);
  EXPECT_EQ(f->characterCount, 95 + 63 + 64);
  EXPECT_EQ(GetResourceFile(0)->Fonts().size(), 1u);
  for (int code = 32; code <= 255; ++code)
    EXPECT_EQ(f->FindCharacter(static_cast<uint32_t>(code)) >= 0, code < 127 || code >= 129) << code;
  const uint8_t* values = nullptr;
  EXPECT_EQ(f->GlyphValues(f->FindCharacter(' '), &values), 0);
  EXPECT_GT(f->GlyphValues(f->FindCharacter('A'), &values), 0);
  // A fraction is as wide as its wider number: 63/64 wider than 1/2.
  EXPECT_GT(f->Advance(f->FindCharacter(191)), f->Advance(f->FindCharacter(129)));
  // An accented letter is its base letter's strokes and more: 0xE9 is an e and its accent.
  const uint8_t* e = nullptr;
  const uint8_t* e_acute = nullptr;
  const int e_count = f->GlyphValues(f->FindCharacter('e'), &e);
  const int e_acute_count = f->GlyphValues(f->FindCharacter(0xE9), &e_acute);
  ASSERT_GT(e_count, 0);
  ASSERT_GT(e_acute_count, e_count);
  EXPECT_EQ(std::vector<uint8_t>(e_acute, e_acute + 2 * e_count), std::vector<uint8_t>(e, e + 2 * e_count));
  // Its further items' points (op, count, then x and y each) all lie above the e's ink.
  auto value = [](const uint8_t* v, int i) { return static_cast<int16_t>(v[2 * i] | v[2 * i + 1] << 8); };
  int e_top = 0;
  for (int i = 0; i + 1 < e_count;) {
    const int n = value(e, i + 1);
    for (int k = 0; k < n; ++k) e_top = std::max<int>(e_top, value(e, i + 3 + 2 * k));
    i += 2 + 2 * n;
  }
  int accent_points = 0;
  for (int i = e_count; i + 1 < e_acute_count;) {
    const int n = value(e_acute, i + 1);
    for (int k = 0; k < n; ++k, ++accent_points) EXPECT_GT(value(e_acute, i + 3 + 2 * k), e_top);
    i += 2 + 2 * n;
  }
  EXPECT_GT(accent_points, 0);
  EXPECT_EQ(f->Advance(f->FindCharacter(0xE9)), f->Advance(f->FindCharacter('e')));

  EXPECT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  EXPECT_EQ(host_.Texts("settings").size(), 1u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FontTable, TheBuiltInResourceIsNamedOnlyWhenTheModuleHoldsIt) {
  EXPECT_EQ(SetDefaultFontResourceName("NOSUCH"), kNoSuchFontResource);
  EXPECT_EQ(Engine().display.font_table.resourceName, kDefaultFontResourceName);
  EXPECT_EQ(SetDefaultFontResourceName("defaultfontnew"), 0);
  FontSlot record;
  EXPECT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  EXPECT_NE(record.resourceFont, nullptr);
}

TEST_F(FontTable, WithoutAnyFontZeroTheRecordIsEmptyAndFailed) {
  Engine().display.font_table.resourceName = "NOSUCH";
  FontSlot record;
  record.state = 7;
  EXPECT_EQ(LoadFont(kInstance, &record, 0), kFontReplaced);
  EXPECT_EQ(record.state, kSlotFailed);
  EXPECT_EQ(record.resourceFont, nullptr);
  EXPECT_EQ(record.advanceWidths, nullptr);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"cannot open Fontfile " + dir_ + "/font0.fon"}));
  EXPECT_EQ(host_.Texts("settings").size(), 1u);
  EXPECT_EQ(ComputeTextWidth(kInstance, 0, 10, "ABC", 3), 384);
  EXPECT_EQ(ComputeResourceTextWidth(kInstance, 0, 10, "ABC", 3), 384);
  // A number of its own still has the face that stands in for it.
  EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
  EXPECT_EQ(record.state, kSlotLoaded);
  EXPECT_EQ(record.resourceFont, StandInResourceFont(12));
  EXPECT_NE(record.resourceFont, nullptr);
}

TEST_F(FontTable, AMissingFontIsReplacedByItsStandInAndReportedOnce) {
  FontSlot zero, record;
  ASSERT_EQ(LoadFont(kInstance, &zero, 0), kFontReady);
  EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
  const ResourceFont* stand_in = StandInResourceFont(12);
  ASSERT_NE(stand_in, nullptr);
  EXPECT_NE(stand_in, zero.resourceFont);
  EXPECT_EQ(record.resourceFont, stand_in);
  EXPECT_EQ(record.state, kSlotLoaded);
  EXPECT_EQ(Slot(12).state, kSlotFailed);
  EXPECT_EQ(Slot(12).resourceFont, stand_in);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"cannot open Fontfile " + dir_ + "/font12.fon"}));
  host_.Clear();
  EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(IsFontLoaded(12), -1);
  EXPECT_EQ(IsFontLoaded(0), 0);
  EXPECT_EQ(IsFontLoaded(300), -1);

  // Numbers outside the table are font 0, which is no failure.
  for (int outside : {-1, 256, 100000}) {
    EXPECT_EQ(LoadFont(kInstance, &record, outside), kFontReady) << outside;
    EXPECT_EQ(record.resourceFont, zero.resourceFont);
  }
  EXPECT_TRUE(Messages().empty());
}

// The strokes a recording keeps beside a small text's line are not yet shown: a font missing
// for them is said once, when a text is first drawn with it, and not for the recording.
TEST_F(FontTable, AFontMissingOnlyForRecordedStrokesIsSaidAtItsFirstRealUse) {
  FontSlot record;
  {
    const ScopedField<int32_t> whole(Engine().display.text_whole, 1);
    EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
    EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
  }
  EXPECT_EQ(Slot(12).state, kSlotFailed);
  EXPECT_TRUE(Messages().empty());
  for (int use = 0; use < 2; ++use) EXPECT_EQ(LoadFont(kInstance, &record, 12), kFontReplaced);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"cannot open Fontfile " + dir_ + "/font12.fon"}));
}

TEST_F(FontTable, TheFontDirectoryMayEndWithASeparatorOrNot) {
  WriteFont("font5.fon", NarrowFont().Bytes());
  for (const std::string& path : {dir_, dir_ + "/"}) {
    ::setenv("FONTPATH", path.c_str(), 1);
    FreeFontSlot(5);
    FontSlot record;
    EXPECT_EQ(LoadFont(kInstance, &record, 5), kFontReady) << path;
    EXPECT_EQ(record.advanceWidths['A'], 100);
  }
  EXPECT_TRUE(Messages().empty());
}

// A font file is read only where names may lead: in the font folder, whose files may not
// leave it through a link. The one that does is never opened and the font falls back to 0.
TEST_F(FontTable, AFontFileLinkedOutOfTheFontFolderIsNotRead) {
  char outside[] = "/tmp/krtfontXXXXXX";
  ASSERT_NE(::mkdtemp(outside), nullptr);
  const std::string far = std::string(outside) + "/font7.fon";
  {
    const std::string bytes = NarrowFont().Bytes();
    std::FILE* f = std::fopen(far.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  WriteFont("font5.fon", NarrowFont().Bytes());
  ASSERT_EQ(::symlink(far.c_str(), (dir_ + "/font7.fon").c_str()), 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, outside, IN_OPEN | IN_ACCESS);
  FontSlot record;
  EXPECT_EQ(LoadFont(kInstance, &record, 5), kFontReady) << "a font inside the folder is read";
  EXPECT_EQ(LoadFont(kInstance, &record, 7), kFontReplaced);
  EXPECT_EQ(Slot(7).state, kSlotFailed);
  char events[1024];
  EXPECT_LE(::read(watch, events, sizeof events), 0) << "the linked font was opened";
  ::close(watch);
  std::filesystem::remove_all(outside);
}

TEST_F(FontTable, BadFontFilesFailWithTheirMessage) {
  auto with = [](std::string bytes, size_t at, uint32_t value) {
    test::PutLe32(bytes, at, value);
    return bytes;
  };
  const std::string narrow = NarrowFont().Bytes();
  std::string wide = FonFile(4).Glyph('A', 10, 10).Bytes();
  std::string short_glyphs = narrow.substr(0, narrow.size() - 2);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // none: no message
  };
  const Case cases[] = {
      {"version 2", with(narrow, 0, 2), "old fontfile, cannot load"},
      {"glyph length 0", with(narrow, 12, 0), "corrupted fontfile, cannot load"},
      {"glyph length 12,000,001", with(narrow, 12, 12000001), "corrupted fontfile, cannot load"},
      {"head of 2,131 bytes", narrow.substr(0, 2131), nullptr},
      {"version 4 tables cut short", wide.substr(0, 300000), "corrupted fontfile, cannot load"},
      {"glyph data shorter than stated", short_glyphs, "corrupted fontfile, cannot load"},
  };
  int font = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.Clear();
    WriteFont("font" + std::to_string(font) + ".fon", c.bytes);
    FontSlot record;
    EXPECT_EQ(LoadFont(kInstance, &record, font), kFontReplaced);
    EXPECT_EQ(Slot(font).state, kSlotFailed);
    EXPECT_EQ(Slot(font).glyphOffsets, nullptr);
    EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    ++font;
  }
  // Both readers refuse the same way.
  EXPECT_EQ(LoadFontFromImage(40, reinterpret_cast<const uint8_t*>(short_glyphs.data()),
                              short_glyphs.size()),
            -1);
  EXPECT_EQ(Slot(40).state, kSlotFailed);
}

TEST_F(FontTable, AReadFailingAtAnyPointLeavesTheFontFailedOrWhole) {
  WriteFont("font5.fon", NarrowFont().Bytes());
  FontSlot record;
  ASSERT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 10) << "the font never loaded";
    FreeFontSlot(5);
    platform::FailNthCall(platform::FaultKind::kRead, n);
    const int rc = LoadFont(kInstance, &record, 5);
    platform::ClearInjectedFaults();
    if (rc == kFontReady) {
      EXPECT_EQ(ComputeTextWidth(kInstance, 5, 127, "AB", 2), 150);
      break;
    }
    EXPECT_EQ(Slot(5).state, kSlotFailed) << n;
    EXPECT_EQ(Slot(5).glyphData, nullptr) << n;
    EXPECT_EQ(record.resourceFont, StandInResourceFont(5)) << n;
  }
}

TEST_F(FontTable, DamagedFontImagesAreReadOnlyWithinThemselves) {
  const std::string source = NarrowFont().Glyph(1, 5, 5, {-10003, 1, 2, 3}).Bytes();
  uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  std::string text;
  // Every code but the control codes, which move the pen their own way (DimensionTextCodes).
  for (int c = 1; c < 256; ++c)
    if (c > 5 && c != 8) text.push_back(static_cast<char>(c));
  int loaded = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = source;
    for (int k = 1 + static_cast<int>(next() % 4); k > 0; --k) {
      // Most of the file is widths of codes without glyphs: aim half the damage at the head.
      size_t at = next() % 2 ? (next() >> 8) % 120 : (next() >> 8) % bytes.size();
      bytes[at] = static_cast<char>(next() >> 16);
    }
    FreeFontSlot(50);
    if (LoadFontFromImage(50, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0)
      continue;
    ++loaded;
    FontSlot record;
    int code = -1;
    ASSERT_EQ(LoadFont(kInstance, &record, 50, text.data(), &code), kFontReady);
    EXPECT_TRUE(code == -1 || (code >= 0 && code <= 14));
    for (int c = 0; c < record.CodeCount(); ++c)
      if (record.HasGlyph(c)) EXPECT_LT(record.glyphOffsets[c], record.glyphValueCount);
    ComputeTextWidth(kInstance, 50, 10, text.data(), static_cast<int>(text.size()));
  }
  EXPECT_GT(loaded, 100);
}

TEST_F(FontTable, ACellFontThatIsNoDesignFileCountsAsFailed) {
  WriteFont("font13.cel", std::string(1024, '\0'));
  WriteFont("sfont14.cel", std::string(1024, '\0'));
  for (int font : {13, 14}) {
    host_.Clear();
    FontSlot record;
    EXPECT_EQ(LoadFont(kInstance, &record, font), kFontReplaced) << font;
    EXPECT_EQ(Slot(font).state, kSlotFailed);
    EXPECT_EQ(Slot(font).cellLibrary, nullptr);
    EXPECT_EQ(Messages().size(), 1u);
  }
}

TEST_F(FontTable, TheFirstGlyphOfATextGivesItsPositionCode) {
  WriteFont("font5.fon", NarrowFont()
                             .Glyph('D', 10, 10, {-10013, 0, 0, 1, 1})
                             .Offset('D', 100000)  // past the glyph data: no glyph
                             .Bytes());
  FontSlot record;
  struct Case {
    const char* text;
    int expected;
  };
  for (const Case& c : {Case{"AB", 7}, Case{"B", -1}, Case{"\x01", -1}, Case{"D", -1}}) {
    int code = -1;
    EXPECT_EQ(LoadFont(kInstance, &record, 5, c.text, &code), kFontReady);
    EXPECT_EQ(code, c.expected) << c.text;
  }
  EXPECT_FALSE(record.HasGlyph('D'));
  EXPECT_TRUE(record.HasGlyph('A'));
  // The resource font of font 0 has no position codes.
  int code = -1;
  EXPECT_EQ(LoadFont(kInstance, &record, 0, "A", &code), kFontReady);
  EXPECT_EQ(code, -1);
}

TEST_F(FontTable, FontImagesFillOnlyUntriedSlots) {
  const std::string bytes = NarrowFont().Bytes();
  const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(LoadFontFromImage(30, image, bytes.size()), 0);
  EXPECT_EQ(IsFontLoaded(30), 0);
  EXPECT_EQ(Slot(30).defaultAdvance, 128);
  EXPECT_EQ(Slot(30).wideCodes, 0);
  EXPECT_EQ(LoadFontFromImage(30, image, bytes.size()), -1) << "a loaded slot is left alone";
  FreeFontSlot(30);
  EXPECT_EQ(IsFontLoaded(30), -1);
  EXPECT_EQ(Slot(30).state, kSlotNotTried);
  EXPECT_EQ(Slot(30).advanceWidths, nullptr);
  EXPECT_EQ(LoadFontFromImage(30, image, bytes.size()), 0);

  // Outside 0-255 the image fills font 0, and then the built-in image is not needed.
  EXPECT_EQ(LoadFontFromImage(300, image, bytes.size()), 0);
  FontSlot record;
  EXPECT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  EXPECT_EQ(record.resourceFont, nullptr);
  EXPECT_EQ(GetResourceFileCount(), 0);

  FreeAllFontSlots();
  for (int n = 0; n < kFontCount; ++n) EXPECT_EQ(Slot(n).state, kSlotNotTried) << n;
}

TEST_F(FontTable, FontFileWidths) {
  WriteFont("font5.fon", NarrowFont().Bytes());
  WriteFont("font6.fon", FonFile(4).Glyph('A', 100, 80).Glyph(0x141, 300, 200).Bytes());
  WriteFont("font7.fon", NarrowFont().Offset(1, 1 << 20).Bytes());  // code 1 points past the data
  struct Case {
    int font;
    double size;
    std::string text;
    int width;
  };
  const Case cases[] = {
      {5, 127, "", 0},
      {300, 127, "ABCDE", 640},
      {5, 127, "A", 80},                      // the last character measures its last width
      {5, 127, "AB", 150},
      {5, 10, "AB", 11},                      // 150 x 10 / 127, truncated
      {5, 127, "A\x01" "BB\x02" "C", 140},    // A, then back to after A, then the last C
      {7, 127, "A\x01" "BB\x02" "C", 140},    // a glyph offset past the data is no glyph
      {5, 127, " A", 208},                    // a first blank measures 128
      {5, 127, "A B", 250},                   // a blank measures the advance before it
      {5, 127, "AB\x08", 100},                // a backspace takes the last advance back
      {5, 127, "A\x03\x04\x05", 100},         // shifts move nothing along the text
      {5, 127, std::string("\xFF\xFD\x41\x00", 4), 80},
      {5, 127, std::string("\xFF\xFD\x41\x01", 4), 20},  // above 255 in a 256-code font: *
      {6, 127, std::string("\xFF\xFD\x41\x01", 4), 200},
      {6, 127, std::string("\xFF\xFD\x41\x00\x41\x01", 6), 300},
      {6, 127, "A", 80},
      {5, 1e300, "AB", 2147483647},  // held to what an int holds
      {5, std::nan(""), "AB", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeTextWidth(kInstance, c.font, c.size, c.text.data(),
                               static_cast<int>(c.text.size())),
              c.width)
        << c.font << " '" << c.text << "'";
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FontTable, ResourceFontWidths) {
  test::RscFont f;
  f.number = 40;
  f.name = "WIDTHS";
  f.units = 100;
  f.characters = {{'A', 50, 30, {}}, {'Z', 0, 0, {}}};
  const std::string bytes = test::RscImage().Font(f).Bytes();
  ASSERT_EQ(AddResourceFile(std::make_unique<ResourceFile>(
                reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
            0);
  struct Case {
    int font;
    double size;
    const char* text;
    int width;
  };
  const Case cases[] = {
      {40, 100, "A", 30},   {40, 100, "AA", 80},
      {40, 100, "A?", 100},  // a code the font lacks keeps the advance before it
      {40, 100, "?A", 130},  // ... which is one cell at the start
      {40, 100, "ZA", 30},   // after an advance of 0 the next starts from a cell again
      {40, 100, "Z?", 100},
      {40, 33, "AA", 25},    // each character is truncated onto the sum: 16, then 25
      {0, 96, "AB", 168},    // the built-in font: 96 for A, 72 for the last B
  };
  for (const Case& c : cases) {
    const int length = static_cast<int>(std::strlen(c.text));
    EXPECT_EQ(ComputeResourceTextWidth(kInstance, c.font, c.size, c.text, length), c.width)
        << c.font << " " << c.text;
    EXPECT_EQ(ComputeTextWidth(kInstance, c.font, c.size, c.text, length), c.width)
        << c.font << " " << c.text;
  }
  // A font no file serves measures in the face that stands in for it.
  const ResourceFont* s = StandInResourceFont(12);
  ASSERT_NE(s, nullptr);
  const int a = s->FindCharacter('A'), b = s->FindCharacter('B');
  const double u = s->unitsPerCell;
  EXPECT_EQ(ComputeTextWidth(kInstance, 12, 96, "AB", 2),
            static_cast<int>(std::trunc(s->LastAdvance(b) * 96 / u + std::trunc(s->Advance(a) * 96 / u))));
}

TEST_F(FontTable, TheCharacterIndexMeasuresAsASearchOfTheTableDoes) {
  FontSlot record;
  ASSERT_EQ(LoadFont(kInstance, &record, 0), kFontReady);
  const ResourceFont* f = record.resourceFont;
  std::string text;
  // Every code but the control codes, which move the pen their own way (DimensionTextCodes).
  for (int c = 1; c < 256; ++c)
    if (c > 5 && c != 8) text.push_back(static_cast<char>(c));
  const double size = 37;
  // The table walked from its start for every character.
  double sum = 0, adv = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (adv == 0) adv = f->unitsPerCell;
    for (int e = 0; e < f->characterCount; ++e) {
      if (f->Code(e) != static_cast<uint8_t>(text[i])) continue;
      adv = i + 1 == text.size() ? f->LastAdvance(e) : f->Advance(e);
      break;
    }
    sum = std::trunc(adv * size / f->unitsPerCell + sum);
  }
  EXPECT_EQ(ComputeResourceTextWidth(kInstance, 0, size, text.data(), static_cast<int>(text.size())),
            static_cast<int>(sum));
}

}  // namespace
}  // namespace krt
