/*
 * Checks the keyword table and its lookup from two sides: first the order of the rows and that a
 * name leads back to its own row, then the code, class and argument stored for chosen names.
 * FindMacroCommand() gives a row index, or -1 for a name it does not accept.
 */
#include "engine/macro/macro_keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace krt {
namespace {

TEST(MacroKeywords, EveryRowIsFoundByItsOwnNameInATableOfByteOrder) {
  // Starts at 1 because each row is compared with the one before it. The strict comparison rules
  // out duplicate names as well as a wrong order, and capitals sort before small letters.
  for (int row = 1; row < kMacroCommandRows; ++row) {
    SCOPED_TRACE(kMacroCommandTable[row].name);
    EXPECT_LT(std::strcmp(kMacroCommandTable[row - 1].name, kMacroCommandTable[row].name), 0)
        << "the table is out of byte order";
    EXPECT_EQ(FindMacroCommand(kMacroCommandTable[row].name), row);
  }
}

TEST(MacroKeywords, RowsOfTheVocabulary) {
  struct Case {
    const char* name;
    int code, cls, argument;  // code -1: not found
  };
  const Case cases[] = {
      {"!", -1, 0, 0},          // the comment character is never a keyword
      {"IF", -1, 0, 0},         // the compiler lower-cases first
      {"int", -1, 0, 0},        // recognised by the compiler itself
      {"", -1, 0, 0},
      {"zzz", -1, 0, 0},
      {"}", 93, 10, 0},         // the last row
      {"showv", 3, 0, 0},
      {"update", 3, 0, 0},
      {"cell$", 100, 60, 1},
      {"is_alpha", 100, 60, 1},
      {"&^%$", 8, 40, 1},
      {"%.%", 16, 60, 1},
      {"^-", 106, 20, 2},
      {"goto", 10, 0, 1},
      {"call", 46, 0, 1},
      {"dim", 21, 0, 2},
      {"mid$", 20, 60, 3},
      {"<=", 39, 15, 2},
      {"|", 52, 20, 2},
      {"windowareauors", 188, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = FindMacroCommand(c.name);
    // The row is checked before it is used as an index, since -1 would read outside the table.
    if (c.code < 0) {
      EXPECT_EQ(row, -1);
      continue;
    }
    ASSERT_GT(row, 0);
    EXPECT_EQ(kMacroCommandTable[row].code, c.code);
    EXPECT_EQ(kMacroCommandTable[row].cls, c.cls);
    EXPECT_EQ(kMacroCommandTable[row].argument, c.argument);
  }
  EXPECT_EQ(FindMacroCommand("}"), kMacroCommandRows - 1);
}

}  // namespace
}  // namespace krt
