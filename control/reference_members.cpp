// Reference members: the text names the reference (a file name, or keys such as FILE=, LOGICAL=
// and XYZOFFSET=); a file name with a directory of its own passes the access policy first.
#include "control/reference_members.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "control/krtcustom_ctrl.h"
#include "engine/attachments/attachment_requests.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"
#include "engine/display/view_record.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr int kNoSuchReference = -3;
constexpr int kLevelOutside = -1;
constexpr int kLastLevel = 63;
constexpr size_t kSearchPathLimit = 2000;

bool Bound(KrtcustomCtrl& c) {
  c.BindInstance();
  return c.IsFileOpen(c.instance_index()) != 0;
}

const Variant& Arg(Invocation& call, size_t index) {
  static const Variant missing = Variant::Missing();
  return call.arg_count() > index ? call.arg(index) : missing;
}

// The string a VARIANT holds, directly or by reference; false for any other type.
bool StringOf(const Variant& v, std::string* out) { return platform::VariantToString(v, out) == 0; }

// The 0-based reference a container names by its 1-based position, or by a file name (a text
// without leading digits); -1 for none.
int ResolveReferenceArgument(int instance, const Variant& v) {
  int index = platform::VariantToLong(v) - 1;
  std::string name;
  if (index < 0 && StringOf(v, &name)) index = ReferenceFileIterator(instance).FindByName(name);
  return index;
}

// A member on the reference the first argument names: -11 without a file, -3 for no such one.
using OnReference = std::function<Variant(ReferenceFileIterator&, Invocation&)>;
MemberBodies Selected(KrtcustomCtrl& c, OnReference body) {
  MemberBodies b;
  b.method_or_get = [&c, body](Invocation& call) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    ReferenceFileIterator it(c.instance_index());
    const int index = ResolveReferenceArgument(c.instance_index(), Arg(call, 0));
    if (index < 0 || index >= it.GetCount() || it.Select(index) != 0) return Variant::I4(kNoSuchReference);
    return body(it, call);
  };
  return b;
}

// The same, answering 0 whatever the iterator reports.
MemberBodies Done(KrtcustomCtrl& c, std::function<void(ReferenceFileIterator&, Invocation&)> act) {
  return Selected(c, [act](ReferenceFileIterator& it, Invocation& call) {
    act(it, call);
    return Variant::I4(0);
  });
}

// A text of the reference at the 1-based position; empty without a file or such a reference.
using TextReader = int (ReferenceFileIterator::*)(std::string*) const;
MemberBodies TextAt(KrtcustomCtrl& c, TextReader read) {
  MemberBodies b;
  b.method_or_get = [&c, read](Invocation& call) {
    std::string text;
    if (Bound(c)) {
      ReferenceFileIterator it(c.instance_index());
      const int index = platform::VariantToLong(Arg(call, 0)) - 1;
      if (index >= 0 && index < it.GetCount() && it.Select(index) == 0) (it.*read)(&text);
    }
    return Variant::Str(text);
  };
  return b;
}

// The 1-based index of the reference a name finds, 0 for none.
MemberBodies IndexBy(KrtcustomCtrl& c, int (ReferenceFileIterator::*find)(const std::string&)) {
  MemberBodies b;
  b.method_or_get = [&c, find](Invocation& call) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    std::string name;
    StringOf(Arg(call, 0), &name);
    ReferenceFileIterator it(c.instance_index());
    return Variant::I4((it.*find)(name) + 1);
  };
  return b;
}

// ReferenceFileAttachSession (write 0) and ReferenceFileAttach (write 1).
MemberBodies Attach(KrtcustomCtrl& c, int write) {
  MemberBodies b;
  b.method_or_get = [&c, write](Invocation& call) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    std::string text;
    if (!StringOf(Arg(call, 0), &text)) return Variant::I4(kNoFileOpen);
    // The next paint draws the view again, the new reference with it.
    InstanceRecord* r = GetInstanceRecord(c.instance_index());
    if (r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance && r->Views[static_cast<size_t>(r->CurrentView)])
      r->Views[static_cast<size_t>(r->CurrentView)]->ClearDisplayList();
    const ReferenceText parsed = ParseReferenceText(text.c_str());
    // A bare name is looked up beside the open design, which the policy allows already.
    if (!parsed.file.empty() && !IsReferenceUrl(parsed.file) && !GetDirectoryPart(parsed.file).empty() &&
        !c.AllowPath(parsed.file))
      return Variant::I4(kReferenceCannotRead);
    return Variant::I4(AttachReferenceFromText(c.instance_index(), text.c_str(), write));
  };
  return b;
}

// ReferenceFileDetachSession (delete 0) and ReferenceFileDetach (delete 1).
MemberBodies Detach(KrtcustomCtrl& c, int delete_element) {
  return Selected(c, [&c, delete_element](ReferenceFileIterator&, Invocation& call) {
    const int index = ResolveReferenceArgument(c.instance_index(), Arg(call, 0));
    DetachReferenceByIndex(index + 1, c.instance_index(), delete_element);
    return Variant::I4(0);
  });
}

MemberBodies DetachAll(KrtcustomCtrl& c, int delete_element) {
  MemberBodies b;
  b.method_or_get = [&c, delete_element](Invocation&) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    const int count = ReferenceFileIterator(c.instance_index()).GetCount();
    for (int n = 0; n < count; ++n) DetachReferenceByIndex(1, c.instance_index(), delete_element);
    return Variant::I4(0);
  };
  return b;
}

MemberBodies LevelSwitch(KrtcustomCtrl& c, int on) {
  return Done(c, [on](ReferenceFileIterator& it, Invocation& call) {
    it.SetLevelOnOff(platform::VariantToLong(Arg(call, 1)), on);
  });
}

}  // namespace

MemberBodies ReferenceMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  KrtcustomCtrl& c = control;
  if (name == "ReferenceFileAttachSession") return Attach(c, 0);
  if (name == "ReferenceFileAttach") return Attach(c, 1);
  if (name == "ReferenceFileDetachSession") return Detach(c, 0);
  if (name == "ReferenceFileDetach") return Detach(c, 1);
  if (name == "ReferenceFileDetachAllSession") return DetachAll(c, 0);
  if (name == "ReferenceFileDetachAll") return DetachAll(c, 1);
  if (name == "ReferenceFileGetNumberOf") {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) {
      if (!Bound(c)) return Variant::I4(kNoFileOpen);
      return Variant::I4(ReferenceFileIterator(c.instance_index()).GetCount());
    };
    return b;
  }
  if (name == "ReferenceFileGetIndexByName") return IndexBy(c, &ReferenceFileIterator::FindByName);
  if (name == "ReferenceFileGetIndexByLogical") return IndexBy(c, &ReferenceFileIterator::FindByLogical);
  if (name == "ReferenceFileGetFileName") return TextAt(c, &ReferenceFileIterator::GetFileName);
  if (name == "ReferenceFileGetLogical") return TextAt(c, &ReferenceFileIterator::GetLogical);
  if (name == "ReferenceFileGetDescription") return TextAt(c, &ReferenceFileIterator::GetDescription);
  if (name == "ReferenceFileOn") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.SetOnOff(1); });
  if (name == "ReferenceFileOff") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.SetOnOff(0); });
  if (name == "ReferenceFileOnOffStatus")
    return Selected(c, [](ReferenceFileIterator& it, Invocation&) { return Variant::I4(it.GetOnOffStatus()); });
  if (name == "ReferenceFileLocateOn")
    return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.SetLocateOnOff(1); });
  if (name == "ReferenceFileLocateOff")
    return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.SetLocateOnOff(0); });
  if (name == "ReferenceFileLocateOnOffStatus")
    return Selected(c, [](ReferenceFileIterator& it, Invocation&) { return Variant::I4(it.GetLocateOnOffStatus()); });
  if (name == "ReferenceFileGetNestDepth")
    return Selected(c, [](ReferenceFileIterator& it, Invocation&) { return Variant::I4(it.GetNestDepth()); });
  if (name == "ReferenceFileGetXrefType")
    return Selected(c, [](ReferenceFileIterator& it, Invocation&) { return Variant::I4(it.GetXrefType()); });
  if (name == "ReferenceFileSetLevelOn") return LevelSwitch(c, 1);
  if (name == "ReferenceFileSetLevelOff") return LevelSwitch(c, 0);
  if (name == "ReferenceFileLevelOnOffStatus")
    return Selected(c, [](ReferenceFileIterator& it, Invocation& call) {
      const int level = platform::VariantToLong(Arg(call, 1));
      return Variant::I4(level < 0 || level > kLastLevel ? kLevelOutside : it.GetLevelOnOff(level));
    });
  if (name == "ReferenceFileFit") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Fit(); });
  if (name == "ReferenceFileRedraw") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Redraw(); });
  if (name == "ReferenceFileReload") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Reload(); });
  if (name == "ReferenceFileErase") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Erase(); });
  if (name == "ReferenceFileSetLevels")
    return Selected(c, [](ReferenceFileIterator& it, Invocation& call) {
      std::string levels;
      if (!StringOf(Arg(call, 1), &levels)) return Variant::I4(-1);
      std::transform(levels.begin(), levels.end(), levels.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      it.SetLevels(levels);
      return Variant::I4(0);
    });
  if (name == "ReferenceFileSetPath") {
    MemberBodies b;
    b.method_or_get = [&c](Invocation& call) {
      std::string path;
      StringOf(Arg(call, 0), &path);
      if (path.size() > kSearchPathLimit) path.resize(kSearchPathLimit);
      // The locator opens what it finds along these directories, so each must be one the
      // script may read.
      for (size_t from = 0; from <= path.size();) {
        const size_t end = std::min(path.find(';', from), path.size());
        const std::string entry = path.substr(from, end - from);
        if (!entry.empty() && !c.AllowPath(entry)) return Variant::I4(kNoSuchReference);
        from = end + 1;
      }
      Engine().dialogs.options.ReferenceSearchPath = path;
      return Variant::I4(0);
    };
    return b;
  }
  if (name == "ReferenceFileGetLevels") {
    MemberBodies b;
    b.method_or_get = [&c](Invocation& call) {
      std::string levels;
      if (Bound(c)) {
        ReferenceFileIterator it(c.instance_index());
        const int index = ResolveReferenceArgument(c.instance_index(), Arg(call, 0));
        if (index >= 0 && index < it.GetCount() && it.Select(index) == 0) it.GetLevels(&levels);
      }
      return Variant::Str(levels);
    };
    return b;
  }
  return MemberBodies{};
}

}  // namespace krt::control
