// Reference members: the text names the reference (a file name, or keys such as FILE=, LOGICAL=
// and XYZOFFSET=); a file name with a directory of its own passes the access policy first.
#include "control/reference_members.h"

#include "control/krtcustom_ctrl.h"
#include "engine/attachments/reference_attach.h"
#include "engine/attachments/reference_iterator.h"
#include "engine/core/result_codes.h"
#include "engine/core/text_util.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

bool Bound(KrtcustomCtrl& c) {
  c.BindInstance();
  return c.IsFileOpen(c.instance_index()) != 0;
}

// ReferenceFileAttachSession (write 0) and ReferenceFileAttach (write 1).
MemberBodies Attach(KrtcustomCtrl& c, int write) {
  MemberBodies b;
  b.method_or_get = [&c, write](Invocation& call) {
    if (!Bound(c)) return Variant::I4(kNoFileOpen);
    const platform::Bstr* given = call.arg(0).str();
    const std::string text = given ? given->ToUtf8() : "";
    const ReferenceText parsed = ParseReferenceText(text.c_str());
    // A bare name is looked up beside the open design, which the policy allows already.
    if (!parsed.file.empty() && !IsReferenceUrl(parsed.file) && !GetDirectoryPart(parsed.file).empty() &&
        !c.AllowPath(parsed.file))
      return Variant::I4(kReferenceCannotRead);
    return Variant::I4(AttachReferenceFromText(c.instance_index(), text.c_str(), write));
  };
  return b;
}

}  // namespace

MemberBodies ReferenceMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  if (name == "ReferenceFileAttachSession") return Attach(control, 0);
  if (name == "ReferenceFileAttach") return Attach(control, 1);
  if (name == "ReferenceFileGetNumberOf") {
    MemberBodies b;
    b.method_or_get = [&control](Invocation&) {
      if (!Bound(control)) return Variant::I4(kNoFileOpen);
      return Variant::I4(ReferenceFileIterator(control.instance_index()).GetCount());
    };
    return b;
  }
  return MemberBodies{};
}

}  // namespace krt::control
