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

}  // namespace grabcut_kit
