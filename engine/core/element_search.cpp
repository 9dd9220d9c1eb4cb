#include "engine/core/element_search.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/core_state.h"
#include "engine/core/criteria_filter.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/display/display_services.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/element_index.h"
#include "engine/elements/element_list.h"
#include "engine/formats/dwg_entities.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/tool_engine.h"

namespace krt {

namespace {

constexpr int kSearchBufferBytes = 16000;
constexpr int kSearchingStatus = 2;
constexpr int kScanEndedStatus = -1;
constexpr int kMaxTextCharacters = 255;
constexpr int kWideTextBytes = 512;
// The search buffer: the converted text, its lower-cased copy, and the element being tested
// while a fence test reads other elements through the file's window.
constexpr int kLoweredTextAt = kWideTextBytes;
constexpr int kElementCopyAt = 2 * kWideTextBytes;
static_assert(kElementCopyAt + 2 * kMaxElementWords <= kSearchBufferBytes);
constexpr uint8_t kWideTextMark = 0xFF;

// Where a text keeps its character count (low byte) and its characters, in 2D and 3D files.
constexpr int kTextLengthWord2d = 29, kTextLengthWord3d = 37;

// The bytes of a text element as the search compares them, or false when it has none it can
// take: a count of 255 or more, or characters the element does not hold.
bool TextOfElement(const uint16_t* e, bool three_d, uint8_t* buffer, std::string_view* out) {
  const int length_word = three_d ? kTextLengthWord3d : kTextLengthWord2d;
  const int words = ElementLength(e);
  if (words <= length_word) return false;
  const int count = e[length_word] & 0xFF;
  if (count >= kMaxTextCharacters) return false;
  const int held = 2 * (std::min(words, kMaxElementWords) - length_word - 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(e + length_word + 1);
  const int n = std::min(count, std::max(held, 0));
  if (n > 0 && bytes[0] == kWideTextMark) {
    int converted = DecodeWideText(bytes, n, reinterpret_cast<char*>(buffer), kWideTextBytes);
    *out = {reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max(converted, 0))};
    return true;
  }
  *out = {reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)};
  return true;
}

bool TextMatches(std::string_view text, const TextCriteria& criteria, char* lowered) {
  if (!criteria.CaseSensitive) {
    // Only A-Z, as the pattern's own lower-casing does.
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    text = {lowered, text.size()};
  }
  if (text.find(criteria.Pattern) != std::string_view::npos) return true;
  return criteria.Wildcard && WildcardCompare(text, criteria.Pattern) == 0;
}

// Whether one of the element's linkages satisfies every compared value.
bool LinkageMatches(const uint16_t* e, const LinkCriteria& c) {
  return AnyDatabaseLinkage(e, [&c](const DatabaseLinkageValues& v) {
    return (!c.CompareUserId || v.UserId == c.UserId) && (!c.CompareEntity || v.Entity == c.Entity) &&
           (!c.CompareMslink || v.Mslink == c.Mslink);
  });
}

// What one file's walk needs besides the element.
struct FileWalk {
  InstanceRecord* r = nullptr;
  AttachedFileNode* node = nullptr;
  FileBlock* file = nullptr;
  const uint8_t* level_mask = nullptr;
  bool three_d = false;
  int32_t start = 0;
};

struct SearchRun {
  const SearchOptions* options = nullptr;
  const LinkCriteria* link = nullptr;
  TextCriteria* text = nullptr;
  LocatedElementRef* position = nullptr;
  ElementList* list = nullptr;
  const LocateCriteria* criteria = nullptr;
  bool fence = false;  // the FENCE switch of the criteria, kept with the file's located element
  int remaining = 1;
  uint8_t* buffer = nullptr;
};

// Steps 5.1 to 5.6 of the walk: whether the element is out before its linkages are looked at.
bool ElementFails(const SearchRun& s, const FileWalk& w, const uint16_t* e, bool fence_failed) {
  if (fence_failed) return true;
  const int type = ElementType(e[0]);
  if (s.criteria->ViewLevels && w.level_mask && !w.level_mask[ElementLevel(e[0])]) return true;
  if (s.link && (ElementLength(e) <= element_word::kProperties ||
                 !(e[element_word::kProperties] & kPropertyHasLinkages)))
    return true;
  if (ElementFailsCriteria(*s.criteria, e) == kFailsCriteria) return true;
  if (s.text) {
    if (type != element_type::kText) return true;
    std::string_view characters;
    if (!TextOfElement(e, w.three_d, s.buffer, &characters)) return true;
    return !TextMatches(characters, *s.text, reinterpret_cast<char*>(s.buffer + kLoweredTextAt));
  }
  return s.position && !s.position->Unnest && IsComplexComponent(e[0]);
}

void BecomeLocated(InstanceRecord* r, FileBlock* file, AttachedFileNode* node, int32_t at, int type) {
  LocatedElementRef& located = r->Settings->LocatedElement;
  located.ElementPosition = at;
  located.Type = type;
  if (CurrentElement* current = FileCurrentElement(r)) current->SetFromFilePosition(file, at, node);
}

// The walk of one file from its start word; kSearchFound at the n-th match, else kSearchNoMatch
// when the file ends.
int WalkFile(SearchRun& s, FileWalk& w) {
  InstanceRecord* r = w.r;
  FileBlock* file = w.file;
  LocatedElementRef& located = r->Settings->LocatedElement;
  ElementIndex* index = w.node->PositionIndex;
  const int32_t limit = file->ScanLimit;
  r->ScanStatus = kSearchingStatus;
  int32_t node_position = -1;
  int32_t header_position = -1;
  bool header_outside_fence = false;
  for (int32_t at = w.start; r->ScanStatus == kSearchingStatus;) {
    located.File = file;
    located.NodeNumber = w.node->Number;
    const uint16_t* e = at < limit ? ReadElementAtWord(at, file) : nullptr;
    if (!e || e[0] == kEndWord || ElementLength(e) > kMaxElementWords) {
      r->ScanStatus = kScanEndedStatus;
      break;
    }
    const int32_t here = at;
    at += ElementLength(e);
    if (IsDeletedElement(e[0])) continue;
    const bool component = IsComplexComponent(e[0]);
    if (!component) {
      header_position = here;
      // A component text is reported as its text node; texts of other complex elements are
      // reported as themselves.
      node_position = ElementType(e[0]) == element_type::kTextNode ? here : -1;
      if (s.fence) {
        auto* copy = reinterpret_cast<uint16_t*>(s.buffer + kElementCopyAt);
        std::copy(e, e + ElementLength(e), copy);
        e = copy;
        header_outside_fence = index->TestElementInFence(here, e) != kIndexPasses;
      }
    }
    if (ElementFails(s, w, e, s.fence && header_outside_fence)) continue;
    if (s.link && !LinkageMatches(e, *s.link)) continue;
    const int type = ElementType(e[0]);
    BecomeLocated(r, file, w.node, here, type);
    if (s.list) AddToElementList(s.list, file, here, header_position, w.node);
    if (--s.remaining > 0) continue;

    if (s.text && component && node_position >= 0)
      BecomeLocated(r, file, w.node, node_position, element_type::kTextNode);
    if (s.position) {
      s.position->Position = at;
      s.position->File = file;
      s.position->NodeNumber = w.node->Number;
    }
    if (s.options->ZoomToHit && s.options->ZoomFactor != 0)
      if (CurrentElement* current = FileCurrentElement(r)) current->WindowArea(s.options->ZoomFactor);
    CloseScanHandle(file);
    return kSearchFound;
  }
  CloseScanHandle(file);
  return kSearchNoMatch;
}

// Whether the walk visits the node at all, and with which level mask.
bool SearchesNode(const InstanceRecord* r, const AttachedFileNode* node, const SearchOptions& o,
                  const uint8_t** level_mask) {
  if (node->Deleted || node->Raster || !IsDgnKind(node->Kind)) return false;
  *level_mask = r->LevelDisplay.data();
  if (node->Reference) {
    if (!o.SearchReferences || !node->Reference->Loaded) return false;
    *level_mask = node->Reference->LevelDisplay.data();
  }
  return true;
}

// Opens and, when it has never been scanned, scans the node's file; null when it cannot be.
FileBlock* OpenNodeFile(int instance, AttachedFileNode* node) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", node->Name);
  if (OpenFileByName(instance, name, node->OpenMode, 0, 0) > kOpenNew) return nullptr;
  FileBlock* file = GetCurrentFileBlock();
  if (!file) return nullptr;
  if (file->EndWord == 0) {
    ScanDesignFile(instance, file, node);
    node->File = file;
    file->ScanLimit = file->EndWord;
  }
  return file;
}

}  // namespace

int SearchElements(int instance, const SearchOptions& options, const LinkCriteria* link,
                   TextCriteria* text, LocatedElementRef* position, ElementList* list) {
  std::unique_ptr<uint8_t[]>& buffer = Engine().core.search_buffer;
  if (instance == kFreeSearchBuffer) {
    buffer.reset();
    return kSearchFound;
  }
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || !r->AttachedFiles) return kSearchNoMaster;
  AttachedFileNode* master = r->AttachedFiles;
  {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", master->Name);
    if (OpenFileByName(instance, name, master->OpenMode, 0, 0) > kOpenNew) return kSearchNoMaster;
  }
  if (!buffer) buffer.reset(new (std::nothrow) uint8_t[kSearchBufferBytes]);
  if (!buffer) return kSearchNoMaster;

  SearchRun s;
  s.options = &options;
  s.link = link;
  s.text = text;
  s.position = position;
  s.list = list;
  s.criteria = &r->Settings->Criteria;
  s.fence = r->Settings->LocatedElement.Fence != 0;
  s.remaining = options.HitNumber;
  s.buffer = buffer.get();
  if (text && !text->CaseSensitive) MakeLowerCase(text->Pattern);

  // A search that resumes skips the files before the one it stopped in.
  FileBlock* resume_file = position ? position->File : nullptr;
  const int32_t resume_number = position ? position->NodeNumber : 0;
  const int32_t resume_word = position ? position->Position : 0;
  for (AttachedFileNode* node = r->AttachedFiles; node; node = node->Next) {
    FileWalk w;
    w.r = r;
    w.node = node;
    if (!SearchesNode(r, node, options, &w.level_mask)) continue;
    w.file = OpenNodeFile(instance, node);
    if (!w.file) continue;
    w.three_d = node->Kind == kKindDgn3d;
    if (resume_file) {
      if (w.file != resume_file || node->Number != resume_number) continue;
      resume_file = nullptr;
      w.start = resume_word;
    }
    if (!node->PositionIndex) {
      node->PositionIndex = new (std::nothrow) ElementIndex(r, node, w.file);
      if (!node->PositionIndex) return kSearchNoIndex;
    }
    if (s.fence) {
      Point3d fence[kSharedPointListPoints];
      int count = 0;
      GetFencePoints(instance, fence, kSharedPointListPoints, &count);
      node->PositionIndex->SetFence(fence, count, r->Settings->FenceLock);
    }
    w.start = std::max(w.start, 0);
    if (WalkFile(s, w) == kSearchFound) return kSearchFound;
    // The next file is searched from its first word.
    if (node->Next) ClearCurrentElement(instance);
  }
  return kSearchNoMatch;
}

int GetFencePoints(int instance, Point3d* points, int capacity, int* count) {
  *count = 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->FenceChain || !points || capacity <= 0) return 0;
  const bool three_d = r->AttachedFiles && r->AttachedFiles->Kind == kKindDgn3d;
  PointList stroked(kSharedPointListPoints);
  for (int i = 0; i < r->FenceChain->Count; ++i) {
    const ElementChain* link = ChainLink(r->FenceChain, i);
    const uint16_t* e = link ? LinkElement(link) : nullptr;
    if (!e) break;
    // On a drawing the fence is built as an entity of the drawing: its outline is that
    // entity's points, not the strokes of design words.
    if (IsDwgCarrier(link)) {
      DwgDocument* drawing = link->Node ? link->Node->Dwg : MasterDrawing(instance);
      PointList outline(kSharedPointListPoints);
      if (DwgEntityPoints(drawing, link, nullptr, &outline) == 0)
        for (int k = 0; k < outline.count(); ++k) {
          // An outline given closed is not closed a second time.
          const Point3d& q = outline.data()[k];
          const Point3d* last = stroked.count() > 0 ? &stroked.data()[stroked.count() - 1] : nullptr;
          if (!last || last->x != q.x || last->y != q.y || last->z != q.z) stroked.AppendPoint(q);
        }
      continue;
    }
    if (three_d)
      StrokeElement3d(instance, e, &stroked, 0, 0);
    else
      StrokeElement2d(instance, e, &stroked, 0, 0);
  }
  *count = std::min(stroked.count(), capacity);
  std::copy(stroked.data(), stroked.data() + *count, points);
  return 0;
}

void ComputeFenceRange(int instance, Point3d* low, Point3d* high) {
  Point3d points[kSharedPointListPoints];
  int count = 0;
  GetFencePoints(instance, points, kSharedPointListPoints, &count);
  double range[6] = {};
  ComputeRangeOrZero(points, count, range);
  *low = {range[0], range[1], range[2]};
  *high = {range[3], range[4], range[5]};
}

void GetElementCentre(const uint16_t* e, double* x, double* y) {
  auto long_at = [e](int word) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(e[word]) << 16 | e[word + 1]));
  };
  const int type = ElementType(e[0]);
  const int length = ElementLength(e);
  if (type == element_type::kTextNode && length > 34) {
    *x = long_at(31), *y = long_at(33);
  } else if (type == element_type::kText && length > 28) {
    *x = long_at(25), *y = long_at(27);
  } else {
    // Range values are stored with their sign bit flipped.
    auto range_at = [&](int word) {
      return static_cast<double>(static_cast<int32_t>(
          (static_cast<uint32_t>(e[word]) << 16 | e[word + 1]) ^ 0x80000000u));
    };
    *x = length >= 12 ? (range_at(2) + range_at(8)) / 2 : 0;
    *y = length >= 12 ? (range_at(4) + range_at(10)) / 2 : 0;
  }
}

}  // namespace krt
