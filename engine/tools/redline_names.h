// Which redline file a design's mark-up goes into when the engine asks its host (the control or
// the plug-in window) to open one. The names come partly from the network (a package header, a
// URL), so they are cut down to a plain file name and a folder that stays where it belongs.
#pragma once

#include <string>
#include <string_view>

namespace krt {

// At most this many characters of a design's base name make the redline file's name.
inline constexpr size_t kRedlineBaseNameChars = 63;

// What the name is chosen from.
struct RedlineNameSources {
  std::string design_name;            // the package's file name, the instance's, or the page URL
  std::string temp_directory;
  std::string environment_directory;  // QUILLAREDLINEPATH; empty when not set
  // Where a package's relative redline folder lies; empty: the temporary directory.
  std::string package_root;
  bool from_package = false;
  std::string package_directory;      // the package header's redline path
  int package_mode = 0;               // 1: the user picks the file
  bool same_directory = true;         // REDLINESAMEDIR
  std::string redline_path;           // REDLINEPATH
};

struct RedlineNameChoice {
  std::string name;       // the file to open; the proposal when the user picks; empty: none usable
  bool ask_user = false;  // the package asks the user to pick or create the file
  std::string directory;  // where the user's choice starts
};

RedlineNameChoice ChooseRedlineName(const RedlineNameSources& sources);

// The design's name as a redline base name: its last path component without query, fragment
// and extension, blanks and dots removed, at most 63 characters; empty when nothing usable
// remains (a name that is "..", or only a query).
std::string RedlineBaseName(std::string_view design_name);

// A package's redline path is outside input: only a relative folder without ".." is taken, and
// it stays inside root; "" for anything else.
std::string PackageRedlineDirectory(const std::string& root, const std::string& stored);

}  // namespace krt
