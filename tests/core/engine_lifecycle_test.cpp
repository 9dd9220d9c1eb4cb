/*
 * Checks how the engine starts, shuts down and starts again, together with the process-wide
 * services it offers: translated texts, directories taken from the environment, the recent file
 * list and the default colours. The fixture gives each test a running engine, so a test that needs
 * a fresh start calls ShutdownEngine and then InitializeEngine itself. Variables are changed
 * through ScopedEnv, whose scope decides how long a directory setting holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/default_colors.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/translation_table.h"
#include "engine/geometry/point_list.h"
#include "platform/system/environment.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into old_ because the pointer from getenv may go stale once setenv
  // runs. A null value removes the variable. The name is kept as a bare pointer, so it must
  // outlive the object; the tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to an empty text, so that the destructor unsets the
    // first and restores the second.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) ::setenv(name, value, 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class EngineLifecycle : public test::EngineTest {};

TEST_F(EngineLifecycle, SecondStartKeepsWhatTheFirstBuilt) {
  EngineState& e = Engine();
  // Addresses are noted before the second start and compared after it, which shows that the
  // objects are kept and not built anew. The reference e is read again as well, so the state
  // object itself has to stay in place.
  auto* fonts = e.display.fonts.get();
  auto* macro = e.macro.interpreter.get();
  auto* points = e.display.device_points.Points.get();
  auto* buffer = e.core.element_buffers[11].Bytes.get();
  auto* tokens = e.core.token_buffers[5].get();
  auto* list = SharedPointList(0);
  InstanceRecord* slot0 = GetInstanceRecord(0);
  ASSERT_TRUE(fonts && macro && points && buffer && tokens && list && slot0);
  EXPECT_EQ(macro->Instance(), 1);
  EXPECT_EQ(e.core.element_buffers[0].Capacity, 2800);
  EXPECT_EQ(e.display.device_points.Capacity, 4096);
  EXPECT_EQ(e.display.rubber_band[1].Flags, 1);
  EXPECT_EQ(e.display.rubber_band[1].ColorIndex, 3);

  InitializeEngine();
  EXPECT_EQ(e.display.fonts.get(), fonts);
  EXPECT_EQ(e.macro.interpreter.get(), macro);
  EXPECT_EQ(e.display.device_points.Points.get(), points);
  EXPECT_EQ(e.core.element_buffers[11].Bytes.get(), buffer);
  EXPECT_EQ(e.core.token_buffers[5].get(), tokens);
  EXPECT_EQ(SharedPointList(0), list);
  EXPECT_EQ(GetInstanceRecord(0), slot0);
  EXPECT_TRUE(host_.calls().empty()) << "the dialog module matches: no version box";
}

TEST_F(EngineLifecycle, ShutdownFreesEverythingAndStartsOverCleanly) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 5, 5);
  b.EndWord();
  std::string path = b.WriteTo("left-open.dgn");
  ASSERT_EQ(AllocateInstance(), 1);
  ASSERT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, 0, nullptr), 1);
  std::string work = GetWorkDirectory();
  ASSERT_FALSE(work.empty());
  // A file inside makes the directory non-empty, so shut-down has to remove the contents too. The
  // name is joined without a separator because GetWorkDirectory ends its result with one.
  std::ofstream(work + "scratch.tmp") << "x";

  // Left open on purpose: shut-down must close the instance, its file and its settings.
  ShutdownEngine();
  EXPECT_FALSE(EngineStateExists());
  EXPECT_FALSE(std::filesystem::exists(work)) << "the private work directory goes with it";

  InitializeEngine();
  EXPECT_NE(GetInstanceRecord(0), nullptr);
  // Slot 0 is back but the instance left open has gone, so the next allocation gives 1 again and
  // the same path opens in it.
  EXPECT_EQ(GetInstanceRecord(1), nullptr);
  EXPECT_EQ(FirstFileBlock(), nullptr);
  EXPECT_EQ(AllocateInstance(), 1);
  EXPECT_EQ(OpenInstance(1, path.c_str(), kKindDgn2d, 0, 0, nullptr), 1);
}  // the fixture's shut-down and the leak check at exit prove nothing stays allocated

TEST_F(EngineLifecycle, TranslationTableFollowsItsLineRules) {
  std::string path = test::WriteScratchFile(
      "foreign.txt",
      "! menu texts\n"
      "Open = Ouvrir\n"
      "Open = Second entry loses\n"
      "\tSave As\t=\tEnregistrer sous \n"
      "Close=Fermer\r\n"
      "!Quit = Quitter\n"
      "a=b=c\n"
      "no separator here\n"
      "    \n"
      "=\n"
      "ok\n"
      "FILE IS READONLY = LECTURE SEULE\n" +
          std::string(200, 'L') + " = long\n");
  // Five of the thirteen lines count. The lookups below show the rules: the first of two equal
  // keys wins, blanks and tabs around key and text are cut, a carriage return is dropped, and a
  // line starting with "!" gives no entry.
  EXPECT_EQ(LoadTranslationFile(path), 5);

  struct Case {
    const char* text;
    int result;
    const char* after;
  } cases[] = {
      {"Open", 0, "Ouvrir"},           {"open", -1, "open"},
      {"OPEN", -1, "OPEN"},            {"Save As", 0, "Enregistrer sous"},
      {"Close", 0, "Fermer"},          {"!Quit", -1, "!Quit"},
      {"Quit", -1, "Quit"},            {"a", -1, "a"},
      {"no separator here", -1, "no separator here"},
      {"", -1, ""},  // "=" is shorter than a line needs to be
  };
  for (const Case& c : cases) {
    // TranslateText replaces its argument in place, so each case works on a copy. On -1 the text
    // must come back unchanged; "open" and "OPEN" miss because keys are compared with their case.
    std::string text = c.text;
    EXPECT_EQ(TranslateText(text), c.result) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
  // Built-in texts pass through the same table: the English text of number 65 is the key of the
  // entry loaded above.
  EXPECT_STREQ(LoadResourceString(65), "LECTURE SEULE");

  // A file that cannot be found counts 0 entries and still empties the table, so text 65 is
  // English again. An unknown number gives an empty string, not null.
  EXPECT_EQ(LoadTranslationFile(test::ScratchDir() + "/missing.txt"), 0);
  std::string open = "Open";
  EXPECT_EQ(TranslateText(open), -1) << "reading again replaces the table";
  EXPECT_STREQ(LoadResourceString(65), "FILE IS READONLY");
  EXPECT_STREQ(LoadResourceString(999999), "");
}

TEST_F(EngineLifecycle, TranslationFileOfTheModuleIsReadOncePerProcess) {
  std::string module = GetModuleDirectory();
  ASSERT_FALSE(module.empty());
  std::string file = module + kTranslationFileName;
  // Skipping keeps the test from overwriting, and later removing, a translation file that belongs
  // to the installation.
  if (std::filesystem::exists(file)) GTEST_SKIP() << "a translation file is installed there";
  std::ofstream(file) << "Open = Ouvrir\n";
  // The fixture's engine started before the file existed, so it must go down first. The first
  // start then reads the file and the second must leave the single entry alone.
  ShutdownEngine();
  InitializeEngine();
  InitializeEngine();
  std::filesystem::remove(file);
  EXPECT_EQ(Engine().core.translations.size(), 1u) << "a second start adds no second copy";
  std::string text = "Open";
  EXPECT_EQ(TranslateText(text), 0);
  EXPECT_EQ(text, "Ouvrir");
}

TEST_F(EngineLifecycle, DirectoriesComeFromTheEnvironment) {
  std::string dir = test::ScratchDir() + "/krtpath";
  std::filesystem::create_directories(dir);
  {
    ScopedEnv krtpath("KRTPATH", dir.c_str());
    // The separator is added when the variable lacks one; the next block shows that an existing
    // one is not doubled.
    EXPECT_EQ(GetWorkDirectory(), dir + "/");
    EXPECT_EQ(GetHistoryDirectory(), dir + "/");
  }
  {
    ScopedEnv krtpath("KRTPATH", (dir + "/").c_str());
    EXPECT_EQ(GetWorkDirectory(), dir + "/") << "no second separator";
  }
  {
    ScopedEnv fonts("FONTPATH", "/opt/fonts");
    EXPECT_EQ(GetFontDirectory(), "/opt/fonts/");
  }
  {
    // An empty FONTPATH counts as not set, and the module's directory takes its place.
    ScopedEnv fonts("FONTPATH", "");
    EXPECT_EQ(GetFontDirectory(), GetModuleDirectory());
  }
  ScopedEnv krtpath("KRTPATH", nullptr);
  std::string work = GetWorkDirectory();
  ASSERT_FALSE(work.empty());
  // A search from the end limited to position 0 is a prefix test: the private directory must lie
  // under the system's temporary one.
  EXPECT_EQ(work.rfind(platform::TempDirectory(), 0), 0u) << work;
  EXPECT_EQ(GetWorkDirectory(), work) << "one directory per process";
  struct stat st;
  ASSERT_EQ(::lstat(work.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask keeps the permission bits; 0700 gives access to the owner and to nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(EngineLifecycle, HistoryKeepsTheFirstFiveLines) {
  std::string dir = test::ScratchDir() + "/history";
  std::filesystem::create_directories(dir);
  ScopedEnv krtpath("KRTPATH", dir.c_str());
  RecentFileList list;
  LoadRecentFiles(list);
  EXPECT_EQ(list.Count, 0) << "no history file yet";

  std::ofstream(dir + "/" + kHistoryFileName)
      << "  one.dgn  \nx\n\ntwo.dgn\r\n   \nthree.dgn\nfour.dgn\nfive.dgn\nsix.dgn\nseven.dgn\n";
  LoadRecentFiles(list);
  ASSERT_EQ(list.Count, 5);
  const char* expected[] = {"one.dgn", "two.dgn", "three.dgn", "four.dgn", "five.dgn"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(list.Lines[i].data(), expected[i]) << i;

  // Count decides how many lines are saved, so the three names still present in Lines stay out of
  // the file.
  list.Count = 2;
  EXPECT_EQ(SaveRecentFiles(list), 0);
  EXPECT_EQ(test::ReadWholeFile(dir + "/" + kHistoryFileName), "one.dgn\ntwo.dgn\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + kHistoryFileName + ".new"));

  // This object remembers the value krtpath set. Objects are destroyed in reverse order, so it
  // restores that value first and krtpath then restores the one from before the test.
  ScopedEnv nowhere("KRTPATH", (dir + "/missing/sub").c_str());
  EXPECT_EQ(SaveRecentFiles(list), 0) << "a history that cannot be written is not an error";
}

TEST_F(EngineLifecycle, DefaultColourTable) {
  ColorTable t{};
  GetDefaultColorTable(0, t);
  struct Entry {
    int index;
    std::array<uint8_t, 3> rgb;
  } entries[] = {
      {0, {255, 255, 255}}, {1, {0, 0, 255}},    {6, {255, 127, 0}},   {10, {254, 0, 96}},
      {14, {176, 176, 176}}, {15, {0, 240, 240}}, {16, {240, 240, 240}}, {22, {240, 122, 0}},
      {23, {0, 240, 240}},  {31, {0, 225, 225}},  {38, {225, 117, 0}},  {252, {30, 30, 0}},
      {253, {30, 0, 30}},   {254, {192, 192, 192}}, {255, {0, 0, 0}},
  };
  for (const Entry& e : entries) EXPECT_EQ(t[e.index], e.rgb) << e.index;

  // A drawing's own palette takes the place of the table: the output stays as it was.
  ASSERT_EQ(AllocateInstance(), 1);
  // The kind is set by hand, with no drawing opened, because it is what this case needs. The
  // zeroed table then shows that nothing was written: entry 0 would otherwise turn white, as in
  // the first part.
  GetInstanceRecord(1)->MasterKind = kKindDwg;
  ColorTable untouched{};
  GetDefaultColorTable(1, untouched);
  EXPECT_EQ(untouched[0], (std::array<uint8_t, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace krt
