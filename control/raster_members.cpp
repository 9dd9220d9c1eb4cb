// Raster members: a raster is named by its 1-based position, or by its file name whenever the
// argument holds a string (so "1" names a file, not a position); members with a rasterindex
// take the position only. The writers render the current view without its grid.
#include "control/raster_members.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/attachments/raster_file_iterator.h"
#include "engine/attachments/raster_writers.h"
#include "engine/core/result_codes.h"
#include "engine/core/system_layer.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/tools/view_operations.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// The placement transform an attach may be given: a 4 x 4 matrix.
constexpr size_t kTransformNumbers = 16;
// The longest file name a raster attachment may be renamed to.
constexpr size_t kNewNameLimit = 127;

// The 0-based raster the argument names; -1 for none.
int ResolveRasterArgument(int instance, const Variant& v) {
  std::string name;
  if (StringArgument(v, &name)) return RasterFileIterator(instance).FindByName(name.c_str());
  return platform::VariantToLong(v) - 1;
}

// A member on the raster the first argument names: -11 without a file, -63 for no such one.
using OnRaster = std::function<Variant(RasterFileIterator&, Invocation&)>;
MemberBodies Selected(KrtcustomCtrl& c, OnRaster body) {
  MemberBodies b;
  b.method_or_get = [&c, body](Invocation& call) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    RasterFileIterator it(c.instance_index());
    const int index = ResolveRasterArgument(c.instance_index(), ArgumentAt(call, 0));
    if (index < 0 || index >= it.GetCount() || it.Select(index) != 0) return Variant::I4(kRasterBadIndex);
    return body(it, call);
  };
  return b;
}

// A member that needs a file and takes its arguments as they come.
MemberBodies WithFile(KrtcustomCtrl& c, std::function<Variant(Invocation&)> body) {
  MemberBodies b;
  b.method_or_get = [&c, body](Invocation& call) {
    if (!BindWithFile(c)) return Variant::I4(kNoFileOpen);
    return body(call);
  };
  return b;
}

// RasterAttachFileSession (write 0) and RasterAttachFile (write 1).
MemberBodies Attach(KrtcustomCtrl& c, int write) {
  return WithFile(c, [&c, write](Invocation& call) {
    std::string text;
    if (!StringArgument(ArgumentAt(call, 0), &text)) return Variant::I4(kNoFileOpen);
    const Variant& transform = ArgumentAt(call, 1);
    std::vector<double> matrix;
    if (!transform.is_missing() && !transform.is_empty()) {
      // Three numbers a point; the numbers read before the array ran out stay, the rest are 0.
      std::vector<Point3d> points((kTransformNumbers + 2) / 3);
      ReadPointArgument(c, call, 1, platform::kPointsAlways3d, points);
      for (const Point3d& p : points) matrix.insert(matrix.end(), {p.x, p.y, p.z});
      matrix.resize(kTransformNumbers);
    }
    const std::string file = ParseRasterAttachText(text.c_str()).file;
    if (!file.empty() && !AllowAttachmentName(c, file)) return Variant::I4(-kAttachTextCannotOpen);
    const int rc =
        AttachRasterFromString(c.instance_index(), text.c_str(), write, matrix.empty() ? nullptr : matrix.data(), 0);
    // The attach's codes are positive; a script tells a failure by its sign.
    return Variant::I4(rc == 0 ? 0 : -rc);
  });
}

// The writers: the current view without its grid into the file the first argument names.
using ViewWriter = int (*)(int instance, const char* path, int32_t width, int32_t height);
MemberBodies WriteView(KrtcustomCtrl& c, ViewWriter write) {
  return WithFile(c, [&c, write](Invocation& call) {
    std::string path, allowed;
    StringArgument(ArgumentAt(call, 0), &path);
    if (path.empty() || !c.AllowPath(path, &allowed)) return Variant::I4(kWriterFileFailed);
    ViewRecord* v = ControlCurrentView(c);
    const uint32_t grid = v ? v->Flags1 & view_flag::kGrid : 0;
    if (v) v->Flags1 &= ~view_flag::kGrid;
    const int rc = write(c.instance_index(), allowed.c_str(), platform::VariantToLong(ArgumentAt(call, 1)),
                         platform::VariantToLong(ArgumentAt(call, 2)));
    if (v) v->Flags1 |= grid;
    return Variant::I4(rc);
  });
}

// RasterDetachFileSession (delete 0) and RasterDetachFile (delete 1).
MemberBodies Detach(KrtcustomCtrl& c, int delete_elements) {
  return WithFile(c, [&c, delete_elements](Invocation& call) {
    RasterFileIterator it(c.instance_index());
    const int index = ResolveRasterArgument(c.instance_index(), ArgumentAt(call, 0));
    return Variant::I4(it.Detach(index, delete_elements));
  });
}

// The same for a change of what the raster looks like: the next paint draws the views again.
MemberBodies Shown(KrtcustomCtrl& c, OnRaster change) {
  return Selected(c, [&c, change](RasterFileIterator& it, Invocation& call) {
    Variant result = change(it, call);
    InvalidateFileViews(c.instance_index());
    return result;
  });
}

}  // namespace

MemberBodies RasterMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  KrtcustomCtrl& c = control;
  if (name == "RasterAttachFileSession") return Attach(c, 0);
  if (name == "RasterAttachFile") return Attach(c, 1);
  if (name == "RasterDetachFileSession") return Detach(c, 0);
  if (name == "RasterDetachFile") return Detach(c, 1);
  if (name == "RasterCreateTiffCit4") return WriteView(c, &CreateViewTiffG4);
  if (name == "RasterCreateCit") return WriteView(c, &CreateViewCit);
  if (name == "RasterCreateMonochromeBmp") return WriteView(c, &CreateViewMonochromeBmp);
  if (name == "RasterGetNumberOf")
    return WithFile(c, [&c](Invocation&) { return Variant::I4(GetRasterFileName(c.instance_index(), nullptr, 0)); });
  if (name == "RasterGetFileName") {
    MemberBodies b;
    b.method_or_get = [&c](Invocation& call) {
      char buffer[kMaxPath] = {};
      if (BindWithFile(c)) GetRasterFileName(c.instance_index(), buffer, platform::VariantToLong(ArgumentAt(call, 0)));
      return Variant::Str(buffer);
    };
    return b;
  }
  if (name == "RasterGetFileExtents")
    return WithFile(c, [&c](Invocation& call) {
      double range[6] = {};
      const int rc = GetRasterExtents(c.instance_index(), platform::VariantToLong(ArgumentAt(call, 0)), range);
      if (rc != 0) return Variant::I4(rc);
      const Point3d corners[2] = {{range[0], range[1], range[2]}, {range[3], range[4], range[5]}};
      return Variant::I4(WritePointArgument(c, call, 1, corners));
    });
  if (name == "RasterScaleToFence")
    return WithFile(c, [&c](Invocation& call) {
      Point3d corners[2];
      if (int rc = ReadPointArgument(c, call, 1, DesignPointDimension(c), corners); rc != 0) return Variant::I4(rc);
      double rectangle[6] = {corners[0].x, corners[0].y, corners[0].z, corners[1].x, corners[1].y, corners[1].z};
      NormalizeRange(rectangle);
      const int shear = platform::VariantToLong(ArgumentAt(call, 2)) != 0 ? 1 : 0;
      return Variant::I4(
          ScaleRasterToFence(c.instance_index(), platform::VariantToLong(ArgumentAt(call, 0)), rectangle, shear));
    });
  if (name == "RasterFileOn")
    return Shown(c, [](RasterFileIterator& it, Invocation&) { return Variant::I4(it.SetOnOff(1)); });
  if (name == "RasterFileOff")
    return Shown(c, [](RasterFileIterator& it, Invocation&) { return Variant::I4(it.SetOnOff(0)); });
  if (name == "RasterFileOnOffStatus")
    return Selected(c, [](RasterFileIterator& it, Invocation&) { return Variant::I4(it.GetOnOff()); });
  if (name == "RasterInvertImage")
    return Shown(c, [](RasterFileIterator& it, Invocation& call) {
      it.SetInvert(platform::VariantToLong(ArgumentAt(call, 1)));
      return Variant::I4(0);
    });
  if (name == "RasterSetColor")
    return Shown(c, [](RasterFileIterator& it, Invocation& call) {
      // A colour outside 1-255 leaves that colour as it was.
      it.SetForeground(platform::VariantToLong(ArgumentAt(call, 1)));
      it.SetBackground(platform::VariantToLong(ArgumentAt(call, 2)));
      it.SetTransparent(platform::VariantToLong(ArgumentAt(call, 3)));
      return Variant::I4(0);
    });
  if (name == "RasterSetOrigin")
    return WithFile(c, [&c](Invocation& call) {
      Point3d origin;
      if (int rc = ReadPointArgument(c, call, 1, DesignPointDimension(c), std::span(&origin, 1)); rc != 0)
        return Variant::I4(rc);
      RasterFileIterator it(c.instance_index());
      const double point[3] = {origin.x, origin.y, origin.z};
      const int rc = it.SetOrigin(ResolveRasterArgument(c.instance_index(), ArgumentAt(call, 0)), point);
      if (rc == 0) InvalidateFileViews(c.instance_index());
      return Variant::I4(rc);
    });
  if (name == "RasterSetExtents")
    return WithFile(c, [&c](Invocation& call) {
      Point3d given[2];
      if (int rc = ReadPointArgument(c, call, 1, platform::kPointsAlways3d, given); rc != 0) return Variant::I4(rc);
      RasterFileIterator it(c.instance_index());
      const double origin[3] = {given[0].x, given[0].y, given[0].z};
      const int index = ResolveRasterArgument(c.instance_index(), ArgumentAt(call, 0));
      const int rc = it.SetOriginAndSize(index, origin, given[1].x, given[1].y);
      if (rc == 0) InvalidateFileViews(c.instance_index());
      return Variant::I4(rc);
    });
  if (name == "RasterChangeName")
    return Selected(c, [&c](RasterFileIterator& it, Invocation& call) {
      std::string file, logical, description;
      const char* new_file = GivenText(call, 1, &file);
      if (new_file && (file.size() > kNewNameLimit || !AllowAttachmentName(c, file)))
        return Variant::I4(kRasterBadIndex);
      return Variant::I4(it.Rename(new_file, GivenText(call, 2, &logical), GivenText(call, 3, &description)));
    });
  return MemberBodies{};
}

}  // namespace krt::control
