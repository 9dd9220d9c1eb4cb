#include "engine/dialogs/open_file_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/file_probe.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/registry_key.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/formats/v8_file.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr size_t kFilterChars = 1023;
constexpr size_t kSavedPatternChars = 64;
constexpr char kCustomFilterName[] = "Custom";

// Pairs apart by '|' and no '|' at the end, as the window layer's filter is.
void AppendPairs(std::string* filter, std::string pairs, char separator) {
  std::replace(pairs.begin(), pairs.end(), separator, '|');
  while (!pairs.empty() && pairs.back() == '|') pairs.pop_back();
  if (pairs.empty()) return;
  if (!filter->empty()) *filter += '|';
  *filter += pairs;
}

std::string KindText(int kind, const FileTypeInfo& info) {
  const std::string images = info.image_count > 1 ? FormatString(" # of images %d", info.image_count) : "";
  if (kind >= kKindPluginFirst && kind <= kKindPluginLast) return "Plugin";
  switch (kind) {
    case kKindDgn2d:
    case kKindDgn3d:
      return std::string(kind == kKindDgn2d ? "2D" : "3D") + (info.sub_kind == kSubKindCellLibrary ? " Cell Library" : "");
    case kKindV8_2d:
    case kKindV8_3d: return "DGN V8";  // the text without a preview box
    case kKindIngrType9: return "RLE";
    case kKindIngrType24: return "CIT" + images;
    case kKindBmp: return "BMP";
    case kKindJpeg: return "JPG";
    case kKindTiff: return (info.geotiff_flag ? "GEOTIFF" : "TIFF") + images;
    case kKindIngrTiled: return "TG4";
    case kKindIngrTiledSub2: return "Tiled COT";
    case kKindIngrType2: return "COT";
    case kKindDwg: return "AutoCad";
    case kKindPcx: return "PCX";
    default: return "";
  }
}

}  // namespace

// The string's separator is its last character. A plug-in's list is always '|'-separated and
// ends with an extension, so its last character is no separator.
std::optional<std::string> AssembleOpenFilter(int filter_id) {
  std::string text = ResourceText(filter_id);
  if (text.empty()) return std::nullopt;
  if (text.size() > kFilterChars) text.resize(kFilterChars);
  std::string filter;
  AppendPairs(&filter, text, text.back());
  for (int i = 0, n = GetPluginCount(); i < n; ++i) {
    std::string path, extensions;
    if (GetPluginInfo(i, &path, &extensions) == 0) AppendPairs(&filter, extensions, '|');
  }
  return filter;
}

namespace {

// The box's picture starts over in the button face for every file; a V8 design's preview is
// drawn over it and gives its text by the kind the opened file reports.
std::string DrawPreviewBox(const std::string& path, bool v8_design, p::Window box) {
  p::Rect client;
  p::GetClientRect(box, &client);
  // A paint still due would cover the picture; let it happen first.
  p::UpdateWindow(box);
  std::string text;
  if (p::DcHandle dc = p::GetDC(box)) {
    p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
    p::FillRect(dc, client, face);
    p::DeleteObject(face);
    if (v8_design) {
      V8File v8(path.c_str(), kV8ModePreview);
      if (v8.Kind() == kKindV8_2d || v8.Kind() == kKindV8_3d) {
        v8.DrawPreview(dc, client);
        text = v8.Kind() == kKindV8_2d ? "V8 2d" : "V8 3d";
      }
    }
    p::ReleaseDC(box, dc);
  }
  return text;
}

bool Describe(const std::string& path, std::string* text, p::Window box) {
  FileTypeInfo info;
  errno = 0;
  const int kind = ProbeFileType(kDefaultInstance, path.c_str(), &info);
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(path, ec);
  if (kind < 0 || folder) {
    const int error = folder ? EISDIR : errno;
    if (error == 0 || error == ENOENT) return false;
    std::string reason;
    GetSystemErrorText(error, reason);
    if (text) *text = reason;
    return true;
  }
  std::string kind_text = KindText(kind, info);
  if (box) {
    const bool v8_design = kind == kKindV8_2d || kind == kKindV8_3d;
    const std::string preview = DrawPreviewBox(path, v8_design, box);
    if (v8_design) kind_text = preview;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (text) *text = kind_text + FormatString(" %ld bytes", ec ? 0L : static_cast<long>(size));
  return true;
}

// The entry whose pattern starts as the saved one does, counted as the dialog counts its
// entries (from 1); 0 when none does, which selects the custom pair.
int EntryOfPattern(const std::string& filter, const std::string& pattern) {
  const std::string key = "|" + pattern.substr(0, 5);
  int entries = 0;
  for (size_t i = 0; i + 5 < filter.size(); ++i) {
    if (filter[i] != '|') continue;
    if (filter[i + 1] == '*') ++entries;
    if (filter.compare(i, key.size(), key) == 0) return entries;
  }
  return 0;
}

p::DialogTemplate ExtraInfoArea() {
  const p::DialogTemplate* t = FindDialogTemplate(kOpenExtraTemplate);
  return t ? *t : p::DialogTemplate{};
}

}  // namespace

bool DescribeFileForOpen(const std::string& path, std::string* text) { return Describe(path, text, p::Window()); }

void OpenFileInfoHook(p::Window dialog, const std::string& path) {
  std::string text;
  if (!Describe(path, &text, p::GetDlgItem(dialog, kOpenPreviewBox))) return;
  p::SetDlgItemText(dialog, kOpenInfoText, text);
}

namespace {

// The dialog; *first (when given) receives the first file chosen.
int RunOpenDialog(p::Window owner, p::Window receiver, const char* title, int allow_several, int filter_id,
                  const char* initial_dir, std::string* first) {
  const std::optional<std::string> filter = AssembleOpenFilter(filter_id);
  if (!filter) return kOpenNoFilter;
  RegistryKey key(kRegistryCurrentUser, kOpenRegistryKey);
  p::OpenFileRequest request;
  request.owner = owner;
  request.title = title ? title : "";
  request.filter = *filter;
  request.customDescription = kCustomFilterName;
  request.filterIndex = 1;
  std::string saved;
  if (key.GetString(kOpenExtensionValue, saved)) {
    const size_t feed = saved.find('\n');
    std::string pattern = feed == std::string::npos ? "" : saved.substr(feed + 1, kSavedPatternChars);
    request.customDescription = saved.substr(0, feed);
    MakeLowerCase(pattern);
    if (!pattern.empty()) {
      if (pattern.back() == '*') pattern.pop_back();
      request.customDescription = request.customPattern = pattern;
      request.filterIndex = EntryOfPattern(*filter, pattern);
    }
  }
  request.initialDir = initial_dir ? initial_dir : "";
  std::string folder;
  if (key.GetString(kOpenInitialDirValue, folder)) request.initialDir = folder;
  request.allowSeveral = allow_several != 0;
  request.extra = ExtraInfoArea();
  request.selectionChanged = OpenFileInfoHook;
  if (!p::GetOpenFileName(&request) || request.fileName.empty()) return kOpenCancelled;
  if (first) *first = request.fileName;

  key.SetString(kOpenExtensionValue, request.customDescription + "\n" + request.customPattern);
  const uintptr_t read_only = request.readOnly ? kOpenAsReadOnly : 0;
  const auto send = [&](const std::string& path) {
    p::SendMessage(receiver, kMsgOpenChosenFile, read_only, reinterpret_cast<p::LPARAM>(path.c_str()));
  };
  if (request.fileNames.size() > 1) {
    // Several files leave the remembered folder as it was.
    std::string folder_part = request.directory;
    AppendBackslash(folder_part);
    for (const std::string& name : request.fileNames) send(folder_part + name);
    return kOpenChosen;
  }
  key.SetString(kOpenInitialDirValue, GetDirectoryPart(request.fileName));
  send(request.fileName);
  return kOpenChosen;
}

}  // namespace

int RunCustomOpenDialog(p::Window owner, p::Window receiver, const char* title, int allow_several, int filter_id,
                        const char* initial_dir) {
  return RunOpenDialog(owner, receiver, title, allow_several, filter_id, initial_dir, nullptr);
}

int ShowCustomOpenDlgBox(const DialogRequest& request) {
  InstanceRecord* r = GetInstanceRecord(request.Instance);
  if (!r) return kOpenCancelled;
  // The texts are copied first: the receiver's handlers may reuse the exchange area.
  const std::string title = r->DialogTexts[0].data(), folder = r->DialogTexts[2].data();
  std::string first;
  const int result = RunOpenDialog(request.Parent, r->ViewWindow, title.c_str(), r->DialogWords[0],
                                   r->DialogWords[1], folder.c_str(), &first);
  // The open command's caller reads the chosen name from the second text; a name too long for
  // it is left out rather than cut into another file's.
  r = GetInstanceRecord(request.Instance);
  if (r && result == kOpenChosen && first.size() < r->DialogTexts[1].size())
    std::snprintf(r->DialogTexts[1].data(), r->DialogTexts[1].size(), "%s", first.c_str());
  return result;
}

int ChooseFileWithPlugins(p::Window owner, const char* title, std::string* out, int filter_id,
                          const char* initial_dir) {
  const std::optional<std::string> filter = AssembleOpenFilter(filter_id);
  if (!filter) return kOpenNoFilter;
  p::OpenFileRequest request;
  request.owner = owner;
  request.title = title ? title : "";
  request.filter = *filter;
  if (initial_dir) request.initialDir = initial_dir;
  request.extra = ExtraInfoArea();
  request.selectionChanged = OpenFileInfoHook;
  if (!p::GetOpenFileName(&request) || request.fileName.empty()) return kOpenCancelled;
  if (out) *out = request.fileName;
  return kOpenChosen;
}

}  // namespace krt
