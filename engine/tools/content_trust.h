// Whether the work in hand may write, delete or run macros. The host says whether its work comes
// from the user at all ("trusted content"); an outside-content scope narrows that for the work a
// page, a URL or a package started, whatever the host says.
#pragma once

#include <string>
#include <vector>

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

// The write layer's one gate, asked before a file is written, created or deleted (the design
// writer's appends, rewrites and compression, file creation, the output-file helper): true
// when the work in hand may. Outside content is refused with "Not allowed from outside
// content: <action> <path>"; the engine's own files in its private work directory are not
// refused, whoever asks.
bool MayWriteFile(int instance, const std::string& path, const char* action);

// The folders a name stored in a design or a package may lead to: the host's roots when it
// grants any (the control: the open design's folder when the user opened it, and the
// container's roots), else the folder of the instance's master file and master_folder (the
// folder of a master no instance holds, such as the package builder's); the engine's private
// work directory always.
std::vector<std::string> StoredNameRoots(int instance, const std::string& master_folder = "");
// Whether the candidate a stored name was turned into may be opened: an entry of the
// instance's package, or a file that lies inside StoredNameRoots once its spelling on disk is
// found without regard to case and its links are resolved. When reporting, a refusal shows
// "Access denied: <name>". Nothing of a refused candidate is opened.
// extra_roots are folders the user's own settings name for the search (its search list). When
// allowed, spelling receives the spelling that opens it (the candidate's, or the one on disk
// that differs only in case; the lookup lists no folder outside the policy).
bool StoredNameAllowed(int instance, const std::string& candidate, const std::string& name,
                       bool report, const std::string& master_folder = "",
                       const std::vector<std::string>& extra_roots = {}, std::string* spelling = nullptr);

// Whether the folders the search settings name (the search list, logical names) are the user's
// own: not for outside content, and not while a package's options may have replaced them.
bool SearchSettingsAreOwn(int instance);

// The path a file the design names for its own use (a cell library, a font file) is opened by,
// or "" when the policy refuses it. A package entry of that name is served from the package; an
// absolute name stands as it is; a relative one is taken beside the master (for a streamed or
// in-memory master, in the engine's private work directory), never in the process's working
// directory. The path must then pass StoredNameAllowed, with setting_folders (folders the
// install or the user's settings name for such files) as further roots only while the settings
// are the user's own. A refusal shows "Access denied: <name>" when reporting, and nothing of the
// refused file is opened.
std::string StoredFilePath(int instance, const std::string& name,
                           const std::vector<std::string>& setting_folders, bool report);

}  // namespace krt
