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

EngineState& engine_detail::Unstarted() {
  // A build without assertions starts the engine properly rather than run on a bare state.
  assert(false && "the engine is used before InitializeEngine");
  InitializeEngine();
  return *state;
}

void BuildEngineState() {
  auto& held = StateHolder();
  if (!held) held = std::make_unique<EngineState>();
  engine_detail::state = held.get();
}

bool EngineStateExists() { return StateHolder() != nullptr; }

void DiscardEngineState() {
  engine_detail::state = nullptr;
  StateHolder().reset();
}

}  // namespace krt
