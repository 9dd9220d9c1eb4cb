// A design opened into instance 1 whose current view draws design (0, 0)-(100, 100) one pixel a
// unit into a white 100 x 100 bitmap, and what the tests read back from it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/element_display.h"
#include "engine/display/element_renderer.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/hpgl_writer.h"
#include "platform/gdi/gdi.h"
#include "tests/support/canvas.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt::test {

class RenderTest : public EngineTest {
 protected:
  void TearDown() override {
    SetOutputMode(kOutputScreen);
    if (record_) ReleaseViewPen(kInstance);
    EngineTest::TearDown();
  }

  InstanceRecord* Open(const DesignBuilder& b, const std::string& name, int kind = kKindDgn2d) {
    path_ = b.WriteTo(name);
    EXPECT_EQ(AllocateInstance(), kInstance);
    EXPECT_EQ(OpenInstance(kInstance, path_.c_str(), kind, 0, kFileModeReadWrite, nullptr),
              kInstance);
    record_ = GetInstanceRecord(kInstance);
    if (!record_) return nullptr;
    record_->CurrentView = 0;
    // Colour 0 draws black on the white canvas.
    if (record_->Settings) record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};
    view_ = record_->Views[0].get();
    if (view_) ShowUnitWindow(view_);
    return record_;
  }

  // Draws the complex element at the position as a caller holding its chain in memory does;
  // the count of elements the chain holds, or -1 when it cannot be read.
  int DrawChainAt(int position, int kind) {
    ElementChain chain;
    if (ReadElementChain(Master()->File, position, &chain) < 0) return -1;
    DisplayParams params;
    params.Flags = display_flag::kOwnColor;
    record_->Renderer->DrawElement(LinkElement(&chain), &params, kind, &chain);
    return chain.Count;
  }

  void ShowUnitWindow(ViewRecord* v) {
    v->State() = ViewState{};
    v->WindowArea[3] = v->WindowArea[4] = Canvas::kSize;
    v->PixelWidth = v->PixelHeight = Canvas::kSize;
    v->XScale = v->YScale = 1;
    v->Dc = canvas_.dc();
  }

  // Closes instance 1 with its view's pen put back, so that it can be opened again.
  void Close() {
    ReleaseViewPen(kInstance);
    CloseInstance(kInstance);
    record_ = nullptr;
    view_ = nullptr;
  }

  AttachedFileNode* Master() const { return record_->AttachedFiles; }

  int Scan(int mode = kScanDraw) {
    return record_->Renderer->ScanDesignFile(0, levels_.data(), mode, Master());
  }

  static constexpr int kInstance = 1;
  Canvas canvas_;
  std::string path_;
  InstanceRecord* record_ = nullptr;
  ViewRecord* view_ = nullptr;
  std::vector<uint8_t> levels_ = std::vector<uint8_t>(kLevelDisplayEntries, 1);
};

// A horizontal 2D line at height y from x1 to x2: pixel row 100 - y.
inline ElementSpec HorizontalLine(int32_t x1, int32_t x2, int32_t y, int level = 1) {
  ElementSpec s;
  s.type = 3;
  s.level = level;
  s.range = {x1, y, 0, x2, y, 0};
  s.body.assign(8, 0);
  DesignBuilder::PutLong(s.body, 0, x1);
  DesignBuilder::PutLong(s.body, 2, y);
  DesignBuilder::PutLong(s.body, 4, x2);
  DesignBuilder::PutLong(s.body, 6, y);
  return s;
}

// A 2D line string (or, by type, a shape) through the vertices, its range around them.
inline ElementSpec LineString(const std::vector<std::pair<int32_t, int32_t>>& vertices, int type = 4) {
  ElementSpec s;
  s.type = type;
  s.range = {INT32_MAX, INT32_MAX, 0, INT32_MIN, INT32_MIN, 0};
  s.body.assign(1 + 4 * vertices.size(), 0);
  s.body[0] = static_cast<uint16_t>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const auto [x, y] = vertices[i];
    DesignBuilder::PutLong(s.body, 1 + 4 * i, x);
    DesignBuilder::PutLong(s.body, 3 + 4 * i, y);
    s.range = {std::min(s.range[0], x), std::min(s.range[1], y), 0,
               std::max(s.range[3], x), std::max(s.range[4], y), 0};
  }
  return s;
}

// A raster header of width x height pixels of one design unit at the window's upper-left
// corner, and its rows.
inline ElementSpec RasterHeader(int format, int width, int height) {
  ElementSpec s;
  s.type = 87;
  s.body.assign(30, 0);
  s.body[2] = static_cast<uint16_t>(format << 3);  // word 20
  s.body[4] = static_cast<uint16_t>(width);        // word 22
  s.body[5] = static_cast<uint16_t>(height);       // word 23
  std::vector<uint16_t> scale(4);
  SetElementDouble(scale.data(), 0, 1.0);
  for (int i = 0; i < 4; ++i) s.body[12 + i] = scale[static_cast<size_t>(i)];  // words 30-33
  DesignBuilder::PutLong(s.body, 16, 0);    // origin x
  DesignBuilder::PutLong(s.body, 18, 100);  // origin y: the top
  return s;
}

inline ElementSpec RasterRow(int x, int row, int count, const std::vector<uint16_t>& data) {
  ElementSpec s;
  s.type = 88;
  s.complex = true;
  s.body = {static_cast<uint16_t>(x), static_cast<uint16_t>(row), static_cast<uint16_t>(count)};
  s.body.insert(s.body.begin(), 2, 0);
  s.body.insert(s.body.end(), data.begin(), data.end());
  return s;
}

// An arc (type 16) or ellipse (15) about (cx, cy) with its axes along x and y.
inline ElementSpec CurveAt(int type, double a, double b, double cx, double cy, double start = 0,
                           double sweep = 0) {
  ElementSpec s;
  s.type = type;
  std::vector<uint16_t> w(type == 15 ? 36 : 40, 0);
  int at = 18;
  if (type == 16) {
    SetElementLong(w.data(), 18, static_cast<int32_t>(start * kAngleUnitsPerDegree));
    SetElementLong(w.data(), 20, static_cast<int32_t>(sweep * kAngleUnitsPerDegree));
    at = 22;
  }
  SetElementDouble(w.data(), at, a);
  SetElementDouble(w.data(), at + 4, b);
  SetElementDouble(w.data(), at + 10, cx);
  SetElementDouble(w.data(), at + 14, cy);
  s.body.assign(w.begin() + 18, w.end());
  return s;
}

}  // namespace krt::test
