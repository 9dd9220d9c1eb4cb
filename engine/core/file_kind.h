#pragma once

#include <cstdint>

namespace krt {

// The kind of an opened file, as the file-type probe reports it.
enum FileKind : int32_t {
  kKindUnopenable = -1,
  kKindUnknown = 0,
  kKindDgn2d = 2,
  kKindDgn3d = 3,
  kKindDwg = 4,
  kKindIngrType24 = 5,
  kKindBmp = 6,
  kKindIngrType9 = 7,
  kKindJpeg = 8,
  kKindTiff = 9,
  kKindPcx = 10,
  kKindV8_2d = 12,
  kKindV8_3d = 13,
  kKindPluginFirst = 50,
  kKindPluginLast = 60,
  kKindIngrTiled = 65,
  kKindIngrTiledSub2 = 66,
  kKindIngrType2 = 67,
};

inline bool IsDgnKind(int kind) { return kind == kKindDgn2d || kind == kKindDgn3d; }

}  // namespace krt
