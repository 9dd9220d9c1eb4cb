// The link text of database linkages, and the linkage identify tool that follows them.
#include "engine/tools/database_links.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/directories.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/load_pass.h"
#include "engine/core/stream_store.h"
#include "engine/display/view_record.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/current_element.h"
#include "engine/geometry/field_codecs.h"
#include "engine/elements/element_attributes.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/delete_hatch_tools.h"
#include "engine/tools/element_information.h"
#include "engine/tools/linkage_addon.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

constexpr size_t kLinkBaseChars = 255;
constexpr size_t kLinkTargetChars = 16;

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Percent-encodes every byte but the unreserved ones and those in keep.
std::string Encoded(const std::string& text, const char* keep) {
  std::string out;
  for (unsigned char c : text) {
    if (Unreserved(c) || (c && std::strchr(keep, c))) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Bounded(const char* field, size_t size, size_t most) {
  return std::string(field, strnlen(field, std::min(size, most)));
}

}  // namespace

void FollowDatabaseLinkage(int instance, int16_t entity, int32_t mslink, const std::string& text) {
  DatabaseLinkageReport report;
  report.instance = instance;
  report.entity = entity;
  report.mslink = mslink;
  report.database = text;
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->Streams && r->Streams->IsPackage()) {
    const PackageHeader& h = *r->Streams->GetHeader();
    report.url = Bounded(h.LinkBase, sizeof h.LinkBase, kLinkBaseChars);
    report.frame = Bounded(h.LinkTarget, sizeof h.LinkTarget, kLinkTargetChars);
    std::string query;
    auto add = [&query](const std::string& part) { query += (query.empty() ? "?" : "&") + part; };
    if (h.LinkAddsMslink == 1) add("MSLINK=" + std::to_string(mslink));
    if (h.LinkAddsEntity == 1) add("ENTITY=" + std::to_string(entity));
    if (h.LinkAddsFileName == 1)
      add("FILENAME=" + Encoded(Bounded(h.MasterName, sizeof h.MasterName, sizeof h.MasterName), ""));
    // The text is a query of its own: its separators stay, anything else that could break out
    // of the URL is encoded.
    if (entity == -1 && mslink == -1) query = Encoded(text, "?=&%+/:,;");
    report.url += query;
  }
  HostDatabaseLinkageReceived(report);
}

// ---- The linkage identify tool --------------------------------------------------------------

namespace {

constexpr uint16_t kDbaseUserId = 6513;
constexpr uint16_t kFrammeUserId = 32;
constexpr char kNoLinkageText[] = "no linkage on element";

LinkageToolState& Linkage() { return Engine().tools.Linkage; }

// The attribute words of the element at the current element's place in its file.
std::vector<uint16_t> HeadLinkageWords(InstanceRecord* r) {
  CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
  if (!e || e->CheckFor() != 0 || !e->GetFileBlock()) return {};
  const ElementView v = LoadElementView(e->GetFilePosition(), e->GetFileBlock());
  // An element the file holds only in part has no linkages to read; a whole one is copied into
  // a buffer of the most words an element can have, which the linkage reader may walk.
  if (!v || v.length < 2 || v.length < ElementLength(v.words) || v.length > kMaxElementWords) return {};
  std::array<uint16_t, kMaxElementWords> element{};
  std::copy(v.words, v.words + v.length, element.begin());
  std::array<uint16_t, kMaxAttributeLinkageWords> words{};
  int count = 0;
  GetElementLinkages(element.data(), words.data(), &count, kMaxAttributeLinkageWords);
  return {words.data(), words.data() + count};
}

std::string SignedList(const std::vector<uint16_t>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(static_cast<int16_t>(words[i]));
  }
  return text;
}

uint32_t CurrentViewWindow(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= static_cast<int>(r->Views.size())) return 0;
  const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  return v ? v->Window.raw() : 0;
}

void CallAddon(int instance, const std::vector<uint16_t>& words) {
  if (LoadLinkageAddon() != 0) return;
  auto entry = reinterpret_cast<LinkageAddonEntry>(Linkage().Addon.Entry);
  if (!entry) return;
  const LinkageAddonWords linkages{static_cast<int32_t>(words.size()), words.data()};
  entry(CurrentViewWindow(instance), &linkages);
}

// The linkage at the offset followed as a database row: an 8-word linkage keeps its entity in
// word 3 and its mslink in words 4-5 (a FRAMME row word 4 and words 2-3); a 4-word one its
// entity in word 1 and a 24-bit key in words 2-3.
void FollowLinkageAt(int instance, const uint16_t* l, int length) {
  int16_t entity = 0;
  int32_t mslink = 0;
  if (length == 8) {
    const bool framme = l[1] == kFrammeUserId;
    entity = static_cast<int16_t>(framme ? l[4] : l[3]);
    mslink = GetElementLongLowFirst(l, framme ? 2 : 4);
  } else if (length == 4) {
    entity = static_cast<int16_t>(l[1]);
    mslink = GetElementLongLowFirst(l, 2) & 0xFFFFFF;
  } else {
    return;
  }
  FollowDatabaseLinkage(instance, entity, mslink, CopyDataBaseName());
}

}  // namespace

void StartLinkageIdentify(ToolEvent& event, int mode, int number) {
  Linkage().IdentifyMode = mode;
  Linkage().IdentifyNumber = number;
  StartIdentifyCommand(event, kKeepLocateCommand, kLinkageIdentifyLocateMode, LinkageIdentifyAccept,
                       kStrIdentifyElement);
}

int LinkageIdentifyAccept(ToolEvent& event) {
  ToolEvent identified = Engine().tools.IdentifyEvent;
  identified.Instance = identified.Instance ? identified.Instance : event.Instance;
  if (!ResumeIdentify(identified)) return 0;
  // The request runs on the element the cycle accepted.
  BindAcceptedElement(identified.Instance);
  const int mode = Linkage().IdentifyMode, number = Linkage().IdentifyNumber;
  RunLinkageIdentify(event.Instance, mode, number);
  StartLinkageIdentify(event, mode, number);
  return 0;
}

void RunLinkageIdentify(int instance, int mode, int number) {
  InstanceRecord* r = GetInstanceRecord(instance);
  std::vector<uint16_t> words;
  if (number == kLinkageIdentifyAll) {
    CurrentElement* e = r ? FileCurrentElement(r) : nullptr;
    if (!e || e->CheckValid() != 0) return;
    e->GetAllLinkageWords(&words);
  } else {
    words = HeadLinkageWords(r);
  }
  if (words.empty()) HostReportError(instance, kNoLinkageOnElement, kNoLinkageText);
  if (mode == kLinkageIdentifyRaw) {
    HostDataReceived(instance, kLinkageRawDataCode, SignedList(words));
    return;
  }
  const int area = static_cast<int>(words.size());
  const int count = CountLinkages(words.data(), area, 0, nullptr, nullptr);
  if (number == kLinkageIdentifyAll) {
    CallAddon(instance, words);
    return;
  }
  if (number < 1 || number > count) {
    char text[64];
    std::snprintf(text, sizeof text, "linkage # %d does not exist", number);
    HostReportError(instance, kLinkageNumberMissing, text);
    return;
  }
  int offset = 0, length = 0;
  // The first database row wins the first place, whichever linkage comes first.
  if (number == 1 && FindLinkage(words.data(), area, 1, kDbaseUserId, &offset, &length, nullptr) == 1 &&
      length == 8) {
    FollowLinkageAt(instance, words.data() + offset, length);
    return;
  }
  CountLinkages(words.data(), area, number, &offset, &length);
  FollowLinkageAt(instance, words.data() + offset, length);
}

int LoadLinkageAddon() {
  LinkageAddon& a = Linkage().Addon;
  if (!a.Module.loaded()) {
    // Only the library beside the engine module, by its full path: never one a search path or
    // the working directory would find.
    const std::string path = GetModuleDirectory() + kLinkageAddonFile;
    a.Entry = nullptr;
    std::string error;
    if (!a.Module.Load(path, &error)) {
      char text[kMaxPath + 64];
      std::snprintf(text, sizeof text, "Cannot Find %s Loaderror %d", path.c_str(), 0);
      HostShowError(0, text);
      return kAddonNotLoaded;
    }
  }
  if (!a.Entry) a.Entry = a.Module.Symbol(kLinkageAddonEntryName);
  return 0;
}

}  // namespace krt
