// The linkage words of the current element's element: the reader of the custom line-style
// linkage, and the stripping of the linkages of one user id from a run of linkage words.
#pragma once

#include <cstdint>

namespace krt {

// Results of ReadLineStyleLinkage.
inline constexpr int kLineStyleFound = 0;
inline constexpr int kLineStyleNoAttributeData = 1;
inline constexpr int kLineStyleMalformed = 2;
inline constexpr int kLineStyleAbsent = 3;
// RemoveLinkagesWithId: no linkage of that id.
inline constexpr int kNoLinkageOfId = -1;

struct LineStyleLinkage {
  int32_t StyleId = 0;
  double Scale = 1.0;  // when absent
  double DashScale = 0;
  double GapScale = 0;
  double StartWidth = 0;
  double EndWidth = 0;
};

// Element words; only words the element holds (words to follow + 2, at most 768) are read.
int ReadLineStyleLinkage(const uint16_t* element, LineStyleLinkage* out);
// Keeps every linkage whose user id differs; 0 when one was removed, else kNoLinkageOfId with
// the words and the count as they were.
int RemoveLinkagesWithId(uint16_t* words, int* count, int user_id);

}  // namespace krt
