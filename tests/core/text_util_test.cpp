/*
 * These tests pin down the text helpers: splitting, wildcard matching, trimming, path pieces, name
 * lists, logical names and URL clean-up. Several tests run a table of inputs and expected results
 * through one helper, streaming the input so that a failing row names itself. Many helpers edit a
 * string in place, so the tests load a variable, call and then compare the variable. The name list
 * is a chain of nodes that starts as a null pointer, grows through additions and is released at
 * the end of the test that built it.
 */
#include "engine/core/text_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace krt {
namespace {

// A negative result carries the full field count when the text has more fields than max. "a,b,,c"
// with max 3 gives -4, and the vector keeps just the first three fields. Empty text still counts
// as one empty field.
TEST(TextUtil, SplitStringKeepsEmptyFieldsAndRefusesTooMany) {
  struct Case {
    const char* text;
    int max;
    int result;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b,,c", 6, 4, {"a", "b", "", "c"}},
      {"a,b,,c", 3, -4, {"a", "b", ""}},
      {"a,b,c", 3, 3, {"a", "b", "c"}},
      {"abc", 6, 1, {"abc"}},
      {"", 6, 1, {""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields;
    EXPECT_EQ(SplitString(c.text, fields, ",", c.max), c.result) << c.text << " max " << c.max;
    EXPECT_EQ(fields, c.fields) << c.text;
  }
  std::vector<std::string> fields;
  EXPECT_EQ(SplitString("x::y", fields, ":", 6), 3);
  EXPECT_EQ(fields, (std::vector<std::string>{"x", "", "y"}));
  // A field is cut at 255 characters, so 300 letters lose their last 45 without changing the count
  // of 2.
  EXPECT_EQ(SplitString(std::string(300, 'q') + ",b", fields, ",", 6), 2);
  EXPECT_EQ(fields[0].size(), 255u);
}

TEST(TextUtil, TokenListIndexesOnlyTheLastSplit) {
  TokenList tokens;
  std::string t;
  EXPECT_EQ(tokens.GetToken(0, t), kTokenIndexOutOfRange);
  EXPECT_EQ(tokens.Split("one two three", " "), 3);
  EXPECT_EQ(tokens.GetToken(2, t), 0);
  EXPECT_EQ(t, "three");
  EXPECT_EQ(tokens.GetToken(3, t), kTokenIndexOutOfRange);
  EXPECT_EQ(tokens.GetToken(6, t), kTokenIndexOutOfRange);
  EXPECT_EQ(tokens.Split("1 2 3 4 5 6 7", " "), -7);
  // A refused split leaves no token readable, not even index 0. The loop also covers -1 and
  // indexes past the end.
  for (int i = -1; i < 8; ++i) EXPECT_EQ(tokens.GetToken(i, t), kTokenIndexOutOfRange) << i;
  std::string text = "a<b>a<b>";
  EXPECT_EQ(tokens.RemoveText(text, "<b>"), 0);
  EXPECT_EQ(text, "aa");
}

// Zero means a match. For "abcbcd" against "a*bcd" the star first tries to take nothing, fails at
// the second b where d is wanted, and must back up until it covers "bc".
TEST(TextUtil, WildcardCompareBacktracks) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"drawing1.dgn", "*.dgn", true}, {"abab", "*ab", true},   {"abcbcd", "a*bcd", true},
      {"abc", "abc*d", false},         {"abc", "ABC", false},   {"", "*", true},
      {"", "", true},                  {"abc", "a?c", true},    {"ac", "a?c", false},
      {"plan.dgn", "*.DGN", false},    {"a", "**", true},       {"abc", "", false},
  };
  for (const Case& c : cases) {
    int r = WildcardCompare(c.text, c.pattern);
    EXPECT_EQ(r == 0, c.match) << c.text << " vs " << c.pattern;
  }
  // Without a match the sign gives the order, and uppercase sorts before lowercase as in ASCII.
  EXPECT_LT(WildcardCompare("ABC", "abc"), 0);
  EXPECT_GT(WildcardCompare("abc", "ABC"), 0);
}

TEST(TextUtil, ValidateUnsignedNumberAndFindNonLetter) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {{"  42", 0}, {"4x2", 2}, {"42 ", 3}, {"   ", 1}, {"\t7", 0}, {"  -1", 1}, {"", 1}};
  // Zero means valid, otherwise the result is the 1-based place of the first bad character.
  // Leading blanks are not counted, so "  -1" gives 1 and not 3, while a trailing blank is an
  // error, as in "42 ".
  for (const Case& c : cases) EXPECT_EQ(ValidateUnsignedNumber(c.text), c.result) << '"' << c.text << '"';
  EXPECT_EQ(FindNonLetter("Level"), 0);
  EXPECT_EQ(FindNonLetter("Lev3l"), 4);
}

TEST(TextUtil, BlanksAndTabs) {
  std::string s = "   ";
  TrimLeadingBlanks(s);
  // Text made of blanks alone is left as it is by TrimLeadingBlanks, while TrimBlanks empties it.
  EXPECT_EQ(s, "   ");
  TrimBlanks(s);
  EXPECT_EQ(s, "");
  s = " \tab c\t ";
  TrimBlanks(s);
  EXPECT_EQ(s, "ab c");
  s = " A b\tC ";
  MakeLowerCaseNoBlanks(s);
  EXPECT_EQ(s, "abc");

  EXPECT_EQ(ExpandTabs("a\tb", 8), "a       b");
  // A tab that already stands on a stop moves a full eight columns on, to the next one.
  EXPECT_EQ(ExpandTabs("abcdefgh\tx", 8), "abcdefgh        x");
  // A run becomes a tab only when it continues onto the tab stop.
  EXPECT_EQ(CompressBlanksToTabs("ab      c", 8), "ab      c");
  // Seven blanks after "ab" reach column 9: the first six become the tab to column 8 and the
  // seventh stays.
  EXPECT_EQ(CompressBlanksToTabs("ab       c", 8), "ab\t c");
  EXPECT_EQ(CompressBlanksToTabs("a", 8), "a");

  s = "key 'it!s' ! comment";
  StripBangComment(s);
  // A bang inside quotes does not start a comment, and the blank before the real one is kept.
  EXPECT_EQ(s, "key 'it!s' ");
  s = "<a<b>>";
  RemoveAngleBrackets(s);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(RemoveSubstring("aaa", "aa"), "a");
  EXPECT_EQ(RemoveSubstring("abc", ""), "abc");
  EXPECT_EQ(FindSubstring("abcabc", "ca"), 3);
  EXPECT_EQ(FindSubstring("abc", ""), 0);
}

TEST(TextUtil, PathComponents) {
  // Just the last dot starts the extension; earlier dots are dropped from the base name, so
  // "my.file.dgn" becomes "myfile".
  EXPECT_EQ(ExtractBaseName("[dir.sub]my.file.dgn"), "myfile");
  EXPECT_EQ(ExtractBaseName("c:\\data\\plan.dgn"), "plan");
  EXPECT_EQ(ExtractBaseName("/jobs/ plan"), "plan");
  EXPECT_EQ(ExtractFileName("a/b\\c:d]e\tf.dgn\n"), "ef.dgn");
  // A lone leading separator gives the same empty result as a name with no directory.
  EXPECT_EQ(GetDirectoryPart("\\plan.dgn"), "");
  EXPECT_EQ(GetDirectoryPart("a:\\b\\c.dgn"), "a:\\b\\");
  EXPECT_EQ(GetDirectoryPart("plan.dgn"), "");
  EXPECT_EQ(GetDirectoryPart("/jobs/a/plan.dgn"), "/jobs/a/");

  std::string name = "plan.dgn";
  PrefixDirectory("/refs", name);
  EXPECT_EQ(name, "/refs/plan.dgn");
  // A name that already has a directory is left alone, so a second prefix has no effect.
  PrefixDirectory("/other", name);
  EXPECT_EQ(name, "/refs/plan.dgn");
  name = "x";
  PrefixDirectory("c:\\d\\", name);
  EXPECT_EQ(name, "c:\\d\\x");

  std::string ext;
  EXPECT_EQ(GetExtension("a.b.dgn", &ext), 3);
  EXPECT_EQ(ext, "dgn");
  EXPECT_EQ(GetExtension("plan", &ext), 0);
  EXPECT_EQ(ext, "");
  name = "a.b.dgn";
  StripExtension(name);
  EXPECT_EQ(name, "a.b");
  EXPECT_EQ(GetTempDirectory().back(), '/');
}

TEST(TextUtil, NameListRefusesDuplicatesAndReusesFreeNodes) {
  NameValueNode* list = nullptr;
  EXPECT_EQ(AddNameValuePair(&list, "REFS", "/a", false), kPairAdded);
  // Names compare without regard to case, so "refs" collides with "REFS" unless the last argument
  // allows replacement.
  EXPECT_EQ(AddNameValuePair(&list, "refs", "/b", false), kPairRefused);
  EXPECT_EQ(AddNameValuePair(&list, "refs", "/b", true), kPairAdded);
  EXPECT_EQ(AddNameValuePair(&list, "", "/c", true), kPairRefused);
  EXPECT_EQ(AddNameValuePair(&list, "X", "", true), kPairRefused);
  EXPECT_EQ(AddNameValuePair(&list, std::string(64, 'n'), "/c", true), kPairRefused);
  EXPECT_EQ(AddNameValuePair(&list, "X", std::string(260, 'v'), true), kPairRefused);

  std::string v;
  EXPECT_EQ(FindNameValue(list, "Refs", &v, 1), 1);
  EXPECT_EQ(v, "/b");
  EXPECT_EQ(FindNameValue(list, "REFS", nullptr, 2), 0);
  // The stale value shows that a failed lookup clears its output.
  v = "stale";
  EXPECT_EQ(GetNameValue(list, "NONE", v), 0);
  EXPECT_EQ(v, "");

  list->Name.clear();  // a freed node is taken by the next addition
  EXPECT_EQ(AddNameValuePair(&list, "FONTS", "/f", false), kPairAdded);
  EXPECT_EQ(list->Name, "FONTS");
  // This reads through list->Next, so it relies on a second node behind the head and fails if
  // there is a third.
  EXPECT_EQ(list->Next->Next, nullptr);
  EXPECT_EQ(FreeNameList(list), 0);
  EXPECT_EQ(list, nullptr);
}

TEST(TextUtil, ExpandLogicalNameLeavesUrlsAndDrivesAlone) {
  NameValueNode* list = nullptr;
  AddNameValuePair(&list, "REFS", "/data/refs", false);
  // The "http" and "c" entries are bait: a lookup of a URL scheme or drive letter would put
  // "/wrong" into the path.
  AddNameValuePair(&list, "http", "/wrong", false);
  AddNameValuePair(&list, "c", "/wrong", false);
  ::setenv("KRT_TEST_LOGICAL", "/env/dir/", 1);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"REFS:plan.dgn", "/data/refs/plan.dgn"},
      {"refs:plan.dgn", "/data/refs/plan.dgn"},
      {"KRT_TEST_LOGICAL:plan.dgn", "/env/dir/plan.dgn"},
      {"NOBODY:plan.dgn", "NOBODY:plan.dgn"},
      {"plan.dgn", "plan.dgn"},
      {"http://host/plan.dgn", "http://host/plan.dgn"},
      {"c:\\data\\plan.dgn", "c:\\data\\plan.dgn"},
  };
  for (const Case& c : cases) {
    std::string path = c.in;
    ExpandLogicalName(list, path);
    EXPECT_EQ(path, c.out) << c.in;
  }
  std::string path = "KRT_TEST_LOGICAL:plan.dgn";
  ExpandLogicalName(nullptr, path);  // without a list the environment is not asked either
  EXPECT_EQ(path, "KRT_TEST_LOGICAL:plan.dgn");
  ::unsetenv("KRT_TEST_LOGICAL");
  FreeNameList(list);
}

TEST(TextUtil, NormalizeHttpUrl) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTP:/Server/Plans/A.DGN", "http://server/plans/a.dgn"},
      {"http://Server/A", "http://server/a"},
      {"go to http:xserver\\dir\\a.dgn", "http://server/dir/a.dgn"},
      {"ftp://server/a", ""},
      {"HTTP:", "HTTP:"},
  };
  // Text before "http:" is dropped, and in the third row the character after the colon gives way
  // to the slashes, which loses the x. Text without "http:" is emptied, but a bare "HTTP:" stays
  // untouched.
  for (const Case& c : cases) {
    std::string t = c.in;
    NormalizeHttpUrl(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

}  // namespace
}  // namespace krt
