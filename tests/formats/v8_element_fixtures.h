// V8 element records for fixtures, and a design of them opened into instance 1 whose current
// view shows design (0, 0)-(100, 100) one pixel a unit on a white 100 x 100 canvas.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/formats/v8_file.h"
#include "engine/formats/v8_records.h"
#include "tests/support/canvas.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/v8_design_writer.h"

namespace krt::test {

inline constexpr double kRadiansPerDegree = 1.0 / 57.29577951308232;

// A graphic record with its header: flags 0x1000, the level and the symbology.
inline V8RecordBuilder GraphicRecord(uint16_t type, size_t bytes, uint32_t level = 1, int32_t colour = 0,
                                     int32_t weight = 0, int32_t style = 0) {
  V8RecordBuilder b(type, bytes);
  b.U16(2, 0x1000).U32(12, level).U32(44, static_cast<uint32_t>(style));
  b.U32(48, static_cast<uint32_t>(weight)).U32(52, static_cast<uint32_t>(colour));
  return b;
}

inline V8RecordBuilder& Range(V8RecordBuilder& b, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t v[6] = {x0, y0, 0, x1 - x0, y1 - y0, 0};
  for (int i = 0; i < 6; ++i) {
    b.U32(56 + 8 * i, static_cast<uint32_t>(v[i]));
    b.U32(60 + 8 * i, static_cast<uint32_t>(static_cast<uint64_t>(v[i]) >> 32));
  }
  return b;
}

// A component of the complex element before it, as the real files mark one.
inline V8RecordBuilder& Component(V8RecordBuilder& b) { return b.U16(2, 0x5000); }

inline V8RecordBuilder Line2d(double x1, double y1, double x2, double y2, uint32_t level = 1) {
  V8RecordBuilder b = GraphicRecord(3, 136, level);
  b.F64s(104, {x1, y1, x2, y2});
  Range(b, static_cast<int64_t>(std::min(x1, x2)), static_cast<int64_t>(std::min(y1, y2)),
        static_cast<int64_t>(std::max(x1, x2)), static_cast<int64_t>(std::max(y1, y2)));
  return b;
}

// A line in the 3D layout, marked so in a 2D design by the properties bit 0x0800.
inline V8RecordBuilder Line3d(double x1, double y1, double z1, double x2, double y2, double z2) {
  V8RecordBuilder b = GraphicRecord(3, 152);
  b.U16(40, kV8ThreeDProperty).F64s(104, {x1, y1, z1, x2, y2, z2});
  return b;
}

// A line string (4) or shape (6) through plane vertices.
inline V8RecordBuilder Vertices2d(uint16_t type, const std::vector<std::pair<double, double>>& points,
                                  uint32_t level = 1) {
  V8RecordBuilder b = GraphicRecord(type, 112 + 16 * points.size(), level);
  b.U32(104, static_cast<uint32_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) b.F64s(112 + 16 * i, {points[i].first, points[i].second});
  return b;
}

inline V8RecordBuilder Arc2d(double start, double sweep, double a, double b_axis, double x, double y) {
  V8RecordBuilder b = GraphicRecord(16, 160);
  b.F64s(104, {start * kRadiansPerDegree, sweep * kRadiansPerDegree, a, b_axis, 0, x, y});
  return b;
}

// A plane text of the bytes, its size in UORs (each stored as size / 0.006).
inline V8RecordBuilder Text2d(const std::string& bytes, double x, double y, double size, uint16_t justification = 2,
                              uint32_t font = 0, double angle = 0) {
  V8RecordBuilder b = GraphicRecord(17, 170 + bytes.size() + (bytes.size() & 1));
  b.U32(104, font).U16(108, justification).U16(110, static_cast<uint16_t>(bytes.size()));
  b.F64s(112, {size / kV8TextSizeScale, size / kV8TextSizeScale});
  b.F64s(144, {angle * kRadiansPerDegree, x, y});
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const uint8_t low = static_cast<uint8_t>(bytes[i]);
    const uint8_t high = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    b.U16(170 + i, static_cast<uint16_t>(low | high << 8));
  }
  return b;
}

// A fill-colour linkage of that colour, as the attribute area holds it.
inline std::string FillLinkage(uint16_t colour) {
  const uint16_t words[8] = {0x1007, 65, 0, 0, colour, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// A level definition of the name table, with its overrides and symbology.
inline std::string LevelDefinition(uint32_t number, const std::string& name, uint32_t overrides = 0,
                                   int32_t colour = 0, int32_t weight = 0, int32_t style = 0) {
  return V8RecordBuilder(95, 112).Variant(1).U32(32, number).U32(108, 1).U32(40, overrides << 16)
      .U32(48, static_cast<uint32_t>(style)).U32(52, static_cast<uint32_t>(weight))
      .U32(56, static_cast<uint32_t>(colour)).Linkage(1, name, true).Bytes();
}

class V8ElementTest : public EngineTest {
 protected:
  void TearDown() override {
    if (record_) ReleaseViewPen(kInstance);
    EngineTest::TearDown();
  }

  // The records framed into the design's one graphics stream; dimension 1 makes it kind 13.
  V8File* OpenRecords(const std::vector<std::string>& records, int dimension = 0,
                      const std::vector<std::string>& levels = {}, int mode = kFileModeReadOnly) {
    V8DesignContents design;
    design.dimension = dimension;
    design.graphics = {{"$1", FrameRecords(records)}};
    if (!levels.empty()) design.name_table = FrameRecords(levels);
    design_bytes_ = WriteV8Design(design);
    design_path_ = WriteScratchFile("v8_elements.dgn", design_bytes_);
    return OpenDesign(design_path_, mode);
  }

  V8File* OpenDesign(const std::string& path, int mode = kFileModeReadOnly, int kind = kKindV8_2d) {
    EXPECT_EQ(AllocateInstance(), kInstance);
    EXPECT_EQ(OpenInstance(kInstance, path.c_str(), kind, 0, mode, nullptr), kInstance);
    record_ = GetInstanceRecord(kInstance);
    if (!record_ || !record_->AttachedFiles) return nullptr;
    if (record_->Settings) record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
    view_ = record_->Views[static_cast<size_t>(record_->CurrentView)].get();
    if (view_) {
      view_->State() = ViewState{};
      view_->WindowArea[3] = view_->WindowArea[4] = Canvas::kSize;
      view_->PixelWidth = view_->PixelHeight = Canvas::kSize;
      view_->XScale = view_->YScale = 1;
      view_->Dc = canvas_.dc();
    }
    return record_->AttachedFiles->V8;
  }

  // The offsets of the records' prefixes, in order.
  static std::vector<int32_t> Offsets(const V8File& v8) {
    std::vector<int32_t> out;
    ForEachV8Record(v8.Graphics().Data, v8.Graphics().Used, [&](const V8Record& r) {
      out.push_back(static_cast<int32_t>(r.offset));
      return true;
    });
    return out;
  }

  // The record offsets the list's V8 marks name, in order: the linked marks are followed from
  // the first opcode 14 whose link leads on to marks only.
  static std::vector<int32_t> MarkedOffsets(const DisplayList& list) {
    const DisplayItems& items = list.Items();
    auto walk = [&](size_t at, std::vector<int32_t>* out) {
      for (;;) {
        if (at + 3 >= items.size() || items[at] != display_op::kV8Mark) return false;
        out->push_back(items[at + 2]);
        if (items[at + 1] == 0) return true;
        if (static_cast<size_t>(items[at + 1]) <= at) return false;
        at = static_cast<size_t>(items[at + 1]);
      }
    };
    for (size_t i = 0; i < items.size(); ++i) {
      std::vector<int32_t> out;
      if (items[i] == display_op::kV8Mark && walk(i, &out)) return out;
    }
    return {};
  }

  static constexpr int kInstance = 1;
  // The file OpenRecords wrote, and its bytes as written.
  std::string design_path_, design_bytes_;
  Canvas canvas_;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
};

}  // namespace krt::test
