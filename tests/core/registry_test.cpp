/*
 * Checks registry keys and values that are kept in a file, working through RegistryKey objects
 * and, where the file itself matters, on its bytes. The fixture points KRT_CONFIG_HOME at an empty
 * folder before the engine starts and removes the setting after it has shut down, so both see the
 * same store. Values are read back through a second key object, after an engine restart or from
 * another process. The remaining tests cover length limits, enumeration order, malformed paths and
 * files the store did not write.
 */
#include "engine/core/registry_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/engine_state.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

constexpr char kDialogKey[] = "Software\\Maker\\Viewer\\Dialogs";

// Points the store at a folder of this test's own.
class Registry : public test::EngineTest {
 protected:
  void SetUp() override {
    folder_ = test::ScratchDir() + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The tests expect keys to be newly created, so a store left by an earlier run has to go.
    std::filesystem::remove_all(folder_);
    ::setenv("KRT_CONFIG_HOME", folder_.c_str(), 1);
    test::EngineTest::SetUp();
  }
  void TearDown() override {
    test::EngineTest::TearDown();
    ::unsetenv("KRT_CONFIG_HOME");
  }
  std::string StoreFile() const { return folder_ + "/krt/registry"; }
  std::string folder_;
};

TEST_F(Registry, ValueSurvivesShutdownAndANewProcess) {
  EXPECT_EQ(platform::RegistryStorePath(), StoreFile());
  // The child has its own copy of memory, so what it sets can reach the parent only through the
  // file.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RegistryKey key(kRegistryCurrentUser, kDialogKey);
    int ok = key.Disposition == platform::kRegistryCreated &&
             key.SetString("SaveAsFolder", "/home/user/plans") == 1 &&
             key.Result == platform::kRegistryOk;
    // _exit skips destructors and exit handlers, so the engine is shut down explicitly first; the
    // exit status is all the parent learns.
    ShutdownEngine();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The parent's engine was started before the child wrote, so it is restarted before the value is
  // looked up.
  ShutdownEngine();
  InitializeEngine();
  // Key path and value name are spelled in other cases than when written, yet must find the same
  // entries.
  RegistryKey key(kRegistryCurrentUser, "software\\MAKER\\viewer\\dialogs");
  EXPECT_EQ(key.Disposition, platform::kRegistryOpened);
  std::string text;
  EXPECT_EQ(key.GetString("saveasfolder", text), 1);
  EXPECT_EQ(text, "/home/user/plans");
  EXPECT_STREQ(key.Buffer, "/home/user/plans");
  EXPECT_EQ(key.GetString("Missing", text), 0);
  EXPECT_EQ(text, "");
}

TEST_F(Registry, KeyCreatedJustNowReadsNothing) {
  RegistryKey key(kRegistryCurrentUser, kDialogKey);
  ASSERT_NE(key.Key, nullptr);
  EXPECT_EQ(key.SetString("Folder", "/x"), 1);
  // A filled string shows that a failed read empties its output instead of leaving it alone.
  std::string text = "stale";
  EXPECT_EQ(key.GetString("Folder", text), 0);
  EXPECT_EQ(text, "");
  RegistryKey again(kRegistryCurrentUser, kDialogKey);
  EXPECT_EQ(again.GetString("Folder", text), 1);
  EXPECT_EQ(text, "/x");
  // The two roots are separate trees.
  RegistryKey machine(kRegistryLocalMachine, kDialogKey);
  EXPECT_EQ(machine.Disposition, platform::kRegistryCreated);
}

TEST_F(Registry, StringsUpTo511CharactersReadBack) {
  { RegistryKey key(kRegistryCurrentUser, kDialogKey); }
  // The key was created and closed just above, so this object opens an existing one; an object
  // that created its key would read nothing back.
  RegistryKey key(kRegistryCurrentUser, kDialogKey);
  std::string longest(511, 'a'), too_long(512, 'b'), text;
  longest[100] = '\t';  // bytes the file format must escape
  longest[200] = '%';
  key.SetString("Longest", longest);
  key.SetString("TooLong", too_long);
  EXPECT_EQ(key.GetString("Longest", text), 1);
  EXPECT_EQ(text, longest);
  // One character over the limit makes the read fail as a whole: 0, an empty text and
  // kRegistryMoreData, not a shortened value.
  EXPECT_EQ(key.GetString("TooLong", text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(key.Result, platform::kRegistryMoreData);
}

TEST_F(Registry, EnumeratesSubkeysByNameAndValuesInOrder) {
  { RegistryKey b(kRegistryCurrentUser, std::string(kDialogKey) + "\\Beta\\Deeper"); }
  { RegistryKey a(kRegistryCurrentUser, std::string(kDialogKey) + "\\alpha"); }
  RegistryKey key(kRegistryCurrentUser, kDialogKey);
  std::string name, data;
  // Each call moves the object's own position on by one. Beta was created first and its capital
  // sorts lower in byte order, so "alpha" coming first shows an order that ignores case; Deeper is
  // no direct child and does not appear.
  EXPECT_EQ(key.EnumSubkey(name), 1);
  EXPECT_EQ(name, "alpha");
  EXPECT_EQ(key.EnumSubkey(name), 1);
  EXPECT_EQ(name, "Beta");
  EXPECT_EQ(key.EnumSubkey(name), 0);
  EXPECT_EQ(name, "");

  RegistryKey values(kRegistryCurrentUser, std::string(kDialogKey) + "\\alpha");
  values.SetString("Second", "2");
  values.SetString("First", std::string(150, 'x'));
  values.SetString("Second", "two");  // a rewrite keeps the value's place
  EXPECT_EQ(values.EnumValue(name, data), 1);
  EXPECT_EQ(name, "Second");
  EXPECT_EQ(data, "two");
  EXPECT_EQ(values.EnumValue(name, data), 1);
  EXPECT_EQ(name, "First");
  // Enumeration cuts long data, here 150 characters to 99, and still reports success.
  EXPECT_EQ(data, std::string(99, 'x'));
  EXPECT_EQ(values.EnumValue(name, data), 0);
  EXPECT_EQ(name + data, "");
}

TEST_F(Registry, BadPathsAndForeignFilesAreRefused) {
  // The path holds two backslashes in a row, that is an empty key name between them. The object
  // then has no key, and its methods must return 0.
  RegistryKey bad(kRegistryCurrentUser, "Software\\\\Empty");
  EXPECT_EQ(bad.Key, nullptr);
  EXPECT_EQ(bad.SetString("a", "b"), 0);
  std::string name;
  EXPECT_EQ(bad.EnumSubkey(name), 0);

  std::filesystem::create_directories(folder_ + "/krt");
  test::WriteScratchFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                             "/krt/registry",
                         "not a store\n");
  RegistryKey key(kRegistryCurrentUser, kDialogKey);
  EXPECT_EQ(key.Key, nullptr);
  EXPECT_EQ(key.Result, platform::kRegistryCorrupt);
  // Refusing a file with the wrong content must also leave it byte for byte as it was.
  EXPECT_EQ(test::ReadWholeFile(StoreFile()), "not a store\n");
}

TEST_F(Registry, UnreadLinesSurviveARewriteAndNoTemporaryIsLeft) {
  std::filesystem::create_directories(folder_ + "/krt");
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A valid first line followed by a line of a kind the store does not know.
  test::WriteScratchFile(name + "/krt/registry", "krt-registry 1\nZ\tfrom a later version\n");
  { RegistryKey key(kRegistryCurrentUser, kDialogKey); key.SetString("a", "b"); }
  std::string text = test::ReadWholeFile(StoreFile());
  EXPECT_NE(text.find("Z\tfrom a later version\n"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/krt")) {
    std::string file = entry.path().filename().string();
    EXPECT_TRUE(file == "registry" || file == "registry.lock") << file;
  }
}

}  // namespace
}  // namespace krt
