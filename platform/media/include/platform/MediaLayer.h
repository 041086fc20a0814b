// The media layer: assets (a media file's tracks and duration), times,
// counted sample buffers and a reader that mixes a file's audio, over
// FFmpeg's libraries. No exception and no library error leaves the layer:
// failures are null results or false.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vxmedia {

// A time as a value over a timescale (units per second).
struct Time {
  int64_t value = 0;
  int32_t timescale = 0;
  // value / timescale; an all-zero time (no timescale) is not a number.
  double Seconds() const;
  // Rounded to the nearest unit; not a number gives 0, and a time past
  // 2^62 units either way is held there.
  static Time FromSeconds(double seconds, int32_t timescale);
};

enum class MediaType { Audio, Video, Other };

// One format of a track's data.
struct FormatDescription {
  int codecId = 0;            // the library's codec id
  int width = 0, height = 0;  // coded picture size (video)
  // Picture size at square pixels: the width scaled by the sample aspect.
  double presentationWidth = 0, presentationHeight = 0;
  int sampleAspectNum = 0, sampleAspectDen = 0;
  int sampleRate = 0, channels = 0;  // audio
};

struct Track {
  int index = 0;  // stream number in the file
  MediaType type = MediaType::Other;
  int naturalWidth = 0, naturalHeight = 0;
  double nominalFrameRate = 0;
  // a b c d tx ty: the display matrix as an affine transform; identity
  // without one.
  double transform[6] = {1, 0, 0, 1, 0, 0};
  std::vector<FormatDescription> formats;
  bool decodable = false;  // a decoder for its codec exists
  Time duration;
};

class Asset {
 public:
  // Null when the file cannot be opened or holds no stream.
  static std::shared_ptr<Asset> Open(const std::string& path);

  const std::string& Path() const { return m_path; }
  const std::vector<Track>& Tracks() const { return m_tracks; }
  std::vector<const Track*> TracksOfType(MediaType type) const;
  Time Duration() const { return m_duration; }
  // A decoder exists for at least one audio or video track.
  bool IsPlayable() const;
  bool HasProtectedContent() const { return false; }

 private:
  friend std::shared_ptr<Asset> AssetOfFormat(const std::string& path, const AVFormatContext& format);
  std::string m_path;
  std::vector<Track> m_tracks;
  Time m_duration;
};

// The load status of an asset's key.
enum class KeyStatus { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

// An asset made from a file's path whose keys ("playable",
// "hasProtectedContent", "tracks") load on a loader thread. The file is
// opened there; a file that cannot be opened fails every key.
class URLAsset {
 public:
  // Null for an empty path.
  static std::shared_ptr<URLAsset> Create(const std::string& path);
  // Waits for a load that is still running.
  ~URLAsset();
  URLAsset(const URLAsset&) = delete;
  URLAsset& operator=(const URLAsset&) = delete;

  const std::string& Path() const { return m_path; }
  // One load at a time: `completion` runs once on the loader thread after
  // the keys were loaded or failed (it must not destroy this asset).
  // Unknown keys fail.
  void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
  // `error`, when given, receives a failed key's error text.
  KeyStatus StatusOfValue(const std::string& key, std::string* error) const;
  // The opened file once its keys loaded (null before or when it failed).
  std::shared_ptr<Asset> Loaded() const;

 private:
  explicit URLAsset(std::string path);
  struct State;
  std::string m_path;
  std::unique_ptr<State> m_state;
};

enum class SampleKind { Audio, Picture };

// A counted buffer of samples: interleaved 32-bit float PCM, or a picture
// of 32-bit x R G B words (B G R x in memory). Made with one reference.
class SampleBuffer {
 public:
  static SampleBuffer* CreateAudio(int sampleRate, int channels, std::vector<float> samples, Time pts);
  static SampleBuffer* CreatePicture(int width, int height, Time pts);

  void Retain();
  void Release();

  SampleKind Kind() const { return m_kind; }
  Time PresentationTime() const { return m_pts; }
  int SampleRate() const { return m_sampleRate; }
  int Channels() const { return m_channels; }
  int64_t FrameCount() const;  // audio frames, or 1 for a picture
  int RetainCount() const { return m_refs.load(std::memory_order_acquire); }
  const std::vector<float>& Samples() const { return m_samples; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BytesPerRow() const { return m_width * 4; }
  std::vector<uint8_t>& Pixels() { return m_pixels; }
  // A picture's pixels are read between a lock and its unlock: the base
  // address is null while the buffer is not locked (and for audio).
  void LockBaseAddress() { m_locks.fetch_add(1, std::memory_order_acq_rel); }
  void UnlockBaseAddress();
  uint8_t* BaseAddress();

 private:
  SampleBuffer() = default;
  std::atomic<int> m_refs{1};
  std::atomic<int> m_locks{0};
  SampleKind m_kind = SampleKind::Audio;
  Time m_pts;
  int m_sampleRate = 0, m_channels = 0;
  std::vector<float> m_samples;
  int m_width = 0, m_height = 0;
  std::vector<uint8_t> m_pixels;
};

// Null-safe.
void SampleBufferRetain(SampleBuffer* buffer);
void SampleBufferRelease(SampleBuffer* buffer);

class AssetReader;

// The summed audio of a set of tracks, resampled to 32-bit float
// interleaved at the first audio track's rate and channel layout, in
// buffers of 1024 frames. Tracks that are not audio are left out.
class AudioMixOutput {
 public:
  explicit AudioMixOutput(std::vector<const Track*> tracks);
  ~AudioMixOutput();
  AudioMixOutput(const AudioMixOutput&) = delete;
  AudioMixOutput& operator=(const AudioMixOutput&) = delete;

  bool HasAudio() const { return !m_tracks.empty(); }
  // The next buffer, owned by the caller; null at the end, on a failure,
  // before reading started and after it was cancelled.
  SampleBuffer* CopyNextSampleBuffer();

  static constexpr int kFramesPerBuffer = 1024;

 private:
  friend class AssetReader;
  struct State;
  bool Start(const std::string& path);
  void Stop();

  std::vector<int> m_tracks;  // stream numbers
  std::unique_ptr<State> m_state;
};

class AssetReader {
 public:
  enum class Status { Unknown, Reading, Completed, Failed, Cancelled };

  // Null without an asset.
  static std::unique_ptr<AssetReader> Create(std::shared_ptr<Asset> asset);
  ~AssetReader();

  const std::shared_ptr<Asset>& GetAsset() const { return m_asset; }
  // False once reading started, or for an output without audio tracks or
  // with a track no decoder takes.
  bool CanAddOutput(const AudioMixOutput& output) const;
  void AddOutput(std::shared_ptr<AudioMixOutput> output);
  // False without an output, when started before, or when the file cannot
  // be decoded.
  bool StartReading();
  void CancelReading();
  Status GetStatus() const { return m_status; }

 private:
  explicit AssetReader(std::shared_ptr<Asset> asset) : m_asset(std::move(asset)) {}
  std::shared_ptr<Asset> m_asset;
  std::vector<std::shared_ptr<AudioMixOutput>> m_outputs;
  Status m_status = Status::Unknown;
};

// Kinds of the identifier records the scripts are handed.
enum class IdentifierKind { FileType, VideoCodec };

struct Identifier {
  IdentifierKind kind;
  const char* name;
};

// A container format: the muxer that writes it.
struct FileType {
  Identifier id;  // first, so a record's address is its identifier's
  const char* muxer;
  bool compressedAudio;  // AIFF-C: compressed samples allowed
};

// A video encoder and its profile (-1: the encoder's default).
struct VideoCodec {
  Identifier id;
  const char* encoder;
  int profile;
};

extern const FileType kFileTypeAIFC, kFileTypeAIFF, kFileTypeAMR, kFileTypeCoreAudioFormat, kFileTypeAppleM4V,
    kFileTypeMPEG4, kFileTypeAppleM4A, kFileTypeQuickTimeMovie, kFileTypeWAVE;
extern const VideoCodec kVideoCodecH264, kVideoCodecJPEG, kVideoCodecAppleProRes4444, kVideoCodecAppleProRes422;

// The record behind an identifier, or null for another kind or null.
const FileType* AsFileType(const Identifier* id);
const VideoCodec* AsVideoCodec(const Identifier* id);

}  // namespace vxmedia
