// The file and file-information members: kinds, extents, origins, attached-file handles, the
// current element's file and position, file information, compressing, the engine's names, and
// the access policy every path a script gives goes through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/support/test_files.h"
#include "platform/system/files.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;
namespace fs = std::filesystem;

// The array is one-dimensional with lower bound 0. Passing FADF_FIXEDSIZE as features makes an
// array the control cannot enlarge, which the error tests rely on.
Variant Strings(uint32_t count, uint16_t features = 0) {
  return Variant::Array(*SafeArray::Create1D(platform::VT_BSTR, 0, count, features));
}
Variant Doubles(uint32_t count, uint16_t features = 0) {
  return Variant::Array(*SafeArray::Create1D(platform::VT_R8, 0, count, features));
}
// The variant must hold an array of strings; its array and each element are dereferenced
// unchecked.
std::vector<std::string> TextsOf(const Variant& v) {
  std::vector<std::string> out;
  for (size_t i = 0; i < v.array()->size(); ++i) out.push_back(v.array()->GetStr(i)->ToUtf8());
  return out;
}
std::vector<double> DoublesOf(const Variant& v) {
  std::vector<double> out;
  for (size_t i = 0; i < v.array()->size(); ++i) out.push_back(*v.array()->GetR8(i));
  return out;
}

// Live and deleted elements of a design's words, walked from the start to the end word.
struct ElementCounts {
  int live = 0, deleted = 0;
};
// The second word of an element counts the words after the first two, so the next one starts at
// that count plus 2: a count of 34 steps 36 words on. The top bit of the first word marks a
// deleted element. The walk also ends where the bytes run out, so a design without an end word
// cannot lead it past them.
ElementCounts CountElements(const std::string& bytes) {
  ElementCounts c;
  const size_t words = bytes.size() / 2;
  auto word = [&](size_t i) {
    // The bytes go through uint8_t because a plain char may be signed; a byte of 0x80 or more
    // would otherwise spread its sign over the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  };
  for (size_t at = 0; at + 1 < words && word(at) != 0xFFFF; at += word(at + 1) + 2u)
    ++((word(at) & 0x8000) ? c.deleted : c.live);
  return c;
}

class FileMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // The control reaches only files under these roots, so the test data folder has to be added
    // when one is configured.
    site_.roots = {test::ScratchDir()};
    if (!test::TestDataDir().empty()) site_.roots.push_back(test::TestDataDir());
  }
  static int32_t Long(const platform::InvokeResult& r) { return r.value.i4().value_or(-99999); }
  // A result without a string becomes "?", which keeps it apart from an empty string that a member
  // really returned.
  static std::string Str(const platform::InvokeResult& r) { return r.value.str() ? r.value.str()->ToUtf8() : "?"; }
  // The array goes in as the caller's own VARIANT and comes back filled.
  static platform::InvokeResult WithArray(KrtcustomCtrl* c, const char* member, std::vector<Variant> args,
                                          Variant& array) {
    // The array must be the member's last argument. It is moved in and back out, so when the
    // control replaces it with a larger one the caller sees that one.
    args.push_back(std::move(array));
    platform::InvokeResult r = c->InvokeByName(member, platform::DISPATCH_METHOD, args);
    array = std::move(args.back());
    return r;
  }
  platform::InvokeResult Info(KrtcustomCtrl* c, const std::string& path, Variant& array) {
    return WithArray(c, "GetFileInfo", {Variant::Str(path)}, array);
  }
  std::vector<FiredEvent> Errors(KrtcustomCtrl* c) { return EventsOf(c, kKrtError); }
};

TEST_F(FileMembers, TheSharedDesignsGiveTheirKindAndSize) {
  KRT_REQUIRE_TESTDATA(small, "dgn-v7/smalltest.dgn");
  KRT_REQUIRE_TESTDATA(out, "dgn-v7/out.dgn");
  KrtcustomCtrl* c = Embed();
  EXPECT_EQ(Long(Get(c, "GetFileDimension")), -11);
  struct Case {
    std::string path;
    int dimension;
    std::vector<std::string> info;
  };
  // The five fields are kind, size in bytes, image width, image height and image count. A design
  // has no image size and reports 0, 0 and 1. The member's own result is the number of fields, 5.
  for (const Case& k : {Case{small, 2, {"2D", "10752", "0", "0", "1"}}, Case{out, 3, {"3D", "3170", "0", "0", "1"}}}) {
    Open(c, k.path);
    EXPECT_EQ(Long(Get(c, "GetFileDimension")), k.dimension) << k.path;
    Variant array = Strings(5);
    EXPECT_EQ(Long(Info(c, k.path, array)), 5);
    EXPECT_EQ(TextsOf(array), k.info) << k.path;
  }
}

TEST_F(FileMembers, FileInformationNamesEachKindAndFillsTheArrayAsFarAsItReaches) {
  KrtcustomCtrl* c = Embed();
  // Builds a 600-byte cell library start. The two library cases differ only in the first byte: 0
  // is reported as "CELL 2D" and 0xC0 as "CELL 3D".
  auto cell = [](uint16_t bits) {
    std::string bytes(600, '\0');
    bytes[0] = static_cast<char>(bits);
    bytes[1] = 5;
    bytes[2] = 23;
    return bytes;
  };
  test::DesignBuilder design;
  design.Line2d(0, 0, 10, 10);
  design.EndWord();
  const std::string design_path = design.WriteTo("info.dgn");
  struct Case {
    std::string path;
    std::string kind;
    std::string size;
  };
  const std::vector<Case> cases = {
      {design_path, "2D", std::to_string(fs::file_size(design_path))},
      {test::WriteScratchFile("lib2.cel", cell(0)), "CELL 2D", "600"},
      {test::WriteScratchFile("lib3.cel", cell(0xC0)), "CELL 3D", "600"},
      {test::WriteScratchFile("notes.txt", std::string(300, 'n')), "", "300"},
  };
  for (const Case& k : cases) {
    // Two elements take the kind and the size, and the rest is left out. The result is still 5, so
    // it tells how many fields there are, not how many were stored. An unknown kind gives an empty
    // name but a real size.
    Variant array = Strings(2);
    EXPECT_EQ(Long(Info(c, k.path, array)), 5) << k.path;
    EXPECT_EQ(TextsOf(array), (std::vector<std::string>{k.kind, k.size})) << k.path;
  }
  Variant array = Strings(5);
  EXPECT_EQ(Long(Info(c, (fs::path(test::ScratchDir()) / "absent.dgn").string(), array)), -39);

  // A growable array of one element is doubled once; the fields beyond it are dropped.
  Variant one = Strings(1);
  EXPECT_EQ(Long(Info(c, design_path, one)), 5);
  EXPECT_EQ(TextsOf(one), (std::vector<std::string>{"2D", std::to_string(fs::file_size(design_path))}));

  // Misuse of the array is raised as error 6000 with a text rather than returned as a code. A
  // plain string in place of the array gets the same text as an array of doubles.
  struct Misuse {
    Variant array;
    std::string text;
  };
  std::vector<Misuse> misuses;
  misuses.push_back({Doubles(5), "Array must be of type string"});
  misuses.push_back({Strings(1, platform::FADF_FIXEDSIZE), "Array not large enough, use REDIM"});
  misuses.push_back({Variant::Array(*SafeArray::Create(platform::VT_BSTR, {{0, 2}, {0, 3}})),
                     "Array must be one dimensional"});
  misuses.push_back({Variant::Str("no array"), "Array must be of type string"});
  for (Misuse& m : misuses) {
    const platform::InvokeResult r = Info(c, design_path, m.array);
    ASSERT_TRUE(r.error) << m.text;
    EXPECT_EQ(r.error->code, 6000);
    EXPECT_EQ(r.error->text, m.text);
  }
}

TEST_F(FileMembers, ARasterGivesItsImageSizeAndCount) {
  KRT_REQUIRE_TESTDATA(tif, "tiff/byte.tif");
  KrtcustomCtrl* c = Embed();
  Variant array = Strings(5);
  // For a raster the last three fields carry meaning: this image is 20 by 20 pixels and the file
  // holds one.
  EXPECT_EQ(Long(Info(c, tif, array)), 5);
  EXPECT_EQ(TextsOf(array), (std::vector<std::string>{"TIFF", std::to_string(fs::file_size(tif)), "20", "20", "1"}));
}

TEST_F(FileMembers, APathOutsideTheAllowedRootsIsRefusedAndSaysSo) {
  KrtcustomCtrl* c = Embed();
  // A folder outside every root, with a file in it and a link to it from inside a root.
  const std::string outside = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-outside-");
  ASSERT_FALSE(outside.empty());
  const std::string secret = outside + "/secret.dgn";
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  const std::string inside = b.WriteTo("inside.dgn");
  fs::copy_file(inside, secret);
  const std::string link = (fs::path(test::ScratchDir()) / "link.dgn").string();
  // A link left from an earlier run would make create_symlink fail, so it is removed first.
  fs::remove(link);
  fs::create_symlink(secret, link);
  // As text this path begins with an allowed root and then climbs out of it, so comparing the
  // spelling alone would let it through.
  const std::string climbing = test::ScratchDir() + "/../" + fs::path(outside).filename().string() + "/secret.dgn";

  for (const std::string& path : {secret, link, climbing}) {
    EventsOf(c).clear();
    Variant array = Strings(5);
    // A refused path returns -39, the same code as a missing file, and leaves the strings empty.
    // Only the event, number 333 with the path as the caller spelt it, tells the two apart.
    EXPECT_EQ(Long(Info(c, path, array)), -39) << path;
    EXPECT_EQ(TextsOf(array), std::vector<std::string>(5)) << path;
    ASSERT_EQ(Errors(c).size(), 1u) << path;
    EXPECT_EQ(Errors(c)[0].number, 333);
    EXPECT_EQ(Errors(c)[0].text, "Access denied: " + path);
    Variant matrix = Doubles(16);
    EXPECT_EQ(Long(WithArray(c, "GeoTiffGetTmatrix", {Variant::Str(path)}, matrix)), -39);
    std::vector<Variant> compress{Variant::Str(path)};
    // Compressing reports the refusal with its own code, -2, where the two reading members return
    // -39.
    EXPECT_EQ(Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, compress)), -2);
  }
  // The same path inside a root, spelt with "." and "..", is allowed.
  Variant array = Strings(1);
  EXPECT_EQ(Long(Info(c, test::ScratchDir() + "/./sub/../inside.dgn", array)), 5);
  // The open design's directory is a root of its own.
  site_.roots.clear();
  Open(c, secret);
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Long(Info(c, secret, array)), 5);
  EXPECT_EQ(Long(Info(c, inside, array)), -39);
  // The design is closed before its folder is removed.
  Put(c, "DesignFileFunction", Variant::I2(kVerbClose));
  platform::RemoveDirectoryTree(outside);
}

TEST(FileAccessPolicy, PathsAreComparedByTheirCanonicalFormWholeComponentsAtATime) {
  const std::string base = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-policy-");
  ASSERT_FALSE(base.empty());
  // The temporary folder may itself be reached through a link, so expected results are built from
  // the canonical form while the paths asked about keep the original spelling.
  const std::string real = FileAccessPolicy::Canonical(base);
  fs::create_directories(real + "/plans/sub");
  // A sibling whose name merely begins with the root's name; a comparison by characters instead of
  // whole components would accept it.
  fs::create_directories(real + "/plansx");
  FileAccessPolicy policy;
  policy.AddRoot(base + "/plans/");
  policy.AddRoot(base + "/plans/sub/..");
  struct Case {
    std::string path;
    bool allowed;
  };
  // The root itself is allowed, backslashes separate components like slashes, and a file need not
  // exist to be judged: a.dgn is never created. An empty path and one with a null character inside
  // are refused.
  const Case cases[] = {
      {base + "/plans", true},
      {base + "/plans/sub/a.dgn", true},
      {base + "\\plans\\sub\\a.dgn", true},
      {base + "/plans/sub/../../plansx/a.dgn", false},
      {base + "/plansx/a.dgn", false},
      {base + "/plans/../../etc/passwd", false},
      {"", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& k : cases) EXPECT_EQ(policy.Allows(k.path), k.allowed) << k.path;
  // The second spelling of the same root is kept once.
  EXPECT_EQ(policy.roots(), std::vector<std::string>{real + "/plans"});
  std::string canonical;
  // The optional second argument receives the resolved path, here with "." and "sub/.." folded
  // away although b.dgn does not exist.
  EXPECT_TRUE(policy.Allows(base + "/plans/./sub/../b.dgn", &canonical));
  EXPECT_EQ(canonical, real + "/plans/b.dgn");
  platform::RemoveDirectoryTree(base);
}

TEST_F(FileMembers, ExtentsFillTwoPointsOfTheCallersArray) {
  KrtcustomCtrl* c = Embed();
  Variant range = Doubles(6);
  EXPECT_EQ(Long(WithArray(c, "GetFileExtents", {}, range)), -11);
  test::DesignBuilder b;
  b.Line2d(1000, 2000, 5000, 9000);
  b.EndWord();
  Open(c, b.WriteTo("extents.dgn"));
  ASSERT_TRUE(IsOpen(c));
  for (const char* member : {"GetFileExtents", "GetFileExtentsAll"}) {
    range = Doubles(6);
    EXPECT_EQ(Long(WithArray(c, member, {}, range)), 0) << member;
    // The array holds two points of three coordinates, so the low corner starts at index 0 and the
    // high corner at index 3. The z values at 2 and 5 are not checked.
    const std::vector<double> v = DoublesOf(range);
    EXPECT_EQ(v[0], 1000.0) << member;
    EXPECT_EQ(v[1], 2000.0) << member;
    EXPECT_EQ(v[3], 5000.0) << member;
    EXPECT_EQ(v[4], 9000.0) << member;
  }
  // Two points need six elements. An array of four that cannot grow is raised as error 6000,
  // unlike the missing file above, which is returned as -11.
  Variant fixed = Doubles(4, platform::FADF_FIXEDSIZE);
  const platform::InvokeResult r = WithArray(c, "GetFileExtents", {}, fixed);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, 6000);
  EXPECT_EQ(r.error->text, "Array is not large enough, use REDIM");
  // An array the VARIANT only refers to is not written.
  SafeArray target = *SafeArray::Create1D(platform::VT_R8, 0, 6);
  Variant by_reference = Variant::RefArray(&target);
  EXPECT_EQ(Long(WithArray(c, "GetFileExtents", {}, by_reference)), -141);
  EXPECT_EQ(*target.GetR8(0), 0.0);
}

TEST_F(FileMembers, TheGlobalOriginIsReadAndWrittenFromTheCentreOfThePlane) {
  KrtcustomCtrl* c = Embed();
  EXPECT_EQ(Get(c, "GlobalOriginX").value.r8(), -11.0);
  Open(c, LineDesign("origin.dgn"));
  ASSERT_TRUE(IsOpen(c));
  // The property counts from 2147483648, which is 2 to the power 31, while the settings hold the
  // difference. Writing 2147483648 + 250 stores 250, and 2147483648 - 4.5 stores -4.5, so the
  // fraction survives.
  Put(c, "GlobalOriginX", Variant::R8(2147483648.0));
  Put(c, "GlobalOriginY", Variant::R8(2147483648.0 + 250.0));
  Put(c, "GlobalOriginZ", Variant::R8(2147483648.0 - 4.5));
  const FileSettings* s = GetInstanceRecord(c->instance_index())->Settings;
  EXPECT_EQ(s->GlobalOrigin[0], 0.0);
  EXPECT_EQ(s->GlobalOrigin[1], 250.0);
  EXPECT_EQ(s->GlobalOrigin[2], -4.5);
  EXPECT_EQ(Get(c, "GlobalOriginX").value.r8(), 2147483648.0);

  Variant origin = Doubles(3);
  EXPECT_EQ(Long(WithArray(c, "GetGlobalOrigin", {}, origin)), 0);
  EXPECT_EQ(DoublesOf(origin), (std::vector<double>{2147483648.0, 2147483898.0, 2147483643.5}));
  // Elements beyond the array's end are not stored.
  origin = Doubles(2);
  EXPECT_EQ(Long(WithArray(c, "GetGlobalOrigin", {}, origin)), 0);
  EXPECT_EQ(DoublesOf(origin).size(), 2u);
  // Here a wrong array comes back as a result code instead of a raised error: 4 for elements that
  // are not doubles, 6 for more than one dimension.
  origin = Variant::Array(*SafeArray::Create1D(platform::VT_I4, 0, 3));
  EXPECT_EQ(Long(WithArray(c, "GetGlobalOrigin", {}, origin)), 4);
  origin = Variant::Array(*SafeArray::Create(platform::VT_R8, {{0, 3}, {0, 3}}));
  EXPECT_EQ(Long(WithArray(c, "GetGlobalOrigin", {}, origin)), 6);
}

TEST_F(FileMembers, AttachedFilesAreNamedByHandlesThatAreCheckedOnTheWayBack) {
  KrtcustomCtrl* c = Embed();
  const std::string path = LineDesign("handles.dgn");
  Open(c, path);
  ASSERT_TRUE(IsOpen(c));
  auto call = [&](const char* name, std::vector<Variant> args) { return Long(c->InvokeByName(name, platform::DISPATCH_METHOD, args)); };
  EXPECT_EQ(call("FileHandleGetNumberOf", {}), 1);
  // Index 0 is the master design, the only file attached here. Members take either an index or a
  // handle, and an unknown one of either kind returns -42.
  const int32_t master = call("FileHandleGetHandle", {Variant::I4(0)});
  EXPECT_GT(master, 0);
  EXPECT_EQ(call("FileHandleGetIndexByHandle", {Variant::I4(master)}), 0);
  EXPECT_EQ(call("FileHandleGetIndexByHandle", {Variant::I4(master + 1000)}), -42);
  EXPECT_EQ(call("FileHandleGetHandle", {Variant::I4(1)}), -42);
  EXPECT_EQ(call("FileHandleGetReadWriteStatus", {Variant::I4(0)}), 0);
  EXPECT_EQ(call("FileHandleGetReadWriteStatus", {Variant::I4(3)}), -42);
  // The image members refuse a design with -118 because it is no raster. The index is judged
  // first: index 5 gives -42, not -118.
  EXPECT_EQ(call("FileHandleGetNumberOfImages", {Variant::I4(0)}), -118);
  EXPECT_EQ(call("FileHandleGetImageNumber", {Variant::I4(0)}), -118);
  EXPECT_EQ(call("FileHandleSetImageNumber", {Variant::I4(0), Variant::I4(2)}), -118);
  EXPECT_EQ(call("FileHandleSetImageNumber", {Variant::I4(5), Variant::I4(2)}), -42);
  EXPECT_EQ(call("FileHandleSetUpdateSequence", {Variant::I4(0), Variant::I4(3)}), 0);
  EXPECT_EQ(call("FileHandleGetUpdateSequence", {Variant::I4(0)}), 3);
  // Changing a file's place in the update sequence also marks the record as changed.
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->UpdateSequenceChanged, 1);
  EXPECT_GE(call("FileHandleGetLastProcessedByte", {Variant::I4(0)}), 0);
  std::vector<Variant> index{Variant::I4(0)};
  std::string name = Str(c->InvokeByName("FileHandleGetFileName", platform::DISPATCH_METHOD, index));
  // The name comes back in lower case, so the expected path is lowered the same way before
  // comparing.
  std::string expected = path;
  MakeLowerCase(expected);
  EXPECT_EQ(name, expected);

  // Opened for writing, the master is writable.
  Put(c, "DesignFileFunction", Variant::I2(kVerbOpenForWrite));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(call("FileHandleGetReadWriteStatus", {Variant::I4(0)}), 1);
  // Without a file every member of the family says so.
  Put(c, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(call("FileHandleGetNumberOf", {}), -11);
  EXPECT_EQ(call("FileHandleGetHandle", {Variant::I4(0)}), -11);
  // This member returns text, so without a file it answers with an empty string where the others
  // return -11.
  EXPECT_EQ(Str(c->InvokeByName("FileHandleGetFileName", platform::DISPATCH_METHOD, index)), "");
}

TEST_F(FileMembers, TheCurrentElementMovesToAFileAndAWordPosition) {
  KrtcustomCtrl* c = Embed();
  test::DesignBuilder b;
  b.Line2d(0, 0, 10, 10);
  test::ElementSpec second;
  second.type = 3;
  second.level = 9;
  second.colour = 4;
  second.body = std::vector<uint16_t>(8, 0);
  // The builder gives the position in words; the control takes bytes, hence 2 * position below.
  // Level 9 and colour 4 set this element apart from the line before it.
  const int position = b.Element(second);
  b.EndWord();
  const std::string path = b.WriteTo("position.dgn");
  Open(c, path);
  ASSERT_TRUE(IsOpen(c));
  auto call = [&](const char* name, std::vector<Variant> args = {}) {
    return c->InvokeByName(name, platform::DISPATCH_METHOD, args);
  };
  // Before any element is current the position reads -2. Setting a position returns the previous
  // one, so the first set below returns this same -2.
  EXPECT_EQ(Long(call("GetFilePosCurrentElement")), -2);
  const int32_t master = Long(call("FileHandleGetHandle", {Variant::I4(0)}));
  EXPECT_EQ(Long(call("SetFileHandleCurrentElement", {Variant::I4(master)})), 0);
  EXPECT_EQ(Long(call("GetFileHandleCurrentElement")), master);
  // An odd byte position reaches the word it lies in.
  EXPECT_EQ(Long(call("SetFilePosCurrentElement", {Variant::I4(2 * position + 1)})), -2);
  EXPECT_EQ(Long(call("GetFilePosCurrentElement")), 2 * position);
  const CurrentElement* e = FileCurrentElement(GetInstanceRecord(c->instance_index()));
  EXPECT_EQ(e->GetLevel(), 9);
  EXPECT_EQ(e->GetColor(), 4);
  // Positions outside the file decode nothing and read nothing past it.
  for (int32_t outside : {-1000000, 2147483647, 1 << 20})
    call("SetFilePosCurrentElement", {Variant::I4(outside)});
  // The last position outside the file was still recorded, though nothing could be decoded there,
  // so this call returns 1 << 20. The next one in turn returns 2 * position.
  EXPECT_EQ(Long(call("SetFilePosCurrentElement", {Variant::I4(2 * position)})), 1 << 20);
  EXPECT_EQ(Long(call("SetFilePosCurrentElement", {Variant::I4(1536)})), 2 * position);
  EXPECT_EQ(Str(call("GetFileNameCurrentElement")), path);

  // An unknown handle is raised as an error instead of returned as a code, and the current handle
  // stays the master's.
  const platform::InvokeResult bad = call("SetFileHandleCurrentElement", {Variant::I4(master + 77)});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(static_cast<uint32_t>(bad.error->code), 0x800A03EAu);
  EXPECT_EQ(bad.error->text, "Invalid file handle");
  EXPECT_EQ(Long(call("GetFileHandleCurrentElement")), master);
}

TEST_F(FileMembers, TheGeoTiffMatrixComesFromTheFilesGeoreference) {
  KrtcustomCtrl* c = Embed();
  auto call = [&](const std::string& path, Variant& array) {
    return WithArray(c, "GeoTiffGetTmatrix", {Variant::Str(path)}, array);
  };
  // The array is checked before the file is looked at.
  Variant longs = Variant::Array(*SafeArray::Create1D(platform::VT_I4, 0, 16));
  platform::InvokeResult r = call("absent.tif", longs);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, 6000);
  EXPECT_EQ(r.error->text, "Array must be of type double");
  // A 4 by 4 array has the right sixteen elements but is still refused, since the matrix is
  // written as one row of sixteen.
  Variant square = Variant::Array(*SafeArray::Create(platform::VT_R8, {{0, 4}, {0, 4}}));
  r = call("absent.tif", square);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text, "Array must be one dimensional");
  Variant matrix = Doubles(16);
  EXPECT_EQ(Long(call((fs::path(test::ScratchDir()) / "absent.tif").string(), matrix)), -39);
  // -128 means the file exists but carries no georeference, whether it is a design or an image
  // without one. A missing file gives -39.
  EXPECT_EQ(Long(call(LineDesign("plain.dgn"), matrix)), -128);

  KRT_REQUIRE_TESTDATA(byte, "tiff/byte.tif");
  KRT_REQUIRE_TESTDATA(plain, "tiff/byte_nogeoref.tif");
  EXPECT_EQ(Long(call(plain, matrix)), -128);
  // An array too small and not growable is returned as -110 here, while a wrong type or shape is
  // raised. The growable array of four below is enlarged to sixteen.
  Variant fixed = Doubles(8, platform::FADF_FIXEDSIZE);
  EXPECT_EQ(Long(call(byte, fixed)), -110);
  // byte.tif is placed by a tie point at (440720, 3751320) and pixels of 60 x 60.
  Variant grown = Doubles(4);
  EXPECT_EQ(Long(call(byte, grown)), 0);
  // The matrix is stored row by row. Rows of the image run downwards, so the y scale is -60:
  // column 2, row 1 lies at 440720 + 120 = 440840 and 3751320 - 60 = 3751260.
  EXPECT_EQ(DoublesOf(grown), (std::vector<double>{60, 0, 0, 440720, 0, -60, 0, 3751320, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(FileMembers, OnlyTheEnginesOwnNamesExpand) {
  KrtcustomCtrl* c = Embed();
  auto expand = [&](const std::string& name) {
    std::vector<Variant> args{Variant::Str(name)};
    return Str(c->InvokeByName("GetKrtEnvironmentVariable", platform::DISPATCH_METHOD, args));
  };
  // These options belong to the engine, not to this control. Names are looked up in its name list
  // and in its path options.
  UserOptions& options = Engine().dialogs.options;
  AddNameValuePair(&options.NameList, "PLANS", "/srv/plans", false);
  options.RedlinePath = "/srv/redline/";
  options.RasterFilePath = "/srv/raster";
  ::setenv("KRT_SUITE_TOKEN", "hunter2", 1);
  ::setenv("FONTPATH", "/opt/fonts", 1);
  // A name that does not expand comes back with a colon appended. Lookup ignores case, and text
  // after the colon is joined to the value. FONTPATH is taken from the process environment, but
  // KRT_SUITE_TOKEN, set there just the same, is treated as unknown, so a script cannot read
  // arbitrary variables.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NOSUCH", "NOSUCH:"},
      {"", ""},
      {"PLANS", "/srv/plans/"},
      {"plans:site.dgn", "/srv/plans/site.dgn:"},
      {"REDLINEPATH", "/srv/redline/"},
      {"rasterfilepath:", "/srv/raster"},
      {"FONTPATH", "/opt/fonts/"},
      {"KRT_SUITE_TOKEN", "KRT_SUITE_TOKEN:"},
      {"HOME", "HOME:"},
      {std::string(3000, 'A'), std::string(3000, 'A') + ":"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(expand(name), want) << name.substr(0, 40);
  ::unsetenv("KRT_SUITE_TOKEN");
  ::unsetenv("FONTPATH");

  EXPECT_EQ(Str(Get(c, "Version")), "6.3.8.25 25-AUG-2003");
  // Writing the version succeeds so that a host setting it gets no error, but the value does not
  // change.
  EXPECT_EQ(Put(c, "Version", Variant::Str("1.0")).hr, platform::S_OK);
  EXPECT_EQ(Str(Get(c, "Version")), "6.3.8.25 25-AUG-2003");
}

TEST_F(FileMembers, CompressingAClosedCopyDropsItsDeletedElementsAndKeepsTheRest) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  const std::string original = test::ReadWholeFile(tag);
  const ElementCounts before = CountElements(original);
  // Fixes the starting point: with no deleted elements in the data the checks after compressing
  // would pass without proving anything.
  ASSERT_EQ(before.deleted, 197);
  const std::string copy = test::WriteScratchFile("tag-closed.dgn", original);
  std::vector<Variant> args{Variant::Str(copy)};
  EXPECT_EQ(Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, args)), 0);
  const std::string after = test::ReadWholeFile(copy);
  EXPECT_LT(after.size(), original.size());
  // The file must shrink by its deleted elements alone, so the live count is compared with the one
  // taken from the untouched original.
  EXPECT_EQ(CountElements(after).live, before.live);
  EXPECT_EQ(CountElements(after).deleted, 0);
  // A file that is no design is refused with the engine's own code and text.
  std::vector<Variant> text{Variant::Str(test::WriteScratchFile("words.txt", std::string(2000, 'w')))};
  EXPECT_EQ(Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, text)), 3);
}

TEST_F(FileMembers, ACompressThatFailsAnywhereLeavesTheFileWhole) {
  KrtcustomCtrl* c = Embed();
  test::DesignBuilder b;
  test::ElementSpec gone;
  gone.deleted = true;
  gone.body = std::vector<uint16_t>(8, 0);
  // The deleted element comes before the line, so compressing has to move live data and not merely
  // cut off the end.
  b.Element(gone);
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  const fs::path folder = fs::path(test::ScratchDir()) / "faults";
  fs::create_directories(folder);
  site_.roots.push_back(folder.string());
  const std::string path = (folder / "faulty.dgn").string();
  for (platform::FaultKind kind : {platform::FaultKind::kOpen, platform::FaultKind::kRead, platform::FaultKind::kWrite,
                                   platform::FaultKind::kRename, platform::FaultKind::kClose}) {
    // Fails the nth call of one kind, with n rising until compressing succeeds. That way each call
    // it makes of that kind gets its turn to fail.
    for (int n = 1; n <= 50; ++n) {
      // The design is written anew before the fault is set, so every round starts from the same
      // bytes.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << b.Bytes();
      platform::FailNthCall(kind, n);
      std::vector<Variant> args{Variant::Str(path)};
      const int32_t rc = Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, args));
      // The fault is cleared before the checks, which read files themselves and must not run into
      // it.
      platform::ClearInjectedFaults();
      // Whatever failed, nothing but the design is left in its folder.
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << n;
      if (rc != 0) {
        EXPECT_EQ(test::ReadWholeFile(path), b.Bytes()) << "failure " << rc << " at call " << n;
        continue;
      }
      EXPECT_EQ(CountElements(test::ReadWholeFile(path)).deleted, 0) << n;
      EXPECT_EQ(CountElements(test::ReadWholeFile(path)).live, 2) << n;  // the header and the line
      break;
    }
    // If all fifty rounds failed, the file would still be the original with its deleted element,
    // so this check catches a compress that never got through.
    EXPECT_EQ(CountElements(test::ReadWholeFile(path)).deleted, 0) << "no call was left to fail";
  }
}

TEST_F(FileMembers, TheOpenDesignIsCompressedThroughItsInstanceHoweverItsPathIsSpelt) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  const std::string original = test::ReadWholeFile(tag);
  const ElementCounts before = CountElements(original);
  const std::string copy = test::WriteScratchFile("tag-open.dgn", original);
  fs::create_directories(fs::path(test::ScratchDir()) / "x");
  const std::string spelt = test::ScratchDir() + "/x/../tag-open.dgn";
  for (const std::string& name : {copy, spelt}) {
    // The round before left a compressed file, so the original is put back; otherwise the second
    // spelling would find nothing to remove.
    test::WriteScratchFile("tag-open.dgn", original);
    Open(c, copy, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c));
    EventsOf(c).clear();
    std::vector<Variant> args{Variant::Str(name)};
    EXPECT_EQ(Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, args)), 0) << name;
    // The instance's own compress reports what it removed, and the instance reads the new file.
    const std::vector<FiredEvent> messages = EventsOf(c, kKrtMessage);
    ASSERT_EQ(messages.size(), 1u) << name;
    // This message comes from the open instance's own compress, so it shows that both spellings
    // were recognised as the open design. The text must begin with the count of 197.
    EXPECT_EQ(messages[0].text.rfind("197 deleted elements removed", 0), 0u) << messages[0].text;
    EXPECT_EQ(CountElements(test::ReadWholeFile(copy)).live, before.live);
    EXPECT_TRUE(IsOpen(c));
    Put(c, "DesignFileFunction", Variant::I2(kVerbClose));
    Put(c, "DesignFile", Variant::Str(""));
  }
  // The open design's text names the open design even when no file is open.
  Put(c, "DesignFile", Variant::Str(copy));
  std::vector<Variant> args{Variant::Str(copy)};
  EXPECT_EQ(Long(c->InvokeByName("CompressDesignFile", platform::DISPATCH_METHOD, args)), -11);
}

TEST_F(FileMembers, SavingAsADrawingNeedsADrawing) {
  KrtcustomCtrl* c = Embed();
  std::vector<Variant> args{Variant::Str(test::ScratchDir() + "/out.dxf"), Variant::I4(0)};
  EXPECT_EQ(Long(c->InvokeByName("FileSaveAsDxf", platform::DISPATCH_METHOD, args)), -11);
  Open(c, LineDesign("save.dgn"));
  ASSERT_TRUE(IsOpen(c));
  // The file is a design and not a drawing, so both formats return -133. The check after them
  // makes sure the refusal left no output file behind.
  EXPECT_EQ(Long(c->InvokeByName("FileSaveAsDxf", platform::DISPATCH_METHOD, args)), -133);
  EXPECT_EQ(Long(c->InvokeByName("FileSaveAsDwg", platform::DISPATCH_METHOD, args)), -133);
  EXPECT_FALSE(fs::exists(test::ScratchDir() + "/out.dxf"));
}

}  // namespace
}  // namespace krt::control
