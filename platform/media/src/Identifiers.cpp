// The file types and video codecs the scripts name, as muxers and encoders.
#include "platform/MediaLayer.h"

namespace vxmedia {

// Constant tables that tie the file type and codec names used by scripts to the muxer and encoder
// names the writer looks up in FFmpeg. Each entry starts with an Identifier holding its kind, so
// scripts can pass any of them as an Identifier pointer and the two functions below turn it back
// into its full type.
const FileType kFileTypeAIFC = {{IdentifierKind::FileType, "AIFC"}, "aiff", true};
const FileType kFileTypeAIFF = {{IdentifierKind::FileType, "AIFF"}, "aiff", false};
const FileType kFileTypeAMR = {{IdentifierKind::FileType, "AMR"}, "amr", false};
const FileType kFileTypeCoreAudioFormat = {{IdentifierKind::FileType, "CoreAudioFormat"}, "caf", false};
const FileType kFileTypeAppleM4V = {{IdentifierKind::FileType, "AppleM4V"}, "mp4", false};
const FileType kFileTypeMPEG4 = {{IdentifierKind::FileType, "MPEG4"}, "mp4", false};
const FileType kFileTypeAppleM4A = {{IdentifierKind::FileType, "AppleM4A"}, "ipod", false};
const FileType kFileTypeQuickTimeMovie = {{IdentifierKind::FileType, "QuickTimeMovie"}, "mov", false};
const FileType kFileTypeWAVE = {{IdentifierKind::FileType, "WAVE"}, "wav", false};

// prores_ks profiles: 2 standard, 4 4444.
const VideoCodec kVideoCodecH264 = {{IdentifierKind::VideoCodec, "H264"}, "libx264", -1};
const VideoCodec kVideoCodecJPEG = {{IdentifierKind::VideoCodec, "JPEG"}, "mjpeg", -1};
const VideoCodec kVideoCodecAppleProRes4444 = {{IdentifierKind::VideoCodec, "AppleProRes4444"}, "prores_ks", 4};
const VideoCodec kVideoCodecAppleProRes422 = {{IdentifierKind::VideoCodec, "AppleProRes422"}, "prores_ks", 2};

// The kind is tested before the cast, since a codec read as a file type would give wrong fields.
// Null or another kind gives null.
const FileType* AsFileType(const Identifier* id) {
  return id && id->kind == IdentifierKind::FileType ? reinterpret_cast<const FileType*>(id) : nullptr;
}

const VideoCodec* AsVideoCodec(const Identifier* id) {
  return id && id->kind == IdentifierKind::VideoCodec ? reinterpret_cast<const VideoCodec*>(id) : nullptr;
}

}  // namespace vxmedia
