/*
 * Keeps a tree of keys and named, typed values in one text file in the config folder. No store
 * stays in memory between calls: an operation checks its arguments, takes a StoreLock, runs Load,
 * works on the Store it gets and, if it changed something, runs Save before the lock is let go.
 * Readers take the lock shared, writers exclusively. Lines that can't be parsed travel through
 * Store from Load to Save, and a file that isn't a store is marked so that Save refuses to replace
 * it.
 */
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/system/files.h"

namespace platform {

// Holds no descriptor, lock or Key pointer, so it may outlive its key: calls look the path up
// again and find nothing when the key is gone. Create and Open allocate it, CloseRegistryKey frees
// it.
struct RegistryKeyHandle {
  std::string path;  // root number and components, '\\'-separated, as first spelled
};

namespace {

constexpr char kMagic[] = "krt-registry 1";
constexpr off_t kMaxStoreBytes = 64 << 20;

struct Value {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct Key {
  std::string path;
  std::string key_class;
  std::vector<Value> values;
};

struct Store {
  bool ours = true;                  // false: the file is not a store; never rewrite it
  std::map<std::string, Key> keys;   // by lower-cased path
  std::vector<std::string> unread;   // lines kept as they were
};

// Folds ASCII letters alone and keeps the length, which EnumRegistrySubkey needs when it cuts an
// original path by the size of a lower-cased prefix.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A variable that is set but empty counts as unset. KRT_CONFIG_HOME=/tmp/a gives /tmp/a/krt; with
// none of the three set the folder is ./.config/krt.
std::string ConfigFolder() {
  for (const char* var : {"KRT_CONFIG_HOME", "XDG_CONFIG_HOME"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::string(v) + "/krt";
  }
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/krt";
}

bool MakeFolders(const std::string& folder) {
  // Makes the parents first: for /a/b the prefixes are /a, then /a/b.
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file, so the path is checked to be a folder at
  // the end.
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Fields never hold a tab or a line break: those bytes, '%' and controls are written as %XX.
std::string Encode(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes from 0x80 up pass through unchanged, where a negative signed char would
  // fall below 0x20. A tab, 0x09, becomes %09.
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Decode(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // Both digits must be there: in a%4 the sign is at 1, and 1 + 2 reaches the size 3, so it
    // fails. %41 gives 4 * 16 + 1 = 65, an A.
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Yields one field more than there are tabs and keeps empty ones, so a value with an empty name or
// no data still has its five fields.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// False makes Load keep the line as it was, so nothing may be added to the store before the last
// check has passed.
bool ParseLine(const std::string& line, Store& store) {
  std::vector<std::string> f = SplitTabs(line);
  if (f.size() == 3 && f[0] == "K") {
    Key key;
    if (!Decode(f[1], &key.path) || !Decode(f[2], &key.key_class) || key.path.empty()) return false;
    std::string id = Lower(key.path);
    if (!store.keys.count(id)) store.keys[id] = std::move(key);
    return true;
  }
  if (f.size() == 5 && f[0] == "V") {
    std::string path;
    Value v;
    if (!Decode(f[1], &path) || !Decode(f[2], &v.name) || !Decode(f[4], &v.data)) return false;
    char* end = nullptr;
    unsigned long type = std::strtoul(f[3].c_str(), &end, 10);
    if (f[3].empty() || *end || type > 0xFFFFFFFFul) return false;
    v.type = static_cast<uint32_t>(type);
    auto it = store.keys.find(Lower(path));
    // The key's own line has to come earlier in the file, which is why Save writes the K lines
    // before the V lines.
    if (it == store.keys.end()) return false;
    it->second.values.push_back(std::move(v));
    return true;
  }
  return false;
}

bool ReadAll(int fd, std::string* text) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size > kMaxStoreBytes) return false;
  text->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
    if (text->size() > static_cast<size_t>(kMaxStoreBytes)) return false;
  }
}

Store Load(const std::string& file) {
  Store store;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a new, empty store. Any other failure to open may hide real data, so the
    // store is marked and Save won't replace the file.
    store.ours = errno == ENOENT;
    return store;
  }
  std::string text;
  bool read = ReadAll(fd, &text);
  ::close(fd);
  if (!read) {
    store.ours = false;
    return store;
  }
  if (text.empty()) return store;
  size_t eol = text.find('\n');
  if (text.substr(0, eol) != kMagic) {
    store.ours = false;
    return store;
  }
  size_t pos = eol == std::string::npos ? text.size() : eol + 1;
  while (pos < text.size()) {
    eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    if (!line.empty() && !ParseLine(line, store)) store.unread.push_back(line);
  }
  return store;
}

bool WriteAll(int fd, const std::string& text) {
  if (InjectedFault(FaultKind::kWrite)) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int32_t Save(const std::string& file, const Store& store) {
  if (!store.ours) return kRegistryCorrupt;
  std::string text = std::string(kMagic) + "\n";
  for (const auto& [id, key] : store.keys)
    text += "K\t" + Encode(key.path) + "\t" + Encode(key.key_class) + "\n";
  for (const auto& [id, key] : store.keys)
    for (const Value& v : key.values)
      text += "V\t" + Encode(key.path) + "\t" + Encode(v.name) + "\t" + std::to_string(v.type) +
              "\t" + Encode(v.data) + "\n";
  for (const std::string& line : store.unread) text += line + "\n";

  // In the same folder as the store, so rename stays within one file system and swaps the file in
  // one step; readers see the old text or the new. mkostemp writes the final name into temp.
  std::string temp = file + ".XXXXXX";
  int fd = InjectedFault(FaultKind::kOpen) ? -1 : ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return kRegistryIoFailed;
  // Synced before the rename, so that the store's name isn't given to data still unwritten.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && !InjectedFault(FaultKind::kSync) &&
            ::fsync(fd) == 0;
  // close stands first in the chain so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && !InjectedFault(FaultKind::kClose) && ok;
  if (!ok || InjectedFault(FaultKind::kRename) || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return kRegistryIoFailed;
  }
  return kRegistryOk;
}

// Holds the store's advisory lock for one read or one read-modify-write.
class StoreLock {
 public:
  // Locks a file of its own because Save replaces the registry file, and a lock on that would stay
  // with the old one. When the folder or the lock file can't be made, fd_ stays -1 and ok() is
  // false. Don't take an exclusive one while this thread holds another: flock treats the two
  // descriptors as rivals even in one process, and the call would wait for itself.
  explicit StoreLock(bool exclusive) {
    std::string folder = ConfigFolder();
    if (!MakeFolders(folder)) return;
    file_ = folder + "/registry";
    fd_ = ::open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& file() const { return file_; }

 private:
  int fd_ = -1;
  std::string file_;
};

// An empty path is the root itself and gives no parts. Empty components fail, so a leading,
// trailing or doubled backslash is refused.
bool SplitKeyPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t sep = path.find('\\', start);
    std::string part = path.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (part.empty() || part.size() > kMaxRegistryKeyName) return false;
    parts->push_back(part);
    if (sep == std::string::npos) return true;
    start = sep + 1;
  }
}

Key* FindKey(Store& store, const std::string& path) {
  auto it = store.keys.find(Lower(path));
  return it == store.keys.end() ? nullptr : &it->second;
}

bool ValidRoot(RegistryRoot root) {
  return root == RegistryRoot::kLocalMachine || root == RegistryRoot::kCurrentUser ||
         root == RegistryRoot::kClassesRoot;
}

// The store's own name of a key: the root number, then the components.
std::string FullPath(RegistryRoot root, const std::vector<std::string>& parts) {
  std::string full = std::to_string(static_cast<int32_t>(root));
  for (const std::string& part : parts) full += "\\" + part;
  return full;
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

}  // namespace

std::string RegistryStorePath() { return ConfigFolder() + "/registry"; }

int32_t CreateRegistryKey(RegistryRoot root, const std::string& path, const std::string& key_class,
                          RegistryKeyHandle** out, int32_t* disposition) {
  if (!out) return kRegistryInvalidArgument;
  *out = nullptr;
  if (!ValidRoot(root)) return kRegistryInvalidArgument;
  std::vector<std::string> parts;
  if (!SplitKeyPath(path, &parts)) return kRegistryBadPath;

  StoreLock lock(true);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  std::string full = std::to_string(static_cast<int32_t>(root));
  bool created = false, changed = false;
  // Step 0 is the root, then one component a step: for Soft\App the steps are root, Soft and App.
  // Missing ones are added, with key_class given to the last alone.
  for (size_t i = 0; i <= parts.size(); ++i) {
    if (i > 0) full += "\\" + parts[i - 1];
    Key* key = FindKey(store, full);
    if (key) {
      full = key->path;  // keep the first spelling
      continue;
    }
    store.keys[Lower(full)] = Key{full, i == parts.size() ? key_class : std::string(), {}};
    created = i == parts.size();
    changed = true;  // keys above the named one may be new as well
  }
  // When all the keys existed nothing is written. A file that isn't a store loads without keys, so
  // it gets here as changed and Save answers kRegistryCorrupt.
  if (changed) {
    int32_t saved = Save(lock.file(), store);
    if (saved != kRegistryOk) return saved;
  }
  if (disposition) *disposition = created ? kRegistryCreated : kRegistryOpened;
  *out = new RegistryKeyHandle{full};
  return kRegistryOk;
}

int32_t OpenRegistryKey(RegistryRoot root, const std::string& path, RegistryKeyHandle** out) {
  if (!out) return kRegistryInvalidArgument;
  *out = nullptr;
  if (!ValidRoot(root)) return kRegistryInvalidArgument;
  std::vector<std::string> parts;
  if (!SplitKeyPath(path, &parts)) return kRegistryBadPath;

  StoreLock lock(false);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  std::string full = FullPath(root, parts);
  Key* key = FindKey(store, full);
  // A root exists before anything was ever written under it.
  if (!key && !parts.empty()) return kRegistryNotFound;
  *out = new RegistryKeyHandle{key ? key->path : full};
  return kRegistryOk;
}

void CloseRegistryKey(RegistryKeyHandle* key) { delete key; }

int32_t DeleteRegistryKey(RegistryRoot root, const std::string& path) {
  if (!ValidRoot(root)) return kRegistryInvalidArgument;
  std::vector<std::string> parts;
  if (!SplitKeyPath(path, &parts)) return kRegistryBadPath;
  if (parts.empty()) return kRegistryInvalidArgument;

  StoreLock lock(true);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  // Asked before the lookup, which would otherwise report kRegistryNotFound for a file that isn't
  // a store.
  if (!store.ours) return kRegistryCorrupt;
  std::string id = Lower(FullPath(root, parts));
  if (!store.keys.count(id)) return kRegistryNotFound;
  // The map is ordered, so the key and everything below it are one run from the key on; a
  // sibling such as ".abcd" of ".abc" sorts inside that run and is skipped by its next byte.
  for (auto it = store.keys.lower_bound(id); it != store.keys.end();) {
    if (it->first.compare(0, id.size(), id) != 0) break;
    if (it->first.size() == id.size() || it->first[id.size()] == '\\')
      it = store.keys.erase(it);
    else
      ++it;
  }
  return Save(lock.file(), store);
}

int32_t DeleteRegistryValue(RegistryKeyHandle* key, const std::string& name) {
  if (!key) return kRegistryInvalidArgument;
  StoreLock lock(true);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  Key* k = FindKey(store, key->path);
  if (!k) return kRegistryNotFound;
  for (auto it = k->values.begin(); it != k->values.end(); ++it) {
    if (SameName(it->name, name)) {
      k->values.erase(it);
      return Save(lock.file(), store);
    }
  }
  return kRegistryNotFound;
}

int32_t SetRegistryValue(RegistryKeyHandle* key, const std::string& name, uint32_t type,
                         const std::string& data) {
  if (!key) return kRegistryInvalidArgument;
  if (data.size() > kMaxRegistryValueBytes) return kRegistryInvalidArgument;
  StoreLock lock(true);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  Key* k = FindKey(store, key->path);
  if (!k) return kRegistryNotFound;  // the store was removed under the open key
  // A replaced value keeps its place and the first spelling of its name; a new one goes to the
  // end, so the indexes of the others don't move.
  if (Value* v = FindValue(*k, name)) {
    v->type = type;
    v->data = data;
  } else {
    k->values.push_back(Value{name, type, data});
  }
  return Save(lock.file(), store);
}

int32_t QueryRegistryValue(RegistryKeyHandle* key, const std::string& name, size_t capacity,
                           uint32_t* type, std::string* data) {
  if (!key) return kRegistryInvalidArgument;
  StoreLock lock(false);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  Key* k = FindKey(store, key->path);
  Value* v = k ? FindValue(*k, name) : nullptr;
  if (!v) return kRegistryNotFound;
  // Data as long as the capacity still fits. With 5 bytes and a capacity of 4 the call fails and
  // leaves type and data untouched.
  if (v->data.size() > capacity) return kRegistryMoreData;
  if (type) *type = v->type;
  if (data) *data = v->data;
  return kRegistryOk;
}

int32_t EnumRegistrySubkey(RegistryKeyHandle* key, uint32_t index, std::string* name) {
  if (!key) return kRegistryInvalidArgument;
  StoreLock lock(false);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  std::string prefix = Lower(key->path) + "\\";
  uint32_t n = 0;
  for (const auto& [id, k] : store.keys) {
    if (id.compare(0, prefix.size(), prefix) != 0) continue;
    // Leaves out deeper levels: below a, the ids a\b, a\b\c and a\d give b at index 0 and d at
    // index 1. A key that is gone has no matches and ends as kRegistryNoMoreItems, not
    // kRegistryNotFound.
    if (id.find('\\', prefix.size()) != std::string::npos) continue;
    if (n++ == index) {
      if (name) *name = k.path.substr(prefix.size());
      return kRegistryOk;
    }
  }
  return kRegistryNoMoreItems;
}

// Indexes follow the stored order and are applied to a fresh load, so deleting value 0 moves value
// 1 to 0; a caller that deletes while it counts up would skip values.
int32_t EnumRegistryValue(RegistryKeyHandle* key, uint32_t index, std::string* name,
                          uint32_t* type, std::string* data) {
  if (!key) return kRegistryInvalidArgument;
  StoreLock lock(false);
  if (!lock.ok()) return kRegistryIoFailed;
  Store store = Load(lock.file());
  Key* k = FindKey(store, key->path);
  if (!k) return kRegistryNotFound;
  if (index >= k->values.size()) return kRegistryNoMoreItems;
  const Value& v = k->values[index];
  if (name) *name = v.name;
  if (type) *type = v.type;
  if (data) *data = v.data;
  return kRegistryOk;
}

}  // namespace platform
