// The current element's members: the queries read the element the file's CurrentElement holds,
// the changes run it through the engine's edit road (erase, change, rewrite, journal, draw).
// Each binds the control's instance and answers -11 (an empty text, -11.0) without a file.
#include "control/current_element_members.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/file_access_policy.h"
#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_state.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/geometry/plane_points.h"
#include "engine/tools/tool_engine.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// Values refused before anything changes.
constexpr int32_t kStyleOutOfRange = -65;
// The refusal codes down to the graphic group's are handed to Ranged in the table of Find, which
// returns them before the element is touched. A script can tell by the code which attribute was
// out of range.
constexpr int32_t kWeightOutOfRange = -66;
constexpr int32_t kColourOutOfRange = -67;
constexpr int32_t kLevelOutOfRange = -68;
constexpr int32_t kFontOutOfRange = -69;
// Shared by the solid/hole and the lock status changes, which both accept only 0 or 1.
constexpr int32_t kFlagOutOfRange = -112;
constexpr int32_t kGraphicGroupOutOfRange = -161;
// Given when the second argument of NurbsGetKnotsCurrentElement is neither 0 nor 1.
constexpr int32_t kNoSuchKnots = -55;
// WriteToFileCurrentElement: the file cannot be opened, or writing is disabled.
constexpr int32_t kCannotOpenOutputFile = -8;
constexpr int32_t kWritesDisabled = -103;
// The words of the element window that ElementBuf addresses.
constexpr int kLastBufferWord = 768;
// The stroke for GetCoordinates when the script leaves the second argument out or passes an empty
// one.
constexpr double kDefaultStroke = 4.0;
// A longer output name is cut to this many characters, not refused.
constexpr size_t kOutputNameLimit = 260;
// The colour value of AreaFillCurrentElement that also shows the element highlighted.
constexpr int32_t kFillHighlighted = -3;
constexpr char kWorkFileMark[] = "***";
// Shared by Rotate, Move and Copy, which all read their origin from the first argument.
constexpr char kOriginText[] = "could not obtain origin from first parameter 1";
constexpr char kCopyPointText[] = "could not obtain point from second parameter 1";
constexpr char kMovePointText[] = "could not move point from second parameter 1";
constexpr char kScaleOriginText[] = "could not obtain scale origin from first parameter 1";
constexpr char kScaleText[] = "could not obtain scale from second parameter 1";

std::string Decimal(int value) { return std::to_string(value); }

// An argument that is absent or holds no text gives an empty text, so callers need no test of
// their own. WriteToFile relies on this: without a name it ends with kCannotOpenOutputFile.
std::string Text(Invocation& call, size_t index) {
  if (call.arg_count() <= index) return "";
  const platform::Bstr* s = call.arg(index).str();
  return s ? s->ToUtf8() : "";
}

// An absent argument counts as 0, and the member's range then decides what that means.
// ChangeLevelCurrentElement without an argument is refused with -68 because levels start at 1,
// while ChangeColorCurrentElement without one sets colour 0.
int32_t Long(Invocation& call, size_t index) {
  return call.arg_count() > index ? platform::VariantToLong(call.arg(index)) : 0;
}

// Same rule as Long: an absent argument is 0.0, which the size changes made with Sized pass on to
// the engine as it is.
double Double(Invocation& call, size_t index) {
  return call.arg_count() > index ? platform::VariantToDouble(call.arg(index)) : 0.0;
}

}  // namespace

// Find turns a member's name into bodies, and nearly all of them go through Method. On each call
// Method asks ElementOf for the element and either gives the prepared answer for no open file or
// runs the member's Body with the control, the element and the call. The Body reads its arguments
// with the helpers above, calls the element and turns its code into a Variant. The bodies hold the
// control by reference and the element not at all.
struct CurrentElementMembers {
  using Body = std::function<Variant(KrtcustomCtrl&, CurrentElement&, Invocation&)>;

  // Bound, with the answer for no open file.
  static MemberBodies Method(KrtcustomCtrl& c, Variant without_file, Body body) {
    MemberBodies b;
    b.method_or_get = [&c, without_file, body](Invocation& call) {
      // The element is looked up on every call and not when the bodies are built, because the
      // script may open, close or switch the file between two calls. The Body may therefore rely
      // on an open file and a non-null element.
      CurrentElement* e = ElementOf(c);
      return e ? body(c, *e, call) : without_file;
    };
    return b;
  }

  static CurrentElement* ElementOf(KrtcustomCtrl& c) {
    // The order counts: the binding comes first because both the open test and the record use the
    // instance index. The open test then keeps FileCurrentElement from being asked about an
    // instance without a file.
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return nullptr;
    return FileCurrentElement(GetInstanceRecord(c.instance_index()));
  }

  // Built anew for each conversion. It points at the errors of the running call, so it must not be
  // kept beyond that call, and it picks up All3D as it stands at this moment.
  static platform::ConversionContext Context(KrtcustomCtrl& c, Invocation& call) {
    platform::ConversionContext context;
    context.errors = &call.errors();
    context.all_3d = c.properties().All3D;
    return context;
  }

  // Points go into the caller's array, three values a point, and stay in the double buffer.
  static int PointsInto(KrtcustomCtrl& c, Invocation& call, size_t arg, const Point3d* points, int count) {
    // The points are laid out twice: as points for the caller's array and flat for the double
    // buffer, so two points leave six doubles in the order x, y, z, x, y, z.
    std::vector<platform::Point3> out;
    std::vector<double> kept;
    for (int i = 0; i < count; ++i) {
      out.push_back({points[i].x, points[i].y, points[i].z});
      kept.insert(kept.end(), {points[i].x, points[i].y, points[i].z});
    }
    // The buffer is filled before the conversion, so the values can still be read from it when the
    // caller's argument could not take the array.
    c.KeepDoubles(kept.data(), kept.size());
    platform::ConversionContext context = Context(c, call);
    return platform::PointsToVariantArray(context, call.arg(arg), out);
  }

  // Unlike PointsInto this leaves the double buffer alone, so after a matrix or B-spline query the
  // buffer still holds the points of an earlier call.
  static int DoublesInto(KrtcustomCtrl& c, Invocation& call, size_t arg, const double* values, size_t count) {
    platform::ConversionContext context = Context(c, call);
    return platform::DoublesToVariantArray(context, call.arg(arg), std::span<const double>(values, count));
  }

  // The point of an argument by the master's kind: two values a point in a 2D design unless
  // All3D is on. 0 or the conversion's code.
  static int PointOf(KrtcustomCtrl& c, Invocation& call, size_t arg, Point3d* out, bool always_3d = false) {
    if (call.arg_count() <= arg) return platform::kConvertNotHandled;
    const InstanceRecord* r = GetInstanceRecord(c.instance_index());
    // Without a record the design counts as 2D. A DWG drawing is treated like a 3D design below,
    // whatever All3D says.
    const int kind = r ? r->MasterKind : kKindDgn2d;
    const int dimension = always_3d                                  ? platform::kPointsAlways3d
                          : (kind == kKindDgn3d || kind == kKindDwg) ? platform::kPoints3d
                                                                     : platform::kPoints2d;
    platform::ConversionContext context = Context(c, call);
    platform::Point3 p;
    // The result is copied to the caller whether or not the conversion succeeded, so callers must
    // test the code before they use the point.
    const int rc = platform::VariantToPoints(context, dimension, call.arg(arg), std::span(&p, 1));
    *out = {p.x, p.y, p.z};
    return rc;
  }

  // Two points, or the conversion's code after raising the failed one's text.
  static int TwoPoints(KrtcustomCtrl& c, Invocation& call, Point3d* a, Point3d* b, const char* first_text,
                       const char* second_text) {
    // The second argument is not looked at once the first has failed, so one call raises at most
    // one of the two texts. The code is returned as well, and the callers hand it to the script as
    // the member's answer.
    if (int rc = PointOf(c, call, 0, a); rc != 0) {
      call.errors().Raise(platform::kBadArgumentError, first_text);
      return rc;
    }
    if (int rc = PointOf(c, call, 1, b); rc != 0) {
      call.errors().Raise(platform::kBadArgumentError, second_text);
      return rc;
    }
    return 0;
  }

  // ---- Queries --------------------------------------------------------------------------

  static Variant Coordinates(KrtcustomCtrl& c, CurrentElement& e, Invocation& call, bool reference) {
    // The default holds only for an argument left out or empty. A stroke of 0 that the script
    // passes itself goes to the element unchanged.
    double stroke = kDefaultStroke;
    if (call.arg_count() > 1 && !call.arg(1).is_missing() && !call.arg(1).is_empty())
      stroke = platform::VariantToDouble(call.arg(1));
    const Point3d* points = nullptr;
    const int count = e.GetCoordinates(&points, stroke);
    if (count < 0) return Variant::I4(3 * count);
    // The points belong to the element and are read-only here, while the reference transform works
    // in place. The copy lets them be changed without touching what the element holds.
    std::vector<Point3d> copy(points, points + count);
    // Only an element of a reference file is transformed. For one of the master file
    // GetRefCoordinatesCurrentElement gives the same points as GetCoordinatesCurrentElement.
    if (reference && e.IsReference()) {
      const InstanceRecord* r = GetInstanceRecord(c.instance_index());
      // The transform is bracketed: Begin has to come before Apply, and End must follow on every
      // path, so no early return belongs between them.
      e.BeginReferenceTransform();
      e.ApplyReferenceTransform(r ? r->MasterKind : kKindDgn2d, copy.data(), count);
      e.EndReferenceTransform();
    }
    PointsInto(c, call, 0, copy.data(), count);
    // The answer counts doubles, not points: five points give 15. The code of the array conversion
    // is not part of it.
    return Variant::I4(3 * count);
  }

  static Variant Range(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    double range[6] = {};
    const int rc = e.GetRange(range);
    if (rc != 0) return Variant::I4(rc);
    // The six values are two corners of three each, so the caller's array receives two points.
    // When GetRange fails, neither the array nor the double buffer is written.
    const Point3d corners[2] = {{range[0], range[1], range[2]}, {range[3], range[4], range[5]}};
    PointsInto(c, call, 0, corners, 2);
    return Variant::I4(0);
  }

  static Variant Origin(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    // The validity is tested separately because no result of GetOrigin is looked at. Without the
    // test an invalid element would go on to deliver a point.
    if (int rc = e.CheckValid(); rc != 0) return Variant::I4(rc);
    Point3d origin;
    e.GetOrigin(&origin);
    return Variant::I4(PointsInto(c, call, 0, &origin, 1));
  }

  static Variant Matrix(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    double matrix[9];
    if (int rc = e.GetTMatrix(matrix); rc != 0) return Variant::I4(rc);
    const int stored = DoublesInto(c, call, 0, matrix, 9);
    // Only a negative code is passed on. Any other result of the conversion becomes 0, so a script
    // can simply compare the answer with 0.
    return Variant::I4(stored < 0 ? stored : 0);
  }

  // The B-spline readers give their values' count, or the engine's or the array's code.
  static Variant BsplineValues(KrtcustomCtrl& c, Invocation& call, int rc,
                               const std::vector<double>& values) {
    // A code of the engine ends the call before the caller's array is touched. On success the size
    // of the vector is the answer, not rc, so the number always matches what was put into the
    // array.
    if (rc < 0) return Variant::I4(rc);
    const int stored = DoublesInto(c, call, 0, values.data(), values.size());
    return Variant::I4(stored < 0 ? stored : static_cast<int32_t>(values.size()));
  }

  static Variant NurbsInfo(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    double info[16] = {};
    const int count = e.NurbsGetInfo(info);
    // The vector is built before BsplineValues gets to test the count. With a code such as -1 the
    // end pointer would lie before the start, so it is held at 0 and the code itself travels on in
    // count. A positive count must not exceed the 16 places of info.
    return BsplineValues(c, call, count, std::vector<double>(info, info + std::max(count, 0)));
  }

  // One road for poles, weights and boundaries, which differ only in the element's method. The
  // script's second argument goes to that method unchecked, as 0 when it is absent.
  static Variant Nurbs(KrtcustomCtrl& c, CurrentElement& e, Invocation& call,
                       int (CurrentElement::*read)(std::vector<double>*, int)) {
    std::vector<double> values;
    const int rc = (e.*read)(&values, Long(call, 1));
    return BsplineValues(c, call, rc, values);
  }

  static Variant NurbsKnots(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    const int32_t v = Long(call, 1);
    // An absent argument is 0 and reads the first set of knots, 1 reads the second, and 2 is
    // refused with -55 before the element is asked.
    if (v != 0 && v != 1) return Variant::I4(kNoSuchKnots);
    std::vector<double> values;
    const int rc = v == 0 ? e.NurbsGetKnots(&values) : e.NurbsGetKnotsSecond(&values);
    return BsplineValues(c, call, rc, values);
  }

  // A negative code wins over the id. Otherwise the id is the answer, even when it is 0.
  static Variant AssocId(int rc, int32_t id) { return Variant::I4(rc < 0 ? rc : id); }

  // The type number comes from the script, not from the current element; the instance supplies
  // only the kind of file whose table is searched. Outside a DWG drawing an unknown number gives
  // whatever GetElementTypeName left in the name, which starts out empty.
  static std::string EntityName(KrtcustomCtrl& c, int type) {
    const InstanceRecord* r = GetInstanceRecord(c.instance_index());
    const int kind = r ? r->MasterKind : kKindDgn2d;
    std::string name;
    GetElementTypeName(c.instance_index(), kind, type, &name, nullptr);
    // A drawing's numbers outside its table are its lightweight polylines.
    if (kind == kKindDwg && name.empty()) name = "Lightweight Polyline";
    return name;
  }

  // ---- Changes --------------------------------------------------------------------------

  // An attribute change of a whole number inside lo..hi, refused with the code otherwise.
  static Body Ranged(int32_t lo, int32_t hi, int32_t refused, int (CurrentElement::*change)(int),
                     bool engine_result) {
    // Both bounds are allowed: with 1 to 63 a level of 63 goes through, while 0 and 64 give -68.
    // When engine_result is false, the script gets 0 for an accepted value whatever the engine
    // answered. In the table only ChangeFontCurrentElement passes the engine's code on.
    return [=](KrtcustomCtrl&, CurrentElement& e, Invocation& call) {
      const int32_t value = Long(call, 0);
      if (value < lo || value > hi) return Variant::I4(refused);
      const int rc = (e.*change)(value);
      return Variant::I4(engine_result ? rc : 0);
    };
  }

  // For text sizes, the spacing and the angle. There is no range test here, so the engine alone
  // judges the value and its code is the answer.
  static Body Sized(int (CurrentElement::*change)(double)) {
    return [=](KrtcustomCtrl&, CurrentElement& e, Invocation& call) {
      return Variant::I4((e.*change)(Double(call, 0)));
    };
  }

  static Variant Rotate(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    Point3d origin;
    if (int rc = PointOf(c, call, 0, &origin); rc != 0) {
      call.errors().Raise(platform::kBadArgumentError, kOriginText);
      return Variant::I4(rc);
    }
    // The angle is read without the conversion that Double makes: an argument that is absent or
    // yields no double turns the element by 0. It is normalized before the engine sees it.
    double angle = call.arg_count() > 1 ? call.arg(1).r8().value_or(0.0) : 0.0;
    NormalizeAngle360(&angle);
    return Variant::I4(e.Rotate(origin, angle));
  }

  // Both points must convert before the element is asked to move, so a bad second point leaves it
  // where it was. Copy follows the same steps with its own text for the second point.
  static Variant Move(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    Point3d base, to;
    if (int rc = TwoPoints(c, call, &base, &to, kOriginText, kMovePointText); rc != 0) return Variant::I4(rc);
    return Variant::I4(e.Move(base, to));
  }

  static Variant Copy(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    Point3d base, to;
    if (int rc = TwoPoints(c, call, &base, &to, kOriginText, kCopyPointText); rc != 0) return Variant::I4(rc);
    return Variant::I4(e.Copy(base, to));
  }

  // The factors travel as a point, so PointOf's rule for 2D and 3D designs applies to them too: in
  // a 2D design without All3D the second argument carries two factors, otherwise three.
  static Variant Scale(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    Point3d origin, factors;
    if (int rc = TwoPoints(c, call, &origin, &factors, kScaleOriginText, kScaleText); rc != 0)
      return Variant::I4(rc);
    return Variant::I4(e.Scale(origin, factors.x, factors.y, factors.z));
  }

  static Variant AreaFill(KrtcustomCtrl&, CurrentElement& e, Invocation& call) {
    const int32_t colour = Long(call, 0);
    DisplayParams params;
    params.ColorIndex = colour;
    // The colour index stays at -3 in this case. The flag and the RGB value are added to it, taken
    // from the display's highlight colour at the time of the call.
    if (colour == kFillHighlighted) {
      params.Flags |= display_flag::kUseRgb;
      params.Rgb = Engine().display.highlight_color;
    }
    // The second argument chooses the action: 0 here sets the fill, and
    // AreaFillRemoveCurrentElement passes 1. The script is answered 0 in either case.
    e.SetAreaFill(params, 0);
    return Variant::I4(0);
  }

  static Variant InsertVertex(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    Point3d point;
    // The new vertex always needs three values, even in a 2D design, unlike the points of Move or
    // Copy. A point that does not convert gives only its code, with no automation error raised.
    if (int rc = PointOf(c, call, 2, &point, true); rc != 0) return Variant::I4(rc);
    return Variant::I4(e.InsertVertex(Long(call, 0), Long(call, 1), point));
  }

  // The output file of WriteToFileCurrentElement by its script name: "***" the instance's
  // work file, the open design by any spelling the design itself, else the canonical path.
  // Writing asks the policy for that path (empty when refused); closing needs no leave.
  static std::string OutputName(KrtcustomCtrl& c, std::string name, bool* open_design, bool check_policy) {
    *open_design = false;
    // The cut comes first, so the mark, the comparison with the open design and the policy all
    // work on the same shortened name.
    if (name.size() > kOutputNameLimit) name.resize(kOutputNameLimit);
    // Any name that begins with the mark counts, so "***" and "***out" both mean the work file.
    // The instance number in the name keeps the work files of two instances apart. This returns
    // before the policy is asked.
    if (name.rfind(kWorkFileMark, 0) == 0) return kWorkFilePrefix + std::to_string(c.instance_index());
    const InstanceRecord* r = GetInstanceRecord(c.instance_index());
    const std::string canonical = FileAccessPolicy::Canonical(name);
    // A second record over the open design would write beneath the instance's own copy.
    if (r && !canonical.empty() && !IsWorkFileName(r->MasterFileName) &&
        canonical == FileAccessPolicy::Canonical(r->MasterFileName)) {
      *open_design = true;
      // The record's own spelling is returned rather than the script's, so that the later open is
      // asked for the name the instance already has open.
      return r->MasterFileName;
    }
    // For closing, a name that has no canonical form is used as the script gave it.
    if (!check_policy) return canonical.empty() ? name : canonical;
    std::string allowed;
    if (!c.AllowPath(name, &allowed)) return "";
    return allowed;
  }

  // Appends the current element to another file. The cheap refusals come first: no record, writing
  // disabled, an invalid element, a chain that does not load. Only then is a name worked out and a
  // file opened, so a call that cannot succeed creates no output file.
  static Variant WriteToFile(KrtcustomCtrl& c, CurrentElement& e, Invocation& call) {
    InstanceRecord* r = GetInstanceRecord(c.instance_index());
    if (!r) return Variant::I4(kNoFileOpen);
    if (r->DisableWrite) return Variant::I4(kWritesDisabled);
    if (int rc = e.CheckValid(); rc != 0) return Variant::I4(rc);
    // The chain is loaded here because AppendElementChain below writes the element's working
    // chain.
    if (int rc = e.LoadChain(); rc != 0) return Variant::I4(rc);
    bool open_design = false;
    const std::string name = OutputName(c, Text(call, 0), &open_design, true);
    if (name.empty()) return Variant::I4(kCannotOpenOutputFile);
    // The open call takes a writable character buffer. It is at least kMaxPath long and filled up
    // with zeros; the size plus one keeps a terminating zero even when the name is as long as
    // that.
    std::vector<char> spelling(name.begin(), name.end());
    spelling.resize(std::max<size_t>(spelling.size() + 1, kMaxPath), 0);
    FileBlock* file = nullptr;
    const int opened =
        OpenFileAndGetRecord(c.instance_index(), spelling.data(), kFileModeReadWrite, 0, 1, &file);
    // Reused and new are the two good outcomes, and a missing file block counts as a failure even
    // with one of them. Repeated calls with the same name can thus go on appending to a file that
    // is already open.
    if (!file || (opened != kOpenReused && opened != kOpenNew)) return Variant::I4(kCannotOpenOutputFile);
    // A work file whose end still stands at word 0 has nothing in it yet and is set up before the
    // first append. Later calls find a larger end and skip this, which keeps the elements written
    // before.
    if (IsWorkFileName(file->Name) && file->EndWord == 0) EmptyWorkFile(c.instance_index());
    // The append may write while the instance's own design is read-only; only for this once.
    const int32_t saved = r->AttachmentWriteEnabled;
    // The old value is put back right after the append and before its result is looked at. A
    // return placed between the two would leave writing enabled for the instance.
    r->AttachmentWriteEnabled = 1;
    const int32_t at = AppendElementChain(c.instance_index(), file, e.WorkingChain());
    r->AttachmentWriteEnabled = saved;
    // The append gives a position on success. The script sees only 0 for that, or the negative
    // code.
    return Variant::I4(at < 0 ? at : 0);
  }

  static Variant CloseOutput(KrtcustomCtrl& c, CurrentElement&, Invocation& call) {
    bool open_design = false;
    const std::string name = OutputName(c, Text(call, 0), &open_design, false);
    // The design stays open under its instance: the copies written into it need no closing.
    if (!open_design) CloseInstanceFiles(c.instance_index(), name.c_str(), 1);
    return Variant::I4(0);
  }

  // The word index of ElementBuf; outside the element window an automation error.
  static bool BufferIndex(Invocation& call, int32_t* index) {
    *index = Long(call, 0);
    // Both ends are allowed: 768 is accepted and 769 raises the error. An absent index is word 0.
    if (*index >= 0 && *index <= kLastBufferWord) return true;
    call.errors().RaiseSubscriptOutOfRange();
    return false;
  }

  // ElementBuf: word index of the element window.
  static MemberBodies ElementBuf(KrtcustomCtrl& c) {
    // Built by hand instead of through Method, because it has a setter and because its answer
    // without a file is a short 0 and not -11.
    MemberBodies b;
    b.method_or_get = [&c](Invocation& call) {
      int32_t index = 0;
      // The index is tested before the file, so a bad index raises the error even when no file is
      // open. A good index without a file or a valid element reads as 0.
      if (!BufferIndex(call, &index)) return Variant::I2(0);
      CurrentElement* e = ElementOf(c);
      if (!e || e->CheckFor() != 0) return Variant::I2(0);
      // The word is handed out as a signed short: 65535 reads as -1.
      return Variant::I2(static_cast<int16_t>(e->GetElementBufWord(index)));
    };
    b.put = [&c](Invocation& call) {
      int32_t index = 0;
      if (!BufferIndex(call, &index)) return Variant();
      CurrentElement* e = ElementOf(c);
      // A put without a file or a valid element does nothing and raises nothing. Setting words and
      // writing the buffer are separate steps: a script sets its words here and then calls
      // ElementBufWrite.
      if (e && e->CheckFor() == 0) e->SetElementBufWord(index, platform::VariantToLong(call.value()));
      return Variant();
    };
    return b;
  }

  // The members are sorted into three tables by the type of their answer, since that type also
  // fixes the answer without a file. A name should stand in one table only; the first one searched
  // would win.
  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    using E = CurrentElement;
    using K = KrtcustomCtrl;
    // Built once and shared by all controls, so the bodies take the control and the element as
    // parameters and capture neither. The three tables are only read after they are built.
    static const std::map<std::string, Body> longs = {
        {"GetCoordinatesCurrentElement",
         [](K& c, E& e, Invocation& call) { return Coordinates(c, e, call, false); }},
        {"GetRefCoordinatesCurrentElement",
         [](K& c, E& e, Invocation& call) { return Coordinates(c, e, call, true); }},
        {"GetRangeCurrentElement", Range},
        {"GetOriginCurrentElement", Origin},
        {"GetTMatrixCurrentElement", Matrix},
        {"VerticeGetNumOfCurrentElement",
         [](K&, E& e, Invocation&) { return Variant::I4(e.GetVertexCount()); }},
        {"GetGGCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.GetGraphicGroup()); }},
        {"GetNodeNumberCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.GetNodeNumber()); }},
        {"GetLockStatusCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.GetLockStatus()); }},
        {"GetSolidHoleCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.GetSolidHole()); }},
        {"EnterDataGetNumberOfFields",
         [](K&, E& e, Invocation&) { return Variant::I4(e.EnterDataGetNumberOfFields()); }},
        {"EnterDataGetLength",
         [](K&, E& e, Invocation& call) { return Variant::I4(e.EnterDataGetLength(Long(call, 0))); }},
        {"EnterDataGetTextJustification",
         [](K&, E& e, Invocation& call) {
           return Variant::I4(e.EnterDataGetTextJustification(Long(call, 0)));
         }},
        {"EnterDataGetStartPosition",
         [](K&, E& e, Invocation& call) { return Variant::I4(e.EnterDataGetStartPosition(Long(call, 0))); }},
        {"TagTextGetNumberOf", [](K&, E& e, Invocation&) { return Variant::I4(e.GetTagTextCount()); }},
        {"TagTextGetAssocIdCurrentElement",
         [](K&, E& e, Invocation&) {
           int32_t id = 0;
           const int rc = e.TagTextGetAssocId(&id);
           return AssocId(rc, id);
         }},
        {"GetAssocIdCurrentElement",
         [](K&, E& e, Invocation&) {
           int32_t id = 0;
           const int rc = e.GetAssocId(&id);
           return AssocId(rc, id);
         }},
        {"NurbsGetInfoCurrentElement", NurbsInfo},
        {"NurbsGetPolesCurrentElement",
         [](K& c, E& e, Invocation& call) { return Nurbs(c, e, call, &E::NurbsGetPoles); }},
        {"NurbsGetWeightsCurrentElement",
         [](K& c, E& e, Invocation& call) { return Nurbs(c, e, call, &E::NurbsGetWeights); }},
        {"NurbsGetKnotsCurrentElement", NurbsKnots},
        {"NurbsGetBoundaryCurrentElement",
         [](K& c, E& e, Invocation& call) { return Nurbs(c, e, call, &E::NurbsGetBoundary); }},
        // Changes.
        {"ChangeLevelCurrentElement", Ranged(1, 63, kLevelOutOfRange, &E::ChangeLevel, false)},
        {"ChangeColorCurrentElement", Ranged(0, 255, kColourOutOfRange, &E::ChangeColor, false)},
        {"ChangeWeightCurrentElement", Ranged(0, 31, kWeightOutOfRange, &E::ChangeWeight, false)},
        {"ChangeStyleCurrentElement", Ranged(0, 7, kStyleOutOfRange, &E::ChangeStyle, false)},
        // The group is a 16-bit word: 65536 would be written as 0.
        {"ChangeGGCurrentElement", Ranged(0, 65535, kGraphicGroupOutOfRange, &E::ChangeGraphicGroup, false)},
        {"ChangeSymbologyCurrentElement",
         [](K&, E& e, Invocation& call) {
           // No range is tested and the engine's result is not reported: the answer is 0 for any
           // value.
           e.ChangeSymbology(Long(call, 0));
           return Variant::I4(0);
         }},
        {"ChangeSolidHoleCurrentElement", Ranged(0, 1, kFlagOutOfRange, &E::ChangeSolidHole, false)},
        {"ChangeLockStatusCurrentElement", Ranged(0, 1, kFlagOutOfRange, &E::ChangeLockStatus, false)},
        {"ChangeFontCurrentElement", Ranged(0, 255, kFontOutOfRange, &E::ChangeFont, true)},
        {"ChangeJustifCurrentElement",
         [](K&, E& e, Invocation& call) { return Variant::I4(e.ChangeJustification(Long(call, 0))); }},
        {"ChangeJustifOrgCurrentElement",
         [](K&, E& e, Invocation& call) {
           return Variant::I4(e.ChangeJustificationKeepPosition(Long(call, 0)));
         }},
        {"ChangeTextHeightCurrentElement", Sized(&E::ChangeTextHeight)},
        {"ChangeTextWidthCurrentElement", Sized(&E::ChangeTextWidth)},
        {"ChangeTextSpacingCurrentElement", Sized(&E::ChangeTextSpacing)},
        {"ChangeAngleCurrentElement", Sized(&E::ChangeAngle)},
        {"RotateCurrentElement", Rotate},
        {"MoveCurrentElement", Move},
        {"CopyCurrentElement", Copy},
        {"ScaleCurrentElement", Scale},
        {"ReverseCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.Reverse()); }},
        {"DropCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.Drop()); }},
        {"DeleteCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.Delete()); }},
        {"HatchCurrentElement", [](K&, E& e, Invocation&) { return Variant::I4(e.Hatch()); }},
        {"AreaFillCurrentElement", AreaFill},
        {"AreaFillRemoveCurrentElement",
         [](K&, E& e, Invocation&) {
           e.SetAreaFill(DisplayParams{}, 1);
           return Variant::I4(0);
         }},
        {"AreaFillGetCurrentElement",
         [](K&, E& e, Invocation&) {
           // The two values are asked for only because the element's method fills them. The script
           // receives the method's return value alone.
           int found = 0, colour = 0;
           return Variant::I4(e.GetAreaFill(&found, &colour));
         }},
        {"TextEditCurrentElement",
         [](K&, E& e, Invocation& call) { return Variant::I4(e.TextEdit(Text(call, 0).c_str())); }},
        {"EnterDataFillCurrentElement",
         [](K&, E& e, Invocation& call) {
           return Variant::I4(e.EnterDataFill(Long(call, 0), Text(call, 1).c_str()));
         }},
        {"VerticeDeleteCurrentElement",
         [](K&, E& e, Invocation& call) { return Variant::I4(e.DeleteVertex(Long(call, 0))); }},
        {"VerticeInsertCurrentElement", InsertVertex},
        {"ElementBufWrite", [](K&, E& e, Invocation&) { return Variant::I4(e.WriteElementBuffer()); }},
        {"WriteToFileCurrentElement", WriteToFile},
        {"WriteToFileCloseFile", CloseOutput},
    };
    using TextBody = std::function<std::string(K&, E&, Invocation&)>;
    // These answers are texts even where the value is a number. They cannot carry a separate error
    // code, so an empty text stands for no open file.
    static const std::map<std::string, TextBody> texts = {
        {"GetElementTypeCurrentElement", [](K&, E& e, Invocation&) { return Decimal(e.GetType()); }},
        {"GetLevelCurrentElement",
         [](K&, E& e, Invocation&) {
           // The answer depends on the element's file kind: a DWG drawing gives the level's name,
           // the others the number as text. A script must not take the result for a number in
           // general.
           if (e.GetFileKind() != kKindDwg) return Decimal(e.GetLevel());
           // ReadText supplies the buffer and its size to the callback. The lambda may hold the
           // element by reference because it is used up within this call.
           return ReadText([&e](char* out, int size) { return e.GetLevelName(out, size); });
         }},
        {"GetColorCurrentElement", [](K&, E& e, Invocation&) { return Decimal(e.GetColor()); }},
        {"GetWeightCurrentElement", [](K&, E& e, Invocation&) { return Decimal(e.GetWeight()); }},
        {"GetStyleCurrentElement",
         [](K&, E& e, Invocation&) {
           return ReadText([&e](char* out, int size) { return e.GetStyleText(out, size); });
         }},
        {"GetFontCurrentElement",
         [](K&, E& e, Invocation&) {
           return ReadText([&e](char* out, int size) { return e.GetFontText(out, size); });
         }},
        {"GetJustificationCurrentElement",
         [](K&, E& e, Invocation&) { return Decimal(e.GetJustification()); }},
        {"GetCellNameCurrentElement",
         [](K&, E& e, Invocation&) {
           return ReadText([&e](char* out, int size) { return e.GetCellName(out, size); });
         }},
        {"GetCellDescripCurrentElement",
         [](K&, E& e, Invocation&) {
           return ReadText([&e](char* out, int size) { return e.GetCellDescription(out, size); });
         }},
        {"TextExtractCurrentElement",
         [](K&, E& e, Invocation&) {
           return ReadText([&e](char* out, int size) { return e.ExtractText(out, size, 0); });
         }},
        {"EnterDataGetTextString",
         [](K&, E& e, Invocation& call) {
           // The number is read from the call first, so the lambda captures a plain value and the
           // argument is converted only once.
           const int32_t field = Long(call, 0);
           return ReadText(
               [&e, field](char* out, int size) { return e.EnterDataGetTextString(field, out, size); });
         }},
        {"TagTextExtractCurrentElement",
         [](K&, E& e, Invocation& call) {
           const int32_t index = Long(call, 0);
           return ReadText([&e, index](char* out, int size) { return e.ExtractTagText(index, out, size); });
         }},
        {"GetEntityName", [](K& c, E&, Invocation& call) { return EntityName(c, Long(call, 0)); }},
    };
    using DoubleGetter = double (CurrentElement::*)() const;
    // Plain getters without arguments or error codes: the script gets the element's value as it
    // is, and only the lack of a file is reported, as -11.0.
    static const std::map<std::string, DoubleGetter> doubles = {
        {"GetAngleCurrentElement", &E::GetAngle},
        {"GetAngleXCurrentElement", &E::GetAngleX},
        {"GetAngleYCurrentElement", &E::GetAngleY},
        {"GetScaleXCurrentElement", &E::GetScaleX},
        {"GetScaleYCurrentElement", &E::GetScaleY},
        {"GetScaleZCurrentElement", &E::GetScaleZ},
        {"GetSweepAngleCurrentElement", &E::GetSweepAngle},
        {"GetStartAngleCurrentElement", &E::GetStartAngle},
        {"GetRotationAngleCurrentElement", &E::GetRotationAngle},
        {"GetMajorAxisCurrentElement", &E::GetMajorAxis},
        {"GetMinorAxisCurrentElement", &E::GetMinorAxis},
        {"GetTextWidthCurrentElement", &E::GetTextWidth},
        {"GetTextHeightCurrentElement", &E::GetTextHeight},
        {"GetTextSpacingCurrentElement", &E::GetLineSpacing},
    };
    // The only member here with a setter, so it is answered before the tables, whose entries all
    // become method or getter bodies.
    if (name == "ElementBuf") return ElementBuf(c);
    if (const auto it = longs.find(name); it != longs.end())
      return Method(c, Variant::I4(kNoFileOpen), it->second);
    if (const auto it = texts.find(name); it != texts.end()) {
      // The function is copied into the lambda, so the bodies do not depend on the iterator.
      const TextBody body = it->second;
      return Method(c, Variant::Str(""),
                    [body](K& c, E& e, Invocation& call) { return Variant::Str(body(c, e, call)); });
    }
    if (const auto it = doubles.find(name); it != doubles.end()) {
      const DoubleGetter get = it->second;
      return Method(c, Variant::R8(static_cast<double>(kNoFileOpen)),
                    [get](K&, E& e, Invocation&) { return Variant::R8((e.*get)()); });
    }
    // Empty bodies tell BodiesFor that the name is not one of these members, and the search goes
    // on with the next group.
    return MemberBodies{};
  }
};

// The way in from BodiesFor. Building the bodies touches neither the file nor the element, so it
// works before any design is open.
MemberBodies CurrentElementMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return CurrentElementMembers::Find(control, name);
}

}  // namespace krt::control
