// Texts of drawings before AC1021 are bytes in the drawing's code page ($DWGCODEPAGE). They are
// kept so in the model and converted only on the way out (drawing, the engine's text) and back
// on the way in (a text the engine sets), never read as another page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dwgkit {

// The bytes of a text in the named page ("ANSI_1251", "DOS866", ...) as UTF-8. False when the
// page is one the system cannot convert, or the bytes do not read in it; out is then untouched.
bool CodePageToUtf8(std::string_view page, std::string_view bytes, std::string* out);
// UTF-8 into the named page; a character the page lacks becomes the drawing's "\U+XXXX" escape.
// False when the page is one the system cannot convert; out is then untouched.
bool Utf8ToCodePage(std::string_view page, std::string_view utf8, std::string* out);

// The Western page's (ANSI_1252) character of a byte.
uint32_t WesternCodePoint(uint8_t c);
// Pages whose letters past ASCII take two bytes, a lead byte and the next.
bool IsDoubleBytePage(std::string_view page);
// The code point of the UTF-8 sequence at s (left bytes on), and its length; 0 for a broken one.
int DecodeUtf8(const unsigned char* s, size_t left, uint32_t* cp);

}  // namespace platform::dwgkit
