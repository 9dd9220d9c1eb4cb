/*
 * Formats printf-style text into strings and fixed buffers, words system error codes and appends
 * lines to a log file. The variadic functions pass their arguments to FormatStringV. Error lookup
 * and logging share errno, so the order of calls around them matters.
 */
#include "engine/core/message_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/string_table.h"
#include "platform/system/files.h"

namespace krt {

std::string FormatStringV(const char* format, va_list args) {
  if (!format) return "";
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and leaves args for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  // The extra byte takes the terminating zero that vsnprintf writes; the resize below drops it.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatStringV(format, args);
  va_end(args);
  return out;
}

int FormatStringTo(char* buffer, size_t size, const char* format, ...) {
  if (!buffer || size == 0) return 0;
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);
  // With size 8 and a text of 10 characters, 7 are copied and the zero goes into buffer[7].
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int GetSystemErrorText(int code, std::string& text) {
  // Read first, before other calls here can change errno.
  if (code == 0) code = errno;
  char buffer[kMaxErrorTextChars + 1] = {};
  // The GNU form returns either the buffer or a static text.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  // glibc words codes it does not know as "Unknown error N"; the string table's text replaces
  // that.
  if (!message || !*message || std::strncmp(message, "Unknown error", 13) == 0)
    text = LoadResourceString(kStrUnknownError);
  else
    text = message;
  if (text.size() > static_cast<size_t>(kMaxErrorTextChars)) text.resize(kMaxErrorTextChars);
  return code;
}

void AppendLogLine(const char* log_path, const char* format, ...) {
  if (!log_path || !*log_path) return;
  va_list args;
  va_start(args, format);
  std::string line = FormatStringV(format, args);
  va_end(args);
  if (line.size() > static_cast<size_t>(kMaxLogLineChars)) line.resize(kMaxLogLineChars);
  int saved = errno;  // a log write must not change the error the caller reports next
  std::FILE* f = std::fopen(platform::NormalizeSeparators(log_path).c_str(), "ab");
  if (f) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  errno = saved;
}

void LogReferenceOpenFailure(const char* log_path, const std::string& file_name) {
  std::string reason;
  GetSystemErrorText(0, reason);
  AppendLogLine(log_path, "cannot open reference file %s,   reason %s \n", file_name.c_str(),
                reason.c_str());
}

}  // namespace krt
