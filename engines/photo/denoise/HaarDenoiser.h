// A float-plane smoother: a one-level 2 x 2 Haar transform whose three
// detail coefficients shrink by E / (n + E) where their energy E is small
// against the noise deviation, run twice (blocks at even rows and columns,
// then blocks shifted by one of each) and the two results averaged. Blocks
// with strong detail are kept, so edges survive while flat areas smooth.
//
// Planes share one stride (samples per row). Whole 2 x 2 blocks are
// transformed; on an odd width or height the last column or row that no
// block of the first pass reaches is the source's, unsmoothed, so every
// sample of the destination is written.
//
// ProcessImage spreads each pass over the object's workers in bands of
// block rows; one caller uses an object at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class HaarDenoiser;

struct HaarDenoiserWorkRecord {
  int32_t nIndex = 0;
  HaarDenoiser* pOwner = nullptr;
  const float* pSource = nullptr;
  float* pDestination = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nStride = 0;
  float fStrength = 0.0f;  // the noise deviation
  const float* pFirstPass = nullptr;
};

class HaarDenoiser {
 public:
  HaarDenoiser();
  ~HaarDenoiser();
  HaarDenoiser(const HaarDenoiser&) = delete;
  HaarDenoiser& operator=(const HaarDenoiser&) = delete;

  // T records and shells, T the suggested thread number now; all T used.
  // Throws std::bad_alloc (the old workers then stay).
  void InitializeThread();
  void SetDenoiseParameter(DenoiseParameter parameter) { m_parameter = parameter; }
  // Not owned.
  void SetThreadPool(PThreadPool* pool);
  // Kept within 1 ... T.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }

  // Both passes on the workers: pass 1 from source into firstPass, pass 2
  // from source and firstPass into destination. source may be destination;
  // firstPass (height x stride floats) differs from both. Allocates nothing.
  void ProcessImage(const float* source, float* destination, int width, int height, int stride, float strength,
                    float* firstPass);

  // Pass 1 over the whole plane on the calling thread.
  static void HaarThresholding(const float* source, float* destination, int width, int height, int stride,
                               float strength);
  // Pass 2 over rows 1 ... the last row a shifted block reaches, on the
  // calling thread; the rows outside them are not written.
  static void HaarThresholdingAvg(const float* source, float* destination, int width, int height, int stride,
                                  float strength, const float* firstPass);

  // Pass 1 on block rows [first, end) (rows 2k, 2k + 1); pass 2 on block
  // rows [first, end) (rows 2k + 1, 2k + 2) with the first-pass copies of
  // the columns no shifted block covers.
  static void ThresholdBlockRows(const float* source, float* destination, int width, int stride, float strength,
                                 int first, int end);
  static void AverageBlockRows(const float* source, float* destination, int width, int stride, float strength,
                               const float* firstPass, int first, int end);

  // The workers' function: the owner's current pass on the record's band.
  // Null is passed over. Answers null.
  static void* HaarDenoiserMultiCore(void* record);

 private:
  void RunShare(const HaarDenoiserWorkRecord& record) const;
  void RunPass(int32_t pass, const HaarDenoiserWorkRecord& fields);

  DenoiseParameter m_parameter;
  int32_t m_nPass = 0;
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;  // T
  std::unique_ptr<HaarDenoiserWorkRecord[]> m_pWorkRecords;
  std::unique_ptr<PThreadControlShell[]> m_pShells;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
