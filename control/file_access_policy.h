// The control checks the paths its members receive with the engine's access policy.
#pragma once

#include "engine/core/file_access_policy.h"

namespace krt::control {

using krt::FileAccessPolicy;
using krt::kAccessDeniedText;

}  // namespace krt::control
