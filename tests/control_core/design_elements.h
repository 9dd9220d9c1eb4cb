// The elements a design file holds on disk, walked by their words to follow from word 0 to the
// end word, for suites that check what a member wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace krt::control {

struct FileElement {
  int32_t position = 0;  // word position
  std::vector<uint16_t> words;
  int type() const { return (words[0] >> 8) & 0x7F; }
  int level() const { return words[0] & 0x3F; }
  bool component() const { return (words[0] & 0x8000u) == 0 && (words[0] & 0x0080u) != 0; }
  int32_t Long(size_t word) const {
    return static_cast<int32_t>(static_cast<uint32_t>(words[word]) << 16 | words[word + 1]);
  }
};

struct DesignContents {
  std::vector<FileElement> elements;  // deleted ones left out
  int32_t end_word = -1;              // position of the 0xFFFF word
};

inline DesignContents ReadDesign(const std::string& path) {
  const std::vector<uint16_t> w = test::ReadFileWords(path);
  DesignContents out;
  size_t at = 0;
  while (at + 1 < w.size()) {
    if (w[at] == 0xFFFF) {
      out.end_word = static_cast<int32_t>(at);
      break;
    }
    const size_t length = size_t{w[at + 1]} + 2;
    if (at + length > w.size()) break;
    if ((w[at] & 0x8000u) == 0)
      out.elements.push_back({static_cast<int32_t>(at), std::vector<uint16_t>(w.begin() + at, w.begin() + at + length)});
    at += length;
  }
  return out;
}

// The elements of a type, in file order.
inline std::vector<FileElement> OfType(const DesignContents& d, int type) {
  std::vector<FileElement> out;
  for (const FileElement& e : d.elements)
    if (e.type() == type) out.push_back(e);
  return out;
}

}  // namespace krt::control
