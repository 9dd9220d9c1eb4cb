/*
 * Writes a file under a hidden temporary name beside its target and puts it in place only at the
 * end. Begin opens the temporary, Write, WriteZeros and Seek fill it, and Commit closes and
 * renames it, while Abandon drops it. They share one handle, one temporary name and a failure flag
 * that sticks until the next successful Begin, so one short write is enough to make Commit refuse
 * the rename.
 */
#include "engine/attachments/output_file.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/tools/content_trust.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int kNameAttempts = 64;
constexpr int32_t kWriteChunk = 1 << 20;

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Begin(const char* target, const char* action) {
  Abandon();
  if (!target || !*target) return false;
  // Every writer of a whole file comes here: outside content writes none.
  if (!MayWriteFile(Engine().core.current_instance, target, action ? action : "writing")) {
    failed_ = true;
    return false;
  }
  target_ = platform::NormalizeSeparators(target);
  if (target_.back() == '/') return false;
  // Only '/' parts a Linux path here: the engine's wider separators would move the file.
  size_t cut = target_.rfind('/');
  std::string directory = cut == std::string::npos ? "" : target_.substr(0, cut + 1);
  std::string file = target_.substr(directory.size());
  std::random_device seed;
  std::mt19937_64 pick(seed());
  // Creation is exclusive, so a name already in use fails and another 48-bit random one is tried,
  // 64 times at most.
  for (int i = 0; i < kNameAttempts && handle_ == kInvalidHandle; ++i) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".krt%012llx",
                  static_cast<unsigned long long>(pick() & 0xFFFFFFFFFFFFull));
    std::string name = directory + "." + file + suffix;
    handle_ = CreateExclusiveFile(name.c_str());
    if (handle_ != kInvalidHandle) temporary_ = name;
  }
  // This also clears a failure left by an earlier file.
  failed_ = handle_ == kInvalidHandle;
  return !failed_;
}

bool OutputFile::Write(const void* bytes, int64_t count) {
  if (handle_ == kInvalidHandle || failed_) return false;
  auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // WriteFileBytes is given a 32-bit count, so 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kWriteChunk));
    if (WriteFileBytes(handle_, p, n) != n) {
      failed_ = true;
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

bool OutputFile::WriteZeros(int64_t count) {
  // One block of at most a chunk serves all rounds; a negative count gives an empty one.
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 0), kWriteChunk)));
  while (count > 0 && !failed_) {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(zeros.size()));
    Write(zeros.data(), n);
    count -= n;
  }
  return !failed_;
}

bool OutputFile::Seek(int64_t position) {
  if (handle_ == kInvalidHandle || failed_ || position < 0 || position > INT32_MAX) {
    failed_ = true;
    return false;
  }
  if (SetFilePosition(handle_, static_cast<int32_t>(position), 0) != position) failed_ = true;
  return !failed_;
}

bool OutputFile::Commit() {
  if (handle_ == kInvalidHandle) return false;
  // The close comes before the rename and its result counts, since a write error may surface only
  // here.
  bool closed = platform::CloseFile(handle_);
  handle_ = kInvalidHandle;
  // The temporary was made owner-only; what replaces the user's file keeps that file's bits.
  if (!failed_ && closed) platform::GiveReplacementPermissions(temporary_, target_);
  if (failed_ || !closed || !platform::RenameFile(temporary_, target_)) {
    failed_ = true;
    platform::RemoveFile(temporary_);
    temporary_.clear();
    return false;
  }
  // The name is no longer ours, so the destructor must not remove it.
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (handle_ != kInvalidHandle) platform::CloseFile(handle_);
  handle_ = kInvalidHandle;
  if (!temporary_.empty()) platform::RemoveFile(temporary_);
  temporary_.clear();
}

}  // namespace krt
