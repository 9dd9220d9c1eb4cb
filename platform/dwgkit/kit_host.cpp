/*
 * Runs the kit's start and stop and keeps the table of operations it calls its host through. The
 * stand-alone table wraps stdio and the heap, and CurrentKitHost falls back to it while none is
 * installed. StartKit takes whichever host is current at that moment, checks the banner it serves
 * and collects the remaining bytes in one process-wide run state, which KitData exposes and
 * StopKit empties. A host therefore has to be installed before the start that should read its
 * data.
 */
#include "platform/dwgkit/kit_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dwgkit/kit_errors.h"

namespace platform::dwgkit {

namespace {

std::FILE* AsFile(KitFile f) { return reinterpret_cast<std::FILE*>(f); }

KitFile OpenRead(const char* path) { return reinterpret_cast<KitFile>(std::fopen(path, "rb")); }
KitFile Open(const char* path, const char* mode) {
  return reinterpret_cast<KitFile>(std::fopen(path, mode));
}
// Accepts 0 and answers -1 for it; the other file operations here need an open file.
int Close(KitFile f) { return f ? std::fclose(AsFile(f)) : -1; }
int GetChar(KitFile f) { return std::fgetc(AsFile(f)); }
char* GetLine(char* buffer, int length, KitFile f) { return std::fgets(buffer, length, AsFile(f)); }
size_t Read(void* b, size_t size, size_t count, KitFile f) {
  return std::fread(b, size, count, AsFile(f));
}
size_t Write(const void* d, size_t size, size_t count, KitFile f) {
  return std::fwrite(d, size, count, AsFile(f));
}
int PutText(const char* text, KitFile f) { return std::fputs(text, AsFile(f)); }
int Seek(KitFile f, long offset, int origin) { return std::fseek(AsFile(f), offset, origin); }
long Tell(KitFile f) { return std::ftell(AsFile(f)); }
// Asks the file system, so the read position does not move. A failed query gives 0, the same as an
// empty file.
long Length(KitFile f) {
  struct stat st {};
  return ::fstat(::fileno(AsFile(f)), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}
int Rename(const char* from, const char* to) { return std::rename(from, to); }
int Remove(const char* path) { return std::remove(path); }
int AtEnd(KitFile f) { return std::feof(AsFile(f)); }
int Exists(const char* path, int mode) { return ::access(path, mode) == 0 ? 0 : -1; }
// Zero bytes are asked for as one, so that null means only that memory ran out.
void* AllocZeroed(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void* Alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
int Free(void* block) {
  std::free(block);
  return 0;
}
int Copy(void* to, const void* from, size_t bytes) {
  // memcpy may not be given null pointers even for zero bytes, so an empty copy skips it.
  if (bytes) std::memcpy(to, from, bytes);
  return 1;
}
// Run alone, the kit's data is only its banner: it needs nothing more to read drawings.
constexpr char kStandaloneData[] = "krt drawing kit data 1\n";
// Both sizes count the terminator, so the data must be exactly one character longer than the
// banner: its newline. Only the length is checked here, not the text.
static_assert(sizeof kStandaloneData == sizeof kKitDataBanner + 1);
size_t standalone_position = 0;
// Rewinds, so that a start after StopKit finds the banner again.
const void* InitOpen() {
  standalone_position = 0;
  return kStandaloneData;
}
int InitGetChar() {
  // The terminating zero is not part of the data, hence the - 1 here and in InitRead.
  if (standalone_position >= sizeof kStandaloneData - 1) return 0xFF;
  return static_cast<uint8_t>(kStandaloneData[standalone_position++]);
}
// Gives what is left when more is asked for. The result counts bytes, which equals items for the
// item size of 1 that StartKit passes.
size_t InitRead(void* buffer, size_t size, size_t count) {
  size_t left = sizeof kStandaloneData - 1 - standalone_position;
  size_t n = size * count < left ? size * count : left;
  std::memcpy(buffer, kStandaloneData + standalone_position, n);
  standalone_position += n;
  return n;
}
int InitSeek(KitFile, long position) {
  standalone_position = position < 0 ? 0 : static_cast<size_t>(position);
  return 0;
}
int InitClose() { return 0; }
int Critical() {
  std::fprintf(stderr, "Critical error: %s\n", KitErrorText(KitLastError()).c_str());
  return 1;
}

// Filled by position, so the order must follow KitHost's members. Neighbours such as AllocZeroed
// and Alloc share a type, and swapping them would still compile.
const KitHost kStandalone = {
    OpenRead, Open, Close, GetChar, GetLine, Read, Write, PutText, Seek, Tell, Length, AtEnd,
    Exists, AllocZeroed, Alloc, Free, Copy, InitOpen, InitGetChar, InitRead, InitSeek, InitClose,
    Critical, Rename, Remove,
};

// Null stands for the stand-alone host. The table is borrowed, not copied.
const KitHost* installed = nullptr;

struct KitRunState {
  bool started = false;
  std::vector<uint8_t> data;
};
// Never destroyed: a host may stop the kit from its own exit handler, after the statics made
// since it registered that handler are gone.
KitRunState& Run() {
  static KitRunState& state = *new KitRunState;
  return state;
}

}  // namespace

namespace {
TextStyleNotification text_style_notification = nullptr;
}  // namespace

// The kit draws a style's texts with the font files the style names; nothing to resolve.
void DefaultTextStyleNotification(const Drawing*, uint32_t) {}
void SetTextStyleNotification(TextStyleNotification notification) {
  text_style_notification = notification;
}
// Never null, so a caller can call the result directly.
TextStyleNotification CurrentTextStyleNotification() {
  return text_style_notification ? text_style_notification : DefaultTextStyleNotification;
}

const KitHost& StandaloneKitHost() { return kStandalone; }
const KitHost& CurrentKitHost() { return installed ? *installed : kStandalone; }
void InstallKitHost(const KitHost* host) { installed = host; }

bool StartKit() {
  KitRunState& run = Run();
  // A second start succeeds without reading anything, even if another host has been installed
  // since; StopKit must come first for new data.
  if (run.started) return true;
  const KitHost& host = CurrentKitHost();
  if (!host.init_open()) {
    SetKitLastError({kKitNotStarted, 0, ""});
    return false;
  }
  // The banner line first, then the data as one block.
  std::string banner;
  // Takes the newline without storing it, which leaves the host at the first byte of the data. The
  // 0xFF test ends the loop for data that has no newline.
  for (int c = host.init_get_char(); c != 0xFF && c != '\n'; c = host.init_get_char())
    banner.push_back(static_cast<char>(c));
  if (banner != kKitDataBanner) {
    host.init_close();
    SetKitLastError({kKitNotStarted, 0, ""});
    return false;
  }
  uint8_t chunk[4096];
  // Reads until the host gives nothing more. For the stand-alone data the banner line has used all
  // 23 bytes, so the first read returns 0 and the data stays empty.
  for (size_t n; (n = host.init_read(chunk, 1, sizeof chunk)) > 0;)
    run.data.insert(run.data.end(), chunk, chunk + n);
  host.init_close();
  run.started = true;
  return true;
}

void StopKit() {
  KitRunState& run = Run();
  run.started = false;
  run.data.clear();
  // clear alone would keep the capacity; this asks for the memory back. Pointers from KitData end
  // here.
  run.data.shrink_to_fit();
}

bool KitStarted() { return Run().started; }

// The bytes stay owned by the run state and last until StopKit. With a size of 0 the pointer may
// be null.
const uint8_t* KitData(size_t* size) {
  *size = Run().data.size();
  return Run().data.data();
}

}  // namespace platform::dwgkit
