// Pictures of a file's first video track: the decoded frame shown at an
// item time, as a picture sample buffer of the coded size (32-bit x R G B
// words, B G R x in memory). Used by the video output and the image
// generator of a player item.
#pragma once

#include <memory>
#include <string>

#include "MediaLayer.h"

namespace vxmedia {

class VideoFrameSource {
 public:
  // Null when the file has no decodable video track.
  static std::unique_ptr<VideoFrameSource> Open(const std::string& path);
  ~VideoFrameSource();
  VideoFrameSource(const VideoFrameSource&) = delete;
  VideoFrameSource& operator=(const VideoFrameSource&) = delete;

  // The frame shown at `seconds` (the last frame starting at or before
  // it; the first frame for times before it). With `exact` false the key
  // frame at or before that frame is given instead. Owned by the caller;
  // null on a failure.
  SampleBuffer* CopyFrame(double seconds, bool exact);

 private:
  VideoFrameSource() = default;
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace vxmedia
