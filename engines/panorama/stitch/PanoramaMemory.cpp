// The memory budget of a panorama's render: an estimate from the canvases
// and the largest warped and source images, and the fitting loop that
// lowers the output (then the working) scale until the estimate fits the
// host's budget and can be allocated.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

namespace {

// Bytes per pixel: each canvas (colour and mask), and the largest warped
// image at working and at output scale.
constexpr uint64_t kCanvasBytes = 4;
constexpr uint64_t kWorkingWarpBytes = 5;
constexpr uint64_t kWarpBytes = 14;
// At least this much per pixel of the largest source image; with HDR at
// least 6 + 29 / 9.
constexpr uint64_t kSourceBytes = 7;
constexpr uint64_t kHDRSourceBytes = 6;
// The 5 % margin, as the single-precision constant it is.
constexpr float kMargin = 1.05f;
// A side beyond this many pixels is counted as this many: the sums stay
// exact in 64 bits and the estimate saturates the int range anyway.
constexpr double kMaxSide = 16777216.0;

uint64_t Side(float low, float high) {
  const double side = std::ceil(static_cast<double>(high)) - std::floor(static_cast<double>(low)) + 1.0;
  if (!(side > 0.0)) return 0;  // an empty or not finite box
  return static_cast<uint64_t>(std::min(side, kMaxSide));
}

// Pixels of the canvas box of `roi` at `scale` pixels per radian; the
// products are taken in single precision.
uint64_t BoxPixels(const SphericalROI& roi, float scale) {
  return Side(scale * roi.fMinTheta, scale * roi.fMaxTheta) * Side(scale * roi.fMinPhi, scale * roi.fMaxPhi);
}

}  // namespace

int PanoramaProcess::ComputeMemoryUse(float scale, bool hdr) {
  if (IsCancelled()) return 0;
  // The record of the largest extent (the first of equals) and the largest
  // source. The empty extent (both minima above their maxima) has a
  // positive product but no area.
  SphericalROI largest{0.0f, 0.0f, 0.0f, 0.0f};
  float largestArea = 0.0f;
  uint64_t sourcePixels = 0;
  for (const ImageRenderingInfo& record : m_vecRenderInfo) {
    const SphericalROI& roi = record.sphericalROI;
    const float lon = roi.fMaxTheta - roi.fMinTheta;
    const float lat = roi.fMaxPhi - roi.fMinPhi;
    if (lon > 0.0f && lat > 0.0f && lon * lat > largestArea) {
      largestArea = lon * lat;
      largest = roi;
    }
    if (record.nWidth > 0 && record.nHeight > 0)
      sourcePixels = std::max(sourcePixels, uint64_t(uint32_t(record.nWidth)) * uint32_t(record.nHeight));
  }
  const uint64_t warpedWorking = BoxPixels(largest, m_fScale);
  const uint64_t warpedOutput = BoxPixels(largest, scale);
  const uint64_t canvas = uint64_t(uint32_t(std::max(m_sizeInfo.nWidth, 0))) *
                          uint32_t(std::max(m_sizeInfo.nHeight, 0));
  uint64_t fixed = kCanvasBytes * canvas;
  uint64_t working = kWarpBytes * warpedWorking;
  if (m_bOutputScaled) {
    fixed += kCanvasBytes * BoxPixels(m_roiPanorama, scale);
    working = kWorkingWarpBytes * warpedWorking + kWarpBytes * warpedOutput;
  }
  working = std::max(working, kSourceBytes * sourcePixels);
  if (hdr) {
    const float share = static_cast<float>(sourcePixels) / 9.0f * 29.0f;
    working = std::max(working, kHDRSourceBytes * sourcePixels + static_cast<uint64_t>(std::llround(share)));
  }
  const double megabytes =
      std::ceil(static_cast<double>(fixed + working) * static_cast<double>(kMargin) / 1048576.0);
  // An estimate past the int range would be undefined as an int: it is the
  // largest int, which no budget holds.
  return megabytes >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(megabytes);
}

bool PanoramaProcess::CheckMemoryUsage(bool hdr) {
  if (m_vSequenceImages.size() == 1) return true;
  float scale = m_fOutputScale;
  float ratio = m_fOutputSizeRatio;
  bool fits = false;
  for (;;) {
    const int megabytes = ComputeMemoryUse(scale, hdr);
    if (megabytes <= m_nMaxMemoryUsage) {
      // The address space must hold the render too; the block is not used.
      void* trial = ::operator new(static_cast<size_t>(std::max(megabytes, 0)) << 20, std::nothrow);
      ::operator delete(trial);
      if (trial) {
        fits = true;
        break;
      }
    }
    // The sources alone can exceed a small budget, whatever the scale.
    if (ratio < kMinOutputSizeRatio) break;
    ReduceCurrentOutputScale(ratio, scale);
    if (m_fMinWorkingPercent > ratio) {
      // Below the working ratio the working canvas shrinks with the output,
      // which is then no canvas of its own.
      m_fMinWorkingPercent = ratio;
      m_fScale = scale;
      m_sizeInfo = GetSphericalToPanoramaSize(m_roiPanorama, scale);
      m_bOutputScaled = false;
    }
  }
  if (ratio > m_fMinWorkingPercent) {
    m_fOutputSizeRatio = ratio;
    m_fOutputScale = scale;
    m_outputSizeInfo = GetSphericalToPanoramaSize(m_roiPanorama, scale);
    return fits;
  }
  m_fOutputSizeRatio = m_fMinWorkingPercent;
  m_fOutputScale = m_fScale;
  m_outputSizeInfo = m_sizeInfo;
  m_bOutputScaled = false;
  return fits && ComputeMemoryUse(m_fScale, hdr) <= m_nMaxMemoryUsage;
}

}  // namespace panorama
