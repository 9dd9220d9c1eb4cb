// Runs a program of the build as a child, headless (no DISPLAY), and collects its exit code and
// what it wrote on stdout and stderr.
#pragma once

#include <string>
#include <vector>

namespace krt::test {

struct ProgramOutcome {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out, err;
};

// In folder when one is given; as the unprivileged user (nobody) when asked, so that
// permissions stop it even when the tests run as root.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& folder = "", bool unprivileged = false);

}  // namespace krt::test
