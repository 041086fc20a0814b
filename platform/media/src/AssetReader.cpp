// The asset reader and its audio-mix output: every audio track decoded,
// resampled to float at the first track's rate and layout, and summed.
#include <algorithm>
#include <deque>

#include "MediaInternal.h"
#include "platform/MediaLayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace vxmedia {

namespace mixdetail {

// Decodes the chosen audio tracks of a file and hands out their sum in buffers of float samples.
// Starting the reader makes each output open the file for itself and set up a decoder and a
// resampler per track. Each request for a buffer then pulls packets on the calling thread until
// every track has enough queued samples or has ended, and mixes the queues. There is no locking
// here, so reading and cancelling must not overlap.
struct TrackDecoder {
  int stream = -1;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  std::deque<float> pending;  // interleaved at the output's format
  bool ended = false;

  // Both calls accept null, so a decoder abandoned halfway through Start is released here too.
  ~TrackDecoder() {
    avcodec_free_context(&codec);
    swr_free(&swr);
  }
};

}  // namespace mixdetail

using mixdetail::TrackDecoder;

struct AudioMixOutput::State {
  FormatHandle format;
  std::vector<std::unique_ptr<TrackDecoder>> tracks;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVChannelLayout layout{};
  int rate = 0;
  int channels = 0;
  // Frames handed out so far; also the start time of the next buffer, in units of 1/rate.
  int64_t framesOut = 0;
  bool finished = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_channel_layout_uninit(&layout);
  }

  // Counts whole frames, not floats: 2048 queued floats at 2 channels are 1024 frames.
  size_t Available(const TrackDecoder& t) const { return t.pending.size() / static_cast<size_t>(channels); }

  // Converts `input` (null: the resampler's tail) into the track's queue.
  void Convert(TrackDecoder& t, const AVFrame* input) {
    int inCount = input ? input->nb_samples : 0;
    // An upper bound that includes samples the resampler still holds. The vector is sized by it,
    // but only the frames really produced are queued below.
    int outCount = swr_get_out_samples(t.swr, inCount);
    if (outCount <= 0) return;
    std::vector<float> out(static_cast<size_t>(outCount) * channels);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    int got = swr_convert(t.swr, outPlanes, outCount, input ? const_cast<const uint8_t**>(input->extended_data) : nullptr,
                          inCount);
    if (got > 0) t.pending.insert(t.pending.end(), out.begin(), out.begin() + static_cast<long>(got) * channels);
  }

  void Drain(TrackDecoder& t) {
    while (avcodec_receive_frame(t.codec, frame) >= 0) {
      Convert(t, frame);
      av_frame_unref(frame);
    }
  }

  // Reads one packet; at the end of the file flushes every track.
  void Pump() {
    // Any read failure counts as the end of the file. For each track the null packet makes the
    // decoder release its delayed frames, and only then is the resampler's tail taken, so the
    // samples stay in order.
    if (av_read_frame(format.get(), packet) < 0) {
      for (auto& t : tracks) {
        if (t->ended) continue;
        avcodec_send_packet(t->codec, nullptr);
        Drain(*t);
        Convert(*t, nullptr);
        t->ended = true;
      }
      return;
    }
    for (auto& t : tracks) {
      // Packets of streams that are not being mixed match no track and are dropped.
      if (t->stream == packet->stream_index && !t->ended) {
        if (avcodec_send_packet(t->codec, packet) >= 0) Drain(*t);
        break;
      }
    }
    av_packet_unref(packet);
  }
};

AudioMixOutput::AudioMixOutput(std::vector<const Track*> tracks) {
  // Indexes are kept instead of pointers, so the output does not rely on the Track objects staying
  // alive.
  for (const Track* t : tracks)
    if (t && t->type == MediaType::Audio) m_tracks.push_back(t->index);
}

AudioMixOutput::~AudioMixOutput() = default;

bool AudioMixOutput::Start(const std::string& path) {
  try {
    // Built aside and moved into the member only when every track is ready; an early return frees
    // what was opened.
    auto state = std::make_unique<State>();
    state->format = OpenFormat(path);
    if (!state->format) return false;
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) return false;
    AVFormatContext* fmt = state->format.get();
    for (int index : m_tracks) {
      if (index < 0 || static_cast<unsigned>(index) >= fmt->nb_streams) return false;
      const AVCodecParameters* par = fmt->streams[index]->codecpar;
      const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
      if (!decoder) return false;
      auto t = std::make_unique<TrackDecoder>();
      t->stream = index;
      t->codec = avcodec_alloc_context3(decoder);
      if (!t->codec || avcodec_parameters_to_context(t->codec, par) < 0 || avcodec_open2(t->codec, decoder, nullptr) < 0)
        return false;
      AVChannelLayout in{};
      // A decoder may give a channel count without an order, or no count. The default layout for
      // that count, at least mono, is used then: 2 unordered channels become stereo.
      if (t->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || t->codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, t->codec->ch_layout.nb_channels));
      else
        av_channel_layout_copy(&in, &t->codec->ch_layout);
      // The first track fixes the output format. With 44100 Hz stereo first and 48000 Hz mono
      // second, the second is resampled to 44100 Hz stereo.
      if (state->tracks.empty()) {
        av_channel_layout_copy(&state->layout, &in);
        state->rate = t->codec->sample_rate;
        state->channels = in.nb_channels;
      }
      int ok = state->rate > 0 &&
               swr_alloc_set_opts2(&t->swr, &state->layout, AV_SAMPLE_FMT_FLT, state->rate, &in,
                                   t->codec->sample_fmt, t->codec->sample_rate, 0, nullptr) >= 0 &&
               swr_init(t->swr) >= 0;
      // Released before the check so that the failure path frees it too.
      av_channel_layout_uninit(&in);
      if (!ok) return false;
      state->tracks.push_back(std::move(t));
    }
    if (state->tracks.empty()) return false;
    m_state = std::move(state);
    return true;
  } catch (...) {
    return false;
  }
}

void AudioMixOutput::Stop() { m_state.reset(); }

SampleBuffer* AudioMixOutput::CopyNextSampleBuffer() {
  State* s = m_state.get();
  if (!s || s->finished) return nullptr;
  try {
    const size_t want = kFramesPerBuffer;
    for (;;) {
      bool short_of_data = false;
      // One short track is enough to read on, and the other queues grow meanwhile. The loop ends
      // because a failed read marks every track as ended.
      for (auto& t : s->tracks)
        if (!t->ended && s->Available(*t) < want) short_of_data = true;
      if (!short_of_data) break;
      s->Pump();
    }
    bool allEnded = std::all_of(s->tracks.begin(), s->tracks.end(), [](const auto& t) { return t->ended; });
    size_t frames = want;
    if (allEnded) {
      // The last buffers are as long as the longest remainder, capped at the full size. With 300
      // and 700 frames left and a cap no lower than 700, the buffer has 700 frames and the last
      // 400 carry one track alone.
      frames = 0;
      for (auto& t : s->tracks) frames = std::max(frames, std::min(want, s->Available(*t)));
    }
    if (frames == 0) {
      s->finished = true;
      return nullptr;
    }
    const size_t count = frames * static_cast<size_t>(s->channels);
    std::vector<float> mix(count, 0.0f);
    for (auto& t : s->tracks) {
      // A track with fewer samples left adds nothing to the rest of the buffer, which stays at the
      // zeros it was filled with.
      size_t n = std::min(count, t->pending.size());
      for (size_t i = 0; i < n; ++i) mix[i] += t->pending[i];
      t->pending.erase(t->pending.begin(), t->pending.begin() + static_cast<long>(n));
    }
    // Taken before the counter moves, so the first buffer starts at 0. Counting frames keeps times
    // exact: 96000 frames at 48000 Hz are 2 seconds.
    Time pts{s->framesOut, s->rate};
    s->framesOut += static_cast<int64_t>(frames);
    return SampleBuffer::CreateAudio(s->rate, s->channels, std::move(mix), pts);
  } catch (...) {
    s->finished = true;
    return nullptr;
  }
}

std::unique_ptr<AssetReader> AssetReader::Create(std::shared_ptr<Asset> asset) {
  if (!asset) return nullptr;
  try {
    return std::unique_ptr<AssetReader>(new AssetReader(std::move(asset)));
  } catch (...) {
    return nullptr;
  }
}

AssetReader::~AssetReader() { CancelReading(); }

bool AssetReader::CanAddOutput(const AudioMixOutput& output) const {
  // Outputs can join only before reading starts, and each of their tracks must exist in this asset
  // and have a decoder.
  if (m_status != Status::Unknown || !output.HasAudio()) return false;
  for (int index : output.m_tracks) {
    bool found = false;
    for (const Track& t : m_asset->Tracks())
      if (t.index == index) found = t.decodable;
    if (!found) return false;
  }
  return true;
}

void AssetReader::AddOutput(std::shared_ptr<AudioMixOutput> output) {
  if (output && CanAddOutput(*output)) {
    try {
      m_outputs.push_back(std::move(output));
    } catch (...) {
    }
  }
}

bool AssetReader::StartReading() {
  if (m_status != Status::Unknown || m_outputs.empty()) return false;
  for (auto& output : m_outputs) {
    // All or nothing: one output that cannot start stops the others as well, and the failed reader
    // cannot be started again.
    if (!output->Start(m_asset->Path())) {
      for (auto& o : m_outputs) o->Stop();
      m_status = Status::Failed;
      return false;
    }
  }
  m_status = Status::Reading;
  return true;
}

void AssetReader::CancelReading() {
  if (m_status == Status::Reading || m_status == Status::Unknown) {
    for (auto& o : m_outputs) o->Stop();
    // A reader that never started keeps its Unknown status, and a failed one stays Failed.
    if (m_status == Status::Reading) m_status = Status::Cancelled;
  }
}

}  // namespace vxmedia
