// All process-wide engine state, one record per subsystem, reached through Engine().
#pragma once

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
};

namespace engine_detail {
inline EngineState* state = nullptr;
EngineState& BuildState();
}  // namespace engine_detail

// The engine's state; built on first use when no host has started the engine. Asked for at every
// stroked point, so the lookup is inline.
inline EngineState& Engine() {
  return engine_detail::state ? *engine_detail::state : engine_detail::BuildState();
}
// Whether the state exists, without building it.
bool EngineStateExists();
// Drops the whole state; what it points to must have been released first.
void DiscardEngineState();

// Builds the process-wide state; a second call builds nothing twice and keeps what is there.
void InitializeEngine();
// Closes every instance and file and frees all process-wide state.
void ShutdownEngine();

}  // namespace krt
