// krtview's command line: each bad argument gives one line on stderr and its exit code, and
// nothing is written anywhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

using Outcome = krt::test::ProgramOutcome;

// Runs krtview in the folder with the arguments, headless, and collects what it said; as the
// unprivileged user when asked, so that permissions stop it even when the tests run as root.
Outcome RunKrtview(const std::string& program, const std::string& folder,
                   const std::vector<std::string>& args, bool unprivileged) {
  return krt::test::RunProgram(program, args, folder, unprivileged);
}

// The set holds paths alone, in sorted order, so two of them compare equal exactly when the same
// entries exist.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.insert(e.path().string());
  return names;
}

// One row of the table: the arguments name files relative to the folder the test prepares, and the
// message is compared with the whole of stderr.
struct Case {
  // Ends up in the test's name, so it has to be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string message;  // the whole line, without its line end
  bool needs_permissions = false;  // run by a user whom permissions stop
};

class KrtviewArguments : public ::testing::TestWithParam<Case> {};

// Each case builds its own folder with a good design, a locked one, a plain folder and a read-only
// one, lists it, runs krtview inside it and lists it again. The setup has to be complete before
// the first listing, or its own files would count as written by the program.
TEST_P(KrtviewArguments, GiveOneClearLineAndWriteNothing) {
  const Case& c = GetParam();
  // A folder the unprivileged user may enter: the scratch folder is the test user's own.
  std::string folder = (fs::temp_directory_path() / "krtview-args-XXXXXX").string();
  // mkdtemp replaces the six X's in the string itself, so from here on folder holds the real name.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  // mkdtemp gives mode 0700, which would keep the unprivileged user out of the folder and turn
  // every answer into a permission error.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(folder + "/folder");
  fs::create_directories(folder + "/readonly");
  fs::copy_file(fs::path(KRT_SOURCE_DIR) / "samples/demo.dgn", folder + "/demo.dgn");
  // The copy is made while the source is still readable; only then does the next line take all
  // permissions away.
  fs::copy_file(folder + "/demo.dgn", folder + "/locked.dgn");
  fs::permissions(folder + "/locked.dgn", fs::perms::none);
  // The owner keeps read and enter so that Tree can still list the folder, while creating a file
  // in it fails. Another user has no rights here at all and is denied as well.
  fs::permissions(folder + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
  // The unprivileged user may not reach the build folder: it runs a copy beside the files.
  const bool unprivileged = c.needs_permissions && ::geteuid() == 0;
  // Root passes over file modes, so only a root run switches user; when the tests run as an
  // ordinary user, the modes stop that user directly and the built program runs in place.
  std::string program = KRTVIEW_PATH;
  // The copy still loads the platform library from the build folder, which a clone inside a
  // private folder (a mktemp folder, a home of mode 0700) keeps from that user.
  if (unprivileged) {
    // Climbs from the program's folder to the root, since entering a path needs the execute right
    // on each folder along it: for /home/a/build/krtview it checks /home/a/build, /home/a and
    // /home.
    for (fs::path up = fs::path(KRTVIEW_PATH).parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path())
      if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
        // GTEST_SKIP returns from the test, so the cleanup at the end would not be reached.
        fs::remove_all(folder);
        GTEST_SKIP() << "the build folder lies in a folder other users may not enter: " << up;
      }
  }
  if (unprivileged) {
    program = folder + "/krtview";
    fs::copy_file(KRTVIEW_PATH, program);
  }
  // Taken after the program's copy is in place, so that the copy belongs to both listings.
  const std::set<std::string> before = Tree(folder);

  // The folder is the working directory, which is how demo.dgn or readonly/out.png in the
  // arguments finds its file.
  Outcome o = RunKrtview(program, folder, c.args, unprivileged);
  EXPECT_EQ(o.exit_code, c.exit_code);
  // Equality rather than a search: a second line, or a missing line end, fails the case.
  EXPECT_EQ(o.err, c.message + "\n");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(Tree(folder), before) << "something was written";
  // Removing entries needs write permission on the folder that holds them, so the owner gets it
  // back before the cleanup. The locked file needs nothing, as its own mode does not matter for
  // deletion.
  fs::permissions(folder + "/readonly", fs::perms::owner_all);
  fs::remove_all(folder);
}

// Follows the message when an option is unknown or lacks its value; a value that is present but
// malformed gets a hint about the wanted form instead.
const std::string kUsageAfter =
    "; usage: krtview DESIGN-FILE [--png OUT.png] [--size WIDTHxHEIGHT] [--view N] "
    "[--area X0,Y0,X1,Y1] [--pan DX,DY] [--zoom F] [--events] [--allow DIR]... "
    "[--answer BUTTON]... [--save-as PATH]... [--reference TEXT]... [--truetype N=FACE]... "
    "krtview [DESIGN-FILE] --script FILE [--view N] [--events] [--allow DIR]... "
    "[--answer BUTTON]... [--save-as PATH]... [--dialog STEPS] [--window] krtview --members krtview --help";

// Exit code 2 stands for a command line that cannot be used, 1 for a file that cannot be read or
// written. Several values sit just outside their range, such as views 0 and 9 for 1 to 8, or font
// 256 for 0 to 255. The lambda at the end names each test after its row, so a failure reads as
// view_zero rather than as an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, KrtviewArguments,
    ::testing::Values(
        Case{"unknown_option", {"demo.dgn", "--rotate", "2"}, 2,
             "krtview: unknown option --rotate" + kUsageAfter},
        Case{"missing_pan", {"demo.dgn", "--pan"}, 2, "krtview: --pan needs a value" + kUsageAfter},
        Case{"missing_reference", {"demo.dgn", "--reference"}, 2, "krtview: --reference needs a value" + kUsageAfter},
        Case{"pan_one_number", {"demo.dgn", "--pan", "137"}, 2,
             "krtview: bad pan 137 (want DX,DY in whole pixels)"},
        Case{"zoom_fraction", {"demo.dgn", "--zoom", "1.5"}, 2,
             "krtview: bad zoom 1.5 (want a whole number from 1 to 100000, or 1 over one)"},
        Case{"zoom_zero", {"demo.dgn", "--zoom", "0"}, 2,
             "krtview: bad zoom 0 (want a whole number from 1 to 100000, or 1 over one)"},
        Case{"missing_value", {"demo.dgn", "--png"}, 2,
             "krtview: --png needs a value" + kUsageAfter},
        Case{"missing_area", {"demo.dgn", "--area"}, 2,
             "krtview: --area needs a value" + kUsageAfter},
        Case{"missing_allow", {"demo.dgn", "--allow"}, 2,
             "krtview: --allow needs a value" + kUsageAfter},
        Case{"bad_answer", {"demo.dgn", "--answer", "maybe"}, 2,
             "krtview: bad answer maybe (want ok, cancel, yes, no, abort, retry or ignore)"},
        Case{"missing_save_as", {"demo.dgn", "--save-as"}, 2,
             "krtview: --save-as needs a value" + kUsageAfter},
        Case{"missing_truetype", {"demo.dgn", "--truetype"}, 2, "krtview: --truetype needs a value" + kUsageAfter},
        Case{"truetype_no_face", {"demo.dgn", "--truetype", "3="}, 2,
             "krtview: bad font mapping 3= (want N=FACE with N from 0 to 255)"},
        Case{"truetype_number_outside", {"demo.dgn", "--truetype", "256=DejaVu Sans"}, 2,
             "krtview: bad font mapping 256=DejaVu Sans (want N=FACE with N from 0 to 255)"},
        Case{"size_zero", {"demo.dgn", "--size", "0x0"}, 2,
             "krtview: bad size 0x0 (want WIDTHxHEIGHT, each 1 to 16384)"},
        Case{"size_huge", {"demo.dgn", "--size", "100000x100000"}, 2,
             "krtview: bad size 100000x100000 (want WIDTHxHEIGHT, each 1 to 16384)"},
        Case{"size_text", {"demo.dgn", "--size", "abc"}, 2,
             "krtview: bad size abc (want WIDTHxHEIGHT, each 1 to 16384)"},
        Case{"view_zero", {"demo.dgn", "--view", "0"}, 2, "krtview: bad view 0 (want 1 to 8)"},
        Case{"view_nine", {"demo.dgn", "--view", "9"}, 2, "krtview: bad view 9 (want 1 to 8)"},
        Case{"view_negative", {"demo.dgn", "--view", "-1"}, 2, "krtview: bad view -1 (want 1 to 8)"},
        Case{"directory", {"folder", "--png", "out.png"}, 1,
             "krtview: cannot show folder: it is a directory"},
        Case{"missing_file", {"absent.dgn", "--png", "out.png"}, 1,
             "krtview: cannot show absent.dgn: No such file or directory"},
        Case{"unreadable", {"locked.dgn", "--png", "out.png"}, 1,
             "krtview: cannot show locked.dgn: Permission denied", true},
        Case{"png_missing_folder", {"demo.dgn", "--png", "absent/out.png"}, 1,
             "krtview: cannot write absent/out.png: No such file or directory"},
        Case{"png_readonly_folder", {"demo.dgn", "--png", "readonly/out.png"}, 1,
             "krtview: cannot write readonly/out.png: Permission denied", true}),
    [](const auto& info) { return std::string(info.param.name); });

// --help names every option, the script and member modes' too, and is no error.
TEST(KrtviewHelp, PrintsTheUsageWithEveryOptionAndExitsZero) {
  // Help needs no design, so the shared temporary folder serves as the working directory and no
  // files are prepared.
  const Outcome o = RunKrtview(KRTVIEW_PATH, fs::temp_directory_path().string(), {"--help"}, false);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.err, "");
  for (const char* option : {"--png", "--size", "--view", "--area", "--pan", "--zoom", "--events", "--allow",
                             "--answer", "--save-as", "--reference", "--truetype", "--script", "--members",
                             "--help"})
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
  // rfind with position 0 can match only at the very start, so text ahead of the usage fails here.
  EXPECT_EQ(o.out.rfind("usage: krtview ", 0), 0u) << o.out;
}

}  // namespace
