// All process-wide engine state, one record per subsystem, reached through Engine().
#pragma once

#include "engine/core/core_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/geometry/geometry_state.h"

namespace krt {

struct EngineState {
  CoreState core;
  GeometryState geometry;
  DialogsState dialogs;
};

// The engine's state; built on first use when no host has started the engine.
EngineState& Engine();

// Builds the process-wide state; a second call builds nothing twice.
void InitializeEngine();
// Releases everything InitializeEngine and the open files hold.
void ShutdownEngine();

}  // namespace krt
