#include "engine/core/string_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/text_util.h"
#include "engine/core/translation_table.h"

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
      // A text of two lines keeps its line break as the two characters \n.
      std::string text = line.substr(tab + 1);
      for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, "\n");
      t[std::atoi(line.c_str())] = text;
    }
    return t;
  }();
  return table;
}

constexpr int kTranslationLineChars = 510;

// The source and translation of one line, or false for a comment, a blank line or a line that
// is not exactly two texts around one '='.
bool ParseTranslationLine(std::string line, std::string* source, std::string* translation) {
  if (line.size() < 3) return false;
  StripLineEnd(line);
  TrimBlanks(line);
  if (line.empty() || line[0] == '!') return false;
  std::vector<std::string> fields;
  if (SplitString(line, fields, "=", kTokenBufferCount) != 2) return false;
  for (std::string& field : fields) {
    for (char& c : field)
      if (c == '\t') c = ' ';
    TrimBlanks(field);
  }
  // A text that does not fit its half of an entry is refused, not cut: a cut source would
  // translate texts it never named.
  if (fields[0].size() > kMaxTranslationChars || fields[1].size() > kMaxTranslationChars)
    return false;
  *source = fields[0];
  *translation = fields[1];
  return true;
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

int LoadTranslationFile(const std::string& path) {
  CoreState& core = Engine().core;
  core.translations.clear();
  core.translations.shrink_to_fit();
  TextFile* file = OpenTextFile(kDefaultInstance, path.c_str(), "r");
  if (!file) return 0;
  char line[kTranslationLineChars + 1];
  std::string source, translation;
  while (ReadTextLine(line, sizeof line, file)) {
    if (ParseTranslationLine(line, &source, &translation))
      core.translations.emplace_back(source, translation);
  }
  CloseTextFile(file);
  return static_cast<int>(core.translations.size());
}

int LoadTranslationTable() {
  CoreState& core = Engine().core;
  if (core.translations_read) return static_cast<int>(core.translations.size());
  core.translations_read = true;
  std::string directory = GetModuleDirectory();
  return directory.empty() ? 0 : LoadTranslationFile(directory + kTranslationFileName);
}

void FreeTranslationTable() {
  CoreState& core = Engine().core;
  core.translations.clear();
  core.translations.shrink_to_fit();
  core.translations_read = false;
}

}  // namespace krt
