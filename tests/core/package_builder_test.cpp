// The package builder over fixture folders built here: what goes into a package, in which
// order and under which names, what the log says, which stored names are refused, and that a
// failed write leaves no package behind. Then the design-file image it reads designs through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/design_file_image.h"
#include "engine/core/stream_store.h"
#include "platform/system/files.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/v8_design_writer.h"

namespace krt {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::DesignBuilder;
using test::ElementSpec;

constexpr uint16_t kStyleLinkageHeader = 0x1007;  // user data, 8 words
constexpr uint16_t kStyleUserId = 0x79F9;

// Packs bytes into words, low byte first, padded with zeros to `words`.
std::vector<uint16_t> Packed(const std::string& bytes, size_t words) {
  // The word count is a minimum, not a limit: a longer text gets the words it needs, and an odd
  // last byte fills the low half of its word. "abc" becomes 0x6261, 0x0063.
  std::vector<uint16_t> w(std::max(words, (bytes.size() + 1) / 2), 0);
  for (size_t i = 0; i < bytes.size(); ++i)
    w[i / 2] = static_cast<uint16_t>(w[i / 2] | static_cast<uint8_t>(bytes[i]) << (8 * (i % 2)));
  return w;
}

// Adds a reference element in either of the two forms used here, type 66 on level 5 or type 5 on
// level 9. The length word is written as given, without regard to the name, so a test can store a
// length that does not fit it.
void AddReference(DesignBuilder& d, const std::string& name, int length, int type = 66, int level = 5) {
  ElementSpec s;
  s.type = type;
  s.level = level;
  s.body = {static_cast<uint16_t>(length)};
  std::vector<uint16_t> text = Packed(name, 40);
  s.body.insert(s.body.end(), text.begin(), text.end());
  d.Element(s);
}

// Unlike a reference, a raster stores no length: three zero words come first, then the name padded
// with zeros to 33 words.
void AddRaster(DesignBuilder& d, const std::string& name) {
  ElementSpec s;
  s.type = 90;
  s.body = {0, 0, 0};
  std::vector<uint16_t> text = Packed(name, 33);
  s.body.insert(s.body.end(), text.begin(), text.end());
  d.Element(s);
}

void AddText(DesignBuilder& d, int font) {
  ElementSpec s;
  s.type = 17;
  // With the 18 header words this makes an element of 32 words, a size the position and length
  // checks further down add up.
  s.body.assign(14, 0);
  s.body[0] = static_cast<uint16_t>(font);
  d.Element(s);
}

// Each name is stored as a four-byte number, low byte first, then its text and a zero byte, with
// no alignment between names: {7, "dash1"} takes 4 + 5 + 1 = 10 bytes.
void AddNameTable(DesignBuilder& d, const std::vector<std::pair<int32_t, std::string>>& names) {
  std::string bytes(4, '\0');  // words 18 and 19
  for (const auto& [number, name] : names) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<uint32_t>(number) >> (8 * i)));
    bytes += name;
    bytes.push_back('\0');
  }
  // Four zero bytes, a number of 0, close the table.
  bytes.append(4, '\0');
  ElementSpec s;
  s.type = 66;
  s.level = 23;
  s.body = Packed(bytes, 0);
  d.Element(s);
}

void AddStyledLine(DesignBuilder& d, int32_t style) {
  ElementSpec s;
  s.type = 3;
  s.body.assign(8, 0);
  // The style number is split into two words, low word first: 0x00012345 is stored as 0x2345,
  // 0x0001. Four zero words fill the linkage up to the eight its header announces.
  s.linkages = {kStyleLinkageHeader, kStyleUserId, static_cast<uint16_t>(style & 0xFFFF),
                static_cast<uint16_t>(static_cast<uint32_t>(style) >> 16), 0, 0, 0, 0};
  d.Element(s);
}

// A small 24-bit BMP of 8 x 8 pixels.
std::string Bitmap() {
  // 54 header bytes and eight rows of 24. Eight pixels of three bytes already make a multiple of
  // four, so the rows need no padding and the file has 246 bytes.
  std::string b(54 + 8 * 24, '\0');
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, static_cast<uint32_t>(b.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 8, 4);
  put(22, 8, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  return b;
}

// One entry as read back. The size is that of the data itself, without the padding that follows it
// in the file.
struct Entry {
  int32_t kind;
  std::string name;
  int32_t size;
  std::string data;
};

// The package header's fields and the entries. Everything stays zero when the file is no package,
// so a check on the count fails instead of reading wrong bytes.
struct Package {
  int32_t first_kind = 0, total = 0, count = 0, first_size = 0;
  std::vector<Entry> entries;
};

int32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // The cast to uint8_t comes first because a plain char may be negative, and its sign bits would
  // then overwrite the higher bytes.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// Read straight from the bytes, by the format, not through the store.
Package ReadPackage(const std::string& path) {
  std::string b = test::ReadWholeFile(path);
  Package p;
  if (b.size() < 1816 || b.compare(0, 4, "Quil") != 0) return p;
  p.first_kind = Le32(b, 4);
  p.total = Le32(b, 8);
  p.count = Le32(b, 16);
  p.first_size = Le32(b, 20);
  // Entries start after the 1816-byte package header. Each has a 544-byte header and then its
  // data, rounded up to four bytes: five bytes of data take eight, so the next entry starts 552
  // bytes on.
  size_t at = 1816;
  // The second condition stops the walk when the count promises more entries than the file has
  // room for.
  for (int n = 0; n < p.count && at + 544 <= b.size(); ++n) {
    EXPECT_EQ(Le32(b, at), 12345678);
    EXPECT_EQ(Le32(b, at + 16), n);
    Entry e{Le32(b, at + 4), std::string(b.c_str() + at + 24), Le32(b, at + 8), ""};
    EXPECT_EQ(Le32(b, at + 12), (e.size + 3) & ~3);
    e.data = b.substr(at + 544, static_cast<size_t>(e.size));
    p.entries.push_back(e);
    // Moves on by the padded size stored in the entry, so the data has to be copied out before
    // this step.
    at += 544 + static_cast<size_t>(Le32(b, at + 12));
  }
  EXPECT_EQ(at, b.size()) << "nothing follows the last entry";
  return p;
}

std::vector<std::pair<int32_t, std::string>> KindsAndNames(const Package& p) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const Entry& e : p.entries) out.emplace_back(e.kind, e.name);
  return out;
}

// design/ (master and line styles), refs/, rasters/, fonts/, out/ and a log beside them.
class PackageBuilder : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each test gets a folder of its own. The builder picks up whatever *.rsc files the fonts
    // folder holds, so files left by another test would change the entries.
    static int n = 0;
    root_ = test::ScratchDir() + "/pkg" + std::to_string(++n) + "/";
    for (const char* d : {"design", "refs", "rasters", "fonts", "out"})
      std::filesystem::create_directories(root_ + d);
  }
  std::string Put(const std::string& relative, const std::string& bytes) {
    // WriteScratchFile wants a path relative to the scratch folder, so that prefix and its slash
    // are cut off the root.
    return test::WriteScratchFile(root_.substr(test::ScratchDir().size() + 1) + relative, bytes);
  }
  std::string Dir(const char* d) { return root_ + d + "/"; }
  std::string Log() { return test::ReadWholeFile(root_ + "build.log"); }
  // Builds package_ from a master and returns the builder's result. The store is local and writes
  // the final header as it goes away, so the file is complete only after this returns, and a
  // failure at that point does not show in the result.
  int32_t Build(const std::string& master, int64_t cached = 0, int refs = 1, int rasters = 1) {
    StreamStore store(0);
    // A failed placeholder write shows in the build's result.
    if (store.CreatePackageFile(package_.c_str()) == kPackageCannotCreate) return kPackageCannotCreate;
    // Starts at -1 so that the 0 expected below must have been set by the build.
    int counter = -1;
    int32_t result = store.BuildPackage(master.c_str(), "master.dgn", Dir("refs").c_str(),
                                        Dir("rasters").c_str(), nullptr, refs, rasters, &counter,
                                        (root_ + "build.log").c_str(), Dir("design").c_str(),
                                        Dir("fonts").c_str(), cached);
    EXPECT_EQ(counter, 0);
    return result;
  }

  // The master of the main case and its folders.
  std::string MainFixture() {
    // Holds both what should be packed and what should not: style 9 is named but no line uses it,
    // font7.fon has no text, and the text in font 255 has no file.
    DesignBuilder d;
    d.ColourTable({0, 0, 0}, {});
    AddNameTable(d, {{7, "dash1"}, {9, "other"}});
    AddReference(d, "ref.dgn", 7);
    AddRaster(d, "photo.bmp");
    AddText(d, 3);
    AddText(d, 255);
    AddStyledLine(d, 7);
    d.EndWord();
    DesignBuilder ref;
    ref.Line2d(0, 0, 10, 10);
    ref.EndWord();
    ref_path_ = Put("refs/ref.dgn", ref.Bytes());
    Put("rasters/photo.bmp", Bitmap());
    Put("design/dash1.ls", "dash1 style\n");
    Put("fonts/font3.fon", std::string(300, 'f'));
    Put("fonts/font7.fon", std::string(200, 'g'));
    // The two resource files add up to 101 + 50 = 151 bytes, the figure the log and the
    // cached-size checks rely on.
    Put("fonts/a.rsc", std::string(101, 'a'));
    Put("fonts/b.rsc", std::string(50, 'b'));
    return Put("design/master.dgn", d.Bytes());
  }

  std::string root_;
  std::string package_ = "";
  std::string ref_path_;
};

TEST_F(PackageBuilder, PacksTheMasterAndWhatItNeedsInOrder) {
  package_ = root_ + "out/master.pkg";
  std::string master = MainFixture();
  int32_t length = Build(master);
  Package p = ReadPackage(package_);
  // The builder's result, the total in the header and the size on disk have to be the same number.
  EXPECT_EQ(length, p.total);
  EXPECT_EQ(static_cast<size_t>(length), test::ReadWholeFile(package_).size());
  EXPECT_EQ(p.first_kind, 2);
  EXPECT_EQ(p.count, 7);
  EXPECT_EQ(p.first_size, static_cast<int32_t>(test::ReadWholeFile(master).size()));
  // The order is master, attachments, resource files, line styles, fonts. Resource files are
  // stored under their full path, a line style without its extension, and the others under the
  // bare file name.
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {2, "master.dgn"},
      {200, "ref.dgn"},
      {200, "photo.bmp"},
      {23, Dir("fonts") + "a.rsc"},
      {23, Dir("fonts") + "b.rsc"},
      {13, "dash1"},
      {14, "font3.fon"}};
  EXPECT_EQ(KindsAndNames(p), expected);

  std::string log = Log();
  // The mismatch compares the cached size, which Build leaves at 0, with the 151 bytes found in
  // the fonts folder.
  for (const std::string& line :
       {"Reference file was found at " + ref_path_ + "\n",
        "checking font path " + Dir("fonts") + " *.rsc\n", std::string("font size 151\n"),
        std::string("font file checksum mismatch 0 151\n"), std::string("Number of UDLS found 1\n")})
    EXPECT_THAT(log, HasSubstr(line));

  // The stream store reads it back.
  StreamStore store(1);
  ASSERT_EQ(store.LoadPackageFile(package_.c_str()), 0);
  EXPECT_EQ(store.GetFirstEntryKind(), 2);
  EXPECT_EQ(store.GetEntryCount(), 7);
  FileHandle h = store.OpenStream("ref.dgn");
  ASSERT_NE(h, kInvalidHandle);
  std::string bytes(static_cast<size_t>(store.GetStreamSize(h)), '\0');
  EXPECT_EQ(store.ReadStream(bytes.data(), 1, static_cast<int32_t>(bytes.size()), h),
            static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(bytes, test::ReadWholeFile(ref_path_));
  // Opening the package's own path gives the first entry, which is the master.
  FileHandle first = store.OpenStream(package_.c_str());
  std::string name;
  ASSERT_EQ(store.GetEntryName(first, name), 0);
  EXPECT_EQ(name, "master.dgn");
}

TEST_F(PackageBuilder, ACachedResourceSizeLeavesTheResourceFilesOut) {
  package_ = root_ + "out/cached.pkg";
  std::string master = MainFixture();
  // 151 is exactly what the two resource files add up to, so they count as already present and the
  // kind-23 entries are left out.
  ASSERT_GT(Build(master, 151), 0);
  for (const Entry& e : ReadPackage(package_).entries) EXPECT_NE(e.kind, 23) << e.name;
  EXPECT_THAT(Log(), HasSubstr("font file cached 151 \n"));
  EXPECT_THAT(Log(), Not(HasSubstr("mismatch")));
}

TEST_F(PackageBuilder, ReferenceNamesOfBadLengthAreSkippedAndMissingOnesLogged) {
  package_ = root_ + "out/refs.pkg";
  DesignBuilder d;
  d.ColourTable({0, 0, 0}, {});
  d.ColourTable({0, 0, 0}, {});
  // The name is there but its stored length is 0, and the length decides.
  AddReference(d, "empty.dgn", 0);
  // A file with this 65-character name is created below, so its absence from the package comes
  // from the length and not from a failed search.
  AddReference(d, std::string(65, 'r'), 65, 5, 9);
  AddReference(d, "gone.dgn", 8, 5, 9);
  AddReference(d, "ref.dgn", 7, 5, 9);
  d.EndWord();
  Put("refs/ref.dgn", DesignBuilder().Bytes());
  Put("refs/" + std::string(65, 'r'), DesignBuilder().Bytes());
  ASSERT_GT(Build(Put("design/master.dgn", d.Bytes())), 0);

  Package p = ReadPackage(package_);
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[1].name, "ref.dgn");
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Reference file NOT found gone.dgn\n"));
  // A name refused for its length is not searched for, so it leaves no line in the log, unlike a
  // name whose file is missing.
  EXPECT_THAT(log, Not(HasSubstr("empty.dgn")));
  EXPECT_THAT(log, Not(HasSubstr("rrrrrrrr")));

  // Left out when references are not asked for.
  ASSERT_GT(Build(Put("design/master.dgn", d.Bytes()), 0, 0, 1), 0);
  EXPECT_EQ(ReadPackage(package_).entries.size(), 1u);
}

TEST_F(PackageBuilder, StoredNamesThatLeaveTheSearchFoldersAreNotPacked) {
  package_ = root_ + "out/outside.pkg";
  // Real files where each hostile name would lead.
  Put("secret.dgn", DesignBuilder().Bytes());
  // One level above the folders searched: "../secret.bmp" resolves to this file from rasters/, and
  // "../sub" with its extension to the next one from design/.
  Put("secret.bmp", Bitmap());
  Put("sub.ls", "x\n");
  std::filesystem::create_directories(root_ + "design/sub");
  // This file lies below the design folder, yet its style is not packed either: a separator in the
  // name is enough to refuse it.
  Put("design/sub/dash.ls", "x\n");
  DesignBuilder d;
  d.ColourTable({0, 0, 0}, {});
  d.ColourTable({0, 0, 0}, {});
  const std::string absolute = "/secret.dgn";
  for (const std::string& name : {std::string("../secret.dgn"), absolute, std::string("C:secret.dgn"),
                                  std::string("refs\\..\\..\\secret.dgn")})
    AddReference(d, name, static_cast<int>(name.size()));
  AddRaster(d, "../secret.bmp");
  AddNameTable(d, {{1, "../sub"}, {2, "sub/dash"}, {3, "sub\\dash"}});
  // The styles must be used by lines, since a name that is only listed in the table is not looked
  // for.
  for (int style : {1, 2, 3}) AddStyledLine(d, style);
  d.EndWord();
  ASSERT_GT(Build(Put("design/master.dgn", d.Bytes())), 0);

  Package p = ReadPackage(package_);
  ASSERT_EQ(p.entries.size(), 1u) << p.entries.back().name;
  std::string log = Log();
  // A refused reference is logged in the same words as one that does not exist.
  EXPECT_THAT(log, HasSubstr("Reference file NOT found ../secret.dgn\n"));
  EXPECT_THAT(log, HasSubstr("Reference file NOT found " + absolute + "\n"));
  EXPECT_THAT(log, Not(HasSubstr("was found")));
  // Styles are counted before their files are opened, so the refused ones are in this number.
  EXPECT_THAT(log, HasSubstr("Number of UDLS found 3\n"));
  EXPECT_THAT(log, HasSubstr("Could not open UDL file " + Dir("design") + "sub/dash.ls\n"));
}

TEST_F(PackageBuilder, LineStylesAreAddedOnceUpTo255Names) {
  package_ = root_ + "out/styles.pkg";
  DesignBuilder d;
  d.ColourTable({0, 0, 0}, {});
  d.ColourTable({0, 0, 0}, {});
  std::vector<std::pair<int32_t, std::string>> names;
  // 256 names, one more than the builder keeps.
  for (int i = 1; i <= 256; ++i) names.emplace_back(i, "s" + std::to_string(i));
  // Name tables hold what fits in one element: several of them.
  for (size_t at = 0; at < names.size(); at += 100)
    AddNameTable(d, std::vector<std::pair<int32_t, std::string>>(
                        names.begin() + static_cast<long>(at),
                        names.begin() + static_cast<long>(std::min(at + 100, names.size()))));
  // Style 1 is used three times and must still give one entry and count once.
  for (int repeat = 0; repeat < 3; ++repeat) AddStyledLine(d, 1);
  for (int i = 2; i <= 256; ++i) AddStyledLine(d, i);
  d.EndWord();
  Put("design/s1.ls", "one\n");
  ASSERT_GT(Build(Put("design/master.dgn", d.Bytes())), 0);

  std::vector<std::string> styles;
  for (const Entry& e : ReadPackage(package_).entries)
    if (e.kind == 13) styles.push_back(e.name);
  EXPECT_EQ(styles, std::vector<std::string>{"s1"});
  std::string log = Log();
  EXPECT_THAT(log, HasSubstr("Number of UDLS found 255\n"));
  EXPECT_THAT(log, HasSubstr("Could not open UDL file " + Dir("design") + "s255.ls\n"));
  // The 256th style is dropped before any attempt to open its file.
  EXPECT_THAT(log, Not(HasSubstr("s256.ls")));
}

TEST_F(PackageBuilder, FontsOfTheTextsOfARealDesign) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  package_ = root_ + "out/tag.pkg";
  // Each file's content is just its own name; the builder needs it only to exist.
  for (const char* f : {"font1.fon", "font3.fon", "font7.fon", "font23.cel", "font55.fon"})
    Put(std::string("fonts/") + f, f);
  ASSERT_GT(Build(tag), 0);
  std::vector<std::string> fonts;
  for (const Entry& e : ReadPackage(package_).entries)
    if (e.kind == 14) fonts.push_back(e.name);
  // font7.fon is left out because no text of the design uses it. A font may come from a .cel file
  // as well as from a .fon file.
  EXPECT_EQ(fonts, (std::vector<std::string>{"font1.fon", "font3.fon", "font23.cel", "font55.fon"}));
}

TEST_F(PackageBuilder, EntryAndCreateErrorsLeaveThePackageAsItWas) {
  package_ = root_ + "out/entries.pkg";
  {
    // The store has a block of its own so that the package is finished before it is read back.
    StreamStore store(0);
    EXPECT_EQ(store.CreatePackageFile((root_ + "no/such/folder/x.pkg").c_str()), kPackageCannotCreate);
    ASSERT_EQ(store.CreatePackageFile(package_.c_str()), 0);
    std::string a = Put("design/a.txt", "abcde");
    ASSERT_EQ(store.AddPackageEntry("a.txt", a.c_str(), 21), 0);
    int32_t length = store.GetPackageLength();
    // The five bytes of "abcde" are padded to eight: 1816 + 544 + 8 = 2368.
    EXPECT_EQ(length, 1816 + 544 + 8);
    EXPECT_EQ(store.AddPackageEntry("missing", (root_ + "missing").c_str(), 21), kPackageEntryUnreadable);
    // A file whose size does not fit an entry's 32-bit size field (sparse: no disk is used).
    std::string huge = Put("design/huge.bin", "");
    // 2147483648 bytes, one more than the largest int32_t.
    std::filesystem::resize_file(huge, uintmax_t{1} << 31);
    EXPECT_EQ(store.AddPackageEntry("huge", huge.c_str(), 21), kPackageEntryUnreadable);
    // A refused entry leaves neither a header nor a count behind, so the store can go on being
    // used after the error.
    EXPECT_EQ(store.GetPackageLength(), length);
    EXPECT_EQ(store.GetEntryCount(), 1);
    // A master that cannot be read ends the build.
    int counter = 5;
    EXPECT_EQ(store.BuildPackage((root_ + "missing.dgn").c_str(), "m", "", "", nullptr, 1, 1, &counter,
                                 nullptr, "", "", 0),
              -1);
  }
  Package p = ReadPackage(package_);
  // The entry added before the failures survives them and the failed build.
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].data, "abcde");
  // The header takes its first kind and size from whichever entry was added first, here kind 21
  // and not a master's 2.
  EXPECT_EQ(p.first_kind, 21);
  EXPECT_EQ(p.first_size, 5);
}

TEST_F(PackageBuilder, FurtherReferencesAndV8Masters) {
  package_ = root_ + "out/extra.pkg";
  std::string master = MainFixture();
  Put("refs/extra.dgn", DesignBuilder().Bytes());
  Put("secret.dgn", DesignBuilder().Bytes());
  {
    StreamStore store(0);
    ASSERT_EQ(store.CreatePackageFile(package_.c_str()), 0);
    int counter = 0;
    // Rasters are switched off and the cached size matches the resource files, so neither joins
    // this package. The refs folder given here is where AddReferenceEntry looks afterwards.
    ASSERT_GT(store.BuildPackage(master.c_str(), "master.dgn", Dir("refs").c_str(), "", nullptr, 1, 0,
                                 &counter, (root_ + "build.log").c_str(), Dir("design").c_str(),
                                 Dir("fonts").c_str(), 151),
              0);
    // The result is 0 for each of the three names, though only the first adds an entry, so success
    // here does not mean that something was packed.
    for (const char* name : {"extra.dgn", "nothere.dgn", "../secret.dgn"})
      EXPECT_EQ(store.AddReferenceEntry(name), 0) << name;
  }
  Package p = ReadPackage(package_);
  ASSERT_FALSE(p.entries.empty());
  EXPECT_EQ(p.entries.back().name, "extra.dgn");
  // References found by the build itself are stored with kind 200; one added by name afterwards
  // gets the kind of its content.
  EXPECT_EQ(p.entries.back().kind, 2) << "the kind the probe reports";
  EXPECT_THAT(Log(), HasSubstr("Reference file was found at " + Dir("refs") + "extra.dgn\n"));

  package_ = root_ + "out/v8.pkg";
  // Plain text, so no attachments can be read from it; the master and the resource files are
  // packed all the same.
  std::string v8 = Put("design/model.dgn", "a V8 design");
  {
    StreamStore store(0);
    ASSERT_EQ(store.CreatePackageFile(package_.c_str()), 0);
    // Success is 0 here, while BuildPackage returns the package's length.
    EXPECT_EQ(store.BuildV8Package(v8.c_str(), "model.dgn", "", nullptr, nullptr, Dir("design").c_str(),
                                   Dir("fonts").c_str(), 0),
              0);
  }
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {12, "model.dgn"}, {23, Dir("fonts") + "a.rsc"}, {23, Dir("fonts") + "b.rsc"}};
  EXPECT_EQ(KindsAndNames(ReadPackage(package_)), expected);
}

// A V8 master is read for its attachments: the raster and the reference its control stream
// names join the package after the master, before the resource files.
TEST_F(PackageBuilder, AV8MasterBringsTheReferencesItNames) {
  using test::V8RecordBuilder;
  test::V8DesignContents site;
  Put("design/site.dgn", test::WriteV8Design(site));
  const std::string bmp = test::TestDataFile("bmp/gdal_4bit_pal.bmp");
  if (bmp.empty()) GTEST_SKIP() << "shared test data absent: bmp/gdal_4bit_pal.bmp";
  Put("design/logo.bmp", test::ReadWholeFile(bmp));
  test::V8DesignContents model;
  // The raster is named by the linkage of the first record and the reference by that of the last.
  // Both files lie beside the master in the design folder.
  model.control = {{"$1", test::FrameRecords({
      V8RecordBuilder(90, 40).Linkage(3, "logo.bmp").Bytes(),
      V8RecordBuilder(91, 104).U16(32, 1).F64s(64, {100, 200, 0}).F64(88, 50).F64(96, 25).Bytes(),
      V8RecordBuilder(100, 372).Linkage(31, "site.dgn", true).Bytes()})}};
  const std::string v8 = Put("design/model.dgn", test::WriteV8Design(model));
  package_ = root_ + "out/v8refs.pkg";
  {
    StreamStore store(0);
    ASSERT_EQ(store.CreatePackageFile(package_.c_str()), 0);
    EXPECT_EQ(store.BuildV8Package(v8.c_str(), "model.dgn", "", nullptr, nullptr, Dir("design").c_str(),
                                   Dir("fonts").c_str(), 0),
              0);
  }
  const auto entries = KindsAndNames(ReadPackage(package_));
  // The fonts folder is empty in this test, so no resource files follow the attachments.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<int32_t, std::string>{12, "model.dgn"}));
  EXPECT_EQ(entries[1].second, "logo.bmp");
  // The reference is a V8 design itself and gets the same kind as the master.
  EXPECT_EQ(entries[2], (std::pair<int32_t, std::string>{12, "site.dgn"}));
}

TEST_F(PackageBuilder, AShortWriteRemovesThePartialPackage) {
  package_ = root_ + "out/faults.pkg";
  std::string master = MainFixture();
  int n = 1;
  // Fails the first write, then the second, and so on, building afresh each time, until a build
  // gets through with its package in place. The limit of 100 keeps the loop from running on if
  // none does.
  for (; n < 100; ++n) {
    int32_t result;
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    result = Build(master);
    // A fault that has not struck yet would otherwise hit a later write outside the build.
    platform::ClearInjectedFaults();
    // No package existed before, so a failed build has to leave nothing under this name.
    if (!platform::FileExists(package_)) {
      // Failed during the build, or at the final header when the store went.
      EXPECT_TRUE(result == -1 || result > 0) << n;
      continue;
    }
    EXPECT_EQ(result, ReadPackage(package_).total) << n;
    break;
  }
  // The loop ends one past the last write that could fail. Seven entries with a header and data
  // each make 14 writes already.
  EXPECT_GT(n, 10) << "every entry's header and data are writes of their own";
  EXPECT_EQ(ReadPackage(package_).count, 7);
}

TEST_F(PackageBuilder, AFailedBuildLeavesTheOldPackageWholeAndALongPathIsRefused) {
  package_ = root_ + "out/kept.pkg";
  std::string master = MainFixture();
  Put("out/kept.pkg", "the package that was there");
  // One fault at the very first write and one further into the package.
  for (int n : {1, 4}) {
    platform::FailNthCall(platform::FaultKind::kWrite, n);
    Build(master);
    platform::ClearInjectedFaults();
    EXPECT_EQ(test::ReadWholeFile(package_), "the package that was there") << n;
    // The old package should be the only regular file in the folder, so a leftover of the failed
    // build would raise the count to 2.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "out")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << n << ": no temporary left beside it";
  }
  ASSERT_GT(Build(master), 0);
  EXPECT_EQ(ReadPackage(package_).count, 7) << "the finished package took the old one's place";

  // A name the builder would have to cut would land somewhere else.
  const std::string folder = root_ + "out/" + std::string(240, 'd');
  std::filesystem::create_directories(folder);
  // 240 + 1 + 34 characters make 275 even before the root is added, while each part alone is short
  // enough for the usual 255-byte limit on file names.
  const std::string long_name = folder + "/" + std::string(30, 'p') + ".pkg";
  StreamStore store(0);
  EXPECT_EQ(store.CreatePackageFile(long_name.c_str()), kPackageCannotCreate);
  // Neither the package nor a file under a shortened name was created.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// ---- DesignFileImage.

class DesignImage : public test::EngineTest {};

TEST_F(DesignImage, IndexesTheLiveElementsOfARealDesign) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  DesignFileImage image(0, samp15.c_str());
  RotationMatrix rotation;
  ASSERT_EQ(image.ReadViewRotation(&rotation), 0);
  ASSERT_EQ(image.IndexElements(&rotation, false), 5222);
  EXPECT_EQ(image.GetFileKind(), 2);
  EXPECT_EQ(image.GetElementType(0), 9);
  EXPECT_EQ(image.GetElementType(1), 8);
  EXPECT_EQ(image.GetElementType(2), 10);
  EXPECT_EQ(image.GetFileLength(), 359424);
  // Bit 0x8000 of an element's first word marks it as deleted.
  for (int i = 0; i < image.GetElementCount(); ++i)
    ASSERT_EQ(image.GetElement(i)[0] & 0x8000, 0) << "deleted element indexed at " << i;
  // The indexes run from 0 to 5221, and one outside that range gives a null pointer.
  EXPECT_EQ(image.GetElement(5222), nullptr);
  EXPECT_EQ(image.GetElement(-1), nullptr);
  // Positions count words while the file length counts bytes: 359424 bytes are 179712 words, so 29
  // words remain from the end word on.
  EXPECT_EQ(image.GetEndPosition(), 179683);
}

TEST_F(DesignImage, DeletedAndReferenceElementsAndOverlongOnes) {
  DesignBuilder d;
  d.Line2d(0, 0, 1, 1);
  ElementSpec deleted;
  deleted.deleted = true;
  deleted.body.assign(8, 0);
  d.Element(deleted);
  AddReference(d, "a.dgn", 5, 5, 9);
  AddReference(d, "b.dgn", 5, 66, 5);
  AddText(d, 42);
  ElementSpec longer;
  // 769 words with the header, one more than the 768 of the design's own header element, which is
  // still accepted.
  longer.body.assign(769 - 18, 0);
  d.Element(longer);
  d.Line2d(0, 0, 2, 2);
  d.EndWord();
  std::string path = test::WriteScratchFile("image.dgn", d.Bytes());

  DesignFileImage all(0, path.c_str());
  EXPECT_EQ(all.IndexElements(nullptr, false), 5) << "header, line, two references, text";
  // The second line and the end word lie behind the overlong element and are not reached, so no
  // end position is known.
  EXPECT_EQ(all.GetEndPosition(), -1) << "the long element stopped the walk";
  EXPECT_EQ(all.GetTextFont(4), 42);
  DesignFileImage kept(0, path.c_str());
  // With true as the second argument both forms of reference element are left out, which leaves
  // the header, the line and the text.
  EXPECT_EQ(kept.IndexElements(nullptr, true), 3);
  EXPECT_EQ(kept.GetElementType(2), 17);
  // Only indexed elements count: 768 + 26 + 32 = 826 words, or 1652 bytes.
  EXPECT_EQ(kept.GetIndexedByteLength(), (768 + 26 + 32) * 2);

  DesignFileImage missing(0, (test::ScratchDir() + "/none.dgn").c_str());
  EXPECT_EQ(missing.IndexElements(nullptr, false), -1);
}

TEST_F(DesignImage, WritesAHeaderCopyAndAppendsAtTheEndWord) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  std::string path = test::ScratchDir() + "/written.dgn";
  {
    DesignFileImage source(0, samp15.c_str());
    DesignFileImage out(0, path.c_str());
    ASSERT_EQ(out.CopyHeaderFrom(source), 0);
    DesignBuilder line;
    int at = line.Line2d(100, 200, 300, 400);
    // Line2d returns the word position of the new element, so this cuts off the header the builder
    // puts before it.
    std::vector<uint16_t> words(line.Words().begin() + at, line.Words().end());
    ASSERT_EQ(words.size(), 26u);
    // The result is the new end position: the 1024 header words plus the 26 of the line.
    EXPECT_EQ(out.AppendElement(words.data()), 1050);
  }
  DesignFileImage back(0, path.c_str());
  // Three elements came with the copied header and the appended line is the fourth.
  ASSERT_EQ(back.IndexElements(nullptr, false), 4);
  EXPECT_EQ(back.GetElementType(3), 3);
  // The element pointers lead into one buffer of words, so their difference is the line's word
  // offset in the file.
  EXPECT_EQ(back.GetElement(3) - back.GetElement(0), 1024);
  EXPECT_EQ(back.GetEndPosition(), 1050);
  // The file is longer than its content: 2560 bytes hold 1280 words, and the end word stands at
  // 1050.
  EXPECT_EQ(back.GetFileLength(), 2560);

  std::string empty = test::ScratchDir() + "/empty.dgn";
  {
    DesignFileImage out(0, empty.c_str());
    ASSERT_EQ(out.WriteEmptyFile(), 0);
    EXPECT_EQ(out.GetEndPosition(), 0);
  }
  std::string bytes = test::ReadWholeFile(empty);
  ASSERT_EQ(bytes.size(), 2560u);
  // An empty design starts with its end word, and the rest of the 2560 bytes is zero.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFF");
  EXPECT_EQ(bytes.find_first_not_of('\0', 2), std::string::npos);

  // A write the file does not take is reported, not passed over.
  DesignFileImage out(0, empty.c_str());
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  EXPECT_EQ(out.WriteEmptyFile(), kImageWriteFailed);
  platform::ClearInjectedFaults();
  // A successful write puts the end at 0, the value the failed append below must not move.
  ASSERT_EQ(out.WriteEmptyFile(), 0);
  DesignBuilder line;
  int at = line.Line2d(1, 2, 3, 4);
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  EXPECT_EQ(out.AppendElement(line.Words().data() + at), kImageWriteFailed);
  // A later append therefore starts at the same place again.
  EXPECT_EQ(out.GetEndPosition(), 0) << "the end stays where it was";
}

TEST_F(DesignImage, AppendsWholeFilesEndWordsAndTheElementsOfAnotherDesign) {
  std::string path = test::ScratchDir() + "/appended.dgn";
  {
    DesignFileImage out(0, path.c_str());
    ASSERT_EQ(out.WriteEmptyFile(), 0);
    std::string odd = test::WriteScratchFile("odd.bin", "abcde");
    DesignFileImage other(0, odd.c_str());
    // The result counts bytes: five are rounded up to six, which fill three words, and so the end
    // moves to 3.
    EXPECT_EQ(out.AppendFileFrom(other), 6) << "an odd file ends with its first byte again";
    EXPECT_EQ(out.GetEndPosition(), 3);
    // The end word takes position 3. Unlike the call above, this one returns a position in words.
    EXPECT_EQ(out.AppendEndWord(), 4);
  }
  std::string bytes = test::ReadWholeFile(path);
  EXPECT_EQ(bytes.substr(0, 8), std::string("abcdea\xFF\xFF"));

  // A master whose header elements fill the first 1,024 words, and a design to copy from.
  DesignBuilder master;
  ElementSpec digitizer;
  digitizer.type = 8;
  // 256 words with the element's header. Together with the 768 of the design header they fill the
  // 1024 that CopyHeaderFrom carries over.
  digitizer.body.assign(256 - 18, 0);
  master.Element(digitizer);
  master.EndWord();
  DesignBuilder from;
  from.Line2d(0, 0, 5, 5);
  AddReference(from, "r.dgn", 5, 5, 9);
  AddText(from, 1);
  from.EndWord();
  std::string copy = test::ScratchDir() + "/copied.dgn";
  {
    DesignFileImage seed(0, test::WriteScratchFile("seed.dgn", master.Bytes()).c_str());
    DesignFileImage source(0, test::WriteScratchFile("from.dgn", from.Bytes()).c_str());
    DesignFileImage out(0, copy.c_str());
    ASSERT_EQ(out.CopyHeaderFrom(seed), 0);
    EXPECT_EQ(out.CopyElementsFrom(source), 3) << "its header, line and text; not the reference";
  }
  DesignFileImage back(0, copy.c_str());
  // The master's two header elements and the three copied ones. The source's own design header is
  // copied like any other element, so type 9 appears twice.
  ASSERT_EQ(back.IndexElements(nullptr, false), 5);
  std::vector<int> types;
  for (int i = 0; i < 5; ++i) types.push_back(back.GetElementType(i));
  EXPECT_EQ(types, (std::vector<int>{9, 8, 9, 3, 17}));
  // The copy leaves an end word behind its last element, at 1850, without a separate
  // AppendEndWord.
  EXPECT_EQ(back.GetEndPosition(), 1024 + 768 + 26 + 32);
}

TEST_F(DesignImage, AReferenceClipLeavesOutWhatLiesOutsideItsBox) {
  DesignBuilder d;
  d.Line2d(10, 10, 20, 20);    // inside
  d.Line2d(500, 500, 600, 600);  // outside
  ElementSpec cell;
  cell.type = 2;
  cell.range = {700, 700, 0, 800, 800, 0};
  cell.body.assign(10, 0);
  d.Element(cell);
  ElementSpec component;
  component.complex = true;
  // This range lies inside the box, so judged alone the component would be kept. It is dropped
  // because its cell is outside.
  component.range = {0, 0, 0, 5, 5, 0};
  component.body.assign(8, 0);
  d.Element(component);  // goes with its header, inside or not
  d.Line2d(90, 90, 150, 150);  // overlaps the box
  AddNameTable(d, {{1, "a"}});  // no range: kept
  d.EndWord();
  std::string path = test::WriteScratchFile("clipped.dgn", d.Bytes());

  ReferenceAttachment reference;
  reference.Kind = 2;
  reference.ClipBoxActive = 1;
  const double box[6] = {0, 0, 0, 100, 100, 0};
  // The box holds the low x, y and z and then the high ones, the same order as an element's range.
  std::copy(box, box + 6, reference.ClipBox);
  DesignFileImage image(0, path.c_str());
  // The image keeps the pointer and reads the attachment again at each indexing, as the second
  // call below shows, so the attachment must outlive its use there.
  image.SetReferenceClip(&reference, RotationMatrix{});
  // Kept are the design header, the line inside, the overlapping line and the name table.
  ASSERT_EQ(image.IndexElements(nullptr, false), 4);
  std::vector<int> types;
  for (int i = 0; i < 4; ++i) types.push_back(image.GetElementType(i));
  EXPECT_EQ(types, (std::vector<int>{9, 3, 3, 66}));
  EXPECT_EQ(image.GetElement(2)[3], 90) << "the overlapping line";

  reference.ClipBoxActive = 0;
  // Indexing starts over instead of adding to the earlier four: header, three lines, cell,
  // component and name table.
  EXPECT_EQ(image.IndexElements(nullptr, false), 7) << "clipping off";
}

}  // namespace
}  // namespace krt
