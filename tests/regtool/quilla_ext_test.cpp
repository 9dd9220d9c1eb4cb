// The built quilla_ext driven by scripts, its registry store read back through platform/registry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/registry/registry_store.h"
#include "tests/support/test_files.h"

// Passed to posix_spawn so that the KRT_CONFIG_HOME set by the fixture reaches the child.
extern char** environ;

namespace {

using platform::RegistryRoot;

// Registering adds one subkey per extension below this key, and the tests list those to see what
// was written.
constexpr char kFullPage[] = "CLSID\\{6D2A0F4E-93B1-4C57-A8E2-1F0B7C5D3A96}\\EnableFullPage";
// The closing zero byte is part of the stored data. It is appended separately because a
// std::string built from a literal stops at the first zero.
const std::string kOurType = std::string("application/x-morvaneworks") + '\0';

// A status of -1 means the program was never started.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Gives each test a store of its own. KRT_CONFIG_HOME points both the spawned program and the
// registry calls made in this process at the same folder, so a test can prepare keys with Write,
// run the program with Tool, and read the result with Subkeys and Values.
class QuillaExt : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name keeps the folders apart, and clearing the folder first drops
    // whatever an earlier run left there.
    folder_ = krt::test::ScratchDir() + "/quilla/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ::setenv("KRT_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KRT_CONFIG_HOME"); }

  // Writes the bytes exactly as given, so line ends such as "\r\n" survive, and replaces a file of
  // the same name. The folder part of the name must already exist.
  std::string File(const std::string& name, const std::string& bytes) {
    std::string path = folder_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  // Runs the program on the script; the child inherits KRT_CONFIG_HOME.
  ToolRun Tool(const std::string& script, std::vector<std::string> args = {}) {
    // The counter runs on across the whole process, so a second run in one test doesn't overwrite
    // the first run's script.
    static int n = 0;
    std::string scriptPath = File("script" + std::to_string(++n), script);
    std::string outPath = folder_ + "/out", errPath = folder_ + "/err";
    // Arguments passed by the caller replace this default entirely. The script is still written
    // then, but the program isn't told about it.
    if (args.empty()) args = {"--script", scriptPath};
    std::vector<char*> argv;
    std::string program = QUILLA_EXT_PROGRAM;
    // argv holds pointers into program and args, so neither may change or go away before the spawn
    // returns.
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output files keep their names from run to run. O_TRUNC is what stops a short output
    // from ending in the tail of a longer earlier one.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Released before the check of the result, so the early return doesn't leak it.
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit keeps its code, and death by a signal becomes 128 plus its number: signal 11
    // gives 139, which can't be mistaken for the 0, 1 or 2 the tests expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the wait, when the child has finished writing.
    run.out = krt::test::ReadWholeFile(outPath);
    run.err = krt::test::ReadWholeFile(errPath);
    return run;
  }

  // The names of a key's subkeys; "missing" when the key is not there.
  static std::string Subkeys(const std::string& path) {
    platform::RegistryKeyHandle* key = nullptr;
    if (platform::OpenRegistryKey(RegistryRoot::kClassesRoot, path, &key) != platform::kRegistryOk) return "missing";
    // Names are joined in the order the store lists them, as in ".abc,CLSID". A key without
    // subkeys gives an empty string, which is a different answer from "missing".
    std::string all, name;
    for (uint32_t i = 0; platform::EnumRegistrySubkey(key, i, &name) == platform::kRegistryOk; ++i)
      all += (i ? "," : "") + name;
    platform::CloseRegistryKey(key);
    return all;
  }
  // A key's values as name=data pairs; "missing" when the key is not there.
  static std::string Values(const std::string& path) {
    platform::RegistryKeyHandle* key = nullptr;
    if (platform::OpenRegistryKey(RegistryRoot::kClassesRoot, path, &key) != platform::kRegistryOk) return "missing";
    std::string all, name, data;
    uint32_t type = 0;
    // Each value reads name=type:data. The default value has an empty name, so a string holding
    // "b" there would read "=1:b".
    for (uint32_t i = 0; platform::EnumRegistryValue(key, i, &name, &type, &data) == platform::kRegistryOk; ++i)
      all += (i ? ";" : "") + name + "=" + std::to_string(type) + ":" + data;
    platform::CloseRegistryKey(key);
    return all;
  }
  // Creates the key if needed and stores the data as it stands, so callers add the closing zero
  // themselves. A failed ASSERT leaves only this helper, not the test that called it.
  static void Write(const std::string& path, const std::string& name, const std::string& data) {
    platform::RegistryKeyHandle* key = nullptr;
    ASSERT_EQ(platform::CreateRegistryKey(RegistryRoot::kClassesRoot, path, "", &key, nullptr),
              platform::kRegistryOk);
    ASSERT_EQ(platform::SetRegistryValue(key, name, platform::kRegistryString, data), platform::kRegistryOk);
    platform::CloseRegistryKey(key);
  }

  std::string folder_;
};

TEST_F(QuillaExt, RegisterWithAnEmptyGridShowsAddedAndWritesNothing) {
  // The last line of output lists the grid's cells with "|" between them, so a single empty row
  // prints nothing after "rows: ".
  ToolRun r = Tool("click Register Extensions\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box: Extensions Added\nrows: \n");
  // The classes root opens even when there is no store, hence "" and not "missing". Reading it
  // must not create the file either, which the next line checks.
  EXPECT_EQ(Subkeys(""), "");
  EXPECT_FALSE(std::filesystem::exists(platform::RegistryStorePath()));
}

TEST_F(QuillaExt, RegisterWritesExactlyTheTwoEntriesOfEachFilledRow) {
  // The added second row stays empty. It shows as the bar after abc, and it is neither registered
  // nor reported as skipped.
  ToolRun r = Tool("cell 0 abc\nclick Add Row\nclick Register Extensions\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box: Extensions Added\nrows: abc|\n");
  EXPECT_EQ(Subkeys(""), ".abc,CLSID");
  EXPECT_EQ(Values(".abc"), "Content Type=1:" + kOurType);
  EXPECT_EQ(Subkeys(".abc"), "");
  EXPECT_EQ(Subkeys(kFullPage), ".abc");
  // The extension's own key has just a default value, whose data is a single zero byte.
  EXPECT_EQ(Values(std::string(kFullPage) + "\\.abc"), std::string("=1:") + '\0');
}

// Entries become key names only in the accepted form; everything else is named and skipped.
TEST_F(QuillaExt, RegisterSkipsEntriesThatAreNoExtension) {
  std::string tooLong(33, 'x');
  // Five added rows make rows 0 to 5. Row 1 loses its outer spaces and keeps its dot and its case,
  // becoming ".Cd+" in the store while the grid still shows the text as typed. Row 2 is empty and
  // is passed over without being named.
  ToolRun r = Tool("click Add Row\nclick Add Row\nclick Add Row\nclick Add Row\nclick Add Row\n"
               "cell 0 a\\b\ncell 1  .Cd+ \ncell 2 \ncell 3 " + tooLong + "\ncell 4 .\ncell 5 x..y\n"
               "click Register Extensions\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box: Extensions Added\nSkipped: a\\b, " + tooLong + ", ., x..y\nrows: a\\b| .Cd+ ||" +
                       tooLong + "|.|x..y\n");
  EXPECT_EQ(Subkeys(""), ".Cd+,CLSID");
  EXPECT_EQ(Subkeys(kFullPage), ".Cd+");
}

TEST_F(QuillaExt, LoadFromFileFillsRowsFromTheTop) {
  std::string longLine(300, 'L');
  struct Case {
    const char* name;
    std::string before, file, after;
  };
  // In these cases the grid grows by one row for each line read: one row and three lines give four
  // rows, two rows and one line give three. That is why an empty cell follows the last bar. The
  // first case also mixes "\r\n" with "\n" and ends without a line break, and its last line still
  // counts.
  const Case cases[] = {
      {"three lines into a fresh grid", "", "dwg\r\ndxf\ncal", "rows: dwg|dxf|cal|\n"},
      {"lines overwrite filled rows", "cell 0 old\nclick Add Row\ncell 1 kept\n", "new\n", "rows: new|kept|\n"},
      {"a long line is cut at 255", "", longLine + "\r\n", "rows: " + longLine.substr(0, 255) + "|\n"},
      {"an empty file loads nothing", "", "", "rows: \n"},
  };
  for (const Case& c : cases) {
    std::string path = File("list.txt", c.file);
    ToolRun r = Tool(c.before + "file " + path + "\nclick Load From File\n");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.after) << c.name;
  }
}

TEST_F(QuillaExt, LoadFromFileRefusesAMissingFileAndCancel) {
  ToolRun missing = Tool("cell 0 abc\nfile " + folder_ + "/none.txt\nclick Load From File\n");
  EXPECT_EQ(missing.out, "box: File not found, extension batch load terminated\nrows: abc\n");
  // A folder given as the file is refused with the same box as a missing file.
  ToolRun folder = Tool("file " + folder_ + "\nclick Load From File\n");
  EXPECT_EQ(folder.out, "box: File not found, extension batch load terminated\nrows: \n");
  // Cancel, and a dialog nobody answers, load nothing and say nothing.
  ToolRun cancel = Tool("cell 0 abc\nfile cancel\nclick Load From File\nclick Load From File\n");
  // The first click uses up the cancel answer and the second finds none. Neither prints a box, so
  // the rows line is the whole output.
  EXPECT_EQ(cancel.out, "rows: abc\n");
}

TEST_F(QuillaExt, TypingReachesARowScrolledOutOfView) {
  std::string script;
  // Twelve added rows make 0 to 12 valid. Going from row 12 to row 0 and back makes the grid
  // scroll both ways, and the last line must replace "far".
  for (int i = 0; i < 12; ++i) script += "click Add Row\n";
  ToolRun r = Tool(script + "cell 12 far\ncell 0 near\ncell 12 farther\n");
  EXPECT_EQ(r.out, "rows: near||||||||||||farther\n");
}

TEST_F(QuillaExt, ClearListLeavesOneEmptyRow) {
  // Three rows go in, and the output has no bar left, so just one remains.
  ToolRun r = Tool("cell 0 abc\nclick Add Row\nclick Add Row\ncell 2 def\nclick Clear List\n");
  EXPECT_EQ(r.out, "rows: \n");
}

TEST_F(QuillaExt, UnregisterAsksAndDeletesBothKeysOnYesOnly) {
  ASSERT_EQ(Tool("cell 0 abc\nclick Register Extensions\n").status, 0);
  // The second pass finds both keys still there, which also shows that the first refusal deleted
  // nothing.
  for (const char* refusal : {"answer no\n", ""}) {  // No, and a box nobody answers
    ToolRun r = Tool(std::string("edit abc\n") + refusal + "click Unregister Extension\n");
    EXPECT_EQ(r.out, "box: Extension Exists for abc, delete it now?\nrows: \n");
    EXPECT_EQ(Values(".abc"), "Content Type=1:" + kOurType);
    EXPECT_EQ(Subkeys(kFullPage), ".abc");
  }
  // Typed with its dot this time, the extension is still found, and the box names it without the
  // dot.
  ToolRun yes = Tool("edit .abc\nanswer yes\nclick Unregister Extension\n");
  EXPECT_EQ(yes.out, "box: Extension Exists for abc, delete it now?\nrows: \n");
  EXPECT_EQ(Values(".abc"), "missing");
  // Empty, not "missing": the extension's subkey goes, but the key that held it stays.
  EXPECT_EQ(Subkeys(kFullPage), "");
}

TEST_F(QuillaExt, UnregisterOfWhatIsNotThereOpensNoKey) {
  // Gives the store a CLSID key that "..\CLSID" would name if the typed text were followed as a
  // path.
  Write("CLSID", "", "");
  std::string before = krt::test::ReadWholeFile(platform::RegistryStorePath());
  struct Case {
    const char* typed;
    const char* box;
  } cases[] = {
      {"xyz", "Extension xyz does not exist"},
      {"", "Extension  does not exist"},
      {"..\\CLSID", "Extension ..\\CLSID does not exist"},
      {"a b", "Extension a b does not exist"},
  };
  for (const Case& c : cases) {
    // The yes is there so that a deletion would go ahead if the program wrongly asked for one.
    ToolRun r = Tool(std::string("edit ") + c.typed + "\nanswer yes\nclick Unregister Extension\n");
    EXPECT_EQ(r.out, std::string("box: ") + c.box + "\nrows: \n") << c.typed;
  }
  // Comparing the bytes catches an added key as well as a deleted one.
  EXPECT_EQ(krt::test::ReadWholeFile(platform::RegistryStorePath()), before);
}

TEST_F(QuillaExt, UnregisterWithoutTheFullPageKeyStillDeletesTheContentType) {
  Write(".abc", "Content Type", kOurType);
  ToolRun r = Tool("edit abc\nanswer yes\nclick Unregister Extension\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "box: Extension Exists for abc, delete it now?\nrows: \n");
  EXPECT_EQ(Values(".abc"), "missing");
}

// What other software keeps under the same extension stays.
TEST_F(QuillaExt, UnregisterRemovesOnlyWhatRegisteringWrote) {
  ASSERT_EQ(Tool("cell 0 abc\nclick Add Row\ncell 1 txt\nclick Register Extensions\n").status, 0);
  // A second value under .abc must keep that key alive once the content type is gone.
  Write(".abc", "PerceivedType", std::string("text") + '\0');
  // Replaces the type that registering wrote. Unregistering must then leave this value alone and
  // still remove the extension's full page entry.
  Write(".txt", "Content Type", std::string("text/plain") + '\0');
  // Shares its first letters with .abc, so deleting by prefix would wrongly take it.
  Write(".abcd", "Content Type", kOurType);
  Tool("edit abc\nanswer yes\nclick Unregister Extension\nedit txt\nanswer yes\nclick Unregister Extension\n");
  EXPECT_EQ(Values(".abc"), std::string("PerceivedType=1:text") + '\0');
  EXPECT_EQ(Values(".txt"), std::string("Content Type=1:text/plain") + '\0');
  EXPECT_EQ(Values(".abcd"), "Content Type=1:" + kOurType);
  EXPECT_EQ(Subkeys(kFullPage), "");
}

// A store the tool cannot write is reported, and nothing claims the extensions were added.
TEST_F(QuillaExt, RegisterReportsAStoreItCannotWrite) {
  std::filesystem::create_directories(folder_ + "/krt");
  // This is where the store lives below KRT_CONFIG_HOME. Its folder is made first because File
  // creates none.
  std::string path = File("krt/registry", "another program's file\n");
  ToolRun r = Tool("cell 0 abc\nclick Register Extensions\n");
  EXPECT_EQ(r.out, "box: Extension abc could not be registered: the registry could not be written\nrows: abc\n");
  EXPECT_EQ(krt::test::ReadWholeFile(path), "another program's file\n");
}

TEST_F(QuillaExt, HelpAsksForTheHelpFileBesideTheProgram) {
  // In a script run the request to open the help file is printed, so the path can be checked
  // without a desktop.
  ToolRun r = Tool("menu Help\n");
  std::string dir = std::filesystem::path(QUILLA_EXT_PROGRAM).parent_path().string();
  EXPECT_EQ(r.out, "open " + dir + "/quilla_ext.chm\nrows: \n");
}

TEST_F(QuillaExt, ThreeRunsOnOneStore) {
  // Each step is a separate process, so the store on disk is all that links them. The last one
  // needs no answer because no question is asked.
  EXPECT_EQ(Tool("cell 0 abc\nclick Register Extensions\n").out, "box: Extensions Added\nrows: abc\n");
  EXPECT_EQ(Tool("edit abc\nanswer yes\nclick Unregister Extension\n").out,
            "box: Extension Exists for abc, delete it now?\nrows: \n");
  EXPECT_EQ(Tool("edit abc\nclick Unregister Extension\n").out, "box: Extension abc does not exist\nrows: \n");
}

TEST_F(QuillaExt, BadScriptsAndArgumentsAreRefused) {
  // The bad second line refuses the whole script: the valid first line leaves no output, and the
  // click after it never reaches the store.
  ToolRun unknown = Tool("cell 0 abc\npress Register\nclick Register Extensions\n");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find(":2: unknown action \"press\""), std::string::npos) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(platform::RegistryStorePath()));

  // Row 1 is refused because a fresh grid has only row 0, and Help is reached through "menu", not
  // "click".
  const char* bad[] = {"cell 1 abc\n", "cell x abc\n", "click Help\n", "menu File\n", "answer maybe\n", "file\n"};
  for (const char* line : bad) EXPECT_EQ(Tool(line).status, 2) << line;

  // A script that can't be read gives 1, while a wrong option gives 2 like a bad script line.
  EXPECT_EQ(Tool("", {"--script", folder_ + "/none"}).status, 1);
  EXPECT_EQ(Tool("", {"--scripts", "x"}).status, 2);
}

}  // namespace
