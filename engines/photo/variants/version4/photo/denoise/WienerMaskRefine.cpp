/*
 * Filters a plane into a second buffer, builds an edge mask from the filtered result and blends
 * input and filtered samples through that mask. GetDenoiseImage runs the filter itself and
 * RefineByEdge takes a plane already filtered; both end in RefineWithMask, which finishes the mask
 * before it fills the workers' records and forks. The workers share only the job kind, the worker
 * count and read-only inputs, and write disjoint rows, so the blend needs no locks. The
 * destination is first written in the blend, so a failed allocation of the filtered plane or the
 * mask leaves it unchanged.
 */
#include "photo/denoise/WienerMaskRefine.h"

#include <array>
#include <cmath>
#include <new>

#include "engutil/morphology/MorphologyTool.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/denoise/LazyWorkers.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// An edge reaches 12 steps: 255 - 12 * 20 = 15 is left there, and step 13 is held at 0.
constexpr int32_t kMaskFallOff = 20;
constexpr float kWeightPerMaskLevel = 64.250984f;  // 16384 / 255
constexpr float kFloatPerMaskLevel = 0.003921569f;  // 1 / 255

// The 14-bit weight of each mask value.
const std::array<int32_t, 256>& MaskWeights() {
  // Initialising a function-local static is thread-safe, so workers may make the first call at the
  // same time. Entry 255 rounds to exactly 16384, which makes a full mask return the input sample
  // unchanged.
  static const std::array<int32_t, 256> weights = [] {
    std::array<int32_t, 256> w{};
    for (int32_t k = 0; k < 256; ++k) w[size_t(k)] = int32_t(std::lrint(float(k) * kWeightPerMaskLevel));
    return w;
  }();
  return weights;
}

// Example: s = 100, d = 50, k = 128 gives w = 8224 and t = 1238592 >> 14 = 75, and the step
// towards s makes 76. Even at mask 0 the output lies one level from d towards s when the two
// differ. Each column is read before it is written and no other column is used, so out may be s or
// d.
void BlendMaskRow(const uint8_t* s, const uint8_t* d, const uint8_t* k, uint8_t* out, int32_t width) {
  const std::array<int32_t, 256>& weights = MaskWeights();
  for (int32_t x = 0; x < width; ++x) {
    const int32_t w = weights[k[x]];
    const int32_t t = (s[x] * w + d[x] * (16384 - w) + 8192) >> 14;
    const int32_t step = s[x] > t ? 1 : (s[x] < t ? -1 : 0);
    const int32_t v = t + step;
    out[x] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void BlendMaskRow(const float* s, const float* d, const uint8_t* k, float* out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) out[x] = d[x] + (s[x] - d[x]) * (float(k[x]) * kFloatPerMaskLevel);
}

template <typename T>
void BlendRows(const WienerMaskRefine::ThreadParameter& p, int32_t firstRow, int32_t rowStep) {
  const T* src = static_cast<const T*>(p.pSrc);
  const T* denoised = static_cast<const T*>(p.pDenoised);
  T* dst = static_cast<T*>(p.pDst);
  // With 3 workers and 8 rows, worker 1 blends rows 1, 4 and 7. A worker whose index is not below
  // the height does nothing.
  for (int32_t y = firstRow; y < p.nHeight; y += rowStep) {
    // The offset is formed in 64 bits because row times stride can exceed 32 bits on a large
    // plane.
    const int64_t row = int64_t(y) * p.nStride;
    BlendMaskRow(src + row, denoised + row, p.pMask + row, dst + row, p.nWidth);
  }
}

// The records hold untyped pointers, so this code alone tells the worker which type to cast them
// to. Every type wider than one byte maps to the float blend, so only uint8_t and float fit.
template <typename T>
constexpr int32_t JobKindOf() {
  return sizeof(T) == 1 ? 1 : 2;
}

}  // namespace

// Until SetDenoiseParameter is called, radius, noise and strength are all 0.
WienerMaskRefine::WienerMaskRefine(int32_t nThreadNumber)
    : m_wienerDenoiser(nThreadNumber), m_nRequestedThreadNumber(nThreadNumber) {
  m_wienerDenoiser.SetDenoiseParameter(WienerDenoiserParameter{0, 0.0f});
  InitialThread();
}

WienerMaskRefine::~WienerMaskRefine() = default;

void WienerMaskRefine::InitialThread() {
  StartWorkersOnce(m_nThreadNumber, m_nRequestedThreadNumber, &WienerMaskRefine::WienerMaskMultiCore,
                   [this](ThreadParameter& record, int32_t i) {
                     // Index and owner are set once here; RefineWithMask rewrites only the per-job
                     // fields and relies on these two staying put.
                     record.nThreadIndex = i;
                     record.pOwner = this;
                   },
                   m_pThreadParameter, m_pThreadShell, m_pThreadPool);
}

void WienerMaskRefine::SetDenoiseParameter(WienerMaskRefineParameter parameter) {
  m_refineParam = parameter;
  m_wienerDenoiser.SetDenoiseParameter(WienerDenoiserParameter{parameter.nRadius, parameter.fNoise});
}

int32_t WienerMaskRefine::SetThreadPool(PThreadPool* pThreadPool) {
  m_pThreadPool = pThreadPool;
  m_wienerDenoiser.SetThreadPool(pThreadPool);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pThreadShell[i].SetThreadPool(pThreadPool);
  return 0;
}

// Strength 10 at ratio 0.5 gives 20. The limits are tested before rounding, so lround never sees a
// value outside the 16-bit range; the negated comparison is what catches NaN.
int32_t WienerMaskRefine::FloatThreshold(int32_t nStrength, float fRatio) {
  const double quotient = double(nStrength) / double(fRatio);
  if (!(quotient < 32767.0)) return 32767;  // also a NaN or infinite quotient
  if (quotient < -32768.0) return -32768;
  return int32_t(std::lround(quotient));
}

void WienerMaskRefine::DetectEdges(const uint8_t* pDenoised, uint8_t* pEdge, int32_t nWidth, int32_t nHeight,
                                   int32_t nStride, int32_t nThreshold) {
  m_edgeDetector.GetEdge(pDenoised, pEdge, nStride, nStride, nWidth, nHeight, nThreshold);
}

void WienerMaskRefine::DetectEdges(const float* pDenoised, uint8_t* pEdge, int32_t nWidth, int32_t nHeight,
                                   int32_t nStride, int32_t nThreshold) {
  // The SSSE3 form may run only on a processor that has those instructions, hence the test at run
  // time.
  if (engutil::g_cpu_count.HasSSSE3())
    m_edgeDetector.GetEdgeSSSE3(pDenoised, pEdge, nStride, nStride, nWidth, nHeight, nThreshold);
  else
    m_edgeDetector.GetEdge(pDenoised, pEdge, nStride, nStride, nWidth, nHeight, nThreshold);
}

template <typename T>
void WienerMaskRefine::RefineWithMask(const T* pSrc, const T* pDenoised, T* pDst, int32_t nWidth, int32_t nHeight,
                                      int32_t nStride, int32_t nThreshold, float fRatio) {
  // The mask has one byte per sample and shares the planes' stride, so one row offset serves all
  // four buffers. Its holder must outlive the join below, since the workers read the mask through
  // their records.
  uint8_t* mask = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> maskHolder(mask, uint64_t(nStride) * uint64_t(nHeight));
  if (!mask) throw std::bad_alloc();
  DetectEdges(pDenoised, mask, nWidth, nHeight, nStride, nThreshold);
  engutil::MorphologyTool morphology;
  morphology.Initialize(nWidth, nHeight);
  morphology.SetThreadPool(m_pThreadPool);
  morphology.BoundGradient(mask, nStride, kMaskFallOff);

  // Set before the fork, because every worker reads it from the owner to choose its blend.
  m_nJobKind = JobKindOf<T>();
  for (int32_t t = 0; t < m_nThreadNumber; ++t) {
    ThreadParameter& p = m_pThreadParameter[t];
    p.nWidth = nWidth;
    p.nHeight = nHeight;
    p.nStride = nStride;
    p.fRatio = fRatio;
    p.pSrc = pSrc;
    p.pDenoised = pDenoised;
    p.pDst = pDst;
    p.pMask = mask;
  }
  // Rows of a share the pool did not run are blended here.
  ForkJoinShares(m_pThreadShell.get(), m_nThreadNumber,
                 [this](int32_t t) { WienerMaskMultiCore(&m_pThreadParameter[t]); });
}

// The filter needs a destination that does not overlap its source, and the blend still needs the
// unfiltered samples, hence the second plane.
void WienerMaskRefine::GetDenoiseImage(uint8_t* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride) {
  if (nWidth <= 0 || nHeight <= 0) return;
  uint8_t* denoised = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holder(denoised, uint64_t(nStride) * uint64_t(nHeight));
  if (!denoised) throw std::bad_alloc();
  m_wienerDenoiser.GetDenoiseImage(pPlane, denoised, nWidth, nHeight, nStride);
  RefineWithMask<uint8_t>(pPlane, denoised, pPlane, nWidth, nHeight, nStride, m_refineParam.nStrength, 1.0f);
}

void WienerMaskRefine::GetDenoiseImage(float* pPlane, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                       float fRatio, float* pScratch) {
  if (nWidth <= 0 || nHeight <= 0) return;
  float* own = nullptr;
  // The holder is created only when the caller gave no scratch, so a caller's buffer is never
  // freed here.
  std::unique_ptr<engutil::AutoAlignedMallocByManager<float>> holder;
  if (!pScratch) {
    holder = std::make_unique<engutil::AutoAlignedMallocByManager<float>>(own, uint64_t(nStride) * uint64_t(nHeight));
    if (!own) throw std::bad_alloc();
  }
  float* denoised = pScratch ? pScratch : own;
  m_wienerDenoiser.GetDenoiseImage(pPlane, denoised, nWidth, nHeight, nStride);
  RefineWithMask<float>(pPlane, denoised, pPlane, nWidth, nHeight, nStride,
                        FloatThreshold(m_refineParam.nStrength, fRatio), fRatio);
}

// Only the strength parameter matters here; radius and noise belong to the filter, which is not
// run. pDst may be pSrc.
void WienerMaskRefine::RefineByEdge(const uint8_t* pSrc, const uint8_t* pDenoised, uint8_t* pDst, int32_t nWidth,
                                    int32_t nHeight, int32_t nStride) {
  if (nWidth <= 0 || nHeight <= 0) return;
  RefineWithMask(pSrc, pDenoised, pDst, nWidth, nHeight, nStride, m_refineParam.nStrength, 1.0f);
}

void WienerMaskRefine::RefineByEdge(const float* pSrc, const float* pDenoised, float* pDst, int32_t nWidth,
                                    int32_t nHeight, int32_t nStride, float fRatio) {
  if (nWidth <= 0 || nHeight <= 0) return;
  RefineWithMask(pSrc, pDenoised, pDst, nWidth, nHeight, nStride, FloatThreshold(m_refineParam.nStrength, fRatio),
                 fRatio);
}

// The row step must equal the number of records filled, or rows would be missed or blended twice.
// A second run of a share is not harmless in place, as it would blend samples that are already
// blended. Job kind 0, before any job, does nothing.
void* WienerMaskRefine::WienerMaskMultiCore(void* pParameter) {
  if (!pParameter) return nullptr;
  const ThreadParameter& p = *static_cast<const ThreadParameter*>(pParameter);
  const WienerMaskRefine& owner = *p.pOwner;
  if (owner.m_nJobKind == 1)
    BlendRows<uint8_t>(p, p.nThreadIndex, owner.m_nThreadNumber);
  else if (owner.m_nJobKind == 2)
    BlendRows<float>(p, p.nThreadIndex, owner.m_nThreadNumber);
  return nullptr;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
