// The engine's formatter, system error texts and the log file.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace krt {

inline constexpr int kStrUnknownError = 20301;
inline constexpr int kStrErrorCaption = 20302;

inline constexpr int kMaxErrorTextChars = 255;
inline constexpr int kMaxLogLineChars = 1023;

// printf conventions. The text is never longer than the buffer allows: the buffer form cuts it
// to size - 1 characters and returns the count written.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
int FormatStringTo(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string FormatStringV(const char* format, va_list args);

// The system's text for an error code (0: the thread's last error, errno), at most 255
// characters; "unknown error" when the system has none. Returns the code used.
int GetSystemErrorText(int code, std::string& text);

// Formats one line (at most 1,023 characters) and appends it unchanged to the log file.
// Without a path, or when the file cannot be opened, nothing is written.
void AppendLogLine(const char* log_path, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "cannot open reference file NAME,   reason TEXT \n" with the thread's last error.
void LogReferenceOpenFailure(const char* log_path, const std::string& file_name);

}  // namespace krt
