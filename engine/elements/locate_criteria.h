// The locate criteria of a design file: which elements searches, locates and element-list scans
// may return. They live in the file's settings, so every instance showing the file shares them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace krt {

inline constexpr int kCriteriaCellNames = 49;
inline constexpr int kCriteriaGraphicGroups = 8;
inline constexpr int kCriteriaEntities = 50;
// More than a clause of 63 characters can list.
inline constexpr int kCriteriaMslinks = 64;

template <size_t N>
constexpr std::array<int32_t, N> AllOn() {
  std::array<int32_t, N> a{};
  a.fill(1);
  return a;
}

// Masks start all on, so a file whose criteria nobody has set filters nothing out.
struct LocateCriteria {
  std::array<int32_t, 128> Types = AllOn<128>();
  std::array<int32_t, 256> Colors = AllOn<256>();
  std::array<int32_t, 64> Levels = AllOn<64>();
  std::array<int32_t, 32> Weights = AllOn<32>();
  std::array<int32_t, 8> Styles = AllOn<8>();
  std::array<int32_t, 256> Fonts = AllOn<256>();
  int32_t ViewLevels = 0;
  int32_t CellNameCount = 0;
  std::array<std::array<char, 8>, kCriteriaCellNames> CellNames{};  // up to six characters
  int32_t GraphicGroupCount = 0;
  std::array<int16_t, kCriteriaGraphicGroups> GraphicGroups{};
  int32_t EntityCount = 0;
  std::array<int16_t, kCriteriaEntities> Entities{};
  std::vector<int32_t> Mslinks;  // its size is the MSLINK count, at most kCriteriaMslinks
};

}  // namespace krt
