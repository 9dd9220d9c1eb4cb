// The plug-in's host operations: status slots, requests to the browser and the URLs a page may
// not hand it, the queries, the active instance, and the answer to a URL request.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/reference_attach.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/not_built.h"
#include "engine/tools/tool_engine.h"
#include "plugin/plugin_state.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/package_writer.h"

namespace krt {
namespace {

namespace p = platform;
using test::BrowserCall;
using test::BrowserCalls;
using test::SmallDesign;

class PluginHostOps : public test::PluginTest {
 protected:
  // Goes from the embed to its engine instance number and reads that table entry, so the embed
  // must still be alive. The text ends at its first zero byte.
  std::string Slot(p::Npp npp, int slot) {
    return GetInstanceTable()[static_cast<size_t>(InstanceOf(npp))]->ToolStatus.Texts[static_cast<size_t>(slot)].data();
  }
};

TEST_F(PluginHostOps, StatusTextsFillTheirSlotsCutTo99) {
  p::Npp npp = NewEmbed();
  const int i = InstanceOf(npp);
  HostShowPrompt(i, std::string(150, 'p'));
  EXPECT_EQ(Slot(npp, kStatusPrompt), std::string(99, 'p'));
  HostShowCommand(i, "Place Line");
  HostShowMessage(i, "message");
  EXPECT_EQ(Slot(npp, kStatusCommand), "Place Line");
  EXPECT_EQ(Slot(npp, kStatusMessage), "message");
  // Errors and readouts share one slot: the later one stands.
  HostShowError(i, "error");
  HostShowReadout(i, "X=1.0");
  EXPECT_EQ(Slot(npp, kStatusError), "X=1.0");
  HostShowError(i, "second error");
  EXPECT_EQ(Slot(npp, kStatusError), "second error");
  // A single space is stored as it is, neither trimmed nor taken as a request to clear the slot.
  HostShowPrompt(i, " ");
  EXPECT_EQ(Slot(npp, kStatusPrompt), " ");
  // An instance without an embed is left alone.
  HostShowPrompt(0, "nobody");
  HostShowPrompt(251, "nobody");
  // Status texts stay in the instance's slots; none of them turns into a browser request.
  EXPECT_TRUE(BrowserCalls().empty());
}

TEST_F(PluginHostOps, EveryLocateIsAcceptedAndTheEventsStayEmpty) {
  p::Npp npp = NewEmbed();
  // Goes in as 1 and must come back as 1, which shows that the pre-locate call does not veto the
  // element.
  int32_t accept = 1;
  HostPreLocate(InstanceOf(npp), &accept, 42);
  EXPECT_EQ(accept, 1);
  LocatedElementReport located;
  located.instance = InstanceOf(npp);
  EXPECT_EQ(HostElementLocated(located), 1);
  EXPECT_EQ(HostCommandDone(InstanceOf(npp), 5, "done"), 0);
  HostSnapped(InstanceOf(npp), 1, 0, 0, 0);
  HostPostPrint(InstanceOf(npp), 0, 0, 0, 10, 10);
  EXPECT_TRUE(BrowserCalls().empty());
}

TEST_F(PluginHostOps, TheQueriesFollowTheInstanceTable) {
  EXPECT_EQ(InstanceExists(0), 0);
  EXPECT_EQ(IsInstanceFileOpen(0), 0);
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  const int i = InstanceOf(npp);
  EXPECT_EQ(InstanceExists(i), 1);
  // The embed and its window already exist here, but a file counts as open only once a design has
  // been streamed in.
  EXPECT_EQ(IsInstanceFileOpen(i), 0);
  ASSERT_GT(Stream(npp, SmallDesign(), 4096, true), 0);
  EXPECT_EQ(IsInstanceFileOpen(i), 1);
  // Only one embed was made, so the next number is unused. The two checks after it lie just
  // outside the table, at -1 and one past the last index, and must answer 0 as well.
  EXPECT_EQ(InstanceExists(i + 1), 0);
  EXPECT_EQ(InstanceExists(-1), 0);
  EXPECT_EQ(InstanceExists(kInstanceSlots), 0);
}

TEST_F(PluginHostOps, NavigationReachesTheBrowserWithItsTarget) {
  p::Npp npp = NewEmbed();
  const int i = InstanceOf(npp);
  HostNavigate(i, "http://example.test/a.html", "_blank");
  HostFollowLink(i, "b.html", "_self");
  DatabaseLinkageReport linkage;
  // The entity and mslink do not show up in the browser call; only the URL and the frame do, with
  // the frame as target.
  linkage.instance = i;
  linkage.entity = 3;
  linkage.mslink = 77;
  linkage.database = "row";
  linkage.url = "https://example.test/row?id=77";
  linkage.frame = "main";
  HostDatabaseLinkageReceived(linkage);
  // The whole list is compared, so the order of the three requests counts and an extra one would
  // fail too.
  const std::vector<BrowserCall> expected = {{npp, "http://example.test/a.html", "_blank"},
                                             {npp, "b.html", "_self"},
                                             {npp, "https://example.test/row?id=77", "main"}};
  EXPECT_EQ(BrowserCalls(), expected);
}

TEST_F(PluginHostOps, ARequestedUrlIsPendingAndAskedWithoutTarget) {
  p::Npp npp = NewEmbed();
  const int i = InstanceOf(npp);
  EXPECT_EQ(HostRequestUrl(i, "plan.dgn?refattach"), p::NPERR_NO_ERROR);
  // The flag is raised by the request itself and stays up until the answering stream has ended.
  EXPECT_EQ(Embed(npp)->PluginFields[plugin::kUrlRequestPending], 1);
  // The "-" is how the recording browser notes a null target. In the plug-in API a null target
  // makes the browser deliver the answer to the plug-in as a stream instead of showing it in a
  // frame.
  EXPECT_EQ(BrowserCalls(), (std::vector<BrowserCall>{{npp, "plan.dgn?refattach", "-"}}));
}

// The scheme is compared without regard to case, and a URL without one passes as relative. A colon
// after a slash or in the query, as in "/dir/x.dgn?a=b:c", does not make a scheme, whereas the
// drive letter in "c:\plans\x.dgn" does and is refused.
TEST_F(PluginHostOps, UrlsWithOtherSchemesAreRefused) {
  struct Case {
    const char* url;
    bool allowed;
  } const cases[] = {{"http://h/x", true},        {"HTTPS://h/x", true},       {"x.dgn", true},
                     {"/dir/x.dgn?a=b:c", true},  {"javascript:alert(1)", false},
                     {"file:///etc/passwd", false}, {"data:text/html,hi", false}, {"ftp://h/x", false},
                     {"c:\\plans\\x.dgn", false}};
  p::Npp npp = NewEmbed();
  const int i = InstanceOf(npp);
  for (const Case& c : cases) {
    BrowserCalls().clear();
    // Empties the error slot first, so a refusal left by an earlier case cannot be mistaken for
    // this one's.
    HostShowError(i, "");
    HostNavigate(i, c.url, "_top");
    EXPECT_EQ(BrowserCalls().size(), c.allowed ? 1u : 0u) << c.url;
    EXPECT_EQ(Slot(npp, kStatusError), c.allowed ? "" : "URL refused") << c.url;
    // Cleared again so that the count below belongs to HostRequestUrl alone, which must allow and
    // refuse the same URLs as HostNavigate.
    BrowserCalls().clear();
    HostRequestUrl(i, c.url);
    EXPECT_EQ(BrowserCalls().size(), c.allowed ? 1u : 0u) << c.url;
  }
}

TEST_F(PluginHostOps, TheActiveInstanceIsTheOneWhoseWindowHeardLast) {
  p::Npp a = NewEmbed(), b = NewEmbed();
  const p::Window wa = NewWindow(), wb = NewWindow();
  Show(a, wa);
  Show(b, wb);
  // WM_NULL asks for nothing, but it still passes through the window's procedure, and that is
  // enough to make its embed the active one. SendMessage returns only after delivery, so the
  // result can be read at once.
  p::SendMessage(wa, p::WM_NULL, 0, 0);
  EXPECT_EQ(HostGetActiveInstance(), InstanceOf(a));
  p::SendMessage(wb, p::WM_NULL, 0, 0);
  EXPECT_EQ(HostGetActiveInstance(), InstanceOf(b));
}

// A reference named by URL is asked of the browser; its answer is attached from memory as that
// reference, and the design's store and header stay as they were.
TEST_F(PluginHostOps, TheAnswerToAReferenceRequestIsAttachedAndLeavesTheDesignAlone) {
  p::Npp npp = NewEmbed();
  Show(npp, NewWindow());
  ASSERT_GT(Stream(npp, SmallDesign(), 4096, true), 0);
  const int i = InstanceOf(npp);
  // Store and header are noted before the request, so the checks after the answer can show that it
  // did not replace the open design.
  StreamStore* store = GetInstanceRecord(i)->Streams;
  const auto header = Embed(npp)->HeaderCopy;
  BrowserCalls().clear();
  EXPECT_EQ(AttachReferenceFromText(i, "http://127.0.0.1/plan.dgn", 0), p::NPERR_NO_ERROR);
  // The request carries "?refattach" added to the name the caller gave.
  EXPECT_EQ(BrowserCalls(), (std::vector<BrowserCall>{{npp, "http://127.0.0.1/plan.dgn?refattach", "-"}}));
  EXPECT_EQ(GetAttachedFileNode(i, 1, kLookupReferences), nullptr) << "nothing before the answer";
  // Cleared here so that the later check sees only what handling the answer reports.
  ClearNotBuilt();
  // The answer is a package with the design packed inside as REF.DGN, not a bare design file.
  const std::string answer = test::PackageWriter().Add(2, "REF.DGN", "ref.dgn", SmallDesign()).Bytes();
  // The stream arrives under the URL as it was requested, suffix included. Its result is not used:
  // the embed's own design is already open, so the block number would say nothing about the
  // reference.
  Stream(npp, answer, 1000, true, "http://127.0.0.1/plan.dgn?refattach");
  EXPECT_EQ(Embed(npp)->PluginFields[plugin::kUrlRequestPending], 0) << "the flag ends with its stream";
  EXPECT_EQ(GetInstanceRecord(i)->Streams, store);
  EXPECT_EQ(Embed(npp)->HeaderCopy, header);
  EXPECT_EQ(IsInstanceFileOpen(i), 1);
  EXPECT_EQ(NotBuiltService(), "");
  const AttachedFileNode* node = GetAttachedFileNode(i, 1, kLookupReferences);
  ASSERT_NE(node, nullptr) << "the answer is attached";
  // The reference keeps the name it was asked for by, without the "?refattach" suffix.
  EXPECT_STREQ(node->Reference->GivenName, "http://127.0.0.1/plan.dgn");
  EXPECT_EQ(GetInstanceRecord(i)->RequestsReferences, 0);
}

// The recording host of the other suites hears the same operations.
class RecordedHostOps : public test::EngineTest {};

// Uses the engine fixture's host instead of a started plug-in, so instance 1 needs no embed and
// the URLs are simply noted.
TEST_F(RecordedHostOps, TheRecordingHostRecordsTheBrowserOperations) {
  HostNavigate(1, "a.html", "_top");
  HostFollowLink(1, "b.html", "_self");
  DatabaseLinkageReport linkage;
  linkage.instance = 1;
  linkage.mslink = 9;
  linkage.entity = 4;
  linkage.url = "c.html";
  linkage.frame = "f";
  HostDatabaseLinkageReceived(linkage);
  EXPECT_EQ(HostRequestUrl(1, "d.dgn?refattach"), 0);
  HostPostPrint(1, 77, 1, 2, 3, 4);
  const auto& calls = host_.calls();
  // One record per operation, in call order. The size is asserted first because the checks below
  // index into the list.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].op, "navigate");
  EXPECT_EQ(calls[0].caption, "_top");
  EXPECT_EQ(calls[1].op, "follow");
  EXPECT_EQ(calls[1].text, "b.html");
  EXPECT_EQ(calls[2].op, "linkage");
  // The record keeps the mslink, 9, in code and the entity, 4, in number; the differing values
  // would reveal a swap.
  EXPECT_EQ(calls[2].code, 9);
  EXPECT_EQ(calls[2].number, 4);
  EXPECT_EQ(calls[3].op, "request");
  EXPECT_EQ(calls[3].text, "d.dgn?refattach");
  EXPECT_EQ(calls[4].op, "postprint");
  EXPECT_EQ(calls[4].code, 77);
}

}  // namespace
}  // namespace krt
