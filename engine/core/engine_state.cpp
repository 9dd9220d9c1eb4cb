#include "engine/core/engine_state.h"

#include <memory>

#include "engine/core/file_block.h"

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

void InitializeEngine() { Engine(); }

void ShutdownEngine() {
  auto& state = StateHolder();
  if (!state) return;
  FreeOpenFileList();
  state.reset();
}

}  // namespace krt
