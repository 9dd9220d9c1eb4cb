// The drawing kit's host services: its file access goes through the engine's file layer and the
// current drawing's stream store (so a drawing, its references and fonts can come from a package
// held in memory), its memory from the engine, its initialisation data from the module's
// "ADATA" resource, and its critical errors become a message that does not end the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dwgkit/kit_host.h"

namespace krt {

using platform::dwgkit::KitFile;

// A file opened on disk for the kit is named by its engine file handle, which lies clear of the
// null device and the stream-handle ranges, so a stream handle is told apart by its value alone.
// Full buffering of the files opened for the kit.
inline constexpr size_t kKitFileBuffer = 8192;

// The instance of the DWG document opened, displayed or reloaded last (-1: none).
void SetCurrentDwgInstance(int instance);
int CurrentDwgInstance();

KitFile KitIoOpenRead(const char* path);
KitFile KitIoOpen(const char* path, const char* mode);
int KitIoClose(KitFile f);
int KitIoGetChar(KitFile f);
// A line into buffer (at most length - 1 characters and a NUL), its CR or LF kept; a character
// that does not fit stays for the next call. Null at the end, or for a length below 2.
char* KitIoGetLine(char* buffer, int length, KitFile f);
size_t KitIoRead(void* buffer, size_t item_size, size_t count, KitFile f);
size_t KitIoReadPlain(void* buffer, size_t item_size, size_t count, KitFile f);
size_t KitIoWrite(const void* data, size_t item_size, size_t count, KitFile f);
int KitIoPutText(const char* text, KitFile f);
int KitIoSeek(KitFile f, long offset, int origin);
long KitIoTell(KitFile f);
long KitIoTellPlain(KitFile f);
long KitIoLength(KitFile f);
int KitIoAtEnd(KitFile f);
int KitIoExists(const char* path, int mode);

void* KitMemAllocZeroed(size_t bytes);
void* KitMemAlloc(size_t bytes);
int KitMemFree(void* block);
int KitMemFreeFlag(void* block);
int KitMemCopy(void* to, const void* from, size_t bytes);
int KitMemStart();
int KitMemStop();

const void* KitInitDataOpen();
int KitInitDataGetChar();
size_t KitInitDataRead(void* buffer, size_t item_size, size_t count);
int KitInitDataSeek(KitFile f, long position);
int KitInitDataClose();

// A message box without owner, captioned "error" with the information icon; 0 without a box
// when DisablePopUpErrorMessages is set.
int ShowKitError(const char* text);
// "Critical error: <the kit's last error>\nAborting . . .", shown as ShowKitError shows; 1.
int KitCriticalErrorHandler();
// Notifications the engine answers without work.
void KitRegenerationStarted();
void KitRegenerationProgress(int percent, void* user_data);

// The kit's text-style notification: both arguments go on unchanged to the kit's own routine.
void KitTextStyleNotification(const platform::dwgkit::Drawing* drawing, uint32_t style_record);

// The table of the operations above, and installing it as the kit's host.
const platform::dwgkit::KitHost& EngineKitHost();
void InstallEngineKitHost();

}  // namespace krt
