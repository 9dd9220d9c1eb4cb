#include "plugin/plugin_streams.h"

#include <map>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_sink.h"
#include "engine/core/stream_store.h"
#include "plugin/plugin_state.h"
#include "platform/window/window.h"

namespace krt::plugin {

namespace {

struct StreamRecord {
  PluginInstance* embed = nullptr;
  bool answer = false;      // the answer to a URL request
  bool announced = false;   // the browser gave the length
  std::vector<uint8_t> held;  // the bytes the plug-in keeps until the stream ends
  bool overflowed = false;    // more arrived than the plug-in keeps: the stream failed
  uint64_t received = 0;      // of an announced design stream, the bytes that came
};

// What the plug-in keeps of a stream it holds whole until its end: the most one block to the
// sink can carry.
constexpr size_t kMaxHeldStreamBytes = 0x7FFFFFFF;

struct Requests {
  std::map<const platform::NpStream*, StreamRecord> streams;
  std::map<const PluginInstance*, std::string> requested;
};

Requests& State() {
  static Requests requests;
  return requests;
}

StreamRecord* RecordOf(const platform::NpStream* stream) {
  auto& streams = State().streams;
  const auto it = streams.find(stream);
  return it == streams.end() ? nullptr : &it->second;
}

// A stream of the embed that is not known yet (the browser wrote without opening it) counts as
// its design stream.
StreamRecord& Known(PluginInstance* embed, const platform::NpStream* stream) {
  if (StreamRecord* record = RecordOf(stream)) return *record;
  OpenStream(embed, stream);
  return State().streams[stream];
}

// What arrived of a design that the browser did not announce goes to the sink in one block,
// with its size as the total, so that the sink completes it.
void CompleteUnannounced(PluginInstance* embed, const platform::NpStream* stream, StreamRecord& record) {
  if (record.held.empty() || embed->DocumentOpened) return;
  const auto size = static_cast<int32_t>(record.held.size());
  ReceiveDesignStream(embed, size, stream->url, 0, size, record.held.data());
}

// A design that failed leaves no half-received store behind.
void DiscardPartialDesign(PluginInstance* embed) {
  if (embed->DocumentOpened || !embed->Store) return;
  if (InstanceRecord* r = GetInstanceRecord(embed->EngineInstance); r && r->Streams == embed->Store)
    r->Streams = nullptr;
  delete embed->Store;
  embed->Store = nullptr;
  embed->StoreInstalled = false;
}

// The answer to a URL request: only a reference request is answered, and what arrived is
// attached from memory as the reference the instance asked for. The design's store and header
// copy are never touched.
void FinishAnswer(PluginInstance* embed, StreamRecord& record) {
  embed->PluginFields[kUrlRequestPending] = 0;
  State().requested.erase(embed);
  if (record.held.empty()) return;
  AttachReferenceFromMemory(embed->EngineInstance, record.held.data(), record.held.size());
}

}  // namespace

void OpenStream(PluginInstance* embed, const platform::NpStream* stream) {
  if (!embed || !stream) return;
  StreamRecord record;
  record.embed = embed;
  record.announced = stream->end > 0;
  if (embed->PluginFields[kUrlRequestPending]) {
    const auto it = State().requested.find(embed);
    const bool same_url = it != State().requested.end() && stream->url && it->second == stream->url;
    record.answer = same_url || embed->DocumentOpened;
  }
  State().streams[stream] = std::move(record);
}

int32_t WriteStream(PluginInstance* embed, const platform::NpStream* stream, int32_t offset,
                    int32_t length, const void* data) {
  if (length <= 0 || !data) return length < 0 ? 0 : length;
  StreamRecord& record = Known(embed, stream);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (record.answer || !record.announced) {
    if (record.overflowed) return -1;
    if (record.held.size() + static_cast<size_t>(length) > kMaxHeldStreamBytes) {
      // A negative answer makes the browser end the stream; its end then fails it.
      record.overflowed = true;
      std::vector<uint8_t>().swap(record.held);
      return -1;
    }
    record.held.insert(record.held.end(), bytes, bytes + length);
    return length;
  }
  const int32_t total = stream->end > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(stream->end);
  record.received += static_cast<uint64_t>(length);
  return ReceiveDesignStream(embed, total, stream->url, offset, length, data);
}

void EndStream(PluginInstance* embed, const platform::NpStream* stream, platform::NpReason reason) {
  StreamRecord* record = RecordOf(stream);
  if (!record || record->embed != embed) return;
  // A download of the engine's own feeds its receiver itself.
  if (embed->Download) {
    State().streams.erase(stream);
    return;
  }
  if (record->overflowed) reason = platform::NPRES_NETWORK_ERR;
  // A stream that ends short of the length it announced fell short, whatever the browser says.
  if (!record->answer && record->announced && record->received < stream->end) reason = platform::NPRES_NETWORK_ERR;
  if (record->answer) {
    if (reason != platform::NPRES_DONE) record->held.clear();
    FinishAnswer(embed, *record);
  } else if (reason != platform::NPRES_DONE) {
    if (!embed->DocumentOpened) {
      DiscardPartialDesign(embed);
      HostShowError(embed->EngineInstance, kDownloadFailedText);
      // The window paints the failure in place of the design it waited for.
      if (embed->GetWindow()) platform::InvalidateRect(embed->GetWindow(), nullptr, true);
    }
  } else if (!record->announced) {
    CompleteUnannounced(embed, stream, *record);
  }
  State().streams.erase(stream);
}

void NoteUrlRequest(PluginInstance* embed, const std::string& url) { State().requested[embed] = url; }

void ForgetStreamsOf(PluginInstance* embed) {
  std::erase_if(State().streams, [embed](const auto& entry) { return entry.second.embed == embed; });
  State().requested.erase(embed);
}

void ForgetAllStreams() {
  State().streams.clear();
  State().requested.clear();
}

}  // namespace krt::plugin
