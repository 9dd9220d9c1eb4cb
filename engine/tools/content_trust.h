// Whether the work in hand may write, delete or run macros. The host says whether its work comes
// from the user at all ("trusted content"); an outside-content scope narrows that for the work a
// page, a URL or a package started, whatever the host says.
#pragma once

#include <string>

namespace krt {

// The result of a refused command or key-in, and the start of the error that names it.
inline constexpr int kRefusedFromOutside = -3;
inline constexpr char kRefusedFromOutsideText[] = "Not allowed from outside content: ";

// Open while outside content drives the engine: the control around automation calls, the
// plug-in around page-originated work, the engine around its URL parameters. A container that
// grants trust (its own script) passes granted and the scope narrows nothing. Scopes nest.
class OutsideContentScope {
 public:
  explicit OutsideContentScope(bool granted = false);
  ~OutsideContentScope();
  OutsideContentScope(const OutsideContentScope&) = delete;
  OutsideContentScope& operator=(const OutsideContentScope&) = delete;

 private:
  bool counted_;
};

// The host's capability, and no outside-content scope open.
bool ContentIsTrusted();
// Whether the work in hand may open or write the path. The host's access policy decides when it
// has one (and tells its user of a refusal itself); without one only the user's own work may,
// and outside content is refused with "Not allowed from outside content: <path>".
bool PathAllowed(int instance, const std::string& path);
// Shows "Not allowed from outside content: <what>" and gives kRefusedFromOutside.
int RefuseOutsideContent(int instance, const std::string& what);

}  // namespace krt
