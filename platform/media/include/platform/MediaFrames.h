// Pictures of a file's first video track: the decoded frame shown at an
// item time, as a picture sample buffer of the coded size (32-bit x R G B
// words, B G R x in memory). Used by the video output and the image
// generator of a player item.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/MediaLayer.h"

namespace vxmedia {

class VideoFrameSource {
 public:
  // Null when the file has no decodable video track. `asset`, when given,
  // receives the file's asset as Asset::Open gives it, read from the same
  // opening (null where that gives null), so that a caller needing both
  // probes the file once.
  static std::unique_ptr<VideoFrameSource> Open(const std::string& path, std::shared_ptr<Asset>* asset = nullptr);
  ~VideoFrameSource();
  VideoFrameSource(const VideoFrameSource&) = delete;
  VideoFrameSource& operator=(const VideoFrameSource&) = delete;

  // The frame shown at `seconds` (the last frame starting at or before
  // it; the first frame for times before it). With `exact` false the key
  // frame at or before that frame is given instead. Owned by the caller;
  // null on a failure. An exact frame up to two seconds after the last
  // exact one is reached by decoding on from there (playback's frames in
  // turn), any other by a seek to the key frame before it.
  SampleBuffer* CopyFrame(double seconds, bool exact);

 private:
  VideoFrameSource() = default;
  struct State;
  std::unique_ptr<State> m_state;
};

class PlayerItem;

// Frames of the player item it is added to, as picture buffers of the
// coded size. Made with its pixel-buffer attributes: the pixel format, of
// which only kPixelFormat32XRGB (32-bit x R G B) gives buffers.
class VideoOutput {
 public:
  static constexpr int kPixelFormat32XRGB = 32;
  explicit VideoOutput(int pixelFormat = kPixelFormat32XRGB);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // The decoded frame at or before `itemTime` (the first frame for times
  // before it) of the item the output is on: a new buffer the caller locks
  // to read and releases; `displayTime` (may be null) gets the frame's
  // time. Null without an item, without a decodable video track or with
  // another pixel format.
  SampleBuffer* CopyPixelBufferForItemTime(Time itemTime, Time* displayTime);

 private:
  friend class PlayerItem;
  // False when the output is on another item.
  bool Attach(const PlayerItem* item, const std::string& path);
  void Detach(const PlayerItem* item);

  const int m_pixelFormat;
  std::mutex m_lock;
  const PlayerItem* m_item = nullptr;
  std::string m_path;                        // the item's file
  std::unique_ptr<VideoFrameSource> m_frames;  // opened at the first frame asked for
};

}  // namespace vxmedia
