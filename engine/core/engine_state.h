// All process-wide engine state, one record per subsystem, reached through Engine().
#pragma once

#include "engine/attachments/attachments_state.h"
#include "engine/core/core_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_state.h"
#include "engine/elements/elements_state.h"
#include "engine/geometry/geometry_state.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/tool_state.h"

namespace krt {

struct EngineState {
  CoreState core;
  GeometryState geometry;
  ElementsState elements;
  DialogsState dialogs;
  DisplayState display;
  MacroState macro;
  ToolState tools;
  AttachmentsState attachments;
};

namespace engine_detail {
inline EngineState* state = nullptr;
// Reached only when the engine is used before InitializeEngine: a fault of the caller.
EngineState& Unstarted();
}  // namespace engine_detail

// The engine's state. InitializeEngine builds it; reaching it before is a fault (it asserts).
// Asked for at every stroked point, so the lookup is inline.
inline EngineState& Engine() {
  return engine_detail::state ? *engine_detail::state : engine_detail::Unstarted();
}
// The state built empty, once: the first step of InitializeEngine and nothing else's.
void BuildEngineState();
// Whether the state exists, without building it.
bool EngineStateExists();
// Drops the whole state; what it points to must have been released first.
void DiscardEngineState();

// Builds the process-wide state; a second call builds nothing twice and keeps what is there.
void InitializeEngine();
// Closes every instance and file and frees all process-wide state.
void ShutdownEngine();

}  // namespace krt
