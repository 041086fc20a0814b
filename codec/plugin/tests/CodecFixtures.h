// Test images written with the libraries directly, reference conversions,
// and the loaded plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/VxImageCodec.h"

namespace codectest {

// Pixels in R G B A order, 8-bit (0..255) or 16-bit (0..65535) values.
struct RefImage {
  int width = 0;
  int height = 0;
  int channels = 3;  // 1 grey, 3 RGB, 4 RGBA
  bool sixteen = false;
  std::vector<uint16_t> samples;  // width × height × channels
};

RefImage Pattern(int width, int height, int channels, bool sixteen);

// The bytes a buffer of `bpp` (1, 3, 4, 6, 8) holds for the image: B G R (A),
// grey by Rec. 601, missing alpha opaque, 8 to 16 bits × 257, 16 to 8 rounded.
std::vector<uint8_t> Expected(const RefImage& ref, int bpp);

// Largest absolute difference between two byte blocks of one layout.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bpp);

// The first component sampled h x v times the others, restart markers
// every `restartRows` rows of blocks or, where that is 0, every
// `restartMcus` MCUs (none where both are 0), Huffman tables of the
// picture's own where `optimize`.
struct JpegShape {
  int h = 2, v = 2;
  int restartRows = 0;
  unsigned restartMcus = 0;
  bool optimize = false;
};
// 1 or 3 channels; the library's sampling without a shape.
std::vector<uint8_t> WriteJpeg(const RefImage& rgb8, int quality, const JpegShape* shape = nullptr);
// Four channels of CMYK samples as Adobe's writers store them (255 no ink),
// coded as CMYK or as YCCK, with or without the Adobe marker.
std::vector<uint8_t> WriteCmykJpeg(const RefImage& cmyk, int quality, bool ycck, bool adobeMarker);
std::vector<uint8_t> WritePng(const RefImage& ref, bool interlaced = false);
// compression: COMPRESSION_NONE / LZW / ADOBE_DEFLATE; tiled when tile > 0.
std::vector<uint8_t> WriteTiff(const RefImage& ref, int compression, int tile = 0);
// An 8-bit palette BMP of `ref` quantised to grey levels (bottom-up).
std::vector<uint8_t> WriteGreyPaletteBmp(const RefImage& grey);
// A CFA DNG of a flat grey-ish scene with an as-shot neutral.
std::vector<uint8_t> WriteDng(int width, int height);

// Reference decodes by the library itself.
RefImage LibJpegDecode(const std::vector<uint8_t>& file, bool grey, int scaleNum = 8);

std::string FileOfBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOfFile(const std::string& path);
std::wstring Wide(const std::string& path);

// The plug-in opened from the staged tree, as its loader opens it.
class LoadedCodec {
 public:
  LoadedCodec();
  ~LoadedCodec();
  void* Query(const char* name) const;
  IImageCodec* codec = nullptr;
  IImageCodec2* codec2 = nullptr;
  IImageTransform* transform = nullptr;

 private:
  void* lib_ = nullptr;
  void* instance_ = nullptr;
};

// A pixel record over `pixels`.
tagImageData Record(std::vector<uint8_t>& pixels, int width, int height, int bpp);
tagDecodeParam Request(int format, int width, int height, int bpp);

}  // namespace codectest
