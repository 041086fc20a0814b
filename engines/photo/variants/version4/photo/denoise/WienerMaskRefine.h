// Residual noise out of flat areas, edges kept: the plane is Wiener
// filtered, the edges of the filtered plane (3 x 3 Sobel sum above a
// threshold) widen into a mask of 255 on them falling by 20 per city-block
// step to 0, and each pixel blends from the input (mask 255) to the filtered
// value (mask 0):
//   8-bit:  w = round(k 16384 / 255), t = (s w + d (16384 - w) + 8192) >> 14,
//           out = t + clamp(s - t, -1, 1)
//   float:  out = d + (s - d) k / 255
// with s the input, d the filtered value and k the mask. The blend runs on
// the object's workers, rows dealt round robin; each changes only the
// columns below the width. Planes are changed in place; one call at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/EdgeDetector.h"
#include "photo/denoise/WienerDenoiser.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct WienerMaskRefineParameter {
  int32_t nRadius = 0;    // the Wiener window is (2 nRadius + 1)^2
  int32_t nStrength = 0;  // edge threshold on the 8-bit scale
  float fNoise = 0.0f;    // the Wiener denoiser's noise argument
};

class WienerMaskRefine {
 public:
  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    WienerMaskRefine* pOwner = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nStride = 0;  // samples per row of every plane and the mask
    float fRatio = 1.0f;
    // 8-bit samples for job 1, floats for job 2.
    const void* pSrc = nullptr;
    const void* pDenoised = nullptr;
    void* pDst = nullptr;
    const uint8_t* pMask = nullptr;
  };

  // nThreadNumber workers (and as many for the Wiener denoiser), 0 for
  // engutil::CpuCount's suggested number. Throws std::bad_alloc when the workers
  // cannot be made.
  explicit WienerMaskRefine(int32_t nThreadNumber = 0);
  ~WienerMaskRefine();
  WienerMaskRefine(const WienerMaskRefine&) = delete;
  WienerMaskRefine& operator=(const WienerMaskRefine&) = delete;

  void InitialThread();
  void SetDenoiseParameter(WienerMaskRefineParameter parameter);
  // Not owned; given to the Wiener denoiser, the shells and each call's
  // morphology tool. Answers 0.
  int32_t SetThreadPool(PThreadPool* pThreadPool);

  // Refines the plane in place (stride in samples). The float form's edge
  // threshold is nStrength / ratio rounded (ratio: 8-bit pixel values per
  // plane unit, 0.5 for a plane at twice the pixel scale); scratch, when not
  // null, is a float plane of the same stride and height that receives the
  // Wiener output, else one is allocated and freed here. std::bad_alloc
  // when a plane or the mask cannot be had.
  void GetDenoiseImage(uint8_t* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride);
  void GetDenoiseImage(float* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride, float fRatio,
                       float* pScratch);
  // Edges, mask and blend alone, on a plane the caller has filtered.
  void RefineByEdge(const uint8_t* pSrc, const uint8_t* pDenoised, uint8_t* pDst, int32_t nWidth, int32_t nHeight,
                    int32_t nStride);
  void RefineByEdge(const float* pSrc, const float* pDenoised, float* pDst, int32_t nWidth, int32_t nHeight,
                    int32_t nStride, float fRatio);

  // The worker body: the owner's blend on rows index, index + N, ... Null
  // is passed over; answers null.
  static void* WienerMaskMultiCore(void* pParameter);

  // The float form's edge threshold: nStrength / ratio rounded to the
  // nearest integer, held to the 16 bits the edge detector reads (a ratio
  // of 0 or a NaN quotient gives the largest threshold).
  static int32_t FloatThreshold(int32_t nStrength, float fRatio);

  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  const WienerMaskRefineParameter& GetParameter() const { return m_refineParam; }
  const WienerDenoiser& GetWienerDenoiser() const { return m_wienerDenoiser; }

 private:
  template <typename T>
  void RefineWithMask(const T* pSrc, const T* pDenoised, T* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride,
                      int32_t nThreshold, float fRatio);
  void DetectEdges(const uint8_t* pDenoised, uint8_t* pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride,
                   int32_t nThreshold);
  void DetectEdges(const float* pDenoised, uint8_t* pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride,
                   int32_t nThreshold);

  WienerMaskRefineParameter m_refineParam;
  WienerDenoiser m_wienerDenoiser;
  EdgeDetector m_edgeDetector;
  int32_t m_nJobKind = 0;  // 1 8-bit blend, 2 float blend
  int32_t m_nThreadNumber = 0;
  int32_t m_nRequestedThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
