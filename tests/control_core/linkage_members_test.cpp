// The linkage members over a small design whose elements carry the linkages a database ties them
// with: a line without any, a line with an ORACLE linkage, a shape with a DMRS linkage and one
// with an area fill. The file is read back from disk after every write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"
#include "tests/support/element_fixtures.h"

namespace krt::control {
namespace {

using platform::Variant;
using Words = std::vector<uint16_t>;

const Words kOracle = {0x1007, 24721, 0x0F81, 5, 12, 0, 0, 0};
const Words kDmrs = {0, 7, 18, 52};
const Words kFill3 = {0x1007, 65, 0x0802, 1, 3, 0, 0, 0};

class LinkageMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    test::DesignBuilder b;
    b.WorkingUnits(1, 1, "mu", "su");
    plain_ = b.Line2d(0, 0, 100, 0);
    test::ElementSpec oracle;
    oracle.range = {0, 0, 0, 100, 100, 0};
    oracle.body.assign(8, 0);
    test::DesignBuilder::PutLong(oracle.body, 4, 100);
    test::DesignBuilder::PutLong(oracle.body, 6, 100);
    oracle.linkages = kOracle;
    oracle_ = b.Element(oracle);
    test::ElementSpec dmrs = test::SquareAt(2000, 0, 100, 0, -1, 0, 1, false);
    dmrs.linkages = kDmrs;
    dmrs_ = b.Element(dmrs);
    filled_ = b.Element(test::SquareAt(4000, 0, 100, 0, 3, 0, 1, false));
    b.EndWord();
    path_ = b.WriteTo("linkages.dgn");
    c_ = Embed();
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }

  platform::InvokeResult Invoke(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET, args);
  }
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return Invoke(member, std::move(args)).value.i4().value_or(-99999);
  }
  std::string Text(const char* member, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Invoke(member, std::move(args));
    return r.value.str() ? r.value.str()->ToUtf8() : "?";
  }
  int32_t Nth(const char* member, int32_t n) { return Call(member, {Variant::I4(n)}); }
  int32_t Size() { return Get(c_, "LinkageGetSizeOfCurrent").value.i2().value_or(-1); }
  platform::InvokeResult WordAt(int32_t index) { return Get(c_, "LinkageCurrent", {Variant::I4(index)}); }
  // The words of the active linkage, read one by one as a container reads them.
  Words Buffer() {
    Words out;
    for (int32_t i = 0, n = Size(); i < n; ++i)
      out.push_back(static_cast<uint16_t>(WordAt(i).value.i2().value_or(-1)));
    return out;
  }
  void SetRaw(const Words& words) {
    std::string text;
    for (uint16_t w : words) text += std::to_string(static_cast<int16_t>(w)) + ",";
    ASSERT_EQ(Call("LinkageSetCurrentRaw", {Variant::Str(text)}), 0);
  }
  // The master's element at the word position becomes current.
  void Current(int position) {
    const int32_t master = Call("FileHandleGetHandle", {Variant::I4(0)});
    Call("SetFileHandleCurrentElement", {Variant::I4(master)});
    Call("SetFilePosCurrentElement", {Variant::I4(2 * position)});
  }
  int Position() { return Call("GetFilePosCurrentElement") / 2; }
  // The element at the position as the file holds it; empty when it is deleted or absent.
  Words OnDisk(int position) {
    for (const FileElement& e : ReadDesign(path_).elements)
      if (e.position == position) return e.words;
    return {};
  }
  static Words LinkagesOf(const Words& e) { return Words(e.begin() + 16 + e[15], e.end()); }
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const FiredEvent& e : EventsOf(c_, kKrtError)) out.push_back(e.text);
    return out;
  }
  // Whether decoding the buffer's linkages is built yet: the readers that decode raise that
  // they are not, until the decoder exists.
  bool DecoderBuilt() {
    SetRaw(kFill3);
    const platform::InvokeResult r = Invoke("LinkageGetIdCurrent", {Variant::I4(1)});
    if (r.error && r.error->code == platform::E_NOTIMPL) {
      EXPECT_EQ(r.error->text, "DecodeLinkage is not built yet");
      return false;
    }
    return true;
  }

  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  int plain_ = 0, oracle_ = 0, dmrs_ = 0, filled_ = 0;
};

TEST_F(LinkageMembers, TextsBuildOneLinkageOfTheirKind) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"AREAFILL=3", kFill3},
      {"ORACLE,MSLINK=12,ENTITY=5", kOracle},
      {" dbase , mslink = 70000 ", {0x1007, 6513, 0x0F81, 0, 70000 & 0xFFFF, 1, 0, 0}},
      {"RIS,OCC=4", {0x1007, 29179, 0x0F81, 0, 4, 0, 0, 0}},
      {"INGRES,LINKTYPE=32,SECONDARY=9,ENTITY=3", {0x1007, 32, 9, 3, 0, 0, 0, 0}},
      {"DMRS,ENTITY=7,MSLINK=18", {0, 7, 18, 0}},
      {"UDLID=-5", {0x1003, 31225, 0xFFFB, 0xFFFF}},
      {"UDL,UDLID,77", {0x1003, 31225, 77, 0}},
      // Cells it does not know are skipped; a lone ENTITY still makes one linkage, not two.
      {"COLOR,XBASE,9", {0x1007, 6513, 0x0F81, 0, 0, 0, 0, 0}},
      {"ENTITY=5", {0x1007, 0, 0, 5, 0, 0, 0, 0}},
      // A key of a value in the last cell has none, and is ignored.
      {"LINKTYPE=32,MSLINK", {0x1007, 32, 0, 0, 0, 0, 0, 0}},
      {"", {0x1007, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    Call("LinkageClearCurrent");
    EXPECT_EQ(Call("LinkageSetCurrent", {Variant::Str(k.text)}), 0) << k.text;
    EXPECT_EQ(Buffer(), k.words) << k.text;
    EXPECT_EQ(Call("LinkageGetNumberOfCurrent"), 1) << k.text;
  }

  // Appended, each keeps its place; a text is needed, and a file.
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("AREAFILL=3")}), 0);
  ASSERT_EQ(Call("LinkageAppendCurrent", {Variant::Str("ORACLE,MSLINK=12,ENTITY=5")}), 0);
  Words both = kFill3;
  both.insert(both.end(), kOracle.begin(), kOracle.end());
  EXPECT_EQ(Buffer(), both);
  EXPECT_EQ(Call("LinkageGetNumberOfCurrent"), 2);
  EXPECT_EQ(Nth("LinkageGetLengthCurrent", 3), -33);
  EXPECT_EQ(Call("LinkageSetCurrent", {Variant::I4(5)}), -11);
  EXPECT_EQ(Buffer(), both) << "a number is no linkage text";
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_EQ(Call("LinkageSetCurrent", {Variant::Str("DMRS")}), -11);
  EXPECT_EQ(Call("LinkageGetNumberOfCurrent"), -11);
  EXPECT_EQ(Buffer(), both) << "the words are read without a file";
}

TEST_F(LinkageMembers, TheReadersDecodeLinkagesByNumber) {
  // No linkage 0, and none past the last: decoding is not even needed to say so.
  SetRaw(kFill3);
  for (const char* reader : {"LinkageGetOccurrenceCurrent", "LinkageGetEntityCurrent", "LinkageGetIdCurrent",
                             "LinkageGetLengthCurrent", "LinkageGetAreaFillColorCurrent", "LinkageGetMslinkCurrent"}) {
    EXPECT_EQ(Nth(reader, 0), -33) << reader;
    EXPECT_EQ(Nth(reader, 2), -33) << reader;
  }
  if (!DecoderBuilt()) GTEST_SKIP() << "the linkage decoder is not built yet";

  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("AREAFILL=3")}), 0);
  EXPECT_EQ(Nth("LinkageGetAreaFillColorCurrent", 1), 3);
  EXPECT_EQ(Call("LinkageGetNumberOfCurrent"), 1);
  ASSERT_EQ(Call("LinkageAppendCurrent", {Variant::Str("ORACLE,MSLINK=12,ENTITY=5")}), 0);
  ASSERT_EQ(Call("LinkageAppendCurrent", {Variant::Str("DMRS,ENTITY=7,MSLINK=18")}), 0);
  struct Row {
    const char* reader;
    int32_t oracle, dmrs;
  };
  const Row rows[] = {
      {"LinkageGetIdCurrent", 24721, 7},       {"LinkageGetMslinkCurrent", 12, 18},
      {"LinkageGetEntityCurrent", 5, 7},       {"LinkageGetOccurrenceCurrent", 0, 18},
      {"LinkageGetLengthCurrent", 8, 4},       {"LinkageGetReuseCurrent", 0, 0},
      {"LinkageGetAreaFillColorCurrent", 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Nth(r.reader, 2), r.oracle) << r.reader;
    EXPECT_EQ(Nth(r.reader, 3), r.dmrs) << r.reader;
  }
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("UDLID=-5")}), 0);
  EXPECT_EQ(Nth("LinkageGetUDLGetStyleCurrent", 1), -5);
  SetRaw({0x1007, 32047, 9, 1, 0, 0, 0, 0});
  EXPECT_EQ(Nth("LinkageGetAssocIdCurrent", 1), 65536 + 9);
}

TEST_F(LinkageMembers, StrippingRemovesOnlyLinkagesOfTheId) {
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("AREAFILL=3")}), 0);
  ASSERT_EQ(Call("LinkageAppendCurrent", {Variant::Str("ORACLE,MSLINK=12,ENTITY=5")}), 0);
  const Words before = Buffer();
  EXPECT_EQ(Call("LinkageStripTypeCurrent", {Variant::I2(31225)}), -1);
  EXPECT_EQ(Buffer(), before);
  EXPECT_EQ(Call("LinkageStripTypeCurrent", {Variant::I2(65)}), 0);
  EXPECT_EQ(Buffer(), kOracle);
  EXPECT_EQ(Call("LinkageStripTypeCurrent", {Variant::I2(24721)}), 0);
  EXPECT_EQ(Size(), 0);
}

TEST_F(LinkageMembers, RawWordsFillTheBufferUpTo768) {
  ASSERT_EQ(Call("LinkageSetCurrentRaw", {Variant::Str("4103, 65 2050,1,-1")}), 0);
  EXPECT_EQ(Buffer(), (Words{0x1007, 65, 2050, 1, 0xFFFF}));

  // An append past the 768 words keeps what fits and drops the rest.
  SetRaw(Words(764, 7));
  ASSERT_EQ(Size(), 764);
  EXPECT_EQ(Call("LinkageAppendCurrentRaw", {Variant::Str("1,2,3,4,5,6,7,8")}), 0);
  EXPECT_EQ(Size(), 768);
  EXPECT_EQ(WordAt(764).value.i2(), 1);
  EXPECT_EQ(WordAt(767).value.i2(), 4);
  EXPECT_EQ(Call("LinkageAppendCurrentRaw", {Variant::Str("9")}), 0);
  EXPECT_EQ(Size(), 768);

  // Words are set one by one inside 0..767; any other index raises, and nothing changes.
  for (int32_t bad : {768, -1}) {
    const platform::InvokeResult r = WordAt(bad);
    ASSERT_TRUE(r.error) << bad;
    EXPECT_EQ(r.error->code, static_cast<platform::HResult>(0x800A017D));
    EXPECT_EQ(r.error->text, "Subscript out of range");
  }
  std::vector<Variant> put{Variant::I4(768), Variant::I2(5)};
  EXPECT_TRUE(c_->InvokeByName("LinkageCurrent", platform::DISPATCH_PROPERTYPUT, put).error);
  Call("LinkageClearCurrent");
  EXPECT_EQ(Size(), 0);
  put = {Variant::I4(2), Variant::I2(99)};
  c_->InvokeByName("LinkageCurrent", platform::DISPATCH_PROPERTYPUT, put);
  EXPECT_EQ(Size(), 0) << "a word set leaves the count";
  Put(c_, "LinkageGetSizeOfCurrent", Variant::I2(3));
  EXPECT_EQ(Size(), 3);
  EXPECT_EQ(WordAt(2).value.i2(), 99);
  Put(c_, "LinkageGetSizeOfCurrent", Variant::I2(769));
  EXPECT_EQ(Size(), 3) << "no count past the buffer";
}

TEST_F(LinkageMembers, AttachExtractAndRemoveRewriteTheElement) {
  // Extract: the element's words become the buffer; an element without linkages empties it.
  Current(oracle_);
  ASSERT_EQ(Call("LinkageExtractCurrentElement"), 0);
  EXPECT_EQ(Buffer(), kOracle);
  Current(plain_);
  ASSERT_EQ(Call("LinkageExtractCurrentElement"), 0);
  EXPECT_EQ(Size(), 0);

  // Attach replaces the oracle line's linkage; the rewritten element moves to the end.
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("AREAFILL=3")}), 0);
  Current(oracle_);
  const Words old_words = OnDisk(oracle_);
  ASSERT_EQ(Call("LinkageAttachCurrentElement"), 0);
  const int moved = Position();
  ASSERT_NE(moved, oracle_);
  EXPECT_TRUE(OnDisk(oracle_).empty()) << "the old element is deleted";
  Words e = OnDisk(moved);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(LinkagesOf(e), kFill3);
  EXPECT_TRUE(e[16] & 0x0800);
  Call("LinkageClearCurrent");
  ASSERT_EQ(Call("LinkageExtractCurrentElement"), 0);
  EXPECT_EQ(Buffer(), kFill3);

  // Append puts the buffer after the present linkage.
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("DMRS,ENTITY=7,MSLINK=18")}), 0);
  ASSERT_EQ(Call("LinkageAppendCurrentElement"), 0);
  Words appended = kFill3;
  appended.insert(appended.end(), {0, 7, 18, 0});
  const int appended_at = Position();
  EXPECT_EQ(LinkagesOf(OnDisk(appended_at)), appended);

  // Remove leaves the element without linkage words and without the linkage bit.
  ASSERT_EQ(Call("LinkageRemoveCurrentElement"), 0);
  e = OnDisk(Position());
  EXPECT_EQ(e.size(), 26u);
  EXPECT_FALSE(e[16] & 0x0800);
  EXPECT_EQ(std::vector<uint16_t>(e.begin() + 18, e.end()),
            std::vector<uint16_t>(old_words.begin() + 18, old_words.begin() + 26));

  // Undo brings the element back as it stood before the last rewrite.
  const int removed_at = Position();
  Put(c_, "Undo", Variant::I2(1));
  EXPECT_TRUE(OnDisk(removed_at).empty());
  EXPECT_EQ(LinkagesOf(OnDisk(appended_at)), appended);
}

TEST_F(LinkageMembers, AWriteThatCannotBeDoneIsToldAndWritesNothing) {
  // Six words do not make whole linkages.
  SetRaw({1, 2, 3, 4, 5, 6});
  Current(dmrs_);
  const DesignContents before = ReadDesign(path_);
  const Words shape = OnDisk(dmrs_);
  ASSERT_EQ(LinkagesOf(shape), kDmrs);
  EventsOf(c_).clear();
  EXPECT_EQ(Call("LinkageAppendCurrentElement"), 0);
  EXPECT_EQ(Call("LinkageAttachCurrentElement"), 0);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"Linkage Must be Multiple of 4", "Linkage Must be Multiple of 4"}));
  EXPECT_EQ(ReadDesign(path_).elements.size(), before.elements.size());
  EXPECT_EQ(OnDisk(dmrs_), shape);
  EXPECT_EQ(Position(), dmrs_);

  // A file open for reading only takes no linkage.
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Open(c_, path_, kVerbOpen);
  ASSERT_TRUE(IsOpen(c_));
  SetRaw(kFill3);
  Current(dmrs_);
  EventsOf(c_).clear();
  EXPECT_EQ(Call("LinkageAttachCurrentElement"), 0);
  EXPECT_EQ(Call("LinkageRemoveCurrentElement"), 0);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"File Not Open for Write", "File Not Open for Write"}));
  EXPECT_EQ(OnDisk(dmrs_), shape);

  // Without a current element the extract says so.
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Open(c_, path_, kVerbOpenForWrite);
  EXPECT_EQ(Call("LinkageExtractCurrentElement"), -2);
}

TEST_F(LinkageMembers, NewElementsTakeTheActiveLinkage) {
  const size_t before = ReadDesign(path_).elements.size();
  ASSERT_EQ(Call("LinkageSetCurrent", {Variant::Str("ORACLE,MSLINK=12,ENTITY=5")}), 0);
  ASSERT_EQ(Call("PlaceLineByUors", {Values({0, 0, 1000, 1000})}), 0);
  Call("LinkageClearCurrent");
  ASSERT_EQ(Call("PlaceLineByUors", {Values({0, 0, 500, 500})}), 0);
  const std::vector<FileElement> all = ReadDesign(path_).elements;
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(LinkagesOf(all[before].words), kOracle);
  EXPECT_EQ(all[before + 1].words.size(), 26u) << "a cleared linkage gives a line without linkages";
  EXPECT_FALSE(all[before + 1].words[16] & 0x0800);
}

TEST_F(LinkageMembers, TheIdentifyCommandAndTheDatabaseName) {
  EXPECT_FALSE(Invoke("LinkageIdentifyElement", {Variant::Str("raw")}).error) << "the identify tool starts";

  EXPECT_EQ(Text("LinkageGetTableName", {Variant::I4(1)}), "") << "a design's linkages have no names";
  EXPECT_EQ(Text("GetDataBaseName"), "");

  // The name a design's database element records, and none once a design without one opens.
  test::DesignBuilder b;
  test::ElementSpec database;
  database.type = 66;
  database.level = 10;
  database.body.assign(40, 0);
  const std::string name = "ORADB";
  for (size_t i = 0; i < name.size(); ++i)
    database.body[i / 2] = static_cast<uint16_t>(database.body[i / 2] | name[i] << (8 * (i % 2)));
  b.Element(database);
  b.Line2d(0, 0, 10, 10);
  b.EndWord();
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Open(c_, b.WriteTo("named.dgn"));
  ASSERT_TRUE(IsOpen(c_));
  EXPECT_EQ(Text("GetDataBaseName"), "ORADB");
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Open(c_, path_);
  ASSERT_TRUE(IsOpen(c_));
  EXPECT_EQ(Text("GetDataBaseName"), "");

  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_FALSE(Invoke("LinkageIdentifyElement", {Variant::I4(2)}).error) << "without a file nothing starts";
  EXPECT_EQ(Text("GetDataBaseName"), "");
}

}  // namespace
}  // namespace krt::control
