// The tag-set members over a real design's tag-set definitions and its tags.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/control_core/control_fixture.h"
#include "tests/support/test_files.h"

namespace krt::control {
namespace {

using platform::Variant;

// Reads tag sets and tags by index, then through the current element, and checks what the members
// answer when there is nothing to read. Numbers and texts fail differently: a number member
// returns a negative code, while a text member returns an empty string or a fixed word. The
// current element is chosen by file handle and then by position, before the members that use it
// are called.
class TagMembers : public ControlFixture {
 protected:
  // The -999 marks a result that is no integer and differs from the codes the tests expect.
  static int32_t Call(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    return Get(c, name, std::move(args)).value.i4().value_or(-999);
  }
  static std::string Text(KrtcustomCtrl* c, const std::string& name, std::vector<Variant> args = {}) {
    const platform::InvokeResult r = Get(c, name, std::move(args));
    // The replacement text keeps a result of another type apart from the empty string, which is a
    // valid answer here.
    return r.value.str() ? r.value.str()->ToUtf8() : "<not a text>";
  }
  static std::vector<Variant> Indices(int set, int tag) { return {Variant::I4(set), Variant::I4(tag)}; }
};

TEST_F(TagMembers, TheSetsAndTagsOfARealDesign) {
  KRT_REQUIRE_TESTDATA(tag, "dgn-v7/tag.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, tag);
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Call(c, "TagSetGetNumberOf"), 1);
  EXPECT_EQ(Text(c, "TagSetGetName", {Variant::I4(0)}), "parcel");
  EXPECT_EQ(Text(c, "TagSetGetName", {Variant::I4(1)}), "");
  EXPECT_EQ(Call(c, "TagGetNumberOf", {Variant::I4(0)}), 3);
  // Set 1 is past the only set and gives -151; a design without definitions gives -150 instead.
  EXPECT_EQ(Call(c, "TagGetNumberOf", {Variant::I4(1)}), -151);
  struct Tag {
    const char *name, *prompt, *value;
  };
  const Tag tags[] = {{"owner", "Owner?", "Ning Shao"}, {"value", "How much?", "100000"}, {"lot number", "Which one?", "0"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(c, "TagGetName", Indices(0, i)), tags[i].name);
    EXPECT_EQ(Text(c, "TagGetPrompt", Indices(0, i)), tags[i].prompt);
    EXPECT_EQ(Text(c, "TagGetDefaultValue", Indices(0, i)), tags[i].value);
  }
  for (const char* member : {"TagGetName", "TagGetPrompt", "TagGetDefaultValue"}) {
    EXPECT_EQ(Text(c, member, Indices(0, 3)), "") << member << ": the tag count is no tag";
    EXPECT_EQ(Text(c, member, Indices(1, 0)), "") << member;
  }

  // The tag at word 27,922 is the set's "value" tag; the arguments name nothing.
  Call(c, "SetFileHandleCurrentElement", {Variant::I4(Call(c, "FileHandleGetHandle", {Variant::I4(0)}))});
  // The position is in bytes and a word has two, so word 27,922 lies at 55,844.
  Call(c, "SetFilePosCurrentElement", {Variant::I4(2 * 27922)});
  EXPECT_EQ(Text(c, "TagSetGetNameCurrentElement", {Variant::I4(5)}), "parcel");
  EXPECT_EQ(Text(c, "TagSetGetNameCurrentElement", {Variant::I4(0)}), "parcel");
  // Set 7 and tag 7 do not exist, so the name can come from the current element alone.
  EXPECT_EQ(Text(c, "TagGetNameCurrentElement", Indices(7, 7)), "value");
  // An element that is no tag names no set.
  Call(c, "SetFilePosCurrentElement", {Variant::I4(0)});
  EXPECT_EQ(Text(c, "TagSetGetNameCurrentElement", {Variant::I4(0)}), "");
  EXPECT_EQ(Text(c, "TagGetNameCurrentElement", Indices(0, 0)), "");
}

TEST_F(TagMembers, WithoutDefinitionsOrWithoutAFile) {
  KrtcustomCtrl* c = Embed();
  // Each text member with as many indices as it takes.
  const std::pair<const char*, std::vector<Variant>> texts[] = {
      {"TagSetGetName", {Variant::I4(0)}},          {"TagGetName", Indices(0, 0)},
      {"TagGetPrompt", Indices(0, 0)},              {"TagGetDefaultValue", Indices(0, 0)},
      {"TagSetGetNameCurrentElement", {Variant::I4(0)}}, {"TagGetNameCurrentElement", Indices(0, 0)}};
  EXPECT_EQ(Call(c, "TagSetGetNumberOf"), -11);
  EXPECT_EQ(Call(c, "TagGetNumberOf", {Variant::I4(0)}), -11);
  // Without a file the texts are empty, just as for a bad index; with a file that has no
  // definitions they read NOTAGSETDATA.
  for (const auto& [member, args] : texts) EXPECT_EQ(Text(c, member, args), "") << member;

  Open(c, LineDesign("untagged.dgn"));
  ASSERT_TRUE(IsOpen(c));
  EXPECT_EQ(Call(c, "TagSetGetNumberOf"), -150);
  EXPECT_EQ(Call(c, "TagGetNumberOf", {Variant::I4(0)}), -150);
  for (const auto& [member, args] : texts) EXPECT_EQ(Text(c, member, args), "NOTAGSETDATA") << member;
}

}  // namespace
}  // namespace krt::control
