#include "engine/core/engine_state.h"

#include <cassert>
#include <memory>

namespace krt {
namespace {

std::unique_ptr<EngineState>& StateHolder() {
  static std::unique_ptr<EngineState> state;
  return state;
}

}  // namespace

EngineState& Engine() {
  auto& state = StateHolder();
  // Reaching the engine before InitializeEngine is a fault of the caller; a build without
  // assertions starts the engine properly rather than run on a bare state.
  assert(state && "the engine is used before InitializeEngine");
  if (!state) InitializeEngine();
  return *state;
}

void BuildEngineState() {
  auto& state = StateHolder();
  if (!state) state = std::make_unique<EngineState>();
}

bool EngineStateExists() { return StateHolder() != nullptr; }

void DiscardEngineState() { StateHolder().reset(); }

}  // namespace krt
