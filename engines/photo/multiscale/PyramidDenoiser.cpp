/*
 * Restores the chroma planes of a 16-bit YUV image at half resolution, guided by pyramids built
 * from the image as it was at setup. Settings, thread pool and thread count come first, then the
 * image, whose sizes and three reference pyramids are kept as members for later calls. Each chroma
 * restore copies its plane into a padded working plane, rebuilds the one shared work pyramid from
 * it and writes back only the valid area, so two restores cannot overlap on the same object.
 */
#include "photo/multiscale/PyramidDenoiser.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-07f;  // 2^-23
constexpr float kToFloat = 0.0078125f;           // 1 / 128

// One int16 working plane from the memory manager, returned on scope exit.
struct WorkPlane {
  // Declared before block because members initialise in declaration order: placed after it, the
  // nullptr initialiser would wipe the pointer that block had set.
  int16_t* p = nullptr;
  engutil::AutoAlignedMallocByManager<int16_t> block;
  explicit WorkPlane(size_t samples) : block(p, samples) {
    if (!p) throw std::bad_alloc();
  }
};

void CopyRows(const int16_t* src, int srcPitch, int16_t* dst, int dstPitch, int rows, int cols) {
  // Pitches count samples, not bytes; the row index is widened before the multiply so that large
  // planes don't overflow int.
  for (int r = 0; r < rows; ++r) std::copy_n(src + ptrdiff_t(r) * srcPitch, cols, dst + ptrdiff_t(r) * dstPitch);
}

}  // namespace

void PyramidDenoiser::SetDenoiseParameter(DenoiseParameter parameter) {
  m_denoiseParameter = parameter;
  m_workPyramid.SetDenoiseParameter(parameter);
  // SetDenoiseImage derives its padding from this level count, so this call has to come first; at
  // the initial 0 the planes would get no padding.
  m_nPyramidLevel = 6;
}

void PyramidDenoiser::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (DenoisePyramid* p : {&m_workPyramid, &m_lumaPyramid, &m_uPyramid, &m_vPyramid}) p->SetThreadPool(pool);
}

void PyramidDenoiser::SetUsedThreadNumber(int n) {
  m_nUsedThreadNumber = n;
  for (DenoisePyramid* p : {&m_workPyramid, &m_lumaPyramid, &m_uPyramid, &m_vPyramid}) p->SetUsedThreadNumber(n);
}

// Only the work pyramid runs a restore, so the reference pyramids are not given the deviations.
void PyramidDenoiser::SetChromaNoiseDeviation(float fU, float fV) { m_workPyramid.SetChromaNoiseDeviation(fU, fV); }

void PyramidDenoiser::SetDenoiseImage(DenoiseImageYUV image) {
  m_nWidth = image.nWidth;
  m_nHeight = image.nHeight;
  m_nStride = image.nStride;
  m_nHalfWidth = m_nWidth / 2;
  m_nHalfHeight = m_nHeight / 2;
  m_nHalfStride = m_nStride / 2;
  const int S = 1 << m_nPyramidLevel;
  // Rounds up to a multiple of S: with S = 64, a half width of 1000 gives 64 * (1063 / 64) = 1024,
  // while 1024 stays 1024.
  m_nPaddedHalfWidth = S * ((m_nHalfWidth + S - 1) / S);
  m_nPaddedHalfHeight = S * ((m_nHalfHeight + S - 1) / S);
  ConstructDenoisePyramids(image);
}

void PyramidDenoiser::PadImage(int16_t* pPlane, int nValidCols, int nValidRows, int nCols, int nRows) {
  // Without a valid column or row there is no sample to repeat: the last
  // valid one would be read from before the plane.
  if (nValidCols <= 0 || nValidRows <= 0) return;
  for (int r = 0; r < nValidRows; ++r) {
    int16_t* row = pPlane + ptrdiff_t(r) * nCols;
    std::fill(row + nValidCols, row + nCols, row[nValidCols - 1]);
  }
  const int16_t* last = pPlane + ptrdiff_t(nValidRows - 1) * nCols;
  // Copies whole rows of nCols, so the right margin of the last valid row must already be filled;
  // this also fills the bottom right corner.
  for (int r = nValidRows; r < nRows; ++r) std::copy_n(last, nCols, pPlane + ptrdiff_t(r) * nCols);
}

void PyramidDenoiser::ConstructDenoisePyramids(DenoiseImageYUV image) {
  const int PW = m_nPaddedHalfWidth, PH = m_nPaddedHalfHeight;
  const size_t samples = size_t(PW) * size_t(PH);
  WorkPlane L(samples), U(samples), V(samples);
  {
    ResamplerSizeConvert resizer;
    // The output pitch is PW, so the reduced luma fills the top left of the padded plane and
    // leaves the margins to PadImage.
    resizer.Initialize(m_nWidth, m_nHeight, m_nStride, m_nHalfWidth, m_nHalfHeight, PW);
    resizer.SetThreadPool(m_pThreadPool);
    resizer.SetUsedThreadNumber(m_nUsedThreadNumber);
    resizer.Resize(image.pY, L.p, RESIZE_BILINEAR, 1);
  }
  CopyRows(image.pU, m_nHalfStride, U.p, PW, m_nHalfHeight, m_nHalfWidth);
  CopyRows(image.pV, m_nHalfStride, V.p, PW, m_nHalfHeight, m_nHalfWidth);
  const auto method = DenoisePyramidMethod(m_denoiseParameter.internalParameter.nPyramidMethod);
  int16_t* planes[3] = {L.p, U.p, V.p};
  DenoisePyramid* pyramids[3] = {&m_lumaPyramid, &m_uPyramid, &m_vPyramid};
  for (int16_t* plane : planes) PadImage(plane, m_nHalfWidth, m_nHalfHeight, PW, PH);
  // Runs over the full padded size, hence after PadImage: the margins hold no image samples before
  // that.
  for (int16_t* plane : planes) FilterUtility::MedianFilter(plane, plane, PW, PH, PW, PW, 2);
  for (int i = 0; i < 3; ++i)
    pyramids[i]->ProcessFrame(planes[i], PW, PH, PW, m_nPyramidLevel, method, PYRAMID_GAUSSIAN_ONLY, kToFloat);
}

void PyramidDenoiser::GetDenoiseImageOnlyU(DenoiseImageYUV& image, float fStrength) {
  // The magnitude is tested, so a negative strength such as -0.5 is still passed on.
  if (std::fabs(fStrength) < kFloatEpsilon) return;
  PyramidDenoiseUV(image.pU, fStrength, true);
}

void PyramidDenoiser::GetDenoiseImageOnlyV(DenoiseImageYUV& image, float fStrength) {
  if (std::fabs(fStrength) < kFloatEpsilon) return;
  PyramidDenoiseUV(image.pV, fStrength, false);
}

void PyramidDenoiser::PyramidDenoiseUV(int16_t* pPlane, float fStrength, bool bU) {
  const int PW = m_nPaddedHalfWidth, PH = m_nPaddedHalfHeight;
  WorkPlane W(size_t(PW) * size_t(PH));
  CopyRows(pPlane, m_nHalfStride, W.p, PW, m_nHalfHeight, m_nHalfWidth);
  PadImage(W.p, m_nHalfWidth, m_nHalfHeight, PW, PH);
  const auto method = DenoisePyramidMethod(m_denoiseParameter.internalParameter.nPyramidMethod);
  m_workPyramid.ProcessFrame(W.p, PW, PH, PW, m_nPyramidLevel, method, PYRAMID_GAUSSIAN_AND_LAPLACIAN, kToFloat);
  DenoisePyramid* const references[3] = {&m_lumaPyramid, bU ? &m_workPyramid : &m_uPyramid,
                                         bU ? &m_vPyramid : &m_workPyramid};
  // 128 is the reciprocal of kToFloat, which scaled the samples on the way in; change both
  // together.
  m_workPyramid.MultirefRestoreFrame(W.p, PW, PH, PW, fStrength, references, bU ? MULTIREF_U : MULTIREF_V, 128.0f);
  CopyRows(W.p, PW, pPlane, m_nHalfStride, m_nHalfHeight, m_nHalfWidth);
}

void PyramidDenoiser::ReleaseDenoiseImage() {
  // The stored sizes remain but the levels are gone, so SetDenoiseImage must run again before the
  // next restore.
  for (DenoisePyramid* p : {&m_lumaPyramid, &m_uPyramid, &m_vPyramid, &m_workPyramid}) p->Uninitialize();
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
