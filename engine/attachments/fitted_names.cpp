#include "engine/attachments/fitted_names.h"

#include "engine/core/engine_host.h"
#include "engine/core/file_access_policy.h"
#include "engine/core/text_util.h"

namespace krt {

std::string FitStoredName(const std::string& given, const std::string& resolved,
                          const std::string& master, size_t chars) {
  if (!given.empty() && given.size() <= chars) return given;
  // Relative to the master's folder, compared in canonical form so that links and "." steps in
  // either spelling do not hide that the file lies below it.
  const std::string file = FileAccessPolicy::Canonical(resolved.empty() ? given : resolved);
  const std::string folder = FileAccessPolicy::Canonical(GetDirectoryPart(master));
  if (file.empty() || folder.empty()) return "";
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  if (file.compare(0, prefix.size(), prefix) != 0) return "";
  std::string relative = file.substr(prefix.size());
  return !relative.empty() && relative.size() <= chars ? relative : "";
}

void ReportNameTooLong(int instance, const std::string& name) {
  HostShowError(instance, kNameTooLongText + name);
}

}  // namespace krt
