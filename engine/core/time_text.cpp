/*
 * Turns clock readings into fixed-format date and time texts, day numbers and stopwatch readings.
 * The calling function reads the clocks and passes them with the process-wide stopwatch to a
 * formatter that reads no clock itself. The stopwatch codes depend on order: the start code has to
 * come before the ones that report a span.
 */
#include "engine/core/time_text.h"

#include "engine/core/engine_state.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/core/message_format.h"
#include "platform/window/window.h"

namespace krt {
namespace {

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int64_t kMillisecondsPerDay = 86400000;
// Days before each month in a year without a leap day; DayNumber adds the day of the month to it.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The seconds and the broken-down local time come from one reading, so they cannot disagree.
std::tm LocalNow(int64_t* seconds) {
  std::time_t now = std::time(nullptr);
  if (seconds) *seconds = static_cast<int64_t>(now);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

const char* MonthName(int tm_mon) { return tm_mon >= 0 && tm_mon < 12 ? kMonths[tm_mon] : "???"; }

// Reads a fixed-width decimal field as the standard conversion would: digits up to the first
// other character.
int FieldValue(const std::string& text, size_t at, size_t width) {
  // The caller makes sure that the field lies within the text. A field that starts with a
  // non-digit gives 0, and "1x" gives 1.
  int value = 0;
  for (size_t i = at; i < at + width && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

TimerState& ProcessTimer() { return Engine().core.timer; }

int32_t GetMillisecondsOfDay() {
  // A clock set on the window layer (a test's) is the time of day too, so that the timings
  // of input and timers can be stepped exactly.
  if (platform::MessageClockIsSet())
    return static_cast<int32_t>(platform::MessageClockNow() % kMillisecondsPerDay);
  using namespace std::chrono;
  auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The remainder stays below 86400000 and therefore fits 32 bits.
  return static_cast<int32_t>(now % kMillisecondsPerDay);
}

std::string FormatTimeText(int code, const std::tm& t, int64_t now_seconds,
                           int32_t now_milliseconds, TimerState& timer) {
  int year = t.tm_year + 1900;
  // Date and clock codes return from inside the switch and never look at the stopwatch; the other
  // codes go on below.
  switch (code) {
    case kTimeTextDateTime:
      return FormatString("%2d-%s-%04d %02d:%02d:%02d.00", t.tm_mday, MonthName(t.tm_mon), year,
                          t.tm_hour, t.tm_min, t.tm_sec);
    case kTimeTextDate:
      return FormatString("%2d-%s-%04d", t.tm_mday, MonthName(t.tm_mon), year);
    case kTimeTextClock:
      return FormatString("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    case kTimeTextMonthDayYear:
      // Eight digits such as "03052024" for 5 March 2024, the layout DayNumberFromDate reads.
      return FormatString("%02d%02d%04d", t.tm_mon + 1, t.tm_mday, year);
    case kTimeTextStamp:
      // The year counts from 1900 and the width is only a minimum, so 2024 is written as 124.
      return FormatString("%02d%02d%02d%02d%02d%02d", t.tm_year, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min, t.tm_sec);
    case kTimeTextStartTimer:
      // Both clocks are stored because one report uses the milliseconds and the other the calendar
      // seconds.
      timer.started = true;
      timer.start_seconds = now_seconds;
      timer.start_milliseconds = now_milliseconds;
      return "timer initilized";
    default:
      break;
  }
  // Tested before the code is, so until a start an unknown code gets this text as well.
  if (!timer.started) return "timer not initilized";
  if (code == kTimeTextCpuTime) {
    // The milliseconds clock restarts at midnight, so a span across it reads negative.
    int64_t h = (static_cast<int64_t>(now_milliseconds) - timer.start_milliseconds) * 100 / 1000;
    // h holds hundredths of a second. A span of 3724450 milliseconds gives h = 372445 and s =
    // 3724, written as 01:02:04.45. The 64-bit type matters, as a day's milliseconds times 100
    // exceed 32 bits.
    int64_t s = h / 100;
    return FormatString("cpu time = %02d:%02d:%02d.%02d", static_cast<int>(s / 3600),
                        static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
                        static_cast<int>(h % 100));
  }
  if (code == kTimeTextElapsed) {
    // Calendar seconds run on past midnight, and the hours are not wrapped at 24: 90061 seconds
    // read 25:01:01.00.
    int64_t s = now_seconds - timer.start_seconds;
    return FormatString("elapsed time = %02d:%02d:%02d.%02d", static_cast<int>(s / 3600),
                        static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), 0);
  }
  if (code == kTimeTextBufferedIo) return "# buffered i/o's = n/a";
  return "bad parameter to time function";
}

void GetTimeText(int code, std::string& text) {
  int64_t seconds = 0;
  std::tm local = LocalNow(&seconds);
  text = FormatTimeText(code, local, seconds, GetMillisecondsOfDay(), ProcessTimer());
}

void GetDateTimeText(std::string& text) { GetTimeText(kTimeTextDateTime, text); }

int32_t DayNumber(int year, int month, int day) {
  // Keeps the table index in range; the day itself is not checked.
  if (month < 1 || month > 12) return 0;
  // 1 March 2024 gives 738760 + 59 + 1 = 738820. 29 February gets the same number, since the year
  // has no leap day here.
  return year * 365 + kDaysBeforeMonth[month - 1] + day;
}

void GetDateAndDayNumber(std::string& text, int32_t& day_number) {
  std::tm t = LocalNow(nullptr);
  text = FormatString("%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_year);
  day_number = DayNumber(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

int DayNumberFromDate(const std::string& text, int32_t& day_number) {
  // Set before the checks, so each failure leaves 0 behind.
  day_number = 0;
  if (text.size() < 8) return -1;
  int month = FieldValue(text, 0, 2);
  if (month < 1 || month > 12) return -1;
  // "03052024" gives 738760 + 59 + 5 = 738824. Characters after the eighth are ignored.
  day_number = DayNumber(FieldValue(text, 4, 4), month, FieldValue(text, 2, 2));
  return 0;
}

// Ask directly after the call that failed, because later library calls may change errno.
int GetLastRuntimeError() { return errno; }

}  // namespace krt
