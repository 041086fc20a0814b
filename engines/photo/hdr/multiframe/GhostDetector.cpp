/*
 * Compares a frame with the merged picture rendered at its exposure and stores how far they differ
 * as a byte per pixel, later resized for the fusion. Initialize sizes the maps, CalculateGhostMap
 * fills one and records its share of 255 bytes in ghostRatio, and ReviseTargetGhostMap turns the
 * target's share into one factor for the whole set. The target's map must therefore be calculated
 * before the revision, and so must the others, since a map filled later would miss the scaling.
 */
#include "photo/hdr/multiframe/GhostDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// High-byte differences up to 10 are noise; above 50 a full ghost.
constexpr int kQuiet = 10;
constexpr int kLoud = 50;
// A target frame with this share of full ghosts or more keeps every map.
constexpr float kRatioUnit = 0.00005f;

// Lookup from a high-byte difference to a ghost value, with a linear ramp between the two limits:
// 11 gives 255 / 40 = 6, 30 gives 5100 / 40 = 127, and 50 already reaches 255.
struct GhostOfDifference {
  GhostOfDifference() {
    for (int d = 0; d < 256; ++d)
      value[d] = d <= kQuiet ? 0 : d > kLoud ? 255 : uint8_t(std::min(255, (255 * d - 255 * kQuiet) / 40));
  }
  uint8_t value[256];
};

}  // namespace

GhostDetector::~GhostDetector() { Uninitialize(); }

void GhostDetector::SetThreadPool(PThreadPool* pool) { tool.SetThreadPool(pool); }

void GhostDetector::Uninitialize() {
  if (ghostMaps)
    for (int32_t i = 0; i < frameCount; ++i) curve_memory::Release(ghostMaps[i]);
  ghostMaps.reset();
  ghostRatio.reset();
}

void GhostDetector::Initialize(int32_t newWidth, int32_t newHeight, int32_t newFrameCount) {
  // Must run before frameCount changes, because the release loop counts the old maps with it.
  Uninitialize();
  width = newWidth;
  height = newHeight;
  stride = (newWidth + 15) & ~15;
  // A negative count would wrap the table sizes.
  frameCount = std::max(newFrameCount, 0);
  // The table starts out as null pointers, so an allocation that throws midway leaves null, not
  // garbage, in the later entries.
  ghostMaps = std::make_unique<uint8_t*[]>(size_t(frameCount));
  ghostRatio = std::make_unique<float[]>(size_t(frameCount));
  const uint64_t bytes = uint64_t(std::max(stride, 0)) * uint64_t(std::max(height, 0));
  for (int32_t i = 0; i < frameCount; ++i) {
    ghostRatio[i] = 1.0f;
    ghostMaps[i] = curve_memory::Allocate<uint8_t>(bytes);
  }
}

void GhostDetector::CalculateGhostMap(MHDRImagePlanar* frame, MHDRImagePlanar* rendering, int32_t index) {
  static const GhostOfDifference kGhost;
  uint8_t* map = ghostMaps[index];
  int64_t full = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint16_t* a[3];
    const uint16_t* b[3];
    for (int c = 0; c < 3; ++c) {
      a[c] = reinterpret_cast<const uint16_t*>(frame->planes[c] + int64_t(y) * frame->stride);
      b[c] = reinterpret_cast<const uint16_t*>(rendering->planes[c] + int64_t(y) * rendering->stride);
    }
    uint8_t* out = map + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t g = 0;
      // The worst of the three planes decides, so a change in one colour is enough; levels 0x8000
      // and 0x6200 differ by 128 - 98 = 30 and give 127.
      for (int c = 0; c < 3; ++c) g = std::max(g, kGhost.value[std::abs((a[c][x] >> 8) - (b[c][x] >> 8))]);
      out[x] = g;
      full += g == 255;
    }
  }
  const int64_t pixels = int64_t(width) * height;
  // An empty map has no share: 0 / 0 would make the revision's factor NaN.
  ghostRatio[index] = pixels > 0 ? float(full) / float(pixels) : 0.0f;
}

void GhostDetector::ReviseTargetGhostMap(int32_t index) {
  targetIndex = index;
  // A ratio of 0.001 is 20 units, so the factor is 0.2 and 255 becomes 51; a ratio of 0 still
  // leaves 0.01, which turns 255 into 3.
  const float factor = std::min(std::max(ghostRatio[index] / kRatioUnit, 1.0f), 100.0f) / 100.0f;
  uint8_t scaled[256];
  for (int v = 0; v < 256; ++v) scaled[v] = uint8_t(std::nearbyint(float(v) * factor));
  for (int32_t i = 0; i < frameCount; ++i)
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = ghostMaps[i] + int64_t(y) * stride;
      for (int32_t x = 0; x < width; ++x) row[x] = scaled[row[x]];
    }
}

void GhostDetector::GetResizedGhostMap(int32_t index, uint8_t* destination, int32_t destinationWidth,
                                       int32_t destinationHeight, int32_t destinationStride) {
  const uint8_t* map = ghostMaps[index];
  if (destinationWidth == width && destinationHeight == height) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(destination + int64_t(y) * destinationStride, map + int64_t(y) * stride, size_t(width));
    return;
  }
  convert.Initialize(width, height, stride, destinationWidth, destinationHeight, destinationStride);
  convert.Resize(map, destination, RESIZE_BILINEAR, 1);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
