#include "engine/core/string_table.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/core/engine_state.h"

namespace krt {

extern const char* const kStringTableText;

namespace {

const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    const char* p = kStringTableText;
    while (*p) {
      const char* eol = std::strchr(p, '\n');
      std::string line(p, eol ? eol : p + std::strlen(p));
      p = eol ? eol + 1 : p + line.size();
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      t[std::atoi(line.c_str())] = line.substr(tab + 1);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string ResourceText(int id) {
  auto it = Table().find(id);
  return it == Table().end() ? std::string() : it->second;
}

int TranslateText(std::string& text) {
  for (const auto& [source, translation] : Engine().core.translations) {
    if (source == text) {
      text = translation;
      return 0;
    }
  }
  return -1;
}

const char* LoadResourceString(int id) {
  static char buffer[128];
  std::string text = ResourceText(id);
  TranslateText(text);
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return buffer;
}

}  // namespace krt
