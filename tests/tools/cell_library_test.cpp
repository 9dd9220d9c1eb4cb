// The cell library: attached, indexed, listed and searched, its cells read, deleted and made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/radix50.h"
#include "engine/core/text_util.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/line_builders.h"
#include "engine/formats/dwg_document.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/fence_services.h"
#include "tests/support/cell_library.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/tools/placement_fixture.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dimensions/cell_dialog.h"
#include "engine/tools/cell_tools.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace cell_tests {
namespace {

// The library file's words as they lie on disk.
std::vector<uint16_t> LibraryWords(const std::string& path) { return test::ReadFileWords(path); }

// The length is passed in bytes, two for each word, because the words contain zero bytes that
// would cut short a string taken up to its terminator. The words go out in the machine's own byte
// order.
std::string WriteWords(const std::string& name, const std::vector<uint16_t>& words) {
  return test::WriteScratchFile(name, std::string(reinterpret_cast<const char*>(words.data()), words.size() * 2));
}

// The library cell headers (type 1, complex bit clear, not deleted) of a library's words.
std::vector<size_t> HeadersOf(const std::vector<uint16_t>& w) {
  std::vector<size_t> out;
  // An element's second word counts the words after the first two, so the next element starts at
  // that count plus 2. The bound covers both words read here, so a list without an end word still
  // ends the loop.
  for (size_t at = 0; at + 2 <= w.size() && w[at] != kEndWord; at += size_t{w[at + 1]} + 2)
    if (!IsDeletedElement(w[at]) && !(w[at] & 0x80) && ElementType(w[at]) == 1) out.push_back(at);
  return out;
}

// The suite is named for the engine class it tests, which is spelled out in full here.
class CellLibrary : public test::PlacementTest {
 protected:
  bool OpenMaster() {
    if (!OpenOverEmptyArea("master.dgn")) return false;
    // The object needs the instance of an opened file, so it is made only once the open has
    // succeeded. It belongs to the test and is separate from the library the file's settings may
    // hold.
    cells_ = std::make_unique<::krt::CellLibrary>(instance_);
    return true;
  }
  // A line of the active settings on the level, as the element members hand it over.
  ElementChain Line(Point3d a, Point3d b, int level) {
    ElementChain chain;
    ElementAttributes active;
    GetActiveElementAttributes(Record(), &active);
    ElementChain* link = AppendChainLink(&chain);
    // A gtest ASSERT can't be used in a function that returns a value, so a failed build is
    // reported and the chain is still handed back.
    EXPECT_EQ(BuildLine2d(instance_, a, b, BufferWords(link), active), 0);
    uint16_t* e = LinkElement(link);
    // The level is in the low six bits, which are cleared before it is put in; the rest of the
    // word stays. With level 20, 0x0301 becomes 0x0314.
    e[0] = static_cast<uint16_t>((e[0] & ~0x3F) | level);
    return chain;
  }
  std::unique_ptr<::krt::CellLibrary> cells_;
};

TEST_F(CellLibrary, AttachFindsTheLibraryAndKeepsTheOldNameOnAFileOfAnotherKind) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::string library = test::WriteCellLibrary(instance_, "lib.cel", {"abc", "door", "win"});
  ASSERT_FALSE(library.empty());
  // A directory that does not exist: the master's directory serves.
  ASSERT_EQ(cells_->Attach("/no/such/folder/lib.cel"), 0);
  EXPECT_EQ(cells_->FileName(), GetDirectoryPart(Record()->MasterFileName) + "lib.cel");
  EXPECT_EQ(cells_->GetCellCount(), 3);
  // This file exists and has the right extension, but its 600 bytes are no library, so it is the
  // content that gets it refused. The name and the cells attached before must both survive.
  const std::string text = test::WriteScratchFile("notes.cel", std::string(600, 'x'));
  EXPECT_EQ(cells_->Attach(text), kCellLibraryNotFound);
  EXPECT_EQ(cells_->FileName(), GetDirectoryPart(Record()->MasterFileName) + "lib.cel");
  EXPECT_EQ(cells_->Attach("/no/such/folder/none.cel"), kCellLibraryNotFound);
  EXPECT_EQ(cells_->GetCellCount(), 3);
}

TEST_F(CellLibrary, CellsAreFoundListedIndexedAndDeleted) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::string library = test::WriteCellLibrary(instance_, "lib.cel", {"abc", "door", "win"});
  ASSERT_EQ(cells_->Attach(library), 0);
  int32_t at = -1;
  // Case and trailing blanks don't matter in a lookup. The position handed back is a word offset
  // into the file, the same unit HeadersOf gives, so the two can be compared.
  EXPECT_EQ(cells_->FindCell("abc  ", &at), 0);
  EXPECT_EQ(static_cast<size_t>(at), HeadersOf(LibraryWords(library)).at(0));
  // Starts at 0 so that the -1 checked below must have been written by the failed lookup.
  int32_t none = 0;
  EXPECT_EQ(cells_->FindCell("chair", &none), kCellNotInLibrary);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(cells_->GetCellIndex("win"), 2);
  std::string name, description;
  ASSERT_EQ(cells_->GetCellText(1, &name, &description), 0);
  EXPECT_EQ(name, "DOOR");
  EXPECT_EQ(description, "CELL");
  // Indexes count from 0, so with three cells 3 is the first one out of range. It gives the same
  // code as a library that can't be found.
  EXPECT_EQ(cells_->GetCellText(3, &name, &description), kCellLibraryNotFound);
  std::vector<std::string> entries;
  ASSERT_EQ(cells_->FillCellList(&entries), 0);
  // Six blanks separate name and description whatever the name's length, so the descriptions don't
  // line up in a column.
  EXPECT_EQ(entries, (std::vector<std::string>{"ABC      CELL", "DOOR      CELL", "WIN      CELL"}));
  ElementChain cell;
  ASSERT_EQ(cells_->ReadCell(at, &cell), 0);
  EXPECT_EQ(cell.Count, 2) << "the header and its line";
  EXPECT_EQ(ChainFileKind(cell), kKindDgn2d);

  ASSERT_EQ(cells_->DeleteCell("door"), 0);
  // No new Attach comes between, so the object's own index has to drop the cell along with the
  // file.
  EXPECT_EQ(cells_->GetCellIndex("DOOR"), kCellNotInLibrary);
  EXPECT_EQ(cells_->GetCellCount(), 2);
  entries.clear();
  cells_->FillCellList(&entries);
  EXPECT_EQ(entries, (std::vector<std::string>{"ABC      CELL", "WIN      CELL"}));
  EXPECT_EQ(cells_->DeleteCell("door"), kCellNotInLibrary);
  EXPECT_EQ(HeadersOf(LibraryWords(library)).size(), 2u) << "deleted on disk";
}

TEST_F(CellLibrary, ABadLengthOrAMissingEndStopsTheWalkWithTheCellsBefore) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint16_t> good = LibraryWords(test::WriteCellLibrary(instance_, "two.cel", {"a", "b"}));
  ASSERT_FALSE(good.empty());
  // Steps from the last cell's header over its components until end is the index of the end word.
  // Everything before it is then a sound prefix with two cells, to which each case adds its own
  // tail.
  size_t end = HeadersOf(good).back();
  while (end + 2 <= good.size() && good[end] != kEndWord) end += size_t{good[end + 1]} + 2;
  ASSERT_EQ(good[end], kEndWord);
  // Each tail stands where the end word was. A length is the second word plus 2: 0xFFFE + 2 is
  // 65536, which is 0 in sixteen bits, and 767 + 2 is 769. With an empty tail the walk runs out of
  // file and gives the same code as a name that isn't found.
  struct Case {
    const char* name;
    std::vector<uint16_t> tail;  // what follows the two cells
    int walk;
  } cases[] = {
      {"length 0", {0x0301, 0xFFFE, 0, 0, kEndWord}, kCellBadLength},
      {"length 769", {0x0301, 767, 0, 0, kEndWord}, kCellBadLength},
      {"no end word", {}, kCellNotInLibrary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> w(good.begin(), good.begin() + static_cast<long>(end));
    w.insert(w.end(), c.tail.begin(), c.tail.end());
    const std::string path = WriteWords(std::string(c.name) + ".cel", w);
    // Attaching succeeds even with a bad tail and indexes the cells before it; the fault shows
    // only in the code WalkCells returns.
    ASSERT_EQ(cells_->Attach(path), 0);
    EXPECT_EQ(cells_->GetCellCount(), 2);
    EXPECT_EQ(cells_->WalkCells(nullptr, nullptr, nullptr, true), c.walk);
    EXPECT_EQ(cells_->GetCellIndex("B"), 1);
  }
}

TEST_F(CellLibrary, TheIndexHoldsTwentyThousandCells) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint16_t> one = LibraryWords(test::WriteCellLibrary(instance_, "one.cel", {"a"}));
  const size_t first = HeadersOf(one).at(0);
  // One whole cell is its header and its line. The header is 35 words long, so the line's own
  // count is at first + 35 + 1; each count gets 2 added for the words it leaves out.
  const size_t length = size_t{one[first + 1]} + 2 + size_t{one[first + 35 + 1]} + 2;
  std::vector<uint16_t> w(one.begin(), one.begin() + static_cast<long>(first));
  // One cell more than the index can hold. All the copies bear the same name, so the count below
  // also shows that equal names each take an entry.
  for (int n = 0; n < kMaxLibraryCells + 1; ++n)
    w.insert(w.end(), one.begin() + static_cast<long>(first), one.begin() + static_cast<long>(first + length));
  w.push_back(kEndWord);
  ASSERT_EQ(cells_->Attach(WriteWords("many.cel", w)), 0);
  EXPECT_EQ(cells_->GetCellCount(), kMaxLibraryCells);
  EXPECT_EQ(cells_->WalkCells(nullptr, nullptr, nullptr, true), kCellIndexFull);
  // The second walk must not add its cells to those already indexed.
  EXPECT_EQ(cells_->GetCellCount(), kMaxLibraryCells);
}

TEST_F(CellLibrary, ACellMadeStepByStepHoldsItsLinesRelativeToItsOrigin) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::string library = WriteWords("new.cel", LibraryWords(test::WriteCellLibrary(instance_, "seed.cel", {})));
  ASSERT_EQ(cells_->Attach(library), 0);
  ASSERT_EQ(cells_->GetCellCount(), 0);
  ElementChain first = Line({100, 100, 0}, {300, 100, 0}, 3);
  // No cell has been begun, so the line is refused. The chain stays usable and is added again once
  // BeginCell has run.
  EXPECT_EQ(cells_->AddToCell(&first), kCellNotDefining);
  ASSERT_EQ(cells_->BeginCell("ABC", {100, 100, 0}, "desc"), 0);
  ElementChain second = Line({150, 120, 0}, {150, 400, 0}, 20);
  ASSERT_EQ(cells_->AddToCell(&first), 0);
  ASSERT_EQ(cells_->AddToCell(&second), 0);
  ASSERT_EQ(cells_->FinishCell(), 0);
  EXPECT_EQ(cells_->GetCellCount(), 0) << "not indexed until attached again";
  ASSERT_EQ(cells_->Attach(library), 0);
  ASSERT_EQ(cells_->GetCellCount(), 1);
  std::string name, description;
  ASSERT_EQ(cells_->GetCellText(0, &name, &description), 0);
  EXPECT_EQ(name, "ABC");
  EXPECT_EQ(description, "DESC") << "Radix-50 holds upper case only";

  const std::vector<uint16_t> w = LibraryWords(library);
  ASSERT_EQ(HeadersOf(w).size(), 1u);
  const size_t h = HeadersOf(w)[0];
  // The lines follow the header in the order they were added, each found by stepping over the
  // element before it.
  const size_t l1 = h + size_t{w[h + 1]} + 2, l2 = l1 + size_t{w[l1 + 1]} + 2;
  ASSERT_EQ(ElementType(w[l1]), 3);
  ASSERT_EQ(ElementType(w[l2]), 3);
  // Word 18 counts the words of the whole cell that come after it: the last 16 of the 35-word
  // header (35 - 19), then both lines in full.
  EXPECT_EQ(w[h + 18], 16 + (w[l1 + 1] + 2) + (w[l2 + 1] + 2));
  // The level mask gives each level a bit, counted from level 1, with sixteen levels to a word.
  // Level 3 is bit 2 of word 22; level 20 is bit 19, which falls on bit 3 of word 23.
  EXPECT_EQ(w[h + 22], 1u << 2) << "level 3";
  EXPECT_EQ(w[h + 23], 1u << 3) << "level 20";
  // Bit 0x80 marks an element as part of a complex one. Without it a walk would take the line for
  // an element of its own.
  EXPECT_TRUE(w[l1] & 0x80);
  EXPECT_TRUE(w[l2] & 0x80);
  // The lines' vertices and the header's range, relative to (100, 100).
  EXPECT_EQ(GetElementLong(w.data() + l1, 18), 0);
  EXPECT_EQ(GetElementLong(w.data() + l1, 20), 0);
  EXPECT_EQ(GetElementLong(w.data() + l1, 22), 200);
  EXPECT_EQ(GetElementLong(w.data() + l2, 18), 50);
  EXPECT_EQ(GetElementLong(w.data() + l2, 24), 300);
  double range[6];
  DecodeRangeBlock(range, w.data() + h);
  // The low corner comes first, then the high one, three values each. The range takes in both
  // lines: 200 wide from the first, 300 high from the second.
  EXPECT_DOUBLE_EQ(range[0], 0);
  EXPECT_DOUBLE_EQ(range[1], 0);
  EXPECT_DOUBLE_EQ(range[3], 200);
  EXPECT_DOUBLE_EQ(range[4], 300);
}

TEST_F(CellLibrary, ACellFromTheFenceHoldsTheElementsInsideIt) {
  test::DesignBuilder b;
  // Against the fence set below, x 26000 to 28000 and y 58000 to 60000, this line and the next lie
  // inside and the third lies outside. The word position is kept to look the line up again at the
  // end.
  const int inside = b.Line2d(26200, 58200, 26800, 58800);
  b.Line2d(27000, 58500, 27800, 59500, 7);
  b.Line2d(25100, 57100, 25500, 57500);
  b.EndWord();
  path_ = b.WriteTo("fenced.dgn");
  AllocateUndoJournal("64");
  InstanceRecord* r = Open(path_, kFileModeReadWrite);
  ASSERT_NE(r, nullptr);
  r->CurrentView = 0;
  // The view setup is done by hand for this built design: view 1 is made if the file brought none,
  // then both are bound before the views are collected.
  if (!r->Views[1]) r->Views[1] = std::make_unique<ViewRecord>(instance_, 1);
  for (int n = 0; n < 2; ++n) Bind(r->Views[static_cast<size_t>(n)].get(), n);
  CollectFileViews(instance_);
  const std::string library = WriteWords("fence.cel", LibraryWords(test::WriteCellLibrary(instance_, "seed2.cel", {})));
  // The file's settings own this library; the reference below only borrows it.
  r->Settings->Cells = std::make_unique<::krt::CellLibrary>(instance_);
  ::krt::CellLibrary& cells = *r->Settings->Cells;
  ASSERT_EQ(cells.Attach(library), 0);
  // The first corner is repeated as the fifth point to close the block.
  const Point3d block[5] = {{26000, 58000, 0}, {28000, 58000, 0}, {28000, 60000, 0}, {26000, 60000, 0}, {26000, 58000, 0}};
  ASSERT_EQ(PlaceFenceFromPoints(instance_, block, 5), 0);
  ASSERT_EQ(cells.CreateCellFromFence("FEN", {26000, 58000, 0}, nullptr), 0);
  ASSERT_EQ(cells.GetCellCount(), 1) << "attached again";
  std::vector<std::string> entries;
  cells.FillCellList(&entries);
  EXPECT_EQ(entries, std::vector<std::string>{"FEN"}) << "a blank description lists the name alone";

  const std::vector<uint16_t> w = LibraryWords(library);
  const size_t h = HeadersOf(w).at(0);
  std::vector<size_t> parts;
  // Collects the elements between the header and the end word. The loop has no other bound, so it
  // relies on the library still ending with that word.
  for (size_t at = h + size_t{w[h + 1]} + 2; w[at] != kEndWord; at += size_t{w[at + 1]} + 2) parts.push_back(at);
  ASSERT_EQ(parts.size(), 2u) << "the two lines inside the fence";
  EXPECT_EQ(w[h + 18], 16 + (w[parts[0] + 1] + 2) + (w[parts[1] + 1] + 2));
  EXPECT_EQ(w[h + 22], (1u << 0) | (1u << 6)) << "levels 1 and 7";
  for (size_t at : parts) EXPECT_TRUE(w[at] & 0x80);
  // The line starts at (26200, 58200) and the cell's origin is (26000, 58000), which leaves 200 on
  // both axes.
  EXPECT_EQ(GetElementLong(w.data() + parts[0], 18), 200) << "relative to the origin";
  EXPECT_EQ(GetElementLong(w.data() + parts[0], 20), 200);
  const std::vector<uint16_t> design = test::ReadFileWords(path_);
  EXPECT_FALSE(IsDeletedElement(design[static_cast<size_t>(inside)])) << "the design is left as it was";
}

TEST_F(CellLibrary, ReadCellPlacementOfATurnedScaledFlatCell) {
  std::vector<uint16_t> e(48, 0);
  // A bare placed-cell header: type 2 in the high byte, level 1 in the low bits. The next word is
  // 48 - 2 = 46, as lengths leave out the first two words.
  e[0] = 2 << 8 | 1;
  e[1] = static_cast<uint16_t>(e.size() - 2);
  const double a = 30 * M_PI / 180, s = 2;
  const double m[4] = {s * std::cos(a), -s * std::sin(a), s * std::sin(a), s * std::cos(a)};
  // The four matrix terms are stored as whole longs at words 34, 36, 38 and 40. Here 2 * cos 30 =
  // 1.73205 is stored as 371955 and 2 * sin 30 = 1 as 214748.
  for (int i = 0; i < 4; ++i) SetElementLong(e.data(), 34 + 2 * i, static_cast<int32_t>(std::lround(m[i] * 214748.3647)));
  SetElementLong(e.data(), 42, 1000);
  SetElementLong(e.data(), 44, 2000);
  ElementAttributes attributes;
  ReadCellPlacement(kKindDgn2d, {e.data(), static_cast<int>(e.size())}, &attributes);
  // Rounding the matrix to whole units loses a little, so angle and scale are compared with a
  // tolerance, while the origin is stored exactly.
  EXPECT_NEAR(attributes.ZAngle, 30, 1e-4);
  EXPECT_NEAR(attributes.XScale, 2, 1e-5);
  EXPECT_NEAR(attributes.YScale, 2, 1e-5);
  EXPECT_EQ(attributes.Origin.x, 1000);
  EXPECT_EQ(attributes.Origin.y, 2000);
}

TEST_F(CellLibrary, TheCellDialogsRequestsListPreviewAndPlace) {
  if (!OpenMaster()) GTEST_SKIP() << "shared test data absent";
  const std::string library = test::WriteCellLibrary(instance_, "dialog.cel", {"abc", "door", "win"});
  platform::Window dialog = test::MakeCellDialog();
  ASSERT_TRUE(dialog);
  InstanceRecord* r = Record();
  // The requests below are given only the instance, so they find the window and the typed library
  // name through the record. Both must be set before the first request.
  r->DialogWindow = dialog;
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", library.c_str());
  using platform::SendDlgItemMessage;

  ASSERT_EQ(AttachCellLibraryForDialog(instance_), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCURSEL, 0, 0), 0);
  ASSERT_TRUE(r->Settings->Cells);
  EXPECT_EQ(r->Settings->Cells->ActiveCellName(), "ABC") << "the previewed cell is the active one";

  // The cell's line is drawn inside the preview's client rectangle.
  platform::Window preview = platform::GetDlgItem(dialog, kCellPreviewControl);
  platform::Rect client{};
  ASSERT_TRUE(platform::GetClientRect(preview, &client));
  platform::DcHandle dc = platform::GetDC(preview);
  const platform::ColorRef background = r->BackgroundColor;
  // Three pixels are left out on each side, so a frame around the preview isn't counted as part of
  // the cell.
  int inked = 0;
  for (int y = client.top + 3; y < client.bottom - 3; ++y)
    for (int x = client.left + 3; x < client.right - 3; ++x) inked += platform::GetPixel(dc, x, y) != background;
  platform::ReleaseDC(preview, dc);
  EXPECT_GT(inked, (client.right - client.left) / 3) << "a line across the preview";

  // Listing again reads the library anew; a second selection previews its own cell.
  ASSERT_EQ(ListCellsForDialog(instance_), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCOUNT, 0, 0), 6)
      << "the list is the dialog's to empty";
  EXPECT_EQ(platform::GetDlgItemText(dialog, kCellLibraryNameControl), library);
  // The list now holds the three names twice; index 2 is WIN from the first listing.
  SendDlgItemMessage(dialog, kCellListControl, platform::LB_SETCURSEL, 2, 0);
  EXPECT_EQ(CellDialogAction(0, instance_), 0);
  EXPECT_EQ(r->Settings->Cells->ActiveCellName(), "WIN");

  // A double click places the active cell.
  host_.Clear();
  EXPECT_EQ(CellDialogAction(1, instance_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{LoadResourceString(kStrPlaceCell)});

  // A name that finds no library lists nothing more and keeps the library attached.
  std::snprintf(r->DialogTexts[0].data(), r->DialogTexts[0].size(), "%s", "/no/such/none.cel");
  // The request returns 0 even though the library isn't found, so the kept file name is what shows
  // the outcome.
  EXPECT_EQ(AttachCellLibraryForDialog(instance_), 0);
  EXPECT_EQ(r->Settings->Cells->FileName(), library);
  platform::DestroyWindow(dialog);
  // The window is gone, so the record must not keep its handle.
  r->DialogWindow = {};
}

// In a drawing the cell dialog's list holds the drawing's blocks, not a library's cells.
class CellDialogDrawing : public test::EngineTest {};

TEST_F(CellDialogDrawing, TheListHoldsTheDrawingsBlocks) {
  const std::string path = test::TestDataFile("dxf/gdal_block-insert-order.dxf");
  if (path.empty()) GTEST_SKIP() << "shared test data absent";
  const int instance = AllocateInstance();
  ASSERT_GT(instance, 0);
  ASSERT_EQ(OpenInstance(instance, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), 1);
  InstanceRecord* r = GetInstanceRecord(instance);
  ASSERT_TRUE(r && r->AttachedFiles && r->AttachedFiles->Dwg);
  DwgDocument* drawing = r->AttachedFiles->Dwg;
  // Prepare comes before Load, and both must succeed before the blocks can be listed.
  ASSERT_EQ(drawing->Prepare(), 0);
  ASSERT_EQ(drawing->Load(), 0);
  platform::Window dialog = test::MakeCellDialog();
  ASSERT_TRUE(dialog);
  r->DialogWindow = dialog;
  EXPECT_EQ(ListCellsForDialog(instance), 0);
  std::vector<std::string> names;
  const int count = static_cast<int>(platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    platform::SendDlgItemMessage(dialog, kCellListControl, platform::LB_GETTEXT, static_cast<platform::WPARAM>(i),
                                 reinterpret_cast<platform::LPARAM>(text));
    names.emplace_back(text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"BLOCK1", "BLOCK2", "BLOCK3", "BLOCK4"}));
  EXPECT_FALSE(r->Settings && r->Settings->Cells) << "no cell library is made for a drawing";

  // The preview request draws the selected block; without one nothing is drawn.
  platform::Window preview = platform::GetDlgItem(dialog, kCellPreviewControl);
  platform::Rect client{};
  ASSERT_TRUE(platform::GetClientRect(preview, &client));
  // Counts the whole client area, edges included, so the number means something only when compared
  // with one taken earlier.
  const auto inked = [&] {
    platform::DcHandle dc = platform::GetDC(preview);
    int n = 0;
    for (int y = client.top; y < client.bottom; ++y)
      for (int x = client.left; x < client.right; ++x) n += platform::GetPixel(dc, x, y) != r->BackgroundColor;
    platform::ReleaseDC(preview, dc);
    return n;
  };
  const int before = inked();
  EXPECT_EQ(CellDialogAction(0, instance), -135) << "no block selected yet";
  EXPECT_EQ(inked(), before);
  // The block is selected on the drawing itself, not in the dialog's list; the preview request
  // goes by that selection.
  ASSERT_EQ(drawing->SelectBlock("BLOCK1"), 0);
  EXPECT_EQ(CellDialogAction(0, instance), 0);
  EXPECT_GT(inked(), before) << "the block is drawn into the preview";
  r->DialogWindow = {};
  platform::DestroyWindow(dialog);
}

}  // namespace
}  // namespace cell_tests
}  // namespace krt
