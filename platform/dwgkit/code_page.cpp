/*
 * Converts drawing texts between code page bytes and UTF-8 through iconv. Both directions
 * translate the page name with SystemName and then run Convert, differing in the escape they pass:
 * decoding gives up at the first unreadable sequence, while encoding writes an escape for a
 * character the page lacks. The result is built aside and handed over only on success. The UTF-8
 * decoder and the Western lookup work without the converter.
 */
#include "platform/dwgkit/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::dwgkit {

namespace {

// The system converter's name of a drawing's code page name; "" for pages it has none for.
std::string SystemName(std::string_view page) {
  // Empty both when the prefix is missing and when nothing follows it, so one test covers the two
  // cases.
  auto after = [&](std::string_view prefix) {
    return page.substr(0, prefix.size()) == prefix ? page.substr(prefix.size()) : std::string_view();
  };
  if (page.empty() || page == "ASCII") return "";
  if (page == "ANSI_1361" || page == "JOHAB") return "JOHAB";
  if (page == "BIG5" || page == "GB2312" || page == "MACINTOSH") return std::string(page);
  if (page == "KSC5601") return "EUC-KR";
  // "ANSI_1251" becomes "CP1251", and below "DOS866" becomes "CP866". Page 1361 has to be caught
  // earlier because it goes by another name.
  if (std::string_view n = after("ANSI_"); !n.empty() && n != "1200") return "CP" + std::string(n);
  if (std::string_view n = after("DOS"); !n.empty()) return "CP" + std::string(n);
  if (std::string_view n = after("ISO8859_"); !n.empty()) return "ISO-8859-" + std::string(n);
  return "";
}

// One conversion through the system's converter. A sequence the source does not hold is handed
// to escape, which either writes its stand-in and steps over it or fails the whole text.
template <typename Escape>
bool Convert(const std::string& to, const std::string& from, std::string_view in, std::string* out,
             Escape escape) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result;
  char buffer[256];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    // Output is kept before the error is examined, since iconv has already moved src past the
    // input it converted.
    result.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    // A full buffer is no failure; the next pass continues from the advanced src.
    if (errno == E2BIG) continue;
    // An escape that returns true must have advanced src, or the loop would meet the same sequence
    // again. A sequence cut off at the end of the input gives EINVAL and fails.
    if (errno == EILSEQ && escape(&src, &left, &result)) continue;
    ok = false;
    break;
  }
  iconv_close(cd);
  if (ok) *out = std::move(result);
  return ok;
}

}  // namespace

// At least one byte must be readable, as the lead byte is examined before left. E2 82 AC has
// length 3: the lead gives 2, then 0x82, then 0x20AC.
int DecodeUtf8(const unsigned char* s, size_t left, uint32_t* cp) {
  int n = s[0] < 0x80 ? 1 : (s[0] >> 5) == 6 ? 2 : (s[0] >> 4) == 14 ? 3 : (s[0] >> 3) == 30 ? 4 : 0;
  if (n == 0 || static_cast<size_t>(n) > left) return 0;
  *cp = n == 1 ? s[0] : s[0] & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (s[i] & 0x3F);
  }
  return n;
}

namespace {

// The Western page's characters at 0x80..0x9F; the rest of its upper half is Latin-1.
constexpr uint16_t kWestern80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

uint32_t WesternCodePoint(uint8_t c) { return c >= 0x80 && c < 0xA0 ? kWestern80[c - 0x80] : c; }

bool IsDoubleBytePage(std::string_view page) {
  return page == "ANSI_932" || page == "ANSI_936" || page == "ANSI_949" || page == "ANSI_950" ||
         page == "ANSI_1361" || page == "BIG5" || page == "GB2312" || page == "KSC5601" || page == "JOHAB";
}

bool CodePageToUtf8(std::string_view page, std::string_view bytes, std::string* out) {
  std::string name = SystemName(page);
  if (name.empty()) return false;
  return Convert("UTF-8", name, bytes, out, [](char**, size_t*, std::string*) { return false; });
}

bool Utf8ToCodePage(std::string_view page, std::string_view utf8, std::string* out) {
  std::string name = SystemName(page);
  if (name.empty()) return false;
  return Convert(name, "UTF-8", utf8, out, [](char** src, size_t* left, std::string* result) {
    uint32_t cp = 0;
    int n = DecodeUtf8(reinterpret_cast<const unsigned char*>(*src), *left, &cp);
    // The escape has four hex digits, so characters above 0xFFFF fail the whole text; 0x416 is
    // written as \U+0416.
    if (n == 0 || cp > 0xFFFF) return false;
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\U+%04X", static_cast<unsigned>(cp));
    result->append(escape);
    *src += n;
    *left -= static_cast<size_t>(n);
    return true;
  });
}

}  // namespace platform::dwgkit
