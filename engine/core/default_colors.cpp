/*
 * Builds the 256-entry default colour table on first use, keeps that one copy for the whole
 * process and hands it out by reference or as a copy.
 */
#include "engine/core/default_colors.h"

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"

namespace krt {
namespace {

ColorTable BuildDefaultTable() {
  ColorTable t{};
  static constexpr uint8_t kFixed[15][3] = {
      {255, 255, 255}, {0, 0, 255},   {0, 255, 0},     {255, 0, 0},   {255, 255, 0},
      {255, 0, 255},   {255, 127, 0}, {0, 255, 255},   {64, 64, 64},  {192, 192, 192},
      {254, 0, 96},    {160, 224, 0}, {0, 254, 160},   {128, 0, 160}, {176, 176, 176}};
  for (int k = 0; k < 15; ++k) t[k] = {kFixed[k][0], kFixed[k][1], kFixed[k][2]};
  // Fifteen falling intensities, each covering the eight-colour cycle twice.
  for (int k = 15; k <= 253; ++k) {
    // The level runs from 0 to 14, so v falls from 240 to 30 and o from 122 to 52 without leaving
    // the byte range. Index 22 has level 0 and remainder 7, giving {240, 122, 0}. The last level
    // stops one entry short because 254 is set on its own.
    int level = (k - 15) / 16;
    uint8_t v = static_cast<uint8_t>(240 - 15 * level);
    uint8_t o = static_cast<uint8_t>(122 - 5 * level);
    switch ((k - 15) % 8) {
      case 0: t[k] = {0, v, v}; break;
      case 1: t[k] = {v, v, v}; break;
      case 2: t[k] = {0, 0, v}; break;
      case 3: t[k] = {0, v, 0}; break;
      case 4: t[k] = {v, 0, 0}; break;
      case 5: t[k] = {v, v, 0}; break;
      case 6: t[k] = {v, 0, v}; break;
      default: t[k] = {v, o, 0}; break;
    }
  }
  t[254] = {192, 192, 192};
  t[255] = {0, 0, 0};
  return t;
}

}  // namespace

const ColorTable& DefaultColorTable() {
  static const ColorTable table = BuildDefaultTable();
  return table;
}

// An unknown instance still receives the default table; only a DWG master returns early.
void GetDefaultColorTable(int instance, ColorTable& out) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // The DWG document's palette takes the place of the table; it comes with the DWG reader.
  if (r && r->MasterKind == kKindDwg) return;
  out = DefaultColorTable();
}

}  // namespace krt
