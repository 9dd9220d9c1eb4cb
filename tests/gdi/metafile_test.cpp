// The metafile player: the records presentation pictures use, mapped from the picture's window
// onto the target rectangle; unknown records skipped; damaged lengths end the play.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>
#include <string>

#include "platform/gdi/metafile.h"
#include "tests/gdi/gdi_fixture.h"
#include "tests/support/metafile_builder.h"

namespace krt {
namespace {

using platform::RgbColor;
using test::MetafileBuilder;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr platform::ColorRef kWhite = RgbColor(255, 255, 255);
constexpr platform::ColorRef kRed = RgbColor(255, 0, 0);
constexpr platform::ColorRef kBlue = RgbColor(0, 0, 255);

// A picture of 0..100 both ways with a red null-pen brush selected, then the records given.
std::string Picture(const std::function<void(MetafileBuilder&)>& records) {
  MetafileBuilder m;
  m.Record(0x020B, {0, 0}).Record(0x020C, {100, 100});
  m.Record(0x02FC, {0, 0x00FF, 0, 0}).Record(0x02FA, {5, 0, 0, 0, 0}).Record(0x012D, {0}).Record(0x012D, {1});
  records(m);
  return m.Build();
}

TEST(MetafilePlayer, MapsThePicturesWindowOntoTheTarget) {
  test::Canvas c(100, 100);
  const std::string wmf = test::FilledRectangleMetafile(255, 0, 0);
  platform::MetafilePlayStats st;
  // The picture's 0..1000 into the rectangle (20, 10)-(60, 50): its middle half is (30, 20)-(50, 40).
  ASSERT_TRUE(platform::PlayMetafile(c.dc, Bytes(wmf), {20, 10, 60, 50}, &st));
  EXPECT_EQ(st.skipped, 0);
  EXPECT_EQ(st.records, 8);  // seven and the end record
  EXPECT_EQ(c.At(30, 20), kRed);
  EXPECT_EQ(c.At(48, 38), kRed);
  EXPECT_EQ(c.At(29, 20), kWhite);
  EXPECT_EQ(c.At(50, 30), kWhite);
  EXPECT_EQ(c.At(40, 40), kWhite);
  // The context's own objects are back and every object the picture made is gone.
  EXPECT_EQ(platform::GetCurrentObject(c.dc, platform::GdiKind::kBrush), platform::GetStockObject(platform::WHITE_BRUSH));
}

TEST(MetafilePlayer, PlaysTheRecordsPresentationsUse) {
  struct Case {
    const char* what;
    std::function<void(MetafileBuilder&)> records;
    int x, y;
    platform::ColorRef expected;
  };
  const std::vector<Case> cases = {
      {"polygon", [](MetafileBuilder& m) { m.Record(0x0324, {3, 10, 10, 90, 10, 10, 90}); }, 20, 20, kRed},
      {"polypolygon, second ring",
       [](MetafileBuilder& m) { m.Record(0x0538, {2, 3, 3, 0, 0, 5, 0, 0, 5, 50, 50, 90, 50, 50, 90}); }, 55, 55, kRed},
      {"ellipse", [](MetafileBuilder& m) { m.Record(0x0418, {90, 90, 10, 10}); }, 50, 50, kRed},
      {"rectangle outside the ellipse's corner", [](MetafileBuilder& m) { m.Record(0x0418, {90, 90, 10, 10}); }, 12, 12,
       kWhite},
      {"blue pen line", [](MetafileBuilder& m) {
         m.Record(0x02FA, {0, 1, 0, 0x0000, 0x00FF}).Record(0x012D, {2});
         m.Record(0x0214, {30, 10}).Record(0x0213, {30, 90});
       }, 50, 30, kBlue},
      {"polyline", [](MetafileBuilder& m) {
         m.Record(0x02FA, {0, 1, 0, 0x0000, 0x00FF}).Record(0x012D, {2});
         m.Record(0x0325, {2, 10, 60, 90, 60});
       }, 40, 60, kBlue},
      {"saved state restored: the brush selected after SaveDC is gone", [](MetafileBuilder& m) {
         m.Record(0x001E, {});
         m.Record(0x02FC, {0, 0, 0x00FF, 0}).Record(0x012D, {2});
         m.Record(0x0127, {-1});
         m.Record(0x041B, {90, 90, 10, 10});
       }, 50, 50, kRed},
      {"unknown record skipped", [](MetafileBuilder& m) {
         m.Record(0x0999, {1, 2, 3}).Record(0x041B, {90, 90, 10, 10});
       }, 50, 50, kRed},
      {"a point count past the record is refused",
       [](MetafileBuilder& m) { m.Record(0x0324, {200, 10, 10, 90, 10, 10, 90}); }, 20, 20, kWhite},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::Canvas c(100, 100);
    ASSERT_TRUE(platform::PlayMetafile(c.dc, Bytes(Picture(k.records)), {0, 0, 100, 100}));
    EXPECT_EQ(c.At(k.x, k.y), k.expected);
  }
}

TEST(MetafilePlayer, TextAndStretchedBitmaps) {
  test::Canvas c(100, 100);
  // A 2 x 1 24-bit DIB, blue then red, stretched over (0, 0)-(100, 50).
  std::string dib;
  MetafileBuilder::Long(dib, 40);
  MetafileBuilder::Long(dib, 2);
  MetafileBuilder::Long(dib, 1);
  MetafileBuilder::Word(dib, 1);
  MetafileBuilder::Word(dib, 24);
  for (int i = 0; i < 6; ++i) MetafileBuilder::Long(dib, 0);
  dib += std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00", 8);  // blue, red (BGR), row padded to 8
  std::string params;
  MetafileBuilder::Long(params, platform::SRCCOPY);
  for (int w : {0, 1, 2, 0, 0, 50, 100, 0, 0}) MetafileBuilder::Word(params, static_cast<uint16_t>(w));
  params += dib;
  std::string text;
  MetafileBuilder::Word(text, 5);
  text += std::string("HELLO") + '\0';
  MetafileBuilder::Word(text, 60);  // y
  MetafileBuilder::Word(text, 10);  // x
  MetafileBuilder m;
  m.Record(0x020C, {100, 100}).Record(0x0209, {0, 0}).Raw(0x0F43, params).Raw(0x0521, text);
  platform::MetafilePlayStats st;
  ASSERT_TRUE(platform::PlayMetafile(c.dc, Bytes(m.Build()), {0, 0, 100, 100}, &st));
  EXPECT_EQ(st.skipped, 0);
  EXPECT_EQ(c.At(10, 20), kBlue);
  EXPECT_EQ(c.At(90, 20), kRed);
  int inked = 0;
  for (int y = 55; y < 90; ++y)
    for (int x = 10; x < 60; ++x) inked += c.At(x, y) != kWhite;
  EXPECT_GT(inked, 20);
}

TEST(MetafilePlayer, BlitsWithoutTheirBitmapPaintByTheirRop) {
  // The spare word before the destination marks the form without a bitmap.
  struct Case {
    uint16_t function;
    uint32_t rop;
    std::vector<int> words;
    platform::ColorRef inside;
  };
  const Case cases[] = {
      {0x0B41, platform::PATCOPY, {0, 0, 0, 0, 0, 50, 50, 25, 25}, kRed},  // stretched, brush
      {0x0940, platform::BLACKNESS, {0, 0, 0, 50, 50, 25, 25}, 0},         // bit-blt, black
  };
  for (const Case& c : cases) {
    test::Canvas canvas(100, 100);
    std::string params;
    MetafileBuilder::Long(params, c.rop);
    for (int w : c.words) MetafileBuilder::Word(params, static_cast<uint16_t>(w));
    MetafileBuilder m;
    m.Record(0x0103, {8}).Record(0x020C, {100, 100}).Record(0x02FC, {0, 255, 0, 0}).Record(0x012D, {0}).Raw(c.function, params);
    platform::MetafilePlayStats st;
    ASSERT_TRUE(platform::PlayMetafile(canvas.dc, Bytes(m.Build()), {0, 0, 100, 100}, &st));
    EXPECT_EQ(st.skipped, 0);
    EXPECT_EQ(canvas.At(50, 50), c.inside);
    EXPECT_EQ(canvas.At(10, 10), kWhite);
  }
}

TEST(MetafilePlayer, RefusesWhatIsNoMetafileAndStopsAtADamagedRecord) {
  test::Canvas c(100, 100);
  EXPECT_FALSE(platform::PlayMetafile(c.dc, Bytes(std::string("BM not a metafile at all")), {0, 0, 100, 100}));
  EXPECT_FALSE(platform::IsWindowsMetafile(Bytes(std::string(10, '\0'))));
  // A record claiming more words than remain ends the play before it.
  std::string wmf = test::FilledRectangleMetafile(255, 0, 0);
  const size_t last = wmf.size() - 6 - 14;  // the rectangle record, before the end record
  wmf[last] = '\x40';
  platform::MetafilePlayStats st;
  ASSERT_TRUE(platform::PlayMetafile(c.dc, Bytes(wmf), {0, 0, 100, 100}, &st));
  EXPECT_EQ(c.At(50, 50), kWhite);
  EXPECT_EQ(st.records, 6);
  // With a placeable header in front the picture plays as before.
  std::string placeable;
  MetafileBuilder::Long(placeable, 0x9AC6CDD7);
  for (int w : {0, 0, 0, 1000, 1000, 1440, 0, 0, 0}) MetafileBuilder::Word(placeable, static_cast<uint16_t>(w));
  c.Clear(kWhite);
  ASSERT_TRUE(platform::PlayMetafile(c.dc, Bytes(placeable + test::FilledRectangleMetafile(0, 0, 255)), {0, 0, 100, 100}));
  EXPECT_EQ(c.At(50, 50), kBlue);
}

}  // namespace
}  // namespace krt
