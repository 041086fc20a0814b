/*
 * Cleans one 16-bit plane in place: the plane is loaded with rounding and mirrored padding,
 * transformed into four coefficient trees, shrunk level by level, transformed back, and its
 * unpadded part copied out. The pass for a plane allocates its coefficient set, runs these steps
 * and frees the set again, so the image sizes and strengths must be set beforehand. Shrinking runs
 * from coarse to fine because a level takes its parent magnitudes from two work planes that the
 * step before has filled. The steps are handed to the workers through records and a shared command
 * field, and a worker picks its interleaved rows from its index.
 */
#include "photo/multiscale/MultiScaleDenoiser.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "photo/denoise/ShareCount.h"
#include "engutil/host/CpuCount.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Serves both as the floor under the bounds and divisors of the float levels and as the size below
// which a chroma strength counts as zero.
constexpr float kFloatEpsilon = 1.1920929e-07f;  // 2^-23
constexpr float kFirstLevelEpsilon = 1e-4f;

// Index of a mirrored extension with period 2n: j < n itself, else its
// reflection about the end.
inline int Mirror(int j, int n) {
  // The remainder lets the padding run longer than the data. With n = 4, j = 4, 5, 7 give 3, 2, 0,
  // and j = 8 starts the next period at 0. n must not be 0.
  const int k = j % (2 * n);
  return k < n ? k : 2 * n - 1 - k;
}

inline float Pow4(float t) {
  const float s = t * t;
  return s * s;
}

inline int16_t RoundToShort(float v) {
  const float r = std::nearbyint(v);
  // The negated test also catches NaN, for which every comparison is false, so NaN becomes -32768
  // instead of reaching the undefined cast below.
  if (!(r > -32768.0f)) return -32768;
  if (r > 32767.0f) return 32767;
  return int16_t(r);
}

// Gain of four children at once; the bounds as reciprocals.
struct VectorBounds {
  __m128 rl, rh, rm, ro, eps, one, zero;
  // The reciprocals stay finite because the BivariateBounds constructor has already raised all
  // four bounds to at least eps.
  explicit VectorBounds(const BivariateBounds& b)
      : rl(_mm_set1_ps(1.0f / b.l)),
        rh(_mm_set1_ps(1.0f / b.h)),
        rm(_mm_set1_ps(1.0f / b.m)),
        ro(_mm_set1_ps(1.0f / b.o)),
        eps(_mm_set1_ps(b.eps)),
        one(_mm_set1_ps(1.0f)),
        zero(_mm_setzero_ps()) {}
  // Computes the same gain as BivariateBounds::Gain without branches: all lanes go through the
  // divisions and masks then pick the result. Multiplying by reciprocals instead of dividing makes
  // the two differ by rounding.
  __m128 Gain(__m128 X, __m128 P) const {
    const __m128 outer = _mm_add_ps(_mm_mul_ps(X, rh), _mm_mul_ps(P, ro));
    const __m128 inner = _mm_add_ps(_mm_mul_ps(X, rl), _mm_mul_ps(P, rm));
    const __m128 S = _mm_add_ps(X, P);
    // Lanes that the scalar form would have returned early still divide here. With X = P = 0 the
    // floor turns 0 / 0 into 0 / eps, which is 0.
    const __m128 sIn = _mm_div_ps(S, _mm_max_ps(inner, eps));
    const __m128 sOut = _mm_div_ps(S, _mm_max_ps(outer, eps));
    __m128 g = _mm_div_ps(_mm_sub_ps(S, sIn), _mm_max_ps(_mm_sub_ps(sOut, sIn), eps));
    g = _mm_min_ps(_mm_max_ps(g, zero), one);
    const __m128 whole = _mm_cmpge_ps(outer, one);
    // The outer test takes precedence, as in the scalar form, so a lane that passes it is kept at
    // 1 whatever the inner test says.
    const __m128 removed = _mm_andnot_ps(whole, _mm_cmplt_ps(inner, one));
    g = _mm_or_ps(_mm_and_ps(whole, one), _mm_andnot_ps(whole, g));
    return _mm_andnot_ps(removed, g);
  }
};

// Parents of columns q .. q + 3 (q even): q/2 twice, q/2 + 1 twice.
inline __m128 Parents(const float* row, int q) {
  // Loads exactly two floats and needs no 16-byte alignment. For q = 4 the result is row[2],
  // row[2], row[3], row[3], the values at c / 2 for columns 4 to 7.
  const __m128 two = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(row + q / 2)));
  return _mm_unpacklo_ps(two, two);
}

inline __m128 LoadShorts(const int16_t* p) {
  // Doubling each sample into both halves of a 32-bit lane and shifting right arithmetically by 16
  // extends the sign: -3 becomes 0xFFFDFFFD and then -3 again.
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

// Rounded (ties to even) and saturated to 16 bits.
inline void StoreShorts(int16_t* p, __m128 v) {
  // Limiting must come before the conversion, which turns any float too large for 32 bits into the
  // most negative integer. The operand order matters too: _mm_max_ps returns its second operand
  // for NaN, giving -32768 as RoundToShort does.
  const __m128 limited = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
  const __m128i i = _mm_cvtps_epi32(limited);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(i, i));
}

// The recomposition of one position from its sums and differences.
struct Recomposed {
  float a, b, c, d;
};
inline Recomposed Recompose(float a, float b, float c, float d, float g1, float g2) {
  // One gain scales both parts of a complex coefficient, g1 for s1 and d1, g2 for s2 and d2, so
  // its phase is kept. Gains of 1 return the inputs up to rounding. With a = 3, d = 1, b = c = 0,
  // g1 = 1 and g2 = 0, s1 stays 4 and d2 drops to 0, so a and d both become 2.
  const float s1 = (a + d) * g1, d2 = (a - d) * g2, s2 = (b + c) * g2, d1 = (b - c) * g1;
  return {(s1 + d2) * 0.5f, (s2 + d1) * 0.5f, (s2 - d1) * 0.5f, (s1 - d2) * 0.5f};
}

}  // namespace

// ---- the gain ----

BivariateBounds::BivariateBounds(const float* t, float e) : eps(e) {
  l = std::max(Pow4(t[0]), e);
  // Keeping h at least l, and o at least m, nests the inner ellipse in the outer one, so the ramp
  // in Gain never runs backwards even when an outer threshold is set below its inner one.
  h = std::max(Pow4(t[1]), l);
  m = std::max(Pow4(t[2]), e);
  o = std::max(Pow4(t[3]), m);
}

// Dividing S by inner or outer gives the value S would have where the ray through (X, P) crosses
// that ellipse. With l = m = 1, h = o = 16, X = 4 and P = 0, inner is 4 and outer 0.25, so the
// crossings are 1 and 16 and the gain is 3 / 15 = 0.2. A parent of P = 4 moves S to 8 and lifts
// the gain to 7 / 15.
float BivariateBounds::Gain(float X, float P) const {
  const float outer = X / h + P / o;
  if (outer >= 1.0f) return 1.0f;
  const float inner = X / l + P / m;
  if (inner < 1.0f) return 0.0f;
  const float S = X + P;
  const float sIn = S / std::max(inner, eps);
  const float sOut = S / std::max(outer, eps);
  return std::clamp((S - sIn) / std::max(sOut - sIn, eps), 0.0f, 1.0f);
}

// ---- set-up ----

MultiScaleDenoiser::MultiScaleDenoiser() {
  SetDenoiseParameter(m_denoiseParameter);
  InitializeThread();
}

MultiScaleDenoiser::~MultiScaleDenoiser() {
  // The worker entry dereferences its record, so the shells go before the records.
  m_pThreadShell.reset();
  m_pThreadParam.reset();
}

int32_t MultiScaleDenoiser::InitializeThread() {
  const int n = engutil::g_cpu_count.GetSuggestedThreadNumber();
  // Index and owner are set once here; Dispatch fills in the other record fields before each
  // command.
  MakeWorkers<DenoiserThreadParameter>(
      n, MultiScaleDenoiserMultiCore,
      [this](DenoiserThreadParameter& record, int i) {
        record.nThreadIndex = i;
        record.pOwner = this;
      },
      m_pThreadParam, m_pThreadShell);
  m_nShellCount = n;
  if (m_pThreadPool)
    for (int i = 0; i < n; ++i) m_pThreadShell[i].SetThreadPool(m_pThreadPool);
  // Goes back to using all workers, so calling this again undoes an earlier SetUsedThreadNumber.
  // The transform and both coefficient sets are kept on the same count.
  m_nUsedThreadNumber = n;
  m_transform.SetUsedThreadNumber(n);
  m_lumaCoefficientSet.SetUsedThreadNumber(n);
  m_chromaCoefficientSet.SetUsedThreadNumber(n);
  return 0;
}

void MultiScaleDenoiser::SetUsedThreadNumber(int n) {
  // A pass posts the first used-number shells and records: past the shells
  // made it would reach past both arrays, below 1 its rows could not be
  // shared out (a band of rows / 0).
  assert(n >= 1 && n <= m_nShellCount);
  // Where the assert is compiled out, the clamp enforces the range, so a request for 0 runs with
  // one worker.
  n = std::clamp(n, 1, m_nShellCount);
  m_nUsedThreadNumber = n;
  m_transform.SetUsedThreadNumber(n);
  m_lumaCoefficientSet.SetUsedThreadNumber(n);
  m_chromaCoefficientSet.SetUsedThreadNumber(n);
}

void MultiScaleDenoiser::SetDenoiseParameter(DenoiseParameter p) {
  m_denoiseParameter = p;
  const DenoiseInternalParameter& q = p.internalParameter;
  m_fYHighbandStrength = 0.87f * q.fLumaHighbandStrength;
  m_fYLowerbandStrength = 0.87f * q.fLumaLowerbandStrength;
  // The enhance scales take effect only with bChromaEnhance set. For example, a U scale of 2 and a
  // chroma highband strength of 1 give 0.63 * 2 = 1.26.
  const float sU = q.bChromaEnhance ? m_fChromaEnhanceScaleU : 1.0f;
  const float sV = q.bChromaEnhance ? m_fChromaEnhanceScaleV : 1.0f;
  m_fUHighbandStrength = 0.63f * sU * q.fChromaHighbandStrength;
  m_fULowerbandStrength = 0.63f * sU * q.fChromaLowerbandStrength;
  m_fVHighbandStrength = 0.53f * sV * q.fChromaHighbandStrength;
  m_fVLowerbandStrength = 0.53f * sV * q.fChromaLowerbandStrength;
  // Storing settings resets both level counts, so values assigned to these members from outside
  // last only until the next call. Chroma planes are half the luma size and go one level less
  // deep, so 64 chroma samples span the same image width as 128 luma samples.
  m_nLumaLevel = 7;
  m_nChromaLevel = 6;
  m_transform.SetDenoiseParameter(m_denoiseParameter);
}

void MultiScaleDenoiser::SetChromaEnhanceScale(float fU, float fV) {
  if (fU == m_fChromaEnhanceScaleU && fV == m_fChromaEnhanceScaleV) return;
  // The scales are stored before the derivation because it reads them. They are kept apart from
  // the settings, so they also survive a later SetDenoiseParameter.
  m_fChromaEnhanceScaleU = fU;
  m_fChromaEnhanceScaleV = fV;
  SetDenoiseParameter(m_denoiseParameter);
}

void MultiScaleDenoiser::GetAdjustedUVLowerbandStrength(float& fU, float& fV) const {
  fU = m_fULowerbandStrength;
  fV = m_fVLowerbandStrength;
}

// ---- plane passes ----

int32_t MultiScaleDenoiser::GetDenoiseImageOnlyY(DenoiseImageYUV& image) {
  // With nothing to do the plane is left untouched and no coefficient memory is allocated.
  if (m_fYHighbandStrength == 0.0f && m_fYLowerbandStrength == 0.0f) return 1;
  // The set is allocated for this pass alone and released after it, so its buffers are not held
  // between planes.
  m_lumaCoefficientSet.init(m_nPaddedHeight, m_nPaddedWidth, false);
  Denoise_Y(image.pY, image.pY);
  m_lumaCoefficientSet.Uninitialize();
  return 1;
}

int32_t MultiScaleDenoiser::GetDenoiseImageOnlyU(DenoiseImageYUV& image) {
  if (std::fabs(m_fUHighbandStrength) < kFloatEpsilon && std::fabs(m_fULowerbandStrength) < kFloatEpsilon) return 1;
  // U and V use the same coefficient set one after the other, so their passes must not overlap.
  m_chromaCoefficientSet.init(m_nPaddedHalfHeight, m_nPaddedHalfWidth, false);
  Denoise_UV(image.pU, image.pU, m_fUHighbandStrength, m_fULowerbandStrength);
  m_chromaCoefficientSet.Uninitialize();
  return 1;
}

int32_t MultiScaleDenoiser::GetDenoiseImageOnlyV(DenoiseImageYUV& image) {
  if (std::fabs(m_fVHighbandStrength) < kFloatEpsilon && std::fabs(m_fVLowerbandStrength) < kFloatEpsilon) return 1;
  m_chromaCoefficientSet.init(m_nPaddedHalfHeight, m_nPaddedHalfWidth, false);
  Denoise_UV(image.pV, image.pV, m_fVHighbandStrength, m_fVLowerbandStrength);
  m_chromaCoefficientSet.Uninitialize();
  return 1;
}

void MultiScaleDenoiser::Denoise_Y(int16_t* pSrc, int16_t* pDst) {
  DenoisePlane(m_lumaCoefficientSet, pSrc, pDst, m_nHeight, m_nWidth, m_nStride, m_nPaddedHeight, m_nPaddedWidth,
               m_nLumaLevel, m_fYHighbandStrength, m_fYLowerbandStrength, true);
}

void MultiScaleDenoiser::Denoise_UV(int16_t* pSrc, int16_t* pDst, float fHigh, float fLower) {
  DenoisePlane(m_chromaCoefficientSet, pSrc, pDst, m_nHeight / 2, m_nWidth / 2, m_nStride / 2, m_nPaddedHalfHeight,
               m_nPaddedHalfWidth, m_nChromaLevel, fHigh, fLower, false);
}

void MultiScaleDenoiser::DenoisePlane(DualTreeCoefficientSet& set, int16_t* pSrc, int16_t* pDst, int rows, int cols,
                                      int stride, int paddedRows, int paddedCols, int levels, float fHigh,
                                      float fLower, bool bLuma) {
  // The whole source is read into the set before anything is written to pDst, which is why callers
  // may pass the same plane for both.
  load_pixel(set.m_pSrcCoef->m_p1LvData, pSrc, rows, cols, stride, set.m_n1LvStride, paddedRows, paddedCols);
  m_transform.cplxWaveletFwdTrsf(&set, levels, paddedRows, paddedCols);
  // This call takes width before height, while the transform calls around it take rows first. The
  // highband strength is used here and the lower band strength in the inverse transform.
  ThresholdComplexBivariate2(&set, paddedCols, paddedRows, fHigh, levels, bLuma);
  m_transform.cplxWaveletInvTrsf(&set, levels, paddedRows, paddedCols, fLower, bLuma);
  // The result is in the destination coefficient plane, not the one that was loaded. Copying just
  // rows x cols samples drops the padding and leaves the rest of each pitch in pDst alone.
  const int16_t* result = set.m_pDstCoef->m_p1LvData;
  for (int r = 0; r < rows; ++r)
    std::copy_n(result + ptrdiff_t(r) * set.m_n1LvStride, cols, pDst + ptrdiff_t(r) * stride);
}

void MultiScaleDenoiser::load_pixel(int16_t* pDst, const int16_t* pSrc, int nRows, int nCols, int nSrcStride,
                                    int nDstStride, int nPaddedRows, int nPaddedCols) {
  // Mirror takes a remainder by 2n, so an empty plane has to stop here.
  if (nRows <= 0 || nCols <= 0) return;
  for (int r = 0; r < nRows; ++r) {
    const int16_t* s = pSrc + ptrdiff_t(r) * nSrcStride;
    int16_t* d = pDst + ptrdiff_t(r) * nDstStride;
    int c = 0;
    // Adding 4 directly would wrap near the top of the 16-bit range. For 32767 the shift gives
    // 4095 and the carry (7 + 4) >> 3 adds 1, making 4096; for -12 it is -2 + 1 = -1, as in the
    // scalar loop.
    for (; c + 8 <= nCols; c += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
      // floor(v / 8) plus the carry of (v mod 8) + 4, without overflow.
      const __m128i carry = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(7)), _mm_set1_epi16(4)), 3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c), _mm_add_epi16(_mm_srai_epi16(v, 3), carry));
    }
    for (; c < nCols; ++c) d[c] = int16_t((int(s[c]) + 4) >> 3);
    // Reads the already rounded samples of this row, at indices below nCols, so it never depends
    // on a padded one. With nCols = 6, d[6] copies d[5] and d[7] copies d[4].
    for (int k = nCols; k < nPaddedCols; ++k) d[k] = d[Mirror(k, nCols)];
  }
  // Must follow the column padding: rows are copied at their full padded width, which fills the
  // corner as well.
  for (int r = nRows; r < nPaddedRows; ++r)
    std::copy_n(pDst + ptrdiff_t(Mirror(r, nRows)) * nDstStride, nPaddedCols, pDst + ptrdiff_t(r) * nDstStride);
}

// ---- shrinkage ----

void MultiScaleDenoiser::ThresholdComplexBivariate2(DualTreeCoefficientSet* set, int nWidth, int nHeight,
                                                    float T, int nLevel, bool bLuma) {
  DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  // The derived thresholds are written into the stored settings, where the workers read them, so
  // this must precede the first Dispatch. T = 2 with factors 0.5 and 3 gives 2, 6, 1, 3. With
  // custom band settings the stored thresholds are used as they are and T has no effect.
  if (!q.bCustomBandSettings) {
    const float* factors = bLuma ? q.fLumaThresholdFactors : q.fChromaThresholdFactors;
    float* thresholds = bLuma ? q.fLumaBandThresholds : q.fChromaBandThresholds;
    const float Fp = factors[0], Fo = factors[1];
    thresholds[0] = T;
    thresholds[1] = T * Fo;
    thresholds[2] = T * Fp;
    thresholds[3] = T * Fp * Fo;
  }
  // A single level has no coarser one to supply parents.
  if (nLevel < 2) return;
  // With seven levels, the first round stores the magnitudes of the top-left quadrant at level 6,
  // which holds the coarsest bands, and then levels 6 to 2 are shrunk in the float planes and
  // level 1 in the 16-bit planes. Going from fine to coarse would read parent magnitudes not yet
  // stored.
  for (int level = nLevel - 1; level >= 1; --level) {
    const int R = nHeight >> level, C = nWidth >> level;
    if (level == nLevel - 1) Dispatch(DENOISER_MAGNITUDE, set, C, R, bLuma);
    Dispatch(level >= 2 ? DENOISER_SHRINK_LEVEL : DENOISER_SHRINK_FIRST_LEVEL, set, C, R, bLuma);
  }
}

void MultiScaleDenoiser::Dispatch(int32_t command, DualTreeCoefficientSet* set, int width, int height, bool bLuma) {
  // Command and records are written before the workers are started and are only read while they
  // run.
  m_nThreadCommand = command;
  const ShareCountScope shares(m_nUsedThreadNumber, SharesFor(int64_t(width) * height, m_nUsedThreadNumber));
  for (int k = 0; k < m_nUsedThreadNumber; ++k) {
    DenoiserThreadParameter& record = m_pThreadParam[size_t(k)];
    record.pCoefficientSet = set;
    record.nWidth = width;
    record.nHeight = height;
    record.bLuma = bLuma;
  }
  // RunShare takes m_nUsedThreadNumber as its row step, so that count has to match the number of
  // shares posted until all are done; otherwise rows would be left out or shrunk twice.
  RunShares(m_pThreadShell.get(), m_nUsedThreadNumber, [this](int i) { RunShare(m_pThreadParam[size_t(i)]); });
}

void MultiScaleDenoiser::RunShare(const DenoiserThreadParameter& record) {
  const int n = m_nUsedThreadNumber, k = record.nThreadIndex;
  const int R = record.nHeight, C = record.nWidth;
  DualTreeCoefficientSet* set = record.pCoefficientSet;
  switch (m_nThreadCommand) {
    case DENOISER_MAGNITUDE:
      DecomposeAndMagnitude(set, k, R, 0, C, n);
      break;
    case DENOISER_SHRINK_LEVEL:
      // The three detail bands surround the R x C quadrant that holds their parents, so workers
      // write magnitudes outside the area they read parents from and need no locks. With R = 5 and
      // two workers, worker 1 takes rows 1 and 3, then 6 and 8. A worker whose index reaches R
      // gets no rows.
      DecomposeThresholdingAndRecompose(set, k, R, C, 2 * C, record.bLuma, n);
      DecomposeThresholdingAndRecompose(set, R + k, 2 * R, 0, C, record.bLuma, n);
      DecomposeThresholdingAndRecompose(set, R + k, 2 * R, C, 2 * C, record.bLuma, n);
      break;
    case DENOISER_SHRINK_FIRST_LEVEL:
      DecomposeThresholdingAndRecomposeFirstLevel(set, k, R, C, 2 * C, record.bLuma, n);
      DecomposeThresholdingAndRecomposeFirstLevel(set, R + k, 2 * R, 0, C, record.bLuma, n);
      DecomposeThresholdingAndRecomposeFirstLevel(set, R + k, 2 * R, C, 2 * C, record.bLuma, n);
      break;
    default:
      break;
  }
}

void* MultiScaleDenoiser::MultiScaleDenoiserMultiCore(void* record) {
  // The record carries the owner, since a static entry has no object of its own.
  if (!record) return nullptr;
  auto* param = static_cast<DenoiserThreadParameter*>(record);
  param->pOwner->RunShare(*param);
  return nullptr;
}

void MultiScaleDenoiser::DecomposeAndMagnitude(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd,
                                               int nColBegin, int nColEnd, int nRowStep) {
  // One pitch addresses the four trees and both work planes, so they must share the same float
  // layout.
  const int pitch = set->m_nRmLvStride;
  for (int r = nRowBegin; r < nRowEnd; r += nRowStep) {
    const ptrdiff_t o = ptrdiff_t(r) * pitch;
    const float* a = set->m_tree[0].m_pRmLvData + o;
    const float* b = set->m_tree[1].m_pRmLvData + o;
    const float* c = set->m_tree[2].m_pRmLvData + o;
    const float* d = set->m_tree[3].m_pRmLvData + o;
    float* m1 = set->m_pAuxCoef1->m_pRmLvData + o;
    float* m2 = set->m_pAuxCoef2->m_pRmLvData + o;
    int q = nColBegin;
    for (; q < nColEnd && (q & 3); ++q) {
      // The coefficients are only read here. With a = 3, b = 2, c = 1, d = 1 the sums and
      // differences are s1 = 4, d1 = 1, s2 = 3, d2 = 2, giving magnitudes 17 and 13.
      const float s1 = a[q] + d[q], d1 = b[q] - c[q], s2 = b[q] + c[q], d2 = a[q] - d[q];
      m1[q] = s1 * s1 + d1 * d1;
      m2[q] = s2 * s2 + d2 * d2;
    }
    for (; q + 4 <= nColEnd; q += 4) {
      const __m128 A = _mm_loadu_ps(a + q), B = _mm_loadu_ps(b + q), Cc = _mm_loadu_ps(c + q), D = _mm_loadu_ps(d + q);
      const __m128 s1 = _mm_add_ps(A, D), d1 = _mm_sub_ps(B, Cc), s2 = _mm_add_ps(B, Cc), d2 = _mm_sub_ps(A, D);
      _mm_storeu_ps(m1 + q, _mm_add_ps(_mm_mul_ps(s1, s1), _mm_mul_ps(d1, d1)));
      _mm_storeu_ps(m2 + q, _mm_add_ps(_mm_mul_ps(s2, s2), _mm_mul_ps(d2, d2)));
    }
    for (; q < nColEnd; ++q) {
      const float s1 = a[q] + d[q], d1 = b[q] - c[q], s2 = b[q] + c[q], d2 = a[q] - d[q];
      m1[q] = s1 * s1 + d1 * d1;
      m2[q] = s2 * s2 + d2 * d2;
    }
  }
}

namespace {

// One position of a float level: magnitudes stored, then shrunk in place.
inline void ShrinkOne(const BivariateBounds& bounds, float* a, float* b, float* c, float* d, float* m1, float* m2,
                      float p1, float p2) {
  // The unshrunk magnitudes are stored so that the next finer level judges its samples by the
  // original parents, not by the reduced ones.
  const float s1 = *a + *d, d1 = *b - *c, s2 = *b + *c, d2 = *a - *d;
  const float x1 = s1 * s1 + d1 * d1, x2 = s2 * s2 + d2 * d2;
  *m1 = x1;
  *m2 = x2;
  // Magnitudes are squared moduli, whereas the bounds are fourth powers of thresholds, so child
  // and parent are both squared once more.
  const Recomposed r = Recompose(*a, *b, *c, *d, bounds.Gain(x1 * x1, p1 * p1), bounds.Gain(x2 * x2, p2 * p2));
  *a = r.a;
  *b = r.b;
  *c = r.c;
  *d = r.d;
}

// One position of the first level (samples / 16 in, x 16 rounded out).
inline void ShrinkOneFirstLevel(const BivariateBounds& bounds, int16_t* a, int16_t* b, int16_t* c, int16_t* d,
                                float p1, float p2) {
  // Brings the stored integers to the scale of the float levels, so that the same thresholds and
  // the float parents apply. No magnitudes are stored, as no finer level would read them.
  const float A = *a * 0.0625f, B = *b * 0.0625f, C = *c * 0.0625f, D = *d * 0.0625f;
  const float s1 = A + D, d1 = B - C, s2 = B + C, d2 = A - D;
  const float x1 = s1 * s1 + d1 * d1, x2 = s2 * s2 + d2 * d2;
  const Recomposed r = Recompose(A, B, C, D, bounds.Gain(x1 * x1, p1 * p1), bounds.Gain(x2 * x2, p2 * p2));
  *a = RoundToShort(r.a * 16.0f);
  *b = RoundToShort(r.b * 16.0f);
  *c = RoundToShort(r.c * 16.0f);
  *d = RoundToShort(r.d * 16.0f);
}

struct VectorRecomposed {
  __m128 a, b, c, d;
};

inline VectorRecomposed VectorShrink(const VectorBounds& vb, __m128 A, __m128 B, __m128 C, __m128 D, __m128 P1,
                                     __m128 P2, __m128& x1, __m128& x2) {
  // Same arithmetic as ShrinkOne, four columns at a time; x1 and x2 hand the unshrunk magnitudes
  // back to the caller.
  const __m128 s1 = _mm_add_ps(A, D), d1 = _mm_sub_ps(B, C), s2 = _mm_add_ps(B, C), d2 = _mm_sub_ps(A, D);
  x1 = _mm_add_ps(_mm_mul_ps(s1, s1), _mm_mul_ps(d1, d1));
  x2 = _mm_add_ps(_mm_mul_ps(s2, s2), _mm_mul_ps(d2, d2));
  const __m128 g1 = vb.Gain(_mm_mul_ps(x1, x1), _mm_mul_ps(P1, P1));
  const __m128 g2 = vb.Gain(_mm_mul_ps(x2, x2), _mm_mul_ps(P2, P2));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 gs1 = _mm_mul_ps(s1, g1), gd2 = _mm_mul_ps(d2, g2), gs2 = _mm_mul_ps(s2, g2), gd1 = _mm_mul_ps(d1, g1);
  return {_mm_mul_ps(_mm_add_ps(gs1, gd2), half), _mm_mul_ps(_mm_add_ps(gs2, gd1), half),
          _mm_mul_ps(_mm_sub_ps(gs2, gd1), half), _mm_mul_ps(_mm_sub_ps(gs1, gd2), half)};
}

}  // namespace

void MultiScaleDenoiser::ShrinkLevelScalar(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd, int nColBegin,
                                           int nColEnd, bool bLuma, int nRowStep) const {
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  const BivariateBounds bounds(bLuma ? q.fLumaBandThresholds : q.fChromaBandThresholds, kFloatEpsilon);
  const int pitch = set->m_nRmLvStride;
  for (int r = nRowBegin; r < nRowEnd; r += nRowStep) {
    // Child and parent lie in the same work plane at different positions: the sample at row 21,
    // column 37 has its parent at row 10, column 18. That is why m1 and m2 stay plane pointers
    // here and are not advanced to the row.
    const ptrdiff_t o = ptrdiff_t(r) * pitch, po = ptrdiff_t(r / 2) * pitch;
    float* m1 = set->m_pAuxCoef1->m_pRmLvData;
    float* m2 = set->m_pAuxCoef2->m_pRmLvData;
    for (int c = nColBegin; c < nColEnd; ++c)
      ShrinkOne(bounds, set->m_tree[0].m_pRmLvData + o + c, set->m_tree[1].m_pRmLvData + o + c,
                set->m_tree[2].m_pRmLvData + o + c, set->m_tree[3].m_pRmLvData + o + c, m1 + o + c, m2 + o + c,
                m1[po + c / 2], m2[po + c / 2]);
  }
}

void MultiScaleDenoiser::DecomposeThresholdingAndRecompose(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd,
                                                           int nColBegin, int nColEnd, bool bLuma,
                                                           int nRowStep) const {
  // Splits the columns at multiples of 4, which also gives Parents the even column it needs. For
  // [6, 17) the scalar form does 6, 7 and 16 and the vector loop 8 to 15.
  const int head = std::min((nColBegin + 3) & ~3, nColEnd);
  // The lower limit of head matters for narrow ranges: for [5, 7) both become 7 and the first
  // scalar call does everything. Without it body would be 4, and the second call would touch
  // column 4 and shrink 5 and 6 twice.
  const int body = std::max(head, nColEnd & ~3);
  ShrinkLevelScalar(set, nRowBegin, nRowEnd, nColBegin, head, bLuma, nRowStep);
  ShrinkLevelScalar(set, nRowBegin, nRowEnd, body, nColEnd, bLuma, nRowStep);
  if (head >= body) return;
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  const VectorBounds vb(BivariateBounds(bLuma ? q.fLumaBandThresholds : q.fChromaBandThresholds, kFloatEpsilon));
  const int pitch = set->m_nRmLvStride;
  for (int r = nRowBegin; r < nRowEnd; r += nRowStep) {
    const ptrdiff_t o = ptrdiff_t(r) * pitch, po = ptrdiff_t(r / 2) * pitch;
    float* a = set->m_tree[0].m_pRmLvData + o;
    float* b = set->m_tree[1].m_pRmLvData + o;
    float* c = set->m_tree[2].m_pRmLvData + o;
    float* d = set->m_tree[3].m_pRmLvData + o;
    float* m1 = set->m_pAuxCoef1->m_pRmLvData;
    float* m2 = set->m_pAuxCoef2->m_pRmLvData;
    for (int x = head; x < body; x += 4) {
      __m128 x1, x2;
      // All four trees are loaded before any is stored, since every output depends on inputs from
      // more than one tree.
      const VectorRecomposed v =
          VectorShrink(vb, _mm_loadu_ps(a + x), _mm_loadu_ps(b + x), _mm_loadu_ps(c + x), _mm_loadu_ps(d + x),
                       Parents(m1 + po, x), Parents(m2 + po, x), x1, x2);
      _mm_storeu_ps(m1 + o + x, x1);
      _mm_storeu_ps(m2 + o + x, x2);
      _mm_storeu_ps(a + x, v.a);
      _mm_storeu_ps(b + x, v.b);
      _mm_storeu_ps(c + x, v.c);
      _mm_storeu_ps(d + x, v.d);
    }
  }
}

void MultiScaleDenoiser::ShrinkFirstLevelScalar(DualTreeCoefficientSet* set, int nRowBegin, int nRowEnd,
                                                int nColBegin, int nColEnd, bool bLuma, int nRowStep) const {
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  const BivariateBounds bounds(bLuma ? q.fLumaBandThresholds : q.fChromaBandThresholds, kFirstLevelEpsilon);
  // Children are in the 16-bit planes and parents in the float planes, so each needs its own
  // pitch.
  const int pitch = set->m_n1LvStride, parentPitch = set->m_nRmLvStride;
  const float* m1 = set->m_pAuxCoef1->m_pRmLvData;
  const float* m2 = set->m_pAuxCoef2->m_pRmLvData;
  for (int r = nRowBegin; r < nRowEnd; r += nRowStep) {
    const ptrdiff_t o = ptrdiff_t(r) * pitch, po = ptrdiff_t(r / 2) * parentPitch;
    for (int c = nColBegin; c < nColEnd; ++c)
      ShrinkOneFirstLevel(bounds, set->m_tree[0].m_p1LvData + o + c, set->m_tree[1].m_p1LvData + o + c,
                          set->m_tree[2].m_p1LvData + o + c, set->m_tree[3].m_p1LvData + o + c, m1[po + c / 2],
                          m2[po + c / 2]);
  }
}

void MultiScaleDenoiser::DecomposeThresholdingAndRecomposeFirstLevel(DualTreeCoefficientSet* set, int nRowBegin,
                                                                     int nRowEnd, int nColBegin, int nColEnd,
                                                                     bool bLuma, int nRowStep) const {
  // Same split as for the float levels, so that no column is shrunk twice.
  const int head = std::min((nColBegin + 3) & ~3, nColEnd);
  const int body = std::max(head, nColEnd & ~3);
  ShrinkFirstLevelScalar(set, nRowBegin, nRowEnd, nColBegin, head, bLuma, nRowStep);
  ShrinkFirstLevelScalar(set, nRowBegin, nRowEnd, body, nColEnd, bLuma, nRowStep);
  if (head >= body) return;
  const DenoiseInternalParameter& q = m_denoiseParameter.internalParameter;
  const VectorBounds vb(BivariateBounds(bLuma ? q.fLumaBandThresholds : q.fChromaBandThresholds, kFirstLevelEpsilon));
  const int pitch = set->m_n1LvStride, parentPitch = set->m_nRmLvStride;
  const float* m1 = set->m_pAuxCoef1->m_pRmLvData;
  const float* m2 = set->m_pAuxCoef2->m_pRmLvData;
  const __m128 sixteenth = _mm_set1_ps(0.0625f), sixteen = _mm_set1_ps(16.0f);
  for (int r = nRowBegin; r < nRowEnd; r += nRowStep) {
    const ptrdiff_t o = ptrdiff_t(r) * pitch, po = ptrdiff_t(r / 2) * parentPitch;
    int16_t* a = set->m_tree[0].m_p1LvData + o;
    int16_t* b = set->m_tree[1].m_p1LvData + o;
    int16_t* c = set->m_tree[2].m_p1LvData + o;
    int16_t* d = set->m_tree[3].m_p1LvData + o;
    for (int x = head; x < body; x += 4) {
      __m128 x1, x2;
      // x1 and x2 are required by the call but dropped, because level 1 is the finest.
      const VectorRecomposed v = VectorShrink(
          vb, _mm_mul_ps(LoadShorts(a + x), sixteenth), _mm_mul_ps(LoadShorts(b + x), sixteenth),
          _mm_mul_ps(LoadShorts(c + x), sixteenth), _mm_mul_ps(LoadShorts(d + x), sixteenth), Parents(m1 + po, x),
          Parents(m2 + po, x), x1, x2);
      // Exactly four samples are written, so the columns after this group keep their unshrunk
      // values until their own turn.
      StoreShorts(a + x, _mm_mul_ps(v.a, sixteen));
      StoreShorts(b + x, _mm_mul_ps(v.b, sixteen));
      StoreShorts(c + x, _mm_mul_ps(v.c, sixteen));
      StoreShorts(d + x, _mm_mul_ps(v.d, sixteen));
    }
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
