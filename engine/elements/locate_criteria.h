// The locate criteria of a design file: which elements searches, locates and element-list scans
// may return. They live in the file's settings, so every instance showing the file shares them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// The mask kinds of SetCriteriaMask.
namespace criteria_mask {
inline constexpr int kType = 0;
inline constexpr int kLevel = 1;
inline constexpr int kColor = 2;
inline constexpr int kWeight = 3;
inline constexpr int kStyle = 4;
inline constexpr int kFont = 5;
}  // namespace criteria_mask

// Criteria texts come from hosts: at most this many characters are read, and no clause, key or
// value longer than kCriteriaWordChars is taken.
inline constexpr int kCriteriaTextChars = 511;
inline constexpr int kCriteriaWordChars = 63;
inline constexpr int kStrBadCriteriaString = 77;

// Applies every clause of the criteria text to the criteria of the instance's file.
void ParseLocateCriteria(int instance, std::string_view text);
// Every entry of the six masks on, the four lists empty, fence, unnest and view levels off.
void ResetLocateCriteria(int instance);
// As ResetLocateCriteria; then, unless the master is a drawing, the types the engine does not
// handle are switched off.
void SetAllVisibleCriteria(int instance);
void SetCriteriaMask(int instance, int kind, const int16_t* values, int count, int set_value,
                     int clear_first);
// Sets entries low..high of the mask from the values: a negative value closes a range from the
// value before it. A value out of bounds or a range that runs backwards is shown as an error
// and ends the list.
void ApplyCriteriaValues(int32_t* mask, const int16_t* values, int count, int low, int high,
                         int set_value, int clear_first);
// The text without blanks and with ',' in front of every '-', so "1-5" reads as 1 and -5.
std::string ExpandRangeDashes(std::string_view text);
// Decimal values separated by ',' or ' ', in order; values past the capacity are ignored.
void ParseShortList(std::string_view text, int16_t* values, int* count, int capacity);
void ParseLongList(std::string_view text, int32_t* values, int* count, int capacity);
void ParseDoubleList(std::string_view text, double* values, int* count, int capacity);

}  // namespace krt
