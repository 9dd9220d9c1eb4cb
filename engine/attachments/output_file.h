// An output file that appears under its name only once it is whole: the bytes go to a new file
// beside it, created exclusively (so no planted link is followed), which replaces the named file
// by a rename when complete and is removed on any failure, leaving what was there untouched.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/system_layer.h"

namespace krt {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an unfinished file
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when no file can be made in the target's directory, or when the work in hand may not
  // write it (the refusal names the action, "writing" unless the writer says what it does).
  bool Begin(const char* target, const char* action = "writing");
  // False (and the file marked failed) when not every byte went out.
  bool Write(const void* bytes, int64_t count);
  bool WriteZeros(int64_t count);
  bool Seek(int64_t position);
  // Renames the finished file over the target; false (nothing left behind) on any failure.
  bool Commit();
  void Abandon();

  FileHandle handle() const { return handle_; }
  bool failed() const { return failed_; }
  void MarkFailed() { failed_ = true; }
  const std::string& temporary_name() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;
  FileHandle handle_ = kInvalidHandle;
  bool failed_ = false;
};

}  // namespace krt
