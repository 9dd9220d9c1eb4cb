#include "engine/core/engine_state.h"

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
  if (!state) state = std::make_unique<EngineState>();
  return *state;
}

bool EngineStateExists() { return StateHolder() != nullptr; }

void DiscardEngineState() { StateHolder().reset(); }

}  // namespace krt
