// Services of the core that later work fills in.
#include "engine/core/not_built.h"

namespace krt {

}  // namespace krt
