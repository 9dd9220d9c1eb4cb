/*
 * Routes the kit's file calls by the value of the handle: a stream handle goes to the store of the
 * instance that owns it, any other is looked up among the KitFileStream objects held in the
 * engine's kit state. Opening for reading tries the store of the current DWG instance before the
 * disk, so SetCurrentDwgInstance has to run before a packaged drawing is opened. A disk file uses
 * one buffer for both directions, and waiting bytes go out when it fills, on a seek, on a change
 * to reading and on closing. InstallEngineKitHost hands the whole set to the kit as one table.
 */
#include "engine/formats/kit_host_services.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_box.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/system_layer.h"
#include "engine/tools/content_trust.h"
#include "platform/dwgkit/kit_errors.h"
#include "platform/system/files.h"
#include "resources/module_resources.h"

namespace krt {

// A file opened for the kit: one of the engine's file handles behind a buffer of
// kKitFileBuffer bytes, which holds either bytes read ahead or bytes not yet written.
struct KitFileStream {
  FileHandle handle = kInvalidHandle;
  bool writable = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kKitFileBuffer);
  int64_t start = 0;  // the file position of buffer[0]
  size_t next = 0;    // reading: the next byte in the buffer
  size_t held = 0;    // bytes read ahead, or bytes waiting to be written
  // Decides what held means. While it is true, next is 0 and Position counts from held.
  bool writing = false;
  // Set only when a read comes back empty, not when the last byte is taken; Unget and Seek clear
  // it.
  bool at_end = false;

  // The caller's position, not the handle's: with 8192 bytes read ahead from 0 and 100 of them
  // taken, this gives 100 while the handle stands at 8192.
  int64_t Position() const { return start + static_cast<int64_t>(writing ? held : next); }

  // Leaves the stream in reading state with an empty buffer whether or not the write succeeds, so
  // a caller that goes on writing must set writing again.
  bool Flush() {
    if (!writing) return true;
    bool ok = held == 0 || WriteFileBytes(handle, buffer.data(), static_cast<int32_t>(held)) ==
                               static_cast<int32_t>(held);
    start += static_cast<int64_t>(held);
    held = 0;
    writing = false;
    return ok;
  }
  bool Refill() {
    // The handle already stands past the old buffer, so the new one begins where that ended.
    start += static_cast<int64_t>(held);
    next = held = 0;
    int32_t n = ReadFileBytes(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) {
      at_end = true;
      return false;
    }
    held = static_cast<size_t>(n);
    return true;
  }
  int GetChar() {
    if (writing && !Flush()) return EOF;
    if (next == held && !Refill()) return EOF;
    return buffer[next++];
  }
  void Unget() {
    // A refill empties the buffer, so only a character just returned by GetChar is sure to be
    // there to step back over.
    if (!writing && next > 0) --next;
    at_end = false;
  }
  size_t Read(uint8_t* out, size_t bytes) {
    if (writing && !Flush()) return 0;
    size_t got = 0;
    while (got < bytes) {
      if (next == held && !Refill()) break;
      size_t n = std::min(bytes - got, held - next);
      std::memcpy(out + got, buffer.data() + next, n);
      next += n;
      got += n;
    }
    return got;
  }
  size_t Write(const uint8_t* data, size_t bytes) {
    if (!writable) return 0;
    if (!writing) {
      // Bytes read ahead are dropped: the write goes where the reader stands.
      int64_t here = Position();
      // The handle is ahead of the caller by the unread bytes. After 100 of 8192 bytes are taken,
      // it goes back to 100 so that the write lands there.
      if (held > 0 && SetFilePosition(handle, static_cast<int32_t>(here), 0) < 0) return 0;
      start = here;
      next = held = 0;
      writing = true;
    }
    size_t put = 0;
    while (put < bytes) {
      // Flush clears writing, and the assignment in the condition sets it again so the loop can go
      // on filling the emptied buffer.
      if (held == buffer.size() && (!Flush() || !(writing = true))) break;
      size_t n = std::min(bytes - put, buffer.size() - held);
      std::memcpy(buffer.data() + held, data + put, n);
      held += n;
      put += n;
    }
    return put;
  }
  int Seek(int64_t offset, int origin) {
    int64_t here = Position();
    // Waiting bytes go out before GetFileLength is asked, so a seek from the end counts them too.
    if (!Flush()) return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? here : origin == 2 ? GetFileLength(handle) : -1;
    // An origin other than 0, 1 or 2 gives base -1 and is refused here, as is a target before the
    // start or past what the 32-bit file layer can address.
    if (base < 0 || base + offset < 0 || base + offset > std::numeric_limits<int32_t>::max())
      return -1;
    if (SetFilePosition(handle, static_cast<int32_t>(base + offset), 0) < 0) return -1;
    start = base + offset;
    next = held = 0;
    at_end = false;
    return 0;
  }
};

KitServicesState::~KitServicesState() {
  // Files the kit never closed still get their waiting bytes written before the handle goes.
  for (KitFileStream* f : files) {
    f->Flush();
    CloseFileHandle(f->handle);
    delete f;
  }
}

namespace {

KitServicesState& Kit() { return Engine().core.kit; }

bool IsKitStream(KitFile f) {
  // The range is tested before the cast, so a value too wide for a FileHandle is not narrowed into
  // one that looks like a stream.
  return f >= std::numeric_limits<FileHandle>::min() && f <= std::numeric_limits<FileHandle>::max() &&
         IsStreamHandle(static_cast<FileHandle>(f));
}

// The store that serves a stream handle: the one of its owning instance; null when none.
StreamStore* StoreOf(KitFile f) {
  // The slot comes from the handle, not from the current instance, so a stream keeps its own store
  // after another drawing becomes current.
  int slot = GetStreamHandleSlot(static_cast<FileHandle>(f));
  if (slot < 0 || slot >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(slot)].get();
  return r ? r->Streams : nullptr;
}

StreamStore* CurrentStore() {
  int i = Kit().current_dwg_instance;
  if (i < 0 || i >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(i)].get();
  return r ? r->Streams : nullptr;
}

// A kit file is named by its engine file handle, which never falls in the stream ranges.
KitFileStream* FileOf(KitFile f) {
  for (KitFileStream* s : Kit().files)
    if (static_cast<KitFile>(s->handle) == f) return s;
  return nullptr;
}

// Only the first letter and a '+' count in the mode; 'b' or 't' changes nothing. Failure is 0, and
// a file that opens is listed in the kit state until KitIoClose.
KitFile Open(const char* path, const char* mode) {
  bool update = std::strchr(mode, '+') != nullptr;
  bool create = mode[0] == 'w';
  bool append = mode[0] == 'a';
  if (!create && !append && mode[0] != 'r') return 0;
  bool writes = create || append || update;
  // Tested before any call that could create or change a file, so a refused open leaves the disk
  // as it was.
  if (writes && !ContentIsTrusted()) {
    RefuseOutsideContent(CurrentDwgInstance(), path);
    return 0;
  }
  if (!PathAllowed(CurrentDwgInstance(), path)) return 0;
  // "r+" needs an existing file, while "a" falls back to creating one on the next line.
  FileHandle h = create ? CreateNewFile(path) : writes ? OpenFileForUpdate(path) : OpenFileForRead(path);
  if (h == kInvalidHandle && append) h = CreateNewFile(path);
  if (h == kInvalidHandle) return 0;
  auto* s = new KitFileStream;
  s->handle = h;
  s->writable = writes;
  if (append) s->Seek(0, 2);
  Kit().files.push_back(s);
  return h;
}

// The stream's handle, for the store's calls.
FileHandle H(KitFile f) { return static_cast<FileHandle>(f); }

// Where long has 64 bits, an offset such as 3000000000 becomes 2147483647 instead of wrapping to a
// negative one.
int32_t ClampToInt32(long v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The character just read goes back onto the source a line is read from.
void PushBack(KitFile f) {
  if (IsKitStream(f)) {
    if (StreamStore* s = StoreOf(f)) s->UngetStream(H(f));
  } else if (KitFileStream* file = FileOf(f)) {
    file->Unget();
  }
}

}  // namespace

void SetCurrentDwgInstance(int instance) { Kit().current_dwg_instance = instance; }
int CurrentDwgInstance() { return Kit().current_dwg_instance; }

KitFile KitIoOpenRead(const char* path) {
  if (!path) return 0;
  // A name found in the package wins over a disk file of the same path.
  if (StreamStore* store = CurrentStore()) {
    FileHandle h = store->OpenStream(path);
    if (h != kInvalidHandle) return h;
  }
  if (KitFile f = Open(path, "rb")) return f;
  // Drawings store the names of their references and fonts in whatever case they were typed;
  // the disk's spelling is found without regard to case.
  std::string found = platform::FindPathIgnoringCase(path);
  // A result equal to path is not tried again, since that spelling has just failed.
  return found.empty() || found == path ? 0 : Open(found.c_str(), "rb");
}

KitFile KitIoOpen(const char* path, const char* mode) {
  if (!path || !mode) return 0;
  return Open(path, mode);
}

int KitIoClose(KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    // A stream is only rewound; nothing is released here.
    return s ? s->RewindStream(H(f)) : -1;
  }
  KitFileStream* file = FileOf(f);
  if (!file) return -1;
  auto& files = Kit().files;
  // Taken off the list before the delete, so neither FileOf nor the destructor can meet a dead
  // pointer.
  files.erase(std::find(files.begin(), files.end(), file));
  // The flush needs the handle still open, and its failure is kept so that a lost last write is
  // reported as EOF.
  bool flushed = file->Flush();
  int closed = CloseFileHandle(file->handle);  // 1 when closed
  delete file;
  return flushed && closed == 1 ? 0 : EOF;
}

int KitIoGetChar(KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    return s ? s->ReadStreamChar(H(f)) : EOF;
  }
  KitFileStream* file = FileOf(f);
  return file ? file->GetChar() : EOF;
}

char* KitIoGetLine(char* buffer, int length, KitFile f) {
  if (!buffer || length < 2) return nullptr;
  int n = 0;
  int c = EOF;
  // Only what fits is taken: the character after a full buffer is never read, so none is lost.
  while (n < length - 1) {
    c = KitIoGetChar(f);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\r' || c == '\n') break;
  }
  if (n == 0) return nullptr;
  buffer[n] = '\0';
  // CR LF and LF CR count as one line end.
  if (c == '\r' || c == '\n') {
    // From "AB\r\nCD" the first call gives "AB\r" and swallows the '\n'. From "A\n\nB" the second
    // '\n' is no partner of the first, so it goes back and makes an empty line of its own.
    int next = KitIoGetChar(f);
    if (next != EOF && next != (c == '\r' ? '\n' : '\r')) PushBack(f);
  }
  return buffer;
}

size_t KitIoRead(void* buffer, size_t item_size, size_t count, KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    if (!s || !buffer || item_size == 0 || count == 0) return 0;
    // The store copies what is left of the bytes asked for; its counts are 32-bit.
    size_t want = count > std::numeric_limits<int32_t>::max() / item_size
                      ? std::numeric_limits<int32_t>::max()
                      : item_size * count;
    // Asked for in one-byte items, and the answer is passed on undivided; the disk path answers in
    // whole items.
    int32_t n = s->ReadStream(buffer, 1, static_cast<int32_t>(want), H(f));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  return KitIoReadPlain(buffer, item_size, count, f);
}

size_t KitIoReadPlain(void* buffer, size_t item_size, size_t count, KitFile f) {
  KitFileStream* file = FileOf(f);
  if (!file || !buffer || item_size == 0) return 0;
  if (count > SIZE_MAX / item_size) count = SIZE_MAX / item_size;
  // A partial last item is copied and passed over but not counted: 10 bytes left, read as three
  // items of 4, give 2.
  return file->Read(static_cast<uint8_t*>(buffer), item_size * count) / item_size;
}

// FileOf knows no stream handles, so writing to a packaged stream answers 0.
size_t KitIoWrite(const void* data, size_t item_size, size_t count, KitFile f) {
  KitFileStream* file = FileOf(f);
  if (!file || !data || item_size == 0) return 0;
  if (count > SIZE_MAX / item_size) count = SIZE_MAX / item_size;
  return file->Write(static_cast<const uint8_t*>(data), item_size * count) / item_size;
}

int KitIoPutText(const char* text, KitFile f) {
  KitFileStream* file = FileOf(f);
  if (!file || !text) return EOF;
  size_t n = std::strlen(text);
  // Neither a NUL nor a line end is added. Success may mean only that the text is in the buffer.
  return file->Write(reinterpret_cast<const uint8_t*>(text), n) == n ? 0 : EOF;
}

int KitIoSeek(KitFile f, long offset, int origin) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    return s ? s->SeekStream(H(f), ClampToInt32(offset), origin) : 1;
  }
  KitFileStream* file = FileOf(f);
  return file ? file->Seek(offset, origin) : -1;
}

long KitIoTell(KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    return s ? s->TellStream(H(f)) : -1;
  }
  return KitIoTellPlain(f);
}

long KitIoTellPlain(KitFile f) {
  KitFileStream* file = FileOf(f);
  return file ? static_cast<long>(file->Position()) : -1;
}

long KitIoLength(KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    return s ? s->GetStreamSize(H(f)) : 0;
  }
  KitFileStream* file = FileOf(f);
  if (!file) return 0;
  // Measured by seeking to the end and back, which also writes waiting bytes, drops those read
  // ahead and clears at_end.
  int64_t here = file->Position();
  if (file->Seek(0, 2) != 0) return 0;
  int64_t length = file->Position();
  file->Seek(here, 0);
  return static_cast<long>(length);
}

int KitIoAtEnd(KitFile f) {
  if (IsKitStream(f)) {
    StreamStore* s = StoreOf(f);
    return s ? s->AtStreamEnd(H(f)) : -1;
  }
  KitFileStream* file = FileOf(f);
  return file ? (file->at_end ? 1 : 0) : -1;
}

int KitIoExists(const char* path, int mode) {
  if (!path) return -1;
  // A packaged drawing's names are looked up in its package first, then on disk, as opening
  // them is; a name in neither is not there.
  if (StreamStore* store = CurrentStore())
    if (store->GetEntryData(path, nullptr, nullptr) == 0) return 0;
  // The mode matters only here; a name found in the package has already answered 0 whatever the
  // mode.
  return ::access(path, mode) == 0 ? 0 : -1;
}

// A request for no bytes asks for one, so that null is left to mean failure.
void* KitMemAllocZeroed(size_t bytes) { return AllocateZeroedMemory(1, bytes ? bytes : 1); }
void* KitMemAlloc(size_t bytes) { return AllocateMemory(bytes ? bytes : 1); }
int KitMemFree(void* block) {
  FreeMemory(block);
  return 0;
}
int KitMemFreeFlag(void* block) {
  FreeMemory(block);
  return 1;
}
int KitMemCopy(void* to, const void* from, size_t bytes) {
  // The whole length, overlapping or not.
  if (to && from && bytes) std::memmove(to, from, bytes);
  return 1;
}
int KitMemStart() { return 1; }
int KitMemStop() { return 1; }

const void* KitInitDataOpen() {
  KitServicesState& k = Kit();
  const ModuleResource* r = FindDataResource("ADATA");
  if (!r || !r->data) {
    k.init_data = nullptr;
    k.init_size = k.init_position = 0;
    return nullptr;
  }
  // Points straight into the resource without a copy. Opening again starts over at 0.
  k.init_data = r->data;
  k.init_size = r->size;
  k.init_position = 0;
  return r->data;
}

int KitInitDataGetChar() {
  KitServicesState& k = Kit();
  // The end is answered with 0xFF, not EOF.
  if (!k.init_data || k.init_position >= k.init_size) return 0xFF;
  return k.init_data[k.init_position++];
}

size_t KitInitDataRead(void* buffer, size_t item_size, size_t count) {
  KitServicesState& k = Kit();
  if (!k.init_data || !buffer || k.init_position >= k.init_size) return 0;
  size_t left = k.init_size - k.init_position;
  // Counts bytes, not items, and the division avoids an overflowing product. With 10 bytes left,
  // three items of 4 give all 10 and two items give 8.
  size_t n = item_size != 0 && count > left / item_size ? left : item_size * count;
  std::memcpy(buffer, k.init_data + k.init_position, n);
  k.init_position += n;
  return n;
}

int KitInitDataSeek(KitFile, long position) {
  // The position is absolute. One past the end is accepted, and reads from there find nothing.
  Kit().init_position = position < 0 ? 0 : static_cast<size_t>(position);
  return 0;
}

int KitInitDataClose() { return 0; }

int ShowKitError(const char* text) {
  if (Engine().core.disable_popup_errors) return 0;
  return ShowMessageBox(kNoOwner, text ? text : "", LoadResourceString(kStrErrorCaption),
                        kBoxIconInformation);
}

int KitCriticalErrorHandler() {
  std::string why = platform::dwgkit::KitErrorText(platform::dwgkit::KitLastError());
  // The limit applies to the kit's text alone; the words around it are added afterwards.
  if (why.size() > 255) why.resize(255);
  std::string text = "Critical error: " + why + "\nAborting . . .";
  if (!Engine().core.disable_popup_errors) ShowKitError(text.c_str());
  return 1;
}

void KitTextStyleNotification(const platform::dwgkit::Drawing* drawing, uint32_t style_record) {
  platform::dwgkit::DefaultTextStyleNotification(drawing, style_record);
}

void KitRegenerationStarted() {}
void KitRegenerationProgress(int, void*) {}

const platform::dwgkit::KitHost& EngineKitHost() {
  // Filled by position, so the order must follow the members of KitHost; a swap of two functions
  // with the same signature would compile. Being static, the table outlives the pointer given to
  // the kit.
  static const platform::dwgkit::KitHost host = {
      KitIoOpenRead, KitIoOpen, KitIoClose, KitIoGetChar, KitIoGetLine, KitIoRead, KitIoWrite,
      KitIoPutText, KitIoSeek, KitIoTell, KitIoLength, KitIoAtEnd, KitIoExists,
      KitMemAllocZeroed, KitMemAlloc, KitMemFree, KitMemCopy,
      KitInitDataOpen, KitInitDataGetChar, KitInitDataRead, KitInitDataSeek, KitInitDataClose,
      KitCriticalErrorHandler,
  };
  return host;
}

void InstallEngineKitHost() { platform::dwgkit::InstallKitHost(&EngineKitHost()); }

}  // namespace krt
