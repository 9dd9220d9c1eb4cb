// Writes design files word by word: the header with its view blocks and working units, elements
// of any type with their header, range and symbology, and the end word.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krt::test {

struct ElementSpec {
  int type = 3;
  int level = 1;
  bool complex = false;
  bool deleted = false;
  std::array<int32_t, 6> range{};  // low x, y, z, high x, y, z
  uint16_t graphic_group = 0;
  uint16_t properties = 0;
  int colour = 0, weight = 0, style = 0;
  std::vector<uint16_t> body;  // words 18 on
  // Attribute linkages after the body; any sets the linkage bit of the properties.
  std::vector<uint16_t> linkages;
  // A words-to-follow value other than the body gives (for corrupt elements).
  std::optional<uint16_t> words_to_follow;
};

class DesignBuilder {
 public:
  explicit DesignBuilder(bool three_d = false);

  DesignBuilder& WorkingUnits(int32_t sub_per_master, int32_t pos_per_sub, const char* master,
                              const char* sub);
  DesignBuilder& View(int n, uint16_t flags, std::array<uint16_t, 4> levels,
                      std::array<int32_t, 3> origin, std::array<int32_t, 3> delta);
  DesignBuilder& HeaderWord(int word, uint16_t value);

  // Each appends and gives the element's position.
  int Element(const ElementSpec& spec);
  int Line2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int level = 1);
  int Line3d(std::array<int32_t, 3> a, std::array<int32_t, 3> b, int level = 1);
  // Background and colours 1..255 as red, green, blue.
  int ColourTable(std::array<uint8_t, 3> background,
                  const std::vector<std::array<uint8_t, 3>>& colours);
  int Raw(const std::vector<uint16_t>& words);
  int EndWord();

  int Size() const { return static_cast<int>(words_.size()); }
  const std::vector<uint16_t>& Words() const { return words_; }
  std::string Bytes() const;
  // Writes the file into the test's scratch folder and gives its path.
  std::string WriteTo(const std::string& name) const;

  // Stores a long high word first into a word vector.
  static void PutLong(std::vector<uint16_t>& w, size_t at, int32_t value);

 private:
  std::vector<uint16_t> words_;
};

}  // namespace krt::test
