// The line-width and plot-width members: the pixel widths line weights get on the screen and on
// paper, and the pen width a colour plots with. The tables are the process's user options, so
// they work without a file and every control shares them.
#include <array>
#include <cstdint>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/engine_state.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/view_record.h"
#include "engine/tools/active_settings.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

constexpr int kWeights = 32;
// The plot width table has one entry a colour number; any other colour would reach past it.
constexpr int32_t kPlotColours = 256;

int32_t Long(Invocation& call, size_t index) { return platform::VariantToLong(ArgumentAt(call, index)); }

using WeightTable = std::array<int32_t, kWeights> UserOptions::*;
using WeightSetter = int (*)(int instance, int n, int pixels);

MemberBodies GetWeight(KrtcustomCtrl& c, WeightTable table) {
  MemberBodies b;
  b.method_or_get = [&c, table](Invocation& call) {
    c.BindInstance();
    const int32_t weight = Long(call, 0);
    if (weight < 0 || weight >= kWeights) return Variant::I4(kWeightOutOfRange);
    return Variant::I4((Engine().dialogs.options.*table)[static_cast<size_t>(weight)]);
  };
  return b;
}

MemberBodies SetWeight(KrtcustomCtrl& c, WeightSetter set) {
  MemberBodies b;
  b.method_or_get = [&c, set](Invocation& call) {
    c.BindInstance();
    const int rc = set(c.instance_index(), Long(call, 0), Long(call, 1));
    // The views' pictures were dropped; the control shows the new widths at once.
    if (rc == 0 && c.IsFileOpen(c.instance_index())) {
      RequestViewUpdate(c.instance_index(), kUpdateFullRedraw);
      c.InvalidateControl();
    }
    return Variant::I4(rc);
  };
  return b;
}

int32_t* PlotWidthOf(int32_t colour) {
  if (colour < 0 || colour >= kPlotColours) return nullptr;
  return &Engine().dialogs.options.PlotWidthByColor[static_cast<size_t>(colour)];
}

}  // namespace

MemberBodies LineWidthMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  if (name == "LineWidthGetScreenPixels") return GetWeight(c, &UserOptions::WeightPixels);
  if (name == "LineWidthGetPrintPixels") return GetWeight(c, &UserOptions::PrintPixels);
  if (name == "LineWidthSetScreenPixels") return SetWeight(c, SetScreenWeightPixels);
  if (name == "LineWidthSetPrintPixels") return SetWeight(c, SetPrintWeightPixels);
  MemberBodies b;
  if (name == "PlotGetWidth") {
    b.method_or_get = [](Invocation& call) {
      const int32_t* width = PlotWidthOf(Long(call, 0));
      return Variant::I4(width ? *width : kColorIndexOutOfRange);
    };
  } else if (name == "PlotSetWidth") {
    b.method_or_get = [](Invocation& call) {
      int32_t* width = PlotWidthOf(Long(call, 0));
      if (!width) return Variant::I4(kColorIndexOutOfRange);
      *width = Long(call, 1);
      return Variant::I4(0);
    };
  }
  return b;
}

}  // namespace krt::control
