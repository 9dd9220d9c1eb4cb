/*
 * Keeps one engine-wide buffer of linkage words and maintains the linkage block at the end of an
 * element. ApplyActiveLinkages passes the buffer to a new element through AppendElementLinkage;
 * the replace functions strip an element of a chain first and then append to it. Appending and
 * removing must change the words to follow (word 1), the properties bit (word 16) and, in some
 * complex headers, the total in word 18 together. SaveActiveLinkage has to precede a temporary
 * change that RestoreActiveLinkage is to undo.
 */
#include "engine/elements/active_linkage.h"

#include <algorithm>

#include "engine/core/dgn_format.h"
#include "engine/core/engine_state.h"
#include "engine/core/linkages.h"
#include "engine/display/display_services.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

ActiveLinkageBuffer& Active() { return Engine().elements.ActiveLinkage; }

// The type is the high byte: 0x0C05 is 3077, and 3077 / 256 is 12. With the top bit set the signed
// word gives zero or less, so no type listed below matches.
int ElementType(const uint16_t* e) { return static_cast<int16_t>(e[0]) / 256; }

// Complex headers whose word 18 is the total length of their components.
bool KeepsTotalOnAppend(int type) {
  return type == 1 || type == 2 || type == 7 || type == 12 || type == 14;
}
bool KeepsTotalOnRemove(int type) { return type == 2 || type == 7 || type == 12 || type == 14; }

// The types that draw with a line style: line, line string, shape, curve, complex chain and
// shape, ellipse, arc.
bool TakesLineStyle(int type) {
  switch (type) {
    case 3: case 4: case 6: case 11: case 12: case 14: case 15: case 16: return true;
    default: return false;
  }
}

}  // namespace

int GetActiveLinkageCount() { return Active().Count; }

int SetActiveLinkageCount(int count) {
  // Only the count moves, so raising it brings whatever words already lie there into use.
  if (count < 0 || count > kActiveLinkageWords) return kLinkageOutsideBuffer;
  Active().Count = count;
  return 0;
}

int GetActiveLinkage(uint16_t* destination, int* count_out) {
  const ActiveLinkageBuffer& a = Active();
  if (destination) std::copy_n(a.Words.begin(), a.Count, destination);
  if (count_out) *count_out = a.Count;
  return a.Count;
}

int GetActiveLinkageWord(int index) {
  if (index < 0 || index >= kActiveLinkageWords) return 0;
  return Active().Words[static_cast<size_t>(index)];
}

int SetActiveLinkageWord(int index, int value) {
  if (index < 0 || index >= kActiveLinkageWords) return kLinkageOutsideBuffer;
  Active().Words[static_cast<size_t>(index)] = static_cast<uint16_t>(value);
  return index;
}

int SetActiveLinkage(const uint16_t* words, int count) {
  if (count < 0 || count >= kActiveLinkageWords || (count > 0 && !words))
    return kLinkageOutsideBuffer;
  ActiveLinkageBuffer& a = Active();
  std::copy_n(words, count, a.Words.begin());
  a.Count = count;
  return 0;
}

int AppendActiveLinkage(const uint16_t* words, int count) {
  ActiveLinkageBuffer& a = Active();
  // A full buffer refuses even a count of 0. With 764 words present, 4 more fit exactly and 8 are
  // refused.
  if (count < 0 || (count > 0 && !words) || a.Count >= kActiveLinkageWords ||
      a.Count + count > kActiveLinkageWords)
    return kLinkageOutsideBuffer;
  std::copy_n(words, count, a.Words.begin() + a.Count);
  a.Count += count;
  return 0;
}

// There is one kept copy, so a second save replaces the first and saves cannot be nested.
void SaveActiveLinkage() {
  ActiveLinkageBuffer& a = Active();
  a.KeptWords = a.Words;
  a.KeptCount = a.Count;
}

void RestoreActiveLinkage() {
  ActiveLinkageBuffer& a = Active();
  a.Words = a.KeptWords;
  a.Count = a.KeptCount;
}

int CountActiveLinkages() {
  const ActiveLinkageBuffer& a = Active();
  int offset = 0, length = 0;
  // Linkage 999 is never there: only the count matters.
  return CountLinkages(a.Words.data(), a.Count, 999, &offset, &length);
}

int DecodeActiveLinkage(int n, LinkageInfo* information) {
  const ActiveLinkageBuffer& a = Active();
  int offset = 0, length = 0;
  int count = CountLinkages(a.Words.data(), a.Count, n, &offset, &length);
  // A malformed buffer counts as -1, which is below any valid n and so ends here too.
  if (n < 1 || count < n || length < 4) return kNoSuchLinkage;
  return DecodeLinkage(a.Words.data(), a.Count, n, information);
}

void ApplyActiveLinkages(int instance, const ElementAttributes& attributes, uint16_t* buffer) {
  if (attributes.NoLinkages == 1) return;
  uint16_t* e = buffer + 1;
  // Called even when the buffer is empty, because types 12 and 14 then still receive a zero block.
  if (Engine().elements.PendingComplexBit == 0) {
    const ActiveLinkageBuffer& a = Active();
    AppendElementLinkage(e, a.Count, a.Words.data());
  }
  if (attributes.CustomLineStyle != 0 && TakesLineStyle(ElementType(e))) {
    uint16_t style[kLineStyleLinkageWords] = {};
    int n = GetActiveLineStyleLinkage(instance, style);
    if (n > 0) AppendElementLinkage(e, std::min(n, kLineStyleLinkageWords), style);
  }
}

int AppendElementLinkage(uint16_t* e, int count, const uint16_t* words) {
  static const uint16_t kEmptyBlock[4] = {0, 0, 0, 0};
  int type = ElementType(e);
  if (count == 0) {
    if (type != 12 && type != 14) return 0;
    words = kEmptyBlock;
    count = 4;
  }
  // Blocks go in whole groups of four words; another count leaves the element unchanged yet
  // returns 0.
  if (count < 0 || count % 4 != 0 || !words) return 0;
  int end = ElementLength(e);
  if (end + count > kMaxElementWords) return kLinkageOutsideBuffer;
  std::copy_n(words, count, e + end);
  e[16] = static_cast<uint16_t>(e[16] | kLinkagePropertiesBit);
  e[1] = static_cast<uint16_t>(e[1] + count);
  if (KeepsTotalOnAppend(type)) e[18] = static_cast<uint16_t>(e[18] + count);
  return 0;
}

void RemoveElementLinkages(uint16_t* e) {
  if (!(e[16] & kLinkagePropertiesBit)) return;
  e[16] = static_cast<uint16_t>(e[16] & ~kLinkagePropertiesBit);
  int before = e[1];
  // Own data ends at word 16 + e[15], and word 1 leaves out the first two words, hence + 14. With
  // e[15] = 20 the element shrinks to 36 words and word 1 becomes 34; if it was 42, word 18 drops
  // by 8.
  e[1] = static_cast<uint16_t>(e[15] + 14);
  if (KeepsTotalOnRemove(ElementType(e))) e[18] = static_cast<uint16_t>(e[18] + (e[1] - before));
}

int GetElementLinkages(const uint16_t* e, uint16_t* destination, int* count, int limit) {
  *count = 0;
  if (!(e[16] & kLinkagePropertiesBit)) return kNoAttributeData;
  int end = ViewOfWords(e).length;
  for (int i = 16 + e[15]; i < end; ++i) {
    destination[(*count)++] = e[i];
    // Tested after the copy, so 8 linkage words with a limit of 8 are all copied and still return
    // kLinkageLimitReached.
    if (*count >= limit) return kLinkageLimitReached;
  }
  return 0;
}

int ReplaceElementLinkages(ElementChain* chain, int count, const uint16_t* words) {
  return ReplaceComponentLinkages(chain, count, words, 0);
}

int ReplaceComponentLinkages(ElementChain* chain, int count, const uint16_t* words, int index) {
  if (!chain || index < 0 || index >= chain->Count) return kNoSuchComponent;
  ElementChain* link = ChainLink(chain, index);
  uint16_t* e = link ? LinkElement(link) : nullptr;
  if (!e) return kNoSuchComponent;
  // Words that do not fit leave the element as it was.
  std::array<uint16_t, kMaxElementWords> kept;
  // Copies the full maximum whatever the element's length, so a link's element storage must hold
  // kMaxElementWords words.
  std::copy_n(e, kMaxElementWords, kept.begin());
  RemoveElementLinkages(e);
  if (AppendElementLinkage(e, count, words) != 0) {
    std::copy(kept.begin(), kept.end(), e);
    return kNoSuchComponent;
  }
  uint16_t* head = LinkElement(chain);
  if (!head || !KeepsTotalOnRemove(ElementType(head))) return 0;
  int sum = 0;
  const ElementChain* l = chain;
  for (int n = 0; n < chain->Count && l; ++n, l = l->Next)
    if (const uint16_t* w = LinkElement(l)) sum += ElementLength(w);
  // Word 18 counts what follows it, so the header's first 19 words (0 to 18) come off: a 24-word
  // header with two 40-word components gives 104 - 19 = 85.
  head[18] = static_cast<uint16_t>(sum - 19);
  return 0;
}

}  // namespace krt
