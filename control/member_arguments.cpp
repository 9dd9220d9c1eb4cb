/*
 * Turns what a script passes into values the engine can use, and writes points back into the
 * script's arrays. A missing argument is not an error of its own: ArgumentAt hands out one shared
 * missing VARIANT, and the point functions return kConvertNotHandled. Facts about the open design
 * come from the record of the control's instance index, so BindWithFile binds the instance before
 * it asks whether a file is open.
 */
#include "control/member_arguments.h"

#include <filesystem>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/text_util.h"
#include "engine/display/view_record.h"
#include "engine/tools/place_line.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;

namespace {

// The first size a text is read into; a text that fills it is read again into twice as much.
constexpr size_t kFirstTextSize = 1024;
constexpr size_t kTextSizeLimit = size_t{1} << 24;

}  // namespace

std::string ReadText(const std::function<int(char*, int)>& read) {
  std::vector<char> buffer(kFirstTextSize, 0);
  while (true) {
    // Emptied before each pass, so a reader that writes nothing yields an empty string; the
    // reader's own result is not used.
    buffer[0] = 0;
    read(buffer.data(), static_cast<int>(buffer.size()));
    buffer.back() = 0;
    const size_t length = std::char_traits<char>::length(buffer.data());
    // A text of 1022 characters leaves a byte of the first 1024 spare and is returned. One of 1023
    // fills the buffer and cannot be told from a cut one, so it is read again into 2048. At the
    // limit the text is returned as it stands, even if cut.
    if (length + 1 < buffer.size() || buffer.size() >= kTextSizeLimit)
      return std::string(buffer.data(), length);
    buffer.assign(buffer.size() * 2, 0);
  }
}

bool BindWithFile(KrtcustomCtrl& c) {
  c.BindInstance();
  return c.IsFileOpen(c.instance_index()) != 0;
}

ViewRecord* ControlCurrentView(KrtcustomCtrl& c) {
  InstanceRecord* r = GetInstanceRecord(c.instance_index());
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

const platform::Variant& ArgumentAt(Invocation& call, size_t index) {
  static const platform::Variant missing = platform::Variant::Missing();
  return call.arg_count() > index ? call.arg(index) : missing;
}

bool StringArgument(const platform::Variant& v, std::string* out) { return platform::VariantToString(v, out) == 0; }

const char* GivenText(Invocation& call, size_t arg, std::string* text) {
  // The pointer refers into *text, so it holds only while the caller keeps that string alive and
  // unchanged.
  return StringArgument(ArgumentAt(call, arg), text) && !text->empty() ? text->c_str() : nullptr;
}

int DesignPointDimension(KrtcustomCtrl& c) {
  const InstanceRecord* r = GetInstanceRecord(c.instance_index());
  const int kind = r ? r->MasterKind : kKindDgn2d;
  return kind == kKindDgn3d || kind == kKindDwg ? platform::kPoints3d : platform::kPoints2d;
}

int ReadPointArgument(KrtcustomCtrl& c, Invocation& call, size_t arg, int dimension, std::span<Point3d> points,
                      int* found) {
  if (found) *found = -1;
  if (call.arg_count() <= arg) return platform::kConvertNotHandled;
  platform::ConversionContext context;
  context.errors = &call.errors();
  context.all_3d = c.properties().All3D;
  context.parse_points = [](int dim, const std::string& text, std::span<platform::Point3> out) {
    std::vector<Point3d> parsed(kMaxPointNumbers / 2);
    const int n = ParsePointsText(dim == 3 ? kKindDgn3d : kKindDgn2d, text.c_str(), parsed.data());
    for (size_t i = 0; i < out.size() && i < static_cast<size_t>(n); ++i)
      out[i] = {parsed[i].x, parsed[i].y, parsed[i].z};
    // The count is that of the whole text, even when out has room for fewer points.
    return n;
  };
  std::vector<platform::Point3> read(points.size());
  const int rc = platform::VariantToPoints(context, dimension, call.arg(arg), read, found);
  // The points read before a failure stay filled, as the converter leaves them.
  for (size_t i = 0; i < points.size(); ++i) points[i] = {read[i].x, read[i].y, read[i].z};
  return rc;
}

int WritePointArgument(KrtcustomCtrl& c, Invocation& call, size_t arg, std::span<const Point3d> points) {
  std::vector<platform::Point3> out;
  std::vector<double> kept;
  for (const Point3d& p : points) {
    out.push_back({p.x, p.y, p.z});
    kept.insert(kept.end(), {p.x, p.y, p.z});
  }
  // Kept before the argument is looked at, so the buffer is filled even when the argument is
  // missing. Two points give six doubles.
  c.KeepDoubles(kept.data(), kept.size());
  if (call.arg_count() <= arg) return platform::kConvertNotHandled;
  platform::ConversionContext context;
  context.errors = &call.errors();
  context.all_3d = c.properties().All3D;
  return platform::PointsToVariantArray(context, call.arg(arg), out);
}

bool AllowAttachmentName(KrtcustomCtrl& c, const std::string& name) {
  namespace fs = std::filesystem;
  // The slashed spelling serves the tests and the path beside the design; the last check passes on
  // the name as given.
  std::string spelled = name;
  for (char& ch : spelled)
    if (ch == '\\') ch = '/';
  const bool absolute = fs::path(spelled).is_absolute();
  const InstanceRecord* r = GetInstanceRecord(c.instance_index());
  std::error_code ignored;
  if (!absolute && r && !IsWorkFileName(r->MasterFileName)) {
    const std::string beside = (fs::path(GetDirectoryPart(r->MasterFileName)) / spelled).string();
    if (fs::exists(beside, ignored)) return c.AllowPath(beside);
  }
  // A name with a directory part is checked even when no such file exists: refs\a.dgn is not bare.
  if (absolute || !GetDirectoryPart(spelled).empty() || fs::exists(spelled, ignored)) return c.AllowPath(name);
  return true;
}

}  // namespace krt::control
