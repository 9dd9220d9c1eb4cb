/*
 * Decides whether one element passes a set of locate criteria and counts how often a segment
 * crosses a chain of points. The element test goes from the header words to the text font, graphic
 * group and cell name, and last to a walk over the database linkages; the first miss ends it. An
 * instance is first resolved to its criteria through CriteriaOf, while callers that hold criteria
 * enter at the second overload. Stored list counts are clamped to their array sizes before use, so
 * a bad count cannot run past a list.
 */
#include "engine/core/criteria_filter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/dgn_format.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/radix50.h"
#include "engine/core/text_util.h"
#include "engine/geometry/point_list.h"

namespace krt {

namespace {

constexpr int kMaxLinkageWords = 767;
// A margin in segment parameters from 0 to 1, not in drawing units: on a segment 1000 long it is
// 0.01.
constexpr double kClearOfEnds = 0.00001;

// Null covers both a missing record and a record without settings. The pointer leads into the
// instance's own settings, so it must not outlive them.
const LocateCriteria* CriteriaOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->Settings ? &r->Settings->Criteria : nullptr;
}

// A word of the element, 0 past its end: short elements never read outside their words.
uint16_t Word(const uint16_t* e, int i) { return i < ElementLength(e) ? e[i] : 0; }

// Only the value 1 switches an entry on. A value outside the mask counts as off, so the element
// fails.
template <size_t N>
bool MaskOn(const std::array<int32_t, N>& mask, int value) {
  return value >= 0 && static_cast<size_t>(value) < N && mask[static_cast<size_t>(value)] == 1;
}

bool SameNameNoCase(std::string a, std::string b) {
  MakeUpperCase(a);
  MakeUpperCase(b);
  return a == b;
}

// The cell name sits in words 19 and 20 as Radix-50, three characters to a word, so at most six
// are compared, without regard to case or surrounding blanks.
bool CellNameListed(const LocateCriteria& c, const uint16_t* e) {
  uint16_t words[2] = {Word(e, 19), Word(e, 20)};
  char text[8] = {};
  DecodeRadix50(words, text, 2);
  std::string name = text;
  TrimBlanks(name);
  int count = std::clamp(c.CellNameCount, 0, kCriteriaCellNames);
  for (int i = 0; i < count; ++i) {
    const auto& slot = c.CellNames[static_cast<size_t>(i)];
    // strnlen stops at the slot's end, because a name that fills its slot has no terminator.
    std::string listed(slot.data(), strnlen(slot.data(), slot.size()));
    TrimBlanks(listed);
    if (SameNameNoCase(name, listed)) return true;
  }
  return false;
}

bool MslinkListed(const LocateCriteria& c, int32_t value) {
  return std::find(c.Mslinks.begin(), c.Mslinks.end(), value) != c.Mslinks.end();
}

bool EntityListed(const LocateCriteria& c, int32_t value) {
  int count = std::clamp(c.EntityCount, 0, kCriteriaEntities);
  // The value is narrowed to 16 bits before the search, so 65535 is looked for as -1.
  return std::find(c.Entities.begin(), c.Entities.begin() + count, static_cast<int16_t>(value)) !=
         c.Entities.begin() + count;
}

}  // namespace

int ElementFailsCriteria(int instance, const uint16_t* words, int32_t position) {
  (void)position;  // the element's own words carry everything the criteria look at
  const LocateCriteria* c = CriteriaOf(instance);
  return c ? ElementFailsCriteria(*c, words) : kPassesCriteria;
}

int ElementFailsCriteria(const LocateCriteria& criteria, const uint16_t* words) {
  if (!words) return kPassesCriteria;
  const LocateCriteria* c = &criteria;
  const uint16_t* e = words;
  int type = ElementType(e[0]);
  // The style is in bits 0 to 2, the weight in bits 3 to 7 and the colour in the high byte: 0x0A1C
  // gives style 4, weight 3, colour 10.
  uint16_t symbology = Word(e, 17);
  if (!MaskOn(c->Types, type) || !MaskOn(c->Levels, ElementLevel(e[0])) ||
      !MaskOn(c->Colors, symbology >> 8) || !MaskOn(c->Weights, (symbology >> 3) & 0x1F) ||
      !MaskOn(c->Styles, symbology & 7))
    return kFailsCriteria;
  if (type == element_type::kTextNode && !MaskOn(c->Fonts, Word(e, 22) & 0xFF)) return kFailsCriteria;
  if (type == element_type::kText && !MaskOn(c->Fonts, Word(e, 18) & 0xFF)) return kFailsCriteria;
  // A count of zero or less means no group filter.
  int groups = std::clamp(c->GraphicGroupCount, 0, kCriteriaGraphicGroups);
  if (groups > 0) {
    int16_t group = static_cast<int16_t>(Word(e, 14));
    if (std::find(c->GraphicGroups.begin(), c->GraphicGroups.begin() + groups, group) ==
        c->GraphicGroups.begin() + groups)
      return kFailsCriteria;
  }
  if (type == element_type::kCellHeader && c->CellNameCount > 0 && !CellNameListed(*c, e)) return kFailsCriteria;
  // An element without a database linkage fails as soon as the list has an entry. The entity test
  // below walks the linkages separately, so one linkage may satisfy this list and another the
  // entities.
  if (!c->Mslinks.empty() && !AnyDatabaseLinkage(e, [c](const DatabaseLinkageValues& v) {
        return MslinkListed(*c, v.Mslink);
      }))
    return kFailsCriteria;
  if (c->EntityCount > 0 && !AnyDatabaseLinkage(e, [c](const DatabaseLinkageValues& v) {
        return EntityListed(*c, v.Entity);
      }))
    return kFailsCriteria;
  return kPassesCriteria;
}

namespace detail {

bool DatabaseLinkageArea(const uint16_t* e, const uint16_t** area, int* length, int* total) {
  if (!ElementLinkageArea(e, area, length) || *length > kMaxLinkageWords) return false;
  int offset = 0, size = 0;
  *total = CountLinkages(*area, *length, 0, &offset, &size);
  return *total > 0;
}

bool NthDatabaseLinkage(const uint16_t* area, int area_length, int n, bool* counts,
                        DatabaseLinkageValues* out) {
  int offset = 0, length = 0;
  // CountLinkages returning less than n means the area ends before the n-th linkage.
  if (CountLinkages(area, area_length, n, &offset, &length) < n) return false;
  const uint16_t* l = area + offset;
  // Words 0x0001, 0x0002 give 0x00020001, which is 131073.
  auto low_word_first = [l](int at) {
    return static_cast<int32_t>(static_cast<uint32_t>(l[at]) | static_cast<uint32_t>(l[at + 1]) << 16);
  };
  *counts = true;
  if (length == 4 && !(l[0] & kUserDataLinkageBit)) {
    *out = {kDatabaseLinkageUserId, l[1], low_word_first(2) & 0xFFFFFF};
  } else if (length == 8) {
    *out = {l[1], l[3], low_word_first(4)};
  } else {
    // Other forms carry no database record.
    *counts = false;
  }
  // True even for a form that does not count, so that the caller's walk goes on to the next
  // linkage.
  return true;
}

}  // namespace detail

// Without criteria the answer is 1, as for a value that is not listed.
int MslinkNotInCriteria(int instance, int32_t value) {
  const LocateCriteria* c = CriteriaOf(instance);
  return c && MslinkListed(*c, value) ? 0 : 1;
}

int EntityNotInCriteria(int instance, int32_t value) {
  const LocateCriteria* c = CriteriaOf(instance);
  return c && EntityListed(*c, value) ? 0 : 1;
}

int CountSegmentCrossings(const Point3d& start, const Point3d& end, const PointList& points,
                          int mode) {
  const double x1 = start.x, y1 = start.y, x2 = end.x, y2 = end.y;
  int crossings = 0;
  for (int32_t i = 1; i < points.count(); ++i) {
    const Point3d& p = points[i - 1];
    const Point3d& q = points[i];
    double d = (p.x - q.x) * (y1 - y2) - (p.y - q.y) * (x1 - x2);
    // A parallel edge, collinear or not, cannot be crossed; the other edges still count.
    if (d == 0) continue;
    // s is the place on the tested segment, 0 at end and 1 at start; t is the place on the edge, 0
    // at q and 1 at p. For (0,0) to (10,0) and an edge from (4,-1) to (4,3), d is -40, s is 0.6
    // and t is 0.75: the crossing is at (4,0).
    double s = ((p.x - q.x) * (q.y - y2) - (p.y - q.y) * (q.x - x2)) / d;
    double t = ((x1 - x2) * (q.y - y2) - (y1 - y2) * (q.x - x2)) / d;
    // Ends are included, so passing through a vertex shared by two edges counts twice unless the
    // mode asks for crossings clear of the ends.
    if (s < 0 || s > 1 || t < 0 || t > 1) continue;
    if (mode == kCrossingsClearOfEnds &&
        (s < kClearOfEnds || t < kClearOfEnds || 1 - s < kClearOfEnds || 1 - t < kClearOfEnds))
      continue;
    ++crossings;
  }
  return crossings;
}

}  // namespace krt
