#include "engine/core/engine_state.h"

#include <memory>

namespace krt {
namespace {

std::unique_ptr<EngineState>& StateHolder() {
  static std::unique_ptr<EngineState> state;
  return state;
}

}  // namespace

EngineState& engine_detail::BuildState() {
  auto& held = StateHolder();
  if (!held) held = std::make_unique<EngineState>();
  state = held.get();
  return *held;
}

bool EngineStateExists() { return StateHolder() != nullptr; }

void DiscardEngineState() {
  engine_detail::state = nullptr;
  StateHolder().reset();
}

}  // namespace krt
