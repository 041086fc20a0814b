// Assets: what a media file holds, read once when it is opened.
#include <mutex>
#include <string>

#include "MediaInternal.h"
#include "platform/MediaLayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace vxmedia {

void QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

namespace {

// Text drawn as pictures: FFmpeg makes such a "video" of any text file by
// its name (".txt", ".nfo", ".asc" and the text-art formats). No player
// takes a text file for a movie or a sound.
bool IsTextModeCodec(AVCodecID id) {
  return id == AV_CODEC_ID_ANSI || id == AV_CODEC_ID_BINTEXT || id == AV_CODEC_ID_XBIN || id == AV_CODEC_ID_IDF;
}

// Picture files, GIF animations among them: FFmpeg reads each as a short
// video, a player shows none of them. Besides these, each "*_pipe" demuxer
// reads the pictures of one codec.
constexpr const char* kPictureDemuxers[] = {"image2", "image2pipe", "gif", "apng", "ico", "alias_pix", "brender_pix",
                                            "fits"};

bool IsPictureDemuxer(const char* name) {
  const std::string n = name ? name : "";
  for (const char* p : kPictureDemuxers)
    if (n == p) return true;
  const std::string pipe = "_pipe";
  return n.size() > pipe.size() && n.compare(n.size() - pipe.size(), pipe.size(), pipe) == 0;
}

// A stream a player sounds or shows: not text, not a still picture (a
// picture file's frame, or the cover picture of a sound file, which plays
// for its sound alone).
bool IsMediaStream(const AVFormatContext* ctx, const AVStream* st) {
  if (IsTextModeCodec(st->codecpar->codec_id) || IsCoverPicture(st)) return false;
  return !(st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && IsPictureDemuxer(ctx->iformat->name));
}

}  // namespace

bool IsCoverPicture(const AVStream* st) { return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

FormatHandle OpenFormat(const std::string& path) {
  QuietLibraryLog();
  AVFormatContext* ctx = nullptr;
  if (path.empty() || avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return FormatHandle();
  FormatHandle handle(ctx);
  if (avformat_find_stream_info(ctx, nullptr) < 0 || ctx->nb_streams == 0) return FormatHandle();
  bool media = false;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) media = media || IsMediaStream(ctx, ctx->streams[i]);
  if (!media) return FormatHandle();
  return handle;
}

void FormatCloser::operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }

namespace {

Time StreamTime(int64_t value, AVRational base) {
  if (value == AV_NOPTS_VALUE || base.den == 0) return Time();
  if (base.num == 1) return Time{value, base.den};
  return Time{av_rescale_q(value, base, AVRational{1, 1000000}), 1000000};
}

Track ReadTrack(const AVStream* st) {
  Track t;
  const AVCodecParameters* par = st->codecpar;
  t.index = st->index;
  t.type = par->codec_type == AVMEDIA_TYPE_AUDIO                        ? MediaType::Audio
           : par->codec_type == AVMEDIA_TYPE_VIDEO && !IsCoverPicture(st) ? MediaType::Video
                                                                          : MediaType::Other;
  t.decodable = avcodec_find_decoder(par->codec_id) != nullptr;
  t.duration = StreamTime(st->duration, st->time_base);
  FormatDescription f;
  f.codecId = par->codec_id;
  if (t.type == MediaType::Video) {
    t.naturalWidth = f.width = par->width;
    t.naturalHeight = f.height = par->height;
    AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    t.nominalFrameRate = rate.den ? av_q2d(rate) : 0;
    AVRational sar = par->sample_aspect_ratio.num ? par->sample_aspect_ratio : st->sample_aspect_ratio;
    f.sampleAspectNum = sar.num ? sar.num : 1;
    f.sampleAspectDen = sar.num ? sar.den : 1;
    f.presentationWidth = static_cast<double>(par->width) * f.sampleAspectNum / f.sampleAspectDen;
    f.presentationHeight = par->height;
    size_t size = 0;
    const uint8_t* side = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (side && size >= 9 * sizeof(int32_t)) {
      const auto* m = reinterpret_cast<const int32_t*>(side);
      const int idx[6] = {0, 1, 3, 4, 6, 7};
      for (int i = 0; i < 6; ++i) t.transform[i] = m[idx[i]] / 65536.0;
    }
  } else if (t.type == MediaType::Audio) {
    f.sampleRate = par->sample_rate;
    f.channels = par->ch_layout.nb_channels;
  }
  t.formats.push_back(f);
  return t;
}

}  // namespace

std::shared_ptr<Asset> AssetOfFormat(const std::string& path, const AVFormatContext& ctx) {
  auto asset = std::shared_ptr<Asset>(new Asset());
  asset->m_path = path;
  for (unsigned i = 0; i < ctx.nb_streams; ++i) asset->m_tracks.push_back(ReadTrack(ctx.streams[i]));
  if (ctx.duration != AV_NOPTS_VALUE && ctx.duration > 0) {
    asset->m_duration = Time{ctx.duration, AV_TIME_BASE};
  } else {
    double longest = 0;
    for (const Track& t : asset->m_tracks) {
      double s = t.duration.Seconds();
      if (s == s && s > longest) {
        longest = s;
        asset->m_duration = t.duration;
      }
    }
  }
  return asset;
}

std::shared_ptr<Asset> Asset::Open(const std::string& path) {
  try {
    FormatHandle ctx = OpenFormat(path);
    return ctx ? AssetOfFormat(path, *ctx) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

std::vector<const Track*> Asset::TracksOfType(MediaType type) const {
  std::vector<const Track*> out;
  for (const Track& t : m_tracks)
    if (t.type == type) out.push_back(&t);
  return out;
}

bool Asset::IsPlayable() const {
  for (const Track& t : m_tracks)
    if (t.type != MediaType::Other && t.decodable) return true;
  return false;
}

}  // namespace vxmedia
