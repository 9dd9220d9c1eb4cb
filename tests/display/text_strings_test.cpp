// The 16-bit text form and the stacked-fraction characters, both ways.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/display/text_strings.h"

namespace krt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const std::string& text, int capacity = 64) {
  Bytes out(static_cast<size_t>(capacity), 0xEE);
  out.resize(static_cast<size_t>(EncodeWideText(text.c_str(), out.data(), capacity)));
  return out;
}

std::string Decode(const Bytes& field, int capacity = 64) {
  std::string out(static_cast<size_t>(capacity), '\xEE');
  out.resize(static_cast<size_t>(
      DecodeWideText(field.data(), static_cast<int>(field.size()), out.data(), capacity)));
  return out;
}

TEST(WideText, EncodesAndDecodesTheStoredForm) {
  EXPECT_EQ(Encode("AB"), (Bytes{0xFF, 0xFD, 0x41, 0x00, 0x42, 0x00}));
  EXPECT_EQ(Decode({0xFF, 0xFD, 0x41, 0x00, 0x42, 0x00}), "AB");
  EXPECT_EQ(Encode("\xB0\xA1"), (Bytes{0xFF, 0xFD, 0xA1, 0xB0}));
  EXPECT_EQ(Decode({0xFF, 0xFD, 0xA1, 0xB0}), "\xB0\xA1");
  EXPECT_EQ(Encode(""), (Bytes{0xFF, 0xFD}));
}

TEST(WideText, DecodingCases) {
  const struct {
    Bytes field;
    std::string text;
  } cases[] = {
      {{'p', 'l', 'a', 'i', 'n'}, "plain"},                         // no marker: as it is
      {{0xFF, 0xFD, 'A', 0, 0xFF, 0xFD, 'B', 0}, "AB"},             // embedded marker dropped
      {{0xFF, 0xFD, 13, 10, 'x', 0}, "\r\nx"},                      // line break in order
      {{0xFF, 0xFD, 'A', 0, 'B'}, "A"},                             // odd last byte dropped
      {{0xFF, 0xFD}, ""},
      {{0xFF}, "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decode(c.field), c.text);
  }
}

// A lead byte that ends the text is a single byte: the NUL is neither paired nor read past.
TEST(WideText, TrailingLeadByteIsStoredAlone) {
  const char text[] = {'A', '\xB5', 0, '\xA1', 0};
  Bytes out(8, 0xEE);
  ASSERT_EQ(EncodeWideText(text, out.data(), 8), 6);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0xFF, 0xFD, 'A', 0, 0xB5, 0}));
  EXPECT_EQ(out[6], 0xEE);
}

// Output that would not fit is cut at a whole character and nothing past the size is written.
TEST(WideText, BoundedOutputsStopAtAWholeCharacter) {
  Bytes out(8, 0xEE);
  EXPECT_EQ(EncodeWideText("ABC", out.data(), 7), 6);
  EXPECT_EQ(out[6], 0xEE);
  EXPECT_EQ(EncodeWideText("ABC", out.data(), 1), 0);

  const Bytes field{0xFF, 0xFD, 'A', 0, 0xA1, 0xB0};
  std::string text(4, '\xEE');
  EXPECT_EQ(DecodeWideText(field.data(), 6, text.data(), 2), 1);  // the pair would not fit
  EXPECT_EQ(text.substr(0, 3), std::string("A\0\xEE", 3));
  EXPECT_EQ(DecodeWideText(field.data(), 6, text.data(), 3), 3);
  EXPECT_EQ(text.substr(0, 4), "A\xB0\xA1\xEE");  // no room for the terminator
  const Bytes plain{'a', 'b', 'c'};
  EXPECT_EQ(DecodeWideText(plain.data(), 3, text.data(), 2), 2);

  char pairs[4] = {'\xEE', '\xEE', '\xEE', '\xEE'};
  EXPECT_EQ(DecodeWidePairs(field.data(), 6, pairs, 3), 2);
  EXPECT_EQ(pairs[2], '\xEE');
}

TEST(WideText, PairsAreExchangedWithoutRecognisingSingleBytes) {
  const Bytes field{0xFF, 0xFD, 'A', 0, 0xFF, 0xFD, 0xA1, 0xB0};
  char out[8] = {};
  ASSERT_EQ(DecodeWidePairs(field.data(), 8, out, 8), 4);
  EXPECT_EQ(std::string(out, 4), std::string("\0A\xB0\xA1", 4));
  const Bytes plain{'x', 'y'};
  EXPECT_EQ(DecodeWidePairs(plain.data(), 2, out, 8), 2);
  EXPECT_EQ(std::string(out, 2), "xy");
}

TEST(WideText, EscapesDoubleByteCharacters) {
  char out[32];
  EXPECT_EQ(EscapeDoubleByteText("a\xB0\xA1z", out, sizeof out), 9);
  EXPECT_STREQ(out, "a\\U+A1B0z");
  EXPECT_EQ(EscapeDoubleByteText("a\xB0\x0A", out, sizeof out), 8);
  EXPECT_STREQ(out, "a\\U+ AB0");  // "%2X" pads a one-digit byte with a blank
  EXPECT_EQ(EscapeDoubleByteText("a\xB0\xA1", out, 8), 1);  // the escape would not fit
  EXPECT_STREQ(out, "a");
  EXPECT_EQ(EscapeDoubleByteText("x\xB5", out, sizeof out), 2);  // a lone lead byte stays
  EXPECT_STREQ(out, "x\xB5");
}

TEST(StackedFractions, TextsBecomeCharacters) {
  const struct {
    std::string text, stacked;
  } cases[] = {
      {"1 1/2", "1 \x81"},
      {"11/16", "\x8D"},
      {"3/64", "\xA1"},
      {"2/4", "2/4"},
      {"no fraction", "no fraction"},
      {"1/48", "1/48"},    // a digit after "1/4"
      {"21/32", "\x9A"},   // a fraction of its own, not 2 and "1/32"
      {"221/32", "221/32"},  // a digit before "21/32"
      {"3/4/5", "3/4/5"},
      {"a1/2b 63/64", "a\x81" "b \xBF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EncodeStackedFractions(text);
    EXPECT_EQ(text, c.stacked);
  }
}

TEST(StackedFractions, LongTextsAreEncodedWhole) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x 3/4 ";
  EncodeStackedFractions(text);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "x \x83 ";
  EXPECT_EQ(text, expected);
}

TEST(StackedFractions, TableBothWays) {
  EXPECT_STREQ(FractionCodeToText(129), "1/2");
  EXPECT_STREQ(FractionCodeToText(130), "1/4");
  EXPECT_STREQ(FractionCodeToText(131), "3/4");
  EXPECT_STREQ(FractionCodeToText(132), "1/8");
  EXPECT_STREQ(FractionCodeToText(141), "11/16");
  EXPECT_STREQ(FractionCodeToText(191), "63/64");
  EXPECT_STREQ(FractionCodeToText(128), "");
  EXPECT_STREQ(FractionCodeToText(192), "");
  EXPECT_EQ(FractionTextToCode("63/64"), 191);
  EXPECT_EQ(FractionTextToCode("1/2"), 129);
  EXPECT_EQ(FractionTextToCode("2/4"), 0);
  EXPECT_EQ(FractionTextToCode(""), 0);
  for (int code = 129; code <= 191; ++code) EXPECT_EQ(FractionTextToCode(FractionCodeToText(code)), code);

  EXPECT_EQ(FractionCodeToSixtyFourths(129), 32);
  EXPECT_EQ(FractionCodeToSixtyFourths(130), 16);
  EXPECT_EQ(FractionCodeToSixtyFourths(160), 1);
  EXPECT_EQ(FractionCodeToSixtyFourths(191), 63);
  EXPECT_EQ(FractionCodeToSixtyFourths(128), 0);
  EXPECT_EQ(FractionCodeToSixtyFourths(0), 0);
}

}  // namespace
}  // namespace krt
