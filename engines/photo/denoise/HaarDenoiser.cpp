/*
 * Smooths a float plane in two passes spread over a set of workers. ProcessImage describes the
 * planes in one template record, RunPass copies it into the record of each used worker, and
 * RunShare turns a worker's index into a band of block rows for the shared block rule. Pass 2
 * reads what pass 1 wrote, so all shares of pass 1 have to be done before it starts. The workers
 * read m_nPass and m_nUsedThreadNumber while they run, so both must hold still until the last
 * share ends.
 */
#include "photo/denoise/HaarDenoiser.h"

#include <algorithm>

#include "photo/denoise/HaarBlockRule.h"
#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

HaarDenoiser::HaarDenoiser() { InitializeThread(); }

HaarDenoiser::~HaarDenoiser() = default;

void HaarDenoiser::InitializeThread() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &HaarDenoiser::HaarDenoiserMultiCore,
              [this](HaarDenoiserWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  // Set only once MakeWorkers has returned: if it throws, the counts still match the workers that
  // stay.
  m_nThreadNumber = m_nUsedThreadNumber = count;
}

void HaarDenoiser::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // The suggested number may have changed since the shells were made; the smaller of the two keeps
  // the loop inside m_pShells.
  const int32_t count = std::min(m_nThreadNumber, engutil::g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(pool);
}

void HaarDenoiser::SetUsedThreadNumber(int32_t n) {
  // A dispatch posts the first used-number shells and records and its rows
  // step by it: past the shells made it would reach past both arrays, below
  // 1 a row loop would not end.
  m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
}

// The noise term's floor keeps the gain's quotient finite for a zero sigma.
constexpr float kNoiseFloor = 1.1920929e-07f;

void HaarDenoiser::ThresholdBlockRows(const float* source, float* destination, int width, int stride, float strength,
                                      int first, int end) {
  // At strength 10 the bounds are T = 729 and t = 243 with n = 100, so a block whose only detail
  // is H = 10 has E = 100 and f = 100 / 200, which halves H to 5. At strength 0, T is 0 and no
  // block shrinks.
  haar::ThresholdBlockRows<HaarGain::kDivide>(source, destination, width, stride,
                                              haar::Thresholds(strength, kNoiseFloor), first, end);
}

void HaarDenoiser::AverageBlockRows(const float* source, float* destination, int width, int stride, float strength,
                                    const float* firstPass, int first, int end) {
  haar::AverageBlockRows<HaarGain::kDivide>(source, destination, width, stride,
                                            haar::Thresholds(strength, kNoiseFloor), firstPass, first, end);
}

void HaarDenoiser::HaarThresholding(const float* source, float* destination, int width, int height, int stride,
                                    float strength) {
  // As in RunShare: the edge rows of an empty plane lie before it.
  if (width <= 0 || height <= 0) return;
  ThresholdBlockRows(source, destination, width, stride, strength, 0, haar::FirstPassBlockRows(height));
  haar::CopyFirstPassEdgeRows(source, destination, width, height, stride);
}

void HaarDenoiser::HaarThresholdingAvg(const float* source, float* destination, int width, int height, int stride,
                                       float strength, const float* firstPass) {
  // As in RunShare: the edge rows of an empty plane lie before it.
  if (width <= 0 || height <= 0) return;
  AverageBlockRows(source, destination, width, stride, strength, firstPass, 0, haar::SecondPassBlockRows(height));
}

void* HaarDenoiser::HaarDenoiserMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const HaarDenoiserWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

void HaarDenoiser::RunShare(const HaarDenoiserWorkRecord& r) const {
  // An empty plane: the edge-row copies would take row height - 1, before
  // the plane.
  if (r.nWidth <= 0 || r.nHeight <= 0) return;
  int first = 0, end = 0;
  if (m_nPass == 1) {
    // Height 11 has 5 block rows in pass 1; four workers take 2, 1, 1 and 1 of them. The count
    // used here must be the number of shares posted, or bands would be missing.
    haar::BlockBand(r.nIndex, m_nUsedThreadNumber, haar::FirstPassBlockRows(r.nHeight), first, end);
    ThresholdBlockRows(r.pSource, r.pDestination, r.nWidth, r.nStride, r.fStrength, first, end);
    if (r.nIndex == 0) haar::CopyFirstPassEdgeRows(r.pSource, r.pDestination, r.nWidth, r.nHeight, r.nStride);
  } else if (m_nPass == 2) {
    haar::BlockBand(r.nIndex, m_nUsedThreadNumber, haar::SecondPassBlockRows(r.nHeight), first, end);
    // Source and destination may be one plane here: a band reads only the source rows it writes
    // itself, and a block's samples are loaded before its results are stored.
    AverageBlockRows(r.pSource, r.pDestination, r.nWidth, r.nStride, r.fStrength, r.pFirstPass, first, end);
    // The edge rows belong to no band, so one worker alone copies them. At height 11 the shifted
    // blocks cover rows 1 to 8, leaving rows 0, 9 and 10.
    if (r.nIndex == 0) haar::CopySecondPassEdgeRows(r.pFirstPass, r.pDestination, r.nWidth, r.nHeight, r.nStride);
  }
}

void HaarDenoiser::RunPass(int32_t pass, const HaarDenoiserWorkRecord& fields) {
  // Must be set before the shares start, since RunShare picks its work by it.
  m_nPass = pass;
  const ShareCountScope shares(m_nUsedThreadNumber,
                               SharesFor(int64_t(fields.nWidth) * fields.nHeight, m_nUsedThreadNumber));
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    // nIndex and pOwner stay as InitializeThread set them; they choose the band and the object.
    HaarDenoiserWorkRecord& r = m_pWorkRecords[i];
    r.pSource = fields.pSource;
    r.pDestination = fields.pDestination;
    r.nWidth = fields.nWidth;
    r.nHeight = fields.nHeight;
    r.nStride = fields.nStride;
    r.fStrength = fields.fStrength;
    r.pFirstPass = fields.pFirstPass;
  }
  RunShares(m_pShells.get(), m_nUsedThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

void HaarDenoiser::ProcessImage(const float* source, float* destination, int width, int height, int stride,
                                float strength, float* firstPass) {
  HaarDenoiserWorkRecord fields;
  fields.pSource = source;
  fields.pDestination = firstPass;
  fields.nWidth = width;
  fields.nHeight = height;
  fields.nStride = stride;
  fields.fStrength = strength;
  fields.pFirstPass = firstPass;
  RunPass(1, fields);
  fields.pDestination = destination;
  RunPass(2, fields);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
