// The detector's buffers, the sum images and the detection entry point.
#include "photo/detection/face/PhotoFaceDetector.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ImagePrimitives.h"
#include "engutil/core/Common.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Indexed by pose. For pose 2, a rejected window that got no further than 2 lets the scan skip the
// next column; one that reached 3 does not.
const int32_t g_threshold_enough_nonface[kBoostPoseCount] = {7, 3, 2, 3, 7};

int BoostFaceDetector::DetectGreyImage(std::vector<BoostFace>& faces, const IplImage* image) {
  if (!image || image->nChannels != 1) return 2;
  // Without a cascade the window size is unknown and nothing could be found.
  if (!m_bCascadeAttached) return 2;
  {
    // IsWithinTime compares against this start, so it must be set before the first check, or the
    // budget would run from an earlier detection.
    PAutoLock lock(m_timeLock);
    m_startClock = m_pfnClock();
  }
  bool failed = false;
  if (IsWithinTime() && ComputeSumImages(image) == 0) failed = true;
  if (!failed && IsWithinTime() && DetectFace(faces, image, kBoostOrientationUpright) == 0)
    failed = true;
  if (!failed && IsWithinTime()) {
    // Collected apart from the upright faces, because CombineRotatedFacesIntoFaces tests the
    // turned faces against the upright list.
    std::vector<BoostFace> rotated;
    if (DetectRotatedGreyImage(rotated, image) == 0)
      failed = true;
    else if (IsWithinTime())
      CombineRotatedFacesIntoFaces(faces, rotated);
  }
  if (failed) {
    faces.clear();
    return 2;
  }
  if (IsWithinTime()) {
    FilterOutNonFaces(faces);
    return 0;
  }
  faces.clear();
  return 1;
}

int BoostFaceDetector::ComputeSumImages(const IplImage* image) {
  if (!image || !image->imageData) return 0;
  const int32_t w = image->width, h = image->height, s = image->widthStep;
  // Element counts formed in 64 bits: a size whose count does not fit the
  // buffers' 32-bit capacities is out of memory, not a wrapped small one.
  const int64_t plain = (int64_t(s) + 1) * (int64_t(h) + 1);
  const int64_t tilted = (int64_t(s) + 2) * (int64_t(h) + 2);
  // The tilted count is the larger of the two, so this one limit bounds the plain count as well. A
  // row step shorter than the width is refused too.
  if (w <= 0 || h <= 0 || s < w || tilted > INT32_MAX) return 0;

  if (m_sum.nCapacity < plain && !m_sum.Allocate(s + 1, h + 1)) return 0;
  if (m_sqsum.nCapacity < plain) {
    m_sqsum.Free();
    m_pSqSumDouble.reset();
    m_nSqSumDoubleCapacity = 0;
    if (!m_sqsum.Allocate(s + 1, h + 1)) return 0;
    m_pSqSumDouble.reset(static_cast<double*>(
        engutil::AllocAlignedOrReport(size_t(plain) * sizeof(double), 32)));
    if (!m_pSqSumDouble) {
      m_sqsum.Free();
      return 0;
    }
    m_nSqSumDoubleCapacity = plain;
  }
  if (m_tiltedSum.nCapacity < tilted && !m_tiltedSum.Allocate(s + 2, h + 2)) return 0;

  m_sum.nStep = w + 1;
  m_sqsum.nStep = w + 1;
  m_tiltedSum.nStep = w + 2;
  memset(m_tiltedSum.pData, 0, size_t(int64_t(w + 2) * (h + 2)) * sizeof(float));
  const auto* src = reinterpret_cast<const Ipp8u*>(image->imageData);
  const IppiSize size{w, h};
  ippiSqrIntegral_8u32f64f_C1R(src, s, m_sum.pData, (w + 1) * 4, m_pSqSumDouble.get(),
                               (w + 1) * 8, size, 0, 0);
  ippiTiltedIntegral_8u32f_C1R(src, s, m_tiltedSum.pData, (w + 2) * 4, size, 0);
  const int64_t count = int64_t(w + 1) * (h + 1);
  // The squares are summed in double and narrowed once at the end. Float holds whole numbers
  // exactly only up to 16777216, and 259 white pixels already give 259 * 65025 = 16841475. Both
  // buffers have rows of w + 1 elements without gaps, so one running index serves them.
  for (int64_t k = 0; k < count; ++k) m_sqsum.pData[k] = float(m_pSqSumDouble.get()[k]);
  return 1;
}

// Drops what is held before reserving, so old and new buffers do not exist side by side. The size
// goes by width, so a picture with a longer row step can still make ComputeSumImages allocate
// again.
int BoostFaceDetector::AllocateResources(int32_t width, int32_t height) {
  FreeResources();
  const int64_t plain = (int64_t(width) + 1) * (int64_t(height) + 1);
  const int64_t tilted = (int64_t(width) + 2) * (int64_t(height) + 2);
  bool ok = width > 0 && height > 0 && tilted <= INT32_MAX;
  ok = ok && m_sum.Allocate(width + 1, height + 1) && m_sqsum.Allocate(width + 1, height + 1) &&
       m_tiltedSum.Allocate(width + 2, height + 2);
  if (ok) {
    m_pSqSumDouble.reset(static_cast<double*>(
        engutil::AllocAlignedOrReport(size_t(plain) * sizeof(double), 32)));
    m_nSqSumDoubleCapacity = m_pSqSumDouble ? plain : 0;
    ok = m_pSqSumDouble != nullptr;
  }
  if (ok) return 1;
  FreeResources();
  return 0;
}

void BoostFaceDetector::FreeResources() {
  m_sum.Free();
  m_sqsum.Free();
  m_tiltedSum.Free();
  m_pSqSumDouble.reset();
  m_nSqSumDoubleCapacity = 0;
  m_fnReleaseRotated();
}

void BoostFaceDetector::m_fnReleaseRotated() {
  for (int k = 0; k < 2; ++k) {
    m_pRotatedBuffers[k].reset();
    m_nRotatedBufferCapacities[k] = 0;
  }
  // This frees the headers alone; the pixels belong to m_pRotatedBuffers and went in the loop
  // above.
  for (IplImage*& header : m_pRotatedImages)
    if (header) cvReleaseImageHeader(&header);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
