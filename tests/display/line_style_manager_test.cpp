/*
 * Tests the table that pairs line style names with numbers, both in memory and as blocks in a
 * design file. The usual course is to write a small design into a scratch directory, open it as
 * instance 1, name a style and read the file's words back from disk. The helpers at the top decode
 * the blocks themselves, so the engine's reader is not asked to confirm its own writer. A new name
 * is accepted only when a ".ls" file for it can be found, which is why tests create such files and
 * set the style path first. The last two tests feed hand-built blocks to managers without a
 * design.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_codes.h"
#include "engine/display/line_style_manager.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace fs = std::filesystem;
// The engine's class; the suite takes its name.
using Manager = ::krt::LineStyleManager;

using test::NameTableBlock;
using Entries = test::StyleNames;

// Replaces whatever the file held. Binary mode keeps the bytes as given, and the stream closes on
// return, so the data is written out before the engine opens the file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads from disk and not through the engine, so it shows what has been written while the design
// is still open. The words are copied in host order, which fits the file on a little-endian
// machine, and an odd last byte is dropped.
std::vector<uint16_t> FileWords(const std::string& path) {
  std::string bytes = test::ReadWholeFile(path);
  std::vector<uint16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  return words;
}

// The positions of the name-table blocks of a design file's words.
std::vector<size_t> BlocksOf(const std::vector<uint16_t>& w) {
  std::vector<size_t> blocks;
  // Word 1 of an element counts the words after it, so an element spans that count plus 2; a
  // name-table block with 758 there is 760 words long. The walk ends at the 0xFFFF end word, and
  // the size test keeps both header words inside the vector if there is none.
  for (size_t p = 0; p + 1 < w.size() && w[p] != 0xFFFF; p += w[p + 1] + 2u)
    if (w[p] == 0x4217) blocks.push_back(p);
  return blocks;
}

// The entries a block's bytes hold, as another reader would list them.
Entries EntriesOf(const std::vector<uint16_t>& w, size_t block) {
  std::vector<uint8_t> b(name_table::kBlockBytes);
  // Copies a whole block, so the position passed must have kBlockBytes bytes behind it.
  std::memcpy(b.data(), &w[block], b.size());
  Entries out;
  // Entries start at byte 40 and lie back to back: a 32-bit number, the name, a NUL. "Dash" takes
  // 4 + 4 + 1 = 9 bytes, so the next number begins at 49, an odd address, and is put together byte
  // by byte.
  for (size_t at = 40; at + 4 <= b.size();) {
    // The top byte is widened to unsigned before the shift, because 0xFF shifted by 24 does not
    // fit an int; FF FF FF FF comes out as -1.
    int32_t n = static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24);
    // The unused rest of a block is zero and reads as number 0, which ends the list.
    if (n == 0) break;
    std::string name(reinterpret_cast<const char*>(&b[at + 4]));
    out.emplace_back(n, name);
    at += 4 + name.size() + 1;
  }
  return out;
}

// Gives each test its own directory and opens designs as instance 1. The name hides the engine's
// class inside this namespace, so tests write Manager for the class under test. Master() is null
// until a table has been read or a style named; Linkage() and Number() use it unchecked and are
// meant for after that point.
class LineStyleManager : public test::EngineTest {
 protected:
  static constexpr int kInstance = 1;

  void SetUp() override {
    EngineTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = test::ScratchDir() + "/" + info->name();
    // Files left from an earlier run could supply styles that a test expects to be missing, so the
    // directory is emptied first.
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/styles");
    styles_ = dir_ + "/styles";
  }

  // A 2D design of 10 SU per MU and 100 UORs per SU with the given words after the header.
  std::string WriteDesign(const std::string& name, const std::vector<std::vector<uint16_t>>& blocks) {
    test::DesignBuilder b;
    b.WorkingUnits(10, 100, "mu", "su");
    b.Line2d(0, 0, 1000, 1000);
    // The extra blocks go between the line and the end word, so the end word stays the last word
    // of the file.
    for (const auto& block : blocks) b.Raw(block);
    b.EndWord();
    std::string path = dir_ + "/" + name;
    WriteFile(path, b.Bytes());
    return path;
  }
  // Fails unless the instance allocated is number 1, so an earlier one has to be closed first.
  // Opening and preparing together bring the design's name table into a manager, which tests use
  // straight after this call.
  bool Open(const std::string& path, int mode = kFileModeReadWrite) {
    if (AllocateInstance() != kInstance) return false;
    return OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, mode, nullptr) == kInstance &&
           PrepareActiveDesign(kInstance) == 0;
  }
  // A failed ASSERT leaves only this helper and not the test that called it, so a caller should
  // check Master() before using it.
  void Reopen(const std::string& path, int mode = kFileModeReadWrite) {
    CloseInstance(kInstance);
    ASSERT_TRUE(Open(path, mode));
  }
  // A definition file of the style in the line-style directory (or the given one).
  void StyleFile(const std::string& name, const std::string& in = "") {
    // A header and a repeat length of 10, with nothing to draw, are enough for the style to be
    // found and loaded.
    WriteFile((in.empty() ? styles_ : in) + "/" + name + ".ls", "0 \"" + name + "\"\n7 10\n");
  }
  InstanceRecord* Record() { return GetInstanceRecord(kInstance); }
  Manager* Master() {
    AttachedFileNode* node = Record() ? Record()->AttachedFiles : nullptr;
    return node ? node->LineStyles : nullptr;
  }
  // An empty result means that GetActiveLinkage wrote no words, as is the case while no style has
  // been made active.
  std::vector<uint16_t> Linkage() {
    uint16_t words[8] = {};
    int n = Master()->GetActiveLinkage(words);
    return {words, words + n};
  }
  // Gives 0 for a name the table does not hold, so a 0 in a failed comparison can simply mean a
  // missing name.
  int32_t Number(const std::string& name) {
    int32_t n = 0;
    return Master()->FindStyleNumber(name, &n) == 0 ? n : 0;
  }

  std::string dir_, styles_;
};

TEST_F(LineStyleManager, RealFilesNameCableTeleAndANewNameGetsTheNextNumber) {
  for (const char* file : {"samp7.dgn", "smalltest.dgn", "x.dgn"}) {
    SCOPED_TRACE(file);
    KRT_REQUIRE_TESTDATA(path, std::string("dgn-v7/") + file);
    // The sample itself is opened read-only; the naming further down works on a copy.
    ASSERT_TRUE(Open(path, kFileModeReadOnly));
    ASSERT_NE(Master(), nullptr) << "the scan makes the node's manager";
    int32_t number = 0;
    EXPECT_EQ(Master()->FindStyleNumber("{ Cable / Tele }", &number), 0);
    EXPECT_EQ(number, -5);
    EXPECT_EQ(Master()->GetStyleCount(), 1);
    std::string name;
    EXPECT_EQ(Master()->GetStyleNameByNumber(-5, &name), 0);
    EXPECT_EQ(name, "{ Cable / Tele }");
    EXPECT_EQ(Master()->FindStyleNumber("{ cable / tele }", &number), kStyleNameNotFound);
    CloseInstance(kInstance);

    std::string copy = dir_ + "/" + file;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so a write-protected sample would give a
    // copy that cannot be opened for writing.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    StyleFile("Fibre");
    SetLineStylePath(styles_);
    ASSERT_TRUE(Open(copy));
    EXPECT_EQ(SetActiveLineStyle(kInstance, "Fibre"), 0);
    EXPECT_EQ(Number("Fibre"), -6);
    std::vector<uint16_t> w = FileWords(copy);
    std::vector<size_t> blocks = BlocksOf(w);
    ASSERT_EQ(blocks.size(), 1u) << "the table the file holds takes the name";
    EXPECT_EQ(EntriesOf(w, blocks[0]), (Entries{{-5, "{ Cable / Tele }"}, {-6, "Fibre"}}));
    // Word 19 holds the number of entry bytes in use: 4 + 16 + 1 = 21 for the 16-character name
    // already there and 4 + 5 + 1 = 10 for "Fibre".
    EXPECT_EQ(w[blocks[0] + 19], 21 + 10);
    CloseInstance(kInstance);
  }
}

TEST_F(LineStyleManager, SetActiveLineStyleTellsStandardStylesFromNames) {
  ASSERT_TRUE(Open(WriteDesign("active.dgn", {})));
  SetLineStylePath(styles_);
  StyleFile("07");
  StyleFile("Dash");
  FileSettings* s = Record()->Settings;
  struct Case {
    const char* text;
    int result;
    int style;  // the active standard style afterwards
    int custom;
    std::vector<uint16_t> linkage;  // of the master's manager afterwards
  };
  // The rows build on each other, each starting from the state the one before left, so their order
  // matters. "5" picks a standard style, while "07" is looked up as a name because of its leading
  // zero. Linkage words 2 and 3 are the style number, low word first: -2 is 0xFFFE, 0xFFFF. The
  // second "07" finds its number -1 again instead of taking a new one.
  const Case cases[] = {
      {"5", 0, 5, 0, {}},
      {"8", kStyleFileNotFound, 5, 0, {}},  // a name: there is no 8.ls
      {"07", 0, 5, 1, {0x1003, 0x79F9, 0xFFFF, 0xFFFF}},
      {"Dash", 0, 5, 1, {0x1003, 0x79F9, 0xFFFE, 0xFFFF}},
      {"0", 0, 0, 0, {0x1003, 0x79F9, 0xFFFE, 0xFFFF}},  // the linkage stays in the manager
      {"07", 0, 0, 1, {0x1003, 0x79F9, 0xFFFF, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SetActiveLineStyle(kInstance, c.text), c.result);
    EXPECT_EQ(s->ActiveStyle, c.style);
    EXPECT_EQ(s->CustomLineStyle, c.custom);
    // The design starts without a manager, and a missing one counts as an empty linkage in the
    // first rows.
    EXPECT_EQ(Master() ? Linkage() : std::vector<uint16_t>{}, c.linkage);
  }
  std::string name;
  Master()->GetActiveStyleName(&name);
  EXPECT_EQ(name, "07");

  // While the flag is set a new line carries the linkage behind its own words.
  ElementChain chain;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &chain, {0, 0, 0}, {5, 5, 0}), 0);
  const uint16_t* e = LinkElement(&chain);
  // Word 1 leaves out the first two words, hence the 2. A plain line is 26 words here and the
  // linkage adds 4, which makes the 30 asserted before the slice is taken.
  int words = e[1] + 2;
  ASSERT_GE(words, 30);
  EXPECT_EQ(std::vector<uint16_t>(e + words - 4, e + words), (std::vector<uint16_t>{0x1003, 0x79F9, 0xFFFF, 0xFFFF}));
  // Besides the added words, the element has to show bit 0x0800 in word 16.
  EXPECT_EQ(e[16] & 0x0800, 0x0800);
  // A standard style clears the flag, so the next line gets no linkage although the manager still
  // holds one.
  SetActiveLineStyle(kInstance, "3");
  ElementChain plain;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &plain, {0, 0, 0}, {5, 5, 0}), 0);
  EXPECT_EQ(LinkElement(&plain)[1] + 2, 26);
}

TEST_F(LineStyleManager, TheFirstNameOfAFileAppendsABlockAndLaterNamesFollowInIt) {
  std::string path = WriteDesign("first.dgn", {});
  ASSERT_TRUE(Open(path));
  // The index of the end word is where the appended block will start; a new end word then follows
  // the block.
  size_t old_end = FileWords(path).size() - 1;
  SetLineStylePath(styles_);
  StyleFile("Dash");
  StyleFile("Dot");
  EXPECT_EQ(Master(), nullptr) << "no table, no manager until a style is named";
  ASSERT_EQ(SetActiveLineStyle(kInstance, "Dash"), 0);
  std::vector<uint16_t> w = FileWords(path);
  ASSERT_EQ(w.size(), old_end + 760 + 1);
  std::vector<uint16_t> head(w.begin() + old_end, w.begin() + old_end + 20);
  // 758 words follow the second one, which makes 760 words or 1,520 bytes, and 744 is that 760
  // less 16. The closing 9 is the space "Dash" uses: 4 + 4 + 1.
  EXPECT_EQ(head, (std::vector<uint16_t>{0x4217, 758, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF,
                                          0xFFFF, 0xFFFF, 0xFFFF, 1, 744, 0x0700, 0, 0, 9}));
  // Byte 40: the int32 -1 little-endian, "Dash", a NUL; the rest of the block is zero.
  const uint16_t entry[5] = {0xFFFF, 0xFFFF, 'D' | 'a' << 8, 's' | 'h' << 8, 0};
  // The 9 bytes fill four and a half words, so the fifth word holds the NUL and one zero byte.
  EXPECT_EQ(std::vector<uint16_t>(w.begin() + old_end + 20, w.begin() + old_end + 25),
            std::vector<uint16_t>(entry, entry + 5));
  for (size_t k = old_end + 25; k < old_end + 760; ++k) ASSERT_EQ(w[k], 0) << k;
  EXPECT_EQ(w.back(), 0xFFFF);

  ASSERT_EQ(SetActiveLineStyle(kInstance, "Dot"), 0);
  EXPECT_EQ(Number("Dot"), -2);
  w = FileWords(path);
  EXPECT_EQ(EntriesOf(w, old_end), (Entries{{-1, "Dash"}, {-2, "Dot"}}));
  // "Dot" adds 4 + 3 + 1 = 8 bytes to the 9 in use, in the same block at the same position.
  EXPECT_EQ(w[old_end + 19], 9 + 8);

  // A name already in the table writes nothing.
  std::string before = test::ReadWholeFile(path);
  ASSERT_EQ(SetActiveLineStyle(kInstance, "Dash"), 0);
  EXPECT_EQ(Master()->ActiveStyleNumber(), -1);
  EXPECT_EQ(test::ReadWholeFile(path), before);
  EXPECT_EQ(Master()->GetStyleCount(), 2);
}

TEST_F(LineStyleManager, NumbersFollowTheLowestOfTheFilesTable) {
  std::string path = WriteDesign("seven.dgn", {NameTableBlock({{-3, "Three"}, {-7, "Seven"}, {4, "Four"}})});
  ASSERT_TRUE(Open(path));
  SetLineStylePath(styles_);
  StyleFile("Eight");
  ASSERT_EQ(SetActiveLineStyle(kInstance, "Eight"), 0);
  // The lowest number decides, not the last entry or the count: -7 - 1 = -8. The gap from -4 to -6
  // stays unfilled, and the positive 4 has no influence.
  EXPECT_EQ(Number("Eight"), -8);
  std::vector<uint16_t> w = FileWords(path);
  ASSERT_EQ(BlocksOf(w).size(), 1u);
  EXPECT_EQ(EntriesOf(w, BlocksOf(w)[0]),
            (Entries{{-3, "Three"}, {-7, "Seven"}, {4, "Four"}, {-8, "Eight"}}));
}

TEST_F(LineStyleManager, ANameThatDoesNotFitStartsASecondBlockAndARescanReadsBoth) {
  // 40 + used + name + 5 + 4 must fit the block's 1,520 bytes: "Next" fits behind a first name
  // of 1,462 characters and not behind one of 1,463.
  for (int first : {1462, 1463}) {
    SCOPED_TRACE(first);
    std::string path = WriteDesign("full" + std::to_string(first) + ".dgn",
                                   {NameTableBlock({{-1, std::string(static_cast<size_t>(first), 'x')}})});
    ASSERT_TRUE(Open(path));
    SetLineStylePath(styles_);
    StyleFile("Next");
    ASSERT_EQ(SetActiveLineStyle(kInstance, "Next"), 0);
    std::vector<uint16_t> w = FileWords(path);
    std::vector<size_t> blocks = BlocksOf(w);
    // A first name of 1,462 characters uses 4 + 1,462 + 1 = 1,467 bytes, and 40 + 1,467 + 4 + 5 +
    // 4 is exactly 1,520. One character more makes 1,521, so a second block is started. The 5
    // stands for the new entry's number and NUL, the last 4 for the closing zero.
    ASSERT_EQ(blocks.size(), first == 1462 ? 1u : 2u);
    // back() is the only block in the first case and the appended one in the second. Numbering
    // runs on across blocks, so the second block begins with -2.
    EXPECT_EQ(EntriesOf(w, blocks.back()).back(), (std::pair<int32_t, std::string>{-2, "Next"}));
    // After closing and opening again, the count and numbers below have to come from the blocks on
    // disk.
    Reopen(path);
    ASSERT_NE(Master(), nullptr);
    EXPECT_EQ(Master()->GetStyleCount(), 2);
    EXPECT_EQ(Number("Next"), -2);
    EXPECT_EQ(Number(std::string(static_cast<size_t>(first), 'x')), -1);
    CloseInstance(kInstance);
  }
}

TEST_F(LineStyleManager, WithoutAStyleFileNothingChanges) {
  std::string path = WriteDesign("missing.dgn", {});
  ASSERT_TRUE(Open(path));
  SetLineStylePath(styles_);
  StyleFile("Dash");
  ASSERT_EQ(SetActiveLineStyle(kInstance, "Dash"), 0);
  std::string before = test::ReadWholeFile(path);
  // The failed load does leave one trace: the active name comes back empty, while the linkage, the
  // active number and the table are still those of "Dash".
  EXPECT_EQ(Master()->LoadStyle("Missing"), kStyleFileNotFound);
  // Starts as "x" so that the empty result shows the string was really overwritten.
  std::string name = "x";
  Master()->GetActiveStyleName(&name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(Linkage(), (std::vector<uint16_t>{0x1003, 0x79F9, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(Master()->ActiveStyleNumber(), -1);
  EXPECT_EQ(Master()->GetStyleCount(), 1);
  EXPECT_EQ(test::ReadWholeFile(path), before);
}

TEST_F(LineStyleManager, AReadOnlyDesignTakesNoNewName) {
  std::string path = WriteDesign("readonly.dgn", {NameTableBlock({{-1, "Old"}})});
  ASSERT_TRUE(Open(path, kFileModeReadOnly));
  SetLineStylePath(styles_);
  // Both definitions exist, so the refusal of "New" comes from the read-only design and not from a
  // missing file.
  StyleFile("New");
  StyleFile("Old");
  std::string before = test::ReadWholeFile(path);
  EXPECT_EQ(SetActiveLineStyle(kInstance, "New"), kNoWritableFile);
  EXPECT_EQ(Record()->Settings->CustomLineStyle, 0);
  // The table in memory has not taken the name either, so it still agrees with the file after the
  // refused write.
  EXPECT_EQ(Master()->FindStyleNumber("New", nullptr), kStyleNameNotFound);
  // A name the table already holds needs no write.
  EXPECT_EQ(SetActiveLineStyle(kInstance, "Old"), 0);
  EXPECT_EQ(Record()->Settings->CustomLineStyle, 1);
  EXPECT_EQ(test::ReadWholeFile(path), before);
}

TEST_F(LineStyleManager, ATableOfAnotherFileGetsItsNewNamesInTheWriteFile) {
  std::string other = WriteDesign("other.dgn", {NameTableBlock({{-4, "Four"}})});
  std::string path = WriteDesign("write.dgn", {});
  ASSERT_TRUE(Open(path));
  std::string other_before = test::ReadWholeFile(other);
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", other.c_str());
  FileBlock* record = nullptr;
  // Results up to kOpenNew count as opened. The other file comes in read-only beside the design
  // that instance 1 can write.
  ASSERT_LE(OpenFileAndGetRecord(kInstance, name, kFileModeReadOnly, 0, 0, &record), kOpenNew);
  std::vector<uint16_t> block = NameTableBlock({{-4, "Four"}});
  // The block's word position is handed over together with the other file's record, so the table's
  // location lies outside the write file.
  size_t at = BlocksOf(FileWords(other))[0];
  // The design just opened holds no table and so has no manager yet; this call supplies one.
  Manager* m = MasterLineStyleManager(kInstance);
  ASSERT_NE(m, nullptr);
  m->LoadNameTable(record, static_cast<int32_t>(at), reinterpret_cast<const uint8_t*>(block.data()),
                   static_cast<int>(block.size() * 2));

  ASSERT_EQ(m->AddNameToTable("Five"), 0);
  EXPECT_EQ(test::ReadWholeFile(other), other_before) << "the found file is never written";
  std::vector<uint16_t> w = FileWords(path);
  ASSERT_EQ(BlocksOf(w).size(), 1u);
  // The new block holds the new name alone, yet its number continues from the -4 read out of the
  // other file.
  EXPECT_EQ(EntriesOf(w, BlocksOf(w)[0]), (Entries{{-5, "Five"}}));
  ASSERT_EQ(m->AddNameToTable("Six"), 0);
  w = FileWords(path);
  ASSERT_EQ(BlocksOf(w).size(), 1u) << "the new block is the location now";
  EXPECT_EQ(EntriesOf(w, BlocksOf(w)[0]), (Entries{{-5, "Five"}, {-6, "Six"}}));
}

TEST_F(LineStyleManager, StyleFilesAreLookedForInThePathThenTheFontDirectoryThenBesideTheDesign) {
  std::string path = WriteDesign("order.dgn", {});
  ASSERT_TRUE(Open(path));
  fs::create_directories(dir_ + "/fonts");
  StyleFile("InPath");
  StyleFile("InFonts", dir_ + "/fonts");
  StyleFile("Beside", dir_);
  const char* old = std::getenv("FONTPATH");
  // Copied at once, because setenv may invalidate the string that getenv returned. The old pointer
  // is used later just to tell whether the variable was set.
  std::string kept = old ? old : "";
  ::setenv("FONTPATH", (dir_ + "/fonts").c_str(), 1);
  struct Case {
    std::string path;
    const char* name;
    int result;
  };
  // The font directory is searched only while the style path is empty: with the path set,
  // "InFonts" is not found. The design's own directory comes last either way. A slash at the end
  // of the path makes no difference.
  const Case cases[] = {
      {styles_, "InPath", 0},     {styles_, "InFonts", kStyleFileNotFound},
      {styles_, "Beside", 0},     {"", "InFonts", 0},
      {"", "InPath", kStyleFileNotFound}, {"", "Beside", 0},
      {styles_ + "/", "InPath", 0}, {"", "inpath", kStyleFileNotFound},
      {"", "BESIDE", 0},  // another case of the disk's spelling
  };
  // The loop uses EXPECT and not ASSERT, since an early return would leave FONTPATH changed for
  // tests that run later in the same process.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    SetLineStylePath(c.path);
    EXPECT_EQ(MasterLineStyleManager(kInstance)->LoadStyle(c.name), c.result);
  }
  if (old) ::setenv("FONTPATH", kept.c_str(), 1); else ::unsetenv("FONTPATH");

  // The path is cut to 128 characters before the slash is added. An empty path gets no slash and
  // so still reads as not set.
  SetLineStylePath(std::string(200, 'd'));
  EXPECT_EQ(Engine().display.line_style_path, std::string(128, 'd') + "/");
  SetLineStylePath("");
  EXPECT_EQ(Engine().display.line_style_path, "");
}

TEST_F(LineStyleManager, NamesThatCouldLeaveTheDirectoryAreNeverLookedFor) {
  std::string path = WriteDesign("names.dgn", {NameTableBlock({{-5, "{ Cable / Tele }"}})});
  ASSERT_TRUE(Open(path));
  fs::create_directories(styles_ + "/sub");
  WriteFile(styles_ + "/sub/x.ls", "0 \"x\"\n");
  StyleFile("up", dir_);
  SetLineStylePath(styles_);
  // x.ls below the style directory and up.ls beside the design do exist, so the result depends on
  // the form of the name: either slash, a parent step, a colon, a control character or no name at
  // all.
  for (const char* name : {"sub/x", "sub\\x", "../up", "..", "c:up", "up\n", "u\tp", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Master()->LoadStyle(name), kStyleFileNotFound);
  }
  // Such a name keeps its place in the table.
  EXPECT_EQ(Number("{ Cable / Tele }"), -5);
  // Selecting goes by the table alone and succeeds although no definition can be read for this
  // name.
  EXPECT_EQ(Master()->SelectStyle(-5), 0);
  EXPECT_EQ(Master()->ReadDefinitionFile("{ Cable / Tele }"), kDefinitionNotRead);
  EXPECT_EQ(Master()->GetStyleCount(), 1);
}

TEST_F(LineStyleManager, ALongNameIsWrittenWholeAndTakesOneNumber) {
  std::string path = WriteDesign("long.dgn", {});
  ASSERT_TRUE(Open(path));
  const std::string name = "A style name of forty-five characters, whole.";
  ASSERT_EQ(name.size(), 45u);
  SetLineStylePath(styles_);
  StyleFile(name);
  ASSERT_EQ(SetActiveLineStyle(kInstance, name), 0);
  // If the name were not recognised the second time, it would be added again as -2 and the count
  // would be 2.
  ASSERT_EQ(SetActiveLineStyle(kInstance, name), 0);
  EXPECT_EQ(Master()->GetStyleCount(), 1);
  EXPECT_EQ(Master()->ActiveStyleNumber(), -1);
  std::string out;
  EXPECT_EQ(Master()->GetStyleNameByNumber(-1, &out), 0);
  // The name handed out is cut to 40 characters, while the block in the file keeps all 45.
  EXPECT_EQ(out, name.substr(0, 40));
  std::vector<uint16_t> w = FileWords(path);
  EXPECT_EQ(EntriesOf(w, BlocksOf(w)[0]), (Entries{{-1, name}}));
}

TEST_F(LineStyleManager, TableOperations) {
  // Built without a design, and loaded below with a null record, so this covers the table in
  // memory with no file behind it.
  Manager m(0);
  std::vector<uint16_t> block = NameTableBlock({{-2, "Two"}, {-9, "Nine"}, {-2, "Again"}});
  m.LoadNameTable(nullptr, 0, reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size() * 2));
  // An entry of a number already there renames it.
  EXPECT_EQ(m.GetStyleCount(), 2);
  std::string name;
  int32_t number = 0;
  EXPECT_EQ(m.GetStyleNameByNumber(-2, &name), 0);
  EXPECT_EQ(name, "Again");
  EXPECT_EQ(m.FindStyleNumber("Two", &number), kStyleNameNotFound);
  // 7 is new and goes to the end; -9 is known, so its name is replaced and its place kept. That
  // gives the order -2, -9, 7 checked below.
  m.AddStyleName(7, "Seven");
  m.AddStyleName(-9, "Nine!");
  EXPECT_EQ(m.GetStyleCount(), 3);
  struct ByIndex {
    int index;
    int result;
    const char* name;
    int32_t number;
  };
  for (const ByIndex& c : {ByIndex{0, 0, "Again", -2}, ByIndex{1, 0, "Nine!", -9}, ByIndex{2, 0, "Seven", 7},
                           ByIndex{3, kStyleIndexOutside, "", 0}, ByIndex{-1, kStyleIndexOutside, "", 0}}) {
    SCOPED_TRACE(c.index);
    // Reset for each row, so that the rows outside the table are not compared with values left by
    // the row before.
    name.clear();
    number = 0;
    EXPECT_EQ(m.GetStyleNameByIndex(c.index, &name), c.result);
    EXPECT_EQ(m.GetStyleNumberByIndex(c.index, &number), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(number, c.number);
  }
  EXPECT_EQ(m.GetStyleNameByNumber(-3, &name), kStyleNumberNotFound);
  EXPECT_EQ(m.FindStyleNumber("seven", &number), kStyleNameNotFound) << "case matters";

  EXPECT_EQ(m.GetSelectedStyleName(&name), kNoSelectedStyle);
  EXPECT_EQ(m.SelectStyle(7), 0);
  EXPECT_EQ(m.GetSelectedStyleName(&name), 0);
  EXPECT_EQ(name, "Seven");
  // A failed selection also drops the earlier one, so nothing is selected afterwards.
  EXPECT_EQ(m.SelectStyle(8), kStyleNotSelected);
  EXPECT_EQ(m.GetSelectedStyleName(&name), kNoSelectedStyle);

  // Renumbering goes by name: "Seven" moves from 7 to -20, and a name the table lacks is ignored.
  m.SetStyleNumberByName(-20, "Seven");
  EXPECT_EQ(m.GetStyleNameByNumber(-20, &name), 0);
  EXPECT_EQ(name, "Seven");
  EXPECT_EQ(m.GetStyleNameByNumber(7, &name), kStyleNumberNotFound);
  m.SetStyleNumberByName(-21, "Nobody");
  EXPECT_EQ(m.GetStyleCount(), 3);

  // A merge renumbers the names it knows and adds none.
  m.SelectStyle(-20);
  // Clearing zeroes the numbers and drops the selection but keeps the names, which the merge below
  // matches on.
  m.ClearStyleNumbers();
  EXPECT_EQ(m.GetSelectedStyleName(&name), kNoSelectedStyle);
  for (int i = 0; i < 3; ++i) {
    m.GetStyleNumberByIndex(i, &number);
    EXPECT_EQ(number, 0);
  }
  std::vector<uint16_t> merge = NameTableBlock({{-31, "Seven"}, {-32, "Unknown"}, {-33, "Again"}});
  m.MergeNameTable(nullptr, 0, reinterpret_cast<const uint8_t*>(merge.data()), static_cast<int>(merge.size() * 2));
  EXPECT_EQ(m.GetStyleCount(), 3);
  EXPECT_EQ(m.FindStyleNumber("Seven", &number), 0);
  EXPECT_EQ(number, -31);
  EXPECT_EQ(m.FindStyleNumber("Again", &number), 0);
  EXPECT_EQ(number, -33);
  EXPECT_EQ(m.FindStyleNumber("Nine!", &number), 0);
  // "Nine!" is not in the merged block, so it keeps the 0 from the clearing and can still be found
  // by name.
  EXPECT_EQ(number, 0);
  // The 9s show that without an active style the caller's buffer is left untouched.
  uint16_t words[4] = {9, 9, 9, 9};
  EXPECT_EQ(m.GetActiveLinkage(words), 0);
  EXPECT_EQ(words[0], 9);
}

TEST_F(LineStyleManager, TheWalkOfABlockStopsAtItsEnd) {
  // Entries packed to the block's end with no closing zero, the last name cut off by the end.
  std::vector<uint8_t> bytes(61, 0);
  auto entry = [&](size_t at, int32_t n, const char* name) {
    // Lowest byte first, shifted as unsigned: -2 is stored as FE FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i));
    std::memcpy(&bytes[at + 4], name, std::strlen(name) + 1);
  };
  entry(40, -1, "abcd");      // bytes 40-48
  entry(49, -2, "ef");        // bytes 49-55
  entry(56, -3, "");          // the NUL after the number would be byte 60: cut off
  Manager m(0);
  // The vector has 61 bytes so that the third entry's NUL can be written at 60, but the length
  // passed is 60. The walk sees that entry's number at 56 to 59 without an end to its name, and
  // keeps two entries.
  m.LoadNameTable(nullptr, 0, bytes.data(), static_cast<int>(bytes.size()) - 1);
  EXPECT_EQ(m.GetStyleCount(), 2);
  int32_t n = 0;
  EXPECT_EQ(m.FindStyleNumber("ef", &n), 0);
  EXPECT_EQ(n, -2);
  // A name running to the end without its NUL is no entry either.
  std::vector<uint8_t> open(48, 0);
  // The number is -1 and not 0, so the entry is dropped for its missing NUL and not taken for the
  // end of the list.
  open[40] = 0xFF, open[41] = 0xFF, open[42] = 0xFF, open[43] = 0xFF;
  std::memcpy(&open[44], "wxyz", 4);
  Manager n2(0);
  n2.LoadNameTable(nullptr, 0, open.data(), static_cast<int>(open.size()));
  EXPECT_EQ(n2.GetStyleCount(), 0);
  // Ten bytes do not reach byte 40, where entries begin, so none may be taken.
  n2.LoadNameTable(nullptr, 0, open.data(), 10);
  EXPECT_EQ(n2.GetStyleCount(), 0);
}

}  // namespace
}  // namespace krt
