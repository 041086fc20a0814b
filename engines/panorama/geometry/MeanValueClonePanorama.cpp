/*
 * Runs the library's mean-value clone on interleaved three-sample pictures, with a second mask
 * deciding which contour points count. Both entries pass through one check, which stores the valid
 * mask for the length of the call and starts the library's clone. Each region comes back through
 * the virtual override, where the contour steps fill the ContourInfo arrays that later steps read.
 * Strides, formats and patch position are kept in the object, so the per-part steps rely on an
 * earlier entry call, and calls on one object must not overlap.
 */
#include "panorama/geometry/MeanValueClonePanorama.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engutil/morphology/MorphologyTool.h"

namespace panorama {

using engutil::CloneChannels;
using engutil::ClonePixelFormat;
using engutil::CloneSampleBytes;
using engutil::RECT;

namespace {

// Every pixel of the panorama's pictures is B, G, R.
constexpr int32_t kSamplesPerPixel = 3;

bool IsLuminanceMode(CloneBlendingMode mode) {
  return mode == engutil::BLENDING_EYE_BAG_PREVIEW || mode == engutil::BLENDING_EYE_BAG_PRODUCTION;
}

}  // namespace

CloneChannels MeanValueClone::m_fnChannels(const uint8_t* pixels, int32_t stride, ClonePixelFormat format) const {
  return CloneChannels::Interleaved(pixels, stride, format, kSamplesPerPixel);
}

// Only the size of rcMask is used, not its position: a rectangle from 10 to 110 accepts x from 0
// to 99. Positions outside and a missing buffer read as not valid, so callers can probe neighbours
// without clipping.
bool MeanValueClone::m_fnValidAt(const CloneMask& valid, int64_t x, int64_t y) {
  const int64_t width = valid.rcMask.right - valid.rcMask.left;
  const int64_t height = valid.rcMask.bottom - valid.rcMask.top;
  if (!valid.pBuffer || x < 0 || y < 0 || x >= width || y >= height) return false;
  return valid.pBuffer[y * int64_t(valid.nStride) + x] != 0;
}

void MeanValueClone::ProcessMeanValueClone(CloneImage source, CloneImage target, CloneMask mask,
                                           CloneBlendingMode mode, const CloneMask& valid) {
  m_fnEnter(source, target, mask, mode, valid);
}

void MeanValueClone::ProcessMeanValueCloneInnerContour(CloneImage source, CloneImage target, CloneMask mask,
                                                       CloneBlendingMode mode, const CloneMask& valid) {
  // The mask was passed by value but shares the caller's buffer. Erosion comes before the checks
  // in m_fnEnter, so the mask is changed even when the clone is then refused.
  engutil::ErodeMaskOnce(mask.pBuffer, mask.rcMask.right - mask.rcMask.left, mask.rcMask.bottom - mask.rcMask.top,
                         mask.nStride);
  m_fnEnter(source, target, mask, mode, valid);
}

void MeanValueClone::m_fnEnter(const CloneImage& source, const CloneImage& target, const CloneMask& mask,
                               CloneBlendingMode mode, const CloneMask& valid) {
  const int64_t width = target.rcPatch.right - target.rcPatch.left;
  const int64_t height = target.rcPatch.bottom - target.rcPatch.top;
  // Pictures of two format codes are never mixed; sides beyond kMaxSide
  // would wrap the 16-bit contour points.
  if (source.ePixelFormat != target.ePixelFormat || CloneSampleBytes(target.ePixelFormat) == 0) return;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  if (!source.pBuffer || !target.pBuffer || !mask.pBuffer || mask.nStride < width) return;
  // The destructor clears the member on every way out, exceptions included. Otherwise a later call
  // through a library entry would follow a pointer to a mask that may no longer exist.
  struct Forget {
    const CloneMask*& valid;
    ~Forget() { valid = nullptr; }
  } forget{m_pValidMask};
  m_pValidMask = &valid;
  m_fnClone(target.rcPatch, target.rcImage, m_fnChannels(source.pBuffer, source.nStride, source.ePixelFormat),
            m_fnChannels(target.pBuffer, target.nStride, target.ePixelFormat), mask, mode);
}

void MeanValueClone::m_fnCloneRegion(const ConnectedRegion& region, const CloneChannels& source,
                                     const CloneChannels& target, const RECT& rect) {
  // The library's own entries, called on this object, have no valid mask.
  if (!m_pValidMask) {
    Base::m_fnCloneRegion(region, source, target, rect);
    return;
  }
  // The first channel's pointer serves as the address of the patch's first pixel, from which the
  // channel views are rebuilt. The offset is 0, 0 because source and target share patch
  // coordinates here.
  SingleRegionClone(region, source.pChannel[0], target.pChannel[0], rect.left, rect.top, rect.right, rect.bottom, 0,
                    0, *m_pValidMask);
}

void MeanValueClone::SingleRegionClone(const ConnectedRegion& region, const uint8_t* source, uint8_t* target,
                                       int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t dx,
                                       int32_t dy, const CloneMask& valid) {
  const bool luminance = IsLuminanceMode(m_nBlendingMode);
  m_fnCloneRegionWith(region, m_fnChannels(source, m_nSourceStride, m_eSourceFormat),
                      m_fnChannels(target, m_nTargetStride, m_eTargetFormat), RECT{left, top, right, bottom}, dx, dy,
                      [&](ContourInfo* contours) {
                        // The order matters: the difference step reads the valid flags, and the
                        // confidence step reads both the flags and the differences.
                        GetValidContour(region, contours, valid);
                        GetContourVector(region, contours);
                        GetContourDifference(region, contours, source, target, dx, dy, valid);
                        GetContourConfidence(region, contours);
                        if (luminance) GetContourLuminance(region, contours, target);
                      });
}

void MeanValueClone::GetValidContour(const ConnectedRegion& region, ContourInfo* contours, const CloneMask& valid) {
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    const std::vector<engutil::ClonePoint>& points = region.vContours[k];
    ContourInfo& c = contours[k];
    engutil::MarkBorderPoints(points, c, m_nRoiLeft, m_nRoiTop, m_nImageWidth, m_nImageHeight);
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      if (!c.pValidFlags[i]) continue;
      // Contour points are relative to the patch while the valid mask covers the full image: with
      // the patch at left 200, point x = 15 is looked up at 215.
      const int64_t x = int64_t(points[size_t(i)].x) + m_nRoiLeft, y = int64_t(points[size_t(i)].y) + m_nRoiTop;
      if (m_fnValidAt(valid, x, y)) continue;
      bool neighbour = false;
      for (int32_t j = -1; j <= 1 && !neighbour; ++j)
        for (int32_t n = -1; n <= 1 && !neighbour; ++n) neighbour = (j || n) && m_fnValidAt(valid, x + n, y + j);
      // A point that is not valid itself stays in use if one neighbour is;
      // GetSingleContourDifference then takes its damped branch. Points already cleared by the
      // border test were skipped above and stay 0.
      c.pValidFlags[i] = neighbour ? 255 : 0;
    }
  }
}

void MeanValueClone::GetContourDifference(const ConnectedRegion& region, ContourInfo* contours,
                                          const uint8_t* source, const uint8_t* target, int32_t dx, int32_t dy,
                                          const CloneMask& valid) {
  // With two formats the difference arrays are left unwritten, not zeroed.
  if (m_eSourceFormat != m_eTargetFormat) return;
  if (CloneSampleBytes(m_eSourceFormat) == 2) {
    // 16-bit pictures: the difference at the point, the library's rule.
    Base::GetContourDifference(region, contours, m_fnChannels(source, m_nSourceStride, m_eSourceFormat),
                               m_fnChannels(target, m_nTargetStride, m_eTargetFormat), dx, dy);
    return;
  }
  if (CloneSampleBytes(m_eSourceFormat) != 1) return;
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      // Points that are not valid get a zero difference. Zero also looks like a perfect match, so
      // GetContourConfidence has to test the flag before the sum.
      float d[3] = {0.0f, 0.0f, 0.0f};
      if (c.pValidFlags[i])
        GetSingleContourDifference(d, source, target, m_nSourceStride, m_nTargetStride, c.pPoints[2 * i],
                                   c.pPoints[2 * i + 1], dx, dy, valid);
      c.pDiffBlue[i] = d[0];
      c.pDiffGreen[i] = d[1];
      c.pDiffRed[i] = d[2];
    }
  }
}

void MeanValueClone::GetSingleContourDifference(float* diff, const uint8_t* source, const uint8_t* target,
                                                int32_t sourceStride, int32_t targetStride, int32_t x, int32_t y,
                                                int32_t dx, int32_t dy, const CloneMask& valid) {
  const int32_t w = m_nRoiWidth, h = m_nRoiHeight;
  // The shifted source point is held inside the patch: x = 99 with dx = 3 in a patch 100 wide
  // gives 99. std::clamp requires both sides to be at least 1.
  const int32_t sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
  const int64_t vx = int64_t(x) + m_nRoiLeft, vy = int64_t(y) + m_nRoiTop;
  const bool pointValid = m_fnValidAt(valid, vx, vy);
  const auto inPatch = [w, h](int32_t px, int32_t py) { return px >= 0 && py >= 0 && px < w && py < h; };
  const auto pixel = [](const uint8_t* base, int32_t stride, int32_t px, int32_t py) {
    return base + ptrdiff_t(py) * stride + ptrdiff_t(px) * kSamplesPerPixel;
  };
  float sum[3] = {0.0f, 0.0f, 0.0f};
  float weight = 0.0f;
  for (int32_t j = -1; j <= 1; ++j) {
    for (int32_t n = -1; n <= 1; ++n) {
      // Both neighbours need their own patch test, since clamping can put the source point on an
      // edge the target point is not on.
      if (!inPatch(x + n, y + j) || !inPatch(sx + n, sy + j) || !m_fnValidAt(valid, vx + n, vy + j)) continue;
      const uint8_t* t = pixel(target, targetStride, x + n, y + j);
      if (pointValid) {
        // If the point differs by 10 and all eight neighbours by 20, the result is (10 + 8 x 0.5 x
        // 20) / (1 + 8 x 0.5) = 18.
        const float w8 = j == 0 && n == 0 ? 1.0f : 0.5f;
        const uint8_t* s = pixel(source, sourceStride, sx + n, sy + j);
        for (int c = 0; c < 3; ++c) sum[c] += w8 * float(int32_t(t[c]) - int32_t(s[c]));
        weight += w8;
      } else {
        // The point's own pixel is not the target's: its neighbours' colour
        // stands in for it, damped.
        const uint8_t* s = pixel(source, sourceStride, sx, sy);
        // Three usable neighbours, each 50 above the source point, give 3 x 0.8 x 50 / 3 = 40. The
        // centre never adds to this sum, because the valid test has already skipped it.
        for (int c = 0; c < 3; ++c) sum[c] += 0.8f * float(int32_t(t[c]) - int32_t(s[c]));
        weight += 1.0f;
      }
    }
  }
  // Without a usable neighbour the weight is 0, and the difference becomes 0 instead of NaN.
  for (int c = 0; c < 3; ++c) diff[c] = weight > 0.0f ? sum[c] / weight : 0.0f;
}

void MeanValueClone::GetContourConfidence(const ConnectedRegion& region, ContourInfo* contours) {
  for (size_t k = 0; k < region.vContours.size(); ++k) {
    ContourInfo& c = contours[k];
    for (int32_t i = 0; i < c.nPointCount; ++i) {
      float confidence = 0.0f;
      if (c.pValidFlags[i]) {
        const float s = std::fabs(c.pDiffBlue[i]) + std::fabs(c.pDiffGreen[i]) + std::fabs(c.pDiffRed[i]);
        // A sum of 225 gives sqrt(75 / 150), about 0.71. The root is 1 at 150 and falls towards 0
        // at 300, so the curve has no jump at 150. From 300 to 500 the tiny weight keeps the point
        // from dropping out entirely. A NaN sum fails all three tests and keeps 0.
        if (s <= 150.0f)
          confidence = 1.0f;
        else if (s < 300.0f)
          confidence = std::sqrt((300.0f - s) / 150.0f);
        else if (s <= 500.0f)
          confidence = 0.0001f;
      }
      c.pConfidence[i] = confidence;
    }
  }
}

void MeanValueClone::GetContourLuminance(const ConnectedRegion& region, ContourInfo* contours,
                                         const uint8_t* target) {
  Base::GetContourLuminance(region, contours, m_fnChannels(target, m_nTargetStride, m_eTargetFormat));
  GetContourEyeBagConfidence(region, contours);
}

void MeanValueClone::ProcessSummand(const ConnectedRegion& region, ContourInfo* contours, RECT rect,
                                    const uint8_t* source, uint8_t* target, int32_t dx, int32_t dy) {
  const CloneChannels s = m_fnChannels(source, m_nSourceStride, m_eSourceFormat);
  const CloneChannels t = m_fnChannels(target, m_nTargetStride, m_eTargetFormat);
  // The pieces run one after another with the same region and contour data; only the rectangle
  // changes.
  for (const RECT& piece : SplitRect(rect)) Base::ProcessSummand(region, contours, piece, s, t, dx, dy);
}

void MeanValueClone::AddSummand(const ConnectedRegion& region, const uint8_t* source, uint8_t* target, int32_t dx,
                                int32_t dy, int64_t left, int64_t top, int64_t right, int64_t bottom,
                                float* planes[3], int32_t width, int32_t height, int32_t planeStride) {
  // m_fnEnter refuses mixed formats before any cloning, so this test matters when the step is
  // called directly. The target then stays untouched.
  if (m_eSourceFormat != m_eTargetFormat) return;
  Base::AddSummand(region, m_fnChannels(source, m_nSourceStride, m_eSourceFormat),
                   m_fnChannels(target, m_nTargetStride, m_eTargetFormat), dx, dy, RECT{left, top, right, bottom},
                   planes, width, height, planeStride);
}

}  // namespace panorama
