// The panorama engine's seamless clone: the utility library's mean-value
// clone (mask analysis, workers, membrane, quarter split, paste) with the
// engine's entry points and per-part steps. Its pictures are interleaved
// B, G, R without a fourth sample: format codes 0 and 2 are 3 bytes a
// pixel, 1 and 3 are 6 bytes a pixel (16-bit samples). A second mask, of
// the target's valid pixels in full-image coordinates, decides which
// contour points may pull on the membrane; contour points on the full
// image's outer border never do.
#pragma once

#include <cstdint>

#include "engutil/clone/MeanValueClone.h"

namespace panorama {

using engutil::CloneBlendingMode;
using engutil::CloneImage;
using engutil::CloneMask;
using engutil::ConnectedRegion;
using engutil::ContourInfo;

class MeanValueClone : public engutil::MeanValueClone {
 public:
  using Base = engutil::MeanValueClone;

  // maxThreads <= 0: one worker per hardware thread.
  explicit MeanValueClone(int32_t maxThreads = 0) : Base(maxThreads) {}

  // Clones every part of `mask` (over the target's first rectangle, patch
  // coordinates) from source to target inside the part of that rectangle
  // that lies in the target's second one. `valid` is read at full-image
  // positions: width right - left, height bottom - top, origin 0, 0. Source
  // and target of different format codes, a format code outside 0 ... 3, or
  // a patch side outside 1 ... kMaxSide leave the target as it was.
  void ProcessMeanValueClone(CloneImage source, CloneImage target, CloneMask mask, CloneBlendingMode mode,
                             const CloneMask& valid);
  // Erodes the caller's mask in place by one 3 x 3 minimum over its
  // rectangle's size first (it stays eroded), then as above.
  void ProcessMeanValueCloneInnerContour(CloneImage source, CloneImage target, CloneMask mask,
                                         CloneBlendingMode mode, const CloneMask& valid);

  // The per-part steps, pictures as the last entry call stored them
  // (strides, format codes, patch position); pixel pointers address the
  // patch's first pixel and (dx, dy) is added to every source position.
  void SingleRegionClone(const ConnectedRegion& region, const uint8_t* source, uint8_t* target, int64_t left,
                         int64_t top, int64_t right, int64_t bottom, int32_t dx, int32_t dy, const CloneMask& valid);
  // 0 on the full image's border; else 255 where the valid mask is set at
  // the point or at one of its eight neighbours inside the mask.
  void GetValidContour(const ConnectedRegion& region, ContourInfo* contours, const CloneMask& valid);
  void GetContourDifference(const ConnectedRegion& region, ContourInfo* contours, const uint8_t* source,
                            const uint8_t* target, int32_t dx, int32_t dy, const CloneMask& valid);
  // The 8-bit difference at one point: over its 3 x 3 neighbours inside the
  // patch and the valid mask, weighted 1 at the point and 0.5 around it;
  // where the point itself is not valid, 0.8 x (target neighbour - source
  // at the point) with weight 1 each.
  void GetSingleContourDifference(float* diff, const uint8_t* source, const uint8_t* target, int32_t sourceStride,
                                  int32_t targetStride, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                  const CloneMask& valid);
  // By s = |d0| + |d1| + |d2|: 1 up to 150, sqrt((300 - s) / 150) below
  // 300, 0.0001 up to 500, 0 beyond; 0 for an invalid point.
  void GetContourConfidence(const ConnectedRegion& region, ContourInfo* contours);
  // The target's luminance at the valid points, then the luminance weights.
  void GetContourLuminance(const ConnectedRegion& region, ContourInfo* contours, const uint8_t* target);
  // The membrane and paste over `rect`, in quarters beyond kMaxPieceArea.
  void ProcessSummand(const ConnectedRegion& region, ContourInfo* contours, engutil::RECT rect, const uint8_t* source,
                      uint8_t* target, int32_t dx, int32_t dy);
  // source + membrane, halves to even, clamped, at the part's pixels of the
  // rectangle; nothing unless source and target have one format code.
  void AddSummand(const ConnectedRegion& region, const uint8_t* source, uint8_t* target, int32_t dx, int32_t dy,
                  int64_t left, int64_t top, int64_t right, int64_t bottom, float* planes[3], int32_t width,
                  int32_t height, int32_t planeStride);

 protected:
  void m_fnCloneRegion(const ConnectedRegion& region, const engutil::CloneChannels& source,
                       const engutil::CloneChannels& target, const engutil::RECT& rect) override;

 private:
  engutil::CloneChannels m_fnChannels(const uint8_t* pixels, int32_t stride, engutil::ClonePixelFormat format) const;
  void m_fnEnter(const CloneImage& source, const CloneImage& target, const CloneMask& mask, CloneBlendingMode mode,
                 const CloneMask& valid);
  // Whether the valid mask is set at a full-image position (false outside it).
  static bool m_fnValidAt(const CloneMask& valid, int64_t x, int64_t y);

  const CloneMask* m_pValidMask = nullptr;  // of the entry call in progress
};

}  // namespace panorama
