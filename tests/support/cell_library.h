// A cell library file of 2D library cells, each one line from (0, 0) to (100, 0), built through
// the engine's own cell header and line builders for the instance.
#pragma once

#include <string>
#include <vector>

namespace krt::test {

// The library's path in the test's temporary directory, as DesignBuilder::WriteTo gives it.
std::string WriteCellLibrary(int instance, const std::string& file_name,
                             const std::vector<std::string>& cell_names);

}  // namespace krt::test
