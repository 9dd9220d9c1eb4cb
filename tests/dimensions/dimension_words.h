// Writing the body of a dimension element for a test: a body holds the element's words from
// word 18 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/geometry/field_codecs.h"

namespace krt::test {

// Word n of the element is body index n - 18.
constexpr size_t B(int word) { return static_cast<size_t>(word - 18); }

inline void PutLowFirst(std::vector<uint16_t>& body, int word, int32_t value) {
  SetElementLongLowFirst(body.data(), static_cast<int>(B(word)), value);
}

}  // namespace krt::test
