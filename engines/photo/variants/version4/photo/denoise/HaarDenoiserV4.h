// The version-4 Haar smoother of the wavelet transform's low-low bands: the
// shared block rule (photo/denoise/HaarBlockRule.h) with the gain
// E / (sigma^2 + E), the four-block form taking the reciprocal estimate,
// on even-sized float planes, in place. Each pass spreads its block rows
// over all of the object's workers; one ProcessImage at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HaarDenoiserV4 {
 public:
  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    HaarDenoiserV4* pOwner = nullptr;
    const float* pSrc = nullptr;
    float* pDst = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nStride = 0;  // samples
    float fSigma = 0.0f;
    const float* pFirstPass = nullptr;
  };

  // nThreadNumber workers, 0 for engutil::CpuCount's suggested number. Throws
  // std::bad_alloc when the workers cannot be made.
  explicit HaarDenoiserV4(int32_t nThreadNumber = 0);
  ~HaarDenoiserV4();
  HaarDenoiserV4(const HaarDenoiserV4&) = delete;
  HaarDenoiserV4& operator=(const HaarDenoiserV4&) = delete;

  // Makes the workers when there are none yet.
  void InitializeThread();
  // Not owned; every shell runs on it.
  void SetThreadPool(PThreadPool* pThreadPool);
  void SetDenoiseParameter(const DenoiseParameter& parameter) { m_param = parameter; }
  int32_t GetThreadNumber() const { return m_nThreadNumber; }

  // Smooths the plane (width x height, both even, rows stride floats apart)
  // in place; scratch (height rows of the same stride) is left holding the
  // first grid's result.
  void ProcessImage(float* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride, float fSigma, float* pScratch);
  // The first grid over the whole plane on the calling thread.
  static void HaarThresholding(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride,
                               float fSigma);
  // The shifted grid over rows 1 ... height - 2 on the calling thread, with
  // the first and last columns from firstPass; rows 0 and height - 1 of dst
  // are not written.
  static void HaarThresholdingAvg(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                  float fSigma, const float* pFirstPass);
  // The worker body: the owner's job on the record's block rows. Null is
  // passed over; answers null.
  static void* HaarDenoiserMultiCore(void* pParameter);

 private:
  void RunJob(int32_t nJobKind, const ThreadParameter& fields);

  DenoiseParameter m_param;  // read by no step of this class
  int32_t m_nJobKind = 0;    // 1 first grid, 2 shifted grid
  int32_t m_nRequestedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
