// Text and path operations the whole engine shares: blanks and case, substring search and
// splitting, wildcards, path components, logical names, the configuration name list and token
// lists. Texts are 8-bit; only ASCII letters change case.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krt {

inline constexpr int kMaxPathChars = 259;
inline constexpr int kMaxNameChars = 63;
inline constexpr int kSplitFieldChars = 255;
inline constexpr int kTokenSlots = 6;
inline constexpr int kMaxTokenChars = 499;
inline constexpr int kMaxRemoveTextChars = 511;
// Paths are built with '/'; both '/' and '\\' are accepted on input.
inline constexpr char kPathSeparator = '/';

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Case, blanks and tabs, in place.
void MakeLowerCase(std::string& text);
void MakeUpperCase(std::string& text);
void MakeLowerCaseNoBlanks(std::string& text);
// A text of blanks only is left as it is.
void TrimLeadingBlanks(std::string& text);
void TrimTrailingBlanks(std::string& text);
// A text of blanks only becomes empty.
void TrimBlanks(std::string& text);
// Drops the newline of a line read from a text file, with the carriage return before it.
void StripLineEnd(std::string& text);
std::string ExpandTabs(std::string_view source, int width);
std::string CompressBlanksToTabs(std::string_view source, int width);
void RemoveAngleBrackets(std::string& text);
// Cuts at the first '!' outside single quotes.
void StripBangComment(std::string& text);
std::string RemoveSubstring(std::string_view source, std::string_view pattern);

// 1-based position of the first occurrence, 0 when absent or the pattern is empty.
int FindSubstring(std::string_view text, std::string_view pattern);
// 0 when the text matches ('*' any run, '?' any one character, case counts), otherwise the
// sign of the byte-wise comparison of the two texts.
int WildcardCompare(std::string_view text, std::string_view pattern);
// 0 for blanks followed by digits only; else the position, counted after the leading blanks,
// of the first character that is not a digit (1 for a text without digits).
int ValidateUnsignedNumber(std::string_view text);
// 1-based position of the first character that is not an ASCII letter, 0 when there is none.
int FindNonLetter(std::string_view text);
// Fields between occurrences of the whole delimiter, each cut to 255 characters. Returns the
// field count, or -(max_fields + 1) when there are more, with the first max_fields kept.
int SplitString(std::string_view text, std::vector<std::string>& fields, std::string_view delimiter,
                int max_fields);

// Paths. Directory separators are '/', '\\', ':' and ']'; "[dir.sub]" is a bracketed directory.
void AppendBackslash(std::string& path);
// Up to and including the last separator; "" when none, or when the only one is the first
// character.
std::string GetDirectoryPart(std::string_view path);
// Puts the directory in front when the name has no directory part of its own.
void PrefixDirectory(std::string_view directory, std::string& name);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileNameNoBlanks(std::string_view path);
// The last component without blanks, ending at its last '.', the other dots left out.
std::string ExtractBaseName(std::string_view path);
// The index of the last '.', with the text after it; 0 and "" without one.
int GetExtension(std::string_view name, std::string* extension);
void StripExtension(std::string& name);
std::string GetTempDirectory();
// The variable's value replaces the name; false and an empty name when it is not set.
bool GetEnvironmentValue(std::string& name);

// One entry of the configuration name list. A node with an empty name is free.
struct NameValueNode {
  NameValueNode* Next = nullptr;
  std::string Name;   // at most 63 characters; compared without regard to case
  std::string Value;  // at most 259 characters
};

inline constexpr int kPairAdded = 0;
inline constexpr int kPairRefused = -1;

// Refused when the name or value is empty or too long, or a duplicate that is not allowed.
int AddNameValuePair(NameValueNode** head, std::string_view name, std::string_view value,
                     bool allow_duplicates);
// 1 when an n-th node (from 0) of that name exists, its value copied out when asked.
int FindNameValue(const NameValueNode* list, std::string_view name, std::string* value, int n);
int GetNameValue(const NameValueNode* list, std::string_view name, std::string& value);
// Frees every node and clears the head.
int FreeNameList(NameValueNode*& head);

// True for a prefix that names a URL scheme or a drive letter, never a logical name.
bool IsSchemeOrDrivePrefix(std::string_view prefix);
// "NAME:rest" becomes the name's directory (the list's first value, else the environment
// variable) + separator + rest. Nothing changes without a list, for URLs and drive letters.
void ExpandLogicalName(const NameValueNode* list, std::string& path);
// Gives "http://" + the rest lower-cased, with backslashes turned to '/'.
void NormalizeHttpUrl(std::string& text);

inline constexpr int kTokenIndexOutOfRange = -5;

class TokenList {
 public:
  TokenList() = default;
  int Split(std::string_view text, std::string_view delimiter);
  int GetToken(int index, std::string& text) const;
  int MakeUpper(std::string& text) const;
  int MakeLower(std::string& text) const;
  int RemoveText(std::string& text, std::string_view pattern) const;
  void FreeTokens();
  int count() const { return count_; }

 private:
  std::array<std::string, kTokenSlots> tokens_{};
  int count_ = 0;
};

inline int MinInt(int a, int b) { return a < b ? a : b; }
inline int MaxInt(int a, int b) { return a > b ? a : b; }
inline void SwapInts(int32_t& a, int32_t& b) { int32_t t = a; a = b; b = t; }
inline void SwapPairs(uint64_t& a, uint64_t& b) { uint64_t t = a; a = b; b = t; }
inline void SwapPairs(double& a, double& b) { double t = a; a = b; b = t; }

}  // namespace krt
