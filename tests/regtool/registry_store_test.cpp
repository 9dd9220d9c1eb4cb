// The store's classes root, opening without creating, and deleting keys and values.
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_files.h"

namespace {

using platform::RegistryRoot;

// Points the store at a folder named after the running test, so no key carries over from one test
// to the next. The folder is cleared but not created: the first Make has to bring it into being,
// and until then tests can check that no store exists.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = krt::test::ScratchDir() + "/store/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    ::setenv("KRT_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KRT_CONFIG_HOME"); }

  // Creates the key along with any parents it lacks. An empty value means that no value is
  // written, not that an empty one is stored.
  static void Make(RegistryRoot root, const std::string& path, const std::string& value = "") {
    platform::RegistryKeyHandle* key = nullptr;
    ASSERT_EQ(platform::CreateRegistryKey(root, path, "", &key, nullptr), platform::kRegistryOk) << path;
    if (!value.empty()) {
      EXPECT_EQ(platform::SetRegistryValue(key, "v", platform::kRegistryString, value), 0);
    }
    platform::CloseRegistryKey(key);
  }
  // Checks on every call that a handle comes back exactly when the result is kRegistryOk. After a
  // failed open the close is handed a null handle, so it has to accept one.
  static int32_t Open(RegistryRoot root, const std::string& path) {
    platform::RegistryKeyHandle* key = nullptr;
    int32_t result = platform::OpenRegistryKey(root, path, &key);
    EXPECT_EQ(key != nullptr, result == platform::kRegistryOk);
    platform::CloseRegistryKey(key);
    return result;
  }

  std::string folder_;
};

TEST_F(RegistryStore, ClassesRootIsARootOfItsOwn) {
  // The same key name goes under three roots, so a deletion that mixed up the roots would show.
  Make(RegistryRoot::kCurrentUser, "Software\\.abc", "user");
  Make(RegistryRoot::kLocalMachine, ".abc", "machine");
  Make(RegistryRoot::kClassesRoot, ".abc", "classes");
  // Deleting by ".ABC" also shows that names match whatever their case.
  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, ".ABC"), platform::kRegistryOk);
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, ".abc"), platform::kRegistryNotFound);
  EXPECT_EQ(Open(RegistryRoot::kLocalMachine, ".abc"), platform::kRegistryOk);
  EXPECT_EQ(Open(RegistryRoot::kCurrentUser, "software\\.abc"), platform::kRegistryOk);
  // The older roots keep their numbers in the file, so stores written before stay readable.
  std::string text = krt::test::ReadWholeFile(platform::RegistryStorePath());
  // A key's line holds K, a tab, the root's number and the path: 1 for the local machine and 2 for
  // the current user. The path keeps the case it was created with, although it was opened as
  // "software" above.
  EXPECT_NE(text.find("K\t1\\.abc\t"), std::string::npos);
  EXPECT_NE(text.find("K\t2\\Software\\.abc\t"), std::string::npos);
}

TEST_F(RegistryStore, OpenNeverCreates) {
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, ".abc"), platform::kRegistryNotFound);
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, "CLSID\\x"), platform::kRegistryNotFound);
  // Checked after two failed opens and before the first Make, while there is still no reason for
  // the file to exist.
  EXPECT_FALSE(std::filesystem::exists(platform::RegistryStorePath()));
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, ""), platform::kRegistryOk);  // a root always is
  // A leading backslash leaves an empty first part in the path, which is malformed rather than not
  // found.
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, "\\.abc"), platform::kRegistryBadPath);
  // The cast makes a root outside the known ones, which must be refused before any lookup.
  EXPECT_EQ(Open(static_cast<RegistryRoot>(9), "x"), platform::kRegistryInvalidArgument);
  Make(RegistryRoot::kClassesRoot, "CLSID\\x");
  EXPECT_EQ(Open(RegistryRoot::kClassesRoot, "clsid\\X"), platform::kRegistryOk);
}

TEST_F(RegistryStore, DeleteTakesTheKeyAndEverythingBelowButNoSibling) {
  // The siblings surround .abc on purpose. "-" sorts before the backslash and "d" after it, so a
  // deletion that compares only the prefix, or takes a sorted range without minding the separator,
  // would hit one of them.
  for (const char* path : {".abc", ".abc\\shell\\open", ".abc-x", ".abcd", ".ab"}) Make(RegistryRoot::kClassesRoot, path, "1");
  platform::RegistryKeyHandle* held = nullptr;
  // Opened before the deletion, to have a handle whose key then disappears. No one created
  // .abc\shell by itself; it came with .abc\shell\open.
  ASSERT_EQ(platform::OpenRegistryKey(RegistryRoot::kClassesRoot, ".abc\\shell", &held), platform::kRegistryOk);

  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, ".abc"), platform::kRegistryOk);
  for (const char* gone : {".abc", ".abc\\shell", ".abc\\shell\\open"})
    EXPECT_EQ(Open(RegistryRoot::kClassesRoot, gone), platform::kRegistryNotFound) << gone;
  for (const char* kept : {".abc-x", ".abcd", ".ab"}) EXPECT_EQ(Open(RegistryRoot::kClassesRoot, kept), 0) << kept;
  // A handle on a deleted key writes nothing back into being.
  EXPECT_EQ(platform::SetRegistryValue(held, "v", platform::kRegistryString, "x"), platform::kRegistryNotFound);
  platform::CloseRegistryKey(held);

  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, ".abc"), platform::kRegistryNotFound);
  // An empty path means the root itself, which can be opened but not deleted.
  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, ""), platform::kRegistryInvalidArgument);
  // The path is a\\b once the literal is read, so its middle part is empty.
  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, "a\\\\b"), platform::kRegistryBadPath);
}

TEST_F(RegistryStore, DeleteValueLeavesTheOthers) {
  platform::RegistryKeyHandle* key = nullptr;
  ASSERT_EQ(platform::CreateRegistryKey(RegistryRoot::kClassesRoot, ".abc", "", &key, nullptr), 0);
  EXPECT_EQ(platform::SetRegistryValue(key, "Content Type", platform::kRegistryString, "a"), 0);
  EXPECT_EQ(platform::SetRegistryValue(key, "", platform::kRegistryString, "b"), 0);
  // The other case must match here too. Asking again with the original spelling then finds
  // nothing, which proves that the value itself went.
  EXPECT_EQ(platform::DeleteRegistryValue(key, "content type"), platform::kRegistryOk);
  EXPECT_EQ(platform::DeleteRegistryValue(key, "Content Type"), platform::kRegistryNotFound);
  std::string name, data;
  // The default value was added second and now answers at index 0, so the indexes close up after a
  // deletion. The type pointer may be null when the caller doesn't need it.
  EXPECT_EQ(platform::EnumRegistryValue(key, 0, &name, nullptr, &data), platform::kRegistryOk);
  EXPECT_EQ(name + "=" + data, "=b");
  EXPECT_EQ(platform::EnumRegistryValue(key, 1, &name, nullptr, &data), platform::kRegistryNoMoreItems);
  platform::CloseRegistryKey(key);
  EXPECT_EQ(platform::DeleteRegistryValue(nullptr, "x"), platform::kRegistryInvalidArgument);
}

// A file that is not a store is never overwritten by a deletion either.
TEST_F(RegistryStore, DeleteLeavesAForeignFileAlone) {
  // Creates the folder and a valid store first, so the file can be opened for writing below.
  Make(RegistryRoot::kClassesRoot, ".abc");
  std::string path = platform::RegistryStorePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("not a store\n", f);
  std::fclose(f);
  // The key was there a moment ago, so this result shows that the deletion reads the file afresh
  // and stops when it can't make sense of it.
  EXPECT_EQ(platform::DeleteRegistryKey(RegistryRoot::kClassesRoot, ".abc"), platform::kRegistryCorrupt);
  EXPECT_EQ(krt::test::ReadWholeFile(path), "not a store\n");
}

}  // namespace
