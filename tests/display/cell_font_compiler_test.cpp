// The cell-font compiler over small libraries written here: names to codes, the measuring of the
// character boxes, the glyphs and tables of the written file, the slot target, and every failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/display/cell_font.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/font_table.h"
#include "engine/display/text_drawing.h"
#include "platform/system/files.h"
#include "tests/display/render_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/font_files.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Codes may be given in octal (101 is 65), hexadecimal or decimal, as a single character, or by a
// symbol's name; a leading dot turns A into a, 97. A number that breaks off keeps the digits read
// so far, so X00G1 and DEC give 0. Names are case-sensitive, and an X with two digits is no code,
// so uline and X41 give -1.
TEST(CellNameToCharacterCodeTest, NamesGiveTheirCodes) {
  struct Case {
    const char* name;
    int code;
  };
  for (const Case& c : {Case{"OCT101", 65}, Case{"X0041", 65}, Case{"DEC65", 65}, Case{"A", 65}, Case{".A", 97},
                        Case{"ULINE", 95}, Case{"VLINE", 124}, Case{"ANDSGN", 38}, Case{"TILDE", 126},
                        Case{"GT", 62}, Case{"LT", 60}, Case{"X0101", 257}, Case{"X00G1", 0}, Case{"DEC", 0},
                        Case{"uline", -1}, Case{"FOO", -1}, Case{"", -1}, Case{"X41", -1}})
    EXPECT_EQ(CellNameToCharacterCode(c.name), c.code) << c.name;
  // A difference of 9.9 is under the limit of 10 and counts as none. One of 10.5 is over it, and
  // the sign says that the second value is the lower one.
  EXPECT_EQ(DiffersByAtLeast(0, 9.9, 10), 0);
  EXPECT_EQ(DiffersByAtLeast(0, -10.5, 10), -1);
}

// The elements of a cell library, word by word.
class Library {
 public:
  // The builder's opening words come first and its end word is dropped, so that cells can be
  // appended. Bytes puts an end word back.
  Library() { b_.EndWord(); words_ = b_.Words(); words_.pop_back(); }

  // Like the other adding methods it returns the library itself, so a cell and its elements can be
  // written as one chain. Elements belong to the cell header before them.
  Library& Cell(const std::string& name) { return Add(test::LibraryCellHeader(name)); }
  // A shape through the points (closed by the caller), on the level with the style.
  Library& Shape(std::vector<std::array<int32_t, 2>> points, int level = 1, int style = 0) {
    test::ElementSpec s;
    s.type = 6;
    s.level = level;
    s.style = style;
    Bounds(points, &s);
    // The body is the point count followed by x and y as long integers. Each point grows the body
    // by four words and fills them from the end: x at size - 4, y at size - 2.
    s.body.push_back(static_cast<uint16_t>(points.size()));
    for (const auto& p : points) {
      s.body.resize(s.body.size() + 4);
      test::DesignBuilder::PutLong(s.body, s.body.size() - 4, p[0]);
      test::DesignBuilder::PutLong(s.body, s.body.size() - 2, p[1]);
    }
    return Add(s);
  }
  // A closed rectangle on level 63 is the character box that the compiler measures a cell by. It
  // sets the scale and the advance and gives no strokes of its own.
  Library& Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int style = 0) {
    return Shape({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, 63, style);
  }
  // Two end points take 8 words. Extra words lengthen the element without changing the line, for
  // tests that need an element of a certain size.
  Library& Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int extra_words = 0) {
    test::ElementSpec s;
    s.type = 3;
    Bounds({{x0, y0}, {x1, y1}}, &s);
    s.body.assign(8 + static_cast<size_t>(extra_words), 0);
    test::DesignBuilder::PutLong(s.body, 0, x0);
    test::DesignBuilder::PutLong(s.body, 2, y0);
    test::DesignBuilder::PutLong(s.body, 4, x1);
    test::DesignBuilder::PutLong(s.body, 6, y1);
    return Add(s);
  }
  // Appends words as they are, without a range or a length check, so that deleted or damaged
  // elements can be written.
  Library& Raw(std::vector<uint16_t> words) {
    words_.insert(words_.end(), words.begin(), words.end());
    return *this;
  }
  int Size() const { return static_cast<int>(words_.size()); }

  // The end word goes onto a copy, so the library can still be added to after its bytes were
  // taken.
  std::string Bytes() const {
    std::vector<uint16_t> w = words_;
    w.push_back(0xFFFF);
    return std::string(reinterpret_cast<const char*>(w.data()), 2 * w.size());
  }

 private:
  // Gives the element the range its points cover, low corner first and z zero. It needs at least
  // one point, since the limits start from the first.
  static void Bounds(const std::vector<std::array<int32_t, 2>>& points, test::ElementSpec* s) {
    int32_t x0 = points[0][0], y0 = points[0][1], x1 = x0, y1 = y0;
    for (const auto& p : points) {
      x0 = std::min(x0, p[0]);
      y0 = std::min(y0, p[1]);
      x1 = std::max(x1, p[0]);
      y1 = std::max(y1, p[1]);
    }
    s->range = {x0, y0, 0, x1, y1, 0};
  }
  // A fresh builder puts its own opening words before the element, so only the words from the
  // element's position on are copied.
  Library& Add(const test::ElementSpec& s) {
    test::DesignBuilder one;
    const int at = one.Element(s);
    const std::vector<uint16_t>& w = one.Words();
    words_.insert(words_.end(), w.begin() + at, w.end());
    return *this;
  }

  test::DesignBuilder b_;
  std::vector<uint16_t> words_;
};

// A and B on 12 x 16 boxes of style 0: scale 127/16, advance trunc(12 x 127/16) = 95. A has a
// line and a shape, B (its box far from the origin) one line.
Library TwoCells() {
  Library l;
  l.Cell("A").Box(0, 0, 12, 16).Line(2, 0, 6, 16).Shape({{6, 0}, {10, 0}, {8, 8}, {6, 0}});
  l.Cell("B").Box(100, 0, 112, 16).Line(100, 0, 100, 16);
  return l;
}

// Holds a font folder, an opened empty design and the last message. Tests write libraries into the
// folder, compile them with Compile, and read the written font back with the static helpers.
class CellFontCompiler : public test::RenderTest {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests do not meet each other's files. It is
    // made before the base fixture starts and removed after that has ended.
    fonts_ = std::make_unique<test::FontFolder>(std::string("cel-") +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    Open(b, "cells.dgn");
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override {
    test::RenderTest::TearDown();
    fonts_.reset();
  }

  std::string Write(const std::string& name, const std::string& bytes) { return fonts_->Write(name, bytes); }
  std::string Output(const std::string& name) const { return fonts_->Path() + "/" + name; }

  int Compile(const std::string& library, const std::string& out, const char* number = "40", int fill = 0,
              int origins = 0) {
    // The message is cleared so that one left from an earlier run cannot satisfy a check. Slot -1
    // with no record asks for a file; the slot test passes a slot number and a record instead.
    message_.clear();
    return CompileCellFont(kInstance, library.c_str(), out.c_str(), number, fill, origins, &message_, -1, nullptr);
  }

  static std::string Read(const std::string& path) { return test::ReadWholeFile(path); }
  static int32_t I32(const std::string& b, size_t at) { return test::GetLe32(b, at); }
  // The bytes go through unsigned values so that a low byte of 128 or more does not spread its
  // sign into the high one. For example F1 D8 becomes D8F1, which is -9999.
  static int16_t I16(const std::string& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  }
  // The glyph values of a written 256-code file.
  static std::vector<int16_t> Glyphs(const std::string& b) {
    std::vector<int16_t> v;
    for (size_t at = fon::TablesEnd(256); at + 1 < b.size(); at += 2) v.push_back(I16(b, at));
    return v;
  }
  // The tables follow one another: a 4-byte offset for each of n codes, then the 2-byte advances
  // from 4 * n, then the 2-byte last widths from 6 * n. For code 65 of 256 they are at 260, 1154
  // and 1666 from the tables' start. A file of wide codes needs n = 65536 to find the last two.
  static int32_t Offset(const std::string& b, int code) { return I32(b, fon::kTablesAt + 4 * code); }
  static int16_t Advance(const std::string& b, int code, int n = 256) {
    return I16(b, fon::kTablesAt + 4 * n + 2 * code);
  }
  static int16_t Last(const std::string& b, int code, int n = 256) { return I16(b, fon::kTablesAt + 6 * n + 2 * code); }

  std::unique_ptr<test::FontFolder> fonts_;
  std::string message_;
};

TEST_F(CellFontCompiler, WritesTheHeadTablesAndGlyphsOfEachCell) {
  const std::string out = Output("font40.fon");
  ASSERT_EQ(Compile(Write("lib.cel", TwoCells().Bytes()), out), 0);
  EXPECT_EQ(message_, out + "  Successful");
  const std::string b = Read(out);
  ASSERT_GE(b.size(), fon::TablesEnd(256));
  // The first number tells the size of the tables: 3 for 256 codes, 4 for 65536.
  EXPECT_EQ(I32(b, 0), 3);
  EXPECT_EQ(I32(b, 4), 69);
  EXPECT_EQ(I32(b, 8), 95);
  EXPECT_EQ(I32(b, fon::kDefaultAdvanceAt), 128);
  std::string title = "Morvane Font File";
  title.resize(64, '\0');
  EXPECT_EQ(b.substr(fon::kTitleAt, 64), title);

  const std::vector<int16_t> glyphs = Glyphs(b);
  EXPECT_EQ(I32(b, fon::kGlyphBytesAt), static_cast<int32_t>(2 * glyphs.size()));
  // Coordinates: trunc((point - box low corner) x 127/16).
  const std::vector<int16_t> expected = {-9999, 15, 0, 47, 127, -9998, 47, 0, 79, 0, 63, 63, 47, 0, -9998,
                                         -9999, 0,  0, 0,  127, -9998, -9999};
  // -9999 opens the data and closes each character, and -9998 ends a stroke. A's line from (2, 0)
  // to (6, 16) becomes 15, 0, 47, 127, since 2 x 127/16 = 15.875 is cut to 15. Values 1 to 15
  // belong to A, so B starts at 16. Its box begins at x = 100, which is subtracted, leaving its
  // line at 0.
  EXPECT_EQ(glyphs, expected);
  EXPECT_EQ(Offset(b, 'A'), 1);
  EXPECT_EQ(Offset(b, 'B'), 16);
  EXPECT_EQ(Advance(b, 'A'), 95);
  EXPECT_EQ(Last(b, 'A'), 31) << "the widest element: 4 units x 127/16";
  // B's only element is an upright line, which has no width.
  EXPECT_EQ(Last(b, 'B'), 0);
  // A character without a cell.
  EXPECT_EQ(Offset(b, 'C'), -1);
  // A code without a cell has offset -1 but still gets an advance, so text that uses it moves on.
  EXPECT_EQ(Advance(b, 'C'), 114);
  EXPECT_EQ(Last(b, 'C'), 0);

  // The written font loads and draws: A's line and B's stroke land where they map.
  fs::copy_file(out, Output("font41.fon"));
  FontSlot record;
  EXPECT_EQ(LoadFont(kInstance, &record, 41), kFontReady);
  TextParams p;
  p.Width = p.Height = 127;  // one font unit a pixel
  p.Origin = {0, 1, 0};  // the baseline on the canvas's last row
  p.Font = 41;
  record_->CurrentRgb = 0;
  DrawText2D(kInstance, "AB", 2, &p, nullptr);
  // A's line starts at font unit 15 on the baseline, which is the last row. B's line is at its own
  // zero, so it appears at A's advance of 95 and crosses row 50 on its way up.
  EXPECT_TRUE(canvas_.IsInked(15, 99)) << "A's line starts at its box's corner";
  EXPECT_TRUE(canvas_.IsInked(95, 99)) << "B after A's advance";
  EXPECT_TRUE(canvas_.IsInked(95, 50));
}

TEST_F(CellFontCompiler, FillShapesAndRecordOriginsMarkTheGlyphs) {
  // The cell's origin is its box's top-left corner: the box runs from (0, -16) to (12, 0).
  Library l;
  l.Cell("A").Box(0, -16, 12, 0).Shape({{2, -16}, {6, -16}, {2, -8}, {2, -16}});
  const std::string out = Output("marked.fon");
  // The last two arguments switch on filled shapes and recorded origins.
  ASSERT_EQ(Compile(Write("lib.cel", l.Bytes()), out, "7", 1, 1), 0);
  const std::string b = Read(out);
  const std::vector<int16_t> glyphs = Glyphs(b);
  ASSERT_GE(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0], -9999);
  // The origin is written as a marker right behind the opening -9999: -10000 stands for position
  // code 0. It belongs to the glyph, so A's offset remains 1.
  EXPECT_EQ(glyphs[1], -10000) << "position code 0";
  // A filled stroke opens with -9997 ahead of its coordinates.
  EXPECT_EQ(glyphs[2], -9997) << "the shape's stroke is filled";
  EXPECT_EQ(Offset(b, 'A'), 1);
  EXPECT_EQ(Last(b, 'A'), Advance(b, 'A')) << "record origins: the last width is the advance";
}

TEST_F(CellFontCompiler, HexadecimalNamesAbove256SwitchToWideCodes) {
  Library narrow;
  // X0100 is 256, one past the last code of the small tables, and does not by itself bring on the
  // large ones.
  narrow.Cell("A").Box(0, 0, 12, 16).Line(0, 0, 1, 1).Cell("X0100").Box(0, 0, 12, 16).Line(0, 0, 1, 1);
  const std::string a = Output("narrow.fon");
  ASSERT_EQ(Compile(Write("narrow.cel", narrow.Bytes()), a), 0);
  const std::string nb = Read(a);
  EXPECT_EQ(I32(nb, 0), 3);
  // The opening mark, then A's four coordinates with the end of its stroke, then the closing mark.
  EXPECT_EQ(Glyphs(nb).size(), 1 + 5 + 1u) << "X0100 is code 256, outside the table: skipped";

  Library wide;
  // X0101 is 257, and a code above 256 makes the compiler write tables for 65536 codes.
  wide.Cell("A").Box(0, 0, 12, 16).Line(0, 0, 1, 1).Cell("X0101").Box(0, 0, 12, 16).Line(0, 0, 1, 1);
  const std::string w = Output("wide.fon");
  ASSERT_EQ(Compile(Write("wide.cel", wide.Bytes()), w), 0);
  const std::string wb = Read(w);
  EXPECT_EQ(I32(wb, 0), 4);
  ASSERT_GE(wb.size(), fon::TablesEnd(65536));
  EXPECT_EQ(Offset(wb, 'A'), 1);
  // A takes values 1 to 6: four coordinates, the end of the stroke and the closing mark. The next
  // character therefore starts at 7.
  EXPECT_EQ(Offset(wb, 257), 7);
  EXPECT_EQ(Advance(wb, 257, 65536), 95);
}

TEST_F(CellFontCompiler, ABoxOfNoHeightAndFarPointsStayInRange) {
  Library l;
  // A's box has no height to divide by, so its coordinates stay as they are and 5000 is kept. B's
  // box is 1 unit high, which scales 10000 to 1270000, far beyond 16 bits.
  l.Cell("A").Box(0, 0, 12, 0).Line(0, 0, 5000, 0).Cell("B").Box(0, 0, 1, 1).Line(0, 0, 10000, -10000);
  const std::string out = Output("range.fon");
  ASSERT_EQ(Compile(Write("lib.cel", l.Bytes()), out), 0);
  const std::vector<int16_t> g = Glyphs(Read(out));
  // A: unscaled. B: 127 a unit, its far point held at the ends of the coordinate range.
  const std::vector<int16_t> expected = {-9999, 0, 0, 5000, 0, -9998, -9999, 0, 0, 32767, -9000, -9998, -9999};
  // The low end of the range is -9000 and not -32768, so that a coordinate cannot be taken for one
  // of the marks from -9997 down.
  EXPECT_EQ(g, expected);
}

TEST_F(CellFontCompiler, AnElementAcrossTheWindowsEndIsReadWhole) {
  Library l;
  // Deleted filler, then the cell whose 768-word line starts past word 15,000 and so would run over
  // the end of a window that had not moved.
  while (l.Size() < 15300) l.Raw({0x8000, 0});
  // The line has 18 words of header and 8 of end points, so 768 - 26 extra words bring it to 768.
  l.Cell("A").Box(0, 0, 12, 16).Line(0, 0, 12, 16, 768 - 26);
  l.Cell("B").Box(0, 0, 12, 16).Line(0, 0, 0, 16);
  // Makes sure that the library is longer than 32000 bytes and cannot be read in one go.
  ASSERT_GT(l.Size() * 2, 32000);
  const std::string out = Output("window.fon");
  ASSERT_EQ(Compile(Write("big.cel", l.Bytes()), out), 0);
  const std::string b = Read(out);
  const std::vector<int16_t> g = Glyphs(b);
  const std::vector<int16_t> expected = {-9999, 0, 0, 95, 127, -9998, -9999, 0, 0, 0, 127, -9998, -9999};
  // A's line gives 95 and 127 as in a small library; words lost at the window's end would change
  // the values or stop the run.
  EXPECT_EQ(g, expected);
}

TEST_F(CellFontCompiler, TheSlotTargetKeepsCellPositionsAndScales) {
  Library l = TwoCells();
  const std::string library = Write("font20.cel", l.Bytes());
  FontSlot record;
  // No output path is given; slot 20 and a record take the place of the file.
  ASSERT_EQ(CompileCellFont(kInstance, library.c_str(), nullptr, "20", 1, 0, &message_, 20, &record), 0);
  const FontSlot& slot = Engine().display.font_table.slots[20];
  ASSERT_NE(record.glyphOffsets, nullptr);
  // The record and the slot share one table rather than holding a copy each, so a change through
  // either shows in both.
  EXPECT_EQ(record.glyphOffsets, slot.glyphOffsets);
  EXPECT_EQ(record.glyphData, nullptr) << "no strokes";
  EXPECT_EQ(record.defaultAdvance, 128);
  EXPECT_EQ(record.wideCodes, 0);
  // The word positions of the cell headers: the header block first.
  EXPECT_EQ(record.glyphOffsets['A'], 768);
  // For a slot the offsets are word positions of the cell headers in the library, not places in
  // glyph data. The characters' own scales are kept beside them, 1.0 for a code without a cell.
  EXPECT_GT(record.glyphOffsets['B'], record.glyphOffsets['A']);
  EXPECT_EQ(record.glyphOffsets['C'], -1);
  EXPECT_DOUBLE_EQ(record.characterScales['A'], 127.0 / 16);
  EXPECT_DOUBLE_EQ(record.characterScales['C'], 1.0);
  EXPECT_EQ(record.advanceWidths['A'], 95);
  EXPECT_EQ(record.lastAdvanceWidths['A'], 31);
}

TEST_F(CellFontCompiler, FailuresGiveTheirCodesAndLeaveNothingBehind) {
  const std::string good = Write("good.cel", TwoCells().Bytes());
  const std::string missing = Output("absent.cel");
  const std::string out = Output("out.fon");
  // Missing library before the number test.
  EXPECT_EQ(Compile(missing, out, ""), kCellFontLibraryNotOpened);
  EXPECT_EQ(message_, missing + "  No such file or directory");
  // The library is opened before the number is looked at, and the number is tested before the
  // output is created. That order decides which error is reported when several apply, and why a
  // refused number leaves no file.
  EXPECT_EQ(Compile(good, out, ""), kCellFontBadNumber);
  EXPECT_EQ(message_, "No font number keyed in");
  EXPECT_EQ(Compile(good, out, "300"), kCellFontBadNumber);
  EXPECT_EQ(message_, "Font number must be between 0 and 255");
  EXPECT_FALSE(fs::exists(out)) << "no file for a refused number";
  const std::string nowhere = Output("no-such-folder/out.fon");
  EXPECT_EQ(Compile(good, nowhere), kCellFontOutputNotCreated);
  EXPECT_EQ(message_.rfind(nowhere + "  ", 0), 0u) << message_;

  // A bad length stops the run; the file that was there stays as it was.
  std::ofstream(out, std::ios::binary) << "old font";
  Library bad = TwoCells();
  // The second word claims 800 further words, and none follow.
  bad.Raw({0x0300, 800});
  EXPECT_EQ(Compile(Write("bad.cel", bad.Bytes()), out), kCellFontBadLength);
  EXPECT_EQ(Read(out), "old font");
  // A cut library: the last element runs past the file's words.
  std::string cut = TwoCells().Bytes();
  // Six bytes are the end word and the last two words of B's line.
  cut.resize(cut.size() - 6);
  EXPECT_EQ(Compile(Write("cut.cel", cut), out), kCellFontBadLength);
  EXPECT_EQ(Read(out), "old font");
  // The names are collected after the failed runs to show that no working file, marked by .krt in
  // its name, is still in the folder.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(fonts_->Path())) left.push_back(e.path().filename().string());
  for (const std::string& name : left) EXPECT_EQ(name.find(".krt"), std::string::npos) << name;
}

// The font-import request compiles the library the default instance's dialog fields name, with
// their number and switches, and leaves the compiler's message in the first field.
TEST_F(CellFontCompiler, TheImportRequestRunsOnTheDefaultInstancesFields) {
  InstanceRecord* r = GetInstanceRecord(kDefaultInstance);
  ASSERT_NE(r, nullptr);
  const std::string missing = Output("absent.cel"), good = Write("import.cel", TwoCells().Bytes());
  struct Case {
    std::string library, number;
    int result;
    std::string message;
  };
  for (const Case& c : {Case{missing, "40", kCellFontLibraryNotOpened, missing + "  No such file or directory"},
                        Case{good, "", kCellFontBadNumber, "No font number keyed in"},
                        Case{good, "256", kCellFontBadNumber, "Font number must be between 0 and 255"}}) {
    // The fields are filled again for each case because the run overwrites the first one with its
    // message. The formatted copy cuts a long path to the field's size and ends it with a zero.
    std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", c.library.c_str());
    std::snprintf(r->DialogTexts[1].data(), r->DialogTexts[1].size(), "%s", c.number.c_str());
    EXPECT_EQ(RunFontCompiler(0), c.result) << c.message;
    EXPECT_EQ(std::string(r->DialogTexts[0].data()), c.message);
  }
}

// A read, write or rename that fails at any point: the run ends with its code, the target keeps
// what it held, and nothing of the run is left behind; a run that succeeds wrote the whole font.
TEST_F(CellFontCompiler, AFailingFileCallAtAnyPointLeavesTheTargetWhole) {
  const std::string library = Write("lib.cel", TwoCells().Bytes());
  const std::string out = Output("font42.fon");
  ASSERT_EQ(Compile(library, out), 0);
  const std::string whole = Read(out);
  // Each kind of file call is made to fail in turn, at its first use, then its second and so on.
  // Once n is greater than the number of such calls in a run, no fault strikes, the run succeeds
  // and the loop goes to the next kind.
  for (platform::FaultKind kind : {platform::FaultKind::kRead, platform::FaultKind::kWrite,
                                   platform::FaultKind::kRename, platform::FaultKind::kOpen}) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 100) << "a fault that never stops firing";
      // The old content is written again for each run, since a successful run of the previous kind
      // has replaced it.
      std::ofstream(out, std::ios::binary) << "old font";
      platform::FailNthCall(kind, n);
      const int rc = Compile(library, out);
      // Faults are cleared before anything is checked, so that they cannot strike the test's own
      // reading of the file.
      platform::ClearInjectedFaults();
      if (rc == 0) {
        EXPECT_EQ(Read(out), whole) << "a run that succeeds wrote the whole font, " << static_cast<int>(kind);
        break;
      }
      // The code depends on where the fault struck: on opening the library, on its elements or on
      // the output. Any of the three will do, as long as the target is untouched.
      EXPECT_TRUE(rc == kCellFontLibraryNotOpened || rc == kCellFontOutputNotCreated || rc == kCellFontBadLength)
          << static_cast<int>(kind) << " at " << n << ": " << rc;
      EXPECT_EQ(Read(out), "old font") << static_cast<int>(kind) << " at " << n;
    }
  }
  for (const auto& e : fs::directory_iterator(fonts_->Path()))
    EXPECT_EQ(e.path().filename().string().find(".krt"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace krt
