#include "photo/denoise/HaarDenoiser.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "photo/denoise/ShareCount.h"
#include "photo/frame/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// The shrinkage bounds of one strength.
struct Thresholds {
  explicit Thresholds(float sigma)
      : energy((2.7f * sigma) * (2.7f * sigma)), single(energy / 3.0f), noise(std::max(sigma * sigma, 1.1920929e-07f)) {}
  float energy;  // T
  float single;  // t, the bound of the horizontal and vertical details
  float noise;   // n
};

inline void ShrinkBlock(float a, float b, float c, float d, const Thresholds& th, float out[4]) {
  const float L = (a + c) * 0.5f;
  const float R = (b + d) * 0.5f;
  const float LL = (L + R) * 0.5f;
  float H = L - LL;
  float V = ((a - L) + (b - R)) * 0.5f;
  float D = (a - L) - V;
  const float H2 = H * H, V2 = V * V;
  const float E = (H2 + V2) + D * D;
  if (H2 < th.single && V2 < th.single && E < th.energy) {
    const float f = E / (th.noise + E);
    H *= f;
    V *= f;
    D *= f;
  }
  out[0] = ((LL + H) + V) + D;
  out[1] = ((LL - H) + V) - D;
  out[2] = ((LL + H) - V) - D;
  out[3] = ((LL - H) - V) + D;
}

// `pairs` blocks of one row pair, the first block's left column at
// top[0] / bottom[0]; the rebuilt samples go to outTop / outBottom, or,
// with first-pass rows, their mean with those. Four blocks a step with the
// arithmetic of the single ones.
void BlockRow(const float* top, const float* bottom, float* outTop, float* outBottom, int pairs, const Thresholds& th,
              const float* firstTop, const float* firstBottom) {
  int j = 0;
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 energy = _mm_set1_ps(th.energy), single = _mm_set1_ps(th.single), noise = _mm_set1_ps(th.noise);
  for (; j + 4 <= pairs; j += 4) {
    const int x = 2 * j;
    const __m128 t0 = _mm_loadu_ps(top + x), t1 = _mm_loadu_ps(top + x + 4);
    const __m128 b0 = _mm_loadu_ps(bottom + x), b1 = _mm_loadu_ps(bottom + x + 4);
    const __m128 a = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 c = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 d = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 L = _mm_mul_ps(_mm_add_ps(a, c), half);
    const __m128 R = _mm_mul_ps(_mm_add_ps(b, d), half);
    const __m128 LL = _mm_mul_ps(_mm_add_ps(L, R), half);
    __m128 H = _mm_sub_ps(L, LL);
    __m128 V = _mm_mul_ps(_mm_add_ps(_mm_sub_ps(a, L), _mm_sub_ps(b, R)), half);
    __m128 D = _mm_sub_ps(_mm_sub_ps(a, L), V);
    const __m128 H2 = _mm_mul_ps(H, H), V2 = _mm_mul_ps(V, V);
    const __m128 E = _mm_add_ps(_mm_add_ps(H2, V2), _mm_mul_ps(D, D));
    const __m128 shrink =
        _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(H2, single), _mm_cmplt_ps(V2, single)), _mm_cmplt_ps(E, energy));
    const __m128 f = _mm_div_ps(E, _mm_add_ps(noise, E));
    H = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(H, f)), _mm_andnot_ps(shrink, H));
    V = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(V, f)), _mm_andnot_ps(shrink, V));
    D = _mm_or_ps(_mm_and_ps(shrink, _mm_mul_ps(D, f)), _mm_andnot_ps(shrink, D));
    const __m128 LLH = _mm_add_ps(LL, H), LLmH = _mm_sub_ps(LL, H);
    const __m128 oa = _mm_add_ps(_mm_add_ps(LLH, V), D);
    const __m128 ob = _mm_sub_ps(_mm_add_ps(LLmH, V), D);
    const __m128 oc = _mm_sub_ps(_mm_sub_ps(LLH, V), D);
    const __m128 od = _mm_add_ps(_mm_sub_ps(LLmH, V), D);
    __m128 r0 = _mm_unpacklo_ps(oa, ob), r1 = _mm_unpackhi_ps(oa, ob);
    __m128 r2 = _mm_unpacklo_ps(oc, od), r3 = _mm_unpackhi_ps(oc, od);
    if (firstTop) {
      r0 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstTop + x), r0), half);
      r1 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstTop + x + 4), r1), half);
      r2 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstBottom + x), r2), half);
      r3 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(firstBottom + x + 4), r3), half);
    }
    _mm_storeu_ps(outTop + x, r0);
    _mm_storeu_ps(outTop + x + 4, r1);
    _mm_storeu_ps(outBottom + x, r2);
    _mm_storeu_ps(outBottom + x + 4, r3);
  }
  for (; j < pairs; ++j) {
    const int x = 2 * j;
    float o[4];
    ShrinkBlock(top[x], top[x + 1], bottom[x], bottom[x + 1], th, o);
    if (firstTop) {
      o[0] = (firstTop[x] + o[0]) * 0.5f;
      o[1] = (firstTop[x + 1] + o[1]) * 0.5f;
      o[2] = (firstBottom[x] + o[2]) * 0.5f;
      o[3] = (firstBottom[x + 1] + o[3]) * 0.5f;
    }
    outTop[x] = o[0];
    outTop[x + 1] = o[1];
    outBottom[x] = o[2];
    outBottom[x + 1] = o[3];
  }
}

// Block rows of each pass: pass 1 rows 2k, 2k + 1 for k < h / 2; pass 2
// rows 2k + 1, 2k + 2 for 2k + 2 <= h - 2.
int FirstPassBlockRows(int height) { return std::max(height / 2, 0); }
int SecondPassBlockRows(int height) { return height >= 2 ? height / 2 - 1 : 0; }
// Columns of the shifted blocks: 1 ... 2 J.
int SecondPassPairs(int width) { return width >= 2 ? (width - 2) / 2 : 0; }

// Worker a of n over g block rows: the first g mod n workers take one more.
void BlockBand(int a, int n, int g, int& first, int& end) { SplitEvenly(g, n, a, first, end); }

void CopyRow(const float* from, float* to, int width) {
  if (from != to && width > 0) std::memmove(to, from, size_t(width) * sizeof(float));
}

// Rows of the plane outside every block row: after pass 1 the odd last row
// (from the source), after pass 2 row 0 and the rows below the last
// shifted block (from the first pass).
void CopyFirstPassEdgeRows(const float* source, float* destination, int width, int height, int stride) {
  if (height % 2) CopyRow(source + int64_t(height - 1) * stride, destination + int64_t(height - 1) * stride, width);
}
void CopySecondPassEdgeRows(const float* firstPass, float* destination, int width, int height, int stride) {
  if (height <= 0) return;
  CopyRow(firstPass, destination, width);
  for (int y = 2 * SecondPassBlockRows(height) + 1; y < height; ++y)
    CopyRow(firstPass + int64_t(y) * stride, destination + int64_t(y) * stride, width);
}

}  // namespace

HaarDenoiser::HaarDenoiser() { InitializeThread(); }

HaarDenoiser::~HaarDenoiser() = default;

void HaarDenoiser::InitializeThread() {
  const int32_t count = g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &HaarDenoiser::HaarDenoiserMultiCore,
              [this](HaarDenoiserWorkRecord& record, int32_t i) {
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = m_nUsedThreadNumber = count;
}

void HaarDenoiser::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  const int32_t count = std::min(m_nThreadNumber, g_cpu_count.GetSuggestedThreadNumber());
  for (int32_t i = 0; i < count; ++i) m_pShells[i].SetThreadPool(pool);
}

void HaarDenoiser::SetUsedThreadNumber(int32_t n) {
  m_nUsedThreadNumber = std::clamp(n, 1, std::max(m_nThreadNumber, 1));
}

void HaarDenoiser::ThresholdBlockRows(const float* source, float* destination, int width, int stride, float strength,
                                      int first, int end) {
  const Thresholds th(strength);
  const int pairs = width / 2;
  for (int k = first; k < end; ++k) {
    const int64_t top = int64_t(2 * k) * stride, bottom = top + stride;
    BlockRow(source + top, source + bottom, destination + top, destination + bottom, pairs, th, nullptr, nullptr);
    if (width % 2) {
      destination[top + width - 1] = source[top + width - 1];
      destination[bottom + width - 1] = source[bottom + width - 1];
    }
  }
}

void HaarDenoiser::AverageBlockRows(const float* source, float* destination, int width, int stride, float strength,
                                    const float* firstPass, int first, int end) {
  const Thresholds th(strength);
  const int pairs = SecondPassPairs(width);
  for (int k = first; k < end; ++k) {
    const int64_t top = int64_t(2 * k + 1) * stride, bottom = top + stride;
    BlockRow(source + top + 1, source + bottom + 1, destination + top + 1, destination + bottom + 1, pairs, th,
             firstPass + top + 1, firstPass + bottom + 1);
    for (const int64_t row : {top, bottom}) {
      destination[row] = firstPass[row];
      for (int x = 2 * pairs + 1; x < width; ++x) destination[row + x] = firstPass[row + x];
    }
  }
}

void HaarDenoiser::HaarThresholding(const float* source, float* destination, int width, int height, int stride,
                                    float strength) {
  if (width <= 0 || height <= 0) return;
  ThresholdBlockRows(source, destination, width, stride, strength, 0, FirstPassBlockRows(height));
  CopyFirstPassEdgeRows(source, destination, width, height, stride);
}

void HaarDenoiser::HaarThresholdingAvg(const float* source, float* destination, int width, int height, int stride,
                                       float strength, const float* firstPass) {
  if (width <= 0 || height <= 0) return;
  AverageBlockRows(source, destination, width, stride, strength, firstPass, 0, SecondPassBlockRows(height));
}

void* HaarDenoiser::HaarDenoiserMultiCore(void* record) {
  if (!record) return nullptr;
  const auto& r = *static_cast<const HaarDenoiserWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

void HaarDenoiser::RunShare(const HaarDenoiserWorkRecord& r) const {
  if (r.nWidth <= 0 || r.nHeight <= 0) return;
  int first = 0, end = 0;
  if (m_nPass == 1) {
    BlockBand(r.nIndex, m_nUsedThreadNumber, FirstPassBlockRows(r.nHeight), first, end);
    ThresholdBlockRows(r.pSource, r.pDestination, r.nWidth, r.nStride, r.fStrength, first, end);
    if (r.nIndex == 0) CopyFirstPassEdgeRows(r.pSource, r.pDestination, r.nWidth, r.nHeight, r.nStride);
  } else if (m_nPass == 2) {
    BlockBand(r.nIndex, m_nUsedThreadNumber, SecondPassBlockRows(r.nHeight), first, end);
    AverageBlockRows(r.pSource, r.pDestination, r.nWidth, r.nStride, r.fStrength, r.pFirstPass, first, end);
    if (r.nIndex == 0) CopySecondPassEdgeRows(r.pFirstPass, r.pDestination, r.nWidth, r.nHeight, r.nStride);
  }
}

void HaarDenoiser::RunPass(int32_t pass, const HaarDenoiserWorkRecord& fields) {
  m_nPass = pass;
  const ShareCountScope shares(m_nUsedThreadNumber,
                               SharesFor(int64_t(fields.nWidth) * fields.nHeight, m_nUsedThreadNumber));
  for (int32_t i = 0; i < m_nUsedThreadNumber; ++i) {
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
