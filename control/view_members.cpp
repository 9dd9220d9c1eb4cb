// ViewPan, ZoomByUors, ViewGetRange and UpdateNoErase: bind, refuse without a file, one engine
// operation, then the repaint that fits what changed.
#include "control/view_members.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_services.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr int kInsufficientZoomParameters = 2008;
constexpr int32_t kNotText = -158;
// ZoomByUors reads its whole text, and numbers past this many are ignored.
constexpr size_t kZoomNumberLimit = 44;

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The whole numbers of a text, separated by anything that is not part of a number.
std::vector<double> ParseReals(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p && out.size() < kZoomNumberLimit) {
    char* end = nullptr;
    const double n = std::strtod(p, &end);
    if (end == p) {
      ++p;
      continue;
    }
    if (std::isfinite(n)) out.push_back(n);
    p = end;
  }
  return out;
}

std::vector<long> ParseLongs(const std::string& text) {
  std::vector<long> out;
  const char* p = text.c_str();
  while (*p && out.size() < kZoomNumberLimit) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    if (!errno) out.push_back(n);
    p = end;
  }
  return out;
}

}  // namespace

struct ViewMembers {
  using Body = std::function<Variant(KrtcustomCtrl&, Invocation&)>;

  // Bound, with the answer for no open file.
  static MemberBodies Method(KrtcustomCtrl& c, Variant without_file, Body body) {
    MemberBodies b;
    b.method_or_get = [&c, without_file, body](Invocation& call) {
      c.BindInstance();
      if (!c.IsFileOpen(c.instance_index_)) return without_file;
      return body(c, call);
    };
    return b;
  }

  static Variant ViewPan(KrtcustomCtrl& c, Invocation& call) {
    const int x = call.arg_count() > 0 ? call.arg(0).i4().value_or(0) : 0;
    const int y = call.arg_count() > 1 ? call.arg(1).i4().value_or(0) : 0;
    InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    ViewRecord* v = CurrentViewOf(r);
    double window[6] = {};
    if (v) std::copy(v->WindowArea, v->WindowArea + 6, window);
    PanViewByPixels(c.instance_index_, x, y);
    const bool picture = (v && v->PictureValid) || (r && (r->MasterKind == kKindBmp || r->MasterKind == kKindJpeg));
    // The replay of a recorded picture moves the window by the pending pan itself: a window the
    // pan moved already would move twice, and the next redraw would jump away from the picture.
    if (picture && v && v->Display) std::copy(window, window + 6, v->WindowArea);
    RequestViewUpdate(c.instance_index_, picture ? kUpdateRepaint : kUpdateFullRedraw);
    c.InvalidateControl();
    return Variant::I4(0);
  }

  static Variant ZoomByUors(KrtcustomCtrl& c, Invocation& call) {
    std::string text;
    if (call.arg_count() < 1 || platform::VariantToString(call.arg(0), &text) != 0) return Variant::I4(kNotText);
    const InstanceRecord* r = GetInstanceRecord(c.instance_index_);
    if (r && r->MasterKind == kKindDwg) return ZoomDrawing(c, text);
    const std::vector<long> n = ParseLongs(text);
    if (n.size() < 2) {
      HostReportError(c.instance_index_, kInsufficientZoomParameters, "Insufficient Parameters to ZoomByUors");
      return Variant::I4(0);
    }
    double factor = 2.0;
    if (n.size() > 2 && n[2] > 0) factor = 2.0 / static_cast<double>(n[2]);
    if (n.size() > 2 && n[2] < 0) factor = -2.0 * static_cast<double>(n[2]);
    ZoomAboutUorPoint(c.instance_index_, static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), factor);
    return Variant::I4(0);
  }

  // A drawing's units are not whole: its point is read as the decimals the text gives.
  static Variant ZoomDrawing(KrtcustomCtrl& c, const std::string& text) {
    const std::vector<double> n = ParseReals(text);
    if (n.size() < 2) {
      HostReportError(c.instance_index_, kInsufficientZoomParameters, "Insufficient Parameters to ZoomByUors");
      return Variant::I4(0);
    }
    const double z = n.size() > 2 ? std::trunc(n[2]) : 0;
    const double factor = z > 0 ? 2.0 / z : z < 0 ? -2.0 * z : 2.0;
    ZoomAboutPoint(c.instance_index_, n[0], n[1], 0, factor);
    return Variant::I4(0);
  }

  static Variant ViewGetRange(KrtcustomCtrl& c, Invocation& call) {
    const int index = call.arg_count() > 0 ? call.arg(0).i4().value_or(-1) : -1;
    double window[6] = {};
    if (index < 0 || index > 5 || GetShownViewWindow(c.instance_index_, window) != 0) return Variant::R8(0.0);
    return Variant::R8(window[index]);
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    static const std::map<std::string, Body> methods = {
        {"ViewPan", ViewPan}, {"ZoomByUors", ZoomByUors}, {"ViewGetRange", ViewGetRange}};
    if (name == "SetPointStringNodeSize") {
      // The size is the process's, set even without a file.
      MemberBodies b;
      b.method_or_get = [&c](Invocation& call) {
        const int32_t size = call.arg_count() > 0 ? call.arg(0).i4().value_or(0) : 0;
        c.BindInstance();
        return Variant::I4(SetPointStringNodeSize(c.IsFileOpen(c.instance_index_) ? c.instance_index_ : 0, size));
      };
      return b;
    }
    if (name == "UpdateNoErase") {
      // Binds but asks for no open file.
      MemberBodies b;
      b.method_or_get = [&c](Invocation&) {
        c.BindInstance();
        RequestViewUpdate(c.instance_index_, kUpdateReplay);
        if (c.window()) {
          platform::InvalidateRect(c.window(), nullptr, true);
          platform::UpdateWindow(c.window());
        }
        return Variant::I4(0);
      };
      return b;
    }
    const auto it = methods.find(name);
    if (it == methods.end()) return MemberBodies{};
    const Variant without_file = name == "ViewGetRange" ? Variant::R8(-11.0) : Variant::I4(kNoFileOpen);
    return Method(c, without_file, it->second);
  }
};

MemberBodies ViewMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return ViewMembers::Find(control, name);
}

}  // namespace krt::control
