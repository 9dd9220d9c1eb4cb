// The control's switches: which values each keeps, what reaches the engine and the instance,
// the cursor it sets (system ones and one read from a cursor file), updates switched off; and
// the script utilities: sleeping, the client size, splitting a string and reading a text file
// into arrays, with the arrays' misuses raised.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/tools/tool_state.h"
#include "platform/automation/errors.h"
#include "platform/system/environment.h"
#include "platform/window/cursors.h"
#include "tests/control_core/control_fixture.h"

namespace krt::control {
namespace {

using platform::SafeArray;
using platform::Variant;

// Drives an embedded control by member name through Get and Put, then compares the result with
// what the engine, the instance record, the window's class cursor or the fired events hold. The
// helpers build the inputs: string arrays, scratch files and cursor files made byte by byte. The
// instance record is read after Open has succeeded, so values put earlier are checked first on the
// control and then on the record. Members that read files are answered through site_.roots, which
// a test sets to the folder it wants to be readable.
class SettingMembers : public ControlFixture {
 protected:
  // The array starts at index 0 and has count elements. A count of 0 gives an empty array for the
  // callee to grow, and FADF_FIXEDSIZE in features gives one that it must not resize.
  static Variant Strings(uint32_t count, uint16_t features = 0) {
    return Variant::Array(*SafeArray::Create1D(platform::VT_BSTR, 0, count, features));
  }
  static std::vector<std::string> Elements(const Variant& array, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
      const platform::Bstr* s = array.array()->GetStr(i);
      out.push_back(s ? s->ToUtf8() : "<none>");
    }
    return out;
  }
  // Binary mode keeps "\r\n" and zero bytes as given on every platform. The temporary stream
  // closes at the end of its statement, so the file is complete before the path is returned.
  // Writing the same name again replaces the content.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A one-image 1-bit cursor file of side x side pixels: white where x == y, transparent
  // where x > y, black elsewhere.
  static std::string CursorFile(int side, int hot_x, int hot_y, uint16_t bits = 1) {
    // The file is a 6-byte header, one 16-byte directory entry, a 40-byte bitmap header, a palette
    // of two 4-byte colours and two bit planes. Side 32 gives a stride of 4, an image of 40 + 8 +
    // 2 * 4 * 32 = 304 bytes and a file of 326.
    std::string b;
    // Numbers are written low byte first, as the format wants. The shift binds tighter than the
    // mask, so the second byte is (v >> 8) & 0xFF.
    auto u16 = [&b](uint32_t v) { b += static_cast<char>(v & 0xFF), b += static_cast<char>(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // Rows are padded to whole 32-bit units: side 16 gives (16 + 31) / 32 * 4 = 4 bytes, although
    // 2 would hold its pixels.
    const uint32_t stride = static_cast<uint32_t>((side + 31) / 32 * 4);
    const uint32_t image = 40 + 8 + 2 * stride * static_cast<uint32_t>(side);
    u16(0), u16(2), u16(1);
    b += static_cast<char>(side), b += static_cast<char>(side), b += '\0', b += '\0';
    // The image starts at offset 22, which is the 6-byte header plus the 16-byte entry. The hot
    // spot is not checked here, so a test can place it outside the picture.
    u16(static_cast<uint32_t>(hot_x)), u16(static_cast<uint32_t>(hot_y)), u32(image), u32(22);
    // The height is doubled because the colour plane and the mask plane are stacked in one bitmap.
    // The bits argument changes this field alone; the planes stay 1-bit, which lets a test write a
    // depth that does not fit the data.
    u32(40), u32(static_cast<uint32_t>(side)), u32(static_cast<uint32_t>(2 * side)), u16(1), u16(bits);
    // Six zero words of 4 bytes complete the header: the fields above take 16 bytes, and 16 + 24 =
    // 40.
    for (int i = 0; i < 6; ++i) u32(0);
    u32(0x00000000), u32(0x00FFFFFF);
    // Pass 0 writes the colour plane and pass 1 the transparency mask. Rows go from the bottom up,
    // as a bitmap with a positive height stores them.
    for (int pass = 0; pass < 2; ++pass)
      for (int row = side - 1; row >= 0; --row) {
        std::string line(stride, '\0');
        for (int x = 0; x < side; ++x) {
          const bool on = pass == 0 ? x == row : x > row;
          // The leftmost pixel is the highest bit of its byte. In row 1 the colour plane sets x =
          // 1, giving 0x80 >> 1 = 0x40, and the mask sets x from 2 on, giving 0x3F in the first
          // byte.
          if (on) line[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        }
        b += line;
      }
    return b;
  }
};

TEST_F(SettingMembers, ParseStringSplitsAtEveryDelimiter) {
  KrtcustomCtrl* c = Embed();
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> elements;
  };
  // Neighbouring delimiters leave an empty element between them, and a lone delimiter leaves one
  // on either side. An empty delimiter does not split, an empty text still counts as one element,
  // and the delimiter may be several characters long and is matched with case, so "and" stays in
  // the text.
  for (const Case& k : {Case{"a,,b", ",", {"a", "", "b"}}, Case{"abc", "", {"abc"}},
                        Case{"oneANDtwoandthree", "AND", {"one", "twoandthree"}}, Case{",", ",", {"", ""}},
                        Case{"", ",", {""}}}) {
    // A new empty array for each case makes its final size equal to the number of elements added.
    // It is passed by reference so that the growth is visible in this variant afterwards.
    Variant array = Strings(0);
    const platform::InvokeResult r =
        Get(c, "UtilityParseString", {Variant::RefArray(array.array()), Variant::Str(k.text), Variant::Str(k.delimiter)});
    ASSERT_EQ(r.hr, platform::S_OK) << k.text;
    EXPECT_EQ(r.value.i4(), static_cast<int32_t>(k.elements.size())) << k.text;
    EXPECT_EQ(array.array()->size(), k.elements.size()) << "a growable array grows by one";
    EXPECT_EQ(Elements(array, k.elements.size()), k.elements) << k.text;
  }
  // Three elements for two places: the error is raised at the third, after "a" and "b" have been
  // stored, so a caller that handles the error still finds them.
  Variant fixed = Strings(2, platform::FADF_FIXEDSIZE);
  const platform::InvokeResult r =
      Get(c, "UtilityParseString", {Variant::RefArray(fixed.array()), Variant::Str("a,b,c"), Variant::Str(",")});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, platform::kArrayMisuseError);
  EXPECT_EQ(r.error->text, "Output array not large enough");
  EXPECT_EQ(Elements(fixed, 2), (std::vector<std::string>{"a", "b"}));
}

// The two members share their array check and its texts. A value that is no array gets the same
// text as an array of the wrong element type.
TEST_F(SettingMembers, ArraysOfOtherTypesOrShapesAreRefused) {
  KrtcustomCtrl* c = Embed();
  Variant doubles = Variant::Array(*SafeArray::Create1D(platform::VT_R8, 0, 4));
  Variant square = Variant::Array(*SafeArray::Create(platform::VT_BSTR, {{2, 0}, {2, 0}}));
  struct Case {
    Variant array;
    const char* text;
  };
  for (const char* member : {"UtilityParseString", "UtilityGetFile"})
    for (Case& k : std::vector<Case>{{doubles, "Array must be of type string"},
                                     {square, "Array must be one dimensional"},
                                     {Variant::Str("no array"), "Array must be of type string"}}) {
      std::vector<Variant> args = {k.array, Variant::Str("a,b")};
      // The delimiter is added for UtilityParseString alone, because UtilityGetFile takes just the
      // array and the path. With the argument count right, the array is what is refused.
      if (std::string(member) == "UtilityParseString") args.push_back(Variant::Str(","));
      const platform::InvokeResult r = Get(c, member, args);
      ASSERT_TRUE(r.error) << member;
      EXPECT_EQ(r.error->code, platform::kArrayMisuseError);
      EXPECT_EQ(r.error->text, k.text) << member;
    }
}

TEST_F(SettingMembers, GetFileReadsLinesTrimmedAndCutAtFiveHundredTen) {
  KrtcustomCtrl* c = Embed();
  site_.roots = {scratch_};
  // The line has 510 + 500 + 2 = 1012 characters, so the cut after 510 leaves a second piece of
  // 502. The change from x to y marks the place of the cut.
  const std::string long_line = std::string(510, 'x') + std::string(500, 'y') + "zz";
  // The first line ends in spaces, a tab and a carriage return, which are to be trimmed. The
  // second is empty and must still count, and the last has no line feed.
  const std::string path = WriteFile("lines.txt", "first  \t\r\n\n" + long_line + "\nlast line");
  // One element is too few for the five lines, which forces growth; doubling goes 1, 2, 4, 8. The
  // number of lines is therefore the return value and not the array's size.
  Variant array = Strings(1);
  const platform::InvokeResult r = Get(c, "UtilityGetFile", {Variant::RefArray(array.array()), Variant::Str(path)});
  ASSERT_EQ(r.hr, platform::S_OK);
  const std::vector<std::string> expected = {"first", "", std::string(510, 'x'), std::string(500, 'y') + "zz",
                                             "last line"};
  ASSERT_EQ(r.value.i4(), 5);
  EXPECT_GE(array.array()->size(), 5u) << "a growable array doubles";
  EXPECT_EQ(Elements(array, 5), expected);

  // A line of exactly 510 characters is one element; a final line feed adds none.
  WriteFile("exact.txt", std::string(510, 'e') + "\n");
  Variant exact = Strings(4);
  EXPECT_EQ(Get(c, "UtilityGetFile", {Variant::RefArray(exact.array()), Variant::Str(scratch_ + "/exact.txt")}).value.i4(), 1);

  // The array cannot grow, so reading stops with an error at the third line and the two lines
  // before it stay stored.
  Variant fixed = Strings(2, platform::FADF_FIXEDSIZE);
  const platform::InvokeResult full = Get(c, "UtilityGetFile", {Variant::RefArray(fixed.array()), Variant::Str(path)});
  ASSERT_TRUE(full.error);
  EXPECT_EQ(full.error->text, "Array not large enough, use REDIM");
  EXPECT_EQ(Elements(fixed, 2), (std::vector<std::string>{"first", ""}));

  // A missing file is reported by the return value -39 and raises no error, unlike a misused
  // array.
  EXPECT_EQ(Get(c, "UtilityGetFile", {Variant::RefArray(array.array()), Variant::Str(scratch_ + "/none.txt")}).value.i4(), -39);
}

// A refused path returns the same -39 as a missing file. What tells them apart is the error event,
// which names the path.
TEST_F(SettingMembers, GetFileReadsOnlyInsideTheAccessPolicy) {
  KrtcustomCtrl* c = Embed();
  const std::string outside = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-outside-");
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside + "/notes.txt") << "secret\n";
  Variant array = Strings(4);
  EXPECT_EQ(Get(c, "UtilityGetFile", {Variant::RefArray(array.array()), Variant::Str(outside + "/notes.txt")}).value.i4(), -39);
  const std::vector<FiredEvent> errors = EventsOf(c, kKrtError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Access denied: " + outside + "/notes.txt");
  // The refused read has left the array's first element empty.
  EXPECT_EQ(Elements(array, 1), std::vector<std::string>{""});
  // The same file is readable once its folder is a root, so the refusal came from the policy and
  // not from the file.
  site_.roots = {outside};
  EXPECT_EQ(Get(c, "UtilityGetFile", {Variant::RefArray(array.array()), Variant::Str(outside + "/notes.txt")}).value.i4(), 1);
  platform::RemoveDirectoryTree(outside);
}

TEST_F(SettingMembers, OutOfRangeValuesAreIgnored) {
  KrtcustomCtrl* c = Embed();
  struct Case {
    const char* member;
    Variant value;
    double kept;
    bool modified;
  };
  // The cases run in order on one control, so each refused value comes before the accepted value
  // of its member and is compared with the starting value. RasterPixelFactor takes 0.1 but not
  // 0.05. RightButtonDoubleClickAction differs from the others: putting 2 keeps 0 and still marks
  // the control as modified.
  const Case cases[] = {
      {"RasterPixelFactor", Variant::R8(0.05), 1.0, false}, {"RasterPixelFactor", Variant::R8(0.1), 0.1, true},
      {"FitZoomFactor", Variant::R8(0), 2.0, false},        {"FitZoomFactor", Variant::R8(-3), 2.0, false},
      {"FitZoomFactor", Variant::R8(1.5), 1.5, true},       {"MouseOverEvent", Variant::I2(3), 0, false},
      {"MouseOverEvent", Variant::I2(2), 2, true},          {"RightButtonDoubleClickAction", Variant::I2(2), 0, true},
      {"RightButtonDoubleClickAction", Variant::I2(1), 1, true}};
  for (const Case& k : cases) {
    // The flag is cleared for each case, or an earlier accepted value would hide whether this one
    // set it.
    c->SetModifiedFlag(false);
    Put(c, k.member, k.value);
    const Variant got = Get(c, k.member).value;
    // The members return either a double or a 16-bit integer. The -99 stands for neither and
    // matches no expected value.
    EXPECT_DOUBLE_EQ(got.r8() ? *got.r8() : got.i2().value_or(-99), k.kept) << k.member;
    EXPECT_EQ(c->IsModified(), k.modified) << k.member;
  }
  // The last accepted values have reached the engine's own state as well as the control.
  EXPECT_DOUBLE_EQ(Engine().core.raster_pixel_factor, 0.1);
  EXPECT_DOUBLE_EQ(Engine().tools.FitZoomFactor, 1.5);
}

TEST_F(SettingMembers, SwitchesReachTheInstanceOnlyWithAFile) {
  KrtcustomCtrl* c = Embed();
  c->SetModifiedFlag(false);
  // With no file open the control keeps these values itself, and the open below hands them to the
  // new instance.
  Put(c, "DisableWrite", Variant::Bool(true));
  Put(c, "DisableUndo", Variant::Bool(true));
  Put(c, "TransparentColor", Variant::Colour(0x00FF00));
  EXPECT_EQ(Get(c, "DisableWrite").value.boolean(), true);
  EXPECT_FALSE(c->IsModified()) << "the instance switches do not modify";
  Open(c, LineDesign("switches.dgn"));
  ASSERT_TRUE(IsOpen(c));
  // The pointer is used to the end of the test, so the puts that follow are seen in the same
  // record without another open.
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  EXPECT_EQ(r->DisableWrite, 1) << "the open copies it";
  EXPECT_EQ(r->UndoOff, 1);
  Put(c, "DisableUndo", Variant::Bool(false));
  Put(c, "DisableWrite", Variant::Bool(false));
  EXPECT_EQ(r->UndoOff, 0);
  EXPECT_EQ(r->DisableWrite, 0);
  Put(c, "TransparentColor", Variant::Colour(0x0000FF));
  EXPECT_EQ(r->NoFillColor, 0x0000FF);
  EXPECT_EQ(Get(c, "TransparentColor").value.colour(), 0x0000FFu);
  // With a file open but nothing located the answer is -2; with no file it is kNoFileOpen, as the
  // last test shows.
  EXPECT_EQ(Get(c, "CheckForCurrentElement").value.i4(), -2) << "nothing located yet";
}

TEST_F(SettingMembers, DisabledUpdatesDrawNothingOfTheDesign) {
  KrtcustomCtrl* c = Embed(200, 100);
  // Counts the pixels that differ from the top left one, which is taken as the background. A blank
  // view gives 0, and the result depends on the line not covering that corner.
  auto drawn = [&] {
    const std::vector<platform::ColorRef> pixels = Pixels(c, 200, 100);
    size_t n = 0;
    for (platform::ColorRef p : pixels) n += p != pixels[0];
    return n;
  };
  Put(c, "DisableUpdates", Variant::Bool(true));
  Open(c, LineDesign("updates.dgn"));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->UpdatesDisabled, 1) << "the open copies it";
  // The zoom and UpdateFile both ask for the design while updates are off. UpdateFile still
  // returns 0, so its result does not tell whether anything was drawn.
  Put(c, "Zoom", Variant::I2(7));
  EXPECT_EQ(Get(c, "UpdateFile").value.i4(), 0);
  EXPECT_EQ(drawn(), 0u) << "the line is not drawn";
  Put(c, "DisableUpdates", Variant::Bool(false));
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->UpdatesDisabled, 0);
  // The zoom is put again after updates are switched on, and the pixels are counted after that.
  // The limit of 50 out of 200 * 100 = 20,000 pixels proves a line without fixing its exact shape.
  Put(c, "Zoom", Variant::I2(7));
  EXPECT_GT(drawn(), 50u) << "the line shows";
}

TEST_F(SettingMembers, MousePointerSetsTheViewWindowsClassCursor) {
  KrtcustomCtrl* c = Embed();
  site_.roots = {scratch_};
  const platform::Cursor before = platform::GetClassCursor(c->window());
  Put(c, "MousePointer", Variant::I2(2));
  EXPECT_EQ(platform::GetClassCursor(c->window()), before) << "no cursor changes without a file";
  EXPECT_EQ(Get(c, "MousePointer").value.i2(), 2);
  Open(c, LineDesign("cursor.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const InstanceRecord* r = GetInstanceRecord(c->instance_index());
  struct Case {
    int16_t value;
    uint32_t cursor;
  };
  // The value 14 comes last on purpose for the check that follows: the unknown 42 must leave
  // IDC_HELP in place, while the record still takes the 42.
  for (const Case& k : {Case{2, platform::IDC_CROSS}, Case{3, platform::IDC_IBEAM}, Case{6, platform::IDC_SIZENESW},
                        Case{11, platform::IDC_WAIT}, Case{15, platform::IDC_SIZEALL}, Case{14, platform::IDC_HELP}}) {
    c->SetModifiedFlag(false);
    Put(c, "MousePointer", Variant::I2(k.value));
    EXPECT_EQ(platform::GetClassCursor(c->window()).id(), k.cursor) << k.value;
    EXPECT_EQ(r->CursorFixed, k.value);
    EXPECT_TRUE(c->IsModified());
  }
  Put(c, "MousePointer", Variant::I2(42));
  EXPECT_EQ(platform::GetClassCursor(c->window()).id(), platform::IDC_HELP) << "an unknown value sets none";
  EXPECT_EQ(r->CursorFixed, 42);

  // 99: the cursor read from the MouseIcon file.
  Put(c, "MouseIcon", Variant::Str(WriteFile("hand.cur", CursorFile(32, 3, 5))));
  Put(c, "MousePointer", Variant::I2(99));
  const platform::Cursor custom = platform::GetClassCursor(c->window());
  platform::CursorImage image;
  ASSERT_TRUE(platform::GetCursorImage(custom, &image));
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.hotX, 3);
  EXPECT_EQ(image.hotY, 5);
  // Row 1 of a 32-wide cursor: four bytes, white at x 1, transparent from x 2.
  EXPECT_EQ(image.xorPlane[4], 0x40);
  EXPECT_EQ(image.andPlane[4], 0x3F);
  EXPECT_EQ(image.andPlane[7], 0xFF);
  const int created = platform::CreatedCursorCount();
  // Loading the same file again creates one cursor and must release the previous one, so the total
  // stays the same. A leak would raise it by one.
  Put(c, "MousePointer", Variant::I2(99));
  EXPECT_EQ(platform::CreatedCursorCount(), created) << "the cursor loaded before is destroyed";

  // The four files are a hot spot at x 40 in a 32-wide image, a depth of 4 bits, a header cut
  // after 4 bytes, and a file cut at 100 of its 326 bytes. The explicit length 4 is needed because
  // the literal contains zero bytes.
  for (const std::string& broken : {CursorFile(32, 40, 5), CursorFile(16, 0, 0, 4), std::string("\0\0\2\0", 4),
                                    CursorFile(32, 1, 1).substr(0, 100)}) {
    Put(c, "MouseIcon", Variant::Str(WriteFile("broken.cur", broken)));
    Put(c, "MousePointer", Variant::I2(99));
    // A file that cannot be loaded clears the class cursor, whereas an unknown pointer value
    // leaves the previous one.
    EXPECT_FALSE(platform::GetClassCursor(c->window())) << "no cursor for a file that is not one";
  }
}

TEST_F(SettingMembers, ACursorFileOutsideTheAccessPolicyGivesNoCursor) {
  KrtcustomCtrl* c = Embed();
  // The design is opened first because the pointer does not touch the class cursor without a file.
  // Otherwise the missing cursor would prove nothing about the policy.
  Open(c, LineDesign("cursor.dgn"));
  ASSERT_TRUE(IsOpen(c));
  const std::string outside = platform::CreatePrivateDirectory(platform::TempDirectory(), "krt-outside-");
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside + "/hand.cur", std::ios::binary) << CursorFile(32, 3, 5);
  Put(c, "MouseIcon", Variant::Str(outside + "/hand.cur"));
  // The property keeps the path although the file may not be read, and the two puts together fire
  // a single error event.
  EXPECT_EQ(Get(c, "MouseIcon").value.str()->ToUtf8(), outside + "/hand.cur");
  Put(c, "MousePointer", Variant::I2(99));
  EXPECT_FALSE(platform::GetClassCursor(c->window()));
  ASSERT_EQ(EventsOf(c, kKrtError).size(), 1u);
  EXPECT_EQ(EventsOf(c, kKrtError)[0].text, "Access denied: " + outside + "/hand.cur");
  platform::RemoveDirectoryTree(outside);
}

TEST_F(SettingMembers, SleepAndTheClientSize) {
  KrtcustomCtrl* c = Embed(240, 130);
  EXPECT_EQ(Get(c, "KrtSleep", {Variant::I4(0)}).value.i4(), 0);
  EXPECT_EQ(Get(c, "KrtSleep", {Variant::I4(-5)}).value.i4(), 0) << "a negative time does not wait for ever";
  // The size returned is the one the control was embedded with, and it needs no open file.
  EXPECT_EQ(Get(c, "GetWidth").value.i4(), 240);
  EXPECT_EQ(Get(c, "GetHeight").value.i4(), 130);
  EXPECT_EQ(Get(c, "CheckForCurrentElement").value.i4(), kNoFileOpen);
}

}  // namespace
}  // namespace krt::control
