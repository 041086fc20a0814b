// The adaptive Wiener filter of a square neighbourhood on one plane
// (ippiFilterWiener_*: per pixel the window's mean and variance against the
// noise power). The class adds a border, so that every pixel's window lies
// in memory, the primitive's scratch, and for 8-bit planes a split of the
// rows over the object's workers. The border mirrors the plane's edge
// samples: a border of zeros would lower the mean and raise the variance of
// every window that reaches it, so a flat plane would come back darker along
// its edges (by up to three 8-bit levels after the chroma's conversion).
//
// Noise: fNoise is the primitive's noise argument, a fraction of the squared
// 8-bit range (power fNoise * 255^2 in the plane's units for every form; the
// default 0.0006 is a power of about 39, a deviation of about 6 levels); 0
// leaves the plane as it is.
//
// Padded copy of a W x H plane with radius r: P = r rounded up to a multiple
// of 16 elements on either side of each row (row length W + 2 P) and r rows
// above and below, each the sample mirrored about the edge (the edge sample
// itself where the plane is narrower than its border). It is allocated per call and freed before the
// call returns. One thread drives an object; source and destination must
// not overlap.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

struct WienerDenoiserParameter {
  int32_t nRadius = 0;  // the mask is (2 nRadius + 1) x (2 nRadius + 1)
  float fNoise = 0.0f;
};

class WienerDenoiser {
 public:
  struct ThreadParameter {
    WienerDenoiser* pOwner = nullptr;
    int32_t nSrcStep = 0;  // bytes per row of the padded copy
    int32_t nDstStep = 0;  // bytes per row of the output
    const uint8_t* pSrc = nullptr;  // the band's first pixel in the padded copy
    uint8_t* pDst = nullptr;        // the band's first pixel in the output
    int32_t nWidth = 0;
    int32_t nHeight = 0;  // rows of the band; 0 for an empty band
  };

  // nThreadNumber workers, 0 for engutil::CpuCount's suggested number. Throws
  // std::bad_alloc when the workers cannot be made.
  explicit WienerDenoiser(int32_t nThreadNumber = 0);
  ~WienerDenoiser();
  WienerDenoiser(const WienerDenoiser&) = delete;
  WienerDenoiser& operator=(const WienerDenoiser&) = delete;

  // Makes the workers when there are none yet.
  void InitialThread();
  // Not owned; every shell runs on it.
  void SetThreadPool(PThreadPool* pThreadPool);
  void SetDenoiseParameter(WienerDenoiserParameter parameter);

  // 8-bit planes sharing `stride` bytes per row, on the workers: row band t
  // of N has R rows from row t R (R = H / N when H < N^2, else H / N rounded
  // up; the last band takes the rest). std::bad_alloc when the padded copy
  // or a worker's scratch cannot be had (the latter once every worker has
  // finished; the destination is then partly written).
  void GetDenoiseImage(const uint8_t* pSrc, uint8_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride);
  // Float and 16-bit planes, `stride` elements per row, on the calling
  // thread. std::bad_alloc when a buffer cannot be had.
  void GetDenoiseImage(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride);
  void GetDenoiseImage(const int16_t* pSrc, int16_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride);

  // The worker body: one band of the prepared 8-bit job. Null, an owner
  // with no job prepared, or an empty band is passed over; answers null.
  static void* WienerDenoiserMultiCore(void* pParameter);

  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  int32_t GetRadius() const { return m_nRadiusX; }
  float GetNoise() const { return m_fNoise; }
  // The band record of worker t after the last 8-bit job.
  const ThreadParameter& GetThreadParameter(int32_t t) const { return m_pThreadParameter[t]; }
  // The zero columns on either side of a padded row for a radius.
  static int32_t PaddingColumns(int32_t radius) { return (radius + 15) / 16 * 16; }

 private:
  template <typename T>
  void FilterOnCaller(const T* pSrc, T* pDst, int32_t nWidth, int32_t nHeight, int32_t nStride);

  int32_t m_nRadiusX = 0;
  int32_t m_nRadiusY = 0;
  float m_fNoise = 0.0f;
  int32_t m_nJobReady = 0;
  int32_t m_nThreadNumber = 0;
  int32_t m_nRequestedThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
