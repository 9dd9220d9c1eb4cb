// Services of cells and tags that later work fills in.
#include "engine/dimensions/cells_and_tags.h"
#include "engine/dimensions/dimension_accuracy.h"

namespace krt {

// Remembers its instance only: no library is attached yet.
CellLibrary::CellLibrary(int instance) : instance_(instance) {}
// No library can be attached yet, so there is nothing to forget.
void CellLibrary::Reset() {}
// Keeps the name only: no library file is opened from it yet.
void CellLibrary::SetFileName(const std::string& name) { file_name_ = name; }
const std::string& CellLibrary::FileName() const { return file_name_; }
// Starts empty; the load pass fills it.
TagSetTable::TagSetTable(int) {}
// Keeps each definition in file order: nothing places or edits tags yet.
void TagSetTable::Append(int set_number, int tag_number, const std::string& set_name,
                         const std::string& tag_name, const std::string& prompt,
                         const std::string& default_value) {
  tags_.push_back({set_number, tag_number, set_name, tag_name, prompt, default_value});
}
const std::vector<TagDefinition>& TagSetTable::Tags() const { return tags_; }

// No accuracy lists yet: every word reads as the first row of each list.
int DimensionAccuracyToListIndex(uint16_t) { return 0; }
int DimensionDecimalAccuracyToListIndex(uint16_t) { return 0; }

}  // namespace krt
