#include "engine/elements/current_element_linkages.h"

#include <algorithm>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/linkages.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

constexpr int kDoubleWords = 4;

// The length of the user-data linkage starting with this header word; 4 for a word that starts
// no user-data linkage.
int LinkageLength(uint16_t header) {
  return header & kUserDataLinkageBit ? (header & 0xFF) + 1 : 4;
}

// The doubles of a line-style linkage go, in order, to the values whose flags are set.
void ReadStyleValues(const uint16_t* l, int length, LineStyleLinkage* out) {
  struct Slot {
    uint16_t flag;
    double* value;
  };
  const Slot slots[] = {{0x01, &out->Scale},      {0x08, &out->DashScale},
                        {0x10, &out->GapScale},   {0x20, &out->StartWidth},
                        {0x40, &out->EndWidth}};
  uint16_t flags = l[4];
  for (int w = 6; w + kDoubleWords <= length; w += kDoubleWords) {
    for (const Slot& s : slots) {
      if (!(flags & s.flag)) continue;
      *s.value = GetElementDouble(l, w);
      flags = static_cast<uint16_t>(flags & ~s.flag);
      break;
    }
  }
}

}  // namespace

int ReadLineStyleLinkage(const uint16_t* e, LineStyleLinkage* out) {
  *out = LineStyleLinkage{};
  out->Scale = 0;
  int held = ViewOfWords(e).length;
  if (held <= element_word::kProperties || !(e[element_word::kProperties] & kPropertyHasLinkages))
    return kLineStyleNoAttributeData;
  out->Scale = 1.0;
  int start = 16 + e[element_word::kAttributeIndex];
  for (int p = 0; start + p < held;) {
    const uint16_t* l = e + start + p;
    if (!(l[0] & kUserDataLinkageBit)) {
      p += 4;
      continue;
    }
    int n = LinkageLength(l[0]);
    if (n % 4 != 0) return kLineStyleMalformed;
    // The linkage's own words must lie inside the element.
    int length = std::min(n, held - start - p);
    if (length >= 2 && l[1] == kCustomLineStyleUserId) {
      if (length < 5) return kLineStyleMalformed;
      out->StyleId = static_cast<int32_t>(l[2] | static_cast<uint32_t>(l[3]) << 16);
      ReadStyleValues(l, length, out);
      return kLineStyleFound;
    }
    p += n;
  }
  return kLineStyleAbsent;
}

int RemoveLinkagesWithId(uint16_t* words, int* count, int user_id) {
  int n = *count;
  std::vector<uint16_t> kept;
  kept.reserve(static_cast<size_t>(std::max(n, 0)));
  bool removed = false;
  for (int p = 0; p < n;) {
    int length = std::min(LinkageLength(words[p]), n - p);
    bool user_data = (words[p] & kUserDataLinkageBit) != 0;
    if (user_data && length >= 2 && words[p + 1] == user_id)
      removed = true;
    else
      kept.insert(kept.end(), words + p, words + p + length);
    p += length;
  }
  if (!removed) return kNoLinkageOfId;
  std::copy(kept.begin(), kept.end(), words);
  *count = static_cast<int>(kept.size());
  return 0;
}

}  // namespace krt
