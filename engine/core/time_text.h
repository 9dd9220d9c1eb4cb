// Clock readings and the date and time texts of the tools and macro programs.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace krt {

// The stopwatch of GetTimeText codes -1, 10 and 11; process-wide.
struct TimerState {
  bool started = false;
  int64_t start_seconds = 0;  // calendar clock
  int32_t start_milliseconds = 0;  // GetMillisecondsOfDay at the start
};

// The process's stopwatch, kept in the core state.
TimerState& ProcessTimer();

inline constexpr int kTimeTextDateTime = 0;
inline constexpr int kTimeTextDate = 1;
inline constexpr int kTimeTextClock = 2;
inline constexpr int kTimeTextMonthDayYear = 3;
inline constexpr int kTimeTextStamp = 4;
inline constexpr int kTimeTextStartTimer = -1;
inline constexpr int kTimeTextCpuTime = 10;
inline constexpr int kTimeTextElapsed = 11;
inline constexpr int kTimeTextBufferedIo = 12;

// Milliseconds since midnight, universal time.
int32_t GetMillisecondsOfDay();
void GetTimeText(int code, std::string& text);
// The same texts from a given clock reading and stopwatch, so that they can be checked.
std::string FormatTimeText(int code, const std::tm& local, int64_t now_seconds,
                           int32_t now_milliseconds, TimerState& timer);
void GetDateTimeText(std::string& text);
// "MMDDYY" with years since 1900 (three digits from 2000 on) and the day number.
void GetDateAndDayNumber(std::string& text, int32_t& day_number);
// Day number of month, day and year (1-12) in a year of 365 days: year x 365 + days before
// the month + day.
int32_t DayNumber(int year, int month, int day);
// "MMDDYYYY"; 0 and the day number, or -1 (day number 0) for a short text or a month
// outside 1..12.
int DayNumberFromDate(const std::string& text, int32_t& day_number);
int GetLastRuntimeError();

}  // namespace krt
