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

#include "engine/tools/dialog_requests.h"

namespace krt {

// None of the dialogs that send these is built yet: each marks its road.
int StartFencePlacement(int, int) { return NotBuiltResult("StartFencePlacement"); }
int PerformDialogFenceOperation(int, int) { return NotBuiltResult("PerformDialogFenceOperation"); }
int RunDwgDialogAction(int, int) { return NotBuiltResult("RunDwgDialogAction"); }

}  // namespace krt

#include "engine/tools/command_starts.h"

namespace krt {

// None of the commands a container starts by number is built yet: each marks its road and
// starts nothing.
void StartModifyElement(ToolEvent&) { ReportNotBuilt("StartModifyElement"); }
void StartExtendElement(ToolEvent&) { ReportNotBuilt("StartExtendElement"); }
void StartPartialDelete(ToolEvent&) { ReportNotBuilt("StartPartialDelete"); }
void StartCopyParallel(ToolEvent&) { ReportNotBuilt("StartCopyParallel"); }
void StartExtendToIntersection(ToolEvent&) { ReportNotBuilt("StartExtendToIntersection"); }
void StartExtendToElement(ToolEvent&) { ReportNotBuilt("StartExtendToElement"); }
void StartDatabaseLink(ToolEvent&) { ReportNotBuilt("StartDatabaseLink"); }

}  // namespace krt

namespace krt {

// No linkage identify tool yet: the command is not started.
void StartLinkageIdentify(ToolEvent&, int, int) { ReportNotBuilt("StartLinkageIdentify"); }

}  // namespace krt
