// The system's own speech recogniser, behind the shared recogniser context.
#pragma once

#include <memory>

#include "platform/system/speech.h"

namespace platform {

// A context of the system's recogniser, or null when it cannot be had: its library or model
// absent, or no audio (no capture device, or a KRT_VOICE_INPUT file that is missing or no WAV
// of 16-bit PCM, one channel, 16,000 or 22,050 Hz).
std::unique_ptr<RecognizerContext> CreateSystemRecognizerContext();

}  // namespace platform
