// The streams the browser delivers to an embed: the embed's own design (announced length or
// not), and the answer to a URL request of the plug-in, which goes to a sink of its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/plugin_api/plugin_api.h"

namespace krt {
class PluginInstance;
}

namespace krt::plugin {

// A stream begins: it answers the embed's pending URL request when it comes for that URL or
// after the design opened; any other carries the embed's design.
void OpenStream(PluginInstance* embed, const platform::NpStream* stream);
// One block; the bytes consumed (always the block's length).
int32_t WriteStream(PluginInstance* embed, const platform::NpStream* stream, int32_t offset,
                    int32_t length, const void* data);
// The browser ends the stream. A design stream without announced length is completed here
// from what arrived; a network error or a user break discards the bytes ("Download failed").
void EndStream(PluginInstance* embed, const platform::NpStream* stream, platform::NpReason reason);
// The URL the embed asked the browser for, whose answer is awaited.
void NoteUrlRequest(PluginInstance* embed, const std::string& url);
void ForgetStreamsOf(PluginInstance* embed);
void ForgetAllStreams();

}  // namespace krt::plugin
