// The version-4 source mixer, the last luma step of a unit: part of the
// source luma's detail (source - denoised) goes back into the denoised luma,
// much where the source has structure at any of three scales or is bright,
// less the higher the luma strength; the luma is then smoothed along edges
// (EdgeSmooth). Only the denoised luma changes.
//
// The guide is an 8-bit multi-scale edge map E of the source luma S
// (W x H, both multiples of 4 and at least 12), with avg(a, b) =
// (a + b + 1) >> 1 and EW the edge weight row of EdgeDetector:
//   A   = the half-size image (W/2 x H/2), E2 = EW of A;
//   C   = EW of the quarter-size image, doubled back to half size;
//   E   = avg(EW of S, doubled avg(E2, C)).
// It is made in three stages, each whole or in bands of rows on the
// workers (GetSourceTo2xToEdge2x, GetSourceTo2xToEdge1x,
// ComputeEdge1xAndTotalEdgeSum); the map is the same bytes either way.
//
// One thread drives an object, one job at a time; a job is a barrier over
// all workers, each writing only its own band of rows. Scratch rows come
// from engutil::g_memory_manager; a failed allocation throws std::bad_alloc before
// any band of the job starts, and buffers a failed call left in the
// records are freed by the next call or the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/denoise/EdgeDetector.h"
#include "photo/denoise/EdgeSmooth.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class SourceMixer {
 public:
  enum JobKind : int32_t {
    kJobNone = 0,
    kJobBlend = 1,        // mix the band's rows
    kJobHalfEdge = 2,     // stage 1 on full-size rows, even counts
    kJobQuarterEdge = 3,  // stage 2 on half-size rows, even counts
    kJobTotalEdge = 4,    // stage 3 on full-size rows, even counts
  };

  // One worker's record: index and owner are set once, the rest before
  // each signal. Buffers are null when not allocated.
  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    SourceMixer* pOwner = nullptr;
    int32_t nWidth = 0;   // kinds 1, 2, 4: W; kind 3: W / 2
    int32_t nHeight = 0;  // kinds 1, 2, 4: H; kind 3: H / 2
    // Kind 1.
    int32_t nSrcStride = 0;
    int32_t nDenoiseStride = 0;
    int32_t nEdgeStride = 0;
    int32_t nAlignedWidth = 0;
    int32_t nStartRow = 0;
    int32_t nEndRow = 0;
    const uint8_t* pSrc = nullptr;
    uint8_t* pDenoise = nullptr;
    const uint8_t* pEdge = nullptr;
    int16_t* pDetailRows = nullptr;  // three rows of nAlignedWidth
    int16_t* pSumRows = nullptr;     // three rows of nAlignedWidth
    const int16_t* pWeightTable = nullptr;
    uint8_t* pRowAbove = nullptr;  // denoised row nStartRow - 1 before the mix
    uint8_t* pRowBelow = nullptr;  // denoised row nEndRow before the mix
    // Kinds 2 to 4.
    int32_t nStageStride = 0;
    int32_t nHalfStride = 0;
    int32_t nHalfEdgeStride = 0;
    const uint8_t* pStageSrc = nullptr;  // kinds 2 and 4: S; kind 3: A
    uint8_t* pHalfSrc = nullptr;         // kind 2: A
    uint8_t* pHalfEdge = nullptr;        // kind 2: E2
    uint8_t* pHalfRows = nullptr;        // kind 2: the band's copies of the A rows just outside it, two rows
    int32_t nUpStride = 0;
    int32_t nPairStride = 0;
    int32_t nQuarterStride = 0;
    uint8_t* pUp = nullptr;              // kind 3: C
    uint8_t* pQuarterRows = nullptr;     // kind 3: three quarter-size rows
    uint8_t* pQuarterEdgeRow = nullptr;  // kind 3: one quarter-size edge row
    uint8_t* pDoubledRows = nullptr;     // kind 3: two doubled rows of nPairStride
    int32_t nSumHalfEdgeStride = 0;
    int32_t nSumUpStride = 0;
    int32_t nSumEdgeStride = 0;
    const uint8_t* pSumHalfEdge = nullptr;  // kind 4: E2
    const uint8_t* pSumUp = nullptr;        // kind 4: C
    uint8_t* pSumEdge = nullptr;            // kind 4: E
    uint8_t* pVerticalPair = nullptr;       // kind 4: two rows of nPairStride
    uint8_t* pDoubledPair = nullptr;        // kind 4: two rows of nPairStride
  };

  // nThreadNumber workers (also the edge smoother's), 0 for engutil::CpuCount's
  // suggested number. Throws std::bad_alloc.
  explicit SourceMixer(int32_t nThreadNumber = 0);
  ~SourceMixer();
  SourceMixer(const SourceMixer&) = delete;
  SourceMixer& operator=(const SourceMixer&) = delete;

  void SetDenoiseParameter(DenoiseParameter parameter) { m_denoiseParameter = parameter; }
  // Not owned; also the resizer's and every shell's.
  void SetThreadPool(PThreadPool* pool);
  int32_t GetThreadNumber() const { return m_nThreadNumber; }

  // Whether a plane of this size can be mixed: both sides multiples of 4
  // and at least 12.
  static bool IsSupportedSize(int32_t width, int32_t height);

  // 0 when bypassed or refused (a size IsSupportedSize rejects, the two
  // pictures of different sizes, a null luma): nothing is written. Else
  // 1: strength 0 copies the source luma; otherwise the mix, then the edge
  // smoothing with 4 min(strength, 255 - detail, 64).
  int GetDenoiseImage(DenoiseImageYUV source, DenoiseImageYUV& denoised);
  // The same without the bypass test.
  int MultiScaleEdgeBasedBlend(DenoiseImageYUV source, DenoiseImageYUV& denoised);
  // E of the source; whole when H / 2 < 8 N, else jobs 2, 3 and 4. Nothing
  // happens for a size IsSupportedSize rejects.
  void GetMultiScaleEdgeMap(uint8_t* edge, int32_t edgeStride, const uint8_t* source, int32_t width, int32_t height,
                            int32_t sourceStride);
  // The mix in place on the workers (job 1).
  void MultiScaleEdgeBasedBlendMultiThread(const uint8_t* edge, int32_t edgeStride, const uint8_t* source,
                                           int32_t sourceStride, uint8_t* denoised, int32_t denoisedStride,
                                           int32_t width, int32_t height, int32_t strength);

  // Entry e, the share of the detail term in units of 1/65536:
  // q = (255 - s)(128 + e) / 3; min(q, 16384) from s = 64, below it
  // min((s q + 16384 (64 - s)) / 64, 16384). s is taken within 0 ... 255.
  static void InitialWeightTable(int16_t* table, int32_t strength);
  // detail = source - denoised; sum = detail[x-1] + 2 detail[x] + detail[x+1],
  // the ends 3 detail[0] + detail[1] and detail[W-2] + 3 detail[W-1].
  static void GetDetailAndHorizontalSumRow(const uint8_t* source, const uint8_t* denoised, int16_t* detail,
                                           int16_t* sum, int32_t width);
  // L = (above + 2 sum + below + 8) >> 4, T = 3 detail + L + 2,
  // denoised = clamp(denoised + (table[edge] T >> 16), 0, 255).
  static void BlendResultByEdgeRow(uint8_t* denoised, const int16_t* detail, const int16_t* sumAbove,
                                   const int16_t* sum, const int16_t* sumBelow, const uint8_t* edge,
                                   const int16_t* table, int32_t width);

  // Stage 1: A rows [first / 2, end / 2) and the E2 rows of the same range
  // (end -1: H). halfRows, two rows of the A stride, takes the A rows just
  // outside the range; null makes the stage allocate its own.
  static void GetSourceTo2xToEdge2x(const uint8_t* source, uint8_t* half, uint8_t* halfEdge, int32_t width,
                                    int32_t height, int32_t sourceStride, int32_t halfStride, int32_t halfEdgeStride,
                                    int32_t firstRow = 0, int32_t endRow = -1, uint8_t* halfRows = nullptr);
  // Stage 2 whole: C from A (Wh x Hh).
  static void GetSourceTo2xToEdge1x(const uint8_t* half, uint8_t* up, int32_t halfWidth, int32_t halfHeight,
                                    int32_t halfStride, int32_t upStride);
  // Stage 2 on half rows [first, first + rows): C rows first + 1 ...
  // first + rows (row 0 too for the first band, through Hh - 1 for the
  // last), with three quarter rows, one quarter edge row (quarterStride
  // each) and two doubled rows (pairStride each).
  static void GetSourceTo2xToEdge1xBand(const uint8_t* half, uint8_t* up, int32_t halfWidth, int32_t halfHeight,
                                        int32_t halfStride, int32_t upStride, int32_t firstRow, int32_t rows,
                                        uint8_t* quarterRows, uint8_t* quarterEdgeRow, uint8_t* doubledRows,
                                        int32_t quarterStride, int32_t pairStride);
  // Stage 3 whole: E from S, E2 and C.
  static void ComputeEdge1xAndTotalEdgeSum(const uint8_t* source, const uint8_t* halfEdge, const uint8_t* up,
                                           uint8_t* edge, int32_t width, int32_t height, int32_t sourceStride,
                                           int32_t halfEdgeStride, int32_t upStride, int32_t edgeStride);
  // Stage 3 on full rows [first, first + rows): E rows first + 1 ...
  // first + rows (row 0 too for the first band, through H - 1 for the
  // last), with two V rows and two M rows of pairStride.
  static void ComputeEdge1xAndTotalEdgeSumBand(const uint8_t* source, const uint8_t* halfEdge, const uint8_t* up,
                                               uint8_t* edge, int32_t width, int32_t height, int32_t sourceStride,
                                               int32_t halfEdgeStride, int32_t upStride, int32_t edgeStride,
                                               int32_t firstRow, int32_t rows, uint8_t* verticalPair,
                                               uint8_t* doubledPair, int32_t pairStride);

  // The banded stages on the workers (jobs 2, 3 and 4).
  void GetSourceTo2xToEdge2xMultiThread(const uint8_t* source, uint8_t* half, uint8_t* halfEdge, int32_t width,
                                        int32_t height, int32_t sourceStride, int32_t halfStride,
                                        int32_t halfEdgeStride);
  void GetSourceTo2xToEdge1xMultiThread(const uint8_t* half, uint8_t* up, int32_t halfWidth, int32_t halfHeight,
                                        int32_t halfStride, int32_t upStride);
  void ComputeEdge1xAndTotalEdgeSumMultiThread(const uint8_t* source, const uint8_t* halfEdge, const uint8_t* up,
                                               uint8_t* edge, int32_t width, int32_t height, int32_t sourceStride,
                                               int32_t halfEdgeStride, int32_t upStride, int32_t edgeStride);

  // Band t of n rows over count workers: R = n / count when n < count^2,
  // else n / count rounded up (rounded down to even with `even`); worker t
  // takes [t R, t R + R), the last one [(count - 1) R, n), within 0 ... n.
  static void GetBandRows(int32_t n, int32_t count, int32_t index, bool even, int32_t& first, int32_t& end);

  // The worker body: the owner's job kind on the record; null is passed
  // over. Answers null.
  static void* SourceMixerMultiCore(void* record);
  void InitialThread();

  // Plane utilities: a resize by ResamplerSizeConvert's bilinear paths (four times
  // in two doublings, the second in place), and the rounded-up average of
  // two rows.
  void ResizeImage(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                   uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                   int32_t destinationStride);
  static void GetTwoRowAverage(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n);

 private:
  void RunJob(JobKind kind);
  void FreeRecordBuffers();
  void RunBand(ThreadParameter& record);
  // A record's buffer of `count` elements, its old block freed first.
  template <typename T>
  static void AttachBuffer(T*& field, uint64_t count);

  EdgeDetector m_edgeDetector;
  EdgeSmooth m_edgeSmooth;
  DenoiseParameter m_denoiseParameter;
  ResamplerSizeConvert m_sizeConvert;
  JobKind m_nJobKind = kJobNone;
  int32_t m_nThreadNumber = 0;
  int32_t m_nRequestedThreadNumber = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;  // destroyed first
  PThreadPool* m_pThreadPool = nullptr;
};

template <typename T>
void SourceMixer::AttachBuffer(T*& field, uint64_t count) {
  engutil::g_memory_manager.AlignedFree(field);
  field = nullptr;
  void* block = engutil::g_memory_manager.AlignedMalloc(count * sizeof(T), 32);
  if (!block) throw std::bad_alloc();
  field = static_cast<T*>(block);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
