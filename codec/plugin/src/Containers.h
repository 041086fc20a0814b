// The per-format readers and writers behind the codec object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ByteIO.h"
#include "PixelLayout.h"
#include "codec/VxImageCodec.h"

namespace vxcodec {

struct ImageHeader {
  int width = 0;
  int height = 0;
  int bitsPerChannel = 8;
  int orientation = 0;  // EXIF number when the container stores one, else 0
};

// Decodes one file held in memory. Call ReadHeader, then optionally
// ChooseReducedSize, then ReadPixels once. Results are 0 or VXCODEC_* numbers.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual int32_t ReadHeader(ImageHeader* header) = 0;
  // Sets up the decoder's own reduction for a target of wantW × wantH and
  // stores the size ReadPixels will then deliver (at least the wanted size
  // where the decoder can, never more than the full size).
  virtual void ChooseReducedSize(int wantW, int wantH, int* outW, int* outH);
  // `target` has the delivered size and any layout of PixelLayout.
  virtual int32_t ReadPixels(const Frame& target) = 0;
  // The embedded ICC profile, when the file has one.
  virtual bool IccProfile(std::vector<uint8_t>* icc) { return false; }
  // Fills what this container knows beyond the pixels (raw colour data,
  // colour space of a raw decode). The base fills nothing.
  virtual void FillRecord(tagImageData* record) {}

 protected:
  ImageHeader header_;
};

// Raw decode settings that come from the request.
struct RawSettings {
  int colorSpace = VXCOLOR_PROPHOTO_RGB;
  bool gammaEncode = false;
  bool halfSizeAllowed = false;  // the request asks for a reduced raw decode
  std::atomic<uint32_t>* cancelGeneration = nullptr;  // cancels when it moves on
};

std::unique_ptr<ImageReader> MakeJpegReader(ByteSpan bytes);
std::unique_ptr<ImageReader> MakePngReader(ByteSpan bytes);
std::unique_ptr<ImageReader> MakeTiffReader(ByteSpan bytes);
std::unique_ptr<ImageReader> MakeBmpReader(ByteSpan bytes);
std::unique_ptr<ImageReader> MakeRawReader(ByteSpan bytes, const RawSettings& settings);

// True when the raw decoder recognises the bytes as a camera raw file.
bool IsRawFile(ByteSpan bytes);

// Format of a file from its first bytes (kSignatureBytes of them); 0 when
// none matches. Camera raw is not recognised here (IsRawFile).
constexpr size_t kSignatureBytes = 8;
int32_t FormatFromSignature(const uint8_t* head, size_t size);

// Pixels per unit for the containers that store the resolution in their own
// header (TIFF); 0 leaves a value out. Unit: 1 none, 2 inch, 3 centimetre.
struct FileResolution {
  double x = 0;
  double y = 0;
  int unit = 0;
};

struct EncodeSettings {
  PixelLayout layout;  // written to the file
  int quality = 0;     // as tagEncodeParam::nQuality
  int encodeOption = 3;
  int tiffCompression = 0;
  int orientation = 1;
  const std::vector<uint8_t>* icc = nullptr;  // profile to embed, or null
  FileResolution resolution;
};

// Each writes a whole file into `out`; 0, VXCODEC_ENCODE_ERROR or
// VXCODEC_OUT_OF_MEMORY.
int32_t EncodeJpeg(const Frame& source, const EncodeSettings& settings, OutBuffer* out);
int32_t EncodePng(const Frame& source, const EncodeSettings& settings, OutBuffer* out);
int32_t EncodeTiff(const Frame& source, const EncodeSettings& settings, OutBuffer* out);
int32_t EncodeBmp(const Frame& source, const EncodeSettings& settings, OutBuffer* out);
// The JPEG of EncodeJpeg written into `file` piece by piece as it is
// compressed (VXCODEC_ENCODE_ERROR too when a write fails); the caller
// commits the file.
int32_t EncodeJpegToFile(const Frame& source, const EncodeSettings& settings,
                         FileReplacement* file);

// Largest image the codec decodes (pixels), so a forged header cannot make
// it reserve unbounded memory for temporary rows or planes.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

}  // namespace vxcodec
