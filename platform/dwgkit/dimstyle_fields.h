// The dimension style's fields in the order a binary drawing stores them, each with its DXF group
// code, its bit code and the value a DXF file that leaves it out means. The DWG reader decodes a
// DIMSTYLE entry by these lists and the writer encodes one from them, so both keep one order.
#pragma once

#include <cstdint>

namespace platform::dwgkit {

enum class DimCode : uint8_t { kBit, kShort, kDouble, kText, kByte };

struct DimField {
  int16_t code;
  DimCode bits;
  double fallback;
};

// AC1015: texts first, the flags after the first reals, the handles (340 .. 344) in the handle
// stream.
inline constexpr DimField kDimFieldsR2000[] = {
    {3, DimCode::kText, 0},       {4, DimCode::kText, 0},       {40, DimCode::kDouble, 1},
    {41, DimCode::kDouble, 0.18}, {42, DimCode::kDouble, 0.0625}, {43, DimCode::kDouble, 0.38},
    {44, DimCode::kDouble, 0.18}, {45, DimCode::kDouble, 0},    {46, DimCode::kDouble, 0},
    {47, DimCode::kDouble, 0},    {48, DimCode::kDouble, 0},    {71, DimCode::kBit, 0},
    {72, DimCode::kBit, 0},       {73, DimCode::kBit, 1},       {74, DimCode::kBit, 1},
    {75, DimCode::kBit, 0},       {76, DimCode::kBit, 0},       {77, DimCode::kShort, 0},
    {78, DimCode::kShort, 0},     {79, DimCode::kShort, 0},     {140, DimCode::kDouble, 0.18},
    {141, DimCode::kDouble, 0.09}, {142, DimCode::kDouble, 0},  {143, DimCode::kDouble, 25.4},
    {144, DimCode::kDouble, 1},   {145, DimCode::kDouble, 0},   {146, DimCode::kDouble, 1},
    {147, DimCode::kDouble, 0.09}, {148, DimCode::kDouble, 0},  {170, DimCode::kBit, 0},
    {171, DimCode::kShort, 2},    {172, DimCode::kBit, 0},      {173, DimCode::kBit, 0},
    {174, DimCode::kBit, 0},      {175, DimCode::kBit, 0},      {176, DimCode::kShort, 0},
    {177, DimCode::kShort, 0},    {178, DimCode::kShort, 0},    {179, DimCode::kShort, 0},
    {271, DimCode::kShort, 4},    {272, DimCode::kShort, 4},    {273, DimCode::kShort, 2},
    {274, DimCode::kShort, 2},    {275, DimCode::kShort, 0},    {276, DimCode::kShort, 0},
    {277, DimCode::kShort, 2},    {278, DimCode::kShort, 46},   {279, DimCode::kShort, 0},
    {280, DimCode::kShort, 0},    {281, DimCode::kBit, 0},      {282, DimCode::kBit, 0},
    {283, DimCode::kShort, 1},    {284, DimCode::kShort, 0},    {285, DimCode::kShort, 0},
    {286, DimCode::kShort, 0},    {288, DimCode::kBit, 0},      {289, DimCode::kShort, 3},
    {371, DimCode::kShort, -2},   {372, DimCode::kShort, -2},
};

// AC1012 and AC1014: the flags first, the arrow blocks by name (5, 6, 7), the text style's handle
// (340) alone in the handle stream.
inline constexpr DimField kDimFieldsR13[] = {
    {71, DimCode::kBit, 0},       {72, DimCode::kBit, 0},       {73, DimCode::kBit, 1},
    {74, DimCode::kBit, 1},       {75, DimCode::kBit, 0},       {76, DimCode::kBit, 0},
    {170, DimCode::kBit, 0},      {172, DimCode::kBit, 0},      {173, DimCode::kBit, 0},
    {174, DimCode::kBit, 0},      {175, DimCode::kBit, 0},      {171, DimCode::kByte, 2},
    {78, DimCode::kByte, 0},      {281, DimCode::kBit, 0},      {282, DimCode::kBit, 0},
    {283, DimCode::kByte, 1},     {280, DimCode::kByte, 0},     {287, DimCode::kByte, 3},
    {288, DimCode::kBit, 0},      {284, DimCode::kByte, 0},     {285, DimCode::kByte, 0},
    {286, DimCode::kByte, 0},     {77, DimCode::kByte, 0},      {270, DimCode::kShort, 2},
    {275, DimCode::kShort, 0},    {271, DimCode::kShort, 4},    {272, DimCode::kShort, 4},
    {273, DimCode::kShort, 2},    {274, DimCode::kShort, 2},    {40, DimCode::kDouble, 1},
    {41, DimCode::kDouble, 0.18}, {42, DimCode::kDouble, 0.0625}, {43, DimCode::kDouble, 0.38},
    {44, DimCode::kDouble, 0.18}, {45, DimCode::kDouble, 0},    {46, DimCode::kDouble, 0},
    {47, DimCode::kDouble, 0},    {48, DimCode::kDouble, 0},    {140, DimCode::kDouble, 0.18},
    {141, DimCode::kDouble, 0.09}, {142, DimCode::kDouble, 0},  {143, DimCode::kDouble, 25.4},
    {144, DimCode::kDouble, 1},   {145, DimCode::kDouble, 0},   {146, DimCode::kDouble, 1},
    {147, DimCode::kDouble, 0.09}, {3, DimCode::kText, 0},      {4, DimCode::kText, 0},
    {5, DimCode::kText, 0},       {6, DimCode::kText, 0},       {7, DimCode::kText, 0},
    {176, DimCode::kShort, 0},    {177, DimCode::kShort, 0},    {178, DimCode::kShort, 0},
};

}  // namespace platform::dwgkit
