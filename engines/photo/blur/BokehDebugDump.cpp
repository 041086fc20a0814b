// The bokeh manager's debug dumps of its 16-bit and float pictures. No
// operation calls them; they sit apart so that a source set without the
// colour converter links the manager.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "photo/blur/BokehManager.h"
#include "photo/colour/ColorConvert.h"
#include "photo/base/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The path from a printf format; empty when it is past 255 characters.
std::string Format(const char* format, va_list args) {
  char path[256];
  const int n = std::vsnprintf(path, sizeof(path), format, args);
  // vsnprintf answers the length the whole text needs, so 256 or more means the path was cut. The
  // empty string then makes the callers give up instead of writing under a shortened name.
  return n < 0 || n >= int(sizeof(path)) ? std::string() : std::string(path);
}

}  // namespace

// Does nothing for a picture that is not 16-bit with four channels. The file gets an 8-bit BGR
// copy, so alpha is lost.
void BokehManager::qvSaveBGRA64Image(engutil::QvImage* image, const char* format, ...) {
  if (image == nullptr || image->depth != 16 || image->channels != 4) return;
  va_list args;
  va_start(args, format);
  const std::string path = Format(format, args);
  va_end(args);
  if (path.empty()) return;
  engutil::QvImage* bgr = photo::qvCreateImage({image->width, image->height}, 8, 3);
  ColorConvert convert;
  convert.ConvertProPhotoRGBBGRA64ToSRGBBGR24(reinterpret_cast<const uint16_t*>(image->imageData), bgr->imageData,
                                              image->width, image->height, image->rowStride, bgr->rowStride);
  photo::qvSaveImage(path.c_str(), bgr);
  photo::qvReleaseImage(&bgr);
}

// Gathers the separately addressed rows into one picture, the form the other dump takes.
void BokehManager::SaveBGRA64ChunkImage(const BokehImageChunk& image, const char* format, ...) {
  if (image.nWidth <= 0 || image.nHeight <= 0 || image.ppRows == nullptr || image.nStride != 0) return;
  va_list args;
  va_start(args, format);
  const std::string path = Format(format, args);
  va_end(args);
  if (path.empty()) return;
  engutil::QvImage* copy = photo::qvCreateImage({image.nWidth, image.nHeight}, 16, 4);
  for (int32_t y = 0; y < image.nHeight; ++y)
    std::memcpy(copy->imageData + ptrdiff_t(y) * copy->rowStride, image.ppRows[y], size_t(image.nWidth) * 8);
  // The finished path goes in as an argument of %s, so a percent sign in it is not read as a
  // conversion a second time.
  qvSaveBGRA64Image(copy, "%s", path.c_str());
  photo::qvReleaseImage(&copy);
}

void BokehManager::qvSaveFloatImage(engutil::QvImage* image, float low, float high, const char* format, ...) {
  if (image == nullptr || image->depth != 32) return;
  va_list args;
  va_start(args, format);
  const std::string path = Format(format, args);
  va_end(args);
  if (path.empty()) return;
  // A fourth channel is left out, yet the input index below still steps by the picture's own
  // channel count.
  const int channels = std::min(image->channels, 3);
  engutil::QvImage* out = photo::qvCreateImage({image->width, image->height}, 8, channels);
  // Maps low to 0 and high to 255: with 0 and 2, k is 127.5 and 1.5 becomes 191.25, stored as 191.
  // Equal bounds give k = 0, a black picture instead of a division by zero.
  const float k = high != low ? 255.0f / (high - low) : 0.0f;
  for (int32_t y = 0; y < image->height; ++y) {
    const float* in = reinterpret_cast<const float*>(image->imageData + ptrdiff_t(y) * image->rowStride);
    uint8_t* o = out->imageData + ptrdiff_t(y) * out->rowStride;
    for (int32_t x = 0; x < image->width; ++x)
      for (int c = 0; c < channels; ++c) {
        const float v = std::nearbyint((in[x * image->channels + c] - low) * k);
        // The limits come before the conversion, which is undefined for a float outside the byte's
        // range. NaN fails v > 0 and is stored as 0.
        o[x * channels + c] = static_cast<uint8_t>(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
      }
  }
  photo::qvSaveImage(path.c_str(), out);
  photo::qvReleaseImage(&out);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
