// Services of the tools that later work fills in.
#include <algorithm>
#include <utility>

#include "engine/core/attached_files.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/elements/element_chain.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_block.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/display/design_viewing.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/line_builders.h"
#include "engine/display/element_display.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/fence_services.h"

namespace krt {

// No key tree is kept yet: the key is not recorded.
void IndexElementKey(FileBlock*, const uint16_t*, int32_t) {}
// No linkage decoder of the tools yet: nothing is decoded.
int DecodeLinkage(const uint16_t*, int, int, LinkageInformation*) { return kServiceNotBuilt; }

}  // namespace krt

namespace krt {

// No raster placement tool yet: nothing is started.
int StartRasterPlacementTool(int, double, int) { return kServiceNotBuilt; }
// The walk the undo and fence code will share: the element at the position, and after a
// header or simple element every complex component up to the first other element.
int CountComplexComponents(int32_t position, int* count, int32_t* positions, int capacity,
                           FileBlock* file) {
  *count = 0;
  if (!file) return kNoFileBlock;
  bool first_is_component = false;
  for (int32_t at = position; *count < capacity;) {
    int status = 0;
    ElementView e = LoadElementView(at, file, &status);
    if (!e) return status == kElementLength ? kElementLength : (*count ? 0 : kNothingCounted);
    if (IsDeletedElement(e[0])) break;  // the end word too
    if (e.length < 2) break;
    if (*count == 0) {
      first_is_component = IsComplexComponent(e[0]);
    } else if (!IsComplexComponent(e[0])) {
      break;
    }
    if (static_cast<int16_t>(e[element_word::kWordsToFollow]) > kMaxElementWords - 2)
      return kElementLength;
    if (positions) positions[*count] = at;
    ++*count;
    if (first_is_component) break;
    at += ElementLength(e.words);
  }
  return *count ? 0 : kNothingCounted;
}

// No key tree of association keys is kept yet: no file has one.
int FindTagElementsByTarget(int, AttachedFileNode*, std::vector<TagElementRef>* out, int32_t) {
  if (out) out->clear();
  return -1;
}

// No key tree of association keys is kept yet: no target is found, and the point stays.
int ResolveAssociationPoint(int, AttachedFileNode*, Point3d*, const int32_t*) {
  return kAssociationNotResolved;
}

}  // namespace krt

#include "engine/tools/dialog_requests.h"

namespace krt {

// None of the dialogs that send these is built yet: each marks its road.
int StartScaleRaster(int, int) { return NotBuiltResult("StartScaleRaster"); }
int ApplyReviewSetting(int, int, int) { return NotBuiltResult("ApplyReviewSetting"); }
int StartFencePlacement(int, int) { return NotBuiltResult("StartFencePlacement"); }
int PerformDialogFenceOperation(int, int) { return NotBuiltResult("PerformDialogFenceOperation"); }
int StepAnalyzeComponent(int, int) { return NotBuiltResult("StepAnalyzeComponent"); }
int FillTagTextDialog(int, int) { return NotBuiltResult("FillTagTextDialog"); }
int RunDwgDialogAction(int, int) { return NotBuiltResult("RunDwgDialogAction"); }

}  // namespace krt

#include "engine/tools/command_starts.h"

namespace krt {

// None of the commands a container starts by number is built yet: each marks its road and
// starts nothing.
void StartMeasureAngle(ToolEvent&) { ReportNotBuilt("StartMeasureAngle"); }
void StartMeasureArea(ToolEvent&) { ReportNotBuilt("StartMeasureArea"); }
void StartMeasureElement(ToolEvent&) { ReportNotBuilt("StartMeasureElement"); }
void StartMeasureDistance(ToolEvent&) { ReportNotBuilt("StartMeasureDistance"); }
void StartCopyElement(ToolEvent&) { ReportNotBuilt("StartCopyElement"); }
void StartModifyElement(ToolEvent&) { ReportNotBuilt("StartModifyElement"); }
void StartMoveElement(ToolEvent&) { ReportNotBuilt("StartMoveElement"); }
void StartScaleRotateMove(ToolEvent&) { ReportNotBuilt("StartScaleRotateMove"); }
void StartExtendElement(ToolEvent&) { ReportNotBuilt("StartExtendElement"); }
void StartPartialDelete(ToolEvent&) { ReportNotBuilt("StartPartialDelete"); }
void StartCopyParallel(ToolEvent&) { ReportNotBuilt("StartCopyParallel"); }
void StartRotateElement(ToolEvent&) { ReportNotBuilt("StartRotateElement"); }
void StartExtendToIntersection(ToolEvent&) { ReportNotBuilt("StartExtendToIntersection"); }
void StartExtendToElement(ToolEvent&) { ReportNotBuilt("StartExtendToElement"); }
void StartScaleElement(ToolEvent&) { ReportNotBuilt("StartScaleElement"); }
void StartScaleWithMouse(ToolEvent&) { ReportNotBuilt("StartScaleWithMouse"); }
void StartAnalyzeElement(ToolEvent&) { ReportNotBuilt("StartAnalyzeElement"); }
void StartDatabaseLink(ToolEvent&) { ReportNotBuilt("StartDatabaseLink"); }
void StartDisplayTagText(ToolEvent&) { ReportNotBuilt("StartDisplayTagText"); }

}  // namespace krt
