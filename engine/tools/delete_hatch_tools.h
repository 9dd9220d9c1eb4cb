// Delete Element, Delete Selection Set and Hatch Element: identify an element, then act on it in
// the accept step.
#pragma once

namespace krt {

struct ToolEvent;
class CurrentElement;

inline constexpr int kStrDefineElementToDelete = 32;
inline constexpr int kStrDeleteElement = 11300;
inline constexpr int kStrDeleteSelectionSet = 11145;
inline constexpr int kStrHatchElement = 11115;
inline constexpr int kDeleteDone = 49;
// Locate command numbers the locate pass reads from the instance.
inline constexpr int kDeleteLocateCommand = 3;
inline constexpr int kHatchLocateCommand = 5;

// Each start gives the redline gate's refusal, else 0 with the tool waiting for an element.
int StartDeleteElementTool(ToolEvent& event);
int StartDeleteSelectionSet(ToolEvent& event);
int DeleteAccept(ToolEvent& event);
int StartHatchElementTool(ToolEvent& event);
int HatchAccept(ToolEvent& event);

// Deletes every selected element as one undo group, then frees the set's entries. Elements the
// write file does not hold are left, with the gate's message.
int DeleteSelectionSet(int instance);
// Whether the instance's selection set holds a selected element.
bool HasSelectedElements(int instance);

// The file's current element bound to the element the identify cycle accepted; null when there
// is none.
CurrentElement* BindAcceptedElement(int instance);
// The identify cycle over shapes, complex shapes and ellipses (from the instance's edit-locate
// types) that the hatch and fill tools start with, its name and prompt shown.
void StartClosedElementIdentify(ToolEvent& event, int name, int (*accept)(ToolEvent&));
// The first step of every accept: the next data point identifies again and the accepted element
// is drawn as it is. False without an instance.
bool BeginAccept(int instance);

}  // namespace krt
