// The saved views of a design file: type 5 level 3 elements, listed per instance in file order.
#pragma once

#include <cstdint>

namespace krt {

inline constexpr int kSavedViewLevel = 3;
inline constexpr int kSavedViewDescriptionWord = 18;  // 9 Radix-50 words
inline constexpr int kSavedViewNameWord = 89;         // 2 Radix-50 words
inline constexpr int kSavedViewMinimumWords = kSavedViewNameWord + 2;

// Lists the saved view of an element (its words, `count` of them present) at a word position;
// nothing for a blank name, an element too short to hold the name, or an entry of this
// instance with the same description and name.
void AddSavedView(int instance, const uint16_t* element, int count, int32_t position);
// n = 0: the number of this instance's entries into *number. n >= 1: the n-th entry's
// description (at most 30 characters, 31 bytes) and name (at most 7, 8 bytes) into the outputs
// given, and its word position into *number; nothing written when there is no n-th entry.
void GetSavedView(int instance, char* description, char* name, int32_t* number, int n);
// Frees the entries this instance listed; those of other instances showing the file stay.
void FreeSavedViews(int instance);

}  // namespace krt
