// Finds the file a reference attachment, a raster attachment or a package entry names: through
// its logical name, beside the master file, or along the reference search list.
//
// Names come from design files and packages, so they are outside data: a candidate that cannot
// be opened with its spelling is looked up without regard to case, and a name that is absolute
// or climbs with ".." is tried only as given (with a log line), never joined onto a directory.
#pragma once

#include <string>
#include <string_view>

#include "engine/attachments/file_probe.h"
#include "engine/core/text_util.h"

namespace krt {

inline constexpr int kFileFound = 0;
inline constexpr int kFileNotFound = 1;

// True for a name that is absolute (a leading separator or a drive) or has a ".." component.
bool IsOutsideName(std::string_view name);
// True for a name with a leading separator or a drive.
bool IsAbsoluteName(std::string_view name);

// Tries the name in each directory of the ';'-separated list that it has no directory of its
// own for. Every output but the error text may be null; log_path null or "" writes no log.
int TryDirectoryList(int instance, std::string_view name, std::string* out_path,
                     std::string_view directory_list, FileTypeInfo* probe, std::string& error_text,
                     const char* log_path, int* out_kind);
int FindReferenceFile(int instance, std::string_view master_path, std::string_view name,
                      std::string* out_path, std::string_view search_list, FileTypeInfo* probe,
                      const NameValueNode* names, std::string& error_text, const char* log_path,
                      int* out_kind);
// As FindReferenceFile, accepting any file that opens; the name is not tried unchanged and
// search directories that begin with '.' are used as they are.
int FindAttachedRasterFile(int instance, std::string_view master_path, std::string_view name,
                           std::string* out_path, std::string_view search_list,
                           FileTypeInfo* probe, const NameValueNode* names,
                           std::string& error_text, const char* log_path);

}  // namespace krt
