// The cell library state and the tag-set table of a file's settings.
#pragma once

namespace krt {

class CellLibrary {
 public:
  explicit CellLibrary(int instance);
  // Forgets the attached library; the object stays for the next file.
  void Reset();
  int Instance() const { return instance_; }

 private:
  int instance_;
};

class TagSetTable {
 public:
  explicit TagSetTable(int instance);
};

}  // namespace krt
