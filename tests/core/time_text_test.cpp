/*
 * These tests check the date, clock and timer texts, the day numbers and the milliseconds of the
 * day. FormatTimeText gets its times and timer state as arguments, so its results are exact, while
 * calls that read the real clock are checked by size or range. One test replaces the clock of the
 * window layer to get exact values there too.
 */
#include "engine/core/time_text.h"

#include <gtest/gtest.h>

#include "platform/window/window.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

// Builds a tm from calendar values, since tm counts years from 1900 and months from 0.
std::tm Clock(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The timers are engine state.
class TimeText : public test::EngineTest {};

TEST_F(TimeText, DateAndClockTexts) {
  TimerState timer;
  std::tm t = Clock(1999, 3, 5, 14, 7, 9);
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {kTimeTextDateTime, " 5-MAR-1999 14:07:09.00"},
      {kTimeTextDate, " 5-MAR-1999"},
      {kTimeTextClock, "14:07:09"},
      {kTimeTextMonthDayYear, "03051999"},
      {kTimeTextStamp, "99030514" "0709"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeText(c.code, t, 0, 0, timer), c.text) << c.code;
  // The stamp starts with the years since 1900, so 2004 gives 104 and the text grows from 12 to 13
  // digits.
  EXPECT_EQ(FormatTimeText(kTimeTextStamp, Clock(2004, 12, 25, 0, 0, 0), 0, 0, timer),
            "104122500" "0000");
  EXPECT_EQ(FormatTimeText(kTimeTextDate, Clock(2004, 12, 25, 0, 0, 0), 0, 0, timer), "25-DEC-2004");
}

TEST_F(TimeText, TimerTexts) {
  TimerState timer;
  std::tm t = Clock(2020, 1, 1, 0, 0, 0);
  // Before the start call even the unknown code 7 gets this answer; it is reported as a bad
  // parameter just after the timer runs.
  for (int code : {kTimeTextCpuTime, kTimeTextElapsed, kTimeTextBufferedIo, 7})
    EXPECT_EQ(FormatTimeText(code, t, 1000, 5000, timer), "timer not initilized") << code;

  EXPECT_EQ(FormatTimeText(kTimeTextStartTimer, t, 1000, 5000, timer), "timer initilized");
  EXPECT_EQ(FormatTimeText(kTimeTextElapsed, t, 1000, 5000, timer), "elapsed time = 00:00:00.00");
  // CPU time is in milliseconds and counts from the start call: 3723456 ms is 1 h 2 min 3.456 s,
  // cut to .45 and not rounded.
  EXPECT_EQ(FormatTimeText(kTimeTextCpuTime, t, 1000, 5000 + 3723456, timer),
            "cpu time = 01:02:03.45");
  // Elapsed time is in seconds, and hours run past 24 instead of wrapping.
  EXPECT_EQ(FormatTimeText(kTimeTextElapsed, t, 1000 + 25 * 3600 + 61, 0, timer),
            "elapsed time = 25:01:01.00");
  EXPECT_EQ(FormatTimeText(kTimeTextBufferedIo, t, 0, 0, timer), "# buffered i/o's = n/a");
  EXPECT_EQ(FormatTimeText(7, t, 0, 0, timer), "bad parameter to time function");

  std::string text;
  GetTimeText(kTimeTextStartTimer, text);
  EXPECT_EQ(text, "timer initilized");
  GetTimeText(kTimeTextBufferedIo, text);
  EXPECT_EQ(text, "# buffered i/o's = n/a");
}

TEST_F(TimeText, DayNumbers) {
  int32_t day = -1;
  EXPECT_EQ(DayNumberFromDate("03011999", day), 0);
  // January and February give 59 days, and the year part is a plain 365 per year without leap
  // days.
  EXPECT_EQ(day, 1999 * 365 + 59 + 1);
  EXPECT_EQ(DayNumberFromDate("13011999", day), -1);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(DayNumberFromDate("0301", day), -1);

  std::string text;
  GetDateAndDayNumber(text, day);
  EXPECT_EQ(text.size(), 7u);  // years since 1900 take three digits from 2000 on
  int32_t ms = GetMillisecondsOfDay();
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 86400000);
}

TEST_F(TimeText, AClockSetOnTheWindowLayerIsTheTimeOfDay) {
  uint64_t now = 86'400'000ull * 20 + 3'600'000 + 250;
  platform::SetMessageClock([&now] { return now; });
  EXPECT_EQ(GetMillisecondsOfDay(), 3'600'250);
  now += 86'400'000 - 3'600'250;  // midnight
  EXPECT_EQ(GetMillisecondsOfDay(), 0);
  // The clock refers to the local variable now, so it must be removed before the test returns.
  platform::SetMessageClock(nullptr);
  EXPECT_FALSE(platform::MessageClockIsSet());
}

}  // namespace
}  // namespace krt
