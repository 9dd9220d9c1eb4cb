// The system's own recogniser: Debian's pocketsphinx with its US English acoustic model,
// language model and dictionary as the free dictation. The library is loaded at first use, so
// that a host without it keeps the road of a machine without speech recognition. Audio comes
// from the WAV file KRT_VOICE_INPUT names or else from the default capture device.
#include "platform/system/speech_recognizer.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/wav_format.h"

#ifndef KRT_POCKETSPHINX_MODELDIR
// A build may define this to take the models from elsewhere.
#define KRT_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace platform {
namespace {

// Only pointers to these are held, so they stay incomplete and no header of the speech libraries
// is needed.
struct Decoder;
struct Config;
struct ArgDefinition;
struct AudioDevice;

// The entry points taken from the libraries; all or none.
struct Sphinx {
  const ArgDefinition* (*args)() = nullptr;
  Config* (*parse)(Config*, const ArgDefinition*, int32_t, char**, int32_t) = nullptr;
  int (*free_config)(Config*) = nullptr;
  Decoder* (*init)(Config*) = nullptr;
  int (*free_decoder)(Decoder*) = nullptr;
  int (*start_utt)(Decoder*) = nullptr;
  int (*process_raw)(Decoder*, const int16_t*, size_t, int, int) = nullptr;
  int (*end_utt)(Decoder*) = nullptr;
  const char* (*hypothesis)(Decoder*, int32_t*) = nullptr;
  uint8_t (*in_speech)(Decoder*) = nullptr;
  // The capture device, from the audio library; absent without it.
  AudioDevice* (*open_device)(const char*, int32_t) = nullptr;
  int32_t (*start_recording)(AudioDevice*) = nullptr;
  int32_t (*stop_recording)(AudioDevice*) = nullptr;
  int32_t (*read_device)(AudioDevice*, int16_t*, int32_t) = nullptr;
  int32_t (*close_device)(AudioDevice*) = nullptr;
};

// A null library and a missing symbol both give null and false, so a chain of calls joined by &&
// stops at the first failure.
template <typename F>
bool Take(void* library, const char* name, F* out) {
  *out = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
  return *out != nullptr;
}

// Loaded once for the process and never unloaded: a later context finds it there.
const Sphinx* LoadSphinx() {
  // A function static is initialised once even when threads race here. A null result is kept too:
  // a failed load is not tried again in this process.
  static const Sphinx* loaded = [] () -> const Sphinx* {
    void* ps = dlopen("libpocketsphinx.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!ps) return nullptr;
    static Sphinx s;
    const bool all = Take(ps, "ps_args", &s.args) && Take(ps, "cmd_ln_parse_r", &s.parse) &&
                     Take(ps, "cmd_ln_free_r", &s.free_config) && Take(ps, "ps_init", &s.init) &&
                     Take(ps, "ps_free", &s.free_decoder) && Take(ps, "ps_start_utt", &s.start_utt) &&
                     Take(ps, "ps_process_raw", &s.process_raw) && Take(ps, "ps_end_utt", &s.end_utt) &&
                     Take(ps, "ps_get_hyp", &s.hypothesis) && Take(ps, "ps_get_in_speech", &s.in_speech);
    if (!all) return nullptr;
    // Capture is optional. Without its library or one of its functions open_device is null, the
    // one pointer DeviceSource::Open tests, and a WAV file can still be read.
    if (void* ad = dlopen("libsphinxad.so.3", RTLD_NOW | RTLD_LOCAL)) {
      if (!(Take(ad, "ad_open_dev", &s.open_device) && Take(ad, "ad_start_rec", &s.start_recording) &&
            Take(ad, "ad_stop_rec", &s.stop_recording) && Take(ad, "ad_read", &s.read_device) &&
            Take(ad, "ad_close", &s.close_device)))
        s.open_device = nullptr;
    }
    return &s;
  }();
  return loaded;
}

constexpr int32_t kDeviceRate = 16000;
// A full read is 128 ms of audio at 16,000 Hz; WaitForPhrase looks at its wake flag between reads.
constexpr size_t kChunkSamples = 2048;
// The header of the data chunk has to lie within these first bytes, or ReadWavFormat refuses the
// file.
constexpr size_t kWavHeaderBytes = 4096;

// Where the samples come from. Read gives the count read: 0 for none now (a device between
// buffers), -1 for none ever again (a file at its end).
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual int32_t Rate() const = 0;
  virtual void Listen(bool on) = 0;
  virtual long Read(int16_t* samples, size_t max) = 0;
};

class WavFileSource : public AudioSource {
 public:
  static std::unique_ptr<WavFileSource> Open(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    // The source owns the file from here, so each early return below closes it through the
    // destructor.
    std::unique_ptr<WavFileSource> s(new WavFileSource(f));
    if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
    const long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return nullptr;
    std::vector<uint8_t> head(kWavHeaderBytes);
    const size_t got = std::fread(head.data(), 1, head.size(), f);
    WavFormat format;
    if (!ReadWavFormat(head.data(), got, static_cast<size_t>(size), &format)) return nullptr;
    if (std::fseek(f, static_cast<long>(format.data_offset), SEEK_SET) != 0) return nullptr;
    s->rate_ = format.sample_rate;
    // Counted in samples of two bytes: 32,000 data bytes are 16,000 samples, one second at 16,000
    // Hz.
    s->left_ = format.data_bytes / 2;
    return s;
  }
  ~WavFileSource() override { std::fclose(file_); }
  int32_t Rate() const override { return rate_; }
  // A file has no recording to pause: its samples are read whether dictation is on or off.
  void Listen(bool) override {}
  long Read(int16_t* samples, size_t max) override {
    if (left_ == 0) return -1;
    const size_t want = max < left_ ? max : left_;
    std::vector<uint8_t> bytes(want * 2);
    const size_t got = std::fread(bytes.data(), 2, want, file_);
    // A failed read ends the source just as running out of samples does, and later calls give -1
    // too.
    if (got == 0) {
      left_ = 0;
      return -1;
    }
    // Putting the little-endian bytes together by hand makes the host's byte order irrelevant:
    // 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives -1.
    for (size_t i = 0; i < got; ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    left_ -= got;
    return static_cast<long>(got);
  }

 private:
  explicit WavFileSource(FILE* f) : file_(f) {}
  FILE* file_;
  int32_t rate_ = 0;
  size_t left_ = 0;
};

class DeviceSource : public AudioSource {
 public:
  static std::unique_ptr<DeviceSource> Open(const Sphinx& s) {
    if (!s.open_device) return nullptr;
    // A null name asks for the default device. Recording starts only with Listen.
    AudioDevice* device = s.open_device(nullptr, kDeviceRate);
    if (!device) return nullptr;
    return std::unique_ptr<DeviceSource>(new DeviceSource(s, device));
  }
  ~DeviceSource() override {
    // Recording stops before the device is closed; this does nothing when it was not running.
    Listen(false);
    s_.close_device(device_);
  }
  int32_t Rate() const override { return kDeviceRate; }
  void Listen(bool on) override {
    if (on == recording_) return;
    recording_ = on;
    if (on) s_.start_recording(device_);
    else s_.stop_recording(device_);
  }
  long Read(int16_t* samples, size_t max) override {
    // A paused device has nothing now but has not ended: -1 here would make WaitForPhrase give up
    // the source for good.
    if (!recording_) return 0;
    const int32_t n = s_.read_device(device_, samples, static_cast<int32_t>(max));
    return n < 0 ? -1 : n;
  }

 private:
  DeviceSource(const Sphinx& s, AudioDevice* device) : s_(s), device_(device) {}
  const Sphinx& s_;
  AudioDevice* device_;
  bool recording_ = false;
};

class SphinxContext : public RecognizerContext {
 public:
  SphinxContext(const Sphinx& s, Config* config, Decoder* decoder, std::unique_ptr<AudioSource> source)
      : s_(s), config_(config), decoder_(decoder), source_(std::move(source)) {}
  ~SphinxContext() override {
    // The source stops and closes first, then the decoder goes, then the configuration it was made
    // from.
    source_.reset();
    s_.free_decoder(decoder_);
    s_.free_config(config_);
  }

  // Switching off only silences the source: the open utterance stays open, and audio after the
  // next switch on continues it. started_ prevents a second start_utt on an open utterance, which
  // the library refuses.
  bool SetDictation(bool active) override {
    source_->Listen(active);
    if (active && !started_) {
      if (s_.start_utt(decoder_) < 0) return false;
      started_ = true;
      in_utterance_ = false;
    }
    return true;
  }

  // Feeds the decoder chunk by chunk until a phrase ends, the source ends or Wake is called. For
  // chunks heard as silence, speech, speech, silence, in_utterance_ goes false, true, true, and
  // the fourth chunk closes the phrase and fetches its text.
  int WaitForPhrase(RecognizedPhrase* out) override {
    if (!started_ && !SetDictation(true)) return kRecognizerFailed;
    std::vector<int16_t> samples(kChunkSamples);
    for (;;) {
      // The exchange consumes the wake: one raised before this call still ends it, and several
      // raised before one check count as one.
      if (woken_.exchange(false)) return kRecognizerWoken;
      const long n = ended_ ? -1 : source_->Read(samples.data(), samples.size());
      if (n < 0) {
        // The end of the file: what was still being said is one phrase more; after it the
        // source is a silent microphone until the wait is woken.
        ended_ = true;
        // Closing the utterance completes the decoder's result, so it comes before TakeHypothesis.
        // A later call opens a fresh utterance, closes it here with nothing spoken, and goes on to
        // the wait below.
        if (started_) {
          s_.end_utt(decoder_);
          started_ = false;
          const bool spoke = in_utterance_;
          in_utterance_ = false;
          if (spoke && TakeHypothesis(out)) return kPhraseRecognized;
        }
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return woken_.load(); });
        woken_ = false;
        return kRecognizerWoken;
      }
      if (n == 0) {
        // A device between buffers.
        std::unique_lock<std::mutex> guard(lock_);
        // The limit of 20 ms makes this a poll, as new audio does not signal wake_. The flag stays
        // set for the exchange at the top of the loop.
        wake_.wait_for(guard, std::chrono::milliseconds(20), [this] { return woken_.load(); });
        continue;
      }
      // The two zeros ask the decoder to search this chunk now and to expect more of the same
      // utterance.
      s_.process_raw(decoder_, samples.data(), static_cast<size_t>(n), 0, 0);
      const bool speech = s_.in_speech(decoder_) != 0;
      if (speech && !in_utterance_) in_utterance_ = true;
      if (!speech && in_utterance_) {
        // The decoder heard the silence after a phrase: the phrase ends here.
        s_.end_utt(decoder_);
        in_utterance_ = false;
        const bool have = TakeHypothesis(out);
        // The text is taken before this start because a new utterance discards the old result. If
        // the start fails, a phrase already taken is still returned and the next call tries to
        // open an utterance again.
        if (s_.start_utt(decoder_) < 0) started_ = false;
        if (have) return kPhraseRecognized;
      }
    }
  }

  // The flag is set under the lock so that it cannot change between a waiter's check and its
  // sleep, which would lose the notification.
  void Wake() override {
    std::lock_guard<std::mutex> guard(lock_);
    woken_ = true;
    wake_.notify_all();
  }

 private:
  // Called after end_utt, when the result is final. On false *out is left as it was.
  bool TakeHypothesis(RecognizedPhrase* out) {
    const char* hyp = s_.hypothesis(decoder_, nullptr);
    if (!hyp || !*hyp) return false;  // an utterance of no words is no phrase
    out->has_text = true;
    out->text = hyp;
    return true;
  }

  // Refers to the static table in LoadSphinx, which is there for the whole process.
  const Sphinx& s_;
  Config* config_;
  Decoder* decoder_;
  std::unique_ptr<AudioSource> source_;
  // In order: an utterance is open in the decoder, speech has been heard in it, and the source has
  // given -1 and is not read again.
  bool started_ = false, in_utterance_ = false, ended_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> woken_{false};
};

}  // namespace

// Gets the library, the audio source, the configuration and the decoder in turn, and gives null at
// the first failure. A KRT_VOICE_INPUT file that cannot be used does not fall back to the device.
std::unique_ptr<RecognizerContext> CreateSystemRecognizerContext() {
  const Sphinx* s = LoadSphinx();
  if (!s) return nullptr;
  std::unique_ptr<AudioSource> source;
  const std::string file = EnvironmentValue("KRT_VOICE_INPUT");
  if (!file.empty()) {
    source = WavFileSource::Open(file);
  } else {
    source = DeviceSource::Open(*s);
  }
  if (!source) return nullptr;
  // The decoder's analysis follows the audio's rate: 22,050 Hz needs the longer transform.
  const std::string model = KRT_POCKETSPHINX_MODELDIR;
  const std::string rate = std::to_string(source->Rate());
  // With the library's default window of about 25 ms, 16,000 Hz gives some 400 samples, which fit
  // in 512, while 22,050 Hz gives some 550, which do not.
  const char* nfft = source->Rate() > kDeviceRate ? "1024" : "512";
  std::vector<std::string> words = {"krt",
                                    "-hmm", model + "/en-us/en-us",
                                    "-lm", model + "/en-us/en-us.lm.bin",
                                    "-dict", model + "/en-us/cmudict-en-us.dict",
                                    "-samprate", rate,
                                    "-nfft", nfft,
                                    "-logfn", "/dev/null"};
  std::vector<char*> argv;
  // The pointers lead into the strings' own buffers, so words must not grow or change while argv
  // is in use.
  for (std::string& w : words) argv.push_back(w.data());
  // The first word stands in a program name's place; the rest are pairs of option and value. The
  // final 1 asks for strict parsing, which fails on an unknown option.
  Config* config = s->parse(nullptr, s->args(), static_cast<int32_t>(argv.size()), argv.data(), 1);
  if (!config) return nullptr;
  Decoder* decoder = s->init(config);
  if (!decoder) {
    s->free_config(config);
    return nullptr;
  }
  return std::make_unique<SphinxContext>(*s, config, decoder, std::move(source));
}

}  // namespace platform
