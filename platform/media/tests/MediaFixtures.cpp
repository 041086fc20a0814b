/*
 * Builds small media files with known contents on disk, so that a test can compare what it decodes
 * with numbers it can work out. The WAV is put together byte by byte; the other two writers go
 * through libavformat, which needs the streams set up first, then the header, the packets and the
 * trailer. Both carry one ok flag along: the first step that fails turns off the later writing
 * steps, while the cleanup at the end still runs. The last function writes nothing and blocks
 * until the main queue has run the tasks it posts.
 */
#include "MediaFixtures.h"

#include <future>

#include "platform/MainQueue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vxmedia_test {

namespace {
// Lowest byte first, as RIFF wants it, whatever the byte order of the machine: 16036 (0x3EA4)
// becomes A4 3E 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

// The whole file is built in memory first, so the sizes in the header come from the sample count
// and nothing is patched afterwards. 8000 mono samples give 16000 data bytes behind a 44-byte
// header.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of the fmt chunk and 8 of
  // the data chunk's header make 36, then the samples.
  Put32(out, 36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  // Format tag 1 is plain integer PCM.
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(channels));
  Put32(out, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: stereo at 8000 Hz gives 32000 and 4.
  Put32(out, static_cast<uint32_t>(rate * channels * 2));
  Put16(out, static_cast<uint16_t>(channels * 2));
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, data);
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The file is closed first, so that it happens after a short write too; a failure to flush the
  // last bytes also counts as a failed write.
  return std::fclose(f) == 0 && ok;
}

// Needs no encoder: a PCM packet's bytes are the samples themselves. The tracks are written side
// by side in pieces of 800 frames, so 0.5 s at 8000 Hz makes five packets per track.
bool WriteConstantTracks(const std::string& path, const char* muxer, int rate, double seconds,
                         const std::vector<double>& levels) {
  AVFormatContext* ctx = nullptr;
  if (avformat_alloc_output_context2(&ctx, nullptr, muxer, path.c_str()) < 0) return false;
  bool ok = true;
  for (size_t i = 0; i < levels.size() && ok; ++i) {
    AVStream* st = avformat_new_stream(ctx, nullptr);
    ok = st != nullptr;
    if (!ok) break;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = rate;
    st->codecpar->bits_per_coded_sample = 16;
    st->codecpar->block_align = 2;
    av_channel_layout_default(&st->codecpar->ch_layout, 1);
    st->time_base = AVRational{1, rate};
  }
  ok = ok && avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(ctx, nullptr) >= 0;
  const int total = static_cast<int>(std::lround(seconds * rate));
  const int chunk = 800;
  for (int start = 0; ok && start < total; start += chunk) {
    const int n = std::min(chunk, total - start);
    for (size_t i = 0; i < levels.size() && ok; ++i) {
      AVPacket* pkt = av_packet_alloc();
      ok = pkt && av_new_packet(pkt, n * 2) >= 0;
      if (ok) {
        const auto v = static_cast<int16_t>(std::lround(levels[i] * 32768.0));
        for (int k = 0; k < n; ++k) std::memcpy(pkt->data + 2 * k, &v, 2);
        pkt->stream_index = static_cast<int>(i);
        // Writing the header may replace the time base asked for, so times are converted from
        // samples to whatever the stream has now. In a time base of 1/1000, sample 800 at 8000 Hz
        // becomes 100.
        pkt->pts = pkt->dts = av_rescale_q(start, AVRational{1, rate}, ctx->streams[i]->time_base);
        pkt->duration = av_rescale_q(n, AVRational{1, rate}, ctx->streams[i]->time_base);
        ok = av_interleaved_write_frame(ctx, pkt) >= 0;
      }
      // Runs after a failure too. The muxer has already taken over the data of a packet it was
      // given, which leaves the packet structure to free here.
      av_packet_free(&pkt);
    }
  }
  ok = ok && av_write_trailer(ctx) >= 0;
  if (ctx->pb) avio_closep(&ctx->pb);
  avformat_free_context(ctx);
  return ok;
}

}  // namespace vxmedia_test

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace vxmedia_test {

bool WriteGreyVideo(const std::string& path, int width, int height, int fps, int frames, const double* matrix,
                    int sarNum, int sarDen) {
  AVFormatContext* ctx = nullptr;
  if (avformat_alloc_output_context2(&ctx, nullptr, "mp4", path.c_str()) < 0) return false;
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* cc = enc ? avcodec_alloc_context3(enc) : nullptr;
  AVStream* st = avformat_new_stream(ctx, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  bool ok = cc && st && frame && pkt;
  if (ok) {
    cc->width = width;
    cc->height = height;
    cc->pix_fmt = AV_PIX_FMT_YUV420P;
    cc->time_base = AVRational{1, fps};
    cc->framerate = AVRational{fps, 1};
    cc->gop_size = 12;
    // Without B-frames the packets leave the encoder in display order.
    cc->max_b_frames = 0;
    cc->sample_aspect_ratio = AVRational{sarNum, sarDen};
    // A fixed, fine quantizer keeps the decoded greys close to the levels written, so neighbouring
    // frames, 10 levels apart, stay distinct.
    cc->qmin = cc->qmax = 2;
    // Has to be set before the encoder is opened: its headers then go into the extradata, which is
    // copied to the stream's parameters right after opening.
    if (ctx->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Key frames every 12 frames only: the grey steps are no scene cuts.
    av_opt_set_int(cc, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    ok = avcodec_open2(cc, enc, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, cc) >= 0;
    st->time_base = cc->time_base;
    st->sample_aspect_ratio = cc->sample_aspect_ratio;
  }
  if (ok && matrix) {
    auto* side = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    ok = side != nullptr;
    if (ok) {
      std::memset(side, 0, 9 * sizeof(int32_t));
      // The 3 x 3 matrix is stored row by row: a and b at 0 and 1, c and d at 3 and 4, in 16.16
      // fixed point, so 1 becomes 65536. The last element is 2.30 fixed point, where 1 is 1 << 30.
      side[0] = static_cast<int32_t>(matrix[0] * 65536);
      side[1] = static_cast<int32_t>(matrix[1] * 65536);
      side[3] = static_cast<int32_t>(matrix[2] * 65536);
      side[4] = static_cast<int32_t>(matrix[3] * 65536);
      side[8] = 1 << 30;
    }
  }
  ok = ok && avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(ctx, nullptr) >= 0;
  if (ok) {
    frame->format = cc->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  // Sends one frame and writes the packets that are ready. A null frame tells the encoder that no
  // more follow, which brings out those it still holds.
  auto drain = [&](AVFrame* f) {
    if (avcodec_send_frame(cc, f) < 0) return false;
    while (avcodec_receive_packet(cc, pkt) == 0) {
      pkt->duration = 1;  // the last frame keeps its time in the file
      // From encoder ticks, one per frame, to the stream's time base, which the header may have
      // changed; the duration set above is converted along with the times.
      av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(ctx, pkt) < 0) return false;
    }
    return true;
  };
  for (int k = 0; ok && k < frames; ++k) {
    // The encoder may still refer to the previous picture's buffer; this copies it if so, before
    // the planes are overwritten.
    ok = av_frame_make_writable(frame) >= 0;
    // Limited-range luma of RGB grey 10 k; neutral chroma.
    const int y = 16 + (10 * k * 219 + 127) / 255;
    // Frame 10 is RGB grey 100, which gives luma 16 + 22027 / 255 = 102. Rows are linesize apart,
    // which may be more than the width.
    for (int r = 0; ok && r < height; ++r) std::memset(frame->data[0] + r * frame->linesize[0], y, width);
    // In 4:2:0 each chroma plane has half the width and half the height: 32 x 24 for a 64 x 48
    // picture.
    for (int r = 0; ok && r < height / 2; ++r) {
      std::memset(frame->data[1] + r * frame->linesize[1], 128, width / 2);
      std::memset(frame->data[2] + r * frame->linesize[2], 128, width / 2);
    }
    frame->pts = k;
    ok = ok && drain(frame);
  }
  // The encoder is emptied before the trailer, since no packet may follow it; an MP4 gets its
  // index there.
  ok = ok && drain(nullptr) && av_write_trailer(ctx) >= 0;
  if (ctx->pb) avio_closep(&ctx->pb);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&cc);
  avformat_free_context(ctx);
  return ok;
}

}  // namespace vxmedia_test

namespace vxmedia_test {

void DrainMainQueue() {
  for (int i = 0; i < 2; ++i) {
    std::promise<void> done;
    // The task may capture the promise by reference because this round does not end before the
    // task has set it.
    vxmedia::MainQueue::Get().Post([&done] { done.set_value(); });
    done.get_future().wait();
  }
}

}  // namespace vxmedia_test
