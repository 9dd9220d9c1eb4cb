#include "engine/tools/edit_linkage_dialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/radix50.h"
#include "engine/core/string_table.h"
#include "engine/elements/current_element.h"
#include "engine/geometry/field_codecs.h"

namespace krt {
namespace {

namespace lc = linkage_control;

constexpr int kWordEditChars = 63;
constexpr int kNumberEditChars = 16;
constexpr char kGenericKindName[] = "4 Word Generic";

constexpr uint16_t kDbaseHeader = 0x1007;
constexpr uint16_t kDbaseUserId = 6513;
constexpr uint16_t kSecondaryWord = 3969;
constexpr uint16_t kOracleUserId = 24721;
constexpr uint16_t kRisUserId = 29179;
constexpr uint16_t kFrammeUserId = 32;
constexpr uint16_t kFrammeEfidsUserId = 33;
constexpr uint16_t kAreaFillUserId = 65;
constexpr uint16_t kLineStyleUserId = 31225;
constexpr uint16_t kAssociationUserId = 32047;

LinkageEditBuffer& Edit() { return Engine().tools.Linkage.Edit; }

// The rows that carry an entity and an mslink in words 3 to 5.
bool IsDatabaseRow(const uint16_t* l) {
  return l[1] == kDbaseUserId || l[1] == kOracleUserId || l[1] == kRisUserId || l[2] == kSecondaryWord;
}

std::string WordLine(uint16_t word, int radix) {
  char text[16];
  if (radix == 1)
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(word));
  else
    std::snprintf(text, sizeof text, "%4d", static_cast<int>(static_cast<int16_t>(word)));
  return text;
}

std::string Describe(const uint16_t* l, int length) {
  char text[96] = " ";
  if (length == 4) {
    if ((l[0] & 0xFF) == 3 && l[1] == kAssociationUserId)
      std::snprintf(text, sizeof text, "assoc id %ld", static_cast<long>(GetElementLongLowFirst(l, 2)));
    else
      std::snprintf(text, sizeof text, "entity %ld occurrence %ld", static_cast<long>(l[1]),
                    static_cast<long>(GetElementLongLowFirst(l, 2) & 0xFFFFFF));
  } else if (length == 8) {
    if (IsDatabaseRow(l))
      std::snprintf(text, sizeof text, "entity %ld mslink %ld", static_cast<long>(l[3]),
                    static_cast<long>(GetElementLongLowFirst(l, 4)));
    else if (l[1] == kFrammeUserId)
      std::snprintf(text, sizeof text, "ufid %ld feature # %ld", static_cast<long>(GetElementLongLowFirst(l, 2)),
                    static_cast<long>(l[4]));
  }
  return text;
}

std::string LinkageName(const uint16_t* l, int length) {
  if (length >= 4 && l[1] == kLineStyleUserId) return "Line Style";
  if (length == 4) return "DMRS";
  if (length != 8) return "UNKNOWN";
  switch (l[1]) {
    case kFrammeUserId: return "FRAMME";
    case kFrammeEfidsUserId: return "FRAMME EFIDS";
    case kAreaFillUserId: return "AREAFILL";
    case kDbaseUserId: return "DBASE";
    case kOracleUserId: return "ORACLE";
    case kRisUserId: return "RIS";
    default: break;
  }
  if (l[2] != kSecondaryWord) return "UNKNOWN";
  char name[4] = {};
  DecodeRadix50(l + 1, name, 1);
  return name;
}

// A number the whole edit text spells, in the radix; false for anything else, which leaves the
// word as it was.
bool ParseWord(const std::string& text, int radix, long* value) {
  std::string t = text.substr(0, kWordEditChars);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  const size_t first = t.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const char* start = t.c_str() + first;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(start, &end, radix == 1 ? 16 : 10);
  if (end == start || *end != '\0' || errno == ERANGE) return false;
  *value = v;
  return true;
}

int32_t ReadNumberEdit(DialogModel& d, int control) {
  return static_cast<int32_t>(std::atol(d[control].Text.substr(0, kNumberEditChars).c_str()));
}

int LinkageCount(const LinkageEditBuffer& b) {
  return std::max(CountLinkages(b.Words.data(), b.Count, 0, nullptr, nullptr), 0);
}

void Show(int n) {
  LinkageEditBuffer& b = Edit();
  ShowLinkageWords(b.Dialog, b.Count, b.Words.data(), b.Radix, n);
}

void CopySelectedWord(DialogModel& d) {
  const DialogControl& list = d[lc::kWordList];
  if (list.Selection >= 0 && list.Selection < static_cast<int>(list.Items.size()))
    d[lc::kWordEdit].Text = list.Items[static_cast<size_t>(list.Selection)];
}

void Initialise(int instance) {
  LinkageEditBuffer& b = Edit();
  b.Words.fill(0);
  b.Count = b.ShownStart = b.ShownLength = 0;
  b.Radix = 0;
  b.AddKind = 0;
  b.Instance = instance;
  b.Dialog = DialogModel{};
  b.Dialog.Open = true;
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  if (e && e->GetComponentCount() > 0) {
    e->SelectComponent(0);
    if (IsDgnKind(e->GetFileKind())) {
      int count = 0;
      if (e->GetLinkageWords(b.Words.data(), &count) == 0) b.Count = std::clamp(count, 0, kLinkageEditLimit);
    }
  }
  DialogModel& d = b.Dialog;
  // Each text is taken before the next load overwrites the table's buffer.
  const std::string decimal = LoadResourceString(kStrDecimal);
  const std::string hex = LoadResourceString(kStrHex);
  d[lc::kRadix].Items = {decimal, hex};
  d[lc::kRadix].Selection = 0;
  std::string generic = kGenericKindName;
  TranslateText(generic);
  d[lc::kKind].Items = {std::string(LoadResourceString(kStrDbase)), generic};
  d[lc::kKind].Selection = 0;
  const bool any = LinkageCount(b) > 0;
  // The summary shows whether or not there is a linkage to list.
  Show(any ? 1 : 0);
  ListLinkageNames(d, b.Count, b.Words.data());
  if (any) d[lc::kLinkageList].Selection = 0;
}

void StoreEditedWord() {
  LinkageEditBuffer& b = Edit();
  DialogModel& d = b.Dialog;
  const int selected = d[lc::kWordList].Selection;
  long value = 0;
  if (b.ShownLength > 0 && selected >= 0 && selected < b.ShownLength &&
      ParseWord(d[lc::kWordEdit].Text, b.Radix, &value))
    b.Words[static_cast<size_t>(b.ShownStart + selected)] = static_cast<uint16_t>(value);
  Show(d[lc::kLinkageList].Selection + 1);
}

void AddLinkage() {
  LinkageEditBuffer& b = Edit();
  DialogModel& d = b.Dialog;
  b.AddKind = d[lc::kKind].Selection == 1 ? 1 : 0;
  const int32_t mslink = ReadNumberEdit(d, lc::kMslink);
  const uint16_t entity = static_cast<uint16_t>(ReadNumberEdit(d, lc::kEntity));
  const uint16_t low = static_cast<uint16_t>(mslink & 0xFFFF);
  const uint16_t high = static_cast<uint16_t>(static_cast<uint32_t>(mslink) >> 16);
  uint16_t words[8] = {};
  int n = 0;
  if (b.AddKind == 0) {
    const uint16_t dbase[8] = {kDbaseHeader, kDbaseUserId, kSecondaryWord, entity, low, high, 0, 0};
    std::copy(dbase, dbase + 8, words);
    n = 8;
  } else {
    const uint16_t generic[4] = {0, entity, low, high};
    std::copy(generic, generic + 4, words);
    n = 4;
  }
  // Past the most an element's linkages may take the linkage is not added.
  if (b.Count + n > kLinkageEditLimit) return;
  std::copy(words, words + n, b.Words.begin() + b.Count);
  b.Count += n;
  const int count = LinkageCount(b);
  ListLinkageNames(d, b.Count, b.Words.data());
  Show(count);
  d[lc::kLinkageList].Selection = count - 1;
}

void RemoveShownLinkage() {
  LinkageEditBuffer& b = Edit();
  if (b.Count <= 0 || b.ShownLength <= 0) return;
  const int end = std::min(b.ShownStart + b.ShownLength, static_cast<int>(b.Count));
  std::copy(b.Words.begin() + end, b.Words.begin() + b.Count, b.Words.begin() + b.ShownStart);
  b.Count -= end - b.ShownStart;
  std::fill(b.Words.begin() + b.Count, b.Words.end(), 0);
  ListLinkageNames(b.Dialog, b.Count, b.Words.data());
  b.Dialog[lc::kLinkageList].Selection = LinkageCount(b) > 0 ? 0 : -1;
  Show(1);
}

int Command(int control, int notification) {
  LinkageEditBuffer& b = Edit();
  DialogModel& d = b.Dialog;
  switch (control) {
    case lc::kEnter: StoreEditedWord(); return 0;
    case lc::kLinkageList:
      if (notification == kListSelectionChange || notification == kListDoubleClick)
        Show(d[lc::kLinkageList].Selection + 1);
      return 0;
    case lc::kRadix:
      b.Radix = d[lc::kRadix].Selection == 1 ? 1 : 0;
      Show(1);
      if (b.Count > 0) CopySelectedWord(d);
      return 0;
    case lc::kWordList:
      if (b.Count > 0) CopySelectedWord(d);
      return 0;
    case lc::kAddLink: AddLinkage(); return 0;
    case lc::kRemoveLink: RemoveShownLinkage(); return 0;
    case lc::kOk:
    case lc::kCancel:
      d.Open = false;
      return control;
    default: return 0;
  }
}

}  // namespace

LinkageEditBuffer& GetLinkageEditBuffer() { return Edit(); }

void ShowLinkageWords(DialogModel& d, int count, const uint16_t* words, int radix, int n) {
  LinkageEditBuffer& b = Edit();
  DialogControl& list = d[lc::kWordList];
  list.Items.clear();
  list.Selection = -1;
  b.ShownStart = b.ShownLength = 0;
  const int linkages = count > 0 ? std::max(CountLinkages(words, count, 0, nullptr, nullptr), 0) : 0;
  char summary[96];
  std::snprintf(summary, sizeof summary, "Total Linkages %d  Total linkage size %d", linkages, count);
  d[lc::kSummary].Text = summary;
  d[lc::kDescription].Text = " ";
  d[lc::kWordEdit].Text = " ";
  if (count <= 0) return;
  int offset = 0, length = 0;
  if (FindLinkage(words, count, n, 0, &offset, &length, nullptr) != n || n < 1) return;
  b.ShownStart = offset;
  b.ShownLength = length;
  const uint16_t* l = words + offset;
  for (int i = 0; i < length; ++i) list.Items.push_back(WordLine(l[i], radix));
  d[lc::kDescription].Text = Describe(l, length);
  list.Selection = 0;
  d[lc::kWordEdit].Text = list.Items.front();
}

void ListLinkageNames(DialogModel& d, int count, const uint16_t* words) {
  DialogControl& list = d[lc::kLinkageList];
  list.Items.clear();
  list.Selection = -1;
  const int linkages = count > 0 ? CountLinkages(words, count, 0, nullptr, nullptr) : 0;
  for (int n = 1; n <= linkages; ++n) {
    int offset = 0, length = 0;
    CountLinkages(words, count, n, &offset, &length);
    list.Items.push_back(LinkageName(words + offset, length));
  }
}

int EditLinkageDialogProc(uint32_t message, int control, intptr_t parameter) {
  if (message == kLinkageDialogInit) {
    Initialise(static_cast<int>(parameter));
    return 0;
  }
  if (message == kLinkageDialogCommand) return Command(control, static_cast<int>(parameter));
  return 0;
}

int RunEditLinkageDialog(int instance) {
  EditLinkageDialogProc(kLinkageDialogInit, 0, instance);
  const int result = HostRunModalDialog(instance, kLinkDialogName);
  Edit().Dialog.Open = false;
  return result == lc::kOk ? lc::kOk : lc::kCancel;
}

}  // namespace krt
