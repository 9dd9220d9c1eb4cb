#include "engine/dialogs/options_file.h"

#include <strings.h>

#include <string>

#include "engine/core/system_layer.h"
#include <vector>

namespace krt {
namespace {

constexpr int kLineChars = 2000;

void Trim(std::string& t) {
  const size_t first = t.find_first_not_of(" \t");
  if (first == std::string::npos) {
    t.clear();
    return;
  }
  t = t.substr(first, t.find_last_not_of(" \t") - first + 1);
}

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The keys the tools and the plug-in read, with their defaults.
void SetDefaults(OptionsRecord& o) {
  o.ConserveMemory = false;
  o.UndoCount = "64";
  o.ScrollBars = true;
  o.CoordinateReadout = true;
  o.AskRedline = true;
  o.RedlineSameDirectory = true;
  o.RedlinePath.clear();
  o.RedlineReadTcb = true;
  o.RedlineUseView = false;
}

// A flag that only "NO" clears, and one that only "YES" sets.
void ClearedByNo(const std::string& key, const std::string& value, const char* name, bool* flag) {
  if (Is(key, name) && Is(value, "NO")) *flag = false;
}
void SetByYes(const std::string& key, const std::string& value, const char* name, bool* flag) {
  if (Is(key, name) && Is(value, "YES")) *flag = true;
}
void Text(const std::string& key, const std::string& value, const char* name, size_t size,
          std::string* text) {
  if (Is(key, name)) *text = value.substr(0, size - 1);
}

void ApplyLine(OptionsRecord& o, std::string line) {
  Trim(line);
  if (line.empty()) return;
  // Split at every "=": more than three fields is not a setting.
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t at = line.find('=', from);
    fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  if (fields.size() > 3) return;
  std::string key = fields[0], value = fields.size() > 1 ? fields[1] : "";
  Trim(key);
  Trim(value);
  SetByYes(key, value, "CONSERVEMEMORY", &o.ConserveMemory);
  SetByYes(key, value, "REDLINEUSEVIEW", &o.RedlineUseView);
  ClearedByNo(key, value, "SCROLLBARS", &o.ScrollBars);
  ClearedByNo(key, value, "COORREADOUT", &o.CoordinateReadout);
  ClearedByNo(key, value, "ASKRED", &o.AskRedline);
  ClearedByNo(key, value, "REDLINESAMEDIR", &o.RedlineSameDirectory);
  ClearedByNo(key, value, "REDLINEREADTCB", &o.RedlineReadTcb);
  Text(key, value, "REDLINEPATH", 260, &o.RedlinePath);
  Text(key, value, "UNDONUM", 8, &o.UndoCount);
}

}  // namespace

int ReadOptionsFile(int instance, OptionsRecord& options) {
  SetDefaults(options);
  if (TextFile* file = OpenTextFile(instance, options.OptionsFileName.c_str(), "r")) {
    std::string buffer(kLineChars, '\0');
    while (ReadTextLine(buffer.data(), kLineChars, file)) {
      std::string line(buffer.c_str());
      if (line.size() < 3) continue;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      ApplyLine(options, line);
    }
    CloseTextFile(file);
  }
  // Conserving memory is never kept: the views rely on their whole-file copies.
  options.ConserveMemory = false;
  return 0;
}

}  // namespace krt
