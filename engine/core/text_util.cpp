/*
 * Supplies text and path helpers that mostly edit a string in place or build a new one from a
 * view. The small character tests at the top decide what counts as a letter, a blank or a
 * separator for the functions below. Positions found by searching are 1-based, so 0 can mean
 * absent, and splitting depends on that. Logical names are resolved through a linked list of name
 * and value pairs, then the environment. A token list keeps the result of its last split for later
 * reads by index.
 */
#include "engine/core/text_util.h"

#include <cstdlib>
#include <cstring>

namespace krt {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The colon ends a drive or logical name and ']' ends a bracketed directory, so both close a
// directory part just as a slash does.
bool IsDirectorySeparator(char c) { return c == '/' || c == '\\' || c == ':' || c == ']'; }
// An opening '[' starts a file name but never ends a directory part: "[a" has the file name "a"
// and no directory part.
bool IsNameSeparator(char c) { return IsDirectorySeparator(c) || c == '['; }
bool EndsWithSlash(std::string_view s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Equal sizes are settled first, so one index is valid in both texts.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Cut(std::string_view s, size_t limit) {
  return std::string(s.substr(0, limit));
}

}  // namespace

void MakeLowerCase(std::string& text) {
  for (char& c : text) c = Lower(c);
}

void MakeUpperCase(std::string& text) {
  for (char& c : text) c = Upper(c);
}

void MakeLowerCaseNoBlanks(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!IsBlank(c)) out.push_back(Lower(c));
  text = std::move(out);
}

void TrimLeadingBlanks(std::string& text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first < text.size()) text.erase(0, first);
}

void TrimTrailingBlanks(std::string& text) {
  while (!text.empty() && IsBlank(text.back())) text.pop_back();
}

void TrimBlanks(std::string& text) {
  // This pass already empties a text of blanks only, which the leading pass would leave alone.
  TrimTrailingBlanks(text);
  TrimLeadingBlanks(text);
}

void StripLineEnd(std::string& text) {
  // The newline has to go first, as the carriage return stands before it. One of each is removed
  // at most, so "a\n\n" keeps its first newline.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
}

std::string ExpandTabs(std::string_view source, int width) {
  // A width below 1 would divide by zero further down; at width 1 each tab becomes a single space.
  if (width < 1) width = 1;
  std::string out;
  for (char c : source) {
    if (c != '\t') {
      out.push_back(c);
      continue;
    }
    // The output length serves as the column. At least one space is written, so with width 4 a tab
    // at column 2 gives two spaces and a tab at column 4 gives four.
    do out.push_back(' ');
    while (out.size() % static_cast<size_t>(width) != 0);
  }
  return out;
}

// Blanks wait in pending until it is known whether the run goes past the next tab stop. With width
// 4, "a", four blanks and "b" become "a", a tab, one blank and "b": the blank at column 4 turns
// the three before it into the tab.
std::string CompressBlanksToTabs(std::string_view source, int width) {
  if (width < 1) width = 1;
  const size_t w = static_cast<size_t>(width);
  std::string out, pending;
  size_t stop = 0;
  for (size_t col = 0; col < source.size(); ++col) {
    char c = source[col];
    if (!IsBlank(c)) {
      out += pending;
      pending.clear();
      out.push_back(c);
      continue;
    }
    if (pending.empty()) {
      // First column of the next stop: with width 4, a run starting at column 1 gets stop 4, and
      // one starting at column 4 gets stop 8.
      stop = (col / w + 1) * w;
    } else if (col == stop) {
      // The held blanks reach exactly up to this column, so one tab covers them; the current blank
      // starts the next group.
      out.push_back('\t');
      pending.clear();
      stop = col + w;
    }
    pending.push_back(c);
  }
  // Blanks at the end of the text are still pending here and are kept as they were.
  return out + pending;
}

void RemoveAngleBrackets(std::string& text) {
  // The cut comes before the removal, so brackets among the first 259 characters count towards the
  // limit.
  if (text.size() > static_cast<size_t>(kMaxPathChars)) text.resize(kMaxPathChars);
  std::string out;
  for (char c : text)
    if (c != '<' && c != '>') out.push_back(c);
  text = std::move(out);
}

void StripBangComment(std::string& text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a quoted text flips the state twice and so leaves it unchanged. After
    // an unclosed quote, no later '!' cuts the text.
    if (text[i] == '\'') quoted = !quoted;
    if (text[i] == '!' && !quoted) {
      text.resize(i);
      return;
    }
  }
}

std::string RemoveSubstring(std::string_view source, std::string_view pattern) {
  // An empty pattern would be found at every position without moving pos, and the loop would not
  // end.
  if (pattern.empty()) return std::string(source);
  std::string out;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t hit = source.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(source.substr(pos, hit - pos));
    // The search goes on behind the match and never rereads the joined output: removing "ab" from
    // "aabb" leaves "ab".
    pos = hit + pattern.size();
  }
  if (pos < source.size()) out.append(source.substr(pos));
  return out;
}

int FindSubstring(std::string_view text, std::string_view pattern) {
  // SplitString needs this 0: with an empty delimiter it then stores the whole text as one field.
  if (pattern.empty()) return 0;
  size_t hit = text.find(pattern);
  return hit == std::string_view::npos ? 0 : static_cast<int>(hit) + 1;
}

// An ordinary matcher: on a mismatch after a star, the star takes one more character and the
// match resumes from there, so "*ab" finds the last "ab" of "abab".
int WildcardCompare(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0;
  size_t star = std::string_view::npos, resume = 0;
  bool match = true;
  while (t < text.size()) {
    // A star in the pattern is kept out of this test, so a '*' in the text cannot use it up as an
    // ordinary character.
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]) && pattern[p] != '*') {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // Retrying one character further on lets the star grow step by step; only the latest star is
      // ever revisited.
      t = ++resume;
    } else {
      match = false;
      break;
    }
  }
  // The text is used up, so what remains of the pattern may only be stars, each matching an empty
  // run.
  if (match) {
    while (p < pattern.size() && pattern[p] == '*') ++p;
    match = p == pattern.size();
  }
  if (match) return 0;
  int c = text.compare(pattern);
  // Zero is reserved for a match, so the result here is 1 or -1 and nothing else.
  return c < 0 ? -1 : (c > 0 ? 1 : -1);
}

int ValidateUnsignedNumber(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::string_view rest = text.substr(start);
  // For "  12a" the blanks are skipped and the result is 3. A blank after the digits counts as a
  // wrong character too, so "12 " also gives 3.
  for (size_t i = 0; i < rest.size(); ++i)
    if (!IsDigit(rest[i])) return static_cast<int>(i) + 1;
  return rest.empty() ? 1 : 0;
}

int FindNonLetter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (!IsLetter(text[i])) return static_cast<int>(i) + 1;
  return 0;
}

int SplitString(std::string_view text, std::vector<std::string>& fields, std::string_view delimiter,
                int max_fields) {
  // Clearing first means that text must not be a view into one of the strings in fields.
  fields.clear();
  int count = 0;
  std::string_view rest = text;
  for (;;) {
    int at = FindSubstring(rest, delimiter);
    if (at == 0) {
      // The last field has no delimiter after it and is checked here. With max_fields 2, "a,b,c"
      // stores "a" and "b" and returns -3, the same value the check in the loop gives for longer
      // texts.
      if (count >= max_fields) return -(max_fields + 1);
      fields.push_back(Cut(rest, kSplitFieldChars));
      return count + 1;
    }
    ++count;
    if (count > max_fields) return -count;
    fields.push_back(Cut(rest.substr(0, static_cast<size_t>(at - 1)), kSplitFieldChars));
    // Drops the field and its delimiter. A text ending in a delimiter leaves an empty rest, which
    // becomes a last empty field.
    rest.remove_prefix(static_cast<size_t>(at - 1) + delimiter.size());
  }
}

void AppendBackslash(std::string& path) {
  // An empty path stays empty, so joining it with a name does not produce a path from the root.
  // "C:" does not end in a slash and becomes "C:/".
  if (!path.empty() && !EndsWithSlash(path)) path.push_back(kPathSeparator);
}

std::string GetDirectoryPart(std::string_view path) {
  // The index runs from the last character down to 1 and never tests the first one. An empty path
  // skips the loop.
  for (size_t i = path.size(); i-- > 1;)
    if (IsDirectorySeparator(path[i])) return std::string(path.substr(0, i + 1));
  return "";
}

void PrefixDirectory(std::string_view directory, std::string& name) {
  if (!GetDirectoryPart(name).empty()) return;
  std::string full(directory);
  AppendBackslash(full);
  name = full + name;
}

std::string ExtractFileName(std::string_view path) {
  size_t start = 0;
  // Each separator moves the start, so the last one wins: "[a.b]c.txt" gives "c.txt", and a path
  // ending in a separator gives an empty name.
  for (size_t i = 0; i < path.size(); ++i)
    if (IsNameSeparator(path[i])) start = i + 1;
  std::string out;
  for (char c : path.substr(start))
    if (c != '\t' && c != '\n') out.push_back(c);
  return out;
}

std::string ExtractFileNameNoBlanks(std::string_view path) {
  std::string out;
  for (char c : ExtractFileName(path))
    if (c != ' ') out.push_back(c);
  return out;
}

std::string ExtractBaseName(std::string_view path) {
  std::string name = ExtractFileNameNoBlanks(path);
  size_t last_dot = name.rfind('.');
  if (last_dot == std::string::npos) return name;
  // "a.b.txt" gives "ab", and ".txt" gives an empty name.
  std::string out;
  for (size_t i = 0; i < last_dot; ++i)
    if (name[i] != '.') out.push_back(name[i]);
  return out;
}

// A name such as ".cfg" also returns 0, so the extension text has to tell it from a name without a
// dot. A null extension asks for the index alone.
int GetExtension(std::string_view name, std::string* extension) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    if (extension) extension->clear();
    return 0;
  }
  if (extension) *extension = std::string(name.substr(dot + 1));
  return static_cast<int>(dot);
}

void StripExtension(std::string& name) {
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
}

std::string GetTempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An unset and an empty variable both fall back to "/tmp". The result ends in a separator, so a
  // file name can be appended directly.
  std::string out = dir && *dir ? dir : "/tmp";
  AppendBackslash(out);
  return out;
}

bool GetEnvironmentValue(std::string& name) {
  // A variable that is set but empty counts as found: the result is true with an empty text.
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  if (!value) {
    name.clear();
    return false;
  }
  name = value;
  return true;
}

int AddNameValuePair(NameValueNode** head, std::string_view name, std::string_view value,
                     bool allow_duplicates) {
  if (!head || name.empty() || value.empty()) return kPairRefused;
  if (name.size() > static_cast<size_t>(kMaxNameChars) ||
      value.size() > static_cast<size_t>(kMaxPathChars))
    return kPairRefused;
  if (!allow_duplicates && FindNameValue(*head, name, nullptr, 0)) return kPairRefused;
  // Link points at the pointer to fill, either the head or the last node's Next, so an empty list
  // needs no special case.
  NameValueNode** link = head;
  for (NameValueNode* n = *head; n; n = n->Next) {
    // The first free node is reused before a new one is allocated, so list order need not be the
    // order of adding.
    if (n->Name.empty()) {
      n->Name = std::string(name);
      n->Value = std::string(value);
      return kPairAdded;
    }
    link = &n->Next;
  }
  *link = new NameValueNode{nullptr, std::string(name), std::string(value)};
  return kPairAdded;
}

int FindNameValue(const NameValueNode* list, std::string_view name, std::string* value, int n) {
  if (name.empty()) return 0;
  for (const NameValueNode* node = list; node; node = node->Next) {
    if (!EqualNoCase(node->Name, name)) continue;
    // Only nodes of the right name count n down, so n = 1 skips the first match and takes the
    // second.
    if (n-- == 0) {
      if (value) *value = node->Value;
      return 1;
    }
  }
  return 0;
}

int GetNameValue(const NameValueNode* list, std::string_view name, std::string& value) {
  value.clear();
  return FindNameValue(list, name, &value, 0);
}

int FreeNameList(NameValueNode*& head) {
  while (head) {
    // Next must be read before its node is deleted.
    NameValueNode* next = head->Next;
    delete head;
    head = next;
  }
  return 0;
}

bool IsSchemeOrDrivePrefix(std::string_view prefix) {
  // One letter always counts as a drive, so a logical name needs at least two characters.
  if (prefix.size() == 1 && IsLetter(prefix[0])) return true;
  return EqualNoCase(prefix, "http") || EqualNoCase(prefix, "https") || EqualNoCase(prefix, "file");
}

void ExpandLogicalName(const NameValueNode* list, std::string& path) {
  if (!list) return;
  size_t colon = path.find(':');
  if (colon == std::string::npos) return;
  std::string name = path.substr(0, colon);
  if (name.empty() || IsSchemeOrDrivePrefix(name)) return;
  std::string directory;
  if (!FindNameValue(list, name, &directory, 0)) {
    // The failed lookup left directory empty; it now carries the name in and the variable's value
    // out. If that fails too, path has not been touched.
    directory = name;
    if (!GetEnvironmentValue(directory)) return;
  }
  AppendBackslash(directory);
  // With "/srv" listed for DATA, "DATA:x.txt" becomes "/srv/x.txt".
  path = directory + path.substr(colon + 1);
}

void NormalizeHttpUrl(std::string& text) {
  if (text.size() < 6) return;
  // Lower-casing comes first so that "HTTP:" is found by the searches below.
  MakeLowerCase(text);
  if (text.compare(0, 7, "http://") == 0) return;
  size_t at = text.find("http:");
  if (at == std::string::npos) {
    text.clear();
    return;
  }
  std::string out = "http://";
  // The character after the colon stands for the separator just written.
  for (size_t i = at + 6; i < text.size(); ++i) out.push_back(text[i] == '\\' ? '/' : text[i]);
  text = std::move(out);
}

int TokenList::Split(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> fields;
  // More than six fields make the count -7, and GetToken then refuses every index.
  count_ = SplitString(text, fields, delimiter, kTokenSlots);
  // Slots beyond the new fields are emptied, so no token of an earlier split remains.
  for (size_t i = 0; i < tokens_.size(); ++i)
    tokens_[i] = i < fields.size() ? Cut(fields[i], kMaxTokenChars) : std::string();
  return count_;
}

int TokenList::GetToken(int index, std::string& text) const {
  // On a refused index the caller's text keeps its old content.
  if (index < 0 || index >= count_ || index >= kTokenSlots) return kTokenIndexOutOfRange;
  text = tokens_[static_cast<size_t>(index)];
  return 0;
}

int TokenList::MakeUpper(std::string& text) const {
  MakeUpperCase(text);
  return 0;
}

int TokenList::MakeLower(std::string& text) const {
  MakeLowerCase(text);
  return 0;
}

int TokenList::RemoveText(std::string& text, std::string_view pattern) const {
  // The text is cut to 511 characters before the removal, even if the pattern does not occur.
  text = RemoveSubstring(Cut(text, kMaxRemoveTextChars), pattern);
  return 0;
}

void TokenList::FreeTokens() {
  // Swapping with a temporary gives the storage back, which clearing the string need not do.
  for (std::string& t : tokens_) std::string().swap(t);
  count_ = 0;
}

}  // namespace krt
