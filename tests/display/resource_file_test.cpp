/*
 * Tests the reading of resource files, binary images that hold fonts, line-style names and
 * line-style records. Most tests build an image in memory, sometimes damage it, and pass it either
 * to Parse alone or to AddResourceFile, which parses it and keeps the file in the engine's list.
 * Parsing a good image also enters its fonts in the global font table, whose slots point back into
 * the file, so the tests look at the slots as well as at the return code. Line-style names go into
 * one list shared by the files, and freeing the files must clear both.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/display/display_codes.h"
#include "engine/display/font_table.h"
#include "engine/display/resource_file.h"
#include "engine/display/text_metrics.h"
#include "engine/core/file_kind.h"
#include "engine/core/stream_store.h"
#include "resources/module_resources.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::RscCharacter;
using test::RscFont;
using test::RscImage;
using test::RscRecord;
using test::RscStyleName;

// Two characters: 65 with advances 100 and 90 and six glyph values, and 66 with an empty glyph.
// Passing 0 for units makes a font that Parse refuses.
RscFont Font(int number, const std::string& name, uint16_t units = 127) {
  RscFont f;
  f.number = number;
  f.name = name;
  f.units = units;
  f.characters = {{65, 100, 90, {1, 2, 0, 0, 50, 100}}, {66, 80, 70, {}}};
  return f;
}

std::unique_ptr<ResourceFile> FileOf(const std::string& bytes) {
  return std::make_unique<ResourceFile>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                        bytes.size());
}

const FontSlot& Slot(int n) { return Engine().display.font_table.slots[static_cast<size_t>(n)]; }

// Every slot is back where a clean engine starts, and nothing names a line style.
void ExpectNoTrace() {
  // A refused or freed file must not leave a slot pointing at it, since that pointer would outlive
  // the font it names.
  for (int n = 0; n < kFontCount; ++n) {
    EXPECT_EQ(Slot(n).resourceFont, nullptr) << n;
    EXPECT_EQ(Slot(n).state, kSlotNotTried) << n;
  }
  EXPECT_TRUE(Engine().display.resource_files.names.empty());
}

std::string BuiltInImage() {
  // An empty string stands for a missing resource; the size check in the truncation test stops
  // there.
  const ModuleResource* r = FindDataResource(kDefaultFontResourceName);
  return r ? std::string(reinterpret_cast<const char*>(r->data), r->size) : std::string();
}

class ResourceFiles : public test::EngineTest {};

TEST_F(ResourceFiles, ParseRefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  };
  std::string missing_name = RscImage().Font(Font(3, "ALPHA")).Font(Font(4, "BETA"))
                                 .NameList({"ALPHA", "GAMMA"}).Bytes();
  // Names match without regard to case, so both entries fit font 3 and font 4 stays unnamed,
  // although the number of names is right.
  std::string twice = RscImage().Font(Font(3, "ALPHA")).Font(Font(4, "BETA"))
                          .NameList({"ALPHA", "alpha"}).Bytes();
  // The overlong name comes second, after a good one has been read; the good one must not be
  // registered either.
  std::string long_style = RscImage()
                               .StyleName({"fine", rsc::kLineCode, 1})
                               .StyleName({std::string(100, 'x'), rsc::kLineCode, 2})
                               .Bytes();
  std::string version2 = RscImage().Font(Font(3, "ALPHA")).Bytes();
  test::PutLe32(version2, rsc::kVersionAt, 2);
  std::string past_end = RscImage().Font(Font(3, "ALPHA")).Bytes();
  test::PutLe32(past_end, rsc::kDirectoryOffsetAt, static_cast<uint32_t>(past_end.size() - 8));
  std::string no_units = RscImage().Font(Font(3, "ALPHA", 0)).Bytes();
  RscFont short_head = Font(3, "ALPHA");
  short_head.characters = {{65, 100, 90, {1}}};  // a glyph of 14 bytes is fine ...
  std::string glyph_head = RscImage().Font(short_head).Bytes();
  // ... one of 8 bytes has no room for its 12-byte head: the size sits in the second ftVO word.
  const size_t vo = static_cast<size_t>(test::GetLe32(glyph_head, test::GetLe32(glyph_head, 88 + 24 * 2 + 12) + 8));
  // vo is reached through two stored offsets: the word at 88 + 24 * 2 + 12 = 148 gives a position,
  // and the word 8 bytes past that position gives vo. Writing 8 at vo + 4 replaces the size of 14,
  // two bytes of value after the 12-byte head.
  test::PutLe32(glyph_head, vo + 4, 8);
  std::string big_count = RscImage().Font(Font(3, "ALPHA")).Bytes();
  // The largest positive 32-bit count. Multiplied by the size of an entry it leaves the 32-bit
  // range, so the bounds check must not be fooled by a wrapped product.
  test::PutLe32(big_count, 88 + 8, 0x7FFFFFFF);  // the ftHD table's entry count

  const Case cases[] = {
      {"empty image", "", kResourceEmpty},
      {"shorter than the version", std::string(80, '\0'), kResourceEmpty},
      {"version 2", version2, kResourceBadVersion},
      {"directory past the end", past_end, kResourceEmpty},
      {"a record table past the end", big_count, kResourceEmpty},
      {"font not in the name list", missing_name, kResourceNamesIncomplete},
      {"one font named twice", twice, kResourceNamesIncomplete},
      {"line-style name of 101 bytes with its zero", long_style, kResourceNameTooLong},
      {"no units per cell", no_units, kResourceEmpty},
      {"glyph head shorter than 12 bytes", glyph_head, kResourceEmpty},
  };
  // Each image is tried with Parse alone, then through AddResourceFile. The parsed object is still
  // alive during ExpectNoTrace, so the clean slots have to come from the failed Parse and not from
  // the destructor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = FileOf(c.bytes);
    EXPECT_EQ(file->Parse(), c.code);
    EXPECT_FALSE(file->FontsLoaded());
    ExpectNoTrace();
    EXPECT_EQ(AddResourceFile(FileOf(c.bytes)), c.code);
    EXPECT_EQ(GetResourceFileCount(), 0);
  }
}

TEST_F(ResourceFiles, ATruncatedCopyOfTheBuiltInImageIsRefusedWithoutTrace) {
  const std::string image = BuiltInImage();
  ASSERT_GT(image.size(), 1000u);
  ASSERT_EQ(FileOf(image)->Parse(), 0);
  // The image ends with the name list's last name; only its padding byte may go.
  ASSERT_EQ(FileOf(image.substr(0, image.size() - 1))->Parse(), 0);
  // Single steps cover the first 600 lengths and the tail, with steps of 97 between them. A long
  // step is taken only while length + 200 <= size, so it lands at size - 103 at the latest, and
  // the lengths from there to size - 2 are tried one by one.
  for (size_t length = 0; length + 2 <= image.size();
       length += length < 600 || length + 200 > image.size() ? 1 : 97) {
    auto file = FileOf(image.substr(0, length));
    ASSERT_EQ(file->Parse(), kResourceEmpty) << length;
  }
  ExpectNoTrace();
}

TEST_F(ResourceFiles, DamagedImagesAreReadOnlyWithinThemselves) {
  // Bytes of the built-in image and of a small line-style file changed at random: whatever Parse
  // makes of them, the fonts it enters are measured and walked glyph by glyph under the
  // sanitizers, and the records read by every id.
  const std::string sources[] = {
      BuiltInImage(),
      RscImage(1)
          .Font(Font(3, "ALPHA"))
          .StyleName({"Dash", rsc::kLineCode, 1})
          .Record({rsc::kLineCode, 1, std::string(rsc::kLineCodeBytes, '\1')})
          .Bytes(),
      RscImage()
          .StyleName({"Dash", rsc::kCompoundStyle, 1})
          .Record({rsc::kCompoundStyle, 1, std::string(176 + 56, '\1')})
          .Record({rsc::kPointSymbol, 2, std::string(40, '\2')})
          .Bytes()};
  // A fixed seed and unsigned arithmetic, which wraps, give the same damage on each run, so a
  // failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  // One buffer serves the four readers, so it takes the size of a point symbol, 2,376 bytes. The
  // largest compound style needs 176 + 56 * 16 = 1,072 and the largest line point 168 + 88 * 4 =
  // 520.
  uint8_t record[rsc::kPointSymbolBytes];
  int parsed = 0;
  for (const std::string& source : sources) {
    for (int round = 0; round < 1500; ++round) {
      std::string bytes = source;
      // Changes one to six bytes. Index and value come from the higher bits, because the low bits
      // of such a generator repeat after short periods.
      for (int k = 1 + static_cast<int>(next() % 6); k > 0; --k)
        bytes[(next() >> 8) % bytes.size()] = static_cast<char>(next() >> 16);
      auto file = FileOf(bytes);
      if (file->Parse() != 0) continue;
      ++parsed;
      // A glyph value is two bytes wide, hence 2 * n below. Touching each byte lets the sanitizers
      // catch a count that reaches past the image.
      for (const ResourceFont& f : file->Fonts()) {
        int64_t sum = 0;
        for (int e = 0; e < f.characterCount; ++e) {
          const uint8_t* values = nullptr;
          int n = f.GlyphValues(e, &values);
          for (int i = 0; i < 2 * n; ++i) sum += values[i];
          sum += f.Advance(e) + f.LastAdvance(e) + f.FindCharacter(f.Code(e));
        }
        EXPECT_GE(sum, 0);
      }
      // The sources define ids 1 and 2, so id 0 normally exercises a failed search. Return codes
      // are ignored, since a damaged record may be found or refused.
      for (int32_t id = 0; id < 3; ++id) {
        file->ReadLineCode(id, record);
        file->ReadCompoundStyle(id, record);
        file->ReadLinePoint(id, record);
        file->ReadPointSymbol(id, record);
      }
      const std::string text = "Az09 1/2\x81\xBF";
      for (int font = 0; font < 5; ++font)
        ComputeResourceTextWidth(0, font, 10, text.data(), static_cast<int>(text.size()));
    }
  }
  // Without a lower bound the test would pass even if Parse refused all 4,500 rounds and no font
  // was walked.
  EXPECT_GT(parsed, 100) << "most damage falls in glyphs, which still parse";
}

TEST_F(ResourceFiles, VersionOneListsAreUnpaddedAndVersionTenPadded) {
  // Names of 2 and 6 bytes: padding would move the second entry of a version 1 list.
  for (int32_t version : {1, 10}) {
    SCOPED_TRACE(version);
    std::string bytes = RscImage(version).Font(Font(7, "A")).Font(Font(8, "BCDEF")).Bytes();
    auto file = FileOf(bytes);
    ASSERT_EQ(file->Parse(), 0);
    ASSERT_EQ(file->Fonts().size(), 2u);
    EXPECT_STREQ(file->Fonts()[1].name, "BCDEF");
    EXPECT_EQ(file->Fonts()[1].fontNumber, 8);
    EXPECT_EQ(file->Fonts()[1].recordSetIndex, 1);
    EXPECT_EQ(file->FindEntry(8), &file->Fonts()[1]);
    EXPECT_EQ(file->FindEntry(9), nullptr);
    // The slot holds a pointer into the file's own font list, not a copy, so it is good only as
    // long as the file lives.
    EXPECT_EQ(Slot(8).resourceFont, &file->Fonts()[1]);
    EXPECT_EQ(Slot(8).state, kSlotLoaded);
  }
  // The other padding misreads the list: version 10 bytes read as version 1.
  std::string padded = RscImage(10).Font(Font(7, "A")).Font(Font(8, "BCDEF")).Bytes();
  // The version word alone changes. After "A" and its zero the reader now takes padding for the
  // start of the next entry, and the list no longer fits the fonts.
  test::PutLe32(padded, rsc::kVersionAt, 1);
  EXPECT_NE(FileOf(padded)->Parse(), 0);
}

TEST_F(ResourceFiles, FontsEnterTheTableByNumberAndALaterFileWins) {
  RscFont wide = Font(9, "WIDE");
  // Codes 1000 to 1299 follow the two from Font, which makes 302 characters with code 1299 at
  // index 301. These codes do not fit in one byte, and the slot must be marked as wide.
  for (uint16_t c = 0; c < 300; ++c) wide.characters.push_back({static_cast<uint16_t>(1000 + c), 10, 10, {}});
  RscFont outside = Font(300, "OUTSIDE");
  ASSERT_EQ(AddResourceFile(FileOf(RscImage().Font(Font(5, "FIRST")).Font(wide).Font(outside).Bytes())), 0);
  ASSERT_EQ(AddResourceFile(FileOf(RscImage().Font(Font(5, "SECOND")).Bytes())), 0);
  ASSERT_EQ(GetResourceFileCount(), 2);
  EXPECT_EQ(Slot(9).wideCodes, 1);
  EXPECT_EQ(Slot(5).wideCodes, 0);
  EXPECT_STREQ(Slot(5).resourceFont->name, "SECOND");
  EXPECT_EQ(Slot(5).resourceFont, GetResourceFile(1)->FindEntry(5));
  EXPECT_EQ(GetResourceFile(0)->FindEntry(300)->fontNumber, 300);
  EXPECT_EQ(GetResourceFile(2), nullptr);

  const ResourceFont* f = Slot(9).resourceFont;
  EXPECT_EQ(f->characterCount, 302);
  EXPECT_EQ(f->FindCharacter(1299), 301);
  EXPECT_EQ(f->FindCharacter(1300), -1);
  EXPECT_EQ(f->Advance(f->FindCharacter(65)), 100);
  EXPECT_EQ(f->LastAdvance(f->FindCharacter(65)), 90);
  const uint8_t* values = nullptr;
  EXPECT_EQ(f->GlyphValues(f->FindCharacter(65), &values), 6);
  // Values are stored low byte first, so bytes 8 and 9 hold the value at index 4, which Font set
  // to 50.
  EXPECT_EQ(values[8] | values[9] << 8, 50);
  EXPECT_EQ(f->GlyphValues(f->FindCharacter(66), &values), 0);

  FreeResourceFiles();
  ExpectNoTrace();
  EXPECT_EQ(GetResourceFileCount(), 0);
}

TEST_F(ResourceFiles, LineStyleRecordsAreFoundByIdAndTheirCountsChecked) {
  // Builds a zeroed record with its id in the first byte, so the buffer shows which record a
  // reader copied. A count_at of 0 means no count, since offset 0 belongs to the id.
  auto record = [](uint32_t type, int32_t id, size_t bytes, size_t count_at, int32_t count) {
    std::string data(bytes, '\0');
    data[0] = static_cast<char>(id);
    if (count_at) test::PutLe32(data, count_at, static_cast<uint32_t>(count));
    return RscRecord{type, id, data};
  };
  RscImage image;
  image.StyleName({"Dash", rsc::kLineCode, 11}).StyleName({"Chain", rsc::kCompoundStyle, 40});
  // ReadLineCode returns the position among the line codes, not the id: id 12 is third, so the
  // result is 2.
  for (int32_t id : {10, 11, 12}) image.Record(record(rsc::kLineCode, id, rsc::kLineCodeBytes, 0, 0));
  image.Record(record(rsc::kCompoundStyle, 40, 176 + 56 * 2, 172, 2));
  image.Record(record(rsc::kLinePoint, 50, 168 + 88, 164, 1));
  image.Record(record(rsc::kPointSymbol, 60, 100, 0, 0));  // shorter than 2,376: the rest of the image
  auto file = FileOf(image.Bytes());
  ASSERT_EQ(file->Parse(), 0);

  uint8_t buffer[rsc::kPointSymbolBytes];
  EXPECT_EQ(file->ReadLineCode(12, buffer), 2);
  EXPECT_EQ(buffer[0], 12);
  // A failed search leaves an earlier record in the buffer, so only the return code tells whether
  // its content is the one asked for.
  EXPECT_EQ(file->ReadLineCode(99, buffer), kRecordNotFound);
  EXPECT_EQ(buffer[0], 12) << "the last record walked";
  EXPECT_EQ(file->ReadCompoundStyle(40, buffer), 0);
  EXPECT_EQ(file->ReadLinePoint(50, buffer), 0);
  EXPECT_EQ(file->ReadPointSymbol(60, buffer), 0);
  EXPECT_EQ(buffer[0], 60);

  struct CountCase {
    uint32_t type;
    size_t head, count_at;
    int32_t count;
    int expected;
  };
  for (const CountCase& c : {CountCase{rsc::kCompoundStyle, 176, 172, 0, kRecordBadCount},
                             CountCase{rsc::kCompoundStyle, 176, 172, 17, kRecordBadCount},
                             CountCase{rsc::kCompoundStyle, 176, 172, 16, 0},
                             CountCase{rsc::kLinePoint, 168, 164, 0, kRecordBadCount},
                             CountCase{rsc::kLinePoint, 168, 164, 5, kRecordBadCount},
                             CountCase{rsc::kLinePoint, 168, 164, 4, 0}}) {
    const size_t entry = c.type == rsc::kCompoundStyle ? 56 : 88;
    // The record has room for the count it claims, and for one entry when the count is 0, so a
    // refusal comes from the count and not from missing bytes. A count of 17 gets 176 + 56 * 17 =
    // 1,128 bytes and is still refused.
    const size_t bytes = c.head + entry * static_cast<size_t>(std::max(c.count, 1));
    auto f = FileOf(RscImage().Record(record(c.type, 7, bytes, c.count_at, c.count)).Bytes());
    ASSERT_EQ(f->Parse(), 0);
    int got = c.type == rsc::kCompoundStyle ? f->ReadCompoundStyle(7, buffer) : f->ReadLinePoint(7, buffer);
    EXPECT_EQ(got, c.expected) << c.count;
  }
  // A compound style that claims more entries than the image holds.
  auto cut = FileOf(RscImage().Record(record(rsc::kCompoundStyle, 7, 176, 172, 16)).Bytes());
  ASSERT_EQ(cut->Parse(), 0);
  EXPECT_EQ(cut->ReadCompoundStyle(7, buffer), kRecordBadCount);
}

TEST_F(ResourceFiles, LineStyleNamesRegisterOnlyForAWholeFile) {
  ASSERT_EQ(AddResourceFile(FileOf(RscImage()
                                       .StyleName({"Dash", rsc::kLineCode, 11})
                                       .StyleName({std::string(99, 'y'), rsc::kLinePoint, 12})
                                       .Bytes())),
            0);
  ResourceFile* holder = nullptr;
  // The result is the index in the shared list, or -1. holder receives the file that brought the
  // name, and may be null when the caller does not need it.
  EXPECT_EQ(FindLineStyleName("dASH", &holder), 0);
  EXPECT_EQ(holder, GetResourceFile(0));
  EXPECT_EQ(FindLineStyleName(std::string(63, 'Y').c_str(), &holder), 1) << "kept to 63 characters";
  EXPECT_EQ(FindLineStyleName("Dot", &holder), -1);
  uint32_t type = 0;
  int32_t id = 0;
  EXPECT_EQ(ResourceFile::GetLineStyleNameEntry(1, &type, &id), 0);
  EXPECT_EQ(type, rsc::kLinePoint);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(ResourceFile::GetLineStyleNameEntry(2, &type, &id), kNameOutsideList);
  EXPECT_EQ(ResourceFile::GetLineStyleNameEntry(-1, &type, &id), kNameOutsideList);

  // A name block that runs past the image registers nothing of its file.
  std::string cut = RscImage().StyleName({"Other", rsc::kLineCode, 1}).StyleName({"Cut", rsc::kLineCode, 2}).Bytes();
  // Six bytes less cut into the second name block and leave the first whole. Names may therefore
  // be registered only once the whole file has parsed, or "Other" would be found.
  cut.resize(cut.size() - 6);
  EXPECT_EQ(AddResourceFile(FileOf(cut)), kResourceEmpty);
  EXPECT_EQ(FindLineStyleName("Other", nullptr), -1);
  EXPECT_EQ(Engine().display.resource_files.names.size(), 2u);
}

TEST_F(ResourceFiles, TheListsHoldFiftyFilesAndAThousandNames) {
  for (int i = 0; i < kMaxResourceFiles; ++i) {
    RscImage image;
    // Fifty files of 21 names offer 1,050, past the limit of 1,000. The file with i = 47 starts at
    // s987, so 13 of its names fit and 8 are dropped, yet adding it still succeeds.
    for (int j = 0; j < 21; ++j) image.StyleName({"s" + std::to_string(i * 21 + j), rsc::kLineCode, j});
    ASSERT_EQ(AddResourceFile(FileOf(image.Bytes())), 0);
  }
  EXPECT_EQ(Engine().display.resource_files.names.size(), static_cast<size_t>(kMaxLineStyleNames));
  EXPECT_EQ(FindLineStyleName("s999", nullptr), 999);
  EXPECT_EQ(FindLineStyleName("s1000", nullptr), -1);
  // The 51st is refused before it is parsed, so its font never enters the table.
  EXPECT_EQ(AddResourceFile(FileOf(RscImage().Font(Font(3, "LATE")).Bytes())), kResourceNoMemory);
  EXPECT_EQ(GetResourceFileCount(), kMaxResourceFiles);
  EXPECT_EQ(Slot(3).resourceFont, nullptr);
}

TEST_F(ResourceFiles, LoadResourceFilesMatchesThePatternWithoutRegardToCase) {
  const std::string dir = test::ScratchDir() + "/rsc-dir";
  std::filesystem::create_directories(dir);
  test::WriteScratchFile("rsc-dir/UPPER.RSC", RscImage().Font(Font(21, "UPPER")).Bytes());
  test::WriteScratchFile("rsc-dir/lower.rsc", RscImage().Font(Font(22, "LOWER")).Bytes());
  // Matches the pattern but does not parse. The loader must pass over it and go on, which leaves
  // two files in the list.
  test::WriteScratchFile("rsc-dir/broken.rsc", "not a resource file");
  test::WriteScratchFile("rsc-dir/other.txt", RscImage().Font(Font(23, "OTHER")).Bytes());
  LoadResourceFiles(dir, "*.rsc");
  EXPECT_EQ(GetResourceFileCount(), 2);
  EXPECT_EQ(IsFontLoaded(21), 0);
  EXPECT_EQ(IsFontLoaded(22), 0);
  EXPECT_EQ(IsFontLoaded(23), -1);
  ASSERT_NE(Slot(21).resourceFont, nullptr);
  // rfind with position 0 tests for a prefix. Just the directory is compared, as either of the two
  // files may be listed first.
  EXPECT_EQ(GetResourceFile(0)->Path().rfind(dir + "/", 0), 0u);
  // Constructing the object from a path that does not exist raises no error; it shows as a length
  // of 0, and Parse then reports an empty image.
  ResourceFile missing(dir + "/none.rsc");
  EXPECT_EQ(missing.ImageLength(), 0u);
  EXPECT_EQ(missing.Parse(), kResourceEmpty);
}

TEST_F(ResourceFiles, APackagesFontResourcesLoadOnceUntilTheFilesAreFreed) {
  const std::string work = test::ScratchDir() + "/rsc-work";
  std::filesystem::create_directories(work);
  const char* old = std::getenv("KRTPATH");
  // Copied, because setenv may invalidate the string getenv returned. The old pointer is later
  // compared with null only, to tell an unset variable from an empty one.
  const std::string kept = old ? old : "";
  ::setenv("KRTPATH", work.c_str(), 1);
  const std::string package = test::PackageWriter()
                                  .Add(kKindDgn2d, "MASTER.DGN", "", "m")
                                  .Add(kEntryResource, "fonts.rsc", "fonts.rsc",
                                       RscImage().Font(Font(45, "PACKAGED")).Bytes())
                                  .WriteTo("fonts.qui");
  // The second round shows that freeing the files also forgets that this package's fonts were
  // loaded; otherwise font 45 would stay missing when the package is opened again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    StreamStore first(1), second(2);
    ASSERT_EQ(first.LoadPackageFile(package.c_str()), 0);
    ASSERT_EQ(second.LoadPackageFile(package.c_str()), 0);
    EXPECT_EQ(GetResourceFileCount(), 1) << "once, however many packages open";
    EXPECT_EQ(IsFontLoaded(45), 0);
    FreeResourceFiles();
    EXPECT_EQ(IsFontLoaded(45), -1);
  }
  if (old) ::setenv("KRTPATH", kept.c_str(), 1);
  else ::unsetenv("KRTPATH");
}

}  // namespace
}  // namespace krt
