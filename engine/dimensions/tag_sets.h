// The tag-set table of a design file (each set's tags with their prompts and defaults) and a
// small growable list of strings.
#pragma once

#include <cstdint>
#include <memory>

namespace krt {

// What the table answers for an index outside it.
inline constexpr int kTagSetIndexBad = -151;
inline constexpr int kTagIndexBad = -152;
inline constexpr int kTagSetNotFound = -1;
// Texts keep at most this many characters; buffers hold one more.
inline constexpr int kTagSetTextChars = 33;
inline constexpr int kTagSetTextField = 64;

struct TagDefinition {
  int32_t tagId = 0;
  char name[kTagSetTextField] = {};
  char prompt[kTagSetTextField] = {};
  char defaultValue[kTagSetTextField] = {};
};

struct TagSetEntry {
  char name[kTagSetTextField] = {};
  int32_t setId = 0;
  int32_t tagCapacity = 0;
  int32_t tagCount = 0;
  std::unique_ptr<TagDefinition[]> tags;
};

class TagSetTable {
 public:
  explicit TagSetTable(int instance) : instance_(instance) {}
  TagSetTable(const TagSetTable&) = delete;
  TagSetTable& operator=(const TagSetTable&) = delete;
  ~TagSetTable();

  // Adds the tag to the set of that name; a set of a new name is made with the id given, one
  // already there keeps its first id.
  void AddTag(int32_t setId, int32_t tagId, const char* setName, const char* tagName,
              const char* prompt, const char* defaultValue);
  int GetSetCount() const { return count; }
  // Each getter leaves the caller's buffers as they were when it fails.
  int GetSetName(int index, char* buffer) const;
  int FindSetById(int32_t setId) const;
  int FindTagById(int setIndex, int32_t tagId) const;
  int GetTagCount(int setIndex) const;
  // Absent buffers are skipped; each present one gets at most 33 characters and a terminator.
  int GetTag(int setIndex, int tagIndex, char* nameBuffer, char* promptBuffer,
             char* defaultBuffer) const;
  int instance() const { return instance_; }

 private:
  bool ValidSet(int index) const { return index >= 0 && index < count; }

  int instance_;
  std::unique_ptr<TagSetEntry[]> sets;
  int32_t capacity = 0;
  int32_t count = 0;
  int32_t tagsPerNewSet = 16;
  int32_t initialSets = 4;
};

class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList() { Free(); }

  // Empties the list; its strings are freed, so clearing a full list leaks nothing.
  void Clear() { Free(); }
  void Append(const char* text);
  // Ascending byte order.
  void Sort();
  // Sorts, then counts the strings that differ from the one before.
  int CountDistinct();
  void Free();
  int Count() const { return count; }
  const char* Item(int index) const { return index >= 0 && index < count ? items[index] : nullptr; }

 private:
  int32_t capacity = 0;
  int32_t count = 0;
  char** items = nullptr;
};

// An in-place quicksort without recursion whose range stack stays logarithmic.
void SortStringArray(char** items, int count);

}  // namespace krt
