// The tag-set members: the sets and tags the file's tag-set definitions hold, and the set and
// tag that the current tag element names. Each binds the control's instance and gives -11 (an
// empty text) without a file; without any tag-set definition the counts give -150 and the
// texts "NOTAGSETDATA".
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "control/placement_members.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dimensions/tag_sets.h"
#include "engine/elements/current_element.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr int32_t kNoTagSetTable = -150;
constexpr char kNoTagSetText[] = "NOTAGSETDATA";

const TagSetTable* TableOf(KrtcustomCtrl& c) {
  InstanceRecord* r = GetInstanceRecord(c.instance_index());
  return r && r->Settings ? r->Settings->TagSets.get() : nullptr;
}

int32_t Long(Invocation& call, size_t index) { return platform::VariantToLong(ArgumentAt(call, index)); }

enum class TagText { kName, kPrompt, kDefault };

// A tag's text by indices; empty for an index the table does not hold.
std::string TagTextOf(const TagSetTable& table, int set, int tag, TagText which) {
  char name[kTagSetTextField] = {}, prompt[kTagSetTextField] = {}, value[kTagSetTextField] = {};
  if (table.GetTag(set, tag, which == TagText::kName ? name : nullptr, which == TagText::kPrompt ? prompt : nullptr,
                   which == TagText::kDefault ? value : nullptr) != 0)
    return "";
  return which == TagText::kName ? name : which == TagText::kPrompt ? prompt : value;
}

// The set index of the current tag element's set id; -1 when the table has none of that id.
int CurrentSetIndex(KrtcustomCtrl& c, const TagSetTable& table, CurrentElement** element) {
  *element = FileCurrentElement(GetInstanceRecord(c.instance_index()));
  return *element ? table.FindSetById((*element)->GetTagSetId()) : kTagSetNotFound;
}

}  // namespace

struct TagSetMembers {
  using Body = ControlBody;
  using TextWork = std::string (*)(KrtcustomCtrl&, Invocation&, const TagSetTable&);

  static Body OnTableText(TextWork work) {
    return [work](KrtcustomCtrl& c, Invocation& call) {
      const TagSetTable* table = TableOf(c);
      return Variant::Str(table ? work(c, call, *table) : kNoTagSetText);
    };
  }

  template <TagText which>
  static std::string Tag(KrtcustomCtrl&, Invocation& call, const TagSetTable& table) {
    return TagTextOf(table, Long(call, 0), Long(call, 1), which);
  }

  static std::string SetName(KrtcustomCtrl&, Invocation& call, const TagSetTable& table) {
    char name[kTagSetTextField] = {};
    return table.GetSetName(Long(call, 0), name) == 0 ? name : "";
  }

  // The arguments of the current-element forms are not read.
  static std::string CurrentSetName(KrtcustomCtrl& c, Invocation&, const TagSetTable& table) {
    CurrentElement* e = nullptr;
    const int set = CurrentSetIndex(c, table, &e);
    char name[kTagSetTextField] = {};
    return set >= 0 && table.GetSetName(set, name) == 0 ? name : "";
  }

  static std::string CurrentTagName(KrtcustomCtrl& c, Invocation&, const TagSetTable& table) {
    CurrentElement* e = nullptr;
    const int set = CurrentSetIndex(c, table, &e);
    if (set < 0) return "";
    const int tag = table.FindTagById(set, e->GetTagId());
    return tag >= 0 ? TagTextOf(table, set, tag, TagText::kName) : "";
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    static const std::map<std::string, Body> texts = {
        {"TagSetGetName", OnTableText(SetName)},
        {"TagGetName", OnTableText(Tag<TagText::kName>)},
        {"TagGetPrompt", OnTableText(Tag<TagText::kPrompt>)},
        {"TagGetDefaultValue", OnTableText(Tag<TagText::kDefault>)},
        {"TagSetGetNameCurrentElement", OnTableText(CurrentSetName)},
        {"TagGetNameCurrentElement", OnTableText(CurrentTagName)},
    };
    if (const auto it = texts.find(name); it != texts.end()) return BoundMember(c, Variant::Str(""), it->second);
    static const std::map<std::string, Body> counts = {
        {"TagSetGetNumberOf",
         [](KrtcustomCtrl& k, Invocation&) {
           const TagSetTable* table = TableOf(k);
           return Variant::I4(table ? table->GetSetCount() : kNoTagSetTable);
         }},
        {"TagGetNumberOf",
         [](KrtcustomCtrl& k, Invocation& call) {
           const TagSetTable* table = TableOf(k);
           return Variant::I4(table ? table->GetTagCount(Long(call, 0)) : kNoTagSetTable);
         }},
    };
    return FindBoundMember(c, counts, name);
  }
};

MemberBodies TagSetMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return TagSetMembers::Find(control, name);
}

}  // namespace krt::control
