// The active linkage that every new element receives, and the upkeep of the attribute words
// behind an element's own data: appending, removing, reading and replacing them while its words
// to follow, properties and complex total length stay right.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/dgn_format.h"

namespace krt {

struct ElementAttributes;
struct ElementChain;

inline constexpr int kActiveLinkageWords = 768;
inline constexpr uint16_t kLinkagePropertiesBit = 0x0800;

// Results of the linkage operations.
inline constexpr int kNoAttributeData = -15;      // GetElementLinkages: properties bit clear
inline constexpr int kLinkageLimitReached = -16;  // GetElementLinkages: the copy met the limit
inline constexpr int kNoSuchLinkage = -33;
inline constexpr int kNoSuchComponent = -125;
// A count or index outside the 768 words of the buffer, or a block past an element's 768
// words: nothing is changed.
inline constexpr int kLinkageOutsideBuffer = -29;

struct ActiveLinkageBuffer {
  std::array<uint16_t, kActiveLinkageWords> Words{};
  int32_t Count = 0;
  std::array<uint16_t, kActiveLinkageWords> KeptWords{};
  int32_t KeptCount = 0;
};

// What DecodeLinkage tells of one linkage; each field is what one linkage member of the
// automation interface returns.
struct LinkageInfo {
  int32_t Occurrence = 0;  // the 24-bit key of a 4-word linkage
  int32_t Mslink = 0;
  int16_t Entity = 0;
  int16_t Reuse = 0;
  int16_t Id = 0;          // the linkage's second word: a user linkage's user id
  int16_t Length = 0;      // in words
  int16_t FillColour = 0;  // of a fill linkage
  int32_t AssociationId = 0;
  int32_t LineStyle = 0;   // words 2 and 3
};

int GetActiveLinkageCount();
// Sets the count only: 0, or kLinkageOutsideBuffer for a count outside 0..768.
int SetActiveLinkageCount(int count);
// Copies the words in use; gives the count (also through count_out when given).
int GetActiveLinkage(uint16_t* destination, int* count_out);
// 0 for an index outside 0..767.
int GetActiveLinkageWord(int index);
// The index, or kLinkageOutsideBuffer with the buffer unchanged.
int SetActiveLinkageWord(int index, int value);
// Exactly these words; count 0 empties. 0, or kLinkageOutsideBuffer for a count outside 0..767.
int SetActiveLinkage(const uint16_t* words, int count);
// After the present words: 0, or kLinkageOutsideBuffer when they would pass 768 words.
int AppendActiveLinkage(const uint16_t* words, int count);
void SaveActiveLinkage();
void RestoreActiveLinkage();
// The number of linkages in the buffer; -1 when one is malformed.
int CountActiveLinkages();
// The n-th linkage of the buffer decoded (n from 1); kNoSuchLinkage when there is none or it is
// too short.
int DecodeActiveLinkage(int n, LinkageInfo* information);

// The linkages a new element gets, appended to the element in the buffer (header at buffer
// word 1): the active linkage outside complex elements, then the custom line style's.
void ApplyActiveLinkages(int instance, const ElementAttributes& attributes, uint16_t* buffer);
// One block at the element's end: 0 when appended or nothing to do; kLinkageOutsideBuffer when
// it would take the element past 768 words (the element is unchanged).
int AppendElementLinkage(uint16_t* element, int count, const uint16_t* words);
void RemoveElementLinkages(uint16_t* element);
// 0; kNoAttributeData (count 0); kLinkageLimitReached when the count reaches the limit.
int GetElementLinkages(const uint16_t* element, uint16_t* destination, int* count, int limit);
int ReplaceElementLinkages(ElementChain* chain, int count, const uint16_t* words);
// On the element of link number index (0 the head); kNoSuchComponent outside 0..count - 1.
int ReplaceComponentLinkages(ElementChain* chain, int count, const uint16_t* words, int index);

}  // namespace krt
