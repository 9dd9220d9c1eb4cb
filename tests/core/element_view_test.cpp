#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/point_list.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt::view_test {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

// A complex shape of two line-string components, each of two vertices.
struct ComplexShape {
  DesignBuilder b;
  int header = 0;
  std::vector<int> components;
  std::string path;

  ComplexShape() {
    const int component_words = 2 * (18 + 9);
    ElementSpec h;
    h.type = element_type::kComplexShape;
    h.body = {static_cast<uint16_t>(component_words - 1), 2, 0, 0};
    header = b.Element(h);
    for (int i = 0; i < 2; ++i) {
      ElementSpec c;
      c.type = element_type::kLineString;
      c.complex = true;
      c.body.assign(9, 0);
      c.body[0] = 2;
      DesignBuilder::PutLong(c.body, 1, 100 * i);
      DesignBuilder::PutLong(c.body, 3, 10);
      DesignBuilder::PutLong(c.body, 5, 100 * i + 50);
      DesignBuilder::PutLong(c.body, 7, 20);
      components.push_back(b.Element(c));
    }
    b.EndWord();
    path = b.WriteTo("complex_shape.dgn");
  }
};

class ElementView : public test::EngineTest {
 protected:
  FileBlock* Open(const std::string& path, int keep) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    FileBlock* r = nullptr;
    EXPECT_EQ(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, keep, &r), kOpenNew);
    return r;
  }
};

// The raw-load step gives each element its own length, the end word one word, and for an
// element that runs past the file no view and the element-length status.
TEST_F(ElementView, RawLoadGivesTheElementsLengthOrWhyNot) {
  DesignBuilder b;
  int line = b.Line2d(0, 0, 10, 10);
  int end = b.EndWord();
  ElementSpec overrun;
  overrun.words_to_follow = 400;
  DesignBuilder c;
  int bad = c.Element(overrun);
  std::string good = b.WriteTo("lengths.dgn"), truncated = c.WriteTo("overrun.dgn");
  for (int keep : {0, 1}) {
    FileBlock* r = Open(good, keep);
    int status = -1;
    krt::ElementView v = LoadElementView(line, r, &status);
    ASSERT_TRUE(v) << keep;
    EXPECT_EQ(status, kReadElement);
    EXPECT_EQ(v.length, b.Words()[static_cast<size_t>(line) + 1] + 2);
    EXPECT_EQ(v.Type(), element_type::kLine);
    v = LoadElementView(end, r, &status);
    EXPECT_EQ(status, kReadEndWord);
    EXPECT_EQ(v.length, 1);
    FileBlock* t = Open(truncated, keep);
    EXPECT_FALSE(LoadElementView(bad, t, &status));
    EXPECT_EQ(status, kElementLength);
    CloseInstanceFiles(1, nullptr, -2);
  }
}

// Read through the window, the header of a complex shape is moved by the read of its first
// component; the scan's copy of it stays put while every component is read.
TEST_F(ElementView, AScanKeepsTheHeaderWhileItsComponentsAreRead) {
  ComplexShape shape;
  FileBlock* r = Open(shape.path, 0);
  ASSERT_FALSE(r->MemoryMode());
  const std::vector<uint16_t> header_words(
      shape.b.Words().begin() + shape.header, shape.b.Words().begin() + shape.components[0]);

  krt::ElementView bare = LoadElementView(shape.header, r);
  ASSERT_TRUE(bare);
  LoadElementView(shape.components[0], r);
  EXPECT_NE(bare.words[0], header_words[0]) << "a bare window view is moved by the next read";

  ElementScan scan(r);
  krt::ElementView header = scan.Load(shape.header);
  ASSERT_TRUE(header);
  ASSERT_EQ(header.length, static_cast<int>(header_words.size()));
  for (int position : shape.components) {
    krt::ElementView c = scan.Load(position);
    ASSERT_TRUE(c);
    EXPECT_TRUE(IsComplexComponent(c[0]));
  }
  EXPECT_EQ(std::vector<uint16_t>(header.words, header.words + header.length), header_words);
}

// Words held in memory are viewed in place: the scan copies nothing.
TEST_F(ElementView, AScanViewsMemoryWordsInPlace) {
  ComplexShape shape;
  FileBlock* r = Open(shape.path, 1);
  ElementScan scan(r);
  krt::ElementView header = scan.Load(shape.header);
  ASSERT_TRUE(header);
  ASSERT_TRUE(r->CopyLoaded());
  EXPECT_EQ(header.words, r->MemoryWords().data() + shape.header);
}

// The complex stroker gives the same points whether the file is read through the window or
// through its copy.
TEST_F(ElementView, ComplexShapeStrokesAlikeInBothReadModes) {
  ComplexShape shape;
  std::vector<std::vector<double>> strokes;
  for (int keep : {0, 1}) {
    FileBlock* r = Open(shape.path, keep);
    r->Kind = kKindDgn2d;
    PointList points(64);
    EXPECT_EQ(StrokeComplexElement(1, r, shape.header, &points), 2) << keep;
    std::vector<double> xy;
    for (int i = 0; i < points.count(); ++i) {
      xy.push_back(points[i].x);
      xy.push_back(points[i].y);
    }
    strokes.push_back(xy);
    CloseInstanceFiles(1, nullptr, -2);
  }
  EXPECT_EQ(strokes[0], (std::vector<double>{0, 10, 50, 20, 100, 10, 150, 20}));
  EXPECT_EQ(strokes[1], strokes[0]);
}

}  // namespace
}  // namespace krt::view_test
