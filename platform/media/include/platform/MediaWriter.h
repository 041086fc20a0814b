// Writing media files: an asset writer (the file type's muxer), its inputs
// (one encoder each) and the pixel-buffer adaptor that takes video frames
// from a pool of frames of the encoded size. No exception and no library
// error leaves the layer: failures are null results or false.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MediaLayer.h"

namespace vxmedia {

struct AudioOutputSettings {
  uint32_t formatID = 0;     // 'aac ', 'alac' or 'lpcm'
  float sampleRate = 0;
  int channels = 0;
  uint32_t layoutTag = 0;    // (layout number << 16) | channel count
  int bitRate = 0;
};

struct VideoOutputSettings {
  const VideoCodec* codec = nullptr;
  int width = 0, height = 0;
  int averageBitRate = 0;
  int horizontalSpacing = 1, verticalSpacing = 1;  // pixel aspect
};

struct MuxState;


class WriterInput {
 public:
  // Null for a format or codec this layer does not encode.
  static std::shared_ptr<WriterInput> CreateAudio(const AudioOutputSettings& settings);
  static std::shared_ptr<WriterInput> CreateVideo(const VideoOutputSettings& settings);
  ~WriterInput();

  MediaType Type() const { return m_type; }
  bool ExpectsMediaDataInRealTime() const { return false; }
  void SetExpectsMediaDataInRealTime(bool) {}
  // True while the input is not finished and its writer is not done.
  bool IsReadyForMoreMediaData() const;
  // Flushes the encoder; later appends are refused.
  void MarkAsFinished();
  bool IsFinished() const;
  // Audio: the buffer's samples, converted to the encoder's format.
  bool AppendSampleBuffer(SampleBuffer* buffer);
  // Video: a picture of the encoded size at `time` (session-relative).
  bool AppendPicture(SampleBuffer* picture, Time time);

  const AudioOutputSettings& Audio() const { return m_audio; }
  const VideoOutputSettings& Video() const { return m_video; }

  struct Encoder;

 private:
  friend class AssetWriter;
  WriterInput() = default;
  // Video: opens the encoder at the frame rate of `spacing` (in 1/600 s)
  // and encodes the picture kept until then; false fails the file.
  bool StartVideoAt(int64_t spacing);
  MediaType m_type = MediaType::Other;
  AudioOutputSettings m_audio;
  VideoOutputSettings m_video;
  std::shared_ptr<MuxState> m_mux;  // set when added to a writer
  std::unique_ptr<Encoder> m_encoder;
  bool m_finished = false;
};

class PixelBufferAdaptor {
 public:
  explicit PixelBufferAdaptor(std::shared_ptr<WriterInput> input);
  ~PixelBufferAdaptor();
  const std::shared_ptr<WriterInput>& AssetWriterInput() const { return m_input; }
  // A black picture of the input's size from the pool (one reference for
  // the caller), or null. Its pixels are the drawing layer's opaque form:
  // 32-bit x R G B words, B G R x in memory.
  SampleBuffer* CreatePixelBufferFromPool();
  bool AppendPixelBuffer(SampleBuffer* picture, Time presentationTime);

 private:
  std::shared_ptr<WriterInput> m_input;
  std::mutex m_lock;
  std::vector<SampleBuffer*> m_pool;
};

class AssetWriter {
 public:
  enum class Status { Unknown, Writing, Completed, Failed, Cancelled };

  // Null for a null type, an empty path or a muxer this build lacks.
  static std::unique_ptr<AssetWriter> Create(const std::string& path, const FileType* type);
  ~AssetWriter();

  // False once writing has started, for an input of another writer, or
  // for an encoder this build lacks.
  bool CanAddInput(const WriterInput& input) const;
  void AddInput(std::shared_ptr<WriterInput> input);
  // Opens the file, the encoders and writes the header.
  bool StartWriting();
  void StartSessionAtSourceTime(Time time);
  // Finishes every input and writes the trailer; false when not writing.
  bool FinishWriting();
  // Closes and removes the file.
  void CancelWriting();
  Status GetStatus() const;
  const std::string& Path() const;

 private:
  AssetWriter() = default;
  std::shared_ptr<MuxState> m_mux;
  std::vector<std::shared_ptr<WriterInput>> m_inputs;
};

}  // namespace vxmedia
