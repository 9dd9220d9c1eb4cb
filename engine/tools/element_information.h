// Analyze and element information: the analyze commands (the dialog and the lines sent to the
// container), the review of an element's symbology and animation flags, the display of its tag
// texts, the select tool and the locate command that report the identified element, the decoded
// form of one attribute linkage, the element property and class texts, the walk over an
// element's components, the global-origin getter and the drawing's layout switch.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/geometry/geometry_types.h"
#include "engine/tools/analyze_state.h"
#include "platform/window/window.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/tool_engine.h"
#include "platform/window/window.h"

namespace krt {

struct FileBlock;
struct InstanceRecord;
struct ToolEvent;

// Locate command numbers the locate pass reports to the container.
inline constexpr int kReportLocateCommand = 100;
inline constexpr int kAnalyzeToHostLocateCommand = 101;
inline constexpr int kAnalyzeLocateCommand = 102;
inline constexpr int kSelectLocateCommand = 36638;
// Locate modes of the identify commands.
inline constexpr int kAnalyzeLocateMode = 23;
inline constexpr int kReviewLocateMode = 7;

// String ids of the command names and prompts.
inline constexpr int kStrAnalyzeCommand = 403;
inline constexpr int kStrSelectElement = 1076;
inline constexpr int kStrDisplayTagText = 10001;

// AnalyzeToHostStep's messages and buttons; they are also the analyze dialog's buttons.
inline constexpr int kAnalyzeStart = 272;
inline constexpr int kAnalyzeStep = 273;
inline constexpr int kAnalyzePreviousButton = 301;
inline constexpr int kAnalyzeNextButton = 302;

// Results.
inline constexpr int kNoAnalyzedElement = 23;   // AnalyzeNextOrPrevious before any analyze
inline constexpr int kBadAnalyzeDirection = 33;  // a word other than NEXT or PREVIOUS
inline constexpr int kNoLocatedFile = -1;        // StepAnalyzeComponent
inline constexpr int kNoComponents = 1;          // StepAnalyzeComponent
inline constexpr int kNoInstanceRecord = 3;      // GetGlobalOriginOffset

// The analyze dialog's controls.
namespace analyze_control {
inline constexpr int kLevel = 101;
inline constexpr int kColour = 102;
inline constexpr int kWeight = 103;
inline constexpr int kStyle = 104;
inline constexpr int kGraphicGroup = 105;
inline constexpr int kClass = 106;  // also PaperSpace / ModelSpace of a drawing
inline constexpr int kTypeName = 107;
inline constexpr int kFirstProperty = 110;  // 110 to 117: bits 15 to 8
inline constexpr int kFirstRange = 201;     // 201 to 206
inline constexpr int kLines = 500;
inline constexpr int kTypeAndComponent = 996;
inline constexpr int kWordsToFollow = 997;
inline constexpr int kBytePosition = 998;
inline constexpr int kSectorAndWord = 999;
}  // namespace analyze_control

// The Tag Text dialog's controls.
inline constexpr int kTagTextList = 10001;
inline constexpr int kTagTextCaption = 10002;
inline constexpr int kTagTextDialogChars = 500;

// ---- Commands ------------------------------------------------------------------------------

// Starts an identify command: the tool reset, the identify cursor, the locate command number
// (kKeepLocateCommand leaves it) and mode (kEditLocateMode: the instance's edit-locate mode),
// StartIdentifyElement in the data-point slot, no reset, the accept handler and the prompt.
inline constexpr int kKeepLocateCommand = -1;
inline constexpr int kEditLocateMode = -1;
InstanceRecord* StartIdentifyCommand(ToolEvent& event, int command, int mode, ToolHandler accept,
                                     int prompt);
// The start of an accept handler: StartIdentifyElement in the data-point slot again and the
// located element drawn normally; null without the instance.
InstanceRecord* ResumeIdentify(ToolEvent& event);
// StartAnalyzeElement and StartDisplayTagText stand with the other numbered commands.
int StartAnalyzeToHost(ToolEvent& event);
int StartReportElement(ToolEvent& event);
int StartSelectTool(ToolEvent& event);
int StartReviewElement(ToolEvent& event);

// ---- Analyze -------------------------------------------------------------------------------

// The analysis of one element (its words, the component index and count, its word position)
// into the analyze dialog's controls, or to the container as data lines of code 58 when to_host
// is set.
void FillAnalyzeInformation(int instance, platform::Window dialog, int to_host, FileBlock* file,
                            ElementView element, int index, int count, int32_t position);
// StepAnalyzeComponent (mode 0 first, 1 next, other previous component in the analyze
// dialog) gives kNoLocatedFile, kNoComponents for an element without components, else 0.
// kAnalyzeStart analyzes the current element's first component to the container (1);
// kAnalyzeStep with a button steps to the next or previous one (0).
int AnalyzeToHostStep(int instance, int message, int button);
// "NEXT" or "PREVIOUS" (any case): the step and HostCommandDone (58), 0; kNoAnalyzedElement
// before any analysis to the container, kBadAnalyzeDirection for another word.
int AnalyzeNextOrPrevious(int instance, const std::string& text);
// The current element's current component to the container; 1.
int AnalyzeCurrentToHost(int instance);

// The texts of property index 0..7 (bits 15 down to 8) for the bit, and of class 0..6; an index
// outside the tables leaves the text unchanged.
void GetElementPropertyText(int index, int bit, std::string* text);
void GetElementClassText(int index, std::string* text);

// ---- Review, tag texts, locate ---------------------------------------------------------------

// ApplyReviewSetting applies a row of the instance's review table to the current element of
// its file settings; FillTagTextDialog fills the list and text of the instance's dialog window (the
// open "Tag Text" dialog) from the current element.
int ShowReviewForElement(ToolEvent& event);

// ---- Components, origin, layout ------------------------------------------------------------

// GetComponentPositions stands with the services the engine core calls (tool_services.h).
// The file's global origin with 2147483648 added to each coordinate: 0, kNoInstanceRecord.
int GetGlobalOriginOffset(int instance, Point3d* point);
// The drawing's layout switch: 0 without a drawing.
int SelectDwgLayout(int layout, int instance);

}  // namespace krt
