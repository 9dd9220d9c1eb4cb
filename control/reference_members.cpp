// Reference members: the text names the reference (a file name, or keys such as FILE=, LOGICAL=
// and XYZOFFSET=); a file name with a directory of its own passes the access policy first.
#include "control/reference_members.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <span>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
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

// Answered when the first argument names no reference; changing a name and setting the search path
// answer it too when they refuse their argument.
constexpr int kNoSuchReference = -3;
constexpr int kLevelOutside = -1;
constexpr size_t kSearchPathLimit = 2000;
// The longest file name an attachment may be renamed to.
constexpr size_t kNewNameLimit = 127;

// Raised as the error's description by PointOrRaise. The first is shared by ReferenceFileScale and
// ReferenceFileMove, whose first point is read from the same place.
constexpr char kFromPointText[] = "could not obtain from point from first parameter 1";
constexpr char kToPointText[] = "could not obtain to point from second parameter 1";
constexpr char kScaleText[] = "could not obtain the scale from second parameter 1";

// The 0-based reference a container names by its 1-based position, or by a file name (a text
// without leading digits); -1 for none.
int ResolveReferenceArgument(int instance, const Variant& v) {
  // A position wins over a name: "3" gives index 2 without a lookup, and so does a file name that
  // starts with the digit 3. Only a value that converts to 0 or less is tried as a name. A plain
  // number of 0 or less stays negative, not always exactly -1, so callers must test for index < 0.
  int index = platform::VariantToLong(v) - 1;
  std::string name;
  if (index < 0 && StringArgument(v, &name)) index = ReferenceFileIterator(instance).FindByName(name);
  return index;
}

// A member on the reference the first argument names: -11 without a file, -3 for no such one.
using OnReference = std::function<Variant(ReferenceFileIterator&, Invocation&)>;
// Every body built here runs with its reference already selected, so it can call the iterator's
// members directly and needs no checks of its own on the file or the index.
MemberBodies Selected(KrtcustomCtrl& c, OnReference body) {
  MemberBodies b;
  // The body is captured by value because the stored function runs long after this call has
  // returned; the control is captured by reference and must outlive it.
  b.method_or_get = [&c, body](Invocation& call) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    // A fresh iterator for each call, so neither a selection nor a count is carried over from an
    // earlier call, when other references may have been attached.
    ReferenceFileIterator it(c.instance_index());
    const int index = ResolveReferenceArgument(c.instance_index(), ArgumentAt(call, 0));
    // The range is tested before Select, so Select is never handed a negative index or one past
    // the end.
    if (index < 0 || index >= it.GetCount() || it.Select(index) != 0) return Variant::I4(kNoSuchReference);
    return body(it, call);
  };
  return b;
}

// The same, answering 0 whatever the iterator reports.
MemberBodies Done(KrtcustomCtrl& c, std::function<void(ReferenceFileIterator&, Invocation&)> act) {
  // Only what the act reports is dropped. The -11 and -3 of Selected still reach the caller, so 0
  // means that the reference was found and the act was run on it.
  return Selected(c, [act](ReferenceFileIterator& it, Invocation& call) {
    act(it, call);
    return Variant::I4(0);
  });
}

// A text of the reference at the 1-based position; empty without a file or such a reference.
using TextReader = int (ReferenceFileIterator::*)(std::string*) const;
MemberBodies TextAt(KrtcustomCtrl& c, TextReader read) {
  MemberBodies b;
  // The result is a text, so a failure has no code of its own: a missing file, a bad position and
  // a reference with an empty text all look alike to the script. Unlike Selected, this takes a
  // position only and never looks a name up.
  b.method_or_get = [&c, read](Invocation& call) {
    std::string text;
    if (BindWithFile(c)) {
      ReferenceFileIterator it(c.instance_index());
      const int index = platform::VariantToLong(ArgumentAt(call, 0)) - 1;
      if (index >= 0 && index < it.GetCount() && it.Select(index) == 0) (it.*read)(&text);
    }
    return Variant::Str(text);
  };
  return b;
}

// The 1-based index of the reference a name finds, 0 for none.
MemberBodies IndexBy(KrtcustomCtrl& c, int (ReferenceFileIterator::*find)(const std::string&)) {
  MemberBodies b;
  // The searches answer a 0-based index or -1, so adding 1 gives both the position and the 0 for
  // none: index 4 becomes 5, and -1 becomes 0. An argument that holds no text is searched for as
  // an empty name.
  b.method_or_get = [&c, find](Invocation& call) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    std::string name;
    StringArgument(ArgumentAt(call, 0), &name);
    ReferenceFileIterator it(c.instance_index());
    return Variant::I4((it.*find)(name) + 1);
  };
  return b;
}

// ReferenceFileAttachSession (write 0) and ReferenceFileAttach (write 1).
MemberBodies Attach(KrtcustomCtrl& c, int write) {
  MemberBodies b;
  b.method_or_get = [&c, write](Invocation& call) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    std::string text;
    // An argument that is not a text gets the same code as a missing file.
    if (!StringArgument(ArgumentAt(call, 0), &text)) return Variant::I4(kNoFileOpen);
    // The next paint draws the view again, the new reference with it.
    if (ViewRecord* v = ControlCurrentView(c)) v->ClearDisplayList();
    // Parsed here only to learn which file the text names, so that the policy is asked before
    // anything is attached. The attach itself gets the whole text, with its other keys.
    const ReferenceText parsed = ParseReferenceText(text.c_str());
    if (!parsed.file.empty() && !IsReferenceUrl(parsed.file) && !AllowAttachmentName(c, parsed.file))
      return Variant::I4(kReferenceCannotRead);
    return Variant::I4(AttachReferenceFromText(c.instance_index(), text.c_str(), write));
  };
  return b;
}

// ReferenceFileDetachSession (delete 0) and ReferenceFileDetach (delete 1).
MemberBodies Detach(KrtcustomCtrl& c, int delete_element) {
  // Selected has already turned away a bad argument, but it does not pass the index on, so the
  // argument is resolved a second time. The detach counts from 1: position 2 resolves to index 1
  // and is handed over as 2. Its result is not reported.
  return Selected(c, [&c, delete_element](ReferenceFileIterator&, Invocation& call) {
    const int index = ResolveReferenceArgument(c.instance_index(), ArgumentAt(call, 0));
    DetachReferenceByIndex(index + 1, c.instance_index(), delete_element);
    return Variant::I4(0);
  });
}

// Detaches every reference of the open file, with the same delete switch as Detach.
MemberBodies DetachAll(KrtcustomCtrl& c, int delete_element) {
  MemberBodies b;
  b.method_or_get = [&c, delete_element](Invocation&) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    const int count = ReferenceFileIterator(c.instance_index()).GetCount();
    // Position 1 is detached each time because the references behind it move up: with three
    // attached, the calls are 1, 1, 1, where 1, 2, 3 would step over the second. The count is
    // taken once beforehand, so the loop ends even if a detach leaves its reference in place.
    for (int n = 0; n < count; ++n) DetachReferenceByIndex(1, c.instance_index(), delete_element);
    return Variant::I4(0);
  };
  return b;
}

// Switches the level named by the second argument, on for 1 and off for 0. The level number goes
// to the iterator as given, and the answer is 0 whatever becomes of it.
MemberBodies LevelSwitch(KrtcustomCtrl& c, int on) {
  return Done(c, [on](ReferenceFileIterator& it, Invocation& call) {
    it.SetLevelOnOff(platform::VariantToLong(ArgumentAt(call, 1)), on);
  });
}

// The clip argument's points: numinarray (the third argument) points of two numbers. A count the
// clip table cannot hold is refused once the points it could hold have been read.
int ClipPoints(KrtcustomCtrl& c, Invocation& call, std::vector<Point3d>* points) {
  // A negative count is taken as 0, which leaves an empty list.
  const int count = std::max(platform::VariantToLong(ArgumentAt(call, 2)), 0);
  // The script's count is capped before it sizes the list, so a huge number cannot force a huge
  // allocation. With a count of kMaxClipVertices + 10, room is made for kMaxClipVertices + 1
  // points.
  points->assign(static_cast<size_t>(std::min(count, kMaxClipVertices + 1)), Point3d{});
  // A conversion failure is reported ahead of too many vertices, so a bad array gives its own code
  // even when the count is too large as well.
  if (int rc = ReadPointArgument(c, call, 1, platform::kPoints2d, *points); rc != 0) return rc;
  return count > kMaxClipVertices ? kRefTooManyVertices : 0;
}

// ReferenceFileSetClipMask and ReferenceFileSetClipBoundary.
MemberBodies SetClip(KrtcustomCtrl& c, int (ReferenceFileIterator::*store)(const Point3d*, int)) {
  return Selected(c, [&c, store](ReferenceFileIterator& it, Invocation& call) {
    std::vector<Point3d> points;
    // After this check the list holds exactly the count the script gave, within the table's limit;
    // nothing has been stored on the reference if it fails.
    if (int rc = ClipPoints(c, call, &points); rc != 0) return Variant::I4(rc);
    return Variant::I4((it.*store)(points.data(), static_cast<int>(points.size())));
  });
}

// The vertices into the second argument's array and the double buffer: 3 x their count.
Variant ClipInto(KrtcustomCtrl& c, Invocation& call, int rc, const std::vector<Point3d>& points) {
  // On a failure the iterator's code goes out and the script's array is left untouched.
  if (rc != 0) return Variant::I4(rc);
  WritePointArgument(c, call, 1, points);
  // Counts numbers, not vertices: a boundary of 5 vertices answers 15.
  return Variant::I4(3 * static_cast<int32_t>(points.size()));
}

// One point of the design's dimension from the argument, or the conversion's code after raising
// the text that names it.
int PointOrRaise(KrtcustomCtrl& c, Invocation& call, size_t arg, Point3d* point, const char* text) {
  // Starts at -1 so that only a count of 0 actually reported by the reader is taken as an empty
  // argument below.
  int found = -1;
  int rc = ReadPointArgument(c, call, arg, DesignPointDimension(c), std::span(point, 1), &found);
  // A text without a number is no point either.
  if (rc == 0 && found == 0) rc = platform::kConvertArrayTooSmall;
  // The script gets a raised error as well as the returned code. Callers must return at once on a
  // nonzero code, since the point is then not usable.
  if (rc != 0) call.errors().Raise(platform::kBadArgumentError, text);
  return rc;
}

}  // namespace

// Copies the property into the view that is current at the moment of the call; other views keep
// their own setting. Without an open file or a current view nothing is changed.
void ApplyReferenceClipDisable(KrtcustomCtrl& c) {
  if (!BindWithFile(c)) return;
  if (ViewRecord* v = ControlCurrentView(c)) v->ReferenceClipOff = c.properties().ReferenceFileClipDisable ? 1 : 0;
}

// Builds the body for one member name and runs nothing yet: files, arguments and references are
// looked at when the body is called. Names are compared exactly, including case. Each body refers
// to the control, so it must not be used after the control is gone.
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
      if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
      return Variant::I4(ReferenceFileIterator(c.instance_index()).GetCount());
    };
    return b;
  }
  // Both searches share one body; the member pointer decides whether file names or logical names
  // are compared.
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
      // A negative level is answered here and never reaches the iterator; the upper end is left to
      // the reference.
      const int level = platform::VariantToLong(ArgumentAt(call, 1));
      // The reference says how far its levels run: 63 for an older-format design, 320 for V8.
      return Variant::I4(level < 0 ? kLevelOutside : it.GetLevelOnOff(level));
    });
  if (name == "ReferenceFileFit") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Fit(); });
  if (name == "ReferenceFileRedraw") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Redraw(); });
  if (name == "ReferenceFileReload") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Reload(); });
  if (name == "ReferenceFileErase") return Done(c, [](ReferenceFileIterator& it, Invocation&) { it.Erase(); });
  if (name == "ReferenceFileSetLevels")
    return Selected(c, [](ReferenceFileIterator& it, Invocation& call) {
      std::string levels;
      // Tells a missing text apart from a list that was handed on, which answers 0.
      if (!StringArgument(ArgumentAt(call, 1), &levels)) return Variant::I4(-1);
      // The list is upper-cased before it is handed over, so the case the script writes it in
      // makes no difference. The lambda takes an unsigned char because toupper is undefined for
      // negative values, which a plain char above 127 can be.
      std::transform(levels.begin(), levels.end(), levels.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      it.SetLevels(levels);
      return Variant::I4(0);
    });
  if (name == "ReferenceFileSetClipMask") return SetClip(c, &ReferenceFileIterator::AddClipMask);
  if (name == "ReferenceFileSetClipBoundary") return SetClip(c, &ReferenceFileIterator::SetClipBoundary);
  if (name == "ReferenceFileDeleteClipMask")
    return Selected(c, [](ReferenceFileIterator& it, Invocation& call) {
      return Variant::I4(it.DeleteClipMask(platform::VariantToLong(ArgumentAt(call, 1))));
    });
  if (name == "ReferenceFileGetNumClipMasks")
    return Selected(c, [](ReferenceFileIterator& it, Invocation&) { return Variant::I4(it.GetClipMaskCount()); });
  if (name == "ReferenceFileGetClipMask")
    return Selected(c, [&c](ReferenceFileIterator& it, Invocation& call) {
      std::vector<Point3d> points;
      // The mask's number is the third argument, since the second is the array that receives the
      // vertices.
      const int rc = it.GetClipMask(&points, platform::VariantToLong(ArgumentAt(call, 2)));
      return ClipInto(c, call, rc, points);
    });
  if (name == "ReferenceFileGetClipBoundary")
    return Selected(c, [&c](ReferenceFileIterator& it, Invocation& call) {
      std::vector<Point3d> points;
      const int rc = it.GetClipBoundary(&points);
      return ClipInto(c, call, rc, points);
    });
  if (name == "ReferenceFileScale")
    return Selected(c, [&c](ReferenceFileIterator& it, Invocation& call) {
      // The scale is read like a point, through the same conversion, but only its first number
      // counts: a third argument of 2, 5 scales by 2. Both arguments are read before the reference
      // is touched, so a bad one leaves it as it was.
      Point3d base, scale;
      if (int rc = PointOrRaise(c, call, 1, &base, kFromPointText); rc != 0) return Variant::I4(rc);
      if (int rc = PointOrRaise(c, call, 2, &scale, kScaleText); rc != 0) return Variant::I4(rc);
      it.Scale(base, scale.x);
      return Variant::I4(0);
    });
  if (name == "ReferenceFileMove")
    return Selected(c, [&c](ReferenceFileIterator& it, Invocation& call) {
      // Both points must convert before the move starts, so a bad second point cannot leave the
      // reference half moved. The two texts tell the script which of them failed.
      Point3d from, to;
      if (int rc = PointOrRaise(c, call, 1, &from, kFromPointText); rc != 0) return Variant::I4(rc);
      if (int rc = PointOrRaise(c, call, 2, &to, kToPointText); rc != 0) return Variant::I4(rc);
      it.Move(from, to);
      return Variant::I4(0);
    });
  if (name == "ReferenceFileChangeName")
    return Selected(c, [&c](ReferenceFileIterator& it, Invocation& call) {
      // Declared outside the calls that fill them, so the texts live until the rewrite has
      // finished with the pointers.
      std::string file, logical, description;
      // Null when no new file name is given; the length and policy checks then do not apply, and
      // the logical name or description can be changed alone. A name of 127 characters passes the
      // length check, one of 128 is refused.
      const char* new_file = GivenText(call, 1, &file);
      // The load pass opens the new name.
      if (new_file && (file.size() > kNewNameLimit || !AllowAttachmentName(c, file)))
        return Variant::I4(kNoSuchReference);
      return Variant::I4(it.RewriteAttachment(new_file, GivenText(call, 2, &logical), GivenText(call, 3, &description),
                                              nullptr, nullptr, nullptr, 0, 0, 0, 0));
    });
  if (name == "ReferenceFileSetPath") {
    MemberBodies b;
    // Needs no open file: the path is kept in the engine's options and not under this control's
    // instance.
    b.method_or_get = [&c](Invocation& call) {
      std::string path;
      StringArgument(ArgumentAt(call, 0), &path);
      // Cut before the check, so the entries tested below are exactly those that get stored,
      // including a last one shortened by the cut.
      if (path.size() > kSearchPathLimit) path.resize(kSearchPathLimit);
      // The locator opens what it finds along these directories, so each must be one the
      // script may read.
      for (size_t from = 0; from <= path.size();) {
        // Without a further semicolon, find gives npos and the minimum turns it into the end of
        // the text. For "a;;b" the entries are "a", an empty one that is skipped, and "b"; from
        // then becomes 5, past the length of 4, and the loop ends. An empty path passes through
        // once and is stored, which clears the search path.
        const size_t end = std::min(path.find(';', from), path.size());
        const std::string entry = path.substr(from, end - from);
        // One refused directory refuses the whole path, and the path set before stays in force.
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
    // Written out instead of using Selected because the answer is a text: every failure gives an
    // empty one, not a code. The reference may be named by position or by file name, unlike in
    // TextAt.
    b.method_or_get = [&c](Invocation& call) {
      std::string levels;
      if (BindWithFile(c)) {
        ReferenceFileIterator it(c.instance_index());
        const int index = ResolveReferenceArgument(c.instance_index(), ArgumentAt(call, 0));
        if (index >= 0 && index < it.GetCount() && it.Select(index) == 0) it.GetLevels(&levels);
      }
      return Variant::Str(levels);
    };
    return b;
  }
  return MemberBodies{};
}

}  // namespace krt::control
