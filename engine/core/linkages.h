// The attribute linkages behind an element's own words: walking, counting, and the three that the
// display interprets (line-style modifiers, hatch pattern, fill colour).
#pragma once

#include <cstdint>

namespace krt {

inline constexpr uint16_t kUserDataLinkageBit = 0x1000;
inline constexpr int kDatabaseLinkageUserId = 1;  // the fixed 4-word form
inline constexpr int kFillColourUserId = 65;
inline constexpr int kPatternUserId = 32040;
inline constexpr int kLineStyleModifierUserId = 0x80D4;
inline constexpr int kCustomLineStyleUserId = 0x79F9;
inline constexpr int kTagSetUserId = 32047;
inline constexpr int kAnimationUserId = 32494;
inline constexpr uint16_t kFillColourHeader = 0x1007;

struct LineStyleModifiers {
  int32_t flags = 0;      // the linkage's flags word as last read
  double scale = 0;       // flag 0x01
  double angle = 0;       // flag 0x08, degrees
  int32_t option04 = 0;   // flag 0x04
  int32_t option10 = 0;   // flag 0x10
};

struct LinkageFillPattern {
  int32_t fill_found = 0;
  int32_t pattern_sets = 0;  // 0 none, 1 or 2
  int32_t fill_colour = 0;
  double spacing1 = 0, angle1 = 0;  // angles in degrees
  double spacing2 = 0, angle2 = 0;
  int32_t style = 0, weight = 0, colour = 0;
};

// n when the n-th linkage of that user id (any when 0) exists, with its offset, length and id;
// 0 when none or the area holds 3 words or fewer; -1 when a malformed linkage comes first.
int FindLinkage(const uint16_t* area, int area_length, int n, int user_id, int* offset,
                int* length, int* found_user_id);
// The number of linkages, with the n-th one's offset and length; -1 when one is malformed.
int CountLinkages(const uint16_t* area, int area_length, int n, int* offset, int* length);

// The linkage area of an element, bounded by the element's own length: false when it has none.
bool ElementLinkageArea(const uint16_t* element, const uint16_t** area, int* area_length);

int GetLineStyleModifiers(const uint16_t* element, LineStyleModifiers* modifiers);
int GetPatternAndFillLinkage(const uint16_t* element, LinkageFillPattern* out);
int GetPatternAndFillFromWords(const uint16_t* area, int area_length, LinkageFillPattern* out);
int GetFillColorLinkage(const uint16_t* element, int* found, int* colour);

}  // namespace krt
