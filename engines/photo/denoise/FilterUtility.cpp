#include "photo/denoise/FilterUtility.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/ImagePrimitives.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

template <class T>
void DualPad(T* buffer, int width, int height, int stride, int pad) {
  // Without a sample to repeat, with a negative border, or with rows too
  // short for the border on both sides, the fill would read before the
  // buffer or write over the next row.
  if (width <= 0 || height <= 0 || pad <= 0 || int64_t(stride) < int64_t(width) + 2 * int64_t(pad)) return;
  const auto row = [&](int64_t y) { return buffer + y * stride; };
  for (int64_t y = pad; y < int64_t(pad) + height; ++y) {
    T* r = row(y);
    std::fill(r, r + pad, r[pad]);
    std::fill(r + pad + width, r + 2 * pad + width, r[pad + width - 1]);
  }
  const size_t bytes = size_t(stride) * sizeof(T);
  for (int64_t y = 0; y < pad; ++y) std::memcpy(row(y), row(pad), bytes);
  for (int64_t y = int64_t(pad) + height; y < int64_t(height) + 2 * int64_t(pad); ++y)
    std::memcpy(row(y), row(int64_t(pad) + height - 1), bytes);
}

// The shock step of one sample, in the order the vector form keeps: each
// comparison is written as the vector instruction decides it, so NaN
// inputs come out the same (and clamped) in both.
inline float ShockSample(float G, float L, float gv, float gh, float s) {
  const float g = std::sqrt(gv * gv + gh * gh);
  const float eighth = g * 0.125f;
  const float E = eighth > 0.001f ? eighth : 0.001f;
  const float a = std::fabs(L);
  const float m = a < E ? a : E;
  const float step = s * g * m / E;
  const float signedStep = L > 0.0f ? step : L < 0.0f ? -step : 0.0f;
  float v = G + signedStep;
  v = v > 0.0f ? v : 0.0f;
  return v < 255.0f ? v : 255.0f;
}

// A copy of a plane with a replicated border of `pad` samples on every
// side, from engutil::g_memory_manager for the holder's lifetime.
template <class T>
class PaddedPlane {
 public:
  PaddedPlane(int width, int height, int pad)
      : m_hold(m_pData, uint64_t(width + 2 * int64_t(pad)) * uint64_t(height + 2 * int64_t(pad))),
        m_nWidth(width),
        m_nHeight(height),
        m_nPad(pad),
        m_nStride(width + 2 * pad) {}

  // The interior from `source` (converted sample by sample), then the border.
  template <class S>
  void Fill(const S* source, int sourceStride) {
    for (int64_t y = 0; y < m_nHeight; ++y) std::copy_n(source + y * sourceStride, m_nWidth, Interior() + y * m_nStride);
    FillBorder();
  }
  void FillBorder() { DualPad(m_pData, m_nWidth, m_nHeight, m_nStride, m_nPad); }

  T* Interior() const { return m_pData + int64_t(m_nPad) * m_nStride + m_nPad; }
  // The first sample of the window whose centre is interior sample (x, y).
  T* Window(int x, int y) const { return m_pData + int64_t(y) * m_nStride + x; }
  int Stride() const { return m_nStride; }
  int StepBytes() const { return int(m_nStride * sizeof(T)); }

 private:
  T* m_pData = nullptr;
  engutil::AutoAlignedMallocByManager<T> m_hold;
  int m_nWidth, m_nHeight, m_nPad, m_nStride;
};

template <class T>
int Bytes(int stride) {
  return int(stride * sizeof(T));
}

// The Laplacian's mask and the border it needs: the 5 x 5 mask for radius 2,
// else the 3 x 3 one. The border is the radius, but never less than the
// mask reaches, so that a radius of 0 or below reads nothing outside the
// copy (it then acts as radius 1).
struct LaplacianShape {
  explicit LaplacianShape(int radius)
      : mask(radius == 2 ? ippMskSize5x5 : ippMskSize3x3), pad(std::max(radius, radius == 2 ? 2 : 1)) {}
  IppiMaskSize mask;
  int pad;
};

template <class Out>
void Laplacian(const int16_t* source, Out* destination, int width, int height, int sourceStride,
               int destinationStride, int radius) {
  // An empty plane has no edge sample for the padded copy to repeat.
  if (width <= 0 || height <= 0) return;
  const LaplacianShape shape(radius);
  PaddedPlane<Out> padded(width, height, shape.pad);
  padded.Fill(source, sourceStride);
  if constexpr (std::is_same_v<Out, float>)
    ippiFilterLaplace_32f_C1R(padded.Interior(), padded.StepBytes(), destination, Bytes<float>(destinationStride),
                              {width, height}, shape.mask);
  else
    ippiFilterLaplace_16s_C1R(padded.Interior(), padded.StepBytes(), destination, Bytes<int16_t>(destinationStride),
                              {width, height}, shape.mask);
}

// Rows k(a h / n) up to k((a + 1) h / n) of a plane of h rows for worker a of
// n, k rounding the float quotient to nearest, halves to even.
int BandStart(int a, int n, int height) {
  if (a >= n) return height;
  return std::clamp(vxplatform::NearestEdge(a, height, n), 0, height);
}

}  // namespace

// ---- workers ----

FilterUtility::FilterUtility() { InitialThread(); }

FilterUtility::~FilterUtility() = default;

FilterUtility* FilterUtility::InitialThread() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &FilterUtility::FilterUtilityMultiCore,
              [this](FilterUtilityWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = m_nUsedThreadNumber = count;
  return this;
}

void FilterUtility::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  // Only shells that exist: the suggested number may have been probed again
  // since they were made.
  const int32_t count = std::min(m_nThreadNumber, engutil::g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(pool);
}

// A dispatch posts the first used-number shells and records, and the shock
// rows step by it: past the shells made it would reach past both arrays,
// below 1 the row loop would not end.
void FilterUtility::SetUsedThreadNumber(int32_t n) { m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1)); }

void* FilterUtility::FilterUtilityMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const FilterUtilityWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

void FilterUtility::RunShare(const FilterUtilityWorkRecord& r) const {
  const int n = m_nUsedThreadNumber;
  switch (m_nJobKind) {
    case kJobMedianBand: {
      const int top = BandStart(r.nIndex, n, r.nHeight);
      const int bottom = BandStart(r.nIndex + 1, n, r.nHeight);
      if (bottom <= top) return;
      const int side = 2 * r.nRadius + 1;
      ippiFilterMedian_32f_C1R(r.pSource + int64_t(top) * r.nSourceStride, Bytes<float>(r.nSourceStride),
                               r.pDestination + int64_t(top) * r.nDestinationStride,
                               Bytes<float>(r.nDestinationStride), {r.nWidth, bottom - top}, {side, side},
                               {r.nRadius, r.nRadius});
      return;
    }
    case kJobShockResult:
      ShockFilterGenerateResult(r.pSource, r.pLaplacian, r.pVerticalGradient, r.pHorizontalGradient, r.pDestination,
                                r.nWidth, r.nHeight, r.nSourceStride, r.nDestinationStride, r.fStrength, r.nIndex,
                                n);
      return;
  }
}

void FilterUtility::Dispatch(JobKind job) {
  m_nJobKind = job;
  ForkJoinShares(m_pShells.get(), m_nUsedThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

// ---- filters ----

void FilterUtility::MedianFilter(const int16_t* source, int16_t* destination, int width, int height,
                                 int sourceStride, int destinationStride, int radius) {
  // An empty plane has no edge sample for the padded copy to repeat; a
  // negative radius would size the border, and the mask, below nothing.
  if (width <= 0 || height <= 0) return;
  const int r = std::max(radius, 0);
  PaddedPlane<int16_t> padded(width, height, r);
  padded.Fill(source, sourceStride);
  ippiFilterMedian_16s_C1R(padded.Interior(), padded.StepBytes(), destination, Bytes<int16_t>(destinationStride),
                           {width, height}, {2 * r + 1, 2 * r + 1}, {r, r});
}

void FilterUtility::MedianFilter(const float* source, float* destination, int width, int height, int sourceStride,
                                 int destinationStride, int radius) {
  // As for the 16-bit median.
  if (width <= 0 || height <= 0) return;
  const int r = std::max(radius, 0);
  PaddedPlane<float> padded(width, height, r);
  padded.Fill(source, sourceStride);
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    FilterUtilityWorkRecord& w = m_pWorkRecords[i];
    w.pSource = padded.Interior();
    w.pDestination = destination;
    w.nWidth = width;
    w.nHeight = height;
    w.nSourceStride = padded.Stride();
    w.nDestinationStride = destinationStride;
    w.nRadius = r;
  }
  Dispatch(kJobMedianBand);
}

void FilterUtility::ShockFilter(const float* source, float* destination, int width, int height, int sourceStride,
                                int destinationStride, float strength, int iterations) {
  // A negative size would have the copy take a wrapped row length.
  if (width <= 0 || height <= 0) return;
  if (source != destination)
    ippiCopy_32f_C1R(source, Bytes<float>(sourceStride), destination, Bytes<float>(destinationStride),
                     {width, height});
  // The Gaussian needs an interior 2 samples in from every edge.
  if (iterations <= 0 || width < 5 || height < 5) return;

  const IppiSize size{width, height};
  int verticalBytes = 0, horizontalBytes = 0;
  ippiFilterSobelNegVertGetBufferSize_32f_C1R(size, ippMskSize3x3, &verticalBytes);
  ippiFilterSobelHorizGetBufferSize_32f_C1R(size, ippMskSize3x3, &horizontalBytes);
  uint8_t* scratch = nullptr;
  float *G = nullptr, *vertical = nullptr, *horizontal = nullptr, *laplacian = nullptr;
  const uint64_t samples = uint64_t(width) * uint64_t(height);
  engutil::AutoAlignedMallocByManager<uint8_t> holdScratch(scratch, uint64_t(std::max({verticalBytes, horizontalBytes, 1})));
  engutil::AutoAlignedMallocByManager<float> holdG(G, samples), holdVertical(vertical, samples),
      holdHorizontal(horizontal, samples), holdLaplacian(laplacian, samples);
  const int step = Bytes<float>(width);
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
    FilterUtilityWorkRecord& w = m_pWorkRecords[i];
    w.pSource = G;
    w.pDestination = destination;
    w.nWidth = width;
    w.nHeight = height;
    w.nSourceStride = width;
    w.nDestinationStride = destinationStride;
    w.pLaplacian = laplacian;
    w.pVerticalGradient = vertical;
    w.pHorizontalGradient = horizontal;
    w.fStrength = strength;
  }
  for (int it = 0; it < iterations; ++it) {
    ippiFilterGauss_32f_C1R(destination + 2 * int64_t(destinationStride) + 2, Bytes<float>(destinationStride),
                            G + 2 * int64_t(width) + 2, step, {width - 4, height - 4}, ippMskSize5x5);
    ippiCopyReplicateBorder_32f_C1IR(G + 2 * int64_t(width) + 2, step, {width - 4, height - 4}, size, 2, 2);
    ippiFilterSobelNegVertBorder_32f_C1R(G, step, vertical, step, size, ippMskSize3x3, ippBorderRepl, 0.0f, scratch);
    ippiFilterSobelHorizBorder_32f_C1R(G, step, horizontal, step, size, ippMskSize3x3, ippBorderRepl, 0.0f, scratch);
    ippiFilterLaplace_32f_C1R(G + int64_t(width) + 1, step, laplacian + int64_t(width) + 1, step,
                              {width - 2, height - 2}, ippMskSize3x3);
    ippiCopyReplicateBorder_32f_C1IR(laplacian + int64_t(width) + 1, step, {width - 2, height - 2}, size, 1, 1);
    Dispatch(kJobShockResult);
  }
}

void FilterUtility::LaplacianFilter(const int16_t* source, float* destination, int width, int height,
                                    int sourceStride, int destinationStride, int radius) {
  Laplacian(source, destination, width, height, sourceStride, destinationStride, radius);
}

void FilterUtility::LaplacianFilter(const int16_t* source, int16_t* destination, int width, int height,
                                    int sourceStride, int destinationStride, int radius) {
  Laplacian(source, destination, width, height, sourceStride, destinationStride, radius);
}

void FilterUtility::LaplacianMedianFilter(const int16_t* source, int16_t* destination, int width, int height,
                                          int sourceStride, int destinationStride) {
  // An empty plane has no edge sample for the padded copies to repeat.
  if (width <= 0 || height <= 0) return;
  PaddedPlane<int16_t> padded(width, height, 1), laplacian(width, height, 1);
  padded.Fill(source, sourceStride);
  ippiFilterLaplace_16s_C1R(padded.Interior(), padded.StepBytes(), laplacian.Interior(), laplacian.StepBytes(),
                            {width, height}, ippMskSize3x3);
  laplacian.FillBorder();
  ippiFilterMedian_16s_C1R(laplacian.Interior(), laplacian.StepBytes(), destination,
                           Bytes<int16_t>(destinationStride), {width, height}, {3, 3}, {1, 1});
}

void FilterUtility::NonLocalMeanFilter(const float* guide, float* destination, const float* values, int width,
                                       int height, int guideStride, int destinationStride, int valuesStride,
                                       int sigma, int radius) {
  // An empty plane, besides, has no edge sample for the padded copies to
  // repeat.
  if (radius < 1 || sigma <= 0 || width <= 0 || height <= 0) return;
  PaddedPlane<float> paddedGuide(width, height, radius), paddedValues(width, height, radius);
  paddedGuide.Fill(guide, guideStride);
  paddedValues.Fill(values, valuesStride);
  const int side = 2 * radius + 1;
  for (int y = 0; y < height; ++y) {
    const float* centre = paddedGuide.Interior() + int64_t(y) * paddedGuide.Stride();
    float* out = destination + int64_t(y) * destinationStride;
    for (int x = 0; x < width; ++x)
      out[x] = NonLocalMeanProcessPixel(paddedValues.Window(x, y), paddedGuide.Window(x, y), centre[x], side,
                                        paddedGuide.Stride(), float(sigma));
  }
}

void FilterUtility::DualPadImageFloat(float* buffer, int width, int height, int stride, int pad) {
  DualPad(buffer, width, height, stride, pad);
}

void FilterUtility::DualPadImageShort(int16_t* buffer, int width, int height, int stride, int pad) {
  DualPad(buffer, width, height, stride, pad);
}

void FilterUtility::ShockFilterGenerateResult(const float* G, const float* laplacian, const float* firstGradient,
                                              const float* secondGradient, float* destination, int width,
                                              int height, int sourceStride, int destinationStride, float strength,
                                              int firstRow, int rowStep) {
  const __m128 s = _mm_set1_ps(strength), eighth = _mm_set1_ps(0.125f), least = _mm_set1_ps(0.001f);
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), sign = _mm_set1_ps(-0.0f);
  // Without a step the sequence is firstRow alone; rows above the plane
  // are passed over.
  const int64_t step = rowStep >= 1 ? rowStep : int64_t(height) + 1;
  int64_t y = firstRow;
  if (y < 0) y = rowStep >= 1 ? y + (-y + step - 1) / step * step : height;
  for (; y < height; y += step) {
    const int64_t in = y * sourceStride;
    const float* g = G + in;
    const float* l = laplacian + in;
    const float* gv = firstGradient + in;
    const float* gh = secondGradient + in;
    float* d = destination + y * destinationStride;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128 v = _mm_loadu_ps(gv + x), h = _mm_loadu_ps(gh + x), L = _mm_loadu_ps(l + x);
      const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(v, v), _mm_mul_ps(h, h)));
      const __m128 E = _mm_max_ps(_mm_mul_ps(mag, eighth), least);
      const __m128 m = _mm_min_ps(_mm_andnot_ps(sign, L), E);
      const __m128 amount = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(s, mag), m), E);
      const __m128 up = _mm_and_ps(_mm_cmpgt_ps(L, zero), amount);
      const __m128 down = _mm_and_ps(_mm_cmplt_ps(L, zero), _mm_xor_ps(amount, sign));
      const __m128 r = _mm_add_ps(_mm_loadu_ps(g + x), _mm_or_ps(up, down));
      _mm_storeu_ps(d + x, _mm_min_ps(_mm_max_ps(r, zero), top));
    }
    for (; x < width; ++x) d[x] = ShockSample(g[x], l[x], gv[x], gh[x], strength);
  }
}

float FilterUtility::NonLocalMeanProcessPixel(const float* values, const float* guide, float centre, int windowSize,
                                              int stride, float sigma) {
  // Without a window there is no sample to weigh (its sums would be 0 / 0);
  // without a positive sigma every weight but the centre's would be exp of
  // minus infinity or a NaN: the centre value stands.
  if (windowSize <= 0) return 0.0f;
  const float middle = values[int64_t(windowSize / 2) * stride + windowSize / 2];
  if (!(sigma > 0.0f)) return middle;
  const float scale = -0.5f / (sigma * sigma);
  float weights = 0.0f, sum = 0.0f;
  for (int64_t j = 0; j < windowSize; ++j) {
    const float* g = guide + j * stride;
    const float* v = values + j * stride;
    for (int i = 0; i < windowSize; ++i) {
      const float d = centre - g[i];
      const float w = std::exp(scale * d * d);
      weights += w;
      sum += w * v[i];
    }
  }
  return weights > 0.0f ? sum / weights : middle;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
