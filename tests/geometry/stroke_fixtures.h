// Element words built in memory for the stroker tests: a header of 18 words, then the body.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry/field_codecs.h"

namespace krt::test {

inline std::vector<uint16_t> MakeElement(int type, int body_words) {
  std::vector<uint16_t> e(static_cast<size_t>(18 + body_words), 0);
  e[0] = static_cast<uint16_t>(type << 8 | 1);
  e[1] = static_cast<uint16_t>(e.size() - 2);
  return e;
}

inline void PutLong(std::vector<uint16_t>& e, int word, int32_t value) {
  SetElementLong(e.data(), word, value);
}

inline void PutDouble(std::vector<uint16_t>& e, int word, double value) {
  SetElementDouble(e.data(), word, value);
}

// The identity orientation stored as a quaternion at the word.
inline void PutIdentityQuaternion(std::vector<uint16_t>& e, int word) {
  PutLong(e, word, 2147483647);
}

}  // namespace krt::test
