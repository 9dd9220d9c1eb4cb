#include "engine/tools/link_tool.h"

#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/current_element.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/delete_hatch_tools.h"
#include "engine/tools/edit_linkage_dialog.h"
#include "engine/tools/element_information.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"

namespace krt {
namespace {

// The element, bound again from where the identify cycle found it, goes to the end of its own
// file with the dialog's words; only the element of the file being written may change.
int WriteEditedLinkages(int instance) {
  CurrentElement* element = BindAcceptedElement(instance);
  if (!element) return kNoValidCurrentElement;
  if (int refused = PrepareRedlineWriteFor(instance, element->GetFileBlock()); refused != 0)
    return refused;
  const LinkageEditBuffer& b = GetLinkageEditBuffer();
  return element->WriteLinkages(b.Words.data(), b.Count, 0);
}

}  // namespace

void StartLinkTool(ToolEvent& event) {
  StartIdentifyCommand(event, kKeepLocateCommand, kLinkToolLocateMode, LinkToolAccept,
                       kStrIdentifyElement);
}

int LinkToolAccept(ToolEvent& event) {
  const int instance = event.Instance;
  if (!ResumeIdentify(event)) return 0;
  // The dialog reads the identified element through the file's current element.
  int rc = 0;
  if (BindAcceptedElement(instance) &&
      RunEditLinkageDialog(instance, platform::Window(event.Window)) == linkage_control::kOk)
    rc = WriteEditedLinkages(instance);
  StartLinkTool(event);
  return rc;
}

}  // namespace krt
