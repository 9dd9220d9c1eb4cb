// Which redline file a design's mark-up goes into when the engine asks the control to open it.
#pragma once

#include <string>

namespace krt::control {

// What the name is chosen from.
struct RedlineNameSources {
  std::string design_name;            // the package's file name, the instance's, or the page URL
  std::string temp_directory;
  std::string environment_directory;  // QUILLAREDLINEPATH; empty when not set
  bool from_package = false;
  std::string package_directory;      // the package header's redline path
  int package_mode = 0;               // 1: the user picks the file
  bool same_directory = true;         // REDLINESAMEDIR
  std::string redline_path;           // REDLINEPATH
};

struct RedlineNameChoice {
  std::string name;       // the file to open; the proposal when the user picks
  bool ask_user = false;  // the package asks the user to pick or create the file
  std::string directory;  // where the user's choice starts
};

RedlineNameChoice ChooseRedlineName(const RedlineNameSources& sources);

// A package's redline path is outside input: only a relative folder without ".." is taken, and
// it stays inside the temporary directory; "" for anything else.
std::string PackageRedlineDirectory(const std::string& temp_directory, const std::string& stored);

}  // namespace krt::control
