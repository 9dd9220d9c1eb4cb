/*
 * Turns a criteria text into the masks, lists and flags kept in the file's settings.
 * ParseLocateCriteria upper-cases the text, puts a colon in front of each keyword it knows, splits
 * there and hands the clauses to ApplyClause in order. Mask clauses run through ExpandRangeDashes,
 * ParseShortList, SetCriteriaMask and ApplyCriteriaValues; list clauses store their tokens
 * directly. A clause changes only its own criterion, so what the text does not mention stays as it
 * was unless a SETALL clause resets everything. Without an instance record or settings nothing
 * happens.
 */
#include "engine/elements/locate_criteria.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/text_util.h"
#include "engine/elements/current_element_changes.h"
#include "engine/formats/dwg_document.h"
#include "engine/geometry/element_words.h"
#include "engine/tools/text_services.h"

namespace krt {
namespace {

// Also the limit when a clause is split at its equals signs.
constexpr int kMaxClauses = 16;
constexpr int kListTokenChars = 14;
constexpr int kCellNameChars = 6;
// A mask value of 63 characters holds at most 32 values.
constexpr int kMaskValues = 64;

// The separators put in front of the keywords, in the order they are put: each replacement
// rewrites the whole text before the next. VIEWLEVELS hides behind VIEWXXXX meanwhile so that
// the LEVEL inside it gets no separator of its own.
constexpr std::pair<const char*, const char*> kKeywordMarks[] = {
    {"VIEWLEVELS", "VIEWXXXX"}, {"FENCE", ":FENCE"},   {"SETALL", ":SETALL"},
    {"CELL=", ":CELL="},        {"GG", ":GG"},         {"TYPE", ":TYPE"},
    {"LEVEL", ":LEVEL"},        {"COLOR", ":COLOR"},   {"WEIGHT", ":WEIGHT"},
    {"STYLE", ":STYLE"},        {"FONT", ":FONT"},     {"VIEWXXXX", ":VIEWLEVELS"},
    {"MSLINK", ":MSLINK"},      {"ENTITY", ":ENTITY"}, {"UNNEST", ":UNNEST"},
    {"PAPERSPACE", ":PAPERSPACE"}, {"MODELSPACE", ":MODELSPACE"},
};

// Ties a clause keyword to the kind that SetCriteriaMask switches on.
struct MaskKind {
  const char* key;
  int kind;
};
// TYPE is missing here because ApplyClause matches it by prefix before it consults this table;
// these keys must match in full.
constexpr MaskKind kMaskKeys[] = {{"LEVEL", criteria_mask::kLevel},
                                  {"COLOR", criteria_mask::kColor},
                                  {"WEIGHT", criteria_mask::kWeight},
                                  {"STYLE", criteria_mask::kStyle},
                                  {"FONT", criteria_mask::kFont}};

FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The casts matter: toupper is undefined for a negative char, which a character above 127 can be.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Answers a pointer into the static table, or null for an unknown key.
const MaskKind* FindMaskKey(std::string_view key) {
  for (const MaskKind& m : kMaskKeys)
    if (SameNoCase(key, m.key)) return &m;
  return nullptr;
}

void ShowBadClause(int instance, std::string_view key) {
  std::string text = LoadResourceString(kStrBadCriteriaString);
  text.append(" After ").append(key);
  HostShowError(instance, text);
}

// The tokens of the text between any of the separators; empty tokens are passed over.
std::vector<std::string> Tokens(std::string_view text, std::string_view separators) {
  // Adjacent separators make end equal to at, and that empty stretch is skipped: "3,,5" gives "3"
  // and "5".
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(separators, at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A list token as the lists take it: cut to 14 characters and trimmed.
std::string ListToken(const std::string& token) {
  std::string t = token.substr(0, kListTokenChars);
  TrimBlanks(t);
  return t;
}

// Splits at commas and blanks alike and stops without a message once capacity values are stored.
// The count is written even when it is 0.
template <typename T, typename Convert>
void ParseList(std::string_view text, T* values, int* count, int capacity, Convert convert) {
  int n = 0;
  for (const std::string& token : Tokens(text, ", ")) {
    if (n >= capacity) break;
    values[n++] = static_cast<T>(convert(token.c_str()));
  }
  *count = n;
}

// Base 10 is fixed, so a leading zero does not mean octal: "010" is 10. A token without digits
// gives 0.
long Decimal(const char* text) { return std::strtol(text, nullptr, 10); }

// One comma-separated list value. False when it held no token: the list is emptied and the
// parse ends. Values beyond the list's room are reported and dropped.
template <typename Store>
bool ApplyListClause(int instance, std::string_view key, std::string_view value, int room,
                     int32_t* count, Store store) {
  *count = 0;
  std::vector<std::string> tokens = Tokens(value, ",");
  if (tokens.empty()) return false;
  // Reported before anything is stored; the first values still go in. Ten graphic groups give the
  // message and leave the first eight.
  if (static_cast<int>(tokens.size()) > room) ShowBadClause(instance, key);
  for (const std::string& token : tokens) {
    if (*count >= room) break;
    store(*count, ListToken(token));
    ++*count;
  }
  return true;
}

// Both trailing ones matter: the mask is first cleared to 0, then the listed values are set to 1.
// "LEVEL=1-3" becomes "1,-3", then the values 1 and -3, and leaves just levels 1 to 3 on. A value
// holding only commas lists nothing and so turns the whole mask off.
void ApplyMaskClause(int instance, int kind, std::string_view value) {
  int16_t values[kMaskValues];
  int n = 0;
  ParseShortList(ExpandRangeDashes(value), values, &n, kMaskValues);
  SetCriteriaMask(instance, kind, values, n, 1, 1);
}

// Applies one clause; false when the parse ends after it.
bool ApplyClause(int instance, FileSettings* s, const std::string& clause) {
  LocateCriteria& c = s->Criteria;
  std::vector<std::string> parts;
  int n = SplitString(clause, parts, "=", kMaxClauses);
  const std::string key = parts.empty() ? std::string() : parts[0];
  // Only a split into exactly two parts counts as a value. A keyword that needs one and lacks it
  // falls through to the message at the end of the chain.
  const bool has_value = n == 2;
  const std::string value = has_value ? parts[1] : std::string();
  // An overlong clause is reported and skipped as a whole, but the parse goes on with the next
  // one.
  if (static_cast<int>(clause.size()) > kCriteriaWordChars) {
    ShowBadClause(instance, key.substr(0, kCriteriaWordChars));
    return true;
  }
  // Both forms undo what earlier clauses set, so they belong at the front: "LEVEL=3:SETALL" ends
  // with all levels on. The longer keyword has to be told apart here because it starts with the
  // shorter one.
  if (StartsWith(key, "SETALL")) {
    StartsWith(key, "SETALLVIS") ? SetAllVisibleCriteria(instance) : ResetLocateCriteria(instance);
  } else if (StartsWith(key, "FENCE")) {
    s->LocatedElement.Fence = 1;
  } else if (StartsWith(key, "PAPERSPACE") || StartsWith(key, "MODELSPACE")) {
    // Without a master drawing the clause is accepted and does nothing.
    if (DwgDocument* d = MasterDrawing(instance)) d->SetSpace(StartsWith(key, "PAPERSPACE") ? 1 : 0);
  } else if (StartsWith(key, "UNNES")) {
    s->LocatedElement.Unnest = 1;
  } else if (StartsWith(key, "VIEWLEVELS")) {
    c.ViewLevels = 1;
  } else if (StartsWith(key, "TYPE") && has_value) {
    ApplyMaskClause(instance, criteria_mask::kType, value);
  } else if (const MaskKind* m = FindMaskKey(key); m && has_value) {
    ApplyMaskClause(instance, m->kind, value);
  } else if (key == "CELL" && has_value) {
    // The result is passed on: a list without tokens answers false, and the clauses after it are
    // not applied.
    return ApplyListClause(instance, key, value, kCriteriaCellNames, &c.CellNameCount,
                           [&](int i, std::string name) {
                             auto& slot = c.CellNames[static_cast<size_t>(i)];
                             // Clears what an earlier criteria text left in the slot; otherwise
                             // "AB" written over "WXYZ" would read "ABYZ".
                             slot.fill(0);
                             // At most six of the eight characters are filled, so the name always
                             // ends in a zero.
                             name.resize(std::min<size_t>(name.size(), kCellNameChars));
                             std::memcpy(slot.data(), name.data(), name.size());
                           });
  } else if (key == "GG" && has_value) {
    return ApplyListClause(instance, key, value, kCriteriaGraphicGroups, &c.GraphicGroupCount,
                           [&](int i, const std::string& t) {
                             c.GraphicGroups[static_cast<size_t>(i)] =
                                 static_cast<int16_t>(Decimal(t.c_str()));
                           });
  } else if (key == "ENTITY" && has_value) {
    return ApplyListClause(instance, key, value, kCriteriaEntities, &c.EntityCount,
                           [&](int i, const std::string& t) {
                             c.Entities[static_cast<size_t>(i)] =
                                 static_cast<int16_t>(Decimal(t.c_str()));
                           });
  } else if (key == "MSLINK" && has_value) {
    int32_t count = 0;
    // The vector's own size is the count, so it is emptied here and ApplyListClause counts in a
    // local that is then dropped.
    c.Mslinks.clear();
    return ApplyListClause(instance, key, value, kCriteriaMslinks, &count,
                           [&](int, const std::string& t) {
                             c.Mslinks.push_back(static_cast<int32_t>(Decimal(t.c_str())));
                           });
  } else {
    // Reached by an unknown keyword and by a known one without its value; the parse continues.
    ShowBadClause(instance, key);
  }
  return true;
}

template <size_t N>
void Fill(std::array<int32_t, N>& mask, int32_t value) {
  mask.fill(value);
}

}  // namespace

void ParseLocateCriteria(int instance, std::string_view text) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  std::string t(text.substr(0, kCriteriaTextChars));
  // The keyword table and the comparisons in ApplyClause are in upper case, so this comes before
  // both.
  MakeUpperCase(t);
  TrimBlanks(t);
  for (const auto& [from, to] : kKeywordMarks) t = ReplaceAllSubstrings(t, from, to);
  // Marking a keyword at the start of the text leaves a colon there, which would open the split
  // with an empty clause. "LEVEL=2COLOR=3" is marked as ":LEVEL=2:COLOR=3" and ends as "LEVEL=2"
  // and "COLOR=3".
  if (!t.empty() && t[0] == ':') {
    t[0] = ' ';
    TrimBlanks(t);
  }
  std::vector<std::string> clauses;
  if (SplitString(t, clauses, ":", kMaxClauses) < 0) return;
  // Clauses applied before the one that ends the parse keep their effect.
  for (const std::string& clause : clauses)
    if (!ApplyClause(instance, s, clause)) return;
}

// Back to the state that filters nothing out. For the names, groups and entities only the counts
// go to 0; the old slots stay filled, so readers must go by the counts.
void ResetLocateCriteria(int instance) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  LocateCriteria& c = s->Criteria;
  Fill(c.Types, 1);
  Fill(c.Colors, 1);
  Fill(c.Levels, 1);
  Fill(c.Weights, 1);
  Fill(c.Styles, 1);
  Fill(c.Fonts, 1);
  c.CellNameCount = 0;
  c.GraphicGroupCount = 0;
  c.EntityCount = 0;
  c.Mslinks.clear();
  c.ViewLevels = 0;
  // These two flags live outside the criteria but are set by the FENCE and UNNEST clauses, so they
  // are reset along with them.
  s->LocatedElement.Fence = 0;
  s->LocatedElement.Unnest = 0;
}

// A full reset, after which the types that IsHandledElementType rejects are switched off. A
// drawing keeps all types on.
void SetAllVisibleCriteria(int instance) {
  ResetLocateCriteria(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || r->MasterKind == kKindDwg) return;
  auto& types = r->Settings->Criteria.Types;
  for (size_t t = 0; t < types.size(); ++t)
    if (!IsHandledElementType(static_cast<int>(t))) types[t] = 0;
}

void SetCriteriaMask(int instance, int kind, const int16_t* values, int count, int set_value,
                     int clear_first) {
  FileSettings* s = SettingsOf(instance);
  if (!s) return;
  LocateCriteria& c = s->Criteria;
  // Generic because the masks differ in length. The highest accepted value follows from the array:
  // 63 for levels, 255 for colours.
  auto apply = [&](auto& mask) {
    ApplyCriteriaValues(mask.data(), values, count, 0, static_cast<int>(mask.size()) - 1,
                        set_value, clear_first);
  };
  switch (kind) {
    case criteria_mask::kType: return apply(c.Types);
    case criteria_mask::kLevel: return apply(c.Levels);
    case criteria_mask::kColor: return apply(c.Colors);
    case criteria_mask::kWeight: return apply(c.Weights);
    case criteria_mask::kStyle: return apply(c.Styles);
    case criteria_mask::kFont: return apply(c.Fonts);
    default: return;
  }
}

// A negative value closes a range that starts at the last non-negative one: 2, 5, -8 sets 2 and 5
// to 8. A bad value or range shows a message and stops, leaving the clearing and the values before
// it in force.
void ApplyCriteriaValues(int32_t* mask, const int16_t* values, int count, int low, int high,
                         int set_value, int clear_first) {
  // Clearing writes the opposite of set_value: listing values to switch on starts from all off,
  // listing values to switch off starts from all on.
  if (clear_first == 1)
    for (int i = low; i <= high; ++i) mask[i] = set_value == 1 ? 0 : 1;
  char text[96];
  // A range with nothing in front of it starts at 0: a lone -3 sets 0 to 3.
  int last = 0;
  for (int i = 0; i < count; ++i) {
    const int x = values[i];
    if (std::abs(x) < low || std::abs(x) > high) {
      std::snprintf(text, sizeof text, "bad value %d  Range is from %d to %d", x, low, high);
      HostShowError(kDefaultInstance, text);
      return;
    }
    if (x < 0) {
      // A range must rise, so 5, -5 is refused as well as 5, -3.
      if (last >= -x) {
        std::snprintf(text, sizeof text, "bad range %d %d given", last, x);
        HostShowError(kDefaultInstance, text);
        return;
      }
      // last is not moved by a range, so a second negative value starts from the same place: 1,
      // -3, -5 sets 1 to 5.
      for (int k = last; k <= -x; ++k) mask[k] = set_value;
    } else {
      mask[x] = set_value;
      last = x;
    }
  }
}

// Turns each dash into a comma and a minus sign, the form ApplyCriteriaValues reads as a range:
// "3-7, 9" becomes "3,-7,9". Blanks are dropped because ParseList also splits at them: "3 - 7"
// would otherwise leave a bare minus sign as a token.
std::string ExpandRangeDashes(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (IsBlank(ch)) continue;
    if (ch == '-') out.push_back(',');
    out.push_back(ch);
  }
  return out;
}

void ParseShortList(std::string_view text, int16_t* values, int* count, int capacity) {
  ParseList(text, values, count, capacity, Decimal);
}

void ParseLongList(std::string_view text, int32_t* values, int* count, int capacity) {
  ParseList(text, values, count, capacity, Decimal);
}

// Needs its own conversion, since Decimal would stop at the decimal point.
void ParseDoubleList(std::string_view text, double* values, int* count, int capacity) {
  ParseList(text, values, count, capacity, [](const char* t) { return std::strtod(t, nullptr); });
}

}  // namespace krt
