#include "engine/dialogs/open_file_dialog.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/file_probe.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/message_format.h"
#include "engine/core/string_table.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr size_t kFilterChars = 1023;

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
    case kKindV8_3d: return "DGN V8";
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

bool DescribeFileForOpen(const std::string& path, std::string* text) {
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
  const auto size = std::filesystem::file_size(path, ec);
  if (text) *text = KindText(kind, info) + FormatString(" %ld bytes", ec ? 0L : static_cast<long>(size));
  return true;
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
  if (!p::GetOpenFileName(&request) || request.fileName.empty()) return kOpenCancelled;
  if (out) *out = request.fileName;
  return kOpenChosen;
}

}  // namespace krt
