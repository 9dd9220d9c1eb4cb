// The cell library state and the tag-set table of a file's settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krt {

class CellLibrary {
 public:
  explicit CellLibrary(int instance);
  // Forgets the attached library; the object stays for the next file.
  void Reset();
  int Instance() const { return instance_; }
  // The library's file name, from the design header or the view and cell settings element.
  void SetFileName(const std::string& name);
  const std::string& FileName() const;

 private:
  int instance_;
  std::string file_name_;
};

struct TagDefinition {
  int32_t SetNumber = 0;
  int32_t TagNumber = 0;
  std::string SetName, TagName, Prompt, DefaultValue;
};

class TagSetTable {
 public:
  explicit TagSetTable(int instance);
  void Append(int set_number, int tag_number, const std::string& set_name,
              const std::string& tag_name, const std::string& prompt,
              const std::string& default_value);
  const std::vector<TagDefinition>& Tags() const;

 private:
  std::vector<TagDefinition> tags_;
};

}  // namespace krt
