// An edited entity's record made from its old record and two renderings by the carrier: of the
// old entity (base) and of the edited one. Every group the renderings agree on stays as the old
// record has it, in its place; the groups they differ on take the edited values.
#pragma once

#include "platform/dwgkit/drawing.h"

namespace krt {

// The merged record's groups are appended to the drawing's groups; out takes the old record's
// handle, type and flags. false, with nothing appended, when the three are not of one kind.
bool MergeEntityEdit(platform::dwgkit::Drawing& d, const platform::dwgkit::Record& old,
                     const platform::dwgkit::Record& base, const platform::dwgkit::Record& edited,
                     platform::dwgkit::Record* out);

}  // namespace krt
