/*
 * Loads compiled shape files through the host's file callbacks and keeps each result by its path,
 * failures included. One mutex guards the map and the read counter and stays held through the
 * load, so two threads asking for one path cannot both read it. Entries are not dropped here, so a
 * pointer handed out stays good after the lock is released.
 */
#include "platform/dwgkit/regen_shapes.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/dwgkit/kit_host.h"
#include "platform/dwgkit/regen_text.h"

namespace platform::dwgkit::kittext {

namespace {

std::mutex g_mutex;
std::map<std::string, std::unique_ptr<ShapeFile>> g_files;
size_t g_reads = 0;

// Shape files past this size are no shape files.
constexpr size_t kMaxShapeFileBytes = 64u << 20;

// The whole file through the kit's host; false when it does not open or is too large.
bool ReadHostFile(const std::string& path, std::string* out) {
  const KitHost& host = CurrentKitHost();
  if (!host.io_open_read || !host.io_length || !host.io_read || !host.io_close) return false;
  KitFile f = host.io_open_read(path.c_str());
  if (!f) return false;
  const long length = host.io_length(f);
  bool ok = length >= 0 && static_cast<size_t>(length) <= kMaxShapeFileBytes;
  if (ok) {
    out->resize(static_cast<size_t>(length));
    // A read shorter than the stated length is a failure; the close below runs either way.
    ok = host.io_read(out->data(), 1, out->size(), f) == out->size();
  }
  host.io_close(f);
  return ok;
}

}  // namespace

const ShapeFile* ShapeFileAt(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(path);
  if (it != g_files.end()) return it->second.get();
  ++g_reads;
  std::unique_ptr<ShapeFile> f;
  std::string bytes;
  if (ReadHostFile(path, &bytes)) {
    f = std::make_unique<ShapeFile>();
    if (!ReadShapeFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), f.get())) f.reset();
  }
  // A file that did not read is kept as null, so later lookups return without trying it again.
  return (g_files[path] = std::move(f)).get();
}

size_t ShapeFileReads() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_reads;
}

size_t ShapeFileMemory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t n = 0;
  for (const auto& [path, f] : g_files)
    if (f)
      for (const auto& [number, def] : f->shapes) n += sizeof def + def.first.capacity() + def.second.capacity();
  return n;
}

uint32_t ShapeCode(int code) {
  // The signs lie below kUnicodeBase, so without these tests the degree sign would pass through as
  // 432.
  if (code == kDegreeSign) return 127;
  if (code == kPlusMinusSign) return 128;
  if (code == kDiameterSign) return 129;
  if (code >= kUnicodeBase) return static_cast<uint32_t>(code - kUnicodeBase);
  return code < 0 ? 0 : static_cast<uint32_t>(code);
}

}  // namespace platform::dwgkit::kittext
