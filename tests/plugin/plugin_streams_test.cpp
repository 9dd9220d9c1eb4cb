// Embeds and their streams: attributes, windows, the stream road to the open design with and
// without an announced length, failed streams, slots and their reuse, and embedded printing.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <set>

#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/stream_store.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_engine.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/package_writer.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;
using test::SmallDesign;
using test::WindowRequests;

// Drives the plug-in's NPP entry points as a browser would: an embed is made, shown in a window,
// fed a stream in blocks and ended. What each step did is read back from the embed's fields, the
// engine's instance record and the messages that reached the window. A stream with an announced
// length opens its design at the last block, one without at the stream's end, and a failed one
// must leave the embed ready for the next. Instance slots come from one limited table, so their
// reuse and exhaustion are checked too. The printing tests draw into a bitmap in memory and
// compare its pixels.
class PluginStreams : public test::PluginTest {};

// The table entry is dereferenced unchecked, so the index must belong to a live instance. The text
// is returned as a copy and stays the same when a later stream changes the status.
std::string ErrorText(int instance) {
  return GetInstanceTable()[static_cast<size_t>(instance)]->ToolStatus.Texts[kStatusError].data();
}

// Both embeds go through the same checks, so an attribute that altered any of these fields would
// fail for the second embed only.
TEST_F(PluginStreams, AutostartAndLoopChangeNothing) {
  p::Npp plain = NewEmbed();
  p::Npp attributed = NewEmbed({{"autostart", "TRUE"}, {"loop", "true"}, {"src", "x.dgn"}});
  for (p::Npp npp : {plain, attributed}) {
    PluginInstance* e = Embed(npp);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Mode, p::NP_EMBED);
    EXPECT_EQ(e->BrowserInstance, npp);
    EXPECT_EQ(e->PluginFlag, 1);
    EXPECT_EQ(e->PluginFields[plugin::kScrollFactor], 5);
    EXPECT_EQ(e->PluginFields[plugin::kScrollSetupPending], 1);
    EXPECT_EQ(e->PluginFields[plugin::kUrlRequestPending], 0);
    EXPECT_EQ(e->DocumentOpened, 0);
    EXPECT_EQ(InstanceExists(e->EngineInstance), 1);
  }
  // Slots are handed out in rising order. This holds because nothing else takes or frees one
  // between the two NewEmbed calls.
  EXPECT_EQ(InstanceOf(attributed), InstanceOf(plain) + 1);
}

TEST_F(PluginStreams, NullRecordsGiveTheirErrors) {
  p::NpWindow place;
  p::NpStream stream;
  uint16_t type = p::NP_NORMAL;
  EXPECT_EQ(plugin::NPP_New("image/x-dgn", nullptr, p::NP_EMBED, 0, nullptr, nullptr, nullptr),
            p::NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(plugin::NPP_SetWindow(nullptr, &place), p::NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(plugin::NPP_NewStream(nullptr, "image/x-dgn", &stream, false, &type), p::NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(plugin::NPP_DestroyStream(nullptr, &stream, p::NPRES_DONE), p::NPERR_INVALID_INSTANCE_ERROR);
  p::Npp npp = NewEmbed();
  EXPECT_EQ(plugin::NPP_SetWindow(npp, nullptr), p::NPERR_GENERIC_ERROR);
  // This record exists but was never given to NPP_New, so no embed hangs on it. That is the
  // generic error, while a null record is an invalid instance.
  p::NppRecord bare;
  EXPECT_EQ(plugin::NPP_SetWindow(&bare, &place), p::NPERR_GENERIC_ERROR);
  // A window record without a window changes nothing.
  EXPECT_EQ(plugin::NPP_SetWindow(npp, &place), p::NPERR_NO_ERROR);
  // A previous procedure is recorded only when a window is subclassed, so null here shows that the
  // empty record subclassed nothing.
  EXPECT_EQ(Embed(npp)->GetPreviousWindowProc(), nullptr);
  // With neither stream nor data the answer is 0 bytes taken, unlike the -1 that a refused block
  // of a real stream gets.
  EXPECT_EQ(plugin::NPP_Write(npp, nullptr, 0, 4, nullptr), 0);
}

TEST_F(PluginStreams, ASecondWindowKeepsTheFirstSubclassed) {
  p::Npp npp = NewEmbed();
  const p::Window first = NewWindow(), second = NewWindow();
  // Read before Show, which replaces the window's procedure; afterwards the original could no
  // longer be read from the window itself.
  const p::WindowProc own = p::GetWindowProc(first);
  Show(npp, first);
  Show(npp, second);
  EXPECT_EQ(Embed(npp)->GetWindow(), first);
  EXPECT_EQ(Embed(npp)->GetPreviousWindowProc(), own);
  EXPECT_EQ(p::GetWindowProc(first), &plugin::PluginWindowProc);
  EXPECT_EQ(p::GetWindowProc(second), own);
  // The window carries a pointer to its embed under this name. It has to go when the embed ends,
  // or the window would keep pointing at an embed that is gone.
  EXPECT_EQ(p::GetProp(first, "this ptr"), Embed(npp));
  // The end of the embed gives the window its own procedure back.
  ASSERT_EQ(plugin::NPP_Destroy(npp, nullptr), p::NPERR_NO_ERROR);
  EXPECT_EQ(p::GetWindowProc(first), own);
  EXPECT_EQ(p::GetProp(first, "this ptr"), nullptr);
}

TEST_F(PluginStreams, WriteReadyTakesAnyAmountAlsoBeforeTheFirstBlock) {
  p::Npp npp = NewEmbed();
  // Never announced through NPP_NewStream, so the embed has no store for it yet when the amount is
  // asked.
  p::NpStream stream;
  EXPECT_EQ(plugin::NPP_WriteReady(npp, &stream), 268435455);
  EXPECT_EQ(plugin::NPP_WriteReady(nullptr, nullptr), 268435455);
}

TEST_F(PluginStreams, ADesignOpensAtItsLastBlockAndTellsTheWindowOnce) {
  const std::string design = SmallDesign();
  // Rounds up, so a partly filled last block counts: 1000 bytes give (1000 + 299) / 300 = 4
  // blocks.
  const int blocks = static_cast<int>((design.size() + 299) / 300);
  p::Npp npp = NewEmbed();
  const p::Window window = NewWindow();
  Show(npp, window);
  EXPECT_EQ(Stream(npp, design, 300, true), blocks);
  const int index = InstanceOf(npp);
  InstanceRecord* r = GetInstanceRecord(index);
  EXPECT_EQ(IsInstanceFileOpen(index), 1);
  EXPECT_EQ(r->BrowserInstance, npp);
  // 0x404 is WM_USER + 4, the request that starts the animation timer, with the instance index in
  // lParam. Comparing the whole list also proves that it came once and that no other request came.
  EXPECT_EQ(WindowRequests(), (std::vector<std::pair<uint32_t, p::LPARAM>>{{0x404, index}}));
  // Streamed names never become paths.
  EXPECT_EQ(std::string(r->MasterFileName), "***file" + std::to_string(index));
}

TEST_F(PluginStreams, Samp15InBlocksOf4096OpensOnBlock88Of88) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  const std::string design = test::ReadWholeFile(path);
  // Pins the size of the test file, on which the 88 below depends: 88 blocks mean 356353 to 360448
  // bytes.
  ASSERT_EQ((design.size() + 4095) / 4096, 88u);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow(800, 600));
  EXPECT_EQ(Stream(npp, design, 4096, true), 88);
  EXPECT_EQ(IsInstanceFileOpen(InstanceOf(npp)), 1);
}

TEST_F(PluginStreams, APackageOpensAtItsLastBlock) {
  const std::string package = test::PackageWriter()
                                  .Add(2, "SITE\\MASTER.DGN", "c:\\site\\master.dgn", SmallDesign())
                                  .Add(200, "REF.DGN", "ref.dgn", SmallDesign())
                                  .Bytes();
  // Counted over the whole package, headers included, because the browser streams it as one file
  // and knows nothing of the designs inside.
  const int blocks = static_cast<int>((package.size() + 4095) / 4096);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  EXPECT_EQ(Stream(npp, package, 4096, true), blocks);
  EXPECT_EQ(Embed(npp)->IsPackage, 1);
  // The header is kept as raw bytes, so exactly four are compared and no terminator is expected
  // after them.
  EXPECT_EQ(std::memcmp(Embed(npp)->HeaderCopy.data(), "Quil", 4), 0);
  EXPECT_EQ(IsInstanceFileOpen(InstanceOf(npp)), 1);
}

TEST_F(PluginStreams, APackagesViewParametersAreCheckedBeforeTheyRun) {
  std::string package = test::PackageWriter().Add(2, "MASTER.DGN", "master.dgn", SmallDesign()).Bytes();
  // Two parameters parted by a question mark. In the first, the quote would end the value and the
  // semicolon would begin a second command if the text ran as it stands. It overwrites as many
  // bytes as it has, so the package keeps its length and the designs their places.
  const std::string parameters = "view=1\"; delete all?frobnicate=2";
  package.replace(844, parameters.size(), parameters);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  ASSERT_GT(Stream(npp, package, 4096, true), 0);
  const int index = InstanceOf(npp);
  EXPECT_EQ(std::string(GetInstanceRecord(index)->ToolStatus.Texts[kStatusMessage].data()),
            "View parameter dropped: view");
  // A dropped parameter costs only itself; the design still opens.
  EXPECT_EQ(IsInstanceFileOpen(index), 1);
}

TEST_F(PluginStreams, AStreamFromAFileUrlStaysInMemory) {
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  ASSERT_GT(Stream(npp, SmallDesign(), 1000, true, "file:///home/u/plan.dgn"), 0);
  const int index = InstanceOf(npp);
  // The name is built from the slot, for instance ***file3 in slot 3, so nothing of the URL's path
  // can enter it.
  EXPECT_EQ(std::string(GetInstanceRecord(index)->MasterFileName), "***file" + std::to_string(index));
  EXPECT_EQ(std::string(GetInstanceRecord(index)->ServedFileName).find("/home/u"), std::string::npos);
}

TEST_F(PluginStreams, AStreamWithoutLengthOpensWhenTheBrowserEndsIt) {
  const std::string design = SmallDesign();
  const int blocks = static_cast<int>((design.size() + 499) / 500);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  // Stream counts the end of the stream as one step more: 1200 bytes in blocks of 500 are 3
  // blocks, and a design opened at the end gives 4.
  EXPECT_EQ(Stream(npp, design, 500, false), blocks + 1) << "opened at the stream's end, not before";
  EXPECT_EQ(IsInstanceFileOpen(InstanceOf(npp)), 1);
  // The design is held as a memory copy.
  FileBlock* block = nullptr;
  char name[kMaxPath];
  // The call below gets a copy of the name, so whatever it does with its argument cannot reach the
  // record.
  std::snprintf(name, sizeof name, "%s", GetInstanceRecord(InstanceOf(npp))->MasterFileName);
  OpenFileAndGetRecord(InstanceOf(npp), name, 1, 0, 0, &block);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->MemoryMode());
}

TEST_F(PluginStreams, AFailedStreamIsDiscardedWithDownloadFailed) {
  const std::string design = SmallDesign();
  // Four cases: each reason for the failure, with and without an announced length. Each makes its
  // own embed, so none inherits state from the one before.
  for (int reason : {p::NPRES_NETWORK_ERR, p::NPRES_USER_BREAK}) {
    for (bool announced : {true, false}) {
      p::Npp npp = NewEmbed();
      Show(npp, NewWindow());
      // Half the design stays short of the announced length, so the last block never comes and the
      // design cannot have opened before the failure.
      const std::string half = design.substr(0, design.size() / 2);
      p::NpStream stream;
      stream.url = "http://127.0.0.1/design.dgn";
      // An end of 0 is how a browser says that the length is not known.
      stream.end = announced ? static_cast<uint32_t>(design.size()) : 0;
      uint16_t type = p::NP_NORMAL;
      plugin::NPP_NewStream(npp, "image/x-dgn", &stream, false, &type);
      // NPP_Write takes a writable buffer, which the const string cannot give.
      std::string copy = half;
      plugin::NPP_Write(npp, &stream, 0, static_cast<int32_t>(copy.size()), copy.data());
      EXPECT_EQ(plugin::NPP_DestroyStream(npp, &stream, static_cast<p::NpReason>(reason)), p::NPERR_NO_ERROR);
      const int index = InstanceOf(npp);
      EXPECT_EQ(Embed(npp)->DocumentOpened, 0) << reason;
      EXPECT_EQ(Embed(npp)->Store, nullptr) << "nothing half-received is kept";
      // The embed and the engine's record each refer to the received data, and both must let go of
      // it.
      EXPECT_EQ(GetInstanceRecord(index)->Streams, nullptr);
      EXPECT_EQ(ErrorText(index), "Download failed");
      // The next stream starts afresh and opens.
      EXPECT_GT(Stream(npp, design, 700, announced), 0) << reason << announced;
      EXPECT_EQ(IsInstanceFileOpen(index), 1);
    }
  }
}

// An unannounced stream is kept whole until its end, but never past 2^31 - 1 bytes: the block
// that would go over is refused before a byte of it is read (a reserved mapping stands for a
// source that big, and nothing touches its pages) and the stream fails with "Download failed".
TEST_F(PluginStreams, AnUnannouncedStreamOverTwoGigabytesFails) {
  // 2147483647, the largest int32_t. The block length used below, one less, therefore still fits
  // the parameter of NPP_Write.
  constexpr size_t kCap = 0x7FFFFFFF;
  void* source = ::mmap(nullptr, kCap, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(source, MAP_FAILED);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  p::NpStream stream;
  stream.url = "http://127.0.0.1/huge.dgn";
  stream.end = 0;
  uint16_t type = p::NP_NORMAL;
  plugin::NPP_NewStream(npp, "image/x-dgn", &stream, false, &type);
  char first[2] = {'x', 'y'};
  EXPECT_EQ(plugin::NPP_Write(npp, &stream, 0, 2, first), 2);
  // Two held and 2^31 - 2 more would pass the limit by one: refused unread (PROT_NONE would
  // fault on any read), and so is every later block of the stream.
  EXPECT_EQ(plugin::NPP_Write(npp, &stream, 2, static_cast<int32_t>(kCap - 1), source), -1);
  // By size alone this block would fit, 2 + 2 = 4 bytes, so the -1 comes from the earlier refusal,
  // which holds for the rest of the stream.
  EXPECT_EQ(plugin::NPP_Write(npp, &stream, 2, 2, first), -1);
  ::munmap(source, kCap);
  // The browser reports a normal end here, yet the stream must still count as failed because a
  // block was refused.
  EXPECT_EQ(plugin::NPP_DestroyStream(npp, &stream, p::NPRES_DONE), p::NPERR_NO_ERROR);
  const int index = InstanceOf(npp);
  EXPECT_EQ(Embed(npp)->DocumentOpened, 0);
  EXPECT_EQ(Embed(npp)->Store, nullptr);
  EXPECT_EQ(ErrorText(index), "Download failed");
  // The embed takes its next stream afresh.
  EXPECT_GT(Stream(npp, SmallDesign(), 700, false), 0);
  EXPECT_EQ(IsInstanceFileOpen(index), 1);
}

TEST_F(PluginStreams, TheEndOfAnEmbedFreesItsSlotForTheNext) {
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  ASSERT_GT(Stream(npp, SmallDesign(), 4096, true), 0);
  const int index = InstanceOf(npp);
  // Taken before the embed ends, so the growth checked below proves that the last message came
  // from NPP_Destroy and not from the opening.
  const size_t requests = WindowRequests().size();
  ASSERT_EQ(plugin::NPP_Destroy(npp, nullptr), p::NPERR_NO_ERROR);
  EXPECT_EQ(npp->plugin_data, nullptr);
  EXPECT_EQ(InstanceExists(index), 0);
  ASSERT_GT(WindowRequests().size(), requests);
  EXPECT_EQ(WindowRequests().back(), (std::pair<uint32_t, p::LPARAM>{0x405, index})) << "timer 1 off";
  EXPECT_TRUE(plugin::Plugin().embeds.empty());
  // The freed slot is the next one handed out, so the new embed gets the same index.
  EXPECT_EQ(InstanceOf(NewEmbed()), index);
}

TEST_F(PluginStreams, WithEverySlotInUseANewEmbedGetsOutOfMemoryAndNothing) {
  std::vector<int> taken;
  // Takes slots until the allocator returns no positive index. The count of 250 below holds only
  // if no slot was in use at the start.
  for (int slot; (slot = AllocateInstance()) > 0;) taken.push_back(slot);
  ASSERT_EQ(taken.size(), 250u);
  p::NppRecord npp;
  EXPECT_EQ(plugin::NPP_New("image/x-dgn", &npp, p::NP_EMBED, 0, nullptr, nullptr, nullptr),
            p::NPERR_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(npp.plugin_data, nullptr);
  EXPECT_TRUE(plugin::Plugin().embeds.empty());
  // These slots were taken straight from the engine and no embed owns them, so no NPP_Destroy
  // would give them back.
  for (int slot : taken) CloseInstance(slot);
}

// ---- Printing -------------------------------------------------------------------------------

struct Page {
  p::BitmapHandle bitmap;
  p::DcHandle dc;
  // Points into memory that belongs to the bitmap, so it is valid only until the destructor
  // deletes the bitmap.
  uint32_t* bits = nullptr;
  int width = 0, height = 0;
  Page(int w, int h) : width(w), height(h) {
    p::BitmapInfoHeader info;
    info.width = w;
    // A negative height makes the bitmap top-down: row 0 comes first in memory, which lets At find
    // a pixel at y * width + x.
    info.height = -h;
    // At 32 bits a pixel fills one uint32_t and rows need no padding, so the width is also the
    // step from row to row.
    info.bitCount = 32;
    void* pixels = nullptr;
    bitmap = p::CreateDIBSection(p::DcHandle(), &info, p::DIB_RGB_COLORS, &pixels);
    bits = static_cast<uint32_t*>(pixels);
    dc = p::CreateDeviceContext(bitmap, p::DisplayCapabilities());
    // Everything starts white, so a pixel that printing leaves alone reads as kWhite.
    p::PatBlt(dc, 0, 0, w, h, p::WHITENESS);
  }
  ~Page() {
    // The device context goes first, since a bitmap cannot be deleted while it is selected into
    // one.
    p::DeleteDC(dc);
    p::DeleteObject(bitmap);
  }
  // As 0xRRGGBB.
  uint32_t At(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
};

// Written as 0xRRGGBB to match what At returns, not in the COLORREF order, which has red in the
// lowest byte.
constexpr uint32_t kFrame = 0xF48080, kWhite = 0xFFFFFF, kBlack = 0;

p::NpPrint EmbedPrint(const Page& page, int x, int y, int w, int h) {
  p::NpPrint print;
  print.mode = p::NP_EMBED;
  print.embed_print.window.x = x;
  print.embed_print.window.y = y;
  print.embed_print.window.width = static_cast<uint32_t>(w);
  print.embed_print.window.height = static_cast<uint32_t>(h);
  // Only the raw handle is passed on. The page still owns the device context and must outlive the
  // print record.
  print.embed_print.platform_print = page.dc.raw();
  return print;
}

TEST_F(PluginStreams, FullPagePrintingIsLeftToTheBrowser) {
  p::Npp npp = NewEmbed({}, p::NP_FULL);
  p::NpPrint print;
  print.mode = p::NP_FULL;
  plugin::NPP_Print(npp, &print);
  // False tells the browser that the plug-in printed nothing and that the page is still its own to
  // print.
  EXPECT_FALSE(print.full_print.plugin_printed);
  // The two calls with a null argument have no result to check; they only have to return.
  plugin::NPP_Print(npp, nullptr);
  plugin::NPP_Print(nullptr, &print);
}

TEST_F(PluginStreams, EmbeddedPrintingDrawsTheFrameAlsoWithoutADesign) {
  p::Npp npp = NewEmbed();
  Page page(60, 40);
  // The far edges are drawn at x + width and y + height, 10 + 40 = 50 and 5 + 30 = 35, so the
  // frame spans 41 by 31 pixels.
  p::NpPrint print = EmbedPrint(page, 10, 5, 40, 30);
  plugin::NPP_Print(npp, &print);
  for (int x = 10; x <= 50; ++x) {
    EXPECT_EQ(page.At(x, 5), kFrame) << x;
    EXPECT_EQ(page.At(x, 35), kFrame) << x;
  }
  for (int y = 5; y <= 35; ++y) {
    EXPECT_EQ(page.At(10, y), kFrame) << y;
    EXPECT_EQ(page.At(50, y), kFrame) << y;
  }
  // One pixel outside the frame on either side, then one within it: without a design the inside
  // stays unpainted.
  EXPECT_EQ(page.At(9, 5), kWhite);
  EXPECT_EQ(page.At(51, 35), kWhite);
  EXPECT_EQ(page.At(30, 20), kWhite);
}

TEST_F(PluginStreams, APrintedDesignIsBlackOnWhiteAndTheScreenKeepsItsColours) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow(400, 300));
  ASSERT_EQ(Stream(npp, test::ReadWholeFile(path), 4096, true), 88);
  InstanceRecord* r = GetInstanceRecord(InstanceOf(npp));
  // A reference, so the checks after printing read the view's present values, while the constants
  // below are copies from before.
  const ViewRecord& v = *r->Views[static_cast<size_t>(r->CurrentView)];
  const ColorTable drawing = r->Settings->ColorTables[kDrawingColors];
  const ColorTable master = r->Settings->ColorTables[kMasterColors];
  const double xscale = v.XScale, yscale = v.YScale;
  const int32_t width = v.PixelWidth, height = v.PixelHeight;
  const p::DcHandle dc = v.Dc;

  Page page(800, 600);
  // One less than the page each way, so the right and bottom frame lines fall on its last column
  // and row, 799 and 599.
  p::NpPrint print = EmbedPrint(page, 0, 0, 799, 599);
  plugin::NPP_Print(npp, &print);
  std::set<uint32_t> colours;
  int black = 0;
  // Leaves out the outermost pixels, where the frame's own colour would add a third entry to the
  // set.
  for (int y = 1; y < 599; ++y)
    for (int x = 1; x < 799; ++x) {
      colours.insert(page.At(x, y));
      black += page.At(x, y) == kBlack;
    }
  // Exactly two colours: one element drawn in its screen colour, or one blended edge pixel, would
  // add another.
  EXPECT_EQ(colours, (std::set<uint32_t>{kBlack, kWhite}));
  EXPECT_GT(black, 500) << "the elements print";
  EXPECT_EQ(page.At(0, 0), kFrame);
  EXPECT_EQ(page.At(799, 599), kFrame);
  // The screen's state is as it was.
  EXPECT_EQ(r->Settings->ColorTables[kDrawingColors], drawing);
  EXPECT_EQ(r->Settings->ColorTables[kMasterColors], master);
  EXPECT_EQ(v.XScale, xscale);
  EXPECT_EQ(v.YScale, yscale);
  EXPECT_EQ(v.PixelWidth, width);
  EXPECT_EQ(v.PixelHeight, height);
  EXPECT_EQ(v.Dc, dc);
  EXPECT_EQ(r->PrintScale, 0.0) << "the print scale is the print's own";
}

}  // namespace
}  // namespace krt
