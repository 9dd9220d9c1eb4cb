// A player of Windows metafiles (the 16-bit record format that OLE presentation streams hold):
// the records such pictures use are played into a device context, their logical window
// (origin and extent) mapped onto a target rectangle; records it does not know are skipped.
// The bytes come from outside: every count and length is held against the record and the
// record against the file before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gdi/gdi.h"

namespace platform {

struct MetafilePlayStats {
  int records = 0;  // records met, the end record included
  int played = 0;   // of those, records drawn or taken into the state
  int skipped = 0;  // records the player does not know or could not take
};

// The metafile's first bytes: a placeable header (key 9AC6CDD7) may stand before the header.
bool IsWindowsMetafile(std::span<const uint8_t> bytes);
// Plays the metafile over the target rectangle (device pixels of the context). The context's
// state is saved around the play and every object the metafile made is deleted. False, with
// nothing drawn, when the bytes are no metafile; a damaged record ends the play there.
bool PlayMetafile(DcHandle dc, std::span<const uint8_t> bytes, const Rect& target, MetafilePlayStats* stats = nullptr);

}  // namespace platform
