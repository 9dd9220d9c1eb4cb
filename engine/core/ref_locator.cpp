#include "engine/core/ref_locator.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/message_format.h"
#include "engine/tools/content_trust.h"
#include "platform/system/files.h"

namespace krt {
namespace {

constexpr int kAccessDenied = EACCES;
constexpr int kAnyOpenedKind = 0;
constexpr int kKnownKind = 2;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Trimmed(std::string_view text) {
  std::string s(text);
  TrimBlanks(s);
  return s;
}

std::vector<std::string> Directories(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t semi = list.find(';', start);
    std::string dir = Trimmed(list.substr(start, semi == std::string_view::npos ? std::string_view::npos
                                                                                : semi - start));
    if (!dir.empty()) out.push_back(dir);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

std::string Join(std::string directory, std::string_view name) {
  AppendBackslash(directory);
  return directory + std::string(name);
}

// A directory taken against base (the master's directory, as the current one would be), with
// "." and ".." resolved in the text.
std::string AbsoluteAgainst(const std::string& base, const std::string& directory) {
  std::string root = base;
  if (root.empty() || !IsSeparator(root[0])) {
    char cwd[4096];
    std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    root = root.empty() ? here : Join(here, root);
  }
  std::string path = platform::NormalizeSeparators(Join(root, directory));
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out + "/";
}

// The state of one search: where errors and log lines go, and which error was recorded.
struct Search {
  int instance;
  FileTypeInfo* probe;
  std::string& error_text;
  const char* log_path;
  int* out_kind;
  int accept;  // lowest kind that is taken
  int recorded = 0;
  bool force_next_text = false;
  std::string name{};           // as stored, for the refusal
  std::string master_folder{};  // where relative names lie
  std::vector<std::string> search_roots{};  // the folders of the user's own search settings
  bool denied = false;

  // Probes the candidate; when it does not open with its spelling, the spelling on disk that
  // differs only in case. Gives the kind, with the spelling that was used in candidate. A
  // candidate outside the access policy is not opened at all and counts as access denied.
  int Probe(std::string& candidate) {
    std::string disk;
    if (!StoredNameAllowed(instance, candidate, name, false, master_folder, search_roots, &disk)) {
      // A name no path can be made of (too long, say) opens nothing either: it is missing.
      const bool unmade = FileAccessPolicy::Canonical(candidate).empty();
      denied = denied || !unmade;
      errno = unmade ? ENOENT : kAccessDenied;
      if (out_kind) *out_kind = kKindUnopenable;
      return kKindUnopenable;
    }
    errno = 0;
    int kind = ProbeFileType(instance, candidate.c_str(), probe);
    if (kind < 0) {
      int err = errno;
      if (!disk.empty() && disk != platform::NormalizeSeparators(candidate)) {
        errno = 0;
        kind = ProbeFileType(instance, disk.c_str(), probe);
        if (kind >= 0) candidate = disk;
      }
      if (kind < 0) errno = err;
    }
    if (out_kind) *out_kind = kind;
    return kind;
  }

  void Failed(const std::string& candidate) {
    int err = errno;
    if (force_next_text || recorded != kAccessDenied) recorded = GetSystemErrorText(err, error_text);
    force_next_text = false;
    errno = err;
    if (log_path && *log_path) LogReferenceOpenFailure(log_path, candidate);
    errno = err;
  }

  // A candidate that counts as failed when rejected.
  bool Try(std::string candidate, std::string* out_path) {
    int kind = Probe(candidate);
    if (out_path) *out_path = candidate;
    if (kind >= accept) return true;
    Failed(candidate);
    return false;
  }

  int Found() {
    error_text.clear();
    return kFileFound;
  }
};

int TryList(Search& s, std::string_view name, std::string* out_path, std::string_view list) {
  std::string bare = Trimmed(name);
  if (s.out_kind) *s.out_kind = 0;
  int saved_accept = s.accept;
  s.accept = kKnownKind;
  bool found = false;
  for (const std::string& dir : Directories(list)) {
    std::string candidate = bare;
    PrefixDirectory(dir, candidate);
    if ((found = s.Try(candidate, out_path))) break;
  }
  s.accept = saved_accept;
  return found ? s.Found() : kFileNotFound;
}

bool LogicalPrefix(const std::string& name, std::string* logical, std::string* rest) {
  size_t colon = name.find(':');
  if (colon == std::string::npos) return false;
  *logical = name.substr(0, colon);
  *rest = name.substr(colon + 1);
  return !logical->empty() && !IsSchemeOrDrivePrefix(*logical) && !IsOutsideName(*rest);
}

// Step 2 of both searches: each value of the logical name as a directory list, then as one
// directory (that candidate is not logged).
bool TryLogicalName(Search& s, const std::string& name, const NameValueNode* names,
                    std::string* out_path) {
  std::string logical, rest, value;
  if (!names || !LogicalPrefix(name, &logical, &rest)) return false;
  for (int n = 0; FindNameValue(names, logical, &value, n); ++n) {
    if (!Directories(value).empty() && TryList(s, rest, out_path, value) == kFileFound) return true;
    std::string candidate = Join(value, rest);
    int kind = s.Probe(candidate);
    if (out_path) *out_path = candidate;
    if (kind >= s.accept) return true;
  }
  return false;
}

int LocateCandidates(Search& s, std::string_view master_path, std::string_view name, std::string* out_path,
                     std::string_view search_list, const NameValueNode* names, bool raster);

// A relative name taken in the master's folder; an absolute one as it stands.
std::string BesideMaster(const std::string& master_dir, const std::string& name) {
  return master_dir.empty() || IsAbsoluteName(name) ? name : Join(master_dir, name);
}

// The folder relative names are looked up in: the master's, and for a master that came as a
// stream or lives in memory the engine's private work directory, never the process's own.
std::string MasterFolder(std::string_view master_path) {
  if (master_path.rfind("***", 0) == 0) return GetWorkDirectory();
  return GetDirectoryPart(master_path);
}

int Locate(Search& s, std::string_view master_path, std::string_view name, std::string* out_path,
           std::string_view search_list, const NameValueNode* names, bool raster) {
  const int found = LocateCandidates(s, master_path, name, out_path, search_list, names, raster);
  if (found != kFileFound && s.denied) {
    s.error_text = kAccessDeniedText + s.name;
    HostShowError(s.instance, s.error_text);
  }
  return found;
}

int LocateCandidates(Search& s, std::string_view master_path, std::string_view name, std::string* out_path,
                     std::string_view search_list, const NameValueNode* names, bool raster) {
  std::string trimmed = Trimmed(name);
  std::string master_dir = MasterFolder(master_path);
  s.name = trimmed;
  s.master_folder = master_dir;
  if (SearchSettingsAreOwn(s.instance)) {
    for (const std::string& dir : Directories(search_list))
      s.search_roots.push_back(dir[0] == '.' && !raster ? AbsoluteAgainst(master_dir, dir) : dir);
    std::string logical, rest, value;
    if (names && LogicalPrefix(trimmed, &logical, &rest))
      for (int n = 0; FindNameValue(names, logical, &value, n); ++n)
        for (const std::string& dir : Directories(value)) s.search_roots.push_back(dir);
  }
  std::string bare = ExtractFileNameNoBlanks(trimmed);
  bool outside = IsOutsideName(trimmed);

  if (TryLogicalName(s, trimmed, names, out_path)) return s.Found();
  s.force_next_text = true;

  // The configured directory of a logical name may well be absolute; only the stored part
  // decides whether the name stays where it was put.
  std::string expanded = trimmed;
  ExpandLogicalName(names, expanded);
  if (!outside) {
    expanded = BesideMaster(master_dir, expanded);
    if (s.Try(expanded, out_path)) return s.Found();
  }
  if (!raster) {
    if (outside)
      AppendLogLine(s.log_path, "reference file %s is outside the search directories \n",
                    trimmed.c_str());
    // Unchanged, but a relative name still lies beside the master, not in the process's
    // working directory.
    const std::string as_given = BesideMaster(master_dir, trimmed);
    if ((outside || as_given != expanded) && s.Try(as_given, out_path)) return s.Found();
  }
  if (s.Try(master_dir.empty() ? bare : Join(master_dir, bare), out_path)) return s.Found();
  for (const std::string& dir : Directories(search_list)) {
    std::string base = dir[0] == '.' && !raster ? AbsoluteAgainst(master_dir, dir) : dir;
    if (s.Try(Join(base, bare), out_path)) return s.Found();
  }
  return kFileNotFound;
}

}  // namespace

bool IsAbsoluteName(std::string_view name) {
  return !name.empty() && (IsSeparator(name[0]) || (name.size() >= 2 && name[1] == ':' &&
                                                    ((name[0] >= 'A' && name[0] <= 'Z') ||
                                                     (name[0] >= 'a' && name[0] <= 'z'))));
}

bool IsOutsideName(std::string_view name) {
  if (name.empty()) return false;
  if (IsSeparator(name[0])) return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return true;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    bool end = i == name.size() || IsSeparator(name[i]) || name[i] == ':' || name[i] == '[' ||
               name[i] == ']';
    if (!end) continue;
    if (name.substr(start, i - start) == "..") return true;
    start = i + 1;
  }
  return false;
}

int TryDirectoryList(int instance, std::string_view name, std::string* out_path,
                     std::string_view directory_list, FileTypeInfo* probe, std::string& error_text,
                     const char* log_path, int* out_kind) {
  Search s{instance, probe, error_text, log_path, out_kind, kKnownKind};
  s.name = Trimmed(name);
  if (SearchSettingsAreOwn(instance)) s.search_roots = Directories(directory_list);
  const int found = TryList(s, name, out_path, directory_list);
  if (found != kFileFound && s.denied) error_text = kAccessDeniedText + s.name;
  return found;
}

int FindReferenceFile(int instance, std::string_view master_path, std::string_view name,
                      std::string* out_path, std::string_view search_list, FileTypeInfo* probe,
                      const NameValueNode* names, std::string& error_text, const char* log_path,
                      int* out_kind) {
  Search s{instance, probe, error_text, log_path, out_kind, kKnownKind};
  return Locate(s, master_path, name, out_path, search_list, names, false);
}

int FindAttachedRasterFile(int instance, std::string_view master_path, std::string_view name,
                           std::string* out_path, std::string_view search_list,
                           FileTypeInfo* probe, const NameValueNode* names,
                           std::string& error_text, const char* log_path) {
  Search s{instance, probe, error_text, log_path, nullptr, kAnyOpenedKind};
  return Locate(s, master_path, name, out_path, search_list, names, true);
}

}  // namespace krt
