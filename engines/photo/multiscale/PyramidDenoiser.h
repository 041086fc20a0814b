// The optional chroma low-band stage of the multi-scale denoise: before the
// wavelet chroma passes it builds three reference pyramids from the still
// noisy image (luma reduced to chroma size, U, V; each edge-replicated to a
// multiple of 64 and 5 x 5 median filtered), and after them it restores U,
// then V, level by level guided by those references. The plane being
// restored takes the slot of its own channel; the other chroma channel is
// always its noisy reference.
//
// Working planes come from the memory manager and go back within the call;
// a failed allocation throws std::bad_alloc, and the plane being restored
// is then unchanged, since the result is copied back only at the end.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/DenoisePyramid.h"
#include "photo/denoise/FilterUtility.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class PyramidDenoiser {
 public:
  PyramidDenoiser() = default;
  PyramidDenoiser(const PyramidDenoiser&) = delete;
  PyramidDenoiser& operator=(const PyramidDenoiser&) = delete;

  // Stores the settings (only nPyramidMethod is read here), hands them to
  // the work pyramid and sets six levels.
  void SetDenoiseParameter(DenoiseParameter parameter);
  void SetThreadPool(PThreadPool* pool);
  void SetUsedThreadNumber(int n);
  void SetChromaNoiseDeviation(float fU, float fV);

  // Sizes, then the three reference pyramids.
  void SetDenoiseImage(DenoiseImageYUV image);
  // Restore pU or pV in place; strengths below 2^-23 leave it alone.
  void GetDenoiseImageOnlyU(DenoiseImageYUV& image, float fStrength);
  void GetDenoiseImageOnlyV(DenoiseImageYUV& image, float fStrength);
  // Frees every pyramid's levels; harmless when there are none.
  void ReleaseDenoiseImage();

  void ConstructDenoisePyramids(DenoiseImageYUV image);
  // Rows of pitch nCols: columns nValidCols .. nCols-1 of the first
  // nValidRows rows take the row's last valid sample, rows nValidRows ..
  // nRows-1 copy row nValidRows-1.
  static void PadImage(int16_t* pPlane, int nValidCols, int nValidRows, int nCols, int nRows);
  void PyramidDenoiseUV(int16_t* pPlane, float fStrength, bool bU);

  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  int32_t m_nHalfWidth = 0;
  int32_t m_nHalfHeight = 0;
  int32_t m_nHalfStride = 0;
  int32_t m_nPaddedHalfWidth = 0;
  int32_t m_nPaddedHalfHeight = 0;
  int32_t m_nPyramidLevel = 0;
  DenoiseParameter m_denoiseParameter;
  FilterUtility m_filterUtility;
  DenoisePyramid m_lumaPyramid;
  DenoisePyramid m_uPyramid;
  DenoisePyramid m_vPyramid;
  DenoisePyramid m_workPyramid;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nUsedThreadNumber = 0;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
