// The stored forms of text characters: the 16-bit form of texts with double-byte characters,
// and the one-byte stacked-fraction characters of the vector fonts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace krt {

// A byte of 176 or more followed by another byte starts a double-byte character.
inline constexpr uint8_t kDoubleByteLead = 176;
inline bool IsDoubleByteLead(uint8_t byte) { return byte >= kDoubleByteLead; }

// The 16-bit text form of the NUL-terminated multibyte text: 0xFF 0xFD, then two bytes a
// character (a lead byte of 176 or more starts a double-byte character, stored trail byte first;
// a single byte is followed by 0). A lead byte that ends the text is stored as a single byte.
// Output that would not fit in capacity bytes is cut at a whole character; the length in bytes
// is returned and the output is not terminated.
int EncodeWideText(const char* text, uint8_t* out, int capacity);
// A character field of length bytes as a multibyte string. A field without the 0xFF 0xFD marker
// is copied as it is; in the 16-bit form embedded markers are dropped, 13 10 stays 13 10 and
// double-byte characters come back lead byte first. At most capacity bytes are written (the
// output is terminated when room is left) and their count is returned; an odd last byte is
// dropped.
int DecodeWideText(const uint8_t* field, int length, char* out, int capacity);
// The plain decoder: a field without the marker as DecodeWideText, otherwise every pair after the
// marker with its bytes exchanged, embedded markers dropped. Not terminated; the count of bytes
// written is returned.
int DecodeWidePairs(const uint8_t* field, int length, char* out, int capacity);
// The multibyte text with each double-byte character written as "\U+" then its trail and lead
// byte in hexadecimal. Cut at a whole character to fit capacity with its terminating NUL; the
// length without the NUL is returned.
int EscapeDoubleByteText(const char* text, char* out, int capacity);

// The text of a stacked-fraction character (129 "1/2" to 191 "63/64"), "" for other codes.
const char* FractionCodeToText(int code);
// The stacked-fraction character of the fraction text, 0 when it is none of the table.
int FractionTextToCode(std::string_view text);
// k when the code is the stacked character of k/64 (1-63), 0 when it is none.
int FractionCodeToSixtyFourths(int code);
// Each fraction of the table that no digit or '/' touches on either side becomes its
// stacked-fraction character.
void EncodeStackedFractions(std::string& text);

}  // namespace krt
