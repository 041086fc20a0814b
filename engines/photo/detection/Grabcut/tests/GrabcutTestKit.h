// Small working pictures for the grab-cut tests: an ImageInfo whose working
// picture and float planes hold a colour chosen per pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "photo/detection/Grabcut/Grabcut.h"
#include "photo/stereo/ImageInfo.h"

namespace grabcut_kit {

struct Bgr {
  float b, g, r;
};

// A W x H working picture; `colour`(x, y) in 0 ... 1 per channel. The bytes
// are the colours times 255 rounded, the planes the bytes / 255.
std::unique_ptr<photo::ImageInfo> MakePicture(int width, int height, const std::function<Bgr(int, int)>& colour);
// Overwrites the float planes alone (the bytes stay).
void SetPlanes(photo::ImageInfo& info, const std::function<Bgr(int, int)>& colour);

// The output mask (GetSegmentationResult), W bytes a row.
std::vector<uint8_t> Result(photo::Grabcut& cut);
// A label of the mask, row y column x.
inline uint8_t Label(const photo::Grabcut& cut, int x, int y) { return cut.m_pMask[size_t(y) * cut.m_nStride + x]; }
inline photo::TrimapValue Trimap(const photo::Grabcut& cut, int x, int y) {
  return cut.m_pTrimap[size_t(y) * cut.m_nStride + x];
}

// The suggested thread count for the objects built next.
void SetSuggestedThreads(int n);

// The textured disc of radius `radius` at the picture's centre on a
// textured background, the two colour ranges overlapping by about a tenth
// in each channel (seeded noise).
std::unique_ptr<photo::ImageInfo> MakeDiscPicture(int width, int height, float radius, unsigned seed);
// Trimap of a disc picture: unknown up to `unknown` x radius, foreground
// inside `inner` x radius (one-row rectangles).
void MarkDisc(photo::Grabcut& cut, float radius, float inner, float unknown);
bool InDisc(int width, int height, float radius, int x, int y);

// A working picture with its grey plane (the mean of the three bytes), as
// the subject detectors read it.
inline std::unique_ptr<photo::ImageInfo> MakeGreyPicture(int w, int h, const std::function<Bgr(int, int)>& colour) {
  auto info = MakePicture(w, h, colour);
  info->smallYV12.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = info->smallImage.pData + size_t(y) * info->smallImage.nStride + 4 * size_t(x);
      info->smallYV12.pY[size_t(y) * info->smallYV12.nStride + x] = uint8_t((px[0] + px[1] + px[2]) / 3);
    }
  return info;
}

inline Bgr Flat(int, int) { return {0.5f, 0.5f, 0.5f}; }

// A hashed noise colour: strong texture everywhere.
inline Bgr Noise(int x, int y) {
  const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
  return {float(v % 251) / 250.0f, float((v / 251) % 251) / 250.0f, float((v / 63001) % 251) / 250.0f};
}

}  // namespace grabcut_kit
