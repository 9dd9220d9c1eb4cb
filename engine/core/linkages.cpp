#include "engine/core/linkages.h"

#include "engine/core/dgn_format.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

constexpr int kMalformed = -1;
constexpr int kEndOfArea = 0;

// The length of the linkage at the walk's position: 4 for the fixed form, a multiple of 4 for
// user data; kMalformed otherwise, kEndOfArea when it would run past the area.
int LinkageLength(const uint16_t* area, int at, int area_length, int* user_id) {
  uint16_t header = area[at];
  int length = 4;
  *user_id = kDatabaseLinkageUserId;
  if (header & kUserDataLinkageBit) {
    length = (header & 0xFF) + 1;
    if (length % 4 != 0) return kMalformed;
    if (at + 1 >= area_length) return kEndOfArea;
    *user_id = area[at + 1];
  }
  return at + length > area_length ? kEndOfArea : length;
}

// Reads a pattern linkage into the record when it holds the words its form needs.
void ReadPattern(const uint16_t* l, int length, LinkageFillPattern* out) {
  if (length < 16) return;
  out->pattern_sets = 1;
  out->spacing1 = GetElementDouble(l, 4);
  out->angle1 = GetElementDouble(l, 8) * kDegreesPerRadian;
  uint16_t symbology = l[12];
  if ((l[0] & 0xFF) == 35 && length >= 36) {
    out->spacing2 = GetElementDouble(l, 12);
    out->angle2 = GetElementDouble(l, 16) * kDegreesPerRadian;
    symbology = l[20];
    out->pattern_sets = 2;
  }
  out->style = symbology & 7;
  out->weight = (symbology >> 3) & 0x1F;
  out->colour = symbology >> 8;
}

// True at a fill-colour linkage, with what it says.
bool ReadFill(const uint16_t* l, int length, int* found, int* colour) {
  if (l[0] != kFillColourHeader || l[1] != kFillColourUserId || length < 8) return false;
  int c = static_cast<int16_t>(l[4]);
  *found = c >= -1 && c <= 255 ? 1 : 0;
  if (*found) *colour = c;
  return true;
}

// Walks the area calling visit(linkage, length, user id) until it returns true: 1 then, else 0.
template <typename Visit>
int WalkArea(const uint16_t* area, int area_length, Visit visit) {
  for (int at = 0; at < area_length;) {
    int user_id;
    int length = LinkageLength(area, at, area_length, &user_id);
    if (length <= 0) return 0;
    if (visit(area + at, length, user_id)) return 1;
    at += length;
  }
  return 0;
}

}  // namespace

int FindLinkage(const uint16_t* area, int area_length, int n, int user_id, int* offset,
                int* length, int* found_user_id) {
  *offset = 0;
  *length = 0;
  if (!area || area_length <= 3 || n < 1) return 0;
  int seen = 0;
  for (int at = 0; at < area_length;) {
    int id;
    int len = LinkageLength(area, at, area_length, &id);
    if (len == kMalformed) return -1;
    if (len == kEndOfArea) return 0;
    if ((user_id == 0 || id == user_id) && ++seen == n) {
      *offset = at;
      *length = len;
      if (found_user_id) *found_user_id = id;
      return n;
    }
    at += len;
  }
  return 0;
}

int CountLinkages(const uint16_t* area, int area_length, int n, int* offset, int* length) {
  int count = 0;
  for (int at = 0; area && at < area_length;) {
    int id;
    int len = LinkageLength(area, at, area_length, &id);
    if (len == kMalformed) return -1;
    if (len == kEndOfArea) break;
    if (++count == n) {
      if (offset) *offset = at;
      if (length) *length = len;
    }
    at += len;
  }
  return count;
}

bool ElementLinkageArea(const uint16_t* element, const uint16_t** area, int* area_length) {
  if (!element || element[0] == kEndWord) return false;
  int element_length = ElementLength(element);
  // A short element ends before its attribute index and properties: it has no linkage area.
  if (element_length <= element_word::kProperties ||
      !(element[element_word::kProperties] & kPropertyHasLinkages))
    return false;
  int start = 16 + element[element_word::kAttributeIndex];
  if (start >= element_length) return false;
  *area = element + start;
  *area_length = element_length - start;
  return true;
}

int GetLineStyleModifiers(const uint16_t* element, LineStyleModifiers* modifiers) {
  const uint16_t* area;
  int area_length;
  if (!ElementLinkageArea(element, &area, &area_length)) return 0;
  return WalkArea(area, area_length, [&](const uint16_t* l, int length, int id) {
    if (id != kLineStyleModifierUserId) return false;
    // Values here are stored low word first, unlike the element body.
    auto value = [&](int word) -> int32_t {
      return word + 1 < length ? static_cast<int32_t>(l[word] | static_cast<uint32_t>(l[word + 1]) << 16) : 0;
    };
    int flags = length > 2 ? l[2] : 0;
    modifiers->flags = flags;
    if (flags & 0x01) modifiers->scale = value(3) * 6.0 / 1000.0;
    if (flags & 0x08) modifiers->angle = value(flags & 0x01 ? 5 : 3) / kAngleUnitsPerDegree;
    if (flags & 0x04) modifiers->option04 = 1;
    if (flags & 0x10) modifiers->option10 = 1;
    return true;
  });
}

namespace {

// Pattern linkages on the way are read; the fill-colour linkage ends the walk.
int WalkPatternAndFill(const uint16_t* area, int area_length, LinkageFillPattern* out) {
  return WalkArea(area, area_length, [&](const uint16_t* l, int length, int id) {
    if (id == kPatternUserId) ReadPattern(l, length, out);
    return ReadFill(l, length, &out->fill_found, &out->fill_colour);
  });
}

}  // namespace

int GetPatternAndFillFromWords(const uint16_t* area, int area_length, LinkageFillPattern* out) {
  *out = LinkageFillPattern{};
  return area ? WalkPatternAndFill(area, area_length, out) : 0;
}

int GetPatternAndFillLinkage(const uint16_t* element, LinkageFillPattern* out) {
  out->fill_found = 0;
  out->pattern_sets = 0;
  const uint16_t* area;
  int area_length;
  if (!ElementLinkageArea(element, &area, &area_length)) return 0;
  return WalkPatternAndFill(area, area_length, out);
}

int GetFillColorLinkage(const uint16_t* element, int* found, int* colour) {
  *found = 0;
  const uint16_t* area;
  int area_length;
  if (!ElementLinkageArea(element, &area, &area_length)) return 0;
  return WalkArea(area, area_length, [&](const uint16_t* l, int length, int) {
    return ReadFill(l, length, found, colour);
  });
}

}  // namespace krt
