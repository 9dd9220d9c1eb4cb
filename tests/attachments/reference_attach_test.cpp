/*
 * Checks reference attachments from the stored element words to the ink on a canvas. The tests
 * build attachment elements with AttachmentWords, put them in a master design and open it so that
 * the load pass reads them, or attach by text and compare the words on disk before and after. The
 * drawing tests compare pixel lists taken from the same window. The fixture holds one open master
 * at a time in slot_ and record_, so opening another replaces both, and ShowWindow must follow
 * each opening before Draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/attachments/attached_file_lookup.h"
#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/attached_files.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/result_codes.h"
#include "engine/core/url_download.h"
#include "engine/display/display_services.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/undo_journal.h"
#include "tests/attachments/reference_fixtures.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

namespace w = reference_word;

// The largest int32_t. The plane runs from -2147483647 to 2147483647, symmetric about 0, which is
// what lets its centre come out at exactly (0, 0).
constexpr int32_t kPlane = 2147483647;

// n counts from 1, as in DetachReferenceByIndex, while the iterator's Select(0) picks the
// reference that is number 1 here. Returns null when the lookup finds no node, so a test must
// check the count first or assert the pointer before reading through it.
ReferenceAttachment* Nth(int instance, int n) {
  AttachedFileNode* node = GetAttachedFileNode(instance, n, kLookupReferences);
  return node ? node->Reference : nullptr;
}

int ReferenceCount(int instance) { return ReferenceFileIterator(instance).GetCount(); }

class ReferenceAttach : public ReferenceTest {};

TEST_F(ReferenceAttach, ElementOfA2dMasterHoldsTheFixedWordsAndTheWholePlane) {
  const std::vector<uint16_t> e = AttachmentWords("plan.dgn", "base");
  EXPECT_EQ(e[0], 0x0509);
  // The length word counts the words after the first two: 245 plus 4 for each vertex. Five
  // vertices give 245 + 20 = 265, so the whole element is 267 words.
  EXPECT_EQ(e[1], 265);
  for (int k = 2; k < 8; ++k) EXPECT_EQ(e[k], 0) << k;
  for (int k = 8; k < 14; ++k) EXPECT_EQ(e[k], 0xFFFF) << k;
  EXPECT_EQ(e[15], 251);
  EXPECT_EQ(e[16], 0x0200);
  EXPECT_EQ(e[w::kStoredNameLength], 8);
  // Names are packed two characters to a word, the first in the low byte: 'p' is 0x70 and 'l' is
  // 0x6C, so the word is 0x6C70.
  EXPECT_EQ(e[w::kStoredName], 'p' | 'l' << 8);
  EXPECT_EQ(e[w::kFileNumber], 0x0100);
  EXPECT_EQ(e[52], 254);
  EXPECT_EQ(e[w::kDisplay], 2);
  EXPECT_EQ(std::vector<uint16_t>(e.begin() + 136, e.begin() + 140), (std::vector<uint16_t>{0x4080, 0, 0, 0}));
  // The 2 x 2 identity in the first four doubles, the other five 0.
  const double matrix[9] = {1, 0, 0, 1, 0, 0, 0, 0, 0};
  // A double takes four 16-bit words, hence the step of 4 from one matrix entry to the next.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetElementDouble(e.data(), w::kMatrix + 4 * i), matrix[i]) << i;
  EXPECT_EQ(e[w::kLogicalLength], 4);
  EXPECT_EQ(e[244], 0x7FFF);
  EXPECT_EQ(e[245], 0xFFFF);
  // The polygon is stored closed: four corners and the first one again.
  EXPECT_EQ(e[w::kVertexCount], 5);
  const int32_t corners[5][2] = {{-kPlane, -kPlane}, {kPlane, -kPlane}, {kPlane, kPlane}, {-kPlane, kPlane}, {-kPlane, -kPlane}};
  // The centre is (0, 0): the stored corners are the corners themselves, and both origins 0.
  for (int i = 0; i < 5; ++i) {
    // A vertex is two longs of two words each, x and then y, so vertices lie 4 words apart and y
    // is 2 words after x.
    EXPECT_EQ(GetElementLong(e.data(), w::kVertices + 4 * i), corners[i][0]) << i;
    EXPECT_EQ(GetElementLong(e.data(), w::kVertices + 4 * i + 2), corners[i][1]) << i;
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(GetElementLong(e.data(), w::kReferenceOrigin + 2 * k), 0);
    EXPECT_EQ(GetElementLong(e.data(), w::kMasterOrigin + 2 * k), 0);
  }
  // A polygon off the origin is stored relative to its truncated centre.
  std::vector<uint16_t> off(static_cast<size_t>(ReferenceElementWords(4)));
  // The centre is (20.5, 30.5), which truncates to (20, 30). The first corner is then stored as 10
  // - 20 = -10 and 20 - 30 = -10. The odd side of 21 is what makes the truncation visible.
  const IntPoint2d square[4] = {{10, 20}, {31, 20}, {31, 41}, {10, 41}};
  BuildReferenceAttachmentElement(off.data(), "a", "", "", nullptr, nullptr, square, 4, 1, RotationMatrix{},
                                  kKindDgn2d);
  EXPECT_EQ(GetElementLong(off.data(), w::kReferenceOrigin), 20);
  EXPECT_EQ(GetElementLong(off.data(), w::kReferenceOrigin + 2), 30);
  EXPECT_EQ(GetElementLong(off.data(), w::kVertices), -10);
  EXPECT_EQ(GetElementLong(off.data(), w::kVertices + 2), -10);
  // Four vertices take 16 words, so the length word is 261, four less than for the closed plane
  // above. The points are stored as given; no closing vertex is added.
  EXPECT_EQ(off[1], 245 + 16 - 2 + 2);
}

// What the load pass makes of attachment elements that a file holds.
TEST_F(ReferenceAttach, LoadPassReadsElementsWithinTheirWords) {
  const std::string plan = WriteReference("plan.dgn", {10});
  // Each case damages one property of a well-formed element. The lambdas capture nothing, which is
  // what lets them convert to the plain function pointer. When references is 0 the last two fields
  // are not looked at.
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint16_t>& e);
    int references;
    const char* logical;
    int vertices;
  };
  const Case cases[] = {
      {"as built", [](std::vector<uint16_t>&) {}, 1, "base", 5},
      {"a stored file name length of 65 is ignored", [](std::vector<uint16_t>& e) { e[w::kStoredNameLength] = 65; }, 0, "", 0},
      {"a logical name of 23 characters reads empty", [](std::vector<uint16_t>& e) { e[w::kLogicalLength] = 23; }, 1, "", 5},
      {"a vertex count of 500 reads 101 within a long element",
       [](std::vector<uint16_t>& e) {
         // The element has to grow as well, and its length word must follow as size minus 2,
         // because the load pass takes the end of the element from that word. With room for 101
         // vertices, the count of 500 is limited by the reader's own maximum and not by the
         // element's end.
         e.resize(static_cast<size_t>(ReferenceElementWords(101)), 0);
         e[1] = static_cast<uint16_t>(e.size() - 2);
         e[w::kVertexCount] = 500;
       },
       1, "base", 101},
      {"a vertex count past the element's words reads what it holds",
       [](std::vector<uint16_t>& e) { e[w::kVertexCount] = 50; }, 1, "base", 5},
      {"a negative vertex count reads 0", [](std::vector<uint16_t>& e) { e[w::kVertexCount] = 0xFFF0; }, 1, "base", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> e = AttachmentWords("plan.dgn", "base");
    c.edit(e);
    // A fresh builder for each case, since OpenMaster closes the one it is given with the end
    // word.
    DesignBuilder b;
    b.Raw(e);
    ASSERT_NE(OpenMaster(&b), nullptr);
    ASSERT_EQ(ReferenceCount(slot_), c.references);
    // With no reference attached, Nth returns null and there is nothing to read.
    if (!c.references) continue;
    ReferenceAttachment* a = Nth(slot_, 1);
    EXPECT_STREQ(a->LogicalName, c.logical);
    EXPECT_EQ(a->ClipVertexCount, c.vertices);
    EXPECT_EQ(a->FoundStatus, 1);
    EXPECT_EQ(a->Kind, kKindDgn2d);
    // These expectations hold for each case that attaches: damage to the logical name or the
    // vertex count costs only that field, not the reference.
    EXPECT_EQ(a->DisplayFlag, 1);
    EXPECT_EQ(a->NoClip, 1) << "the whole plane, or no vertices";
    EXPECT_STREQ(a->FileName, plan.c_str());
    EXPECT_STREQ(a->GivenName, "plan.dgn");
    EXPECT_GT(a->ElementPosition, 0);
  }
}

TEST_F(ReferenceAttach, LoadPassKeepsAMissingReferenceAndAttachesTheSameOneOnce) {
  WriteReference("twice.dgn", {10});
  DesignBuilder b;
  b.Raw(AttachmentWords("missing.dgn", "gone"));
  // Both comparisons ignore case: "TWICE.dgn" with "one" and "twice.dgn" with "ONE" are one
  // attachment, and the first spelling stays. A different logical name makes the fourth element an
  // attachment of its own, so four elements give three references.
  b.Raw(AttachmentWords("TWICE.dgn", "one"));
  b.Raw(AttachmentWords("twice.dgn", "ONE"));
  b.Raw(AttachmentWords("twice.dgn", "other"));
  ASSERT_NE(OpenMaster(&b), nullptr);
  ASSERT_EQ(ReferenceCount(slot_), 3) << "the same name and logical name attach once";
  // An unreadable file still takes a place in the list, so the references after it keep their
  // numbers. FoundStatus 0 tells it apart.
  const ReferenceAttachment* missing = Nth(slot_, 1);
  EXPECT_EQ(missing->FoundStatus, 0);
  EXPECT_FALSE(missing->LocatorText.empty());
  EXPECT_STREQ(missing->GivenName, "missing.dgn");
  const std::vector<std::string> errors = host_.Texts("error");
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Cannot Open Reference File missing.dgn"), errors.end());
  // The name from the file keeps its spelling; the one found is the file on disk.
  EXPECT_STREQ(Nth(slot_, 2)->GivenName, "TWICE.dgn");
  EXPECT_EQ(Nth(slot_, 2)->FoundStatus, 1);
  EXPECT_STREQ(Nth(slot_, 3)->LogicalName, "other");
}

TEST_F(ReferenceAttach, TextsOfKeysAttachFindAndReportTheirFailures) {
  WriteReference("plan.dgn", {10});
  WriteReference("other.dgn", {20});
  ASSERT_NE(OpenMaster(), nullptr);
  // This one attachment stays in place through the table below, where each text must fail and
  // leave the count at 1.
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=plan.dgn,LOGICAL=base,XYZOFFSET=100,200,0", 0), 0);
  const ReferenceAttachment* a = Nth(slot_, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->LogicalName, "base");
  EXPECT_EQ(std::vector<int32_t>(a->StoredMasterOrigin, a->StoredMasterOrigin + 3), (std::vector<int32_t>{100, 200, 0}));

  struct Case {
    const char* text;
    int result;
    const char* report;  // the host's error report, or none
    int code;
  };
  const Case cases[] = {
      {"LOGICAL=base,DESCRIPTION=no name", kReferenceNoName, kNoReferenceNameText, kErrorNoReferenceName},
      {"XREF=site.dwg,FILE=plan.dgn", kXrefNeedsDwgMaster, nullptr, 0},
      {"FILE=absent.dgn", kReferenceCannotRead, kReferenceNotAttachedText, kErrorReferenceNotAttached},
      // A local path that contains "http" is a file name like any other.
      {"FILE=no/http/plan.dgn", kReferenceCannotRead, kReferenceNotAttachedText, kErrorReferenceNotAttached},
      {"plan.dgn", kReferenceAlreadyAttached, kReferenceNotAttachedText, kErrorReferenceNotAttached},
      // A web address is fetched; one that cannot be reached attaches nothing.
      {"http://example.invalid/plan.dgn", kStreamUrlFailed, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the calls recorded for the previous case, so that the reports counted below belong to
    // this text.
    host_.Clear();
    EXPECT_EQ(AttachReferenceFromText(slot_, c.text, 0), c.result);
    std::vector<HostCall> reports;
    for (const HostCall& call : host_.calls())
      if (call.op == "report") reports.push_back(call);
    // Must be fatal, because reports[0] is read next.
    ASSERT_EQ(reports.size(), c.report ? 1u : 0u);
    if (c.report) {
      EXPECT_EQ(reports[0].text, c.report);
      EXPECT_EQ(reports[0].code, c.code);
    }
    EXPECT_EQ(ReferenceCount(slot_), 1);
  }
  // The web address was the last case of the table. The request stays in the record even though
  // the fetch failed.
  EXPECT_EQ(record_->RequestedReference, "http://example.invalid/plan.dgn");
  host_.Clear();
  EXPECT_EQ(AttachReferenceFromText(slot_, "plan.dgn", 0), kReferenceAlreadyAttached);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Reference file already attached"});

  ASSERT_EQ(AttachReferenceFromText(slot_, "other.dgn", 0), 0);
  // The key of an index text ignores case, and the number counts from 1. A number past the last
  // reference gives 0, as does a name that is not found, so 0 never stands for a reference.
  EXPECT_EQ(FindReferenceIndex(slot_, "index=2"), 2);
  EXPECT_EQ(FindReferenceIndex(slot_, "INDEX=1"), 1);
  EXPECT_EQ(FindReferenceIndex(slot_, "index=3"), 0);
  // A bare name is compared with the file name alone and ignores case; other.dgn was attached
  // second.
  EXPECT_EQ(FindReferenceIndex(slot_, "Other.DGN"), 2);
  EXPECT_EQ(FindReferenceIndex(slot_, "elsewhere/other.dgn"), 0) << "a name with a directory compares whole";
}

TEST_F(ReferenceAttach, WriteFlagAppendsOneJournaledElementThatTheLoadPassReadsBack) {
  WriteReference("plan.dgn", {10});
  ASSERT_NE(OpenMaster(), nullptr);
  const std::vector<uint16_t> before = DiskWords();
  // The position of the end word, where an appended element has to start.
  const int end = FindElement(before, 0xFFFF);
  ASSERT_GT(end, 0);
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=plan.dgn,LOGICAL=base,XYZOFFSET=100,200,0", 0), 0);
  EXPECT_EQ(DiskWords(), before) << "attached for the session only";
  // A last argument of 0 takes the reference out of the session only. It has to go before the next
  // attach, which would otherwise be refused as already attached.
  ASSERT_EQ(DetachReferenceByIndex(1, slot_, 0), 0);

  const int undo = GetUndoCount();
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=plan.dgn,LOGICAL=base,XYZOFFSET=100,200,0", 1), 0);
  // The append must count as a single step, so that one undo takes it back.
  EXPECT_EQ(GetUndoCount(), undo + 1);
  const std::vector<uint16_t> after = DiskWords();
  const int at = FindElement(after, 0x0509);
  ASSERT_GE(at, 0);
  EXPECT_EQ(at, end) << "in place of the old end word";
  EXPECT_EQ(after[static_cast<size_t>(at) + 1], 265);
  EXPECT_EQ(after[static_cast<size_t>(at) + w::kElementWords], 0xFFFF) << "the end word after it";
  EXPECT_EQ(GetElementLong(after.data() + at, w::kMasterOrigin), 100);
  EXPECT_EQ(GetElementLong(after.data() + at, w::kMasterOrigin + 2), 200);

  // Reading the file again shows that the values come from the element on disk and not from the
  // session that wrote it.
  ASSERT_NE(Reopen(kFileModeReadWrite), nullptr);
  ASSERT_EQ(ReferenceCount(slot_), 1);
  ReferenceAttachment* a = Nth(slot_, 1);
  EXPECT_STREQ(a->LogicalName, "base");
  EXPECT_EQ(std::vector<int32_t>(a->StoredMasterOrigin, a->StoredMasterOrigin + 3), (std::vector<int32_t>{100, 200, 0}));
  // ElementPosition counts in words from the start of the file, the same unit as the index
  // FindElement returns.
  EXPECT_EQ(a->ElementPosition, at);

  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  ASSERT_EQ(it.SetOnOff(0), 0);
  // The file is read anew after each switch, as SetOnOff must change the bit in the element itself
  // and not only the flag in memory.
  EXPECT_EQ(DiskWords()[static_cast<size_t>(at) + w::kDisplay] & w::kDisplayBit, 0);
  ASSERT_EQ(it.SetOnOff(1), 0);
  EXPECT_EQ(DiskWords()[static_cast<size_t>(at) + w::kDisplay] & w::kDisplayBit, w::kDisplayBit);
}

TEST_F(ReferenceAttach, OutsideContentAttachesForTheSessionButWritesNothing) {
  WriteReference("plan.dgn", {10});
  ASSERT_NE(OpenMaster(), nullptr);
  // Written before the scope begins, so that the file holds one element which outside content must
  // not change.
  ASSERT_EQ(AttachReferenceFromText(slot_, "plan.dgn", 1), 0);
  const std::vector<uint16_t> before = DiskWords();
  ASSERT_EQ(DetachReferenceByIndex(1, slot_, 0), 0);
  {
    // Stays in force to the end of the braces, so the reopening, switching and detaching below run
    // under it too.
    OutsideContentScope outside;
    host_.Clear();
    // The attach succeeds in spite of the write flag. Only the write is refused, which leaves
    // ElementPosition at 0 since there is no element behind the reference.
    ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=plan.dgn,LOGICAL=page", 1), 0);
    EXPECT_EQ(Nth(slot_, 1)->ElementPosition, 0);
    EXPECT_EQ(DiskWords(), before);
    // The element the user's own attach wrote stays as it is.
    ASSERT_NE(Reopen(kFileModeReadWrite), nullptr);
    ReferenceFileIterator it(slot_);
    ASSERT_EQ(it.Select(0), 0);
    // The reopened list holds the element the user wrote, with a position in the file, so
    // switching it would need a write.
    EXPECT_EQ(it.SetOnOff(0), kRefWriteRefused);
    // Detaching returns 0 because the reference does leave the session; the refused deletion shows
    // in the unchanged file and in the error text.
    EXPECT_EQ(DetachReferenceByIndex(1, slot_, 1), 0);
    EXPECT_EQ(DiskWords(), before);
    const std::vector<std::string> refused = host_.Texts("error");
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        std::string(kRefusedFromOutsideText) + "writing a reference attachment element"),
              refused.end());
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        std::string(kRefusedFromOutsideText) + "deleting a reference attachment element"),
              refused.end());
  }
}

TEST_F(ReferenceAttach, DetachingByIndexDeletesTheElementWhenAsked) {
  WriteReference("plan.dgn", {10});
  ASSERT_NE(OpenMaster(), nullptr);
  ASSERT_EQ(AttachReferenceFromText(slot_, "plan.dgn", 1), 0);
  // Kept from before the deletion: afterwards the first word is 0x8509, and a search for 0x0509
  // would no longer find the element.
  const int at = FindElement(DiskWords(), 0x0509);
  ASSERT_GE(at, 0);
  EXPECT_EQ(DetachReferenceByIndex(2, slot_, 1), kReferenceIndexOutOfRange);
  EXPECT_EQ(DetachReferenceByIndex(1, slot_, 1), 0);
  EXPECT_EQ(ReferenceCount(slot_), 0);
  // Deletion sets the top bit of the first word, 0x0509 + 0x8000 = 0x8509, and leaves the element
  // where it is. The load pass then passes over it, as the reopened count of 0 shows.
  EXPECT_EQ(DiskWords()[static_cast<size_t>(at)], 0x8509) << "marked deleted";
  ASSERT_NE(Reopen(kFileModeReadWrite), nullptr);
  EXPECT_EQ(ReferenceCount(slot_), 0);
}

TEST_F(ReferenceAttach, V8ReferencesTakeTheValuesHandedOverWithinTheirBounds) {
  const std::string plan = WriteReference("v8plan.dgn", {10});
  ASSERT_NE(OpenMaster(), nullptr);
  ReferenceValues v;
  v.name = "v8plan.dgn";
  v.logical = std::string(23, 'x');
  v.description = "from the V8 reader";
  v.master_origin[0] = 7;
  // The fifth point, with both coordinates at -2147483648, separates one polygon from the next.
  // Only the four points before it are taken, and 10.9 is truncated to 10.
  const Point3d clip[6] = {{0, 0, 0}, {10.9, 0, 0}, {10.9, 10, 0}, {0, 0, 0},
                           {-2147483648.0, -2147483648.0, 0}, {3, 3, 0}};
  AttachedFileNode* node = AttachReferenceFromV8(slot_, v, clip, 6);
  ASSERT_NE(node, nullptr);
  const ReferenceAttachment& a = *node->Reference;
  EXPECT_STREQ(a.FileName, plan.c_str());
  EXPECT_STREQ(a.LogicalName, "") << "a logical name past 22 characters is dropped";
  EXPECT_STREQ(a.Description, "from the V8 reader");
  EXPECT_EQ(a.ClipVertexCount, 4) << "cut at the first separator";
  EXPECT_EQ(a.ClipVertices[1].x, 10);
  EXPECT_EQ(a.NoClip, 0);
  EXPECT_EQ(a.StoredMasterOrigin[0], 7);
  EXPECT_EQ(a.LevelDisplay[63], 1);
  // The values still hold the 23-character logical name, but the attached one was stored empty.
  // The match shows that the name is dropped before it is compared.
  EXPECT_EQ(AttachReferenceFromV8(slot_, v, nullptr, 0), node) << "the same name and logical name";
  v.name = std::string(259, 'n');
  // 259 characters is the longest name accepted, although no such file exists. One more gives null
  // and adds nothing, so the final count is v8plan.dgn plus this one.
  EXPECT_NE(AttachReferenceFromV8(slot_, v, nullptr, 0), nullptr);
  v.name = std::string(260, 'n');
  EXPECT_EQ(AttachReferenceFromV8(slot_, v, nullptr, 0), nullptr);
  EXPECT_EQ(ReferenceCount(slot_), 2);
}

// ---- Drawing through the transform and the clip --------------------------------------------

std::vector<Pixel> Shifted(std::vector<Pixel> pixels, int dx, int dy) {
  // Pixels pushed off the canvas are dropped, as the drawing would lose them too. The result is
  // ordered by row and then by column, because vectors compare element by element and Draw's list
  // must match in order as well.
  std::vector<Pixel> out;
  for (const Pixel& p : pixels) {
    const Pixel q{p.first + dx, p.second + dy};
    if (q.first >= 0 && q.first < Canvas::kSize && q.second >= 0 && q.second < Canvas::kSize) out.push_back(q);
  }
  std::sort(out.begin(), out.end(), [](const Pixel& a, const Pixel& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return out;
}

TEST_F(ReferenceAttach, ReferenceDrawsThroughItsOffsetAndRotation) {
  WriteReference("lines.dgn", {10, 30});
  // Drawn alone first, as the master itself.
  {
    DesignBuilder b;
    b.Line2d(0, 10, 99, 10);
    b.Line2d(0, 30, 99, 30);
    ASSERT_NE(OpenMaster(&b, "alone.dgn"), nullptr);
  }
  ShowWindow(0, 0, 1);
  const std::vector<Pixel> alone = Draw();
  ASSERT_FALSE(alone.empty());

  ASSERT_NE(OpenMaster(), nullptr);
  ShowWindow(0, 0, 1);
  // The empty master leaves no ink of its own, so whatever is drawn later comes from the
  // reference.
  EXPECT_TRUE(Draw().empty());
  ASSERT_EQ(AttachReferenceFromText(slot_, "FILE=lines.dgn,XYZOFFSET=10,20,0", 0), 0);
  // Design y grows upward and canvas y downward, so the offset (10, 20) moves the ink 10 to the
  // right and 20 rows up.
  EXPECT_EQ(Draw(), Shifted(alone, 10, -20)) << "every ink pixel moves by (dx, -dy)";

  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  ASSERT_EQ(it.SetOnOff(0), 0);
  EXPECT_TRUE(Draw().empty()) << "switched off";

  // A quarter turn about the reference origin, placed at (50, 0): the lines stand upright.
  ASSERT_EQ(DetachReferenceByIndex(1, slot_, 0), 0);
  {
    // Written as three rows of three, it takes (x, y) to (-y, x). With the origin at (50, 0) the
    // line y = 10 lands on x = 50 - 10 = 40 and the line y = 30 on x = 50 - 30 = 20.
    RotationMatrix quarter{{0, -1, 0, 1, 0, 0, 0, 0, 1}};
    const int32_t origin[3] = {50, 0, 0};
    DesignBuilder b;
    b.Raw(AttachmentWords("lines.dgn", "", origin, quarter));
    ASSERT_NE(OpenMaster(&b), nullptr);
  }
  ShowWindow(0, 0, 1);
  const std::vector<Pixel> turned = Draw();
  ASSERT_FALSE(turned.empty());
  for (const Pixel& p : turned) EXPECT_TRUE(p.first == 40 || p.first == 20) << p.first << "," << p.second;
  // Without a lower bound on the count, a few stray pixels in the right columns would pass.
  EXPECT_GE(std::count_if(turned.begin(), turned.end(), [](const Pixel& p) { return p.first == 40; }), 50);
}

TEST_F(ReferenceAttach, ClipBoundaryAndMaskLimitTheInk) {
  std::vector<int32_t> ys;
  // Ten rows, at y = 5, 15 and so on to 95.
  for (int32_t y = 5; y < 100; y += 10) ys.push_back(y);
  WriteReference("rows.dgn", ys);
  ASSERT_NE(OpenMaster(), nullptr);
  ShowWindow(0, 0, 1);
  ASSERT_EQ(AttachReferenceFromText(slot_, "rows.dgn", 0), 0);
  const std::vector<Pixel> all = Draw();
  ASSERT_FALSE(all.empty());
  ReferenceFileIterator it(slot_);
  ASSERT_EQ(it.Select(0), 0);
  const Point3d left_half[5] = {{0, 0, 0}, {50, 0, 0}, {50, 100, 0}, {0, 100, 0}, {0, 0, 0}};
  ASSERT_EQ(it.SetClipBoundary(left_half, 5), 0);
  const std::vector<Pixel> clipped = Draw();
  ASSERT_FALSE(clipped.empty());
  for (const Pixel& p : clipped) EXPECT_LE(p.first, 50) << p.first;
  // Setting a boundary clears the no-clip flag, which would otherwise say that the polygon is not
  // to be applied.
  EXPECT_EQ(it.GetNoClipFlag(), 0);

  // The mask works the other way round from the boundary: ink inside it is removed. It covers
  // parts of the rows at 25, 35, 45 and 55, all within the half that is still shown.
  const Point3d hole[5] = {{10, 20, 0}, {40, 20, 0}, {40, 60, 0}, {10, 60, 0}, {10, 20, 0}};
  ASSERT_EQ(it.AddClipMask(hole, 5), 0);
  const std::vector<Pixel> masked = Draw();
  ASSERT_FALSE(masked.empty());
  for (const Pixel& p : masked) {
    // Turns the canvas row back into design y. The tested area is a little smaller than the mask
    // on each side, so ink on the edge itself is allowed.
    const int x = p.first, y = 100 - p.second;
    EXPECT_FALSE(x > 11 && x < 39 && y > 21 && y < 59) << x << "," << y << " lies in the mask";
  }
  // Shows that the mask took ink away.
  EXPECT_LT(masked.size(), clipped.size());
}

// The acceptance picture in a window: a master of its own with samp15.dgn attached for good
// draws samp15's ink, level 0 elements included, as samp15 drawn alone.
TEST_F(ReferenceAttach, RealDesignDrawsAsAReferenceAsItDrawsAlone) {
  KRT_REQUIRE_TESTDATA(samp15, "dgn-v7/samp15.dgn");
  const std::string copy = WriteScratchFile("samp15_copy.dgn", ReadWholeFile(samp15));
  // Set directly, as Reopen opens whatever master_path_ names; OpenMaster would write a built
  // design instead.
  master_path_ = copy;
  ASSERT_NE(Reopen(kFileModeReadOnly), nullptr);
  double range[6] = {};
  ASSERT_EQ(ComputeFileExtents(slot_, 0, range, 1, nullptr) >= 0, true);
  // The low corner is in range[0] and range[1], the high one in range[3] and range[4]. Dividing by
  // the longer side fits the whole design on the canvas.
  const double scale = Canvas::kSize / std::max(range[3] - range[0], range[4] - range[1]);
  ShowWindow(range[0], range[1], scale);
  const std::vector<Pixel> alone = Draw();
  // Keeps the final comparison from passing on two blank pictures.
  ASSERT_GT(alone.size(), 100u);

  ASSERT_NE(OpenMaster(), nullptr);
  ASSERT_EQ(AttachReferenceFromText(slot_, copy.c_str(), 1), 0);
  EXPECT_GE(FindElement(DiskWords(), 0x0509), 0) << "written with the write flag";
  // The same origin and scale as before, since the two pixel lists must be identical.
  ShowWindow(range[0], range[1], scale);
  EXPECT_EQ(Draw(), alone);
}

}  // namespace
}  // namespace krt::test
