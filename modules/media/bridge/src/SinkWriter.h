// The media bridge's writer: a movie or audio file from script frames and
// sample buffers, with data requests to a script object on the main queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/MediaWriter.h"
#include "SourceReader.h"

typedef struct _object PyObject;
typedef unsigned char byte;

// The encoded size and pixel spacing of a video input.
struct VideoGeometry {
  int encodedWidth;
  int encodedHeight;
  int horizontalSpacing;
  int verticalSpacing;
};
VideoGeometry ComputeVideoGeometry(int width, int height, int aspectX, int aspectY);

// An R G B x image copied from the caller's memory, held as 8-bit B G R x
// (the drawing layer's opaque form) in rows of 4 × width bytes.
struct RawImage {
  int width, height, bytesPerRow;
  std::vector<uint8_t> data;
};

class CSinkWriter {
 public:
  CSinkWriter();
  ~CSinkWriter();
  CSinkWriter(const CSinkWriter&) = delete;
  CSinkWriter& operator=(const CSinkWriter&) = delete;

  // Requires the interpreter lock.
  void setCore(PyObject* core);
  bool initWithURL(const WCHAR* path, NSString* fileType);
  void close();
  // Settings dictionaries (null: every default); `codec` is the "codec"
  // entry's identifier, null when missing.
  int addAudioInput(PyObject* settings);
  int addVideoInput(PyObject* settings, NSString* codec);
  bool appendAudioSample(int index, CMSampleBufferRef* sampleBuffer, float seconds);
  // `available`: how many bytes `pixels` holds, when the caller knows.
  bool appendVideoSample(int index, int width, int height, int bitsPerComponent, int bitsPerPixel, int bytesPerRow,
                         const byte* pixels, int length, float seconds, size_t available = SIZE_MAX);
  bool startWriting(float seconds);
  void markAsFinished(int index);
  bool finishWriting();

  static void onRequestMediaDataWhenReadyOnQueue(void* context, int index);
  // R G B x pixels of 8-bit components (32 bits a pixel) or of 16-bit ones in
  // host byte order (64 bits a pixel, each component taken to 8 bits), rows
  // `bytesPerRow` apart, at least a pixel row. Null for other layouts, a
  // null pointer, or a `length` (at most `available`) that ends before the
  // last pixel row does.
  static std::unique_ptr<RawImage> CGImageFromRaw(int width, int height, int bitsPerComponent, int bitsPerPixel,
                                                  int bytesPerRow, const byte* data, size_t length, size_t available);
  static vxmedia::SampleBuffer* pixelBufferFromCGImage(const RawImage& image, int frameWidth, int frameHeight,
                                                       vxmedia::PixelBufferAdaptor& pool);

  // Settings as read from a dictionary (null: the defaults).
  static vxmedia::AudioOutputSettings AudioSettings(PyObject* settings);
  static vxmedia::VideoOutputSettings VideoSettings(PyObject* settings, NSString* codec);

  struct Entry {
    std::shared_ptr<vxmedia::WriterInput> input;
    std::shared_ptr<vxmedia::PixelBufferAdaptor> adaptor;  // video only
  };
  struct Request;

 private:
  int registerInput(std::shared_ptr<Entry> entry);
  int positionOf(const Entry* entry) const;
  void cancelRequests();
  static void runRequest(const std::shared_ptr<Request>& request);

  PyObject* _core;
  std::unique_ptr<vxmedia::AssetWriter> _assetWriter;
  std::unique_ptr<std::vector<std::shared_ptr<Entry>>> _inputs;
  // The inputs not yet finished one by one (each entry follows its input).
  std::unique_ptr<std::vector<std::shared_ptr<vxmedia::WriterInput>>> _pendingInputs;
  int _frameWidth;
  int _frameHeight;
  std::vector<std::shared_ptr<Request>> m_requests;
};
