// One ghost map per frame of a merge: a byte per pixel, 0 where the frame
// agrees with the merged radiance map rendered at its exposure, 255 where it
// clearly does not. Only the high bytes of the 16-bit levels are compared.
//
// Use: Initialize for the preview size; CalculateGhostMap once per frame;
// ReviseTargetGhostMap with the master frame; GetResizedGhostMap at each
// fusion size until the next Initialize, Uninitialize or the destructor.
// A map never calculated holds undefined bytes and the ratio 1.0.
//
// Maps have rows of `stride` bytes (width rounded up to 16) from
// engutil::g_memory_manager at alignment 32; a failed allocation throws
// std::bad_alloc, and what was made stays owned. Nothing is checked: an
// index lies in 0 ... frameCount - 1, images cover the map with three
// 16-bit planes, and a destination holds its rows. One caller at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class GhostDetector {
 public:
  GhostDetector() = default;
  ~GhostDetector();
  GhostDetector(const GhostDetector&) = delete;
  GhostDetector& operator=(const GhostDetector&) = delete;

  // Kept; the detector's steps use fixed constants.
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter) { internalParameter = parameter; }
  // Handed to the morphology tool.
  void SetThreadPool(PThreadPool* pool);
  void Initialize(int32_t width, int32_t height, int32_t frameCount);
  void Uninitialize();
  // Map `index` and its share of full ghosts from the frame and the map
  // rendered at its exposure (both 16-bit, planes blue, green, red).
  void CalculateGhostMap(MHDRImagePlanar* frame, MHDRImagePlanar* rendering, int32_t index);
  // Scales every map by the target frame's ratio over 0.005, between 0.01
  // and 1; a second call scales again.
  void ReviseTargetGhostMap(int32_t index);
  // Map `index` at the caller's size: the rows' `width` bytes copied at the
  // detector's size (the padding untouched), bilinear otherwise.
  void GetResizedGhostMap(int32_t index, uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                          int32_t destinationStride);

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t frameCount = 0;
  int32_t targetIndex = 0;
  std::unique_ptr<float[]> ghostRatio;
  std::unique_ptr<uint8_t*[]> ghostMaps;
  MultiFrameHDRInternalParameter internalParameter;
  ResamplerSizeConvert convert;
  engutil::MorphologyTool tool;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
