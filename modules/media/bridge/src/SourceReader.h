// The media bridge's reader: the mixed audio of a media file as a stream of
// counted sample buffers, and the identifiers the scripts are handed.
#pragma once

#include <memory>

#include "platform/MediaLayer.h"

typedef wchar_t WCHAR;

// A platform sample buffer as the scripts hold it: one counted reference.
typedef vxmedia::SampleBuffer* CMSampleBufferRef;

// The identifier records behind the module's variables, opaque to scripts.
struct NSString;

// The buffer (owned by the caller; null at the end) and its presentation
// seconds (-1.0 without a buffer).
struct SampleBufferResult {
  CMSampleBufferRef buffer;
  double seconds;
};

class CSourceReader {
 public:
  CSourceReader();
  ~CSourceReader();
  CSourceReader(const CSourceReader&) = delete;
  CSourceReader& operator=(const CSourceReader&) = delete;

  bool initWithURL(const WCHAR* path);
  void close();
  bool startReading();
  void cancelReading();
  SampleBufferResult copyNextSampleBuffer();
  float duration();

 private:
  std::unique_ptr<vxmedia::AssetReader> _assetReader;
  std::shared_ptr<vxmedia::AudioMixOutput> _audioOutput;
};

// The record behind a variable's object, or null for another kind.
const vxmedia::FileType* FileTypeOf(const NSString* id);
const vxmedia::VideoCodec* VideoCodecOf(const NSString* id);

extern NSString* VxAVFileTypeAIFC;
extern NSString* VxAVFileTypeAIFF;
extern NSString* VxAVFileTypeAMR;
extern NSString* VxAVFileTypeCoreAudioFormat;
extern NSString* VxAVFileTypeAppleM4V;
extern NSString* VxAVFileTypeMPEG4;
extern NSString* VxAVFileTypeAppleM4A;
extern NSString* VxAVFileTypeQuickTimeMovie;
extern NSString* VxAVFileTypeWAVE;
extern NSString* VxAVVideoCodecH264;
extern NSString* VxAVVideoCodecJPEG;
extern NSString* VxAVVideoCodecAppleProRes4444;
extern NSString* VxAVVideoCodecAppleProRes422;
