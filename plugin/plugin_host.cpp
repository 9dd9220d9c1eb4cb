// The plug-in's bodies of the engine's host operations: status texts kept in the instance's
// slots, requests to the browser through NPN_GetURL, and the events a container would hear left
// empty.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_sink.h"
#include "engine/tools/tool_engine.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"
#include "plugin/plugin_streams.h"

namespace krt::plugin {

namespace p = platform;

namespace {

// At most 99 characters and the terminator.
void CopyIntoSlot(int instance, int slot, const std::string& text) {
  if (!InstanceExists(instance)) return;
  auto& into = GetInstanceTable()[static_cast<size_t>(instance)]->ToolStatus.Texts[static_cast<size_t>(slot)];
  const size_t n = std::min(text.size(), into.size() - 1);
  std::memcpy(into.data(), text.data(), n);
  into[n] = 0;
}

EngineHost::TextOp IntoSlot(int slot) {
  return [slot](int instance, const std::string& text) { CopyIntoSlot(instance, slot, text); };
}

}  // namespace

bool IsAllowedBrowserUrl(const std::string& url) {
  // A scheme is letters, digits, '+', '-' or '.' after a first letter, ended by ':' before any
  // '/', '?' or '#'.
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return true;
  const size_t path = url.find_first_of("/?#");
  if (path != std::string::npos && path < colon) return true;
  const std::string scheme = url.substr(0, colon);
  return strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
}

NpError RequestBrowserUrl(int instance, const std::string& url, const std::string& target) {
  PluginInstance* embed = EmbedOf(instance);
  const p::BrowserFunctions* browser = Plugin().browser;
  if (!embed || !browser || !browser->geturl) return p::NPERR_GENERIC_ERROR;
  if (!IsAllowedBrowserUrl(url)) {
    HostShowError(instance, kUrlRefusedText);
    return p::NPERR_GENERIC_ERROR;
  }
  auto* npp = static_cast<Npp>(embed->BrowserInstance);
  return browser->geturl(npp, url.c_str(), target.empty() ? nullptr : target.c_str());
}

int PluginRequestUrl(int instance, const std::string& url) {
  PluginInstance* embed = EmbedOf(instance);
  if (!embed) return p::NPERR_GENERIC_ERROR;
  if (!IsAllowedBrowserUrl(url)) {
    HostShowError(instance, kUrlRefusedText);
    return p::NPERR_GENERIC_ERROR;
  }
  embed->PluginFields[kUrlRequestPending] = 1;
  NoteUrlRequest(embed, url);
  return RequestBrowserUrl(instance, url, "");
}

void InstallPluginHost() {
  EngineHost host;
  host.show_prompt = IntoSlot(kStatusPrompt);
  host.show_command = IntoSlot(kStatusCommand);
  host.show_error = IntoSlot(kStatusError);
  // Readouts share the error slot.
  host.show_readout = IntoSlot(kStatusError);
  host.show_message = IntoSlot(kStatusMessage);
  auto go = [](int instance, const std::string& url, const std::string& frame) {
    RequestBrowserUrl(instance, url, frame);
  };
  host.navigate = go;
  host.follow_link = go;
  host.database_linkage = [](const DatabaseLinkageReport& l) { RequestBrowserUrl(l.instance, l.url, l.frame); };
  host.request_url = PluginRequestUrl;
  host.active_instance = [] { return Plugin().active_instance; };
  // Boxes belong to the embed's window; the browser's own responder answers them.
  host.message_box = [](int instance, const std::string& caption, const std::string& text, unsigned buttons) {
    const PluginInstance* embed = EmbedOf(instance);
    const int answer = p::MessageBox(embed ? embed->GetWindow() : p::Window(), text, caption, buttons);
    return answer == 0 ? kAnswerCancel : answer;
  };
  // The report, done, settings, data, locate, pre-locate, snap, rectangle and post-print
  // operations stay empty: a page hears no events, and every locate is accepted.
  host.runs_in_plugin = true;
  host.trusted_content = false;
  host.allows_server_macros = false;
  InstallEngineHost(std::move(host));
}

}  // namespace krt::plugin
