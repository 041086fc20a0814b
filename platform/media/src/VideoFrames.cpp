// Decoding single frames of a video track for capture.
#include <cstring>

#include "platform/MediaFrames.h"
#include "MediaInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace vxmedia {

struct VideoFrameSource::State {
  FormatHandle format;
  AVCodecContext* codec = nullptr;
  SwsContext* scale = nullptr;
  int stream = -1;
  // After an exact frame: that frame, the one decoded after it (null at the
  // end of the stream), and whether the decoder goes on from there. A
  // later time not far ahead is reached by decoding on, not by a seek.
  AVFrame* shown = nullptr;
  AVFrame* next = nullptr;
  bool onward = false;
  ~State() {
    av_frame_free(&shown);
    av_frame_free(&next);
    avcodec_free_context(&codec);
    sws_freeContext(scale);
  }
};

VideoFrameSource::~VideoFrameSource() = default;

namespace {

// The library's choice of video stream, unless that is a cover picture,
// which is no video of its file.
int VideoStream(AVFormatContext* ctx) {
  const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best < 0 || !IsCoverPicture(ctx->streams[best])) return best;
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsCoverPicture(ctx->streams[i]))
      return static_cast<int>(i);
  return -1;
}

}  // namespace

std::unique_ptr<VideoFrameSource> VideoFrameSource::Open(const std::string& path, std::shared_ptr<Asset>* asset) {
  if (asset) asset->reset();
  try {
    auto state = std::make_unique<State>();
    state->format = OpenFormat(path);
    if (!state->format) return nullptr;
    if (asset) *asset = AssetOfFormat(path, *state->format);
    const int stream = VideoStream(state->format.get());
    if (stream < 0) return nullptr;
    const AVCodecParameters* par = state->format->streams[stream]->codecpar;
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    if (!dec || par->width <= 0 || par->height <= 0) return nullptr;
    state->codec = avcodec_alloc_context3(dec);
    if (!state->codec || avcodec_parameters_to_context(state->codec, par) < 0) return nullptr;
    // The decoder's own threads, as many as the processors this process may
    // use (its automatic count follows the affinity mask): the frames from
    // the key frame to the one asked for are decoded in parallel.
    state->codec->thread_count = 0;
    if (avcodec_open2(state->codec, dec, nullptr) < 0) return nullptr;
    state->stream = stream;
    std::unique_ptr<VideoFrameSource> out(new VideoFrameSource());
    out->m_state = std::move(state);
    return out;
  } catch (...) {
    return nullptr;
  }
}

namespace {

struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

SampleBuffer* VideoFrameSource::CopyFrame(double seconds, bool exact) {
  try {
    State& s = *m_state;
    AVStream* st = s.format->streams[s.stream];
    if (!(seconds == seconds)) seconds = 0;
    const int64_t target = av_rescale_q(static_cast<int64_t>(seconds * 1000000.0 + 0.5), AVRational{1, 1000000},
                                        st->time_base) + (st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time);
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc()), kept(av_frame_alloc());
    if (!pkt || !frame || !kept) return nullptr;
    // Decoding on reaches a time at most two seconds past the frame shown.
    const int64_t reach = av_rescale_q(2, AVRational{1, 1}, st->time_base);
    const bool onward = exact && s.onward && s.shown && s.shown->best_effort_timestamp <= target &&
                        target - s.shown->best_effort_timestamp <= reach;
    bool have = false, draining = false, done = false, ended = false, timed = true;
    std::unique_ptr<AVFrame, FrameFree> after;  // the first frame past the target
    if (onward) {
      // The frame shown stays until the next one starts.
      av_frame_ref(kept.get(), s.shown);
      have = true;
      if (!s.next) {
        done = ended = true;  // the stream's last frame
      } else if (s.next->best_effort_timestamp > target) {
        done = true;
        after.reset(s.next);
        s.next = nullptr;
      } else {
        av_frame_unref(kept.get());
        av_frame_move_ref(kept.get(), s.next);
        av_frame_free(&s.next);
      }
    } else {
      s.onward = false;
      av_frame_free(&s.shown);
      av_frame_free(&s.next);
      // The key frame at or before the target; from the file's start when
      // the container cannot seek there.
      if (av_seek_frame(s.format.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(s.format.get(), s.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
      avcodec_flush_buffers(s.codec);
    }
    while (!done) {
      int rc = avcodec_receive_frame(s.codec, frame.get());
      if (rc == 0) {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) timed = false;
        if (!have || pts == AV_NOPTS_VALUE || pts <= target) {
          av_frame_unref(kept.get());
          av_frame_move_ref(kept.get(), frame.get());
          have = true;
          if (!exact) done = true;
        } else {
          // The next frame starts after the target: kept for the next call.
          after.reset(av_frame_alloc());
          if (after) av_frame_move_ref(after.get(), frame.get());
          done = true;
        }
        av_frame_unref(frame.get());
        continue;
      }
      if (rc == AVERROR_EOF) {
        ended = true;
        break;
      }
      if (rc != AVERROR(EAGAIN)) return nullptr;
      if (draining) {
        ended = true;
        break;
      }
      rc = av_read_frame(s.format.get(), pkt.get());
      if (rc < 0) {
        draining = true;
        avcodec_send_packet(s.codec, nullptr);
        continue;
      }
      if (pkt->stream_index == s.stream) avcodec_send_packet(s.codec, pkt.get());
      av_packet_unref(pkt.get());
    }
    if (!have) return nullptr;
    // What the next exact call may go on from: the frame shown and the one
    // after it (none at the end), when every frame so far had a time.
    av_frame_free(&s.shown);
    av_frame_free(&s.next);
    s.onward = false;
    if (exact && timed && kept->best_effort_timestamp != AV_NOPTS_VALUE && (after || ended)) {
      s.shown = av_frame_clone(kept.get());
      s.next = after.release();
      s.onward = s.shown != nullptr;
    }
    const int w = kept->width, h = kept->height;
    s.scale = sws_getCachedContext(s.scale, w, h, static_cast<AVPixelFormat>(kept->format), w, h, AV_PIX_FMT_BGR0,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scale) return nullptr;
    int64_t pts = kept->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : kept->best_effort_timestamp;
    if (st->start_time != AV_NOPTS_VALUE) pts -= st->start_time;
    SampleBuffer* out = SampleBuffer::CreatePicture(
        w, h, Time{av_rescale_q(pts, st->time_base, AVRational{1, 1000000}), 1000000});
    if (!out) return nullptr;
    uint8_t* dst[4] = {out->Pixels().data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->BytesPerRow(), 0, 0, 0};
    sws_scale(s.scale, kept->data, kept->linesize, 0, h, dst, dstStride);
    return out;
  } catch (...) {
    return nullptr;
  }
}

VideoOutput::VideoOutput(int pixelFormat) : m_pixelFormat(pixelFormat) {}

VideoOutput::~VideoOutput() = default;

bool VideoOutput::Attach(const PlayerItem* item, const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_item && m_item != item) return false;
  if (m_item == item) return true;
  m_item = item;
  m_path = path;
  m_frames.reset();
  return true;
}

void VideoOutput::Detach(const PlayerItem* item) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_item != item) return;
  m_item = nullptr;
  m_path.clear();
  m_frames.reset();
}

SampleBuffer* VideoOutput::CopyPixelBufferForItemTime(Time itemTime, Time* displayTime) {
  if (m_pixelFormat != kPixelFormat32XRGB) return nullptr;
  const double seconds = itemTime.Seconds();
  if (!(seconds == seconds)) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_item || m_path.empty()) return nullptr;
  if (!m_frames) m_frames = VideoFrameSource::Open(m_path);
  SampleBuffer* frame = m_frames ? m_frames->CopyFrame(seconds, true) : nullptr;
  if (frame && displayTime) *displayTime = frame->PresentationTime();
  return frame;
}

}  // namespace vxmedia
