/*
 * Checks how LineStyleManager turns definition text into the LineStyleDefinition of its selected
 * entry, by three routes: a ".ls" file, a single line, and a block of memory. The fixture opens a
 * small design, selects a style and sets the style folder, because a reading needs a selected
 * entry to fill. Each test then feeds in text and looks at the entry's definition. A header line
 * has to come before components and repeat lengths, and flag lines are held until the next
 * component. The routes differ in how they cut lines and treat comments, so the same text can give
 * different results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/line_style_manager.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" as written, which the carriage return case depends on. The stream
// closes when the function returns, so the bytes are on disk before the manager opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A design of 10 sub units per master unit and 100 positional units per sub unit, whose master
// manager has style -1 "s" selected.
class LineStyleFiles : public test::EngineTest {
 protected:
  static constexpr int kInstance = 1;

  // The folder bears the test's name and is emptied first, so files of an earlier run cannot
  // satisfy a lookup. The design lies in the folder itself and the styles one level below, which
  // lets tests tell the two places apart.
  void SetUp() override {
    EngineTest::SetUp();
    dir_ = test::ScratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/styles");
    test::DesignBuilder b;
    // These units give the distances in the cases below: 2:5:50 is 2 + 5/10 + 50/(10 x 100) = 2.55
    // master units.
    b.WorkingUnits(10, 100, "mu", "su");
    b.EndWord();
    WriteFile(dir_ + "/design.dgn", b.Bytes());
    ASSERT_EQ(AllocateInstance(), kInstance);
    ASSERT_EQ(OpenInstance(kInstance, (dir_ + "/design.dgn").c_str(), kKindDgn2d, 0,
                           kFileModeReadOnly, nullptr),
              kInstance);
    ASSERT_EQ(PrepareActiveDesign(kInstance), 0);
    m_ = MasterLineStyleManager(kInstance);
    ASSERT_NE(m_, nullptr);
    // The name must be there before the style can be selected, and the selection decides which
    // entry receives the definition.
    m_->AddStyleName(-1, "s");
    ASSERT_EQ(m_->SelectStyle(-1), 0);
    SetLineStylePath(dir_ + "/styles");
  }
  // Reads the text as the style's ".ls" file; the definition it gave.
  const LineStyleDefinition* Read(const std::string& text) {
    // Each call overwrites the same file and reads into the same entry. The entry owns the result,
    // so use the pointer before the next call.
    WriteFile(dir_ + "/styles/s.ls", text);
    EXPECT_EQ(m_->ReadDefinitionFile("s"), 0);
    return m_->SelectedEntry()->Definition.get();
  }

  std::string dir_;
  LineStyleManager* m_ = nullptr;
};

// One text and the checks on what it gives. An ASSERT inside check leaves only that lambda, so the
// cases after it still run.
struct LinesCase {
  const char* what;
  std::string text;
  std::function<void(const LineStyleDefinition&)> check;
};

TEST_F(LineStyleFiles, LinesOfADefinitionFile) {
  const LinesCase cases[] = {
      {"comments, blank lines and blanks before the kind",
       "! a comment\n\n   \t\n  0 \"two words\"\n\t 7 10\n!7 99\n",
       [](const LineStyleDefinition& d) {
         // The kind is the first token after any blanks or tabs. Had "!7 99" been read as a repeat
         // length, it would have replaced the 10.
         EXPECT_EQ(d.Name, "two words");
         EXPECT_EQ(d.RepeatLength, 10);
         EXPECT_TRUE(d.Components.empty()) << "a header and a repeat length only";
       }},
      {"a distance of master and sub units", "0 \"units\"\n7 1:5\n",
       [](const LineStyleDefinition& d) { EXPECT_DOUBLE_EQ(d.RepeatLength, 1.5); }},
      {"three fields", "0 \"units\"\n7 2:5:50\n",
       [](const LineStyleDefinition& d) { EXPECT_DOUBLE_EQ(d.RepeatLength, 2.55); }},
      {"end and once flags for the next component only",
       "0 \"flags\"\n6\n3 0 0 -1 -1 1 100 50 0 10 20\n8\n1 0 0 -1 -1 1 0 0\n1 0 0 -1 -1 1 0 0\n",
       [](const LineStyleDefinition& d) {
         ASSERT_EQ(d.Components.size(), 3u);
         EXPECT_EQ(d.Components[0].Flags, ls_kind::kEllipse | kEndComponent);
         EXPECT_EQ(d.Components[1].Flags, ls_kind::kPattern | kOnceComponent);
         EXPECT_EQ(d.Components[2].Flags, ls_kind::kPattern);
       }},
      {"a filled ellipse", "0 \"e\"\n3 0 0 -1 -1 1 100 50 0 10 20\n",
       [](const LineStyleDefinition& d) {
         // After the kind come style, second, colour, weight, fill, the two radii, rotation and
         // the x and y offsets.
         ASSERT_EQ(d.Components.size(), 1u);
         const LineStyleComponent& c = d.Components[0];
         EXPECT_EQ(c.Kind(), ls_kind::kEllipse);
         EXPECT_EQ(c.Style, 0);
         EXPECT_EQ(c.Second, 0);
         EXPECT_EQ(c.Colour, -1);
         EXPECT_EQ(c.Weight, -1);
         EXPECT_EQ(c.Fill, 1);
         EXPECT_EQ(c.PrimaryRadius, 100);
         EXPECT_EQ(c.SecondaryRadius, 50);
         EXPECT_EQ(c.Rotation, 0);
         EXPECT_EQ(c.XOffset, 10);
         EXPECT_EQ(c.YOffset, 20);
       }},
      {"an arc", "0 \"a\"\n4 2 7 5 3 45.5 -90 8 4 30 1 2\n",
       [](const LineStyleDefinition& d) {
         // An arc has no fill: its start and sweep angles stand where the ellipse has that one
         // field, and the rest follows in the same order.
         ASSERT_EQ(d.Components.size(), 1u);
         const LineStyleComponent& c = d.Components[0];
         EXPECT_EQ(c.Kind(), ls_kind::kArc);
         EXPECT_EQ(c.Style, 2);
         EXPECT_EQ(c.Second, 7);
         EXPECT_EQ(c.Colour, 5);
         EXPECT_EQ(c.Weight, 3);
         EXPECT_EQ(c.StartAngle, 45.5);
         EXPECT_EQ(c.SweepAngle, -90);
         EXPECT_EQ(c.PrimaryRadius, 8);
         EXPECT_EQ(c.SecondaryRadius, 4);
         EXPECT_EQ(c.Rotation, 30);
         EXPECT_EQ(c.XOffset, 1);
         EXPECT_EQ(c.YOffset, 2);
       }},
      {"a pattern and a shape keep their smallest x",
       "0 \"p\"\n1 0 0 -1 -1 3 5 0 -2 1 4 0\n2 1 0 7 2 1 2 3 3 6 0\n",
       [](const LineStyleDefinition& d) {
         // The count 3 is followed by the pairs (5,0), (-2,1) and (4,0). A shape has its fill
         // before the count, so "1 2 3 3 6 0" is fill 1 and two vertices, (3,3) and (6,0).
         ASSERT_EQ(d.Components.size(), 2u);
         const LineStyleComponent& p = d.Components[0];
         ASSERT_EQ(p.Vertices.size(), 3u);
         EXPECT_EQ(p.Vertices[1].x, -2);
         EXPECT_EQ(p.Vertices[1].y, 1);
         EXPECT_EQ(p.SmallestX, -2);
         const LineStyleComponent& s = d.Components[1];
         EXPECT_EQ(s.Kind(), ls_kind::kShape);
         EXPECT_EQ(s.Fill, 1);
         ASSERT_EQ(s.Vertices.size(), 2u);
         EXPECT_EQ(s.SmallestX, 3);
       }},
      {"texts: the quotes dropped, a bare three-letter token keeps its middle letter",
       "0 \"t\"\n5 0 0 -1 -1 1 2 9 3 4 7 2 \"dash\"\n5 0 0 -1 -1 0 0 0 1 1 0 0 abc\n"
       "51 0 0 -1 -1 0 0 0 1 1 0 0 3 0.25 \"q\"\n5 0 0 -1 -1 0 0 0 1 1 0 0 \"abcdefghijklmnopq\"\n",
       [](const LineStyleDefinition& d) {
         ASSERT_EQ(d.Components.size(), 4u);
         const LineStyleComponent& t = d.Components[0];
         EXPECT_EQ(t.Kind(), ls_kind::kText);
         EXPECT_EQ(t.XOffset, 1);
         EXPECT_EQ(t.YOffset, 2);
         EXPECT_EQ(t.Third, 9);
         EXPECT_EQ(t.CharWidth, 3);
         EXPECT_EQ(t.CharHeight, 4);
         EXPECT_EQ(t.Font, 7);
         EXPECT_EQ(t.Justification, 2);
         EXPECT_EQ(t.CountLimit, 0);
         EXPECT_EQ(t.Text, "dash");
         // The first and last characters go whether or not they are quotes, so abc leaves b.
         EXPECT_EQ(d.Components[1].Text, "b");
         EXPECT_EQ(d.Components[2].Kind(), ls_kind::kText);
         // Kind 51 is stored as a text too, but has a count limit and a spacing fraction ahead of
         // the string.
         EXPECT_EQ(d.Components[2].CountLimit, 3);
         EXPECT_EQ(d.Components[2].SpacingFraction, 0.25);
         EXPECT_EQ(d.Components[2].Text, "q");
         // Of the 17 letters, 14 are kept.
         EXPECT_EQ(d.Components[3].Text, "abcdefghijklmn");
       }},
      {"components and repeat lengths before the first header are ignored",
       "7 5\n1 0 0 -1 -1 1 0 0\n0 \"late\"\n3 0 0 -1 -1 0 1 1 0 0 0\n",
       [](const LineStyleDefinition& d) {
         EXPECT_EQ(d.Name, "late");
         EXPECT_EQ(d.RepeatLength, 0);
         ASSERT_EQ(d.Components.size(), 1u);
         EXPECT_EQ(d.Components[0].Kind(), ls_kind::kEllipse);
       }},
      {"a second header replaces the first definition",
       "0 \"first\"\n7 3\n1 0 0 -1 -1 1 0 0\n0 \"second\"\n",
       [](const LineStyleDefinition& d) {
         EXPECT_EQ(d.Name, "second");
         EXPECT_EQ(d.RepeatLength, 0);
         EXPECT_TRUE(d.Components.empty());
       }},
      {"other kinds and missing tokens", "0 \"short\"\n9 1 2 3\n3 1\n",
       [](const LineStyleDefinition& d) {
         // The line of kind 9 adds nothing. "3 1" gives only the style, and the fields without a
         // token read as 0, so the colour is 0 and not -1.
         ASSERT_EQ(d.Components.size(), 1u);
         const LineStyleComponent& e = d.Components[0];
         EXPECT_EQ(e.Kind(), ls_kind::kEllipse);
         EXPECT_EQ(e.Style, 1);
         EXPECT_EQ(e.Colour, 0);
         EXPECT_EQ(e.PrimaryRadius, 0);
       }},
      {"numbers are cut after 15 characters",
       "0 \"cut\"\n7 1234567890123456789\n3 0 0 -1 -1 1 12345678901234567 0.12345678901234567 0 0 0\n",
       [](const LineStyleDefinition& d) {
         // The point counts as a character: "0." and 13 decimals make up the 15.
         EXPECT_DOUBLE_EQ(d.RepeatLength, 123456789012345.0);
         ASSERT_EQ(d.Components.size(), 1u);
         EXPECT_DOUBLE_EQ(d.Components[0].PrimaryRadius, 123456789012345.0);
         EXPECT_DOUBLE_EQ(d.Components[0].SecondaryRadius, 0.1234567890123);
       }},
      {"a name of more than 64 characters", "0 \"" + std::string(70, 'n') + "\"\n",
       [](const LineStyleDefinition& d) { EXPECT_EQ(d.Name, std::string(64, 'n')); }},
      {"a line of over 174 characters is read as pieces",
       "0 \"pieces\"\n7 " + std::string(170, ' ') + "25" + "3 0 0 -1 -1 1 4 4 0 0 0\n",
       [](const LineStyleDefinition& d) {
         // "7 ", 170 blanks and "25" are exactly 174 characters, so the cut falls just before the
         // 3 that starts the ellipse. Without it the length would read as 253.
         EXPECT_EQ(d.RepeatLength, 25) << "the first piece keeps its last character";
         ASSERT_EQ(d.Components.size(), 1u) << "the rest is a line of its own";
         EXPECT_EQ(d.Components[0].PrimaryRadius, 4);
       }},
      {"carriage returns before the line ends", "0 \"crlf\"\r\n7 8\r\n",
       [](const LineStyleDefinition& d) {
         EXPECT_EQ(d.Name, "crlf");
         EXPECT_EQ(d.RepeatLength, 8);
       }},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LineStyleDefinition* d = Read(c.text);
    ASSERT_NE(d, nullptr);
    c.check(*d);
  }
}

TEST_F(LineStyleFiles, ParseDefinitionLineAddsToTheDefinitionBeingRead) {
  m_->ParseDefinitionLine("3 0 0 -1 -1 1 100 50 0 10 20");
  EXPECT_EQ(m_->SelectedEntry()->Definition, nullptr) << "no header yet";
  m_->ParseDefinitionLine("0 \"direct\"");
  m_->ParseDefinitionLine("6");
  // The count 2 takes the pairs (0,0) and (5,5), and the token after them is ignored. The end flag
  // of the line before is still pending, as the manager keeps it between calls.
  m_->ParseDefinitionLine("2 0 0 -1 -1 1 2 0 0 5 5 extra");
  const LineStyleDefinition* d = m_->SelectedEntry()->Definition.get();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Name, "direct");
  ASSERT_EQ(d->Components.size(), 1u);
  EXPECT_EQ(d->Components[0].Flags, ls_kind::kShape | kEndComponent);
  // A pattern keeps 50 vertices (a line this long comes only from memory: a file reads it in
  // pieces).
  std::string many = "1 0 0 -1 -1 52";
  // The x values run from 100 down to 49. The 50th is 51, so a smallest x of 49 would mean that
  // the last two pairs had been read.
  for (int i = 0; i < 52; ++i) many += " " + std::to_string(100 - i) + " 1";
  m_->ParseDefinitionLine(many);
  ASSERT_EQ(d->Components.size(), 2u);
  ASSERT_EQ(d->Components[1].Vertices.size(), 50u);
  EXPECT_EQ(d->Components[1].SmallestX, 51) << "the pairs after the 50th are not read";
  EXPECT_EQ(d->Components[1].Flags, ls_kind::kPattern) << "the end flag went with the shape";
  // A reading starts afresh: a file's components need a header of their own.
  WriteFile(dir_ + "/styles/s.ls", "1 0 0 -1 -1 1 0 0\n");
  // Without a header the file still reads with result 0, but its pattern is dropped and the
  // earlier definition stays as it was.
  EXPECT_EQ(m_->ReadDefinitionFile("s"), 0);
  EXPECT_EQ(d->Components.size(), 2u);
}

TEST_F(LineStyleFiles, ParseDefinitionTextReadsMemory) {
  const std::string text =
      "0 \"memory\"\r\n7 4\r\n!xy\n6\n3 0 0 -1 -1 1 100 50 0 10 20\n" + std::string(600, ' ') + "7 9\n"
      "2 0 0 -1 -1 0 1 3 3";
  EXPECT_EQ(m_->ParseDefinitionText(text.data(), static_cast<int>(text.size())), 0);
  const LineStyleDefinition* d = m_->SelectedEntry()->Definition.get();
  ASSERT_NE(d, nullptr);
  // "!xy" has no comment test: it reads as a header of kind 0 named by the rest of the line, so
  // it replaces "memory"; "6" is too short to count as a line; a line is cut after 511
  // characters, which leaves blanks only, and a line without a token says nothing.
  EXPECT_EQ(d->Name, "");
  // Zero shows two things: the 4 went with "memory", and "7 9" lay beyond the cut after 600
  // blanks.
  EXPECT_EQ(d->RepeatLength, 0);
  ASSERT_EQ(d->Components.size(), 2u);
  // In a file the same "6" line would have set the end flag on this ellipse.
  EXPECT_EQ(d->Components[0].Flags, ls_kind::kEllipse);
  EXPECT_EQ(d->Components[1].Kind(), ls_kind::kShape);
  ASSERT_EQ(d->Components[1].Vertices.size(), 1u) << "the last line needs no line feed";
  EXPECT_EQ(d->Components[1].Vertices[0].x, 3);
  // Null text counts as nothing to read, with result 0, even when the length says 5.
  EXPECT_EQ(m_->ParseDefinitionText(nullptr, 5), 0);
}

TEST_F(LineStyleFiles, WhereADefinitionFileIsFound) {
  // The refused names ../up and styles/Dash would lead to files that exist, from the style folder
  // and the design's folder respectively. Their failure therefore comes from the name and not from
  // a missing file.
  WriteFile(dir_ + "/beside.ls", "0 \"beside\"\n");
  WriteFile(dir_ + "/styles/Dash.ls", "0 \"dash\"\n");
  WriteFile(dir_ + "/up.ls", "0 \"up\"\n");
  struct Case {
    const char* name;
    int result;
    const char* definition;  // the name the definition read has, "" for none
  };
  const Case cases[] = {
      {"beside", 0, "beside"},  {"<Dash>", 0, "dash"},
      {"missing", kDefinitionNotRead, ""}, {"../up", kDefinitionNotRead, ""},
      {"<..>/up", kDefinitionNotRead, ""}, {"styles/Dash", kDefinitionNotRead, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since a failed read would otherwise show the definition of the case
    // before.
    m_->SelectedEntry()->Definition.reset();
    EXPECT_EQ(m_->ReadDefinitionFile(c.name), c.result);
    const LineStyleDefinition* d = m_->SelectedEntry()->Definition.get();
    EXPECT_EQ(d ? d->Name : "", c.definition);
  }
  // No style 99 was added, so nothing is selected, and the name that was found above now fails.
  m_->SelectStyle(99);
  EXPECT_EQ(m_->ReadDefinitionFile("beside"), kDefinitionNotRead) << "no entry to read into";
}

}  // namespace
}  // namespace krt
