// An edited entity written back without loss. The carrier models only some of an entity's
// fields, so its groups alone would drop the rest (true colours, transparency, linetype scales,
// text flags, reactors, groups it has no field for). The record written is the old one with
// just the groups the edit changed: those where the carrier's rendering of the old entity and
// its rendering of the edited one differ.
#include "engine/formats/dwg_edit_merge.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace krt {

namespace dk = platform::dwgkit;

namespace {

using Key = std::pair<int, int>;  // code, occurrence

bool SameValue(const dk::Drawing& d, const dk::Group& a, const dk::Group& b) {
  if (a.code != b.code || a.type != b.type) return false;
  switch (a.type) {
    case dk::GroupType::kReal: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case dk::GroupType::kInteger: return a.integer == b.integer;
    default: return d.Bytes(a) == d.Bytes(b);
  }
}

// The record's groups by code and occurrence, outside the 102 control blocks (reactors,
// extension dictionaries), whose codes repeat those of the entity's own groups.
std::map<Key, uint32_t> Keyed(const dk::Drawing& d, const dk::Record& r, std::vector<Key>* order = nullptr) {
  std::map<Key, uint32_t> out;
  std::map<int, int> seen;
  int depth = 0;
  for (uint32_t i = 1; i < r.count; ++i) {
    const dk::Group& g = d.GroupOf(r, i);
    if (g.code == 102) {
      std::string_view t = d.Bytes(g);
      if (!t.empty() && t[0] == '{') ++depth;
      else if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    const Key k{g.code, seen[g.code]++};
    out[k] = r.first + i;
    if (order) order->push_back(k);
  }
  return out;
}

}  // namespace

bool MergeEntityEdit(dk::Drawing& d, const dk::Record& old, const dk::Record& base, const dk::Record& edited,
                     dk::Record* out) {
  if (old.count == 0 || base.count == 0 || edited.count == 0) return false;
  if (d.KindName(old) != d.KindName(edited) || d.KindName(base) != d.KindName(edited)) return false;
  const std::map<Key, uint32_t> b = Keyed(d, base);
  std::vector<Key> edited_order;
  const std::map<Key, uint32_t> n = Keyed(d, edited, &edited_order);
  // What the edit set: groups of the edited rendering that are new or differ. Groups of the
  // old rendering that the edited one lacks are what it took away.
  std::map<Key, uint32_t> set;
  for (const auto& [k, at] : n) {
    auto it = b.find(k);
    if (it == b.end() || !SameValue(d, d.groups[it->second], d.groups[at])) set.emplace(k, at);
  }
  const bool recoloured = set.count({62, 0}) || (b.count({62, 0}) && !n.count({62, 0}));
  // Groups new to the record go in after the group that comes before them in the edited
  // rendering, so that each stays in its subclass.
  std::map<Key, std::vector<uint32_t>> after;
  std::vector<uint32_t> leading;
  std::vector<Key> old_order;
  const std::map<Key, uint32_t> o = Keyed(d, old, &old_order);
  for (size_t i = 0; i < edited_order.size(); ++i) {
    const Key& k = edited_order[i];
    auto s = set.find(k);
    if (s == set.end() || o.count(k)) continue;
    size_t j = i;
    while (j > 0 && !o.count(edited_order[j - 1])) --j;
    if (j == 0) leading.push_back(s->second);
    else after[edited_order[j - 1]].push_back(s->second);
  }
  std::vector<dk::Group> groups;
  groups.reserve(old.count + set.size());
  groups.push_back(d.groups[old.first]);
  for (uint32_t g : leading) groups.push_back(d.groups[g]);
  std::map<int, int> seen;
  int depth = 0;
  for (uint32_t i = 1; i < old.count; ++i) {
    const dk::Group& g = d.groups[old.first + i];
    if (g.code == 102) {
      std::string_view t = d.Bytes(g);
      if (!t.empty() && t[0] == '{') ++depth;
      else if (depth > 0) --depth;
      groups.push_back(g);
      continue;
    }
    if (depth > 0) {
      groups.push_back(g);
      continue;
    }
    const Key k{g.code, seen[g.code]++};
    // A new colour index is the colour: a true colour or colour book name would override it.
    if (recoloured && (g.code == 420 || g.code == 430)) continue;
    auto s = set.find(k);
    const bool removed = b.count(k) && !n.count(k);
    if (!removed) groups.push_back(s != set.end() ? d.groups[s->second] : g);
    if (auto a = after.find(k); a != after.end())
      for (uint32_t extra : a->second) groups.push_back(d.groups[extra]);
  }
  *out = old;
  out->first = static_cast<uint32_t>(d.groups.size());
  out->count = static_cast<uint32_t>(groups.size());
  d.groups.insert(d.groups.end(), groups.begin(), groups.end());
  return true;
}

}  // namespace krt
