/*
 * Shrinks a float plane on two Haar block grids, using the same gain for both. ProcessImage runs
 * job 1, which fills the scratch plane with the first grid's result, then job 2, which averages
 * the shifted grid with that result back into the plane. RunJob hands the same fields to every
 * worker record, and the workers read the job kind from the owner, so two runs on one object must
 * not overlap. The static methods do one pass each on the calling thread.
 */
#include "photo/denoise/HaarDenoiserV4.h"

#include "photo/denoise/HaarBlockRule.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr HaarGain kGain = HaarGain::kReciprocalEstimate;

// The gain's noise term is sigma^2 itself: with sigma 0 no block is shrunk,
// so the quotient is never formed.
haar::Thresholds ThresholdsOf(float fSigma) { return haar::Thresholds(fSigma, 0.0f); }

}  // namespace

HaarDenoiserV4::HaarDenoiserV4(int32_t nThreadNumber) : m_nRequestedThreadNumber(nThreadNumber) {
  InitializeThread();
}

HaarDenoiserV4::~HaarDenoiserV4() = default;

void HaarDenoiserV4::InitializeThread() {
  // A nonzero count means the workers exist; making them again would replace the shells that
  // already hold the pool.
  if (m_nThreadNumber != 0) return;
  const int32_t count =
      m_nRequestedThreadNumber > 0 ? m_nRequestedThreadNumber : engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &HaarDenoiserV4::HaarDenoiserMultiCore,
              [this](ThreadParameter& record, int32_t i) {
                record.nThreadIndex = i;
                record.pOwner = this;
              },
              m_pThreadParameter, m_pThreadShell);
  // Set only after MakeWorkers has returned, so the count stays 0 if it throws.
  m_nThreadNumber = count;
}

void HaarDenoiserV4::SetThreadPool(PThreadPool* pThreadPool) {
  m_pThreadPool = pThreadPool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pThreadPool);
}

void HaarDenoiserV4::HaarThresholding(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight,
                                      int32_t nStride, float fSigma) {
  if (nWidth <= 0 || nHeight <= 0) return;
  haar::ThresholdBlockRows<kGain>(pSrc, pDst, nWidth, nStride, ThresholdsOf(fSigma), 0,
                                  haar::FirstPassBlockRows(nHeight));
}

void HaarDenoiserV4::HaarThresholdingAvg(const float* pSrc, float* pDst, int32_t nWidth, int32_t nHeight,
                                         int32_t nStride, float fSigma, const float* pFirstPass) {
  if (nWidth <= 0 || nHeight <= 0) return;
  haar::AverageBlockRows<kGain>(pSrc, pDst, nWidth, nStride, ThresholdsOf(fSigma), pFirstPass, 0,
                                haar::SecondPassBlockRows(nHeight));
}

void* HaarDenoiserV4::HaarDenoiserMultiCore(void* pParameter) {
  if (!pParameter) return nullptr;
  const ThreadParameter& p = *static_cast<const ThreadParameter*>(pParameter);
  const HaarDenoiserV4& owner = *p.pOwner;
  if (p.nWidth <= 0 || p.nHeight <= 0) return nullptr;
  const haar::Thresholds th = ThresholdsOf(p.fSigma);
  int first = 0, end = 0;
  if (owner.m_nJobKind == 1) {
    // The thread index picks this worker's band of block rows, first up to but not including end.
    // The band is cut from the pass's own row count, as the two grids have separate counts.
    haar::BlockBand(p.nThreadIndex, owner.m_nThreadNumber, haar::FirstPassBlockRows(p.nHeight), first, end);
    haar::ThresholdBlockRows<kGain>(p.pSrc, p.pDst, p.nWidth, p.nStride, th, first, end);
  } else if (owner.m_nJobKind == 2) {
    haar::BlockBand(p.nThreadIndex, owner.m_nThreadNumber, haar::SecondPassBlockRows(p.nHeight), first, end);
    haar::AverageBlockRows<kGain>(p.pSrc, p.pDst, p.nWidth, p.nStride, th, p.pFirstPass, first, end);
    // Rows 0 and height - 1 keep the first grid; no shifted block reads them.
    if (p.nThreadIndex == 0) haar::CopySecondPassEdgeRows(p.pFirstPass, p.pDst, p.nWidth, p.nHeight, p.nStride);
  }
  return nullptr;
}

// The fields are copied one by one because fields.nThreadIndex and fields.pOwner hold just their
// defaults, 0 and null. Assigning the whole struct would give every worker band 0 and a null owner
// to dereference.
void HaarDenoiserV4::RunJob(int32_t nJobKind, const ThreadParameter& fields) {
  m_nJobKind = nJobKind;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    ThreadParameter& p = m_pThreadParameter[i];
    p.pSrc = fields.pSrc;
    p.pDst = fields.pDst;
    p.nWidth = fields.nWidth;
    p.nHeight = fields.nHeight;
    p.nStride = fields.nStride;
    p.fSigma = fields.fSigma;
    p.pFirstPass = fields.pFirstPass;
  }
  // The workers allocate nothing and throw nothing; there is no failure to
  // answer for.
  static_cast<void>(ForkJoin(m_pThreadShell.get(), m_nThreadNumber));
}

void HaarDenoiserV4::ProcessImage(float* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride, float fSigma,
                                  float* pScratch) {
  ThreadParameter fields;
  fields.pSrc = pPlane;
  fields.pDst = pScratch;
  fields.pFirstPass = pScratch;
  fields.nWidth = nWidth;
  fields.nHeight = nHeight;
  fields.nStride = nStride;
  fields.fSigma = fSigma;
  // Has to be complete before job 2 starts, as the shifted grid reads the finished scratch plane
  // through pFirstPass.
  RunJob(1, fields);
  // pSrc still points at the plane, so the second pass starts from the unsmoothed samples and
  // overwrites them, while the scratch plane is now just read.
  fields.pDst = pPlane;
  RunJob(2, fields);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
