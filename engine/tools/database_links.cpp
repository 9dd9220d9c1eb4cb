// The link text of database linkages.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/tools/menu_commands.h"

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

}  // namespace krt
