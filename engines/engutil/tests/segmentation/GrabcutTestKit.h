// Small working pictures for the grab-cut tests: the bytes and float planes
// of a colour chosen per pixel, handed to the segmenter as its picture
// record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engutil/segmentation/Grabcut.h"
#include "engutil/segmentation/SegmentationPicture.h"

namespace grabcut_kit {

struct Bgr {
  float b, g, r;
};

// A W x H picture as an engine holds one: four bytes a pixel, rows of
// W x 4 bytes rounded up to 16; three float planes of (W + 15) & ~15
// columns and (H + 15) & ~15 rows.
struct TestPicture {
  int width = 0, height = 0;
  int stride = 0, planeStride = 0;
  std::vector<uint8_t> bytes;
  std::vector<float> blue, green, red;
  engutil::SegmentationPicture View() {
    return {bytes.data(), width, height, stride, blue.data(), green.data(), red.data()};
  }
};

// A W x H working picture; `colour`(x, y) in 0 ... 1 per channel. The bytes
// are the colours times 255 rounded, the planes the bytes / 255.
std::unique_ptr<TestPicture> MakePicture(int width, int height, const std::function<Bgr(int, int)>& colour);
// Overwrites the float planes alone (the bytes stay).
void SetPlanes(TestPicture& picture, const std::function<Bgr(int, int)>& colour);

// The output mask (GetSegmentationResult), W bytes a row.
std::vector<uint8_t> Result(engutil::Grabcut& cut);
// A label of the mask, row y column x.
inline uint8_t Label(const engutil::Grabcut& cut, int x, int y) { return cut.m_pMask[size_t(y) * cut.m_nStride + x]; }
inline engutil::TrimapValue Trimap(const engutil::Grabcut& cut, int x, int y) {
  return cut.m_pTrimap[size_t(y) * cut.m_nStride + x];
}

// The suggested thread count for the objects built next.
void SetSuggestedThreads(int n);

// The textured disc of radius `radius` at the picture's centre on a
// textured background, the two colour ranges overlapping by about a tenth
// in each channel (seeded noise).
std::unique_ptr<TestPicture> MakeDiscPicture(int width, int height, float radius, unsigned seed);
// Trimap of a disc picture: unknown up to `unknown` x radius, foreground
// inside `inner` x radius (one-row rectangles).
void MarkDisc(engutil::Grabcut& cut, float radius, float inner, float unknown);
bool InDisc(int width, int height, float radius, int x, int y);

inline Bgr Flat(int, int) { return {0.5f, 0.5f, 0.5f}; }

// A hashed noise colour: strong texture everywhere.
inline Bgr Noise(int x, int y) {
  const unsigned v = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
  return {float(v % 251) / 250.0f, float((v / 251) % 251) / 250.0f, float((v / 63001) % 251) / 250.0f};
}

}  // namespace grabcut_kit
