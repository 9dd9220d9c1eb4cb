// The peers that read drawings beside the kit: python3-ezdxf through ezdxf_model.py beside this
// file, and GDAL's ogrinfo. Both are absent on a machine without scripts/setup; callers skip then.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace platform::dwgkit::peers {

struct PeerModel {
  bool refused = false;
  std::vector<std::string> layers;
  std::vector<std::array<std::string, 3>> entities;  // kind, handle, layer
  std::vector<std::array<std::string, 3>> paper;     // the active paper space's, likewise
  bool operator==(const PeerModel&) const = default;
};

inline std::optional<PeerModel> ReadWithEzdxf(const std::string& path) {
  std::string script = std::string(KRT_DWGKIT_TEST_DIR) + "/ezdxf_model.py";
  if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists(script)) return std::nullopt;
  krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/python3", {script, path});
  if (out.exit_code == 2 || out.exit_code < 0) return std::nullopt;
  PeerModel m;
  m.refused = out.exit_code != 0;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    if (f.size() == 2 && f[0] == "layer") m.layers.push_back(f[1]);
    if (f.size() == 4 && f[0] == "entity") m.entities.push_back({f[1], f[2], f[3]});
    if (f.size() == 4 && f[0] == "paper") m.paper.push_back({f[1], f[2], f[3]});
  }
  return m;
}

inline bool HaveOgrinfo() { return std::filesystem::exists("/usr/bin/ogrinfo"); }

// The features ogrinfo counts in the file's layers; -1 when it does not read it.
inline long OgrFeatureCount(const std::string& path) {
  krt::test::ProgramOutcome out = krt::test::RunProgram("/usr/bin/ogrinfo", {"-ro", "-al", "-so", path});
  if (out.exit_code != 0) return -1;
  long total = -1;
  const std::string key = "Feature Count: ";
  for (size_t at = out.out.find(key); at != std::string::npos; at = out.out.find(key, at + 1))
    total = (total < 0 ? 0 : total) + std::stol(out.out.substr(at + key.size()));
  return total;
}

}  // namespace platform::dwgkit::peers
