/*
 * Opens a media file, joins its audio tracks in one mix output and hands that mix out one sample
 * buffer at a time. A caller runs initWithURL(), then startReading(), then copyNextSampleBuffer()
 * until it gives a null buffer. The reader and its output are set together by a successful open
 * and dropped together by close(), and the other methods test them for null before use. The rest
 * turns the media layer's file type and codec records into opaque pointers for scripts, and back.
 */
#include "SourceReader.h"

#include <limits>

#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "support/PyCallback.h"

CSourceReader::CSourceReader() = default;

CSourceReader::~CSourceReader() { close(); }

bool CSourceReader::initWithURL(const WCHAR* path) {
  if (!path) {
    dprintf("%s: filename was NULL\n", "CSourceReader::initWithURL");
    return false;
  }
  // The earlier file goes before the new one is tried, so a failed open leaves the reader empty
  // and not on the old file.
  close();
  MacUtil::Utf8 utf8(path);
  std::shared_ptr<vxmedia::Asset> asset;
  {
    // The open may wait (a FIFO, a network volume); it touches none of the
    // reader's members, which another call on it may be using meanwhile.
    PyAutoUnlock unlock;
    asset = vxmedia::Asset::Open(utf8.m_pszPath ? utf8.m_pszPath : "");
  }
  // This runs for a failed open too: without an asset there is no output, so the test below fails
  // and close() drops what was made.
  _assetReader = vxmedia::AssetReader::Create(asset);
  if (asset) {
    // Only the asset's audio tracks are mixed; a file without one has no
    // output to add.
    _audioOutput = std::make_shared<vxmedia::AudioMixOutput>(asset->TracksOfType(vxmedia::MediaType::Audio));
  }
  if (_assetReader && _audioOutput && _assetReader->CanAddOutput(*_audioOutput)) {
    _assetReader->AddOutput(_audioOutput);
    return true;
  }
  close();
  return false;
}

void CSourceReader::close() {
  dprintf("%s\n", "close");
  _audioOutput.reset();
  _assetReader.reset();
}

bool CSourceReader::startReading() { return _assetReader && _assetReader->StartReading(); }

void CSourceReader::cancelReading() {
  if (_assetReader) _assetReader->CancelReading();
}

SampleBufferResult CSourceReader::copyNextSampleBuffer() {
  // A reader without an open file gives the same null result as the end of the mix.
  CMSampleBufferRef buffer = _audioOutput ? _audioOutput->CopyNextSampleBuffer() : nullptr;
  if (!buffer) return {nullptr, -1.0};
  return {buffer, buffer->PresentationTime().Seconds()};
}

float CSourceReader::duration() {
  vxmedia::Time t = _assetReader ? _assetReader->GetAsset()->Duration() : vxmedia::Time();
  // A float holds 24 significant bits, so from 16384 s (about four and a half hours) the result
  // moves in steps of about 2 ms.
  return static_cast<float>(t.Seconds());
}

namespace {
// The result is the record's own address under another type. It must not be used as a real
// NSString or written through, and FileTypeOf() and VideoCodecOf() cast it back.
NSString* Id(const vxmedia::Identifier& id) {
  return reinterpret_cast<NSString*>(const_cast<vxmedia::Identifier*>(&id));
}
}  // namespace

const vxmedia::FileType* FileTypeOf(const NSString* id) {
  return vxmedia::AsFileType(reinterpret_cast<const vxmedia::Identifier*>(id));
}

const vxmedia::VideoCodec* VideoCodecOf(const NSString* id) {
  return vxmedia::AsVideoCodec(reinterpret_cast<const vxmedia::Identifier*>(id));
}

NSString* VxAVFileTypeAIFC = Id(vxmedia::kFileTypeAIFC.id);
NSString* VxAVFileTypeAIFF = Id(vxmedia::kFileTypeAIFF.id);
NSString* VxAVFileTypeAMR = Id(vxmedia::kFileTypeAMR.id);
NSString* VxAVFileTypeCoreAudioFormat = Id(vxmedia::kFileTypeCoreAudioFormat.id);
NSString* VxAVFileTypeAppleM4V = Id(vxmedia::kFileTypeAppleM4V.id);
NSString* VxAVFileTypeMPEG4 = Id(vxmedia::kFileTypeMPEG4.id);
NSString* VxAVFileTypeAppleM4A = Id(vxmedia::kFileTypeAppleM4A.id);
NSString* VxAVFileTypeQuickTimeMovie = Id(vxmedia::kFileTypeQuickTimeMovie.id);
NSString* VxAVFileTypeWAVE = Id(vxmedia::kFileTypeWAVE.id);
NSString* VxAVVideoCodecH264 = Id(vxmedia::kVideoCodecH264.id);
NSString* VxAVVideoCodecJPEG = Id(vxmedia::kVideoCodecJPEG.id);
NSString* VxAVVideoCodecAppleProRes4444 = Id(vxmedia::kVideoCodecAppleProRes4444.id);
NSString* VxAVVideoCodecAppleProRes422 = Id(vxmedia::kVideoCodecAppleProRes422.id);
