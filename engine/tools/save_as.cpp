// Save As of command 12340: the files of the instance's stream store copied out to paths the
// user picks in the host's save dialog.
#include <string>
#include <string_view>

#include "engine/attachments/output_file.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/registry_key.h"
#include "engine/core/result_codes.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/menu_commands.h"

namespace krt {
namespace {

constexpr char kCommonKey[] = "SOFTWARE\\Morvane Works\\Common";
constexpr char kSaveAsDirValue[] = "SaveAsDir";
constexpr size_t kFilterChars = 255;

// The string-table filter of a file kind.
int FilterTextId(int kind) {
  switch (kind) {
    case kKindDwg: return 974;
    case kKindIngrType24: return 966;
    case kKindTiff: return 967;
    case kKindJpeg: return 968;
    case kKindIngrTiledSub2: return 970;
    case kKindIngrTiled: return 972;
    case kKindPcx: return 973;
    case kKindBmp: return 969;
    case kKindIngrType9: return 971;
    default: return 961;
  }
}

// The stored filter ends with its separator, which parts description and patterns throughout;
// the host's dialog takes '|'. Empty when the text is missing.
std::string DialogFilter(int kind) {
  std::string text = ResourceText(FilterTextId(kind)).substr(0, kFilterChars);
  if (text.empty()) return "";
  const char separator = text.back();
  text.pop_back();
  for (char& c : text)
    if (c == separator) c = '|';
  return text;
}

// Menu, macro and option items of the package are not the user's files to save.
bool IsPackageMachinery(int32_t kind) {
  return kind == kEntryV8Design || kind == kEntryFont || kind == kEntryPopupMenu ||
         kind == kEntryMainMenu || kind == kEntryBySourceName;
}

std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? "" : path.substr(0, cut);
}

// The entry's bytes at the chosen path, through a temporary beside it that replaces the path
// only when whole: 0, kRefusedFromOutside when the access policy refuses the path, kShortWrite
// when the file cannot be written (an existing file stays as it was).
int WriteEntry(int instance, const std::string& path, const StreamStore::EntryListing& entry) {
  if (!PathAllowed(instance, path)) return kRefusedFromOutside;
  OutputFile out;
  if (out.Begin(path.c_str()) && out.Write(entry.data, entry.size) && out.Commit()) return 0;
  HostShowError(instance, kSaveAsNotWrittenText + path);
  return kShortWrite;
}

}  // namespace

int SaveFileAs(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Streams) return kSaveAsNoStore;
  StreamStore& store = *r->Streams;
  const PackageHeader& header = *store.GetHeader();
  if (store.IsPackage() && header.SaveAsAllowed == 0) {
    HostMessageBox(instance, "", kFeatureDisabledText, kBoxOk);
    return kSaveAsNotPermitted;
  }
  const std::vector<StreamStore::EntryListing> entries = store.ListEntries();
  if (entries.empty()) return kSaveAsNoStore;

  SaveFileRequest request;
  request.instance = instance;
  request.filter = DialogFilter(r->MasterKind);
  if (request.filter.empty()) return kSaveAsNoFilter;
  RegistryKey common(kRegistryCurrentUser, kCommonKey);
  if (!common.GetString(kSaveAsDirValue, request.initial_dir) || request.initial_dir.empty())
    request.initial_dir = GetTempDirectory();
  // A plain received file has no stored name: the name it was received under stands in.
  const std::string stored_name = store.IsPackage() ? std::string(header.MasterName) : store.OwnName();
  request.file_name = ExtractFileNameNoBlanks(stored_name);

  const std::optional<std::string> first = HostChooseSaveFile(request);
  if (!first || first->empty()) return kSaveAsCancelled;
  const int rc = WriteEntry(instance, *first, entries.front());
  if (rc == 0) common.SetString(kSaveAsDirValue, FolderOf(*first));

  for (size_t i = 1; i < entries.size(); ++i) {
    if (IsPackageMachinery(entries[i].kind)) continue;
    // The entry's stored name only proposes a file name; where it goes is the user's choice.
    request.file_name = ExtractFileNameNoBlanks(entries[i].name);
    if (const std::optional<std::string> path = HostChooseSaveFile(request); path && !path->empty())
      WriteEntry(instance, *path, entries[i]);
  }
  return rc;
}

}  // namespace krt
