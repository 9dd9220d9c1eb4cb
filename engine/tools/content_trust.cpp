// The one trust state: the host's capability narrowed by the open outside-content scopes.
#include "engine/tools/content_trust.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "engine/core/directories.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/text_util.h"
#include "engine/tools/tool_state.h"
#include "platform/system/files.h"

namespace krt {

// Remembers whether this scope raised the depth, so that the destructor lowers only what was
// raised. A granted scope inside a counted one leaves the depth at 1 and therefore does not lift
// the outer restriction.
OutsideContentScope::OutsideContentScope(bool granted) : counted_(!granted) {
  if (counted_) ++Engine().tools.OutsideContentDepth;
}

OutsideContentScope::~OutsideContentScope() {
  if (counted_) --Engine().tools.OutsideContentDepth;
}

// Both conditions are needed: one open counted scope overrides the host's setting until it closes.
bool ContentIsTrusted() {
  return CurrentEngineHost().trusted_content && Engine().tools.OutsideContentDepth == 0;
}

// A policy installed by the host decides alone, whatever the scope depth, and its refusal is not
// reported here. Only without one does the content state decide, with an error shown on refusal.
bool PathAllowed(int instance, const std::string& path) {
  if (const auto& policy = CurrentEngineHost().allows_path) return policy(instance, path);
  if (ContentIsTrusted()) return true;
  RefuseOutsideContent(instance, path);
  return false;
}

// Returns a fixed code so that a caller can report and fail in one statement.
int RefuseOutsideContent(int instance, const std::string& what) {
  HostShowError(instance, kRefusedFromOutsideText + what);
  return kRefusedFromOutside;
}

namespace {

// The policy is built on each call, so it follows the current work directory.
bool InWorkDirectory(const std::string& path) {
  FileAccessPolicy work;
  work.AddRoot(GetWorkDirectory());
  return work.Allows(path);
}

}  // namespace

// While an outside-content scope is open, only the work directory can be written. An empty path is
// refused there without asking the directory policy.
bool MayWriteFile(int instance, const std::string& path, const char* action) {
  if (ContentIsTrusted()) return true;
  if (!path.empty() && InWorkDirectory(path)) return true;
  RefuseOutsideContent(instance, std::string(action) + " " + path);
  return false;
}

std::vector<std::string> StoredNameRoots(int instance, const std::string& master_folder) {
  std::vector<std::string> roots;
  // Roots granted by the host replace the master file's folder and the master_folder argument;
  // they are not added to them. The work directory is appended in both cases.
  if (const auto& granted = CurrentEngineHost().access_roots) {
    roots = granted(instance);
  } else {
    // A streamed or in-memory master has no folder of its own.
    InstanceRecord* r = GetInstanceRecord(instance);
    if (r && r->State != kInstanceFree && r->MasterFileName[0] && !IsWorkFileName(r->MasterFileName)) {
      const std::string folder = GetDirectoryPart(r->MasterFileName);
      if (!folder.empty()) roots.push_back(folder);
    }
    if (!master_folder.empty()) roots.push_back(master_folder);
  }
  roots.push_back(GetWorkDirectory());
  return roots;
}

namespace {

// The spelling on disk of a path that differs from it only in case, found one folder at a time;
// a folder outside the policy is never listed, and reaching one sets *left. "" when there is
// none.
std::string SpellingInsidePolicy(const FileAccessPolicy& policy, const std::string& path, bool* left) {
  // For /data/PLAN.DGN where the disk holds plan.dgn, /data is found as spelled, the second part
  // is not, so /data is listed and the result is /data/plan.dgn.
  const std::string p = platform::NormalizeSeparators(path);
  std::string built = !p.empty() && p[0] == '/' ? "/" : "";
  size_t at = built.size();
  while (at <= p.size()) {
    const size_t slash = p.find('/', at);
    const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    // The last part moves the position past the end, which stops the loop. Doubled or trailing
    // slashes give empty parts, which are skipped.
    at = slash == std::string::npos ? p.size() + 1 : slash + 1;
    if (part.empty()) continue;
    const std::string join = built.empty() || built == "/" ? built : built + "/";
    std::string next = join + part;
    struct stat st;
    if (::stat(next.c_str(), &st) != 0) {
      const std::string folder = built.empty() ? "." : built;
      // Asked before the folder is opened, so a path that leads out of the roots reveals nothing
      // about the names there.
      if (!policy.Allows(folder)) {
        *left = true;
        return "";
      }
      DIR* d = ::opendir(folder.c_str());
      if (!d) return "";
      std::string match;
      // The first match in directory order wins when several names differ only in case.
      while (dirent* e = ::readdir(d))
        if (strcasecmp(e->d_name, part.c_str()) == 0) {
          match = e->d_name;
          break;
        }
      ::closedir(d);
      if (match.empty()) return "";
      next = join + match;
    }
    built = next;
  }
  return built;
}

}  // namespace

bool StoredNameAllowed(int instance, const std::string& candidate, const std::string& name, bool report,
                       const std::string& master_folder, const std::vector<std::string>& extra_roots,
                       std::string* spelling) {
  // Set first, so that a package entry or a file found as spelled comes back unchanged. It is
  // filled on a refusal too, so callers go by the return value.
  if (spelling) *spelling = candidate;
  if (candidate.empty()) return false;
  InstanceRecord* r = GetInstanceRecord(instance);
  // An entry held in the instance's own package needs no root, as it is not looked up on disk.
  if (r && r->State != kInstanceFree && r->Streams && r->Streams->IsPackage() &&
      r->Streams->HoldsEntry(candidate.c_str()))
    return true;
  FileAccessPolicy policy;
  for (const std::string& root : StoredNameRoots(instance, master_folder)) policy.AddRoot(root);
  for (const std::string& root : extra_roots) policy.AddRoot(root);
  // The name as spelled, and the spelling that differs only in case which the open would take,
  // each with its links resolved.
  bool allowed = policy.Allows(candidate);
  // The disk is searched only for a name that passed but does not exist as spelled. If no other
  // spelling turns up inside the roots, the name stays allowed and keeps its own spelling.
  if (allowed && !platform::FileExists(candidate)) {
    bool left = false;
    const std::string disk = SpellingInsidePolicy(policy, candidate, &left);
    if (left) allowed = false;
    if (!disk.empty()) {
      // The spelling found is checked again, because that entry may be a link that resolves
      // outside the roots.
      allowed = policy.Allows(disk);
      if (spelling) *spelling = disk;
    }
  }
  if (!allowed && report) HostShowError(instance, kAccessDeniedText + name);
  return allowed;
}

// False for an instance opened from a package even when the content state would permit it;
// StoredFilePath then ignores the setting folders.
bool SearchSettingsAreOwn(int instance) {
  if (!ContentIsTrusted()) return false;
  const InstanceRecord* r = GetInstanceRecord(instance);
  return !(r && r->State != kInstanceFree && r->Streams && r->Streams->IsPackage());
}

std::string StoredFilePath(int instance, const std::string& name,
                           const std::vector<std::string>& setting_folders, bool report) {
  std::string stored = name;
  TrimBlanks(stored);
  if (stored.empty()) return "";
  InstanceRecord* r = GetInstanceRecord(instance);
  const bool live = r && r->State != kInstanceFree;
  // Package entries are matched by the trimmed name before its separators are changed, and
  // returned in that form.
  if (live && r->Streams && r->Streams->IsPackage() && r->Streams->HoldsEntry(stored.c_str())) return stored;
  std::string path = platform::NormalizeSeparators(stored);
  if (path[0] != '/') {
    std::string folder;
    // A master that is unnamed, a work file or marked with a leading *** gives no folder, so a
    // relative name is resolved against the work directory.
    if (live && r->MasterFileName[0] && !IsWorkFileName(r->MasterFileName) &&
        std::strncmp(r->MasterFileName, "***", 3) != 0)
      folder = GetDirectoryPart(r->MasterFileName);
    if (folder.empty()) folder = GetWorkDirectory();
    AppendBackslash(folder);
    path = platform::NormalizeSeparators(folder + path);
  }
  // These folders only widen the permitted roots; the path itself is not searched for in them.
  const std::vector<std::string> extra =
      SearchSettingsAreOwn(instance) ? setting_folders : std::vector<std::string>{};
  std::string spelling;
  // A refusal and a blank name both give an empty string. Otherwise the result is the spelling on
  // disk, which may differ in case from the stored name.
  if (!StoredNameAllowed(instance, path, stored, report, "", extra, &spelling)) return "";
  return spelling;
}

}  // namespace krt
