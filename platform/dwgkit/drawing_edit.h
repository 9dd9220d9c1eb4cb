// Changes to a drawing's model made after it was read: records added to its tables and fields
// of a record set. Groups are only ever appended, so every record stays one run of groups and
// the bytes of the others never move.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dwgkit/drawing.h"

namespace platform::dwgkit {

// Builds one record at the end of the drawing's groups: its 0 group, a handle from the seed in
// a 5 group, then the groups given in order.
class RecordBuilder {
 public:
  RecordBuilder(Drawing& d, std::string_view kind);
  RecordBuilder& Text(int code, std::string_view text);
  RecordBuilder& Integer(int code, int64_t value);
  RecordBuilder& Real(int code, double value);
  // The record's index in Drawing::records.
  uint32_t Finish();

 private:
  Drawing& d_;
  size_t begin_;
  KitHandle handle_;
};

// The table of that name, made (empty, marked as the kit's own) when the drawing has none.
Table& TableFor(Drawing& d, std::string_view name);
// A record's first own group of the code, for changing its value in place; null when none.
Group* OwnGroup(Drawing& d, uint32_t record, int code);
// Sets a number of the record: in place when it has that group, else the record is copied to the
// end of the groups with the group added after its own fields.
void SetRecordInteger(Drawing& d, uint32_t record, int code, int64_t value);
// The same for a real and for a text (its bytes as the drawing stores texts).
void SetRecordReal(Drawing& d, uint32_t record, int code, double value);
void SetRecordText(Drawing& d, uint32_t record, int code, std::string_view text);
// A new empty drawing of the version: the header, the tables with layer "0", the linetypes
// BYLAYER, BYBLOCK and CONTINUOUS, the text style STANDARD, the model and paper spaces with
// their block records, and the named-object dictionary with the two layouts.
void MakeSeedDrawing(Drawing* d, int version);
// A block that stands for another drawing: its BLOCK_RECORD entry, and its BLOCK (flags 4, and
// 8 for an overlay; the file in group 1) and ENDBLK without entities. The block record's handle,
// or 0 when the drawing has a block of that name already or cannot hold external references.
KitHandle AddXrefBlock(Drawing& d, std::string_view name, std::string_view path, bool overlay);
// Removes the external-reference block of the block record and erases every insertion of it;
// false when the handle names no such block.
bool RemoveXrefBlock(Drawing& d, KitHandle block_record);
// The block record of a block by name; 0 when the drawing has none.
KitHandle BlockRecordOf(const Drawing& d, std::string_view name);
// The record of a handle, UINT32_MAX when none has it.
uint32_t FindRecordByHandle(const Drawing& d, KitHandle handle);

}  // namespace platform::dwgkit
