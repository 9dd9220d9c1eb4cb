// The DXF form of a record of a drawing read from DWG. The DWG reader gives each object the
// groups of its fields and no subclass markers, and its references as the file stored them,
// null ones and ones to objects it never read included. DXF from R13 on wants each record's
// groups under the markers of its classes (readers find a kind's fields by them), the handle
// of a dimension style under 105, and no reference that leads nowhere: this is that form, as
// a list of what to write for each group.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dwgkit/drawing.h"

namespace platform::dwgkit {

struct DxfFormItem {
  static constexpr uint32_t kMarker = UINT32_MAX;
  uint32_t group = kMarker;   // index in Drawing::groups, or kMarker for a subclass marker
  int16_t code = 0;           // the code to write the group under (a marker: 100)
  const char* marker = nullptr;
};

// Whether a handle is that of a record the file being written holds.
using HandleWritten = std::function<bool(KitHandle)>;

// What to write for the record, in order. `entity` says it stands in a block or the ENTITIES
// section. A record that already holds markers (one the kit built, a layout) keeps its groups
// and their order; only its references are checked.
void DwgRecordDxfForm(const Drawing& d, const Record& r, bool entity, const HandleWritten& written,
                      std::vector<DxfFormItem>* out);

// An object (not an entity) the DWG reader kept as its bytes: DXF has no form for those, and a
// reader that knows the kind finds none of its fields.
bool IsDwgBytesObject(const Drawing& d, const Record& r);

// Where an XRECORD of an R2000 DWG holds its cloning flag (the record's index of the group), or
// r.count when it holds none. The DWG reader gives the flag after the data, whose groups may be
// of any code, and before the object's extended data.
uint32_t DwgXRecordCloningFlag(const Drawing& d, const Record& r);

// The named objects dictionary, the root every DXF reader takes the first object for: a
// DICTIONARY that no object owns.
bool IsRootDictionary(const Drawing& d, const Record& r);

}  // namespace platform::dwgkit
