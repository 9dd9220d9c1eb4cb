/*
 * Checks the per-instance list of saved views against elements built by hand and against real
 * design files. Radix50 and SavedViewElement make the words of one element, AddSavedView puts it
 * on an instance's list, and GetSavedView reads the list back by index. The fixture opens one file
 * in instances 1 and 2, so an entry that leaks from one list to the other shows up in the counts.
 * ScanForSavedViews stands in for the element scan when real files are used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attachments/file_probe.h"
#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/saved_views.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

// Radix-50 words of a text of three characters a word (upper case, digits, blank).
std::vector<uint16_t> Radix50(const std::string& text, size_t words) {
  // Letters become 1 to 26 and digits 30 to 39; anything else, a lower-case letter included,
  // becomes 0 like a blank.
  auto code = [](char c) -> uint16_t {
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(c - 'A' + 1);
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(c - '0' + 30);
    return 0;
  };
  std::vector<uint16_t> out(words, 0);
  for (size_t i = 0; i < words; ++i) {
    auto at = [&](size_t k) { return k < text.size() ? code(text[k]) : uint16_t{0}; };
    // The largest word is 39 * 1600 + 39 * 40 + 39 = 63999, so the sum fits in 16 bits. "FRO"
    // gives 6 * 1600 + 18 * 40 + 15 = 10335.
    out[i] = static_cast<uint16_t>(at(3 * i) * 1600 + at(3 * i + 1) * 40 + at(3 * i + 2));
  }
  return out;
}

// The words of a saved-view element: description at word 18, name at word 89.
std::vector<uint16_t> SavedViewElement(const std::string& description, const std::string& name) {
  std::vector<uint16_t> e(kSavedViewMinimumWords, 0);
  e[0] = static_cast<uint16_t>(element_type::kGroupData << 8 | kSavedViewLevel);
  // This word counts the words after the first two, which is why ScanForSavedViews adds 2 to get
  // the full length.
  e[1] = static_cast<uint16_t>(e.size() - 2);
  // Nine words hold 27 characters and two words hold 6; a longer text is cut without notice.
  auto d = Radix50(description, 9);
  auto n = Radix50(name, 2);
  std::copy(d.begin(), d.end(), e.begin() + kSavedViewDescriptionWord);
  std::copy(n.begin(), n.end(), e.begin() + kSavedViewNameWord);
  return e;
}

class SavedViews : public test::EngineTest {
 protected:
  // Needs an engine with no instance allocated, since the slots must come out as 1 and 2. A failed
  // ASSERT leaves just this helper, and the calling test goes on.
  void OpenBoth(const std::string& path, int kind) {
    ASSERT_EQ(AllocateInstance(), 1);
    ASSERT_EQ(AllocateInstance(), 2);
    ASSERT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 1);
    ASSERT_EQ(OpenInstance(2, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 2);
  }
  // The design holds no element of its own, so the lists contain just what a test adds.
  void OpenBlank() {
    test::DesignBuilder b;
    b.EndWord();
    OpenBoth(b.WriteTo("views.dgn"), kKindDgn2d);
  }
  // Index 0 asks for the number of entries. The -1 remains if the call writes nothing, so that
  // case cannot pass for an empty list.
  static int Count(int instance) {
    int32_t n = -1;
    GetSavedView(instance, nullptr, nullptr, &n, 0);
    return n;
  }
  // What the element scan does for saved views: every type 5 level 3 element, in file order.
  static void ScanForSavedViews(int instance) {
    FileBlock* block = GetInstanceRecord(instance)->AttachedFiles->File;
    int position = 0, status = 0;
    // Positions count 16-bit words from the start of the file.
    while (const uint16_t* e = ReadElementAtWord(position, block, &status)) {
      if (status != kReadElement) break;
      int words = e[1] + 2;
      if (ElementType(e[0]) == element_type::kGroupData && ElementLevel(e[0]) == kSavedViewLevel &&
          !IsDeletedElement(e[0]))
        AddSavedView(instance, e, words, position);
      position += words;
    }
  }
};

// The second round offers the same elements at the same positions and must add nothing, and the
// element with a blank name is not listed.
TEST_F(SavedViews, ListsNamedViewsOnceEachPerInstance) {
  OpenBlank();
  auto front = SavedViewElement("FRONT ELEVATION", "FRONT");
  auto blank = SavedViewElement("NO NAME AT ALL", "");
  auto plan = SavedViewElement("", "PLAN");
  for (int scan = 0; scan < 2; ++scan) {
    AddSavedView(1, front.data(), static_cast<int>(front.size()), 1000);
    AddSavedView(1, blank.data(), static_cast<int>(blank.size()), 1100);
    AddSavedView(1, plan.data(), static_cast<int>(plan.size()), 1200);
  }
  AddSavedView(2, plan.data(), static_cast<int>(plan.size()), 1200);
  // An element cut short of its name words is never read beyond its end.
  AddSavedView(1, front.data(), kSavedViewNameWord + 1, 1300);

  EXPECT_EQ(Count(1), 2);
  EXPECT_EQ(Count(2), 1);
  char description[31] = "unchanged";
  char name[8] = "same";
  int32_t number = 1;
  GetSavedView(1, description, name, &number, 1);
  EXPECT_STREQ(description, "FRONT ELEVATION");
  EXPECT_STREQ(name, "FRONT");
  EXPECT_EQ(number, 1000);
  GetSavedView(1, description, name, &number, 2);
  EXPECT_STREQ(description, "");
  EXPECT_STREQ(name, "PLAN");
  EXPECT_EQ(number, 1200);

  std::string before_d = description, before_n = name;
  // Index 3 is past the two entries, which are numbered from 1, so the number and both texts must
  // keep what they held.
  number = 77;
  GetSavedView(1, description, name, &number, 3);
  EXPECT_EQ(number, 77);
  EXPECT_EQ(before_d, description);
  EXPECT_EQ(before_n, name);
}

TEST_F(SavedViews, FreeingOneInstanceKeepsTheOthersEntries) {
  OpenBlank();
  auto a = SavedViewElement("", "A");
  auto b = SavedViewElement("", "B");
  AddSavedView(1, a.data(), static_cast<int>(a.size()), 800);
  AddSavedView(2, b.data(), static_cast<int>(b.size()), 900);
  FreeSavedViews(1);
  EXPECT_EQ(Count(1), 0);
  ASSERT_EQ(Count(2), 1);
  CloseInstance(1);
  char name[8] = {};
  int32_t position = 0;
  GetSavedView(2, nullptr, name, &position, 1);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(position, 900);
  FreeSavedViews(42);  // no such instance: nothing happens
}

// Views are expected in file order. In samp4.dgn the positions go up by 91 words, for example 1997
// - 1906, a length that ends just past the name words 89 and 90.
TEST_F(SavedViews, ListOfRealFilesMatchesTheirSavedViewElements) {
  struct Expected {
    const char* file;
    std::vector<std::pair<std::string, int32_t>> views;  // name, word position
  } files[] = {
      {"dgn-v7/samp15.dgn", {}},
      {"dgn-v7/samp7.dgn", {}},
      {"dgn-v7/samp4.dgn", {{"ISO", 1906}, {"4", 1997}, {"3", 2088}, {"2", 2179}, {"1", 2270}}},
      {"dgn-v7/tag.dgn", {{"FIT", 25774}}},
  };
  for (const Expected& f : files) {
    SCOPED_TRACE(f.file);
    KRT_REQUIRE_TESTDATA(path, f.file);
    int kind = ProbeFileType(0, path.c_str(), nullptr);
    ASSERT_TRUE(kind == kKindDgn2d || kind == kKindDgn3d);
    OpenBoth(path, kind);
    // A repeated scan must add no second entry. Instance 2 is not scanned, so its list stays empty
    // though it has the same file open.
    for (int scan = 0; scan < 2; ++scan) ScanForSavedViews(1);
    ASSERT_EQ(Count(1), static_cast<int>(f.views.size()));
    EXPECT_EQ(Count(2), 0);
    for (size_t i = 0; i < f.views.size(); ++i) {
      char name[8] = {};
      int32_t position = 0;
      GetSavedView(1, nullptr, name, &position, static_cast<int>(i + 1));
      EXPECT_EQ(name, f.views[i].first);
      EXPECT_EQ(position, f.views[i].second);
    }
    CloseInstance(1);
    CloseInstance(2);
    // The next file starts on a fresh engine, as OpenBoth insists on slots 1 and 2.
    ShutdownEngine();
    InitializeEngine();
  }
}

}  // namespace
}  // namespace krt
