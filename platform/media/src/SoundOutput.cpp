// The sound stream: a thread decodes the item's audio from the start
// position, writes it to the device without blocking (so that a new
// request is seen within a few milliseconds) and publishes how much of it
// the device has played. Every ALSA call on the stream is on that thread.
#include "SoundOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/MediaLayer.h"
#include "platform/MediaPlayer.h"

namespace vxmedia {

// Named, not anonymous: the state below holds these, and the sources of
// the layer are compiled together.
namespace sounddetail {

// The device's buffer.
constexpr unsigned kLatencyMicroseconds = 100000;
// How far the samples handed over may run ahead of the clock: well over
// the device's buffer, so that a device playing in real time is never held
// back, while a sink that takes everything at once is.
constexpr double kLeadSeconds = 0.5;
// How long the played count is carried on between two readings of it.
constexpr double kMaxExtrapolation = 0.05;
// How long the device may take to play what it holds at the end.
constexpr double kDrainSeconds = 1.0;
constexpr auto kPoll = std::chrono::milliseconds(5);

void Silent(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library reports a missing device on standard error; a machine
// without sound is no error here.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(Silent); });
}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// The asset's mixed audio from its start; the output is null when it does
// not decode.
struct Decoder {
  std::unique_ptr<AssetReader> reader;
  std::shared_ptr<AudioMixOutput> output;

  explicit Decoder(const std::shared_ptr<Asset>& asset) {
    reader = AssetReader::Create(asset);
    if (!reader) return;
    auto mix = std::make_shared<AudioMixOutput>(asset->TracksOfType(MediaType::Audio));
    reader->AddOutput(mix);
    if (reader->StartReading()) output = std::move(mix);
  }
};

}  // namespace sounddetail

struct SoundOutput::State {
  std::shared_ptr<Asset> asset;
  std::shared_ptr<PlayerClock> clock;
  sounddetail::PcmHandle pcm;
  int rate = 0, channels = 0;
  bool floatSamples = true;  // else signed 16-bit
  std::atomic<float> volume{1.0f};

  std::mutex lock;
  std::condition_variable wake;
  // Requests: each Start and Stop is a new generation.
  uint64_t generation = 0;
  bool playing = false;
  bool quitting = false;
  bool deviceFailed = false;  // no stream plays any more
  double from = 0;            // item seconds
  double startedAt = 0;       // clock time of the Start
  // What the thread published for the current generation.
  int64_t played = 0;  // frames
  double measuredAt = 0;
  bool running = false;  // the device is playing: the count moves on
  bool ended = false;    // the device is done with this stream
  double endedAt = 0;
  double last = 0;  // the position given last
  std::thread thread;

  bool Changed(uint64_t gen) {
    std::lock_guard<std::mutex> hold(lock);
    return quitting || generation != gen;
  }
  void WaitFor(uint64_t gen, std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait_for(hold, time, [&] { return quitting || generation != gen; });
  }

  void Publish(uint64_t gen, int64_t written) {
    snd_pcm_t* p = pcm.get();
    const snd_pcm_state_t state = snd_pcm_state(p);
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(p, &delay) < 0 || delay < 0) delay = 0;
    // Nothing plays before the stream starts, whatever the delay says.
    const int64_t count =
        state == SND_PCM_STATE_PREPARED ? 0 : std::min(written, std::max<int64_t>(0, written - delay));
    const double now = clock->Now();
    std::lock_guard<std::mutex> hold(lock);
    if (generation != gen) return;
    played = std::max(played, count);
    measuredAt = now;
    running = state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING;
  }

  // The device played `count` frames of this stream and no more.
  void End(uint64_t gen, int64_t count, bool failed) {
    const double now = clock->Now();
    std::lock_guard<std::mutex> hold(lock);
    if (failed) deviceFailed = true;
    if (generation != gen) return;
    played = std::max(played, count);
    running = false;
    ended = true;
    endedAt = now;
  }

  void Scale(std::vector<float>& samples, std::vector<int16_t>& shorts) const {
    const float v = volume.load(std::memory_order_relaxed);
    if (v != 1.0f)
      for (float& s : samples) s *= v;
    if (floatSamples) return;
    shorts.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
      shorts[i] = static_cast<int16_t>(std::lrint(std::min(1.0f, std::max(-1.0f, samples[i])) * 32767.0f));
  }

  void Stream(uint64_t gen, double position, double startTime) {
    sounddetail::Decoder decoder(asset);
    if (!decoder.output) {
      End(gen, 0, false);
      return;
    }
    snd_pcm_t* p = pcm.get();
    snd_pcm_drop(p);
    if (snd_pcm_prepare(p) < 0) {
      End(gen, 0, true);
      return;
    }
    int64_t skip = std::llround(std::max(0.0, position) * rate);
    int64_t written = 0;
    std::vector<float> samples;
    std::vector<int16_t> shorts;
    size_t frames = 0, offset = 0;
    for (;;) {
      if (Changed(gen)) {
        snd_pcm_drop(p);
        return;
      }
      if (offset == frames) {
        SampleBuffer* buffer = decoder.output->CopyNextSampleBuffer();
        if (!buffer) break;
        const size_t count = buffer->Samples().size() / static_cast<size_t>(channels);
        const size_t dropped = static_cast<size_t>(std::min<int64_t>(skip, static_cast<int64_t>(count)));
        skip -= static_cast<int64_t>(dropped);
        samples.assign(buffer->Samples().begin() + static_cast<long>(dropped * channels),
                       buffer->Samples().begin() + static_cast<long>(count * channels));
        buffer->Release();
        frames = count - dropped;
        offset = 0;
        Scale(samples, shorts);
        continue;
      }
      if (static_cast<double>(written) / rate - (clock->Now() - startTime) > sounddetail::kLeadSeconds) {
        WaitFor(gen, sounddetail::kPoll);
        continue;
      }
      const void* data = floatSamples ? static_cast<const void*>(samples.data() + offset * channels)
                                      : static_cast<const void*>(shorts.data() + offset * channels);
      const snd_pcm_sframes_t n = snd_pcm_writei(p, data, frames - offset);
      if (n == -EAGAIN) {
        snd_pcm_wait(p, 10);
      } else if (n < 0) {
        if (snd_pcm_recover(p, static_cast<int>(n), 1) < 0) {
          Publish(gen, written);
          End(gen, 0, true);
          return;
        }
      } else {
        offset += static_cast<size_t>(n);
        written += n;
      }
      Publish(gen, written);
    }
    // The end of the samples: the device plays what it holds.
    if (written > 0) {
      if (snd_pcm_state(p) == SND_PCM_STATE_PREPARED) snd_pcm_start(p);
      snd_pcm_drain(p);  // without blocking: it goes on while we look
      const double deadline = clock->Now() + sounddetail::kDrainSeconds;
      for (;;) {
        if (Changed(gen)) {
          snd_pcm_drop(p);
          return;
        }
        const snd_pcm_state_t state = snd_pcm_state(p);
        snd_pcm_sframes_t delay = 0;
        if ((state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING) || snd_pcm_delay(p, &delay) < 0 ||
            delay <= 0 || clock->Now() > deadline)
          break;
        Publish(gen, written);
        WaitFor(gen, sounddetail::kPoll);
      }
    }
    End(gen, written, false);
  }

  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    uint64_t seen = 0;
    for (;;) {
      wake.wait(hold, [&] { return quitting || generation != seen; });
      if (quitting) break;
      seen = generation;
      const bool play = playing && !deviceFailed;
      const double position = from, startTime = startedAt;
      hold.unlock();
      try {
        if (play)
          Stream(seen, position, startTime);
        else
          snd_pcm_drop(pcm.get());
      } catch (...) {
        // A stream that cannot go on (out of memory) leaves the clock alone.
        End(seen, 0, true);
      }
      hold.lock();
    }
    hold.unlock();
    snd_pcm_drop(pcm.get());
  }
};

SoundOutput::SoundOutput(std::unique_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<SoundOutput> SoundOutput::Open(const std::shared_ptr<Asset>& asset,
                                               std::shared_ptr<PlayerClock> clock) {
  try {
    if (!asset || !clock || asset->TracksOfType(MediaType::Audio).empty()) return nullptr;
    // The mixed rate and channels, from a first buffer.
    int rate = 0, channels = 0;
    {
      sounddetail::Decoder decoder(asset);
      SampleBuffer* first = decoder.output ? decoder.output->CopyNextSampleBuffer() : nullptr;
      if (!first) return nullptr;
      rate = first->SampleRate();
      channels = first->Channels();
      first->Release();
    }
    if (rate <= 0 || channels <= 0) return nullptr;
    sounddetail::QuietAlsa();
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    sounddetail::PcmHandle pcm(raw);
    bool floatSamples = true;
    const unsigned ch = static_cast<unsigned>(channels), hz = static_cast<unsigned>(rate);
    if (snd_pcm_set_params(raw, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, ch, hz, 1,
                           sounddetail::kLatencyMicroseconds) < 0) {
      floatSamples = false;
      if (snd_pcm_set_params(raw, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, ch, hz, 1,
                             sounddetail::kLatencyMicroseconds) < 0)
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->asset = asset;
    state->clock = std::move(clock);
    state->pcm = std::move(pcm);
    state->rate = rate;
    state->channels = channels;
    state->floatSamples = floatSamples;
    std::unique_ptr<SoundOutput> sound(new SoundOutput(std::move(state)));
    State* s = sound->m_state.get();
    s->thread = std::thread([s] { s->Run(); });
    return sound;
  } catch (...) {
    return nullptr;
  }
}

SoundOutput::~SoundOutput() {
  {
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->quitting = true;
  }
  m_state->wake.notify_all();
  if (m_state->thread.joinable()) m_state->thread.join();
}

void SoundOutput::Start(double position, double now) {
  State& s = *m_state;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.generation;
    s.playing = true;
    s.from = position;
    s.startedAt = now;
    s.played = 0;
    s.measuredAt = now;
    s.running = false;
    // Without a device the clock alone runs.
    s.ended = s.deviceFailed;
    s.endedAt = now;
    s.last = position;
  }
  s.wake.notify_all();
}

void SoundOutput::Stop() {
  State& s = *m_state;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.generation;
    s.playing = false;
  }
  s.wake.notify_all();
}

double SoundOutput::Position(double now) {
  State& s = *m_state;
  std::lock_guard<std::mutex> hold(s.lock);
  const double elapsed = std::max(0.0, now - s.startedAt);
  const double played = static_cast<double>(s.played) / s.rate;
  double device;
  if (s.ended)
    device = s.played > 0 ? played + std::max(0.0, now - s.endedAt) : elapsed;
  else
    device = played + (s.running ? std::min(sounddetail::kMaxExtrapolation, std::max(0.0, now - s.measuredAt)) : 0.0);
  s.last = std::max(s.last, s.from + std::min(device, elapsed));
  return s.last;
}

void SoundOutput::SetVolume(float volume) {
  const float v = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;  // NaN: silent
  m_state->volume.store(v, std::memory_order_relaxed);
}

}  // namespace vxmedia
