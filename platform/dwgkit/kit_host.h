// The kit's boundary: it does no file access, memory management or error reporting of its own,
// only through the operations its host installs here. Without a host the kit uses plain stdio
// and the heap, so that a program such as kitdump runs the kit on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::dwgkit {

// A file as the host hands it out; 0 is none. The kit never looks inside.
using KitFile = intptr_t;

struct KitHost {
  // Files.
  KitFile (*io_open_read)(const char* path);
  KitFile (*io_open)(const char* path, const char* mode);
  int (*io_close)(KitFile f);
  int (*io_get_char)(KitFile f);
  char* (*io_get_line)(char* buffer, int length, KitFile f);
  size_t (*io_read)(void* buffer, size_t item_size, size_t count, KitFile f);
  size_t (*io_write)(const void* data, size_t item_size, size_t count, KitFile f);
  int (*io_put_text)(const char* text, KitFile f);
  int (*io_seek)(KitFile f, long offset, int origin);
  long (*io_tell)(KitFile f);
  long (*io_length)(KitFile f);
  int (*io_at_end)(KitFile f);
  int (*io_exists)(const char* path, int mode);
  // Memory.
  void* (*mem_alloc_zeroed)(size_t bytes);
  void* (*mem_alloc)(size_t bytes);
  int (*mem_free)(void* block);
  int (*mem_copy)(void* to, const void* from, size_t bytes);
  // Initialisation data: open gives its bytes (null when missing), get_char 0xFF at the end.
  const void* (*init_open)();
  int (*init_get_char)();
  size_t (*init_read)(void* buffer, size_t item_size, size_t count);
  int (*init_seek)(KitFile f, long position);
  int (*init_close)();
  // Called for a condition the kit cannot go on from; the operation then fails.
  int (*critical_error)();
  // Whole-file writes: the finished temporary replaces the target, or is removed. A host
  // without them cannot have the kit write files (0 on success, as rename and remove).
  int (*io_rename)(const char* from, const char* to);
  int (*io_remove)(const char* path);
};

// The host the kit calls; the stand-alone one until another is installed.
const KitHost& CurrentKitHost();
// Installs the host (null: back to the stand-alone one). The table must outlive its use.
void InstallKitHost(const KitHost* host);
const KitHost& StandaloneKitHost();

struct Drawing;
// Told when the kit takes one of a drawing's text styles into use (the style's record). A host
// that installs its own notification hands both arguments on to the default routine, which keeps
// the style's own font files.
using TextStyleNotification = void (*)(const Drawing* drawing, uint32_t style_record);
void DefaultTextStyleNotification(const Drawing* drawing, uint32_t style_record);
// Null puts the default back.
void SetTextStyleNotification(TextStyleNotification notification);
TextStyleNotification CurrentTextStyleNotification();

// The first line of the initialisation data every server of it starts with.
inline constexpr char kKitDataBanner[] = "krt drawing kit data 1";

// Starts the kit: reads the initialisation data through the host and checks its banner.
// True when started; false leaves kKitNotStarted as the last error.
bool StartKit();
void StopKit();
bool KitStarted();
// The initialisation data read at start (banner excluded); empty before.
const uint8_t* KitData(size_t* size);

}  // namespace platform::dwgkit
