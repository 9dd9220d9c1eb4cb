// The control chooses its redline file by the engine's rules for redline names.
#pragma once

#include "engine/tools/redline_names.h"
