// The local contrast match of a denoised chroma plane against its source
// plane: square sub-regions of side S on a grid of step D = S / 2 each get
// a level mapping (ContrastMatch), and every target pixel goes through the
// bilinear blend of the four mappings around it, with a 4-bit dither in the
// last division. Both jobs run on the object's workers while the caller
// waits; one run at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/ContrastMatch.h"
#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class LocalContrastMatch {
 public:
  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    LocalContrastMatch *pOwner = nullptr;
    // The run's arguments; zero between runs.
    uint8_t *pTarget = nullptr;
    const uint8_t *pReference = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nTargetStride = 0;
    int32_t nReferenceStride = 0;
    MatchInfo *pMatchInfo = nullptr;
  };

  // nThreadNumber workers, 0 for engutil::CpuCount's suggested number. Throws
  // std::bad_alloc when the workers cannot be made.
  explicit LocalContrastMatch(int32_t nThreadNumber = 0);
  ~LocalContrastMatch();
  LocalContrastMatch(const LocalContrastMatch &) = delete;
  LocalContrastMatch &operator=(const LocalContrastMatch &) = delete;

  void SetDenoiseParameter(const DenoiseParameter &parameter) { m_parameter = parameter; }
  // Not owned; every shell runs on it.
  void SetThreadPool(PThreadPool *pThreadPool);

  // S = max(128, floor(128 * width * height / 480000)), in 64 bits (at most
  // INT32_MAX).
  static int32_t GetSubRegionSize(int32_t nWidth, int32_t nHeight);

  // Matches the target plane, in place, to the reference plane; nothing
  // when the chroma detail or the chroma strength is 0. Throws
  // std::bad_alloc when the mappings or a worker's weight ramp cannot be
  // had; the target is then partly remapped.
  void ProcessImage(uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight, int32_t nTargetStride,
                    int32_t nReferenceStride);
  void ApplyOverlapped(uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight,
                       int32_t nTargetStride, int32_t nReferenceStride) {
    ProcessImage(pTarget, pReference, nWidth, nHeight, nTargetStride, nReferenceStride);
  }
  // On the calling thread, S x S regions side by side (D = S), each
  // remapped through its own mapping, round(entry / 128) at most 255;
  // pixels right of the last whole region or below it stay.
  void ApplyNoneOverlapped(uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight,
                           int32_t nTargetStride, int32_t nReferenceStride);

  // Job 1: the mappings of grid rows firstRow, firstRow + rowStep, ...
  void GenerateMatchInfo(const uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight,
                         int32_t nTargetStride, int32_t nReferenceStride, MatchInfo *pMatchInfo, int32_t nFirstRow,
                         int32_t nRowStep) const;
  // Job 2: pixel rows firstRow, firstRow + rowStep, ... through the blended
  // mappings. Throws std::bad_alloc when the weight ramp cannot be had.
  void AdjustImage(uint8_t *pTarget, int32_t nWidth, int32_t nHeight, int32_t nStride, const MatchInfo *pMatchInfo,
                   int32_t nFirstRow, int32_t nRowStep) const;
  // The worker body: the owner's job on the record. Null is passed over;
  // answers null.
  static void *LocalContrastMatchMultiCore(void *pParameter);

  int32_t GetRegionSize() const { return m_nRegionSize; }
  int32_t GetGridStep() const { return m_nGridStep; }
  int32_t GetGridColumns() const { return m_nGridColumns; }
  int32_t GetGridRows() const { return m_nGridRows; }
  int32_t GetThreadNumber() const { return m_nThreadNumber; }

 private:
  bool Runs() const { return m_parameter.nChromaDetail != 0 && m_parameter.nChromaStrength != 0; }
  void RunJob(int32_t nJob);
  void ClearRecords();

  DenoiseParameter m_parameter;
  int32_t m_nRegionSize = 0;
  int32_t m_nGridStep = 0;
  int32_t m_nGridColumns = 0;
  int32_t m_nGridRows = 0;
  int32_t m_nJob = 0;  // 1 build the mappings, 2 remap the pixels
  int32_t m_nThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool *m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
