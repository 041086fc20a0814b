// The asset writer: the file type's muxer, one encoder per input, audio
// through libswresample and a sample FIFO, pictures through libswscale.
// A video encoder learns its frame rate from the time between the first two
// pictures (which its rate control needs from the start); the file's header
// waits for every video encoder, and packets made before it wait in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "MediaInternal.h"
#include "platform/FileReplacement.h"
#include "platform/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vxmedia {

namespace {
constexpr uint32_t kFourccAAC = 0x61616320;   // 'aac '
constexpr uint32_t kFourccALAC = 0x616c6163;  // 'alac'
constexpr uint32_t kFourccLPCM = 0x6c70636d;  // 'lpcm'
constexpr AVRational kVideoBase{1, 600};
// The frame spacing, in the video time base, of a movie whose pictures do
// not tell it (one picture or none): 25 frames a second.
constexpr int64_t kDefaultFrameTicks = 24;
// The highest sample rate written (the fastest converters' rate): a rate
// past it would turn each second of sound into gigabytes, and one past the
// 32-bit range does not convert at all.
constexpr float kMaxSampleRate = 768000.0f;
}  // namespace

// The clip's bytes go through the project's file replacement: a temporary
// beside the clip, created exclusively and written through its descriptor,
// renamed over the clip once the trailer is written and synced. So a link
// planted at the clip's name is replaced, never written through; a clip
// that fails or is cancelled leaves the old file (or none) at its name;
// and the name is a file's path, never an FFmpeg protocol ("file:",
// "tcp://"), since FFmpeg only sees these callbacks.
struct ClipFile {
  vxfiles::FileReplacement file;
  int64_t pos = 0;   // where the muxer writes next
  int64_t size = 0;  // the bytes written so far

  static int Write(void* opaque, uint8_t* buf, int n) {
    ClipFile& c = *static_cast<ClipFile*>(opaque);
    if (n < 0 || !c.file.WriteAt(uint64_t(c.pos), buf, size_t(n))) return AVERROR(EIO);
    c.pos += n;
    c.size = std::max(c.size, c.pos);
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    ClipFile& c = *static_cast<ClipFile*>(opaque);
    if (whence & AVSEEK_SIZE) return c.size;
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: to = offset; break;
      case SEEK_CUR: to = c.pos + offset; break;
      case SEEK_END: to = c.size + offset; break;
      default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    c.pos = to;
    return to;
  }
};

constexpr int kClipBufferBytes = 1 << 16;

struct MuxState {
  std::recursive_mutex lock;
  std::string path;
  const FileType* type = nullptr;
  AVFormatContext* ctx = nullptr;
  std::unique_ptr<ClipFile> clip;
  AssetWriter::Status status = AssetWriter::Status::Unknown;
  Time sessionStart{0, 600};
  int waitingEncoders = 0;  // video encoders without their frame rate yet
  bool headerWritten = false;
  std::vector<AVPacket*> queued;  // made before the header, in order

  bool Writing() const { return status == AssetWriter::Status::Writing; }

  // Writes `p` (its time base in `p->time_base`), or keeps it for after the
  // header. The packet is left blank.
  bool WritePacket(AVPacket* p) {
    if (headerWritten) {
      av_packet_rescale_ts(p, p->time_base, ctx->streams[p->stream_index]->time_base);
      p->time_base = ctx->streams[p->stream_index]->time_base;
      return av_interleaved_write_frame(ctx, p) >= 0;
    }
    AVPacket* kept = av_packet_alloc();
    if (!kept) {
      av_packet_unref(p);
      return false;
    }
    av_packet_move_ref(kept, p);
    try {
      queued.push_back(kept);
    } catch (...) {
      av_packet_free(&kept);
      return false;
    }
    return true;
  }

  // Writes the header once no encoder waits, then the packets kept for it.
  bool WriteHeaderWhenReady() {
    if (headerWritten || waitingEncoders > 0) return true;
    if (avformat_write_header(ctx, nullptr) < 0) return false;
    headerWritten = true;
    bool ok = true;
    for (AVPacket*& p : queued) {
      if (ok) ok = WritePacket(p);
      av_packet_free(&p);
    }
    queued.clear();
    return ok;
  }

  void Fail() {
    status = AssetWriter::Status::Failed;
    Close(true);
  }

  // Opens the clip's temporary and hands the muxer its callbacks.
  bool OpenClip() {
    clip = std::make_unique<ClipFile>();
    if (clip->file.Open(path) != vxfiles::Replaced::kDone) return false;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kClipBufferBytes));
    if (!buffer) return false;
    ctx->pb = avio_alloc_context(buffer, kClipBufferBytes, 1, clip.get(), nullptr, &ClipFile::Write, &ClipFile::Seek);
    if (!ctx->pb) {
      av_free(buffer);
      return false;
    }
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
  }

  // Closes the file: `remove` gives the clip up (the old file, or none, stays
  // at its name), else the clip is renamed over its name. False when the
  // clip was to be kept and could not be.
  bool Close(bool remove) {
    for (AVPacket*& p : queued) av_packet_free(&p);
    queued.clear();
    bool kept = false;
    if (ctx) {
      if (ctx->pb) {
        avio_flush(ctx->pb);
        const bool flushed = ctx->pb->error == 0;
        av_freep(&ctx->pb->buffer);
        avio_context_free(&ctx->pb);
        kept = !remove && flushed && clip && clip->file.Commit() == vxfiles::Replaced::kDone;
      }
      avformat_free_context(ctx);
      ctx = nullptr;
    }
    clip.reset();
    return kept;
  }
};

struct WriterInput::Encoder {
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // audio
  SwrContext* swr = nullptr;
  int swrRate = 0, swrChannels = 0;
  AVAudioFifo* fifo = nullptr;
  int64_t samplesSent = 0;
  // video
  SwsContext* sws = nullptr;
  int64_t lastPts = AV_NOPTS_VALUE;
  bool rateKnown = false;
  AVFrame* first = nullptr;  // the first picture, until the second's time
  // Video packets wait for the next one, whose time gives their duration
  // (the last keeps the gap before it): a file's last frame must last.
  AVPacket* held = nullptr;
  int64_t lastGap = 0;

  ~Encoder() {
    avcodec_free_context(&ctx);
    av_packet_free(&packet);
    av_packet_free(&held);
    av_frame_free(&frame);
    av_frame_free(&first);
    swr_free(&swr);
    if (fifo) av_audio_fifo_free(fifo);
    sws_freeContext(sws);
  }

  // Sends `input` (null: the end) and writes what comes out.
  bool Encode(MuxState& mux, AVFrame* input) {
    if (avcodec_send_frame(ctx, input) < 0) return false;
    for (;;) {
      int r = avcodec_receive_packet(ctx, packet);
      if (r == AVERROR_EOF && ctx->codec_type == AVMEDIA_TYPE_VIDEO) return Hold(mux, nullptr);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (!Hold(mux, packet)) return false;
        continue;
      }
      if (!Write(mux, packet)) return false;
    }
  }

  bool Write(MuxState& mux, AVPacket* p) {
    p->time_base = ctx->time_base;
    p->stream_index = stream->index;
    bool ok = mux.WritePacket(p);
    av_packet_unref(p);
    return ok;
  }

  // `p` null: the end, the held packet goes with the last gap.
  bool Hold(MuxState& mux, AVPacket* p) {
    bool ok = true;
    if (held && held->data) {
      if (p) lastGap = std::max<int64_t>(1, p->pts - held->pts);
      held->duration = lastGap > 0 ? lastGap : kDefaultFrameTicks;
      ok = Write(mux, held);
    }
    if (p) {
      if (!held) held = av_packet_alloc();
      if (!held) return false;
      av_packet_move_ref(held, p);
    }
    return ok;
  }

  int FrameSize() const { return ctx->frame_size > 0 ? ctx->frame_size : 1024; }

  // Encodes whole frames from the FIFO; with `all`, the rest as well.
  bool EncodeFifo(MuxState& mux, bool all) {
    const int size = FrameSize();
    while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
      const int n = std::min(size, av_audio_fifo_size(fifo));
      av_frame_unref(frame);
      frame->nb_samples = n;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = ctx->sample_rate;
      if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
        return false;
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) != n) return false;
      frame->pts = samplesSent;
      samplesSent += n;
      if (!Encode(mux, frame)) return false;
    }
    return true;
  }
};

namespace {

const char* AudioEncoderName(uint32_t format, const FileType* type) {
  if (format == kFourccAAC) return "aac";
  if (format == kFourccALAC) return "alac";
  if (format == kFourccLPCM) {
    const std::string muxer = type ? type->muxer : "";
    bool bigEndian = muxer == "aiff" || muxer == "mov" || muxer == "caf";
    return bigEndian ? "pcm_s16be" : "pcm_s16le";
  }
  return nullptr;
}

AVPixelFormat VideoPixelFormat(const AVCodec* codec, const VideoCodec* id) {
  if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
  if (id && id->profile == 4) {
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
      if (*f == AV_PIX_FMT_YUV444P10LE) return *f;
  }
  return codec->pix_fmts[0];
}

}  // namespace

std::shared_ptr<WriterInput> WriterInput::CreateAudio(const AudioOutputSettings& settings) {
  if (!AudioEncoderName(settings.formatID, nullptr)) return nullptr;
  try {
    auto input = std::shared_ptr<WriterInput>(new WriterInput());
    input->m_type = MediaType::Audio;
    input->m_audio = settings;
    return input;
  } catch (...) {
    return nullptr;
  }
}

std::shared_ptr<WriterInput> WriterInput::CreateVideo(const VideoOutputSettings& settings) {
  if (!settings.codec) return nullptr;
  try {
    auto input = std::shared_ptr<WriterInput>(new WriterInput());
    input->m_type = MediaType::Video;
    input->m_video = settings;
    return input;
  } catch (...) {
    return nullptr;
  }
}

WriterInput::~WriterInput() {
  if (m_mux) {
    std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
    m_encoder.reset();
  }
}

bool WriterInput::IsReadyForMoreMediaData() const {
  if (!m_mux) return false;
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  return !m_finished && m_mux->status != AssetWriter::Status::Completed &&
         m_mux->status != AssetWriter::Status::Cancelled && m_mux->status != AssetWriter::Status::Failed;
}

bool WriterInput::IsFinished() const {
  if (!m_mux) return m_finished;
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  return m_finished;
}

void WriterInput::MarkAsFinished() {
  if (!m_mux) {
    m_finished = true;
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (m_finished) return;
  m_finished = true;
  if (!m_mux->Writing() || !m_encoder || !m_encoder->ctx) return;
  Encoder& e = *m_encoder;
  if (m_type == MediaType::Audio && e.swr && e.fifo) {
    // The resampler's tail, the FIFO's rest, then the encoder's.
    int tail = swr_get_out_samples(e.swr, 0);
    if (tail > 0) {
      AVFrame* out = av_frame_alloc();
      if (out) {
        out->format = e.ctx->sample_fmt;
        out->nb_samples = tail;
        if (av_channel_layout_copy(&out->ch_layout, &e.ctx->ch_layout) >= 0 && av_frame_get_buffer(out, 0) >= 0) {
          int got = swr_convert(e.swr, out->data, tail, nullptr, 0);
          if (got > 0) av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(out->data), got);
        }
        av_frame_free(&out);
      }
    }
  }
  if (m_type == MediaType::Video && !e.rateKnown && !StartVideoAt(kDefaultFrameTicks)) {
    if (m_mux->Writing()) m_mux->Fail();
    return;
  }
  if (m_type == MediaType::Audio && e.fifo) e.EncodeFifo(*m_mux, true);
  e.Encode(*m_mux, nullptr);
}

bool WriterInput::AppendSampleBuffer(SampleBuffer* buffer) {
  if (!buffer || buffer->Kind() != SampleKind::Audio || m_type != MediaType::Audio || !m_mux) return false;
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (m_finished || !m_mux->Writing() || !m_encoder || !m_encoder->ctx) return false;
  Encoder& e = *m_encoder;
  try {
    if (!e.swr || e.swrRate != buffer->SampleRate() || e.swrChannels != buffer->Channels()) {
      if (e.swr) return false;  // one input format per input
      AVChannelLayout in{};
      av_channel_layout_default(&in, buffer->Channels());
      int ok = swr_alloc_set_opts2(&e.swr, &e.ctx->ch_layout, e.ctx->sample_fmt, e.ctx->sample_rate, &in,
                                   AV_SAMPLE_FMT_FLT, buffer->SampleRate(), 0, nullptr) >= 0 &&
               swr_init(e.swr) >= 0;
      av_channel_layout_uninit(&in);
      if (!ok) {
        swr_free(&e.swr);
        return false;
      }
      e.swrRate = buffer->SampleRate();
      e.swrChannels = buffer->Channels();
    }
    const int inCount = static_cast<int>(buffer->FrameCount());
    const int outCount = swr_get_out_samples(e.swr, inCount);
    if (outCount <= 0) return true;
    AVFrame* out = av_frame_alloc();
    if (!out) return false;
    out->format = e.ctx->sample_fmt;
    out->nb_samples = outCount;
    bool ok = av_channel_layout_copy(&out->ch_layout, &e.ctx->ch_layout) >= 0 && av_frame_get_buffer(out, 0) >= 0;
    if (ok) {
      const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(buffer->Samples().data())};
      int got = swr_convert(e.swr, out->data, outCount, inPlanes, inCount);
      ok = got >= 0 && (got == 0 || av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(out->data), got) == got);
    }
    av_frame_free(&out);
    return ok && e.EncodeFifo(*m_mux, false);
  } catch (...) {
    return false;
  }
}

bool WriterInput::AppendPicture(SampleBuffer* picture, Time time) {
  if (!picture || picture->Kind() != SampleKind::Picture || m_type != MediaType::Video || !m_mux) return false;
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (m_finished || !m_mux->Writing() || !m_encoder || !m_encoder->ctx) return false;
  Encoder& e = *m_encoder;
  if (picture->Width() != e.ctx->width || picture->Height() != e.ctx->height) return false;
  const double seconds = time.Seconds() - m_mux->sessionStart.Seconds();
  if (!(seconds == seconds)) return false;
  const int64_t pts = Time::FromSeconds(seconds, 600).value;
  if (e.lastPts != AV_NOPTS_VALUE && pts <= e.lastPts) return false;
  e.sws = sws_getCachedContext(e.sws, picture->Width(), picture->Height(), AV_PIX_FMT_BGR0, e.ctx->width,
                               e.ctx->height, e.ctx->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!e.sws) return false;
  av_frame_unref(e.frame);
  e.frame->format = e.ctx->pix_fmt;
  e.frame->width = e.ctx->width;
  e.frame->height = e.ctx->height;
  if (av_frame_get_buffer(e.frame, 0) < 0) return false;
  const uint8_t* src[1] = {picture->Pixels().data()};
  const int srcStride[1] = {picture->BytesPerRow()};
  sws_scale(e.sws, src, srcStride, 0, picture->Height(), e.frame->data, e.frame->linesize);
  e.frame->pts = pts;
  e.frame->sample_aspect_ratio = e.ctx->sample_aspect_ratio;
  e.lastPts = pts;
  if (!e.rateKnown) {
    if (!e.first) {
      e.first = av_frame_clone(e.frame);
      return e.first != nullptr;
    }
    if (!StartVideoAt(pts - e.first->pts)) {
      if (m_mux->Writing()) m_mux->Fail();
      return false;
    }
  }
  return e.Encode(*m_mux, e.frame);
}

PixelBufferAdaptor::PixelBufferAdaptor(std::shared_ptr<WriterInput> input) : m_input(std::move(input)) {}

PixelBufferAdaptor::~PixelBufferAdaptor() {
  for (SampleBuffer* b : m_pool) b->Release();
}

SampleBuffer* PixelBufferAdaptor::CreatePixelBufferFromPool() {
  if (!m_input) return nullptr;
  const int w = m_input->Video().width, h = m_input->Video().height;
  std::lock_guard<std::mutex> hold(m_lock);
  for (SampleBuffer* b : m_pool) {
    if (b->RetainCount() == 1) {
      b->Retain();
      std::fill(b->Pixels().begin(), b->Pixels().end(), 0);
      return b;
    }
  }
  SampleBuffer* b = SampleBuffer::CreatePicture(w, h, Time());
  if (!b) return nullptr;
  try {
    m_pool.push_back(b);
  } catch (...) {
    return b;  // unpooled: the caller's reference is the only one
  }
  b->Retain();
  return b;
}

bool PixelBufferAdaptor::AppendPixelBuffer(SampleBuffer* picture, Time presentationTime) {
  return m_input && m_input->AppendPicture(picture, presentationTime);
}

std::unique_ptr<AssetWriter> AssetWriter::Create(const std::string& path, const FileType* type) {
  QuietLibraryLog();
  if (!type || path.empty() || !av_guess_format(type->muxer, nullptr, nullptr)) return nullptr;
  try {
    auto writer = std::unique_ptr<AssetWriter>(new AssetWriter());
    writer->m_mux = std::make_shared<MuxState>();
    writer->m_mux->path = path;
    writer->m_mux->type = type;
    return writer;
  } catch (...) {
    return nullptr;
  }
}

AssetWriter::~AssetWriter() {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  for (auto& input : m_inputs) input->m_encoder.reset();
  // Released without finishing: what was written stays as it is.
  m_mux->Close(false);
}

bool AssetWriter::CanAddInput(const WriterInput& input) const {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (m_mux->status != Status::Unknown || input.m_mux) return false;
  if (input.m_type == MediaType::Audio) {
    const char* name = AudioEncoderName(input.m_audio.formatID, m_mux->type);
    return name && avcodec_find_encoder_by_name(name);
  }
  return input.m_video.codec && avcodec_find_encoder_by_name(input.m_video.codec->encoder);
}

void AssetWriter::AddInput(std::shared_ptr<WriterInput> input) {
  if (!input || !CanAddInput(*input)) return;
  try {
    m_inputs.push_back(input);
    input->m_mux = m_mux;
  } catch (...) {
  }
}

namespace {

// Opens the stream's codec context and gives the stream its parameters.
bool OpenCodec(WriterInput::Encoder& e, AVFormatContext* ctx) {
  if (ctx->oformat->flags & AVFMT_GLOBALHEADER) e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e.ctx, e.codec, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(e.stream->codecpar, e.ctx) < 0) return false;
  e.stream->time_base = e.ctx->time_base;
  return true;
}

// A new video codec context at `frameRate`, opened: the pictures' times
// stay in the video time base, and the rate tells the encoder's rate
// control what each picture may spend.
bool OpenVideoCodec(WriterInput::Encoder& e, const VideoOutputSettings& v, AVRational frameRate,
                    AVFormatContext* ctx) {
  avcodec_free_context(&e.ctx);
  e.ctx = avcodec_alloc_context3(e.codec);
  if (!e.ctx) return false;
  e.ctx->width = v.width;
  e.ctx->height = v.height;
  e.ctx->pix_fmt = VideoPixelFormat(e.codec, v.codec);
  e.ctx->time_base = kVideoBase;
  e.ctx->framerate = frameRate;
  e.ctx->bit_rate = v.averageBitRate;
  if (v.horizontalSpacing > 0 && v.verticalSpacing > 0)
    av_reduce(&e.ctx->sample_aspect_ratio.num, &e.ctx->sample_aspect_ratio.den, v.horizontalSpacing,
              v.verticalSpacing, 1 << 30);
  e.stream->sample_aspect_ratio = e.ctx->sample_aspect_ratio;
  if (v.codec->profile >= 0) e.ctx->profile = v.codec->profile;
  e.ctx->max_b_frames = 0;  // packets in presentation order
  if (std::string(v.codec->encoder) == "mjpeg") e.ctx->color_range = AVCOL_RANGE_JPEG;
  if (std::string(v.codec->encoder) == "libx264") av_opt_set(e.ctx->priv_data, "x264-params", "force-cfr=1", 0);
  if (!OpenCodec(e, ctx)) return false;
  e.stream->avg_frame_rate = frameRate;
  return true;
}

AVRational RateOfSpacing(int64_t ticks) {
  AVRational rate{0, 1};
  av_reduce(&rate.num, &rate.den, kVideoBase.den, std::max<int64_t>(1, ticks) * kVideoBase.num, INT32_MAX);
  return rate;
}

bool OpenEncoder(WriterInput::Encoder& e, const FileType* type, MediaType kind, const AudioOutputSettings& a,
                 const VideoOutputSettings& v, AVFormatContext* ctx) {
  const char* name = kind == MediaType::Audio ? AudioEncoderName(a.formatID, type) : v.codec->encoder;
  e.codec = avcodec_find_encoder_by_name(name);
  if (!e.codec) return false;
  e.packet = av_packet_alloc();
  e.frame = av_frame_alloc();
  e.stream = avformat_new_stream(ctx, nullptr);
  if (!e.packet || !e.frame || !e.stream) return false;
  // A video encoder opens here with the default rate, so that settings it
  // refuses fail the start; the pictures' rate opens it again.
  if (kind == MediaType::Video) return OpenVideoCodec(e, v, RateOfSpacing(kDefaultFrameTicks), ctx);
  e.ctx = avcodec_alloc_context3(e.codec);
  if (!e.ctx) return false;
  const int channels = (a.layoutTag & 0xFFFF) ? static_cast<int>(a.layoutTag & 0xFFFF) : a.channels;
  if (channels <= 0 || !(a.sampleRate >= 1 && a.sampleRate <= kMaxSampleRate)) return false;
  av_channel_layout_default(&e.ctx->ch_layout, channels);
  e.ctx->sample_rate = static_cast<int>(a.sampleRate);
  e.ctx->sample_fmt = e.codec->sample_fmts ? e.codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  e.ctx->bit_rate = a.bitRate;
  e.ctx->time_base = AVRational{1, e.ctx->sample_rate};
  if (!OpenCodec(e, ctx)) return false;
  e.fifo = av_audio_fifo_alloc(e.ctx->sample_fmt, e.ctx->ch_layout.nb_channels, e.FrameSize());
  return e.fifo != nullptr;
}

}  // namespace

bool WriterInput::StartVideoAt(int64_t spacing) {
  Encoder& e = *m_encoder;
  MuxState& mux = *m_mux;
  const AVRational rate = RateOfSpacing(spacing);
  if (av_cmp_q(rate, e.ctx->framerate) != 0 && !OpenVideoCodec(e, m_video, rate, mux.ctx)) return false;
  e.rateKnown = true;
  --mux.waitingEncoders;
  if (!mux.WriteHeaderWhenReady()) return false;
  if (!e.first) return true;
  const bool ok = e.Encode(mux, e.first);
  av_frame_free(&e.first);
  return ok;
}

bool AssetWriter::StartWriting() {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  MuxState& mux = *m_mux;
  if (mux.status != Status::Unknown) return false;
  mux.status = Status::Failed;
  try {
    if (m_inputs.empty()) return false;
    if (avformat_alloc_output_context2(&mux.ctx, nullptr, mux.type->muxer, mux.path.c_str()) < 0) return false;
    mux.waitingEncoders = 0;
    mux.headerWritten = false;
    for (auto& input : m_inputs) {
      input->m_encoder = std::make_unique<WriterInput::Encoder>();
      if (!OpenEncoder(*input->m_encoder, mux.type, input->m_type, input->m_audio, input->m_video, mux.ctx)) {
        mux.Close(false);
        return false;
      }
      if (input->m_type == MediaType::Video) ++mux.waitingEncoders;
    }
    if (!mux.OpenClip()) {
      mux.Close(false);
      return false;
    }
    if (!mux.WriteHeaderWhenReady()) {
      mux.Close(true);
      return false;
    }
    mux.status = Status::Writing;
    return true;
  } catch (...) {
    mux.Close(true);
    return false;
  }
}

void AssetWriter::StartSessionAtSourceTime(Time time) {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  m_mux->sessionStart = time;
}

bool AssetWriter::FinishWriting() {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (!m_mux->Writing()) return false;
  for (auto& input : m_inputs) input->MarkAsFinished();
  // Every video encoder has started once its input is finished.
  if (!m_mux->Writing() || !m_mux->headerWritten) {
    if (m_mux->Writing()) m_mux->Fail();
    return false;
  }
  const bool written = av_write_trailer(m_mux->ctx) >= 0;
  const bool ok = m_mux->Close(!written);
  m_mux->status = ok ? Status::Completed : Status::Failed;
  return ok;
}

void AssetWriter::CancelWriting() {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  if (m_mux->status == Status::Completed || m_mux->status == Status::Cancelled) return;
  m_mux->Close(true);
  m_mux->status = Status::Cancelled;
}

AssetWriter::Status AssetWriter::GetStatus() const {
  std::lock_guard<std::recursive_mutex> hold(m_mux->lock);
  return m_mux->status;
}

const std::string& AssetWriter::Path() const { return m_mux->path; }

}  // namespace vxmedia

